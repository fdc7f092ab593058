/*
 * Builds the nodes under a camera or moving object: seed and solved paths, velocities, locks and
 * their weights, lens distortion and the GeoH joints. GetCurves cuts the asked range to the
 * object's shot and turns stored axes and radians into display axes and degrees; the edit methods
 * convert back. An edit batch runs BeginEdit, the writes, then EndEdit: the path and lock nodes
 * look up the camera and axis data in BeginEdit, and the path node interpolates the touched lists
 * once in EndEdit. A node's type number is its child position and its scene address code too, so
 * these must stay in step.
 */
#include "ui/graph/object_path_channels.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/os/assertion.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_joints.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_axes.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "ui/graph/channel_node.h"
#include "ui/graph/object_channels.h"
#include "ui/solver/coordinate_panel.h"

namespace {

// The two factors are inverses, so a value that is read and written back unchanged returns to
// itself within rounding.
constexpr double kDegrees = 57.29577951308232, kRadians = 0.017453292519943295;
// The path and lock nodes share this slot and number their sub-channels type * 8 + sub. Types 0 to
// 4 give 0 to 39, which fits the block of 48.
constexpr int kPathClassSlot = 2, kPathBlock = 48;
// The values equal the first five ObjectChild positions and index kPrefixes, so none can be
// renumbered alone.
enum PathType : int { kSeedPath = 0, kSolvedPath = 1, kVelocity = 2, kActiveLocks = 3, kSoftWeights = 4 };

// Path and lock nodes share a row but read different color preferences from it. The velocity node
// takes velocityUnit in place of unit.
struct PathSubInfo {
  const char* name;
  const char* suffix;
  int colorPref, lockColorPref, unit, velocityUnit;
};
constexpr PathSubInfo kPathSubs[8] = {
    {"X", "px", 135, 142, 5, 6},         {"Y", "py", 136, 143, 5, 6},          {"Z", "pz", 137, 144, 5, 6},
    {"Pan angle", "rx", 138, 145, 7, 8}, {"Tilt angle", "ry", 139, 146, 7, 8}, {"Roll angle", "rz", 140, 147, 7, 8},
    {"FOV", "fov", 141, 148, 9, 10},     {"Distance", "dist", 216, 217, 5, 6},
};
// Indexed by PathType. The prefix keeps the identifiers of the five kinds apart: X is sdpx on the
// seed path and slpx among the soft weights.
constexpr const char* kPrefixes[] = {"sd", "ps", "vl", "hl", "sl"};

bool ValidSub(int sub) { return sub >= 0 && sub < 8; }

/// The internal component behind a display sub-channel: with Y up, display Y is internal Z and back.
int InternalComponent(int sub, bool yUp) { return yUp && (sub == 1 || sub == 2) ? 3 - sub : sub; }

/// HexKey components are x, y, z, tilt, pan, roll; the sub-channels run x, y, z, pan, tilt, roll.
int HexChannel(int component) { return component == 3 ? 4 : component == 4 ? 3 : component; }

// A frame past the end reads the last stored key, so a list with a single entry serves every
// frame; an empty list gives a default key. Only the upper end is clamped here.
FOVKey FovAt(const MrvI& scene, int camera, int attribute, int frame) {
  const int count = Db(scene).CountOrZero(OBJECT, camera, attribute);
  if (count == 0) return {};
  return Db(scene).Get<FOVKey>(OBJECT, camera, attribute, std::min(frame, count - 1));
}

// One of the seed path, the solved path or its velocity, with six pose components, field of view
// and distance. The pose comes from the object's own lists, the field of view from its camera's
// lists, and the distance from a key track or from the positions, depending on the type.
class ChannelSubObject final : public ChannelNode {
 public:
  // The axis direction is read once here, while the conversion transforms are fetched anew for
  // each edit batch.
  ChannelSubObject(Gredit& owner, int object, int type)
      : ChannelNode(owner), object_(object), type_(type), yUp_(Db(scene).GetOr(0, SCENE, SCENE_AXES) != 0) {}

  std::string GetName() const override {
    return type_ == kSeedPath     ? "Seed Path"
           : type_ == kSolvedPath ? "Solved Path"
           : type_ == kVelocity   ? "Solved Velocity"
                                  : "????";
  }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  uint32_t GetFlags() const override { return type_ == kVelocity ? 0x9020 : 0x5020; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = type_;
    cls = OBJECT;
    item = object_;
    attr = -1;
    return true;
  }
  int SubCount() const override { return 8; }
  std::string GetSubName(int sub) const override { return ValidSub(sub) ? kPathSubs[sub].name : "???"; }
  uint32_t GetDrawnDefaults() const override { return type_ == kVelocity ? ~0u : 0; }
  int GetSubUnit(int sub) const override {
    return ValidSub(sub) ? (type_ == kVelocity ? kPathSubs[sub].velocityUnit : kPathSubs[sub].unit) : 0;
  }
  int GetSubOffsetGroup(int sub) const override {
    // With the preference on, the seed path borrows the solved path's groups. Seed Z (sub 2) is
    // then 1 * 8 + 2 = 10, the same as solved Z; with it off it is 2.
    const int t = type_ == kSeedPath ? (PrefInt(Pref::lockSeed2Solve) ? 1 : 0) : type_;
    return SubOffsetGroup(kPathClassSlot, kPathBlock, t * 8 + sub);
  }
  int GetSubColorPref(int sub) const override { return ValidSub(sub) ? kPathSubs[sub].colorPref : 0; }
  int GetShotIndex() const override { return Objects(scene).GetObjShot(object_); }
  // Velocity is derived from the solved path, so its sub-channels are resolved through that
  // sibling.
  ChannelNode* ResolveSub(int sub, int& resolved) override {
    return ResolveThroughSibling(type_ == kVelocity, kSolvedPath, sub, resolved);
  }

  CurveSet GetCurves(int first, int last) override {
    const bool hasSolved = Db(scene).CountOrZero(OBJECT, object_, OBJ_PATHHIST) > 0;
    const bool hasSeed = Db(scene).CountOrZero(OBJECT, object_, OBJ_PATHSEED) > 0;
    // The seed path is shown as soon as either list has entries, so an object with only a solved
    // path still gets seed curves; the other two types need the solved list.
    if (type_ == kSeedPath ? !hasSolved && !hasSeed : !hasSolved) return {};
    // An object without a camera falls back to object 0, which keeps the field of view lookups at
    // a valid index number.
    const int camera = std::max(Objects(scene).GetObjCamera(object_), 0);
    const bool preview = InLivePreview(scene, object_);
    const int axes = SceneAxisSetting(scene);
    const int shot = GetShotIndex();
    const bool hasShot = shot >= 0 && shot < Db(scene).CountOrZero(SHOT);
    const int f0 = hasShot ? std::max(first, Db(scene).Get<int>(SHOT, shot, SHOT_START)) : first;
    const int f1 = hasShot ? std::min(last, Db(scene).Get<int>(SHOT, shot, SHOT_END)) : last;
    CurveSet curves;
    int slot[8];
    for (int s = 0; s < 8; ++s) {
      slot[s] = -1;
      // A live preview keeps the field of view curve alone.
      if (preview && s != 6) continue;
      // The axis setting comes from the project file, so an unknown one is outside input rather than an internal
      // error: its positions are left out instead of stopping the program.
      if (axes < 0 && s < 3) continue;
      // Gives the curve's position among those really made, with -1 for a skipped one. In a live
      // preview the field of view is the only curve, so slot[6] is 0.
      slot[s] = int(curves.size());
      Curve& curve = curves.emplace_back();
      curve.serial = serial;
      curve.sub = s;
      curve.identifier = std::string(kPrefixes[type_]) + kPathSubs[s].suffix;
      curve.color = GetSubColor(s);
      curve.Reset(f0, f1);
    }
    // Velocity reads the solved list and takes differences further down.
    const PathKind which = type_ == kSeedPath ? PATH_SEED : PATH_SOLVED;
    const int fovList = type_ == kSeedPath ? OBJ_FOVSEED : OBJ_FOVHIST;
    GenKeyTrack distance = TrackAt(scene, OBJECT, object_, OBJ_DISTCNS);
    // Hold the last frame's undifferenced values and statuses for the velocity. Status 0 at the
    // start gives the first frame mark 0, as it has no predecessor to subtract.
    double previous[8] = {};
    int previousStatus = 0, previousFov = 0;
    for (int f = f0; f <= f1; ++f) {
      double values[8] = {};
      int marks[8] = {};
      if (!(preview && type_ != kSeedPath)) {
        const HexKey key = Objects(scene).GetObjHex(object_, f, which);
        const FOVKey fov = FovAt(scene, camera, fovList, f);
        // A negative setting is raised to 0 merely to get through the conversion; the position
        // curves have no slot then, so the result is not drawn.
        const Vector shown = ToDisplayAxes(std::max(axes, 0), {key.x, key.y, key.z});
        double d;
        int distanceMark = 1;
        // On the seed path the distance is a constraint with its own keys. On the solved path it
        // is measured, so it never counts as a key.
        if (type_ == kSeedPath) {
          d = distance.Get(f);
          distanceMark = distance.IsKeyed(f) ? kKey : kValue;
        } else if (camera == object_) {
          // A camera's distance is measured from the origin, in internal axes; the length does not
          // depend on which axis is up.
          d = Length(Vector(key.x, key.y, key.z));
        } else {
          const HexKey cam = Objects(scene).GetObjHex(camera, f, PATH_CURRENT);
          // For a moving object it is the distance to the camera at the same frame: an object at
          // (3, 4, 0) and a camera at the origin give 5.
          d = Length(Vector(key.x - cam.x, key.y - cam.y, key.z - cam.z));
        }
        const double all[8] = {
            shown.x, shown.y, shown.z, key.pan * kDegrees, key.tilt * kDegrees, key.roll * kDegrees, fov.fov * kDegrees,
            d};
        for (int s = 0; s < 8; ++s) values[s] = all[s];
        for (int s = 0; s < 6; ++s) {
          if (type_ == kVelocity) {
            // A difference needs a pose on both sides. A keyed pose gives mark 1 here, because a
            // velocity is not itself a key.
            marks[s] = previousStatus == 0 ? 0 : key.status == KEY_KEYED ? 1 : key.status;
          } else if (key.status == KEY_KEYED) {
            // Two mappings are needed: first from display to internal axes, then to the HexKey
            // order. With Y up, display Y (1) becomes 2; pan (3) becomes 4 either way.
            const int channel = HexChannel(InternalComponent(s, yUp_));
            // A keyed frame may hold keys for some components only, so each one's unkeyed bit
            // decides between key and plain value.
            marks[s] = key.keyTypes & HexKey::UnkeyedBit(channel) ? kValue : kKey;
          } else {
            marks[s] = key.status;
          }
        }
        marks[6] = type_ == kVelocity ? (previousFov == 0 ? 0 : fov.status == KEY_KEYED ? 1 : fov.status) : fov.status;
        marks[7] = type_ == kVelocity ? (f == f0 ? 0 : 1) : distanceMark;
        if (type_ == kVelocity)
          for (int s = 0; s < 8; ++s) {
            // The plain value is saved before the subtraction, or the next frame would subtract a
            // difference. Values 10, 12, 15 give 10, 2, 3, where the leading 10 belongs to the
            // first frame and carries mark 0.
            const double here = values[s];
            values[s] = here - previous[s];
            previous[s] = here;
          }
        // Updated after the marks, which compare this frame with the one before.
        previousStatus = key.status;
        previousFov = fov.status;
      } else {
        // In live preview the solved field of view shows without marks.
        values[6] = FovAt(scene, camera, fovList, f).fov * kDegrees;
      }
      for (int s = 0; s < 8; ++s)
        if (slot[s] >= 0) curves[slot[s]].Set(f, values[s], CurveMark(std::clamp(marks[s], 0, 2)));
    }
    return curves;
  }

  // Must come before the writes of a batch: the field of view edits and EndEdit use camera_, which
  // is 0 until it is set here. The getters look the camera up themselves.
  void BeginEdit() override {
    camera_ = std::max(Objects(scene).GetObjCamera(object_), 0);
    edit_ = MakeEditState();
  }

  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame) || !ValidSub(sub)) return;
    // Seed edits go to the seed list, those of any other type to the solved list.
    const int list = type_ == kSeedPath ? OBJ_PATHSEED : OBJ_PATHHIST;
    if (sub < 6) {
      // Only the transforms are made on demand here; camera_ is not.
      if (!edit_) edit_ = MakeEditState();
      // With an unknown axis setting a position has no defined conversion, so the write is dropped
      // and the sub-channel stays out of dirtySubs.
      if (!edit_->positions && sub < 3) return;
      HexKey key = Objects(scene).GetObjHex(object_, frame, type_ == kSeedPath ? PATH_SEED : PATH_SOLVED);
      // A valid frame has a pose but no key. Marking all six components unkeyed first lets the
      // write below key just the one being edited.
      if (key.status == KEY_VALID) key.keyTypes |= 0x3F00;
      // An empty frame starts from zero with every component unkeyed, so that only the one written becomes a key
      // and the path does not jump to the origin in the other five.
      if (key.status == KEY_NONE) key = HexKey{}, key.keyTypes = 0x3F00;
      // The key stores the whole pose, so the position goes to display axes and back even when an
      // angle is edited. The two transforms must undo each other, or an angle edit would shift the
      // object.
      Vector shown = TransformPoint({key.x, key.y, key.z}, edit_->toDisplay);
      switch (sub) {
        case 0: shown.x = value; break;
        case 1: shown.y = value; break;
        case 2: shown.z = value; break;
        // Incoming angles are in degrees: 90 is stored as about 1.5708.
        case 3: key.pan = value * kRadians; break;
        case 4: key.tilt = value * kRadians; break;
        case 5: key.roll = value * kRadians; break;
      }
      const Vector stored = TransformPoint(shown, edit_->toInternal);
      key.x = stored.x, key.y = stored.y, key.z = stored.z;
      key.status = KEY_KEYED;
      // Clearing the unkeyed bit is what turns this component into a key; the other five keep
      // their bits.
      key.keyTypes &= ~HexKey::UnkeyedBit(HexChannel(InternalComponent(sub, yUp_)));
      PutHex(list, frame, key);
    } else if (sub == 6) {
      const int fovList = type_ == kSeedPath ? OBJ_FOVSEED : OBJ_FOVHIST;
      // A frame past the list's end reads as no key; the write grows the list to it.
      FOVKey fov = frame < Db(scene).CountOrZero(OBJECT, camera_, fovList)
                       ? Db(scene).Get<FOVKey>(OBJECT, camera_, fovList, frame)
                       : FOVKey{};
      fov.fov = value * kRadians;
      fov.status = KEY_KEYED;
      Db(scene).Put(fov, OBJECT, camera_, fovList, frame);
    } else if (type_ == kSeedPath) {
      // Solved distance is measured from the positions in GetCurves, so only the seed path has
      // something to write here.
      SetTrackKey(scene, {OBJECT, object_, OBJ_DISTCNS}, frame, value);
    }
    // The bit tells EndEdit which lists to interpolate.
    dirtySubs |= 1u << sub;
  }

  int GetKeyKind(int sub, int frame) override {
    if (!IsFrameInRange(frame) || !ValidSub(sub)) return -1;
    const int camera = std::max(Objects(scene).GetObjCamera(object_), 0);
    if (sub < 6) {
      const HexKey key = Objects(scene).GetObjHex(object_, frame, type_ == kSeedPath ? PATH_SEED : PATH_SOLVED);
      // The kind is one bit per pose component, in the same keyTypes word as the unkeyed bits: 1
      // for linear, 0 for smooth.
      return key.keyTypes & HexKey::LinearBit(HexChannel(InternalComponent(sub, yUp_))) ? 1 : 0;
    }
    if (sub == 6) return FovAt(scene, camera, type_ == kSeedPath ? OBJ_FOVSEED : OBJ_FOVHIST, frame).keyType;
    GenKeyTrack distance = TrackAt(scene, OBJECT, object_, OBJ_DISTCNS);
    const int key = distance.FindKey(frame);
    return key < 0 ? -1 : distance.GetKeyType(key);
  }

  void SetKeyKind(int sub, int frame, int kind) override {
    if (!IsFrameInRange(frame) || !ValidSub(sub)) return;
    if (sub < 6) {
      const int list = type_ == kSeedPath ? OBJ_PATHSEED : OBJ_PATHHIST;
      // Changing a kind does not grow the pose list; a frame past its end has no pose to change.
      if (frame >= Db(scene).CountOrZero(OBJECT, object_, list)) return;
      HexKey key = Db(scene).Get<HexKey>(OBJECT, object_, list, frame);
      const int bit = HexKey::LinearBit(HexChannel(InternalComponent(sub, yUp_)));
      // Only kind 1 sets the linear bit; any other value clears it.
      key.keyTypes = kind == 1 ? key.keyTypes | bit : key.keyTypes & ~bit;
      PutHex(list, frame, key);
    } else if (sub == 6) {
      const int fovList = type_ == kSeedPath ? OBJ_FOVSEED : OBJ_FOVHIST;
      // A frame past the list's end reads as no key; the write grows the list to it.
      FOVKey fov = frame < Db(scene).CountOrZero(OBJECT, camera_, fovList)
                       ? Db(scene).Get<FOVKey>(OBJECT, camera_, fovList, frame)
                       : FOVKey{};
      fov.keyType = kind;
      Db(scene).Put(fov, OBJECT, camera_, fovList, frame);
    } else if (type_ == kSeedPath) {
      GenKeyTrack distance = TrackAt(scene, OBJECT, object_, OBJ_DISTCNS);
      // No key is created where the distance track has none at this frame.
      if (const int key = distance.FindKey(frame); key >= 0) distance.SetKeyType(key, kind);
    }
    dirtySubs |= 1u << sub;
  }

  void DeleteKey(int sub, int frame) override {
    if (!IsFrameInRange(frame) || !ValidSub(sub)) return;
    if (sub < 6) {
      const int list = type_ == kSeedPath ? OBJ_PATHSEED : OBJ_PATHHIST;
      // Past the end of the list there is nothing to delete, and the early return leaves the
      // sub-channel clean.
      if (frame >= Db(scene).CountOrZero(OBJECT, object_, list)) return;
      HexKey key = Db(scene).Get<HexKey>(OBJECT, object_, list, frame);
      // Only the key mark goes. The stored number stays until EndEdit passes the path to
      // InterpolateObjPath.
      key.keyTypes |= HexKey::UnkeyedBit(HexChannel(InternalComponent(sub, yUp_)));
      // A frame left with no keyed component goes from keyed to valid. A frame that never held a pose stays without
      // one: made valid it would read as a solved pose at the origin.
      if ((key.keyTypes & 0x3F00) == 0x3F00 && key.status == KEY_KEYED) key.status = KEY_VALID;
      PutHex(list, frame, key);
    } else if (sub == 6) {
      const int fovList = type_ == kSeedPath ? OBJ_FOVSEED : OBJ_FOVHIST;
      // A frame past the list's end reads as no key; the write grows the list to it.
      FOVKey fov = frame < Db(scene).CountOrZero(OBJECT, camera_, fovList)
                       ? Db(scene).Get<FOVKey>(OBJECT, camera_, fovList, frame)
                       : FOVKey{};
      // The stored unit is radians, so this is about 57.3 degrees. The key becomes valid rather
      // than keyed, and the dirty bit makes EndEdit call InterpolateObjFOV for the list.
      fov.fov = 1.0;
      fov.status = KEY_VALID;
      Db(scene).Put(fov, OBJECT, camera_, fovList, frame);
    } else if (type_ == kSeedPath) {
      // The last key gone, the track keeps its default.
      Objects(scene).DeleteObjDistCnsKeys(object_, frame, 0);
    }
    dirtySubs |= 1u << sub;
  }

  // Interpolating here rather than in each write does the work once a batch, however many keys
  // were changed.
  void EndEdit() override {
    // Bits 0 to 5 are the pose components, which share one list.
    if (dirtySubs & 0x3F) Objects(scene).InterpolateObjPath(object_, type_ == kSeedPath, true);
    // Bit 6 is the field of view, kept on the camera. Distance, bit 7, lives in a key track and
    // needs no step here.
    if (dirtySubs & 0x40) Objects(scene).InterpolateObjFOV(camera_, type_ == kSeedPath, true);
    // Cleared after both tests have read it, so the next batch starts with no sub-channel marked.
    dirtySubs = 0;
    edit_.reset();
  }

 private:
  /// The display conversion of one edit batch, for the scene's axis setting as the batch began.
  struct PathEditState {
    Transform toInternal, toDisplay;
    bool positions = true;  ///< false for an axis setting that is none of the three: positions are left as they are
  };
  // Both transforms are taken together, so a whole batch converts with one matching pair.
  std::unique_ptr<PathEditState> MakeEditState() const {
    auto state = std::make_unique<PathEditState>();
    GetAxisModeConversion(scene, &state->toInternal, &state->toDisplay);
    state->positions = SceneAxisSetting(scene) >= 0;
    return state;
  }

  /// Writes the key at the frame, growing a shorter list to it (a solved object's seed list may still be empty).
  void PutHex(int list, int frame, const HexKey& key) { Db(scene).Put(key, OBJECT, object_, list, frame); }

  int object_, type_;
  bool yUp_;
  // Valid from BeginEdit on; 0 before the first batch.
  int camera_ = 0;
  std::unique_ptr<PathEditState> edit_;
};

// The lock switches or the soft lock weights of the eight path components. Both kinds keep the
// field of view on the camera and the rest on the object. Switches are bits in one word a frame,
// weights are separate key tracks.
class ChannelLockObject final : public ChannelNode {
 public:
  ChannelLockObject(Gredit& owner, int object, int type) : ChannelNode(owner), object_(object), type_(type) {}

  std::string GetName() const override {
    return type_ == kActiveLocks ? "Active Locks" : type_ == kSoftWeights ? "Soft Lock Weights" : "????";
  }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  uint32_t GetFlags() const override { return 0x5020; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = type_;
    cls = OBJECT;
    item = object_;
    attr = -1;
    return true;
  }
  int SubCount() const override { return 8; }
  std::string GetSubName(int sub) const override {
    static constexpr const char* kNames[8] = {"X", "Y", "Z", "Pan", "Tilt", "Roll", "FOV", "Distance"};
    return ValidSub(sub) ? kNames[sub] : "???";
  }
  uint32_t GetDrawnDefaults() const override { return 0; }
  int GetSubUnit(int) const override { return type_ == kSoftWeights ? 11 : 0; }
  // Types 3 and 4 give 24 to 39, clear of the path node's 0 to 23 in the same slot.
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(kPathClassSlot, kPathBlock, type_ * 8 + sub); }
  int GetSubColorPref(int sub) const override { return ValidSub(sub) ? kPathSubs[sub].lockColorPref : 0; }
  int GetShotIndex() const override { return Objects(scene).GetObjShot(object_); }

  CurveSet GetCurves(int first, int last) override {
    const int shot = GetShotIndex();
    const bool hasShot = shot >= 0 && shot < Db(scene).CountOrZero(SHOT);
    const int f0 = hasShot ? std::max(first, Db(scene).Get<int>(SHOT, shot, SHOT_START)) : first;
    const int f1 = hasShot ? std::min(last, Db(scene).Get<int>(SHOT, shot, SHOT_END)) : last;
    const int camera = std::max(Objects(scene).GetObjCamera(object_), 0);
    // Read again for each call, so drawing does not depend on BeginEdit, which sets yUp_ for the
    // edits.
    const bool yUp = Db(scene).GetOr(0, SCENE, SCENE_AXES) != 0;
    CurveSet curves(8);
    for (int s = 0; s < 8; ++s) {
      Curve& curve = curves[s];
      curve.serial = serial;
      curve.sub = s;
      curve.identifier = std::string(kPrefixes[type_ == kActiveLocks ? 3 : 4]) + kPathSubs[s].suffix;
      curve.color = GetSubColor(s);
      curve.Reset(f0, f1);
      // A moving object has no field of view of its own, so that row reads its camera.
      const int target = s == 6 ? camera : object_;
      if (type_ == kSoftWeights) {
        GenKeyTrack track = TrackAt(scene, OBJECT, target, OBJ_SOFT_XWEI + WeightAttributeOffset(s, yUp));
        // A negative weight is drawn as 0; the stored number is not changed.
        for (int f = f0; f <= f1; ++f) curve.Set(f, std::max(0.0, track.Get(f)), track.IsKeyed(f) ? kKey : kValue);
      } else {
        // The word uses one bit a component, with the matching key mark SOFTLOCK_KEY_SHIFT bits
        // higher.
        const int flag = LockFlag(s, yUp), words = Db(scene).CountOrZero(OBJECT, target, OBJ_AXIS_LOCK);
        for (int f = f0; f <= f1; ++f) {
          // The lock list may be shorter than the shot; frames beyond it read as unlocked and
          // unkeyed.
          const int w = f < words ? Db(scene).Get<int>(OBJECT, target, OBJ_AXIS_LOCK, f) : 0;
          curve.Set(f, w & flag ? 1 : 0, w & (flag << SOFTLOCK_KEY_SHIFT) ? kKey : kValue);
        }
      }
    }
    return curves;
  }

  // The writes use both fields. Without this call they would address camera 0 and treat the axes
  // as Z up.
  void BeginEdit() override {
    camera_ = std::max(Objects(scene).GetObjCamera(object_), 0);
    yUp_ = Db(scene).GetOr(0, SCENE, SCENE_AXES) != 0;
  }

  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame) || !ValidSub(sub)) return;
    const int target = sub == 6 ? camera_ : object_;
    if (type_ == kSoftWeights) {
      Objects(scene).SetObjSoftWeightKey(WeightNumber(sub, yUp_), target, frame, value);
    } else {
      const int flag = LockFlag(sub, yUp_), w = Db(scene).GetOr(0, OBJECT, target, OBJ_AXIS_LOCK, frame);
      // The other flags are carried over because the accessor takes the full set. From an empty
      // word, Pan on gives flags 0x10 and Pan off gives 0.
      const int flags = value >= 0.5 ? (w & SOFTLOCK_ALL) | flag : (w & SOFTLOCK_ALL) & ~flag;
      // The key mark is set for either state, so Pan off still passes 0x10 here and becomes a
      // keyed off.
      Objects(scene).SetObjSoftLockKey(target, frame, flags, ((w >> SOFTLOCK_KEY_SHIFT) & SOFTLOCK_ALL) | flag);
    }
    dirtySubs |= 1u << sub;
  }

  void DeleteKey(int sub, int frame) override {
    if (!IsFrameInRange(frame) || !ValidSub(sub)) return;
    const int target = sub == 6 ? camera_ : object_;
    if (type_ == kSoftWeights) {
      Objects(scene).DeleteObjSoftWeightKeys(WeightNumber(sub, yUp_), target, frame, 0);
    } else {
      const int flag = LockFlag(sub, yUp_), w = Db(scene).GetOr(0, OBJECT, target, OBJ_AXIS_LOCK, frame);
      // The states go back unchanged and only this component's key mark is dropped.
      Objects(scene).SetObjSoftLockKey(target, frame, w & SOFTLOCK_ALL,
                                       ((w >> SOFTLOCK_KEY_SHIFT) & SOFTLOCK_ALL) & ~flag);
    }
    dirtySubs |= 1u << sub;
  }

 private:
  static int LockFlag(int sub, bool yUp) {
    // In display order after the Y/Z swap. Pan is 0x10 and tilt 0x8, as the internal order has
    // tilt before pan. With Y up, display Y uses entry 2, which is 0x4.
    static constexpr int kFlags[8] = {0x1, 0x2, 0x4, 0x10, 0x8, 0x20, 0x40, 0x80};
    return kFlags[InternalComponent(sub, yUp)];
  }
  /// The weight numbers of the accessors: x, y, z, tilt, pan, roll, field of view, distance.
  static int WeightNumber(int sub, bool yUp) {
    static constexpr int kNumbers[8] = {0, 1, 2, 4, 3, 5, 6, 7};
    return kNumbers[InternalComponent(sub, yUp)];
  }
  // Gives the distance from OBJ_SOFT_XWEI to the weight's attribute, to be added by GetCurves.
  static int WeightAttributeOffset(int sub, bool yUp) {
    const int n = WeightNumber(sub, yUp);
    // Weights 0 to 6 follow OBJ_SOFT_XWEI in order. The distance weight has a separate attribute,
    // so its offset is the difference that lands on OBJ_SOFT_DWEI.
    return n == 7 ? OBJ_SOFT_DWEI - OBJ_SOFT_XWEI : n;
  }

  int object_, type_;
  int camera_ = 0;
  bool yUp_ = false;
};

// A parameter's place in the list is its sub-channel number and its offset from OBJ_LENSPARAM, so
// the order of the names is part of the stored data's meaning.
struct LensType {
  std::vector<const char*> names;
  int rotation;  ///< The parameter kept in radians and shown in degrees; -1 none.
};

/// The advanced lens types 1 to 12 and their parameters. A stored type outside them is mended to Classic when the
/// scene is opened, the scripts' lens-type writes refuse one and new objects never take one, so a camera holding one
/// here is a fault of the program.
const LensType& LensTypeOf(int type) {
  // These are static because callers keep only a reference; they live until the program ends. The
  // empty set gives a camera of type 1 no sub-channels.
  static const LensType kNone{{}, -1};
  static const LensType kRadial{{"C2", "U2", "V2", "C4", "U4", "V4", "HCTR", "VCTR"}, -1};
  // Nine CX and nine CY terms fill 0 to 17 and the four center and scale entries 18 to 21, which
  // puts ROT at 22. Inserting a name means moving the rotation index too.
  static const LensType kAnamorphic{
      {"CX02", "CX22", "CX04", "CX24", "CX44", "CX06", "CX26", "CX46", "CX66", "CY02", "CY22", "CY04",
       "CY24", "CY44", "CY06", "CY26", "CY46", "CY66", "HCTR", "VCTR", "HSCL", "VSCL", "ROT"},
      22};
  static const LensType kSquash{{"Quadratic", "Cubic", "Quartic", "Eccentricity", "VScale", "H Center", "V Center"},
                                -1};
  // ROT follows nine coefficients and four center and scale entries, hence 13.
  static const LensType kMerged{
      {"C02", "C22", "C04", "C24", "C44", "C06", "C26", "C46", "C66", "HCTR", "VCTR", "HSCL", "VSCL", "ROT"}, 13};
  static const LensType kFisheye{{"C2", "C4", "C6", "C8", "Scale", "AngFac", "HCTR", "VCTR"}, -1};
  switch (type) {
    case 2:
    case 6: return kRadial;
    case 3:
    case 7: return kAnamorphic;
    case 4: return kSquash;
    case 5:
    case 8: return kMerged;
    case 9:
    case 10:
    case 11:
    case 12: return kFisheye;
    case 1: return kNone;
    default: AssertFailed("IsLensType(type)");
  }
}

// Shows the lens parameters of one camera as key tracks. The stored lens type decides how many
// sub-channels there are and is looked up on each call, so the count changes with it.
class ChannelObjectLens final : public ChannelNode {
 public:
  ChannelObjectLens(Gredit& owner, int camera) : ChannelNode(owner), camera_(camera) {}

  std::string GetName() const override { return "Lens Distortion"; }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  uint32_t GetFlags() const override { return 0x5020; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = 6, cls = OBJECT, item = camera_, attr = -1;
    return true;
  }
  int SubCount() const override { return int(Type().names.size()); }
  std::string GetSubName(int sub) const override { return sub >= 0 && sub < SubCount() ? Type().names[sub] : "???"; }
  uint32_t GetDrawnDefaults() const override { return 0; }
  int GetSubUnit(int sub) const override {
    const int type = Db(scene).GetOr(1, OBJECT, camera_, OBJ_LENSTYPE);
    return (type == 3 && sub == 22) || (type == 5 && sub == 13) ? 42 : 41;
  }
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(22, 128, sub); }
  int GetSubColorPref(int sub) const override {
    static constexpr int kColors[8] = {142, 143, 144, 145, 146, 147, 148, 217};
    // Eight colors repeat over the longer lists: parameter 22 takes entry 22 % 8 = 6, which is
    // 148.
    return sub >= 0 ? kColors[sub % 8] : 0;
  }
  int GetShotIndex() const override { return Objects(scene).GetObjShot(camera_); }

  CurveSet GetCurves(int first, int last) override {
    const int shot = GetShotIndex();
    if (shot >= 0 && shot < Db(scene).CountOrZero(SHOT)) {
      // The arguments themselves are narrowed to the shot, so the reset and the frame loop below
      // cover the same range.
      first = std::max(first, Db(scene).Get<int>(SHOT, shot, SHOT_START));
      last = std::min(last, Db(scene).Get<int>(SHOT, shot, SHOT_END));
    }
    CurveSet curves;
    for (int n = 0; n < SubCount(); ++n) {
      Curve& curve = curves.emplace_back();
      curve.serial = serial;
      curve.sub = n;
      curve.identifier = "lensparm" + std::to_string(n);
      curve.color = GetSubColor(n);
      curve.Reset(first, last);
      GenKeyTrack track = TrackAt(scene, OBJECT, camera_, OBJ_LENSPARAM + n);
      // The factor applies to the drawn value only; the track keeps the rotation in radians.
      for (int f = first; f <= last; ++f) curve.Set(f, track.Get(f) * Factor(n), track.IsKeyed(f) ? kKey : kValue);
    }
    return curves;
  }

  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub >= SubCount()) return;
    // The longest parameter list has 23 entries, so each has its own bit; the mask keeps the shift
    // within 32 bits.
    dirtySubs |= 1u << (sub & 31);
    // Dividing by the factor undoes the display conversion: a rotation of 180 is stored as about
    // 3.1416, other parameters unchanged.
    Objects(scene).SetObjAdvParmKey(sub, camera_, frame, value / Factor(sub));
  }
  void DeleteKey(int sub, int frame) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub >= SubCount()) return;
    dirtySubs |= 1u << (sub & 31);
    Objects(scene).DeleteObjAdvParmKeys(sub, camera_, frame, 0);
  }

 private:
  const LensType& Type() const { return LensTypeOf(Db(scene).GetOr(1, OBJECT, camera_, OBJ_LENSTYPE)); }
  double Factor(int sub) const { return sub == Type().rotation ? kDegrees : 1; }

  int camera_;
};

/// The GeoH parameter behind each sub-channel: display X, Y, Z, pan, tilt, roll and distance.
constexpr int kGeoMapZUp[7] = {0, 1, 2, 5, 3, 4, 6}, kGeoMapYUp[7] = {0, 2, 1, 5, 3, 4, 6};
constexpr const char* kGeoNames[7] = {"X", "Y", "Z", "Pan", "Tilt", "Roll", "Distance"};
constexpr const char* kGeoSuffixes[7] = {"px", "py", "pz", "rx", "ry", "rz", "dist"};
constexpr int kGeoColors[7] = {135, 136, 137, 138, 139, 140, 216},
              kGeoLockColors[7] = {142, 143, 144, 145, 146, 147, 217};
// These continue the child positions of a GeoH object's node, after the paths, locks and trackers
// at 0 to 5.
enum GeoType : int { kJointVariables = 6, kJointVelocities = 7, kLockValues = 8, kLockEnables = 9 };

// Takes the display sub-channel, not the mapped parameter number: 3 to 5 are the angles whichever
// axis is up.
double GeoFactor(int sub) { return sub >= 3 && sub <= 5 ? kDegrees : 1; }

/// What the four GeoH joint children of a GeoH object's node share; the kinds are the two classes below.
class GeoJointNode : public ChannelNode {
 public:
  // The map points at one of two constant tables, so there is nothing to free. It is chosen once,
  // so a node made before a change of the axis setting keeps the old mapping.
  GeoJointNode(Gredit& owner, int object, int type)
      : ChannelNode(owner),
        object_(object),
        type_(type),
        map_(Db(scene).GetOr(0, SCENE, SCENE_AXES) == 0 ? kGeoMapZUp : kGeoMapYUp) {}

  std::string GetName() const override {
    switch (type_) {
      case kJointVariables: return "Joint Variables";
      case kJointVelocities: return "Joint Velocities";
      case kLockValues: return "Lock Values";
      case kLockEnables: return "Lock Enables";
      default: return "????";
    }
  }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  uint32_t GetFlags() const override { return type_ == kJointVelocities ? 0x9020 : 0x5020; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = type_, cls = OBJECT, item = object_, attr = -1;
    return true;
  }
  int SubCount() const override { return 7; }
  std::string GetSubName(int sub) const override { return sub >= 0 && sub < 7 ? kGeoNames[sub] : "???"; }
  uint32_t GetDrawnDefaults() const override { return 0; }
  int GetSubUnit(int sub) const override {
    if (type_ == kLockEnables) return 0;
    const bool angle = sub >= 3 && sub <= 5;
    return type_ == kJointVelocities ? (angle ? 8 : 6) : (angle ? 37 : 5);
  }
  int GetSubOffsetGroup(int sub) const override {
    // Lock enables are on/off states and have a slot of their own, apart from the joint values.
    if (type_ == kLockEnables) return SubOffsetGroup(17, 7, sub);
    // Seven groups for each type from 6 on: lock value Z (type 8, sub 2) is 2 * 7 + 2 = 16.
    return SubOffsetGroup(18, 28, (type_ - kJointVariables) * 7 + sub);
  }
  int GetSubColorPref(int sub) const override {
    return sub >= 0 && sub < 7 ? (type_ == kLockEnables ? kGeoLockColors : kGeoColors)[sub] : 0;
  }
  int GetShotIndex() const override { return Objects(scene).GetObjShot(object_); }
  // Velocities are differences of the joint variables, so they resolve through that sibling.
  ChannelNode* ResolveSub(int sub, int& resolved) override {
    return ResolveThroughSibling(type_ == kJointVelocities, kJointVariables, sub, resolved);
  }

  CurveSet GetCurves(int first, int last) override {
    // An object that is not solved as GeoH has no joint values to show; its lock enables can still
    // be read.
    if (type_ != kLockEnables && Db(scene).GetOr(0, OBJECT, object_, OBJ_SOLVEMD) != SOLVEMD_GEOH) return {};
    const int shot = GetShotIndex();
    if (shot >= 0 && shot < Db(scene).CountOrZero(SHOT)) {
      first = std::max(first, Db(scene).Get<int>(SHOT, shot, SHOT_START));
      last = std::min(last, Db(scene).Get<int>(SHOT, shot, SHOT_END));
    }
    CurveSet curves;
    const char* prefix = type_ == kJointVariables    ? "jnm"
                         : type_ == kJointVelocities ? "jvl"
                         : type_ == kLockValues      ? "jlv"
                                                     : "gle";
    for (int s = 0; s < 7; ++s) {
      Curve& curve = curves.emplace_back();
      curve.serial = serial;
      curve.sub = s;
      curve.identifier = std::string(prefix) + kGeoSuffixes[s];
      curve.color = GetSubColor(s);
      curve.Reset(first, last);
    }
    // The velocity needs the frame before and whether it had a solution; both carry over from one
    // frame to the next.
    GeoParams previous{};
    bool previousValid = false;
    for (int f = first; f <= last; ++f) {
      GeoParams values{};
      bool valid = false;
      // The parameters are read once a frame for all seven curves. They count only if the solved
      // pose is keyed and the lookup succeeds; the key test comes first and spares the lookup.
      if (type_ == kJointVariables || type_ == kJointVelocities)
        valid = Objects(scene).GetObjPathKeyType(object_, f, PATH_SOLVED) == KEY_KEYED &&
                GetGeoParams(scene, GeoParamKind::Joints, object_, f, values);
      for (Curve& curve : curves) {
        const int p = map_[curve.sub];
        const double factor = GeoFactor(curve.sub);
        switch (type_) {
          case kJointVariables:
            // Each solved frame is drawn as a key, matching GetKeyKind, which calls them linear.
            // Unsolved frames stay as Reset left them.
            if (valid) curve.Set(f, values[p] * factor, kKey);
            break;
          case kJointVelocities:
            // A gap breaks the velocity. With values 2, 5, none, 9, 10 the differences are 3 at
            // the second frame and 1 at the fifth, and nothing in between.
            if (valid && previousValid) curve.Set(f, (values[p] - previous[p]) * factor, kValue);
            break;
          case kLockValues: {
            GenKeyTrack track = TrackAt(scene, OBJECT, object_, OBJ_GEO_LOCK + p);
            curve.Set(f, track.Get(f) * factor, track.IsKeyed(f) ? kKey : kValue);
            break;
          }
          default:
            // State and key are asked separately, so a lock still in force at a frame without a
            // key is drawn as a plain value.
            curve.Set(f, IsGeoParamLocked(scene, object_, p, f) ? 1 : 0,
                      FindGeoLockedKey(scene, p, object_, f) >= 0 ? kKey : kValue);
            break;
        }
      }
      if (type_ == kJointVariables || type_ == kJointVelocities) {
        if (valid) previous = values;
        // Updated even for an unsolved frame, so that the next one is not compared with a value
        // from before the gap.
        previousValid = valid;
      }
    }
    return curves;
  }

  // The GeoH accessors refuse a done object's writes themselves, with the locked warning; the sub-channel is marked
  // dirty either way.
  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub > 6) return;
    // All storage calls take the internal parameter number, while dirtySubs and the factor go by
    // the display number. With Y up, display Y is parameter 2; pan is 5 in both maps.
    const int p = map_[sub];
    switch (type_) {
      case kJointVariables:
        SetGeoParam(scene, GeoParamKind::Joints, p, object_, frame, false, value / GeoFactor(sub));
        dirtySubs |= 1u << sub;
        break;
      case kLockValues:
        Objects(scene).SetGeoLockKey(object_, p, frame, value / GeoFactor(sub));
        dirtySubs |= 1u << sub;
        break;
      case kLockEnables:
        // Marked first, so the curve is read again with the state just written.
        dirtySubs |= 1u << sub;
        SetGeoParamLocked(scene, object_, p, frame, value >= 0.5);
        break;
      // Velocities are not written here and stay out of dirtySubs.
      default: break;
    }
  }
  int GetKeyKind(int sub, int frame) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub > 6) return -1;
    // Joint variables have no stored kind, so each frame in range reports linear.
    if (type_ == kJointVariables) return 1;
    // Velocities and lock enables have no kinds to report.
    if (type_ != kLockValues) return -1;
    GenKeyTrack track = TrackAt(scene, OBJECT, object_, OBJ_GEO_LOCK + map_[sub]);
    const int key = track.FindKey(frame);
    return key < 0 ? -1 : track.GetKeyType(key);
  }
  void SetKeyKind(int sub, int frame, int kind) override {
    if (type_ != kLockValues || !IsFrameInRange(frame) || sub < 0 || sub > 6) return;
    // Set ahead of the refusal below, so the sub-channel is dirty even if nothing changes.
    dirtySubs |= 1u << sub;
    // A done object's keys stay as they are, as every other write to it is refused.
    if (Windows(scene).RefusesEdit({OBJECT, object_, OBJ_GEO_DONE})) return;
    GenKeyTrack track = TrackAt(scene, OBJECT, object_, OBJ_GEO_LOCK + map_[sub]);
    if (const int key = track.FindKey(frame); key >= 0) track.SetKeyType(key, kind);
  }
  // Only lock values and lock enables have keys to delete. For joint variables and velocities the
  // call does nothing and leaves them clean.
  void DeleteKey(int sub, int frame) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub > 6) return;
    if (type_ == kLockValues)
      DeleteGeoLockKeys(scene, map_[sub], object_, frame, 0);
    else if (type_ == kLockEnables)
      DeleteGeoLockedKeys(scene, map_[sub], object_, frame, 0);
    else
      return;
    dirtySubs |= 1u << sub;
  }

 private:
  // The type picks the behavior in each method's switch; the two derived classes add nothing but a
  // fixed or passed type.
  int object_, type_;
  const int* map_;  ///< Z-up for axis setting 0, Y-up for any other, fixed for the node's life
};

/// A GeoH joint's curves: "Joint Variables" (6), "Joint Velocities" (7) or "Lock Values" (8).
class ChannelJeoObject final : public GeoJointNode {
 public:
  ChannelJeoObject(Gredit& owner, int object, int type) : GeoJointNode(owner, object, type) {}
};

/// A GeoH joint's per-frame lock states, "Lock Enables".
class ChannelJeoLockObject final : public GeoJointNode {
 public:
  ChannelJeoLockObject(Gredit& owner, int object) : GeoJointNode(owner, object, kLockEnables) {}
};

}  // namespace

// The type must be 0, 1 or 2. It is not checked here, and it indexes kPrefixes when the curves are
// named.
std::unique_ptr<ChannelNode> MakeObjectPathChannel(Gredit& owner, int object, int type) {
  return std::make_unique<ChannelSubObject>(owner, object, type);
}
// Expects type 3 or 4; GetCurves and the edits treat any type other than the soft weights as lock
// switches.
std::unique_ptr<ChannelNode> MakeObjectLockChannel(Gredit& owner, int object, int type) {
  return std::make_unique<ChannelLockObject>(owner, object, type);
}
std::unique_ptr<ChannelNode> MakeObjectLensChannel(Gredit& owner, int camera) {
  return std::make_unique<ChannelObjectLens>(owner, camera);
}
std::unique_ptr<ChannelNode> MakeGeoJointChannel(Gredit& owner, int object, int type) {
  // The caller passes a raw child position, so anything outside 6 to 9 gives null instead of a
  // node.
  if (type < kJointVariables || type > kLockEnables) return nullptr;
  if (type == kLockEnables) return std::make_unique<ChannelJeoLockObject>(owner, object);
  return std::make_unique<ChannelJeoObject>(owner, object, type);
}
