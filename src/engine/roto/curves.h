// 2-D curves: chains of control points drawn over a camera's footage, from which flexes are solved.
//
// A curve (class CURVE) belongs to a flex and is drawn over the shot of a camera object; its control points are the
// items of class CURVEKEY at the same index, each a track of RotoKey by frame, read clamped to its last entry. Unkeyed
// entries hold the position interpolated from the keys. Points are normalised image coordinates, -1 to 1 across the
// width and across the height. Nothing here opens a transaction.
#pragma once

#include <string_view>
#include <vector>

#include "core/math/vector.h"
#include "engine/roto/chord_spline.h"

class MrvI;

/// The curve through a curve's control points at one frame.
using CurveSpline = ChordSpline<MvPoint>;

/// Enabled from frame 0, named Curve1, Curve2 ... by the first free number; -1 flex or camera for none.
int NewCurve(MrvI& scene, int flex, int camera = -1);
int CurveCount(const MrvI& scene);
void SetCurveName(MrvI& scene, int curve, std::string_view name);
/// Exact comparison.
bool CurveNameUsed(const MrvI& scene, std::string_view name);
/// A copy with its control points and keys, a fresh id and a name made as a flex copy's is.
int CloneCurve(MrvI& scene, int curve);
/// With its control points; later curves move down by one.
void DeleteCurve(MrvI& scene, int curve);
void DeleteCurvePoint(MrvI& scene, int curve, int point);
/// The shot of the curve's camera, -1 when it has none.
int CurveShot(const MrvI& scene, int curve);
int CurvePointCount(const MrvI& scene, int curve);

/// Disabled before the first toggle and with none.
bool IsCurveEnabled(const MrvI& scene, int curve, int frame);
/// From the frame on, until the next toggle after it.
void SetCurveEnabled(MrvI& scene, int curve, int frame, bool enabled);
/// Whether the control point has a key at the frame; with `point` below 0, whether any control point has one.
bool IsCurveKeyed(const MrvI& scene, int curve, int point, int frame);
MvPoint GetCurvePoint(const MrvI& scene, int curve, int point, int frame);
/// Keys the point at the frame; re-interpolates its other frames when asked.
void SetCurvePointKey(MrvI& scene, int curve, int point, int frame, const MvPoint& position,
                      bool reinterpolate = false);
void UnkeyCurvePoint(MrvI& scene, int curve, int point, int frame);
/// Keys every point not keyed at the frame where it now is.
void KeyCurveAtFrame(MrvI& scene, int curve, int frame);
/// Keys every point at the frame turned by `angle` radians and scaled about the origin, then moved by `offset`.
void TransformCurveAtFrame(MrvI& scene, int curve, int frame, const MvPoint& offset, double scale, double angle);
/// Rewrites the unkeyed frames from natural cubic splines over frame number through the keys; -1: every point.
void InterpolateCurvePoint(MrvI& scene, int curve, int point);
/// Appends an unkeyed control point; returns its index.
int AddCurvePoint(MrvI& scene, int curve);
/// A point at parameter u of the curve at the frame, keyed there and wherever its neighbour is keyed; returns it.
int InsertCurvePoint(MrvI& scene, int curve, int frame, double u);
CurveSpline NewCurveSpline(const MrvI& scene, int curve, int frame);
