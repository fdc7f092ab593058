/*
 * Curves live in two tables that share the curve's index: CURVE holds the attributes, CURVEKEY a
 * track per control point with one entry per frame. Creating, copying and deleting must therefore
 * touch both. A track entry is either a key or a value filled in from the keys, so reading a
 * position is a plain lookup. In return, every change of a key has to be followed by
 * InterpolateCurvePoint, at once or after a batch.
 */
#include "engine/roto/curves.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/base/unique_id.h"
#include "core/math/spline.h"
#include "engine/roto/item_names.h"
#include "scene/db/bin_key.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/object.h"
#include "scene/items/mixin.h"
#include "scene/items/scene_db.h"

namespace {

// NewCurve writes these into the curve, so the fallbacks in TuneCurves only count for a curve that
// lacks the values.
constexpr double kDefaultFilterSize = 3.0, kDefaultAdjacencySharpness = 1.0, kDefaultAdjacencyRejection = 0.25;
constexpr int kDefaultSearchWidth = 5;

// A span owns nothing: code that writes to a track while walking it needs a copy, as in
// InterpolateCurvePoint.
std::span<const RotoKey> Track(const MrvI& scene, int curve, int point) {
  return Db(scene).List<RotoKey>(CURVEKEY, curve, point);
}

std::span<const EnableKey> Toggles(const MrvI& scene, int curve) {
  if (Db(scene).CountOrZero(CURVE, curve, CURVE_ENA) == 0) return {};
  return Db(scene).List<EnableKey>(CURVE, curve, CURVE_ENA);
}

}  // namespace

int NewCurve(MrvI& scene, int flex, int camera) {
  Scene& db = Db(scene);
  // The new index is the old count, so it has to be read before the tables grow.
  const int curve = CurveCount(scene);
  const std::string name = FirstFreeName(scene, CURVE, CURVE_NAME, "Curve");
  const Address at{CURVE, curve};
  db.NewNodeTab(at);
  db.NewNodeTab(CURVEKEY, curve);
  db.Put(flex, at, CURVE_FLEX);
  db.Put(camera, at, CURVE_OBJ);
  db.PutS(name, at, CURVE_NAME);
  db.Put(1, at, CURVE_SHOW);
  db.NewList(kNoEnableKey, at, CURVE_ENA);
  // Enabled from frame 0 on; without a toggle IsCurveEnabled would answer false everywhere.
  db.Append(EnableKey::Make(0, true), at, CURVE_ENA);
  db.Put(kDefaultFilterSize, at, CURVE_FILTER_SIZE);
  db.Put(kDefaultSearchWidth, at, CURVE_SEARCH_WIDTH);
  db.Put(kDefaultAdjacencySharpness, at, CURVE_ADJ_SHARPNESS);
  db.Put(kDefaultAdjacencyRejection, at, CURVE_ADJ_REJECTION);
  db.Put(Ruid{NewUniqueId()}, at, CURVE_RUID);
  return curve;
}

int CurveCount(const MrvI& scene) { return Db(scene).CountOrZero(CURVE); }

void SetCurveName(MrvI& scene, int curve, std::string_view name) { Db(scene).PutS(name, CURVE, curve, CURVE_NAME); }

bool CurveNameUsed(const MrvI& scene, std::string_view name) { return NameUsedExactly(scene, CURVE, CURVE_NAME, name); }

int CloneCurve(MrvI& scene, int curve) {
  Scene& db = Db(scene);
  const int copy = CurveCount(scene);
  const std::string name = CopyName(db.GetS(CURVE, curve, CURVE_NAME),
                                    [&](const std::string& candidate) { return CurveNameUsed(scene, candidate); });
  db.CopyNodes(1, db, {CURVE, copy}, {CURVE, curve});
  db.CopyNodes(1, db, {CURVEKEY, copy}, {CURVEKEY, curve});
  // The copied nodes carry the original's id and name, so both are replaced after the copy. The
  // name was picked beforehand, while only the original used it.
  db.Put(Ruid{NewUniqueId()}, CURVE, copy, CURVE_RUID);
  db.PutS(name, CURVE, copy, CURVE_NAME);
  return copy;
}

void DeleteCurve(MrvI& scene, int curve) {
  Db(scene).Delete(1, CURVE, curve);
  Db(scene).Delete(1, CURVEKEY, curve);
}

void DeleteCurvePoint(MrvI& scene, int curve, int point) { Db(scene).Delete(1, CURVEKEY, curve, point); }

int CurveShot(const MrvI& scene, int curve) {
  const int camera = Db(scene).GetOr(-1, CURVE, curve, CURVE_OBJ);
  return camera < 0 ? -1 : Db(scene).GetOr(-1, OBJECT, camera, OBJ_SHOT);
}

int CurvePointCount(const MrvI& scene, int curve) { return Db(scene).CountOrZero(CURVEKEY, curve); }

// The last toggle at or before the frame decides, which relies on the list being sorted by frame.
// With on at 0, off at 10 and on at 20, frame 15 is off. Before the first toggle the curve is off.
bool IsCurveEnabled(const MrvI& scene, int curve, int frame) {
  bool on = false;
  for (const EnableKey key : Toggles(scene, curve)) {
    if (key.Frame() > frame) break;
    on = key.IsOn();
  }
  return on;
}

// The new state holds from this frame up to the next toggle; later toggles are left as they are.
void SetCurveEnabled(MrvI& scene, int curve, int frame, bool enabled) {
  Scene& db = Db(scene);
  const std::span<const EnableKey> toggles = Toggles(scene, curve);
  const int count = int(toggles.size());
  int k = 0;
  while (k < count && toggles[k].Frame() < frame) ++k;
  // The state just before the frame. A toggle that would only repeat it isn't stored: one already
  // at this frame is deleted, and otherwise none is added.
  const bool before = k > 0 && toggles[k - 1].IsOn();
  const EnableKey wanted = EnableKey::Make(frame, enabled);
  if (k < count && toggles[k].Frame() == frame) {
    if (before == enabled)
      db.Delete(1, CURVE, curve, CURVE_ENA, k);
    else if (toggles[k].IsOn() != enabled)
      db.Put(wanted, CURVE, curve, CURVE_ENA, k);
    return;
  }
  if (before == enabled) return;
  if (!db.Has(CURVE, curve, CURVE_ENA)) db.NewList(kNoEnableKey, CURVE, curve, CURVE_ENA);
  // Inserting at k, the first toggle not before the frame, keeps the list sorted.
  if (k < count) {
    db.Insert(1, CURVE, curve, CURVE_ENA, k);
    db.Put(wanted, CURVE, curve, CURVE_ENA, k);
  } else {
    db.Append(wanted, CURVE, curve, CURVE_ENA);
  }
}

bool IsCurveKeyed(const MrvI& scene, int curve, int point, int frame) {
  // A negative point asks whether any point of the curve has a key there.
  if (point < 0) {
    for (int each = 0; each < CurvePointCount(scene, curve); ++each)
      if (IsCurveKeyed(scene, curve, each, frame)) return true;
    return false;
  }
  const auto track = Track(scene, curve, point);
  return frame >= 0 && size_t(frame) < track.size() && track[frame].is_key;
}

MvPoint GetCurvePoint(const MrvI& scene, int curve, int point, int frame) {
  const auto track = Track(scene, curve, point);
  if (track.empty()) return {};
  // Frames outside the track hold its nearest end: with 50 entries, frame 70 reads entry 49. An
  // empty track gives (0, 0).
  const RotoKey& key = track[std::clamp<ptrdiff_t>(frame, 0, std::ssize(track) - 1)];
  return {key.x, key.y};
}

// With reinterpolate off, the entries between keys keep their old values; a caller setting many
// keys then calls InterpolateCurvePoint once at the end. Negative frames are ignored, and
// positions are stored as floats.
void SetCurvePointKey(MrvI& scene, int curve, int point, int frame, const MvPoint& position, bool reinterpolate) {
  if (frame < 0) return;
  Db(scene).Put(RotoKey{1, float(position.x), float(position.y)}, CURVEKEY, curve, point, frame);
  if (reinterpolate) InterpolateCurvePoint(scene, curve, point);
}

void UnkeyCurvePoint(MrvI& scene, int curve, int point, int frame) {
  const auto track = Track(scene, curve, point);
  if (frame < 0 || size_t(frame) >= track.size()) return;
  RotoKey key = track[frame];
  // With the flag cleared, the interpolation below replaces this position by one from the
  // remaining keys. Taking away the last key resets the whole track to the default position.
  key.is_key = 0;
  Db(scene).Put(key, CURVEKEY, curve, point, frame);
  InterpolateCurvePoint(scene, curve, point);
}

void KeyCurveAtFrame(MrvI& scene, int curve, int frame) {
  for (int point = 0; point < CurvePointCount(scene, curve); ++point) {
    // Points that already have a key are left alone; the others are pinned where they currently
    // are.
    if (IsCurveKeyed(scene, curve, point, frame)) continue;
    SetCurvePointKey(scene, curve, point, frame, GetCurvePoint(scene, curve, point, frame), true);
  }
}

// Turns by angle in radians about the origin, scales, then shifts, and keys every point at the
// frame. With a quarter turn, scale 2 and offset (0.1, 0), the point (0.5, 0) goes to (0.1, 1).
void TransformCurveAtFrame(MrvI& scene, int curve, int frame, const MvPoint& offset, double scale, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  for (int point = 0; point < CurvePointCount(scene, curve); ++point) {
    const MvPoint p = GetCurvePoint(scene, curve, point, frame);
    const MvPoint moved{(p.x * c - p.y * s) * scale + offset.x, (p.x * s + p.y * c) * scale + offset.y};
    SetCurvePointKey(scene, curve, point, frame, moved, true);
  }
}

void InterpolateCurvePoint(MrvI& scene, int curve, int point) {
  if (point < 0) {
    for (int each = 0; each < CurvePointCount(scene, curve); ++each) InterpolateCurvePoint(scene, curve, each);
    return;
  }
  // A copy, because the loop at the end writes to the same track.
  const std::vector<RotoKey> track(Track(scene, curve, point).begin(), Track(scene, curve, point).end());
  std::vector<double> frames, xs, ys;
  for (size_t f = 0; f < track.size(); ++f) {
    if (!track[f].is_key) continue;
    frames.push_back(double(f));
    xs.push_back(track[f].x);
    ys.push_back(track[f].y);
  }
  const int n = int(frames.size());
  std::vector<double> x2(n), y2(n);
  // With fewer than three keys the second derivatives stay zero, which makes the path between two
  // keys a straight line.
  if (n > 2) {
    SplineSecondDerivatives(frames.data(), xs.data(), n, x2.data());
    SplineSecondDerivatives(frames.data(), ys.data(), n, y2.data());
  }
  for (size_t f = 0; f < track.size(); ++f) {
    if (track[f].is_key) continue;
    RotoKey value;
    if (n > 0) {
      value.x = float(CubicSplineEval(frames.data(), xs.data(), x2.data(), n, double(f)));
      value.y = float(CubicSplineEval(frames.data(), ys.data(), y2.data(), n, double(f)));
    }
    // Entries that come out unchanged aren't written again.
    if (value.x != track[f].x || value.y != track[f].y || track[f].is_key)
      Db(scene).Put(value, CURVEKEY, curve, point, int(f));
  }
}

int AddCurvePoint(MrvI& scene, int curve) {
  const int point = CurvePointCount(scene, curve);
  Db(scene).NewList(RotoKey(), CURVEKEY, curve, point);
  return point;
}

// The new point takes the place of the first point, from the second on, whose parameter at this
// frame is at least u. With parameters 0, 0.4 and 1, u = 0.6 gives index 2. It never goes before
// the first point, and a u beyond the last parameter appends it.
int InsertCurvePoint(MrvI& scene, int curve, int frame, double u) {
  const int count = CurvePointCount(scene, curve);
  int at = count == 0 ? 0 : 1;
  if (count > 1) {
    const CurveSpline spline = NewCurveSpline(scene, curve, frame);
    at = count;
    for (int i = 1; i < count; ++i) {
      if (spline.parameters[i] >= u) {
        at = i;
        break;
      }
    }
  }
  std::vector<std::pair<int, MvPoint>> keyed;
  if (count > 0) {
    // The point now at that index, or the last one when appending, lends its key frames, so the
    // new point is keyed on the same frames.
    const int neighbour = at < count ? at : at - 1;
    const int length = int(Track(scene, curve, neighbour).size());
    for (int f = 0; f < length; ++f) {
      // Each key lies on the curve as it is at that frame. All positions are worked out before the
      // insertion, which would change both the splines and the point indices.
      if (IsCurveKeyed(scene, curve, neighbour, f)) keyed.push_back({f, NewCurveSpline(scene, curve, f).At(u)});
    }
  }
  const MvPoint here = NewCurveSpline(scene, curve, frame).At(u);
  if (at < count) Db(scene).Insert(1, CURVEKEY, curve, at);
  Db(scene).NewList(RotoKey(), CURVEKEY, curve, at);
  for (const auto& [f, position] : keyed) SetCurvePointKey(scene, curve, at, f, position);
  // The requested frame gets a key even where the neighbour has none. A negative one becomes 0,
  // since SetCurvePointKey would drop it.
  SetCurvePointKey(scene, curve, at, std::max(0, frame), here);
  InterpolateCurvePoint(scene, curve, at);
  return at;
}

// A snapshot of one frame: later changes to the points don't reach it, so it has to be built again
// after an edit.
CurveSpline NewCurveSpline(const MrvI& scene, int curve, int frame) {
  CurveSpline spline;
  for (int point = 0; point < CurvePointCount(scene, curve); ++point)
    spline.points.push_back(GetCurvePoint(scene, curve, point, frame));
  spline.Build();
  return spline;
}
