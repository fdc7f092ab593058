/*
 * Presents one camera or moving object as a graph node whose ten sub-channels are read from and
 * written to the object's attributes in the scene. ChildCount and MakeChild supply the nodes below
 * it, and a child's position is also the type number handed to the path, lock and joint factories.
 * GetCurves turns lock words, frame lists and key tracks into curves; SetValue, DeleteKey and
 * SetKeyKind go the other way and record the touched sub-channel as a bit in dirtySubs. The class
 * adds only the object's index and a camera flag as state, so each read goes back to the scene.
 */
#include "ui/graph/object_channels.h"

#include <algorithm>

#include "engine/geoh/geoh_joints.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/delete_items.h"
#include "scene/items/key_track.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "ui/graph/gredit.h"
#include "ui/graph/object_path_channels.h"
#include "ui/graph/tracker_channels.h"

namespace {

// The name is what GetSubName returns; the identifier goes into each curve, so the two can differ
// freely.
struct ObjectSubInfo {
  const char* name;
  const char* identifier;
  int colorPref;
  int unit;
};
// Rows stand in ObjectSub order because the sub-channel number is the index. A row missing at the
// end would still compile and leave null name pointers.
constexpr ObjectSubInfo kObjectSubs[kObjectSubCount] = {
    {"Solved", "objsolv", 133, 0},
    {"Hold", "objhold", 134, 0},
    {"Zero-Weight Frame", "objfreeze", 344, 0},
    {"Filter Freq.", "objffrq", 231, 33},
    {"Filter Strength", "objfstr", 232, 3},
    {"GeoH Affect Parent", "jeoaff", 123, 0},
    {"GeoH Key frame", "jeokey", 209, 0},
    {"GeoH Error", "jeoerr", 129, 3},
    {"Anamorphic Distance", "objanadis", 209, 30},
    {"Focus", "objfocus", 129, 5},
};
// The path, lock, lens and GeoH nodes pass other slots (2, 17, 18 and 22) to SubOffsetGroup.
constexpr int kObjectClassSlot = 1;

// Guards the table lookups of the name, unit and color getters; kObjectSubCount itself is
// rejected.
bool ValidSub(int sub) { return sub >= 0 && sub < kObjectSubCount; }

}  // namespace

bool InLivePreview(const MrvI& scene, int object) {
  // Climbs through the GeoH parents until one has the live flag or the parent index leaves the
  // valid range. The step count ends the walk even if the parent links form a loop: with 3 objects
  // at most 4 steps are taken.
  for (int o = object, steps = 0; o >= 0 && o < Db(scene).CountOrZero(OBJECT) && steps <= Db(scene).CountOrZero(OBJECT);
       o = Objects(scene).GetGeoParent(o), ++steps)
    if (Db(scene).GetOr(0, OBJECT, o, OBJ_GEO_LIVE_SOLVE) != 0) return true;
  return false;
}

ChannelObject::ChannelObject(Gredit& owner, int object, bool isCamera)
    : ChannelNode(owner), object_(object), isCamera_(isCamera) {}

std::string ChannelObject::GetName() const { return Objects(scene).GetObjName(object_); }

// Without a text nothing is written, and the result is still true.
bool ChannelObject::SetName(const std::optional<std::string>& text) {
  if (text) Objects(scene).SetObjName(object_, *text);
  return true;
}

bool ChannelObject::DeleteItem() {
  DeleteObjects(scene, std::vector<int>{object_});
  return true;
}

uint32_t ChannelObject::GetColor() const { return uint32_t(Db(scene).GetOr(0, OBJECT, object_, OBJ_COLOR)); }
void ChannelObject::SetColor(uint32_t color) { Db(scene).Put(int(color), OBJECT, object_, OBJ_COLOR); }

// Both the kind and the index must match, since the index alone could belong to a selected thing
// of another kind.
bool ChannelObject::IsSelected() const {
  const int kind = Db(scene).GetOr(int(THING_TRACKERS_ROW), SCENE, SCENE_SELECTEDKIND);
  return (kind == THING_CAMERA || kind == THING_OBJECT) && Db(scene).GetOr(-1, SCENE, SCENE_SELECTEDTHING) == object_;
}

void SelectObjectThing(MrvI& scene, int object, bool camera) {
  // The raw pointer is lent for this call; the temporary from MakeThing holds the thing until the
  // statement ends.
  SelectThing(scene, MakeThing(scene, camera ? THING_CAMERA : THING_OBJECT, object).get());
}

// Both arguments are ignored: the scene has one selected thing, so every call makes this object
// that thing.
void ChannelObject::SetSelected(bool, bool) { SelectObjectThing(scene, object_, isCamera_); }

bool ChannelObject::IsVisible() const { return Db(scene).GetOr(1, OBJECT, object_, OBJ_SHOW) != 0; }
void ChannelObject::SetVisible(bool visible) { Db(scene).Put(int(visible), OBJECT, object_, OBJ_SHOW); }

// The address names the object as a whole, so no single attribute is given and attr is -1.
bool ChannelObject::GetSceneAddress(int& code, int& cls, int& item, int& attr) const {
  code = kCodePlain;
  cls = OBJECT;
  item = object_;
  attr = -1;
  return true;
}

bool ChannelObject::GeoMode() const { return Db(scene).GetOr(0, OBJECT, object_, OBJ_SOLVEMD) == SOLVEMD_GEOH; }
int ChannelObject::LensType() const { return Db(scene).GetOr(1, OBJECT, object_, OBJ_LENSTYPE); }

// A moving GeoH object has children 0 to 5 plus the four joint nodes at 6 to 9, ten in all. A
// camera has the lens node at 6 unless its lens type is 1, which has no parameters. Everything
// else stops after the trackers, at six.
int ChannelObject::ChildCount() const {
  if (GeoMode() && !isCamera_) return 10;
  return isCamera_ && LensType() != 1 ? 7 : 6;
}

// The index is passed on as the node's type, so ObjectChild must agree with the type numbers in
// object_path_channels.cpp.
std::unique_ptr<ChannelNode> ChannelObject::MakeChild(int i) {
  switch (i) {
    case kObjChildSeedPath:
    case kObjChildSolvedPath:
    case kObjChildSolvedVelocity: return MakeObjectPathChannel(owner, object_, i);
    case kObjChildActiveLocks:
    case kObjChildSoftLockWeights: return MakeObjectLockChannel(owner, object_, i);
    case kObjChildTrackers: return std::make_unique<TrackerFork>(owner, object_);
    default:
      // Tested before the lens because position 6 has two meanings: joint variables for a moving
      // GeoH object, lens distortion for a camera.
      if (GeoMode() && !isCamera_) return MakeGeoJointChannel(owner, object_, i);
      if (i == kObjChildLens && isCamera_ && LensType() != 1) return MakeObjectLensChannel(owner, object_);
      return nullptr;
  }
}

std::string ChannelObject::GetSubName(int sub) const { return ValidSub(sub) ? kObjectSubs[sub].name : "???"; }

bool ChannelObject::IsSubListed(int sub) const {
  switch (sub) {
    case kObjSolved: return Db(scene).CountOrZero(OBJECT, object_, OBJ_PATHHIST) > 0;
    case kObjHold: return isCamera_;
    case kObjZeroWeight: return Objects(scene).ObjAnySoftLock(object_) & SOFTLOCK_FREEZE;
    case kObjFilterFreq:
    case kObjFilterStrength: return true;
    case kObjGeoAffectParent:
    case kObjGeoError: return GeoMode();
    case kObjGeoKeyFrame: return GeoMode() && !InLivePreview(scene, object_);
    // These are the lens types that LensTypeOf gives the anamorphic (3, 7) or the merged (5, 8)
    // parameter set.
    case kObjAnamorphicDistance: {
      const int lens = LensType();
      return isCamera_ && (lens == 3 || lens == 5 || lens == 7 || lens == 8);
    }
    case kObjFocus: return isCamera_;
    default: return false;
  }
}

int ChannelObject::GetSubUnit(int sub) const { return ValidSub(sub) ? kObjectSubs[sub].unit : 0; }
int ChannelObject::GetSubColorPref(int sub) const { return ValidSub(sub) ? kObjectSubs[sub].colorPref : 0; }
int ChannelObject::GetSubOffsetGroup(int sub) const { return SubOffsetGroup(kObjectClassSlot, kObjectSubCount, sub); }
int ChannelObject::GetShotIndex() const { return Objects(scene).GetObjShot(object_); }

// GetCurves, GetKeyKind and SetKeyKind rely on this mapping; -1 means the sub-channel has no key
// track and therefore no key kinds.
int ChannelObject::TrackAttribute(int sub) const {
  switch (sub) {
    case kObjFilterFreq: return OBJ_FILTFRQ;
    case kObjFilterStrength: return OBJ_FILTSTR;
    case kObjAnamorphicDistance: return OBJ_ANADIST;
    case kObjFocus: return OBJ_FOCUS;
    default: return -1;
  }
}

CurveSet ChannelObject::GetCurves(int first, int last) {
  Scene& db = Db(scene);
  const bool geo = GeoMode(), preview = InLivePreview(scene, object_);
  // Decides which curves are built. It is close to IsSubListed but not the same: the solved curve
  // is also left out during a live preview.
  bool made[kObjectSubCount] = {};
  made[kObjSolved] = IsSubListed(kObjSolved) && !preview;
  made[kObjHold] = made[kObjFocus] = isCamera_;
  made[kObjZeroWeight] = IsSubListed(kObjZeroWeight);
  made[kObjFilterFreq] = made[kObjFilterStrength] = true;
  made[kObjGeoAffectParent] = made[kObjGeoKeyFrame] = made[kObjGeoError] = geo;
  made[kObjAnamorphicDistance] = IsSubListed(kObjAnamorphicDistance);
  const int shot = GetShotIndex();
  const bool hasShot = shot >= 0 && shot < db.CountOrZero(SHOT);
  // The range is cut to the object's shot. If the two do not overlap, f0 ends up above f1 and the
  // frame loop does not run.
  const int f0 = hasShot ? std::max(first, db.Get<int>(SHOT, shot, SHOT_START)) : first;
  const int f1 = hasShot ? std::min(last, db.Get<int>(SHOT, shot, SHOT_END)) : last;
  CurveSet curves;
  for (int s = 0; s < kObjectSubCount; ++s) {
    if (!made[s]) continue;
    Curve& curve = curves.emplace_back();
    curve.serial = serial;
    curve.sub = s;
    curve.identifier = kObjectSubs[s].identifier;
    curve.color = GetSubColor(s);
    curve.Reset(f0, f1);
  }
  const auto keys = db.List<int>(OBJECT, object_, OBJ_GEO_KEYFRAMES);
  const auto affects = db.List<EnableKey>(OBJECT, object_, OBJ_GEO_AFFECTS_PARENT);
  const int lockWords = db.CountOrZero(OBJECT, object_, OBJ_AXIS_LOCK);
  const int errors = db.CountOrZero(OBJECT, object_, OBJ_GEO_FRAME_ERROR);
  for (Curve& curve : curves) {
    const int attribute = TrackAttribute(curve.sub);
    std::optional<GenKeyTrack> track;
    if (attribute >= 0) track.emplace(TrackAt(scene, OBJECT, object_, attribute));
    for (int f = f0; f <= f1; ++f) {
      // The low bits of a lock word hold the states, and the same flags shifted up by
      // SOFTLOCK_KEY_SHIFT tell which of them are keyed. Frames past the end of the list read as
      // 0, off and unkeyed.
      const int word = f < lockWords ? db.Get<int>(OBJECT, object_, OBJ_AXIS_LOCK, f) : 0;
      switch (curve.sub) {
        case kObjSolved:
          curve.Set(f, Objects(scene).GetObjPathKeyType(object_, f, PATH_SOLVED) == KEY_KEYED ? 1 : 0, kValue);
          break;
        case kObjHold:
          curve.Set(f, word & SOFTLOCK_HOLD ? 1 : 0, word & (SOFTLOCK_HOLD << SOFTLOCK_KEY_SHIFT) ? kKey : kValue);
          break;
        case kObjZeroWeight:
          curve.Set(f, word & SOFTLOCK_FREEZE ? 1 : 0, word & (SOFTLOCK_FREEZE << SOFTLOCK_KEY_SHIFT) ? kKey : kValue);
          break;
        case kObjGeoAffectParent: {
          const bool keyed = std::ranges::any_of(affects, [&](const EnableKey& k) { return k.Frame() == f; });
          curve.Set(f, GetGeoAffectsParent(scene, object_, f) ? 1 : 0, keyed ? kKey : kValue);
          break;
        }
        case kObjGeoKeyFrame: {
          // The binary search needs the key frame list in ascending order.
          const bool keyed = std::ranges::binary_search(keys, f);
          curve.Set(f, keyed ? 1 : 0, keyed ? kKey : kValue);
          break;
        }
        case kObjGeoError:
          // Frames without a keyed solved pose, or past the error list, are not set and stay as
          // Reset left them.
          if (f < errors && Objects(scene).GetObjPathKeyType(object_, f, PATH_SOLVED) == KEY_KEYED)
            curve.Set(f, db.Get<float>(OBJECT, object_, OBJ_GEO_FRAME_ERROR, f), kValue);
          break;
        // Reached only by sub-channels for which TrackAttribute gives an attribute. One that has
        // neither a case above nor an attribute would dereference an empty track here.
        default: curve.Set(f, track->Get(f), track->IsKeyed(f) ? kKey : kValue); break;
      }
    }
  }
  return curves;
}

void ChannelObject::SetValue(int sub, int frame, double value) {
  if (!IsFrameInRange(frame)) return;
  // On/off sub-channels take any number, with the threshold at one half: 0.5 switches on, 0.49
  // off.
  const bool on = value >= 0.5;
  const int word = Db(scene).GetOr(0, OBJECT, object_, OBJ_AXIS_LOCK, frame);
  const auto setFlag = [&](int flag) {
    // The other flags keep their state and key marks, because the whole word is written at once.
    // The flag's key mark is set even when the state is off, so an off state can be a key too.
    const int keep = SOFTLOCK_ALL & ~flag;
    Objects(scene).SetObjSoftLockKey(object_, frame, (word & keep) | (on ? flag : 0),
                                     ((word >> SOFTLOCK_KEY_SHIFT) & keep) | flag);
  };
  switch (sub) {
    case kObjHold: setFlag(SOFTLOCK_HOLD); break;
    case kObjZeroWeight: setFlag(SOFTLOCK_FREEZE); break;
    case kObjFilterFreq: Objects(scene).SetObjFilterFreqKey(object_, frame, value); break;
    case kObjFilterStrength: Objects(scene).SetObjFilterStrengthKey(object_, frame, value); break;
    case kObjGeoAffectParent: SetGeoAffectsParent(scene, object_, frame, on); break;
    case kObjGeoKeyFrame: Objects(scene).SetGeoKeyFrame(object_, frame, on); break;
    case kObjAnamorphicDistance: Objects(scene).SetObjAnaDistKey(object_, frame, value); break;
    case kObjFocus: SetTrackKey(scene, {OBJECT, object_, OBJ_FOCUS}, frame, value); break;
    // The solved state and the GeoH error are results and cannot be written; returning here leaves
    // them out of dirtySubs.
    default: return;
  }
  dirtySubs |= 1u << sub;
}

void ChannelObject::DeleteKey(int sub, int frame) {
  if (!IsFrameInRange(frame)) return;
  const int word = Db(scene).GetOr(0, OBJECT, object_, OBJ_AXIS_LOCK, frame);
  // Clears only the flag's key mark; its state bit and the other flags are passed on as they were.
  const auto unmark = [&](int flag) {
    Objects(scene).SetObjSoftLockKey(object_, frame, word & SOFTLOCK_ALL,
                                     (word >> SOFTLOCK_KEY_SHIFT) & SOFTLOCK_ALL & ~flag);
  };
  switch (sub) {
    case kObjHold: unmark(SOFTLOCK_HOLD); break;
    case kObjZeroWeight: unmark(SOFTLOCK_FREEZE); break;
    case kObjFilterFreq: Objects(scene).DeleteObjFilterFreqKeys(object_, frame, 0); break;
    case kObjFilterStrength: Objects(scene).DeleteObjFilterStrengthKeys(object_, frame, 0); break;
    case kObjGeoAffectParent: DeleteGeoAffectsParentKeys(scene, object_, frame, 0); break;
    // Here the key is the value itself, so deleting it is the same as writing 0.
    case kObjGeoKeyFrame: Objects(scene).SetGeoKeyFrame(object_, frame, false); break;
    case kObjAnamorphicDistance: Objects(scene).DeleteObjAnaDistKeys(object_, frame, 0); break;
    case kObjFocus: TrackAt(scene, OBJECT, object_, OBJ_FOCUS).DeleteKeys(frame, 0); break;
    default: return;
  }
  dirtySubs |= 1u << sub;
}

// The result is -1 both for sub-channels without a key track and for frames without a key.
int ChannelObject::GetKeyKind(int sub, int frame) {
  const int attribute = TrackAttribute(sub);
  if (attribute < 0 || !IsFrameInRange(frame)) return -1;
  GenKeyTrack track = TrackAt(scene, OBJECT, object_, attribute);
  const int key = track.FindKey(frame);
  return key < 0 ? -1 : track.GetKeyType(key);
}

void ChannelObject::SetKeyKind(int sub, int frame, int kind) {
  const int attribute = TrackAttribute(sub);
  if (attribute < 0 || !IsFrameInRange(frame)) return;
  GenKeyTrack track = TrackAt(scene, OBJECT, object_, attribute);
  // A frame without a key is left alone, since setting a kind must not create one; the sub-channel
  // is marked dirty all the same.
  if (const int key = track.FindKey(frame); key >= 0) track.SetKeyType(key, kind);
  dirtySubs |= 1u << sub;
}
