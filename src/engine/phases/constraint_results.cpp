/*
 * Carries solved constraint geometry along when its host object is moved, turned or scaled.
 * MoveObjectConstraints picks the object's solved constraints, reads the four vectors of each
 * through the phase, has MoveConstraintResult rewrite them by type, and stores them through the
 * same phase. A driven mesh follows the same order, scale first and then the transform, so it
 * stays on its shape.
 */
#include "engine/phases/constraint_results.h"

#include "core/math/shape_pose.h"
#include "engine/phases/phase.h"
#include "scene/items/attributes/constraint.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"

void MoveConstraintResult(int resty, std::array<Vector, 4>& geom, const Transform& m, double scale) {
  switch (resty) {
    case RESTY_LINE:
      geom[1] = TransformPoint(geom[1] * scale, m);
      geom[0] = TransformDirection(geom[0], m);
      break;
    case RESTY_PLANE: {
      const Vector normal = TransformDirection(geom[0], m);
      // Rebuilds the offset from a point on the plane. With normal (0,0,1), offset 2, scale 3 and
      // a move of (0,0,5), the point (0,0,6) goes to (0,0,11), so the offset becomes 11.
      const double offset = Dot(normal, TransformPoint(geom[0] * (scale * geom[1].x), m));
      geom[0] = normal;
      geom[1] = {offset, 0, 0};
      break;
    }
    case RESTY_FARPLANE: geom[0] = TransformDirection(geom[0], m); break;
    case RESTY_POINT: geom[0] = TransformPoint(geom[0] * scale, m); break;
    case RESTY_SPACING:
      // Unlike the unit-free directions above, this vector's length counts: it scales, but takes
      // no translation.
      geom[0] = TransformDirection(geom[0] * scale, m);
      geom[1] = TransformPoint(geom[1] * scale, m);
      break;
    case RESTY_BOX:
    case RESTY_CYLINDER: {
      geom[0] = TransformPoint(geom[0] * scale, m);
      Transform turn = m;
      // The position in geom[0] has already taken the move; the angles need only the rotation.
      turn.t = {};
      geom[1] = AnglesFromRotation(turn * PoseFromAngles({}, geom[1]));
      geom[2] = geom[2] * scale;
      if (resty == RESTY_CYLINDER) geom[3] = geom[3] * scale;
      break;
    }
    case RESTY_FARSPACING:
      geom[0] = TransformDirection(geom[0], m);
      geom[1] = TransformDirection(geom[1], m);
      break;
    default: break;
  }
}

void MoveObjectConstraints(Phase& phase, int object, const Transform& change, double scale) {
  MrvI& scene = phase.Scene();
  const bool movesMeshes = dynamic_cast<PassThruPhase*>(&phase) != nullptr;
  for (int c = 0; c < Db(scene).Count(ADVCNS); ++c) {
    if (AdvCns(scene).ConstraintObject(c) != object) continue;
    const int type = phase.GetCnsResultInt(c);
    if (type <= RESTY_SOLVED) continue;
    std::array<Vector, 4> result;
    for (int k = 0; k < 4; ++k) result[k] = phase.GetCnsResultVec(c, k);
    MoveConstraintResult(type, result, change, scale);
    for (int k = 0; k < 4; ++k) phase.SetCnsResultVec(c, k, result[k]);
    // The mesh the constraint drives stands on its shape: it goes along, staying locked against hand edits. Meshes
    // are the scene's own, so only a change of the scene itself moves them.
    const int mesh = AdvCns(scene).ConstraintMesh(c);
    if (!movesMeshes || mesh < 0 || (type != RESTY_BOX && type != RESTY_CYLINDER)) continue;
    Transform worldFromMesh = Db(scene).Get<Transform>(MESH, mesh, MESH_TRANSFORM);
    // Only the position scales here; the mesh's size is kept apart in MESH_SCALE.
    worldFromMesh.t = worldFromMesh.t * scale;
    // The lock is off just for these writes, and the mesh ends locked whatever it was before.
    Db(scene).Put(0, MESH, mesh, MESH_LOCK);
    Db(scene).Put(change * worldFromMesh, MESH, mesh, MESH_TRANSFORM);
    Db(scene).Put(Db(scene).Get<Vector>(MESH, mesh, MESH_SCALE) * scale, MESH, mesh, MESH_SCALE);
    Db(scene).Put(1, MESH, mesh, MESH_LOCK);
  }
}
