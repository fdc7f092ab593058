/*
 * Turns a shot's masks into one roto spline, with the masks either read from image files or made
 * by a segmentation model on a key frame and propagated outward from it. RunMaskML checks the
 * request, runs one of the two sources, and hands the gathered frame-to-mask map to
 * RotoSplineFromMasks. Both sources report through the same struct, in which a stop by the caller
 * is kept apart from an error. In either of those cases no spline is made, even if some masks were
 * already gathered.
 */
#include "engine/ml/mask_ml.h"

#include <algorithm>
#include <map>

#include "engine/frames/shot_cache.h"
#include "engine/ml/feature_contexts.h"
#include "engine/ml/model_availability.h"
#include "engine/ml/roto_splines.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

bool Continue(const MaskMLOptions& options, double done) { return !options.progress || options.progress(done); }

struct Masks {
  std::map<int, ImgPtr> byFrame;
  std::string error;
  bool stopped = false;
};

// A frame whose file can't be read is left out of the map and the loop goes on, so the result may
// have gaps; it is an error only when not one mask was found.
Masks FromFiles(const MaskMLOptions& options) {
  Masks masks;
  const int count = options.lastFrame - options.firstFrame + 1;
  for (int frame = options.firstFrame; frame <= options.lastFrame; ++frame) {
    if (ImgPtr mask = ReadMaskFile(MaskFileOfFrame(options.maskPattern, frame))) masks.byFrame[frame] = mask;
    // Progress counts frames tried, not masks read: for frames 5 to 8 the first call reports 1/4
    // and the last 1. A false answer on the last frame still counts as a stop.
    if (!Continue(options, double(frame - options.firstFrame + 1) / count)) {
      masks.stopped = true;
      return masks;
    }
  }
  if (masks.byFrame.empty()) masks.error = "No mask file of the range could be read: " + options.maskPattern;
  return masks;
}

// The key frame's mask from its prompts, then every other frame of the range from the key mask. Prompts are in the
// plug-in's normalised frame, -1 to +1 across both axes.
Masks FromSegmentation(MrvI& scene, const MaskMLOptions& options, double aspect) {
  Masks masks;
  const int camera = Shots(scene).GetShotCamera(options.shot);
  const ShotImageSize size = GetShotCache(scene, options.shot).GetImageSize();
  ObjectSegmentationContext segmentation(scene, camera);
  if (segmentation.op->GetHost().Models().empty()) {
    masks.error = ModelNotInstalledMessage(kObjectSegmentation);
    return masks;
  }
  MLObjectSegmentationOperator& segmenter = *segmentation.op;
  SetUpOperator(segmenter, scene, options.shot, camera, 0, size.width, size.height);
  const int key = options.keyFrame;
  // Spline x runs to the aspect and the prompt's x only to 1, so x alone is divided: at an aspect
  // of 2, x = 1 becomes 0.5. Both prompts must be in place before Prepare and Render.
  segmenter.AddPositiveRect("box", key, options.left / aspect, options.top, options.right / aspect, options.bottom);
  segmenter.AddPositivePoint("point", key, options.pointX / aspect, options.pointY);
  const bool prepared = segmenter.Prepare(key);
  const MLRenderResult keyResult = prepared ? segmenter.Render(key) : MLRenderResult{};
  if (!prepared || keyResult.status != ML::OK || !keyResult.mask) {
    masks.error = "Segmentation gave no mask on the key frame: " + segmenter.GetHost().LastPluginError();
    return masks;
  }
  const ImgPtr keyMask = keyResult.mask->Clone();
  masks.byFrame[key] = keyMask;
  // A range of one frame is finished here, without needing the propagation model and without a
  // progress call.
  if (options.firstFrame == options.lastFrame) return masks;

  MaskPropagationContext propagation(scene, camera, 0);
  if (propagation.op->GetHost().Models().empty()) {
    masks.error = ModelNotInstalledMessage(kMaskPropagation);
    return masks;
  }
  MLMaskPropagationOperator& propagator = *propagation.op;
  SetUpOperator(propagator, scene, options.shot, camera, 0, size.width, size.height);
  propagator.keyframeMasks[key] = keyMask;
  propagator.startFrame = key;
  // Outward from the key frame, so that each frame follows one the model has already seen.
  std::vector<int> order;
  for (int frame = key + 1; frame <= options.lastFrame; ++frame) order.push_back(frame);
  for (int frame = key - 1; frame >= options.firstFrame; --frame) order.push_back(frame);
  for (size_t i = 0; i < order.size(); ++i) {
    const int frame = order[i];
    propagator.Prepare(frame);
    const MLRenderResult result = propagator.Render(frame);
    // The clone is what the map keeps, because the rendered image itself goes back to its pool. A
    // frame that gives no mask but reports OK or CANCELLED is skipped without an error.
    if (result.mask) {
      masks.byFrame[frame] = result.mask->Clone();
      if (result.pool) result.pool->Give(result.mask.get());
    } else if (result.status != ML::OK && result.status != ML::CANCELLED) {
      masks.error =
          "Mask propagation failed on frame " + std::to_string(frame) + ": " + propagator.GetHost().LastPluginError();
      return masks;
    }
    // The key mask counts as the first one done, hence i + 2: with frames 10 to 14 and key 12 the
    // order is 13, 14, 11, 10, and the shares are 2/5, 3/5, 4/5 and 1.
    if (!Continue(options, double(i + 2) / double(order.size() + 1))) {
      masks.stopped = true;
      return masks;
    }
  }
  return masks;
}

}  // namespace

MaskMLResult RunMaskML(MrvI& scene, const MaskMLOptions& options) {
  MaskMLResult result;
  if (options.shot < 0 || options.shot >= Db(scene).CountOrZero(SHOT)) {
    result.error = "There is no shot to outline an object in.";
    return result;
  }
  if (options.lastFrame < options.firstFrame) {
    result.error = "The last frame comes before the first.";
    return result;
  }
  const bool segment = options.source == MaskMLSource::kSegmentation;
  // Propagation walks from the key to both ends of the range, so a key outside it would make the
  // walk cover frames nobody asked for.
  if (segment && (options.keyFrame < options.firstFrame || options.keyFrame > options.lastFrame)) {
    result.error = "The key frame lies outside the range.";
    return result;
  }
  // Written as a negation so that a NaN edge is refused along with an empty or reversed box.
  if (segment && !(options.right > options.left && options.bottom > options.top)) {
    result.error = "The object's box is empty.";
    return result;
  }
  // The floor keeps the divisions by the aspect in FromSegmentation from dividing by zero.
  const double aspect = std::max(1e-9, Shots(scene).GetShotAspect(options.shot));
  Masks masks = segment ? FromSegmentation(scene, options, aspect) : FromFiles(options);
  // Counted before the map is moved into the roto options, and set for stopped and failed runs
  // too.
  result.masks = int(masks.byFrame.size());
  if (masks.stopped) return result;
  if (!masks.error.empty()) {
    result.error = masks.error;
    return result;
  }
  RotoFromMasksOptions roto;
  roto.shot = options.shot;
  roto.firstFrame = options.firstFrame;
  roto.lastFrame = options.lastFrame;
  roto.masks = std::move(masks.byFrame);
  roto.controlPoints = options.controlPoints;
  roto.object = options.object;
  roto.name = options.name;
  roto.refine = options.refine;
  const RotoFromMasksResult made = RotoSplineFromMasks(scene, roto);
  result.spline = made.spline;
  result.error = made.error;
  return result;
}
