// Pins of a mesh and the pin fit.
//
// The fit moves the mesh relative to the camera. Its variables are the direction of the mesh origin from the eye (x
// and y over the depth), the distance along it, a turn about the view axis (roll), turns about the camera's x and y
// axes, the mesh's scale and the field of view. Each pin gives two equations; the variables are taken in that order
// only while equations are left over, so that a single pin moves the mesh across the view and never rolls it.

#include "engine/mesh/mesh_pins.h"

#include <algorithm>
#include <cmath>

#include "core/math/varmet.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"

namespace {

constexpr double kPi = 3.141592653589793;
// Turns about the camera's x and y axes stay within 70 degrees of the start.
constexpr double kTiltLimit = 1.2217304763960306;
constexpr double kMinFov = 0.017453292519943295, kMaxFov = 2.0943951023931953;

/// The pin fit as a bounded minimisation: the fields that are variables are listed in `fields`, in order.
class Pinata final : public VarMet {
 public:
  explicit Pinata(const PinFitInput& input) : in_(input) {}

  bool Fit() {
    const Vector t = in_.cameraFromMesh.t;
    startDistance_ = Length(t);
    const double k = 1 / std::abs(t.z);
    dirX_ = t.x * k, dirY_ = t.y * k, depthSide_ = t.z * k;
    fitFov_ = in_.fieldOfView;
    SetFocal();
    const int flags = in_.flags;
    const size_t pins = std::min(in_.points.size(), in_.images.size());
    AddVariables(flags, int(pins));
    Init(int(fields_.size()));
    for (size_t i = 0; i < fields_.size(); ++i) params[i] = *fields_[i];
    const bool converged = Minimize();
    Objective();
    return converged;
  }

  double LowerLimit(int i) override { return lower_[i]; }
  double UpperLimit(int i) override { return upper_[i]; }
  int DifferenceKind(int) override { return kCentral; }
  double DiffStep() override { return 1e-5; }

  double Objective() override {
    for (size_t i = 0; i < fields_.size(); ++i) *fields_[i] = params[i];
    if (fovFitted) SetFocal();
    result = Placement();
    double sum = 0;
    const size_t pins = std::min(in_.points.size(), in_.images.size());
    for (size_t i = 0; i < pins; ++i) {
      const Vector q = TransformPoint(Scaled(in_.points[i]), result);
      const double depth = -q.z, r = depth != 0 ? 1 / depth : 1;
      const double eu = in_.aspect * (focalX_ * q.x * r - in_.images[i].x);
      const double ev = focalY_ * q.y * r - in_.images[i].y;
      sum += eu * eu + ev * ev;
    }
    return sum;
  }

  Transform result;
  bool fovFitted = false, scaleFitted = false;
  double fitFov_ = 0, axisScale_[3] = {1, 1, 1}, uniformScale_ = 1;

 private:
  void SetFocal() {
    focalX_ = 1 / std::tan(fitFov_ / 2);
    focalY_ = -focalX_ * in_.aspect;
  }
  Vector Scaled(const Vector& p) const {
    return Vector(p.x * axisScale_[0], p.y * axisScale_[1], p.z * axisScale_[2]) * uniformScale_;
  }
  /// Roll about z, then the tilt about x, then the pan about y, after the start's rotation; the origin along the
  /// fitted direction at the fitted distance.
  Transform Placement() const {
    const double sa = std::sin(pitch_), ca = std::cos(pitch_), sb = std::sin(yaw_), cb = std::cos(yaw_),
                 sg = std::sin(roll_), cg = std::cos(roll_);
    const Transform turn =
        Transform::FromRows({sa * sb * sg + cb * cg, ca * sg, sa * cb * sg - sb * cg},
                            {sa * sb * cg - cb * sg, ca * cg, sb * sg + sa * cb * cg}, {ca * sb, -sa, ca * cb});
    Transform placed = turn * in_.cameraFromMesh;
    const Vector direction{dirX_, dirY_, depthSide_};
    const double length = Length(direction);
    placed.t = length > 0 ? direction * (startDistance_ * distance_ / length) : Vector{};
    return placed;
  }
  void Add(double* field, double low, double high) {
    fields_.push_back(field);
    lower_.push_back(low);
    upper_.push_back(high);
  }
  void AddVariables(int flags, int pins) {
    if (pins == 0) return;
    Add(&dirX_, -6, 6);
    Add(&dirY_, -6, 6);
    int spare = 2 * pins - 2;
    if (flags & kPinRoll) {
      if (pins == 1) return;
      Add(&roll_, -kPi, kPi);
      --spare;
    }
    const int axisBits = kPinWidth | kPinDepth | kPinHeight;
    if ((flags & axisBits) != axisBits) {
      if (spare <= 0) return;
      Add(&distance_, 0.1, 10);
      --spare;
    } else if (spare > 0 && spare - ((flags & kPinTilt) ? 2 : 0) <= 2) {
      Add(&uniformScale_, 0.1, 10);
      --spare;
    }
    if (flags & kPinTilt) {
      if (spare < 2) return;
      Add(&pitch_, -kTiltLimit, kTiltLimit);
      Add(&yaw_, -kTiltLimit, kTiltLimit);
      spare -= 2;
    }
    const int axes = bool(flags & kPinWidth) + bool(flags & kPinDepth) + bool(flags & kPinHeight);
    if (axes > 0) {
      if (spare < axes) return;
      for (int axis = 0; axis < 3; ++axis)
        if (flags & (kPinWidth << axis)) Add(&axisScale_[axis], 0.25, 4);
      scaleFitted = true;
      spare -= axes;
    }
    if ((flags & kPinFov) && spare > 0) {
      Add(&fitFov_, kMinFov, kMaxFov);
      fovFitted = true;
    }
  }

  const PinFitInput& in_;
  std::vector<double*> fields_;
  std::vector<double> lower_, upper_;
  double startDistance_ = 0, dirX_ = 0, dirY_ = 0, depthSide_ = -1, distance_ = 1;
  double roll_ = 0, pitch_ = 0, yaw_ = 0, focalX_ = 1, focalY_ = -1;
};

int FindShotById(const MrvI& scene, Ruid id) {
  const Scene& db = Db(scene);
  if (id == 0) return -1;
  // Shots are kept in ascending order of their ids.
  int low = 0, high = db.Count(SHOT) - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const Ruid here = db.Get<Ruid>(SHOT, mid, SHOT_RUID);
    if (here == id) return mid;
    if (here < id)
      low = mid + 1;
    else
      high = mid - 1;
  }
  for (int shot = 0; shot < db.Count(SHOT); ++shot)
    if (db.Get<Ruid>(SHOT, shot, SHOT_RUID) == id) return shot;
  return -1;
}

}  // namespace

std::optional<PinFit> FitPins(const PinFitInput& input) {
  if (input.points.empty() || input.points.size() != input.images.size()) return std::nullopt;
  if (!(std::abs(input.cameraFromMesh.t.z) > 0)) return std::nullopt;
  Pinata pinata(input);
  if (!pinata.Fit()) return std::nullopt;
  PinFit fit;
  fit.cameraFromMesh = pinata.result;
  fit.fittedFov = pinata.fovFitted;
  fit.fieldOfView = pinata.fovFitted ? pinata.fitFov_ : input.fieldOfView;
  fit.fittedScale = pinata.scaleFitted;
  fit.scale = {pinata.axisScale_[0], pinata.axisScale_[1], pinata.axisScale_[2]};
  fit.uniformScale = pinata.uniformScale_;
  fit.rmsError = std::sqrt(pinata.Objective() / double(input.points.size()));
  return fit;
}

std::optional<MvPoint> ProjectPin(const Vector& cameraPoint, double fieldOfView, double aspect) {
  const double depth = -cameraPoint.z;
  if (!(depth > 0)) return std::nullopt;
  const double focal = 1 / std::tan(fieldOfView / 2);
  return MvPoint{cameraPoint.x * focal / depth, -cameraPoint.y * focal * aspect / depth};
}

int GetPinShot(const MrvI& scene, int mesh) {
  return FindShotById(scene, Db(scene).Get<Ruid>(MESH, mesh, MESH_PIN_SHOT));
}

void SetPinShot(MrvI& scene, int mesh, int shot) {
  Db(scene).Put(shot >= 0 && shot < Db(scene).Count(SHOT) ? Db(scene).Get<Ruid>(SHOT, shot, SHOT_RUID) : Ruid{0}, MESH,
                mesh, MESH_PIN_SHOT);
}

int PinCamera(const MrvI& scene, int shot) {
  if (shot < 0) return -1;
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object)
    if (Db(scene).Get<int>(OBJECT, object, OBJ_SHOT) == shot &&
        Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) == object)
      return object;
  return -1;
}

void DeletePins(MrvI& scene, int mesh, int pin) {
  Scene& db = Db(scene);
  const int count = db.CountOrZero(MESH, mesh, MESH_PIN_POINTS);
  if (pin >= 0) {
    if (pin >= count) return;
    db.Delete(1, MESH, mesh, MESH_PIN_POINTS, pin);
    if (pin < db.CountOrZero(MESH, mesh, MESH_PIN_UVS)) db.Delete(1, MESH, mesh, MESH_PIN_UVS, pin);
    return;
  }
  if (count == 0) return;
  db.Delete(count, MESH, mesh, MESH_PIN_POINTS, 0);
  if (const int uvs = db.CountOrZero(MESH, mesh, MESH_PIN_UVS)) db.Delete(uvs, MESH, mesh, MESH_PIN_UVS, 0);
}

int AddPin(MrvI& scene, int mesh, const Vector& meshPoint, const MvPoint& image) {
  const int index = Db(scene).CountOrZero(MESH, mesh, MESH_PIN_POINTS);
  Db(scene).Put(meshPoint, MESH, mesh, MESH_PIN_POINTS, index);
  Db(scene).Put(image, MESH, mesh, MESH_PIN_UVS, index);
  return index;
}

void NullPinErrors(MrvI& scene, int mesh) {
  Scene& db = Db(scene);
  const int shot = GetPinShot(scene, mesh), frame = db.Get<int>(MESH, mesh, MESH_PIN_FRAME);
  const int camera = PinCamera(scene, shot);
  const int pins = std::min(db.CountOrZero(MESH, mesh, MESH_PIN_POINTS), db.CountOrZero(MESH, mesh, MESH_PIN_UVS));
  if (shot < 0 || frame < 0 || camera < 0 || pins == 0) return;
  const double focal = 1 / std::tan(Objects(scene).GetObjFOV(camera, frame) / 2);
  const double aspect = db.Get<double>(SHOT, shot, SHOT_ASPECT);
  const double squeeze = Objects(scene).GetObjAnaDist(camera, frame);
  Transform worldFromCamera;
  Objects(scene).GetObjTransform(camera, frame, worldFromCamera);
  const Transform cameraFromMesh = Transform::Invert(worldFromCamera) * GetMeshTransform(scene, mesh, frame);
  const Vector scale = db.Get<Vector>(MESH, mesh, MESH_SCALE);
  for (int pin = 0; pin < pins; ++pin) {
    const Vector v = db.Get<Vector>(MESH, mesh, MESH_PIN_POINTS, pin);
    const Vector p = TransformPoint({v.x * scale.x, v.y * scale.y, v.z * scale.z}, cameraFromMesh);
    const double depth = -p.z;
    if (!(depth > 0) || !(depth + squeeze > 0)) continue;
    db.Put(MvPoint{p.x * focal / depth, -p.y * focal * aspect / (depth + squeeze)}, MESH, mesh, MESH_PIN_UVS, pin);
  }
}

std::optional<PinFit> FitMeshPins(const MrvI& scene, int mesh) {
  const Scene& db = Db(scene);
  const int shot = GetPinShot(scene, mesh), frame = db.Get<int>(MESH, mesh, MESH_PIN_FRAME);
  const int camera = PinCamera(scene, shot);
  // A pin shot without a camera of its own has nothing to fit against.
  if (shot < 0 || frame < 0 || camera < 0) return std::nullopt;
  PinFitInput input;
  input.flags = db.Get<int>(MESH, mesh, MESH_PIN_FLAGS);
  input.aspect = db.Get<double>(SHOT, shot, SHOT_ASPECT);
  input.fieldOfView = Objects(scene).GetObjFOV(camera, frame);
  Transform worldFromCamera;
  Objects(scene).GetObjTransform(camera, frame, worldFromCamera);
  input.cameraFromMesh = Transform::Invert(worldFromCamera) * GetMeshTransform(scene, mesh, frame);
  const Vector scale = db.Get<Vector>(MESH, mesh, MESH_SCALE);
  const int pins = std::min(db.CountOrZero(MESH, mesh, MESH_PIN_POINTS), db.CountOrZero(MESH, mesh, MESH_PIN_UVS));
  for (int pin = 0; pin < pins; ++pin) {
    const Vector v = db.Get<Vector>(MESH, mesh, MESH_PIN_POINTS, pin);
    input.points.push_back({v.x * scale.x, v.y * scale.y, v.z * scale.z});
    input.images.push_back(db.Get<MvPoint>(MESH, mesh, MESH_PIN_UVS, pin));
  }
  return FitPins(input);
}
