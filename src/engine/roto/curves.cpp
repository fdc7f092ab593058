#include "engine/roto/curves.h"

#include <algorithm>
#include <string>

#include "core/math/spline.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/object.h"
#include "scene/items/mrvi.h"

void CurveSpline::Build() {
  const int n = int(points.size());
  parameters.assign(n, 0.0);
  knots.clear();
  knotPoints.clear();
  double total = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0) total += Distance(points[i], points[i - 1]);
    parameters[i] = total;
    if (knots.empty() || total > knots.back()) {
      knots.push_back(total);
      knotPoints.push_back(points[i]);
    }
  }
  if (total > 0) {
    for (double& t : parameters) t /= total;
    for (double& t : knots) t /= total;
  }
  second.assign(knots.size(), MvPoint{});
  if (knots.size() > 2) SplineSecondDerivatives(knots.data(), knotPoints.data(), int(knots.size()), second.data());
}

MvPoint CurveSpline::At(double u) const {
  if (knots.empty()) return {};
  if (knots.size() == 1 || u <= knots.front()) return knotPoints.front();
  if (u >= knots.back()) return knotPoints.back();
  return CubicSplineEval2(knots.data(), knotPoints.data(), second.data(), int(knots.size()), u);
}

int NewCurve(MrvI& scene, int flex, int camera) {
  const int curve = scene.Count(CURVE);
  const Address at{CURVE, curve};
  scene.NewNodeTab(at);
  scene.NewNodeTab(CURVEKEY, curve);
  scene.Put(flex, at, CURVE_FLEX);
  scene.Put(camera, at, CURVE_OBJ);
  scene.PutS("Curve" + std::to_string(curve + 1), at, CURVE_NAME);
  scene.Put(1, at, CURVE_SHOW);
  scene.NewList(kNoEnableKey, at, CURVE_ENA);
  scene.Append(EnableKey::Make(0, true), at, CURVE_ENA);
  scene.Put(2.0, at, CURVE_FILTER_SIZE);
  scene.Put(4, at, CURVE_SEARCH_WIDTH);
  scene.Put(1.0, at, CURVE_ADJ_SHARPNESS);
  scene.Put(0.2, at, CURVE_ADJ_REJECTION);
  return curve;
}

int CurveCount(const MrvI& scene) { return scene.CountOrZero(CURVE); }

int CurveShot(const MrvI& scene, int curve) {
  const int camera = scene.GetOr(-1, CURVE, curve, CURVE_OBJ);
  return camera < 0 ? -1 : scene.GetOr(-1, OBJECT, camera, OBJ_SHOT);
}

int CurvePointCount(const MrvI& scene, int curve) { return scene.CountOrZero(CURVEKEY, curve); }

bool IsCurveEnabled(const MrvI& scene, int curve, int frame) {
  if (scene.CountOrZero(CURVE, curve, CURVE_ENA) == 0) return true;
  return IsOnAt(scene.List<EnableKey>(CURVE, curve, CURVE_ENA), frame);
}

bool IsCurvePointKeyed(const MrvI& scene, int curve, int point, int frame) {
  const auto track = scene.List<RotoKey>(CURVEKEY, curve, point);
  return frame >= 0 && size_t(frame) < track.size() && track[frame].isKey;
}

bool IsCurveKeyed(const MrvI& scene, int curve, int frame) {
  for (int point = 0; point < CurvePointCount(scene, curve); ++point) {
    if (IsCurvePointKeyed(scene, curve, point, frame)) return true;
  }
  return false;
}

MvPoint GetCurvePoint(const MrvI& scene, int curve, int point, int frame) {
  const auto track = scene.List<RotoKey>(CURVEKEY, curve, point);
  if (track.empty()) return {};
  const RotoKey& key = track[std::clamp<ptrdiff_t>(frame, 0, std::ssize(track) - 1)];
  return {key.x, key.y};
}

void SetCurvePoint(MrvI& scene, int curve, int point, int frame, const MvPoint& position, bool) {
  scene.Put(RotoKey{1, float(position.x), float(position.y)}, CURVEKEY, curve, point, frame);
}

int AddCurvePoint(MrvI& scene, int curve) {
  const int point = CurvePointCount(scene, curve);
  scene.NewList(RotoKey(), CURVEKEY, curve, point);
  return point;
}

CurveSpline NewCurveSpline(const MrvI& scene, int curve, int frame) {
  CurveSpline spline;
  for (int point = 0; point < CurvePointCount(scene, curve); ++point)
    spline.points.push_back(GetCurvePoint(scene, curve, point, frame));
  spline.Build();
  return spline;
}
