// Finding the first mesh surface along a camera's ray, fast. A cache holds every triangle of a set of meshes for one
// camera at one frame, carried into the camera's frame (looking along -z), projected to the image plane (x / z, y / z),
// and indexed by their bounds there. Lookups may run on many threads at once.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "core/math/transform.h"
#include "core/math/vector.h"

class MrvI;

struct CacheHit {
  Vector point;  ///< in the camera's frame
  int mesh = -1;
};

class ZuveDarizCache {
 public:
  virtual ~ZuveDarizCache() = default;
  virtual void Prepare(std::span<const int> meshes) = 0;
  /// Along the ray through `point` (camera frame), the nearest surface in front. In UV mode `point` is a texture
  /// coordinate (u, v, 1) and the answer the surface point that carries it.
  virtual bool Lookup(const Vector& point, CacheHit& hit) const = 0;
  virtual bool NeedsSerialLookup() const { return false; }
};

/// A pin-hole camera; a field of view of zero or less selects UV mode. Triangles that reach behind the camera or out of
/// its view (widened by 2%) are clipped to it.
class LinearZuveDarizCache final : public ZuveDarizCache {
 public:
  LinearZuveDarizCache(const MrvI& scene, int frame, const Transform& worldFromCamera, double fov, double aspect);
  ~LinearZuveDarizCache() override;
  void Prepare(std::span<const int> meshes) override;
  bool Lookup(const Vector& point, CacheHit& hit) const override;

 private:
  friend class LinearViewClipTask;
  struct Index;
  void SetUpView();
  void AddMesh(int mesh);
  /// Replaces every triangle that needs it by its pieces inside the view, or drops it when none are.
  void ClipToView();

  const MrvI& scene_;
  int frame_;
  Transform worldFromCamera_, cameraFromWorld_;
  double fov_, aspect_;
  bool uvMode_;
  std::vector<Vector> positions_;
  std::vector<MvPoint> image_;
  struct Triangle {
    int a, b, c, mesh;
    Vector normal;
    double xmin, ymin, xmax, ymax;
  };
  std::vector<Triangle> triangles_;
  /// The image-plane rectangle (x0, y0, x1, y1) and the four planes through the camera's centre that bound the view,
  /// each positive inside; no planes in UV mode.
  std::array<double, 4> view_{1e30, 1e30, -1e30, -1e30};
  std::array<Vector, 4> sidePlanes_{};
  /// Triangles found to reach behind the camera or out of the view.
  int clipCount_ = 0;
  std::unique_ptr<Index> index_;
};

/// A 360-degree camera: six pin-hole faces of a cube, 91 degrees wide each.
class VRZuveDarizCache final : public ZuveDarizCache {
 public:
  VRZuveDarizCache(const MrvI& scene, int frame, const Transform& worldFromCamera);
  void Prepare(std::span<const int> meshes) override;
  bool Lookup(const Vector& point, CacheHit& hit) const override;

 private:
  Transform rotations_[6];
  std::vector<std::unique_ptr<LinearZuveDarizCache>> faces_;
};
