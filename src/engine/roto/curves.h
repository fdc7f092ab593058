// 2-D curves: chains of control points drawn on an edge of a shot's footage, from which flexes are solved.
//
// A curve (class CURVE) belongs to a camera object; its control points are the items of class CURVEKEY under it, each
// a track of RotoKey by frame, read clamped to its last entry. Points are normalised image coordinates, -1 to 1 across
// the width and across the height.
#pragma once

#include <vector>

#include "core/math/vector.h"

class MrvI;

/// A smooth curve through points, parametrised by normalised chord length (0 at the first point, 1 at the last).
/// Points equal to their predecessor are kept in `points` but left out of the fit, so the parameters used for
/// evaluation always increase strictly.
struct CurveSpline {
  std::vector<MvPoint> points;
  std::vector<double> parameters;  ///< One per point; a repeated point shares its predecessor's.
  /// The fit: distinct points only.
  std::vector<double> knots;
  std::vector<MvPoint> knotPoints, second;

  void Build();
  /// Outside 0..1 the end points; with one distinct point that point; with none (0, 0).
  MvPoint At(double u) const;
};

/// In the caller's transaction. Returns the new curve.
int NewCurve(MrvI& scene, int camera);
int CurveCount(const MrvI& scene);
/// The shot of the curve's camera, -1 when it has none.
int CurveShot(const MrvI& scene, int curve);
int CurvePointCount(const MrvI& scene, int curve);
bool IsCurveEnabled(const MrvI& scene, int curve, int frame);
/// Whether any control point has a key at the frame.
bool IsCurveKeyed(const MrvI& scene, int curve, int frame);
bool IsCurvePointKeyed(const MrvI& scene, int curve, int point, int frame);
MvPoint GetCurvePoint(const MrvI& scene, int curve, int point, int frame);
/// Keys the point at the frame.
void SetCurvePoint(MrvI& scene, int curve, int point, int frame, const MvPoint& position);
/// Appends an unkeyed control point; returns its index.
int AddCurvePoint(MrvI& scene, int curve);
CurveSpline NewCurveSpline(const MrvI& scene, int curve, int frame);
