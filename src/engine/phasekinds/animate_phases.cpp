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

namespace {

constexpr double kToRadians = std::numbers::pi / 180, kToDegrees = 180 / std::numbers::pi;
constexpr int kBlendParam = 0;
constexpr int kUnkeyedChannels = 0x3F00;

// Which track an override changes: the solved one, or the seed.
enum Track { kSolveTrack = 0, kSeedTrack = 1 };

class AnimatePhase : public KindPhase {
 public:
  AnimatePhase(MrvI& scene, int number, const PhaseKindInfo& info, int trackParam)
      : KindPhase(scene, number, info), trackParam_(trackParam) {}

 protected:
  bool Seed() const { return GetParamInt(trackParam_) == kSeedTrack; }
  /// Whether a path question about the phase's object, asked for `which`, is answered by the override.
  bool Applies(int obj, PathKind which) const {
    if (obj < 0 || obj != GetObject()) return false;
    const bool solved = HasObjPath(obj, false);
    return Seed() ? which == PATH_SEED || (which == PATH_CURRENT && !solved)
                  : which == PATH_SOLVED || (which == PATH_CURRENT && solved);
  }
  /// The input's value of the track this phase changes.
  int Incoming(int obj, int frame, HexKey& key) const {
    return Input().GetObjHex(obj, frame, key, Seed() ? PATH_SEED : PATH_CURRENT);
  }
  /// The input's value with the flags a changed value starts from; a frame without one counts fully animated.
  int Start(int obj, int frame, HexKey& key, PathKind which, double& weight) const {
    const int status = Input().GetObjHex(obj, frame, key, which);
    if (status != KEY_KEYED) key.keyTypes |= DefaultKeyTypeMask() | kUnkeyedChannels;
    if (status == KEY_NONE) {
      for (int k = 0; k < HexKey::kChannels; ++k) key[k] = 0;
      weight = 1;
    }
    return status;
  }
  void KeyRangeStartsWithFullBlend(int valueParam, double value) {
    const int frame = Scene().GetOr(0, SHOT, Scene().GetObjShot(std::max(Scene().ActiveObject(), 0)), SHOT_START);
    SetParamKey(kBlendParam, frame, 1.0);
    if (valueParam >= 0) SetParamKey(valueParam, frame, value);
  }
  void Done(std::string_view name) { Scene().Accept(name); }

 private:
  int trackParam_;
};

constexpr std::string_view kBlendTooltip =
    "Animated blending factor between the existing scene(0) and the animated values below(1).";

// Animate Path.

constexpr std::string_view kPathGroup = "Animate Path Phase";
#define MV_ANIM_PATH_ROWS(yKey, yParam, zKey, zParam, zRange, yDoKey, yDoParam, zDoKey, zDoParam)                     \
  {A_PHASE_OBJECT, "object", "both", PhaseControl::ObjectChooser, "Object", "0", "Change this object", kPathGroup},   \
      {ParamAttribute(14),                                                                                            \
       "seed",                                                                                                        \
       "0=Solve|1=Seed",                                                                                              \
       PhaseControl::Choice,                                                                                          \
       "Change track",                                                                                                \
       "0",                                                                                                           \
       "Change the solve path, or the seed path.",                                                                    \
       kPathGroup},                                                                                                   \
      {ParamAttribute(0), "weight", "0.0 1.0 0.01", PhaseControl::FloatSpinner,                                       \
       "Blending",        "0",      kBlendTooltip,  kPathGroup},                                                      \
      {-1,                                                                                                            \
       "setposscn",                                                                                                   \
       "0",                                                                                                           \
       PhaseControl::Button,                                                                                          \
       "Key from scene",                                                                                              \
       "",                                                                                                            \
       "Store keys on enabled channels of the scene pose",                                                            \
       kPathGroup},                                                                                                   \
      {-1,                                                                                                            \
       "setposinc",                                                                                                   \
       "1",                                                                                                           \
       PhaseControl::Button,                                                                                          \
       "Key from incoming",                                                                                           \
       "",                                                                                                            \
       "Store keys on enabled channels of the incoming phase",                                                        \
       kPathGroup},                                                                                                   \
      {-1,                                                                                                            \
       "setallinc",                                                                                                   \
       "3",                                                                                                           \
       PhaseControl::Button,                                                                                          \
       "Key entire shot",                                                                                             \
       "",                                                                                                            \
       "Store keys for the entire shot from the incoming phase on enabled channels ",                                 \
       kPathGroup},                                                                                                   \
      {ParamAttribute(15),                                                                                            \
       "offset",                                                                                                      \
       "",                                                                                                            \
       PhaseControl::CheckBox,                                                                                        \
       "Treat as offsets",                                                                                            \
       "0",                                                                                                           \
       "When set, the path is OFFSET by the amounts below, rather than keys being set exactly to them",               \
       kPathGroup},                                                                                                   \
      {ParamAttribute(1), "xpos", "-1.0e10 1.0e10 0.1",  PhaseControl::DistanceSpinner,                               \
       "X Position",      "0",    "Animated X position", kPathGroup},                                                 \
      {ParamAttribute(yParam), yKey, "-1.0e10 1.0e10 0.1",  PhaseControl::DistanceSpinner,                            \
       "Y Position",           "0",  "Animated Y position", kPathGroup},                                              \
      {ParamAttribute(zParam), zKey,      zRange, PhaseControl::DistanceSpinner, "Z Position", "0",                   \
       "Animated Z position",  kPathGroup},                                                                           \
      {ParamAttribute(4), "pan", "-1000000 1000000 1.0",  PhaseControl::FloatSpinner,                                 \
       "Pan angle",       "0",   "Animated Pan rotation", kPathGroup},                                                \
      {ParamAttribute(5), "tilt", "-1000000 1000000 1.0",   PhaseControl::FloatSpinner,                               \
       "Tilt angle",      "0",    "Animated Tilt rotation", kPathGroup},                                              \
      {ParamAttribute(6), "roll", "-1000000 1000000 1.0",   PhaseControl::FloatSpinner,                               \
       "Roll angle",      "0",    "Animated Roll rotation", kPathGroup},                                              \
      {ParamAttribute(13), "keyt", "0=Spline|1=Linear",         PhaseControl::Choice,                                 \
       "Key type",         "0",    "Use spline or linear keys", kPathGroup},                                          \
      {ParamAttribute(7), "doPX", "", PhaseControl::CheckBox, "Enable X", "0", "Change the X position?", kPathGroup}, \
      {ParamAttribute(yDoParam), yDoKey,    "", PhaseControl::CheckBox, "Enable Y", "0",                              \
       "Change the Y position?", kPathGroup},                                                                         \
      {ParamAttribute(zDoParam), zDoKey,    "", PhaseControl::CheckBox, "Enable Z", "0",                              \
       "Change the Z position?", kPathGroup},                                                                         \
      {ParamAttribute(10),         "doPan",   "", PhaseControl::CheckBox, "Enable Pan", "0",                          \
       "Change the Pan rotation?", kPathGroup},                                                                       \
      {ParamAttribute(11),          "doTilt",  "", PhaseControl::CheckBox, "Enable Tilt", "0",                        \
       "Change the Tilt rotation?", kPathGroup},                                                                      \
      {ParamAttribute(12),          "doRoll",  "", PhaseControl::CheckBox, "Enable Roll", "0",                        \
       "Change the Roll rotation?", kPathGroup},                                                                      \
  {                                                                                                                   \
    -1, "toggle", "2", PhaseControl::Button, "Toggle all enables", "", "Toggle all of the channel enable settings",   \
        kPathGroup                                                                                                    \
  }
// With Y up the rows labelled Y edit the scene's height (its Z) and the rows labelled Z its Y, shown negated under
// axis setting 1.
constexpr PhaseParamDesc kPathParams[] = {
    MV_ANIM_PATH_ROWS("ypos", 2, "zpos", 3, "-1.0e10 1.0e10 0.1 1.0", "doPY", 8, "doPZ", 9)};
constexpr PhaseParamDesc kPathYUpLeftParams[] = {
    MV_ANIM_PATH_ROWS("zpos", 3, "ypos", 2, "-1.0e10 1.0e10 0.1 -1.0", "doPZ", 9, "doPY", 8)};
constexpr PhaseParamDesc kPathYUpParams[] = {
    MV_ANIM_PATH_ROWS("zpos", 3, "ypos", 2, "-1.0e10 1.0e10 0.1 1.0", "doPZ", 9, "doPY", 8)};
#undef MV_ANIM_PATH_ROWS
constexpr PhaseKindInfo kPathInfo{
    kKindAnimatePath, "Animate Path", "Edit",
    "Replace the seed or solved camera/object path with hand-animated values, with animated blend transitions.",
    kPathParams};

// Per channel (x, y, z, tilt, pan, roll): its enable and its animated value; the angles are in degrees.
struct PathChannel {
  int enable, value;
  bool angle;
};
constexpr PathChannel kPathChannels[HexKey::kChannels] = {{7, 1, false}, {8, 2, false}, {9, 3, false},
                                                          {11, 5, true}, {10, 4, true}, {12, 6, true}};
constexpr int kKeyTypeParam = 13, kOffsetParam = 15;

class AnimatePathPhase final : public AnimatePhase {
 public:
  AnimatePathPhase(MrvI& scene, int number) : AnimatePhase(scene, number, kPathInfo, 14) {}

  std::span<const PhaseParamDesc> ParamTable(int axisMode) const override {
    if (axisMode == 0) return kPathParams;
    return axisMode == 1 ? std::span<const PhaseParamDesc>(kPathYUpLeftParams) : kPathYUpParams;
  }
  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(Scene().ActiveObject());
    for (int n = 0; n <= 6; ++n) MakeParamAnimated(n, 0.0);
    for (int n = 7; n <= 13; ++n) SetParamInt(n, 1);
    SetParamInt(14, 0);
    SetParamInt(15, 0);
    KeyRangeStartsWithFullBlend(-1, 0);
  }

  int GetObjHex(int obj, int frame, HexKey& key, PathKind which) const override {
    if (!Applies(obj, which)) return Input().GetObjHex(obj, frame, key, which);
    double weight = GetParamAt(kBlendParam, frame);
    Start(obj, frame, key, which, weight);
    const bool linear = GetParamInt(kKeyTypeParam) == 1;
    const double keep = GetParamInt(kOffsetParam) ? 1 : 1 - weight;
    for (int k = 0; k < HexKey::kChannels; ++k) {
      const PathChannel& channel = kPathChannels[k];
      if (!GetParamInt(channel.enable)) continue;
      const double animated = GetParamAt(channel.value, frame) * (channel.angle ? kToRadians : 1);
      key[k] = animated * weight + keep * key[k];
      key.keyTypes &= ~(HexKey::LinearBit(k) | HexKey::UnkeyedBit(k));
      if (linear) key.keyTypes |= HexKey::LinearBit(k);
    }
    key.status = (key.keyTypes & kUnkeyedChannels) != kUnkeyedChannels ? KEY_KEYED : KEY_VALID;
    return key.status;
  }

  void DoAction(int action) override {
    const int obj = GetObject();
    MrvI& scene = Scene();
    const int frame = scene.CurrentFrame();
    if (action == 2) {
      scene.Begin();
      for (int n = 7; n <= 12; ++n) SetParamInt(n, GetParamInt(n) == 0 ? 1 : 0);
      Done("Toggle enables");
      return;
    }
    if (obj < 0) return;
    const bool offsets = GetParamInt(kOffsetParam) != 0;
    if (action == 0) {
      HexKey pose = scene.GetObjHex(obj, frame, PATH_CURRENT);
      if (offsets) {
        HexKey incoming;
        Incoming(obj, frame, incoming);
        for (int k = 0; k < HexKey::kChannels; ++k) pose[k] -= incoming[k];
      }
      if (pose.status == KEY_NONE) return;
      scene.Begin();
      KeyChannels(frame, pose);
      Done("Set keys from scene position");
    } else if (action == 1) {
      HexKey incoming;
      if (!Incoming(obj, frame, incoming)) return;
      if (offsets) incoming = HexKey{};
      scene.Begin();
      KeyChannels(frame, incoming);
      Done("Set keys from incoming phase");
    } else if (action == 3) {
      const int shot = scene.GetObjShot(obj);
      scene.Begin();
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
  void KeyChannels(int frame, const HexKey& pose) {
    for (int k = 0; k < HexKey::kChannels; ++k) {
      const PathChannel& channel = kPathChannels[k];
      if (GetParamInt(channel.enable)) SetParamKey(channel.value, frame, pose[k] * (channel.angle ? kToDegrees : 1));
    }
  }
};

// Animate FOV.

constexpr std::string_view kFovGroup = "Animate FOV Phase";
constexpr PhaseParamDesc kFovParams[] = {
    {A_PHASE_OBJECT, "object", "cam", PhaseControl::ObjectChooser, "Object", "0", "Change this camera", kFovGroup},
    {ParamAttribute(2), "seed", "0=Solve|1=Seed", PhaseControl::Choice, "Change track", "0",
     "Change the solve FOV track or the seed FOV track.", kFovGroup},
    {ParamAttribute(0), "weight", "0.0 1.0 0.01", PhaseControl::FloatSpinner, "Blending", "0", kBlendTooltip,
     kFovGroup},
    {ParamAttribute(1), "fov", "0.1 160.0 0.1", PhaseControl::FloatSpinner, "Field of View", "45",
     "Animated field of view to be output (subject to blending)", kFovGroup},
    {-1, "setpos", "0", PhaseControl::Button, "Set 1f FOV", "", "On this frame, store the incoming FOV as a key here",
     kFovGroup},
    {-1, "setpos", "1", PhaseControl::Button, "Set entire FOV", "",
     "On all frames, store the entire incoming FOVs as keys", kFovGroup},
};
constexpr PhaseKindInfo kFovInfo{
    kKindAnimateFOV, "Animate FOV", "Edit",
    "Replace the seed or solved field of view with a hand-animated curve, with animated blend transitions.",
    kFovParams};
constexpr int kFovParam = 1;

class AnimateFOVPhase final : public AnimatePhase {
 public:
  AnimateFOVPhase(MrvI& scene, int number) : AnimatePhase(scene, number, kFovInfo, 2) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(TopParentObject(Scene(), std::max(Scene().ActiveObject(), 0)));
    MakeParamAnimated(kBlendParam, 0.0);
    MakeParamAnimated(kFovParam, 45.0);
    SetParamInt(2, kSolveTrack);
    KeyRangeStartsWithFullBlend(kFovParam, 45.0);
  }

  int GetObjFOV(int obj, int frame, double& fov) const override {
    if (!Ours(obj) || Seed()) return KindPhase::GetObjFOV(obj, frame, fov);
    return Blend(frame, KindPhase::GetObjFOV(obj, frame, fov), fov);
  }
  int GetObjSeedFOV(int obj, int frame, double& fov) const override {
    if (!Ours(obj) || !Seed()) return Input().GetObjSeedFOV(obj, frame, fov);
    return Blend(frame, Input().GetObjSeedFOV(obj, frame, fov), fov);
  }
  int GetObjFOVStatus(int obj, int frame) const override {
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
      if (!IncomingFOV(obj, scene.CurrentFrame(), fov)) return;
      scene.Begin();
      SetParamKey(kFovParam, scene.CurrentFrame(), fov * kToDegrees);
      Done("Set fov at current value");
      return;
    }
    const int shot = scene.GetObjShot(obj);
    scene.Begin();
    for (int f = GetShotStart(shot), last = GetShotEnd(shot); f <= last; ++f) {
      double fov = 0;
      if (IncomingFOV(obj, f, fov)) SetParamKey(kFovParam, f, fov * kToDegrees);
    }
    Done("Set fov from whole shot");
  }

 private:
  bool Ours(int obj) const { return obj >= 0 && obj == GetObject(); }
  int IncomingFOV(int obj, int frame, double& fov) const {
    return Seed() ? Input().GetObjSeedFOV(obj, frame, fov) : Input().GetObjFOV(obj, frame, fov);
  }
  // The animated value, mixed with the incoming one `fov` where there is one (`status`).
  int Blend(int frame, int status, double& fov) const {
    const double animated = GetParamAt(kFovParam, frame) * kToRadians;
    if (status == KEY_NONE) {
      fov = animated;
    } else {
      const double weight = GetParamAt(kBlendParam, frame);
      fov = weight * animated + (1 - weight) * fov;
    }
    return KEY_KEYED;
  }
};

// Animate Distance.

constexpr std::string_view kDistGroup = "Animate Distance Phase";
constexpr PhaseParamDesc kDistParams[] = {
    {A_PHASE_OBJECT, "object", "both", PhaseControl::ObjectChooser, "Object", "0", "Change this object", kDistGroup},
    {ParamAttribute(3), "seed", "0=Solve|1=Seed", PhaseControl::Choice, "Change track", "0",
     "Change the solve path, or the seed path.", kDistGroup},
    {ParamAttribute(0), "weight", "0.0 1.0 0.01", PhaseControl::FloatSpinner, "Blending", "0", kBlendTooltip,
     kDistGroup},
    {ParamAttribute(1), "distance", "0 1.0e10 0.1", PhaseControl::DistanceSpinner, "Distance", "1",
     "Animated distance, either a value or a relative scaling factor", kDistGroup},
    {-1, "setposscn", "0", PhaseControl::Button, "Key from scene", "", "Store distance key based on the scene pose",
     kDistGroup},
    {-1, "setposinc", "1", PhaseControl::Button, "Key from incoming", "",
     "Store distance key based on the incoming phase", kDistGroup},
    {ParamAttribute(4), "scale", "", PhaseControl::CheckBox, "Treat as scale", "1",
     "When set, the path is SCALED by the amount below, rather than being set exactly to it.", kDistGroup},
    {ParamAttribute(2), "keyt", "0=Spline|1=Linear", PhaseControl::Choice, "Key type", "0", "Use spline or linear keys",
     kDistGroup},
};
constexpr PhaseKindInfo kDistInfo{
    kKindAnimateDistance, "Animate Distance", "Edit",
    "Hand-animate the distance to the camera along the line of sight, with animated blend transitions.", kDistParams};
constexpr int kDistanceParam = 1, kDistKeyTypeParam = 2, kScaleParam = 4;

Vector PositionOf(const HexKey& key) { return {key.x, key.y, key.z}; }

class AnimateDistancePhase final : public AnimatePhase {
 public:
  AnimateDistancePhase(MrvI& scene, int number) : AnimatePhase(scene, number, kDistInfo, 3) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(Scene().ActiveObject());
    MakeParamAnimated(kBlendParam, 0.0);
    MakeParamAnimated(kDistanceParam, 1.0);
    SetParamInt(kDistKeyTypeParam, 1);
    SetParamInt(3, kSolveTrack);
    SetParamInt(kScaleParam, 1);
    KeyRangeStartsWithFullBlend(kDistanceParam, 1.0);
  }

  int GetObjHex(int obj, int frame, HexKey& key, PathKind which) const override {
    if (!Applies(obj, which)) return Input().GetObjHex(obj, frame, key, which);
    double weight = GetParamAt(kBlendParam, frame);
    Start(obj, frame, key, which, weight);
    const int camera = TopParentObject(Scene(), obj);
    Vector centre{};
    if (camera != obj) {
      HexKey cameraKey;
      if (Input().GetObjHex(camera, frame, cameraKey, which)) centre = PositionOf(cameraKey);
    }
    const Vector position = PositionOf(key), sight = position - centre;
    const double distance = GetParamAt(kDistanceParam, frame), length = Length(sight);
    const double factor = GetParamInt(kScaleParam) ? distance : length > 0 ? distance / length : 0;
    const Vector moved = (centre + sight * factor) * weight + position * (1 - weight);
    key.x = moved.x;
    key.y = moved.y;
    key.z = moved.z;
    for (int k = 0; k < 3; ++k) key.keyTypes &= ~(HexKey::LinearBit(k) | HexKey::UnkeyedBit(k));
    if (GetParamInt(kDistKeyTypeParam) == 1)
      key.keyTypes |= HexKey::LinearBit(0) | HexKey::LinearBit(1) | HexKey::LinearBit(2);
    key.status = KEY_KEYED;
    return KEY_KEYED;
  }

  void DoAction(int action) override {
    const int obj = GetObject();
    if (obj < 0 || (action != 0 && action != 1)) return;
    MrvI& scene = Scene();
    const int frame = scene.CurrentFrame(), camera = TopParentObject(scene, obj);
    HexKey own, other;
    if (!Incoming(obj, frame, own)) return;
    Vector centre{};
    if (camera != obj) {
      if (!Incoming(camera, frame, other)) return;
      centre = PositionOf(other);
    }
    const double incoming = Length(PositionOf(own) - centre);
    const bool scale = GetParamInt(kScaleParam) != 0;
    if (action == 1) {
      scene.Begin();
      SetParamKey(kDistanceParam, frame, scale ? 1.0 : incoming);
      Done("Set distance from incoming phase");
      return;
    }
    const HexKey pose = scene.GetObjHex(obj, frame, PATH_CURRENT);
    const HexKey cameraPose =
        camera != obj ? scene.GetObjHex(camera, frame, PATH_CURRENT) : HexKey{.status = KEY_VALID};
    if (pose.status == KEY_NONE || cameraPose.status == KEY_NONE) return;
    const double there = Length(PositionOf(pose) - (camera != obj ? PositionOf(cameraPose) : Vector{}));
    // A factor against an incoming distance of nothing has no meaning: nothing is keyed.
    if (scale && incoming == 0) return;
    scene.Begin();
    SetParamKey(kDistanceParam, frame, scale ? there / incoming : there);
    Done("Set distance from scene position");
  }
};

}  // namespace

void AddAnimateKinds(PhaseMakerTable& table) {
  table[kKindAnimatePath] = &MakeKind<AnimatePathPhase>;
  table[kKindAnimateFOV] = &MakeKind<AnimateFOVPhase>;
  table[kKindAnimateDistance] = &MakeKind<AnimateDistancePhase>;
}
