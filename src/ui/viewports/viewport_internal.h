// What the viewport window and its world-to-window mapping share: the view's axes and walks over solved positions.
#pragma once

#include "core/math/transform.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/viewports/viewport.h"

namespace viewport_internal {

/// Rows: where each world axis goes in the view (x right, y up, z toward the viewer).
inline Transform ViewFromWorld(const ViewportAxes& axes) {
  const int depth = 3 - axes.across - axes.up;
  Transform viewFromWorld;
  for (int i = 0; i < 3; ++i) viewFromWorld.row[i] = {};
  viewFromWorld.row[axes.across][0] = axes.acrossSign;
  viewFromWorld.row[axes.up][1] = axes.upSign;
  // The third view axis completes a right-handed frame, so that the view looks along its -z.
  viewFromWorld.row[depth][2] = 1;
  if (viewFromWorld.Determinant() < 0) viewFromWorld.row[depth][2] = -1;
  return viewFromWorld;
}

/// The object's solved positions over its shot, frame by frame, or with `displayed` the positions the views show
/// (solved, keyed or seeded); a frame without one breaks the path.
template <typename Visit>
void ForEachPathPoint(MrvI& scene, int object, Visit visit, bool displayed = false) {
  const int shot = Objects(scene).GetObjShot(object);
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return;
  for (int frame = Shots(scene).GetShotStart(shot); frame <= Shots(scene).GetShotEnd(shot); ++frame) {
    Transform worldFromObject;
    const int state = displayed ? Objects(scene).GetObjDisplayTransform(object, frame, worldFromObject)
                                : Objects(scene).GetObjSolveTransform(object, frame, worldFromObject);
    visit(frame, state >= KEY_VALID, worldFromObject.t);
  }
}

}  // namespace viewport_internal
