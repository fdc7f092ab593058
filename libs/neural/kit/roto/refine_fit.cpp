// The refine block's fitting loop: set-up, the iterations over frame batches, one Adam step per object an iteration,
// the convergence test and the log.
//
// Every dense value of an object is a Catmull-Rom-weighted sum of its keys, so the gradient with respect to the keys
// is the transposed weight matrix applied to the per-frame gradient; the graphs give the per-frame gradients and the
// host maps them onto the keys, skipping locked ones.
#include "neural/kit/log.h"
#include "neural/kit/model_context.h"
#include "neural/kit/roto/refine.h"

#include <chrono>
#include <cstdio>

namespace RotoPipeline {

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot bend the timings.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() / 1e9;
}

// The pattern must hold exactly one conversion for a double; text beyond 63 characters is cut off.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

/// Adds the time of `work` to `timer`.
template <class Work>
void timed(double& timer, Work&& work) {
  const auto start = Clock::now();
  work();
  timer += secondsSince(start);
}

// The tensor must hold a single float, as get() writes into one local variable.
float readScalar(const TensorRef& tensor) {
  float value = 0;
  tensor->get(&value);
  return value;
}

// One object's host-side gradient buffers for the run. The frame gradients keep the last batch's values of their
// frames; the shape-key sum starts again every iteration.
struct ObjectGrads {
  std::vector<float> shapeKeysGradSum;
  std::vector<float> centerXFrameGrad, centerYFrameGrad, angleFrameGrad, scaleAlongFrameGrad, scalePerpFrameGrad;
  /// The five frame gradients in channel order: centre x, centre y, angle, scale along, scale across.
  std::vector<float>* frameGrad(int channel) {
    // The array of pointers is local but the vectors are members, so the returned pointer lasts as
    // long as this object. Channel must be 0 to 4, and the order has to match the view, key, Adam
    // state and gradient arrays in run().
    std::vector<float>* channels[5] = {&centerXFrameGrad, &centerYFrameGrad, &angleFrameGrad, &scaleAlongFrameGrad,
                                       &scalePerpFrameGrad};
    return channels[channel];
  }
};

// Tells an optional parameter that is absent from one that is set, so that run() can use its own
// fallback of 0 instead of asking get() for it.
bool holds(const RenderState& state, const char* name) {
  return state.params.value.is_object() && state.params.value.contains(name);
}

}  // namespace

// Works in two phases: parse the shapes, sample the target and create the tensors, then iterate.
// An iteration collects the data gradients of all batches with the keys held fixed, adds the
// regulariser's gradients and takes one Adam step per object on the host, then uploads the new
// values for the next round. The host copy of the keys is the authoritative one, and the returned
// document is written from it.
json RefineJob::run(RenderState& state) {
  const auto runStart = Clock::now();
  const int iters = state.params.get<int>("iters");
  const float convergeRelTol = holds(state, "convergeRelTol") ? state.params.get<float>("convergeRelTol") : 0.0f;
  if (convergeRelTol < 0) ML::Util::fail("roto/refine: `convergeRelTol` is negative");
  const float learningRate = state.params.get<float>("learningRate");
  const int curveSamples = state.params.get<int>("curveSamples");
  const float density = holds(state, "curveSampleDensity") ? state.params.get<float>("curveSampleDensity") : 0.0f;
  if (density < 0) ML::Util::fail("roto/refine: `curveSampleDensity` is negative");
  const int relaxTransform = state.params.get<int>("relaxTransform");
  const std::string fitTarget = state.params.get<std::string>("fitTarget");
  if (fitTarget != "own_masks" && fitTarget != "mask_union" && fitTarget != "ext_matte")
    ML::Util::fail(
        "roto/refine: fitTarget must be 'own_masks' (each object against its own per-part mask), 'mask_union' (the "
        "union against those same masks, a synthetic silhouette) or 'ext_matte' (the union against the bound matte) - "
        "got '" +
        fitTarget + "'");
  // The smoothing weight is read only when the transforms may move; with relaxTransform at 0 it
  // need not be present.
  const float smoothWeight = relaxTransform != 0 ? state.params.get<float>("relaxTransform_smoothWeight") : 0.0f;
  const bool unionMode = fitTarget != "own_masks";
  const bool smoothLogged = relaxTransform != 0 && smoothWeight > 0;

  std::vector<RefineObject> objects = parseInputShapes(state);
  std::vector<std::string> names;
  for (const auto& object : objects) names.push_back(object.name);
  // A bound matte needs no per-object masks, so that mode passes one empty entry per frame and
  // skips reading them.
  const std::vector<FrameMasks> masks = fitTarget == "ext_matte"
                                            ? std::vector<FrameMasks>(static_cast<size_t>(state.frameCount()))
                                            : readRude3VMasks(state, names);
  // Takes the objects by mutable reference because it also fills their hasMask flags, which the
  // normaliser below reads; it has to run first.
  RefineQuery query = buildQuery(state, objects, masks, names);

  float lossNorm = 1;
  // Own-mask losses are normalised by the number of object-sample pairs that have a mask to
  // compare with: two objects masked on 10 frames of 500 samples give 10000. The lower bound of 1
  // keeps the norm from being zero when no frame has a mask. The union modes leave it at 1.
  if (!unionMode) {
    double sum = 0;
    for (const auto& object : objects)
      for (int32_t j = 0; j < object.numFrames; ++j) {
        // Converts an object's own frame index to a query row: with firstFrame 105, j = 3 and a
        // render start of 100, the row is 8. Rows outside the query are left out of the sum.
        const int32_t row = object.firstFrame + j - state.startFrameIdx;
        if (object.hasMask[j] && row >= 0 && row < query.numFrames) sum += query.sampleCounts[row];
      }
    lossNorm = static_cast<float>(std::max(1.0, sum));
  }
  const int batchSize = holds(state, "batchSize") ? state.params.get<int>("batchSize") : 0;
  const std::vector<FrameBatch> batches = planBatches(query.numFrames, batchSize);
  // The longest batch is passed on as the capacity for the batch tensors, which are then reused
  // for the shorter ones.
  int32_t maxBatch = 0;
  for (const auto& b : batches) maxBatch = std::max(maxBatch, b.end - b.begin);

  const std::string sampleMode = state.params.get<std::string>("sample_mode");
  // Percentage of sample slots that are filled, since frames with fewer points than the fullest
  // one are padded: 65000 samples in 100 frames of 1000 slots give 65%.
  const double real = query.totalSamples * 100.0 /
                      std::max(1.0, static_cast<double>(query.numFrames) * static_cast<double>(query.maxSamples));
  g_log("roto/refine: " + std::to_string(objects.size()) + " objects x " + std::to_string(query.numFrames) +
            " frames, crop " + std::to_string(query.cropX1 - query.cropX0) + "x" +
            std::to_string(query.cropY1 - query.cropY0) + " stride " + std::to_string(query.stride) + " -> " +
            std::to_string(query.maxSamples) + " pts/frame max (" + std::to_string(static_cast<int64_t>(real)) +
            "% real), " + fitTarget + " / " + sampleMode + ", " +
            (batches.size() == 1
                 ? std::string("one call")
                 : std::to_string(batches.size()) + " batches of <= " + std::to_string(maxBatch) + " frames"),
        ML::Logger::INFO);

  // Held until run() returns, covering graph loading, tensor creation and the whole fit. The
  // graphs and tensors are declared after it and so are destroyed before the lock is released.
  ML::BackendLock lock(context_->backendMutex());
  const RefineGraphs graphs(context_, unionMode);
  const SharedTensors shared =
      makeSharedTensors(state, query, lossNorm, static_cast<int32_t>(objects.size()), maxBatch);
  std::vector<ObjectTensors> objectTensors;
  for (const auto& object : objects) {
    int32_t samples = curveSamples;
    // A positive density overrides curveSamples for each object and scales with its control
    // points, with a floor of 32: at density 4, 12 points give 48 samples, while 5 points would
    // give 20 and get 32.
    if (density > 0) {
      samples = static_cast<int32_t>(std::round(static_cast<float>(object.numCtrlPts) * density));
      if (samples < 33) samples = 32;
      g_log("roto/refine[" + object.name + "]: " + std::to_string(object.numCtrlPts) + " ctrl pts x density " +
                std::to_string(density) + " -> " + std::to_string(samples) + " curve samples",
            ML::Logger::INFO);
    }
    objectTensors.push_back(makeObjectTensors(object, samples, learningRate, state, maxBatch, unionMode));
  }
  std::vector<ObjectGrads> grads(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    grads[i].shapeKeysGradSum.assign(objects[i].shapeKeys.size(), 0.0f);
    // Starting from zero matters for a frame that no batch covers: its data gradient stays 0 and
    // only the regulariser acts on it.
    for (int c = 0; c < 5; ++c) grads[i].frameGrad(c)->assign(static_cast<size_t>(objects[i].numFrames), 0.0f);
  }
  std::vector<ObjectBatch> objectBatches(objects.size());
  SharedBatch sharedBatch;
  // No batch is loaded yet, so the first pass always builds the views.
  int loadedBatch = -1;
  std::vector<int64_t> scratchRows;
  // Read-backs and sums share these for every object and iteration; they only grow.
  std::vector<float> scratch, gradient, frameGradient, keyGradient;

  double ext = 0, own = 0, stiff = 0, motion = 0, tsmooth = 0;
  double tUnion = 0, tChunk = 0, tReg = 0, tAdam = 0, tLosses = 0;
  int lastLogIter = 0, refIter = 0, itersDone = iters;
  double lastLogElapsed = 0, refLoss = 0;
  const auto fitStart = Clock::now();

  for (int iter = 0; iter < iters; ++iter) {
    state.checkCancelled();
    const float done = std::min(1.0f, static_cast<float>(iter) / static_cast<float>(iters));
    state.host.setProgress(state.instance, state.progressBegin + (state.progressEnd - state.progressBegin) * done);
    // Iterations 0, 20, 40 and so on, plus the last one. Losses are read back and convergence is
    // tested on these alone, which spares the other iterations the transfers.
    const bool logIter = iter % 20 == 0 || iter == iters - 1;
    // Cleared before the batch loop because each term is a sum over batches or objects within one
    // iteration.
    if (logIter) ext = own = stiff = motion = tsmooth = 0;
    for (auto& g : grads) std::fill(g.shapeKeysGradSum.begin(), g.shapeKeysGradSum.end(), 0.0f);

    for (size_t b = 0; b < batches.size(); ++b) {
      // With a single batch the views are built once and kept for the whole fit; with several they
      // are rebuilt at each change of batch.
      if (static_cast<int>(b) != loadedBatch) {
        sharedBatch = makeSharedBatch(shared, query, batches[b]);
        for (size_t i = 0; i < objects.size(); ++i)
          objectBatches[i] = makeObjectBatch(objectTensors[i], objects[i], batches[b], query.maxSamples, scratchRows);
        loadedBatch = static_cast<int>(b);
      }
      for (size_t i = 0; i < objects.size(); ++i) {
        const ObjectBatch& ob = objectBatches[i];
        // An empty range means the object has no frames in this batch, so there is nothing to
        // upload or differentiate.
        if (ob.begin >= ob.end) continue;
        const RefineObject& o = objects[i];
        // The dense transforms follow the keys and change with each step, so the slice is sent
        // again every time. The offset counts frames of the object, not rows of the query.
        ob.centerX->set(o.centerX.data() + ob.begin);
        ob.centerY->set(o.centerY.data() + ob.begin);
        ob.angle->set(o.angle.data() + ob.begin);
        ob.scaleAlong->set(o.scaleAlong.data() + ob.begin);
        ob.scalePerp->set(o.scalePerp.data() + ob.begin);
      }
      // The union couples the objects, so its pass over all of them comes before any per-object
      // gradient is computed.
      if (unionMode) {
        timed(tUnion, [&] { runUnionPass(graphs, shared, sharedBatch, objects, objectTensors, objectBatches); });
        if (logIter) timed(tLosses, [&] { ext += readScalar(shared.extLoss); });
      }
      for (size_t i = 0; i < objects.size(); ++i) {
        ObjectBatch& ob = objectBatches[i];
        if (ob.begin >= ob.end) continue;
        ObjectTensors& ot = objectTensors[i];
        timed(tChunk, [&] { runChunkGrad(graphs, shared, sharedBatch, ot, ob, unionMode); });
        if (logIter && !unionMode) timed(tLosses, [&] { own += readScalar(ot.ownLoss); });
        timed(tAdam, [&] {
          auto& sum = grads[i].shapeKeysGradSum;
          scratch.resize(std::max(scratch.size(), static_cast<size_t>(ot.shapeKeysGrad->byteSize() / 4)));
          ot.shapeKeysGrad->get(scratch.data());
          // A shape key influences frames in several batches, so its gradient is added up over
          // them. The scratch buffer may be longer than the sum, which is why the loop is bounded
          // by the sum.
          for (size_t e = 0; e < sum.size(); ++e) sum[e] += scratch[e];
          // With fixed transforms the frame gradients are not needed and their read-back is
          // skipped; the return leaves only this lambda.
          if (relaxTransform == 0) return;
          const TensorRef views[5] = {ob.centerXGrad, ob.centerYGrad, ob.angleGrad, ob.scaleAlongGrad,
                                      ob.scalePerpGrad};
          // Unlike the shape keys, each frame's transform gradient belongs to that frame alone, so
          // a batch writes straight into its own stretch of the buffer and nothing is summed.
          for (int c = 0; c < 5; ++c) views[c]->get(grads[i].frameGrad(c)->data() + ob.begin);
        });
      }
    }

    for (size_t i = 0; i < objects.size(); ++i) {
      RefineObject& o = objects[i];
      ObjectTensors& ot = objectTensors[i];
      // The regulariser works on the object's whole frame range, not on a batch, so it runs once
      // per object after the batch loop. Its inputs are the values uploaded at the end of the
      // previous iteration, the same ones the data gradients saw.
      timed(tReg, [&] {
        graphs.regGrad->run({ot.shapeKeys, ot.centerX, ot.centerY, ot.angle, ot.scaleAlong, ot.scalePerp,
                             ot.shapeWeights, ot.invScalePerp, ot.shapeRadius, ot.shapeRmsX, ot.shapeRmsY,
                             shared.stiffWeight, shared.motionWeight, shared.smoothWeight, shared.numObjects},
                            {ot.shapeKeysRegGrad, ot.centerXRegGrad, ot.centerYRegGrad, ot.angleRegGrad,
                             ot.scaleAlongRegGrad, ot.scalePerpRegGrad, ot.stiffLoss, ot.motionLoss, ot.smoothLoss});
      });
      // These losses, like the data losses above, belong to the values before this iteration's
      // step.
      if (logIter)
        timed(tLosses, [&] {
          stiff += readScalar(ot.stiffLoss);
          motion += readScalar(ot.motionLoss);
          tsmooth += readScalar(ot.smoothLoss);
        });
      timed(tAdam, [&] {
        std::vector<float>& g = gradient;
        g.assign(grads[i].shapeKeysGradSum.begin(), grads[i].shapeKeysGradSum.end());
        scratch.resize(std::max(scratch.size(), g.size()));
        ot.shapeKeysRegGrad->get(scratch.data());
        for (size_t e = 0; e < g.size(); ++e) g[e] += scratch[e];
        // Length of one key's row of x, y pairs, which turns a flat entry into its key for the
        // lock test: with 16 control points a row has 32 entries, so entry 70 belongs to key 70 /
        // 32 = 2.
        const size_t perKey = 2 * static_cast<size_t>(o.numCtrlPts);
        adamUpdate(o.shapeKeys, g, ot.shapeAdam, [&](size_t e) { return o.shapeKeyLocked[e / perKey] != 0; });
        if (relaxTransform != 0) {
          const TensorRef regGrads[5] = {ot.centerXRegGrad, ot.centerYRegGrad, ot.angleRegGrad, ot.scaleAlongRegGrad,
                                         ot.scalePerpRegGrad};
          std::vector<float>* keys[5] = {&o.keyCenterX, &o.keyCenterY, &o.keyAngle, &o.keyScaleAlong, &o.keyScalePerp};
          AdamState* states[5] = {&ot.centerXAdam, &ot.centerYAdam, &ot.angleAdam, &ot.scaleAlongAdam,
                                  &ot.scalePerpAdam};
          const size_t T = static_cast<size_t>(o.numFrames), K = o.motionKeyPos.size();
          for (int c = 0; c < 5; ++c) {
            std::vector<float>& gf = frameGradient;
            // Works on a copy, because adding the regulariser in place would pile up from one
            // iteration to the next in any frame the batches do not overwrite.
            gf.assign(grads[i].frameGrad(c)->begin(), grads[i].frameGrad(c)->end());
            scratch.resize(std::max(scratch.size(), T));
            regGrads[c]->get(scratch.data());
            for (size_t f = 0; f < T; ++f) gf[f] += scratch[f];
            std::vector<float>& gk = keyGradient;
            gk.assign(K, 0.0f);
            // Applies the transposed T x K weights: a frame gradient of 2 with weights 0.25 and
            // 0.75 adds 0.5 and 1.5 to those two keys. Frames with a zero gradient add nothing and
            // are skipped.
            for (size_t f = 0; f < T; ++f) {
              if (gf[f] == 0.0f) continue;
              for (size_t k = 0; k < K; ++k) gk[k] += gf[f] * o.motionWeights[f * K + k];
            }
            adamUpdate(*keys[c], gk, *states[c], [&](size_t k) { return o.motionKeyLocked[k] != 0; });
          }
        }
        // Has to follow all key updates and precede the uploads, because the transforms sent below
        // and at the next iteration's batches are the dense values derived here.
        o.refreshDense();
        ot.shapeKeys->set(o.shapeKeys.data());
        // Fixed transforms never change after the tensors are made, so only the shape keys need
        // sending then.
        if (relaxTransform != 0) {
          ot.centerX->set(o.centerX.data());
          ot.centerY->set(o.centerY.data());
          ot.angle->set(o.angle.data());
          ot.scaleAlong->set(o.scaleAlong.data());
          ot.scalePerp->set(o.scalePerp.data());
        }
      });
    }

    if (logIter) {
      const double elapsed = secondsSince(fitStart);
      // Iterations since the last log line, for the average time: 20 as a rule, 9 when a run of 50
      // logs 40 and then 49. It is 1 on the first line, which also avoids dividing by zero.
      const int d = (iter == 0 || iter - lastLogIter < 2) ? 1 : iter - lastLogIter;
      std::string line = "roto/refine: iter " + padInt(iter, 4) +
                         (unionMode ? "  ext=" + format("%.5f", ext) : "  own=" + format("%.5f", own)) +
                         "  stiff=" + format("%.5f", stiff) + "  motion=" + format("%.5f", motion);
      if (smoothLogged) line += "  tsmooth=" + format("%.5f", tsmooth);
      line +=
          "  | " + format("%.2f", (elapsed - lastLogElapsed) / d) + "s/iter  elapsed=" + format("%.2f", elapsed) + "s";
      g_log(line, ML::Logger::INFO);
      // Taken again after logging, so the time spent writing the line is not charged to the next
      // interval.
      lastLogElapsed = secondsSince(fitStart);

      bool converged = false;
      if (convergeRelTol > 0) {
        // Whichever of ext and own does not apply to this mode is never added to, so the total
        // mixes no two data losses.
        const double total = (unionMode ? ext : own) + stiff + motion + tsmooth;
        lastLogIter = iter;
        // Relative drop since the previous log line: from 2.0 to 1.999 is 0.0005, which stops the
        // fit at a tolerance of 0.001. The first line has no reference and yields -1. A loss that
        // rose also gives a negative value, so the fit goes on with the higher loss as its new
        // reference.
        const double rel = refLoss > 0 ? (refLoss - total) / refLoss : -1;
        if (refLoss > 0 && rel >= 0 && rel < convergeRelTol) {
          g_log("roto/refine: converged at iter " + std::to_string(iter) + " of " + std::to_string(iters) +
                    " - loss improved " + format("%.5f", rel * 100) + "% over the last " +
                    std::to_string(iter - refIter) + " iters, under convergeRelTol " +
                    format("%.5f", convergeRelTol * 100.0) + "%",
                ML::Logger::INFO);
          // The step of this iteration has already been applied, so it counts as done.
          itersDone = iter + 1;
          converged = true;
        } else {
          refLoss = total;
          refIter = iter;
        }
      } else {
        lastLogIter = iter;
      }
      if (converged) break;
    }
  }

  // The loop reports at most (iters - 1) / iters of the block's slice and may stop early, so the
  // end of the slice is reported here.
  state.host.setProgress(state.instance, state.progressEnd);
  const double fit = secondsSince(fitStart);
  // Set-up time includes any wait for the backend lock.
  const double setup = std::chrono::duration_cast<std::chrono::nanoseconds>(fitStart - runStart).count() / 1e9;
  // Guards the average against a run of zero iterations, where the divisor becomes 1.
  const int perIter = itersDone >= 2 ? itersDone : 1;
  g_log("roto/refine: setup " + format("%.2f", setup) + "s, fit " + format("%.2f", fit) + "s - " +
            format("%.0f", fit / perIter * 1000) + "ms/iter over " + std::to_string(itersDone) +
            (itersDone < iters ? " iters (stopped early, cap " + std::to_string(iters) + ")" : std::string(" iters")) +
            " x " + std::to_string(objects.size()) + " objects",
        ML::Logger::INFO);
  // The timed sections do not nest, so the shares do not overlap. They can add up to less than
  // 100%, because building the batch views and uploading the transforms before each batch are not
  // timed.
  auto share = [fit](double t) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2fs (%.0f%%)", t, fit > 0 ? 100.0 * t / fit : 0.0);
    return std::string(text);
  };
  g_log("roto/refine: fit split - union " + share(tUnion) + " | chunk_grad " + share(tChunk) + " | reg_grad " +
            share(tReg) + " | adam+sync " + share(tAdam) + " | losses " + share(tLosses),
        ML::Logger::INFO);

  // Written from the host keys, so nothing is read back from the backend. Objects keep their parse
  // order and all go under one subject.
  json bones = json::array();
  for (const auto& object : objects) bones.push_back(objectToJson(object));
  return {{"width", state.width},
          {"height", state.height},
          {"subjects", json::array({{{"subject_idx", 0}, {"bones", std::move(bones)}}})}};
}

// Checks the context up front, since run() dereferences it to take the backend lock only after the
// input has been parsed and sampled.
json refineRun(const std::shared_ptr<ML::ModelContext>& context, RenderState& state) {
  if (!context) ML::Util::fail("roto/refine: the roto model has no backend to run its graphs on");
  return RefineJob(context).run(state);
}

}  // namespace RotoPipeline
