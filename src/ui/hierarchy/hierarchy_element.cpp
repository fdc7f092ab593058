/*
 * Answers questions about one row of the hierarchy view and applies changes to it, choosing the
 * scene attribute by the kind of item the row stands for. A row owns a clone of its item handle
 * but no copy of the selection, visibility or lock state, so these queries read the scene at the
 * moment of the call. The group rows are handles too: they look up their members afresh and write
 * one value to all of them. Nothing here opens or accepts a transaction; the caller brackets the
 * changes. The collapsed state takes a separate path, as a scratch value on a scene node chosen by
 * the row's kind.
 */
#include "ui/hierarchy/hierarchy_element.h"

#include "core/os/assertion.h"
#include "engine/mesh/mesh_access.h"
#include "engine/tracking/track_editing.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

/// Where a camera keeps whether its splines group row is collapsed: on the object's own node, which exists as long as
/// the object does ('hvxs').
constexpr int kSplinesGroupCollapsed = 0x68767873;

// Yields an empty list when the object has no shot or its shot index lies outside the shot count,
// so callers can loop over the result without a check of their own.
std::vector<int> ShotSplines(const MrvI& scene, int object) {
  std::vector<int> splines;
  const int shot = Db(scene).GetOr<int>(-1, OBJECT, object, OBJ_SHOT);
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT)) return splines;
  // The loop counts positions within the shot; GetShotSpline turns each into the scene's spline
  // index, which is what the SPLINE addresses of the callers need.
  for (int position = 0; position < Db(scene).CountOrZero(SHOT, shot, SHOT_SPLINES); ++position)
    splines.push_back(Shots(scene).GetShotSpline(shot, position));
  return splines;
}

/// A group row of an object: its members are shown or hidden together.
class HierGroupThing : public Thing {
 public:
  HierGroupThing(MrvI& scene, int object) : Thing(scene, object) {}

  int ObjectIndex() const override { return index_; }
  // A group is hidden only when no member is shown, so an empty group counts as hidden. With three
  // trackers of which one is shown this returns false, a click on the show column hides all three,
  // and the next click shows all three.
  bool IsHidden() const override {
    for (const int member : Members())
      if (Db(scene_).Get<bool>(MemberClass(), member, ShownAttribute())) return false;
    return true;
  }
  // The attribute stores "shown" while the handle speaks of "hidden", hence the negation.
  void SetHidden(bool hidden) override {
    for (const int member : Members()) Db(scene_).Put(!hidden, MemberClass(), member, ShownAttribute());
  }

 protected:
  // Called again by each operation instead of being stored, so a handle that outlives a change of
  // membership still acts on the present members.
  virtual std::vector<int> Members() const = 0;
  // This class, a member index and ShownAttribute together form the address that is read and
  // written, so a subclass must return a matching pair.
  virtual int MemberClass() const = 0;
  virtual int ShownAttribute() const = 0;
};

/// The "Trackers" row of an object (kind -1): its trackers, shown and exported together.
class HierTrackersThing final : public HierGroupThing {
 public:
  using HierGroupThing::HierGroupThing;

  ThingPtr Clone() const override { return std::make_unique<HierTrackersThing>(scene_, index_); }
  ThingKind Kind() const override { return THING_TRACKERS_ROW; }
  int Capabilities() const override { return TC_HIDE | TC_EXPORT; }
  std::string GetName() const override { return "Trackers"; }
  // One exportable tracker is enough, as with visibility: toggling a mixed group first clears the
  // mark on all of them. Without trackers the row is not exportable.
  bool IsExportable() const override {
    for (const int tracker : Members())
      if (Db(scene_).Get<bool>(TRACKER, tracker, TRACKER_EXPORTABLE)) return true;
    return false;
  }
  void SetExportable(bool exportable) override {
    for (const int tracker : Members()) Db(scene_).Put(exportable, TRACKER, tracker, TRACKER_EXPORTABLE);
  }

 private:
  std::vector<int> Members() const override { return Trackers(scene_).ObjTrackers(index_); }
  int MemberClass() const override { return TRACKER; }
  int ShownAttribute() const override { return TRACKER_SHOWN; }
};

/// The "Splines" row of an object (kind -2): the splines of its shot, shown together.
class HierSplinesThing final : public HierGroupThing {
 public:
  using HierGroupThing::HierGroupThing;

  ThingPtr Clone() const override { return std::make_unique<HierSplinesThing>(scene_, index_); }
  ThingKind Kind() const override { return THING_SPLINES_ROW; }
  int Capabilities() const override { return TC_HIDE; }
  std::string GetName() const override { return "Splines"; }

 private:
  std::vector<int> Members() const override { return ShotSplines(scene_, index_); }
  int MemberClass() const override { return SPLINE; }
  int ShownAttribute() const override { return SPLINE_SHOW; }
};

bool IsGeoH(const MrvI& scene, int object) { return Db(scene).Get<int>(OBJECT, object, OBJ_SOLVEMD) == SOLVEMD_GEOH; }

/// The object and every GeoH descendant.
template <typename Visit>
void ForGeoSubtree(const MrvI& scene, int object, bool wholeTree, Visit visit) {
  // With `wholeTree` the object gets no visit of its own, so this relies on GetGeoSubtree listing
  // it together with its descendants.
  if (!wholeTree) return visit(object);
  for (const int member : Objects(scene).GetGeoSubtree(object)) visit(member);
}

/// The scene node that keeps a row's collapsed state, and the scratch kind there.
struct ExpansionNode {
  Address at;
  int kind = kHierCollapsedScratch;
};

// IsExpanded and SetExpanded both go through this mapping, so they agree on where the state lives.
// A null handle (the root) gives an empty address. A kind that can have a row needs a case here,
// or it runs into the assertion.
ExpansionNode ExpansionNodeOf(const Thing* thing) {
  if (!thing) return {Address()};
  switch (thing->Kind()) {
    case THING_TRACKER:
    case THING_SEED: return {Address(TRACKER, thing->Index())};
    case THING_EXTRA: return {Address(EXTRA, thing->Index())};
    case THING_MESH: return {Address(MESH, thing->Index())};
    case THING_CAMERA:
    case THING_OBJECT: return {Address(OBJECT, thing->Index())};
    // Lights and flexes are addressed by ItemNumber and FlexIndex, unlike the other item kinds
    // here, which use Index.
    case THING_LIGHT: return {Address(LITE, thing->ItemNumber())};
    case THING_FLEX: return {Address(FLEX, thing->FlexIndex())};
    case THING_SPLINE: return {Address(SPLINE, thing->Index())};
    // The tracker list below the object is a different node from the object itself, so the default
    // scratch kind can be used on both and the two rows collapse independently.
    case THING_TRACKERS_ROW: return {Address(OBJECT, thing->ObjectIndex(), OBJ_TRACKERS)};
    // This row shares its node with the camera or object row, so it needs its own scratch kind;
    // with the default one, collapsing either row would collapse both.
    case THING_SPLINES_ROW: return {Address(OBJECT, thing->ObjectIndex()), kSplinesGroupCollapsed};
    default: break;
  }
  AssertFailed("0");
}

// True for an object without trackers, so its group row then reads as locked.
bool AllTrackersDone(const MrvI& scene, int object) {
  for (const int tracker : Trackers(scene).ObjTrackers(object))
    if (!Trackers(scene).IsTkDone(tracker)) return false;
  return true;
}

}  // namespace

ThingPtr MakeHierTrackersThing(MrvI& scene, int object) { return std::make_unique<HierTrackersThing>(scene, object); }
ThingPtr MakeHierSplinesThing(MrvI& scene, int object) { return std::make_unique<HierSplinesThing>(scene, object); }

// Clones the handle, so the caller's `thing` need not outlive the constructor call.
HierarchyElement::HierarchyElement(MrvI* scene, const Thing* thing, int row, int depth)
    : mScene(scene), mThing(thing ? std::shared_ptr<Thing>(thing->Clone()) : nullptr), mRow(row), mDepth(depth) {}

// The parent owns the child through the shared pointer, while the child points back with a raw
// one. That avoids an ownership cycle, but Parent must not be followed once the parent element has
// been destroyed.
void HierarchyElement::Attach(std::shared_ptr<HierarchyElement> he) {
  MV_ASSERT(!he->mParent);
  he->mParent = this;
  mChildren.push_back(std::move(he));
}

int HierarchyElement::Flags() const {
  if (!mThing) return 0;
  int flags = HE_NAME;
  // Uses the count given to SetChildCount, not mChildren: in the flat list the rows hang below the
  // root, so a row's own mChildren says nothing about its children in the scene.
  if (mChildCount != 0) flags |= HE_EXPAND;
  if (mThing->Can(TC_HIDE)) flags |= HE_SHOW;
  if (mThing->Can(TC_COLOR)) flags |= HE_COLOR;
  if (mThing->Can(TC_EXPORT)) flags |= HE_EXPORT;
  switch (mThing->Kind()) {
    case THING_TRACKER:
    case THING_EXTRA:
    case THING_MESH:
    case THING_FLEX:
    case THING_SPLINE: flags |= HE_LOCK; break;
    case THING_CAMERA:
    case THING_OBJECT:
      // For cameras and moving objects the lock stands for OBJ_GEO_DONE, which IsLocked takes into
      // account only in GeoH mode.
      if (mScene && IsGeoH(*mScene, mThing->ObjectIndex())) flags |= HE_LOCK;
      break;
    case THING_TRACKERS_ROW:
    // Group rows have a fixed name but do have a lock column. A row with the name, expand, show
    // and export bits, 0x33, becomes 0x2B: 0x10 is removed and 0x08 added.
    case THING_SPLINES_ROW: flags = (flags & ~(HE_NAME | HE_LOCK)) | HE_LOCK; break;
    default: break;
  }
  return flags;
}

bool HierarchyElement::IsSelected() const {
  if (!mThing || !mScene) return false;
  MrvI& scene = *mScene;
  switch (mThing->Kind()) {
    case THING_TRACKER: return Trackers(scene).IsTkSelected(mThing->Index());
    case THING_MESH: return IsMeshSelected(Db(scene), mThing->Index());
    case THING_SPLINE: {
      const int current = Db(scene).Get<int>(SCENE, SCENE_SELSPLINE);
      // A stored index beyond the current spline count is treated as no selection.
      return current >= 0 && current < Db(scene).CountOrZero(SPLINE) && current == mThing->Index();
    }
    case THING_TRACKERS_ROW: {
      const int object = mThing->ObjectIndex();
      // The group can only read as selected for the active object. For that object an empty
      // tracker list passes the loop below and gives true.
      if (object != Focus(scene).ActiveObject()) return false;
      for (const int tracker : Trackers(scene).ObjTrackers(object))
        if (!Trackers(scene).IsTkSelected(tracker)) return false;
      return true;
    }
    case THING_SPLINES_ROW: return false;
    // The remaining kinds are compared with the scene's current selection. The kind must match as
    // well as the index, since a camera and an extra, say, may carry the same number.
    default: {
      const ThingPtr selection = MakeSelectionThing(scene);
      return selection && selection->Kind() == mThing->Kind() && selection->Index() == mThing->Index();
    }
  }
}

void HierarchyElement::SetSelected(bool on) {
  if (!mThing || !mScene) return;
  MrvI& scene = *mScene;
  switch (mThing->Kind()) {
    case THING_TRACKER: Trackers(scene).SetTkSelected(mThing->Index(), on); break;
    case THING_MESH: SelectMesh(Db(scene), mThing->Index(), on); break;
    case THING_SPLINE:
      // The scene holds a single current spline, so switching one on replaces another, and
      // switching a row off writes -1 whichever spline was current.
      Db(scene).Put(on ? mThing->Index() : -1, SCENE, SCENE_SELSPLINE);
      if (on && mThing->Index() >= 0) SelectThing(scene, nullptr);
      break;
    case THING_TRACKERS_ROW:
      for (const int tracker : Trackers(scene).ObjTrackers(mThing->ObjectIndex()))
        Trackers(scene).SetTkSelected(tracker, on);
      break;
    case THING_SPLINES_ROW: break;
    default:
      // Switching off one of these kinds goes through ClearTkSelection, not through a reset of
      // this particular item.
      if (on)
        SelectThing(scene, mThing.get());
      else
        Trackers(scene).ClearTkSelection();
      break;
  }
}

bool HierarchyElement::IsExpanded() const {
  if (!mScene) return true;
  const ExpansionNode node = ExpansionNodeOf(mThing.get());
  // Scratch value 0 means expanded and anything else collapsed. A node that cannot be found reads
  // as expanded, and SetExpanded leaves it alone.
  return !Db(*mScene).Lookup(node.at) || Db(*mScene).GetScratchValue(node.kind, node.at) == 0;
}

void HierarchyElement::SetExpanded(bool on) {
  if (!mScene) return;
  const ExpansionNode node = ExpansionNodeOf(mThing.get());
  if (Db(*mScene).Lookup(node.at)) Db(*mScene).SetScratchValue(node.kind, on ? 0 : 1, node.at);
}

void HierarchyElement::SetShown(bool shown, bool wholeTree) {
  if (!mThing || !mScene) return;
  // Only moving objects have a subtree to follow here. For the other kinds `wholeTree` has no
  // effect and the handle decides what hiding means.
  if (mThing->Kind() == THING_OBJECT && wholeTree) {
    ForGeoSubtree(*mScene, mThing->ObjectIndex(), true,
                  [&](int object) { Db(*mScene).Put(shown, OBJECT, object, OBJ_SHOW); });
    return;
  }
  mThing->SetHidden(!shown);
}

bool HierarchyElement::IsLocked() const {
  if (!mThing || !mScene) return false;
  const MrvI& scene = *mScene;
  const int index = mThing->Index();
  switch (mThing->Kind()) {
    case THING_TRACKER: return Trackers(scene).IsTkDone(index);
    case THING_EXTRA: return Db(scene).Get<bool>(EXTRA, index, EXTRA_LOCK);
    case THING_MESH: return Db(scene).Get<bool>(MESH, index, MESH_LOCK);
    case THING_CAMERA:
    // The GeoH test comes first, so an object in another solving mode reads as unlocked even if
    // OBJ_GEO_DONE is set.
    case THING_OBJECT: return IsGeoH(scene, index) && Db(scene).Get<bool>(OBJECT, index, OBJ_GEO_DONE);
    case THING_FLEX: return Db(scene).Get<bool>(FLEX, mThing->FlexIndex(), FLEX_LOCK);
    case THING_SPLINE: return Db(scene).Get<bool>(SPLINE, index, SPLINE_LOCK);
    case THING_TRACKERS_ROW: return AllTrackersDone(scene, index);
    case THING_SPLINES_ROW:
      // The group is locked only when each spline is, so one unlocked spline among five makes the
      // next click lock all five. Without splines it reads as locked.
      for (const int spline : ShotSplines(scene, index))
        if (!Db(scene).Get<bool>(SPLINE, spline, SPLINE_LOCK)) return false;
      return true;
    default: return false;
  }
}

void HierarchyElement::SetLocked(bool locked, bool wholeTree) {
  if (!mThing || !mScene) return;
  MrvI& scene = *mScene;
  const int index = mThing->Index();
  switch (mThing->Kind()) {
    case THING_TRACKER: SetTkDone(scene, index, locked); break;
    case THING_EXTRA: Db(scene).Put(locked, EXTRA, index, EXTRA_LOCK); break;
    case THING_MESH: Db(scene).Put(locked, MESH, index, MESH_LOCK); break;
    case THING_OBJECT:
      // One value goes to the whole subtree; members are not toggled one by one, so they agree
      // afterwards.
      ForGeoSubtree(scene, index, wholeTree, [&](int object) { Db(scene).Put(locked, OBJECT, object, OBJ_GEO_DONE); });
      break;
    case THING_FLEX: Db(scene).Put(locked, FLEX, mThing->FlexIndex(), FLEX_LOCK); break;
    case THING_SPLINE: Db(scene).Put(locked, SPLINE, index, SPLINE_LOCK); break;
    case THING_TRACKERS_ROW:
      // Uses the same SetTkDone as a single tracker row, so locking through the group and locking
      // one by one have the same effect.
      for (const int tracker : Trackers(scene).ObjTrackers(index)) SetTkDone(scene, tracker, locked);
      break;
    case THING_SPLINES_ROW:
      for (const int spline : ShotSplines(scene, index)) Db(scene).Put(locked, SPLINE, spline, SPLINE_LOCK);
      break;
    default: break;
  }
}

// The returned pointer is owned by this tree, so it must not be kept across a rebuild of the rows.
HierarchyElement* HierarchyElement::Find(const Thing& thing) {
  if (mThing && mThing->Equals(thing)) return this;
  for (const auto& row : mChildren)
    if (HierarchyElement* found = row->Find(thing)) return found;
  return nullptr;
}
