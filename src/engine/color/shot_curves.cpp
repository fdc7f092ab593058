/*
 * Reads and edits a shot's colour curves directly in the scene database. A curve is two parallel
 * lists, its points and its corner flags; inserting, deleting and copying change both, so that an
 * index means the same point in each. Every point is a key track of its own, and keys are reached
 * by point and frame. To evaluate a curve, GetCurvePoints samples the tracks at a frame and
 * ExpandCurveCorners turns the samples into spline knots.
 */
#include "engine/color/shot_curves.h"

#include "scene/db/node.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/project/shot_curves.h"

namespace {

// The curves' attributes are consecutive, so curve 3 is at SHOT_PREKURVE + 3; the corner lists
// follow the same scheme from their own base.
Address CurveAddress(int shot, int curve) { return Address(SHOT, shot, SHOT_PREKURVE + curve); }
Address CornerAddress(int shot, int curve) { return Address(SHOT, shot, SHOT_PREKURVECORNER + curve); }

GenKeyTrack PointTrack(MrvI& scene, int shot, int curve, int point) {
  return TrackAt(scene, SHOT, shot, SHOT_PREKURVE + curve, point);
}

}  // namespace

void SetShotCurveEnables(MrvI& scene, int shot, int bits) { Db(scene).Put(bits, SHOT, shot, SHOT_PREKURVEENA); }

bool IsShotCurveAtDefaults(const MrvI& scene, int shot, int curve) {
  const Address points = CurveAddress(shot, curve);
  // A curve without a point list counts as 0 points and so isn't at its defaults.
  if (Db(scene).CountOrZero(points) != 2) return false;
  const bool saturation = curve == kSaturationCurve;
  // The saturation curve rests flat at 1, from (0, 1) to (1, 1); the others rise from (0, 0) to
  // (1, 1).
  const MvPoint ends[2] = {{0, saturation ? 1.0 : 0.0}, {1, 1}};
  for (int i = 0; i < 2; ++i) {
    const auto keys = Db(scene).List<GenKey>(Address(points, i));
    // One key at frame 0 is required; a second key with the same value already makes the curve
    // edited.
    if (keys.size() != 1 || keys[0].frame != 0 || keys[0].value[0] != ends[i].x || keys[0].value[1] != ends[i].y)
      return false;
  }
  // Both flags must be 1 for saturation and 0 for the other curves.
  const char first = GetCurveCorner(scene, shot, curve, 0);
  return first == char(saturation) && GetCurveCorner(scene, shot, curve, 1) == first;
}

void CopyShotCurve(MrvI& scene, int shot, int from, int to) {
  Scene& db = Db(scene);
  if (from == to) return;
  // Cloning gives `to` its own points and keys, so later edits of one curve don't reach the other.
  // Both of `from`'s nodes must exist.
  db.PutNode(db.Lookup(CurveAddress(shot, from))->Clone(), CurveAddress(shot, to));
  db.PutNode(db.Lookup(CornerAddress(shot, from))->Clone(), CornerAddress(shot, to));
}

std::array<double, 4> GetShotCurveRange(const MrvI& scene, int shot) {
  std::array<double, 4> range{0, 0, 1, 1};
  // With fewer than four stored numbers the whole range falls back to 0, 0, 1, 1, not just the
  // absent ones.
  if (Db(scene).CountOrZero(SHOT, shot, SHOT_PREKURVERANGE) >= 4)
    for (int i = 0; i < 4; ++i) range[i] = Db(scene).Get<double>(SHOT, shot, SHOT_PREKURVERANGE, i);
  return range;
}

void SetShotCurveRange(MrvI& scene, int shot, const std::array<double, 4>& range) {
  for (int i = 0; i < 4; ++i) Db(scene).Put(range[i], SHOT, shot, SHOT_PREKURVERANGE, i);
}

int CountShotCurveItems(const MrvI& scene, int shot, int curve, int point) {
  const Address points = CurveAddress(shot, curve);
  if (point < 0) return Db(scene).CountOrZero(points);
  return point < Db(scene).CountOrZero(points) ? Db(scene).CountOrZero(Address(points, point)) : 0;
}

void InsertCurvePoint(MrvI& scene, int shot, int curve, int point) {
  Scene& db = Db(scene);
  const Address at(CurveAddress(shot, curve), point);
  db.Insert(1, at);
  GenKey none;
  none.frame = -1;
  none.keyType = KeyType(1);
  // `none` isn't a key of the point: the track starts empty, and SetCurvePointKey gives it its
  // first key.
  db.NewList(none, at);
  db.Insert(1, Address(CornerAddress(shot, curve), point));
}

void DeleteCurvePoint(MrvI& scene, int shot, int curve, int point) {
  Scene& db = Db(scene);
  db.Delete(1, Address(CurveAddress(shot, curve), point));
  // The corner list can be shorter than the point list, since GetCurveCorner reads an absent flag
  // as 0.
  if (point < db.CountOrZero(CornerAddress(shot, curve))) db.Delete(1, Address(CornerAddress(shot, curve), point));
}

MvPoint GetCurvePoint(MrvI& scene, int shot, int curve, int point, int frame) {
  return PointTrack(scene, shot, curve, point).Get2(frame);
}

void SetCurvePointKey(MrvI& scene, int shot, int curve, int point, int frame, const MvPoint& value) {
  PointTrack(scene, shot, curve, point).SetKey2(frame, value);
}

int DeleteCurvePointKeys(MrvI& scene, int shot, int curve, int point, int frame, int flags) {
  GenKeyTrack track = PointTrack(scene, shot, curve, point);
  // The flags decide which keys go, so the number removed is taken from the counts before and
  // after.
  const int before = track.Count();
  track.DeleteKeys(frame, flags);
  return before - track.Count();
}

int FindCurveKey(MrvI& scene, int shot, int curve, int point, int frame) {
  return PointTrack(scene, shot, curve, point).FindKey(frame);
}

char GetCurveCorner(const MrvI& scene, int shot, int curve, int point) {
  const auto corners = Db(scene).List<char>(CornerAddress(shot, curve));
  return point >= 0 && point < int(corners.size()) ? corners[size_t(point)] : 0;
}

void SetCurveCorner(MrvI& scene, char value, int shot, int curve, int point) {
  Db(scene).Put(value, Address(CornerAddress(shot, curve), point));
}

int GetCurveKeyType(MrvI& scene, int shot, int curve, int point, int frame) {
  GenKeyTrack track = PointTrack(scene, shot, curve, point);
  const int key = track.FindKey(frame);
  return key < 0 ? 0 : track.GetKeyType(key);
}

void SetCurveKeyType(MrvI& scene, int shot, int type, int curve, int point, int frame) {
  GenKeyTrack track = PointTrack(scene, shot, curve, point);
  if (const int key = track.FindKey(frame); key >= 0) track.SetKeyType(key, type);
}

bool IsShotCurveKeyedAt(MrvI& scene, int shot, int curve, int frame) {
  // Curve -1 runs from 0 to kShotCurveCount; curve 2 runs from 2 to 3, a single pass.
  for (int c = curve < 0 ? 0 : curve; c < (curve < 0 ? kShotCurveCount : curve + 1); ++c)
    for (int point = 0; point < CountShotCurveItems(scene, shot, c); ++point)
      if (FindCurveKey(scene, shot, c, point, frame) >= 0) return true;
  return false;
}

std::vector<MvPoint> GetCurvePoints(MrvI& scene, int shot, int curve, int frame) {
  std::vector<MvPoint> points(size_t(CountShotCurveItems(scene, shot, curve)));
  for (int i = 0; i < int(points.size()); ++i) points[size_t(i)] = GetCurvePoint(scene, shot, curve, i, frame);
  return points;
}

KurveKnots ExpandCurveCorners(const MrvI& scene, int shot, int curve, std::span<const MvPoint> points) {
  KurveKnots knots;
  for (size_t i = 0; i < points.size(); ++i) {
    // The end points can't be corners: a spline has no bend to break there.
    const bool corner = i > 0 && i + 1 < points.size() && GetCurveCorner(scene, shot, curve, int(i)) == 1;
    // With x values 0, 0.5 and 1 and the middle point a corner, the knots are 0, 0.5, 0.5, 1.
    knots.x.insert(knots.x.end(), corner ? 2 : 1, points[i].x);
    knots.y.insert(knots.y.end(), corner ? 2 : 1, points[i].y);
  }
  return knots;
}
