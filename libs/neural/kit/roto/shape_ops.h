// The shape-rewriting blocks of the roto chain and the spline-family conversions of the convert block. Every family
// passes through the closed uniform cubic b-spline: x-spline and Bezier are fitted to it by least squares over sixteen
// samples a span, and a b-spline goes to Bezier exactly.
#pragma once

#include "neural/kit/roto/dense_track.h"
#include "neural/kit/roto/shapes.h"

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <set>
#include <vector>

namespace RotoPipeline {

struct RenderState;

/// The entry checks of the shape-rewriting blocks. The shapes the chain works on: the previous block's, else the
/// host's input; fails when there are none.
RotoDoc requireInputShapes(const RenderState& state, const std::string& blockName);
/// Fails naming the first object that is not a b-spline.
void requireBSpline(const RotoDoc& doc, const std::string& blockName);

std::vector<Vec2> xsplineToBSpline(const std::vector<Vec2>& ctrl, const std::vector<float>& weights);
std::vector<Vec2> bezierToBSpline(const std::vector<Vec2>& ctrl, const std::vector<Vec2>& tanIn,
                                  const std::vector<Vec2>& tanOut);
std::vector<Vec2> bsplineToXSpline(const std::vector<Vec2>& ctrl, const std::vector<float>& weights);
void bsplineToBezier(std::vector<Vec2> ctrl, std::vector<Vec2>& points, std::vector<Vec2>& handlesIn,
                     std::vector<Vec2>& handlesOut);
const Eigen::MatrixXd& xsplineMatrix(int n, int m, const std::vector<float>& weights);
Eigen::MatrixXd sampleBezier(const std::vector<Vec2>& ctrl, const std::vector<Vec2>& tanIn,
                             const std::vector<Vec2>& tanOut, int m);

namespace XSpline {
void coeffs(int n, const std::vector<float>& weights, double x, int idx[4], double w[4]);
}

nlohmann::json convertRun(RenderState& state);

}  // namespace RotoPipeline

namespace RotoPipeline {

/// The mean on-screen length of the track's closed outline over the frames first to last.
double meanScreenPerimeter(const ShapeTrack& track, int32_t first, int32_t last);
/// The `count` closed b-spline control points that best fit the closed b-spline over `ctrl`.
std::vector<Vec2> refitCtrlPts(const std::vector<Vec2>& ctrl, int count);
nlohmann::json increaseCtrlPtsRun(RenderState& state);

}  // namespace RotoPipeline

namespace RotoPipeline {

struct DensifySpec {
  bool shape = false;
  bool motion = false;
};

/// A copy of `track` with one keyframe of each requested kind on every frame from first to last.
ShapeTrack densifiedTrack(const ShapeTrack& track, DensifySpec spec, int32_t first, int32_t last);
/// The frames of the keys whose lock flag is set, rounded to whole frames.
std::set<int32_t> lockedKeyFrames(const std::vector<float>& frames, const std::vector<uint8_t>& locked);
/// Replaces the track's motion keys by the dense placements at `positions` (frames relative to the dense track's
/// first), locked where the frame is in `locked`.
void setMotionKeysFromDense(ShapeTrack& track, const DenseTrack& dense, const std::vector<int32_t>& positions,
                            const std::set<int32_t>& locked);
/// The same for the shape keys and the dense control polygons.
void setShapeKeysFromDense(ShapeTrack& track, const DenseTrack& dense, const std::vector<int32_t>& positions,
                           const std::set<int32_t>& locked);
nlohmann::json densifyRun(RenderState& state);

}  // namespace RotoPipeline
