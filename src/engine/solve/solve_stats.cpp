/*
 * Turns a finished solve into key/value text records and passes them to an installed writer.
 * Recording takes the next solve number, stops there if no writer is set, and otherwise builds the
 * whole list of records before the first is written. Each lens that qualifies gives its own
 * record, followed by those of the objects that point to it. The writer and the solve counter are
 * the state that outlives a call.
 */
#include "engine/solve/solve_stats.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>

#include "engine/bundle/crank_model.h"
#include "engine/phases/phase.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"

namespace {

using Mode = CrankObject::Mode;

// Built on first use, so a writer can be installed even while other static objects are still being
// initialised.
SolveStatsWriter& Writer() {
  static SolveStatsWriter writer;
  return writer;
}

// Atomic, so that solves recorded at the same time still get different numbers.
std::atomic<int> solveCounter{0};

// The signed std::ssize keeps a negative index from turning into a huge unsigned one. With the
// four names of kFovModes, 3 gives "Guess", while 4 and -1 both give "Unknown?".
std::string Named(int index, std::span<const char* const> names) {
  return index >= 0 && index < std::ssize(names) ? names[index] : "Unknown?";
}

// In this table and those below, a name's position is the numeric value it stands for, so
// reordering or inserting entries changes what gets reported.
constexpr std::array<const char*, 4> kFovModes{"Known", "Fixed", "Zoom", "Guess"};
constexpr std::array<const char*, 13> kLensModels{"Undefined",
                                                  "Classic",
                                                  "Radial 4th-order",
                                                  "Anamorphic 6th-order",
                                                  "Radial+Squash",
                                                  "Anamorphic, Merged 6th-order",
                                                  "Std. Radial 4th-order",
                                                  "Std. Anamorphic 6th-order",
                                                  "Std. Anamorphic, Merged 6th-order",
                                                  "Fisheye, Stereographic",
                                                  "Fisheye, Equidistant",
                                                  "Fisheye, Equisolid",
                                                  "Fisheye, Orthographic"};
constexpr std::array<const char*, 3> kStereoRoles{"no", "Left", "Right"};
constexpr std::array<const char*, 3> kObjectTypes{"Camera", "ObjInCam", "ObjInWld"};
// The last three modes are solved outside the bundle; they get names of their own.
constexpr std::array<const char*, 11> kSolveModes{"Auto",        "Refine",     "Tripod",     "Ref.Tripod",
                                                  "Seed Points", "Seed Path",  "Indirectly", "Disabled",
                                                  "Stereo",      "Individual", "GeoH"};
constexpr std::array<const char*, 7> kDirectionModes{"Undirected", "Left",    "Right",    "Upwards",
                                                     "Downwards",  "Push In", "Pull Back"};

// Collects one record's properties in the order of the calls; SolveID is always the first.
class Record {
 public:
  Record(std::string name, int solveId) : record_{std::move(name), {}} { Int("SolveID", solveId); }

  void Int(std::string_view key, int value) { Text(key, std::to_string(value)); }
  void Flag(std::string_view key, bool value) { Text(key, value ? "yes" : "no"); }
  // `format` must consume exactly one double. Text beyond 63 characters is cut off, which "%.3f"
  // can reach with enormous values.
  void Number(std::string_view key, const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    Text(key, text);
  }
  // Appends without looking for the key, so a repeated key becomes a second entry and doesn't
  // replace the first.
  void Text(std::string_view key, std::string value) { record_.properties.emplace_back(key, std::move(value)); }

  // Moves the contents out, so it has to be the last call on a Record.
  SolveStatsRecord Take() { return std::move(record_); }

 private:
  SolveStatsRecord record_;
};

bool ExcludedBySolveMode(Mode mode) { return mode == Mode::Disabled || mode == Mode::Individual || mode == Mode::GeoH; }

// The result is an index into kStereoRoles; a null camera counts as not stereo.
int EyeRole(const CrankObject* camera) {
  if (!camera) return 0;
  return camera->stereo == CRSTEREO_LEFT ? 1 : camera->stereo == CrankObject::Eye::Right ? 2 : 0;
}

// Needs a lens whose cameraRec is set; DescribeSolve checks that before calling.
SolveStatsRecord DescribeLens(const CrankModel& model, const CrankLens& lens, int solveId) {
  const CrankObject& camera = *lens.cameraRec;
  Record r("SolveLens", solveId);
  r.Text("CameraName", camera.name);
  r.Text("Mode", Named(static_cast<int>(lens.fovMode), kFovModes));
  r.Text("Model", Named(lens.lensType, kLensModels));
  const int role = EyeRole(&camera);
  r.Text("Stereo", Named(role, kStereoRoles));
  r.Flag("Survey", lens.survey);
  r.Flag("VR360", lens.vr360);
  r.Flag("FOVLocks", !lens.fovLock.empty());
  // A kind that no channel has is left out, not written as 0. Two Manual channels and one ByFrame
  // give KnownParams 2 and AnimFrmParams 1, and no other key of the four.
  if (!lens.channels.empty()) {
    using ChannelMode = SolveChannel::Mode;
    const std::pair<const char*, ChannelMode> kinds[] = {{"KnownParams", ChannelMode::Manual},
                                                         {"FixedParams", ChannelMode::Calculate},
                                                         {"AnimKeyParams", ChannelMode::AtKeys},
                                                         {"AnimFrmParams", ChannelMode::ByFrame}};
    for (const auto& [key, mode] : kinds) {
      const auto count = std::ranges::count_if(lens.channels, [&](const SolveChannel& c) { return c.mode == mode; });
      if (count != 0) r.Int(key, static_cast<int>(count));
    }
  }
  r.Flag("AnamorphicDistance", lens.anaDistChannel != nullptr);
  r.Flag("AnimatedDistortion", !lens.frameChannels.empty());
  // The values of a stereo pair go into the left eye's record only, and only when it has a
  // partner.
  if (role == 1 && lens.Partner()) {
    r.Text("CameraName", camera.name);
    r.Int("Dominance", lens.rig.dominance);
    r.Number("IdentiWeight", "%.10g", lens.rig.identiWeight);
    r.Int("StereoConstraints", lens.stereoLinks);
    r.Flag("IODhold", !lens.rig.distanceHolds.empty());
    r.Flag("Verghold", !lens.rig.vergenceHolds.empty());
  }
  // These two belong to the whole model, so with several lenses they must not be added up over the
  // records.
  r.Int("TotalIterations", model.totalIterations);
  r.Number("Runtime", "%.10g", model.SecondsSinceStart());
  return r.Take();
}

SolveStatsRecord DescribeObject(const CrankObject& o, Phase& phase, int solveId) {
  MrvI& scene = phase.Scene();
  Record r("SolveObj", solveId);
  r.Text("ObjectName", o.name);
  r.Text("Type", Named(static_cast<int>(o.kind), kObjectTypes));
  // A disabled object reports 0 without the phase being asked, so 0 here need not mean a perfect
  // fit.
  r.Number("HpixErr", "%.3f", o.configuredMode == Mode::Disabled ? 0.0 : phase.GetObjSceneError(o.object));
  r.Text("SolveMode", Named(static_cast<int>(o.configuredMode), kSolveModes));
  r.Text("DirSeedMd", Named(phase.GetObjAutoMode(o.object), kDirectionModes));
  r.Flag("Tripod", o.tripod);
  r.Flag("Independent", Db(scene).GetOr(0, OBJECT, o.object, OBJ_INDEPENDENT) != 0);
  r.Flag("NoFarCvt", o.noFarConvert != CrankObject::FarMode::Convert);
  r.Flag("PathLocks", !o.pathIsLocked.empty());
  r.Flag("DistanceLocks", !o.distLock.empty());
  r.Flag("FrozenFrames", !o.excluded.empty());
  r.Flag("HoldFrames", !o.holds.empty());
  r.Flag("Solved", o.active);
  // Each count tests every tracker on its own, so one that is both far and a seed is in both
  // counts, and the counts don't add up to the number of trackers.
  const auto count = [&](auto&& test) {
    return static_cast<int>(std::ranges::count_if(o.trackers, [&](const auto& t) { return test(*t); }));
  };
  r.Int("FarTrackers", count([](const CrankTracker& t) { return t.far; }));
  r.Int("SeedTrackers", count([](const CrankTracker& t) { return t.isSeed; }));
  r.Int("ConstrainedTrk", count([](const CrankTracker& t) { return (t.axisLock & CrankTracker::kAllAxes) != 0; }));
  // A linked tracker is counted here when its distance is nonzero and under LinkedTrk when it is
  // zero, never in both.
  r.Int("TrkDistanceCns", count([](const CrankTracker& t) { return t.linkTracker && t.linkDistance != 0; }));
  // The id test comes first, so a tracker with a negative id is never looked up in the scene.
  r.Int("PeggedTrk", count([&](const CrankTracker& t) {
          return t.tracker >= 0 && (Db(scene).GetOr(0, TRACKER, t.tracker, TRACKER_AXLOCK) & TKLOCK_PEGGED) != 0;
        }));
  r.Int("LinkedTrk", count([](const CrankTracker& t) { return t.linkTracker && t.linkDistance == 0; }));
  r.Int("PolarizedTrk", count([](const CrankTracker& t) { return t.polar != 0; }));
  r.Int("DisabledTrk", count([](const CrankTracker& t) { return t.dropped; }));
  r.Int("FillerTrk", count([](const CrankTracker& t) { return t.filler; }));
  const int trackers = static_cast<int>(o.trackers.size());
  r.Int("SolvedTrks", o.solvedTrackers);
  // Taken from all the object's trackers, dropped and filler ones included: 40 trackers with 33
  // solved give 7.
  r.Int("UnsolvedTrks", trackers - o.solvedTrackers);
  r.Int("SolvedFrms", o.camValidCount);
  r.Int("UnsolvedFrms", o.nframe - o.camValidCount);
  return r.Take();
}

}  // namespace

void SetSolveStatsWriter(SolveStatsWriter writer) { Writer() = std::move(writer); }

std::vector<SolveStatsRecord> DescribeSolve(const CrankModel& model, Phase& phase, int solveId) {
  std::vector<SolveStatsRecord> records;
  for (const auto& lens : model.lens) {
    // Skipping a lens skips its objects too. Only the camera's mode is tested, so a disabled
    // object under a camera that qualifies still gets a record.
    if (!lens->cameraRec || ExcludedBySolveMode(lens->cameraRec->configuredMode)) continue;
    records.push_back(DescribeLens(model, *lens, solveId));
    for (const auto& object : model.obj) {
      if (object && object->lens == lens.get()) records.push_back(DescribeObject(*object, phase, solveId));
    }
  }
  return records;
}

int RecordedSolveCount() { return solveCounter; }

void RecordSolveStats(const CrankModel& model, Phase& phase) {
  // Counted before the writer is checked, so numbers advance without one: after two unwritten
  // solves, the first written is 3. Keeping the increment's own result holds the number steady if
  // another solve is counted meanwhile.
  const int solveId = ++solveCounter;
  const SolveStatsWriter& writer = Writer();
  if (!writer) return;
  for (const SolveStatsRecord& record : DescribeSolve(model, phase, solveId)) writer(record.name, record.properties);
}
