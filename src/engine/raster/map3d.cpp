/*
 * Turns scene points into view positions in two steps: a transform into camera space, then a
 * projection. Setup prepares the transform, and for camera mappings also the lens, near clip and
 * focal factor that the projection reads, so it must run again when the frame or model changes.
 * Camera mappings go through Normalized, which yields -1 to 1 across the image, and Place, which
 * moves that into the view; the orthographic viewport only scales and shifts.
 */
#include "engine/raster/map3d.h"

#include "core/os/assertion.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/lens_types.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"

namespace {

IPoint ImageSizeOf(const MrvI& scene, int object) {
  const ShotImageSize size = Shots(scene).GetShotImageSize(Objects(scene).GetObjShot(object));
  return {size.width, size.height};
}

}  // namespace

// A camera index outside the object table counts as no camera, so the result is then 0 unless the
// scene sets its own distance.
double NearClipDistance(const MrvI& scene, int camera) {
  const double sceneNear = Db(scene).Get<double>(SCENE, SCENE_PNEAR);
  if (sceneNear != 0) return sceneNear;
  const bool hasCamera = camera >= 0 && camera < Db(scene).Count(OBJECT);
  return PrefDouble(Pref::relNearClip) * (hasCamera ? Objects(scene).GetObjWorldSize(camera) : 0);
}

IPoint Projected::Pixel() const {
  // The comparison is written so that a NaN fails it and becomes -2^30 instead of reaching lrint.
  // The limit applies before `whole` is added.
  const auto round = [](double x) { return int(std::lrint(x > -0x1p30 ? std::min(x, 0x1p30) : -0x1p30)); };
  return {round(position.x - whole.x) + whole.x, round(position.y - whole.y) + whole.y};
}

void Map3DCameraBase::Setup(const Transform& model, int frame, int& object) {
  if (frame == kCurrentFrame) frame = Focus(scene_).CurrentFrame();
  // The caller's object wins, then the mapping's own, then the active one; the camera found for it
  // is written back.
  object = Objects(scene_).GetObjCamera(object >= 0 ? object : object_ >= 0 ? object_ : Focus(scene_).ActiveObject());
  const int camera = object;
  cameraFromWorld_ = Transform::Invert(Objects(scene_).GetObjTransformValue(camera, frame));
  toCamera_ = cameraFromWorld_ * model;

  const int shot = Objects(scene_).GetObjShot(camera);
  is360_ = Db(scene_).Get<int>(SHOT, shot, SHOT_VRMODE) & 1;
  panoramaWidth_ = size_.x;
  nearClip_ = is360_ ? -INFINITY : NearClipDistance(scene_, camera);
  // Reset before the 360-degree return, so that a value from an earlier Setup can't linger.
  anamorphicDistance_ = 0;
  if (is360_) {
    if (lens_) AssertFailed("!engin");
    panorama_ = ImageSizeOf(scene_, camera);
    return;
  }
  aspect_ = Shots(scene_).GetShotAspect(shot);
  // A field of view of 90 degrees gives 1: a point as far to the side as it is ahead lands on the
  // image's edge, at 1.
  focal_ = 1 / std::tan(Objects(scene_).GetObjFOV(camera, frame) / 2);
  anamorphicDistance_ = Objects(scene_).GetObjAnaDist(camera, frame);
  lens_.emplace();
  lens_->Init(Objects(scene_).GetObjLensParams(camera, frame), aspect_);
}

Projected Map3DUV::ProjectDirection(const Vector&) const { AssertFailed("0"); }

Projected Map3DUV::ProjectFromCamera(const Vector&) const { AssertFailed("0"); }

Map3DShotView::Map3DShotView(const MrvI& scene, int object, double zoom)
    : Map3DShotView(scene, object, ImageSizeOf(scene, object)) {
  zoom_ = zoom;
}

// The origin of -0.5 puts pixel centres at whole numbers: in an image 1920 wide, -1 maps to -0.5,
// 0 to 959.5 and 1 to 1919.5.
Map3DShotView::Map3DShotView(const MrvI& scene, int object, IPoint size)
    : Map3DCamView(scene, object, {-0.5, -0.5}, {double(size.x), double(size.y)}, {1, 1}) {
  panorama_ = size;
  is360_ = Db(scene).Get<int>(SHOT, Objects(scene).GetObjShot(object), SHOT_VRMODE) & 1;
}

void Map3DShotView::Setup(const Transform& model, int frame, int& object) {
  // The pixels are those of the image the mapping was made for, also in a 360-degree shot.
  const IPoint own = panorama_;
  Map3DCameraBase::Setup(model, frame, object);
  panorama_ = own;
  // A moving object is clipped at its own size, not at that of the camera it rides on.
  if (!is360_) nearClip_ = NearClipDistance(scene_, object_);
}

bool IsPlainLens(const LensParams& lens) {
  return lens.advLensType == kLensClassic && lens.cubic == 0 && lens.quartic == 0 && lens.centerU == 0 &&
         lens.centerV == 0 && lens.eccentricity == 1 && lens.squashSlope == 1;
}

// Empty before Setup as well, since there is no lens yet. With zoomingDistortion on, a quadratic
// of 0.1 and a focal factor of 2 give 0.1 / 4 = 0.025.
std::optional<PlainLensProjection> Map3DCameraBase::PlainLens() const {
  if (!lens_ || is360_ || !IsPlainLens(lens_->params)) return std::nullopt;
  // Radii that the focal factor divides are the same term over its square.
  const double quadratic = lens_->params.quadratic / (lens_->params.zoomingDistortion ? focal_ * focal_ : 1);
  return PlainLensProjection{quadratic, focal_, aspect_, origin_, size_};
}

// In a panorama, straight ahead is (0, 0), directly right is x = 0.5 and straight up is y = -1;
// such points always count as visible.
Projected Map3DCameraBase::Normalized(const Vector& p, double anamorphicDistance) const {
  if (is360_)
    return {MvPoint{std::atan2(p.x, -p.z), -2 * std::atan2(p.y, std::hypot(p.x, p.z))} / kPi, Length(p), true, true};
  // An anamorphic lens projects the vertical from a centre that lies further back.
  const double depth = -p.z, verticalDepth = depth + anamorphicDistance;
  // Both depths are divisors. The empty result isn't visible, yet Place still gives it a position,
  // the image centre, so callers must check the flag.
  if (depth == 0 || verticalDepth == 0) return {};
  Projected result{
      {focal_ * p.x / depth, -focal_ * aspect_ * p.y / verticalDepth}, depth, depth > 0 && verticalDepth > 0};
  bool imaged = true;
  // Points behind the camera pass through here too and get a mirrored position; only inFront and
  // visible tell them apart.
  if (lens_ && !lens_->noDistortion) result.position = lens_->Distort(result.position, focal_, &imaged);
  result.visible = result.inFront && imaged;
  return result;
}

Projected Map3DCameraBase::Place(Projected projected) const {
  projected.position =
      origin_ + MvPoint{(projected.position.x + 1) * size_.x, (projected.position.y + 1) * size_.y} / 2;
  return projected;
}

Map3DVpt::Map3DVpt(const Transform& viewFromWorld, const MvPoint& pan, double pixelsPerUnit, IPoint size)
    : pan_(pan), zoom_(pixelsPerUnit), half_{size.x >> 1, size.y >> 1} {
  // Both are set, so the mapping can project world points even before Setup.
  toCamera_ = cameraFromWorld_ = viewFromWorld;
}

// The frame is ignored and `object` is left as it came.
void Map3DVpt::Setup(const Transform& model, int, int&) { toCamera_ = cameraFromWorld_ * model; }

Projected Map3DVpt::ProjectDirection(const Vector& direction) const {
  // Adding the view position of the world origin makes the result the tip of the direction drawn
  // from that origin.
  return ProjectFromCamera(DirToCamera(direction) + cameraFromWorld_.t);
}

Projected Map3DVpt::ProjectFromCamera(const Vector& point) const {
  // The offset from the centre is rounded by itself, and the centre pixel added after.
  const MvPoint offset{zoom_ * (point.x - pan_.x), zoom_ * (pan_.y - point.y)};
  return {MvPoint{double(half_.x), double(half_.y)} + offset, -point.z, true, true, half_};
}
