// Moving a fresh solution into a chosen world frame without changing what the seed frame sees. Both work on the
// frame's pose in camera form (rotation from world to camera, camera centre) and store it back.
#include <cmath>

#include "engine/estimate/frame_estimate.h"

namespace {

// Re-expresses the frame's pose and the solved trackers under the linear map `to` (world points p become to * p).
void ReExpress(CrankObject& o, int f, const Matrix3& to, const Vector& origin) {
  o.UpdateRelativeRotations(f);
  for (const auto& tracker : o.trackers) {
    if (tracker->solved) tracker->pos = to * (tracker->pos - (tracker->far ? Vector{} : origin));
  }
}

bool IsSignedPermutation(const Matrix3& s) {
  for (int i = 0; i < 3; ++i) {
    int rowCount = 0, columnCount = 0;
    for (int j = 0; j < 3; ++j) {
      rowCount += s[i][j] != 0;
      columnCount += s[j][i] != 0;
    }
    if (rowCount != 1 || columnCount != 1) return false;
  }
  return s.Determinant() > 0;
}

}  // namespace

void TurnFrameAxes(CrankModel& model, int object, int f) {
  CrankObject& o = *model.obj[object];
  // The world becomes Z up, with the seed camera looking along +Y: (x, y, z) goes to (x, -z, y).
  const Matrix3 turn{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
  ReExpress(o, f, turn.Transposed(), {});
  o.SetRotation(f, o.rot[f] * turn);
  o.pos[f] = turn.TransposedTimes(o.pos[f]);
  o.UpdateWorldRotations(f);
}

bool RebaseAtFrame(CrankModel& model, int object, int f) {
  CrankObject& o = *model.obj[object];
  if (!RefineFramePose(model, object, f, false)) return false;
  o.UpdateRelativeRotations(f);
  const Matrix3 r = o.rot[f];
  const Vector centre = o.pos[f];
  o.UpdateWorldRotations(f);
  Matrix3 snapped;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) snapped[i][j] = r[i][j] > 0.5 ? 1 : r[i][j] < -0.5 ? -1 : 0;
  }
  // Snapping a rotation far from any axis would not give a rotation, and would distort the scene: keep it exact.
  if (!IsSignedPermutation(snapped)) snapped = r;
  ReExpress(o, f, snapped.Transposed() * r, centre);
  o.SetRotation(f, snapped);
  o.pos[f] = {};
  o.UpdateWorldRotations(f);
  return true;
}
