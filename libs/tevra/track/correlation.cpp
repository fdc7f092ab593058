/*
 * Slides a template over a search image, scores each placement by the cosine between the two sets
 * of pixel values, and finds the peak of the resulting surface. pgiTrackImageCorrelate2D_q settles
 * the template mask, forms the surface and cuts its rows into bands. For each band
 * gbApplyCorrelationToWindow chooses by pixel format, correlateFormat by element type, and
 * correlateBand does the sums. The bands only read the shared images and masks and write disjoint
 * rows of one result, so they need no lock. bGetBestCorrScore is a separate step on a finished
 * surface, and its running best can be carried from one surface to the next.
 */
#include "tevra/track/correlation.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/kyr_err.h"

namespace {

constexpr const char* kUnit = "halden/track/correlate2D";

bool bit(const Kyr_Image* mask, int64_t row, int64_t column) {
  return kyr_bit_array_get(&mask->bit_rows[row], static_cast<uint32_t>(column)) != 0;
}

bool colourFormat(uint32_t format) {
  return format == KYR_FORMAT_GREY || format == KYR_FORMAT_RGB || format == KYR_FORMAT_RGBA;
}

bool correlatedType(uint32_t type) {
  return type == KYR_UCHAR || type == KYR_USHORT || type == KYR_INT || type == KYR_UINT || type == KYR_FLOAT ||
         type == KYR_DOUBLE;
}

/// Float surfaces for 8- and 16-bit and float templates, double for the 32-bit integers and doubles.
uint32_t surfaceType(uint32_t templateType) {
  // Must agree with the accumulator type A that correlateFormat picks for the same template type,
  // because correlateBand writes the result rows as elements of A.
  return templateType == KYR_INT || templateType == KYR_UINT || templateType == KYR_DOUBLE ? KYR_DOUBLE : KYR_FLOAT;
}

/// One band of result rows and what it correlates. The caller's template mask is kept beside the effective one,
/// which, when set, is the one used.
struct CorrelationWindow {
  const HaldenCallbackStruct* callbacks;
  const Kyr_Image* templ;
  const Kyr_Image* templateMask;
  const Kyr_Image* search;
  const Kyr_Image* searchMask;
  // Null when no gradient threshold was applied; templateMask then decides, and if that is null
  // too every template pixel weighs 1.
  const Kyr_Image* effectiveMask;
  Kyr_Image* result;
  // Placements, not search pixels: result pixel (row y, column x) has the template's top left
  // corner on search pixel (y, x).
  int32_t firstColumn, firstRow, columns, rows;
};

/// The weight of template pixel (i, j): 1 without a mask, the bit of a binary mask, the value of a weight mask.
template <typename A>
A weightAt(const Kyr_Image* mask, int64_t i, int64_t j) {
  if (!mask) return 1;
  if (mask->type == KYR_BOOL) return bit(mask, i, j) ? 1 : 0;
  // Any mask that is not binary is read as 16-bit weights, which is why correlateBand refuses
  // other mask types before the first call.
  return static_cast<A>(reinterpret_cast<const uint16_t*>(kyr_image_row(mask, i))[j]);
}

/// One kernel: pixels of type P with `kStride` elements of which the first `kColours` are correlated, summed in A.
/// The score is the cosine between the template and the search patch as vectors of weighted pixel values; with a
/// search mask only the pixels over set search bits take part, and the coverage is their share of the template's
/// mask weight.
template <typename P, typename A, int kStride, int kColours>
Kyr_Bool correlateBand(const CorrelationWindow& w, const char* name) {
  const Kyr_Image* mask = w.effectiveMask ? w.effectiveMask : w.templateMask;
  const int64_t Ht = static_cast<int64_t>(w.templ->height), Wt = static_cast<int64_t>(w.templ->width);
  const int64_t Hs = static_cast<int64_t>(w.search->height), Ws = static_cast<int64_t>(w.search->width);
  const uint32_t format = w.searchMask ? KYR_FORMAT_VFIELD2D : KYR_FORMAT_GREY;
  // The loops below index the result without further checks, so its layout has to be exactly the
  // expected one. A search image 100 wide and a template 20 wide need a result 81 wide.
  if (w.result->format != format || w.result->type != surfaceType(w.templ->type) ||
      static_cast<int64_t>(w.result->width) != Ws - Wt + 1 || static_cast<int64_t>(w.result->height) != Hs - Ht + 1) {
    KYR_ERR_NEW(name, KYR_ERR_MISMATCH, kUnit, "", 0);
    KYR_ERR("gbApplyCorrelationToWindow", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  if (mask && mask->type != KYR_BOOL && mask->type != KYR_USHORT) {
    KYR_ERR_NEW(name, KYR_ERR_BAD_IMAGE_TYPE, kUnit, "", 0);
    KYR_ERR("gbApplyCorrelationToWindow", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  const bool weighted = mask && mask->type == KYR_USHORT;
  // The search image is read through the template's pixel type and stride as well, so both images
  // must have the same type and channel layout.
  const auto pixel = [](const Kyr_Image* image, int64_t r, int64_t c) {
    return reinterpret_cast<const P*>(kyr_image_row(image, r)) + c * kStride;
  };
  // Each factor is converted to A before multiplying: two 16-bit values of 65535 would overflow
  // the int they are otherwise promoted to. With a stride of 4 and 3 colours the alpha element is
  // stepped over.
  const auto dot = [](const P* a, const P* b) {
    A sum = static_cast<A>(a[0]) * static_cast<A>(b[0]);
    for (int k = 1; k < kColours; ++k) sum += static_cast<A>(a[k]) * static_cast<A>(b[k]);
    return sum;
  };

  // The normaliser over the whole template: its weighted energy, or with a search mask its mask weight.
  A energy = 0, weight = 0;
  // Each band repeats this sum from the same inputs, so all of them reach the same normaliser and
  // the same decision about an empty template.
  for (int64_t i = Ht - 1; i >= 0; --i)
    for (int64_t j = Wt - 1; j >= 0; --j) {
      const A v = weightAt<A>(mask, i, j);
      if (v == 0) continue;
      const P* t = pixel(w.templ, i, j);
      energy += v * dot(t, t);
      weight += v;
    }
  const int fields = w.searchMask ? 2 : 1;
  // Tests whichever value is the divisor later: the mask weight for the coverage, or the energy
  // for the plain score. An all-black template therefore ends here only without a search mask;
  // with one, tt is 0 and each score becomes 0 while the coverage is still computed.
  if (Ht == 0 || Wt == 0 || (w.searchMask ? weight : energy) == 0) {
    // Nothing to correlate: every band clears its own rows, so that the whole surface ends all zero.
    for (int32_t y = w.firstRow; y < w.firstRow + w.rows; ++y)
      std::memset(kyr_image_row(w.result, y), 0, w.result->width * fields * sizeof(A));
    return 1;
  }
  // Without a search mask the same template pixels take part at every placement, so the template's
  // length is computed once. Template (1, 2) on patch (2, 4) gives st = 10, energy = 5 and ss =
  // 20, hence 10 / sqrt(5) / sqrt(20) = 1: a uniform change of brightness does not lower the
  // score.
  const A norm = std::sqrt(energy);
  for (int32_t y = w.firstRow; y < w.firstRow + w.rows; ++y) {
    A* out = reinterpret_cast<A*>(kyr_image_row(w.result, y));
    for (int32_t x = w.firstColumn; x < w.firstColumn + w.columns; ++x) {
      A st = 0, ss = 0;
      if (!w.searchMask) {
        for (int64_t i = Ht - 1; i >= 0; --i)
          for (int64_t j = Wt - 1; j >= 0; --j) {
            const A v = weightAt<A>(mask, i, j);
            if (v == 0) continue;
            const P* s = pixel(w.search, y + i, x + j);
            st += v * dot(pixel(w.templ, i, j), s);
            ss += v * dot(s, s);
          }
        // A patch that is black under the mask has no direction to compare, and the test keeps 0 /
        // 0 out of the surface.
        out[x] = ss == 0 ? A(0) : st / norm / std::sqrt(ss);
        continue;
      }
      // The visible template pixels change with the placement, so the template's energy has to be
      // summed anew each time instead of using norm.
      A tt = 0, n = 0;
      for (int64_t i = Ht - 1; i >= 0; --i)
        for (int64_t j = 0; j < Wt; ++j) {
          // The search mask is indexed in search coordinates, the template mask in template
          // coordinates.
          if (!bit(w.searchMask, y + i, x + j)) continue;
          const A v = weightAt<A>(mask, i, j);
          if (v == 0) continue;
          const P *t = pixel(w.templ, i, j), *s = pixel(w.search, y + i, x + j);
          st += v * dot(t, s), ss += v * dot(s, s), tt += v * dot(t, t);
          n += weighted ? v : A(1);
        }
      // Only visible pixels enter the score, so a few matching pixels can reach 1 on their own;
      // the coverage beside it lets bestScoreOf turn such placements down.
      out[2 * x] = tt == 0 || ss == 0 ? A(0) : st / std::sqrt(tt * ss);
      // With template weights 2, 1 and 1 and the first pixel hidden by the search mask, the
      // coverage is 2 / 4 = 0.5. The weight is not 0 here, as that case returned above.
      out[2 * x + 1] = n / weight;
    }
    // Polled once a row. An aborted band also returns 1 and leaves its remaining rows unwritten,
    // so the return value does not tell an abort from a finished band.
    if (w.callbacks && w.callbacks->checkAbort && w.callbacks->checkAbort(w.callbacks->progressUserData)) return 1;
  }
  return 1;
}

template <int kStride, int kColours>
Kyr_Bool correlateFormat(const CorrelationWindow& w, const char* format) {
  // The name only serves error reports. The temporary string lives until the end of the full
  // expression, so the pointer from c_str() stays valid throughout the correlateBand call.
  const auto named = [&](const char* type) { return std::string("pgiImageCorrelate2D_") + format + "_" + type; };
  switch (w.templ->type) {
    case KYR_UCHAR: return correlateBand<uint8_t, float, kStride, kColours>(w, named("uc").c_str());
    case KYR_USHORT: return correlateBand<uint16_t, float, kStride, kColours>(w, named("us").c_str());
    case KYR_INT: return correlateBand<int32_t, double, kStride, kColours>(w, named("i").c_str());
    case KYR_UINT: return correlateBand<uint32_t, double, kStride, kColours>(w, named("ui").c_str());
    case KYR_FLOAT: return correlateBand<float, float, kStride, kColours>(w, named("f").c_str());
    case KYR_DOUBLE: return correlateBand<double, double, kStride, kColours>(w, named("d").c_str());
    default: KYR_ERR_NEW("gbApplyCorrelationToWindow", KYR_ERR_BAD_IMAGE_TYPE, kUnit, "", 0); return 0;
  }
}

// Takes one CorrelationWindow behind the untyped pointer that the worker pool passes. The
// template's format alone selects the kernel.
Kyr_Bool gbApplyCorrelationToWindow(void* argument) {
  const auto& w = *static_cast<const CorrelationWindow*>(argument);
  switch (w.templ->format) {
    case KYR_FORMAT_GREY: return correlateFormat<1, 1>(w, "gl");
    case KYR_FORMAT_RGB: return correlateFormat<3, 3>(w, "rgb");
    // Pixels are 4 elements apart but only the first 3 are correlated.
    case KYR_FORMAT_RGBA: return correlateFormat<4, 3>(w, "rgba");
    default: KYR_ERR_NEW("gbApplyCorrelationToWindow", KYR_ERR_BAD_IMAGE_FORMAT, kUnit, "", 0); return 0;
  }
}

/// A new binary image of the template's size, every bit set; null when it cannot be made.
Kyr_Image* allSet(uint64_t height, uint64_t width) {
  // The row stride is in bytes, rounded up to whole 32-bit words: a width of 32 takes 4 bytes, a
  // width of 33 takes 8.
  Kyr_Image* out = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, height, width, 4 * ((width + 31) / 32), 1,
                                      nullptr, 0, nullptr, 0);
  if (out && !out->fill_func(out, 1)) {
    kyr_image_free_va(out, nullptr);
    return nullptr;
  }
  return out;
}

/// The binary image of a weight mask's non-zero pixels.
Kyr_Image* nonZero(const Kyr_Image* weights) {
  // Starts from all bits set, so that only the zero weights need touching.
  Kyr_Image* out = allSet(weights->height, weights->width);
  if (!out) return nullptr;
  for (uint64_t r = 0; r < weights->height; ++r) {
    const uint16_t* row = reinterpret_cast<const uint16_t*>(kyr_image_row(weights, r));
    for (uint64_t c = 0; c < weights->width; ++c)
      if (row[c] == 0) kyr_bit_array_fill_part(&out->bit_rows[r], static_cast<uint32_t>(c), 1, 0);
  }
  return out;
}

/// Clears the pixels of `out` (whose set bits are those to test) whose gradient in every colour stays under the
/// threshold. D is the difference type, `divisor` scales the differences (truncated toward zero) so that the sums
/// of squares fit, and `kept` tells whether a sum reaches the threshold.
template <typename P, typename D, typename Kept>
void clearFlat(const Kyr_Image* image, Kyr_Image* out, int stride, int colours, D divisor, Kept kept) {
  // The size comes from the mask and the image is read at the same coordinates, so the image must
  // be at least as large as the mask.
  const int64_t H = static_cast<int64_t>(out->height), W = static_cast<int64_t>(out->width);
  const auto at = [&](int64_t r, int64_t c, int k) {
    // Converted to D before any subtraction, since a difference of unsigned 32-bit pixels would
    // wrap round.
    return static_cast<D>(reinterpret_cast<const P*>(kyr_image_row(image, r))[c * stride + k]);
  };
  for (int64_t r = H - 1; r >= 0; --r) {
    // The first and last rows lack a neighbour above or below, so no gradient can be taken and
    // they are cleared whole. A mask of one or two rows ends empty.
    if (r == 0 || r == H - 1) {
      kyr_image_bit_fill_row(out, static_cast<uint32_t>(r), 0, static_cast<uint32_t>(W), 0);
      continue;
    }
    for (int64_t c = W - 1; c >= 0; --c) {
      // Bits already clear stay clear, so the result is a subset of the incoming mask. The
      // gradient reads only the image, never `out`, so clearing bits on the way does not affect
      // later pixels.
      if (!bit(out, r, c)) continue;
      bool strong = false;
      // In the first and last columns `strong` stays false, which clears them below. Elsewhere one
      // colour that reaches the threshold is enough and ends the loop.
      if (c != 0 && c != W - 1)
        for (int k = 0; k < colours && !strong; ++k) {
          // The difference spans two pixels and is not halved: neighbours of 100 and 130 give 30,
          // and that is what the threshold is measured against.
          const D gx = (at(r, c + 1, k) - at(r, c - 1, k)) / divisor;
          const D gy = (at(r + 1, c, k) - at(r - 1, c, k)) / divisor;
          strong = kept(gx * gx + gy * gy);
        }
      if (!strong) kyr_bit_array_fill_part(&out->bit_rows[r], static_cast<uint32_t>(c), 1, 0);
    }
  }
}

/// An integer threshold from its value in double: the largest representable value when it passes it.
template <typename I>
I integerThreshold(double value) {
  return value >= static_cast<double>(std::numeric_limits<I>::max()) ? std::numeric_limits<I>::max()
                                                                     : static_cast<I>(value);
}

/// The gradient test of an integer type of full range `range`: differences divided by `divisor` (truncated toward
/// zero) keep their squares' sum within I, and the threshold (range t / divisor)^2 is truncated to I.
template <typename P, typename I>
void integerGradients(const Kyr_Image* image, Kyr_Image* out, int stride, int colours, double range, I divisor,
                      double t) {
  // For 8-bit pixels and t = 0.1 the limit is 25.5 squared, 650.25, cut to 650; a pixel with
  // differences 25 and 5 sums to 625 + 25 = 650 and is kept. The divisor is squared here because
  // both differences were divided by it.
  const I limit = integerThreshold<I>((range * t) * (range * t) / (static_cast<double>(divisor) * divisor));
  clearFlat<P, I>(image, out, stride, colours, divisor, [=](I sum) { return sum >= limit; });
}

}  // namespace

Kyr_Image* pgiGradientThresholdedMask(const Kyr_Image* image, const Kyr_Image* mask, double threshold) {
  if (!image || !colourFormat(image->format) || !correlatedType(image->type)) {
    KYR_ERR_NEW("pgiGradientThresholdedMask", KYR_ERR_BAD_TYPE, kUnit, "", 0);
    return nullptr;
  }
  // `mask` must be binary, since clearFlat tests and clears single bits;
  // pgiTrackImageCorrelate2D_q turns a weight mask into bits with nonZero first.
  Kyr_Image* out = mask ? mask->copy_func(mask, nullptr) : allSet(image->height, image->width);
  if (!out) {
    KYR_ERR("pgiGradientThresholdedMask", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  const int stride = image->format == KYR_FORMAT_GREY ? 1 : image->format == KYR_FORMAT_RGB ? 3 : 4;
  const int colours = image->format == KYR_FORMAT_GREY ? 1 : 3;
  const double t = threshold;
  switch (image->type) {
    case KYR_UCHAR: integerGradients<uint8_t, int32_t>(image, out, stride, colours, 255, 1, t); break;
    // A full-range difference of 65535 / 4 gives 16383, and two such squares sum to 536805378,
    // within int32_t. Undivided, a single square would already overflow.
    case KYR_USHORT: integerGradients<uint16_t, int32_t>(image, out, stride, colours, 65535, 4, t); break;
    // Signed values can differ by 4294967295, twice the range passed here; halved that is
    // 2147483647, and two such squares still fit in int64_t.
    case KYR_INT: integerGradients<int32_t, int64_t>(image, out, stride, colours, 2147483647, 2, t); break;
    case KYR_UINT: integerGradients<uint32_t, int64_t>(image, out, stride, colours, 4294967295.0, 4, t); break;
    case KYR_FLOAT: {
      const float limit = static_cast<float>(t * t);
      // Float pixels count 1 as full range, so the threshold applies to their values directly.
      // Written as a negated comparison, the test keeps a pixel whose sum is NaN.
      clearFlat<float, float>(image, out, stride, colours, 1, [=](float sum) { return !(limit > sum); });
      break;
    }
    // Only KYR_DOUBLE gets here, as correlatedType has refused the types without a case above.
    default: {
      const double limit = t * t;
      clearFlat<double, double>(image, out, stride, colours, 1, [=](double sum) { return !(limit > sum); });
      break;
    }
  }
  return out;
}

Kyr_Image* pgiTrackImageCorrelate2D_q(const HaldenCallbackStruct* callbacks, const Kyr_Image* templ,
                                      const Kyr_Image* templMask, const Kyr_Image* search, const Kyr_Image* searchMask,
                                      Kyr_Image* result, double gradientThreshold, double progressWeight,
                                      ProgressCounter* progress) {
  // A search image smaller than the template has no placement.
  if (!templ || !search || search->height < templ->height || search->width < templ->width) {
    KYR_ERR_NEW("pgiTrackImageCorrelate2D_q", KYR_ERR_MISMATCH, kUnit, "", 0);
    return nullptr;
  }
  // Belongs to this function, unlike templMask. While it stays null the bands fall back to
  // templMask.
  Kyr_Image* effective = nullptr;
  if (gradientThreshold > 0) {
    if (!templMask || templMask->type == KYR_BOOL) {
      effective = pgiGradientThresholdedMask(templ, templMask, gradientThreshold);
      if (!effective) {
        KYR_ERR("pgiTrackImageCorrelate2D_q", KYR_ERR_FAILED, kUnit, "", 0);
        return nullptr;
      }
      if (callbacks && progress)
        vProgressAdd(progress, callbacks->reportProgress, callbacks->progressUserData, progressWeight / 10);
    } else {
      // A weight mask keeps its weights where the gradient, taken over its non-zero pixels, is strong.
      Kyr_Image* taking = templMask->type == KYR_USHORT ? nonZero(templMask) : nullptr;
      // Each step runs only if the one before gave an image, so a mask of an unsupported type or a
      // failed step leaves `effective` null and is reported once below.
      Kyr_Image* strong = taking ? pgiGradientThresholdedMask(templ, taking, gradientThreshold) : nullptr;
      // The weights are cleared in a copy, so the caller's mask keeps its values. correlateBand
      // skips zero weights, which takes the weak pixels out of both the energy and the coverage.
      effective = strong ? templMask->copy_func(templMask, nullptr) : nullptr;
      if (effective)
        for (uint64_t r = 0; r < effective->height; ++r)
          for (uint64_t c = 0; c < effective->width; ++c)
            if (!bit(strong, static_cast<int64_t>(r), static_cast<int64_t>(c)))
              kyr_image_set_pix_zero(effective, static_cast<uint32_t>(r), static_cast<uint32_t>(c));
      kyr_image_free_va(taking, strong, nullptr);
      if (!effective) {
        KYR_ERR("pgiTrackImageCorrelate2D_q", KYR_ERR_FAILED, kUnit, "", 0);
        return nullptr;
      }
    }
  }
  const auto fail = [&](Kyr_Image* made) -> Kyr_Image* {
    kyr_image_free_va(effective, made, nullptr);
    return nullptr;
  };
  // Still needed after the gradient step, which checks the type too but is skipped when the
  // threshold is not above 0.
  if (!correlatedType(templ->type)) {
    KYR_ERR_NEW("pgiTrackImageCorrelate2D_q", KYR_ERR_BAD_IMAGE_TYPE, kUnit, "", 0);
    return fail(nullptr);
  }
  const uint32_t format = searchMask ? KYR_FORMAT_VFIELD2D : KYR_FORMAT_GREY, type = surfaceType(templ->type);
  // The unsigned subtractions cannot wrap, because a smaller search image was refused at the top.
  // Equal sizes leave a single placement.
  const uint64_t H = search->height - templ->height + 1, W = search->width - templ->width + 1;
  const uint64_t stride = kyr_image_min_stride(format, type, W, 1);
  // Set only when this call creates the surface, so that passing it to `fail` never hands over a
  // result image the caller supplied.
  Kyr_Image* made = nullptr;
  if (result)
    result = kyr_image_set_format_type_dims(result, format, type, H, W, stride, 1);
  else
    result = made = kyr_image_form_gen(nullptr, format, type, H, W, stride, 1, nullptr, 0, nullptr, 0);
  if (!result) {
    KYR_ERR("pgiTrackImageCorrelate2D_q", KYR_ERR_FAILED, kUnit, "", 0);
    return fail(nullptr);
  }
  const uint32_t n = uiHaldenPieceCount(callbacks);
  std::unique_ptr<CorrelationWindow[]> bands(new (std::nothrow) CorrelationWindow[n]);
  if (!bands) {
    KYR_ERR_NEW("pgiTrackImageCorrelate2D_q", KYR_ERR_NO_MEMORY, kUnit, "", 0);
    return fail(made);
  }
  for (uint32_t k = 0; k < n; ++k) {
    // Each band ends where the next begins, so the rows are covered without gap or overlap: H = 10
    // and n = 4 give bounds 0, 2, 5, 7, 10. With more bands than rows some are empty and write
    // nothing.
    const uint64_t first = k * H / n, last = (k + 1) * H / n;
    // Filled by position, so the values must follow the order of CorrelationWindow's fields.
    bands[k] = {callbacks,
                templ,
                templMask,
                search,
                searchMask,
                effective,
                result,
                0,
                static_cast<int32_t>(first),
                static_cast<int32_t>(W),
                static_cast<int32_t>(last - first)};
  }
  if (!gbThreadedWorkerPoolRunAll(gbApplyCorrelationToWindow, bands.get(), sizeof(CorrelationWindow), n, callbacks)) {
    KYR_ERR("pgiTrackImageCorrelate2D_q", KYR_ERR_FAILED, kUnit, "", 0);
    return fail(made);
  }
  kyr_image_free_va(effective, nullptr);
  return result;
}

namespace {

template <typename T>
Kyr_Bool bestScoreOf(const Kyr_Image* surface, int32_t* row, int32_t* column, double* best, double minimumCoverage,
                     double minimumScore, double minimumSharpness) {
  // Matches the layout correlateBand writes: score and coverage interleaved with a search mask,
  // the score alone without one.
  const int step = surface->format == KYR_FORMAT_VFIELD2D ? 2 : 1;
  const int64_t H = static_cast<int64_t>(surface->height), W = static_cast<int64_t>(surface->width);
  const auto value = [&](int64_t r, int64_t c, int k) {
    return reinterpret_cast<const T*>(kyr_image_row(surface, r))[c * step + k];
  };
  // Starting from the caller's value means that only a higher score counts, so calls on several
  // surfaces with the same `best` find the overall peak.
  T current = static_cast<T>(*best);
  const T lowest = static_cast<T>(minimumScore), coverage = static_cast<T>(minimumCoverage);
  int64_t br = -1, bc = -1;
  // Runs backwards with a strict comparison, so the first of equal maxima met is the last in
  // reading order: of equal peaks at (2, 3) and (5, 1), the latter stays.
  for (int64_t r = H - 1; r >= 0; --r)
    for (int64_t c = W - 1; c >= 0; --c) {
      const T v = value(r, c, 0);
      // The negated comparisons also reject a NaN score or coverage.
      if (!(v > current) || !(v >= lowest) || (step == 2 && !(value(r, c, 1) >= coverage))) continue;
      current = v, br = r, bc = c;
      *row = static_cast<int32_t>(r), *column = static_cast<int32_t>(c);
    }
  // Finding nothing better is not an error: `row`, `column` and `best` all keep the caller's
  // values.
  if (br < 0) return 1;
  if (minimumSharpness == 0) {
    *best = current;
    return 1;
  }
  // A border peak lacks neighbours for the test below. Here, as when the peak is too flat, the
  // position has already changed but `best` has not, so a caller has to compare `best` to know
  // whether the peak was accepted.
  if (br == 0 || bc == 0 || br == H - 1 || bc == W - 1) return 1;
  const double v = current;
  const auto pair = [&](int64_t r0, int64_t c0, int64_t r1, int64_t c1) {
    return static_cast<double>(static_cast<T>(value(r0, c0, 0) + value(r1, c1, 0)));
  };
  // Each entry is how far the peak stands above the mean of two opposite neighbours: 0.9 between
  // 0.7 and 0.8 gives 0.9 - 0.75 = 0.15. The diagonals count half, 0.075 for the same values,
  // because diagonal neighbours lie sqrt(2) times as far away and curvature goes with the square
  // of the distance.
  const double curvature[4] = {v - 0.5 * pair(br, bc - 1, br, bc + 1), v - 0.5 * pair(br - 1, bc, br + 1, bc),
                               0.5 * v - 0.25 * pair(br - 1, bc - 1, br + 1, bc + 1),
                               0.5 * v - 0.25 * pair(br - 1, bc + 1, br + 1, bc - 1)};
  for (double k : curvature)
    if (k < minimumSharpness) return 1;
  *best = v;
  return 1;
}

}  // namespace

Kyr_Bool bGetBestCorrScore(const Kyr_Image* surface, int32_t* row, int32_t* column, double* best,
                           double minimumCoverage, double minimumScore, double minimumSharpness) {
  // The two formats and the two element types accepted below are the ones
  // pgiTrackImageCorrelate2D_q produces.
  if (!surface || (surface->format != KYR_FORMAT_GREY && surface->format != KYR_FORMAT_VFIELD2D)) {
    KYR_ERR_NEW("bGetBestCorrScore", KYR_ERR_BAD_IMAGE_FORMAT, kUnit, "", 0);
    return 0;
  }
  if (surface->type == KYR_FLOAT)
    return bestScoreOf<float>(surface, row, column, best, minimumCoverage, minimumScore, minimumSharpness);
  if (surface->type == KYR_DOUBLE)
    return bestScoreOf<double>(surface, row, column, best, minimumCoverage, minimumScore, minimumSharpness);
  KYR_ERR_NEW("bGetBestCorrScore", KYR_ERR_BAD_IMAGE_TYPE, kUnit, "", 0);
  return 0;
}
