// The path-editing kinds. Over a range of frames, blending in and out: Linearize Path moves an object's positions onto
// the straight line that best fits them, Flatten Path holds them at one point, both keeping the rotation; Flatten FOV
// holds a camera's field of view at one value. Set Path 1f sets chosen channels of one frame's pose, or carries the
// whole scene there. Transform Scene moves, turns and scales an object and what it carries.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phasekinds/stored_trackers.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"

namespace {

/// The parameter slots that the range-editing kinds share: the frame range and the blend ramps at its ends.
enum RangeSlot : int { kStartSlot = 0, kStopSlot = 1, kBlendInSlot = 2, kBlendOutSlot = 3 };

constexpr std::string_view kLinearGroup = "Linear Path Phase";
// The two ramp lengths are whole frames from 0 to 100, read by BlendWeight. The slots are the
// shared RangeSlot numbers, which is what lets the RangeEditPhase code serve this table and the
// two Flatten tables alike.
constexpr PhaseParamDesc kLinearParams[] = {
    ObjectRow("both", "Change the path of this object", kLinearGroup),
    MV_FRAME_REGION_ROWS(kStartSlot, kStopSlot, kLinearGroup),
    {ParamAttribute(kBlendInSlot), "blendIn", "0 100", PhaseControl::IntSpinner, "Blend at In", "0",
     "Number of blending transition frames at the 'in' point. Set to zero for no blend.", kLinearGroup},
    {ParamAttribute(kBlendOutSlot), "blendOut", "0 100", PhaseControl::IntSpinner, "Blend at Out", "0",
     "Number of blending transition frames at the 'out' point. Set to zero for no blend.", kLinearGroup},
};
constexpr PhaseKindInfo kLinearInfo{kKindLinearizePath, "Linearize Path", "Edit",
                                    "Linearize a portion of the path of an object", kLinearParams};
// The bool is not read in this file; it is there so that its initializer makes the naming call.
const bool linearTableNamed = NameKindTable(kLinearInfo, "linearpath_phase");

/// The channel flags of a key whose position was set here: x, y and z linear and keyed.
int32_t PositionKeyFlags(int32_t flags) {
  // Channels 0 to 2 are x, y and z. The flags of tilt, pan and roll pass through untouched, so a
  // rotation that was unkeyed stays unkeyed when its position becomes a key.
  for (int c = 0; c < 3; ++c) flags = (flags | HexKey::LinearBit(c)) & ~HexKey::UnkeyedBit(c);
  return flags;
}

// What the range-editing kinds share: an object, a frame range cut to its shot, and blend ramps at both ends.
class RangeEditPhase : public CoordinatePhase {
 public:
  using CoordinatePhase::CoordinatePhase;

  // Action 0 stores the current frame as the start of the range; any other action stores it as the
  // stop.
  void DoAction(int action) override { SetFrameFromCurrent(action == 0 ? kStartSlot : kStopSlot); }
  // Runs after an edit, so that the stored start and stop are brought into order. Validate still
  // cuts the range to the shot, because the input's shot can change without an edit here.
  void ParamsChanged() override { ClampFrameRange(*this, kStartSlot, kStopSlot); }

 protected:
  /// The object, the range from the active shot, and ramps of three frames.
  void DefaultRange(int obj) {
    SetObject(obj);
    // The shot is that of the active object, even when `obj` is something else, such as the camera
    // above it in Flatten FOV. With no active object, object 0 stands in, so the lookup does not
    // get a negative index.
    const int shot = Objects(Scene()).GetObjShot(std::max(Focus(Scene()).ActiveObject(), 0));
    SetParamInt(kStartSlot, Db(Scene()).GetOr(0, SHOT, shot, SHOT_START));
    SetParamInt(kStopSlot, Db(Scene()).GetOr(0, SHOT, shot, SHOT_END));
    SetParamInt(kBlendInSlot, 3);
    SetParamInt(kBlendOutSlot, 3);
  }
  /// The stored range cut to the frames of the object's shot as the input presents them; empty when last < first.
  std::pair<int, int> WorkingRange(int obj) const {
    // The larger start and the smaller stop: a stored 10 to 200 in a shot of 0 to 149 gives 10 to
    // 149. A stored 160 to 200 in the same shot gives 160 to 149, which is empty, and loops from
    // first to last then do nothing. The stored slots themselves are not changed.
    const int shot = Objects(Scene()).GetObjShot(obj);
    return {std::max(GetParamInt(kStartSlot), Input().GetShotStart(shot)),
            std::min(GetParamInt(kStopSlot), Input().GetShotEnd(shot))};
  }
  /// How much of the change frame f takes: a ramp of the blend-in slot's frames in and the blend-out slot's out; the
  /// in-ramp wins where they overlap.
  double BlendWeight(int f, int first, int last) const {
    // The divisor is one more than the ramp length, so the weight is above 0 on the first frame
    // and reaches 1 just after the ramp. For frames 10 to 30 with ramps of 3, frames 10, 11 and 12
    // take 1/4, 2/4 and 3/4, frame 13 takes 1, and frames 28, 29 and 30 take 3/4, 2/4 and 1/4.
    const int blendIn = GetParamInt(kBlendInSlot), blendOut = GetParamInt(kBlendOutSlot);
    // A ramp length of 0 makes this test false for every frame of the range, so the division is
    // skipped and the change is full at once. In a range of three frames with both ramps at 3, all
    // frames fall in the in-ramp and get 1/4, 2/4 and 3/4; the out-ramp does not apply.
    if (f - first < blendIn) return double(f - first + 1) / (blendIn + 1);
    if (last - f < blendOut) return double(last - f + 1) / (blendOut + 1);
    return 1;
  }
  /// Stores the input's key at f moved to `position`, its rotation kept, as a linear key of the solved path.
  void StorePosition(int obj, int f, HexKey key, const Vector& position) {
    // The key is a copy, so the caller's stays as it was read. Tilt, pan and roll travel along
    // unchanged.
    key.x = position.x;
    key.y = position.y;
    key.z = position.z;
    // The status has to be set because the input's value at this frame may have been interpolated,
    // while the stored one must count as a key.
    key.status = KEY_KEYED;
    key.keyTypes = PositionKeyFlags(key.keyTypes);
    SetObjHex(obj, f, key, PATH_SOLVED);
  }
};

// Validate makes two passes over the range: the first collects positions and fits a line to them,
// the second moves each position toward its nearest point on that line. Distances along the line
// are kept, so the object still speeds up and slows down as before.
class LinearPathPhase final : public RangeEditPhase {
 public:
  LinearPathPhase(MrvI& scene, int number) : RangeEditPhase(scene, number, kLinearInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    // A negative number has no record to fill, so the range defaults are left out. With no active
    // object the phase starts on object 0.
    if (Number() >= 0) DefaultRange(std::max(Focus(Scene()).ActiveObject(), 0));
  }

  bool Validate() override {
    const int obj = GetObject();
    // The object is checked before WorkingRange, which looks up the object's shot.
    if (obj < 0) return Fail("Linearize Path with no valid positions");
    const auto [first, last] = WorkingRange(obj);
    std::vector<Vector> points;
    for (int f = first; f <= last; ++f) {
      HexKey key;
      // Frames without a path value are left out, so the fit rests on the frames that have one.
      if (Input().GetObjHex(obj, f, key, PATH_CURRENT)) points.push_back({key.x, key.y, key.z});
    }
    // This must come before the code below, which reads points[0] and divides by the number of
    // points.
    if (last < first || points.empty()) return Fail("Linearize Path with no valid positions");
    Vector mean{};
    Vector low = points[0], high = points[0];
    for (const Vector& p : points) {
      // Each point adds its share of the mean, while `low` and `high` grow into the box that holds
      // all the points.
      mean = mean + p * (1.0 / points.size());
      low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    const Vector extent = high - low;
    // Positions that all coincide have no direction; a line through them would be made of NaN.
    if (extent.x == 0 && extent.y == 0 && extent.z == 0)
      return Fail("Linearize Path: the positions all coincide, so they have no direction; the path is unchanged");
    // The fit starts along the axis on which the positions spread most; ties go to X first, then
    // Y. Extents of (2, 5, 1) start it along Y. On the widest axis the points can't all share one
    // coordinate, so the first pass in Refine has a spread to divide by.
    Vector direction = extent.x >= extent.y && extent.x >= extent.z ? Vector{1, 0, 0}
                       : extent.z <= extent.y                       ? Vector{0, 1, 0}
                                                                    : Vector{0, 0, 1};
    // Each pass feeds its result to the next. As the points are taken relative to their mean, a
    // pass multiplies the direction by their covariance and normalizes it, which is power
    // iteration: it turns toward the axis of greatest spread. Four passes give a close
    // approximation, not an exact fit.
    for (int pass = 0; pass < 4; ++pass) direction = Refine(points, mean, direction);
    // Written as a negated comparison so that NaN fails too, as well as the zero vector that
    // Refine can return. Nothing has been stored by this point, so a failure leaves no
    // half-changed path.
    if (!(Length(direction) > 0)) return Fail("Linearize Path: the positions have no direction; the path is unchanged");

    for (int f = first; f <= last; ++f) {
      HexKey key;
      // A frame without a value gets no key from this loop.
      if (!Input().GetObjHex(obj, f, key, PATH_CURRENT)) continue;
      const Vector p{key.x, key.y, key.z};
      // The foot of the perpendicular from p to the line; the direction must have length 1 for
      // this to hold. With the mean at the origin and the direction along X, p = (3, 2, 0) gives q
      // = (3, 0, 0). At a weight of 1/2 the stored position is then (3, 1, 0).
      const Vector q = mean + direction * Dot(direction, p - mean);
      StorePosition(obj, f, key, p + (q - p) * BlendWeight(f, first, last));
    }
    // Interpolation comes last, once all the keys of the range are in place.
    InterpolateObjPath(obj, false, true);
    return true;
  }

 private:
  // The least-squares slope of each coordinate against the present direction's coordinate.
  static Vector Refine(const std::vector<Vector>& points, const Vector& mean, const Vector& direction) {
    // `s` and `ss` sum the positions along the direction and their squares, `sc` their products
    // with x, y and z, and `c` the coordinates themselves. These are the sums of an ordinary
    // straight-line regression, done for three coordinates at once.
    const double n = double(points.size());
    double s = 0, ss = 0, sc[3] = {}, c[3] = {};
    for (const Vector& p : points) {
      const Vector d = p - mean;
      const double t = Dot(direction, d);
      s += t;
      ss += t * t;
      const double coords[3] = {d.x, d.y, d.z};
      for (int k = 0; k < 3; ++k) {
        sc[k] += t * coords[k];
        c[k] += coords[k];
      }
    }
    // This is n squared times the variance along the direction. It is zero when all the points
    // project to the same place, and the direction is then returned as it came, without a
    // division.
    const double denominator = n * ss - s * s;
    if (denominator == 0) return direction;
    // For the points (0, 0, 0) and (2, 2, 0) and a direction along X, the offsets from the mean
    // are (-1, -1, 0) and (1, 1, 0). That gives s = 0, ss = 2, sc = (2, 2, 0) and a denominator of
    // 4, so the slope is (1, 1, 0), which is normalized to about (0.707, 0.707, 0).
    const Vector slope{(n * sc[0] - c[0] * s) / denominator, (n * sc[1] - c[1] * s) / denominator,
                       (n * sc[2] - c[2] * s) / denominator};
    const double length = Length(slope);
    // A slope of zero length can't be normalized. The zero vector returned for it makes the next
    // pass end at the zero denominator, so it reaches the length check in Validate unchanged.
    return length > 0 ? slope * (1 / length) : Vector{};
  }
};

// Flatten FOV and Flatten Path.

#define MV_BLEND_ROWS(group)                                                                           \
  {ParamAttribute(kBlendInSlot),                                                                       \
   "blendIn",                                                                                          \
   "0 100",                                                                                            \
   PhaseControl::IntSpinner,                                                                           \
   "Blend at In",                                                                                      \
   "0",                                                                                                \
   "Number of blending transition frames at the 'in' point. Set to zero for no blend.",                \
   group},                                                                                             \
  {                                                                                                    \
    ParamAttribute(kBlendOutSlot), "blendOut", "0 100", PhaseControl::IntSpinner, "Blend at Out", "0", \
        "Number of blending transition frames at the 'out' point. Set to zero for no blend.", group    \
  }

/// Flatten FOV's own slots: whether the range takes its mean field of view, and the one it takes otherwise.
enum FlatFovSlot : int { kFovAutoSlot = 4, kFovSlot = 5 };

constexpr std::string_view kFlatFovGroup = "Flatten FOV Phase";
// The manual value is entered in degrees: the row's default of 45 is the pi / 4 radians that
// SetDefaults stores. Slots 0 to 3 are the shared range slots, and this kind's own begin at 4.
constexpr PhaseParamDesc kFlatFovParams[] = {
    CameraRow("Change the FOV of this object", kFlatFovGroup),
    MV_FRAME_REGION_ROWS(kStartSlot, kStopSlot, kFlatFovGroup),
    MV_BLEND_ROWS(kFlatFovGroup),
    CheckBoxRow(
        kFovAutoSlot, "auto", "Automatic",
        "Flatten to the average FOV of the range of frames, otherwise, flatten the FOV to the value given next.",
        kFlatFovGroup, "1"),
    {ParamAttribute(kFovSlot), "fov", "0 200 0.05", PhaseControl::AngleSpinner, "Manual FOV", "45",
     "Field of view used if 'auto' is turned OFF", kFlatFovGroup},
};
constexpr PhaseKindInfo kFlatFovInfo{kKindFlattenFOV, "Flatten FOV", "Edit",
                                     "Flatten a portion of the FOV channel of a camera", kFlatFovParams};
// As with the other kinds, the initializer is there for its call and the bool goes unread here.
const bool flatFovTableNamed = NameKindTable(kFlatFovInfo, "flattenfov_phase");

// Validate settles on one target, the mean of the range or the manual value, and stores a keyed
// field of view for every frame of the range. Frames in the ramps get a mixture of the old value
// and the target.
class FlattenFOVPhase final : public RangeEditPhase {
 public:
  FlattenFOVPhase(MrvI& scene, int number) : RangeEditPhase(scene, number, kFlatFovInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    // A field of view belongs to a camera, so the phase is put on the topmost parent of the active
    // object.
    DefaultRange(TopParentObject(Scene(), std::max(Focus(Scene()).ActiveObject(), 0)));
    SetParamInt(kFovAutoSlot, 1);
    SetParamDouble(kFovSlot, std::numbers::pi / 4);
  }
  // A field of view that changes over the shot is a zoom, for the solver downstream.
  int GetObjLensMode(int obj) const override {
    // Both halves of a stereo pair report a zoom when this phase works on one of them.
    // HasObjOpposite is asked first, so that GetObjOpposite is used only for an object that has a
    // partner.
    const int own = GetObject();
    const bool ours = own >= 0 && (obj == own || (Input().HasObjOpposite(own) && obj == Input().GetObjOpposite(own)));
    return ours ? LENSMODE_ZOOMING : Input().GetObjLensMode(obj);
  }

  bool Validate() override {
    const int obj = GetObject();
    if (obj < 0) return Fail("Flatten FOV with no valid FOVs");
    const auto [first, last] = WorkingRange(obj);
    // The manual value stands unless the automatic branch below replaces it.
    double target = GetParamDouble(kFovSlot);
    if (GetParamInt(kFovAutoSlot)) {
      double sum = 0;
      int count = 0;
      for (int f = first; f <= last; ++f) {
        double fov = 0;
        // Frames without a field of view count neither in the sum nor in the divisor.
        if (Input().GetObjActiveFOV(obj, f, fov)) {
          sum += fov;
          ++count;
        }
      }
      // Automatic mode needs at least one value, since the mean would otherwise divide by zero; an
      // empty range ends here as well. With a manual value an empty range is no failure: the loop
      // below stores nothing and the phase succeeds.
      if (count == 0) return Fail("Flatten FOV with no valid FOVs");
      target = sum / count;
      // The mean is written into the manual slot, so turning Automatic off later starts from the
      // last mean. It also means that a value typed in earlier is replaced as soon as the phase
      // runs in automatic mode. Values of 0.7, 0.8 and 0.9 leave 0.8 there.
      SetParamDouble(kFovSlot, target);
    }
    for (int f = first; f <= last; ++f) {
      double old = 0;
      // With `old` set to the target the difference below is zero, so the frame gets the full
      // target even inside a ramp. Flatten Path differs: it skips frames that have no value.
      if (!Input().GetObjActiveFOV(obj, f, old)) old = target;
      // An old value of 0.9 with a target of 0.8 at a weight of 1/2 is stored as 0.85.
      SetObjFOV(obj, f, KEY_KEYED, old + BlendWeight(f, first, last) * (target - old));
    }
    InterpolateObjFOV(obj);
    return true;
  }
};

/// Flatten Path's own slots: whether the range takes its mean position, the position it takes otherwise, and the
/// solver locks it adds (-1 none, 0 over the range, 1 over the whole shot).
enum FlatPathSlot : int { kPathAutoSlot = 4, kPathXSlot = 5, kPathYSlot = 6, kPathZSlot = 7, kPathLockSlot = 8 };

constexpr std::string_view kFlatPathGroup = "Flatten Path Phase";
// The row labelled Y and the row labelled Z take their key and slot as arguments, so the three
// tables below can share the other rows. A key and its slot have to be swapped together: "ypos"
// goes with kPathYSlot in each table, whichever label it sits under.
#define MV_FLAT_PATH_ROWS(yKey, yAttribute, zKey, zAttribute, zRange)                                              \
  {A_PHASE_OBJECT, "object", "both", PhaseControl::ObjectChooser, "Object", "0", "Change the path of this object", \
   kFlatPathGroup},                                                                                                \
      MV_FRAME_REGION_ROWS(kStartSlot, kStopSlot, kFlatPathGroup),                                                 \
      {ParamAttribute(kPathLockSlot),                                                                              \
       "mode",                                                                                                     \
       "-1=Unchanged|0=Add|1=Entire",                                                                              \
       PhaseControl::Choice,                                                                                       \
       "Solver Locks?",                                                                                            \
       "0",                                                                                                        \
       "Add a, or set up a, solver lock in the XYZ positions for this range of frames.",                           \
       kFlatPathGroup},                                                                                            \
      MV_BLEND_ROWS(kFlatPathGroup),                                                                               \
      {ParamAttribute(kPathAutoSlot),                                                                              \
       "auto",                                                                                                     \
       "",                                                                                                         \
       PhaseControl::CheckBox,                                                                                     \
       "Automatic",                                                                                                \
       "1",                                                                                                        \
       "Flatten to the average path of the range of frames, otherwise, flatten the path to the value given next.", \
       kFlatPathGroup},                                                                                            \
      {ParamAttribute(kPathXSlot),                                                                                 \
       "xpos",                                                                                                     \
       "-1.0e10 1.0e10 0.1",                                                                                       \
       PhaseControl::DistanceSpinner,                                                                              \
       "Manual X",                                                                                                 \
       "0",                                                                                                        \
       "X coordinate used if 'auto' is turned OFF",                                                                \
       kFlatPathGroup},                                                                                            \
      {ParamAttribute(yAttribute),                                                                                 \
       yKey,                                                                                                       \
       "-1.0e10 1.0e10 0.1",                                                                                       \
       PhaseControl::DistanceSpinner,                                                                              \
       "Manual Y",                                                                                                 \
       "0",                                                                                                        \
       "Y coordinate used if 'auto' is turned OFF",                                                                \
       kFlatPathGroup},                                                                                            \
  {                                                                                                                \
    ParamAttribute(zAttribute), zKey, zRange, PhaseControl::DistanceSpinner, "Manual Z", "0",                      \
        "Z coordinate used if 'auto' is turned OFF", kFlatPathGroup                                                \
  }
// The scene's axis setting: with 0 Z is up; otherwise Y is, and the panel's Y edits the stored Z and back.
constexpr PhaseParamDesc kFlatPathParams[] = {
    MV_FLAT_PATH_ROWS("ypos", kPathYSlot, "zpos", kPathZSlot, "-1.0e10 1.0e10 0.1 1.0")};
// The row labelled Y edits the stored Z, and the row labelled Z edits the stored Y with its sign
// unchanged.
constexpr PhaseParamDesc kFlatPathYUpParams[] = {
    MV_FLAT_PATH_ROWS("zpos", kPathZSlot, "ypos", kPathYSlot, "-1.0e10 1.0e10 0.1 1.0")};
// Differs from the table above only in the last number of the range, -1.0, which shows the stored
// Y negated in the row labelled Z.
constexpr PhaseParamDesc kFlatPathYUpLeftParams[] = {
    MV_FLAT_PATH_ROWS("zpos", kPathZSlot, "ypos", kPathYSlot, "-1.0e10 1.0e10 0.1 -1.0")};
#undef MV_FLAT_PATH_ROWS
#undef MV_BLEND_ROWS
// Names the table for Z up. ParamTable picks among the three for the axis setting in force.
constexpr PhaseKindInfo kFlatPathInfo{kKindFlattenPath, "Flatten Path", "Edit",
                                      "Flatten a portion of the path of an object", kFlatPathParams};
const bool flatPathTableNamed = NameKindTable(kFlatPathInfo, "flattenpath_phase");

// The three position locks as one mask; rotation locks are not touched by this phase.
constexpr int kPositionLocks = SOFTLOCK_X | SOFTLOCK_Y | SOFTLOCK_Z;

// Two results come from this kind. Validate stores flattened positions, while the lock getters add
// solver locks on request, computed from the parameters each time and not stored.
class FlattenPathPhase final : public RangeEditPhase {
 public:
  FlattenPathPhase(MrvI& scene, int number) : RangeEditPhase(scene, number, kFlatPathInfo) {}

  std::span<const PhaseParamDesc> ParamTable(int axisMode) const override {
    // Setting 0 is Z up and setting 1 the negated form of Y up; any other value gets the plain
    // Y-up table. The slots mean the same in all three tables, so changing the setting alters what
    // the panel shows and leaves the stored position alone.
    if (axisMode == 0) return kFlatPathParams;
    return axisMode == 1 ? std::span<const PhaseParamDesc>(kFlatPathYUpLeftParams) : kFlatPathYUpParams;
  }
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    DefaultRange(std::max(Focus(Scene()).ActiveObject(), 0));
    SetParamInt(kPathAutoSlot, 1);
    for (const int slot : {kPathXSlot, kPathYSlot, kPathZSlot}) SetParamDouble(slot, 0.0);
    // A new phase adds no solver locks until the user chooses a mode.
    SetParamInt(kPathLockSlot, -1);
  }
  int GetObjSoftLock(int obj, int frame) const override {
    // Locks from the input are kept in every mode. The position bits are or-ed in, so this phase
    // can add a lock but can't remove one.
    const int word = Input().GetObjSoftLock(obj, frame);
    if (obj != GetObject()) return word;
    // A lock mode that the panel does not offer leaves the locks as they come in.
    switch (GetParamInt(kPathLockSlot)) {
      // Both ends are included: with a start of 10 and a stop of 20, frame 20 is locked and frame
      // 21 is not. The stored range is used here, not the one cut to the shot that Validate works
      // on.
      case 0: return frame >= GetParamInt(kStartSlot) && frame <= GetParamInt(kStopSlot) ? word | kPositionLocks : word;
      case 1: return word | kPositionLocks;
      default: return word;
    }
  }
  int ObjAnySoftLock(int obj) const override {
    if (obj != GetObject()) return Input().ObjAnySoftLock(obj);
    // The summary is made over this phase and not its input, so that it includes locks that
    // GetObjSoftLock adds. Passing on the input's answer would miss them.
    return SummariseSoftLocks(*this, obj);
  }

  bool Validate() override {
    const int obj = GetObject();
    if (obj < 0) return Fail("Flatten Path with no valid positions");
    const auto [first, last] = WorkingRange(obj);
    // The manual position is in the scene's stored axes, whatever the panel's rows are called.
    Vector target{GetParamDouble(kPathXSlot), GetParamDouble(kPathYSlot), GetParamDouble(kPathZSlot)};
    if (GetParamInt(kPathAutoSlot)) {
      Vector sum{};
      int count = 0;
      for (int f = first; f <= last; ++f) {
        HexKey key;
        // Frames without a path value are skipped here and again in the storing loop, so the mean
        // covers exactly the frames that get a key.
        if (!Input().GetObjHex(obj, f, key, PATH_CURRENT)) continue;
        sum = sum + Vector{key.x, key.y, key.z};
        ++count;
      }
      // Guards the division below, and also catches an empty range. With a manual position an
      // empty range passes and stores no keys.
      if (count == 0) return Fail("Flatten Path with no valid positions");
      target = sum * (1.0 / count);
      // As in Flatten FOV, the mean replaces the manual values, so turning Automatic off keeps the
      // last result as the starting point.
      SetParamDouble(kPathXSlot, target.x);
      SetParamDouble(kPathYSlot, target.y);
      SetParamDouble(kPathZSlot, target.z);
    }
    for (int f = first; f <= last; ++f) {
      HexKey key;
      if (!Input().GetObjHex(obj, f, key, PATH_CURRENT)) continue;
      const Vector old{key.x, key.y, key.z};
      // From x = 4 toward a target of x = 10, a weight of 1/4 stores 5.5. Where the weight is 1,
      // the stored position is the target itself.
      StorePosition(obj, f, key, old + (target - old) * BlendWeight(f, first, last));
    }
    InterpolateObjPath(obj, false, true);
    return true;
  }
};

// Set Path 1f.

/// Set Path 1f's slots: the frame; from kChannelSlot the channels x, y, z, tilt, pan and roll of a path value, and from
/// kChannelOnSlot whether each is set; whether the whole scene is carried along; spline (0) or linear (1) keys.
enum SetPathSlot : int { kFrameSlot = 0, kChannelSlot = 1, kChannelOnSlot = 7, kCarrySlot = 13, kKeyTypeSlot = 14 };

// The position and angle rows of Set Path 1f and Transform Scene, from slot `first` on (x, y, z, tilt, pan, roll); the
// pan row comes before the tilt row.
#define MV_POSE_ROWS(group, first, yKey, yParam, zKey, zParam, zRange)                                          \
  {ParamAttribute(first),                                                                                       \
   "xpos",                                                                                                      \
   "-1.0e10 1.0e10 0.1",                                                                                        \
   PhaseControl::DistanceSpinner,                                                                               \
   "X Position",                                                                                                \
   "0",                                                                                                         \
   "X position to be stored on the selected frame",                                                             \
   group},                                                                                                      \
      {ParamAttribute(yParam),                                                                                  \
       yKey,                                                                                                    \
       "-1.0e10 1.0e10 0.1",                                                                                    \
       PhaseControl::DistanceSpinner,                                                                           \
       "Y Position",                                                                                            \
       "0",                                                                                                     \
       "Y position to be stored on the selected frame",                                                         \
       group},                                                                                                  \
      {ParamAttribute(zParam),                                                                                  \
       zKey,                                                                                                    \
       zRange,                                                                                                  \
       PhaseControl::DistanceSpinner,                                                                           \
       "Z Position",                                                                                            \
       "0",                                                                                                     \
       "Z position to be stored on the selected frame",                                                         \
       group},                                                                                                  \
      {ParamAttribute((first) + 4),                                                                             \
       "pan",                                                                                                   \
       "-1000000 1000000 1.0",                                                                                  \
       PhaseControl::AngleSpinner,                                                                              \
       "Pan angle",                                                                                             \
       "0",                                                                                                     \
       "Pan rotation to be stored on the selected frame",                                                       \
       group},                                                                                                  \
      {ParamAttribute((first) + 3),                                                                             \
       "tilt",                                                                                                  \
       "-1000000 1000000 1.0",                                                                                  \
       PhaseControl::AngleSpinner,                                                                              \
       "Tilt angle",                                                                                            \
       "0",                                                                                                     \
       "Tilt rotation to be stored on the selected frame",                                                      \
       group},                                                                                                  \
  {                                                                                                             \
    ParamAttribute((first) + 5), "roll", "-1000000 1000000 1.0", PhaseControl::AngleSpinner, "Roll angle", "0", \
        "Roll rotation to be stored on the selected frame", group                                               \
  }

constexpr std::string_view kSetPathGroup = "Set Path 1f Phase";
// Each of the rows labelled Y and Z has a value row and a check box, and both must name the same
// channel: the slot at kChannelSlot + 1 pairs with kChannelOnSlot + 1. The two buttons have
// attribute -1, as they store nothing themselves; their "0" and "1" are the action numbers that
// DoAction receives.
#define MV_SET_PATH_ROWS(yKey, yParam, zKey, zParam, zRange, yDoKey, yDoParam, zDoKey, zDoParam)                       \
  {A_PHASE_OBJECT, "object", "both", PhaseControl::ObjectChooser, "Object", "0", "Change this object", kSetPathGroup}, \
      {-1,                                                                                                             \
       "setf",                                                                                                         \
       "0",                                                                                                            \
       PhaseControl::Button,                                                                                           \
       "Set frame",                                                                                                    \
       "",                                                                                                             \
       "Store the current frame# as the frame to change",                                                              \
       kSetPathGroup},                                                                                                 \
      {ParamAttribute(kFrameSlot), "frame",      "0 2000000000", PhaseControl::FrameSpinner, "Frame#", "0",            \
       "Frame to be changed",      kSetPathGroup},                                                                     \
      {-1,                                                                                                             \
       "setpos",                                                                                                       \
       "1",                                                                                                            \
       PhaseControl::Button,                                                                                           \
       "Set position",                                                                                                 \
       "",                                                                                                             \
       "Store enabled channels of the current pose as the pose to be produced",                                        \
       kSetPathGroup},                                                                                                 \
      MV_POSE_ROWS(kSetPathGroup, kChannelSlot, yKey, yParam, zKey, zParam, zRange),                                   \
      {ParamAttribute(kChannelOnSlot), "doPX",       "", PhaseControl::CheckBox, "Do X position", "0",                 \
       "Change the X position?",       kSetPathGroup},                                                                 \
      {ParamAttribute(yDoParam), yDoKey,       "", PhaseControl::CheckBox, "Do Y position", "0",                       \
       "Change the Y position?", kSetPathGroup},                                                                       \
      {ParamAttribute(zDoParam), zDoKey,       "", PhaseControl::CheckBox, "Do Z position", "0",                       \
       "Change the Z position?", kSetPathGroup},                                                                       \
      {ParamAttribute(kChannelOnSlot + 4), "doPan",      "", PhaseControl::CheckBox, "Do Pan rotation", "0",           \
       "Change the Pan rotation?",         kSetPathGroup},                                                             \
      {ParamAttribute(kChannelOnSlot + 3), "doTilt",     "", PhaseControl::CheckBox, "Do Tilt rotation", "0",          \
       "Change the Tilt rotation?",        kSetPathGroup},                                                             \
      {ParamAttribute(kChannelOnSlot + 5), "doRoll",     "", PhaseControl::CheckBox, "Do Roll rotation", "0",          \
       "Change the Roll rotation?",        kSetPathGroup},                                                             \
      {ParamAttribute(kKeyTypeSlot), "keyt",       "0=Spline|1=Linear", PhaseControl::Choice, "Pos key type", "0",     \
       "Use spline or linear keys",  kSetPathGroup},                                                                   \
  {                                                                                                                    \
    ParamAttribute(kCarrySlot), "whole", "", PhaseControl::CheckBox, "Carry entire scene", "0",                        \
        "Move the whole scene too, carrying it along with the camera/object?", kSetPathGroup                           \
  }
// With Y up the rows labelled Y edit the scene's height (its Z) and the rows labelled Z its Y, shown negated under
// axis setting 1.
constexpr PhaseParamDesc kSetPathParams[] = {MV_SET_PATH_ROWS("ypos", kChannelSlot + 1, "zpos", kChannelSlot + 2,
                                                              "-1.0e10 1.0e10 0.1 1.0", "doPY", kChannelOnSlot + 1,
                                                              "doPZ", kChannelOnSlot + 2)};
// For axis setting 1. Channel 2, the stored Z, sits under the label Y, and channel 1 under Z with
// its sign flipped. The check boxes are swapped in the same way as the values.
constexpr PhaseParamDesc kSetPathYUpLeftParams[] = {MV_SET_PATH_ROWS("zpos", kChannelSlot + 2, "ypos", kChannelSlot + 1,
                                                                     "-1.0e10 1.0e10 0.1 -1.0", "doPZ",
                                                                     kChannelOnSlot + 2, "doPY", kChannelOnSlot + 1)};
// The same swap without the sign change, for the remaining axis settings.
constexpr PhaseParamDesc kSetPathYUpParams[] = {MV_SET_PATH_ROWS("zpos", kChannelSlot + 2, "ypos", kChannelSlot + 1,
                                                                 "-1.0e10 1.0e10 0.1 1.0", "doPZ", kChannelOnSlot + 2,
                                                                 "doPY", kChannelOnSlot + 1)};
#undef MV_SET_PATH_ROWS
constexpr PhaseKindInfo kSetPathInfo{kKindSetPath, "Set Path 1f", "Edit",
                                     "Set the solved path on one frame for a camera or object", kSetPathParams};
const bool setPathTableNamed = NameKindTable(kSetPathInfo, "setpathphase");

// The pose to be produced is held in the parameters, filled from the scene by SetDefaults or the
// "Set position" button. Validate puts its enabled channels over the input's pose at one frame,
// and then either stores that as a key or moves the whole scene to match it.
class SetPathPhase final : public CoordinatePhase {
 public:
  SetPathPhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kSetPathInfo) {}

  std::span<const PhaseParamDesc> ParamTable(int axisMode) const override {
    // The slots are shared by all three tables, so the axis setting changes labels and signs on
    // the panel and not the stored pose.
    if (axisMode == 0) return kSetPathParams;
    return axisMode == 1 ? std::span<const PhaseParamDesc>(kSetPathYUpLeftParams) : kSetPathYUpParams;
  }
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    MrvI& scene = Scene();
    // This may be negative when nothing is active, which is why it is tested again before the pose
    // is read.
    const int obj = Focus(scene).ActiveObject();
    SetObject(obj);
    SetParamInt(kFrameSlot, Focus(scene).CurrentFrame());
    // All channels are enabled and zeroed first. The zeros remain if there is no object or it has
    // no pose at the current frame.
    for (int k = 0; k < HexKey::kChannels; ++k) {
      SetParamDouble(kChannelSlot + k, 0.0);
      SetParamInt(kChannelOnSlot + k, 1);
    }
    SetParamInt(kCarrySlot, 0);
    SetParamInt(kKeyTypeSlot, 0);
    HexKey key;
    // The pose comes from LeafPhase and not from this phase's input, so it is the one at the end
    // of the scene's phases.
    if (obj >= 0 && LeafPhase(scene).GetObjHex(obj, Focus(scene).CurrentFrame(), key, PATH_CURRENT)) {
      for (int k = 0; k < HexKey::kChannels; ++k) SetParamDouble(kChannelSlot + k, key[k]);
    }
  }
  int UpgradeParams() override {
    // Records made before the key type existed.
    if (ParamCount() > kKeyTypeSlot) return KindPhase::UpgradeParams();
    // Older records get spline keys, which is also the default of a new phase.
    SetParamInt(kKeyTypeSlot, 0);
    return 1 + KindPhase::UpgradeParams();
  }
  void DoAction(int action) override {
    if (action == 0) SetFrameFromCurrent(kFrameSlot);
    if (action != 1) return;
    MrvI& scene = Scene();
    const int obj = GetObject();
    HexKey key;
    // The pose is read at the frame the user is on, which need not be the one in the frame slot.
    // Returning before Begin means that no change is left open when there is nothing to copy.
    if (obj < 0 || !LeafPhase(scene).GetObjHex(obj, Focus(scene).CurrentFrame(), key, PATH_CURRENT)) return;
    // Begin and Accept bracket the loop, so up to six parameter changes are accepted together
    // under one name.
    Db(scene).Begin();
    for (int k = 0; k < HexKey::kChannels; ++k) {
      // Channels that are switched off keep the value they had, so a pose can be put together from
      // several frames by changing the check boxes between presses.
      if (GetParamInt(kChannelOnSlot + k)) SetParamDouble(kChannelSlot + k, key[k]);
    }
    Db(scene).Accept("Set object pose at current frame");
  }

  bool Validate() override {
    const int obj = GetObject();
    if (obj < 0) return Fail("No camera/object to set the path on");
    const int frame = GetParamInt(kFrameSlot);
    const bool linear = GetParamInt(kKeyTypeSlot) == 1;
    int enabled = 0;
    for (int k = 0; k < HexKey::kChannels; ++k) {
      // Bit k stands for channel k: x and pan alone give 1 + 16 = 17, and all six give 63.
      if (GetParamInt(kChannelOnSlot + k)) enabled |= 1 << k;
    }
    HexKey key;
    const int status = Input().GetObjHex(obj, frame, key, PATH_CURRENT);
    // kAllLinear serves here as the mask of all six channels. Without an existing pose a channel
    // that is switched off would have no value to keep, so the phase goes on only if every channel
    // is supplied.
    if (status == KEY_NONE && enabled != HexKey::kAllLinear) return Fail("No existing solution to modify");
    // Copied before the channels change, because carrying the scene needs the pose as it was.
    const HexKey old = key;
    // An unkeyed value becomes a key of only the channels set here; a key keeps its own flags.
    if (status != KEY_KEYED) {
      // All channels are marked as unkeyed first, and the loop below clears the mark for those
      // being set. With only x enabled, x ends up keyed and the other five remain unkeyed.
      for (int k = 0; k < HexKey::kChannels; ++k) key.keyTypes |= HexKey::UnkeyedBit(k);
    }
    for (int k = 0; k < HexKey::kChannels; ++k) {
      if (!(enabled & (1 << k))) continue;
      key[k] = GetParamDouble(kChannelSlot + k);
      // Both bits are cleared before the linear one may be set again. Otherwise a channel that
      // arrived as linear would stay so when spline keys are chosen.
      key.keyTypes &= ~(HexKey::LinearBit(k) | HexKey::UnkeyedBit(k));
      if (linear) key.keyTypes |= HexKey::LinearBit(k);
    }
    key.status = KEY_KEYED;
    if (!GetParamInt(kCarrySlot)) {
      // Without carrying, one key is stored and the path is interpolated afterwards, so frames
      // near this one can change as well if they are not keys themselves.
      SetObjHex(obj, frame, key, PATH_SOLVED);
      InterpolateObjPath(obj, false, true);
      return true;
    }
    // The whole scene moves rigidly, so that the object has the new pose at the frame.
    const bool camera = Objects(Scene()).IsCamera(obj);
    // Composing this with the old pose gives the new one. If the object moves from x = 2 to x = 5
    // without turning, the change is a shift of 3 along X, and everything in the scene gets that
    // same shift.
    const Transform change = HexToTransform(key, camera) * Transform::Invert(HexToTransform(old, camera));
    // The final 1.0 is the scale, the argument for which Transform Scene passes its scaling slot,
    // so distances are preserved. No key is stored directly in this branch.
    ApplyTransform(obj, -1, change, kApplyWholeScene, 1.0);
    return true;
  }
};

// Transform Scene.

/// Transform Scene's slots: the offset, the turn as tilt, pan and roll, the scaling, and whether the turn is about
/// the offset's position (1) or before it (0). Slot 0 is kept but not used.
enum TransformSlot : int {
  kUnusedSlot = 0,
  // Slots 1 to 6 have to stay consecutive in the order x, y, z, tilt, pan, roll, because
  // MV_POSE_ROWS finds the angles at 3, 4 and 5 past the first slot.
  kMoveXSlot = 1,
  kMoveYSlot = 2,
  kMoveZSlot = 3,
  kTiltSlot = 4,
  kPanSlot = 5,
  kRollSlot = 6,
  kScaleSlot = 7,
  // Two radio rows share this slot, one for each of its values.
  kAroundSlot = 8
};

constexpr std::string_view kTransformGroup = "Transform Scene Phase";
// With the Y axis up, the row labelled Y moves along the scene's Z and the row labelled Z along its Y (negated for
// setting 1).
#define MV_TRANSFORM_ROWS(yKey, ySlot, zKey, zSlot, zRange)                                            \
  {A_PHASE_OBJECT,                                                                                     \
   "object",                                                                                           \
   "both",                                                                                             \
   PhaseControl::ObjectChooser,                                                                        \
   "Object",                                                                                           \
   "0",                                                                                                \
   "Transform this object, its children, and opposite stereo.",                                        \
   kTransformGroup},                                                                                   \
      MV_POSE_ROWS(kTransformGroup, kMoveXSlot, yKey, ySlot, zKey, zSlot, zRange),                     \
      {ParamAttribute(kScaleSlot),                                                                     \
       "scale",                                                                                        \
       "1.0e-6 1000000 0.1",                                                                           \
       PhaseControl::FloatSpinner,                                                                     \
       "Scaling",                                                                                      \
       "1",                                                                                            \
       "Scaling factor to be multiplied into the entire scene",                                        \
       kTransformGroup},                                                                               \
      {ParamAttribute(kAroundSlot),                                                                    \
       "around",                                                                                       \
       "0",                                                                                            \
       PhaseControl::Radio,                                                                            \
       "Rotate then offset",                                                                           \
       "0",                                                                                            \
       "First rotate, then offset by the position.",                                                   \
       kTransformGroup},                                                                               \
  {                                                                                                    \
    ParamAttribute(kAroundSlot), "around", "1", PhaseControl::RadioAlt, "Rotate around position", "1", \
        "Rotate around the given position.", kTransformGroup                                           \
  }
// For Z up: the labels Y and Z match the stored slots.
constexpr PhaseParamDesc kTransformParams[] = {
    MV_TRANSFORM_ROWS("ypos", kMoveYSlot, "zpos", kMoveZSlot, "-1.0e10 1.0e10 0.1 1.0")};
// For Y up: the row labelled Y moves along the stored Z, the row labelled Z along the stored Y.
constexpr PhaseParamDesc kTransformYUpParams[] = {
    MV_TRANSFORM_ROWS("zpos", kMoveZSlot, "ypos", kMoveYSlot, "-1.0e10 1.0e10 0.1 1.0")};
// For axis setting 1: as above, with the row labelled Z negated by the -1.0 at the end of its
// range.
constexpr PhaseParamDesc kTransformYUpLeftParams[] = {
    MV_TRANSFORM_ROWS("zpos", kMoveZSlot, "ypos", kMoveYSlot, "-1.0e10 1.0e10 0.1 -1.0")};
#undef MV_TRANSFORM_ROWS
#undef MV_POSE_ROWS
// The table named here is the one for Z up; ParamTable supplies the others.
constexpr PhaseKindInfo kTransformInfo{
    kKindTransformScene, "Transform Scene", "Edit",
    "Transform the camera/object by given values. Doesn't affect meshes or tracker distance constraint values.",
    kTransformParams};
const bool transformTableNamed = NameKindTable(kTransformInfo, "transformscene");

// The parameters are turned into one rigid change plus a scale, and ApplyTransform does the rest.
// Unlike the path kinds above, this phase stores no keys itself and has no frame range.
class TransformScenePhase final : public CoordinatePhase {
 public:
  TransformScenePhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kTransformInfo) {}

  std::span<const PhaseParamDesc> ParamTable(int axisMode) const override {
    // The choice affects the panel alone: Validate reads the same slots whichever table is shown.
    if (axisMode == 0) return kTransformParams;
    return axisMode == 1 ? std::span<const PhaseParamDesc>(kTransformYUpLeftParams) : kTransformYUpParams;
  }

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(Focus(Scene()).ActiveObject());
    SetParamInt(kUnusedSlot, 0);
    for (const int slot : {kMoveXSlot, kMoveYSlot, kMoveZSlot, kTiltSlot, kPanSlot, kRollSlot}) SetParamDouble(slot, 0);
    // Scaling is a factor, so 1 is the neutral value while the offset and angles start at 0. With
    // these defaults the change is the identity, and a new phase leaves the scene where it is.
    SetParamDouble(kScaleSlot, 1.0);
    SetParamInt(kAroundSlot, 1);
  }

  bool Validate() override {
    const int obj = GetObject();
    // Checked first, as ApplyTransform is given this object's number.
    if (obj < 0) return Fail("No camera/object to scale");
    const Vector q{GetParamDouble(kMoveXSlot), GetParamDouble(kMoveYSlot), GetParamDouble(kMoveZSlot)};
    // Angles in radians. In the matrix below tilt turns about X, pan about Z and roll about Y,
    // applied to row vectors as roll, then tilt, then pan. With tilt and roll at 0 the first row
    // is (cos p, sin p, 0), a plain turn about the vertical Z.
    const double t = GetParamDouble(kTiltSlot), p = GetParamDouble(kPanSlot), r = GetParamDouble(kRollSlot);
    // The scene's own axes and rotation order, whatever the axis setting shows.
    Transform change = Transform::FromRows(
        {std::cos(r) * std::cos(p) - std::sin(t) * std::sin(p) * std::sin(r),
         std::cos(r) * std::sin(p) + std::sin(t) * std::cos(p) * std::sin(r), -std::cos(t) * std::sin(r)},
        {-std::cos(t) * std::sin(p), std::cos(t) * std::cos(p), std::sin(t)},
        {std::sin(r) * std::cos(p) + std::sin(t) * std::sin(p) * std::cos(r),
         std::sin(r) * std::sin(p) - std::sin(t) * std::cos(p) * std::cos(r), std::cos(t) * std::cos(r)},
        q);
    // Replaces the offset by the one that leaves q in place, since q turned and then moved by q -
    // qR is q again. For q = (1, 0, 0) and a pan of 90 degrees, q turns to (0, 1, 0), so the
    // offset is (1, -1, 0) and the sum is back at (1, 0, 0). In this mode the position is a pivot
    // and moves nothing by itself: with all angles at 0 the offset is zero.
    if (GetParamInt(kAroundSlot) == 1) change.t = q - TransformDirection(q, change);
    // The scale is passed on its own and is not multiplied into the matrix, which stays a pure
    // rotation and offset.
    ApplyTransform(obj, -1, change, kApplyWholeScene, GetParamDouble(kScaleSlot));
    return true;
  }
};

}  // namespace

// Each index must be the kind number in the same class's PhaseKindInfo. A mismatch would compile,
// but a record of one kind would then be given the class of another. A new kind in this file needs
// its line here as well as its info.
void AddEditKinds(PhaseMakerTable& table) {
  table[kKindLinearizePath] = &MakeKind<LinearPathPhase>;
  table[kKindFlattenFOV] = &MakeKind<FlattenFOVPhase>;
  table[kKindFlattenPath] = &MakeKind<FlattenPathPhase>;
  table[kKindTransformScene] = &MakeKind<TransformScenePhase>;
  table[kKindSetPath] = &MakeKind<SetPathPhase>;
}
