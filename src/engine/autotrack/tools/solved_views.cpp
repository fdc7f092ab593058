/*
 * Records the camera's pose, field of view and lens over the frames of a shot, then projects
 * points of the object through them. The constructor does the reading from the scene and fills
 * views_ with one entry per frame, valid or not, because lookups index it by frame minus first.
 * Project and Error work on those records alone and give nothing where the view isn't valid.
 */
#include "engine/autotrack/tools/solved_views.h"

#include <optional>

#include "engine/lens/object_lens_queries.h"
#include "scene/items/attributes/object.h"
#include "scene/items/lens_params.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

Vector InCamera(const SolvedViews::View& view, const Vector& point, bool far) {
  return far ? TransformDirection(point, view.cameraFromObject) : TransformPoint(point, view.cameraFromObject);
}

}  // namespace

// The image edges at x = -1 and 1 are 180 degrees from the centre, and y grows downwards. The
// centre maps to (0, 0, -1) and x = 0.5 to (1, 0, 0).
Vector PanoramaDirection(const MvPoint& uv) {
  const double longitude = uv.x * kPi, latitude = uv.y * kPi / 2;
  return {std::cos(latitude) * std::sin(longitude), -std::sin(latitude), -std::cos(latitude) * std::cos(longitude)};
}

MvPoint PanoramaPosition(const Vector& d) {
  return {std::atan2(d.x, -d.z) / kPi, std::atan2(-d.y, std::hypot(d.x, d.z)) * 2 / kPi};
}

bool HasSolvedPath(const MrvI& scene, int object) { return Db(scene).CountOrZero(OBJECT, object, OBJ_PATHHIST) > 0; }

SolvedViews::SolvedViews(const MrvI& scene, int object)
    : shot(Objects(scene).GetObjShot(Objects(scene).GetObjCamera(object))),
      first(Shots(scene).GetShotStart(shot)),
      last(Shots(scene).GetShotEnd(shot)),
      panoramic(Shots(scene).IsShot360(shot)),
      aspect(Shots(scene).GetShotAspect(shot)),
      halfWidth(Shots(scene).GetShotImageSize(shot).width / 2.0) {
  const ObjectAccess& objects = Objects(scene);
  const int camera = objects.GetObjCamera(object);
  // An animated lens is read frame by frame from its parameters' key tracks; the rest of it is the same at every frame.
  LensParams lens = objects.GetObjLensParams(camera, first);
  std::optional<AdvLensTracks> tracks;
  if (objects.ObjLensAnyAnimated(camera)) {
    tracks.emplace(Db(const_cast<MrvI&>(scene)), lens.advLensType, Address(OBJECT, camera, OBJ_LENSPARAM));
  }
  for (int frame = first; frame <= last; ++frame) {
    if (tracks) lens.advParams = tracks->At(frame).advParams;
    if (tracks || lenses_.empty()) lenses_.emplace_back(lens, aspect);
    View& view = views_.emplace_back();
    Transform worldFromCamera, worldFromObject;
    // When the object is its own camera, only one path is needed and worldFromObject keeps its
    // default.
    view.valid = objects.GetObjTransform(camera, frame, worldFromCamera) != KEY_NONE &&
                 (object == camera || objects.GetObjTransform(object, frame, worldFromObject) != KEY_NONE);
    view.cameraFromObject = Transform::Invert(worldFromCamera) * worldFromObject;
    view.cameraPosition = Transform::Invert(view.cameraFromObject).t;
    view.fov = objects.GetObjFOV(camera, frame);
    // A field of view of 90 degrees gives 1, so a point 45 degrees to the side lands at x = 1
    // before distortion.
    view.focal = 1 / std::tan(view.fov / 2);
    view.anamorphicDistance = objects.GetObjAnaDist(camera, frame);
  }
}

const SolvedViews::View& SolvedViews::At(int frame) const {
  static const View kNone;
  return frame >= first && frame <= last ? views_[frame - first] : kNone;
}

std::optional<MvPoint> SolvedViews::Project(int frame, const Vector& point, bool far) const {
  const View& view = At(frame);
  if (!view.valid) return std::nullopt;
  const Vector q = InCamera(view, point, far);
  if (panoramic) return PanoramaPosition(q);
  // The anamorphic distance lengthens the depth for the vertical axis only, and is left out for a
  // far point.
  const double depth = -q.z, verticalDepth = depth + (far ? 0 : view.anamorphicDistance);
  if (depth <= 0 || verticalDepth <= 0) return std::nullopt;
  return Lens(frame).Distort({view.focal * q.x / depth, -view.focal * aspect * q.y / verticalDepth}, view.focal);
}

std::optional<double> SolvedViews::Error(int frame, const Vector& point, bool far, const MvPoint& tracked) const {
  // The sine of a small angle is about the angle, and pi radians are half the image's width. This
  // also holds across the seam, where x jumps from 1 to -1.
  if (panoramic && At(frame).valid)
    return Length(Cross(Normalized(InCamera(At(frame), point, far)), PanoramaDirection(tracked))) / kPi;
  const auto uv = Project(frame, point, far);
  if (!uv) return std::nullopt;
  return Length(MvPoint{uv->x - tracked.x, (uv->y - tracked.y) / aspect});
}
