#include "engine/autotrack/tools/erratic.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <numeric>
#include <span>

#include "core/base/parallel.h"
#include "core/base/random.h"
#include "core/base/strings.h"
#include "core/math/matrix.h"
#include "engine/autotrack/tools/solved_views.h"
#include "scene/items/object_access.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

// Eight trackers fit any motion exactly, so a kernel needs more.
constexpr int kExactFit = 8, kLargestKernel = 1000, kMostKernels = 10000;

using Samples = std::vector<std::vector<std::optional<MvPoint>>>;  // By grid frame and tracker.

double Binomial(int n, int k) {
  double product = n < k ? 0 : 1;
  for (int i = 1; i <= k; ++i) product = product * (n - k + i) / i;
  return std::rint(product);
}

double ChanceOfRepeat(double choices, int draws) {
  double distinct = 1;
  for (int i = 0; i < draws; ++i) distinct *= (choices - i) / choices;
  return 1 - distinct;
}

void MakeUsable(ErraticFinder& settings, int shotEnd) {
  settings.first = std::max(settings.first, 0);
  settings.last = std::min(settings.last, shotEnd);
  settings.step = std::max(settings.step, 1);
  settings.trim = std::max(settings.trim, 0);
  settings.kernelSize = std::clamp(settings.kernelSize, kExactFit + 1, kLargestKernel);
  settings.kernels = std::clamp(settings.kernels, 1, kMostKernels);
}

struct ErraticResult {
  std::vector<int> trackers;
  std::string report;
};

/// A tracker tested between two grid frames, by its position in the object's list.
struct ErraticTest {
  int tracker = 0;
  int a = 0, b = 0;          ///< grid indices
  std::atomic<int> bad = 0;  ///< how many good kernels reject it
};

/// Trackers of two grid frames whose fitted motion judges the tests of that pair.
struct ErraticKernel {
  int a = 0, b = 0;
  std::vector<int> members;
  size_t firstTest = 0, testCount = 0;  ///< the pair's tests among the queued ones
};

class ErraticAnalysis;

/// Each item is one queued kernel.
class ErraticTask : public ParallelTask {
 public:
  explicit ErraticTask(ErraticAnalysis& analysis) : analysis_(analysis) {}
  void Run(int first, int count, int thread) override;

 private:
  ErraticAnalysis& analysis_;
};

class ErraticAnalysis {
 public:
  explicit ErraticAnalysis(ErraticFinder& settings)
      : scene_(settings.scene),
        shot_(settings.shot),
        trackers_(Trackers(scene_).ObjTrackers(settings.object)),
        settings_(settings),
        halfWidth_(settings.width / 2.0),
        badThreshold_(int(std::clamp(std::rint(settings_.kernels * settings_.badShare), 1.0, kMostKernels + 1.0))),
        badMarks_(trackers_.size()),
        histogram_(settings_.kernels + 1) {
    const int k = settings_.kernelSize;
    for (minPool_ = k + 1; Binomial(minPool_, k) < settings_.kernels;) ++minPool_;
    for (randomPool_ = k; Binomial(randomPool_, k) < settings_.kernels;) ++randomPool_;
    while (randomPool_ < k + 10 &&
           ChanceOfRepeat(Binomial(randomPool_, k), settings_.kernels) >= settings_.repeatChance)
      ++randomPool_;
  }

  ErraticResult Run() {
    const Samples sampled = Sample();
    if (settings_.is360) {
      for (const Transform& face : {Transform(), RotationY(kPi / 2), RotationY(kPi), RotationY(-kPi / 2),
                                    RotationX(kPi / 2), RotationX(-kPi / 2)})
        Analyse(sampled, [&](MvPoint uv) { return ProjectCubeFace(uv, face); });
    } else {
      Analyse(sampled, [&](MvPoint uv) { return MvPoint{uv.x, uv.y * settings_.inverseAspect}; });
    }
    ErraticResult result;
    for (size_t i = 0; i < trackers_.size(); ++i) {
      if (badMarks_[i] > 0) result.trackers.push_back(trackers_[i]);
    }
    result.report = Report(int(result.trackers.size()));
    return result;
  }

 private:
  friend class ErraticTask;

  Samples Sample() const {
    const int first = settings_.first, last = settings_.last;
    Samples samples(last < first ? 0 : (last - first) / settings_.step + 1, Samples::value_type(trackers_.size()));
    for (size_t i = 0; i < trackers_.size(); ++i) {
      std::vector<int> valid;
      for (int frame = first; frame <= last; ++frame) {
        if (Trackers(scene_).GetTkValidUV(trackers_[i], frame)) valid.push_back(frame);
      }
      for (int n = settings_.trim; n < int(valid.size()) - settings_.trim; ++n) {
        if ((valid[n] - first) % settings_.step == 0)
          samples[(valid[n] - first) / settings_.step][i] = Trackers(scene_).GetTkValidUV(trackers_[i], valid[n]);
      }
    }
    return samples;
  }

  std::optional<MvPoint> ProjectCubeFace(MvPoint uv, const Transform& face) const {
    const Vector d = TransformDirection(PanoramaDirection(uv), face);
    const double reach = -d.z * std::tan(Radians(settings_.faceFov / 2));
    if (d.z >= -0.1 || std::abs(d.x) > reach || std::abs(d.y) > reach) return std::nullopt;
    return MvPoint{-d.x / d.z, -d.y / d.z};
  }

  template <class Map>
  void Analyse(const Samples& sampled, Map toPlane) {
    samples_ = sampled;
    for (auto& frame : samples_) {
      for (auto& sample : frame) {
        if (sample) sample = toPlane(*sample);
      }
    }
    testedTo_.assign(trackers_.size(), {-1, -1});
    for (int a = 0; a < int(samples_.size()); ++a) {
      QueueFramePairs(a);
      if (double(kernelsUsed_) >= std::rint(GetParallelThreadCount() * settings_.kernelsPerWorker)) RunBatch();
    }
    RunBatch();
  }

  // A tracker is tested against the farthest frame that it shares with enough others, whenever that frame moves on.
  void QueueFramePairs(int a) {
    std::vector<std::vector<int>> common;
    for (int b = a + 1; b < int(samples_.size()); ++b) {
      std::vector<int> shared;
      for (int i = 0; i < int(trackers_.size()); ++i) {
        if (samples_[a][i] && samples_[b][i]) shared.push_back(i);
      }
      if (int(shared.size()) <= minPool_) break;
      for (int i : shared) {
        if (testedTo_[i].second < b) testedTo_[i] = {a, b};
      }
      common.push_back(std::move(shared));
    }
    travel_ += int(common.size()) + 1;
    ++travels_;

    int b = a;
    for (std::vector<int>& shared : common) {
      const std::pair frames(a, ++b);
      const auto ending = std::ranges::stable_partition(shared, [&](int i) { return testedTo_[i] != frames; });
      const int count = int(shared.size()), chunk = count - minPool_;
      for (int start = count - int(ending.size()); start < count; start += chunk) {
        const int end = std::min(start + chunk, count);
        std::vector<int> pool = shared;
        pool.erase(pool.begin() + start, pool.begin() + end);
        QueueKernels(a, b, pool, std::span(shared).subspan(start, end - start));
      }
    }
  }

  double Draw(double choices) { return std::min(std::floor(settings_.random.NextUniform() * choices), choices - 1); }

  std::vector<std::vector<int>> DistinctKernels(const std::vector<int>& pool) {
    const double combinations = Binomial(int(pool.size()), settings_.kernelSize);
    std::vector<double> numbers;
    for (int n = 0; n < settings_.kernels; ++n) {
      double number = Draw(combinations - n);
      auto place = numbers.begin();
      for (; place != numbers.end() && *place <= number; ++place) ++number;
      numbers.insert(place, number);
    }
    std::vector<std::vector<int>> kernels;
    for (double number : numbers) {
      std::vector<int>& kernel = kernels.emplace_back();
      for (int position = settings_.kernelSize, member = int(pool.size()) - 1; position > 0; --position, --member) {
        while (Binomial(member, position) > number) --member;
        number -= Binomial(member, position);
        kernel.push_back(pool[member]);
      }
    }
    return kernels;
  }

  std::vector<std::vector<int>> RandomKernels(std::vector<int> pool) {
    std::vector<std::vector<int>> kernels;
    for (int n = 0; n < settings_.kernels; ++n) {
      for (int i = 0; i < settings_.kernelSize; ++i) std::swap(pool[i], pool[i + int(Draw(int(pool.size()) - i))]);
      kernels.emplace_back(pool.begin(), pool.begin() + settings_.kernelSize);
    }
    return kernels;
  }

  /// Queues the kernels of a pair of grid frames, drawn from `pool`, and a test of each tracker of `tested`.
  void QueueKernels(int a, int b, const std::vector<int>& pool, std::span<const int> tested) {
    const size_t firstTest = testsUsed_;
    for (const int tracker : tested) {
      ErraticTest& test = testsUsed_ < tests_.size() ? tests_[testsUsed_] : tests_.emplace_back();
      ++testsUsed_;
      test.tracker = tracker, test.a = a, test.b = b;
      test.bad = 0;
    }
    for (std::vector<int>& members : int(pool.size()) < randomPool_ ? DistinctKernels(pool) : RandomKernels(pool)) {
      ErraticKernel& kernel = kernelsUsed_ < kernels_.size() ? kernels_[kernelsUsed_] : kernels_.emplace_back();
      ++kernelsUsed_;
      kernel.a = a, kernel.b = b;
      kernel.members.assign(members.begin(), members.end());
      kernel.firstTest = firstTest, kernel.testCount = tested.size();
    }
  }

  /// Fits the epipolar geometry of the kernel's frames to its trackers. A kernel that fits them well counts a
  /// rejection against each test of its pair that misses by the outlier threshold; one that doesn't is a bad kernel.
  /// Runs on the workers: it writes only the two counters.
  void EvaluateKernel(const ErraticKernel& kernel) {
    const auto rowOf = [&](int tracker) {
      const MvPoint a = *samples_[kernel.a][tracker], b = *samples_[kernel.b][tracker];
      return std::array<double, 9>{a.x * b.x, a.x * b.y, a.x, a.y * b.x, a.y * b.y, a.y, b.x, b.y, 1};
    };
    // The fit minimises the quadratic form of the kernel's rows; its residual is measured on the rows themselves.
    Matrix products(9, 9), fundamental;
    for (const int tracker : kernel.members) {
      const auto row = rowOf(tracker);
      for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j) products(i, j) += row[i] * row[j];
    }
    if (products.SvdNullVector(fundamental) < 0) {
      ++badKernelsInBatch_;
      return;
    }
    const auto miss = [&](int tracker) {
      const auto row = rowOf(tracker);
      return std::inner_product(row.begin(), row.end(), fundamental.Data(), 0.0);
    };
    double squares = 0;
    for (const int tracker : kernel.members) squares += miss(tracker) * miss(tracker);
    const double residual = std::sqrt(squares / (int(kernel.members.size()) - kExactFit)) * halfWidth_;
    if (!(residual >= 0 && residual < settings_.accuracy)) {
      ++badKernelsInBatch_;
      return;
    }
    for (size_t i = kernel.firstTest; i < kernel.firstTest + kernel.testCount; ++i) {
      ErraticTest& test = tests_[i];
      if (std::abs(miss(test.tracker)) * halfWidth_ >= settings_.outlier) ++test.bad;
    }
  }

  /// Evaluates the queued kernels on the workers, then counts what they found; the records wait for the next batch.
  void RunBatch() {
    badKernelsInBatch_ = 0;
    ErraticTask task(*this);
    RunParallel(task, int(kernelsUsed_), 1);
    const int bad = badKernelsInBatch_;
    badKernels_ += bad;
    allKernels_ += int(kernelsUsed_);
    for (size_t i = 0; i < testsUsed_; ++i) {
      const int n = tests_[i].bad;
      if (n <= 0) continue;
      ++histogram_[n];
      if (n >= badThreshold_) ++badMarks_[tests_[i].tracker];
    }
    testsUsed_ = kernelsUsed_ = 0;
  }

  std::string Report(int bad) const {
    const auto percent = [](int part, int whole) { return 100.0 * part / std::max(whole, 1); };
    const int count = int(trackers_.size());
    std::string text = StringPrintf("%d bad trackers out of %d:  %.1lf%%\n", bad, count, percent(bad, count));
    AppendPrintf(text, "Required %d trackers in common between frames.\nAverage travel %.1lf frames.\n", minPool_ + 1,
                 double(settings_.step) * travel_ / std::max(travels_, 1));
    if (settings_.reportDraws) AppendPrintf(text, "Random selections over %d trackers in common\n", randomPool_);
    AppendPrintf(text, "%d/%d bad kernels: %.1lf%% (to adjust 'Accuracy')\n", badKernels_, allKernels_,
                 percent(badKernels_, allKernels_));
    AppendPrintf(text, "Histogram for adjusting 'Bad kernels %%' (%.0f%% => %d):\n", settings_.badShare * 100,
                 badThreshold_);
    for (int n = 1; n < int(histogram_.size()); ++n) {
      if (histogram_[n] > 0)
        AppendPrintf(text, "Bad Histogram[%d%s]: %d\n", n, n >= badThreshold_ ? "*" : "", histogram_[n]);
    }
    return text;
  }

  const MrvI& scene_;
  int shot_;
  std::vector<int> trackers_;
  ErraticFinder& settings_;
  double halfWidth_;
  int badThreshold_;
  std::vector<int> badMarks_;  // By list position: how many tests found the tracker bad.
  std::vector<int> histogram_;
  int minPool_ = 0, randomPool_ = 0;
  int travel_ = 0, travels_ = 0, allKernels_ = 0, badKernels_ = 0;
  Samples samples_;
  std::vector<std::pair<int, int>> testedTo_;  // Each tracker's latest pair of grid frames.
  // The queued records, the first `...Used_` of each; the others wait to be used again.
  std::deque<ErraticTest> tests_;
  std::vector<ErraticKernel> kernels_;
  size_t testsUsed_ = 0, kernelsUsed_ = 0;
  std::atomic<int> badKernelsInBatch_ = 0;
};

void ErraticTask::Run(int first, int count, int /*thread*/) {
  for (int item = first; item < first + count; ++item) analysis_.EvaluateKernel(analysis_.kernels_[size_t(item)]);
}

}  // namespace

ErraticFinder::ErraticFinder(const MrvI& scene, int object)
    : scene(scene),
      object(object),
      shot(Objects(scene).GetObjShot(object)),
      width(Shots(scene).GetShotImageSize(shot).width),
      height(Shots(scene).GetShotImageSize(shot).height),
      is360(Shots(scene).IsShot360(shot)),
      aspect(is360 ? 1 : Shots(scene).GetShotAspect(shot)),
      inverseAspect(1 / aspect),
      first(Shots(scene).GetShotStart(shot)),
      last(Shots(scene).GetShotEnd(shot)) {}

void ErraticFinder::ParseSettings(std::string_view text) {
  const std::pair<char, int*> wholes[] = {{'0', &first}, {'1', &last},       {'s', &step},
                                          {'d', &trim},  {'k', &kernelSize}, {'K', &kernels}};
  const std::pair<char, double*> reals[] = {{'r', &accuracy},     {'h', &outlier}, {'x', &unused},
                                            {'o', &repeatChance}, {'v', &faceFov}, {'S', &kernelsPerWorker}};
  double value = 0;
  std::string_view written;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '$') {
      const size_t end = text.find(';', at);
      if (end == text.npos) return;
      written = text.substr(at + 1, end - at - 1);
      value = std::atof(std::string(written).c_str());
      if (!(std::abs(value) <= 1e9)) value = 0;
      at = end;
    }
    for (const auto& [letter, setting] : wholes) {
      if (text[at] == letter) *setting = int(value);
    }
    for (const auto& [letter, setting] : reals) {
      if (text[at] == letter) *setting = value;
    }
    if (text[at] == 'b') badShare = value * 0.01;
    if (text[at] == 'D') reportDraws = value != 0;
    if (text[at] == 'M') texts[1] += written;
  }
}

int ErraticFinder::Run(std::vector<int>& bad, std::string& report) {
  MakeUsable(*this, Shots(scene).GetShotEnd(shot));
  ErraticResult result = ErraticAnalysis(*this).Run();
  bad = std::move(result.trackers);
  report = std::move(result.report);
  return int(bad.size());
}
