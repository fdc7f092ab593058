// The hierarchy view's rows from the scene, their metrics and their painting.
#include "ui/hierarchy/hierarchy_view.h"

#include <algorithm>
#include <cmath>

#include "core/os/runtime_helpers.h"
#include "engine/mesh/mesh_access.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "scene/items/tracker_lists.h"
#include "ui/window/main_window.h"
#include "widgets/paint/dingbat.h"
#include "widgets/paint/painter.h"

namespace {

/// Case-blind order of names; equal names keep no particular order.
void SortByName(std::vector<ThingPtr>& things) {
  // The strict `< 0` makes equal names compare false both ways, which `std::sort` requires; `<= 0`
  // would give it an invalid ordering.
  std::sort(things.begin(), things.end(),
            [](const ThingPtr& a, const ThingPtr& b) { return HierarchyView::CompareThingNames(a, b) < 0; });
}

// Picks the kind from the object itself, so a lookup such as `PaintEvent`'s search for the active
// object builds the same kind of thing as the row it looks for.
ThingPtr ObjectThing(MrvI& scene, int object) {
  return MakeThing(scene, Objects(scene).IsCamera(object) ? THING_CAMERA : THING_OBJECT, object);
}

// A camera is recognised by being its own parent in `OBJ_PARENT`; other objects carry their
// camera's index there.
bool IsCameraObject(const MrvI& scene, int object) { return Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) == object; }

/// Every object whose camera is `camera`, other than the camera, that has no GeoH parent.
std::vector<int> PlainChildObjects(const MrvI& scene, int camera, bool withGeoChildren) {
  std::vector<int> children;
  for (int object = 0; object < Db(scene).CountOrZero(OBJECT); ++object) {
    // The camera matches its own parent test, so it has to be skipped by index. Were it returned,
    // `AddObjectRows` would list the camera beneath itself again and again until the depth limit
    // stopped it.
    if (object == camera || Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) != camera) continue;
    // `withGeoChildren` lifts the filter on GeoH parents, so that objects nested under another
    // object are returned as well.
    if (withGeoChildren || Objects(scene).GetGeoParent(object) < 0) children.push_back(object);
  }
  return children;
}

/// The splines of a camera's shot, unless the shot's roto set-up is still its default.
std::vector<int> CameraSplines(const MrvI& scene, int camera) {
  // A missing or out-of-range shot gives the same empty list as a default roto, so callers need no
  // check of their own.
  std::vector<int> splines;
  const int shot = Db(scene).GetOr<int>(-1, OBJECT, camera, OBJ_SHOT);
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT) || IsDefaultFullFrameRoto(scene, shot)) return splines;
  for (int position = 0; position < Db(scene).CountOrZero(SHOT, shot, SHOT_SPLINES); ++position)
    splines.push_back(Shots(scene).GetShotSpline(shot, position));
  return splines;
}

// Scans the whole flex table, so the result is in index order; callers that show the flexes sort
// them by name afterwards.
std::vector<int> ObjectFlexes(const MrvI& scene, int object) {
  std::vector<int> flexes;
  for (int flex = 0; flex < Db(scene).CountOrZero(FLEX); ++flex)
    if (Db(scene).GetOr<int>(-1, FLEX, flex, FLEX_OBJ) == object) flexes.push_back(flex);
  return flexes;
}

// Indexed directly by the value of `OBJ_SOLVEMD`, so the order must follow the solve modes and the
// last entry must be the one for `SOLVEMD_GEOH`, the upper bound that `RowText` checks.
constexpr const char* kSolveModeNames[] = {"Auto",       "Refine",   "Tripod", "Ref.Tripod", "Seed Points", "Seed Path",
                                           "Indirectly", "Disabled", "Stereo", "Mocap",      "GeoH"};

// True for a GeoH object when it or an object above it in the GeoH chain has its live solve on.
// With C under B under A and the flag set only on A, all three report true, provided each is
// itself in GeoH mode. Cameras are turned away by the kind test.
bool InLivePreview(const MrvI& scene, const Thing& thing) {
  if (thing.Kind() != THING_OBJECT) return false;
  const int object = thing.ObjectIndex();
  if (Db(scene).Get<int>(OBJECT, object, OBJ_SOLVEMD) != SOLVEMD_GEOH) return false;
  // The walk starts at the object itself and ends at a negative parent. The guard bounds it, so
  // parents that form a loop cannot hang the painting.
  for (int at = object, guard = 0; at >= 0 && guard < kHierMaxObjectDepth;
       at = Objects(scene).GetGeoParent(at), ++guard)
    if (Db(scene).Get<int>(OBJECT, at, OBJ_GEO_LIVE_SOLVE)) return true;
  return false;
}

}  // namespace

// The sign works as for `strcmp`: negative when `a` comes first, zero when the names differ at
// most in case.
int HierarchyView::CompareThingNames(const ThingPtr& a, const ThingPtr& b) {
  return _stricmp(a->GetName().c_str(), b->GetName().c_str());
}

// Null before the first `BuildRows` and for any row outside the list. The element belongs to the
// tree under `mRoot`, which the next `BuildRows` replaces, so the pointer should not be kept
// across a paint.
HierarchyElement* HierarchyView::RowElement(int row) const {
  return mRoot && row >= 0 && row < int(mRoot->Rows().size()) ? mRoot->Rows()[size_t(row)].get() : nullptr;
}

// Rows form one flat list in display order, and depth is only a number on each. The row number is
// the list's size before attaching, so an element's `Row()` equals its position in `Rows()`; rows
// must therefore be added strictly from top to bottom.
HierarchyElement* HierarchyView::AddRow(const Thing& thing, int depth) {
  auto row = std::make_shared<HierarchyElement>(SceneClient::scene_, &thing, int(mRoot->Rows().size()), depth);
  // Taken before the move below, which leaves `row` empty.
  HierarchyElement* made = row.get();
  mRoot->Attach(std::move(row));
  return made;
}

// Sorts out the meshes that have no parent object: those tied to a tracker go into the map under
// that tracker, the rest into `looseMeshes`, or nowhere when that is null. Meshes with a parent
// object are skipped here because `AddObjectRows` gathers them per object.
void HierarchyView::ClassifyLooseMeshes(TrackerMeshes& trackerMeshes, std::set<int>* looseMeshes) const {
  const MrvI& scene = *SceneClient::scene_;
  for (int mesh = 0; mesh < Db(scene).CountOrZero(MESH); ++mesh) {
    if (Db(scene).GetOr<int>(-1, MESH, mesh, MESH_PARENT) >= 0) continue;
    if (const int tracker = Meshes(scene).GetParentTracker(mesh); tracker >= 0)
      trackerMeshes[tracker].insert(mesh);
    else if (looseMeshes)
      looseMeshes->insert(mesh);
  }
}

// Rebuilds the whole list from the scene: first each camera with everything beneath it, then loose
// meshes, flexes without an object, extras and lights, all at depth 0. `CountAllRows` predicts the
// length of this list without building it, so a change to what is listed here or in
// `AddObjectRows` must be made in the counting methods too.
void HierarchyView::BuildRows() {
  MrvI& scene = *SceneClient::scene_;
  mRoot = std::make_shared<HierarchyElement>(SceneClient::scene_, nullptr, -1, 0);
  TrackerMeshes trackerMeshes;
  std::set<int> looseMeshes;
  ClassifyLooseMeshes(trackerMeshes, &looseMeshes);

  std::vector<ThingPtr> cameras;
  for (int object = 0; object < Db(scene).CountOrZero(OBJECT); ++object)
    if (IsCameraObject(scene, object)) cameras.push_back(ObjectThing(scene, object));
  SortByName(cameras);
  for (const ThingPtr& camera : cameras) AddObjectRows(*camera, 0, trackerMeshes);

  // Sorts one category at a time, so names are ordered within a category while the categories keep
  // their fixed sequence.
  const auto addSorted = [&](std::vector<ThingPtr> things) {
    SortByName(things);
    for (const ThingPtr& thing : things)
      if (thing) AddRow(*thing, 0);
  };
  std::vector<ThingPtr> meshes, flexes, extras, lights;
  for (const int mesh : looseMeshes) meshes.push_back(MakeThing(scene, THING_MESH, mesh));
  addSorted(std::move(meshes));
  // Flex and light indices pass through `PackThingIndex` before they go into a thing, while
  // meshes, extras, splines and trackers use the plain index.
  for (int flex = 0; flex < Db(scene).CountOrZero(FLEX); ++flex)
    if (Db(scene).GetOr<int>(-1, FLEX, flex, FLEX_OBJ) < 0)
      flexes.push_back(MakeThing(scene, THING_FLEX, PackThingIndex(flex)));
  addSorted(std::move(flexes));
  for (int extra = 0; extra < Db(scene).CountOrZero(EXTRA); ++extra)
    extras.push_back(MakeThing(scene, THING_EXTRA, extra));
  addSorted(std::move(extras));
  for (int light = 0; light < Db(scene).CountOrZero(LITE); ++light)
    lights.push_back(MakeThing(scene, THING_LIGHT, PackThingIndex(light)));
  addSorted(std::move(lights));
  // Set last, once all rows are attached. Hit testing, the scroll bar test and the paint loop rely
  // on it matching the size of `Rows()`.
  mRowCount = int(mRoot->Rows().size());
}

// Adds the object's row, then, if it is expanded, its splines, meshes, flexes, trackers and child
// objects in that order, recursing for the children. The child count is gathered even for a
// collapsed row, since the element is told how many children it has either way.
void HierarchyView::AddObjectRows(const Thing& objectThing, int depth, const TrackerMeshes& trackerMeshes) {
  // A GeoH nesting this deep can only be a damaged scene: its deeper objects are left out.
  if (depth >= kHierMaxObjectDepth) return;
  MrvI& scene = *SceneClient::scene_;
  const int object = objectThing.ObjectIndex();
  // The pointer stays good while further rows are added below, because the list holds pointers to
  // separately allocated elements and growing it does not move them.
  HierarchyElement* row = AddRow(objectThing, depth);
  const bool expanded = row->IsExpanded();
  int children = 0;

  if (IsCameraObject(scene, object)) {
    const std::vector<int> splines = CameraSplines(scene, object);
    const int n = int(splines.size());
    // Up to three splines sit directly under the camera; from four on they go under a group row
    // with its own expansion state. Both cases walk the shot's splines backwards, so the last one
    // in the shot is listed first.
    if (expanded && n > 0 && n < 4) {
      for (auto spline = splines.rbegin(); spline != splines.rend(); ++spline)
        AddRow(*MakeThing(scene, THING_SPLINE, *spline), depth + 1);
    } else if (expanded && n >= 4) {
      HierarchyElement* group = AddRow(*MakeHierSplinesThing(scene, object), depth + 1);
      group->SetChildCount(n);
      if (group->IsExpanded())
        for (auto spline = splines.rbegin(); spline != splines.rend(); ++spline)
          AddRow(*MakeThing(scene, THING_SPLINE, *spline), depth + 2);
    }
    // Counts direct children only: three splines add 3, while five add 1 for their group, which
    // itself carries the count of 5.
    children += n < 4 ? n : 1;
  }

  // Holds this object's meshes that are tied to a tracker. They are kept back from the plain mesh
  // rows and listed under their tracker instead, so that none appears twice.
  TrackerMeshes ownTrackerMeshes;
  const std::vector<int> meshes = Objects(scene).GetObjectMeshes(object);
  if (expanded && !meshes.empty()) {
    std::vector<ThingPtr> plain;
    for (const int mesh : meshes) {
      if (const int tracker = Meshes(scene).GetParentTracker(mesh); tracker >= 0)
        ownTrackerMeshes[tracker].insert(mesh);
      else
        plain.push_back(MakeThing(scene, THING_MESH, mesh));
    }
    SortByName(plain);
    for (const ThingPtr& mesh : plain) AddRow(*mesh, depth + 1);
  }
  children += int(meshes.size());

  const std::vector<int> flexes = ObjectFlexes(scene, object);
  if (expanded) {
    std::vector<ThingPtr> things;
    for (const int flex : flexes) things.push_back(MakeThing(scene, THING_FLEX, PackThingIndex(flex)));
    SortByName(things);
    for (const ThingPtr& flex : things) AddRow(*flex, depth + 1);
  }
  children += int(flexes.size());

  const int trackerCount = Trackers(scene).ObjTrackerCount(object);
  if (expanded && trackerCount > 0) {
    HierarchyElement* group = AddRow(*MakeHierTrackersThing(scene, object), depth + 1);
    group->SetChildCount(trackerCount);
    if (group->IsExpanded()) {
      // Follows the scene's current tracker sort rather than the names, and is built only when the
      // group is open.
      for (const int tracker : BuildSortedTrackerList(scene, object, TrackerSort::Current, TrackerSource::Object)) {
        AddRow(*MakeThing(scene, THING_TRACKER, tracker), depth + 2);
        // A tracker's meshes come from two disjoint sources: those that also have this object as
        // parent, and the parentless ones from `ClassifyLooseMeshes`. Within each the set gives
        // index order.
        for (const TrackerMeshes* map : std::initializer_list<const TrackerMeshes*>{&ownTrackerMeshes, &trackerMeshes})
          if (const auto found = map->find(tracker); found != map->end())
            for (const int mesh : found->second) AddRow(*MakeThing(scene, THING_MESH, mesh), depth + 3);
      }
    }
  }
  if (trackerCount > 0) ++children;

  const std::vector<int> geoChildren = Objects(scene).GetGeoChildren(object);
  if (expanded) {
    std::vector<ThingPtr> things;
    // GeoH children take precedence. For a camera without any, the plain children are used,
    // leaving out objects with a GeoH parent because those get their rows beneath that parent.
    if (!geoChildren.empty()) {
      for (const int child : geoChildren) things.push_back(ObjectThing(scene, child));
    } else if (IsCameraObject(scene, object)) {
      for (const int child : PlainChildObjects(scene, object, false)) things.push_back(ObjectThing(scene, child));
    }
    SortByName(things);
    for (const ThingPtr& child : things) AddObjectRows(*child, depth + 1, trackerMeshes);
    children += int(things.size());
  } else {
    children += !geoChildren.empty() ? int(geoChildren.size()) : int(PlainChildObjects(scene, object, true).size());
  }
  // Only known after the child objects have been added, hence set at the end through the pointer
  // kept from `AddRow`.
  row->SetChildCount(children);
}

// Counts the rows `AddObjectRows` would add for this object, itself included, and must follow the
// same branches: the same depth limit, the same threshold of four splines, the same choice of
// children. Order has no effect on a count, so nothing is sorted.
int HierarchyView::CountObjectRows(int object, int depth, const TrackerMeshes& trackerMeshes) const {
  if (depth >= kHierMaxObjectDepth) return 0;
  MrvI& scene = *SceneClient::scene_;
  const ThingPtr objectThing = ObjectThing(scene, object);
  // A temporary element is made just to ask for the expansion state, so the count needs no built
  // tree. A collapsed object is one row whatever lies beneath it.
  if (!HierarchyElement(SceneClient::scene_, objectThing.get(), 0, depth).IsExpanded()) return 1;
  int rows = 1;
  if (IsCameraObject(scene, object)) {
    const int n = int(CameraSplines(scene, object).size());
    if (n < 4) {
      rows += n;
    } else {
      rows += 1;
      // Five splines thus add 1 row with the group closed and 6 with it open.
      if (HierarchyElement(SceneClient::scene_, MakeHierSplinesThing(scene, object).get(), 0, 0).IsExpanded())
        rows += n;
    }
  }
  TrackerMeshes ownTrackerMeshes;
  for (const int mesh : Objects(scene).GetObjectMeshes(object)) {
    if (const int tracker = Meshes(scene).GetParentTracker(mesh); tracker >= 0)
      ownTrackerMeshes[tracker].insert(mesh);
    else
      ++rows;
  }
  rows += int(ObjectFlexes(scene, object).size());
  if (const std::vector<int> trackers = Trackers(scene).ObjTrackers(object); !trackers.empty()) {
    ++rows;
    if (HierarchyElement(SceneClient::scene_, MakeHierTrackersThing(scene, object).get(), 0, 0).IsExpanded()) {
      for (const int tracker : trackers) {
        ++rows;
        for (const TrackerMeshes* map : std::initializer_list<const TrackerMeshes*>{&ownTrackerMeshes, &trackerMeshes})
          if (const auto found = map->find(tracker); found != map->end()) rows += int(found->second.size());
      }
    }
  }
  std::vector<int> children = Objects(scene).GetGeoChildren(object);
  if (children.empty() && IsCameraObject(scene, object)) children = PlainChildObjects(scene, object, false);
  for (const int child : children) rows += CountObjectRows(child, depth + 1, trackerMeshes);
  return rows;
}

// Works from the scene alone and leaves `mRoot` and `mRowCount` untouched, so it can be called
// before anything has been painted; without a scene the answer is 0.
int HierarchyView::CountAllRows() const {
  if (!SceneClient::scene_) return 0;
  const MrvI& scene = *SceneClient::scene_;
  TrackerMeshes trackerMeshes;
  std::set<int> looseMeshes;
  ClassifyLooseMeshes(trackerMeshes, &looseMeshes);
  int rows = int(looseMeshes.size());
  for (int object = 0; object < Db(scene).CountOrZero(OBJECT); ++object)
    if (IsCameraObject(scene, object)) rows += CountObjectRows(object, 0, trackerMeshes);
  for (int flex = 0; flex < Db(scene).CountOrZero(FLEX); ++flex)
    if (Db(scene).GetOr<int>(-1, FLEX, flex, FLEX_OBJ) < 0) ++rows;
  return rows + Db(scene).CountOrZero(EXTRA) + Db(scene).CountOrZero(LITE);
}

// Row height, indent step and column width share one scaled size, so the icon cells are square.
// `RowAt` divides by the row height, so this has to run before any hit test.
void HierarchyView::SetMetrics() { mRowHeight = mIndent = mColumnWidth = Scaled(16); }

void HierarchyView::ResizeEvent(SizeEvent&) {
  // Keeps the same part of the list in view when the scale changes: a pan of -32 at scale 1
  // becomes -48 at 1.5. Remembering the scale it was done for stops a later resize at the same
  // scale from stretching the pan again.
  if (scale != mPanScale) {
    mPan = {int(std::rint(scale * mPan.x / mPanScale)), int(std::rint(scale * mPan.y / mPanScale))};
    mPanScale = scale;
  }
  SetMetrics();
}

// The right end of the icon columns. When the rows are taller than the view, room is left for the
// scroll bar: 20 rows of 16 need 320, so a view of 300 gives up `BarWidth()`. It depends on
// `mRowCount`, so in painting it must come after `BuildRows`.
int HierarchyView::RightEdge() const {
  const int width = Size().x;
  return VisibleSize() < mRowHeight * mRowCount ? width - BarWidth() : width;
}

// Finds the row under a point, or -1, and on request which part of it was hit. Rows are those of
// the last `BuildRows`, so the answer fits what was last painted. When the result is -1, `zones`
// is left unwritten.
int HierarchyView::RowAt(IPoint point, int* zones) const {
  const int offset = point.y - mPan.y;
  // Truncating towards zero: a point less than a row above the list still finds the first row.
  const int row = offset / mRowHeight;
  if (row < 0 || row >= mRowCount) return -1;
  if (zones) {
    const HierarchyElement& element = *RowElement(row);
    // With a column of 16, a right edge of 200, no pan and depth 1, the arrow covers x 16 to 31,
    // the name 32 to 135, then show 136, colour 152, export 168 and lock 184, each 16 wide.
    // `PaintEvent` lays out its columns with the same arithmetic, so the two must change together.
    const int x0 = mIndent * element.Depth() + mPan.x, c = mColumnWidth, flags = element.Flags(), r = RightEdge();
    const int x = point.x;
    *zones = 0;
    if ((flags & HE_EXPAND) && x >= x0 && x < x0 + c) *zones |= HE_EXPAND;
    // A row without an arrow gives that column to the name, so a click in the blank space before
    // the text still counts as the name.
    if (x >= ((flags & HE_EXPAND) ? x0 + c : x0) && x < r - 4 * c) *zones |= HE_NAME;
    if ((flags & HE_SHOW) && x >= r - 4 * c && x < r - 3 * c) *zones |= HE_SHOW;
    if ((flags & HE_COLOR) && x >= r - 3 * c && x < r - 2 * c) *zones |= HE_COLOR;
    if ((flags & HE_EXPORT) && x >= r - 2 * c && x < r - c) *zones |= HE_EXPORT;
    if ((flags & HE_LOCK) && x >= r - c && x < r) *zones |= HE_LOCK;
  }
  return row;
}

std::string HierarchyView::RowText(const HierarchyElement& row) const {
  const Thing* thing = row.GetThing();
  if (!thing) return "(root)";
  std::string text = thing->GetName();
  const MrvI& scene = *SceneClient::scene_;
  switch (thing->Kind()) {
    case THING_TRACKER:
      // Shortens the first "Tracker" in the name to "#", so "Tracker12" reads "#12"; the 7 is the
      // length of the word. A name without it is shown unchanged.
      if (const size_t at = text.find("Tracker"); at != std::string::npos) text.replace(at, 7, "#");
      break;
    case THING_CAMERA:
    case THING_OBJECT:
      if (!mCompact) {
        const int mode = Db(scene).Get<int>(OBJECT, thing->ObjectIndex(), OBJ_SOLVEMD);
        // The range check protects the table lookup; a mode outside it leaves just the name.
        if (mode >= 0 && mode <= SOLVEMD_GEOH) text += std::string("   (") + kSolveModeNames[mode] + ")";
      }
      break;
    case THING_SPLINE:
      if (!mCompact) {
        const int spline = thing->Index();
        text += "    ";
        // Ignored wins over inverted, so a spline with both set shows "o". An inverted spline on
        // Object01 reads "Spline1    - Object01".
        text += Db(scene).Get<bool>(SPLINE, spline, SPLINE_IGNORE)   ? "o "
                : Db(scene).Get<bool>(SPLINE, spline, SPLINE_INVERT) ? "- "
                                                                     : "+ ";
        const int object = Db(scene).GetOr<int>(-1, SPLINE, spline, SPLINE_OBJ);
        text +=
            object >= 0 && object < Db(scene).CountOrZero(OBJECT) ? SceneWide(scene).ObjectNameStd(object) : "Garbage";
        // Done last so the brackets enclose the whole text, marker and object name included.
        if (!Db(scene).GetOr<int>(1, SPLINE, spline, SPLINE_SHOW)) text = "(" + text + ")";
      }
      break;
    default: break;
  }
  return text;
}

void HierarchyView::PaintEvent() {
  painted_ = true;
  Painter painter(this);
  const MvRect client = ClientRect();
  painter.Fill(client, UiColor::UIBackground);
  // While a background job writes the scene the view shows only its background rather than read it.
  if (WindowState(*SceneClient::scene_).sceneBusy) return;
  // Must precede `RightEdge`, the search for the active row and the pan check, which all use the
  // new rows or their count.
  BuildRows();
  const int r = RightEdge(), c = mColumnWidth, icon = Scaled(16), margin = Scaled(3);
  const int arrow = int(std::floor(2 * Unit() / 3.0));
  // Stays -1 when there is no valid active object or it has no row, for instance because its
  // camera is collapsed; no row is then drawn as active.
  int currentRow = -1;
  if (Focus(*SceneClient::scene_).ActiveObject() >= 0 &&
      Focus(*SceneClient::scene_).ActiveObject() < Db(*SceneClient::scene_).CountOrZero(OBJECT))
    if (const HierarchyElement* found =
            mRoot->Find(*ObjectThing(*SceneClient::scene_, Focus(*SceneClient::scene_).ActiveObject())))
      currentRow = found->Row();
  // Returns to the top when the list has shrunk until it lies wholly above the view: a pan of -500
  // with 20 rows of 16 ends at -180, so the pan becomes 0.
  if (mPan.y + mRowHeight * mRowCount < 0) mPan.y = 0;
  const Color ground = ThemeColor(UiColor::UIBackground);
  const FontSpec plain = Font();
  for (int i = 0; i < mRowCount; ++i) {
    const int y = mPan.y + i * mRowHeight;
    if (y + mRowHeight < client.top || y >= client.bottom) continue;
    const HierarchyElement& row = *RowElement(i);
    const Thing* thing = row.GetThing();
    const int x0 = mIndent * row.Depth() + mPan.x, flags = row.Flags();
    const bool selected = row.IsSelected();
    const bool isObject = thing && (thing->Kind() == THING_CAMERA || thing->Kind() == THING_OBJECT);
    // First match wins: the drop target, then the active object in its selected or unselected
    // shade, then plain selection, then the background.
    const Color fill = ThemeColor(i == mDropRow ? UiColor::HierViewReparentOK
                                  : isObject && i == currentRow
                                      ? selected ? UiColor::HierViewSelectedActive : UiColor::HierViewActiveObject
                                  : selected ? UiColor::AxCtlSelected
                                             : UiColor::UIBackground);
    if (fill != ground) painter.Fill({client.left, y, client.right, y + mRowHeight}, fill);

    const bool live = thing && InLivePreview(*SceneClient::scene_, *thing);
    FontSpec font = plain;
    UiColor ink = live ? UiColor::GeoHLivePreviewOn : UiColor::UIText;
    if (i == currentRow && isObject) {
      font = plain.With(FontSpec::kBold);
      // The live preview colour outranks the highlight of the active object, which then shows only
      // by its bold font and row fill.
      if (!live) ink = UiColor::UIHighlightText;
    } else if (thing && thing->Kind() == THING_MESH) {
      font = plain.With(FontSpec::kItalic);
    }
    painter.SetFont(font);
    // The text starts one column in even on rows without an arrow, so names at the same depth line
    // up. The end ellipsis is switched off, so a long name is not shortened with dots.
    painter.Text({x0 + c, y, r - 4 * c, y + mRowHeight}, RowText(row), ink, kTextLeft & ~DT_END_ELLIPSIS);
    painter.SetFont(plain);

    if (flags & HE_EXPAND) {
      const int o = (mRowHeight - arrow) / 2;
      const MvRect box{x0 + o, y + o, x0 + o + arrow, y + o + arrow};
      static DownArrow down(UiColor::ComboDropArrow);
      static RightArrow right(UiColor::ComboDropArrow);
      if (row.IsExpanded())
        down.Draw(painter, box);
      else
        right.Draw(painter, box);
    }
    // Repaints the four icon columns in the row's colour, covering any long name that reached
    // them. It has to come after the text and before the icons.
    painter.Fill({r - 4 * c, y, r, y + mRowHeight}, fill);
    if (flags & HE_SHOW)
      painter.Icon({r - 4 * c, y, r - 4 * c + icon, y + icon}, thing->IsHidden() ? "eye-off" : "eye", UiColor::UIText,
                   icon);
    if (flags & HE_COLOR) {
      const Color swatch = Color::FromPacked(thing->GetColor());
      // A packed colour of zero draws no swatch, leaving the cell in the row's fill.
      if (thing->GetColor() != 0)
        painter.Fill({r - 3 * c + margin, y + margin, r - 2 * c - margin, y + mRowHeight - margin}, swatch);
    }
    if (flags & HE_EXPORT) {
      const MvRect box{r - 2 * c + margin, y, r - c - margin, y + mRowHeight};
      if (thing->IsExportable()) {
        painter.Text(box, "E", UiColor::UIText, kTextCenter);
      } else {
        // The letter and the slash are centred in the same box, so they overlap into a struck-out
        // "e".
        painter.Text(box, "e", UiColor::UIText, kTextCenter);
        painter.Text(box, "/", UiColor::UIText, kTextCenter);
      }
    }
    if (flags & HE_LOCK)
      painter.Icon({r - c, y, r - c + icon, y + icon}, row.IsLocked() ? "lock" : "unlock", UiColor::UIText, icon);
  }
  // Comes after the rows so that they cannot paint over it.
  RScroll::Paint(painter);
}
