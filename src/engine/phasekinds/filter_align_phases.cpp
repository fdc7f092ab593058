// Filter and Align: the phase that smooths an object's path, distance and field of view as its input presents them,
// and the one that re-runs the solver over its input with only its object in a refine mode, to align it to its
// constraints.
#include <algorithm>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phasekinds/stored_trackers.h"
#include "engine/solve/crank_solve.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_focus.h"

namespace {

constexpr std::string_view kFilterGroup = "Filter Phase";
/// Filter's slots: whether each path channel is filtered (x, y, z, tilt, pan, roll, in the key's order), the distance
/// and the field of view; whether only the frame range is, and its frames; the frequency and the strength, animated,
/// and whether each of them is this phase's.
enum FilterSlot : int {
  // The six path slots must stay adjacent and in this order: KindName loops over them, and
  // GetObjFilterCtl turns each slot's offset from kFilterXSlot into a bit position. SetDefaults
  // also relies on the distance, field of view and range slots following straight after them.
  kFilterXSlot = 0,
  kFilterYSlot = 1,
  kFilterZSlot = 2,
  kFilterTiltSlot = 3,
  kFilterPanSlot = 4,
  kFilterRollSlot = 5,
  kFilterDistanceSlot = 6,
  kFilterFovSlot = 7,
  kFilterRangeSlot = 8,
  kFilterStartSlot = 9,
  kFilterStopSlot = 10,
  // UpgradeParams recognises a phase without these last four slots by its parameter count, so
  // inserting or renumbering slots breaks that test.
  kFrequencySlot = 11,
  kOwnFrequencySlot = 12,
  kStrengthSlot = 13,
  kOwnStrengthSlot = 14
};

// Builds a check box row: the third field, which holds the limits in the spinner rows, stays
// empty, and the default value is given as text.
#define MV_CHANNEL(n, key, label, tooltip, value) \
  { ParamAttribute(n), key, "", PhaseControl::CheckBox, label, value, tooltip, kFilterGroup }
// With the Y axis up, the row labelled Y filters the scene's Z channel and the row labelled Z its Y channel.
#define MV_FILTER_ROWS(ySlot, yKey, zSlot, zKey)                                                         \
  ObjectRow("both", "Filter this object", kFilterGroup),                                                 \
      {ParamAttribute(kFrequencySlot),                                                                   \
       "frequency",                                                                                      \
       "0 50 0.1",                                                                                       \
       PhaseControl::FloatSpinner,                                                                       \
       "Frequency",                                                                                      \
       "5",                                                                                              \
       "Filtering frequency, lower is smoother but causes more sliding.",                                \
       kFilterGroup},                                                                                    \
      MV_CHANNEL(kOwnFrequencySlot, "setFrequency", "Use this frequency",                                \
                 "Whether this phase's frequency curve is used, or the incoming one.", "1"),             \
      {ParamAttribute(kStrengthSlot),                                                                    \
       "strength",                                                                                       \
       "0 1.0 0.01",                                                                                     \
       PhaseControl::FloatSpinner,                                                                       \
       "Strength",                                                                                       \
       "1",                                                                                              \
       "Filtering strength, degree to which the filtering is applied.",                                  \
       kFilterGroup},                                                                                    \
      MV_CHANNEL(kOwnStrengthSlot, "setStrength", "Use this strength",                                   \
                 "Whether this phase's strength curve is used, or the incoming one.", "1"),              \
      MV_CHANNEL(kFilterXSlot, "xpos", "X Axis", "If checked, the X axis is filtered.", "0"),            \
      MV_CHANNEL(ySlot, yKey, "Y Axis", "If checked, the Y axis is filtered.", "0"),                     \
      MV_CHANNEL(zSlot, zKey, "Z Axis", "If checked, the Z axis is filtered.", "0"),                     \
      MV_CHANNEL(kFilterPanSlot, "pan", "Pan Axis", "If checked, the PAN axis is filtered.", "0"),       \
      MV_CHANNEL(kFilterTiltSlot, "tilt", "Tilt Axis", "If checked, the TILT axis is filtered.", "0"),   \
      MV_CHANNEL(kFilterRollSlot, "roll", "Roll Axis", "If checked, the ROLL axis is filtered.", "0"),   \
      MV_CHANNEL(kFilterDistanceSlot, "dist", "Distance",                                                \
                 "If checked, the object/camera or camera/origin distance is filtered.", "0"),           \
      MV_CHANNEL(kFilterFovSlot, "fov", "FOV", "If checked, the FOV is filtered.", "0"),                 \
      MV_CHANNEL(kFilterRangeSlot, "this", "Use this frame range:",                                      \
                 "If checked, the frame range given here is filtered, otherwise, the whole shot.", "0"), \
      SetInFrameRow(kFilterGroup), {ParamAttribute(kFilterStartSlot),                                    \
                                    "start",                                                             \
                                    "0 2000000000",                                                      \
                                    PhaseControl::FrameSpinner,                                          \
                                    "First Frame",                                                       \
                                    "0",                                                                 \
                                    "First frame# of the range to be filtered",                          \
                                    kFilterGroup},                                                       \
      {ParamAttribute(kFilterStopSlot),                                                                  \
       "stop",                                                                                           \
       "0 2000000000",                                                                                   \
       PhaseControl::FrameSpinner,                                                                       \
       "Last Frame",                                                                                     \
       "0",                                                                                              \
       "Last frame# of the range to be filtered",                                                        \
       kFilterGroup},                                                                                    \
      SetOutFrameRow(kFilterGroup)
// The two tables differ only in which slot the rows labelled Y and Z carry. Each key stays with
// its own slot, "ypos" with kFilterYSlot and "zpos" with kFilterZSlot, so switching the axis mode
// relabels the check boxes without changing what a stored value means.
constexpr PhaseParamDesc kFilterParams[] = {MV_FILTER_ROWS(kFilterYSlot, "ypos", kFilterZSlot, "zpos")};
constexpr PhaseParamDesc kFilterYUpParams[] = {MV_FILTER_ROWS(kFilterZSlot, "zpos", kFilterYSlot, "ypos")};
#undef MV_FILTER_ROWS
#undef MV_CHANNEL
constexpr PhaseKindInfo kFilterInfo{kKindFilter, "Filter Path/Dist/FOV", "Edit",
                                    "Filters an object's path, distance from camera, or FOV", kFilterParams};
// The call sits in an initialiser so that it runs during static initialisation, with nobody having
// to call it; the bool just gives the initialiser something to set.
const bool filterTableNamed = NameKindTable(kFilterInfo, "filterphase_ui");

// Holds the filter settings and also answers the filter queries about them. Validate starts the
// filtering, and the GetObjFilter overrides supply the channels, frequency and strength from this
// phase's parameters, or from the input where this phase does not own the value.
class FilterPhase final : public CoordinatePhase {
 public:
  FilterPhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kFilterInfo) {}

  // Any nonzero axis mode selects the Y-up rows. The returned span views a constant array with
  // static lifetime, so callers may keep it.
  std::span<const PhaseParamDesc> ParamTable(int axisMode) const override {
    return axisMode != 0 ? std::span<const PhaseParamDesc>(kFilterYUpParams) : kFilterParams;
  }

  // Builds the name from what is ticked: X and FOV on give "Filter Path, FOV", and nothing on
  // gives "Filter (nothing!)". The six path channels share the one word "Path". A negative number
  // gets the base class's name, before any parameter is read.
  std::string KindName() const override {
    if (Number() < 0) return KindPhase::KindName();
    std::string items;
    const auto add = [&](std::string_view item) { items += (items.empty() ? "" : ", ") + std::string(item); };
    bool path = false;
    for (int slot = kFilterXSlot; slot <= kFilterRollSlot; ++slot) path = path || GetParamInt(slot);
    if (path) add("Path");
    if (GetParamInt(kFilterDistanceSlot)) add("Distance");
    if (GetParamInt(kFilterFovSlot)) add("FOV");
    return "Filter " + (items.empty() ? std::string("(nothing!)") : items);
  }
  // The base defaults go in first, so the values set here replace them. A phase with a negative
  // number stops after the base step and gets no object or shot range.
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    // A negative active object is turned into object 0, so the shot lookup below never receives a
    // negative index.
    const int obj = std::max(Focus(Scene()).ActiveObject(), 0);
    SetObject(obj);
    // Turns on slots 0 to 5, the path channels, and turns off 6 to 8: distance, field of view and
    // the frame range. This overrides the "0" that the rows give for the path channels, so a new
    // phase filters the whole path.
    for (int slot = kFilterXSlot; slot <= kFilterRangeSlot; ++slot) SetParamInt(slot, slot <= kFilterRollSlot ? 1 : 0);
    // The range is filled from the object's shot even though its check box starts off, so ticking
    // the box begins with the full shot rather than frames 0 to 0.
    const int shot = Objects(Scene()).GetObjShot(obj);
    SetParamInt(kFilterStartSlot, GetShotStart(shot));
    SetParamInt(kFilterStopSlot, GetShotEnd(shot));
    MakeParamAnimated(kFrequencySlot, 5);
    SetParamInt(kOwnFrequencySlot, 1);
    MakeParamAnimated(kStrengthSlot, 1);
    SetParamInt(kOwnStrengthSlot, 1);
  }
  // Adds the frequency and strength slots to a phase stored without them, and returns 1 if it did
  // so, 0 if nothing was needed. With 11 parameters, slots 0 to 10, the test 11 > 14 fails and the
  // four are written.
  int UpgradeParams() override {
    if (ParamCount() > kOwnStrengthSlot) return 0;
    MakeParamAnimated(kFrequencySlot, 5);
    // Ownership is off here, unlike in SetDefaults, so an upgraded phase keeps passing on the
    // incoming frequency and strength instead of switching to 5 and 1.
    SetParamInt(kOwnFrequencySlot, 0);
    MakeParamAnimated(kStrengthSlot, 1);
    SetParamInt(kOwnStrengthSlot, 0);
    return 1;
  }
  // Action 0 sets the first frame of the range, and a nonzero action the last.
  void DoAction(int action) override { SetFrameFromCurrent(action ? kFilterStopSlot : kFilterStartSlot); }
  void ParamsChanged() override { ClampFrameRange(*this, kFilterStartSlot, kFilterStopSlot); }

  // Packs the check boxes into a bit mask, whichever object is asked about. X, Y, Z, tilt, pan and
  // roll give 1, 2, 4, 8, 16 and 32, so the defaults give 63, and X with distance gives 1 + 128 =
  // 129.
  int GetObjFilterCtl(int) const override {
    int bits = 0;
    for (int slot = kFilterXSlot; slot <= kFilterRollSlot; ++slot)
      bits |= GetParamInt(slot) ? 1 << (slot - kFilterXSlot) : 0;
    // Field of view is 64 and distance 128, the reverse of their slot order (7 and 6), so the loop
    // above cannot simply be extended to cover them.
    if (GetParamInt(kFilterFovSlot)) bits |= 64;
    if (GetParamInt(kFilterDistanceSlot)) bits |= 128;
    return bits;
  }
  // The phase's own curve is read at the given frame only for its own object and only when
  // "setFrequency" is on. Other objects, and a phase with the box off, get the input's value.
  // GetObjFilterStrength follows the same pattern with its own check box.
  double GetObjFilterFreq(int obj, int frame) const override {
    return obj == GetObject() && GetParamInt(kOwnFrequencySlot) ? GetParamAt(kFrequencySlot, frame)
                                                                : Input().GetObjFilterFreq(obj, frame);
  }
  double GetObjFilterStrength(int obj, int frame) const override {
    return obj == GetObject() && GetParamInt(kOwnStrengthSlot) ? GetParamAt(kStrengthSlot, frame)
                                                               : Input().GetObjFilterStrength(obj, frame);
  }

  bool Validate() override {
    const int obj = GetObject();
    if (obj < 0) return false;
    // With the range box off, -1 is passed for both ends in place of frame numbers, and the stored
    // start and stop are ignored.
    const bool range = GetParamInt(kFilterRangeSlot) != 0;
    // GetObjFilterCtl gives the channels of this phase's own parameters, so the path filter moves on to the distance
    // alone when no path channel is on, and the camera's field of view is filtered only when "fov" is.
    FilterObj(obj, range ? GetParamInt(kFilterStartSlot) : -1, range ? GetParamInt(kFilterStopSlot) : -1);
    return true;
  }
};

// Align.

/// Align's slot: whether the constraints are enforced.
enum AlignSlot : int { kEnforceSlot = 0 };

constexpr PhaseParamDesc kAlignParams[] = {
    ObjectRow("both", "Align this object (and maybe its stereo twin)", "Align Phase"),
    CheckBoxRow(kEnforceSlot, "enforce", "Enforce", "Enforce constraints, rather than trying solely to match them.",
                "Align Phase"),
};
constexpr PhaseKindInfo kAlignInfo{
    kKindAlign, "Align", "Solver",
    "Align object, based on tracker and object constraints. Selected object(s) change to 'Refine' mode.", kAlignParams};
const bool alignTableNamed = NameKindTable(kAlignInfo, "align_phase");

// Runs the solver with itself as the scene being solved, so its overrides decide what the solver
// sees. Validate raises running_ for the length of the solve, and GetObjSolveMode uses that flag
// to leave out the objects that are not being aligned.
class AlignPhase final : public KindPhase {
 public:
  AlignPhase(MrvI& scene, int number) : KindPhase(scene, number, kAlignInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(std::max(Focus(Scene()).ActiveObject(), 0));
    SetParamInt(kEnforceSlot, 0);
  }
  // Codes 1 to 8 and those from 100 up are refused, the rest accepted: 0 and 9 give true, 8 and
  // 100 give false.
  bool SolveOption(int code) const override {
    if (code >= 1 && code <= 8) return false;
    return code < 100;
  }
  int GetSceneConstrain() const override { return 1; }
  // The chosen object and its stereo twin report a refine mode whether or not a solve is running.
  // The tripod modes become refine tripod, and any other mode, even a disabled one, becomes plain
  // refine.
  int GetObjSolveMode(int obj) const override {
    const int object = GetObject();
    // The check for object >= 0 comes before the twin lookup, so the input is never asked for the
    // opposite of a negative object.
    if (obj == object || (object >= 0 && obj == Input().GetObjOpposite(object))) {
      const int mode = Input().GetObjSolveMode(obj);
      return mode == SOLVEMD_TRIPOD || mode == SOLVEMD_REFINE_TRIPOD ? SOLVEMD_REFINE_TRIPOD : SOLVEMD_REFINE;
    }
    // The remaining objects are disabled only during this phase's own solve. Afterwards they show
    // the input's mode again, so later readers do not find them switched off.
    return running_ ? SOLVEMD_DISABLED : Input().GetObjSolveMode(obj);
  }
  bool Validate() override {
    // Must be set before the next line, because both ReadCrankOptions and SolvePhase are handed
    // this phase and can ask it for solve modes. It is cleared before returning so that the
    // disabled modes do not outlast the solve.
    running_ = true;
    const bool solved = SolvePhase(*this, ReadCrankOptions(*this));
    running_ = false;
    return solved;
  }

 private:
  bool running_ = false;
};

}  // namespace

// The phase classes are local to this file, so this function is how the rest of the program gets
// their makers. Each is stored under the same kind number that its PhaseKindInfo carries, and the
// two must agree.
void AddFilterAlignKinds(PhaseMakerTable& table) {
  table[kKindFilter] = &MakeKind<FilterPhase>;
  table[kKindAlign] = &MakeKind<AlignPhase>;
}
