#include "engine/tracking/match/lighting_invariant.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/base/parallel.h"
#include "core/os/assertion.h"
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
    const float* values = window.ViewRow(y + row) + x;
    const float* wanted = pattern.ViewRow(row);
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
  if (!match && pattern.Empty()) why = TrackTermination::TooFewPixels;
  return match;
}

/// The best placement that one worker has seen.
struct MatchBest {
  int column = -1, row = -1;
  double error = kAcceptableError;
};

/// Whether a task is better spread over the parallel server than run here: it has one, with workers, not already busy.
bool ServerFree() {
  const ParallelServer* server = GetParallelServer();
  return server && !server->IsBusy() && server->WorkerCount() > 0;
}

/// On the parallel server in about two chunks a worker, or here.
void RunSpread(ParallelTask& task, int count) {
  if (count <= 0) return;
  if (!ServerFree()) return task.Run(0, count, 0);
  const int threads = GetParallelThreadCount();
  RunParallel(task, count, (count + 2 * threads - 1) / (2 * threads));
}

/// Placements of the pattern in the search view, numbered row by row: each one's residual after the best gain and
/// offset goes into `errors`, and each worker keeps its best in a slot of its own.
class LIMatchTask final : public ParallelTask {
 public:
  LIMatchTask(const TrackWindow& search, const TrackWindow& pattern, int columns, std::vector<double>& errors)
      : search_(search),
        pattern_(pattern),
        columns_(columns),
        count_(double(pattern.width) * pattern.height),
        own_(SumsUnder(pattern, 0, 0, pattern)),
        patternVariance_(count_ * own_.squares - own_.values * own_.values),
        errors_(errors),
        best_(size_t(ParallelSlotCount())) {}

  void Run(int first, int count, int thread) override {
    MatchBest& best = best_[size_t(thread)];
    for (int i = first; i < first + count; ++i) {
      const int x = i % columns_, y = i / columns_;
      const double error = Error(x, y);
      errors_[size_t(i)] = error;
      if (error < best.error) best = {x, y, error};
    }
  }
  /// The workers' bests compared in slot order: among equal errors the earlier slot's stands.
  MatchBest Best() const {
    MatchBest best;
    for (const MatchBest& slot : best_)
      if (slot.column >= 0 && slot.error < best.error) best = slot;
    return best;
  }
  double PixelCount() const { return count_; }

 private:
  // The least sum of (gain * value + offset - pattern)^2 is the part of the pattern's variance that the fit leaves.
  double Error(int x, int y) const {
    const Sums sums = SumsUnder(search_, x, y, pattern_);
    const double variance = count_ * sums.squares - sums.values * sums.values;
    const double covariance = count_ * sums.products - sums.values * own_.values;
    if (variance <= kFlatVariance * count_ * sums.squares || covariance < 0) return kRefusedError;
    return (patternVariance_ - covariance * covariance / variance) / count_;
  }

  const TrackWindow& search_;
  const TrackWindow& pattern_;
  const int columns_;
  const double count_;
  const Sums own_;
  const double patternVariance_;
  std::vector<double>& errors_;
  std::vector<MatchBest> best_;
};

/// Where the parabola through three neighbouring errors is lowest, relative to the middle one.
double ParabolaOffset(double before, double middle, double after) {
  const double bend = (before - middle) + (after - middle);
  return bend == 0 ? 0 : 0.5 * (before - after) / bend;
}

/// Rows of a magnified window: each output sample weighs the input around its base pixel by the kernel's weights for
/// its phase, across and then down. A last column that falls on a pixel is that pixel.
class MFImageSRTask final : public ParallelTask {
 public:
  MFImageSRTask(const TrackWindow& input, TrackWindow& output, ResampleKernel kernel, int factor)
      : input_(input),
        output_(output),
        phases_(PhaseWeights(kernel, factor)),
        margin_(MarginOf(kernel)),
        factor_(factor),
        last_(output.full.right - 1),
        lastOnPixel_(last_ % factor == 0) {}

  void Run(int first, int count, int) override {
    const ImgRect& have = input_.full;
    for (int row = first; row < first + count; ++row) {
      const int y = output_.full.top + row;
      for (int x = output_.full.left; x < output_.full.right; ++x) {
        *output_.At(x, y) = Interpolate(y, have.bottom, [&](int source) {
          return x == last_ && lastOnPixel_
                     ? *input_.At(x / factor_, source)
                     : Interpolate(x, have.right, [&](int column) { return *input_.At(column, source); });
        });
      }
    }
  }

 private:
  // Only the last tap of the very last position can lie outside, and its weight is 0.
  template <class Sample>
  float Interpolate(int position, int end, Sample&& sample) const {
    float sum = 0;
    int at = position / factor_ - margin_;
    for (const float weight : phases_[size_t(position % factor_)]) sum += weight * sample(std::min(at++, end - 1));
    return sum;
  }

  const TrackWindow& input_;
  TrackWindow& output_;
  const std::vector<std::vector<float>> phases_;
  const int margin_, factor_, last_;
  const bool lastOnPixel_;
};

}  // namespace

void TrackWindow::AlignedFree::operator()(float* values) const { ::operator delete[](values, std::align_val_t(64)); }

TrackWindow::TrackWindow(const ImgRect& area, IPoint size)
    : width(std::max(area.right - area.left, 0)),
      height(std::max(area.bottom - area.top, 0)),
      stride(width / 16 * 16 + 16),
      view{area.left, area.top, area.left + width, area.top + height},
      full(view),
      sourceSize(size) {
  if (width == 0 || height == 0) return;
  const size_t floats = size_t(stride) * height;
  data.reset(static_cast<float*>(::operator new[](floats * sizeof(float), std::align_val_t(64))));
  std::fill_n(data.get(), floats, 0.0f);
}

TrackWindow::TrackWindow(const TrackWindow& other)
    : width(other.width),
      height(other.height),
      stride(other.stride),
      view(other.view),
      full(other.full),
      sourceSize(other.sourceSize),
      viewOffset(other.viewOffset) {
  if (!other.data) return;
  const size_t floats = size_t(stride) * (full.bottom - full.top);
  data.reset(static_cast<float*>(::operator new[](floats * sizeof(float), std::align_val_t(64))));
  std::copy_n(other.data.get(), floats, data.get());
}

TrackWindow& TrackWindow::operator=(const TrackWindow& other) {
  if (this != &other) *this = TrackWindow(other);
  return *this;
}

void TrackWindow::SetView(const ImgRect& part) {
  const int xo = part.left - full.left, yo = part.top - full.top, nw = part.right - part.left,
            nh = part.bottom - part.top, w = full.right - full.left, h = full.bottom - full.top;
  if (!(xo >= 0 && yo >= 0 && xo + nw <= w && yo + nh <= h))
    AssertFailed("xo >= 0 && yo >= 0 && xo+nw <= w && yo+nh <= h");
  view = part;
  width = nw, height = nh;
  viewOffset = xo + yo * stride;
}

TrackWindow ExtractTrackWindow(const ImgBuffer& image, const ImgRect& rect, TrackChannel channel) {
  TrackWindow window(rect, {image.Width(), image.Height()});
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
  TrackWindow result(
      {std::max(fine.left, (have.left + margin) * factor), std::max(fine.top, (have.top + margin) * factor),
       std::min(fine.right, (have.right - margin - 1) * factor + 1),
       std::min(fine.bottom, (have.bottom - margin - 1) * factor + 1)},
      {(window.sourceSize.x - 1) * factor + 1, (window.sourceSize.y - 1) * factor + 1});
  if (result.Empty()) return result;
  // Each output row is written by one worker.
  MFImageSRTask rows(window, result, method.kernel, factor);
  RunSpread(rows, result.height);
  return result;
}

PatternMatch FindPatternLI(const TrackWindow& search, const TrackWindow& pattern) {
  if (pattern.Empty()) return {};
  const int columns = search.width - pattern.width, rows = search.height - pattern.height;
  if (columns <= 0 || rows <= 0) return {};
  std::vector<double> errors(size_t(columns) * rows);
  LIMatchTask task(search, pattern, columns, errors);
  RunSpread(task, columns * rows);
  const MatchBest best = task.Best();
  if (best.column < 0) return {};
  const double fom = std::sqrt(std::abs(best.error) / task.PixelCount());
  const int x = best.column, y = best.row;
  if (x == 0 || y == 0 || x == columns - 1 || y == rows - 1) return {MatchStatus::OnEdge, {1.0 * x, 1.0 * y}, fom};
  const auto at = [&](int column, int row) { return errors[size_t(row) * columns + column]; };
  return {MatchStatus::Inside,
          {x + ParabolaOffset(at(x - 1, y), best.error, at(x + 1, y)),
           y + ParabolaOffset(at(x, y - 1), best.error, at(x, y + 1))},
          fom};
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
  searchWindow.SetView(geometry->search);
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
