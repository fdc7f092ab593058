// The two-view search shared by the automatic and tripod seeds: candidate geometries of a second view, refined one by
// one in parallel.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/estimate/auto_estimate.h"

/// The ideal image points of the trackers seen on both views. Camera A sits at the origin looking down -Z; B at a
/// unit travel T from it, seeing X at M (X - T) with M = Ry(rotY) Rx(rotX) Rz(rotZ).
struct EstimContext {
  std::vector<MvPoint> first, second;  ///< for a 360 lens the image points themselves
  std::vector<uint8_t> far;
  std::vector<int> trackers;      ///< their indices in the object's list
  bool zoom = false;              ///< the focal value may differ between the views
  bool headingConvention = true;  ///< T = (cos h cos e, sin e, sin h cos e), else (cos h cos e, sin h cos e, sin e)
  bool vr360 = false;
  double aspect = 1;
};

/// The RMS image error of a candidate, in half image widths; `points` receives the triangulated trackers.
double EvaluateConfig(const EstimContext& context, const EstimConfig& candidate, std::vector<Vector>& points);

struct Range {
  double start, end, step;  ///< degrees
};

/// The rotation alone first; then, when that fits well, the direction with it.
void OptimiseConfig(const EstimContext& problem, EstimConfig& candidate);
/// The best of the candidates; `aborted` when the model's stop request cut the search short.
EstimConfig SearchConfigs(const EstimContext& problem, const std::vector<EstimConfig>& candidates,
                          const CrankModel& model, bool& aborted);
std::vector<EstimConfig> CandidateGrid(const Range& headings, const Range& elevations,
                                       const std::vector<double>& fields, double zoom);
void SearchRanges(DirectionHint hint, bool sure, bool vr360, Range& headings, Range& elevations);
/// Seeds the trackers from the points, setting back the least reliable: those nearly in line with the travel and
/// those too far away.
void SeedFromPoints(CrankObject& object, const EstimContext& problem, const EstimConfig& best,
                    const std::vector<Vector>& points);
/// The identity pose at the seed frame, which becomes valid.
void SeedPoseAt(CrankObject& object, int frame);
