// The settings kinds: a camera's or object's solve mode and seeding options, the frame range of its shot, the shot's
// rolling-shutter compensation and the camera's lens mode, changed on the way through the graph. None computes
// anything; each only answers downstream queries differently.
#include <algorithm>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"

namespace {

/// The slot of the mode that a kind's radio rows choose.
enum ModeSlot : int { kModeSlot = 0 };

// The value string is used twice, as the value the row selects and as the row's default. Every row
// made this way shares slot 0, so choosing one replaces the choice of another. The first row of a
// set is Radio and the rest are RadioAlt.
#define MV_RADIO(control, key, label, value, tooltip, group) \
  { ParamAttribute(kModeSlot), key, value, PhaseControl::control, label, value, tooltip, group }

// Set Solver Mode.

/// Set Solver Mode's slot beside its mode: whether the other objects are left, disabled or restored (0, 1, 2).
enum SolverModeSlot : int { kIsolateSlot = 1 };

constexpr std::string_view kModeGroup = "Solver Mode Phase";
// Two separate radio sets: the mode in slot 0 and the effect on other objects in slot 1. Modes
// from 0 up are handed to the solver as they stand, while -1 and -2 are instructions that
// GetObjSolveMode replaces with a mode it looks up. The static text row has no attribute and
// stores nothing.
constexpr PhaseParamDesc kSolverModeParams[] = {
    ObjectRow("both", "Change the mode of this object", kModeGroup),
    MV_RADIO(Radio, "mode", "Disabled", "7", "The object won't be solved for; any existing solution is unchanged.",
             kModeGroup),
    MV_RADIO(RadioAlt, "mode", "Automatic (3-D)", "0", "Normal automatic solving mode.", kModeGroup),
    MV_RADIO(RadioAlt, "mode", "Refine", "1",
             "The object's solution will be refined starting from the current values, i.e., those coming down the "
             "pipe.",
             kModeGroup),
    MV_RADIO(RadioAlt, "mode", "Tripod", "2", "A nodal tripod solution will be generated for the camera.", kModeGroup),
    MV_RADIO(RadioAlt, "mode", "Refine Tripod", "3", "The incoming tripod solution will be refined further.",
             kModeGroup),
    MV_RADIO(RadioAlt, "mode", "From Seed Points", "4",
             "The incoming tracker seed positions will be used to start the solve.", kModeGroup),
    MV_RADIO(RadioAlt, "mode", "From Path", "5", "The incoming camera/object seed path will start the solve.",
             kModeGroup),
    MV_RADIO(RadioAlt, "mode", "Stereo", "8", "Used for both cameras of a stereo shot to start using shared trackers",
             kModeGroup),
    MV_RADIO(RadioAlt, "mode", "Indirectly", "6",
             "Used for the non-dominant camera of a stereo shot; solves are based on the paired trackers' coordinates "
             "from the automatic solve of the dominant camera.",
             kModeGroup),
    MV_RADIO(RadioAlt, "mode", "Individual Mocap", "9", "Mocap solution for individual trackers.", kModeGroup),
    MV_RADIO(RadioAlt, "mode", "GeoHTrack", "10", "GeoH Tracking mode --- treated as disabled by the solver.",
             kModeGroup),
    MV_RADIO(RadioAlt, "mode", "Unchanged", "-1", "Leave this object's mode unchanged (possibly isolate others).",
             kModeGroup),
    MV_RADIO(RadioAlt, "mode", "Restore to Main", "-2", "Set the solve mode to the value in the main user interface.",
             kModeGroup),
    {-1, "", "", PhaseControl::StaticText, "Objects affected:", "", "", kModeGroup},
    {ParamAttribute(kIsolateSlot), "isolate", "0", PhaseControl::Radio, "Normal", "0",
     "This object's mode is set; others left unchanged.", kModeGroup},
    {ParamAttribute(kIsolateSlot), "isolate", "1", PhaseControl::RadioAlt, "Isolate", "1",
     "This object's mode is set; others are DISABLED.", kModeGroup},
    {ParamAttribute(kIsolateSlot), "isolate", "2", PhaseControl::RadioAlt, "Restore all", "2",
     "Restore ALL objects' modes to the main user interface values.", kModeGroup},
};
constexpr PhaseKindInfo kSolverModeInfo{kKindSolverMode, "Set Solver Mode", "Solver", "Sets an object's solver mode",
                                        kSolverModeParams};
const bool solverModeTableNamed = NameKindTable(kSolverModeInfo, "solvermode_phase");

// The object and the other eye of its stereo pair; -1 where there is none.
struct Subject {
  // Both start at -1, so a subject that was not filled in matches no real object.
  int obj = -1, opposite = -1;
};

// Shared base of the settings kinds. Their overrides follow one pattern: decide whether the object
// or shot asked about is the phase's own, answer from the parameters if so, and otherwise pass the
// question to Input(). A query that isn't overridden keeps the base's behaviour.
class SettingsPhase : public KindPhase {
 public:
  using KindPhase::KindPhase;

 protected:
  // The stereo partner is asked of the input, so a pairing presented upstream is respected. With
  // no object chosen the input isn't asked at all.
  Subject SubjectOf() const {
    const int obj = GetObject();
    return {obj, obj >= 0 ? Input().GetObjOpposite(obj) : -1};
  }
  // Falls back to object 0 when nothing is active, then climbs to the top parent, so a moving
  // object yields the camera that carries it.
  int ActiveCamera() const { return TopParentObject(Scene(), std::max(Focus(Scene()).ActiveObject(), 0)); }
};

// Replaces the solve mode of one object, and depending on the isolate choice, also that of its
// stereo partner and of all the others.
class SolverModePhase final : public SettingsPhase {
 public:
  SolverModePhase(MrvI& scene, int number) : SettingsPhase(scene, number, kSolverModeInfo) {}

  // Starts from the mode stored for the active object, so a new phase repeats the main setting
  // until someone changes it. Unbound phases return early because they have no record to write to.
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    const int active = std::max(Focus(Scene()).ActiveObject(), 0);
    SetObject(active);
    SetParamInt(kModeSlot, Db(Scene()).GetOr(0, OBJECT, active, OBJ_SOLVEMD));
    SetParamInt(kIsolateSlot, 0);
  }

  // Called for any object, not just the chosen one. With Refine and Isolate set on one eye of a
  // stereo pair, both eyes answer Refine and every other object answers disabled. With Automatic
  // and Isolate, the other eye is disabled too, since Automatic isn't one of the shared modes.
  int GetObjSolveMode(int obj) const override {
    const int isolate = GetParamInt(kIsolateSlot);
    // Restoring all overrides the mode choice and applies to every object, so it is settled before
    // the subject is even looked up.
    if (isolate == 2) return Db(Scene()).Get<int>(OBJECT, obj, OBJ_SOLVEMD);
    const Subject subject = SubjectOf();
    int mode = GetParamInt(kModeSlot);
    // Both special values are looked up for the object asked about, not for the chosen one. When
    // the question is about the other eye, the test for shared modes below therefore sees that
    // eye's own mode.
    if (mode == -1) mode = Input().GetObjSolveMode(obj);
    if (mode == -2) mode = Db(Scene()).Get<int>(OBJECT, obj, OBJ_SOLVEMD);
    if (obj == subject.obj) return mode;
    // These modes are given to both eyes of a stereo pair; any other mode stays with the chosen
    // object.
    const bool shared =
        mode == SOLVEMD_REFINE || mode == SOLVEMD_REFINE_TRIPOD || mode == SOLVEMD_STEREO || mode == SOLVEMD_MOCAP;
    if (obj == subject.opposite && shared) return mode;
    // Reached by objects that the mode doesn't cover. They pass through unchanged unless isolation
    // is on, which holds even when the chosen object's mode is "Unchanged".
    return isolate == 1 ? SOLVEMD_DISABLED : Input().GetObjSolveMode(obj);
  }
};

// Set Frame Range.

/// Set Frame Range's slots: the frames to be solved.
enum FrameRangeSlot : int { kRangeStartSlot = 0, kRangeStopSlot = 1 };

constexpr std::string_view kRangeGroup = "Frame Range Phase";
// The object row is limited to cameras because a range belongs to a shot. The object is only a way
// to name that shot.
constexpr PhaseParamDesc kFrameRangeParams[] = {
    ObjectRow("cam", "Change the mode of this shot: camera and all moving objects on it", kRangeGroup),
    SetInFrameRow(kRangeGroup),
    {ParamAttribute(kRangeStartSlot), "start", "0 2000000000", PhaseControl::FrameSpinner, "Start Frame", "0",
     "Starting frame in the region to be solved", kRangeGroup},
    {ParamAttribute(kRangeStopSlot), "stop", "0 2000000000", PhaseControl::FrameSpinner, "End Frame", "0",
     "Ending frame in the region to be solved", kRangeGroup},
    SetOutFrameRow(kRangeGroup),
};
constexpr PhaseKindInfo kFrameRangeInfo{kKindFrameRange, "Set Frame Range", "Solver",
                                        "Sets the object's frame range to be solved", kFrameRangeParams};
const bool frameRangeTableNamed = NameKindTable(kFrameRangeInfo, "framerange_phase");

// Replaces the start and end frames of a shot. Both queries go through the same ownership test, so
// a shot gets either both of this phase's frames or both of the input's.
class FrameRangePhase final : public SettingsPhase {
 public:
  FrameRangePhase(MrvI& scene, int number) : SettingsPhase(scene, number, kFrameRangeInfo) {}

  // Uses the camera rather than the active object itself, to agree with the camera-only object
  // row, and copies its shot's stored range. A new phase thus starts from the main setting.
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    const int camera = ActiveCamera();
    SetObject(camera);
    const int shot = Objects(Scene()).GetObjShot(camera);
    SetParamInt(kRangeStartSlot, Db(Scene()).GetOr(0, SHOT, shot, SHOT_START));
    SetParamInt(kRangeStopSlot, Db(Scene()).GetOr(0, SHOT, shot, SHOT_END));
  }
  // With a range of 10 to 50, this shot answers 10 here and 50 from GetShotEnd, while other shots
  // answer whatever the input gives.
  int GetShotStart(int shot) const override {
    return Ours(shot) ? GetParamInt(kRangeStartSlot) : Input().GetShotStart(shot);
  }
  int GetShotEnd(int shot) const override {
    return Ours(shot) ? GetParamInt(kRangeStopSlot) : Input().GetShotEnd(shot);
  }

  // Runs after an edit to the parameters, when the two frames may no longer fit together. The
  // slots must be passed start first, then stop.
  void ParamsChanged() override { ClampFrameRange(*this, kRangeStartSlot, kRangeStopSlot); }
  // Action 0 sets the start; any other action sets the end.
  void DoAction(int action) override { SetFrameFromCurrent(action ? kRangeStopSlot : kRangeStartSlot); }

 private:
  // Covers the shots of both eyes of a stereo pair, so that the two are solved over the same
  // frames. Each index is checked before its shot is asked for, since either may be -1.
  bool Ours(int shot) const {
    const Subject subject = SubjectOf();
    if (subject.obj < 0) return false;
    return shot == Objects(Scene()).GetObjShot(subject.obj) ||
           (subject.opposite >= 0 && shot == Objects(Scene()).GetObjShot(subject.opposite));
  }
};

// Rolling Shutter.

/// Rolling Shutter's slot beside its mode (off, this value or the main one's): the shutter fraction of 'this'.
enum RollShutSlot : int { kShutterSlot = 1 };

constexpr std::string_view kRollGroup = "Rolling Shutter Phase";
// The shutter row sits outside the radio set and keeps its value in every mode, but
// GetShotRollShut reads it in mode 1 only.
constexpr PhaseParamDesc kRollShutParams[] = {
    ObjectRow("cam", "Change the mode of this shot: camera and all moving objects on it", kRollGroup),
    MV_RADIO(Radio, "mode", "NO Rolling Shutter", "0", "Turn rolling shutter compensation off", kRollGroup),
    MV_RADIO(RadioAlt, "mode", "Rolling Shutter, this", "1",
             "Turn rolling shutter compensation on, at this value below", kRollGroup),
    MV_RADIO(RadioAlt, "mode", "Rolling Shutter, main", "2",
             "Turn rolling shutter compensation on, at the value from the main shot setup panel", kRollGroup),
    {ParamAttribute(kShutterSlot), "rollingShutter", "-1.0 1.0 0.0005", PhaseControl::FloatSpinner, "Shutter #", "0.9",
     "This rolling shutter fraction is used in 'this' mode", kRollGroup},
};
constexpr PhaseKindInfo kRollShutInfo{kKindRollingShutter, "Rolling Shutter", "Solver",
                                      "Sets a shot's rolling shutter controls", kRollShutParams};
const bool rollShutTableNamed = NameKindTable(kRollShutInfo, "rollshut_phase");

// The solver settings involved are two separate answers, whether compensation is on and how large
// the fraction is, and one mode parameter steers both.
class RollShutPhase final : public SettingsPhase {
 public:
  RollShutPhase(MrvI& scene, int number) : SettingsPhase(scene, number, kRollShutInfo) {}

  // Starts in mode 1 with a copy of the shot's current fraction. The copy doesn't follow later
  // changes to the shot's setting; mode 2 does, because it reads that setting each time it is
  // asked.
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    const int camera = ActiveCamera();
    SetObject(camera);
    SetParamInt(kModeSlot, 1);
    SetParamDouble(kShutterSlot,
                   Db(Scene()).GetOr(0.0, SHOT, Objects(Scene()).GetObjShot(camera), SHOT_ROLLING_SHUTTER));
  }
  // Modes 1 and 2 differ only in where the fraction comes from, so both are reported as 1, meaning
  // on; mode 0 is reported as 0.
  int GetShotRollShutMode(int shot) const override {
    return Ours(shot) ? (GetParamInt(kModeSlot) != 0 ? 1 : 0) : Input().GetShotRollShutMode(shot);
  }
  // For the phase's own shot, mode 1 gives the fraction on the panel and mode 2 the shot's stored
  // one. In mode 0 the input's fraction passes through, and it is GetShotRollShutMode that says
  // compensation is off.
  double GetShotRollShut(int shot) const override {
    if (!Ours(shot)) return Input().GetShotRollShut(shot);
    switch (GetParamInt(kModeSlot)) {
      case 1: return GetParamDouble(kShutterSlot);
      case 2: return Db(Scene()).Get<double>(SHOT, shot, SHOT_ROLLING_SHUTTER);
      default: return Input().GetShotRollShut(shot);
    }
  }

 private:
  // Covers the chosen object's shot alone. Unlike the frame range, the setting is not extended to
  // the other eye's shot.
  bool Ours(int shot) const { return GetObject() >= 0 && shot == Objects(Scene()).GetObjShot(GetObject()); }
};

// Set Lens Mode.

constexpr std::string_view kLensGroup = "Lens Mode Phase";
// The three "Known" rows mean the same lens mode and differ in where the field of view comes from.
// That is why two of them have negative values of their own, which GetObjLensMode folds back to 0.
constexpr PhaseParamDesc kLensModeParams[] = {
    CameraRow("Change the lens mode of this camera", kLensGroup),
    MV_RADIO(Radio, "mode", "Known @ Seed input", "0", "Set the lens mode to Known, and use the incoming Seed FOV.",
             kLensGroup),
    MV_RADIO(RadioAlt, "mode", "Known @ Solved input", "-1",
             "Set the lens mode to Known, and use the incoming Solve FOV.", kLensGroup),
    MV_RADIO(RadioAlt, "mode", "Known @ main seed", "-2",
             "Set the lens mode to Known, and use the main user interface Seed FOV.", kLensGroup),
    MV_RADIO(RadioAlt, "mode", "Fixed, Unknown", "1", "Set the lens mode to Fixed, Unknown.", kLensGroup),
    MV_RADIO(RadioAlt, "mode", "Guess", "3", "Set the lens mode to Guess (fixed, starting from the incoming seed).",
             kLensGroup),
    MV_RADIO(RadioAlt, "mode", "Zoom Lens", "2", "Set the lens mode to Zoom.", kLensGroup),
    MV_RADIO(RadioAlt, "mode", "Restore to Main", "-3",
             "Set the lens mode to the setting from the main user interface.", kLensGroup),
};
constexpr PhaseKindInfo kLensModeInfo{kKindLensMode, "Set Lens Mode", "Solver", "Sets a camera's lens mode",
                                      kLensModeParams};
const bool lensModeTableNamed = NameKindTable(kLensModeInfo, "lensmode_phase");

// One choice drives two queries that must agree: GetObjLensMode gives the mode, and GetObjSeedFOV
// gives the field of view that goes with it. A new choice has to be handled in both.
class LensModePhase final : public SettingsPhase {
 public:
  LensModePhase(MrvI& scene, int number) : SettingsPhase(scene, number, kLensModeInfo) {}

  // Copies the camera's stored lens mode, so the phase begins with what the main interface has.
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    const int camera = ActiveCamera();
    SetObject(camera);
    SetParamInt(kModeSlot, Db(Scene()).GetOr(0, OBJECT, camera, OBJ_LENSMODE));
  }
  // -3 looks up the stored mode of the camera asked about, and -1 and -2 both become 0, which is
  // Known. The remaining values, such as 2 for a zoom lens, are returned as they are, so the
  // negative codes of this panel don't travel downstream.
  int GetObjLensMode(int obj) const override {
    if (!Ours(obj)) return Input().GetObjLensMode(obj);
    const int mode = GetParamInt(kModeSlot);
    if (mode == -3) return Db(Scene()).Get<int>(OBJECT, obj, OBJ_LENSMODE);
    return mode == -1 || mode == -2 ? 0 : mode;
  }
  // Delivers the field of view through the parameter and its status as the result. For choices
  // other than -1 and -2, and for cameras that aren't this phase's, the input's seed passes
  // through.
  int GetObjSeedFOV(int obj, int frame, double& fov) const override {
    if (Ours(obj) && GetParamInt(kModeSlot) == -2) {
      const int count = Db(Scene()).CountOrZero(OBJECT, obj, OBJ_FOVSEED);
      // A frame past the end of the stored seeds uses the last one: with 100 keys, frame 120 reads
      // key 99. With no keys at all, index 0 is asked for, rather than the -1 that count - 1 would
      // give.
      const FOVKey key = Db(Scene()).Get<FOVKey>(OBJECT, obj, OBJ_FOVSEED, count > 0 ? std::min(frame, count - 1) : 0);
      fov = key.fov;
      return key.status;
    }
    // The input's solved field of view is presented as the seed. Downstream sees a known lens
    // whose seed is the earlier solution.
    if (Ours(obj) && GetParamInt(kModeSlot) == -1) return Input().GetObjFOV(obj, frame, fov);
    return Input().GetObjSeedFOV(obj, frame, fov);
  }

 private:
  // Both eyes of a stereo pair are covered. The test for a negative number is needed because a
  // missing partner is also -1, and a query for object -1 would otherwise match it.
  bool Ours(int obj) const {
    const Subject subject = SubjectOf();
    return obj >= 0 && (obj == subject.obj || obj == subject.opposite);
  }
};

// Solver Seeding.

constexpr std::string_view kSeedGroup = "SolverOpt Phase";
/// Solver Seeding's slots: the direction hint, where the seed's start and end frames come from and the frames given,
/// the weight and transition and whether each is given or the main one's, what becomes of trackers that the seed can't
/// place, and the effort.
enum SeedingSlot : int {
  // The numbers follow storage, not the order of rows on the panel: the effort is shown third but
  // has slot 10. UpgradeParams depends on the effort being the highest slot.
  kDirectionHintSlot = 0,
  kStartSourceSlot = 1,
  kEndSourceSlot = 2,
  kSeedStartSlot = 3,
  kSeedStopSlot = 4,
  kWeightModeSlot = 5,
  kWeightSlot = 6,
  kTransitionModeSlot = 7,
  kTransitionSlot = 8,
  kFarConvertSlot = 9,
  kEffortSlot = 10
};

// The lists come in two forms. Entries written "-1=Unchanged" name the value they stand for, while
// the start and end source lists have bare labels, numbered from 0 as SeedFrameSource reads them.
// "Unchanged" is therefore 0 for those two sources and -1 for the rest.
constexpr PhaseParamDesc kSeedingParams[] = {
    ObjectRow("both", "Solver (seed) Options for this object", kSeedGroup),
    {ParamAttribute(kDirectionHintSlot), "dirhint",
     "-1=Unchanged|0=Auto|1=Left|2=Right|3=Upwards|4=Downwards|5=Push In|6=Pull Back", PhaseControl::Choice,
     "Direction", "0", "The new desired solver direction hint for the object", kSeedGroup},
    {ParamAttribute(kEffortSlot), "sure", "-1=Unchanged|0=Normal|1=Slow/Sure", PhaseControl::Choice, "Effort", "0",
     "Slow but sure --- more effort finding an initial seed", kSeedGroup},
    {ParamAttribute(kStartSourceSlot), "stauto", "Unchanged|Automatic|Given|Main", PhaseControl::Choice, "Start Auto",
     "0", "Source of the start seed frame number. Given: on this panel. Main: from the main Solver panel checkbox",
     kSeedGroup},
    {ParamAttribute(kSeedStartSlot), "start", "0 2000000000", PhaseControl::FrameSpinner, "Start Frame", "0",
     "Start seed frame in the region to be solved", kSeedGroup},
    SetInFrameRow(kSeedGroup, "Store the current frame# as the start seed frame"),
    {ParamAttribute(kEndSourceSlot), "enauto", "Unchanged|Automatic|Given|Input|Main", PhaseControl::Choice,
     "Ending Auto", "0",
     "Source of the end seed frame number. Given: on this panel. Main: from the main Solver panel checkbox",
     kSeedGroup},
    {ParamAttribute(kSeedStopSlot), "stop", "0 2000000000", PhaseControl::FrameSpinner, "End Frame", "0",
     "End seed frame in the region to be solved", kSeedGroup},
    SetOutFrameRow(kSeedGroup, "Store the current frame# as the end seed frame"),
    {ParamAttribute(kWeightModeSlot), "weimd", "-1=Unchanged|0=Given|1=Main", PhaseControl::Choice, "Weight Mode", "0",
     "What weight to use: unchanged(input), given here, or solver panel", kSeedGroup},
    {ParamAttribute(kWeightSlot), "weight", "0 10 0.01", PhaseControl::FloatSpinner, "Weight", "0",
     "Object's weight in the solve, subject to weight mode", kSeedGroup},
    {ParamAttribute(kTransitionModeSlot), "trmd", "-1=Unchanged|0=Given|1=Main", PhaseControl::Choice, "Trans. Mode",
     "0", "What transition value to use: unchanged(input), given here, or from solver panel", kSeedGroup},
    {ParamAttribute(kTransitionSlot), "transition", "0 100", PhaseControl::IntSpinner, "Transition", "0",
     "Transition value, blending as trackers appear or disappear, subject to the transition mode", kSeedGroup},
    {ParamAttribute(kFarConvertSlot), "nfc", "-1=Unchanged|0=Allow|1=Prohibit|2=Make ZWT|3=Disable|-2=Main",
     PhaseControl::Choice, "No Far Convrt", "0",
     "Permission for the solver to convert marginal trackers from normal to far?", kSeedGroup},
};
constexpr PhaseKindInfo kSeedingInfo{kKindSolverSeeding, "Solver Seeding", "Solver",
                                     "Set solving seeding options for an object", kSeedingParams};
const bool seedingTableNamed = NameKindTable(kSeedingInfo, "solveropt_phase");

// The sources of the seed frames: the start's list has no "Input", so its "Main" is 3; 4 is the end's "Main".
enum SeedFrameSource { kSeedUnchanged = 0, kSeedAutomatic = 1, kSeedGiven = 2, kSeedInput = 3, kSeedMain = 4 };
constexpr int kStartMain = 3;

// Each option is replaced separately, and each has a setting that lets the input's answer through.
// A single phase can thus change, say, the weight and leave the seed frames to whatever comes from
// upstream.
class SolverOptPhase final : public SettingsPhase {
 public:
  SolverOptPhase(MrvI& scene, int number) : SettingsPhase(scene, number, kSeedingInfo) {}

  // Every mode starts as "Unchanged", so a new phase has no effect on the solve. The values are
  // still filled in from the active object, so that switching a mode to "Given" starts from the
  // current setting and not from zero.
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    const int active = Focus(Scene()).ActiveObject();
    SetObject(active);
    // With no active object there is no record to read, so the integer settings become 0.
    const auto own = [&](int attribute) { return active >= 0 ? Db(Scene()).GetOr(0, OBJECT, active, attribute) : 0; };
    SetParamInt(kDirectionHintSlot, -1);
    SetParamInt(kStartSourceSlot, kSeedUnchanged);
    SetParamInt(kEndSourceSlot, kSeedUnchanged);
    SetParamInt(kSeedStartSlot, own(OBJ_STARTF));
    SetParamInt(kSeedStopSlot, own(OBJ_ENDF));
    SetParamInt(kWeightModeSlot, -1);
    // Read separately from the others because it is a double and its fallback is 1.0: a fallback
    // of 0 would leave the object without weight in the solve.
    SetParamDouble(kWeightSlot, active >= 0 ? Db(Scene()).GetOr(1.0, OBJECT, active, OBJ_WEIGHT) : 1.0);
    SetParamInt(kTransitionModeSlot, -1);
    SetParamInt(kTransitionSlot, own(OBJ_TRANSIT));
    SetParamInt(kFarConvertSlot, -1);
    SetParamInt(kEffortSlot, -1);
  }
  // A record with ten parameters ends at slot 9, so slot 10 is added and counted as one upgrade on
  // top of the base's own. With eleven or more, only the base's upgrade runs.
  int UpgradeParams() override {
    // Records made before the effort existed.
    if (ParamCount() > kEffortSlot) return KindPhase::UpgradeParams();
    // -1 passes the input's effort through, so a project that is upgraded solves with the same
    // effort as before.
    SetParamInt(kEffortSlot, -1);
    return 1 + KindPhase::UpgradeParams();
  }
  // Keeps the pair of seed frames consistent after an edit, even while their sources are set to
  // something other than "Given".
  void ParamsChanged() override { ClampFrameRange(*this, kSeedStartSlot, kSeedStopSlot); }
  void DoAction(int action) override { SetFrameFromCurrent(action == 0 ? kSeedStartSlot : kSeedStopSlot); }

  // The test is against -1 and not 0, because 0 is a real choice, "Auto", that must override the
  // input's hint.
  int GetObjAutoMode(int obj) const override {
    return Ours(obj) && GetParamInt(kDirectionHintSlot) != -1 ? GetParamInt(kDirectionHintSlot)
                                                              : Input().GetObjAutoMode(obj);
  }
  // As with the direction, 0 is a real choice here: "Normal" turns off a slow effort asked for
  // upstream.
  int GetObjEffort(int obj) const override {
    return Ours(obj) && GetParamInt(kEffortSlot) != -1 ? GetParamInt(kEffortSlot) : Input().GetObjEffort(obj);
  }
  int GetObjAutoBegin(int obj) const override {
    if (!Ours(obj)) return Input().GetObjAutoBegin(obj);
    const int source = GetParamInt(kStartSourceSlot);
    if (source == kSeedUnchanged) return Input().GetObjAutoBegin(obj);
    return source == kSeedAutomatic ? 1 : 0;
  }
  // Goes with GetObjAutoBegin: with source 2 and a start frame of 30, that method answers 0 and
  // this one 30. Objects that aren't this phase's fall through to the base.
  int GetObjStartFrame(int obj) const override {
    // The start's "Main" (3) keeps the input's frame; 4, which no list offers, is the object's own.
    if (Ours(obj) && GetParamInt(kStartSourceSlot) == kSeedGiven) return GetParamInt(kSeedStartSlot);
    if (Ours(obj) && GetParamInt(kStartSourceSlot) == kSeedMain) return Db(Scene()).Get<int>(OBJECT, obj, OBJ_STARTF);
    return KindPhase::GetObjStartFrame(obj);
  }
  int GetObjAutoEnd(int obj) const override {
    if (!Ours(obj)) return Input().GetObjAutoEnd(obj);
    const int source = GetParamInt(kEndSourceSlot);
    if (source == kSeedUnchanged) return Input().GetObjAutoEnd(obj);
    return source == kSeedAutomatic ? 1 : 0;
  }
  // This list has one more entry than the start's, so its values mean different things: 3 is
  // "Input" and falls through to the base, and 4 reads the object's stored end frame. With source
  // 2 and a stop frame of 80, the answer is 80.
  int GetObjEndFrame(int obj) const override {
    if (Ours(obj) && GetParamInt(kEndSourceSlot) == kSeedGiven) return GetParamInt(kSeedStopSlot);
    if (Ours(obj) && GetParamInt(kEndSourceSlot) == kSeedMain) return Db(Scene()).Get<int>(OBJECT, obj, OBJ_ENDF);
    return KindPhase::GetObjEndFrame(obj);
  }
  // Mode 0 gives the panel's weight, mode 1 the one stored for the object, and -1 the input's. The
  // stored weight is read when asked, so later changes to it are picked up.
  double GetObjWeight(int obj) const override {
    if (Ours(obj) && GetParamInt(kWeightModeSlot) == 0) return GetParamDouble(kWeightSlot);
    if (Ours(obj) && GetParamInt(kWeightModeSlot) == 1) return Db(Scene()).Get<double>(OBJECT, obj, OBJ_WEIGHT);
    return Input().GetObjWeight(obj);
  }
  // Follows the same three-way choice as the weight, but with its own mode slot, so the two can
  // come from different sources.
  int GetObjTransit(int obj) const override {
    if (Ours(obj) && GetParamInt(kTransitionModeSlot) == 0) return GetParamInt(kTransitionSlot);
    if (Ours(obj) && GetParamInt(kTransitionModeSlot) == 1) return Db(Scene()).Get<int>(OBJECT, obj, OBJ_TRANSIT);
    return Input().GetObjTransit(obj);
  }
  // An object that isn't this phase's is treated as "Unchanged", which leaves one path to the
  // input for both cases. -2 has to be caught before the last line, where it would pass for
  // "Unchanged". 0 is a real answer, "Allow", hence the test for 0 and above.
  int GetObjNoFarConvert(int obj) const override {
    const int mode = Ours(obj) ? GetParamInt(kFarConvertSlot) : -1;
    if (mode == -2) return Db(Scene()).Get<int>(OBJECT, obj, OBJ_NO_FAR_CONVERT);
    return mode >= 0 ? mode : Input().GetObjNoFarConvert(obj);
  }

 private:
  // Matches the chosen object alone, without its stereo partner, so the two eyes of a pair can be
  // seeded differently. The first test keeps a query for -1 from matching a phase that has no
  // object.
  bool Ours(int obj) const { return obj >= 0 && obj == GetObject(); }
};

#undef MV_RADIO

}  // namespace

// Called once, while the factory builds its table. A settings kind that is missing here can't be
// created, even if its info and parameter table exist.
void AddSettingsKinds(PhaseMakerTable& table) {
  table[kKindSolverMode] = &MakeKind<SolverModePhase>;
  table[kKindFrameRange] = &MakeKind<FrameRangePhase>;
  table[kKindRollingShutter] = &MakeKind<RollShutPhase>;
  table[kKindLensMode] = &MakeKind<LensModePhase>;
  table[kKindSolverSeeding] = &MakeKind<SolverOptPhase>;
}
