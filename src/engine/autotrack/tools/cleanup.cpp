/*
 * Measures how far each solved tracker's point lies from its tracked position on every valid
 * frame, sorts trackers and frames into lists of faults, and then deletes, disables or marks what
 * the settings ask for. Analyse fills the results in a fixed order: camera views, tracker lists,
 * threshold, scan. The threshold must be known before the scan, which copies it into each worker's
 * own results. Report and CollectDeletions only read those results, while ApplyFixes changes the
 * scene. The results hold tracker indices, so they describe the scene only until trackers are
 * deleted.
 */
#include "engine/autotrack/tools/cleanup.h"

#include <algorithm>
#include <array>
#include <limits>
#include <type_traits>

#include "core/base/parallel.h"
#include "core/base/strings.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/wf_prefs.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/tools/solved_views.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

// The one table that ties each setting to its preference and its scene attribute. Loading and
// saving both walk it, so a setting added here takes part in all four. Params is deduced as const
// when saving, and the visitor must accept both int and double.
template <class Params, class Visit>
void ForEachSetting(Params& params, Visit visit) {
  visit(params.badFrameThreshold, Pref::tc_uithres, SCENE_CLEANUP_THRESHOLD);
  visit(params.badFraction, Pref::tc_hierr, SCENE_CLEANUP_HIGH_ERROR);
  visit(params.totalError, Pref::tc_neterr, SCENE_CLEANUP_NET_ERROR);
  visit(params.minFrames, Pref::tc_short, SCENE_CLEANUP_SHORT);
  visit(params.minShift, Pref::tc_farish, SCENE_CLEANUP_FARISH);
  visit(params.fixes, Pref::tc_fixes, SCENE_CLEANUP_FIXES);
  visit(params.showing, Pref::tc_showing, SCENE_CLEANUP_SHOWING);
}

// The tests are ranked: with selected-only on, auto-only is not looked at, and a selected
// zero-weighted tracker is analysed too. Zero weight excludes a tracker only when neither bit is
// set.
bool IsAnalysed(const MrvI& scene, int tracker, int fixes) {
  if (fixes & kFixSelectedOnly) return Trackers(scene).IsTkSelected(tracker);
  if (fixes & kFixAutoOnly) return Db(scene).Get<int>(TRACKER, tracker, TRACKER_BLIP) >= 0;
  return !Trackers(scene).IsTkZWT(tracker);
}

// The frames with a valid tracked position, split by whether an error could be computed. Those
// without one are only counted; the others keep their error in hpix, which can be NaN.
struct FrameErrors {
  struct Entry {
    int frame;
    double error;
  };
  int behind = 0;
  std::vector<Entry> inFront;
};

FrameErrors MeasureErrors(const MrvI& scene, const SolvedViews& views, const CleanupTracker& tracker);

// The bins cover 0 to 20 hpix in steps of 0.05, and the last one also takes everything above. An
// error of 1.37 falls in bin 27.
constexpr int kHistogramBins = 400, kBinsPerPixel = 20, kTrackersPerChunk = 10;

/// How much the direction to the point changes over the frames, in hpix.
double PerspectiveShift(const SolvedViews& views, const Vector& point, std::span<const int> frames) {
  // The directions have unit length, so the cross product with the mean direction below has the
  // sine of the angle between them as its length.
  const auto direction = [&](int frame) { return Normalized(point - views.At(frame).cameraPosition); };
  Vector mean;
  double fov = 0, spread = 0;
  for (int frame : frames) {
    mean += direction(frame);
    fov += views.At(frame).fov / double(frames.size());
  }
  mean = Normalized(mean);
  for (int frame : frames) spread = std::max(spread, Length(Cross(direction(frame), mean)));
  // Twice the largest deviation stands for the whole spread, scaled so that the sine of half the
  // mean field of view equals half the image width. With a spread of 0.01, a field of 60 degrees
  // and a half width of 500, the shift is 2 * 0.01 * 500 / 0.5 = 20 hpix. The frame list must not
  // be empty, or this divides zero by zero.
  return 2 * spread * views.halfWidth / std::sin(fov / 2);
}

}  // namespace

// Defined outside the unnamed namespace because the header declares it for the context's private
// list.
struct CleanupTracker {
  int index = 0;
  Vector position;  ///< A direction for a far tracker.
  bool far = false;
};

namespace {

FrameErrors MeasureErrors(const MrvI& scene, const SolvedViews& views, const CleanupTracker& tracker) {
  FrameErrors errors;
  // A tracker's history can end before the solved path does, so the walk stops at the shorter of
  // the two.
  const int last = std::min(views.last, Db(scene).Count(TRACKER, tracker.index, TRACKER_HIST) - 1);
  for (int frame = views.first; frame <= last; ++frame) {
    const auto uv = Trackers(scene).GetTkValidUV(tracker.index, frame);
    if (!uv) continue;
    // Nothing is behind in a 360 degree image. Where the path is missing, the camera sees the point from no distance
    // and its error is not a number: the frame counts, but neither as good nor as bad.
    if (views.panoramic && !views.At(frame).valid)
      errors.inFront.push_back({frame, std::numeric_limits<double>::quiet_NaN()});
    else if (const auto error = views.Error(frame, tracker.position, tracker.far, *uv))
      errors.inFront.push_back({frame, *error * views.halfWidth});
    else
      ++errors.behind;
  }
  return errors;
}

/// Each worker scans into its own results, which are merged in worker order.
class CleanupScanTask final : public ParallelTask {
 public:
  CleanupScanTask(const CleanupContext& context, std::span<const CleanupTracker> trackers, double threshold)
      : context_(context), trackers_(trackers), workers_(size_t(ParallelSlotCount())) {
    // ScanTracker compares against the threshold of the results it writes into, so each worker's
    // copy needs it before the run.
    for (CleanupResults& results : workers_) results.threshold = threshold;
  }

  void Run(int first, int count, int worker) override {
    // No lock is needed, since a worker writes only to its own slot. One call scans a whole
    // tracker, which keeps its bad frames together in the list.
    for (int item = first; item < first + count; ++item) context_.ScanTracker(trackers_[item], workers_[worker]);
  }

  void MergeInto(CleanupResults& results) const {
    for (const CleanupResults& worker : workers_) results.Merge(worker);
  }

 private:
  const CleanupContext& context_;
  std::span<const CleanupTracker> trackers_;
  std::vector<CleanupResults> workers_;
};

}  // namespace

/// The errors of the solved trackers in bins of 1/20 hpix, each worker into its own row.
class CleanupHistTask final : public ParallelTask {
 public:
  explicit CleanupHistTask(const CleanupContext& context)
      : context_(context), rows_(size_t(ParallelSlotCount()) * kHistogramBins) {}

  void Run(int first, int count, int worker) override {
    int* row = rows_.data() + size_t(worker) * kHistogramBins;
    for (int item = first; item < first + count; ++item) {
      // The comparison comes before the conversion to int, so an error too large for an int, or
      // NaN, goes to the last bin instead of through an undefined conversion.
      for (const auto& entry : MeasureErrors(context_.scene_, *context_.views_, context_.solved_[item]).inFront)
        ++row[entry.error * kBinsPerPixel < kHistogramBins ? int(entry.error * kBinsPerPixel) : kHistogramBins - 1];
    }
  }

  std::array<int64_t, kHistogramBins> Sum() const {
    std::array<int64_t, kHistogramBins> sum{};
    // The rows lie end to end, so the remainder gives the bin: element 805 is bin 5 of the third
    // row.
    for (size_t i = 0; i < rows_.size(); ++i) sum[i % kHistogramBins] += rows_[i];
    return sum;
  }

 private:
  const CleanupContext& context_;
  std::vector<int> rows_;
};

void CleanupResults::Clear() {
  validFrames = behindCount = unsolvedCount = 0;
  badFrames.clear();
  for (std::vector<int>* list : {&withBadFrames, &farish, &shortLived, &highError, &unsolvedOrBehind}) list->clear();
}

// The threshold is not merged; the receiver keeps its own.
void CleanupResults::Merge(const CleanupResults& other) {
  validFrames += other.validFrames;
  behindCount += other.behindCount;
  unsolvedCount += other.unsolvedCount;
  badFrames.insert(badFrames.end(), other.badFrames.begin(), other.badFrames.end());
  const auto append = [](std::vector<int>& to, const std::vector<int>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };
  append(withBadFrames, other.withBadFrames);
  append(farish, other.farish);
  append(shortLived, other.shortLived);
  append(highError, other.highError);
  append(unsolvedOrBehind, other.unsolvedOrBehind);
}

void CleanupParams::LoadFromPrefs() {
  // The integers go through the checked read, so a Secure-group setting with a broken signature reads as 0.
  ForEachSetting(*this, []<class T>(T& value, PrefId pref, int) {
    if constexpr (std::is_same_v<T, int>)
      value = Prefs().GetIntChecked(pref);
    else
      value = PrefDouble(pref);
  });
}

void CleanupParams::SaveToPrefs() const {
  PresetTransaction transaction;
  ForEachSetting(*this, []<class T>(T value, PrefId pref, int) {
    if constexpr (std::is_same_v<T, int>)
      Prefs().SetIntChecked(pref, value);
    else
      Prefs().SetDouble(pref, value);
  });
  transaction.Accept("Save cleanup settings");
}

void CleanupParams::LoadFromScene(const MrvI& scene) {
  // The present value is passed as the fallback, so a setting the scene lacks stays as it was. In
  // a new context that is the factory value.
  ForEachSetting(*this, [&](auto& value, PrefId, int attribute) { value = Db(scene).GetOr(value, SCENE, attribute); });
}

void CleanupParams::SaveToScene(MrvI& scene) const {
  ForEachSetting(*this, [&](auto value, PrefId, int attribute) { Db(scene).Put(value, SCENE, attribute); });
  Db(scene).Put(1, SCENE, SCENE_CLEANUP_STORED);
}

CleanupContext::CleanupContext(MrvI& scene) : scene_(scene) { params.LoadFromScene(scene); }

// Defaulted here rather than in the header because SolvedViews and CleanupTracker are incomplete
// there, and the members that own them need the full types.
CleanupContext::CleanupContext(CleanupContext&&) noexcept = default;
CleanupContext::~CleanupContext() = default;

void CleanupContext::Analyse(int object) {
  results.Clear();
  // Clear keeps the threshold, so it is reset separately; otherwise an unsolved object would show
  // the one from the previous analysis.
  results.threshold = 0;
  object_ = object;
  PrepareFrames();
  GatherTrackers();
  // Without a solved path the unsolved trackers are still listed, but no errors are measured.
  if (!HasSolvedPath(scene_, object)) return;
  FindThreshold();
  ScanTrackers();
}

void CleanupContext::PrepareFrames() {
  views_.reset();
  // A path seed is enough to build the views, though Analyse goes on to the scan only with a
  // solved path.
  if (HasSolvedPath(scene_, object_) || Db(scene_).CountOrZero(OBJECT, object_, OBJ_PATHSEED) > 0)
    views_ = std::make_unique<SolvedViews>(scene_, object_);
}

void CleanupContext::GatherTrackers() {
  // Only the solved list starts afresh. The unsolved ones are appended to the results, so
  // gathering again without Clear would list them twice.
  solved_.clear();
  for (int tracker : Trackers(scene_).ObjTrackers(object_)) {
    if (!IsAnalysed(scene_, tracker, params.fixes)) continue;
    const int status = Trackers(scene_).GetTkSolveStatus(tracker);
    if (status == TKSOLVE_NONE) {
      results.unsolvedOrBehind.push_back(tracker);
      ++results.unsolvedCount;
    }
    // A tracker whose status is neither of the two tested here goes into no list.
    if (status == TKSOLVE_STATIC)
      solved_.push_back(
          {tracker, Trackers(scene_).GetTkSolved(tracker), Db(scene_).Get<bool>(TRACKER, tracker, TRACKER_GOTFAR)});
  }
}

void CleanupContext::FindThreshold() {
  results.threshold = params.badFrameThreshold;
  if (!(params.fixes & kFixPercentage) || !views_) return;
  CleanupHistTask histogram(*this);
  RunParallel(histogram, int(solved_.size()), kTrackersPerChunk);
  const auto bins = histogram.Sum();
  int64_t total = 0;
  for (int64_t count : bins) total += count;
  // The error that about that percentage of the frames exceed; 0 when no bin above the first gets there.
  const double target = std::rint(params.badFrameThreshold * 0.01 * double(total));
  // Until here the field holds the percentage itself. The walk then runs down from the largest
  // errors and takes the lower edge of the bin where the count passes the target. With 1000 frames
  // and a setting of 2 the target is 20; if 18 frames lie above bin 37 and 5 in it, the sum of 23
  // gives 37 / 20 = 1.85 hpix.
  results.threshold = 0;
  int64_t sum = 0;
  for (int bin = kHistogramBins - 1; bin > 0; --bin) {
    if ((sum += bins[bin]) > target) {
      results.threshold = double(bin) / kBinsPerPixel;
      break;
    }
  }
}

void CleanupContext::ScanTrackers() {
  if (!views_) return;
  CleanupScanTask scan(*this, solved_, results.threshold);
  RunParallel(scan, int(solved_.size()), kTrackersPerChunk);
  scan.MergeInto(results);
}

// The tests are independent, so one tracker can land in several lists. With the factory values, 5
// bad frames out of 10 make it both short-lived (5 left, fewer than 6) and high-error (0.5 against
// 0.3).
void CleanupContext::ScanTracker(const CleanupTracker& tracker, CleanupResults& into) const {
  const FrameErrors errors = MeasureErrors(scene_, *views_, tracker);
  std::vector<int> good;
  int bad = 0;
  for (const auto& [frame, error] : errors.inFront) {
    if (error <= into.threshold) good.push_back(frame);
    // A second test rather than an else, because NaN fails both comparisons and must count as
    // neither.
    if (error > into.threshold) {
      into.badFrames.push_back({tracker.index, frame});
      ++bad;
    }
  }
  const int valid = int(errors.inFront.size()) + errors.behind;
  into.validFrames += valid;
  // Every valid frame has the point behind the camera. A tracker with no valid frames at all is
  // not counted here, but still falls under the minimum length below.
  if (errors.inFront.empty() && valid > 0) {
    into.unsolvedOrBehind.push_back(tracker.index);
    ++into.behindCount;
  }
  if (bad > 0) into.withBadFrames.push_back(tracker.index);
  if (valid - bad < params.minFrames) into.shortLived.push_back(tracker.index);
  // The first test guards the division; the tracker's own solve error is scaled to hpix and can
  // condemn it regardless of its frames.
  if ((valid > 0 && double(bad) / valid >= params.badFraction) ||
      Trackers(scene_).GetTkError(tracker.index) * views_->halfWidth >= params.totalError)
    into.highError.push_back(tracker.index);
  // A far tracker's position is a direction, so there is no distance to measure a shift from. A
  // single good frame gives practically no shift, which counts as far-ish under any ordinary
  // minimum.
  if (!good.empty() && !tracker.far && PerspectiveShift(*views_, tracker.position, good) < params.minShift)
    into.farish.push_back(tracker.index);
}

// Counts come straight from the lists, so a tracker with two faults appears in two lines and the
// lines can add up to more than is deleted.
std::string CleanupContext::Report() const {
  std::string text;
  const auto line = [&](int fix, const char* verb, size_t count, const char* what) {
    if (params.fixes & fix) AppendPrintf(text, "%s %zu %s\n", verb, count, what);
  };
  line(kFixUnsolved, "Deleted", results.unsolvedOrBehind.size(), "unsolved/behind trackers");
  line(kFixShort, "Deleted", results.shortLived.size(), "short-lived trackers");
  line(kFixHighError, "Deleted", results.highError.size(), "high-error trackers");
  if (params.fixes & kFixMakeFar)
    line(kFixFarish, "Made", results.farish.size(), "far-ish trackers far");
  else
    line(kFixFarish, "Deleted", results.farish.size(), "far-ish trackers");
  // In percentage mode the line shows the threshold that was found, otherwise the share of valid
  // frames: 30 bad out of 600 reads 5.0%. The lower limit of 1 avoids dividing by zero.
  const size_t bad = results.badFrames.size();
  const std::string badFrames =
      params.fixes & kFixPercentage
          ? StringPrintf("bad frames (@%.2lfhpix)", results.threshold)
          : StringPrintf("bad frames (%.1lf%%)", 100.0 * double(bad) / std::max(results.validFrames, 1));
  line(kFixBadFrames, "Deleted", bad, badFrames.c_str());
  if (params.fixes & kFixClearBlips) text += "Blips cleared (can't Peel or Add Many after this)\n";
  return text;
}

std::vector<int> CleanupContext::CollectDeletions() const {
  std::vector<int> doomed;
  const auto add = [&](int fix, const std::vector<int>& trackers) {
    if (params.fixes & fix) doomed.insert(doomed.end(), trackers.begin(), trackers.end());
  };
  add(kFixShort, results.shortLived);
  add(kFixHighError, results.highError);
  add(kFixUnsolved, results.unsolvedOrBehind);
  // Far-ish trackers are spared only when they are to be made far, and even then a tracker that is
  // also in another deleted list goes.
  if (!(params.fixes & kFixMakeFar)) add(kFixFarish, results.farish);
  // Sorting must come first, since unique drops only neighbouring duplicates.
  std::ranges::sort(doomed);
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  return doomed;
}

void CleanupContext::FixBadFrames(bool disable) {
  if (object_ < 0 || !HasSolvedPath(scene_, object_)) return;
  for (const auto& [tracker, frame] : results.badFrames) {
    const bool locked = Trackers(scene_).IsTkDone(tracker);
    // The lock is lifted for the edits to this frame and put back at the end of the pass.
    if (locked) Db(scene_).Put(0, TRACKER, tracker, TRACKER_DONE);
    // A copy taken before the key and the enabling are touched. It is written back last, so this
    // frame's history ends as the copy with its new status.
    auto entry = Db(scene_).Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, frame);
    if (const int key = Trackers(scene_).FindTkKey(tracker, frame); key >= 0)
      Trackers(scene_).DeleteTkKey(tracker, key);
    if (disable) {
      const int shot = Trackers(scene_).GetTkShot(tracker),
                next = frame + (Trackers(scene_).IsTkBackward(tracker) ? -1 : 1);
      // Read before this frame is switched off, then restored on the next one in tracking order,
      // so that the gap stays one frame long. For a backward tracker with bad frame 40 the next is
      // 39. Nothing is restored beyond the shot or where the tracker was already disabled.
      const bool resumes = next >= Shots(scene_).GetShotStart(shot) && next <= Shots(scene_).GetShotEnd(shot) &&
                           Trackers(scene_).TkEnabled(tracker, next);
      Trackers(scene_).SetTkEnabled(tracker, frame, false);
      if (resumes) Trackers(scene_).SetTkEnabled(tracker, next, true);
    }
    // Disabling leaves just the tracked bit; otherwise only the valid and keyed bits are dropped
    // and the rest stay.
    entry.status = disable ? TK_TRACKED : entry.status & ~(TK_VALID | TK_KEYED);
    Db(scene_).Put(entry, TRACKER, tracker, TRACKER_HIST, frame);
    if (locked) Db(scene_).Put(1, TRACKER, tracker, TRACKER_DONE);
  }
}

// The order matters: the frame repairs and far marks use the tracker indices in the results, which
// deletion can shift, so deletion follows them.
void CleanupContext::ApplyFixes() {
  if (object_ < 0 || !HasSolvedPath(scene_, object_)) return;
  if (params.fixes & kFixBadFrames) FixBadFrames(params.fixes & kFixByDisabling);
  if (params.fixes & kFixFarish && params.fixes & kFixMakeFar) {
    // Sets only the wish. The analysis reads TRACKER_GOTFAR, so the tracker is judged as before
    // until that changes.
    for (int tracker : results.farish) Db(scene_).Put(1, TRACKER, tracker, TRACKER_WANTFAR);
  }
  DeleteTrackers(scene_, CollectDeletions());
  if (params.fixes & kFixClearBlips) ClearBlips(scene_, Objects(scene_).GetObjShot(object_));
}

// The settings are saved back even though they came from the scene, which stores the factory
// values for any it lacked. A refused object leaves the scene untouched.
std::string RunTrackerCleanup(MrvI& scene, int object) {
  if (!HasSolvedPath(scene, object)) return "Not solved: nothing was cleaned up\n";
  CleanupContext context(scene);
  context.Analyse(object);
  std::string report = context.Report();
  context.ApplyFixes();
  context.params.SaveToScene(scene);
  return report;
}
