// The path-lock kinds: over a range of frames, clear, add or restore an object's lock channels (or a camera's hold),
// make its soft locks hard, and let the solved path serve as the lock path. They answer queries; nothing is computed.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phasekinds/stored_trackers.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"

namespace {

// This is bit 8, just above the eight channel bits 0 to 7 that AxisMask builds, so changing holds
// leaves the axis locks alone and changing path locks leaves the hold alone.
constexpr int kHoldBit = 256;

/// The slots of the lock kinds: the mode; for path locks and lock types, whether each channel changes and the frame
/// range, and for Add/Clear Path Locks whether the solved path is copied to the seed; Add/Clear Hold keeps its range
/// right after the mode.
enum LockSlot : int {
  kLockModeSlot = 0,
  // The eight channel slots must stay contiguous and in the order of the lock word's bits.
  // AxisMask and GetObjSoftWeight compute a slot as kLockXSlot plus the axis, so slot 1 is bit 0
  // and slot 8 is bit 7.
  kLockXSlot = 1,
  kLockYSlot = 2,
  kLockZSlot = 3,
  kLockTiltSlot = 4,
  kLockPanSlot = 5,
  kLockRollSlot = 6,
  kLockFovSlot = 7,
  kLockDistanceSlot = 8,
  // The stop slot must directly follow the start slot, because LockPhase stores only the start and
  // reaches the stop as start_ + 1.
  kLockStartSlot = 9,
  kLockStopSlot = 10,
  // This slot has to stay the highest of its kind: UpgradeParams takes a record too short to hold
  // it as one that still needs it filled in.
  kSolveToSeedSlot = 11,
  // These two numbers overlap kLockXSlot and kLockYSlot. That works because a record belongs to
  // one kind, and the hold kind has no channel boxes, so a slot number has meaning only together
  // with its kind.
  kHoldStartSlot = 1,
  kHoldStopSlot = 2
};

#define MV_AXIS(n, key, label, tooltip, group) \
  { ParamAttribute(n), key, "", PhaseControl::CheckBox, label, "0", tooltip, group }
// With the Y axis up, the row labelled Y edits the scene's Z lock and the row labelled Z its Y lock.
#define MV_AXES(group, ySlot, yKey, zSlot, zKey)                                                                      \
  MV_AXIS(kLockXSlot, "xpos", "X Axis", "Suppress or reintroduce X constraint", group),                               \
      MV_AXIS(ySlot, yKey, "Y Axis", "Suppress or reintroduce Y constraint", group),                                  \
      MV_AXIS(zSlot, zKey, "Z Axis", "Suppress or reintroduce Z constraint", group),                                  \
      MV_AXIS(kLockTiltSlot, "tilt", "Tilt Axis", "Suppress or reintroduce TILT constraint", group),                  \
      MV_AXIS(kLockPanSlot, "pan", "Pan Axis", "Suppress or reintroduce PAN constraint", group),                      \
      MV_AXIS(kLockRollSlot, "roll", "Roll Axis", "Suppress or reintroduce ROLL constraint", group),                  \
      MV_AXIS(kLockFovSlot, "fov", "FOV", "Suppress or reintroduce FOV constraint. CAMERAS only!", group),            \
      MV_AXIS(kLockDistanceSlot, "distance", "Object Distance", "Suppress or reintroduce object distance constraint", \
              group)

constexpr std::string_view kPathLockGroup = "Change Path Lock Phase";
#define MV_PATH_LOCK_ROWS(ySlot, yKey, zSlot, zKey)                                                                  \
  {A_PHASE_OBJECT, "object", "both", PhaseControl::ObjectChooser, "Object", "0", "Change path locks on this object", \
   kPathLockGroup},                                                                                                  \
      {ParamAttribute(kLockModeSlot),                                                                                \
       "mode",                                                                                                       \
       "0=Clear|Add|Restore",                                                                                        \
       PhaseControl::Choice,                                                                                         \
       "Mode",                                                                                                       \
       "1",                                                                                                          \
       "What to do to the path locks. If restoring, they come from the overall scene",                               \
       kPathLockGroup},                                                                                              \
      MV_FRAME_REGION_ROWS(kLockStartSlot, kLockStopSlot, kPathLockGroup),                                           \
      MV_AXIS(kSolveToSeedSlot, "solve2seed", "Solve to Seed",                                                       \
              "Copy the solved path to the seed path for these frames, to serve as the lock path", kPathLockGroup),  \
      MV_AXES(kPathLockGroup, ySlot, yKey, zSlot, zKey)
// The slot and its key are passed as a pair, so both tables bind "ypos" to slot 2 and "zpos" to
// slot 3. A stored value therefore keeps its channel when the axis mode changes; just the row
// order and labels differ.
constexpr PhaseParamDesc kPathLockParams[] = {MV_PATH_LOCK_ROWS(kLockYSlot, "ypos", kLockZSlot, "zpos")};
constexpr PhaseParamDesc kPathLockYUpParams[] = {MV_PATH_LOCK_ROWS(kLockZSlot, "zpos", kLockYSlot, "ypos")};
#undef MV_PATH_LOCK_ROWS

constexpr std::string_view kLockTypeGroup = "Path Lock Type Phase";
#define MV_LOCK_TYPE_ROWS(ySlot, yKey, zSlot, zKey)                                                                  \
  {A_PHASE_OBJECT, "object", "both", PhaseControl::ObjectChooser, "Object", "0", "Change path locks on this object", \
   kLockTypeGroup},                                                                                                  \
      {ParamAttribute(kLockModeSlot),                                                                                \
       "mode",                                                                                                       \
       "0=Make Hard Lock|Restore",                                                                                   \
       PhaseControl::Choice,                                                                                         \
       "Mode",                                                                                                       \
       "0",                                                                                                          \
       "What to do to the path locks. Either force them to be hard, or if being restored, they are restored to "     \
       "what is called for from the Solver Locking panel.",                                                          \
       kLockTypeGroup},                                                                                              \
      MV_FRAME_REGION_ROWS(kLockStartSlot, kLockStopSlot, kLockTypeGroup),                                           \
      MV_AXES(kLockTypeGroup, ySlot, yKey, zSlot, zKey)
constexpr PhaseParamDesc kLockTypeParams[] = {MV_LOCK_TYPE_ROWS(kLockYSlot, "ypos", kLockZSlot, "zpos")};
constexpr PhaseParamDesc kLockTypeYUpParams[] = {MV_LOCK_TYPE_ROWS(kLockZSlot, "zpos", kLockYSlot, "ypos")};
#undef MV_LOCK_TYPE_ROWS

constexpr std::string_view kHoldGroup = "Hold Adjustment Phase";
constexpr PhaseParamDesc kHoldParams[] = {
    CameraRow("Change the hold channel of this camera", kHoldGroup),
    {ParamAttribute(kLockModeSlot), "mode", "0=Clear|Add|Restore", PhaseControl::Choice, "Mode", "1",
     "Add to, or clear, holds over the specified frames. Restore sets the hold channel to the main scene's version.",
     kHoldGroup},
    MV_FRAME_REGION_ROWS(kHoldStartSlot, kHoldStopSlot, kHoldGroup),
};

#undef MV_AXES
#undef MV_AXIS

constexpr PhaseKindInfo kPathLockInfo{
    kKindPathLock, "Add/Clear Path Locks", "Solver",
    "Changes path locks on an object, either as a whole or in a specified frame range.", kPathLockParams};
// The variable exists for its initialiser, which makes the naming call run during static
// initialisation. The same pattern serves the other two kinds below.
const bool pathLockTableNamed = NameKindTable(kPathLockInfo, "chgpathlock_phase");
constexpr PhaseKindInfo kLockTypeInfo{kKindPathLockType, "Path Lock Type", "Solver",
                                      "Changes path locks on an object to hard locks, or restores them to the type "
                                      "given from the main Solver Locking panel.",
                                      kLockTypeParams};
const bool lockTypeTableNamed = NameKindTable(kLockTypeInfo, "pathlocktypephase");
constexpr PhaseKindInfo kHoldInfo{kKindHold, "Add/Clear hold", "Solver",
                                  "Adds, removes, or reintroduces hold frame ranges on an camera", kHoldParams};
const bool holdTableNamed = NameKindTable(kHoldInfo, "holdadj_phase");

// What the three share: the object, a mode, a frame range and the names of the modes.
class LockPhase : public CoordinatePhase {
 public:
  // The position of a name in modeNames is the mode number it describes, so the list must follow
  // the order of the choices in the kind's Mode row.
  LockPhase(MrvI& scene, int number, const PhaseKindInfo& info, int startParam, std::vector<std::string_view> modeNames)
      : CoordinatePhase(scene, number, info), start_(startParam), modeNames_(std::move(modeNames)) {}

  // The kind's own name until the phase has a record; then its mode's, and none for a mode the kind doesn't have.
  std::string KindName() const override {
    if (Number() < 0) return KindPhase::KindName();
    const int mode = GetParamInt(kLockModeSlot);
    // Both bounds are needed because the mode comes from a stored parameter. Mode 2, for example,
    // names Restore for path locks and holds, but gives an empty string for the lock type kind,
    // which has two names.
    return mode >= 0 && mode < int(modeNames_.size()) ? std::string(modeNames_[mode]) : std::string();
  }
  // Action 0 stores the current frame as the start of the range, and any other action stores it as
  // the stop.
  void DoAction(int action) override { SetFrameFromCurrent(action ? start_ + 1 : start_); }
  void ParamsChanged() override { ClampFrameRange(*this, start_, start_ + 1); }

  int ObjAnySoftLock(int obj) const override {
    if (obj != GetObject()) return Input().ObjAnySoftLock(obj);
    // The summary is taken over this phase, not its input, so that locks added or cleared here
    // count in the answer.
    return SummariseSoftLocks(*this, obj);
  }

 protected:
  // The default range is the whole shot the object belongs to. An end that the database can't
  // supply becomes 0.
  void DefaultRange(int obj) {
    const int shot = Objects(Scene()).GetObjShot(obj);
    SetParamInt(start_, Db(Scene()).GetOr(0, SHOT, shot, SHOT_START));
    SetParamInt(start_ + 1, Db(Scene()).GetOr(0, SHOT, shot, SHOT_END));
  }
  // Both ends are inclusive: a start and stop of 10 cover the single frame 10, and a start later
  // than the stop covers nothing. Objects other than the chosen one are outside at every frame.
  bool InRange(int obj, int frame) const {
    return obj == GetObject() && frame >= GetParamInt(start_) && frame <= GetParamInt(start_ + 1);
  }
  int AxisMask() const {
    int mask = 0;
    // With the X, Y and Z boxes ticked and the rest clear, slots 1 to 3 set bits 0 to 2 and the
    // mask is 7.
    for (int axis = 0; axis < 8; ++axis) {
      if (GetParamInt(kLockXSlot + axis)) mask |= 1 << axis;
    }
    return mask;
  }
  // The lock word with the bits of `mask` cleared, added, or taken from the regular scene.
  int Changed(int obj, int frame, int mask) const {
    // The starting word is the input's, so the bits outside the mask keep whatever earlier phases
    // made of them. Take an input word of 5, a mask of 3 and a scene word of 2: clearing gives 4,
    // adding gives 7, and restoring gives 4 | 2 = 6.
    const int word = Input().GetObjSoftLock(obj, frame);
    switch (GetParamInt(kLockModeSlot)) {
      case 0: return word & ~mask;
      case 1: return word | mask;
      case 2: return (word & ~mask) | (LeafPhase(Scene()).GetObjSoftLock(obj, frame) & mask);
      // A mode outside the three choices changes nothing, which matches KindName giving it no
      // name.
      default: return word;
    }
  }

 private:
  // This is a slot number, not a frame; the frames themselves are read from the record at each
  // query.
  int start_;
  std::vector<std::string_view> modeNames_;  // the kind's name for each mode
};

class ChgPathLockPhase final : public LockPhase {
 public:
  ChgPathLockPhase(MrvI& scene, int number)
      : LockPhase(scene, number, kPathLockInfo, kLockStartSlot,
                  {"Clear Path Locks", "Add Path Locks", "Restore Path Locks"}) {}

  std::span<const PhaseParamDesc> ParamTable(int axisMode) const override {
    return axisMode != 0 ? std::span<const PhaseParamDesc>(kPathLockYUpParams) : kPathLockParams;
  }

  void SetDefaults() override {
    KindPhase::SetDefaults();
    // A negative number means the phase has no record, so there is nowhere to put the values
    // below.
    if (Number() < 0) return;
    // A negative answer, meaning no active object, becomes object 0, so the record always starts
    // with a usable index.
    const int obj = std::max(Focus(Scene()).ActiveObject(), 0);
    SetObject(obj);
    SetParamInt(kLockModeSlot, 1);
    // Position channels X, Y and Z start ticked, while the angles, field of view and distance
    // start clear, giving a first mask of 7.
    for (int slot = kLockXSlot; slot <= kLockDistanceSlot; ++slot) SetParamInt(slot, slot <= kLockZSlot ? 1 : 0);
    DefaultRange(obj);
    SetParamInt(kSolveToSeedSlot, 0);
  }
  int UpgradeParams() override {
    // Slot 11 exists once there are at least 12 parameters. A record with 11 gets the slot set to
    // 0, so its seed path is answered as before, and the 1 returned reports the change.
    if (ParamCount() > kSolveToSeedSlot) return 0;
    SetParamInt(kSolveToSeedSlot, 0);
    return 1;
  }
  int GetObjSoftLock(int obj, int frame) const override {
    return InRange(obj, frame) ? Changed(obj, frame, AxisMask()) : Input().GetObjSoftLock(obj, frame);
  }
  int GetObjHex(int obj, int frame, HexKey& key, PathKind which) const override {
    // Requests for the solved or displayed path skip the substitution below, which concerns the
    // path used for locking.
    if (which == PATH_SOLVED || which == PATH_DISPLAYED) return KindPhase::GetObjHex(obj, frame, key, which);
    // The current path counts as the solved one while the object has a path. Without one, the
    // request goes on and is treated like a request for the seed.
    if (which == PATH_CURRENT && HasObjPath(obj, false)) return KindPhase::GetObjHex(obj, frame, key, which);
    const int mode = GetParamInt(kLockModeSlot);
    // Clearing locks needs no lock path, so mode 0 leaves the seed alone. With Add, the box ticked
    // and a range of 10 to 20, a seed request at frame 15 gets the solved key, while one at frame
    // 25 gets the input's seed. Restore takes the seed from the regular scene instead.
    if (InRange(obj, frame) && mode != 0 && GetParamInt(kSolveToSeedSlot)) {
      if (mode == 2) return LeafPhase(Scene()).GetObjHex(obj, frame, key, PATH_SEED);
      if (mode == 1) return KindPhase::GetObjHex(obj, frame, key, PATH_SOLVED);
    }
    return Input().GetObjHex(obj, frame, key, which);
  }
};

class PathLockTypePhase final : public LockPhase {
 public:
  // Mode 1 means Restore here, whereas it means Add in the other two kinds, so mode numbers can't
  // be carried from one kind to another.
  PathLockTypePhase(MrvI& scene, int number)
      : LockPhase(scene, number, kLockTypeInfo, kLockStartSlot, {"To Hard Locks", "Restore Lock Type"}) {}

  std::span<const PhaseParamDesc> ParamTable(int axisMode) const override {
    return axisMode != 0 ? std::span<const PhaseParamDesc>(kLockTypeYUpParams) : kLockTypeParams;
  }

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    const int obj = std::max(Focus(Scene()).ActiveObject(), 0);
    SetObject(obj);
    SetParamInt(kLockModeSlot, 0);
    for (int slot = kLockXSlot; slot <= kLockDistanceSlot; ++slot) SetParamInt(slot, slot <= kLockZSlot ? 1 : 0);
    DefaultRange(obj);
  }
  // This flag goes with the GetObjSoftWeight override below: the weights are the channel that this
  // kind answers for itself.
  int OwnChannelFlags() const override { return kOwnSoftWeights; }
  // It changes how hard the locks are, not which frames are locked: the summary is the input's.
  int ObjAnySoftLock(int obj) const override { return Input().ObjAnySoftLock(obj); }
  double GetObjSoftWeight(int axis, int obj, int frame) const override {
    // The axis is checked before it is used to form a slot number. Axis 8 would otherwise read
    // slot 9, the start frame, and take a non-zero frame for a ticked box.
    if (InRange(obj, frame) && axis >= 0 && axis < 8 && GetParamInt(kLockXSlot + axis)) {
      // A weight of 0 is what makes a lock hard. Any other mode restores the scene's weight with
      // negative values raised to 0, so a scene weight of -1 also comes back as 0; the input's
      // weight further down is passed on without that limit.
      return GetParamInt(kLockModeSlot) == 0 ? 0 : std::max(0.0, LeafPhase(Scene()).GetObjSoftWeight(axis, obj, frame));
    }
    return Input().GetObjSoftWeight(axis, obj, frame);
  }
};

class HoldAdjPhase final : public LockPhase {
 public:
  HoldAdjPhase(MrvI& scene, int number)
      : LockPhase(scene, number, kHoldInfo, kHoldStartSlot, {"Clear hold", "Add hold", "Restore Hold"}) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    // Holds belong to cameras, so the default climbs from the active object to its topmost parent.
    // The range must then come from that same camera, not from the object that was active.
    const int camera = TopParentObject(Scene(), std::max(Focus(Scene()).ActiveObject(), 0));
    SetObject(camera);
    SetParamInt(kLockModeSlot, 1);
    DefaultRange(camera);
  }
  int GetObjSoftLock(int obj, int frame) const override {
    // The mask is the hold bit alone, whatever the axis locks are: adding to a word of 7 gives
    // 263, and clearing 263 gives 7 again.
    return InRange(obj, frame) ? Changed(obj, frame, kHoldBit) : Input().GetObjSoftLock(obj, frame);
  }
};

}  // namespace

void AddLockKinds(PhaseMakerTable& table) {
  // The table receives the address of a maker for each kind, so registering builds no phase. A new
  // lock kind needs its own entry here, under the same kind number as in its PhaseKindInfo.
  table[kKindPathLock] = &MakeKind<ChgPathLockPhase>;
  table[kKindPathLockType] = &MakeKind<PathLockTypePhase>;
  table[kKindHold] = &MakeKind<HoldAdjPhase>;
}
