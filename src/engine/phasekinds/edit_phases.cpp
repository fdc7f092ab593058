// The path-editing kinds: Linearize Path moves an object's positions over a range of frames onto the straight line
// that best fits them, blending in and out, and keeps its rotation.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phasekinds/phase_kinds.h"
#include "engine/phasekinds/stored_trackers.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/phase.h"
#include "scene/items/attributes/shot.h"

namespace {

constexpr std::string_view kLinearGroup = "Linear Path Phase";
constexpr PhaseParamDesc kLinearParams[] = {
    {A_PHASE_OBJECT, "object", "both", PhaseControl::ObjectChooser, "Object", "0", "Change the path of this object",
     kLinearGroup},
    {-1, "getf0", "0", PhaseControl::Button, "Set 'in' frame", "", "Store the current frame# as the starting frame",
     kLinearGroup},
    {ParamAttribute(0), "start", "0 2000000000", PhaseControl::FrameSpinner, "Start Frame", "0",
     "Starting frame of the region to be set or added", kLinearGroup},
    {ParamAttribute(1), "stop", "0 2000000000", PhaseControl::FrameSpinner, "End Frame", "0",
     "Ending frame of the region to be set or added", kLinearGroup},
    {-1, "getf1", "1", PhaseControl::Button, "Set 'out' frame", "", "Store the current frame# as the ending frame",
     kLinearGroup},
    {ParamAttribute(2), "blendIn", "0 100", PhaseControl::IntSpinner, "Blend at In", "0",
     "Number of blending transition frames at the 'in' point. Set to zero for no blend.", kLinearGroup},
    {ParamAttribute(3), "blendOut", "0 100", PhaseControl::IntSpinner, "Blend at Out", "0",
     "Number of blending transition frames at the 'out' point. Set to zero for no blend.", kLinearGroup},
};
constexpr PhaseKindInfo kLinearInfo{kKindLinearizePath, "Linearize Path", "Edit",
                                    "Linearize a portion of the path of an object", kLinearParams};

/// The channel flags of a key whose position was set here: x, y and z linear and keyed.
int32_t PositionKeyFlags(int32_t flags) {
  for (int c = 0; c < 3; ++c) flags = (flags | HexKey::LinearBit(c)) & ~HexKey::UnkeyedBit(c);
  return flags;
}

class LinearPathPhase final : public CoordinatePhase {
 public:
  LinearPathPhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kLinearInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    const int obj = std::max(Scene().ActiveObject(), 0);
    SetObject(obj);
    const int shot = Scene().GetObjShot(obj);
    SetParamInt(0, Scene().GetOr(0, SHOT, shot, SHOT_START));
    SetParamInt(1, Scene().GetOr(0, SHOT, shot, SHOT_END));
    SetParamInt(2, 3);
    SetParamInt(3, 3);
  }
  void DoAction(int action) override { SetFrameFromCurrent(action == 0 ? 0 : 1); }
  void ParamsChanged() override { ClampFrameRange(*this, 0, 1); }

  bool Validate() override {
    const int obj = GetObject();
    if (obj < 0) return Fail("Linearize Path with no valid positions");
    const int shot = Scene().GetObjShot(obj);
    const int first = std::max(GetParamInt(0), Input().GetShotStart(shot));
    const int last = std::min(GetParamInt(1), Input().GetShotEnd(shot));
    std::vector<Vector> points;
    for (int f = first; f <= last; ++f) {
      HexKey key;
      if (Input().GetObjHex(obj, f, key, PATH_CURRENT)) points.push_back({key.x, key.y, key.z});
    }
    if (last < first || points.empty()) return Fail("Linearize Path with no valid positions");
    Vector mean{};
    Vector low = points[0], high = points[0];
    for (const Vector& p : points) {
      mean = mean + p * (1.0 / points.size());
      low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    const Vector extent = high - low;
    // Positions that all coincide have no direction; a line through them would be made of NaN.
    if (extent.x == 0 && extent.y == 0 && extent.z == 0)
      return Fail("Linearize Path: the positions all coincide, so they have no direction; the path is unchanged");
    Vector direction = extent.x >= extent.y && extent.x >= extent.z ? Vector{1, 0, 0}
                       : extent.z <= extent.y                       ? Vector{0, 1, 0}
                                                                    : Vector{0, 0, 1};
    for (int pass = 0; pass < 4; ++pass) direction = Refine(points, mean, direction);
    if (!(Length(direction) > 0)) return Fail("Linearize Path: the positions have no direction; the path is unchanged");

    const int blendIn = GetParamInt(2), blendOut = GetParamInt(3);
    for (int f = first; f <= last; ++f) {
      HexKey key;
      if (!Input().GetObjHex(obj, f, key, PATH_CURRENT)) continue;
      const Vector p{key.x, key.y, key.z};
      const Vector q = mean + direction * Dot(direction, p - mean);
      double w = 1;
      if (f - first < blendIn) {
        w = double(f - first + 1) / (blendIn + 1);
      } else if (last - f < blendOut) {
        w = double(last - f + 1) / (blendOut + 1);
      }
      const Vector moved = p + (q - p) * w;
      key.x = moved.x;
      key.y = moved.y;
      key.z = moved.z;
      key.status = KEY_KEYED;
      key.keyTypes = PositionKeyFlags(key.keyTypes);
      SetObjHex(obj, f, key, PATH_SOLVED);
    }
    InterpolateObjPath(obj, false, true);
    return true;
  }

 private:
  // The least-squares slope of each coordinate against the present direction's coordinate.
  static Vector Refine(const std::vector<Vector>& points, const Vector& mean, const Vector& direction) {
    const double n = double(points.size());
    double s = 0, ss = 0, sc[3] = {}, c[3] = {};
    for (const Vector& p : points) {
      const Vector d = p - mean;
      const double t = Dot(direction, d);
      s += t;
      ss += t * t;
      const double coords[3] = {d.x, d.y, d.z};
      for (int k = 0; k < 3; ++k) {
        sc[k] += t * coords[k];
        c[k] += coords[k];
      }
    }
    const double denominator = n * ss - s * s;
    if (denominator == 0) return direction;
    const Vector slope{(n * sc[0] - c[0] * s) / denominator, (n * sc[1] - c[1] * s) / denominator,
                       (n * sc[2] - c[2] * s) / denominator};
    const double length = Length(slope);
    return length > 0 ? slope * (1 / length) : Vector{};
  }
};

// Transform Scene.

constexpr std::string_view kTransformGroup = "Transform Scene Phase";
constexpr PhaseParamDesc kTransformParams[] = {
    {A_PHASE_OBJECT, "object", "both", PhaseControl::ObjectChooser, "Object", "0",
     "Transform this object, its children, and opposite stereo.", kTransformGroup},
    {ParamAttribute(1), "xpos", "-1.0e10 1.0e10 0.1", PhaseControl::DistanceSpinner, "X Position", "0",
     "X position to be stored on the selected frame", kTransformGroup},
    {ParamAttribute(2), "ypos", "-1.0e10 1.0e10 0.1", PhaseControl::DistanceSpinner, "Y Position", "0",
     "Y position to be stored on the selected frame", kTransformGroup},
    {ParamAttribute(3), "zpos", "-1.0e10 1.0e10 0.1 1.0", PhaseControl::DistanceSpinner, "Z Position", "0",
     "Z position to be stored on the selected frame", kTransformGroup},
    {ParamAttribute(5), "pan", "-1000000 1000000 1.0", PhaseControl::AngleSpinner, "Pan angle", "0",
     "Pan rotation to be stored on the selected frame", kTransformGroup},
    {ParamAttribute(4), "tilt", "-1000000 1000000 1.0", PhaseControl::AngleSpinner, "Tilt angle", "0",
     "Tilt rotation to be stored on the selected frame", kTransformGroup},
    {ParamAttribute(6), "roll", "-1000000 1000000 1.0", PhaseControl::AngleSpinner, "Roll angle", "0",
     "Roll rotation to be stored on the selected frame", kTransformGroup},
    {ParamAttribute(7), "scale", "1.0e-6 1000000 0.1", PhaseControl::FloatSpinner, "Scaling", "1",
     "Scaling factor to be multiplied into the entire scene", kTransformGroup},
    {ParamAttribute(8), "around", "0", PhaseControl::Radio, "Rotate then offset", "0",
     "First rotate, then offset by the position.", kTransformGroup},
    {ParamAttribute(8), "around", "1", PhaseControl::RadioAlt, "Rotate around position", "1",
     "Rotate around the given position.", kTransformGroup},
};
constexpr PhaseKindInfo kTransformInfo{
    kKindTransformScene, "Transform Scene", "Edit",
    "Transform the camera/object by given values. Doesn't affect meshes or tracker distance constraint values.",
    kTransformParams};

class TransformScenePhase final : public CoordinatePhase {
 public:
  TransformScenePhase(MrvI& scene, int number) : CoordinatePhase(scene, number, kTransformInfo) {}

  void SetDefaults() override {
    KindPhase::SetDefaults();
    if (Number() < 0) return;
    SetObject(Scene().ActiveObject());
    SetParamInt(0, 0);  // not used
    for (int n = 1; n <= 6; ++n) SetParamDouble(n, 0);
    SetParamDouble(7, 1.0);
    SetParamInt(8, 1);
  }

  bool Validate() override {
    const int obj = GetObject();
    if (obj < 0) return Fail("No camera/object to scale");
    const Vector q{GetParamDouble(1), GetParamDouble(2), GetParamDouble(3)};
    const double t = GetParamDouble(4), p = GetParamDouble(5), r = GetParamDouble(6);
    // The scene's own axes and rotation order, whatever the axis setting shows.
    Transform change = Transform::FromRows(
        {std::cos(r) * std::cos(p) - std::sin(t) * std::sin(p) * std::sin(r),
         std::cos(r) * std::sin(p) + std::sin(t) * std::cos(p) * std::sin(r), -std::cos(t) * std::sin(r)},
        {-std::cos(t) * std::sin(p), std::cos(t) * std::cos(p), std::sin(t)},
        {std::sin(r) * std::cos(p) + std::sin(t) * std::sin(p) * std::cos(r),
         std::sin(r) * std::sin(p) - std::sin(t) * std::cos(p) * std::cos(r), std::cos(t) * std::cos(r)},
        q);
    if (GetParamInt(8) == 1) change.t = q - TransformDirection(q, change);
    ApplyLinkedObjects(obj, -1, change, kApplyWholeScene, GetParamDouble(7));
    return true;
  }
};

}  // namespace

void AddEditKinds(PhaseMakerTable& table) {
  table[kKindLinearizePath] = &MakeKind<LinearPathPhase>;
  table[kKindTransformScene] = &MakeKind<TransformScenePhase>;
}
