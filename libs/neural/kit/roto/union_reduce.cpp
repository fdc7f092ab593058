/*
 * Removes control points from each object in turn while the union of all objects stays inside
 * bands fixed at the start. reduceCtrlPtsUnion scores every point of an object by
 * ctrlPtRemovalMove2, rejects those that unionRemovalOk finds to break the union on some frame,
 * and lets chooseSpacedRemovals pick a batch. After each batch rebuild has to refresh the object's
 * polygons and spans, since the checks of the other objects read them. Passes repeat until none
 * changes anything or the pass limit is reached.
 */
#include "neural/kit/roto/union_reduce.h"

#include "neural/kit/roto/parallel_for.h"
#include "neural/kit/roto/spline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace RotoPipeline {

namespace {

constexpr int32_t kPassLimit = 25;
// Removals chosen in one visit lie more than this many places apart, so that the spans each changes never overlap.
constexpr int32_t kMinSpacing = 8;

// Intervals no longer than the tolerance are ignored, which also drops the zero-length ones that
// cancelled crossings leave behind.
bool longer(float lo, float hi) { return hi - lo > kSpanTolerance; }

/// Whether (lo, hi) is covered by the sorted disjoint list.
bool covered(float lo, float hi, const IntervalRow& list) {
  for (const auto& [a, b] : list)
    if (b >= lo + kSpanTolerance) return a <= lo + kSpanTolerance && b >= hi - kSpanTolerance;
  return false;
}

int32_t wrap(int32_t value, int32_t modulus) { return ((value % modulus) + modulus) % modulus; }

}  // namespace

std::vector<int32_t> chooseSpacedRemovals(const std::vector<float>& cost, float limit, int32_t minPts) {
  const int32_t n = static_cast<int32_t>(cost.size());
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  // Sorting indices instead of costs keeps each point's place in the polygon, which the spacing
  // test needs.
  std::sort(order.begin(), order.end(), [&cost](int32_t a, int32_t b) { return cost[a] < cost[b]; });
  std::vector<int32_t> chosen;
  for (int32_t i : order) {
    // Negated so that a cost that is not a number ends the loop too. Costs ascend, so nothing
    // after the first one over the limit can pass.
    if (!(cost[i] <= limit)) break;
    // Counts the points left after the removals so far: with n = 20 and minPts = 18 the loop ends
    // once two are chosen.
    if (minPts >= n - static_cast<int32_t>(chosen.size())) break;
    const bool near = std::any_of(chosen.begin(), chosen.end(), [&](int32_t c) {
      const int32_t d = std::abs(i - c);
      // The polygon is closed, so distance is taken the short way round: for n = 20, the places 1
      // and 18 are 3 apart, not 17. With 17 points or fewer no two places are more than 8 apart,
      // so one visit removes at most one point.
      return std::min(d, n - d) <= kMinSpacing;
    });
    if (!near) chosen.push_back(i);
  }
  return chosen;
}

// Erases from the highest index down so that the lower ones stay valid: taking 3 before 12 would
// shift point 12 to 11. Every frame loses the same indices, which keeps point i the same point on
// all frames.
void removeCtrlPts(DenseTrack& track, std::vector<int32_t> chosen) {
  std::sort(chosen.begin(), chosen.end());
  for (auto& points : track.ctrlPts)
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) points.erase(points.begin() + *it);
}

void UnionReduceObject::rebuild() {
  const int32_t frames = track->numFrames;
  screenPolys.resize(static_cast<size_t>(frames));
  spans.resize(static_cast<size_t>(frames));
  // Both lists get their size beforehand, so each parallel call writes only the slots of its own
  // frame.
  parallelFor(frames, [this](int f) {
    screenPolygon(track->ctrlPts[f], track->transforms[f], screenPolys[f]);
    spans[f] = polygonRowSpans(screenPolys[f]);
  });
}

// Samples both curves near point c and takes the larger of the two farthest-to-nearest distances,
// one in each direction. Either direction alone could miss a bulge that only one of the curves
// has.
float ctrlPtRemovalMove2(const std::vector<Vec2>& p, float sa, float sp, int32_t c, std::vector<Vec2>& oldWindow,
                         std::vector<Vec2>& newWindow) {
  const int32_t n = static_cast<int32_t>(p.size());
  oldWindow.resize(97);
  newWindow.resize(97);
  for (int32_t s = 0; s < 97; ++s) {
    const int32_t delta = s - 48;
    oldWindow[s] = bsplineAt(p, n, c + delta / 12.0, -1);
    // Beyond the removed point the remaining ones move down one index, so the second half of the
    // window is shifted by one whole span. At s = 84 the old curve is read at c + 3 and the new
    // one at c + 2, which is the same place.
    newWindow[s] = bsplineAt(p, n - 1, s < 48 ? c + delta / 12.0 : c + (delta - 12) / 12.0, c);
  }
  auto distance2 = [sa, sp](Vec2 u, Vec2 v) {
    const float dx = (u.x - v.x) * sa, dy = (u.y - v.y) * sp;
    return dx * dx + dy * dy;
  };
  auto farthest = [&distance2](const std::vector<Vec2>& from, const std::vector<Vec2>& to) {
    float worst = 0;
    // Point c shapes the curve from c - 2 to c + 2, samples 24 to 72. The test covers one span
    // more on each side, and the targets reach a further span, so that nearest points are not cut
    // off at the window's end.
    for (int32_t s = 12; s <= 84; ++s) {
      float best = std::numeric_limits<float>::infinity();
      for (const Vec2& q : to) best = std::min(best, distance2(from[s], q));
      worst = std::max(worst, best);
    }
    return worst;
  };
  return std::max(farthest(oldWindow, newWindow), farthest(newWindow, oldWindow));
}

// Tests one removal on one frame, row by row, and only inside the part of each row that the
// removal changes; elsewhere the union stays as it is. The scratch lists are cleared or
// overwritten before use, so one scratch can serve many calls but not two at once.
bool unionRemovalOk(const UnionReduceObject& object, int32_t frame, int32_t i, const RowSpans& others,
                    const RowSpans& erodedOthers, const RowSpans& inner, const RowSpans& outer, UnionScratch& s) {
  const std::vector<Vec2>& ctrl = object.track->ctrlPts[frame];
  const ObjectTransform& transform = object.track->transforms[frame];
  // The screen polygon is read as 12 samples per control point. Point i shapes the curve from i -
  // 2 to i + 2, so its piece starts at sample 12 i - 24, which may be negative and is wrapped.
  const int32_t n = static_cast<int32_t>(ctrl.size()), m = 12 * n, b = 12 * i - 24;
  const std::vector<Vec2>& polygon = object.screenPolys[frame];
  s.crossings.clear();
  // The four spans that point i shapes, and the three of the reduced outline between the same end points: together
  // they enclose the region the removal changes.
  for (int32_t k = 0; k < 48; ++k) edgeRowCrossings(polygon[wrap(b + k, m)], polygon[wrap(b + k + 1, m)], s.crossings);
  s.newPiece.resize(37);
  for (int32_t j = 0; j <= 36; ++j)
    s.newPiece[j] = toScreen(bsplineAt(ctrl, n - 1, wrap(b + j, 12 * (n - 1)) / 12.0, i), transform);
  for (int32_t j = 0; j < 36; ++j) edgeRowCrossings(s.newPiece[j], s.newPiece[j + 1], s.crossings);
  // With no raster row crossed by either piece, the removal changes nothing that the spans can
  // show.
  if (s.crossings.empty()) return true;
  // Sorting groups the crossings by row and orders them along it, so consecutive pairs enclose
  // what lies between the old and the new piece.
  std::sort(s.crossings.begin(), s.crossings.end());

  for (size_t start = 0; start < s.crossings.size();) {
    const int32_t y = s.crossings[start].first;
    size_t end = start;
    while (end < s.crossings.size() && s.crossings[end].first == y) ++end;
    s.changedRow.clear();
    for (size_t k = start; k + 1 < end; k += 2)
      s.changedRow.emplace_back(s.crossings[k].second, s.crossings[k + 1].second);
    const size_t rowBegin = start;
    start = end;
    if (s.changedRow.empty()) continue;

    s.erodedOthersRow.clear();
    appendRowPairs(erodedOthers, y, s.erodedOthersRow);
    // Changes that lie under the other objects, even after these were shrunk by a pixel, cannot
    // reach the union's outline, so the costlier row tests are skipped.
    const bool hidden = std::all_of(s.changedRow.begin(), s.changedRow.end(), [&](const Interval& d) {
      return !longer(d.first, d.second) || covered(d.first, d.second, s.erodedOthersRow);
    });
    if (hidden) continue;

    // The crossings of the old piece are in the object's row already and come again here, so they cancel.
    s.rowValues.clear();
    const auto [own, ownEnd] = object.spans[frame].row(y);
    s.rowValues.insert(s.rowValues.end(), own, ownEnd);
    for (size_t k = rowBegin; k < end; ++k) s.rowValues.push_back(s.crossings[k].second);
    std::sort(s.rowValues.begin(), s.rowValues.end());
    s.newRow.clear();
    // Pairing gives the object's row after the removal. If it spans 10 to 20 and the right edge
    // moves to 17, the values 10, 17, 20, 20 pair to 10-17 and an empty 20-20.
    for (size_t k = 0; k + 1 < s.rowValues.size(); k += 2) s.newRow.emplace_back(s.rowValues[k], s.rowValues[k + 1]);

    // The dent test counts the other objects in their shrunk form, the bump test below in full, so
    // each test uses the stricter of the two.
    s.coverRow = s.newRow;
    s.coverRow.insert(s.coverRow.end(), s.erodedOthersRow.begin(), s.erodedOthersRow.end());
    sortAndMerge(s.coverRow);
    s.othersRow.clear();
    appendRowPairs(others, y, s.othersRow);
    s.unionRow = s.newRow;
    s.unionRow.insert(s.unionRow.end(), s.othersRow.begin(), s.othersRow.end());
    sortAndMerge(s.unionRow);
    s.innerRow.clear();
    appendRowPairs(inner, y, s.innerRow);
    s.outerRow.clear();
    appendRowPairs(outer, y, s.outerRow);

    for (const auto& [dlo, dhi] : s.changedRow) {
      // No dent deeper than the tolerance: the shrunk starting union stays covered.
      for (const auto& [ulo, uhi] : s.innerRow) {
        const float lo = std::max(dlo, ulo), hi = std::min(dhi, uhi);
        if (longer(lo, hi) && !covered(lo, hi, s.coverRow)) return false;
      }
      // No bump higher than the tolerance: the new union stays inside the grown starting union.
      for (const auto& [vlo, vhi] : s.unionRow) {
        const float lo = std::max(dlo, vlo), hi = std::min(dhi, vhi);
        if (longer(lo, hi) && !covered(lo, hi, s.outerRow)) return false;
      }
    }
  }
  return true;
}

// All objects need the same number of frames, as the first one's count is used for every track.
bool reduceCtrlPtsUnion(std::vector<UnionReduceObject>& objects, float tolerancePx, float maxMovePx, int32_t minCtrlPts,
                        const std::function<bool()>& cancel) {
  if (objects.empty()) return true;
  const int32_t frames = objects.front().track->numFrames;
  const float tolerance2 = tolerancePx * tolerancePx, maxMove2 = maxMovePx * maxMovePx;
  for (auto& object : objects) object.rebuild();

  // The bands of the starting union stay fixed for the whole call, so removals cannot drift from it step by step.
  std::vector<RowSpans> inner(static_cast<size_t>(frames)), outer(static_cast<size_t>(frames));
  parallelFor(frames, [&](int f) {
    std::vector<const RowSpans*> all;
    for (const auto& object : objects) all.push_back(&object.spans[f]);
    unionBands(fillInteriorGaps(unionRowSpans(all)), tolerancePx, inner[f], outer[f]);
  });

  std::vector<uint8_t> done(objects.size(), 0);
  std::vector<RowSpans> others(static_cast<size_t>(frames)), erodedOthers(static_cast<size_t>(frames));
  for (int32_t pass = 0; pass < kPassLimit; ++pass) {
    bool changed = false;
    for (size_t p = 0; p < objects.size(); ++p) {
      if (done[p]) continue;
      if (cancel && cancel()) return false;
      UnionReduceObject& object = objects[p];
      const int32_t n = static_cast<int32_t>(object.track->ctrlPts.empty() ? 0 : object.track->ctrlPts[0].size());
      // A removal needs at least five points, so that four remain for a cubic span.
      if (!(n > minCtrlPts && n >= 5)) {
        done[p] = 1;
        continue;
      }
      // Built anew at each visit, because objects visited earlier in this pass may have lost
      // points.
      parallelFor(frames, [&](int f) {
        std::vector<const RowSpans*> rest;
        for (size_t q = 0; q < objects.size(); ++q)
          if (q != p) rest.push_back(&objects[q].spans[f]);
        others[f] = unionRowSpans(rest);
        erodedOthers[f] = erodeRowSpans(others[f], 1.0f);
      });
      // Infinity marks a rejected point: the early returns below leave it in place, and it fails
      // the limit passed to chooseSpacedRemovals.
      std::vector<float> cost(static_cast<size_t>(n), std::numeric_limits<float>::infinity());
      // Bytes and not vector<bool>, whose packed bits could not be written from parallel calls
      // without a race.
      std::vector<uint8_t> beyond(static_cast<size_t>(n), 0);
      parallelFor(n, [&](int i) {
        UnionScratch scratch;
        float worst = 0;
        for (int32_t f = 0; f < frames; ++f) {
          const float move =
              ctrlPtRemovalMove2(object.track->ctrlPts[f], object.track->transforms[f].scaleAlong,
                                 object.track->transforms[f].scalePerp, i, scratch.oldWindow, scratch.newWindow);
          // A maxMovePx of zero or less switches this limit off, leaving the union test alone to
          // decide.
          if (maxMovePx > 0 && move > maxMove2) return;
          if (!unionRemovalOk(object, f, i, others[f], erodedOthers[f], inner[f], outer[f], scratch)) return;
          worst = std::max(move, worst);
        }
        // The cost is the worst move over all frames, in pixels. With a tolerance of 1, a worst
        // squared move of 2.25 costs 1.5 and counts as beyond.
        cost[i] = std::sqrt(worst);
        beyond[i] = worst > tolerance2 ? 1 : 0;
      });
      const std::vector<int32_t> chosen = chooseSpacedRemovals(cost, std::numeric_limits<float>::max(), minCtrlPts);
      if (chosen.empty()) {
        // An object without an acceptable removal is not tried again in this call, even if others
        // change later.
        done[p] = 1;
        continue;
      }
      for (int32_t i : chosen) object.removedViaUnion += beyond[i];
      removeCtrlPts(*object.track, chosen);
      object.rebuild();
      changed = true;
    }
    if (!changed) break;
  }
  return true;
}

}  // namespace RotoPipeline
