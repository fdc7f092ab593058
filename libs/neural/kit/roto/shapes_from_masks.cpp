/*
 * Builds a roto shapes document from per-object masks, one object after another. For each it walks
 * the render frames in order, thresholds and fills every mask the host supplies, derives a
 * placement from it, and hands both per-frame lists to buildObjectShapes, whose result becomes one
 * bone. Frames without a mask stay empty in both lists, and an object with no mask at all stops
 * the run.
 */
#include "neural/kit/roto/mask_geom.h"
#include "neural/kit/roto/object_shapes.h"
#include "neural/kit/roto/pipeline.h"

#include <algorithm>

namespace RotoPipeline {

using nlohmann::json;

json shapesFromMasksRun(RenderState& state) {
  const int numObjects = state.params.get<int>("numObjects");
  const int nCtrl = state.params.get<int>("nCtrl");
  const float smoothSigma = state.params.get<float>("smoothSigma");
  const float ctrlPtSmoothSigma = state.params.get<float>("ctrlPtSmoothSigma");
  const float scaleTarget = state.params.get<float>("scaleTarget");
  if (numObjects < 1) ML::Util::fail("roto/shapes_masks: numObjects must be at least 1");
  // Checked before the masks are fetched, in words that say what to change, rather than left to the library's length
  // error when the shapes are built.
  if (nCtrl < 0) ML::Util::fail("roto/shapes_masks: nCtrl must not be negative, got " + std::to_string(nCtrl));

  const int32_t frames = state.frameCount();
  json bones = json::array();
  for (int i = 0; i < numObjects; ++i) {
    state.checkCancelled();
    // Counts finished objects: four objects report 0, 0.25, 0.5 and 0.75, and the 1 follows after
    // the loop.
    state.reportProgress(std::min(1.0f, static_cast<float>(i) / static_cast<float>(numObjects)));
    std::vector<std::optional<Mask>> masks(frames);
    std::vector<std::optional<ObjectTransform>> transforms(frames);
    // Declared inside the object loop so that one object's angle never steers the next one's.
    std::optional<float> previousAngle;
    int bound = 0;
    for (int32_t f = 0; f < frames; ++f) {
      ML::Ptr<ML::Image> image = state.getObjectMask(state.startFrameIdx + f, i);
      if (!image) continue;
      masks[f] = imageToThresholdedMask(*image, 0.5f);
      fillHoles(*masks[f]);
      transforms[f] = maskTransform(*masks[f], previousAngle ? &*previousAngle : nullptr);
      // A frame without a mask or placement leaves the last known angle in force for the next
      // frame.
      if (transforms[f]) previousAngle = transforms[f]->angle;
      // Counts masks, not placements, so an object whose masks give no placement still goes on to
      // buildObjectShapes.
      ++bound;
    }
    if (bound == 0)
      ML::Util::fail("roto/shapes_masks: object " + std::to_string(i) + " has no mask bound on any frame of [" +
                     std::to_string(state.startFrameIdx) + ", " + std::to_string(state.endFrameIdx) +
                     "] - numObjects is " + std::to_string(numObjects) + ", so that many Mask layers have to be bound");
    bones.push_back(buildObjectShapes("object_" + std::to_string(i), masks, std::move(transforms), state.startFrameIdx,
                                      nCtrl, smoothSigma, ctrlPtSmoothSigma, scaleTarget));
  }
  state.reportProgress(1.0f);
  return {{"width", state.width},
          {"height", state.height},
          {"subjects", json::array({{{"subject_idx", 0}, {"bones", std::move(bones)}}})}};
}

}  // namespace RotoPipeline
