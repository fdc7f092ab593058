// The simplify block: control points removed while no frame's outline moves by more than a screen tolerance (per
// object, or for all objects together keeping their union), then shape and motion keyframes re-chosen on the reduced
// dense track within their own tolerances, and each object's keys rebuilt from the dense track.
#include "neural/kit/roto/simplify.h"
#include "neural/kit/log.h"
#include "neural/kit/roto/object_shapes.h"
#include "neural/kit/roto/roto_common.h"
#include "neural/kit/roto/shape_ops.h"
#include "neural/kit/roto/union_reduce.h"

#include <cmath>
#include <limits>
#include <set>

namespace RotoPipeline {

using nlohmann::json;

namespace {

// Upper bound on removal passes; the loop ends earlier once a pass finds nothing to remove.
constexpr int32_t kPassLimit = 25;

/// One object's share of a run: the render range, the same for every object, and the object's dense track over it
/// when the range holds frames. The reductions change the track's per-frame control polygons in place.
struct Work {
  // The defaults describe an empty range, with last below first, in line with inRange being false.
  int32_t first = 0, last = -1;
  bool inRange = false;
  DenseTrack dense;
};

// Returns sorted offsets from first, without duplicates. For the range 10 to 30, keys at 9.6,
// 10.4, 15 and 31 give 0 and 5: the first two both round to 10, and 31 falls outside.
std::vector<int32_t> keyframePositionsInRange(const std::vector<float>& frames, int32_t first, int32_t last) {
  std::set<int32_t> positions;
  for (float frame : frames) {
    const int32_t rounded = static_cast<int32_t>(std::round(frame));
    if (rounded >= first && rounded <= last) positions.insert(rounded - first);
  }
  return {positions.begin(), positions.end()};
}

// Merges two numberings: positions count from first, while locked holds absolute frames. With the
// range 10 to 30, positions 0 and 20 and locked frames 15 and 40 give 0, 5 and 20.
std::vector<int32_t> addLockedPositions(const std::vector<int32_t>& positions, const std::set<int32_t>& locked,
                                        int32_t first, int32_t last) {
  std::set<int32_t> all(positions.begin(), positions.end());
  for (int32_t frame : locked)
    if (frame >= first && frame <= last) all.insert(frame - first);
  return {all.begin(), all.end()};
}

}  // namespace

// Removes points in passes and returns how many went. A point leaves every frame's polygon at
// once, so its cost is the worst move over all frames, and transforms needs an entry for each
// polygon. A tolerance of zero or less turns the reduction off.
int32_t reduceCtrlPts(std::vector<std::vector<Vec2>>& polys, const std::vector<ObjectTransform>& transforms, float tol,
                      int32_t minCtrlPts) {
  if (tol <= 0 || polys.empty()) return 0;
  const float tol2 = tol * tol;
  std::vector<Vec2> oldWindow, newWindow;
  int32_t total = 0;
  for (int32_t pass = 0; pass < kPassLimit; ++pass) {
    const int32_t n = static_cast<int32_t>(polys.front().size());
    // Outlines of four points or fewer are left alone even when minCtrlPts is 3.
    if (n <= minCtrlPts || n < 5) break;
    std::vector<float> cost(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      float worst = 0;
      // Stops at the first frame over the limit, because one such frame is enough to keep the
      // point.
      for (size_t f = 0; f < polys.size() && worst <= tol2; ++f)
        worst = std::max(worst, ctrlPtRemovalMove2(polys[f], transforms[f].scaleAlong, transforms[f].scalePerp, i,
                                                   oldWindow, newWindow));
      // The moves are squared, hence the root before the cost is compared with tol. With tol 2, a
      // worst of 2.25 costs 1.5, while 4.41 exceeds 4 and becomes infinite.
      cost[i] = worst > tol2 ? std::numeric_limits<float>::infinity() : std::sqrt(worst);
    }
    // Each cost assumes that only its own point is removed from the current outline, so the next
    // pass measures everything again.
    const std::vector<int32_t> chosen = chooseSpacedRemovals(cost, tol, minCtrlPts);
    if (chosen.empty()) break;
    DenseTrack view;
    // Lends the polygons to a temporary track without copying them. The second swap must follow
    // before polys is read again.
    view.ctrlPts.swap(polys);
    removeCtrlPts(view, chosen);
    view.ctrlPts.swap(polys);
    total += static_cast<int32_t>(chosen.size());
  }
  return total;
}

// Compares points as placed in the image, not local ones, so the tolerance is in pixels and object
// motion counts too. Series are laid out by point, then frame.
std::vector<int32_t> shapeKeyframePositions(const DenseTrack& dense, float tol, const std::vector<int32_t>& existing) {
  const size_t points = dense.ctrlPts.empty() ? 0 : dense.ctrlPts.front().size();
  std::vector<std::vector<Vec2>> series(points, std::vector<Vec2>(static_cast<size_t>(dense.numFrames)));
  for (int32_t f = 0; f < dense.numFrames; ++f)
    for (size_t j = 0; j < points; ++j) series[j][f] = dense.transforms[f].place(dense.ctrlPts[f][j]);
  return greedyReduceKeyframes(series, tol, &existing);
}

// Stands in for each placement with two points, the images of local (1, 0) and (0, 1), so shifts,
// turns and both scales all show as pixel movement. Center (100, 50), angle 0, scaleAlong 40 and
// scalePerp 20 give (140, 50) and (100, 70).
std::vector<int32_t> motionKeyframePositions(const DenseTrack& dense, float tol, const std::vector<int32_t>& existing) {
  std::vector<std::vector<Vec2>> series(2, std::vector<Vec2>(static_cast<size_t>(dense.numFrames)));
  for (int32_t f = 0; f < dense.numFrames; ++f) {
    const ObjectTransform& t = dense.transforms[f];
    const float c = std::cos(t.angle), s = std::sin(t.angle);
    series[0][f] = {t.center.x + t.scaleAlong * c, t.center.y + t.scaleAlong * s};
    series[1][f] = {t.center.x - t.scalePerp * s, t.center.y + t.scalePerp * c};
  }
  return greedyReduceKeyframes(series, tol, &existing);
}

json simplifyRun(RenderState& state) {
  const float ctrlTol = state.params.get<float>("ctrlPtTolerancePx");
  const float shapeTol = state.params.get<float>("shapeKeyframeTolerancePx");
  const float motionTol = state.params.get<float>("motionKeyframeTolerancePx");
  const int32_t minPts = std::max(3, state.params.get<int>("minCtrlPts"));
  // The union parameters are optional; without them the objects are reduced separately.
  const bool unionMode = state.params.has("ctrlPtUnion") && state.params.get<int>("ctrlPtUnion") != 0;
  const float unionMaxMove =
      state.params.has("ctrlPtUnionMaxMovePx") ? state.params.get<float>("ctrlPtUnionMaxMovePx") : 0.0f;
  RotoDoc doc = requireInputShapes(state, "simplify");
  requireBSpline(doc, "simplify");

  // Every dense track exists before any reduction starts: the union reduction compares all objects on every frame.
  std::vector<Work> works(doc.tracks.size());
  for (size_t i = 0; i < doc.tracks.size(); ++i) {
    state.checkCancelled();
    Work& work = works[i];
    work.first = state.startFrameIdx, work.last = state.endFrameIdx;
    work.inRange = work.last >= work.first;
    if (work.inRange) work.dense = densifyTrack(doc.tracks[i], work.first, work.last);
  }

  // -1 marks an object the union reduction didn't handle, and keeps the union note out of its log
  // line.
  std::vector<int32_t> unionCounts(doc.tracks.size(), -1);
  if (unionMode) {
    std::vector<UnionReduceObject> objects;
    // Maps an index in objects back to its track, since objects without frames are skipped. The
    // pointers into works stay valid because that vector isn't resized again.
    std::vector<size_t> owners;
    for (size_t i = 0; i < works.size(); ++i) {
      if (!works[i].inRange) continue;
      objects.emplace_back().track = &works[i].dense;
      owners.push_back(i);
    }
    // A false result is passed on as a cancelled render, so no partly reduced document is
    // returned.
    if (!reduceCtrlPtsUnion(objects, ctrlTol, unionMaxMove, minPts,
                            [&state] { return state.host.isRenderCancelled(state.instance); }))
      throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
    for (size_t k = 0; k < objects.size(); ++k) unionCounts[owners[k]] = objects[k].removedViaUnion;
  }

  for (size_t i = 0; i < doc.tracks.size(); ++i) {
    state.checkCancelled();
    // With an empty range the object goes to the output as it came in.
    if (!works[i].inRange) continue;
    ShapeTrack& track = doc.tracks[i];
    const int32_t first = works[i].first, last = works[i].last;
    DenseTrack& d = works[i].dense;
    const size_t oldPts = track.sCtrlPts.empty() ? 0 : track.sCtrlPts.front().size();
    const size_t oldMotion = track.mFrame.size(), oldShape = track.sFrame.size();
    // Must precede the keyframe choice, which measures the reduced polygons. In union mode they
    // have already been reduced above.
    if (!unionMode) reduceCtrlPts(d.ctrlPts, d.transforms, ctrlTol, minPts);

    std::vector<int32_t> shapePos = keyframePositionsInRange(track.sFrame, first, last);
    std::vector<int32_t> motionPos = keyframePositionsInRange(track.mFrame, first, last);
    // With one or two keys there is none between the ends to drop, so the search is skipped.
    if (shapeTol > 0 && shapePos.size() >= 3) shapePos = shapeKeyframePositions(d, shapeTol, shapePos);
    if (motionTol > 0 && motionPos.size() >= 3) motionPos = motionKeyframePositions(d, motionTol, motionPos);
    // Either list being empty is enough to fail. For the range 10 to 30, shape keys at 2 and 40
    // alone end here, before anything takes the first key of an empty list.
    if (shapePos.empty() || motionPos.empty())
      ML::Util::fail("roto/simplify: object '" + track.name + "' has no keyframes in [" + std::to_string(first) + ", " +
                     std::to_string(last) + "]");
    // The locks are read from the old keys, so this has to happen before the setters below rewrite
    // them.
    const std::set<int32_t> lockedMotion = lockedKeyFrames(track.mFrame, track.mLocked);
    const std::set<int32_t> lockedShape = lockedKeyFrames(track.sFrame, track.sLocked);
    // Puts back locked keys that the reduction may have dropped, whatever the tolerance.
    shapePos = addLockedPositions(shapePos, lockedShape, first, last);
    motionPos = addLockedPositions(motionPos, lockedMotion, first, last);

    setMotionKeysFromDense(track, d, motionPos, lockedMotion);
    setShapeKeysFromDense(track, d, shapePos, lockedShape);
    // Refreshed from the first new key so that its point count matches the reduced polygons.
    track.canonicalCtrlPts = track.sCtrlPts.front();

    std::string line = "roto/simplify[" + track.name + "]: " + std::to_string(oldPts) + " -> " +
                       std::to_string(track.sCtrlPts.front().size()) + " ctrl pts";
    if (unionCounts[i] >= 0) line += " (" + std::to_string(unionCounts[i]) + " only via union)";
    line += ", " + std::to_string(oldMotion) + " -> " + std::to_string(track.mFrame.size()) + " motion keyframes, " +
            std::to_string(oldShape) + " -> " + std::to_string(track.sFrame.size()) + " shape keyframes";
    g_log(line, ML::Logger::INFO);
  }
  return docToJson(doc);
}

}  // namespace RotoPipeline
