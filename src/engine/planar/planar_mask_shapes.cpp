/*
 * Keeps the mask shapes of a planar tracker as two parallel lists in the scene database, one of
 * points and one of flag bytes, joined only by index. Whole shapes are edited by erasing and
 * inserting the same run in both lists. Where a shape begins and ends is not stored but worked out
 * from the start bits on each call, so an index held by a caller can be out of date once points
 * are inserted, deleted or moved. Writers test the index before they ask whether the tracker is
 * done, so a bad index returns without the warning.
 */
#include "engine/planar/planar_mask_shapes.h"

#include <algorithm>

#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/tracker_access.h"

namespace {

// The test also shows the warning, so callers put it after their own checks and ask once per edit.
bool Refused(const MrvI& scene, int tracker) {
  if (!Trackers(scene).IsTkDone(tracker)) return false;
  Windows(scene).WarnLocked();
  return true;
}

struct ShapePoints {
  std::vector<MvPoint> points;
  std::vector<char> flags;
};

// Flags are read through GetMaskPointFlags, which gives 0 past the end of the list, so both
// vectors have equal length even when the stored flags are fewer. The moves need this copy before
// they erase the run.
ShapePoints CollectShape(const MrvI& scene, int tracker, int first) {
  ShapePoints shape;
  const int length = MaskShapeLength(scene, tracker, first);
  for (int i = first; i < first + length; ++i) {
    shape.points.push_back(GetMaskPoint(scene, tracker, i));
    shape.flags.push_back(static_cast<char>(GetMaskPointFlags(scene, tracker, i)));
  }
  return shape;
}

void EraseRun(MrvI& scene, int tracker, int first, int count) {
  Db(scene).Delete(count, TRACKER, tracker, TRACKER_PLANAR_MASK_POINTS, first);
  Db(scene).Delete(count, TRACKER, tracker, TRACKER_PLANAR_MASK_FLAGS, first);
}

// Room is made in both lists before either is filled, so that points and flags behind `at` shift
// by the same count and stay paired.
void InsertRun(MrvI& scene, int tracker, int at, const ShapePoints& shape) {
  Scene& db = Db(scene);
  const int count = static_cast<int>(shape.points.size());
  db.Insert(count, TRACKER, tracker, TRACKER_PLANAR_MASK_POINTS, at);
  db.Insert(count, TRACKER, tracker, TRACKER_PLANAR_MASK_FLAGS, at);
  db.PutRun(shape.points, TRACKER, tracker, TRACKER_PLANAR_MASK_POINTS, at);
  db.PutRun(shape.flags, TRACKER, tracker, TRACKER_PLANAR_MASK_FLAGS, at);
}

}  // namespace

int MaskPointCount(const MrvI& scene, int tracker) {
  return Db(scene).CountOrZero(TRACKER, tracker, TRACKER_PLANAR_MASK_POINTS);
}

MvPoint GetMaskPoint(const MrvI& scene, int tracker, int index) {
  return Db(scene).Get<MvPoint>(TRACKER, tracker, TRACKER_PLANAR_MASK_POINTS, index);
}

void SetMaskPoint(MrvI& scene, int tracker, int index, const MvPoint& point) {
  if (index < 0 || Refused(scene, tracker)) return;
  Db(scene).Put(point, TRACKER, tracker, TRACKER_PLANAR_MASK_POINTS, index);
}

int GetMaskPointFlags(const MrvI& scene, int tracker, int index) {
  if (index < 0 || index >= Db(scene).CountOrZero(TRACKER, tracker, TRACKER_PLANAR_MASK_FLAGS)) return 0;
  // The cast through unsigned char keeps the top bit from turning the result negative where char
  // is signed: byte 0x80 reads as 128, not -128.
  return static_cast<unsigned char>(Db(scene).Get<char>(TRACKER, tracker, TRACKER_PLANAR_MASK_FLAGS, index));
}

void SetMaskPointFlags(MrvI& scene, int tracker, int index, int flags) {
  if (index < 0 || Refused(scene, tracker)) return;
  Db(scene).Put(static_cast<char>(flags), TRACKER, tracker, TRACKER_PLANAR_MASK_FLAGS, index);
}

void InsertMaskPoint(MrvI& scene, int tracker, int index) {
  if (index < 0 || index > MaskPointCount(scene, tracker) || Refused(scene, tracker)) return;
  // The flags list may be shorter than the points when older files left it so.
  while (Db(scene).CountOrZero(TRACKER, tracker, TRACKER_PLANAR_MASK_FLAGS) < index)
    Db(scene).Append('\0', TRACKER, tracker, TRACKER_PLANAR_MASK_FLAGS);
  // With no start bit the new point joins the shape before it. With starts at 0 and 4, inserting
  // at 4 makes the first shape points 0 to 4 and moves the second start to 5.
  InsertRun(scene, tracker, index, {{MvPoint{}}, {'\0'}});
}

void DeleteMaskPoint(MrvI& scene, int tracker, int index) {
  const int count = MaskPointCount(scene, tracker);
  if (index < 0 || index >= count || Refused(scene, tracker)) return;
  // Read before the erase, after which this index holds the following point.
  const int flags = GetMaskPointFlags(scene, tracker, index);
  EraseRun(scene, tracker, index, 1);
  if (index < count - 1) {
    const int next = GetMaskPointFlags(scene, tracker, index);
    // If the following point is itself a start, the deleted point was the last of its shape, and
    // the next shape keeps its own hole bit. Otherwise the bits are passed on; for a point inside
    // a shape they are 0 and change nothing.
    if (!(next & PLANAR_MASK_START))
      SetMaskPointFlags(scene, tracker, index, next | (flags & (PLANAR_MASK_START | PLANAR_MASK_HOLE)));
  }
}

// The result is at least 1 whatever `first` is, which keeps the loop in MaskShapeStarts moving;
// callers check the range. With 7 points and starts at 0 and 4, `first` 0 gives 4 and `first` 4
// gives 3.
int MaskShapeLength(const MrvI& scene, int tracker, int first) {
  const int count = MaskPointCount(scene, tracker);
  int length = 1;
  while (first + length < count && !(GetMaskPointFlags(scene, tracker, first + length) & PLANAR_MASK_START)) ++length;
  return length;
}

void DeleteMaskShape(MrvI& scene, int tracker, int first) {
  if (first < 0 || first >= MaskPointCount(scene, tracker) || Refused(scene, tracker)) return;
  EraseRun(scene, tracker, first, MaskShapeLength(scene, tracker, first));
}

int MaskShapeOfPoint(const MrvI& scene, int tracker, int point) {
  point = std::min(point, MaskPointCount(scene, tracker) - 1);
  if (point < 0) return -1;
  int starts = 0;
  // Counts the starts up to and including the point: with starts at 0 and 4, point 5 has seen two
  // and lies in shape 1.
  for (int i = 0; i <= point; ++i) starts += (GetMaskPointFlags(scene, tracker, i) & PLANAR_MASK_START) ? 1 : 0;
  return starts - 1;
}

std::vector<int> MaskShapeStarts(const MrvI& scene, int tracker) {
  std::vector<int> starts;
  const int count = MaskPointCount(scene, tracker);
  for (int i = 0; i < count; i += MaskShapeLength(scene, tracker, i)) starts.push_back(i);
  return starts;
}

int MoveMaskShapeUp(MrvI& scene, int tracker, int first) {
  const int count = MaskPointCount(scene, tracker);
  if (first < 0 || first >= count) return first;
  const ShapePoints shape = CollectShape(scene, tracker, first);
  const int length = static_cast<int>(shape.points.size());
  if (first + length >= count || Refused(scene, tracker)) return first;
  EraseRun(scene, tracker, first, length);
  // After the erase the next shape begins at `first`, so its length gives the place behind it.
  // With 7 points and starts at 0 and 4, moving shape 0 leaves three points and inserts at 3.
  const int at = first + MaskShapeLength(scene, tracker, first);
  InsertRun(scene, tracker, at, shape);
  return at;
}

int MoveMaskShapeDown(MrvI& scene, int tracker, int first) {
  if (first <= 0 || first >= MaskPointCount(scene, tracker)) return std::max(first, 0);
  if (Refused(scene, tracker)) return first;
  const ShapePoints shape = CollectShape(scene, tracker, first);
  EraseRun(scene, tracker, first, static_cast<int>(shape.points.size()));
  // Points before `first` did not move in the erase, so the walk back from there finds the start
  // of the previous shape, or stops at 0.
  int at = first - 1;
  while (at > 0 && !(GetMaskPointFlags(scene, tracker, at) & PLANAR_MASK_START)) --at;
  InsertRun(scene, tracker, at, shape);
  return at;
}

void SetEditedMaskShape(MrvI& scene, int tracker, int first) {
  // Stores the tracker's id rather than its index. A negative tracker stores id 0, which
  // GetEditedMaskShape reads as no edited shape.
  Db(scene).Put(tracker >= 0 ? Trackers(scene).GetTkUid(tracker) : Ruid{0}, SCENE, SCENE_PLANAR_SHAPE_TRACKER);
  Db(scene).Put(first, SCENE, SCENE_PLANAR_SHAPE_POINT);
}

int GetEditedMaskShape(const MrvI& scene, int& tracker) {
  // Set first so that the early returns leave the caller with -1.
  tracker = -1;
  const std::vector<int> selected = Trackers(scene).SelectedTrackers();
  if (selected.size() != 1) return -1;
  const Ruid id = Db(scene).GetOr(Ruid{0}, SCENE, SCENE_PLANAR_SHAPE_TRACKER);
  if (id == 0 || Trackers(scene).GetTkUid(selected[0]) != id) return -1;
  tracker = selected[0];
  return Db(scene).GetOr(-1, SCENE, SCENE_PLANAR_SHAPE_POINT);
}
