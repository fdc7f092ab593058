#include "engine/tracking/match/lighting_invariant.h"

#include <algorithm>

#include "core/base/parallel.h"
#include "engine/tracking/match/match_geometry.h"

namespace {

constexpr double kAcceptableError = 1e10, kRefusedError = 2e10;
/// The variance of a flat region is rounding noise, not always 0: this share of its sum of squares.
constexpr double kFlatVariance = 1e-12;

/// The pixels that a kernel reads beyond the two around a sample, on each side.
int MarginOf(ResampleKernel kernel) {
  return kernel == ResampleKernel::Linear ? 0 : kernel == ResampleKernel::Lanczos3 ? 2 : 1;
}

ImgRect WithMargin(const ImgRect& rect, ResampleKernel kernel, IPoint size) {
  const int margin = MarginOf(kernel);
  return {std::max(rect.left - margin, 0), std::max(rect.top - margin, 0), std::min(rect.right + margin, size.x),
          std::min(rect.bottom + margin, size.y)};
}

/// The kernel's weights for each of the `factor` positions from one pixel to the next.
std::vector<std::vector<float>> PhaseWeights(ResampleKernel kernel, int factor) {
  const int margin = MarginOf(kernel);
  std::vector<std::vector<float>> phases(factor);
  for (int phase = 0; phase < factor; ++phase) {
    float sum = 0;
    for (int tap = -margin; tap < margin + 2; ++tap) {
      const double distance = std::abs(tap - double(phase) / factor);
      sum += phases[phase].emplace_back(margin == 0 ? 1 - distance : ResampleKernelWeight(kernel, distance));
    }
    for (float& weight : phases[phase]) weight /= sum;
  }
  return phases;
}

struct Sums {
  double values = 0, squares = 0, products = 0;
};

Sums SumsUnder(const TrackWindow& window, int x, int y, const TrackWindow& pattern) {
  Sums sums;
  const IPoint size = pattern.ViewSize();
  for (int row = 0; row < size.y; ++row) {
    const float* values = window.At(window.view.left + x, window.view.top + y + row);
    const float* wanted = pattern.At(pattern.view.left, pattern.view.top + row);
    for (int i = 0; i < size.x; ++i) {
      const double value = values[i];
      sums.values += value;
      sums.squares += value * value;
      sums.products += value * wanted[i];
    }
  }
  return sums;
}

/// A match that failed for want of a pattern says so.
PatternMatch Found(const PatternMatch& match, const TrackWindow& pattern, TrackTermination& why) {
  if (!match && pattern.values.empty()) why = TrackTermination::TooFewPixels;
  return match;
}

}  // namespace

TrackWindow::TrackWindow(const ImgRect& area)
    : full{area.left, area.top, std::max(area.left, area.right), std::max(area.top, area.bottom)},
      view(full),
      values(size_t(ViewSize().x) * ViewSize().y) {}

TrackWindow ExtractTrackWindow(const ImgBuffer& image, const ImgRect& rect, TrackChannel channel) {
  TrackWindow window(rect);
  const int left = std::max(rect.left, 0), count = std::min(rect.right, image.Width()) - left;
  if (count <= 0) return window;
  std::vector<float> colors(3 * count);
  std::vector<uint8_t> alpha(count);
  for (int y = std::max(rect.top, 0); y < std::min(rect.bottom, image.Height()); ++y) {
    float* out = window.At(left, y);
    if (channel == TrackChannel::Alpha) {
      image.ReadAlphaSpan(left, y, count, alpha.data());
      for (int i = 0; i < count; ++i) out[i] = alpha[i] / 255.0f;
    } else if (channel >= TrackChannel::Red && channel <= TrackChannel::Blue) {
      image.GetRowFloat(left, y, count, colors.data());
      for (int i = 0; i < count; ++i) out[i] = colors[3 * i + int(channel) - int(TrackChannel::Red)];
    } else {
      image.GetRowLuma(left, y, count, out);
    }
  }
  return window;
}

TrackWindow UpsampleTrackWindow(const TrackWindow& window, ResamplingMethod method, const ImgRect& fine) {
  const ImgRect& have = window.full;
  if (std::min(have.right - have.left, have.bottom - have.top) < 2 * MarginOf(method.kernel) + 2)
    method.kernel = ResampleKernel::Linear;
  const int margin = MarginOf(method.kernel), factor = method.factor;
  TrackWindow result({std::max(fine.left, (have.left + margin) * factor),
                      std::max(fine.top, (have.top + margin) * factor),
                      std::min(fine.right, (have.right - margin - 1) * factor + 1),
                      std::min(fine.bottom, (have.bottom - margin - 1) * factor + 1)});
  if (result.values.empty()) return result;
  const auto phases = PhaseWeights(method.kernel, factor);
  // Only the last tap of the very last position can lie outside, and its weight is 0.
  const auto interpolate = [&](int position, int end, auto&& sample) {
    float sum = 0;
    int at = position / factor - margin;
    for (const float weight : phases[position % factor]) sum += weight * sample(std::min(at++, end - 1));
    return sum;
  };
  // A last column on a pixel takes the pixel itself: a kernel that smooths (Mitchell) would otherwise lean on the
  // margin pixel beyond it. Rows of each pass are written by one worker each.
  const int last = result.full.right - 1;
  const bool lastOnPixel = last % factor == 0;
  TrackWindow wide({result.full.left, have.top, result.full.right, have.bottom});
  ParallelFor(
      have.bottom - have.top,
      [&](int row) {
        const int y = have.top + row;
        for (int x = result.full.left; x < result.full.right; ++x)
          *wide.At(x, y) = x == last && lastOnPixel
                               ? *window.At(x / factor, y)
                               : interpolate(x, have.right, [&](int column) { return *window.At(column, y); });
      },
      ParallelChunk(have.bottom - have.top, 2));
  ParallelFor(
      result.full.bottom - result.full.top,
      [&](int row) {
        const int y = result.full.top + row;
        for (int x = result.full.left; x < result.full.right; ++x)
          *result.At(x, y) = interpolate(y, have.bottom, [&](int source) { return *wide.At(x, source); });
      },
      ParallelChunk(result.full.bottom - result.full.top, 2));
  return result;
}

PatternMatch FindPatternLI(const TrackWindow& search, const TrackWindow& pattern) {
  if (pattern.values.empty()) return {};
  const double count = double(pattern.ViewSize().x) * pattern.ViewSize().y;
  const Sums own = SumsUnder(pattern, 0, 0, pattern);
  const double patternVariance = count * own.squares - own.values * own.values;
  // The least sum of (gain * value + offset - pattern)^2 is the part of the pattern's variance that the fit leaves.
  const auto error = [&](int x, int y) {
    const Sums sums = SumsUnder(search, x, y, pattern);
    const double variance = count * sums.squares - sums.values * sums.values;
    const double covariance = count * sums.products - sums.values * own.values;
    if (variance <= kFlatVariance * count * sums.squares || covariance < 0) return kRefusedError;
    return (patternVariance - covariance * covariance / variance) / count;
  };
  ScoreGrid grid(search.ViewSize(), pattern.ViewSize());
  ParallelFor(
      grid.Rows(), [&](int y) { grid.FillRow(y, error); }, ParallelChunk(grid.Rows(), 2));
  PatternMatch match = grid.Best(count, kAcceptableError);
  match.fom = std::sqrt(match.fom);
  return match;
}

PatternMatch MatchPatternLI(const MatchJob& job, const MatchRegion& region, TrackWindow& searchWindow,
                            TrackTermination& why) {
  const auto geometry = MatchGeometry::Of(region, 1, why);
  if (!geometry) return {};
  const TrackRegionOptions& options = job.options;
  const auto fetch = [&](TrackWindow& out) {
    out = ExtractTrackWindow(*job.reference.Pixels().image, geometry->pattern, options.channel);
  };
  const TrackWindow& pattern =
      job.patterns.coarseWindow.Get(job.reference.Key(), geometry->pattern, options.channel, options.resampling, fetch);
  ImgRect area = geometry->search;
  ++area.right, ++area.bottom;
  searchWindow = ExtractTrackWindow(*job.image.Pixels().image, WithMargin(area, options.resampling.kernel, region.size),
                                    options.channel);
  searchWindow.view = geometry->search;
  return Found(geometry->ToImage(FindPatternLI(searchWindow, pattern)), pattern, why);
}

PatternMatch RefinePatternHiRes(const MatchJob& job, const MatchRegion& region, const TrackWindow& coarseWindow,
                                TrackTermination& why) {
  const TrackRegionOptions& options = job.options;
  const int factor = options.resampling.factor;
  auto geometry = MatchGeometry::Of(region, factor, why);
  if (!geometry) return {};
  const ImgRect fine = geometry->pattern;
  const auto fetch = [&](TrackWindow& out) {
    const ImgRect cover{fine.left / factor, fine.top / factor, (fine.right + factor - 2) / factor + 1,
                        (fine.bottom + factor - 2) / factor + 1};
    out = UpsampleTrackWindow(
        ExtractTrackWindow(*job.reference.Pixels().image, WithMargin(cover, options.resampling.kernel, region.size),
                           options.channel),
        options.resampling, fine);
  };
  const TrackWindow& pattern =
      job.patterns.fineWindow.Get(job.reference.Key(), fine, options.channel, options.resampling, fetch);
  const TrackWindow search = UpsampleTrackWindow(coarseWindow, options.resampling, geometry->search);
  // Near the image's edge both may have come out smaller than asked for.
  geometry->search = search.view;
  geometry->anchor -= {1.0 * (pattern.view.left - fine.left), 1.0 * (pattern.view.top - fine.top)};
  return Found(geometry->ToImage(FindPatternLI(search, pattern)), pattern, why);
}
