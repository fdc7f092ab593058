// Control points removed from overlapping roto objects while the union of all of them keeps its outline: a removal is
// accepted when, on every frame, the union stays within a pixel tolerance of the union before the first removal, even
// where the object's own outline moves by more. Unions are judged on row-span rasters of the screen outlines.
#pragma once

#include "neural/kit/roto/dense_track.h"
#include "neural/kit/roto/row_spans.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace RotoPipeline {

struct UnionReduceObject {
  DenseTrack* track = nullptr;  ///< not owned; its control points are removed in place
  std::vector<std::vector<Vec2>> screenPolys;
  std::vector<RowSpans> spans;  ///< crossing rows of each frame's screen polygon
  int32_t removedViaUnion = 0;  ///< removals that moved the object's own outline beyond the tolerance

  /// Recomputes every frame's screen polygon and raster from the track.
  void rebuild();
};

struct UnionScratch {
  std::vector<Vec2> oldWindow, newWindow, newPiece;
  std::vector<Crossing> crossings;
  std::vector<float> rowValues;
  IntervalRow coverRow, unionRow, newRow, othersRow, erodedOthersRow, changedRow, innerRow, outerRow;
};

/// Returns false when `cancel` said so; removals made by then stay.
bool reduceCtrlPtsUnion(std::vector<UnionReduceObject>& objects, float tolerancePx, float maxMovePx, int32_t minCtrlPts,
                        const std::function<bool()>& cancel);
/// The squared screen distance by which the closed b-spline of `ctrlPts` moves when point `index` is removed.
float ctrlPtRemovalMove2(const std::vector<Vec2>& ctrlPts, float scaleAlong, float scalePerp, int32_t index,
                         std::vector<Vec2>& oldWindow, std::vector<Vec2>& newWindow);
/// The points to remove in one pass, cheapest first: none whose cost is above `limit` (or not a number), none within
/// eight places of another chosen one, and never so many that fewer than `minPts` would remain.
std::vector<int32_t> chooseSpacedRemovals(const std::vector<float>& cost, float limit, int32_t minPts);
/// Removes the points of the given indices from every frame's control polygon.
void removeCtrlPts(DenseTrack& track, std::vector<int32_t> chosen);
bool unionRemovalOk(const UnionReduceObject& object, int32_t frame, int32_t index, const RowSpans& others,
                    const RowSpans& erodedOthers, const RowSpans& inner, const RowSpans& outer, UnionScratch& scratch);

}  // namespace RotoPipeline
