// A planar tracker's in-plane mask shapes: closed shapes drawn in the tracker's own plane (the unit square of plane
// coordinates), kept as one list of points and one of flag bytes (PLANAR_MASK_ bits). A shape starts at a point with
// PLANAR_MASK_START and runs to the point before the next start; PLANAR_MASK_HOLE on its first point makes it cut a
// hole. Later shapes lie over earlier ones. Writes go into the caller's transaction; a done tracker refuses them with
// MrvI::WarnLocked.
#pragma once

#include <vector>

#include "core/math/vector.h"

class MrvI;

int MaskPointCount(const MrvI& scene, int tracker);
MvPoint GetMaskPoint(const MrvI& scene, int tracker, int index);
/// The list grows to reach the index.
void SetMaskPoint(MrvI& scene, int tracker, int index, const MvPoint& point);
/// 0 beyond the end of the list.
int GetMaskPointFlags(const MrvI& scene, int tracker, int index);
void SetMaskPointFlags(MrvI& scene, int tracker, int index, int flags);
/// A point (0, 0) with no flags before the index, 0 <= index <= count; otherwise nothing.
void InsertMaskPoint(MrvI& scene, int tracker, int index);
/// A shape's first point hands its start and hole bits to the point after it.
void DeleteMaskPoint(MrvI& scene, int tracker, int index);
/// The points of the shape that starts at `first`; never runs past the end.
int MaskShapeLength(const MrvI& scene, int tracker, int first);
void DeleteMaskShape(MrvI& scene, int tracker, int first);
/// The shape number of a point (clamped to the list), -1 without points.
int MaskShapeOfPoint(const MrvI& scene, int tracker, int point);
/// The first points of the shapes, in list order.
std::vector<int> MaskShapeStarts(const MrvI& scene, int tracker);
/// Moves the shape past the next one (up, in front) or before the previous one; returns its new first point.
int MoveMaskShapeUp(MrvI& scene, int tracker, int first);
int MoveMaskShapeDown(MrvI& scene, int tracker, int first);

/// The shape being edited is kept in the scene (its tracker's id and first point), so it is undone with the edits.
void SetEditedMaskShape(MrvI& scene, int tracker, int first);
/// The edited shape's first point and its tracker, when that tracker is the one selected tracker; else -1.
int GetEditedMaskShape(const MrvI& scene, int& tracker);
