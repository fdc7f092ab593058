// How the views' drags move a GeoH object: its pivot, its pose at a key frame, or its whole path.
//
// A change is a world transform applied after world from object: the result is `change * worldFromObject`. The
// callers open and close the undo step; these only write.
#pragma once

#include "core/math/transform.h"

class MrvI;

/// The scene's GeoH editing switches that a drag follows, as they stand at the drag.
struct GeoHDragSwitches {
  bool editPivots = false;    ///< the drag moves the pivot, not the pose
  bool lockChildren = false;  ///< with editPivots: the children keep their places in the world
  bool adjustRig = false;     ///< the pose is set on all six joints, not only the free ones, and never on the path
  int moveWhole = 0;          ///< 0 off, 1 the object's whole path, 2 the whole scene (without adjustRig)
  bool wholeMeshes = false;   ///< a whole-path move carries the meshes along

  static GeoHDragSwitches Of(const MrvI& scene);
};

/// Whether a drag of the object takes the GeoH writers below rather than those of other objects.
bool IsGeoHDragged(const MrvI& scene, int object);

/// Moves or turns a GeoH object at the frame by a world change. With editPivots its world pivot, then the change,
/// becomes its pivot (the children's pivots compensated with lockChildren), and the hierarchy is solved at the frame;
/// else with moveWhole and without adjustRig its whole path moves; else the frame becomes a key frame, its displayed
/// world from object, then the change, is written as its pose there (all six joints with adjustRig, else the free
/// ones), and the hierarchy is solved. Each ends with GeoHEdited.
void DragGeoHObject(MrvI& scene, int object, int frame, const Transform& change, const GeoHDragSwitches& switches);

/// Scales the translation of a child's pivot (its distance from its parent's joint) by the factor, solves the child at
/// the frame, and runs GeoHEdited.
void ScaleGeoHChildPivot(MrvI& scene, int child, int frame, double factor);

/// What follows an edit of a GeoH object's pivot or pose: the meshes its hierarchy bends are posed afresh.
void GeoHEdited(MrvI& scene, int object);
