// The animated override kinds: a camera's or object's path, a camera's field of view, or an object's distance from its
// camera along the line of sight, replaced by hand-animated values and blended in and out by an animated weight (0 the
// input's value, 1 the animated one). They store nothing: every answer mixes the input's with the animated parameters
// when it is asked. Animated angles are keyed in degrees; the scene's are radians.
#include <algorithm>
#include <numbers>
#include <span>

#include "core/prefs/prefs.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"

namespace {

// Answers path and field of view queries by fetching the input's value and mixing hand-keyed
// parameters into it. A query first passes a test of object and track; if it fails, it is handed
// on unchanged, otherwise the fetched value is blended by the weight at that frame and its status
// and key flags are rewritten. The buttons run the other way: DoAction reads the incoming or scene
// value and writes it as parameter keys, which later queries then pick up. The parameter slots are
// the only state the two directions share, so the tables, defaults, queries and buttons must agree
// on slot numbers and units. AddAnimateKinds makes the three kinds available by number.
constexpr double kToRadians = std::numbers::pi / 180, kToDegrees = 180 / std::numbers::pi;
/// The slot of every animated kind's blend between the input (0) and its animated values (1).
enum BlendSlot : int { kBlendSlot = 0 };
// Six bits, one for each path channel. Start sets them all on an input that is not keyed, and the
// path override clears the bit of each channel it animates, so a full mask at the end means that
// no channel carries a key.
constexpr int kUnkeyedChannels = 0x3F00;

// Which track an override changes: the solved one, or the seed.
enum Track { kSolveTrack = 0, kSeedTrack = 1 };

// Common base of the three kinds. It holds the track choice, the test of whether a query is this
// phase's business, and the access to the input that both the queries and the buttons use.
class AnimatePhase : public KindPhase {
 public:
  // `trackParam` is the slot that holds the kind's track choice. It differs by kind (14 for path,
  // 2 for field of view, 3 for distance), so the base cannot use one fixed slot as it does for the
  // blend.
  AnimatePhase(MrvI& scene, int number, const PhaseKindInfo& info, int trackParam)
      : KindPhase(scene, number, info), trackParam_(trackParam) {}

 protected:
  // Any stored value other than 1 counts as the solve track.
  bool Seed() const { return GetParamInt(trackParam_) == kSeedTrack; }
  /// Whether a path question about the phase's object, asked for `which`, is answered by the override.
  bool Applies(int obj, PathKind which) const {
    // The test for a negative number matters when the phase has no object: without it a query for
    // -1 would match a stored -1.
    if (obj < 0 || obj != GetObject()) return false;
    // PATH_CURRENT stands for the solved path if the object has one and for the seed otherwise, so
    // the answer depends on the object's state as well as on the chosen track.
    const bool solved = HasObjPath(obj, false);
    // For example, with the seed track chosen and a solved object, PATH_SEED is overridden but
    // PATH_CURRENT passes through. On an unsolved object the seed override answers both, while a
    // solve override answers only an explicit PATH_SOLVED.
    return Seed() ? which == PATH_SEED || (which == PATH_CURRENT && !solved)
                  : which == PATH_SOLVED || (which == PATH_CURRENT && solved);
  }
  /// The input's value of the track this phase changes.
  int Incoming(int obj, int frame, HexKey& key) const {
    // The solve track asks for PATH_CURRENT, not PATH_SOLVED, so the buttons can still key from
    // whatever path the input currently gives for an object that is not solved. Callers treat a
    // zero return as no value.
    return Input().GetObjHex(obj, frame, key, Seed() ? PATH_SEED : PATH_CURRENT);
  }
  /// The input's value with the flags a changed value starts from; a frame without one counts fully animated.
  int Start(int obj, int frame, HexKey& key, PathKind which, double& weight) const {
    const int status = Input().GetObjHex(obj, frame, key, which);
    // Marks every channel as unkeyed before the override touches it, so that afterwards only the
    // channels it really changes lose that mark. A keyed input keeps its own flags.
    if (status != KEY_KEYED) key.keyTypes |= DefaultKeyTypeMask() | kUnkeyedChannels;
    if (status == KEY_NONE) {
      // With no input there is nothing to blend from. Zeroed channels and a weight of 1 make the
      // result the pure animated value instead of a fade from leftover contents of `key`. The
      // caller must read its weight before calling, because this assignment has to come last.
      for (int k = 0; k < HexKey::kChannels; ++k) key[k] = 0;
      weight = 1;
    }
    return status;
  }
  // Keys the weight to 1 at the first frame of the active object's shot, so a new phase takes
  // effect there although its blend parameter is created with 0. Call it after MakeParamAnimated
  // has set up the slots. A negative `valueParam` keys the weight alone.
  void KeyRangeStartsWithFullBlend(int valueParam, double value) {
    // With no active object the shot of object 0 is used, and if no start is found the frame falls
    // back to 0.
    const int frame =
        Db(Scene()).GetOr(0, SHOT, Objects(Scene()).GetObjShot(std::max(Focus(Scene()).ActiveObject(), 0)), SHOT_START);
    SetParamKey(kBlendSlot, frame, 1.0);
    if (valueParam >= 0) SetParamKey(valueParam, frame, value);
  }
  // Closes the change that Db().Begin() opened. Each action makes its early returns before Begin,
  // so no route leaves a change open; keep that order when adding an action.
  void Done(std::string_view name) { Db(Scene()).Accept(name); }

 private:
  int trackParam_;
};

/// The rows that follow an animate kind's object: which of its tracks it changes (parameter `trackSlot`), then the
/// blend.
constexpr PhaseParamDesc TrackRow(int trackSlot, std::string_view tooltip, std::string_view group) {
  // The numbers in the choice text are what gets stored, so they must stay equal to the Track
  // values that Seed() compares with.
  return {
      ParamAttribute(trackSlot), "seed", "0=Solve|1=Seed", PhaseControl::Choice, "Change track", "0", tooltip, group};
}
constexpr PhaseParamDesc BlendRow(std::string_view group) {
  return {ParamAttribute(kBlendSlot),
          "weight",
          "0.0 1.0 0.01",
          PhaseControl::FloatSpinner,
          "Blending",
          "0",
          "Animated blending factor between the existing scene(0) and the animated values below(1).",
          group};
}

// Animate Path.

/// Animate Path's slots after the blend: the animated values x, y, z, pan, tilt and roll, whether each is on, spline
/// (0) or linear (1) keys, the track changed, and whether the values are offsets from the input's.
enum AnimatePathSlot : int {
  // The numbering is relied on by loops: SetDefaults runs from the blend slot to roll and from the
  // X enable to the key type, and the toggle action runs over the six enables. A slot inserted
  // within those ranges would be caught up in them.
  kAnimXSlot = 1,
  kAnimYSlot = 2,
  kAnimZSlot = 3,
  // Pan comes before tilt here, but the pose channels have tilt before pan. kPathChannels does the
  // translation, so a slot must not be computed from a channel index.
  kAnimPanSlot = 4,
  kAnimTiltSlot = 5,
  kAnimRollSlot = 6,
  kEnableXSlot = 7,
  kEnableYSlot = 8,
  kEnableZSlot = 9,
  kEnablePanSlot = 10,
  kEnableTiltSlot = 11,
  kEnableRollSlot = 12,
  kPathKeyTypeSlot = 13,
  kPathTrackSlot = 14,
  kPathOffsetSlot = 15
};

constexpr std::string_view kPathGroup = "Animate Path Phase";
// Builds the same rows for three axis layouts; only the keys, slots and range of the Y and Z rows
// vary. Buttons have slot -1 because they store nothing, and their third field is the number
// DoAction receives: 0 scene, 1 incoming, 2 toggle, 3 entire shot.
#define MV_ANIM_PATH_ROWS(yKey, yParam, zKey, zParam, zRange, yDoKey, yDoParam, zDoKey, zDoParam)                       \
  ObjectRow("both", "Change this object", kPathGroup),                                                                  \
      TrackRow(kPathTrackSlot, "Change the solve path, or the seed path.", kPathGroup), BlendRow(kPathGroup),           \
      {-1,                                                                                                              \
       "setposscn",                                                                                                     \
       "0",                                                                                                             \
       PhaseControl::Button,                                                                                            \
       "Key from scene",                                                                                                \
       "",                                                                                                              \
       "Store keys on enabled channels of the scene pose",                                                              \
       kPathGroup},                                                                                                     \
      {-1,                                                                                                              \
       "setposinc",                                                                                                     \
       "1",                                                                                                             \
       PhaseControl::Button,                                                                                            \
       "Key from incoming",                                                                                             \
       "",                                                                                                              \
       "Store keys on enabled channels of the incoming phase",                                                          \
       kPathGroup},                                                                                                     \
      {-1,                                                                                                              \
       "setallinc",                                                                                                     \
       "3",                                                                                                             \
       PhaseControl::Button,                                                                                            \
       "Key entire shot",                                                                                               \
       "",                                                                                                              \
       "Store keys for the entire shot from the incoming phase on enabled channels ",                                   \
       kPathGroup},                                                                                                     \
      {ParamAttribute(kPathOffsetSlot),                                                                                 \
       "offset",                                                                                                        \
       "",                                                                                                              \
       PhaseControl::CheckBox,                                                                                          \
       "Treat as offsets",                                                                                              \
       "0",                                                                                                             \
       "When set, the path is OFFSET by the amounts below, rather than keys being set exactly to them",                 \
       kPathGroup},                                                                                                     \
      {ParamAttribute(kAnimXSlot), "xpos",    "-1.0e10 1.0e10 0.1", PhaseControl::DistanceSpinner, "X Position", "0",   \
       "Animated X position",      kPathGroup},                                                                         \
      {ParamAttribute(yParam), yKey, "-1.0e10 1.0e10 0.1",  PhaseControl::DistanceSpinner,                              \
       "Y Position",           "0",  "Animated Y position", kPathGroup},                                                \
      {ParamAttribute(zParam), zKey,      zRange, PhaseControl::DistanceSpinner, "Z Position", "0",                     \
       "Animated Z position",  kPathGroup},                                                                             \
      {ParamAttribute(kAnimPanSlot), "pan",     "-1000000 1000000 1.0", PhaseControl::FloatSpinner, "Pan angle", "0",   \
       "Animated Pan rotation",      kPathGroup},                                                                       \
      {ParamAttribute(kAnimTiltSlot), "tilt",    "-1000000 1000000 1.0", PhaseControl::FloatSpinner, "Tilt angle", "0", \
       "Animated Tilt rotation",      kPathGroup},                                                                      \
      {ParamAttribute(kAnimRollSlot), "roll",    "-1000000 1000000 1.0", PhaseControl::FloatSpinner, "Roll angle", "0", \
       "Animated Roll rotation",      kPathGroup},                                                                      \
      {ParamAttribute(kPathKeyTypeSlot), "keyt",    "0=Spline|1=Linear", PhaseControl::Choice, "Key type", "0",         \
       "Use spline or linear keys",      kPathGroup},                                                                   \
      {ParamAttribute(kEnableXSlot), "doPX",    "", PhaseControl::CheckBox, "Enable X", "0",                            \
       "Change the X position?",     kPathGroup},                                                                       \
      {ParamAttribute(yDoParam), yDoKey,    "", PhaseControl::CheckBox, "Enable Y", "0",                                \
       "Change the Y position?", kPathGroup},                                                                           \
      {ParamAttribute(zDoParam), zDoKey,    "", PhaseControl::CheckBox, "Enable Z", "0",                                \
       "Change the Z position?", kPathGroup},                                                                           \
      {ParamAttribute(kEnablePanSlot), "doPan",   "", PhaseControl::CheckBox, "Enable Pan", "0",                        \
       "Change the Pan rotation?",     kPathGroup},                                                                     \
      {ParamAttribute(kEnableTiltSlot), "doTilt",  "", PhaseControl::CheckBox, "Enable Tilt", "0",                      \
       "Change the Tilt rotation?",     kPathGroup},                                                                    \
      {ParamAttribute(kEnableRollSlot), "doRoll",  "", PhaseControl::CheckBox, "Enable Roll", "0",                      \
       "Change the Roll rotation?",     kPathGroup},                                                                    \
  {                                                                                                                     \
    -1, "toggle", "2", PhaseControl::Button, "Toggle all enables", "", "Toggle all of the channel enable settings",     \
        kPathGroup                                                                                                      \
  }
// With Y up the rows labelled Y edit the scene's height (its Z) and the rows labelled Z its Y, shown negated under
// axis setting 1.
constexpr PhaseParamDesc kPathParams[] = {MV_ANIM_PATH_ROWS(
    "ypos", kAnimYSlot, "zpos", kAnimZSlot, "-1.0e10 1.0e10 0.1 1.0", "doPY", kEnableYSlot, "doPZ", kEnableZSlot)};
// The last number in the Z row's range is -1.0 here and 1.0 in the other two layouts; that and the
// swapped slots are the only differences between the tables.
constexpr PhaseParamDesc kPathYUpLeftParams[] = {MV_ANIM_PATH_ROWS(
    "zpos", kAnimZSlot, "ypos", kAnimYSlot, "-1.0e10 1.0e10 0.1 -1.0", "doPZ", kEnableZSlot, "doPY", kEnableYSlot)};
constexpr PhaseParamDesc kPathYUpParams[] = {MV_ANIM_PATH_ROWS(
    "zpos", kAnimZSlot, "ypos", kAnimYSlot, "-1.0e10 1.0e10 0.1 1.0", "doPZ", kEnableZSlot, "doPY", kEnableYSlot)};
#undef MV_ANIM_PATH_ROWS
// Carries only the first layout; the two Y-up tables are reached through ParamTable.
constexpr PhaseKindInfo kPathInfo{
    kKindAnimatePath, "Animate Path", "Edit",
    "Replace the seed or solved camera/object path with hand-animated values, with animated blend transitions.",
    kPathParams};
// The variable exists so that NameKindTable runs during static initialization; its value is not
// read here.
const bool pathTableNamed = NameKindTable(kPathInfo, "animpath");

// Per channel (x, y, z, tilt, pan, roll): its enable and its animated value; the angles are in degrees.
struct PathChannel {
  // Both integers are parameter slots, not values. `angle` marks channels that need converting
  // between keyed degrees and the scene's radians.
  int enable, value;
  bool angle;
};
// Indexed by the channel number of HexKey, so the order must follow it. For example, channel 3 is
// tilt and leads to slots 11 and 5, while channel 4 is pan and leads to slots 10 and 4.
constexpr PathChannel kPathChannels[HexKey::kChannels] = {
    {kEnableXSlot, kAnimXSlot, false},    {kEnableYSlot, kAnimYSlot, false},
    {kEnableZSlot, kAnimZSlot, false},    {kEnableTiltSlot, kAnimTiltSlot, true},
    {kEnablePanSlot, kAnimPanSlot, true}, {kEnableRollSlot, kAnimRollSlot, true}};

// Overrides up to six pose channels independently. GetObjHex reads through kPathChannels and
// KeyChannels writes through it, so the two stay inverse to each other.
class AnimPathPhase final : public AnimatePhase {
 public:
  AnimPathPhase(MrvI& scene, int number) : AnimatePhase(scene, number, kPathInfo, kPathTrackSlot) {}

  std::span<const PhaseParamDesc> ParamTable(int axisMode) const override {
    // Only the rows on show depend on the axis setting. The slots keep their meaning in scene
    // axes, so stored keys are unaffected by a change of layout.
    if (axisMode == 0) return kPathParams;
    return axisMode == 1 ? std::span<const PhaseParamDesc>(kPathYUpLeftParams) : kPathYUpParams;
  }
  void SetDefaults() override {
    KindPhase::SetDefaults();
    // A phase with a negative number gets just the base defaults: no object is assigned and no
    // parameter is keyed.
    if (Number() < 0) return;
    SetObject(Focus(Scene()).ActiveObject());
    for (int slot = kBlendSlot; slot <= kAnimRollSlot; ++slot) MakeParamAnimated(slot, 0.0);
    // Covers slots 7 to 13, so it turns on all six enables and also sets the key type to 1,
    // linear, which differs from the "0" given in the table row.
    for (int slot = kEnableXSlot; slot <= kPathKeyTypeSlot; ++slot) SetParamInt(slot, 1);
    SetParamInt(kPathTrackSlot, 0);
    SetParamInt(kPathOffsetSlot, 0);
    // Only the weight gets a key here; the six animated values keep the 0.0 they were created
    // with.
    KeyRangeStartsWithFullBlend(-1, 0);
  }

  int GetObjHex(int obj, int frame, HexKey& key, PathKind which) const override {
    if (!Applies(obj, which)) return Input().GetObjHex(obj, frame, key, which);
    double weight = GetParamAt(kBlendSlot, frame);
    // The returned status is not needed, since it is worked out again from the flags below. What
    // matters is the filled key and a weight that may have been raised to 1.
    Start(obj, frame, key, which, weight);
    const bool linear = GetParamInt(kPathKeyTypeSlot) == 1;
    // As a replacement the input fades out while the animated value fades in; as an offset the
    // input stays whole. With input 4, animated 8 and weight 0.25 the results are 8 * 0.25 + 0.75
    // * 4 = 5 and 8 * 0.25 + 4 = 6.
    const double keep = GetParamInt(kPathOffsetSlot) ? 1 : 1 - weight;
    for (int k = 0; k < HexKey::kChannels; ++k) {
      const PathChannel& channel = kPathChannels[k];
      // A disabled channel keeps both the input's value and its flags, or 0 on a frame where the
      // input has none.
      if (!GetParamInt(channel.enable)) continue;
      const double animated = GetParamAt(channel.value, frame) * (channel.angle ? kToRadians : 1);
      key[k] = animated * weight + keep * key[k];
      // Both bits are cleared first so that a linear flag from the input does not survive when
      // spline keys are chosen.
      key.keyTypes &= ~(HexKey::LinearBit(k) | HexKey::UnkeyedBit(k));
      if (linear) key.keyTypes |= HexKey::LinearBit(k);
    }
    // One channel without its unkeyed bit is enough to report the frame as keyed, whether this
    // phase or the input keyed it.
    key.status = (key.keyTypes & kUnkeyedChannels) != kUnkeyedChannels ? KEY_KEYED : KEY_VALID;
    return key.status;
  }

  void DoAction(int action) override {
    const int obj = GetObject();
    MrvI& scene = Scene();
    const int frame = Focus(scene).CurrentFrame();
    // Handled before the object test because flipping the enables needs no object.
    if (action == 2) {
      Db(scene).Begin();
      // Each enable is inverted on its own, so a mixed set stays mixed: on, off, on becomes off,
      // on, off.
      for (int slot = kEnableXSlot; slot <= kEnableRollSlot; ++slot) SetParamInt(slot, GetParamInt(slot) == 0 ? 1 : 0);
      Done("Toggle enables");
      return;
    }
    if (obj < 0) return;
    const bool offsets = GetParamInt(kPathOffsetSlot) != 0;
    if (action == 0) {
      HexKey pose = Objects(scene).GetObjHex(obj, frame, PATH_CURRENT);
      // Offsets are added to the input when queried, so the key must be the difference. If the
      // scene has x = 12 and the input 10, the key is 2, and at weight 1 the query gives 12 again.
      if (offsets) {
        HexKey incoming;
        Incoming(obj, frame, incoming);
        for (int k = 0; k < HexKey::kChannels; ++k) pose[k] -= incoming[k];
      }
      // The subtraction above leaves the status alone, so this still tells whether the scene had a
      // pose to key.
      if (pose.status == KEY_NONE) return;
      Db(scene).Begin();
      KeyChannels(frame, pose);
      Done("Set keys from scene position");
    } else if (action == 1) {
      HexKey incoming;
      if (!Incoming(obj, frame, incoming)) return;
      // An offset of zero is what reproduces the input. The input is still queried first, so that
      // a frame without a value gets no keys in either mode.
      if (offsets) incoming = HexKey{};
      Db(scene).Begin();
      KeyChannels(frame, incoming);
      Done("Set keys from incoming phase");
    } else if (action == 3) {
      const int shot = Objects(scene).GetObjShot(obj);
      Db(scene).Begin();
      // The last frame is included. Frames with no incoming value are skipped rather than keyed
      // with zeros, and the whole loop lies within one Begin and Done pair.
      for (int f = GetShotStart(shot), last = GetShotEnd(shot); f <= last; ++f) {
        HexKey incoming;
        if (!Incoming(obj, f, incoming)) continue;
        if (offsets) incoming = HexKey{};
        KeyChannels(f, incoming);
      }
      Done("Set entire shot keys from incoming phase");
    }
  }

 private:
  // Writes keys for enabled channels only, turning radians into degrees, the reverse of the
  // conversion in GetObjHex. It expects the caller to have opened the change.
  void KeyChannels(int frame, const HexKey& pose) {
    for (int k = 0; k < HexKey::kChannels; ++k) {
      const PathChannel& channel = kPathChannels[k];
      if (GetParamInt(channel.enable)) SetParamKey(channel.value, frame, pose[k] * (channel.angle ? kToDegrees : 1));
    }
  }
};

// Animate FOV.

constexpr std::string_view kFovGroup = "Animate FOV Phase";
/// Animate FOV's slots after the blend: the animated field of view, in degrees, and the track changed.
enum AnimateFovSlot : int { kFovSlot = 1, kFovTrackSlot = 2 };

// Both buttons share the key "setpos"; only their action numbers, 0 for one frame and 1 for the
// whole shot, tell them apart.
constexpr PhaseParamDesc kFovSlots[] = {
    ObjectRow("cam", "Change this camera", kFovGroup),
    TrackRow(kFovTrackSlot, "Change the solve FOV track or the seed FOV track.", kFovGroup),
    BlendRow(kFovGroup),
    {ParamAttribute(kFovSlot), "fov", "0.1 160.0 0.1", PhaseControl::FloatSpinner, "Field of View", "45",
     "Animated field of view to be output (subject to blending)", kFovGroup},
    {-1, "setpos", "0", PhaseControl::Button, "Set 1f FOV", "", "On this frame, store the incoming FOV as a key here",
     kFovGroup},
    {-1, "setpos", "1", PhaseControl::Button, "Set entire FOV", "",
     "On all frames, store the entire incoming FOVs as keys", kFovGroup},
};
constexpr PhaseKindInfo kFovInfo{
    kKindAnimateFOV, "Animate FOV", "Edit",
    "Replace the seed or solved field of view with a hand-animated curve, with animated blend transitions.", kFovSlots};
const bool fovTableNamed = NameKindTable(kFovInfo, "animfov_phase");

// Overrides either the solved or the seed field of view. Value and status queries come in pairs
// for each track, and each pair must agree on which track is being changed.
class AnimFOVPhase final : public AnimatePhase {
 public:
  AnimFOVPhase(MrvI& scene, int number) : AnimatePhase(scene, number, kFovInfo, kFovTrackSlot) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    // The field of view belongs to the camera, so when an object below it is active the phase is
    // attached to its top parent. With nothing active, object 0 is the starting point.
    SetObject(TopParentObject(Scene(), std::max(Focus(Scene()).ActiveObject(), 0)));
    MakeParamAnimated(kBlendSlot, 0.0);
    MakeParamAnimated(kFovSlot, 45.0);
    SetParamInt(kFovTrackSlot, kSolveTrack);
    // Both the weight and the value, in degrees, are keyed at the shot's start.
    KeyRangeStartsWithFullBlend(kFovSlot, 45.0);
  }

  int GetObjFOV(int obj, int frame, double& fov) const override {
    if (!Ours(obj) || Seed()) return KindPhase::GetObjFOV(obj, frame, fov);
    // The inner call fills `fov` and returns its status. Blend takes `fov` by reference and runs
    // only after its arguments are evaluated, so it sees the filled value.
    return Blend(frame, KindPhase::GetObjFOV(obj, frame, fov), fov);
  }
  int GetObjSeedFOV(int obj, int frame, double& fov) const override {
    if (!Ours(obj) || !Seed()) return Input().GetObjSeedFOV(obj, frame, fov);
    return Blend(frame, Input().GetObjSeedFOV(obj, frame, fov), fov);
  }
  int GetObjFOVStatus(int obj, int frame) const override {
    // Blend produces a value at every frame, even without an input, so the status for the
    // overridden track is a constant and the input is not asked.
    return Ours(obj) && !Seed() ? 1 : KindPhase::GetObjFOVStatus(obj, frame);
  }
  int GetObjSeedFOVStatus(int obj, int frame) const override {
    return Ours(obj) && Seed() ? 1 : Input().GetObjSeedFOVStatus(obj, frame);
  }

  void DoAction(int action) override {
    const int obj = GetObject();
    if (obj < 0 || (action != 0 && action != 1)) return;
    MrvI& scene = Scene();
    if (action == 0) {
      double fov = 0;
      // Without an incoming value nothing is opened or keyed.
      if (!IncomingFOV(obj, Focus(scene).CurrentFrame(), fov)) return;
      Db(scene).Begin();
      SetParamKey(kFovSlot, Focus(scene).CurrentFrame(), fov * kToDegrees);
      Done("Set fov at current value");
      return;
    }
    const int shot = Objects(scene).GetObjShot(obj);
    Db(scene).Begin();
    // Runs through the shot's last frame; a frame whose input has no field of view gets no key.
    for (int f = GetShotStart(shot), last = GetShotEnd(shot); f <= last; ++f) {
      double fov = 0;
      if (IncomingFOV(obj, f, fov)) SetParamKey(kFovSlot, f, fov * kToDegrees);
    }
    Done("Set fov from whole shot");
  }

 private:
  bool Ours(int obj) const { return obj >= 0 && obj == GetObject(); }
  // Reads the track from the input rather than from this phase, so that pressing a button does not
  // feed the already blended value back into the keys.
  int IncomingFOV(int obj, int frame, double& fov) const {
    return Seed() ? Input().GetObjSeedFOV(obj, frame, fov) : Input().GetObjFOV(obj, frame, fov);
  }
  // The animated value, mixed with the incoming one `fov` where there is one (`status`).
  int Blend(int frame, int status, double& fov) const {
    // The mix is done in radians. An animated 60 degrees over an incoming 40 at weight 0.25 gives
    // 15 + 30 = 45 degrees. With no incoming value the weight is ignored and the animated value is
    // used whole.
    const double animated = GetParamAt(kFovSlot, frame) * kToRadians;
    if (status == KEY_NONE) {
      fov = animated;
    } else {
      const double weight = GetParamAt(kBlendSlot, frame);
      fov = weight * animated + (1 - weight) * fov;
    }
    return KEY_KEYED;
  }
};

// Animate Distance.

constexpr std::string_view kDistGroup = "Animate Distance Phase";
/// Animate Distance's slots after the blend: the animated distance, spline (0) or linear (1) keys, the track changed,
/// and whether the distance is a scale of the input's.
enum AnimateDistanceSlot : int {
  // The meaning of this value depends on kDistanceScaleSlot: a length in scene units when that is
  // off, a factor on the input's distance when it is on.
  kDistanceSlot = 1,
  kDistanceKeyTypeSlot = 2,
  kDistanceTrackSlot = 3,
  kDistanceScaleSlot = 4
};

constexpr PhaseParamDesc kDistParams[] = {
    ObjectRow("both", "Change this object", kDistGroup),
    TrackRow(kDistanceTrackSlot, "Change the solve path, or the seed path.", kDistGroup),
    BlendRow(kDistGroup),
    {ParamAttribute(kDistanceSlot), "distance", "0 1.0e10 0.1", PhaseControl::DistanceSpinner, "Distance", "1",
     "Animated distance, either a value or a relative scaling factor", kDistGroup},
    {-1, "setposscn", "0", PhaseControl::Button, "Key from scene", "", "Store distance key based on the scene pose",
     kDistGroup},
    {-1, "setposinc", "1", PhaseControl::Button, "Key from incoming", "",
     "Store distance key based on the incoming phase", kDistGroup},
    CheckBoxRow(kDistanceScaleSlot, "scale", "Treat as scale",
                "When set, the path is SCALED by the amount below, rather than being set exactly to it.", kDistGroup,
                "1"),
    {ParamAttribute(kDistanceKeyTypeSlot), "keyt", "0=Spline|1=Linear", PhaseControl::Choice, "Key type", "0",
     "Use spline or linear keys", kDistGroup},
};
constexpr PhaseKindInfo kDistInfo{
    kKindAnimateDistance, "Animate Distance", "Edit",
    "Hand-animate the distance to the camera along the line of sight, with animated blend transitions.", kDistParams};
const bool distTableNamed = NameKindTable(kDistInfo, "animdist_phase");

Vector PositionOf(const HexKey& key) { return {key.x, key.y, key.z}; }

// Moves an object along the line from its camera and leaves the rotation channels as the input
// gives them. For a camera itself the distance is measured from the origin.
class AnimDistPhase final : public AnimatePhase {
 public:
  AnimDistPhase(MrvI& scene, int number) : AnimatePhase(scene, number, kDistInfo, kDistanceTrackSlot) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(Focus(Scene()).ActiveObject());
    MakeParamAnimated(kBlendSlot, 0.0);
    MakeParamAnimated(kDistanceSlot, 1.0);
    SetParamInt(kDistanceKeyTypeSlot, 1);
    SetParamInt(kDistanceTrackSlot, kSolveTrack);
    SetParamInt(kDistanceScaleSlot, 1);
    // Together with the scale setting, a distance of 1 means a factor of 1, so a new phase leaves
    // the path where it was until other values are keyed.
    KeyRangeStartsWithFullBlend(kDistanceSlot, 1.0);
  }

  int GetObjHex(int obj, int frame, HexKey& key, PathKind which) const override {
    if (!Applies(obj, which)) return Input().GetObjHex(obj, frame, key, which);
    double weight = GetParamAt(kBlendSlot, frame);
    Start(obj, frame, key, which, weight);
    const int camera = TopParentObject(Scene(), obj);
    // Stays at the origin when the object is itself the top parent, or when the input has no value
    // for the camera at this frame.
    Vector centre{};
    if (camera != obj) {
      HexKey cameraKey;
      // The camera is asked for the same kind of path as the object, so the line of sight is not
      // drawn between a seed and a solved position.
      if (Input().GetObjHex(camera, frame, cameraKey, which)) centre = PositionOf(cameraKey);
    }
    const Vector position = PositionOf(key), sight = position - centre;
    const double distance = GetParamAt(kDistanceSlot, frame), length = Length(sight);
    // A set distance becomes a factor by dividing by the present length: length 10 and distance 5
    // give 0.5. When the object sits exactly on the centre there is no direction to follow, so the
    // factor is 0, which avoids a division by zero and leaves it at the centre.
    const double factor = GetParamInt(kDistanceScaleSlot) ? distance : length > 0 ? distance / length : 0;
    // Blends positions, not factors. In the same example a weight of 0.5 puts the object at 0.5 *
    // 5 + 0.5 * 10 = 7.5 from the centre.
    const Vector moved = (centre + sight * factor) * weight + position * (1 - weight);
    key.x = moved.x;
    key.y = moved.y;
    key.z = moved.z;
    // Only channels 0 to 2, the position, are marked as keyed with the chosen key type; the
    // rotation flags stay as they came.
    for (int k = 0; k < 3; ++k) key.keyTypes &= ~(HexKey::LinearBit(k) | HexKey::UnkeyedBit(k));
    if (GetParamInt(kDistanceKeyTypeSlot) == 1)
      key.keyTypes |= HexKey::LinearBit(0) | HexKey::LinearBit(1) | HexKey::LinearBit(2);
    key.status = KEY_KEYED;
    return KEY_KEYED;
  }

  void DoAction(int action) override {
    const int obj = GetObject();
    if (obj < 0 || (action != 0 && action != 1)) return;
    MrvI& scene = Scene();
    const int frame = Focus(scene).CurrentFrame(), camera = TopParentObject(scene, obj);
    HexKey own, other;
    // The incoming pose is needed for the scene button too, since its scale factor is measured
    // against the incoming distance.
    if (!Incoming(obj, frame, own)) return;
    Vector centre{};
    if (camera != obj) {
      // A missing camera value stops the action, because a distance measured from the origin
      // instead would be stored as a key.
      if (!Incoming(camera, frame, other)) return;
      centre = PositionOf(other);
    }
    const double incoming = Length(PositionOf(own) - centre);
    const bool scale = GetParamInt(kDistanceScaleSlot) != 0;
    if (action == 1) {
      Db(scene).Begin();
      // As a scale, the incoming distance is by definition 1, whatever its length.
      SetParamKey(kDistanceSlot, frame, scale ? 1.0 : incoming);
      Done("Set distance from incoming phase");
      return;
    }
    const HexKey pose = Objects(scene).GetObjHex(obj, frame, PATH_CURRENT);
    // A camera has no second pose to fetch. The stand-alone key marked KEY_VALID merely lets the
    // test below pass, and the distance is then taken from the origin.
    const HexKey cameraPose =
        camera != obj ? Objects(scene).GetObjHex(camera, frame, PATH_CURRENT) : HexKey{.status = KEY_VALID};
    if (pose.status == KEY_NONE || cameraPose.status == KEY_NONE) return;
    const double there = Length(PositionOf(pose) - (camera != obj ? PositionOf(cameraPose) : Vector{}));
    // A factor against an incoming distance of nothing has no meaning: nothing is keyed.
    if (scale && incoming == 0) return;
    Db(scene).Begin();
    // With an incoming distance of 4 and a scene distance of 6, the key is 1.5 as a scale and 6 as
    // a plain distance.
    SetParamKey(kDistanceSlot, frame, scale ? there / incoming : there);
    Done("Set distance from scene position");
  }
};

}  // namespace

// Enters a maker for each kind under its kind number. The same constants appear in the kinds' info
// records, so a class must be registered under the number its own record carries.
void AddAnimateKinds(PhaseMakerTable& table) {
  table[kKindAnimatePath] = &MakeKind<AnimPathPhase>;
  table[kKindAnimateFOV] = &MakeKind<AnimFOVPhase>;
  table[kKindAnimateDistance] = &MakeKind<AnimDistPhase>;
}
