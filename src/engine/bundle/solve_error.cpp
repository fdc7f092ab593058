/*
 * Measures how far solved trackers miss their observations, as an RMS for each tracker, each
 * active object and the whole model. ComputeSolveError has MeasureObject store the errors of an
 * object and hand back its raw sums, which are pooled before the root is taken; the weighted form
 * adds the constraint terms to the same pool.
 */
#include <algorithm>
#include <cmath>

#include "engine/bundle/adjuster.h"
#include "engine/bundle/constraint_rows.h"
#include "engine/bundle/frame_camera.h"
#include "engine/bundle/share_work.h"
#include "engine/bundle/sphere.h"

namespace {

using ErrorSum = TrackerErrorSum;

// Sets the errors of the object and its trackers.
ErrorSum MeasureObject(CrankObject& object, double objectWeight) {
  constexpr int kMostSlices = 48, kFewestFrames = 16;
  constexpr double kWorkPerObservation = 300;
  const size_t count = object.trackers.size();
  // 100 frames make 7 slices of up to 16, and 1000 make 48 of up to 21. The cut depends on nframe
  // alone and each slice fills its own sums, so no lock is needed and the worker count does not
  // change the result.
  const int length = std::max(kFewestFrames, (object.nframe + kMostSlices - 1) / kMostSlices);
  std::vector<std::vector<ErrorSum>> slices((object.nframe + length - 1) / length);
  const double share = double(object.camValidCount) / object.nframe;
  ShareWork(slices.size(), kWorkPerObservation * object.measurements * share, [&](int s) {
    if (object.lens->vr360) {
      const int first = s * length;
      return AccumulateVRTrackerErrors(object, first, std::min(object.nframe, first + length) - first, objectWeight,
                                       slices[s]);
    }
    for (int f = s * length; f < std::min(object.nframe, (s + 1) * length); ++f) {
      if (!object.camValid[f]) continue;
      slices[s].resize(count);
      const FrameCamera camera(object, f);
      for (size_t i = 0; i < count; ++i) {
        const CrankTracker& tracker = *object.trackers[i];
        if (!tracker.CountsAt(f)) continue;
        const double weight = tracker.obs[f].weight * objectWeight;
        // The weight is squared in both sums, so scaling all weights alike leaves the RMS as it
        // was.
        slices[s][i] += {weight * weight * camera.SquaredSize(camera.Residual(tracker)), weight * weight};
      }
    }
  });

  // A 360 image is two half turns wide.
  const double toHalfWidths = object.lens->vr360 ? 1 / kPi : 1;
  ErrorSum total;
  for (size_t i = 0; i < count; ++i) {
    ErrorSum sum;
    for (const auto& slice : slices) {
      // A slice that met no valid frame may never have been sized.
      if (!slice.empty()) sum += slice[i];
    }
    object.trackers[i]->error = sum.Rms() * toHalfWidths;
    object.trackers[i]->errorWeight = sum.weights;
    total += sum;
  }
  object.error = total.Rms() * toHalfWidths * 0.5 * object.lens->imageWidth;
  return total;
}

}  // namespace

double ComputeSolveError(CrankModel& model, bool weighted) {
  ErrorSum total;
  for (const auto& object : model.obj) {
    // Inactive objects are passed over and keep the errors they had.
    if (object->active) total += MeasureObject(*object, weighted ? object->obsWeight : 1);
  }
  if (weighted) {
    for (int object = 0; object < int(model.obj.size()); ++object)
      AddObjectConstraints(model, object, &total.squares, &total.weights);
    ConstraintRows rows;
    AddSharedConstraints(model, rows);
    total += {rows.sumSquares, rows.sumWeights};
  }
  // Terms without weight still say how far off they are.
  return total.weights == 0 ? total.squares : total.Rms();
}
