// Sampling the frame at a texel's pixel position, adding the samples up per texel, and resolving the sums into the
// stored texture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/image/depth_names.h"
#include "core/image/resample_kernels.h"
#include "core/os/assertion.h"
#include "engine/mesh/mesh_access.h"
#include "engine/texture/texture_alpha.h"
#include "engine/texture/texture_job.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"
#include "scene/project/project_hooks.h"

namespace {

// 1/255 in single precision, as the sums have always used.
constexpr float kByteScale = 0.003921569f;
// Pixel positions beyond this are outside any frame, and too far for positions in 1/64 pixel.
constexpr double kFarOutside = 1e7;

/// Per axis: the first of two pixels and the fraction towards the second; false outside.
bool BilinearAxis(double x, int size, int& index, double& fraction) {
  // Positions from -1 up to, but not including, the size are accepted, so a sample up to one pixel
  // before the first pixel still counts.
  if (!(x >= -1 && x < size)) return false;  // also a position that is not a number
  const int i = int(std::floor(x));
  if (i == -1) {
    index = 0, fraction = 0;
  } else if (i < size - 1) {
    index = i, fraction = x - i;
  } else {
    // At or past the last pixel the pair is the last two pixels with the whole weight on the
    // second: size 10 and x = 9.4 give index 8, fraction 1. With size 1 the index becomes -1,
    // which the caller has to clamp.
    index = size - 2, fraction = 1;
  }
  return true;
}

}  // namespace

// Picks the reconstruction filter chosen for the mesh; a value that names no kernel falls back to
// bilinear. No value comes back when the position is out of the filter's reach.
std::optional<MTGSample> MTGMesh::Sample(double x, double y) const {
  switch (filter_) {
    case TextureFilter::Lanczos2: return SampleLanczos2(x, y);
    case TextureFilter::Lanczos3: return SampleLanczos3(x, y);
    case TextureFilter::Mitchell2: return SampleMitchell(x, y);
    default: return SampleBilinear(x, y);
  }
}

// Blends the 2 x 2 pixels around the position, with alpha on the same weights when the image's
// alpha is in use.
std::optional<MTGSample> MTGMesh::SampleBilinear(double x, double y) const {
  const ImgBuffer& image = *image_;
  int ix, iy;
  double fx, fy;
  if (!BilinearAxis(x, image.Width(), ix, fx) || !BilinearAxis(y, image.Height(), iy, fy)) return std::nullopt;
  // Two pixels from each of two rows, clamped into the frame: a frame one pixel wide or high repeats it.
  const int width = image.Width(), height = image.Height();
  const int c0 = std::clamp(ix, 0, width - 1), c1 = std::clamp(ix + 1, 0, width - 1);
  const int rows[2] = {std::clamp(iy, 0, height - 1), std::clamp(iy + 1, 0, height - 1)};
  float p[2][6];
  uint8_t alpha[2][2] = {{255, 255}, {255, 255}};
  float a[2][2];
  for (int r = 0; r < 2; ++r) {
    // Neighbouring columns come from one read of two pixels. In a frame one pixel wide both
    // columns clamp to the same pixel, so each is read by itself into its own half of the row.
    if (c1 == c0 + 1) {
      image.GetRowFloat(c0, rows[r], 2, p[r]);
      if (useImageAlpha_) image.ReadAlphaSpan(c0, rows[r], 2, alpha[r]);
    } else {
      image.GetRowFloat(c0, rows[r], 1, p[r]), image.GetRowFloat(c1, rows[r], 1, p[r] + 3);
      if (useImageAlpha_)
        image.ReadAlphaSpan(c0, rows[r], 1, alpha[r]), image.ReadAlphaSpan(c1, rows[r], 1, alpha[r] + 1);
    }
    a[r][0] = alpha[r][0], a[r][1] = alpha[r][1];
  }
  // Across first, then down: with fx = 0.25, fy = 0.5 and values 0, 100 over 100, 200, the rows
  // give 25 and 125, and the result is 75.
  const auto blend = [&](float v00, float v10, float v01, float v11) {
    return float(((1 - fx) * v00 + fx * v10) * (1 - fy) + fy * ((1 - fx) * v01 + fx * v11));
  };
  MTGSample sample;
  sample.r = blend(p[0][0], p[0][3], p[1][0], p[1][3]);
  sample.g = blend(p[0][1], p[0][4], p[1][1], p[1][4]);
  sample.b = blend(p[0][2], p[0][5], p[1][2], p[1][5]);
  // Alpha stays on the 0 to 255 scale and is rounded to a whole step; without image alpha the
  // sample counts as opaque.
  sample.alpha = useImageAlpha_ ? std::nearbyint(blend(a[0][0], a[0][1], a[1][0], a[1][1])) : 255.0f;
  return sample;
}

std::optional<MTGSample> MTGMesh::SampleLanczos2(double x, double y) const {
  return SampleKernel(GetResampleTable(ResampleKernel::Lanczos2), x, y);
}

std::optional<MTGSample> MTGMesh::SampleLanczos3(double x, double y) const {
  return SampleKernel(GetResampleTable(ResampleKernel::Lanczos3), x, y);
}

std::optional<MTGSample> MTGMesh::SampleMitchell(double x, double y) const {
  return SampleKernel(GetResampleTable(ResampleKernel::Mitchell), x, y);
}

// Sums taps x taps pixels with weights looked up by the position's sub-pixel phase. The sum isn't
// divided by the weights' total, so brightness holds only if the table's weights add up to one.
std::optional<MTGSample> MTGMesh::SampleKernel(const ResampleTable& table, double x, double y) const {
  const ImgBuffer& image = *image_;
  const int width = image.Width(), height = image.Height();
  if (width < 1 || height < 1) return std::nullopt;
  const int taps = table.taps, before = table.firstTap;
  // Must come before the conversion below: 64 * 1e7 still fits an int, while larger values might
  // not. Written as a negated test, it also turns away positions that are not numbers.
  if (!(std::abs(x) < kFarOutside && std::abs(y) < kFarOutside)) return std::nullopt;
  // Positions in 1/64 pixel: the whole pixel and the phase of each axis.
  const int qx = int(std::nearbyint(64 * x)), qy = int(std::nearbyint(64 * y));
  // The shift floors negative positions as well: x = -0.5 gives qx = -32, so pixel -1 with phase
  // 32, and x = 10.25 gives 656, so pixel 10 with phase 16.
  const int ix = qx >> 6, iy = qy >> 6;  // floor division
  // Too far outside, no tap would reach the frame's pixels.
  const bool wide = taps == 6;
  // The limits differ with the kernel's width. In a frame 100 wide, six taps still accept pixel
  // 101 and drop 102, while the narrower kernel accepts 100 and drops 101.
  if (wide ? (qx < -192 || qy < -192 || ix - 2 >= width || iy - 2 >= height)
           : (qx < -128 || qy < -128 || ix > width || iy > height))
    return std::nullopt;
  // Masking gives a phase from 0 to 63 for negative positions too, matching the floored pixel. The
  // weights are laid out row by row, taps to a row.
  const float* weights = table.Weights(qx & 63, qy & 63);

  // One row of taps: colour three floats a tap, then alpha.
  constexpr int kMaxTaps = 6;
  float rgb[kMaxTaps * 3];
  uint8_t alpha[kMaxTaps];
  std::fill(alpha, alpha + kMaxTaps, uint8_t(255));
  // Well inside, each row of taps is one read.
  const bool inside = wide ? qx > 127 && qy > 127 && ix + 4 < width && iy + 4 < height
                           : qx > 63 && qy > 63 && ix + 3 < width && iy + 3 < height;
  double sum[3] = {}, alphaSum = 0;
  for (int row = 0; row < taps; ++row) {
    const int py = iy - before + row;
    if (inside) {
      // Neither row nor column is clamped here; the margins tested for `inside` are what keep this
      // read within the frame.
      image.GetRowFloat(ix - before, py, taps, rgb);
      if (useImageAlpha_) image.ReadAlphaSpan(ix - before, py, taps, alpha);
    } else {
      // Near the edge every tap is read alone, clamped into the frame, so that edge pixels repeat.
      const int clampedRow = std::clamp(py, 0, height - 1);
      for (int column = 0; column < taps; ++column) {
        const int px = std::clamp(ix - before + column, 0, width - 1);
        image.GetRowFloat(px, clampedRow, 1, rgb + 3 * column);
        if (useImageAlpha_) image.ReadAlphaSpan(px, clampedRow, 1, alpha + column);
      }
    }
    for (int column = 0; column < taps; ++column) {
      const float w = weights[row * taps + column];
      sum[0] += w * rgb[3 * column], sum[1] += w * rgb[3 * column + 1], sum[2] += w * rgb[3 * column + 2];
      alphaSum += w * alpha[column];
    }
  }
  MTGSample sample;
  // Kernels with negative weights can undershoot beside a sharp edge, so colour is cut at zero.
  // Its top is left open, while alpha is held to its byte range at both ends.
  sample.r = float(std::max(sum[0], 0.0)), sample.g = float(std::max(sum[1], 0.0));
  sample.b = float(std::max(sum[2], 0.0));
  sample.alpha = useImageAlpha_ ? float(std::clamp(alphaSum, 0.0, 255.0)) : 255.0f;
  return sample;
}

// Accumulation.

size_t MTGAccum::Cell(int column, int row) const {
  // The casts turn a negative column or row into a huge number, so one comparison per axis covers
  // both ends. Without the column test, a column too far would land in the next row.
  if (!(unsigned(column) < unsigned(xres_) && unsigned(row) < unsigned(yres_)))
    AssertFailed("(unsigned int)x < (unsigned int)wid && (unsigned int)y < (unsigned int)hei");
  return size_t(row) * xres_ + column;
}

// Every cell starts as zeros, and a zero in slot 7 is what the other methods read as a texel
// without samples.
MTGAccum::MTGAccum(int xres, int yres, bool useImageAlpha, TextureMode mode)
    : xres_(xres), yres_(yres), useImageAlpha_(useImageAlpha), mode_(mode), cells_(size_t(xres) * yres) {}

// Slots 0 to 2 hold colour, 3 alpha, 4 to 6 squared colour and 7 the weight, or the best score.
// What they mean depends on the mode, so a change here needs the matching change in Resolve and
// ExtendEdges. The method takes no lock of its own.
void MTGAccum::AddSample(int column, int row, float r, float g, float b, float alpha, float w) {
  Sums& s = At(column, row);
  switch (mode_) {
    case TextureMode::AverageWithAlpha:
      s[0] += w * r, s[1] += w * g, s[2] += w * b;
      // The weighted squares let Resolve work out the spread of the samples without keeping them.
      // The sample's own alpha plays no part in this mode.
      s[4] += w * r * r, s[5] += w * g * g, s[6] += w * b * b;
      s[7] += w;
      return;
    case TextureMode::BestPixel:
      if (useImageAlpha_) {
        // The score is opacity times weight, so an opaque sample of weight 0.4 beats one of alpha
        // 51 and weight 1, which scores about 0.2. On a tie the earlier sample stays.
        const float a = alpha * kByteScale, score = a * w;
        if (score > s[7]) s = {r, g, b, a, 0, 0, 0, score};
      } else if (w > s[7]) {
        s = {r, g, b, 0, 0, 0, 0, w};
      }
      return;
    default:
      if (useImageAlpha_) {
        // Colour is weighted by alpha as well, so transparent pixels don't tint the mean. Slot 3
        // gathers these combined weights and becomes the divisor, while slot 7 still records that
        // the texel was sampled.
        const float weighted = w * kByteScale * alpha;
        s[0] += weighted * r, s[1] += weighted * g, s[2] += weighted * b, s[3] += weighted;
      } else {
        s[0] += w * r, s[1] += w * g, s[2] += w * b;
      }
      s[7] += w;
  }
}

// Turns one cell's sums into colour and a fourth value: the colour spread in AverageWithAlpha,
// otherwise an opacity from 0 to 1. A cell without weight gives four zeros, which also avoids a
// division by zero.
std::array<float, 4> MTGAccum::Resolve(int column, int row) const {
  const Sums& s = At(column, row);
  if (s[7] == 0) return {0, 0, 0, 0};
  switch (mode_) {
    case TextureMode::AverageWithAlpha: {
      // Weighted variance added over the three channels. Two samples of weight 1 with red 1 and 3
      // and equal green and blue add (2 * 10 - 4 * 4) / 4 = 1, so the spread is 1. Rounding can
      // leave a tiny negative number, hence the floor at zero before the root.
      const double variance =
          (s[7] * s[4] - s[0] * s[0] + s[7] * s[5] - s[1] * s[1] + s[7] * s[6] - s[2] * s[2]) / (s[7] * s[7]);
      return {float(s[0] / s[7]), float(s[1] / s[7]), float(s[2] / s[7]), float(std::sqrt(std::max(variance, 0.0)))};
    }
    case TextureMode::BestPixel:
      if (!useImageAlpha_) return {float(s[0]), float(s[1]), float(s[2]), 1};
      if (s[3] == 0) return {0, 0, 0, 0};
      return {float(s[0]), float(s[1]), float(s[2]), float(s[3])};
    default: {
      // Samples were taken but all were fully transparent, so there is no colour to divide out.
      if (useImageAlpha_ && s[3] == 0) return {0, 0, 0, 0};
      const double d = useImageAlpha_ ? s[3] : s[7];
      return {float(s[0] / d), float(s[1] / d), float(s[2] / d), 1};
    }
  }
}

bool MTGAccum::AnySample() const {
  return std::any_of(cells_.begin(), cells_.end(), [](const Sums& s) { return s[7] != 0; });
}

// Grows the sampled area by one texel per call, giving empty texels next to it the combined sums
// of their neighbours. Because sums are copied rather than resolved colours, Resolve treats the
// new cells like any others.
void MTGAccum::ExtendEdges() {
  std::vector<std::pair<size_t, Sums>> filled;
  const auto neighbour = [&](int i, int j) -> const Sums& {
    const ptrdiff_t at = ptrdiff_t(j) * xres_ + i;
    if (!(at < std::ssize(cells_) && at >= 0)) AssertFailed("&src < pixbuf + sz && &src >= pixbuf");
    return cells_[at];
  };
  // Column and row are tested before the cell is looked up, since column -1 would otherwise
  // address the last cell of the row above.
  const auto has = [&](int i, int j) { return i >= 0 && i < xres_ && j >= 0 && j < yres_ && neighbour(i, j)[7] != 0; };
  for (int j = 0; j < yres_; ++j) {
    for (int i = 0; i < xres_; ++i) {
      if (At(i, j)[7] != 0) continue;
      Sums sum{};
      bool any = false;
      const auto add = [&](int ni, int nj) {
        if (!has(ni, nj)) return;
        const Sums& n = neighbour(ni, nj);
        if (mode_ == TextureMode::BestPixel) {
          // The best of the neighbours' best samples.
          if (n[7] > sum[7]) sum = n;
        } else {
          // Adding whole sums weights each neighbour by its samples: red 1 at weight 3 and red 5
          // at weight 1 give 8 / 4 = 2.
          for (int k = 0; k < 8; ++k) sum[k] += n[k];
        }
        any = true;
      };
      add(i - 1, j), add(i + 1, j), add(i, j - 1), add(i, j + 1);
      // Diagonal neighbours join in only beside a sampled texel straight above or below; a texel
      // that touches the area at a corner alone stays empty.
      if (has(i, j - 1)) add(i - 1, j - 1), add(i + 1, j - 1);
      if (has(i, j + 1)) add(i - 1, j + 1), add(i + 1, j + 1);
      if (any && sum[7] != 0) filled.push_back({size_t(j) * xres_ + i, sum});
    }
  }
  // Written only after the scan, so that a texel filled in this pass can't feed its own neighbours
  // and smear the edge across the texture.
  for (const auto& [index, sum] : filled) cells_[index] = sum;
}

// Resolves the accumulated texels, shapes their alpha, paints the strokes over it and stores the
// result. It returns false, storing nothing, when there is no accumulator.
bool MTGMesh::FinishTexture() {
  if (!accum_) return false;
  MrvI& scene = job_.scene;
  const Vector curve = Db(scene).Get<Vector>(MESH, mesh_, MESH_TXTR_ALTWEAK);
  std::vector<float> texture(size_t(xres_) * yres_ * 4), raw(size_t(xres_) * yres_);
  for (int j = 0; j < yres_; ++j) {
    for (int i = 0; i < xres_; ++i) {
      const std::array<float, 4> texel = accum_->Resolve(i, j);
      const size_t at = size_t(j) * xres_ + i;
      // Kept before shaping and painting, so that UpdateTextureAlpha can start over from it when
      // the curve or strokes change.
      raw[at] = texel[3];
      const float alpha =
          mode_ == TextureMode::AverageWithAlpha ? ShapeTextureAlpha(texel[3], curve.x, curve.y, curve.z) : texel[3];
      texture[at * 4] = texel[0], texture[at * 4 + 1] = texel[1], texture[at * 4 + 2] = texel[2];
      texture[at * 4 + 3] = alpha;
    }
  }
  // Strokes go on after shaping, as they edit the final alpha and would be bent by the curve
  // otherwise.
  PaintTextureStrokes(scene, mesh_, texture, xres_, yres_, false);
  // Four floats a texel here and one in the raw alpha below; the two must match in count, or later
  // repainting refuses the texture.
  Db(scene).PutArray(DT_TEXTURE, texture, MESH, mesh_, MESH_TXTR_DATA);
  Db(scene).PutArray(DT_ALPHAS, raw, MESH, mesh_, MESH_TXTR_ALPHA);
  WriteTextureGenRecord();
  return true;
}

// Reports the finished texture's settings and running time to the project's usage hook, and does
// nothing when no hook is installed.
void MTGMesh::WriteTextureGenRecord() const {
  const auto& record = GetProjectHooks().writeUsageRecord;
  if (!record) return;
  const MrvI& scene = job_.scene;
  const auto number = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return std::string(text);
  };
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", NowSeconds() - startSeconds_);
  const auto yes = [](bool on) { return std::string(on ? "yes" : "no"); };
  // Counts the other meshes in the job that block the view; this mesh is left out of its own
  // count.
  const auto blocking = std::ranges::count_if(
      job_.contexts, [&](const std::unique_ptr<MTGMesh>& other) { return other.get() != this && other->Blocking(); });
  record("TextureGen", {{"SrcWidth", std::to_string(job_.width)},
                        {"SrcHeight", std::to_string(job_.height)},
                        {"TxWidth", std::to_string(xres_)},
                        {"TxHeight", std::to_string(yres_)},
                        {"OutFormat", DepthName(Db(scene).Get<int>(MESH, mesh_, MESH_TXTR_FORMAT))},
                        {"NTriangles", std::to_string(Db(scene).CountOrZero(MESH, mesh_, MESH_FACE))},
                        {"AnimatedDistortion", yes(lensAnimated_)},
                        {"IsVR", yes(job_.panoramic)},
                        {"HasAlpha", yes(useImageAlpha_)},
                        {"CreateAlpha", yes(mode_ != TextureMode::Average)},
                        {"TiltLimit", number(tiltThreshold_)},
                        {"TiltFalloff", number(falloff_)},
                        {"DistanceWeighting", std::to_string(int(job_.distanceWeighting))},
                        {"FilterType", std::to_string(Db(scene).Get<int>(MESH, mesh_, MESH_TXTR_FILTER))},
                        {"GarbageSplines", std::to_string(job_.garbage.size())},
                        {"BlockingMeshes", std::to_string(blocking)},
                        {"TotalMeshes", std::to_string(job_.contexts.size())},
                        {"RuntimeSec", seconds}});
}
