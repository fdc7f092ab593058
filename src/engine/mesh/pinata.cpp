#include "engine/mesh/pinata.h"

#include <cmath>
#include <utility>

namespace {

// Turns about the camera's x and y axes stay within 70 degrees of the start.
constexpr double kTiltLimit = 1.2217304763960306;
constexpr double kMinFov = 0.017453292519943295, kMaxFov = 2.0943951023931953;
constexpr int kMostVariables = 10;

}  // namespace

int Pinata::Fit() {
  pinCount = int(pinMeshPoints.size());
  const Vector t = startXfm.t;
  distanceFactor = 1;
  startDistance = Length(t);
  const double k = 1 / std::abs(t.z);
  dirX = t.x * k, dirY = t.y * k, depthSide = t.z * k;
  uniformScale = 1;
  adjPitch = adjYaw = adjRoll = 0;
  fovFitted = scaleFitted = false;
  SetFocal();
  axisScaleX = axisScaleY = axisScaleZ = 1;
  // Room for every variable before the first is added.
  for (auto* list : {&lowerLimits, &upperLimits}) {
    list->clear();
    list->reserve(kMostVariables);
  }
  varFields.clear();
  varFields.reserve(kMostVariables);
  AddVariables();
  varCount = int(varFields.size());
  Init(varCount);
  for (int i = 0; i < varCount; ++i) params[i] = *varFields[i];
  const int result = Minimize();
  Objective();
  return result;
}

double Pinata::Objective() {
  for (int i = 0; i < varCount; ++i) *varFields[i] = params[i];
  if (fovFitted) SetFocal();
  resultXfm = Placement();
  double sum = 0;
  for (int i = 0; i < pinCount; ++i) {
    const Vector& p = pinMeshPoints[i];
    const Vector q =
        TransformPoint(Vector(p.x * axisScaleX, p.y * axisScaleY, p.z * axisScaleZ) * uniformScale, resultXfm);
    const double depth = depthSign * q.z, r = depth != 0 ? 1 / depth : 1;
    const double eu = shotAspect * (focalX * q.x * r - pinImagePoints[i].x);
    const double ev = focalY * q.y * r - pinImagePoints[i].y;
    sum += eu * eu + ev * ev;
  }
  return sum;
}

void Pinata::SetFocal() {
  focalX = 1 / std::tan(fitFov / 2);
  focalY = -focalX * shotAspect;
  depthSign = -1;
}

/// Roll about z, then the tilt about x, then the pan about y, after the start's rotation; the origin along the fitted
/// direction at the fitted distance.
Transform Pinata::Placement() const {
  const double sa = std::sin(adjPitch), ca = std::cos(adjPitch), sb = std::sin(adjYaw), cb = std::cos(adjYaw),
               sg = std::sin(adjRoll), cg = std::cos(adjRoll);
  const Transform turn =
      Transform::FromRows({sa * sb * sg + cb * cg, ca * sg, sa * cb * sg - sb * cg},
                          {sa * sb * cg - cb * sg, ca * cg, sb * sg + sa * cb * cg}, {ca * sb, -sa, ca * cb});
  Transform placed = turn * startXfm;
  const Vector direction{dirX, dirY, depthSide};
  const double length = Length(direction);
  placed.t = length > 0 ? direction * (startDistance * distanceFactor / length) : Vector{};
  return placed;
}

void Pinata::Add(double* field, double low, double high) {
  varFields.push_back(field);
  lowerLimits.push_back(low);
  upperLimits.push_back(high);
}

/// Each pin gives two equations; a group of variables is taken only while enough of them are spare.
void Pinata::AddVariables() {
  const int flags = fitFlags;
  if (pinCount == 0) return;
  Add(&dirX, -6, 6);
  Add(&dirY, -6, 6);
  int spare = 2 * pinCount - 2;
  if (flags & kPinRoll) {
    if (pinCount == 1) return;
    Add(&adjRoll, -kPi, kPi);
    --spare;
  }
  const int axisBits = kPinWidth | kPinDepth | kPinHeight;
  if ((flags & axisBits) != axisBits) {
    if (spare <= 0) return;
    Add(&distanceFactor, 0.1, 10);
    --spare;
  } else if (spare > 0 && spare - ((flags & kPinTilt) ? 2 : 0) <= 2) {
    Add(&uniformScale, 0.1, 10);
    // The overall scale is a scale of the mesh as much as the axis scales are: its write-back takes both.
    scaleFitted = true;
    --spare;
  }
  if (flags & kPinTilt) {
    if (spare < 2) return;
    Add(&adjPitch, -kTiltLimit, kTiltLimit);
    Add(&adjYaw, -kTiltLimit, kTiltLimit);
    spare -= 2;
  }
  const int axes = bool(flags & kPinWidth) + bool(flags & kPinDepth) + bool(flags & kPinHeight);
  if (axes > 0) {
    if (spare < axes) return;
    for (const auto& [bit, field] :
         {std::pair{kPinWidth, &axisScaleX}, {kPinDepth, &axisScaleY}, {kPinHeight, &axisScaleZ}}) {
      if (flags & bit) Add(field, 0.25, 4);
    }
    scaleFitted = true;
    spare -= axes;
  }
  if ((flags & kPinFov) && spare > 0) {
    Add(&fitFov, kMinFov, kMaxFov);
    fovFitted = true;
  }
}
