/*
 * Lets scripts read, edit, create and delete geometric constraints, and reach the trackers and
 * child constraints each one lists. The things hold table indices and go back to the scene at each
 * access, checking first that their item is still live. Links to trackers, children and meshes are
 * stored as unique ids, so writes turn an index into an id and reads turn it back, with a negative
 * index when nothing is found. Edits to the two lists share ListMember, whether called on the
 * constraint or on a list. Deletion is just noted in the interpreter's set of deferred deletes.
 */
#include "script/objects/constraint_things.h"

#include <algorithm>
#include <cmath>

#include "engine/constraints/cns_description.h"
#include "engine/constraints/cns_draw.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "script/objects/axis_values.h"
#include "script/objects/mesh_things.h"
#include "script/objects/object_things.h"
#include "script/objects/tracker_thing.h"

namespace {

// GetAttribute and SetAttribute consult this table last, after their own names and the user
// attributes. The four arguments and the four results lie in consecutive keys, so their order here
// must follow the offsets.
const KeyedAttribute kStoredValues[] = {
    {"uniqueID", KA_READONLY, ADVCNS_RUID},
    {"nm", 0, ADVCNS_NAME},
    {"objID", 0, ADVCNS_OBJ},
    {"kind", 0, ADVCNS_KIND},
    {"enable", 0, ADVCNS_ENABLE},
    {"show", 0, ADVCNS_SHOW},
    {"color", 0, ADVCNS_COLOR},
    {"opacity", 0, ADVCNS_OPACITY},
    {"weight", 0, ADVCNS_WEIGHT},
    {"argValue1", 0, ADVCNS_ARG},
    {"argValue2", 0, ADVCNS_ARG + 1},
    {"argValue3", 0, ADVCNS_ARG + 2},
    {"argValue4", 0, ADVCNS_ARG + 3},
    {"argString", 0, ADVCNS_ARG_STRING},
    {"options", 0, ADVCNS_OPTIONS},
    {"freeze", 0, ADVCNS_FREEZE},
    {"isSolved", 0, ADVCNS_ISSOLVED},
    {"result1", KA_VECTOR | KA_AXES, ADVCNS_RESULT},
    {"result2", KA_VECTOR | KA_AXES, ADVCNS_RESULT + 1},
    {"result3", KA_VECTOR | KA_AXES, ADVCNS_RESULT + 2},
    {"result4", KA_VECTOR | KA_AXES, ADVCNS_RESULT + 3},
    {"error", 0, ADVCNS_ERROR},
    {"isExported", 0, ADVCNS_EXPORTABLE},
    {"meshID", 0, ADVCNS_MESH},
    {"generateMesh", 0, ADVCNS_GENERATE_MESH},
};

// The number is also the channel's byte in the packed colour, red lowest: blue is 2 and starts at
// bit 16. Any other name gives -1.
int Channel(std::string_view name) { return name == "red" ? 0 : name == "green" ? 1 : name == "blue" ? 2 : -1; }

// List positions from the script's 1-based numbers; halves round to even.
int Position(const TslCall& call, int i) { return static_cast<int>(std::nearbyint(call.Number(i))) - 1; }

// ListMember passes Count() - 1, which is -1 for a call without arguments, so Has must be asked
// before the argument is taken.
const MrvTrkThing* TrackerArg(const TslCall& call, int i) { return call.Has(i) ? call[i].As<MrvTrkThing>() : nullptr; }
const MrvAdvCnsThing* ConstraintArg(const TslCall& call, int i) {
  return call.Has(i) ? call[i].As<MrvAdvCnsThing>() : nullptr;
}

// A write by position reaches an entry of the list or the place just past its end, as the lists' own assignment
// does; any other position is refused with the same error, so that no list gets a gap of empty ids.
bool InListOrJustPast(const MrvI& scene, int c, int list, const TslCall& call) {
  // With 3 entries, script places 1 to 4 become positions 0 to 3 and pass; place 5 becomes 4 and
  // is refused.
  const int position = Position(call, 0);
  if (position >= 0 && position <= Db(scene).CountOrZero(ADVCNS, c, list)) return true;
  call.Error("object index out of range");
  return false;
}

// The members that edit a constraint's lists, shared by the constraint and its two lists. Null `result` when the
// name or arguments match none of them.
bool ListMember(TslInterp& interp, int c, std::string_view name, const TslCall& call, TslPtr& result) {
  MrvI& scene = *interp.scene;
  result = nullptr;
  // The item comes last in both forms, after a place or alone, so one lookup serves them all. An
  // argument of another kind gives null and no branch takes the call.
  const MrvTrkThing* tracker = TrackerArg(call, call.Count() - 1);
  const MrvAdvCnsThing* child = ConstraintArg(call, call.Count() - 1);
  // A place is a number: a call with anything else there is none of these.
  const bool placed = call.Count() == 2 && call.Matches("na");
  if (name == "InsertTracker" && placed && tracker) {
    AdvCns(scene).InsertTracker(c, Trackers(scene).GetTkUid(tracker->first), Position(call, 0));
  } else if (name == "SetTracker" && placed && tracker) {
    // The error is already raised, so the call counts as handled; false would send the caller on
    // to its other members.
    if (!InListOrJustPast(scene, c, ADVCNS_TRACKERS, call)) return true;
    AdvCns(scene).SetTrackerAt(c, Position(call, 0), Trackers(scene).GetTkUid(tracker->first));
  } else if (name == "RemoveTracker" && call.Count() == 1 && tracker) {
    const std::span<const Ruid> ids = Db(scene).List<Ruid>(ADVCNS, c, ADVCNS_TRACKERS);
    const auto it = std::ranges::find(ids, Trackers(scene).GetTkUid(tracker->first));
    // Removes the first entry with the tracker's id; a tracker that is not listed changes nothing
    // and raises no error.
    if (it != ids.end()) Db(scene).Delete(1, ADVCNS, c, ADVCNS_TRACKERS, static_cast<int>(it - ids.begin()));
  } else if (name == "InsertConstraint" && placed && child) {
    // A script place of 0 arrives here as -1, the same position that the child list's NewElement
    // passes for its insertion.
    AdvCns(scene).InsertChild(c, AdvCns(scene).ConstraintRuid(child->first), Position(call, 0));
  } else if (name == "SetConstraint" && placed && child) {
    if (!InListOrJustPast(scene, c, ADVCNS_CHILDREN, call)) return true;
    AdvCns(scene).SetChildAt(c, Position(call, 0), AdvCns(scene).ConstraintRuid(child->first));
  } else if (name == "RemoveConstraint" && call.Count() == 1 && child) {
    AdvCns(scene).RemoveChildRuid(c, AdvCns(scene).ConstraintRuid(child->first));
  } else {
    // Tells the caller to try its other members, which a null result alone could not, since a
    // successful edit leaves it null too.
    return false;
  }
  return true;
}

TslPtr FindByName(TslInterp& interp, std::span<const int> constraints, std::string_view key, int line) {
  for (const int c : constraints) {
    // A negative index is a list entry that led to no constraint, and it is skipped. When names
    // repeat, the first in the given order wins.
    if (c >= 0 && Db(*interp.scene).GetS(ADVCNS, c, ADVCNS_NAME) == key) return new MrvAdvCnsThing(interp, c, line);
  }
  return nullptr;
}

TslPtr KindMembers(std::string_view name, const TslCall& call) {
  TslPtr result;
  if (name == "NKind" && call.Count() == 0) return call.Result(16.0);
  if (name == "Kind" && call.Matches("n")) {
    // The number is rounded, halves to even, and counts from 1: both 2 and 2.4 give the name at
    // position 1 of the descriptions.
    const int n = static_cast<int>(std::nearbyint(call.Number(0)));
    const auto kinds = AllAdvCnsDescriptions();
    // A number outside the descriptions gives null without an error.
    if (n < 1 || n > std::ssize(kinds)) return nullptr;
    return call.Result(std::string(kinds[n - 1]->Name()));
  }
  if (UserAttributeCall(name, ADVCNS, ADVCNS_UATTR, call, result)) return result;
  return call.NoSuchMember();
}

// The finite points of the solved shape, in the frame of the constraint's object; none when it has no shape.
std::optional<std::vector<Vector>> FiniteCorners(MrvI& scene, int c) {
  Scene& db = Db(scene);
  // What the four results mean depends on the solved type: r1 is the point itself for RESTY_POINT,
  // but the first half of a pose for a box or cylinder.
  const Vector r1 = db.Get<Vector>(ADVCNS, c, ADVCNS_RESULT), r2 = db.Get<Vector>(ADVCNS, c, ADVCNS_RESULT + 1),
               r3 = db.Get<Vector>(ADVCNS, c, ADVCNS_RESULT + 2), r4 = db.Get<Vector>(ADVCNS, c, ADVCNS_RESULT + 3);
  switch (db.Get<int>(ADVCNS, c, ADVCNS_ISSOLVED)) {
    case RESTY_LINE: return ConstraintLineExtent(ConstraintTrackerPositions(scene, c), r1, r2);
    case RESTY_PLANE: return ConstraintPlaneRectangle(ConstraintTrackerPositions(scene, c), r1, r2.x);
    case RESTY_FARPLANE: return ConstraintArcGap(ConstraintTrackerPositions(scene, c), r1);
    case RESTY_POINT: return std::vector{r1};
    case RESTY_SPACING: {
      const int n = db.CountOrZero(ADVCNS, c, ADVCNS_TRACKERS);
      // Without trackers g would be -0.5 and yield two points that stand for nothing, so the list
      // is empty instead.
      if (n == 0) return std::vector<Vector>{};
      // r1 is the step between neighbours and r2 the middle of the row. With 4 trackers g is 1.5,
      // so the ends lie 3 steps apart; with 1 tracker both ends fall on r2.
      const double g = (n - 1) / 2.0;
      return std::vector{r2 - r1 * g, r2 + r1 * g};
    }
    // A pose's corners are its bounding box's in its own frame; a circle's base and top are both at its plane.
    case RESTY_BOX:
      // The box is centred in x and y but stands on z = 0: a size of (4, 2, 3) runs from (-2, -1,
      // 0) to (2, 1, 3) before the pose is applied.
      return ConstraintBlockCorners({-r3.x / 2, -r3.y / 2, 0}, {r3.x / 2, r3.y / 2, r3.z}, PoseFromAngles(r1, r2));
    case RESTY_CYLINDER:
      // r3.x is the radius, and r4.x and r4.y are the two ends along z: radius 2 with ends 0 and 5
      // runs from (-2, -2, 0) to (2, 2, 5).
      return ConstraintBlockCorners({-r3.x, -r3.x, r4.x}, {r3.x, r3.x, r4.y}, PoseFromAngles(r1, r2));
    // An empty list means solved but without finite points; the default's nullopt makes FunEval
    // raise an error.
    case RESTY_FARSPACING: return std::vector<Vector>{};
    default: return std::nullopt;
  }
}

// Members that read a solved pose: in the script's axes, with "w" in the world at the script's frame, with "zup" as
// stored; "s" and "zups" read the size.
TslPtr PoseMember(TslInterp& interp, int c, std::string_view name, int line) {
  MrvI& scene = *interp.scene;
  const Transform pose = PoseFromAngles(Db(scene).Get<Vector>(ADVCNS, c, ADVCNS_RESULT),
                                        Db(scene).Get<Vector>(ADVCNS, c, ADVCNS_RESULT + 1));
  Transform world = pose;
  // An object that is its own parent, or no object at all, needs no placing: the world pose then
  // equals the stored one and the "w" names read the same as the plain ones.
  const int object = AdvCns(scene).ConstraintObject(c);
  if (object >= 0 && Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) != object)
    world = Objects(scene).GetObjTransformValue(object, interp.Frame()) * pose;
  const std::optional<AxisMode> mode = ScriptAxisMode(interp, line);
  if (!mode) return nullptr;
  constexpr int kPlaced = kTransformToScriptAxes | kTransformOneSided;
  // Each call gives null for a name that is not of its suffix, so the four are tried in turn. The
  // flags for the script's axes go with the first two; the "zup" pair passes 0 to keep the stored
  // axes.
  if (TslPtr r = GetTransformAttribute(interp, pose, name, kPlaced, "", line)) return r;
  if (TslPtr r = GetTransformAttribute(interp, world, name, kPlaced, "w", line)) return r;
  if (TslPtr r = GetTransformAttribute(interp, pose, name, 0, "zup", line)) return r;
  if (TslPtr r = GetTransformAttribute(interp, world, name, 0, "zupw", line)) return r;
  const Vector size = Db(scene).Get<Vector>(ADVCNS, c, ADVCNS_RESULT + 2);
  // A change of axes can turn a component negative, which means nothing for a size, so the signs
  // are dropped.
  const auto positive = [](const Vector& v) { return Vector{std::abs(v.x), std::abs(v.y), std::abs(v.z)}; };
  if (name == "svec") return NewVectorThing(interp, positive(VectorToScriptAxes(size, *mode)), line);
  if (name == "zupsvec") return NewVectorThing(interp, positive(size), line);
  // Null tells FunEval that the name is no pose member, and it goes on to its own error.
  return nullptr;
}

// The item a script assigns into a constraint's list at `index`; null, after the error, when the place is outside the
// list and the place just past it, or the value not an item of the list's kind.
template <class Item>
const Item* AssignedItem(MrvWrapperThing& list, int index, const TslPtr& value, std::string_view wrongKindError) {
  if (!list.Live(ADVCNS)) return nullptr;
  // One past the count is allowed, so that a script can append: a list of 3 takes indices 1 to 4.
  // The comma raises the error and then returns null.
  if (index < 1 || index > list.ElementCount() + 1) return list.Error("object index out of range"), nullptr;
  const Item* item = value.As<Item>();
  if (!item) list.Error(wrongKindError);
  return item;
}

}  // namespace

TslPtr MrvAdvCnsThing::GetAttribute(std::string_view name, int atLine) {
  if (!Live(ADVCNS)) return nullptr;
  MrvI& scene = *interp.scene;
  const TslCall reply{interp, {}, atLine};
  if (name == "obj") {
    const int object = AdvCns(scene).ConstraintObject(first);
    // A constraint without an object reads as null, not as an error; "mesh" below does the same.
    return object < 0 ? nullptr : new MrvObjThing(interp, object, atLine);
  }
  if (name == "trackers") return new MrvAdvCnsListTrkThing(interp, first, atLine);
  if (name == "children") return new MrvAdvCnsListCnsThing(interp, first, atLine);
  if (name == "mesh") {
    const int mesh = AdvCns(scene).ConstraintMesh(first);
    return mesh < 0 ? nullptr : new MrvMeshThing(interp, mesh, atLine);
  }
  // The colour read is the one drawn, not the stored ADVCNS_COLOR. The shift binds before the
  // mask: 0x0080FF gives red 255 / 255 = 1 and green 128 / 255, about 0.5.
  if (const int channel = Channel(name); channel >= 0)
    return reply.Result((ConstraintDrawColor(scene, first) >> (8 * channel) & 0xFF) / 255.0);
  if (name == "indexInConstraint") return reply.Result(first + 1);
  if (name == "willDelete") return reply.Result(IsMarkedForDelete());
  // User attributes come before the stored values, the same order as in SetAttribute, so a name
  // reads and writes the same place.
  if (TslPtr own = GetUserAttribute(interp, ADVCNS, first, ADVCNS_UATTR, name, atLine)) return own;
  return GetKeyedAttribute(interp, name, kStoredValues, atLine, ADVCNS, first);
}

bool MrvAdvCnsThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  // True although nothing is written: Live has failed, and a false would mean a refused value.
  if (!Live(ADVCNS)) return true;
  MrvI& scene = *interp.scene;
  if (name == "obj") {
    const MrvObjThing* object = value.As<MrvObjThing>();
    if (!object) return false;
    AdvCns(scene).SetConstraintObject(first, object->first);
    return true;
  }
  if (name == "mesh") {
    const MrvMeshThing* mesh = value.As<MrvMeshThing>();
    // Anything but a mesh whose index is in the table stores id 0, so assigning another value
    // takes the mesh away.
    const bool valid = mesh && mesh->first >= 0 && mesh->first < Db(scene).CountOrZero(MESH);
    Db(scene).Put(valid ? Db(scene).Get<Ruid>(MESH, mesh->first, MESH_RUID) : Ruid(0), ADVCNS, first, ADVCNS_MESH);
    return true;
  }
  if (const int channel = Channel(name); channel >= 0) {
    const std::optional<double> level = NumberOf(value);
    if (!level) return false;
    const int byte = ChannelByte(*level);
    // Starts from the drawn colour, so that the other two channels keep what the script reads from
    // them. The masks clear the chosen byte and all above the third: 0x0080FF with red byte 0x10
    // becomes 0x008010.
    const int color = static_cast<int>(ConstraintDrawColor(scene, first)) & 0xFFFFFF & ~(0xFF << (8 * channel));
    Db(scene).Put(color | byte << (8 * channel), ADVCNS, first, ADVCNS_COLOR);
    return true;
  }
  if (SetUserAttribute(interp, ADVCNS, first, ADVCNS_UATTR, name, value)) return true;
  return SetKeyedAttribute(interp, value, name, kStoredValues, ADVCNS, first);
}

TslPtr MrvAdvCnsThing::FunEval(std::string_view name, const TslCall& call) {
  // Tested first, since everything below indexes the table with `first`.
  if (!Live(ADVCNS)) return nullptr;
  MrvI& scene = *interp.scene;
  if (name == "NTracker" && call.Count() == 0)
    return call.Result(Db(scene).CountOrZero(ADVCNS, first, ADVCNS_TRACKERS));
  if (name == "Tracker" && call.Matches("n")) {
    // This truncates where Position rounds: Tracker(2.7) reads the second tracker, while
    // SetTracker with 2.7 writes the third.
    const int k = static_cast<int>(std::trunc(call.Number(0) - 1));
    if (k < 0 || k >= Db(scene).CountOrZero(ADVCNS, first, ADVCNS_TRACKERS)) return call.Error("invalid tracker index");
    const int tracker = AdvCns(scene).ConstraintTracker(first, k);
    // The place is valid but its id led to no tracker, which reads as null without an error.
    return tracker < 0 ? nullptr : new MrvTrkThing(interp, tracker, call.line);
  }
  if (name == "NConstraint" && call.Count() == 0)
    return call.Result(Db(scene).CountOrZero(ADVCNS, first, ADVCNS_CHILDREN));
  if (name == "Constraint" && call.Matches("n")) {
    // Truncated as in Tracker above, so 2.7 reads the second child.
    const int k = static_cast<int>(std::trunc(call.Number(0) - 1));
    if (k < 0 || k >= Db(scene).CountOrZero(ADVCNS, first, ADVCNS_CHILDREN)) return call.Error("invalid child index");
    const int child = AdvCns(scene).ConstraintChild(first, k);
    return child < 0 ? nullptr : new MrvAdvCnsThing(interp, child, call.line);
  }
  // The returned flag decides, not `result`, which stays null after an edit.
  if (TslPtr result; ListMember(interp, first, name, call, result)) return result;
  if (name == "FiniteCorners" && call.Count() == 0) {
    const std::optional<std::vector<Vector>> corners = FiniteCorners(scene, first);
    if (!corners) return call.Error("FiniteCorners - not solved or unknown result type");
    auto* list = new ListThing(interp, call.line);
    // The points go out in the stored axes; the conversion that PoseMember makes for "svec" is not
    // applied.
    for (const Vector& p : *corners) list->Append(NewVectorThing(interp, p, call.line));
    return list;
  }
  // Just these two types keep a pose in their first two results, so for others the pose names fall
  // through to the error.
  const int solved = Db(scene).Get<int>(ADVCNS, first, ADVCNS_ISSOLVED);
  if (solved == RESTY_BOX || solved == RESTY_CYLINDER) {
    if (TslPtr part = PoseMember(interp, first, name, call.line)) return part;
  }
  return call.NoSuchMember();
}

bool MrvAdvCnsThing::MarkForDelete() {
  if (!Live(ADVCNS)) return false;
  // Only the index is noted and the row stays, so the indices that other things hold are not
  // shifted by this call. Marking a constraint twice leaves one entry.
  interp.DeferredDeletes(TslDeleteKind::Constraint).insert(first);
  return true;
}

// Looks the index up without a check for life, so it is of use only while the index still means
// the same constraint.
bool MrvAdvCnsThing::IsMarkedForDelete() { return interp.DeferredDeletes(TslDeleteKind::Constraint).contains(first); }

int MrvAdvCnsListThing::ElementCount() {
  const MrvI* scene = Scene();
  return scene ? Db(*scene).CountOrZero(ADVCNS) : 0;
}

TslPtr MrvAdvCnsListThing::Element(int index, int atLine) {
  // Scripts count from 1, the table from 0. Without a scene the count is 0 and every index is
  // refused.
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  return new MrvAdvCnsThing(interp, index - 1, atLine);
}

TslPtr MrvAdvCnsListThing::LookupKey(std::string_view key, int atLine) {
  // Every row is offered in table order, so of two constraints with one name the lower index is
  // found.
  std::vector<int> all(ElementCount());
  for (int c = 0; c < std::ssize(all); ++c) all[c] = c;
  return FindByName(interp, all, key, atLine);
}

TslPtr MrvAdvCnsListThing::FunEval(std::string_view name, const TslCall& call) { return KindMembers(name, call); }

int MrvAdvCnsObjListThing::ElementCount() { return Live(OBJECT) ? AdvCns(*interp.scene).ObjConstraintCount(first) : 0; }

TslPtr MrvAdvCnsObjListThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  // Turns a place in the object's list into an index in the whole table, which is what the new
  // thing holds.
  const int c = AdvCns(*interp.scene).ObjConstraint(first, index - 1);
  return c < 0 ? nullptr : new MrvAdvCnsThing(interp, c, atLine);
}

TslPtr MrvAdvCnsObjListThing::LookupKey(std::string_view key, int atLine) {
  std::vector<int> listed(ElementCount());
  // An entry that gives a negative index is kept here and passed over by FindByName.
  for (int i = 0; i < std::ssize(listed); ++i) listed[i] = AdvCns(*interp.scene).ObjConstraint(first, i);
  return FindByName(interp, listed, key, atLine);
}

TslPtr MrvAdvCnsObjListThing::NewElement() {
  if (!Live(OBJECT)) return nullptr;
  return new MrvAdvCnsThing(interp, AdvCns(*interp.scene).NewConstraint(first), line);
}

TslPtr MrvAdvCnsObjListThing::FunEval(std::string_view name, const TslCall& call) {
  if (name == "Move" && call.Matches("nn")) {
    const int count = ElementCount(), from = Position(call, 0), to = Position(call, 1);
    // Both places must hold a constraint already; the place just past the end is refused, unlike
    // in an assignment. With 3 constraints, Move(1, 3) takes position 0 to position 2.
    if (from < 0 || from >= count || to < 0 || to >= count) return call.Error("invalid from/to child index");
    AdvCns(*interp.scene).MoveObjConstraint(first, from, to);
    return nullptr;
  }
  return KindMembers(name, call);
}

int MrvAdvCnsListTrkThing::ElementCount() {
  return Live(ADVCNS) ? Db(*interp.scene).CountOrZero(ADVCNS, first, ADVCNS_TRACKERS) : 0;
}

TslPtr MrvAdvCnsListTrkThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  // The list stores ids, so the tracker's present index is looked up at each read.
  const int tracker = AdvCns(*interp.scene).ConstraintTracker(first, index - 1);
  return tracker < 0 ? nullptr : new MrvTrkThing(interp, tracker, atLine);
}

bool MrvAdvCnsListTrkThing::SetElement(int index, const TslPtr& value, TslRef&) {
  const auto* tracker =
      AssignedItem<MrvTrkThing>(*this, index, value, "trying to assign non-tracker to constraint's tracker list");
  // On null AssignedItem has dealt with the refusal, so the write is skipped and true is returned
  // all the same.
  if (tracker) AdvCns(*interp.scene).SetTrackerAt(first, index - 1, Trackers(*interp.scene).GetTkUid(tracker->first));
  return true;
}

// Searches by itself because the names are in the TRACKER table, while FindByName reads those of
// constraints. Entries without a tracker are skipped.
TslPtr MrvAdvCnsListTrkThing::LookupKey(std::string_view key, int atLine) {
  for (int i = 0; i < ElementCount(); ++i) {
    const int tracker = AdvCns(*interp.scene).ConstraintTracker(first, i);
    if (tracker >= 0 && Db(*interp.scene).GetS(TRACKER, tracker, TRACKER_NAME) == key)
      return new MrvTrkThing(interp, tracker, atLine);
  }
  return nullptr;
}

TslPtr MrvAdvCnsListTrkThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Live(ADVCNS)) return nullptr;
  // ListMember also knows the members for children, so the names are filtered to keep those off
  // the tracker list.
  if (name == "InsertTracker" || name == "SetTracker" || name == "RemoveTracker") {
    if (TslPtr result; ListMember(interp, first, name, call, result)) return result;
  }
  return call.NoSuchMember();
}

int MrvAdvCnsListCnsThing::ElementCount() {
  return Live(ADVCNS) ? Db(*interp.scene).CountOrZero(ADVCNS, first, ADVCNS_CHILDREN) : 0;
}

TslPtr MrvAdvCnsListCnsThing::Element(int index, int atLine) {
  if (index < 1 || index > ElementCount()) return interp.RunTimeError("object index out of range", atLine);
  // The index returned is the child's place in the whole table, not in this list.
  const int child = AdvCns(*interp.scene).ConstraintChild(first, index - 1);
  return child < 0 ? nullptr : new MrvAdvCnsThing(interp, child, atLine);
}

bool MrvAdvCnsListCnsThing::SetElement(int index, const TslPtr& value, TslRef&) {
  const auto* child =
      AssignedItem<MrvAdvCnsThing>(*this, index, value, "trying to assign non-constraint to constraint's child list");
  // The child is stored by its id. An index of count + 1 becomes position count, just past the
  // last entry.
  if (child) AdvCns(*interp.scene).SetChildAt(first, index - 1, AdvCns(*interp.scene).ConstraintRuid(child->first));
  return true;
}

TslPtr MrvAdvCnsListCnsThing::LookupKey(std::string_view key, int atLine) {
  std::vector<int> children(ElementCount());
  // Turns the listed ids into table indices in list order, so the first listed child of that name
  // is found.
  for (int j = 0; j < std::ssize(children); ++j) children[j] = AdvCns(*interp.scene).ConstraintChild(first, j);
  return FindByName(interp, children, key, atLine);
}

TslPtr MrvAdvCnsListCnsThing::NewElement() {
  if (!Live(ADVCNS)) return nullptr;
  MrvI& scene = *interp.scene;
  // The child is made on its parent's object, and must exist before its id can be read for the
  // insertion below.
  const int c = AdvCns(scene).NewConstraint(AdvCns(scene).ConstraintObject(first));
  AdvCns(scene).InsertChild(first, AdvCns(scene).ConstraintRuid(c), -1);
  return new MrvAdvCnsThing(interp, c, line);
}

TslPtr MrvAdvCnsListCnsThing::FunEval(std::string_view name, const TslCall& call) {
  if (!Live(ADVCNS)) return nullptr;
  // The counterpart of the tracker list's filter: of ListMember's names, only those for
  // constraints pass.
  if (name == "InsertConstraint" || name == "SetConstraint" || name == "RemoveConstraint") {
    if (TslPtr result; ListMember(interp, first, name, call, result)) return result;
  }
  return call.NoSuchMember();
}
