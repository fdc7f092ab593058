/*
 * Turns the head model's flat vertex-to-pixel mapping into a rotation and position in the world.
 * HeadContour picks the vertices on the visible outline, and EstimateMeshTransform rotates them,
 * then slides them along the camera ray through the head until their projection fits the outline
 * in the picture. PixelRay and Project carry points between pixels and world and share one pixel
 * convention, so a change to one needs the same change in the other.
 */
#include "engine/ml/head_placement.h"

#include <algorithm>
#include <cmath>

#include "core/math/single_precision.h"
#include "engine/planar/brent_minimize.h"
#include "scene/items/object_access.h"
#include "scene/items/shot_access.h"

namespace {

/// Where M puts a model vertex in the image, in single precision.
void MapByModel(const HeadModelTransform& m, const Vector3f& p, float& x, float& y) {
  // The third row of M (elements 2, 6, 10, 14) is left out, as it has no part in the pixel
  // position. With m[0] = 2, m[12] = 100 and the other x terms 0, a vertex at x = 3 lands on pixel
  // 106.
  x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
}

/// The rotation that M's 3 × 3 part describes, its rows normalised, image y and depth turned into the camera's up
/// and backward axes.
Transform HeadRotation(const HeadModelTransform& m) {
  float s[3];
  for (int r = 0; r < 3; ++r) {
    // Each row is scaled by its own length, which strips the pixel scale from M; a row of zeros
    // stays zero instead of dividing by 0.
    const float n = std::sqrt(m[r] * m[r] + m[4 + r] * m[4 + r] + m[8 + r] * m[8 + r]);
    s[r] = n != 0 ? 1 / n : 0;
  }
  Transform rotation;
  // Row i receives column i of M, the direction that model axis i is turned to.
  for (int i = 0; i < 3; ++i)
    rotation.row[i] = {RoundedToSingle(m[4 * i] * s[0]), RoundedToSingle(-m[4 * i + 1] * s[1]),
                       RoundedToSingle(-m[4 * i + 2] * s[2])};
  return rotation;
}

}  // namespace

void CameraProjection::PixelRay(double px, double py, Vector& origin, Vector& direction) const {
  // Pixel centres lie at whole numbers, hence the half: in a picture 1920 wide, px = 959.5 gives u
  // = 0.
  double u = 2 * (px + 0.5) / width - 1, v = 2 * (py + 0.5) / height - 1;
  if (!lens.noDistortion) {
    const MvPoint ideal = lens.Undistort({u, v}, focal);
    u = ideal.x, v = ideal.y;
  }
  const Vector d = Normalized({u / focal, -v / (focal * aspect), -1});
  direction = TransformDirection(d, cameraTransform);
  origin = cameraTransform.t;
}

void CameraProjection::Project(const Vector& world, double& px, double& py) const {
  const Transform projection = Transform::FromRows({focal, 0, 0}, {0, -focal * aspect, 0}, {0, 0, -1});
  const Vector q = TransformPoint(world, projection * Transform::Invert(cameraTransform));
  const float x = RoundedToSingle(q.x), y = RoundedToSingle(q.y), z = RoundedToSingle(q.z);
  // z is positive in front of the camera because the projection negates depth. The anamorphic
  // distance is added for v alone, so the two axes can have different centres of projection.
  double u = x / z, v = y / (z + anamorphicDistance);
  if (!lens.noDistortion) {
    const MvPoint image = lens.Distort({u, v}, focal);
    u = image.x, v = image.y;
  }
  px = 0.5 * (1 + u) * width - 0.5;
  py = 0.5 * (1 + v) * height - 0.5;
}

CameraProjection MakeCameraProjection(const MrvI& scene, int shot, int camera, int frame, int width, int height) {
  const ObjectAccess& objects = Objects(scene);
  CameraProjection projection;
  projection.aspect = Shots(scene).GetShotAspect(shot);
  projection.width = width;
  projection.height = height;
  // Without a camera object the defaults stay: focal 1 and world size 1, with the aspect and
  // picture size already filled in.
  if (camera < 0) return projection;
  // A field of view of 90 degrees gives 1 / tan(45°) = 1.
  projection.focal = 1 / std::tan(objects.GetObjFOV(camera, frame) / 2);
  projection.anamorphicDistance = objects.GetObjAnaDist(camera, frame);
  projection.lens.Init(objects.GetObjLensParams(camera, frame), projection.aspect);
  objects.GetObjTransform(camera, frame, projection.cameraTransform);
  projection.worldSize = objects.GetObjWorldSize(camera);
  return projection;
}

std::vector<Vector3f> HeadContour(const float* vertices, size_t vertexCount, const HeadModelTransform& m,
                                  const std::vector<int32_t>& triangles, const std::vector<MeshEdge>& edges) {
  std::vector<Vector3f> contour;
  if (edges.empty()) return contour;
  std::vector<float> mapped(2 * vertexCount);
  for (size_t i = 0; i < vertexCount; ++i)
    MapByModel(m, {vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]}, mapped[2 * i], mapped[2 * i + 1]);
  const size_t triangleCount = triangles.size() / 3;
  std::vector<float> area(triangleCount, 0.0f);
  for (size_t t = 0; t < triangleCount; ++t) {
    const size_t a = size_t(triangles[3 * t]), b = size_t(triangles[3 * t + 1]), c = size_t(triangles[3 * t + 2]);
    // Negative indices become huge as size_t and are caught here too. The skipped triangle keeps
    // area 0, which counts as positive below.
    if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
    // Twice the signed area in the image. Corners (0,0), (1,0), (0,1) give 1, and swapping the
    // last two gives -1, so the sign tells which way the triangle faces.
    area[t] = (mapped[2 * b] - mapped[2 * a]) * (mapped[2 * c + 1] - mapped[2 * a + 1]) -
              (mapped[2 * b + 1] - mapped[2 * a + 1]) * (mapped[2 * c] - mapped[2 * a]);
  }
  // Lets a vertex shared by several outline edges in just once, so it weighs no more than others
  // in the depth search.
  std::vector<bool> taken(vertexCount, false);
  const auto add = [&](int vertex) {
    if (vertex < 0 || size_t(vertex) >= vertexCount || taken[size_t(vertex)]) return;
    taken[size_t(vertex)] = true;
    const float* p = vertices + 3 * size_t(vertex);
    contour.push_back({p[0], p[1], p[2]});
  };
  for (const MeshEdge& edge : edges) {
    // An edge with a single triangle has a negative face2 and is never part of the outline.
    if (edge.face2 < 0 || size_t(edge.face1) >= triangleCount || size_t(edge.face2) >= triangleCount) continue;
    if (std::signbit(area[size_t(edge.face1)]) == std::signbit(area[size_t(edge.face2)])) continue;
    add(edge.low);
    add(edge.high);
  }
  return contour;
}

Transform EstimateMeshTransform(const CameraProjection& camera, const HeadModelTransform& m,
                                const std::vector<Vector3f>& contour) {
  const double worldSize = camera.worldSize;
  Vector base, head, centre;
  camera.PixelRay(m[12], m[13], base, head);
  camera.PixelRay((camera.width - 1) / 2.0, (camera.height - 1) / 2.0, base, centre);
  head = Normalized(head);
  centre = Normalized(centre);

  // Turns the optical axis onto the head's ray, so that the model's view of the head becomes a view from the side.
  Transform alignment;
  const Vector axis = Cross(head, centre);
  const double axisLength = std::sqrt(Dot(axis, axis));
  // For a head at the picture's centre the two rays coincide and the axis has no direction, so the
  // alignment is left as constructed.
  if (axisLength > 1e-6) {
    // Rounding can push the product of two unit vectors slightly past 1, where acos would give
    // NaN.
    const double angle = std::acos(std::clamp(Dot(head, centre), -1.0, 1.0));
    alignment = RotationAboutAxis(axis * (1 / axisLength), angle);
  }
  Transform rotation = alignment * (camera.cameraTransform * HeadRotation(m));
  // Drops the translation that the camera's transform brought in; the position is set after the
  // search.
  rotation.t = {};

  std::vector<Vector> offsets;
  std::vector<std::pair<float, float>> targets;
  offsets.reserve(contour.size());
  targets.reserve(contour.size());
  for (const Vector3f& p : contour) {
    // World size goes into the points, not into the returned transform, so whoever draws the mesh
    // must scale it as well.
    const Vector scaled{p.x * float(worldSize), p.y * float(worldSize), p.z * float(worldSize)};
    offsets.push_back(RoundedToSingle(TransformDirection(scaled, rotation)));
    float x, y;
    MapByModel(m, p, x, y);
    targets.emplace_back(x, y);
  }

  // Sum of squared pixel distances between the outline projected from distance t and the one M
  // draws. The rotation does not depend on t, so the rotated offsets are computed once above.
  const auto depthError = [&](float t) {
    const Vector position = RoundedToSingle(base + head * double(t));
    float error = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
      double px, py;
      camera.Project(offsets[i] + position, px, py);
      const float dx = float(px) - targets[i].first, dy = float(py) - targets[i].second;
      error += dx * dx + dy * dy;
    }
    return error;
  };
  // With a world size of 100 the search runs from 10 to 10000. An empty contour makes the error 0
  // at every distance, so the result then carries no measured depth.
  const float depth = BrentMinimize(depthError, float(0.1 * worldSize), float(100 * worldSize));
  rotation.t = RoundedToSingle(base + head * double(depth));
  return rotation;
}
