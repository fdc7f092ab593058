/*
 * Creates, links and deletes the constraint records of a scene, and answers questions about them.
 * Callers name a record by its table index, but the links to objects, trackers, child constraints
 * and meshes are stored as ids, which the getters turn into the current index at each call. The
 * link to an object is kept on both sides, in the constraint and in the object's list, and
 * SetConstraintObject changes the two together. The tracker and child lists are edited through
 * shared helpers that refuse a second copy of an id.
 */
#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/base/unique_id.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/ui_colors.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/delete_items.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_work.h"

namespace {

constexpr std::string_view kNameBase = "Constraint";
constexpr double kDefaultOpacity = 0.7;

// One more than the number after the base in the last constraint, in index order, whose name extends the base. A
// tail that does not read as a number counts as 0.
std::string NextConstraintName(const MrvI& scene) {
  int number = 0;
  for (int c = scene.Count(ADVCNS) - 1; c >= 0; --c) {
    const std::string name = scene.GetS(ADVCNS, c, ADVCNS_NAME);
    // The last such name decides, not the largest number: Constraint9 followed by Constraint3
    // gives Constraint4. The bare base does not count, and atoi stops at the first non-digit, so
    // Constraint12b reads as 12.
    if (name.size() > kNameBase.size() && name.starts_with(kNameBase)) {
      number = std::atoi(name.c_str() + kNameBase.size());
      break;
    }
  }
  return std::string(kNameBase) + std::to_string(number + 1);
}

int FindIn(std::span<const Ruid> list, Ruid id) {
  const auto it = std::ranges::find(list, id);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// An id already listed stays where it is, and its present position is returned instead of the
// wanted one. A position outside the list means the end. Inserting D at 1 into A, B, C opens a
// slot and gives A, D, B, C; with -1 the position becomes 3 and the Put alone extends the list.
int InsertId(MrvI& scene, const Address& list, Ruid id, int position) {
  const std::span<const Ruid> ids = scene.List<Ruid>(list);
  if (const int found = FindIn(ids, id); found >= 0) return found;
  const int count = static_cast<int>(ids.size());
  if (position < 0 || position > count) position = count;
  if (position < count) scene.Insert(1, list, position);
  scene.Put(id, list, position);
  return position;
}

// Replaces the entry at a position. If the id stands elsewhere in the list nothing is written and
// that other position comes back, so a caller can tell a refusal by comparing the result with what
// it asked for.
int SetIdAt(MrvI& scene, const Address& list, int position, Ruid id) {
  const std::span<const Ruid> ids = scene.List<Ruid>(list);
  if (const int found = FindIn(ids, id); found >= 0 && found != position) return found;
  if (position < 0) return -1;
  scene.Put(id, list, position);
  return position;
}

// `to` is the position the id has afterwards. Moving A from 0 to 2 in A, B, C, D first leaves B,
// C, D, then opens a slot at 2 and gives B, C, A, D.
void MoveId(MrvI& scene, const Address& list, int from, int to) {
  const int count = scene.CountOrZero(list);
  if (from == to || from < 0 || from >= count || to < 0 || to >= count) return;
  const Ruid id = scene.List<Ruid>(list)[from];
  scene.Delete(1, list, from);
  // The list is one shorter now, so `to` equal to count - 1 is its end and needs no slot.
  if (to < count - 1) scene.Insert(1, list, to);
  scene.Put(id, list, to);
}

void RemoveId(MrvI& scene, const Address& list, Ruid id) {
  const int found = FindIn(scene.List<Ruid>(list), id);
  if (found >= 0) scene.Delete(1, list, found);
}

int ListEntry(const MrvI& scene, int constraint, int attribute, int position, SceneClass itemClass) {
  const std::span<const Ruid> ids = scene.List<Ruid>(ADVCNS, constraint, attribute);
  if (position < 0 || position >= std::ssize(ids)) return -1;
  return scene.FindByUniqueId(itemClass, ids[position]);
}

// Walks the children depth first; `path` holds just the constraints between the start and this
// one.
bool VisitForLoop(const MrvI& scene, int constraint, std::vector<int>& path) {
  if (std::ranges::find(path, constraint) != path.end()) return true;
  path.push_back(constraint);
  const int children = scene.CountOrZero(ADVCNS, constraint, ADVCNS_CHILDREN);
  for (int j = 0; j < children; ++j) {
    const int child = scene.FindByUniqueId(ADVCNS, scene.List<Ruid>(ADVCNS, constraint, ADVCNS_CHILDREN)[j]);
    if (child >= 0 && VisitForLoop(scene, child, path)) return true;
  }
  // Leaving the path here lets two parents share a child: with 0 over 1 and 2, and both over 3,
  // constraint 3 is visited twice without counting as a loop.
  path.pop_back();
  return false;
}

}  // namespace

int AdvCnsAccess::NewConstraint(int object) {
  MrvI& scene = self();
  const int c = scene.Count(ADVCNS);
  scene.NewNodeTab(ADVCNS, c);
  scene.Put(Ruid{NewUniqueId()}, ADVCNS, c, ADVCNS_RUID);
  // NextConstraintName scans this new record too; the empty name makes it pass over the record.
  scene.PutS("", ADVCNS, c, ADVCNS_NAME);
  scene.PutS(NextConstraintName(scene), ADVCNS, c, ADVCNS_NAME);
  scene.PutS("", ADVCNS, c, ADVCNS_KIND);
  scene.Put(Ruid{0}, ADVCNS, c, ADVCNS_OBJ);
  scene.Put(1, ADVCNS, c, ADVCNS_ENABLE);
  scene.Put(1, ADVCNS, c, ADVCNS_SHOW);
  scene.Put(static_cast<int>(Prefs().GetColor(UiColor::AdvancedConstraints)), ADVCNS, c, ADVCNS_COLOR);
  scene.NewList(Ruid{0}, ADVCNS, c, ADVCNS_TRACKERS);
  scene.NewList(Ruid{0}, ADVCNS, c, ADVCNS_CHILDREN);
  scene.Put(kDefaultOpacity, ADVCNS, c, ADVCNS_OPACITY);
  scene.Put(1.0, ADVCNS, c, ADVCNS_WEIGHT);
  for (int k = 0; k < 4; ++k) scene.Put(0.0, ADVCNS, c, ADVCNS_ARG + k);
  scene.Put(0, ADVCNS, c, ADVCNS_OPTIONS);
  scene.Put(0, ADVCNS, c, ADVCNS_FREEZE);
  scene.Put(0, ADVCNS, c, ADVCNS_ISSOLVED);
  for (int k = 0; k < 4; ++k) scene.Put(Vector{}, ADVCNS, c, ADVCNS_RESULT + k);
  scene.PutS("", ADVCNS, c, ADVCNS_ERROR);
  scene.NewNodeTab(ADVCNS, c, ADVCNS_UATTR);
  scene.Put(1, ADVCNS, c, ADVCNS_EXPORTABLE);
  scene.PutS("", ADVCNS, c, ADVCNS_ARG_STRING);
  scene.Put(Ruid{0}, ADVCNS, c, ADVCNS_MESH);
  scene.Put(PrefInt(Pref::generateMesh), ADVCNS, c, ADVCNS_GENERATE_MESH);
  // Needs the id and the zero owner written above: the id goes into the object's list, and the
  // zero owner reads as -1, so no old object is looked for.
  SetConstraintObject(c, object);
  return c;
}

void AdvCnsAccess::SetConstraintObject(int constraint, int object) {
  MrvI& scene = self();
  const int old = ConstraintObject(constraint);
  // Also keeps the constraint's place in the object's list, and keeps the Append below from adding
  // its id twice.
  if (old == object) return;
  const Ruid id = ConstraintRuid(constraint);
  if (old >= 0) RemoveId(scene, {OBJECT, old, OBJ_CONSTRAINTS}, id);
  if (object >= 0) {
    scene.Append(id, OBJECT, object, OBJ_CONSTRAINTS);
    scene.Put(scene.GetObjUniqueId(object), ADVCNS, constraint, ADVCNS_OBJ);
  } else {
    scene.Put(Ruid{0}, ADVCNS, constraint, ADVCNS_OBJ);
  }
}

void AdvCnsAccess::InitConstraintKind(int constraint) {
  if (const auto init = InstalledSceneWork().initConstraintKind) init(self(), constraint);
}

// Later constraints move down by one, so indices held across this call must be found again.
void AdvCnsAccess::DeleteConstraint(int constraint) {
  MrvI& scene = self();
  if (constraint < 0 || constraint >= scene.Count(ADVCNS)) return;
  // Children lists, object lists and the phases' entries follow the deletion.
  DeleteItem(scene, ADVCNS, constraint);
}

// Compares the stored ids, so the object itself need not be found. Id 0 would match the
// constraints that have no object.
void AdvCnsAccess::DeleteConstraintsOfObject(Ruid object) {
  MrvI& scene = self();
  for (int c = 0; c < scene.Count(ADVCNS);) {
    if (scene.Get<Ruid>(ADVCNS, c, ADVCNS_OBJ) == object) {
      // The next constraint has moved into index c, so c stays and the count is read again.
      DeleteConstraint(c);
    } else {
      ++c;
    }
  }
}

void AdvCnsAccess::RemoveTrackerFromAll(Ruid tracker) {
  MrvI& scene = self();
  for (int c = 0; c < scene.Count(ADVCNS); ++c) RemoveId(scene, {ADVCNS, c, ADVCNS_TRACKERS}, tracker);
}

void AdvCnsAccess::ClearAllSolutions() {
  MrvI& scene = self();
  for (int c = 0; c < scene.Count(ADVCNS); ++c) {
    // A frozen constraint keeps its results, the same rule that ResetConstraintSolve follows when
    // the whole solve is reset.
    if (scene.Get<int>(ADVCNS, c, ADVCNS_FREEZE) != 0) continue;
    scene.Put(0, ADVCNS, c, ADVCNS_ISSOLVED);
    scene.PutS("", ADVCNS, c, ADVCNS_ERROR);
    for (int k = 0; k < 4; ++k) scene.Put(Vector{}, ADVCNS, c, ADVCNS_RESULT + k);
  }
}

Ruid AdvCnsAccess::ConstraintRuid(int constraint) const { return self().Get<Ruid>(ADVCNS, constraint, ADVCNS_RUID); }

int AdvCnsAccess::ConstraintObject(int constraint) const {
  const Ruid id = self().Get<Ruid>(ADVCNS, constraint, ADVCNS_OBJ);
  // Id 0 stands for no object and is answered without a search.
  return id == 0 ? -1 : self().FindByUniqueId(OBJECT, id);
}

int AdvCnsAccess::ObjConstraintCount(int object) const { return self().CountOrZero(OBJECT, object, OBJ_CONSTRAINTS); }

int AdvCnsAccess::ObjConstraint(int object, int position) const {
  const std::span<const Ruid> ids = self().List<Ruid>(OBJECT, object, OBJ_CONSTRAINTS);
  if (position < 0 || position >= std::ssize(ids)) return -1;
  return self().FindByUniqueId(ADVCNS, ids[position]);
}

void AdvCnsAccess::MoveObjConstraint(int object, int from, int to) {
  MoveId(self(), {OBJECT, object, OBJ_CONSTRAINTS}, from, to);
}

int AdvCnsAccess::ConstraintTracker(int constraint, int position) const {
  return ListEntry(self(), constraint, ADVCNS_TRACKERS, position, TRACKER);
}

int AdvCnsAccess::InsertTracker(int constraint, Ruid tracker, int position) {
  return InsertId(self(), {ADVCNS, constraint, ADVCNS_TRACKERS}, tracker, position);
}

int AdvCnsAccess::SetTrackerAt(int constraint, int position, Ruid tracker) {
  return SetIdAt(self(), {ADVCNS, constraint, ADVCNS_TRACKERS}, position, tracker);
}

void AdvCnsAccess::MoveTracker(int constraint, int from, int to) {
  MoveId(self(), {ADVCNS, constraint, ADVCNS_TRACKERS}, from, to);
}

int AdvCnsAccess::ConstraintChild(int constraint, int position) const {
  return ListEntry(self(), constraint, ADVCNS_CHILDREN, position, ADVCNS);
}

int AdvCnsAccess::InsertChild(int constraint, Ruid child, int position) {
  // Only a direct link to itself is refused here; a loop through other constraints is accepted and
  // left to HasDependencyLoop.
  if (child == ConstraintRuid(constraint)) return -1;
  return InsertId(self(), {ADVCNS, constraint, ADVCNS_CHILDREN}, child, position);
}

int AdvCnsAccess::SetChildAt(int constraint, int position, Ruid child) {
  if (child == ConstraintRuid(constraint)) return -1;
  return SetIdAt(self(), {ADVCNS, constraint, ADVCNS_CHILDREN}, position, child);
}

void AdvCnsAccess::MoveChild(int constraint, int from, int to) {
  MoveId(self(), {ADVCNS, constraint, ADVCNS_CHILDREN}, from, to);
}

void AdvCnsAccess::RemoveChildRuid(int constraint, Ruid child) {
  RemoveId(self(), {ADVCNS, constraint, ADVCNS_CHILDREN}, child);
}

// Also true for a loop further down that does not come back to this constraint, such as 0 over 1,
// 1 over 2 and 2 over 1 when asked about 0.
bool AdvCnsAccess::HasDependencyLoop(int constraint) const {
  std::vector<int> path;
  return VisitForLoop(self(), constraint, path);
}

int AdvCnsAccess::ConstraintMesh(int constraint) const {
  const Ruid id = self().Get<Ruid>(ADVCNS, constraint, ADVCNS_MESH);
  return id == 0 ? -1 : self().FindByUniqueId(MESH, id);
}
