// The rows of the hierarchy view. The view keeps no tree of its own: before every paint and at the start of every
// mouse action it rebuilds a flat list of rows from the scene, each an element with a handle to the item it stands
// for and an indent level. Only whether a row is collapsed outlives a rebuild; it is a scratch value on the item's
// scene node, so every hierarchy view of the scene shares it, and it records no undo step.
#pragma once

#include <memory>
#include <vector>

#include "scene/items/things/thing.h"

class MrvI;

/// Bits of HierarchyElement::Flags: what a row shows, and the zones that HierarchyView::RowAt reports.
inline constexpr int HE_EXPAND = 0x01, HE_SHOW = 0x02, HE_COLOR = 0x04, HE_LOCK = 0x08, HE_NAME = 0x10,
                     HE_EXPORT = 0x20;

/// The kind of the scratch value that marks a collapsed row ('hvxp').
inline constexpr int kHierCollapsedScratch = 0x68767870;
/// Object rows are built at depths 0 to kHierMaxObjectDepth - 1; a deeper GeoH nesting is cut off there.
inline constexpr int kHierMaxObjectDepth = 200;

/// The "Trackers" and "Splines" group rows of a camera or moving object. Hiding one hides every member; the trackers
/// row also marks them exportable. Both write into the caller's transaction.
ThingPtr MakeHierTrackersThing(MrvI& scene, int object);
ThingPtr MakeHierSplinesThing(MrvI& scene, int object);

class HierarchyElement {
 public:
  /// Keeps a copy of `thing`, which may be null (the root).
  HierarchyElement(MrvI* scene, const Thing* thing, int row, int depth);

  /// Null for the root.
  const Thing* GetThing() const { return mThing.get(); }
  int Kind() const { return mThing ? int(mThing->Kind()) : 0; }
  int Row() const { return mRow; }
  int Depth() const { return mDepth; }
  int ChildCount() const { return mChildCount; }
  void SetChildCount(int count) { mChildCount = count; }
  HierarchyElement* Parent() const { return mParent; }
  /// The root's rows, in display order.
  const std::vector<std::shared_ptr<HierarchyElement>>& Rows() const { return mChildren; }
  /// Appends a row to the root. A row that already has a parent is a programming error.
  void Attach(std::shared_ptr<HierarchyElement> he);

  int Flags() const;
  bool IsSelected() const;
  /// Needs a transaction.
  void SetSelected(bool on);
  bool IsExpanded() const;
  /// Records no undo step.
  void SetExpanded(bool on);
  /// With `wholeTree`, a moving object shows or hides its GeoH children too.
  void SetShown(bool shown, bool wholeTree);
  bool IsLocked() const;
  void SetLocked(bool locked, bool wholeTree);
  /// This element or the first row whose handle equals `thing`, depth first; null when none.
  HierarchyElement* Find(const Thing& thing);
  /// Drops the current selection onto this row (the root stands for the empty area). `modifiers` are the mouse
  /// event's: 1 Control (drop copies), 2 Shift (keep the placement relative to the new parent rather than the world
  /// placement). With `testOnly` nothing changes. Returns whether the row takes the drop.
  bool Drop(bool testOnly, int modifiers);

 private:
  MrvI* mScene;
  std::shared_ptr<Thing> mThing;
  HierarchyElement* mParent = nullptr;
  std::vector<std::shared_ptr<HierarchyElement>> mChildren;
  int mRow, mDepth, mChildCount = 0;
};
