// The refine block of the roto chain: existing roto shapes fitted by gradient descent to each object's own mask, to
// the union of those masks, or to a bound matte. The losses and gradients come from four model graphs run on the
// backend; the host side reads the objects, samples the target once per run, keeps the keys and their Adam states
// and maps per-frame gradients back onto the keys.
//
// Coordinates: object-local control points as in the shapes document; sample points in crop coordinates (image
// pixels minus the crop's top-left corner), at pixel centres. Matrices are row-major float vectors.
#pragma once

#include "neural/kit/roto/mask_geom.h"
#include "neural/kit/roto/roto_common.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ML {
class ModelContext;
class BackendModel;
class BackendTensor;
}  // namespace ML

namespace RotoPipeline {

/// One roto object under refinement: its keys resampled onto the render range (T frames), the Catmull-Rom weights
/// that spread them over every frame and the dense per-frame values that follow. Movable, never copied.
struct RefineObject {
  RefineObject() = default;
  RefineObject(RefineObject&&) = default;
  RefineObject& operator=(RefineObject&&) = default;
  RefineObject(const RefineObject&) = delete;
  RefineObject& operator=(const RefineObject&) = delete;

  std::string name;
  int32_t firstFrame = 0;
  int32_t numFrames = 0;
  int32_t numCtrlPts = 0;
  std::vector<float> shapeKeyPos;    ///< S frames relative to firstFrame, ascending
  std::vector<float> motionKeyPos;   ///< K frames relative to firstFrame, ascending
  std::vector<float> shapeWeights;   ///< T x S
  std::vector<float> motionWeights;  ///< T x K
  std::vector<float> shapeKeys;      ///< S x 2N, x0 y0 x1 y1 ...; fitted
  std::vector<float> keyCenterX, keyCenterY, keyAngle, keyScaleAlong, keyScalePerp;  ///< K each; fitted
  std::vector<uint8_t> shapeKeyLocked;
  std::vector<uint8_t> motionKeyLocked;
  std::vector<float> centerX, centerY, angle, scaleAlong, scalePerp;  ///< T each, derived
  std::vector<float> denseShape;                                      ///< T x 2N, derived
  std::vector<int64_t> frameIndex;                                    ///< 0 .. T - 1
  std::vector<uint8_t> hasMask;                                       ///< T, filled by the query
  std::vector<uint8_t> ownLabels;                                     ///< T x maxSamples, only when fitting own masks
  float invScalePerp = 1;
  float shapeRadius = 0;
  float shapeRmsX = 0;
  float shapeRmsY = 0;

  /// Recomputes the dense channels and the dense shape from the keys and weights.
  void refreshDense();
};

std::optional<RefineObject> parseObject(const nlohmann::json& value, int32_t first, int32_t last);
std::vector<float> keyPositions(const std::set<int32_t>& keys, const std::set<int32_t>& locked, int32_t first,
                                int32_t count);
nlohmann::json objectToJson(const RefineObject& object);
std::string padInt(int32_t value, int32_t width);

struct FrameMasks {
  std::map<std::string, Mask> byName;
};

struct FrameTarget {
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  bool nonEmpty = false;
};

struct FrameSamples {
  std::vector<float> points;  ///< x, y per sample, crop coordinates
  std::vector<uint8_t> labels;
};

struct FrameBatch {
  int32_t begin = 0;
  int32_t end = 0;  ///< exclusive
};

/// The sample points of one refine run, packed into T rows of P slots.
struct RefineQuery {
  int32_t cropX0 = 0, cropY0 = 0, cropX1 = 0, cropY1 = 0;
  int32_t stride = 1;
  int32_t numFrames = 0;
  int32_t maxSamples = 1;
  std::vector<float> points;      ///< T x P x 2
  std::vector<uint8_t> labels;    ///< T x P
  std::vector<uint16_t> weights;  ///< T x P, half precision: 1 in a filled slot
  std::vector<int32_t> sampleCounts;
  float totalSamples = 1;
};

std::vector<FrameMasks> readRude3VMasks(const RenderState& state, const std::vector<std::string>& names);
RefineQuery buildQuery(const RenderState& state, std::vector<RefineObject>& objects,
                       const std::vector<FrameMasks>& masks, const std::vector<std::string>& names);
FrameTarget targetFromMasks(const FrameMasks& masks, const std::vector<std::string>& names, int32_t x0, int32_t y0,
                            int32_t width, int32_t height);
FrameSamples uniformSamples(const FrameTarget& target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t stride);
FrameSamples adaptiveSamples(const FrameTarget& target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float range1,
                             int32_t stride1, float range2, int32_t stride2, int32_t stride3);
std::vector<uint8_t> boundaryOf(const std::vector<uint8_t>& grid, int32_t width, int32_t height);
void squaredEDT(const std::vector<uint8_t>& grid, int32_t width, int32_t height, std::vector<float>& out);
std::vector<FrameBatch> planBatches(int32_t count, int32_t batchSize);

using TensorRef = std::shared_ptr<ML::BackendTensor>;

/// The optimiser state of one parameter vector.
struct AdamState {
  float learningRate = 0;
  int32_t step = 0;
  std::vector<float> m;
  std::vector<float> v;
};

/// One Adam step with bias correction; entries whose lock flag is set keep their value and moments. `lockOf(e)`
/// says whether entry e is locked.
template <class LockOf>
void adamUpdate(std::vector<float>& params, const std::vector<float>& grad, AdamState& state, LockOf&& lockOf);

/// A tensor set holds references into one run's storage and the optimiser states that go with them: it is moved,
/// never copied, so that no second owner shares the tensors or carries on a copy of the states.
struct MoveOnlyTensors {
  MoveOnlyTensors() = default;
  MoveOnlyTensors(MoveOnlyTensors&&) noexcept = default;
  MoveOnlyTensors& operator=(MoveOnlyTensors&&) noexcept = default;
  MoveOnlyTensors(const MoveOnlyTensors&) = delete;
  MoveOnlyTensors& operator=(const MoveOnlyTensors&) = delete;
};

struct SharedTensors : MoveOnlyTensors {
  TensorRef points, labels, weights, unionA, unionB, zeros, unionGrad, cropOrigin, totalSamples, sharpness,
      neighborWeight, lossNorm, stiffWeight, motionWeight, smoothWeight, numObjects, extLoss, one, noOwnLabels;
};

struct ObjectTensors : MoveOnlyTensors {
  TensorRef curveBasis, shapeWeights, invScalePerp, shapeRadius, shapeRmsX, shapeRmsY, shapeKeys, centerX, centerY,
      angle, scaleAlong, scalePerp, shapeKeysGrad, shapeKeysRegGrad, centerXRegGrad, centerYRegGrad, angleRegGrad,
      scaleAlongRegGrad, scalePerpRegGrad, ownLoss, stiffLoss, motionLoss, smoothLoss, batchShapeWeights, batchCenterX,
      batchCenterY, batchAngle, batchScaleAlong, batchScalePerp, batchOwnLabels, batchHasMask, batchFrameRow,
      batchCenterXGrad, batchCenterYGrad, batchAngleGrad, batchScaleAlongGrad, batchScalePerpGrad;
  AdamState shapeAdam, centerXAdam, centerYAdam, angleAdam, scaleAlongAdam, scalePerpAdam;
};

struct SharedBatch : MoveOnlyTensors {
  TensorRef points, labels, weights, unionA, unionB, unionGrad, zeros;
};

struct ObjectBatch : MoveOnlyTensors {
  int32_t begin = 0;
  int32_t end = 0;
  TensorRef shapeWeights, centerX, centerY, angle, scaleAlong, scalePerp, ownLabels, hasMask, frameRow, centerXGrad,
      centerYGrad, angleGrad, scaleAlongGrad, scalePerpGrad;
};

/// The four graphs of one refine run, loaded from "roto/<name>" in the model folders.
struct RefineGraphs {
  RefineGraphs(const std::shared_ptr<ML::ModelContext>& context, bool unionMode);
  std::shared_ptr<ML::BackendModel> chunkGrad, regGrad, unionForward, extReduce;
};

class RefineJob {
 public:
  explicit RefineJob(std::shared_ptr<ML::ModelContext> context) : context_(std::move(context)) {}

  /// The whole block: returns the refined shapes document.
  nlohmann::json run(RenderState& state);

  static std::vector<RefineObject> parseInputShapes(const RenderState& state);
  SharedTensors makeSharedTensors(const RenderState& state, const RefineQuery& query, float lossNorm,
                                  int32_t numObjects, int32_t maxBatch);
  ObjectTensors makeObjectTensors(const RefineObject& object, int32_t curveSamples, float learningRate,
                                  const RenderState& state, int32_t maxBatch, bool unionMode);
  static SharedBatch makeSharedBatch(const SharedTensors& shared, const RefineQuery& query, FrameBatch batch);
  static ObjectBatch makeObjectBatch(const ObjectTensors& tensors, const RefineObject& object, FrameBatch batch,
                                     int32_t maxSamples, std::vector<int64_t>& scratch);
  static void runUnionPass(const RefineGraphs& graphs, const SharedTensors& shared, const SharedBatch& batch,
                           const std::vector<RefineObject>& objects, std::vector<ObjectTensors>& objectTensors,
                           std::vector<ObjectBatch>& objectBatches);
  static void runChunkGrad(const RefineGraphs& graphs, const SharedTensors& shared, const SharedBatch& batch,
                           ObjectTensors& objectTensors, ObjectBatch& objectBatch, bool unionMode);

 private:
  std::shared_ptr<ML::ModelContext> context_;
};

nlohmann::json refineRun(const std::shared_ptr<ML::ModelContext>& context, RenderState& state);

template <class LockOf>
void adamUpdate(std::vector<float>& params, const std::vector<float>& grad, AdamState& state, LockOf&& lockOf) {
  constexpr float kBeta1 = 0.9f, kBeta2 = 0.999f;
  constexpr float kOneMinusBeta1 = 1.0f - kBeta1, kOneMinusBeta2 = 1.0f - kBeta2;
  ++state.step;
  const float b1 = std::pow(kBeta1, static_cast<float>(state.step));
  const float b2 = std::pow(kBeta2, static_cast<float>(state.step));
  const float a = state.learningRate / (1.0f - b1);
  const float c = 1.0f / std::sqrt(1.0f - b2);
  for (size_t e = 0; e < params.size(); ++e) {
    if (lockOf(e)) continue;
    state.m[e] = kBeta1 * state.m[e] + kOneMinusBeta1 * grad[e];
    state.v[e] = kBeta2 * state.v[e] + (kOneMinusBeta2 * grad[e]) * grad[e];
    params[e] = params[e] - (state.m[e] * a) / (std::sqrt(state.v[e]) * c + 1e-8f);
  }
}

}  // namespace RotoPipeline
