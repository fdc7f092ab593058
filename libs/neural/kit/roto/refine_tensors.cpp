// The refine block's backend side: its four graphs, the tensors they read and write, made once a run for the largest
// frame batch, the per-batch views and uploads, and the union and gradient passes over one batch.
#include "neural/kit/model_context.h"
#include "neural/kit/roto/refine.h"
#include "neural/kit/roto/spline.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace RotoPipeline {

using ML::DataType;

namespace {

// The upload is skipped when data is null or the shape holds no elements, so a caller can pass an
// empty vector's null pointer; a null pointer with a non-empty shape leaves the contents unset.
TensorRef makeSet(ML::ModelContext& context, std::vector<int64_t> shape, DataType type, const void* data) {
  TensorRef tensor = context.createTensor(std::move(shape), type);
  if (data && tensor->byteSize() > 0) tensor->set(data);
  return tensor;
}

// The default empty shape makes a tensor without dimensions. The pointer handed on is that of the
// parameter itself, so it is valid only until this call returns.
TensorRef makeScalar(ML::ModelContext& context, float value, std::vector<int64_t> shape = {}) {
  return makeSet(context, std::move(shape), DataType::F32, &value);
}

// Sums in double and floors the mean at 1e-6: {-2, 4} gives 3, while an empty or all-zero list
// gives 1e-6. The floor matters because makeObjectTensors multiplies learning rates by the result,
// and a zero would freeze that group.
float meanAbsFloored(const std::vector<float>& values) {
  double sum = 0;
  for (float v : values) sum += std::fabs(static_cast<double>(v));
  const double mean = sum / static_cast<double>(values.empty() ? 1 : values.size());
  // The constant stands first on purpose: std::max returns its first argument when the comparison
  // is false, so a NaN mean also ends as 1e-6.
  return static_cast<float>(std::max(1e-6, mean));
}

// Starts an optimiser with no history; count must equal the number of values it will step, since
// both vectors are sized by it.
AdamState makeAdam(float learningRate, size_t count) {
  return {learningRate, 0, std::vector<float>(count, 0.0f), std::vector<float>(count, 0.0f)};
}

}  // namespace

// The mode picks the chunk gradient graph, and runChunkGrad must later be called with the same
// unionMode, because that flag decides which tensors fill the graph's union and label inputs.
RefineGraphs::RefineGraphs(const std::shared_ptr<ML::ModelContext>& context, bool unionMode) {
  const nlohmann::json options{{"mps_keep_pool_between_runs", true}};
  chunkGrad = context->loadModel(std::string("roto/") + (unionMode ? "chunk_grad_ext" : "chunk_grad_own"), options);
  regGrad = context->loadModel("roto/reg_grad", options);
  // Outside union mode these two graphs are not loaded, so runUnionPass may be called only on
  // graphs built with unionMode true.
  if (unionMode) {
    unionForward = context->loadModel("roto/union_forward_ext", options);
    extReduce = context->loadModel("roto/ext_reduce", options);
  }
}

// Sizes each per-sample tensor for maxBatch frames of maxSamples points; makeSharedBatch then cuts
// shorter views from them. Points, labels and weights get no data here, as they are uploaded batch
// by batch.
SharedTensors RefineJob::makeSharedTensors(const RenderState& state, const RefineQuery& query, float lossNorm,
                                           int32_t numObjects, int32_t maxBatch) {
  ML::ModelContext& context = *context_;
  const int relaxTransform = state.params.get<int>("relaxTransform");
  const int64_t B = maxBatch, P = query.maxSamples;
  SharedTensors t;
  t.points = context.createTensor({B, P, 2}, DataType::F32);
  t.labels = context.createTensor({B, P}, DataType::U8);
  t.weights = context.createTensor({B, P}, DataType::F16);
  const float origin[2] = {static_cast<float>(query.cropX0), static_cast<float>(query.cropY0)};
  t.cropOrigin = makeSet(context, {2}, DataType::F32, origin);
  t.unionA = context.createTensor({B, P}, DataType::F32);
  t.unionB = context.createTensor({B, P}, DataType::F32);
  t.unionGrad = context.createTensor({B, P}, DataType::F32);
  const std::vector<float> zeros(static_cast<size_t>(B * P), 0.0f);
  // A full batch of zeros serves two ends: runUnionPass copies it to reset the union, and
  // runChunkGrad feeds it to the union inputs when there is no union mode. Nothing may write to
  // it.
  t.zeros = makeSet(context, {B, P}, DataType::F32, zeros.empty() ? nullptr : zeros.data());
  t.extLoss = context.createTensor({1}, DataType::F32);
  const uint8_t zeroByte = 0;
  // Fills the own-label input of the chunk graph in union mode, where objects carry no label
  // tensor of their own.
  t.noOwnLabels = makeSet(context, {1, 1}, DataType::U8, &zeroByte);
  t.totalSamples = makeScalar(context, query.totalSamples);
  t.one = makeScalar(context, 1.0f);
  t.sharpness = makeScalar(context, state.params.get<float>("sharpness"));
  t.neighborWeight = makeScalar(context, state.params.get<float>("neighborWeight"));
  t.lossNorm = makeScalar(context, lossNorm);
  t.stiffWeight = makeScalar(context, state.params.get<float>("stiffWeight"));
  t.motionWeight = makeScalar(context, state.params.get<float>("motionWeight"));
  // The smoothing parameter is looked up only when relaxTransform is non-zero, so a request with
  // it off does not fail if relaxTransform_smoothWeight is missing.
  t.smoothWeight =
      makeScalar(context, relaxTransform != 0 ? state.params.get<float>("relaxTransform_smoothWeight") : 0.0f);
  t.numObjects = makeScalar(context, static_cast<float>(numObjects));
  return t;
}

// Builds two kinds of tensors for one object: those with T rows or S keys cover the object's whole
// run, while the batch ones have Bp rows and are cut into views by makeObjectBatch.
ObjectTensors RefineJob::makeObjectTensors(const RefineObject& object, int32_t curveSamples, float learningRate,
                                           const RenderState& state, int32_t maxBatch, bool unionMode) {
  ML::ModelContext& context = *context_;
  const int64_t T = object.numFrames, N = object.numCtrlPts, Q = curveSamples;
  const int64_t S = static_cast<int64_t>(object.shapeKeyPos.size());
  // An object with distinct frames cannot fill more rows of a batch than it has frames: 5 frames
  // with maxBatch 8 need 5 rows, 20 frames need 8.
  const int64_t Bp = std::min<int64_t>(T, maxBatch);
  const Eigen::MatrixXd& basis = bsplineMatrix(static_cast<int>(N), static_cast<int>(Q));
  std::vector<float> basisRows(static_cast<size_t>(Q * N));
  // Copies element by element because Eigen stores MatrixXd by columns in double, while the tensor
  // wants rows of floats. With N = 4, entry (2, 1) lands at index 9.
  for (int64_t i = 0; i < Q; ++i)
    for (int64_t j = 0; j < N; ++j) basisRows[static_cast<size_t>(i * N + j)] = static_cast<float>(basis(i, j));

  ObjectTensors t;
  t.shapeWeights =
      makeSet(context, {T, S}, DataType::F32, object.shapeWeights.empty() ? nullptr : object.shapeWeights.data());
  t.curveBasis = makeSet(context, {Q, N}, DataType::F32, basisRows.data());
  t.batchShapeWeights = context.createTensor({Bp, S}, DataType::F32);
  // Leaving batchOwnLabels empty in union mode is also the signal by which makeObjectBatch skips
  // the label view and upload.
  if (!unionMode) {
    // The labels are one flat array over the object's frames, so 12 labels over 3 frames give P =
    // 4. This must agree with the maxSamples later passed to makeObjectBatch, which sets the
    // view's width and the row offset.
    const int64_t P = T > 0 ? static_cast<int64_t>(object.ownLabels.size()) / T : 0;
    t.batchOwnLabels = context.createTensor({Bp, P}, DataType::U8);
  }
  t.batchHasMask = context.createTensor({Bp}, DataType::U8);
  t.batchFrameRow = context.createTensor({Bp}, DataType::I64);
  // Five value channels and their five gradients, one float per object frame in the batch.
  // makeObjectBatch makes views of them but uploads nothing into the values, so these must be
  // filled before a pass reads them.
  for (TensorRef* channel :
       {&t.batchCenterX, &t.batchCenterY, &t.batchAngle, &t.batchScaleAlong, &t.batchScalePerp, &t.batchCenterXGrad,
        &t.batchCenterYGrad, &t.batchAngleGrad, &t.batchScaleAlongGrad, &t.batchScalePerpGrad})
    *channel = context.createTensor({Bp}, DataType::F32);
  t.invScalePerp = makeScalar(context, object.invScalePerp);
  t.shapeRadius = makeScalar(context, object.shapeRadius);
  t.shapeRmsX = makeScalar(context, object.shapeRmsX);
  t.shapeRmsY = makeScalar(context, object.shapeRmsY);
  t.shapeKeys = makeSet(context, {S, N, 2}, DataType::F32, object.shapeKeys.data());
  t.centerX = makeSet(context, {T}, DataType::F32, object.centerX.data());
  t.centerY = makeSet(context, {T}, DataType::F32, object.centerY.data());
  t.angle = makeSet(context, {T}, DataType::F32, object.angle.data());
  t.scaleAlong = makeSet(context, {T}, DataType::F32, object.scaleAlong.data());
  t.scalePerp = makeSet(context, {T}, DataType::F32, object.scalePerp.data());
  // Sized by shape keys and not by frames, so runChunkGrad names this same tensor as its output
  // for every batch of the object.
  t.shapeKeysGrad = context.createTensor({S, N, 2}, DataType::F32);
  t.shapeKeysRegGrad = context.createTensor({S, N, 2}, DataType::F32);
  for (TensorRef* grad :
       {&t.centerXRegGrad, &t.centerYRegGrad, &t.angleRegGrad, &t.scaleAlongRegGrad, &t.scalePerpRegGrad})
    *grad = context.createTensor({T}, DataType::F32);
  for (TensorRef* loss : {&t.ownLoss, &t.stiffLoss, &t.motionLoss, &t.smoothLoss})
    *loss = context.createTensor({1}, DataType::F32);

  // The scale groups move in proportion to the object's own scale.
  const float along = meanAbsFloored(object.scaleAlong), perp = meanAbsFloored(object.scalePerp);
  // The motion optimisers hold one entry per motion key, whereas the centre, angle and scale
  // tensors above hold one per frame; the two lengths must not be mixed up.
  const size_t K = object.motionKeyPos.size();
  // The relaxTransform_ rates are read whatever relaxTransform says, so they must be present even
  // when the smoothing weight is zero.
  const float lrPos = state.params.get<float>("relaxTransform_lrPos");
  t.shapeAdam = makeAdam(learningRate, object.shapeKeys.size());
  t.centerXAdam = makeAdam(lrPos * learningRate, K);
  t.centerYAdam = makeAdam(lrPos * learningRate, K);
  const float lrAng = state.params.get<float>("relaxTransform_lrAng");
  t.angleAdam = makeAdam(lrAng * learningRate, K);
  // With a mean scale of 0.5, a scale rate of 0.1 and a learning rate of 0.01 the step size is
  // 0.0005; an object twice as large gets 0.001.
  t.scaleAlongAdam = makeAdam(along * state.params.get<float>("relaxTransform_lrScale") * learningRate, K);
  t.scalePerpAdam = makeAdam(perp * state.params.get<float>("relaxTransform_lrScale") * learningRate, K);
  return t;
}

// Cuts views for the half-open frame range [begin, end) and uploads its samples. The range may not
// exceed the maxBatch the tensors were made for. Batches share the same storage, so a batch must
// be finished before the next one is made.
SharedBatch RefineJob::makeSharedBatch(const SharedTensors& shared, const RefineQuery& query, FrameBatch batch) {
  const int64_t n = batch.end - batch.begin, P = query.maxSamples;
  SharedBatch b;
  b.points = shared.points->view({n, P, 2}, DataType::F32);
  b.labels = shared.labels->view({n, P}, DataType::U8);
  b.weights = shared.weights->view({n, P}, DataType::F16);
  b.unionA = shared.unionA->view({n, P}, DataType::F32);
  b.unionB = shared.unionB->view({n, P}, DataType::F32);
  b.unionGrad = shared.unionGrad->view({n, P}, DataType::F32);
  b.zeros = shared.zeros->view({n, P}, DataType::F32);
  // Offset in samples, widened to size_t before multiplying so that long shots do not overflow. A
  // batch starting at frame 8 with 1000 samples a frame starts at sample 8000, and at float 16000
  // in points, which holds two per sample.
  const size_t row = static_cast<size_t>(batch.begin) * static_cast<size_t>(P);
  b.points->set(query.points.data() + row * 2);
  b.labels->set(query.labels.data() + row);
  b.weights->set(query.weights.data() + row);
  return b;
}

// Finds the object's rows that fall in the batch, cuts views of that length and uploads weights,
// labels, mask flags and frame rows. As with the shared batch, the next call for the same object
// reuses the storage.
ObjectBatch RefineJob::makeObjectBatch(const ObjectTensors& tensors, const RefineObject& object, FrameBatch batch,
                                       int32_t maxSamples, std::vector<int64_t>& scratch) {
  ObjectBatch b;
  const auto& frames = object.frameIndex;
  // The binary search needs frameIndex in ascending order. Frames {2, 3, 7, 9} and batch [3, 8)
  // give begin 1 and end 3, that is frames 3 and 7.
  b.begin = static_cast<int32_t>(std::lower_bound(frames.begin(), frames.end(), batch.begin) - frames.begin());
  b.end = static_cast<int32_t>(std::lower_bound(frames.begin(), frames.end(), batch.end) - frames.begin());
  // An object absent from the batch returns without any views, so callers must test begin against
  // end before they use the tensors.
  if (b.begin >= b.end) return b;
  const int64_t m = b.end - b.begin, S = static_cast<int64_t>(object.shapeKeyPos.size());
  b.shapeWeights = tensors.batchShapeWeights->view({m, S}, DataType::F32);
  b.centerX = tensors.batchCenterX->view({m}, DataType::F32);
  b.centerY = tensors.batchCenterY->view({m}, DataType::F32);
  b.angle = tensors.batchAngle->view({m}, DataType::F32);
  b.scaleAlong = tensors.batchScaleAlong->view({m}, DataType::F32);
  b.scalePerp = tensors.batchScalePerp->view({m}, DataType::F32);
  if (tensors.batchOwnLabels) b.ownLabels = tensors.batchOwnLabels->view({m, maxSamples}, DataType::U8);
  b.hasMask = tensors.batchHasMask->view({m}, DataType::U8);
  b.frameRow = tensors.batchFrameRow->view({m}, DataType::I64);
  b.centerXGrad = tensors.batchCenterXGrad->view({m}, DataType::F32);
  b.centerYGrad = tensors.batchCenterYGrad->view({m}, DataType::F32);
  b.angleGrad = tensors.batchAngleGrad->view({m}, DataType::F32);
  b.scaleAlongGrad = tensors.batchScaleAlongGrad->view({m}, DataType::F32);
  b.scalePerpGrad = tensors.batchScalePerpGrad->view({m}, DataType::F32);
  if (S > 0) b.shapeWeights->set(object.shapeWeights.data() + static_cast<size_t>(b.begin) * S);
  if (b.ownLabels) b.ownLabels->set(object.ownLabels.data() + static_cast<size_t>(b.begin) * maxSamples);
  b.hasMask->set(object.hasMask.data() + b.begin);
  scratch.resize(static_cast<size_t>(m));
  // Turns absolute frames into rows of the batch, since an object may skip frames: frames 3 and 7
  // in a batch starting at 3 become rows 0 and 4.
  for (int64_t i = 0; i < m; ++i) scratch[i] = frames[b.begin + i] - batch.begin;
  b.frameRow->set(scratch.data());
  return b;
}

// Folds the objects of the batch one after another into a running union, then reduces it to
// unionGrad and extLoss. In union mode it must run before runChunkGrad, which reads unionA and
// unionGrad. The three vectors are parallel, indexed by object.
void RefineJob::runUnionPass(const RefineGraphs& graphs, const SharedTensors& shared, const SharedBatch& batch,
                             const std::vector<RefineObject>& objects, std::vector<ObjectTensors>& objectTensors,
                             std::vector<ObjectBatch>& objectBatches) {
  // The storage still holds the previous batch's union, so the fold must start from zeros.
  batch.zeros->copyTo(batch.unionA, 0);
  TensorRef in = batch.unionA, out = batch.unionB;
  for (size_t i = 0; i < objects.size(); ++i) {
    const ObjectBatch& ob = objectBatches[i];
    // Skipping before the swap keeps in on the latest union, as an absent object has written
    // nothing to out.
    if (ob.begin >= ob.end) continue;
    const ObjectTensors& ot = objectTensors[i];
    graphs.unionForward->run({in, ot.shapeKeys, ob.shapeWeights, ot.curveBasis, ob.scaleAlong, ob.centerX, ob.centerY,
                              ob.angle, ob.scalePerp, shared.cropOrigin, batch.points, ob.frameRow, shared.sharpness},
                             {out});
    // Each run reads one buffer and writes the other, so the graph never reads and writes the same
    // one. After the swap, in is always the newest union; with no object present it is still the
    // zeroed unionA.
    std::swap(in, out);
  }
  graphs.extReduce->run({in, batch.labels, batch.weights, shared.totalSamples, shared.one},
                        {batch.unionGrad, shared.extLoss});
  // An odd number of present objects ends in unionB: three go A to B, B to A, A to B. The copy
  // makes unionA the result in either case, which runChunkGrad relies on.
  if (in == batch.unionB) batch.unionB->copyTo(batch.unionA, 0);
}

// Runs the gradient graph for one object over one batch and leaves the results in the object's
// gradient tensors and ownLoss. The object must have frames in the batch, otherwise its views are
// empty.
void RefineJob::runChunkGrad(const RefineGraphs& graphs, const SharedTensors& shared, const SharedBatch& batch,
                             ObjectTensors& ot, ObjectBatch& ob, bool unionMode) {
  // Inputs and outputs are matched by position, so their order must stay that of the graph.
  // Without union mode one zero tensor fills both union slots and the object's own labels are
  // used; with it, the results of runUnionPass take their place.
  graphs.chunkGrad->run({ot.shapeKeys,
                         ob.centerX,
                         ob.centerY,
                         ob.angle,
                         ob.scaleAlong,
                         ob.shapeWeights,
                         ot.curveBasis,
                         ob.scalePerp,
                         shared.cropOrigin,
                         batch.points,
                         batch.labels,
                         batch.weights,
                         unionMode ? batch.unionA : batch.zeros,
                         unionMode ? batch.unionGrad : batch.zeros,
                         ob.frameRow,
                         unionMode ? shared.noOwnLabels : ob.ownLabels,
                         ob.hasMask,
                         shared.sharpness,
                         shared.neighborWeight,
                         shared.one,
                         shared.lossNorm},
                        {ot.shapeKeysGrad, ob.centerXGrad, ob.centerYGrad, ob.angleGrad, ob.scaleAlongGrad,
                         ob.scalePerpGrad, ot.ownLoss});
}

}  // namespace RotoPipeline
