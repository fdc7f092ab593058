// The planar tracking steps' usage-analytics records: collected as the steps run, folded into "TrackPlanar" records
// at the end of each run and handed to the writer installed at start-up.
#include <mutex>
#include <utility>

#include "core/base/repeated_records.h"
#include "core/os/assertion.h"
#include "engine/planar/planar_mask_shapes.h"
#include "engine/planar/planar_run.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/planar_motion.h"
#include "scene/items/scene_db.h"

namespace {

// One lock serves the pending records and the folded runs. A std::mutex is not recursive, so code
// that holds it must not call a function here that takes it.
std::mutex analyticsLock;
std::vector<PlanarAnalyticsRecord> analyticsRecords;
PlanarAnalyticsWriter analyticsWriter;
/// The "TrackPlanar" records of the last runs; guarded by the analytics lock.
RepeatedRecords planarRuns;

}  // namespace

// Missing attributes read as 0, so a tracker without them is recorded as "RGB", "none" and "Low".
// Channels and details outside their tables become "Unknown?": channel 4 gives "Luma", 7 gives
// "Unknown?".
void RecordPlanarStep(const MrvI& scene, int tracker) {
  const Scene& db = Db(scene);
  static constexpr const char* kChannels[] = {"RGB", "Red", "Green", "Blue", "Luma", "Alpha"};
  static constexpr const char* kDetails[] = {"Low", "Mid", "High"};
  const int motion = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  const int channel = db.GetOr(0, TRACKER, tracker, TRACKER_CHANNEL);
  const int detail = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_DETAIL);
  const char* motionName = PlanarMotionName(motion);
  // 0 none, 1 uniform lighting: the panel offers no more.
  const int lighting = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_LIGHTING);
  if (lighting > 1) AssertFailed("lighting <= PLANAR_UNIFORM");
  PlanarAnalyticsRecord record = {
      {"TrackerNo", std::to_string(tracker)},
      {"MotionType", motionName ? motionName : "Unknown?"},
      {"Is3D", (motion & PLANAR_3D) ? "yes" : "no"},
      {"Channel", channel >= 0 && channel <= 5 ? kChannels[channel] : "Unknown?"},
      {"Lighting", lighting == 1 ? "uniform" : "none"},
      {"Detail", detail >= 0 && detail <= 2 ? kDetails[detail] : "Unknown?"},
      {"HasAutoMask", db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK) ? "yes" : "no"},
      {"NumSplines", std::to_string(MaskShapeStarts(scene, tracker).size())},
  };
  // Taken only once the record is built, so the scene is not read under the lock.
  std::lock_guard lock(analyticsLock);
  analyticsRecords.push_back(std::move(record));
}

std::vector<PlanarAnalyticsRecord> TakePlanarAnalytics() {
  std::lock_guard lock(analyticsLock);
  // Hands the list over and leaves an empty one, so no record is returned twice.
  return std::exchange(analyticsRecords, {});
}

void SetPlanarAnalyticsWriter(PlanarAnalyticsWriter writer) { analyticsWriter = std::move(writer); }

void FlushPlanarAnalytics() {
  // Must come before the lock below: TakePlanarAnalytics locks the same mutex and would otherwise
  // wait on its own thread.
  std::vector<PlanarAnalyticsRecord> records = TakePlanarAnalytics();
  std::lock_guard lock(analyticsLock);
  // The last run's batch is cleared first, so that the records added below form a batch of their
  // own.
  planarRuns.ClearBatch();
  for (PlanarAnalyticsRecord& record : records) planarRuns.Add(std::move(record));
  planarRuns.Fold("TrackPlanar", analyticsWriter);
}

// Folds again without collecting: steps recorded since the last flush stay pending until
// FlushPlanarAnalytics takes them.
void WriteHeldBackPlanarAnalytics() {
  std::lock_guard lock(analyticsLock);
  planarRuns.Fold("TrackPlanar", analyticsWriter);
}
