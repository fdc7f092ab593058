// A shot's colour curves as the preprocessor, its curve editor and scripts edit them: shot attributes 141-155, each
// control point an animated (input, output) point with a corner flag. Curves are numbered 0 luma, 1 red, 2 green,
// 3 blue, 4 saturation; control points in the order given. Creating and resetting them is the scene's own
// (scene/project/shot_curves.h). Writes go into the caller's transaction.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "core/math/vector.h"
#include "scene/items/key_track.h"

class MrvI;

/// The spline knots of a colour curve; a corner is there twice.
struct KurveKnots {
  std::vector<double> x, y;
  bool operator==(const KurveKnots&) const = default;
};

/// Bit n switches curve n on.
void SetShotCurveEnables(MrvI& scene, int shot, int bits);
/// Exactly the identity curve of a reset.
bool IsShotCurveAtDefaults(const MrvI& scene, int shot, int curve);
/// `to` gets copies of `from`'s points and corners; nothing happens when they are the same curve.
void CopyShotCurve(MrvI& scene, int shot, int from, int to);
/// Least input and output, greatest input and output.
std::array<double, 4> GetShotCurveRange(const MrvI& scene, int shot);
void SetShotCurveRange(MrvI& scene, int shot, const std::array<double, 4>& range);

/// With `point` -1 the number of control points of the curve, else the number of keys of that point.
int CountShotCurveItems(const MrvI& scene, int shot, int curve, int point = -1);
/// The new point has no keys, and the corner flag of the curve's list default.
void InsertCurvePoint(MrvI& scene, int shot, int curve, int point);
void DeleteCurvePoint(MrvI& scene, int shot, int curve, int point);
MvPoint GetCurvePoint(MrvI& scene, int shot, int curve, int point, int frame);
/// Adds the key at the frame or replaces it.
void SetCurvePointKey(MrvI& scene, int shot, int curve, int point, int frame, const MvPoint& value);
/// `flags` are those of GenKeyTrack::DeleteKeys; no default key is left behind. Returns the number of keys removed.
int DeleteCurvePointKeys(MrvI& scene, int shot, int curve, int point, int frame, int flags);
/// The index of the point's key at exactly that frame, or -1.
int FindCurveKey(MrvI& scene, int shot, int curve, int point, int frame);
/// 1 for a corner, 0 for a smooth point.
char GetCurveCorner(const MrvI& scene, int shot, int curve, int point);
void SetCurveCorner(MrvI& scene, char value, int shot, int curve, int point);
/// Without a key at the frame, the type is 0 and can't be set.
int GetCurveKeyType(MrvI& scene, int shot, int curve, int point, int frame);
void SetCurveKeyType(MrvI& scene, int shot, int type, int curve, int point, int frame);
/// Curve -1 is any of them, searched in order.
bool IsShotCurveKeyedAt(MrvI& scene, int shot, int curve, int frame);

/// Every control point of the curve at the frame, in order.
std::vector<MvPoint> GetCurvePoints(MrvI& scene, int shot, int curve, int frame);
/// The knots through `points`: each interior corner twice, the end points once whatever their flags.
KurveKnots ExpandCurveCorners(const MrvI& scene, int shot, int curve, std::span<const MvPoint> points);
