/*
 * Adds one constraint to another's child list. The checks that need no change to the scene come
 * first, and the insertion itself runs inside a transaction so that it can be undone.
 */
#include "engine/constraints/cns_edit.h"

#include "engine/constraints/cns_description.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"

std::string AddChildConstraint(MrvI& scene, int parent, int child) {
  Scene& db = Db(scene);
  if (child == parent) return "A constraint can't be its own child.";
  const Ruid id = AdvCns(scene).ConstraintRuid(child);
  const std::span<const Ruid> children = db.List<Ruid>(ADVCNS, parent, ADVCNS_CHILDREN);
  if (std::ranges::find(children, id) != children.end())
    return "This constraint already is a child; it can only appear once in this list.";
  const AdvCnsDescription* kind = FindAdvCnsDescription(db.GetS(ADVCNS, parent, ADVCNS_KIND));
  const AdvCnsDescription* childKind = FindAdvCnsDescription(db.GetS(ADVCNS, child, ADVCNS_KIND));
  const int n = static_cast<int>(children.size());
  // The parent is asked about the count before and after the addition, so a third child passes 2
  // and 3. A child whose kind has no description passes -1 as its result type; a parent without
  // one skips this test.
  if (kind && !kind->AcceptsChildType(childKind ? childKind->ResultType() : -1, n, n + 1))
    return "That constraint produces results that are incompatible with this one, for example produces a plane when "
           "only lines are acceptable.";
  // The loop shows only once the child is listed; the transaction then takes it back.
  db.Begin();
  AdvCns(scene).InsertChild(parent, id, -1);
  if (AdvCns(scene).HasDependencyLoop(parent)) {
    db.Cancel();
    return "This operation creates a constraint dependency loop and has been canceled.";
  }
  db.Accept("Add child constraint");
  return {};
}
