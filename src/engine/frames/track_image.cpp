#include "engine/frames/track_image.h"

#include <algorithm>

#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"

namespace {

/// Values of SHOT_SUPVFILT; any other is linear.
constexpr int kFilterLanczos2 = 1, kFilterLanczos3 = 2, kFilterMitchell = 3;

int Log2(int factor) { return factor == 8 ? 3 : 2; }

/// The image pixels that a HiRez rectangle draws on, `reach` pixels beyond it on each side where there are any.
ImgRect SourceRect(const ImgRect& rect, int shift, int before, int after, ShotImageSize size) {
  return {std::max((rect.left >> shift) - before, 0), std::max((rect.top >> shift) - before, 0),
          std::min(((rect.right - 1) >> shift) + 1 + after, size.width),
          std::min(((rect.bottom - 1) >> shift) + 1 + after, size.height)};
}

/// Separable and in integers, vertically first, so that the pixels themselves come back exactly.
void UpsampleLinear(const ShotRegion16& source, const ImgRect& rect, int factor, ShotRegion16& out) {
  const int shift = Log2(factor), mask = factor - 1;
  const auto pixel = [&](int i, int j) {
    i = std::clamp(i - source.rect.left, 0, source.width - 1);
    j = std::clamp(j - source.rect.top, 0, source.height - 1);
    return source.Row(j) + size_t(i) * 4;
  };
  const auto blend = [&](int a, int b, int k) { return ((factor - k) * a + k * b) / factor; };
  for (int y = rect.top; y < rect.bottom; ++y) {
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

void UpsampleKernel(const ShotRegion16& source, const ImgRect& rect, int factor, ResampleKernel kernel,
                    ShotRegion16& out) {
  const ResampleTable& table = GetResampleTable(kernel);
  const int shift = Log2(factor), mask = factor - 1, taps = table.taps;
  const int phaseStep = ResampleTable::kPhases / factor;
  for (int y = rect.top; y < rect.bottom; ++y) {
    const int j = y >> shift, q = y & mask;
    uint16_t* row = out.Row(y - rect.top);
    for (int x = rect.left; x < rect.right; ++x) {
      const int i = x >> shift, k = x & mask;
      const int16_t* weights = table.FixedWeights(k * phaseStep, q * phaseStep);
      int sums[4] = {0, 0, 0, 0};
      for (int r = 0; r < taps; ++r) {
        const int sy = std::clamp(j - table.firstTap + r - source.rect.top, 0, source.height - 1);
        const uint16_t* line = source.Row(sy);
        for (int c = 0; c < taps; ++c) {
          const int sx = std::clamp(i - table.firstTap + c - source.rect.left, 0, source.width - 1);
          const int w = weights[r * taps + c];
          for (int lane = 0; lane < 4; ++lane) sums[lane] += w * (int(line[size_t(sx) * 4 + lane]) - 32768);
        }
      }
      uint16_t* target = row + size_t(x - rect.left) * 4;
      for (int lane = 0; lane < 4; ++lane) {
        // An arithmetic shift rounds toward minus infinity, as the floor wants.
        const int value = (sums[lane] >> 14) + 32768;
        target[lane] = uint16_t(std::clamp(value, 0, 65535));
      }
    }
  }
}

}  // namespace

ResamplingMethod GetShotResampling(const MrvI& scene, int shot) {
  const int factor = scene.Get<int>(SHOT, shot, SHOT_HIREZ);
  if (factor != 4 && factor != 8) return {};
  switch (scene.Get<int>(SHOT, shot, SHOT_SUPVFILT)) {
    case kFilterLanczos2: return {factor, ResampleKernel::Lanczos2};
    case kFilterLanczos3: return {factor, ResampleKernel::Lanczos3};
    case kFilterMitchell: return {factor, ResampleKernel::Mitchell};
    default: return {factor, ResampleKernel::Linear};
  }
}

void GetHiRezRegion(const ShotCache& cache, int frame, const ImgRect& rect, ResamplingMethod method,
                    ShotRegion16& out) {
  if (method.factor != 4 && method.factor != 8) {
    cache.GetRGB16Image(frame, rect, out);
    return;
  }
  out.Resize(rect);
  if (out.width == 0 || out.height == 0) return;
  const ShotImageSize size = cache.GetImageSize();
  const int shift = Log2(method.factor);
  const bool linear = method.kernel == ResampleKernel::Linear;
  const int before = linear ? 0 : GetResampleTable(method.kernel).firstTap;
  const int after = linear ? 1 : GetResampleTable(method.kernel).taps - GetResampleTable(method.kernel).firstTap;
  ImgRect area = SourceRect(rect, shift, before, after, size);
  // A rectangle wholly beyond the image still repeats its edge.
  area.left = std::min(area.left, size.width - 1);
  area.top = std::min(area.top, size.height - 1);
  area.right = std::max(area.right, area.left + 1);
  area.bottom = std::max(area.bottom, area.top + 1);
  ShotRegion16 source;
  cache.GetRGB16Image(frame, area, source);
  if (linear)
    UpsampleLinear(source, rect, method.factor, out);
  else
    UpsampleKernel(source, rect, method.factor, method.kernel, out);
}

void GetShotTrackImage(MrvI& scene, int shot, int frame, const ImgRect& rect, ShotRegion16& out) {
  GetHiRezRegion(GetShotCache(scene, shot), frame, rect, GetShotResampling(scene, shot), out);
}
