/*
 * Copies rectangles of a frame's pixels into regions that the caller owns, as they are or
 * magnified 4 or 8 times, and halves an 8-bit region. Each read of the frame goes through
 * CopyRegion, which clips to the image and fills in the rows that a field lacks. A magnifying call
 * passes through its kernel's entry point into Magnify, which works out the source pixels needed,
 * reads them into a 16-bit region of its own and interpolates from that.
 */
#include "engine/frames/frame_region.h"

#include <immintrin.h>

#include <array>

#include "core/image/kernels.h"
#include "core/os/assertion.h"

namespace {

/// Reads rows of `n` samples of `Sample` from the image, rebuilding the other field's rows as the mean of their
/// neighbours, and black outside the image.
template <typename Sample, int kLanes, typename Read>
void CopyRegion(const FieldRows& plan, int imageWidth, const ImgRect& area, FrameRegion<Sample, kLanes>& out,
                Read&& read) {
  // Only columns inside the image are read. For columns -2 to 3 of an image 10 wide, left is 0,
  // right is 3 and n is 3, and the target starts two pixels into the row. A rectangle beside the
  // image gives n <= 0.
  const int left = std::max(area.left, 0), right = std::min(area.right, imageWidth);
  const int n = right - left;
  std::vector<Sample> above(n > 0 ? size_t(n) * kLanes : 0), below(above.size());
  for (int y = area.top; y < area.bottom; ++y) {
    Sample* row = out.Row(y - area.top);
    std::fill_n(row, size_t(out.width) * kLanes, Sample(0));
    if (y < 0 || y >= plan.height || n <= 0) continue;
    Sample* target = row + size_t(left - area.left) * kLanes;
    if (plan.IsReal(y)) {
      read(left, y, n, target);
      continue;
    }
    read(left, plan.Above(y), n, above.data());
    read(left, plan.Below(y), n, below.data());
    // Runs over single samples, not pixels. The sum is made in int, so two 16-bit samples can't
    // wrap, and halving rounds down: 3 and 4 give 3.
    for (size_t i = 0; i < above.size(); ++i) target[i] = Sample((int(above[i]) + int(below[i])) / 2);
  }
}

int Log2(int factor) { return factor == 8 ? 3 : 2; }

/// The image pixels that a HiRez rectangle draws on, `reach` pixels beyond it on each side where there are any.
ImgRect SourceRect(const ImgRect& rect, int shift, int before, int after, IPoint size) {
  // The last position is right - 1, as `right` is an edge. At factor 4 with before 0 and after 1,
  // a rectangle from 5 to 9 gives 1 to 4, thus pixels 1, 2 and 3: position 8 lies on pixel 2,
  // whose right neighbour is 3.
  return {std::max((rect.left >> shift) - before, 0), std::max((rect.top >> shift) - before, 0),
          std::min(((rect.right - 1) >> shift) + 1 + after, size.x),
          std::min(((rect.bottom - 1) >> shift) + 1 + after, size.y)};
}

/// Separable and in integers, vertically first, so that the pixels themselves come back exactly.
void UpsampleLinear(const ShotRegion16& source, const ImgRect& rect, int factor, ShotRegion16& out) {
  const int shift = Log2(factor), mask = factor - 1;
  // The source region stops where the image does, so holding the index inside it repeats the edge
  // pixel.
  const auto pixel = [&](int i, int j) {
    i = std::clamp(i - source.rect.left, 0, source.width - 1);
    j = std::clamp(j - source.rect.top, 0, source.height - 1);
    return source.Row(j) + size_t(i) * 4;
  };
  // The weights add up to `factor`, so k = 0 gives back a unchanged. With factor 4 and k = 1, 100
  // and 200 give (300 + 200) / 4 = 125.
  const auto blend = [&](int a, int b, int k) { return ((factor - k) * a + k * b) / factor; };
  for (int y = rect.top; y < rect.bottom; ++y) {
    // The shift rounds down for negative positions too, and the mask agrees with it: -1 at factor
    // 4 is pixel -1, step 3.
    const int j = y >> shift, q = y & mask;
    uint16_t* row = out.Row(y - rect.top);
    for (int x = rect.left; x < rect.right; ++x) {
      const int i = x >> shift, k = x & mask;
      const uint16_t *a = pixel(i, j), *b = pixel(i, j + 1), *c = pixel(i + 1, j), *d = pixel(i + 1, j + 1);
      uint16_t* target = row + size_t(x - rect.left) * 4;
      for (int lane = 0; lane < 4; ++lane)
        target[lane] = uint16_t(blend(blend(a[lane], b[lane], q), blend(c[lane], d[lane], q), k));
    }
  }
}

/// Each output pixel is the weighted sum of the table's taps x taps source pixels, gathered into the layout of the
/// table's entries (padded with pixels of weight 0).
void UpsampleKernel(const ShotRegion16& source, const ImgRect& rect, int factor, ResampleKernel kernel,
                    ShotRegion16& out) {
  const ResampleTable& table = GetResampleTable(kernel);
  const int shift = Log2(factor), mask = factor - 1, taps = table.taps;
  const int phaseStep = ResampleTable::kPhases / factor;
  // Zeroed once, outside the loops: each output pixel overwrites the same taps x taps entries, so
  // the padding stays zero.
  std::vector<uint16_t> taken(size_t(table.stride) * 4, 0);
  for (int y = rect.top; y < rect.bottom; ++y) {
    const int j = y >> shift, q = y & mask;
    uint16_t* row = out.Row(y - rect.top);
    for (int x = rect.left; x < rect.right; ++x) {
      const int i = x >> shift, k = x & mask;
      for (int r = 0; r < taps; ++r) {
        // Tap number firstTap falls on pixel j itself: with a firstTap of 1 and 4 taps the rows
        // are j - 1 to j + 2. The clamp repeats the edge row, as the one below does the edge
        // column.
        const int sy = std::clamp(j - table.firstTap + r - source.rect.top, 0, source.height - 1);
        const uint16_t* line = source.Row(sy);
        for (int c = 0; c < taps; ++c) {
          const int sx = std::clamp(i - table.firstTap + c - source.rect.left, 0, source.width - 1);
          std::copy_n(line + size_t(sx) * 4, 4, taken.data() + size_t(table.FixedIndex(r * taps + c)) * 4);
        }
      }
      // The horizontal phase comes first, the vertical second. The weights lie in the table's own
      // order, which is why FixedIndex placed the pixels.
      const std::array<uint16_t, 4> value =
          WeightedSumRGBA16(taken.data(), table.FixedWeights(k * phaseStep, q * phaseStep), table.stride);
      std::copy(value.begin(), value.end(), row + size_t(x - rect.left) * 4);
    }
  }
}

}  // namespace

void ReadFrameRegion(const FramePixels& frame, const ImgRect& rect, RGBImage& out) {
  const ImgBuffer& image = *frame.image;
  out.Resize(rect);
  CopyRegion(FieldRows{frame.fieldParity, image.Height()}, image.Width(), rect, out,
             [&](int x, int y, int n, uint8_t* target) { image.GetRow8(x, y, n, target); });
}

void ReadFrameRegion(const FramePixels& frame, const ImgRect& rect, ShotRegion16& out) {
  const ImgBuffer& image = *frame.image;
  out.Resize(rect);
  CopyRegion(FieldRows{frame.fieldParity, image.Height()}, image.Width(), rect, out,
             [&](int x, int y, int n, uint16_t* target) { image.GetRow16(x, y, n, target); });
}

namespace {

/// The up-samplers' one body: the frame's pixels that the rectangle draws on, interpolated by the kernel, at a factor
/// of 4 or 8.
void Magnify(const FramePixels& frame, IPoint imageSize, const ImgRect& rect, ResamplingMethod method,
             ShotRegion16& out) {
  // Sized before the early return, so that an empty rectangle doesn't leave an earlier call's size
  // in `out`.
  out.Resize(rect);
  if (out.width == 0 || out.height == 0) return;
  const int shift = Log2(method.factor);
  const bool linear = method.kernel == ResampleKernel::Linear;
  // A firstTap of 1 with 4 taps gives 1 before and 3 after, which covers the last tap at i + 2
  // with one pixel to spare.
  const int before = linear ? 0 : GetResampleTable(method.kernel).firstTap;
  const int after = linear ? 1 : GetResampleTable(method.kernel).taps - GetResampleTable(method.kernel).firstTap;
  ImgRect area = SourceRect(rect, shift, before, after, imageSize);
  // A rectangle that reaches past the image, as the tracker's search area does at the border, repeats the image's
  // edge; one wholly beyond it still does.
  area.left = std::min(area.left, imageSize.x - 1);
  area.top = std::min(area.top, imageSize.y - 1);
  // For an image 100 wide at factor 4, linear, positions 440 to 480 first give 110 to 100 and end
  // as the single column 99; positions -80 to -40 give 0 to -9 and end as column 0.
  area.right = std::max(area.right, area.left + 1);
  area.bottom = std::max(area.bottom, area.top + 1);
  ShotRegion16 source;
  ReadFrameRegion(frame, area, source);
  if (linear)
    UpsampleLinear(source, rect, method.factor, out);
  else
    UpsampleKernel(source, rect, method.factor, method.kernel, out);
}

}  // namespace

void UpsampleLinear4(const FramePixels& frame, IPoint imageSize, const ImgRect& rect, int hrz, ShotRegion16& out) {
  MV_ASSERT(hrz == 4);
  Magnify(frame, imageSize, rect, {.factor = hrz, .kernel = ResampleKernel::Linear}, out);
}

void UpsampleLinear8(const FramePixels& frame, IPoint imageSize, const ImgRect& rect, int hrz, ShotRegion16& out) {
  MV_ASSERT(hrz == 8);
  Magnify(frame, imageSize, rect, {.factor = hrz, .kernel = ResampleKernel::Linear}, out);
}

void UpsampleLanczos2(const FramePixels& frame, IPoint imageSize, const ImgRect& rect, int hrz, ShotRegion16& out) {
  MV_ASSERT(hrz == 4 || hrz == 8);
  Magnify(frame, imageSize, rect, {.factor = hrz, .kernel = ResampleKernel::Lanczos2}, out);
}

void UpsampleMitchell2(const FramePixels& frame, IPoint imageSize, const ImgRect& rect, int hrz, ShotRegion16& out) {
  MV_ASSERT(hrz == 4 || hrz == 8);
  Magnify(frame, imageSize, rect, {.factor = hrz, .kernel = ResampleKernel::Mitchell}, out);
}

void UpsampleLanczos3(const FramePixels& frame, IPoint imageSize, const ImgRect& rect, int hrz, ShotRegion16& out) {
  MV_ASSERT(hrz == 4 || hrz == 8);
  Magnify(frame, imageSize, rect, {.factor = hrz, .kernel = ResampleKernel::Lanczos3}, out);
}

void ReadMagnifiedRegion(const FramePixels& frame, IPoint imageSize, const ImgRect& rect, ResamplingMethod method,
                         ShotRegion16& out) {
  // Any other factor is the rectangle at image resolution.
  if (method.factor != 4 && method.factor != 8) return ReadFrameRegion(frame, rect, out);
  switch (method.kernel) {
    case ResampleKernel::Lanczos2: return UpsampleLanczos2(frame, imageSize, rect, method.factor, out);
    case ResampleKernel::Mitchell: return UpsampleMitchell2(frame, imageSize, rect, method.factor, out);
    case ResampleKernel::Lanczos3: return UpsampleLanczos3(frame, imageSize, rect, method.factor, out);
    case ResampleKernel::Linear: break;
  }
  if (method.factor == 4) return UpsampleLinear4(frame, imageSize, rect, method.factor, out);
  UpsampleLinear8(frame, imageSize, rect, method.factor, out);
}

// `half` must not be `image` itself, as it is resized before the first read.
void HalveRegion(const RGBImage& image, RGBImage& half) {
  half.Resize({0, 0, image.width / 2, image.height / 2});
  for (int y = 0; y < half.height; ++y) {
    const uint8_t *upper = image.Row(2 * y), *lower = image.Row(2 * y + 1);
    uint8_t* out = half.Row(y);
    // Loads 8 bytes though two pixels take 6, and widens them to 16 bits. On the last row the
    // excess falls in the region's spare pixels.
    const auto load = [](const uint8_t* at) {
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), _mm_setzero_si128());
    };
    // Each pixel writes a fourth byte, which the next overwrites; the spare pixels take the last.
    for (int x = half.width; x > 0; --x, upper += 6, lower += 6, out += 3) {
      const __m128i columns = _mm_add_epi16(load(upper), load(lower));
      // Six bytes are three 16-bit lanes, so the shift lays the right pixel's sums over the
      // left's. Four samples reach 1020 at most, which fits; 10, 11, 12 and 14 add up to 47 and
      // give 11.
      const __m128i mean = _mm_srli_epi16(_mm_add_epi16(columns, _mm_srli_si128(columns, 6)), 2);
      _mm_storeu_si32(out, _mm_packus_epi16(mean, mean));
    }
  }
}
