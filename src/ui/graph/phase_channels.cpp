// The channel of a phase: its animated parameters as curves, keyed through the phase's own operations.
#include <algorithm>
#include <array>
#include <cstdio>

#include "core/prefs/prefs.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "scene/db/node.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/things/thing_kind.h"
#include "scene/items/tracker_access.h"
#include "ui/graph/channel_node.h"
#include "ui/graph/object_channels.h"
#include "ui/graph/scene_channels.h"
#include "ui/graph/stereo_channel.h"
#include "ui/graph/tracker_channels.h"
#include "ui/solver/coordinate_panel.h"

namespace {

// First of the offset-group slots for phases: GetSubOffsetGroup adds the phase's kind to it, so
// kind 0 lands on slot 23 and kind 4 on slot 27. The nodes below use slots 0 (trackers), 1
// (objects) and 2 (paths and locks).
constexpr int kPhaseClassSlot = 23;
// Colour preferences for the parameters, reused in a cycle by GetSubColorPref: sub-channel 12
// takes 215 and sub-channel 13 starts again at 123.
constexpr int kParamColors[13] = {123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 209, 214, 215};

/// What every node of a phase's own tree shares: the phase, read through a short-lived phase object, an expansion
/// state kept apart for each phase, and no keys that could be selected or edited.
class PhaseTreeNode : public ChannelNode {
 public:
  PhaseTreeNode(Gredit& owner, int phase) : ChannelNode(owner), phase_(phase) {}

  // The phase's own record decides if there is one. Without it the value stored at the same
  // address under the bare exposure code is the starting state, so a node this phase has not
  // touched follows that shared value. A node without a scene address reads as collapsed.
  bool IsExposed(int view) const override {
    int code, cls, item, attr;
    if (!GetSceneAddress(code, cls, item, attr)) return false;
    const int exposure = ExposureCode(code, view);
    if (const PhaseScratch* record = Find(exposure, Address(cls, item, attr))) return record->value != 0;
    return Db(scene).GetScratchValue(exposure, Address(cls, item, attr)) != 0;
  }
  // Collapsing also leaves a record, with value 0, rather than removing one. That zero is needed:
  // without a record IsExposed would fall back to the shared value and could show the node
  // expanded again.
  void SetExposed(int view, bool exposed) override {
    int code, cls, item, attr;
    if (!GetSceneAddress(code, cls, item, attr)) return;
    const int exposure = ExposureCode(code, view);
    if (PhaseScratch* record = Find(exposure, Address(cls, item, attr))) {
      record->value = exposed;
      return;
    }
    auto record = std::make_unique<PhaseScratch>(exposed ? 1 : 0, exposure, PhaseId());
    Db(scene).AddScratch(std::move(record), Address(cls, item, attr));
  }
  FrameListSet GetKeyFrames(int, int) override { return FrameListSet(SubCount()); }

 protected:
  /// A scratch record of the expansion of one node in one phase's tree.
  struct PhaseScratch : NodeScratch {
    // Marks these records among the other scratch records at an address. Find checks it together
    // with the phase and the exposure code.
    static constexpr int kKind = 0x47700000;  // 'G', 'p', 0, 0
    PhaseScratch(int value, int exposure, uint64_t phase)
        : NodeScratch(kKind, value), exposure(exposure), phase(phase) {}
    int64_t Size() const override { return 40; }
    int exposure;
    uint64_t phase;
  };

  // Builds a new phase object on each call, so callers make one and keep it for the whole of a
  // curve or tag computation. The result is null for a negative index, and callers test it before
  // use.
  std::unique_ptr<Phase> MakePhaseObject() const { return phase_ < 0 ? nullptr : GetPhase(scene, phase_); }
  // Expansion records are matched by this id rather than by the index in phase_. Zero stands for a
  // node without a phase.
  uint64_t PhaseId() const { return phase_ < 0 ? 0 : uint64_t(GetPhaseUniqueId(scene, phase_)); }
  /// The window first..last within the shot as the phase presents it.
  void PhaseWindow(const Phase& phase, int shot, int& first, int& last) const {
    // Narrows the caller's window in place, and leaves it alone when the shot index is invalid. A
    // request for 0..500 on a shot the phase puts at 100..200 becomes 100..200. A request for
    // 0..50 becomes 100..50, and the frame loops that follow then run zero times.
    if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return;
    first = std::max(first, phase.GetShotStart(shot));
    last = std::min(last, phase.GetShotEnd(shot));
  }
  // The returned reference points into the set, so a further AddCurve may invalidate it unless
  // enough room was reserved beforehand. Callers either reserve, index the set afterwards, or
  // finish one curve before adding the next.
  Curve& AddCurve(CurveSet& curves, int sub, const std::string& identifier, int first, int last) {
    Curve& curve = curves.emplace_back();
    curve.serial = serial;
    curve.sub = sub;
    curve.identifier = identifier;
    curve.color = GetSubColor(sub);
    curve.Reset(first, last);
    return curve;
  }

  // Index of the phase in the scene; a negative value means no phase, which gives empty curves.
  int phase_;

 private:
  // Packs the node code and the view into one key, so each view expands separately. Code 2 in view
  // 1 gives 0x47780201. Only the low eight bits of either survive, so codes have to stay below 256
  // to remain distinct.
  static int ExposureCode(int code, int view) { return 0x47780000 | (code & 0xFF) << 8 | (view & 0xFF); }
  PhaseScratch* Find(int exposure, const Address& at) const {
    // Scratch records are looked up only where the address holds a node or a list; elsewhere the
    // search ends with null and IsExposed uses its fallback.
    if (const DataType type = Db(scene).ProbeType(at); type != DT_NOD && type != DT_LIS) return nullptr;
    const uint64_t id = PhaseId();
    // One address can carry records of several phases, views and node codes, as well as scratch of
    // other kinds, so the kind, the phase id and the exposure code must all match.
    for (const std::unique_ptr<NodeScratch>& record : Db(scene).FirstScratch(at))
      if (auto* mine = dynamic_cast<PhaseScratch*>(record.get());
          mine && mine->kind == PhaseScratch::kKind && mine->phase == id && mine->exposure == exposure)
        return mine;
    return nullptr;
  }
};

// A negative camera index falls back to object 0, so the calls that take the result get a
// non-negative index.
int CameraOf(const MrvI& scene, int object) { return std::max(Objects(scene).GetObjCamera(object), 0); }

// Degrees per radian, 180 divided by pi. Angles come from the phase in radians and are multiplied
// by this for display.
constexpr double kDegrees = 57.29577951308232;
// Second half of a curve identifier; the first half comes from kPrefixes by the node's kind. Kind
// 0 with sub-channel 3 gives "sdrx", and kind 4 with sub-channel 6 gives "slfov". The tables of
// eight below share this sub-channel order.
constexpr const char* kPathSuffixes[8] = {"px", "py", "pz", "rx", "ry", "rz", "fov", "dist"};
constexpr const char* kPathNames[8] = {"X", "Y", "Z", "Pan angle", "Tilt angle", "Roll angle", "FOV", "Distance"};
constexpr const char* kLockNames[8] = {"X", "Y", "Z", "Pan", "Tilt", "Roll", "FOV", "Distance"};
constexpr int kPathColors[8] = {135, 136, 137, 138, 139, 140, 141, 216};
constexpr int kLockColors[8] = {142, 143, 144, 145, 146, 147, 148, 217};
// Unit codes by sub-channel. Each velocity unit is the matching path unit plus one, so a new path
// unit needs its velocity counterpart here as well.
constexpr int kPathUnits[8] = {5, 5, 5, 7, 7, 7, 9, 5}, kVelocityUnits[8] = {6, 6, 6, 8, 8, 8, 10, 6};
constexpr const char* kPrefixes[5] = {"sd", "ps", "vl", "hl", "sl"};

// One object's path as eight curves: position, angles, field of view and distance. Kind 0 reads
// the seed path, kind 1 the solved path, and kind 2 reads the solved path too but plots the change
// from frame to frame.
class PhChannelSubObject final : public PhaseTreeNode {
 public:
  PhChannelSubObject(Gredit& owner, int phase, int object, int kind)
      : PhaseTreeNode(owner, phase), object_(object), kind_(kind) {}
  std::string GetName() const override {
    return kind_ == 0 ? "Seed Path" : kind_ == 1 ? "Solved Path" : kind_ == 2 ? "Solved Velocity" : "????";
  }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  uint32_t GetFlags() const override { return kind_ == 2 ? 0x9020 : 0x5020; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    // The path and lock nodes of an object all give the object's own address, so the kind has to
    // serve as the code. It is what keeps their expansion records apart.
    code = kind_, cls = OBJECT, item = object_, attr = -1;
    return true;
  }
  int SubCount() const override { return 8; }
  std::string GetSubName(int sub) const override { return sub >= 0 && sub < 8 ? kPathNames[sub] : "???"; }
  // A bit mask over the sub-channels: the velocity node starts with all of its curves drawn, the
  // two path nodes with none.
  uint32_t GetDrawnDefaults() const override { return kind_ == 2 ? ~0u : 0; }
  int GetSubUnit(int sub) const override {
    return sub >= 0 && sub < 8 ? (kind_ == 2 ? kVelocityUnits : kPathUnits)[sub] : 0;
  }
  // Path and lock nodes share slot 2, eight entries per kind: the FOV of kind 2 is entry 2 * 8 + 6
  // = 22, and the lock kinds 3 and 4 continue at 24 and 32. The five kinds fill 40 of the 48
  // entries.
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(2, 48, kind_ * 8 + sub); }
  int GetSubColorPref(int sub) const override { return sub >= 0 && sub < 8 ? kPathColors[sub] : 0; }
  int GetShotIndex() const override { return Objects(scene).GetObjShot(object_); }
  ChannelNode* ResolveSub(int sub, int& resolved) override {
    return ResolveThroughSibling(kind_ == 2, 1, sub, resolved);
  }

  // Works in two passes: first it decides which of the eight curves exist and adds them, then it
  // walks the frames once and fills them together. Position, FOV and distance thus come from the
  // same phase object, and a velocity can be taken from the previous frame's values.
  CurveSet GetCurves(int first, int last) override {
    CurveSet curves;
    std::unique_ptr<Phase> phase = MakePhaseObject();
    if (!phase) return curves;
    PhaseWindow(*phase, GetShotIndex(), first, last);
    const bool seed = kind_ == 0;
    const bool hasPath = phase->HasObjPath(object_, seed);
    const bool hasFov = seed || phase->HasObjSolvedFOV(object_);
    const int axes = SceneAxisSetting(scene), camera = CameraOf(scene, object_);
    curves.reserve(8);
    int slot[8];
    // Curves that don't apply are left out, so a sub-channel number is not an index into the set;
    // slot translates it, with -1 for absent. If the path exists but the axis setting is negative,
    // X, Y and Z are skipped and Pan takes slot 0. Distance is present in every case.
    for (int s = 0; s < 8; ++s) {
      slot[s] = -1;
      const bool present = s < 6 ? hasPath && (s >= 3 || axes >= 0) : s == 6 ? hasFov : true;
      if (!present) continue;
      slot[s] = int(curves.size());
      AddCurve(curves, s, std::string(kPrefixes[kind_]) + kPathSuffixes[s], first, last);
    }
    double previous[8] = {};
    int previousFov = 0;
    for (int f = first; f <= last; ++f) {
      HexKey key;
      if (hasPath) phase->GetObjHex(object_, f, key, seed ? PATH_SEED : PATH_SOLVED);
      double fov = 0;
      int fovStatus = 0;
      // Field of view belongs to the camera, so a moving object reports that of the camera it is
      // seen through.
      if (hasFov) fovStatus = seed ? phase->GetObjSeedFOV(camera, f, fov) : phase->GetObjFOV(camera, f, fov);
      double distance;
      if (seed) {
        // The seed distance is the phase's distance constraint for the frame, not a length
        // measured from the seed path.
        distance = phase->GetObjDistCns(object_, f);
      } else if (camera == object_) {
        // A camera has no other camera to measure from, so its distance is that from the origin: a
        // position of (3, 4, 0) gives 5.
        distance = Length(Vector(key.x, key.y, key.z));
      } else {
        HexKey cam;
        // Any other object is measured from its camera at the same frame. Both positions are still
        // in stored axes here, so the difference is taken before the conversion for display.
        phase->GetObjHex(camera, f, cam, PATH_CURRENT);
        distance = Length(Vector(key.x - cam.x, key.y - cam.y, key.z - cam.z));
      }
      // A negative axis setting is raised to 0 just to keep the call valid. The converted position
      // is then not plotted, because X, Y and Z have no slot in that case.
      const Vector shown = ToDisplayAxes(std::max(axes, 0), {key.x, key.y, key.z});
      const double values[8] = {
          shown.x,        shown.y, shown.z, key.pan * kDegrees, key.tilt * kDegrees, key.roll * kDegrees,
          fov * kDegrees, distance};
      // Statuses above 1 are folded into 1 before the value is used as a curve mark.
      const int status = std::min(fovStatus, 1);
      for (int s = 0; s < 8; ++s) {
        if (slot[s] < 0) continue;
        Curve& curve = curves[slot[s]];
        // Velocity is per frame, not per second: a distance of 10 followed by 12.5 plots 2.5.
        // Angles are already in degrees at this point, so their differences are degrees per frame.
        if (kind_ == 2) {
          const CurveMark mark = s < 6    ? kValue
                                 : s == 6 ? (previousFov ? CurveMark(status) : kNoValue)
                                          : (f == first ? kNoValue : kValue);
          curve.Set(f, values[s] - previous[s], mark);
        } else {
          curve.Set(f, values[s], s == 6 ? CurveMark(status) : kValue);
        }
      }
      // Saved after all the curves of the frame are written, since each of them needs the old
      // value. Values without a slot are copied too, which keeps the array indexed by sub-channel.
      for (int s = 0; s < 8; ++s) previous[s] = values[s];
      previousFov = fovStatus;
    }
    return curves;
  }

 private:
  int object_, kind_;
};

// The locks of an object (kind 3, plotted as 0 or 1) or their soft weights (kind 4), one curve for
// each of the eight path values. Both kinds run through the same loop and differ in the table and
// the phase call they use.
class PhChannelLockObject final : public PhaseTreeNode {
 public:
  PhChannelLockObject(Gredit& owner, int phase, int object, int kind)
      : PhaseTreeNode(owner, phase), object_(object), kind_(kind) {}
  std::string GetName() const override {
    return kind_ == 3 ? "Active Locks" : kind_ == 4 ? "Soft Lock Weights" : "????";
  }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  uint32_t GetFlags() const override { return 0x5020; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = kind_, cls = OBJECT, item = object_, attr = -1;
    return true;
  }
  int SubCount() const override { return 8; }
  std::string GetSubName(int sub) const override { return sub >= 0 && sub < 8 ? kLockNames[sub] : "???"; }
  uint32_t GetDrawnDefaults() const override { return 0; }
  // Only the weights carry a unit; locks are plain 0 or 1.
  int GetSubUnit(int sub) const override { return sub >= 0 && sub < 8 && kind_ == 4 ? 11 : 0; }
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(2, 48, kind_ * 8 + sub); }
  int GetSubColorPref(int sub) const override { return sub >= 0 && sub < 8 ? kLockColors[sub] : 0; }
  int GetShotIndex() const override { return Objects(scene).GetObjShot(object_); }

  CurveSet GetCurves(int first, int last) override {
    CurveSet curves;
    std::unique_ptr<Phase> phase = MakePhaseObject();
    if (!phase) return curves;
    PhaseWindow(*phase, GetShotIndex(), first, last);
    const bool yUp = Db(scene).GetOr(0, SCENE, SCENE_AXES) != 0;
    // Maps each displayed sub-channel to its stored bit. Storage keeps tilt before pan, so Pan
    // tests 16 and Tilt tests 8. With Y up the second and third axes trade places: the displayed Y
    // tests 4 and Z tests 2.
    static constexpr int kBitsZUp[8] = {1, 2, 4, 16, 8, 32, 64, 128}, kBitsYUp[8] = {1, 4, 2, 16, 8, 32, 64, 128};
    // The same mapping as bit numbers instead of masks: Pan's mask 16 is bit 4, so its weight has
    // index 4. A change to one pair of tables must be made in the other.
    static constexpr int kWeightsZUp[8] = {0, 1, 2, 4, 3, 5, 6, 7}, kWeightsYUp[8] = {0, 2, 1, 4, 3, 5, 6, 7};
    const int camera = CameraOf(scene, object_);
    curves.reserve(8);
    for (int s = 0; s < 8; ++s) {
      Curve& curve = AddCurve(curves, s, std::string(kPrefixes[kind_ == 3 ? 3 : 4]) + kPathSuffixes[s], first, last);
      // The FOV lock and weight are read from the camera, the other seven from the object itself.
      const int item = s == 6 ? camera : object_;
      for (int f = first; f <= last; ++f) {
        const double value = kind_ == 3 ? ((phase->GetObjSoftLock(item, f) & (yUp ? kBitsYUp : kBitsZUp)[s]) ? 1 : 0)
                                        : phase->GetObjSoftWeight((yUp ? kWeightsYUp : kWeightsZUp)[s], item, f);
        curve.Set(f, value, kValue);
      }
    }
    return curves;
  }

 private:
  int object_, kind_;
};

// The sub-channels of a tracker, in the order that the colour, unit and key-group tables below
// also follow. The literal numbers in PhChannelTracker, such as 11 for Weight and 15 to 17 for the
// position, are indices into it.
constexpr const char* kTrackerNames[22] = {
    "Enable", "U. Size", "V. Size",   "U. Search",   "V. Search",  "U. Vel",       "V. Vel",    "FOM",
    "U. Pos", "V. Pos",  "Error",     "Weight",      "Is Offset",  "U. Offset",    "V. Offset", "X",
    "Y",      "Z",       "Red Illum", "Green Illum", "Blue Illum", "Hand Animated"};
constexpr int kTrackerColors[22] = {123, 302, 303, 300, 301, 124, 125, 126, 127, 128, 129,
                                    209, 299, 214, 215, 130, 131, 132, 333, 334, 335, 343};
constexpr int kTrackerUnits[22] = {0, 36, 36, 35, 35, 2, 2, 3, 1, 1, 4, 3, 0, 32, 32, 5, 5, 5, 17, 17, 17, 0};
// Sub-channels that belong together carry the index of the first of them: U. Size and V. Size both
// hold 1, and X, Y and Z all hold 15. A sub-channel with -1 stands alone.
constexpr int kTrackerGroups[22] = {-1, 1, 1, 3, 3, -1, -1, -1, 8, 8, -1, -1, -1, 13, 13, 15, 15, 15, -1, -1, -1, -1};

// One tracker within a phase's tree. Weight, links, locks and solved position are read from the
// phase, while name, colour, visibility, enable and status belong to the scene's tracker. Edits to
// the latter therefore change the tracker itself, not just this phase's view of it.
class PhChannelTracker final : public PhaseTreeNode {
 public:
  PhChannelTracker(Gredit& owner, int phase, int tracker, int object)
      : PhaseTreeNode(owner, phase), tracker_(tracker), object_(object) {
    // Taken once, when the node is built, and used to decide which position sub-channels are
    // offered. It stays 0, meaning no positions, if there is no phase object.
    if (std::unique_ptr<Phase> made = MakePhaseObject()) solveMode_ = made->GetTkSolvedStatus(tracker);
  }
  std::string GetName() const override { return Trackers(scene).GetTkName(tracker_); }
  bool SetName(const std::optional<std::string>& text) override {
    // Absent text changes nothing but still returns true, so a caller can ask whether the node can
    // be renamed without renaming it.
    if (text) Trackers(scene).SetTkName(tracker_, *text);
    return true;
  }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  // Builds a bracketed string of one-letter marks. A tracker linked within its object at distance
  // 0, with lock bits 1 and 2 set in a Y-up scene, gives "[lxz]"; no marks at all gives an empty
  // string rather than empty brackets.
  std::string GetTags() const override {
    std::unique_ptr<Phase> phase = MakePhaseObject();
    if (!phase) return {};
    std::string tag;
    // A link whose target is no valid tracker index adds no mark. Otherwise a target on another
    // object takes precedence over the distance test, which only separates "l" from "d" within one
    // object.
    if (const int target = phase->GetTkLink(tracker_); target >= 0 && target < Db(scene).CountOrZero(TRACKER))
      tag += Trackers(scene).GetTkObject(target) != Trackers(scene).GetTkObject(tracker_) ? "i"
             : phase->GetTkDist(tracker_) == 0                                            ? "l"
                                                                                          : "d";
    const int locks = phase->GetTkAxisLock(tracker_);
    const bool yUp = Db(scene).GetOr(0, SCENE, SCENE_AXES) != 0;
    if (locks & 1) tag += "x";
    // Lock bits are stored in Z-up order, so with Y up bit 2 is the axis shown as Z and bit 4 the
    // one shown as Y.
    if (locks & 2) tag += yUp ? "z" : "y";
    if (locks & 4) tag += yUp ? "y" : "z";
    if (phase->GetTkWantFar(tracker_))
      tag += "F";
    else if (phase->GetTkGotFar(tracker_))
      tag += "f";
    if (phase->IsTkZWT(tracker_)) tag += "0";
    if (phase->GetTkAxisLockBit4(tracker_)) tag += "p";
    return tag.empty() ? std::string() : "[" + tag + "]";
  }
  bool DeleteItem() override {
    // Deleting a tracker that is part of the active object's selection removes the whole
    // selection; any other tracker is removed alone.
    if (object_ == Focus(scene).ActiveObject() && Trackers(scene).IsTkSelected(tracker_))
      DeleteTrackers(scene, Trackers(scene).SelectedTrackers());
    else
      DeleteTrackers(scene, std::vector<int>{tracker_});
    return true;
  }
  uint32_t GetFlags() const override {
    return Trackers(scene).GetTkObject(tracker_) == Focus(scene).ActiveObject() ? 0x1000B : 0x10009;
  }
  uint32_t GetColor() const override { return Trackers(scene).GetTkColor(tracker_); }
  void SetColor(uint32_t color) override {
    std::unique_ptr<Phase> phase = MakePhaseObject();
    // This goes by the phase's own tracker selection, unlike DeleteItem and SetVisible, which go
    // by the scene's. The colour is nevertheless written to the scene's trackers.
    if (phase && phase->IsTkSelected(tracker_)) {
      for (int j = 0; j < phase->SelTkCount(); ++j) Trackers(scene).SetTkColor(phase->SelTkAt(j), color);
    } else {
      Trackers(scene).SetTkColor(tracker_, color);
    }
  }
  bool IsSelected() const override {
    std::unique_ptr<Phase> phase = MakePhaseObject();
    return phase && phase->IsTkSelected(tracker_);
  }
  bool IsVisible() const override { return Db(scene).GetOr(1, TRACKER, tracker_, TRACKER_SHOWN) != 0; }
  void SetVisible(bool visible) override {
    std::vector<int> set;
    // A tracker inside the active object's selection changes visibility with all the selected
    // ones. Otherwise it first becomes the sole selection, so clicking visibility on an unselected
    // tracker also changes what is selected.
    if (object_ == Focus(scene).ActiveObject() && Trackers(scene).IsTkSelected(tracker_)) {
      set = Trackers(scene).SelectedTrackers();
    } else {
      Trackers(scene).ClearTkSelection();
      Trackers(scene).SetTkSelected(tracker_, true);
      set = {tracker_};
    }
    for (const int t : set) Db(scene).Put(int(visible), TRACKER, t, TRACKER_SHOWN);
  }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = kCodePlain, cls = TRACKER, item = tracker_, attr = -1;
    return true;
  }
  int TrackerIndex() const override { return tracker_; }
  int SubCount() const override { return 22; }
  std::string GetSubName(int sub) const override { return sub >= 0 && sub < 22 ? kTrackerNames[sub] : "???"; }
  bool IsSubListed(int sub) const override {
    if ((sub >= 0 && sub <= 4) || sub == 11) return true;
    // Position is offered only when the tracker has a solve status and the axis setting is known;
    // GetCurves makes these curves under the same condition.
    if (sub >= 15 && sub <= 17) return solveMode_ != 0 && SceneAxisSetting(scene) >= 0;
    return sub > 21;
  }
  int GetSubKeyGroup(int sub) const override { return sub >= 0 && sub < 22 ? kTrackerGroups[sub] : -1; }
  // Bits 15, 16 and 17, so X, Y and Z are the curves drawn at first.
  uint32_t GetDrawnDefaults() const override { return 0x38000; }
  // Every bit but the lowest, which leaves out Enable, sub-channel 0.
  uint32_t GetIncludedDefaults() const override { return ~1u; }
  int GetSubUnit(int sub) const override { return sub >= 0 && sub < 22 ? kTrackerUnits[sub] : 0; }
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(0, 22, sub); }
  int GetSubColorPref(int sub) const override { return sub >= 0 && sub < 22 ? kTrackerColors[sub] : 0; }
  int GetShotIndex() const override {
    // The shot is looked up on first use and then kept. A negative answer is not kept, so the
    // lookup is repeated until a shot is found.
    if (shot_ < 0) shot_ = Objects(scene).GetObjShot(object_);
    return shot_;
  }
  int GetSummarySub() const override { return 0; }
  std::string GetSubTrackName(int sub) const override {
    if (sub == 1 || sub == 2) return "Size";
    if (sub == 3 || sub == 4) return "Search";
    if (sub == 8 || sub == 9) return "Image Pos";
    if (sub == 13 || sub == 14) return "Offset";
    if (sub >= 15 && sub <= 17) return "World Pos";
    return GetSubName(sub);
  }
  bool HasSubTrack(int sub) const override {
    if (sub == 0 || sub == 11) return true;
    // X stands for all three position sub-channels, which share the track "World Pos". The track
    // exists only in solve mode 2, the mode in which GetCurves takes a position and a mark of its
    // own for each frame.
    if (sub == 15) return solveMode_ == 2 && SceneAxisSetting(scene) >= 0;
    return sub > 21;
  }
  bool IsToggleSub(int sub) const override { return sub == 0; }
  bool IsOnAt(int, int frame) const override { return Trackers(scene).TkEnabled(tracker_, frame); }
  int GetStatusColorAt(int frame) const override {
    return TrackerStatusColor(Trackers(scene).GetTkStatus(tracker_, frame));
  }

  CurveSet GetCurves(int first, int last) override {
    CurveSet curves;
    std::unique_ptr<Phase> phase = MakePhaseObject();
    if (!phase) return curves;
    PhaseWindow(*phase, GetShotIndex(), first, last);
    const int axes = SceneAxisSetting(scene);
    const bool positions = solveMode_ != 0 && axes >= 0;  // an unknown axis setting shows no positions
    // Five is the largest number of curves made below. The reservation is essential: enable,
    // weight and xyz point into the set, and growth during a later AddCurve would leave them
    // dangling. Raise it before adding another curve.
    curves.reserve(5);
    Curve& enable = AddCurve(curves, 0, "trkena", first, last);
    Curve& weight = AddCurve(curves, 11, "trkwei", first, last);
    Curve* xyz[3] = {};
    if (positions) {
      xyz[0] = &AddCurve(curves, 15, "trkxpos", first, last);
      xyz[1] = &AddCurve(curves, 16, "trkypos", first, last);
      xyz[2] = &AddCurve(curves, 17, "trkzpos", first, last);
    }
    const int mode = phase->GetTkSolvedStatus(tracker_);
    for (int f = first; f <= last; ++f) {
      enable.Set(f, Trackers(scene).TkEnabled(tracker_, f) ? 1 : 0, kValue);
      weight.Set(f, phase->GetTkWeight(tracker_, f), kValue);
      if (!positions) continue;
      Vector world;
      int mark;
      // Mode 2 supplies a mark along with the frame's position; the other modes only tell whether
      // there is a solved position, which becomes mark 1 or 0.
      if (mode == 2) {
        mark = phase->GetTkIndivAt(tracker_, f, &world);
      } else {
        mark = phase->GetTkSolvedWorld(tracker_, f, world) ? 1 : 0;
      }
      // Without a position the three curves keep what Reset gave them for this frame, and the
      // enable and weight values set above still stand.
      if (mark == 0) continue;
      const Vector shown = ToDisplayAxes(axes, world);
      const double values[3] = {shown.x, shown.y, shown.z};
      for (int a = 0; a < 3; ++a) xyz[a]->Set(f, values[a], CurveMark(std::clamp(mark, 0, 2)));
    }
    return curves;
  }

 private:
  int tracker_, object_;
  mutable int shot_ = -1;
  int solveMode_ = 0;
};

// The trackers of one object, copied from the scene when the node is built. Child positions follow
// that copy, so later changes to the object's list do not shift them.
class PhTrackerFork final : public PhaseTreeNode {
 public:
  PhTrackerFork(Gredit& owner, int phase, int object) : PhaseTreeNode(owner, phase), object_(object) {
    const auto list = Db(scene).List<int>(OBJECT, object, OBJ_TRACKERS);
    trackers_.assign(list.begin(), list.end());
  }
  std::string GetName() const override { return Objects(scene).GetObjName(object_) + " Trackers"; }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  uint32_t GetFlags() const override { return 0xA000; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    // The attribute sets this node apart from the object node, which uses the same code and item
    // with attribute -1.
    code = kCodePlain, cls = OBJECT, item = object_, attr = OBJ_TRACKERS;
    return true;
  }
  int ChildCount() const override { return int(trackers_.size()); }
  int ChildOfTracker(int tracker) const override {
    // Quick way out for a list in which tracker n sits at position n, common when one object holds
    // them all. For the list {0, 1, 5}, tracker 1 returns at once, tracker 5 is found at position
    // 2 by the search, and tracker 3 gives -1.
    if (tracker >= 0 && tracker < int(trackers_.size()) && trackers_[tracker] == tracker) return tracker;
    const auto found = std::ranges::find(trackers_, tracker);
    return found == trackers_.end() ? -1 : int(found - trackers_.begin());
  }

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override {
    // The copied index is checked against the current tracker count, because trackers may have
    // been deleted since the list was taken.
    if (i < 0 || i >= int(trackers_.size()) || trackers_[i] < 0 || trackers_[i] >= Db(scene).CountOrZero(TRACKER))
      return nullptr;
    return std::make_unique<PhChannelTracker>(owner, phase_, trackers_[i], object_);
  }

 private:
  int object_;
  std::vector<int> trackers_;
};

// Sub-channels 5 to 7 are placeholders that are neither listed nor plotted, and 9 has a name but
// no curve. Their entries keep the later numbers in place across the four tables.
constexpr const char* kPhObjectNames[10] = {
    "Solved", "Hold", "Zero-Weight Frame",   "Filter Freq.", "Filter Strength", "???",
    "???",    "???",  "Anamorphic Distance", "Focus"};
constexpr const char* kPhObjectIds[10] = {"objsolv", "objhold", "objfreeze", "objffrq",   "objfstr",
                                          "",        "",        "",          "objanadis", ""};
constexpr int kPhObjectColors[10] = {133, 134, 344, 231, 232, 0, 0, 0, 209, 129};
constexpr int kPhObjectUnits[10] = {0, 0, 0, 33, 3, 0, 0, 0, 30, 5};

// An object or camera as the phase sees it. Its own curves are the solved, hold and filter values;
// below it hang three path nodes, two lock nodes and the tracker list, in the order MakeChild sets
// out.
class PhChannelObject final : public PhaseTreeNode {
 public:
  PhChannelObject(Gredit& owner, int phase, int object, bool camera)
      : PhaseTreeNode(owner, phase), object_(object), camera_(camera) {}
  std::string GetName() const override { return Objects(scene).GetObjName(object_); }
  bool SetName(const std::optional<std::string>& text) override {
    if (text) Objects(scene).SetObjName(object_, *text);
    return true;
  }
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }
  bool DeleteItem() override {
    DeleteObjects(scene, std::vector<int>{object_});
    return true;
  }
  uint32_t GetFlags() const override { return kChanColor | kChanSelectable; }
  uint32_t GetColor() const override { return uint32_t(Db(scene).GetOr(0, OBJECT, object_, OBJ_COLOR)); }
  void SetColor(uint32_t color) override { Db(scene).Put(int(color), OBJECT, object_, OBJ_COLOR); }
  bool IsSelected() const override {
    // With no selection stored, the default is a kind that is neither camera nor object, so
    // nothing reads as selected.
    const int kind = Db(scene).GetOr(int(THING_TRACKERS_ROW), SCENE, SCENE_SELECTEDKIND);
    return (kind == THING_CAMERA || kind == THING_OBJECT) && Db(scene).GetOr(-1, SCENE, SCENE_SELECTEDTHING) == object_;
  }
  // Both arguments are ignored: the call selects this object whatever is asked, and cannot
  // deselect it.
  void SetSelected(bool, bool) override { SelectObjectThing(scene, object_, camera_); }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = kCodePlain, cls = OBJECT, item = object_, attr = -1;
    return true;
  }
  int ChildCount() const override { return 6; }
  int SubCount() const override { return 10; }
  std::string GetSubName(int sub) const override { return sub >= 0 && sub < 10 ? kPhObjectNames[sub] : "???"; }
  // Must agree with the table in GetCurves, which applies the same conditions, or a listed
  // sub-channel would have no curve.
  bool IsSubListed(int sub) const override {
    std::unique_ptr<Phase> phase = MakePhaseObject();
    switch (sub) {
      case 0: return phase && phase->HasObjPath(object_, false);
      case 1: return camera_;
      case 2: return Objects(scene).ObjAnySoftLock(object_) & 0x200;
      case 3:
      case 4: return true;
      case 8: return camera_ && AnamorphicLens();
      default: return sub < 0 || sub >= 10;
    }
  }
  int GetSubUnit(int sub) const override { return sub >= 0 && sub < 10 ? kPhObjectUnits[sub] : 0; }
  int GetSubOffsetGroup(int sub) const override { return SubOffsetGroup(1, 10, sub); }
  int GetSubColorPref(int sub) const override { return sub >= 0 && sub < 10 ? kPhObjectColors[sub] : 0; }
  int GetShotIndex() const override { return Objects(scene).GetObjShot(object_); }

  CurveSet GetCurves(int first, int last) override {
    CurveSet curves;
    std::unique_ptr<Phase> phase = MakePhaseObject();
    if (!phase) return curves;
    PhaseWindow(*phase, GetShotIndex(), first, last);
    const bool made[10] = {phase->HasObjPath(object_, false),
                           camera_,
                           bool(Objects(scene).ObjAnySoftLock(object_) & 0x200),
                           true,
                           true,
                           false,
                           false,
                           false,
                           camera_ && AnamorphicLens(),
                           false};
    for (int s = 0; s < 10; ++s) {
      if (!made[s]) continue;
      // Each curve is filled completely before the next is added, so the reference stays valid
      // here without a reservation.
      Curve& curve = AddCurve(curves, s, kPhObjectIds[s], first, last);
      for (int f = first; f <= last; ++f) {
        double value = 0;
        switch (s) {
          case 0: {
            HexKey key;
            // Only a frame whose solved path returns KEY_KEYED counts as solved; every other
            // result plots 0.
            value = phase->GetObjHex(object_, f, key, PATH_SOLVED) == KEY_KEYED ? 1 : 0;
            break;
          }
          case 1: value = phase->GetObjSoftLock(object_, f) & 0x100 ? 1 : 0; break;
          // Read straight from the scene's axis-lock track, unlike Hold above it, which asks the
          // phase. A frame with nothing stored gives 0.
          case 2: value = Db(scene).GetOr(0, OBJECT, object_, OBJ_AXIS_LOCK, f) & 0x200 ? 1 : 0; break;
          case 3: value = phase->GetObjFilterFreq(object_, f); break;
          case 4: value = phase->GetObjFilterStrength(object_, f); break;
          case 8: value = phase->GetObjAnaDist(object_, f); break;
        }
        curve.Set(f, value, kValue);
      }
    }
    return curves;
  }

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override {
    if (i >= 0 && i <= 2) return std::make_unique<PhChannelSubObject>(owner, phase_, object_, i);
    if (i == 3 || i == 4) return std::make_unique<PhChannelLockObject>(owner, phase_, object_, i);
    if (i == 5) return std::make_unique<PhTrackerFork>(owner, phase_, object_);
    return nullptr;
  }

 private:
  bool AnamorphicLens() const {
    // An object with no stored lens type counts as type 1, which is not one of the anamorphic
    // types tested below.
    const int lens = Db(scene).GetOr(1, OBJECT, object_, OBJ_LENSTYPE);
    return lens == 3 || lens == 5 || lens == 7 || lens == 8;
  }

  int object_;
  bool camera_;
};

/// "Cameras & Objects" as a phase presents them.
class PhChannelFork final : public PhaseTreeNode {
 public:
  PhChannelFork(Gredit& owner, int phase) : PhaseTreeNode(owner, phase) {}
  std::string GetName() const override { return "Cameras & Objects"; }
  // Returns the parent's path unchanged, so this level does not appear in the paths of the objects
  // below it.
  std::string GetPathName() const override { return parent ? parent->GetPathName() : GetName(); }
  uint32_t GetFlags() const override { return kChanContainer; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = kCodePlain, cls = PHASE, item = phase_, attr = 64;
    return true;
  }
  int ChildCount() const override { return Db(scene).CountOrZero(OBJECT); }

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override {
    if (i < 0 || i >= Db(scene).CountOrZero(OBJECT)) return nullptr;
    // An object that is its own parent is a camera; one that has another object as parent is a
    // moving object.
    return std::make_unique<PhChannelObject>(owner, phase_, i, Db(scene).Get<int>(OBJECT, i, OBJ_PARENT) == i);
  }
};

/// A stereo pair's locks, weights, values, actuals or differences as the phase presents them; nothing is editable.
class PhChannelSubStereo final : public StereoSubChannel<PhaseTreeNode> {
 public:
  PhChannelSubStereo(Gredit& owner, int phase, int left, int camera, int kind)
      : StereoSubChannel(left, camera, kind, owner, phase) {}

  CurveSet GetCurves(int first, int last) override {
    CurveSet curves;
    if (kind_ < 0 || kind_ >= 5 || left_ < 0 || left_ >= Db(scene).CountOrZero(SHOT)) return curves;
    // The window comes from the shot in the scene, not from PhaseWindow, so a shot range altered
    // by the phase has no effect on these curves.
    first = std::max(first, Db(scene).Get<int>(SHOT, left_, SHOT_START));
    last = std::min(last, Db(scene).Get<int>(SHOT, left_, SHOT_END));
    for (int n = 0; n < SubCount(); ++n)
      AddCurve(curves, n, std::string(kStereoKindPrefixes[kind_]) + kStereoSuffixes[n], first, last);
    // Fetched after the curves are added: without a phase object they are all still returned, but
    // with no values set.
    std::unique_ptr<Phase> made = MakePhaseObject();
    if (!made) return curves;
    for (int f = first; f <= last; ++f) {
      StereoValues actual{};
      // Actuals are computed just for the kinds that need them, which relies on kStereoActuals and
      // the differences being the last kinds. Without a camera the values stay at the zeros they
      // were initialised with.
      if (kind_ >= kStereoActuals && camera_ >= 0) made->CalcStereoValues(camera_, f, actual);
      // The phase may lock frames that the scene's own lock list doesn't reach.
      const int word = kind_ == kStereoLocks ? made->GetShotStereoAxisLock(left_, f) : 0;
      for (int n = 0; n < SubCount(); ++n) {
        // The first value is no angle and is shown as stored; the others are converted from
        // radians to degrees.
        const double factor = n == 0 ? 1 : kDegrees;
        double value = 0;
        switch (kind_) {
          // One bit per sub-channel: a word of 5 plots 1, 0, 1 for the first three.
          case kStereoLocks: value = word >> n & 1; break;
          case kStereoWeights: value = made->GetShotStereoWeight(n, left_, f); break;
          case kStereoValues: value = made->GetShotStereoValue(n, left_, f) * factor; break;
          case kStereoActuals: value = actual[n] * factor; break;
          // The difference is actual minus the phase's set value: 2.5 against 2 gives 0.5, so a
          // positive curve means the actual is larger.
          default: value = (actual[n] - made->GetShotStereoValue(n, left_, f)) * factor; break;
        }
        curves[n].Set(f, value, kValue);
      }
    }
    return curves;
  }
};

// One stereo pair under a phase, with a child for each stereo kind. The pair is known by its left
// shot, and the children read their values through the phase.
class PhChannelStereo final : public StereoPairChannel<PhaseTreeNode> {
 public:
  PhChannelStereo(Gredit& owner, int phase, int left) : StereoPairChannel(left, owner, phase) {}
  std::string GetPathName() const override { return (parent ? parent->GetPathName() + "/" : "") + GetName(); }

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override {
    return i >= 0 && i < kStereoKinds ? std::make_unique<PhChannelSubStereo>(owner, phase_, left_, leftCamera_, i)
                                      : nullptr;
  }
};

/// The scene's stereo pairs, listed from the scene, as the phase presents them.
class PhStereoFork final : public PhaseTreeNode {
 public:
  PhStereoFork(Gredit& owner, int phase) : PhaseTreeNode(owner, phase) {
    // A pair is listed once, under its left shot: the right shot is skipped because its left
    // partner is another shot. The list is taken when the node is built.
    for (int s = 0; s < Db(scene).CountOrZero(SHOT); ++s)
      if (Shots(scene).IsStereoShot(s) && Shots(scene).GetStereoLeft(s) == s) pairs_.push_back(s);
  }
  std::string GetName() const override { return "Stereo Pairs"; }
  uint32_t GetFlags() const override { return kChanContainer; }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    // Code 224 gives this fork its own expansion key at the phase's address, 0x4778E000 for view
    // 0.
    code = 224, cls = PHASE, item = phase_, attr = -1;
    return true;
  }
  int ChildCount() const override { return int(pairs_.size()); }

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override {
    return i >= 0 && i < int(pairs_.size()) ? std::make_unique<PhChannelStereo>(owner, phase_, pairs_[i]) : nullptr;
  }

 private:
  std::vector<int> pairs_;
};

// Root of a phase's tree, with the stereo pairs and the cameras and objects below it. It derives
// from ChannelNode directly because, unlike the read-only nodes beneath, it has keys to edit.
// Curves and key kinds are read from the phase's key tracks in the scene, while setting and
// deleting keys goes through the phase object.
class ChannelPhase final : public ChannelNode {
 public:
  ChannelPhase(Gredit& owner, int phase) : ChannelNode(owner), phase_(phase) {
    if (std::unique_ptr<Phase> made = GetPhase(scene, phase))
      for (int p = 0; p < made->ParamCount(); ++p)
        if (made->IsParamAnimated(p)) params_.push_back(p);
  }

  std::string GetName() const override { return GetPhaseName(scene, phase_); }
  bool SetName(const std::optional<std::string>& text) override {
    if (text) SetPhaseName(scene, phase_, *text);
    return true;
  }
  bool DeleteItem() override {
    DeletePhase(scene, phase_);
    return true;
  }
  uint32_t GetFlags() const override { return kChanColor | kChanSelectable; }
  uint32_t GetColor() const override {
    const int color = Db(scene).GetOr(kPhaseDefaultColor, PHASE, phase_, A_PHASE_COLOR);
    // The default colour value means the phase has no colour of its own, and the preference is
    // used instead.
    return color == kPhaseDefaultColor ? PrefColor(UiColor::PhaseNormalRim) : uint32_t(color);
  }
  void SetColor(uint32_t color) override {
    // An unselected phase first becomes the sole selection, so the loop below colours just that
    // one; a selected phase passes the colour to the whole selection.
    if (!IsSelected()) {
      ClearPhaseSelection(scene);
      SetPhaseSelected(scene, phase_, true);
    }
    for (int n = 0; n < SelectedPhaseCount(scene); ++n)
      if (const int p = GetSelectedPhase(scene, n); p >= 0) Db(scene).Put(int(color), PHASE, p, A_PHASE_COLOR);
  }
  bool IsSelected() const override { return IsPhaseSelected(scene, phase_); }
  void SetSelected(bool select, bool keepOthers) override {
    if (!keepOthers) ClearPhaseSelection(scene);
    SetPhaseSelected(scene, phase_, select);
  }
  bool GetSceneAddress(int& code, int& cls, int& item, int& attr) const override {
    code = kCodePlain, cls = PHASE, item = phase_, attr = -1;
    return true;
  }
  /// The stereo pairs, then the scene, as the phase presents them.
  int ChildCount() const override { return 2; }

  int SubCount() const override { return int(params_.size()); }
  std::string GetSubName(int sub) const override {
    if (sub < 0 || sub >= SubCount()) return "???";
    std::unique_ptr<Phase> made = GetPhase(scene, phase_);
    return made ? made->ParamName(params_[sub], Axes()) : "???";
  }
  int GetSubUnit(int sub) const override {
    if (sub < 0 || sub >= SubCount()) return 0;
    std::unique_ptr<Phase> made = GetPhase(scene, phase_);
    const PhaseParamDesc* desc = made ? made->ParamDescriptor(params_[sub], Axes()) : nullptr;
    // The general unit 34 also covers a missing phase object or descriptor.
    if (!desc) return 34;
    if (desc->control == PhaseControl::DistanceSpinner) return 5;
    if (desc->control == PhaseControl::AngleSpinner) return 7;
    // The wide limits stand if the range text yields no numbers, which leads to unit 34. A range
    // of "0 1" gives unit 3, while "0 100" gives 34.
    double lo = -1e10, hi = 1e10;
    std::sscanf(std::string(desc->range).c_str(), "%lg%lg", &lo, &hi);
    return lo == 0 && hi == 1 ? 3 : 34;
  }
  int GetSubOffsetGroup(int sub) const override {
    // The double remainder keeps the entry within 0..31 even for a negative sub-channel, since %
    // alone keeps the sign: -1 becomes 31, and 33 becomes 1.
    return SubOffsetGroup(kPhaseClassSlot + GetPhaseKind(scene, phase_), 32, ((sub % 32) + 32) % 32);
  }
  int GetSubColorPref(int sub) const override { return sub < 0 ? 0 : kParamColors[sub % 13]; }

  // Each phase keeps its own drawn and included sub-channels, on its own record.
  bool IsSubDrawn(int view, int sub) const override { return (Word(0x64, view, GetDrawnDefaults()) >> (sub & 31)) & 1; }
  // The mask has 32 bits, so sub-channel 32 shares its drawn state with sub-channel 0. The same
  // holds for the included state.
  void SetSubDrawn(int view, int sub, bool drawn) override { SetBit(0x64, view, sub, drawn, GetDrawnDefaults()); }
  bool IsSubIncluded(int view, int sub) const override {
    return (Word(0x69, view, GetIncludedDefaults()) >> (sub & 31)) & 1;
  }
  void SetSubIncluded(int view, int sub, bool included) override {
    SetBit(0x69, view, sub, included, GetIncludedDefaults());
  }

  CurveSet GetCurves(int first, int last) override {
    CurveSet curves;
    std::unique_ptr<Phase> made = GetPhase(scene, phase_);
    if (!made) return curves;
    const int axes = Axes();
    for (int i = 0; i < SubCount(); ++i) {
      const int p = params_[i];
      Curve& curve = curves.emplace_back();
      curve.serial = serial;
      curve.sub = i;
      curve.identifier = made->ParamName(p, axes);
      curve.color = GetSubColor(i);
      curve.Reset(first, last);
      // Stored values are multiplied by this factor for display, and SetValue applies it again on
      // the way back. With a sign of -1 a stored 4 is plotted as -4, and entering -4 stores 4.
      // Both places must change together.
      const int sign = made->ParamSign(p, axes);
      GenKeyTrack track = TrackAt(scene, PHASE, phase_, A_PHASE_PARAM0 + p);
      // Every frame gets a value, and frames that hold a key are marked apart from those in
      // between.
      for (int f = first; f <= last; ++f) curve.Set(f, track.Get(f) * sign, track.IsKeyed(f) ? kKey : kValue);
    }
    return curves;
  }

  void SetValue(int sub, int frame, double value) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub >= SubCount()) return;
    std::unique_ptr<Phase> made = GetPhase(scene, phase_);
    if (!made) return;
    // Marks the sub-channel as changed, after all checks have passed, so a rejected edit leaves no
    // mark. Sub-channels 32 apart share a bit.
    dirtySubs |= 1u << (sub & 31);
    made->SetParamKey(params_[sub], frame, value * made->ParamSign(params_[sub], Axes()));
  }
  void DeleteKey(int sub, int frame) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub >= SubCount()) return;
    std::unique_ptr<Phase> made = GetPhase(scene, phase_);
    if (!made) return;
    dirtySubs |= 1u << (sub & 31);
    made->DeleteParamKeys(params_[sub], frame, 0);
  }
  int GetKeyKind(int sub, int frame) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub >= SubCount()) return -1;
    GenKeyTrack track = TrackAt(scene, PHASE, phase_, A_PHASE_PARAM0 + params_[sub]);
    const int key = track.FindKey(frame);
    // A result of -1 covers both an invalid request and a frame without a key.
    return key < 0 ? -1 : track.GetKeyType(key);
  }
  void SetKeyKind(int sub, int frame, int kind) override {
    if (!IsFrameInRange(frame) || sub < 0 || sub >= SubCount()) return;
    GenKeyTrack track = TrackAt(scene, PHASE, phase_, A_PHASE_PARAM0 + params_[sub]);
    // Changes an existing key only; a frame without one is left alone and no key is created.
    if (const int key = track.FindKey(frame); key >= 0) track.SetKeyType(key, kind);
  }

 protected:
  std::unique_ptr<ChannelNode> MakeChild(int i) override {
    if (i == 0) return std::make_unique<PhStereoFork>(owner, phase_);
    return i == 1 ? std::make_unique<PhChannelFork>(owner, phase_) : nullptr;
  }

 private:
  /// The scene's axis setting, under which the phase's kind names, signs and describes its parameters.
  int Axes() const { return Db(scene).GetOr(0, SCENE, SCENE_AXES); }
  // The letter separates the stored masks, 0x64 for drawn and 0x69 for included, and the low byte
  // separates the views.
  int ScratchKind(int letter, int view) const { return 0x47000000 | letter << 16 | kCodePlain << 8 | (view & 0xFF); }
  uint32_t Word(int letter, int view, uint32_t defaults) const {
    const NodeScratch* record = Db(scene).FindScratch(ScratchKind(letter, view), Address(PHASE, phase_));
    return record ? uint32_t(record->value) : defaults;
  }
  void SetBit(int letter, int view, int sub, bool on, uint32_t defaults) {
    // Starts from the defaults when nothing is stored, so the first change keeps the other
    // sub-channels as they were shown. With all bits set by default, switching off sub-channel 3
    // stores 0xFFFFFFF7.
    uint32_t word = Word(letter, view, defaults);
    const uint32_t bit = 1u << (sub & 31);
    word = on ? word | bit : word & ~bit;
    Db(scene).SetScratchValue(ScratchKind(letter, view), int(word), Address(PHASE, phase_));
  }

  int phase_;
  // Parameter index of each sub-channel, in ascending order.
  std::vector<int> params_;
};

}  // namespace

std::unique_ptr<ChannelNode> MakePhaseChannel(Gredit& owner, int phase) {
  return std::make_unique<ChannelPhase>(owner, phase);
}
