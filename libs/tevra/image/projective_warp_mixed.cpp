#include "tevra/image/projective_warp_mixed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/fixed_matrix.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/image/pixel_channels.h"

namespace {

constexpr const char* kUnit = "halden/image/projective_warp_internal";
constexpr int kMaxBlurSamples = 20000;

bool hasAlpha(uint32_t format) { return format == KYR_FORMAT_RGBA || format == KYR_FORMAT_BGRA; }
bool isBgr(uint32_t format) { return format == KYR_FORMAT_BGR || format == KYR_FORMAT_BGRA; }

/// The format both images are mixed in: the destination's when they agree, else the richest of the two.
uint32_t workingFormat(uint32_t s, uint32_t d) {
  if (s == d) return d;
  if (s == KYR_FORMAT_RGBA || d == KYR_FORMAT_RGBA) return KYR_FORMAT_RGBA;
  if (s == KYR_FORMAT_BGRA || d == KYR_FORMAT_BGRA) return KYR_FORMAT_BGRA;
  if (s == KYR_FORMAT_BGR || d == KYR_FORMAT_BGR) return KYR_FORMAT_BGR;
  return KYR_FORMAT_RGB;
}

/// Grey level of red, green and blue with the vision library's weights (79, 156, 21 of 256).
float greyOf(const float* rgb) { return (79.0f * rgb[0] + 156.0f * rgb[1] + 21.0f * rgb[2]) / 256.0f; }

/// A float pixel of format `from` laid out in format `to` (alpha 1 where `from` has none): a kernel's value, which
/// comes in the source's channels.
void convertPixel(uint32_t from, const float* in, uint32_t to, float* out) {
  float rgba[4] = {in[0], in[0], in[0], 1};
  if (from != KYR_FORMAT_GREY) {
    for (int k = 0; k < iPixelChannels(from); ++k) rgba[k] = in[k];
    if (isBgr(from)) std::swap(rgba[0], rgba[2]);
  }
  if (to == KYR_FORMAT_GREY) {
    out[0] = from == KYR_FORMAT_GREY ? in[0] : greyOf(rgba);
    return;
  }
  for (int k = 0; k < 4; ++k) out[k] = rgba[k];
  if (isBgr(to)) std::swap(out[0], out[2]);
}

/// A pixel of `image` as float in format `to`, through the library's pixel conversion (alpha 1 where `to` has
/// none; a binary image reads as grey levels 0 and 1). False when the conversion has no rule for the pair.
bool readAs(const Kyr_Image* image, int64_t row, int64_t column, uint32_t to, float* out) {
  const Kyr_Pixel read = kyr_image_get_pix(image, static_cast<uint32_t>(row), static_cast<uint32_t>(column));
  Kyr_Pixel value{};
  int error = 0;
  if (!kyr_image_convert_pixel(&read, to, KYR_FLOAT, &value, &error)) return false;
  const int channels = iPixelChannels(to);
  for (int k = 0; k < 4; ++k) out[k] = k < channels ? value.data.f[k] : 1.0f;
  return true;
}

/// Writes a float pixel of format `from` at local (row, column) of `image` through the library's pixel conversion,
/// which clips and truncates to integer types and sets a bit for any non-zero grey level. False when the conversion
/// or the write fails.
bool writeConverted(Kyr_Image* image, int64_t row, int64_t column, uint32_t from, const float* in) {
  Kyr_Pixel pixel{};
  pixel.format = from;
  pixel.type = KYR_FLOAT;
  for (int k = 0; k < 4; ++k) pixel.data.f[k] = in[k];
  Kyr_Pixel converted{};
  int error = 0;
  return kyr_image_convert_pixel(&pixel, image->format, image->type, &converted, &error) &&
         kyr_image_set_pix(image, static_cast<uint32_t>(row), static_cast<uint32_t>(column), &converted);
}

/// A mask's value as a grey level: a bit of a binary mask, the grey conversion of any other; 0 for a mask the
/// conversion cannot read.
float maskValue(const Kyr_Image* mask, int64_t row, int64_t column) {
  float grey[4];
  return readAs(mask, row, column, KYR_FORMAT_GREY, grey) ? grey[0] : 0.0f;
}

void clearOut(Kyr_Image* outMask, int64_t row, int64_t column) {
  if (!outMask) return;
  const int64_t r = row - outMask->offset_y, c = column - outMask->offset_x;
  if (r < 0 || c < 0 || r >= int64_t(outMask->height) || c >= int64_t(outMask->width)) return;
  if (outMask->type == KYR_BOOL) {
    kyr_bit_array_fill_part(&outMask->bit_rows[r], static_cast<uint32_t>(c), 1, 0);
  } else {
    const float zero[4] = {};
    vWriteChannels(outMask, r, c, zero, iPixelChannels(outMask->format));
  }
}

/// The coverage as a grey float, converted to the out mask's type; an out-mask pixel outside its area is not written.
bool writeCoverage(Kyr_Image* outMask, int64_t row, int64_t column, float coverage) {
  const int64_t r = row - outMask->offset_y, c = column - outMask->offset_x;
  if (r < 0 || c < 0 || r >= int64_t(outMask->height) || c >= int64_t(outMask->width)) return true;
  const float grey[4] = {coverage, coverage, coverage, coverage};
  return writeConverted(outMask, r, c, KYR_FORMAT_GREY, grey);
}

int colourChannels(uint32_t format) { return format == KYR_FORMAT_GREY ? 1 : 3; }

/// The illumination transform on a mixed pixel; false for a kind the format has no meaning for.
bool illuminateMixed(const IlluminationTransform& t, uint32_t format, float* p) {
  const int colours = colourChannels(format);
  const auto f = [&](int i) { return static_cast<float>(t.p[i]); };
  switch (t.kind) {
    case ILLUMINATION_GAIN_OFFSET:
      for (int k = 0; k < colours; ++k) p[k] = p[k] * f(0) + f(1);
      return true;
    case ILLUMINATION_COLOUR_MATRIX: {
      if (colours == 1) return false;
      const float in[3] = {p[0], p[1], p[2]};
      for (int r = 0; r < 3; ++r) p[r] = f(3 * r) * in[0] + f(3 * r + 1) * in[1] + f(3 * r + 2) * in[2] + f(9 + r);
      return true;
    }
    case ILLUMINATION_CHANNEL_GAINS:
      if (colours == 1) {
        p[0] *= f(3);
      } else {
        const bool bgr = isBgr(format);
        for (int k = 0; k < 3; ++k) p[k] *= f(bgr ? 2 - k : k);
      }
      return true;
    default: return false;
  }
}

bool supportCovered(const Kyr_Image* mask, int64_t cy, int64_t cx, int radius) {
  if (!mask) return true;
  for (int64_t r = cy - radius + 1; r <= cy + radius; ++r)
    for (int64_t c = cx - radius + 1; c <= cx + radius; ++c)
      if (maskValue(mask, r, c) == 0) return false;
  return true;
}

int blurFieldChannels(const Kyr_Image* field) {
  return field->format == KYR_FORMAT_VFIELD3D ? 3 : iPixelChannels(field->format);
}

struct Sample {
  float x, y, weight;
};

/// The four bilinear neighbours, or the kernel where its support lies inside the source and its mask. Returns
/// false on failure; `covered` false when the pixel gets no coverage.
bool mixBilinear(const MixedPixelContext& cx, const float point[3], uint32_t working, float* P, float& W,
                 bool& covered) {
  const Kyr_Image* source = cx.source;
  const int64_t w = int64_t(source->width), h = int64_t(source->height);
  const float u = point[0] - static_cast<float>(source->offset_x) - 0.5f;
  const float v = point[1] - static_cast<float>(source->offset_y) - 0.5f;
  const float fu = std::floor(u), fv = std::floor(v);
  covered = false;
  if (!(fv >= -1 && fv < static_cast<float>(h) && fu >= -1 && fu < static_cast<float>(w))) return true;
  const auto cxi = static_cast<int64_t>(fu), cyi = static_cast<int64_t>(fv);
  const float fx = u - fu, fy = v - fv;
  const int64_t rows[4] = {cyi, cyi, cyi + 1, cyi + 1}, cols[4] = {cxi, cxi + 1, cxi, cxi + 1};
  float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  float masks[4] = {};
  float weightSum = 0;
  const bool ignore = cx.options->ignoreMasks != 0;
  for (int i = 0; i < 4; ++i) {
    if (rows[i] < 0 || rows[i] >= h || cols[i] < 0 || cols[i] >= w) {
      weights[i] = 0;
      continue;
    }
    weightSum += weights[i];
    masks[i] = cx.sourceMask ? maskValue(cx.sourceMask, rows[i], cols[i]) : 1.0f;
  }
  if (!ignore && weightSum <= 0) return true;
  W = 0;
  for (int i = 0; i < 4; ++i) W += weights[i] * masks[i];
  if (!ignore && W <= 0) return true;
  covered = true;

  const ResampleOps* ops = cx.options->resampleOps;
  const int radius = ops ? ops->radius : 1;
  if (ops && cyi >= radius - 1 && cyi < h - radius && cxi >= radius - 1 && cxi < w - radius &&
      supportCovered(cx.sourceMask, cyi, cxi, radius)) {
    const int channels = iPixelChannels(source->format);
    if (channels == 0) {
      KYR_ERR_NEW("bFillMixedPixel", KYR_ERR_BAD_IMAGE_FORMAT, kUnit, "", 0);
      return false;
    }
    float scale = 0;
    const ResampleKernel kernel = pickResampleKernel(*ops, source->type, &scale);
    if (!kernel) {
      KYR_ERR_NEW("bFillMixedPixel", KYR_ERR_BAD_IMAGE_TYPE, kUnit, "", 0);
      return false;
    }
    // The kernel's value is the interpolated colour itself; scaled by the coverage it comes back from the
    // normalisation unchanged, as the bilinear sum does. Its channels are laid out in the working format.
    float value[4] = {0, 0, 0, 1};
    kernel(kyr_image_row(source, 0), channels, static_cast<int>(source->stride), value, u, v, scale);
    float laid[4];
    convertPixel(source->format, value, working, laid);
    for (int k = 0; k < iPixelChannels(working); ++k) P[k] = laid[k] * W;
    return true;
  }
  if (working == KYR_FORMAT_GREY_ALPHA || iPixelChannels(working) == 0) {
    KYR_ERR_NEW("bFillMixedPixel", KYR_ERR_BAD_IMAGE_FORMAT, kUnit, "", 0);
    return false;
  }
  const int channels = iPixelChannels(working);
  for (int i = 0; i < 4; ++i) {
    if (weights[i] == 0 || masks[i] == 0) continue;
    float value[4];
    if (!readAs(source, rows[i], cols[i], working, value)) return false;
    for (int k = 0; k < channels; ++k) P[k] += weights[i] * masks[i] * value[k];
  }
  return true;
}

void applyAlphaToBilinear(const MixedPixelContext& cx, int colours, float* P, float& W) {
  if (!cx.useSourceAlpha) return;
  const ProjectiveWarpOptions& o = *cx.options;
  const float a = P[3];
  const float f = o.invertAlpha ? 1 - a : a;
  W *= f;
  float factor = 1;
  if (!o.premultipliedColour)
    factor = f;
  else if (o.invertAlpha)
    factor = a < 0.0001f ? 10000.0f : f / a;
  for (int k = 0; k < colours; ++k) P[k] *= factor;
}

/// The blur ellipse's samples around the point, weighted and normalised. False when a sample's position cannot be
/// mapped or the pixel lies outside the blur field (`inside` false then).
bool footprintSamples(const MixedPixelContext& cx, const float point[3], int64_t row, int64_t column,
                      std::vector<Sample>& samples, bool& inside) {
  const ProjectiveWarpOptions& o = *cx.options;
  const Kyr_Image* field = o.blurField;
  int64_t fr, fc;
  if (o.blurAtSource) {
    fr = static_cast<int64_t>(point[1]), fc = static_cast<int64_t>(point[0]);
  } else {
    fr = row - field->offset_y, fc = column - field->offset_x;
  }
  inside = fr >= 0 && fc >= 0 && fr < int64_t(field->height) && fc < int64_t(field->width);
  // A step that is not positive would never leave the sampling grid: the pixel takes no samples, so no coverage.
  if (!inside || !(o.blurStep > 0)) return true;
  const float* B =
      reinterpret_cast<const float*>(kyr_image_row(field, static_cast<uint64_t>(fr))) + fc * blurFieldChannels(field);
  // A singular blur (det B exactly 0) stands for a point: a huge diagonal, and no error record.
  const Kyr_SquMatrix22_f blur{B[0], B[1], B[2]};
  Kyr_SquMatrix22_f inverse{1e9f, 0, 1e9f};
  int singular = 0;
  kyr_symmat22f_invert(&blur, &inverse, &singular);
  const float Q00 = inverse.xx, Q01 = inverse.yx, Q11 = inverse.yy;
  const float D = std::fabs(Q00 * Q11 - Q01 * Q01);
  const double ex = std::ceil(std::sqrt(Q11 / D)) + 1, ey = std::ceil(std::sqrt(Q00 / D)) + 1;
  const float base[3] = {std::floor(point[0]), std::floor(point[1]), point[2]};
  const float f0 = point[0] - base[0] - 0.5f, f1 = point[1] - base[1] - 0.5f;
  for (double dx = -ex; dx <= ex; dx += o.blurStep) {
    for (double dy = -ey; dy <= ey; dy += o.blurStep) {
      const float d0 = static_cast<float>(dx) - f0, d1 = static_cast<float>(dy) - f1;
      const float q = Q00 * d0 * d0 + 2 * Q01 * d0 * d1 + Q11 * d1 * d1;
      if (q > 1) continue;
      if (samples.size() >= kMaxBlurSamples) {
        std::fputs("Warning: Maximum number of blur samples exceeded\n", stderr);
        break;
      }
      float at[2];
      if (!bMapFootprintOffset(base, cx.inverseMapping, cx.mappingKind, at, static_cast<float>(dy),
                               static_cast<float>(dx), cx.destImageZ))
        return false;
      const float weight = o.blurWeighting == 0 ? 1.0f : o.blurWeighting == 1 ? std::exp(-3 * q) : 0.0f;
      samples.push_back({at[0], at[1], weight});
      if (samples.size() == kMaxBlurSamples) {
        std::fputs("Warning: Maximum number of blur samples exceeded\n", stderr);
        break;
      }
    }
  }
  float sum = 0;
  for (const Sample& s : samples) sum += s.weight;
  // Weights that sum to nothing give no coverage.
  if (sum > 0)
    for (Sample& s : samples) s.weight /= sum;
  else
    samples.clear();
  return true;
}

bool mixFootprint(const MixedPixelContext& cx, const std::vector<Sample>& samples, uint32_t working, float* P,
                  float& W) {
  if (working == KYR_FORMAT_GREY_ALPHA || iPixelChannels(working) == 0) return false;
  const ProjectiveWarpOptions& o = *cx.options;
  const Kyr_Image* source = cx.source;
  const int64_t w = int64_t(source->width), h = int64_t(source->height);
  const int colours = colourChannels(working);
  for (auto it = samples.rbegin(); it != samples.rend(); ++it) {
    const float lx = it->x - static_cast<float>(source->offset_x), ly = it->y - static_cast<float>(source->offset_y);
    int64_t col = lx < 0 ? -1 : static_cast<int64_t>(lx), row = ly < 0 ? -1 : static_cast<int64_t>(ly);
    if (cx.wrapColumns) {
      if (col < 0)
        col = w - 1;
      else if (col >= w)
        col -= w;
      if (row < 0) row = 1;
    } else if (row < 0) {
      continue;
    }
    if (row >= h || row < 0 || col < 0 || col >= w) continue;
    float m = cx.sourceMask ? maskValue(cx.sourceMask, row, col) : 1.0f;
    if (m == 0) continue;
    float value[4];
    if (!readAs(source, row, col, working, value)) return false;
    const float a = value[3];
    if (cx.useSourceAlpha) m *= o.invertAlpha ? 1 - a : a;
    W += it->weight * m;
    float k = m;
    if (o.premultipliedColour) k = o.invertAlpha ? (a < 0.0001f ? 10000.0f : m / a) : 1.0f;
    for (int c = 0; c < colours; ++c) P[c] += it->weight * k * value[c];
  }
  return true;
}

}  // namespace

float fMaskGreyValue(const Kyr_Image* mask, int64_t row, int64_t column) { return maskValue(mask, row, column); }

bool bBlurFieldUsable(const Kyr_Image* field) { return field->type == KYR_FLOAT && blurFieldChannels(field) >= 3; }

Kyr_Bool bMapFootprintOffset(const float point[3], const float* N, int mappingKind, float out[2], float dy, float dx,
                             float destImageZ) {
  const float x = point[0], y = point[1], z = point[2];
  float J[4], s;
  switch (mappingKind) {
    case WARP_MAPPING_GENERAL: {
      const float X = N[0] * x + N[1] * y + N[2] * z;
      const float Y = N[3] * x + N[4] * y + N[5] * z;
      const float Z = N[6] * x + N[7] * y + N[8] * z;
      J[0] = N[0] * Z - X * N[6], J[1] = N[1] * Z - X * N[7];
      J[2] = N[3] * Z - Y * N[6], J[3] = N[4] * Z - Y * N[7];
      s = Z;
      break;
    }
    case WARP_MAPPING_AFFINE:
      J[0] = z * N[0], J[1] = z * N[1], J[2] = z * N[3], J[3] = z * N[4];
      s = z;
      break;
    default:
      J[0] = z, J[1] = 0, J[2] = 0, J[3] = z;
      s = z;
      break;
  }
  const float det = J[0] * J[3] - J[1] * J[2];
  if (det == 0) return 0;
  const float U = dx * s * s / destImageZ, V = dy * s * s / destImageZ;
  out[0] = x + (J[3] * U - J[1] * V) / det;
  out[1] = y + (-J[2] * U + J[0] * V) / det;
  return 1;
}

Kyr_Bool bFillMixedPixel(const MixedPixelContext& cx, const float point[3], Kyr_Image* dest, Kyr_Image* outMask,
                         int64_t row, int64_t column, int* count) {
  const ProjectiveWarpOptions& o = *cx.options;
  const uint32_t working = workingFormat(cx.source->format, dest->format);
  const int colours = colourChannels(working);
  float P[4] = {}, W = 0;

  if (!o.blurField) {
    bool covered = false;
    if (!mixBilinear(cx, point, working, P, W, covered)) return 0;
    if (!covered) {
      clearOut(outMask, row, column);
      return 1;
    }
    applyAlphaToBilinear(cx, colours, P, W);
  } else {
    std::vector<Sample> samples;
    samples.reserve(64);
    bool inside = true;
    if (!footprintSamples(cx, point, row, column, samples, inside)) return 0;
    if (!inside) {
      clearOut(outMask, row, column);
      return 1;
    }
    if (!mixFootprint(cx, samples, working, P, W)) return 0;
  }

  if (W == 0) {
    if (!o.ignoreMasks) {
      clearOut(outMask, row, column);
      return 1;
    }
    W = 1e-9f;
  }
  for (int k = 0; k < colours; ++k) P[k] /= W;
  if (cx.illumination && !illuminateMixed(*cx.illumination, working, P)) return 0;
  if (cx.selection) {
    // With the masks ignored the window can reach past the selection: a pixel outside it is not selected.
    const int64_t sr = row - cx.selection->offset_y, sc = column - cx.selection->offset_x;
    const bool inside = sr >= 0 && sc >= 0 && sr < int64_t(cx.selection->height) && sc < int64_t(cx.selection->width);
    W *= inside ? maskValue(cx.selection, sr, sc) : 0.0f;
  }
  if (cx.illumination && cx.illumination->kind == ILLUMINATION_CHANNEL_GAINS)
    W *= static_cast<float>(cx.illumination->p[3]);

  const int64_t dr = row - dest->offset_y, dc = column - dest->offset_x;
  if (dr < 0 || dc < 0 || dr >= int64_t(dest->height) || dc >= int64_t(dest->width)) return 0;
  const bool compositing = o.compositeOverDestination && dest->format != KYR_FORMAT_GREY &&
                           dest->format != KYR_FORMAT_GREY_ALPHA && iPixelChannels(dest->format) >= 3;
  if (compositing) {
    // The destination is read in the working order so that channels blend with their own kind.
    float under[4];
    if (!readAs(dest, dr, dc, working, under)) return 0;
    for (int k = 0; k < colours; ++k) P[k] = W * P[k] + (1 - W) * under[k];
  }
  // Without an out mask the coverage goes into the pixel's alpha; with one, the alpha keeps the samples' own.
  if (!outMask && hasAlpha(working)) P[3] = W;
  if (!writeConverted(dest, dr, dc, working, P)) return 0;
  if (outMask && !writeCoverage(outMask, row, column, W)) return 0;
  if (count) ++*count;
  return 1;
}
