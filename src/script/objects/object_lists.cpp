// Obj, Cam, Trk, and the objects of a shot and the trackers of an object.
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"
#include "script/lang/interp.h"
#include "script/objects/axis_values.h"
#include "script/objects/object_things.h"
#include "script/objects/tracker_thing.h"

namespace {

// Shared by the Element methods of the object, camera, shot and tracker lists. A bad index is a
// run-time error, while a LookupKey that finds nothing gives null.
constexpr char kIndexOutOfRange[] = "object index out of range";

/// The table index of the `index`-th (1-based) object that passes, or -1.
template <class Test>
int NthObject(const MrvI& scene, int index, Test passes) {
  // The count covers table slots, some of which may be empty, so a slot must pass Has before the
  // test may look at it.
  const int count = Db(scene).CountOrZero(OBJECT);
  for (int object = 0; object < count; ++object) {
    // The decrement comes last in the chain, so only live, passing objects use up the index. With
    // index 2 and passing slots 0, 3 and 5, slot 0 lowers it to 1 and slot 3 to 0, which returns
    // 3. An index of 0 or less steps past zero without meeting it and ends in -1.
    if (Db(scene).Has(OBJECT, object) && passes(object) && --index == 0) return object;
  }
  return -1;
}

// Counts by the same rule as NthObject. A list must hand both the same test, or indexes up to its
// ElementCount() would not all resolve.
template <class Test>
int CountObjects(const MrvI& scene, Test passes) {
  int n = 0;
  const int count = Db(scene).CountOrZero(OBJECT);
  for (int object = 0; object < count; ++object) n += Db(scene).Has(OBJECT, object) && passes(object);
  return n;
}

}  // namespace

int MrvObjListThing::ElementCount() {
  const MrvI* scene = Scene();
  return scene ? Db(*scene).CountOrZero(OBJECT) : 0;
}

// Here the index is the table index plus 1, so element 3 is slot 2. The camera and shot lists
// number only the objects that pass their test.
TslPtr MrvObjListThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError(kIndexOutOfRange, atLine);
  return new MrvObjThing(interp, index - 1, atLine);
}

// Names need not be unique: the match with the lowest table index wins.
TslPtr MrvObjListThing::LookupKey(std::string_view key, int atLine) {
  const MrvI* scene = Scene();
  if (!scene) return nullptr;
  const int object = NthObject(*scene, 1, [&](int o) { return Objects(*scene).GetObjName(o) == key; });
  return object < 0 ? nullptr : new MrvObjThing(interp, object, atLine);
}

// UserAttributeCall says by its return value whether it took the name; the answer itself comes
// back in `result`.
TslPtr MrvObjListThing::FunEval(std::string_view name, const TslCall& call) {
  TslPtr result;
  if (UserAttributeCall(name, OBJECT, OBJ_UATTR, call, result)) return result;
  return call.NoSuchMember();
}

int MrvCamListThing::ElementCount() {
  const MrvI* scene = Scene();
  return scene ? CountObjects(*scene, [&](int o) { return Objects(*scene).IsCamera(o); }) : 0;
}

// Without a scene the object stays -1, so that case ends in the same error as a bad index.
TslPtr MrvCamListThing::Element(int index, int atLine) {
  const MrvI* scene = Scene();
  const int object = scene ? NthObject(*scene, index, [&](int o) { return Objects(*scene).IsCamera(o); }) : -1;
  if (object < 0) return interp.RunTimeError(kIndexOutOfRange, atLine);
  return new MrvObjThing(interp, object, atLine);
}

TslPtr MrvCamListThing::LookupKey(std::string_view key, int atLine) {
  const MrvI* scene = Scene();
  if (!scene) return nullptr;
  const int object =
      NthObject(*scene, 1, [&](int o) { return Objects(*scene).IsCamera(o) && Objects(*scene).GetObjName(o) == key; });
  return object < 0 ? nullptr : new MrvObjThing(interp, object, atLine);
}

TslPtr MrvCamListThing::NewElement() {
  MrvI* scene = Scene();
  return scene ? new MrvObjThing(interp, Objects(*scene).NewCamera(), line) : nullptr;
}

int MrvShotObjListThing::ElementCount() {
  const MrvI* scene = Scene();
  return scene ? CountObjects(*scene, [&](int o) { return Objects(*scene).GetObjShot(o) == first; }) : 0;
}

TslPtr MrvShotObjListThing::Element(int index, int atLine) {
  const MrvI* scene = Scene();
  const int object =
      scene ? NthObject(*scene, index, [&](int o) { return Objects(*scene).GetObjShot(o) == first; }) : -1;
  if (object < 0) return interp.RunTimeError(kIndexOutOfRange, atLine);
  return new MrvObjThing(interp, object, atLine);
}

// The new object stores this shot's index, so the shot must still be live before anything is
// created.
TslPtr MrvShotObjListThing::NewElement() {
  MrvI* scene = Scene();
  if (!scene || !Live(SHOT)) return nullptr;
  const int object = Objects(*scene).NewObject();
  Db(*scene).Put(first, OBJECT, object, OBJ_SHOT);
  // The parent is the first camera of the shot in table order. A shot without a camera stores -1
  // as the parent.
  const int camera = NthObject(
      *scene, 1, [&](int o) { return Objects(*scene).IsCamera(o) && Objects(*scene).GetObjShot(o) == first; });
  Db(*scene).Put(camera, OBJECT, object, OBJ_PARENT);
  // Comes after the shot and the parent are stored, so the object is already linked when its
  // coefficients are set.
  Objects(*scene).SetObjCoarseCoefs(object);
  return new MrvObjThing(interp, object, line);
}

int MrvTrkListThing::ElementCount() {
  const MrvI* scene = Scene();
  return scene ? Db(*scene).CountOrZero(TRACKER) : 0;
}

TslPtr MrvTrkListThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError(kIndexOutOfRange, atLine);
  return new MrvTrkThing(interp, index - 1, atLine);
}

TslPtr MrvTrkListThing::LookupKey(std::string_view key, int atLine) {
  const MrvI* scene = Scene();
  if (!scene) return nullptr;
  for (int tracker = 0; tracker < Db(*scene).CountOrZero(TRACKER); ++tracker) {
    if (Db(*scene).Has(TRACKER, tracker) && Trackers(*scene).GetTkName(tracker) == key)
      return new MrvTrkThing(interp, tracker, atLine);
  }
  return nullptr;
}

TslPtr MrvTrkListThing::FunEval(std::string_view name, const TslCall& call) {
  TslPtr result;
  if (UserAttributeCall(name, TRACKER, TRACKER_UATTR, call, result)) return result;
  return call.NoSuchMember();
}

// A missing scene or a dead object counts as no trackers, which also makes Element refuse every
// index and LookupKey find nothing.
int MrvObjTrkListThing::ElementCount() {
  const MrvI* scene = Scene();
  return scene && Live(OBJECT) ? Trackers(*scene).ObjTrackerCount(first) : 0;
}

TslPtr MrvObjTrkListThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError(kIndexOutOfRange, atLine);
  // Two steps: the 1-based index becomes a position in the object's own list, and ObjTracker turns
  // that position into a tracker table index, which is what the new thing holds.
  return new MrvTrkThing(interp, Trackers(*interp.scene).ObjTracker(first, index - 1), atLine);
}

TslPtr MrvObjTrkListThing::LookupKey(std::string_view key, int atLine) {
  const int count = ElementCount();
  for (int i = 0; i < count; ++i) {
    const int tracker = Trackers(*interp.scene).ObjTracker(first, i);
    if (Trackers(*interp.scene).GetTkName(tracker) == key) return new MrvTrkThing(interp, tracker, atLine);
  }
  return nullptr;
}

TslPtr MrvObjTrkListThing::NewElement() {
  MrvI* scene = Scene();
  if (!scene || !Live(OBJECT)) return nullptr;
  return new MrvTrkThing(interp, Trackers(*scene).NewTracker(first), line);
}
