// Sampling the frame at a texel's pixel position, adding the samples up per texel, and resolving the sums into the
// stored texture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/image/depth_names.h"
#include "core/image/resample_kernels.h"
#include "engine/mesh/mesh_access.h"
#include "engine/texture/texture_alpha.h"
#include "engine/texture/texture_job.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"
#include "scene/project/project_hooks.h"

namespace {

// 1/255 in single precision, as the sums have always used.
constexpr float kByteScale = 0.003921569f;

/// Per axis: the first of two pixels and the fraction towards the second; false outside.
bool BilinearAxis(double x, int size, int& index, double& fraction) {
  const int i = int(std::floor(x));
  if (i < -1 || i >= size) return false;
  if (i == -1) {
    index = 0, fraction = 0;
  } else if (i < size - 1) {
    index = i, fraction = x - i;
  } else {
    index = size - 2, fraction = 1;
  }
  return true;
}

}  // namespace

std::optional<MTGSample> MTGMesh::Sample(double x, double y) const {
  const ImgBuffer& image = *image_;
  const int width = image.Width(), height = image.Height();
  if (width < 1 || height < 1) return std::nullopt;
  const auto pixel = [&](int px, int py, float rgb[3], float& alpha) {
    px = std::clamp(px, 0, width - 1), py = std::clamp(py, 0, height - 1);
    image.GetRowFloat(px, py, 1, rgb);
    uint8_t a = 255;
    if (useImageAlpha_) image.ReadAlphaSpan(px, py, 1, &a);
    alpha = a;
  };

  MTGSample sample;
  if (filter_ != TextureFilter::Lanczos2 && filter_ != TextureFilter::Lanczos3 && filter_ != TextureFilter::Mitchell2) {
    int ix, iy;
    double fx, fy;
    if (!BilinearAxis(x, width, ix, fx) || !BilinearAxis(y, height, iy, fy)) return std::nullopt;
    float p[4][3], a[4];
    pixel(ix, iy, p[0], a[0]);
    pixel(ix + 1, iy, p[1], a[1]);
    pixel(ix, iy + 1, p[2], a[2]);
    pixel(ix + 1, iy + 1, p[3], a[3]);
    const auto blend = [&](float v00, float v10, float v01, float v11) {
      return float(((1 - fx) * v00 + fx * v10) * (1 - fy) + fy * ((1 - fx) * v01 + fx * v11));
    };
    sample.r = blend(p[0][0], p[1][0], p[2][0], p[3][0]);
    sample.g = blend(p[0][1], p[1][1], p[2][1], p[3][1]);
    sample.b = blend(p[0][2], p[1][2], p[2][2], p[3][2]);
    sample.alpha = useImageAlpha_ ? std::nearbyint(blend(a[0], a[1], a[2], a[3])) : 255.0f;
    return sample;
  }

  const ResampleKernel kernel = filter_ == TextureFilter::Lanczos2   ? ResampleKernel::Lanczos2
                                : filter_ == TextureFilter::Lanczos3 ? ResampleKernel::Lanczos3
                                                                     : ResampleKernel::Mitchell;
  const ResampleTable& table = GetResampleTable(kernel);
  const int qx = int(std::nearbyint(64 * x)), qy = int(std::nearbyint(64 * y));
  const int ix = qx >> 6, iy = qy >> 6;  // floor division
  const bool wide = kernel == ResampleKernel::Lanczos3;
  if (wide ? (qx < -192 || qy < -192 || ix - 2 >= width || iy - 2 >= height)
           : (qx < -128 || qy < -128 || ix > width || iy > height))
    return std::nullopt;
  const float* weights = table.Weights(qx & 63, qy & 63);
  double sum[3] = {}, alphaSum = 0;
  for (int row = 0; row < table.taps; ++row) {
    for (int column = 0; column < table.taps; ++column) {
      const float w = weights[row * table.taps + column];
      float rgb[3], a;
      pixel(ix - table.firstTap + column, iy - table.firstTap + row, rgb, a);
      sum[0] += w * rgb[0], sum[1] += w * rgb[1], sum[2] += w * rgb[2];
      alphaSum += w * a;
    }
  }
  sample.r = float(std::max(sum[0], 0.0)), sample.g = float(std::max(sum[1], 0.0));
  sample.b = float(std::max(sum[2], 0.0));
  sample.alpha = useImageAlpha_ ? float(std::clamp(alphaSum, 0.0, 255.0)) : 255.0f;
  return sample;
}

// Accumulation.

MTGAccum::MTGAccum(int xres, int yres, bool useImageAlpha, TextureMode mode)
    : xres_(xres), yres_(yres), useImageAlpha_(useImageAlpha), mode_(mode), cells_(size_t(xres) * yres) {}

void MTGAccum::AddSample(int column, int row, float r, float g, float b, float alpha, float w) {
  Sums& s = At(column, row);
  switch (mode_) {
    case TextureMode::AverageWithAlpha:
      s[0] += w * r, s[1] += w * g, s[2] += w * b;
      s[4] += w * r * r, s[5] += w * g * g, s[6] += w * b * b;
      s[7] += w;
      return;
    case TextureMode::BestPixel:
      if (useImageAlpha_) {
        const float a = alpha * kByteScale, score = a * w;
        if (score > s[7]) s = {r, g, b, a, 0, 0, 0, score};
      } else if (w > s[7]) {
        s = {r, g, b, 0, 0, 0, 0, w};
      }
      return;
    default:
      if (useImageAlpha_) {
        const float weighted = w * kByteScale * alpha;
        s[0] += weighted * r, s[1] += weighted * g, s[2] += weighted * b, s[3] += weighted;
      } else {
        s[0] += w * r, s[1] += w * g, s[2] += w * b;
      }
      s[7] += w;
  }
}

std::array<float, 4> MTGAccum::Resolve(int column, int row) const {
  const Sums& s = At(column, row);
  if (s[7] == 0) return {0, 0, 0, 0};
  switch (mode_) {
    case TextureMode::AverageWithAlpha: {
      const double variance =
          (s[7] * s[4] - s[0] * s[0] + s[7] * s[5] - s[1] * s[1] + s[7] * s[6] - s[2] * s[2]) / (s[7] * s[7]);
      return {float(s[0] / s[7]), float(s[1] / s[7]), float(s[2] / s[7]), float(std::sqrt(std::max(variance, 0.0)))};
    }
    case TextureMode::BestPixel:
      if (!useImageAlpha_) return {float(s[0]), float(s[1]), float(s[2]), 1};
      if (s[3] == 0) return {0, 0, 0, 0};
      return {float(s[0]), float(s[1]), float(s[2]), float(s[3])};
    default: {
      if (useImageAlpha_ && s[3] == 0) return {0, 0, 0, 0};
      const double d = useImageAlpha_ ? s[3] : s[7];
      return {float(s[0] / d), float(s[1] / d), float(s[2] / d), 1};
    }
  }
}

bool MTGAccum::AnySample() const {
  return std::any_of(cells_.begin(), cells_.end(), [](const Sums& s) { return s[7] != 0; });
}

void MTGAccum::ExtendEdges() {
  std::vector<std::pair<size_t, Sums>> filled;
  const auto has = [&](int i, int j) { return i >= 0 && i < xres_ && j >= 0 && j < yres_ && At(i, j)[7] != 0; };
  for (int j = 0; j < yres_; ++j) {
    for (int i = 0; i < xres_; ++i) {
      if (At(i, j)[7] != 0) continue;
      Sums sum{};
      bool any = false;
      const auto add = [&](int ni, int nj) {
        if (!has(ni, nj)) return;
        const Sums& n = At(ni, nj);
        if (mode_ == TextureMode::BestPixel) {
          // The best of the neighbours' best samples.
          if (n[7] > sum[7]) sum = n;
        } else {
          for (int k = 0; k < 8; ++k) sum[k] += n[k];
        }
        any = true;
      };
      add(i - 1, j), add(i + 1, j), add(i, j - 1), add(i, j + 1);
      if (has(i, j - 1)) add(i - 1, j - 1), add(i + 1, j - 1);
      if (has(i, j + 1)) add(i - 1, j + 1), add(i + 1, j + 1);
      if (any && sum[7] != 0) filled.push_back({size_t(j) * xres_ + i, sum});
    }
  }
  for (const auto& [index, sum] : filled) cells_[index] = sum;
}

bool MTGMesh::FinishTexture() {
  if (!accum_) return false;
  MrvI& scene = job_.scene;
  const Vector curve = Db(scene).Get<Vector>(MESH, mesh_, MESH_TXTR_ALTWEAK);
  std::vector<float> texture(size_t(xres_) * yres_ * 4), raw(size_t(xres_) * yres_);
  for (int j = 0; j < yres_; ++j) {
    for (int i = 0; i < xres_; ++i) {
      const std::array<float, 4> texel = accum_->Resolve(i, j);
      const size_t at = size_t(j) * xres_ + i;
      raw[at] = texel[3];
      const float alpha =
          mode_ == TextureMode::AverageWithAlpha ? ShapeTextureAlpha(texel[3], curve.x, curve.y, curve.z) : texel[3];
      texture[at * 4] = texel[0], texture[at * 4 + 1] = texel[1], texture[at * 4 + 2] = texel[2];
      texture[at * 4 + 3] = alpha;
    }
  }
  PaintTextureStrokes(scene, mesh_, texture, xres_, yres_, false);
  Db(scene).PutArray(DT_TEXTURE, texture, MESH, mesh_, MESH_TXTR_DATA);
  Db(scene).PutArray(DT_ALPHAS, raw, MESH, mesh_, MESH_TXTR_ALPHA);
  WriteTextureGenRecord();
  return true;
}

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
