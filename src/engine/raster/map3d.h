// Mappings from the scene into a view, so that one piece of drawing or picking code serves the camera view, a shot's
// own pixels and the 3-D viewports. Make one, call Setup, then project; projections only read, so workers may share
// one.
#pragma once

#include <optional>

#include "core/math/ipoint.h"
#include "core/math/transform.h"
#include "engine/lens/solver_lens.h"

class MrvI;

/// The near-clip distance of a camera's 3-D projection: the scene's `SCENE_PNEAR` when it isn't 0, else the
/// "relNearClip" preference times the camera's world size (0 for no camera).
double NearClipDistance(const MrvI& scene, int camera);

struct Projected {
  /// In the view's units, y down. Written even when the point isn't visible.
  MvPoint position;
  /// The distance ahead; in a 360-degree shot, from the camera.
  double depth = 0;
  bool inFront = false;
  /// In front, and where the lens can image it.
  bool visible = false;
  /// A whole number of pixels that the position holds but rounding leaves out: it is added after the rest is rounded.
  IPoint whole{};

  /// Rounded, halves to even, and limited to +-2^30.
  IPoint Pixel() const;
};

class Map3D {
 public:
  /// Setup's frame and object, for the scene's current frame and the mapping's own camera.
  static constexpr int kCurrentFrame = int(0xdeadbeef), kOwnCamera = -1;

  virtual ~Map3D() = default;

  /// `model` takes the points to be projected into the world. An object stands for its camera.
  virtual void Setup(const Transform& model = {}, int frame = kCurrentFrame, int object = kOwnCamera) = 0;

  Projected Project(const Vector& point) const { return ProjectFromCamera(ToCamera(point)); }
  /// A point infinitely far away.
  virtual Projected ProjectDirection(const Vector& direction) const = 0;
  virtual Projected ProjectFromCamera(const Vector& point) const = 0;

  // The same, in whole pixels; they give whether the point is visible.
  bool ToScreen(const Vector& point, IPoint& pixel) const { return Round(Project(point), pixel); }
  bool DirToScreen(const Vector& direction, IPoint& pixel) const { return Round(ProjectDirection(direction), pixel); }
  bool CamToScreen(const Vector& point, IPoint& pixel) const { return Round(ProjectFromCamera(point), pixel); }

  /// The camera, or the viewport's eye, looks along -z with y up.
  Vector ToCamera(const Vector& point) const { return TransformPoint(point, toCamera_); }
  Vector DirToCamera(const Vector& direction) const { return TransformDirection(direction, toCamera_); }
  const Transform& CameraFromWorld() const { return cameraFromWorld_; }
  /// What ToCamera applies: Setup's model, then the camera.
  const Transform& ModelToCamera() const { return toCamera_; }

  bool IsCameraMap() const { return camera_ >= 0; }
  /// Whether points are seen from an eye (faces turn to it by their centres) rather than along parallel rays.
  virtual bool IsPerspective() const { return IsCameraMap(); }
  /// The value an OpenGL depth buffer holds for a camera-space point where meshes are drawn through this mapping's
  /// own projection (0 near, 1 far); nothing where they are not.
  virtual std::optional<double> BufferDepth(const Vector& /*camera*/) const { return std::nullopt; }
  /// -1 for a viewport.
  int Camera() const { return camera_; }
  bool Is360() const { return is360_; }
  /// In a 360-degree shot, a line or wire face that is wider than this runs across the seam; otherwise infinite.
  double SeamWidth() const { return is360_ ? 0.75 * panoramaWidth_ : INFINITY; }
  /// The same for a filled face, which may span a little more of the image before it is taken to wrap.
  double SolidSeamWidth() const { return is360_ ? 0.8 * panoramaWidth_ : INFINITY; }
  /// Meshes are cut off at this depth; minus infinity where they aren't.
  double NearClip() const { return nearClip_; }
  /// Whether a straight line may come out curved: through a lens with distortion, or into a 360-degree panorama.
  virtual bool BendsLines() const { return is360_; }
  /// How much further back an anamorphic lens projects the vertical from; 0 for other lenses.
  double AnamorphicDistance() const { return anamorphicDistance_; }
  /// Whether a point at this depth lies beyond the near plane, for both centres of projection.
  bool BeyondNearClip(double depth) const {
    return depth > nearClip_ && (anamorphicDistance_ == 0 || depth + anamorphicDistance_ > nearClip_);
  }

 protected:
  Transform cameraFromWorld_, toCamera_;
  int camera_ = -1;
  bool is360_ = false;
  double panoramaWidth_ = 0, nearClip_ = -INFINITY, anamorphicDistance_ = 0;

 private:
  static bool Round(const Projected& projected, IPoint& pixel) {
    pixel = projected.Pixel();
    return projected.visible;
  }
};

/// Whether a lens bends the image by its quadratic radial term alone: the classic lens with no cubic or quartic term,
/// no centre offset, a round eccentricity and no squash.
bool IsPlainLens(const LensParams& lens);

/// What a camera of plain lens needs to project points itself: the quadratic term as a factor of the squared radius in
/// normalised coordinates scaled by the aspect, the focal factor 1 / tan(fov / 2), the aspect, and where the image lies
/// in the view (its top-left corner and size).
struct PlainLensProjection {
  double quadratic = 0, focal = 1, aspect = 1;
  MvPoint origin, size;
};

/// Through a camera and its lens into normalised image coordinates, -1 to 1 across the image.
class Map3DUV : public Map3D {
 public:
  /// A negative object is the active one.
  explicit Map3DUV(const MrvI& scene, int object = -1) : scene_(scene), object_(object) {}

  void Setup(const Transform& model = {}, int frame = kCurrentFrame, int object = kOwnCamera) override;
  Projected ProjectDirection(const Vector& direction) const override {
    return Place(Normalized(DirToCamera(direction), 0));
  }
  Projected ProjectFromCamera(const Vector& point) const override {
    return Place(Normalized(point, anamorphicDistance_));
  }
  /// In normalised image coordinates, whatever the units of the mapping.
  Projected ProjectNormalized(const Vector& point) const { return Normalized(ToCamera(point), anamorphicDistance_); }
  bool BendsLines() const override { return is360_ || !lens_.noDistortion; }
  /// After Setup, for a camera (not a 360-degree shot) whose lens is plain; empty otherwise.
  std::optional<PlainLensProjection> PlainLens() const;

 protected:
  /// Where the image lies in the view: its top-left corner and its size.
  MvPoint origin_{-1, -1}, size_{2, 2};

 private:
  Projected Normalized(const Vector& point, double anamorphicDistance) const;
  Projected Place(Projected projected) const;

  const MrvI& scene_;
  int object_;
  SolverLens lens_;
  double focal_ = 1, aspect_ = 1;
};

/// Into a window that shows the image with its top-left corner at `pan`, `size` window pixels large.
class Map3DCamView : public Map3DUV {
 public:
  Map3DCamView(const MrvI& scene, int object, const MvPoint& pan, const MvPoint& size) : Map3DUV(scene, object) {
    origin_ = pan;
    size_ = size;
  }
};

/// Into the pixels of an image of the object's shot, whose centres are at whole numbers.
class Map3DShotView : public Map3DCamView {
 public:
  /// At the size of the shot's own images.
  Map3DShotView(const MrvI& scene, int object);
  Map3DShotView(const MrvI& scene, int object, IPoint size)
      : Map3DCamView(scene, object, {-0.5, -0.5}, {double(size.x), double(size.y)}) {}
};

/// Into an orthographic viewport of `size` pixels. `pan` is the point of the view's plane that lies at the centre.
///
/// Its ToCamera, DirToCamera and CamToScreen give the view's own coordinates and pixels, and its NearClip cuts nothing
/// off, rather than the empty answers of a map without a camera: the meshes' shared vertex stage (ProjectedMesh)
/// projects every kind of map through ModelToCamera, ProjectFromCamera and BeyondNearClip, so empty answers would leave
/// the viewports without meshes. IsCameraMap is false, as Camera is -1. Sizes, zoom and pan are asked of the view
/// itself, not of its map.
class Map3DVpt : public Map3D {
 public:
  Map3DVpt(const Transform& viewFromWorld, const MvPoint& pan, double pixelsPerUnit, IPoint size);

  void Setup(const Transform& model = {}, int frame = kCurrentFrame, int object = kOwnCamera) override;
  Projected ProjectDirection(const Vector& direction) const override;
  Projected ProjectFromCamera(const Vector& point) const override;

 private:
  MvPoint pan_;
  double zoom_;
  IPoint half_;  ///< the centre pixel: half the size, rounded down
};
