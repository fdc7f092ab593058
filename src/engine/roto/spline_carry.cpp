// Roto splines carried with a change of their shot's images.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/roto/splines.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

// Splines hold x in units of the image's height (x runs to the aspect, y to 1); trackers run to 1 on both axes.
MvPoint FromSpline(const MvPoint& point, double aspect) { return {point.x / aspect, point.y}; }
MvPoint ToSpline(const MvPoint& point, double aspect) { return {point.x * aspect, point.y}; }

/// A spline whose every vertex lies on the frame's edge, as the whole-frame layer a new shot starts with: it stays
/// around the frame.
bool AroundTheFrame(const MrvI& scene, int spline, int frame) {
  constexpr double kEdge = 0.99;
  const double aspect = GetSplineAspect(scene, spline);
  for (int vertex = kFirstOutlineVertex; vertex < SplineVertexCount(scene, spline); ++vertex) {
    const MvPoint p = FromSpline(GetSplineVertex(scene, spline, vertex, frame), aspect);
    if (std::abs(p.x) < kEdge || std::abs(p.y) < kEdge) return false;
  }
  return true;
}

/// The shot's roto splines that are drawn on its images.
std::vector<int> ShotImageSplinesOf(const MrvI& scene, int shot) {
  std::vector<int> splines;
  const int first = std::max(Shots(scene).GetShotStart(shot), 0);
  for (int i = 0; i < Db(scene).CountOrZero(SHOT, shot, SHOT_SPLINES); ++i) {
    const int spline = Shots(scene).GetShotSpline(shot, i);
    if (spline >= 0 && Db(scene).GetOr(0, SPLINE, spline, SPLINE_KIND) == 0 && SplineVertexCount(scene, spline) > 0 &&
        !AroundTheFrame(scene, spline, first))
      splines.push_back(spline);
  }
  return splines;
}

}  // namespace

int CountShotImageSplines(const MrvI& scene, int shot) { return int(ShotImageSplinesOf(scene, shot).size()); }

void CarryShotSplines(MrvI& scene, int shot, const ImageMove& move) {
  const int first = std::max(Shots(scene).GetShotStart(shot), 0), last = Shots(scene).GetShotEnd(shot);
  const std::vector<int> splines = ShotImageSplinesOf(scene, shot);
  if (splines.empty()) return;
  std::vector<PointMove> moves;
  for (int frame = first; frame <= last; ++frame) moves.push_back(move(frame));
  for (const int spline : splines) {
    const int locked = Db(scene).GetOr(0, SPLINE, spline, SPLINE_LOCK);
    if (locked) Db(scene).Put(0, SPLINE, spline, SPLINE_LOCK);
    // The keys move; the frames between them follow as the track is interpolated again.
    const double aspect = GetSplineAspect(scene, spline);
    for (int vertex = 0; vertex < SplineVertexCount(scene, spline); ++vertex) {
      for (int frame = first; frame <= last; ++frame) {
        if (!IsVertexKeyed(scene, spline, vertex, frame)) continue;
        if (const auto moved =
                moves[size_t(frame - first)](FromSpline(GetSplineVertex(scene, spline, vertex, frame), aspect)))
          SetSplineVertex(scene, spline, vertex, frame, ToSpline(*moved, aspect), false);
      }
      RecalcVertexTrack(scene, spline, vertex);
    }
    if (locked) Db(scene).Put(locked, SPLINE, spline, SPLINE_LOCK);
  }
}
