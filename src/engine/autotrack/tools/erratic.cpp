/*
 * Looks for trackers whose paths disagree with the epipolar geometry that random groups of other
 * trackers agree on. A run samples the tracks on a grid of frames, maps the positions to a flat
 * plane, and walks the grid, queuing tests and the kernels that judge them. Workers evaluate the
 * kernels in batches, and the rejections turn into marks against trackers and a histogram. Random
 * numbers are drawn only while queuing, on the calling thread, so the order in which workers
 * finish doesn't change the result.
 */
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

// After step i the product is C(n - k + i, i), so every division comes out whole while doubles are
// exact. Fewer than k items give 0, which the decoding in DistinctKernels needs in order to stop.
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

// Changes the settings in place. The step is a divisor and can't be 0, and at least 9 trackers in
// a kernel keep the residual's divisor above 0. A first frame after the last stays and gives an
// empty grid.
void MakeUsable(ErraticFinder& settings, int shotEnd) {
  settings.first = std::max(settings.first, 0);
  settings.last = std::min(settings.last, shotEnd);
  settings.step = std::max(settings.step, 1);
  settings.trim = std::max(settings.trim, 0);
  settings.kernelSize = std::clamp(settings.kernelSize, kExactFit + 1, kLargestKernel);
  // No more kernels a test than can be counted in a histogram of reasonable size; none for a count of 0 or less.
  settings.kernels = std::min(settings.kernels, kMostKernels);
}

}  // namespace

/// Each item is one queued kernel.
class ErraticTask : public ParallelTask {
 public:
  explicit ErraticTask(ErraticAnalysis& analysis) : analysis_(analysis) {}
  void Run(int first, int count, int thread) override;

 private:
  ErraticAnalysis& analysis_;
};

void ErraticTask::Run(int first, int count, int /*thread*/) {
  for (int item = first; item < first + count; ++item) analysis_.EvaluateKernel(analysis_.kernels_[size_t(item)]);
}

ErraticAnalysis::ErraticAnalysis(const MrvI& scene, int object)
    : settings(scene, object),
      scene_(scene),
      shot_(settings.shot),
      trackers_(Trackers(scene).ObjTrackers(object)),
      halfWidth_(settings.width / 2.0) {}

ErraticAnalysis::~ErraticAnalysis() = default;

void ErraticAnalysis::Prepare() {
  MakeUsable(settings, Shots(scene_).GetShotEnd(shot_));
  // By default 20 * 0.5 gives 10 rejections. The lower limit of 1 keeps a test without rejections
  // from being bad.
  badThreshold_ = int(std::clamp(std::rint(settings.kernels * settings.badShare), 1.0, kMostKernels + 1.0));
  badMarks_.assign(trackers_.size(), 0);
  histogram_.assign(size_t(std::max(settings.kernels, 0)) + 1, 0);
  travel_ = travels_ = allKernels_ = badKernels_ = 0;
  testsUsed_ = kernelsUsed_ = 0;
  const int k = settings.kernelSize;
  // The smallest pool that offers enough different kernels: for 12 members and 20 kernels, 13
  // trackers give 13 combinations and 14 give 91, so it stops at 14.
  for (minPool_ = k + 1; Binomial(minPool_, k) < settings.kernels;) ++minPool_;
  for (randomPool_ = k; Binomial(randomPool_, k) < settings.kernels;) ++randomPool_;
  // From this pool size on, kernels are drawn without ruling out repeats. By default that is 18
  // trackers; the cap ends the search when the wanted chance is very small.
  while (randomPool_ < k + 10 && ChanceOfRepeat(Binomial(randomPool_, k), settings.kernels) >= settings.repeatChance)
    ++randomPool_;
}

// Marks add up over the mappings, so in a 360 degree shot one bad test on one cube face is enough
// to list a tracker. The random generator isn't rewound, so a second run continues its sequence.
int ErraticAnalysis::Run(std::vector<int>& bad, std::string& report) {
  Prepare();
  const Samples sampled = Sample();
  if (settings.is360) {
    for (const Transform& face : {Transform(), RotationY(kPi / 2), RotationY(kPi), RotationY(-kPi / 2),
                                  RotationX(kPi / 2), RotationX(-kPi / 2)})
      Analyse(sampled, [&](MvPoint uv) { return ProjectCubeFace(uv, face); });
  } else {
    Analyse(sampled, [&](MvPoint uv) { return MvPoint{uv.x, uv.y * settings.inverseAspect}; });
  }
  bad.clear();
  for (size_t i = 0; i < trackers_.size(); ++i) {
    if (badMarks_[i] > 0) bad.push_back(trackers_[i]);
  }
  report = Report(int(bad.size()));
  return int(bad.size());
}

Samples ErraticAnalysis::Sample() const {
  const int first = settings.first, last = settings.last;
  Samples samples(last < first ? 0 : (last - first) / settings.step + 1, Samples::value_type(trackers_.size()));
  for (size_t i = 0; i < trackers_.size(); ++i) {
    std::vector<int> valid;
    for (int frame = first; frame <= last; ++frame) {
      if (Trackers(scene_).GetTkValidUV(trackers_[i], frame)) valid.push_back(frame);
    }
    // Trimming counts valid frames inside the analysed range. A track valid on frames 0 to 20
    // keeps 3 to 17 and, with a step of 5 from frame 0, fills rows 1, 2 and 3.
    for (int n = settings.trim; n < int(valid.size()) - settings.trim; ++n) {
      if ((valid[n] - first) % settings.step == 0)
        samples[(valid[n] - first) / settings.step][i] = Trackers(scene_).GetTkValidUV(trackers_[i], valid[n]);
    }
  }
  return samples;
}

// Turns the direction into the face's view, which looks along -z, and divides by depth; the limit
// on d.z keeps that divisor away from 0. At the default 100 degrees the faces overlap, so a
// tracker near an edge can be tested on both.
std::optional<MvPoint> ErraticAnalysis::ProjectCubeFace(MvPoint uv, const Transform& face) const {
  const Vector d = TransformDirection(PanoramaDirection(uv), face);
  const double reach = -d.z * std::tan(Radians(settings.faceFov / 2));
  if (d.z >= -0.1 || std::abs(d.x) > reach || std::abs(d.y) > reach) return std::nullopt;
  return MvPoint{-d.x / d.z, -d.y / d.z};
}

// Queued kernels read samples_, so the final batch has to run before the next call replaces it.
template <class Map>
void ErraticAnalysis::Analyse(const Samples& sampled, Map toPlane) {
  samples_ = sampled;
  for (auto& frame : samples_) {
    for (auto& sample : frame) {
      if (sample) sample = toPlane(*sample);
    }
  }
  testedTo_.assign(trackers_.size(), {-1, -1});
  for (int a = 0; a < int(samples_.size()); ++a) {
    QueueFramePairs(a);
    if (double(kernelsUsed_) >= std::rint(GetParallelThreadCount() * settings.kernelsPerWorker)) RunBatch();
  }
  RunBatch();
}

// A tracker is tested against the farthest frame that it shares with enough others, whenever that frame moves on.
void ErraticAnalysis::QueueFramePairs(int a) {
  std::vector<std::vector<int>> common;
  for (int b = a + 1; b < int(samples_.size()); ++b) {
    std::vector<int> shared;
    for (int i = 0; i < int(trackers_.size()); ++i) {
      if (samples_[a][i] && samples_[b][i]) shared.push_back(i);
    }
    // Testing one tracker must leave minPool_ others. The walk ends at the first frame that fails
    // this, even if later ones share more.
    if (int(shared.size()) <= minPool_) break;
    for (int i : shared) {
      // If start frame 0 carried a tracker to grid frame 4, start frame 1 tests it again only when
      // it reaches 5 or beyond.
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
    // A tested tracker must not help form the kernels that judge it. With 20 shared, 8 to test and
    // minPool_ 14, chunks hold 6: positions 12 to 17 face a pool of 14, then 18 and 19 a pool of
    // 18.
    for (int start = count - int(ending.size()); start < count; start += chunk) {
      const int end = std::min(start + chunk, count);
      std::vector<int> pool = shared;
      pool.erase(pool.begin() + start, pool.begin() + end);
      QueueKernels(a, b, pool, std::span(shared).subspan(start, end - start));
    }
  }
}

double ErraticAnalysis::Draw(double choices) {
  return std::min(std::floor(settings.random.NextUniform() * choices), choices - 1);
}

// Draws ranks of combinations without replacement and decodes each into members. The pool must
// offer at least K combinations, which minPool_ ensures.
std::vector<std::vector<int>> ErraticAnalysis::DistinctKernels(const std::vector<int>& pool) {
  const double combinations = Binomial(int(pool.size()), settings.kernelSize);
  std::vector<double> numbers;
  for (int n = 0; n < settings.kernels; ++n) {
    double number = Draw(combinations - n);
    auto place = numbers.begin();
    // Counts the draw among the ranks still free, which needs the numbers sorted: with 2 and 5
    // taken, a draw of 4 becomes 5, then 6.
    for (; place != numbers.end() && *place <= number; ++place) ++number;
    numbers.insert(place, number);
  }
  std::vector<std::vector<int>> kernels;
  for (double number : numbers) {
    std::vector<int>& kernel = kernels.emplace_back();
    // Each step takes the highest member whose count of combinations fits in what is left of the
    // rank. For 12 out of 14, rank 0 gives positions 11 down to 0, and rank 90, the last, gives 13
    // down to 2.
    for (int position = settings.kernelSize, member = int(pool.size()) - 1; position > 0; --position, --member) {
      while (Binomial(member, position) > number) --member;
      number -= Binomial(member, position);
      kernel.push_back(pool[member]);
    }
  }
  return kernels;
}

// Shuffles just the first kernelSize places, so a kernel has no member twice, though two kernels
// may be equal.
std::vector<std::vector<int>> ErraticAnalysis::RandomKernels(std::vector<int> pool) {
  std::vector<std::vector<int>> kernels;
  for (int n = 0; n < settings.kernels; ++n) {
    for (int i = 0; i < settings.kernelSize; ++i) std::swap(pool[i], pool[i + int(Draw(int(pool.size()) - i))]);
    kernels.emplace_back(pool.begin(), pool.begin() + settings.kernelSize);
  }
  return kernels;
}

/// Queues the kernels of a pair of grid frames, drawn from `pool`, and a test of each tracker of `tested`.
void ErraticAnalysis::QueueKernels(int a, int b, const std::vector<int>& pool, std::span<const int> tested) {
  const size_t firstTest = testsUsed_;
  for (const int tracker : tested) {
    // Tests live in a deque since their atomic count keeps them from being moved when the
    // container grows.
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
void ErraticAnalysis::EvaluateKernel(const ErraticKernel& kernel) {
  // Both samples exist, as members and tested trackers come from those shared by the two frames.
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
  // The fit uses up eight trackers, so 12 members divide by 4.
  const double residual = std::sqrt(squares / (int(kernel.members.size()) - kExactFit)) * halfWidth_;
  // Written so that a NaN residual is bad too. A bad kernel rejects nobody but still counts
  // towards K: with 20 kernels and a threshold of 10, 11 bad ones leave too few to mark a tracker.
  if (!(residual >= 0 && residual < settings.accuracy)) {
    ++badKernelsInBatch_;
    return;
  }
  for (size_t i = kernel.firstTest; i < kernel.firstTest + kernel.testCount; ++i) {
    ErraticTest& test = tests_[i];
    // Several workers may judge one test at the same time, hence the atomic count.
    if (std::abs(miss(test.tracker)) * halfWidth_ >= settings.outlier) ++test.bad;
  }
}

/// Evaluates the queued kernels on the workers, then counts what they found; the records wait for the next batch.
void ErraticAnalysis::RunBatch() {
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
  // Kernels refer to tests by index, so both lists must be emptied together.
  testsUsed_ = kernelsUsed_ = 0;
}

std::string ErraticAnalysis::Report(int bad) const {
  const auto percent = [](int part, int whole) { return 100.0 * part / std::max(whole, 1); };
  const int count = int(trackers_.size());
  std::string text = StringPrintf("%d bad trackers out of %d:  %.1lf%%\n", bad, count, percent(bad, count));
  // The tested tracker comes on top of the pool, hence 15 by default.
  AppendPrintf(text, "Required %d trackers in common between frames.\nAverage travel %.1lf frames.\n", minPool_ + 1,
               double(settings.step) * travel_ / std::max(travels_, 1));
  if (settings.reportDraws) AppendPrintf(text, "Random selections over %d trackers in common\n", randomPool_);
  AppendPrintf(text, "%d/%d bad kernels: %.1lf%% (to adjust 'Accuracy')\n", badKernels_, allKernels_,
               percent(badKernels_, allKernels_));
  AppendPrintf(text, "Histogram for adjusting 'Bad kernels %%' (%.0f%% => %d):\n", settings.badShare * 100,
               badThreshold_);
  // Every count of rejections from 1 to K has its line, also where no test reached it, so that the share can be
  // read off the whole distribution.
  for (int n = 1; n < int(histogram_.size()); ++n)
    AppendPrintf(text, "Bad Histogram[%d%s]: %d\n", n, n >= badThreshold_ ? "*" : "", histogram_[n]);
  return text;
}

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

// Each letter takes the latest value before it, so "$8;hr" sets both h and r, and a letter ahead
// of any value takes 0. Ranges are applied later, by Prepare.
void ErraticAnalysis::ParseSettings(std::string_view text) {
  ErraticFinder& s = settings;
  const std::pair<char, int*> wholes[] = {{'0', &s.first}, {'1', &s.last},       {'s', &s.step},
                                          {'d', &s.trim},  {'k', &s.kernelSize}, {'K', &s.kernels}};
  const std::pair<char, double*> reals[] = {{'r', &s.accuracy},     {'h', &s.outlier}, {'x', &s.unused},
                                            {'o', &s.repeatChance}, {'v', &s.faceFov}, {'S', &s.kernelsPerWorker}};
  double value = 0;
  std::string_view written;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '$') {
      const size_t end = text.find(';', at);
      if (end == text.npos) return;
      written = text.substr(at + 1, end - at - 1);
      value = std::atof(std::string(written).c_str());
      // NaN and huge values become 0, so that the int conversion can't overflow.
      if (!(std::abs(value) <= 1e9)) value = 0;
      // Skips the value's own digits, which would otherwise be taken for the letters '0' and '1'.
      at = end;
    }
    for (const auto& [letter, setting] : wholes) {
      if (text[at] == letter) *setting = int(value);
    }
    for (const auto& [letter, setting] : reals) {
      if (text[at] == letter) *setting = value;
    }
    if (text[at] == 'b') s.badShare = value * 0.01;
    if (text[at] == 'D') s.reportDraws = value != 0;
    if (text[at] == 'M') s.texts[1] += written;
  }
}
