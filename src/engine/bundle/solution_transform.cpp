/*
 * Moves a solved object by a turn, a scale and a shift, taking its trackers, camera path and
 * traces along together.
 */
#include "engine/bundle/solution_transform.h"

#include "core/math/matrix.h"
#include "engine/bundle/bundle_constraint.h"
#include "engine/bundle/crank_lens.h"
#include "engine/bundle/crank_object.h"

void TransformObjectSolution(CrankObject& object, const Transform& change, double scale) {
  for (const auto& t : object.trackers) {
    if (!t->solved) continue;
    if (t->far) {
      // Far points act as directions: no shift or scale, only the turn, at a distance of
      // worldSize.
      t->pos = Normalized(TransformDirection(t->pos, change)) * object.worldSize;
    } else {
      t->pos = TransformDirection(t->pos, change) * scale + change.t;
    }
    if (t->linkTracker) continue;
    for (int k = 0; k < 3; ++k) {
      // The move would carry locked axes off their values, so these are put back.
      if (t->axisLock & 1 << k) t->pos[k] = t->lockPos[k];
    }
  }
  const Matrix3 turn = Matrix3::RowsOf(change);
  for (int i = 0; i < object.nframe; ++i) {
    if (!object.camValid[i]) continue;
    object.pos[i] =
        object.lens->vr360 ? object.pos[i] * scale : TransformDirection(object.pos[i], change) * scale + change.t;
    object.SetRotation(i, object.rot[i] * turn);
  }
  for (const auto& trace : object.cnsTraces) trace->MoveWithSolution(change, scale);
}
