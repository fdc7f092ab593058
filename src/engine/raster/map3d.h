// Mappings from the scene into a view, so that one piece of drawing or picking code serves the camera view, a shot's
// own pixels and the 3-D viewports. Make one, call Setup, then project; projections only read, so workers may share
// one.
#pragma once

#include <cmath>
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

  /// `model` takes the points to be projected into the world. An object stands for its camera: a camera mapping
  /// writes the camera it used into `object`.
  virtual void Setup(const Transform& model, int frame, int& object) = 0;
  void Setup(const Transform& model = {}, int frame = kCurrentFrame) {
    int object = kOwnCamera;
    Setup(model, frame, object);
  }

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

  virtual bool IsCameraMap() const { return false; }
  /// Whether points are seen from an eye (faces turn to it by their centres) rather than along parallel rays.
  virtual bool IsPerspective() const { return IsCameraMap(); }
  /// The value an OpenGL depth buffer holds for a camera-space point where meshes are drawn through this mapping's
  /// own projection (0 near, 1 far); nothing where they are not.
  virtual std::optional<double> BufferDepth(const Vector& /*camera*/) const { return std::nullopt; }
  /// The object the mapping was made for, which may be -1 for the default camera; -1 where there is none.
  virtual int Camera() const { return -1; }
  bool Is360() const { return is360_; }
  /// The panorama's size in pixels: set for a 360-degree shot, and always for a shot's own image; 0 otherwise.
  virtual int Width() const { return 0; }
  virtual int Height() const { return 0; }
  /// The size of the image the view shows, in its own pixels; 0 where there is none.
  virtual int ViewImageWidth() const { return 0; }
  virtual int ViewImageHeight() const { return 0; }
  /// View pixels for each image pixel, and the view position of the image's top-left corner.
  virtual double ZoomX() const { return 1; }
  virtual double ZoomY() const { return 1; }
  virtual double OffsetX() const { return 0; }
  virtual double OffsetY() const { return 0; }
  /// In a 360-degree shot, a line or wire face that is wider than this runs across the seam; otherwise infinite.
  double SeamWidth() const { return is360_ ? 0.75 * panoramaWidth_ : INFINITY; }
  /// The same for a filled face, which may span a little more of the image before it is taken to wrap.
  double SolidSeamWidth() const { return is360_ ? 0.8 * panoramaWidth_ : INFINITY; }
  /// Meshes are cut off at this depth; minus infinity where they aren't.
  virtual double NearClip() const { return nearClip_; }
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

/// Through a camera and its lens, then onto an image placed in a view. The kinds below say where the image lies.
class Map3DCameraBase : public Map3D {
 public:
  using Map3D::Setup;
  /// A 360-degree shot after a shot through a lens on one mapping is a failed check: the mapping is short-lived and
  /// made for one camera.
  void Setup(const Transform& model, int frame, int& object) override;
  Projected ProjectDirection(const Vector& direction) const override {
    return Place(Normalized(DirToCamera(direction), 0));
  }
  Projected ProjectFromCamera(const Vector& point) const override {
    return Place(Normalized(point, anamorphicDistance_));
  }
  /// In normalised image coordinates, whatever the units of the mapping.
  Projected ProjectNormalized(const Vector& point) const { return Normalized(ToCamera(point), anamorphicDistance_); }
  bool IsCameraMap() const override { return true; }
  bool BendsLines() const override { return is360_ || (lens_ && !lens_->noDistortion); }
  int Width() const override { return panorama_.x; }
  int Height() const override { return panorama_.y; }
  /// After Setup, for a camera (not a 360-degree shot) whose lens is plain; empty otherwise.
  std::optional<PlainLensProjection> PlainLens() const;

 protected:
  /// A negative object is the active one.
  Map3DCameraBase(const MrvI& scene, int object) : scene_(scene), object_(object) {}

  const MrvI& scene_;
  int object_;
  /// Where the image lies in the view: its top-left corner and its size.
  MvPoint origin_{-1, -1}, size_{2, 2};
  /// Set by a 360-degree Setup, and by the shot's own image.
  IPoint panorama_{};

 private:
  Projected Normalized(const Vector& point, double anamorphicDistance) const;
  Projected Place(Projected projected) const;

  /// Made by each Setup through a lens; none for a 360-degree shot.
  std::optional<SolverLens> lens_;
  double focal_ = 1, aspect_ = 1;
};

/// Into normalised image coordinates, -1 to 1 across the image. It has no pixels: its ToScreen, DirToScreen,
/// CamToScreen and Project are failed checks; ProjectNormalized, ToCamera and DirToCamera are what it is for.
class Map3DUV : public Map3DCameraBase {
 public:
  /// A negative object is the active one.
  explicit Map3DUV(const MrvI& scene, int object = -1) : Map3DCameraBase(scene, object) {}

  Projected ProjectDirection(const Vector& direction) const override;
  Projected ProjectFromCamera(const Vector& point) const override;
  double NearClip() const override { return 1; }
};

/// Into a window that shows the image of `image` pixels with its top-left corner at `pan`, `scale` window pixels to
/// an image pixel. `object` may be -1 for the active object.
class Map3DCamView : public Map3DCameraBase {
 public:
  Map3DCamView(const MrvI& scene, int object, const MvPoint& pan, const MvPoint& image, const MvPoint& scale)
      : Map3DCameraBase(scene, object), image_{int(std::lround(image.x)), int(std::lround(image.y))}, scale_(scale) {
    origin_ = pan;
    size_ = {image.x * scale.x, image.y * scale.y};
  }

  int Camera() const override { return object_; }
  int ViewImageWidth() const override { return image_.x; }
  int ViewImageHeight() const override { return image_.y; }
  double ZoomX() const override { return scale_.x; }
  double ZoomY() const override { return scale_.y; }
  double OffsetX() const override { return origin_.x; }
  double OffsetY() const override { return origin_.y; }

 protected:
  IPoint image_;
  MvPoint scale_;
};

/// Into the pixels of an image of the object's shot, whose centres are at whole numbers. The zoom is only reported:
/// the drawing it is for scales its own marks by it.
class Map3DShotView : public Map3DCamView {
 public:
  /// At the size of the shot's own images.
  Map3DShotView(const MrvI& scene, int object, double zoom = 1);
  /// At another size of the shot's images: an image drawn larger to be blended down.
  Map3DShotView(const MrvI& scene, int object, IPoint size);

  using Map3D::Setup;
  void Setup(const Transform& model, int frame, int& object) override;
  int Camera() const override { return object_; }
  int ViewImageWidth() const override { return panorama_.x; }
  int ViewImageHeight() const override { return panorama_.y; }
  double ZoomX() const override { return zoom_; }
  double ZoomY() const override { return zoom_; }
  double OffsetX() const override { return 0; }
  double OffsetY() const override { return 0; }

 private:
  double zoom_ = 1;
};

/// Into an orthographic viewport of `size` pixels. `pan` is the point of the view's plane that lies at the centre.
///
/// Its ToCamera, DirToCamera and CamToScreen give the view's own coordinates and pixels, and its NearClip cuts nothing
/// off, rather than the empty answers of a map without a camera: the meshes' shared vertex stage (ProjectedMesh)
/// projects every kind of map through ModelToCamera, ProjectFromCamera and BeyondNearClip, so empty answers would leave
/// the viewports without meshes. IsCameraMap is false and Camera is -1; it has no image, its zoom is 1 and its
/// offsets 0.
class Map3DVpt : public Map3D {
 public:
  Map3DVpt(const Transform& viewFromWorld, const MvPoint& pan, double pixelsPerUnit, IPoint size);

  using Map3D::Setup;
  void Setup(const Transform& model, int frame, int& object) override;
  Projected ProjectDirection(const Vector& direction) const override;
  Projected ProjectFromCamera(const Vector& point) const override;

 private:
  MvPoint pan_;
  double zoom_;
  IPoint half_;  ///< the centre pixel: half the size, rounded down
};
