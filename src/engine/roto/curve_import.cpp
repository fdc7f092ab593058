/*
 * Every target frame is fitted afresh against the start frame, so errors don't add up from key to
 * key. Trackers valid at both frames give the pairs, FitMap solves a projective map from them, and
 * Apply sends the start positions through it. Keys are written without re-interpolating, so the
 * frames between them hold old values until the single pass over all points at the end.
 */
#include "engine/roto/curve_import.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/math/matrix.h"
#include "engine/roto/curves.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

namespace {

struct TrackerPair {
  MvPoint from, to;
};

/// The eight entries h11 .. h32 of the projective map (h33 = 1) that best carries each `from` onto its `to`. With
/// fewer than four pairs, rows pin down what they can't: with three no perspective, with two a pure shift on top of
/// that (from the mean motion), with one a pure shift.
std::array<double, 8> FitMap(const std::vector<TrackerPair>& pairs) {
  const int n = int(pairs.size());
  Matrix a(std::max(8, 2 * n), 8), b(std::max(8, 2 * n), 1);
  int row = 0;
  for (const TrackerPair& p : pairs) {
    const double x = p.from.x, y = p.from.y, u = p.to.x, v = p.to.y;
    // Multiplying u = (h11 x + h12 y + h13) / (h31 x + h32 y + 1) out by its denominator gives a
    // row that is linear in the entries; v gives the second row.
    const double first[8] = {x, y, 1, 0, 0, 0, -u * x, -u * y}, second[8] = {0, 0, 0, x, y, 1, -v * x, -v * y};
    for (int k = 0; k < 8; ++k) a(row, k) = first[k], a(row + 1, k) = second[k];
    b(row, 0) = u, b(row + 1, 0) = v;
    row += 2;
  }
  // Adds the equation entry = value, as long as a row is left. The pins bring one, two or three
  // pairs to exactly eight rows: 2 + 6, 4 + 4 and 6 + 2.
  auto pin = [&](int entry, double value) {
    if (row >= a.M()) return;
    a(row, entry) = 1;
    b(row++, 0) = value;
  };
  if (n <= 3) pin(6, 0), pin(7, 0);
  if (n == 2) {
    MvPoint mean{};
    for (const TrackerPair& p : pairs) mean = mean + (p.to - p.from) * 0.5;
    pin(2, mean.x), pin(5, mean.y);
  }
  if (n == 1) pin(1, 0), pin(3, 0), pin(0, 1), pin(4, 1);
  Matrix h;
  a.SvdSolve(h, b);
  std::array<double, 8> out{};
  for (int k = 0; k < 8; ++k) out[k] = h(k, 0);
  return out;
}

MvPoint Apply(const std::array<double, 8>& h, const MvPoint& p) {
  const double w = h[6] * p.x + h[7] * p.y + 1;
  return {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
}

}  // namespace

int RoughImportCurve(MrvI& scene, const RoughImportOptions& options) {
  const int curve = options.curve, camera = Db(scene).GetOr(-1, CURVE, curve, CURVE_OBJ);
  const int shot = camera < 0 ? -1 : Objects(scene).GetObjShot(camera);
  // A step of 0 would never leave the loop below.
  if (shot < 0 || options.step == 0) return -1;
  const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot), s = options.startFrame;
  const int points = CurvePointCount(scene, curve);
  std::vector<MvPoint> start(points);
  for (int i = 0; i < points; ++i) start[i] = GetCurvePoint(scene, curve, i, s);
  std::vector<int> trackers;
  for (const int tracker : Db(scene).List<int>(OBJECT, camera, OBJ_TRACKERS))
    if (Trackers(scene).IsTkSelected(tracker)) trackers.push_back(tracker);
  int reached = -1;
  for (int c = s;;) {
    int m = c + options.step;
    // The last step is cut short so that the shot's end gets a key too: from 95 with step 10 and
    // last frame 100, m is 100. The next round starts at the end and breaks.
    if (options.step > 0 && c < last && m > last) m = last;
    if (options.step < 0 && c > first && m < first) m = first;
    if (m < first || m > last) break;
    bool keyed = false;
    // Looks at the frames after c up to and including m. Frame c is left out, since from the
    // second round on it holds the key just written.
    for (int f = c; f != m && !keyed;) {
      f += options.step > 0 ? 1 : -1;
      keyed = IsCurveKeyed(scene, curve, -1, f);
    }
    if (keyed) {
      reached = m;
      break;
    }
    std::vector<TrackerPair> pairs;
    for (const int tracker : trackers) {
      MvPoint from, to;
      if ((Trackers(scene).GetTkPos(tracker, s, from) & TK_VALID) &&
          (Trackers(scene).GetTkPos(tracker, m, to) & TK_VALID))
        pairs.push_back({from, to});
    }
    if (int(pairs.size()) < std::max(1, options.minTrackers)) {
      reached = m;
      break;
    }
    const std::array<double, 8> map = FitMap(pairs);
    for (int i = 0; i < points; ++i) SetCurvePointKey(scene, curve, i, m, Apply(map, start[i]));
    reached = c = m;
  }
  InterpolateCurvePoint(scene, curve, -1);
  return reached;
}
