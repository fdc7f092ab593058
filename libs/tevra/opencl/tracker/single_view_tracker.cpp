#include "tevra/opencl/errors.h"
#include "tevra/opencl/tracker/gpu_tracker.h"

namespace MVT {

bool SingleViewTrackerGPU::track(const ImageTrackingData& reference, const ImageTrackingData& target,
                                 const SVTrackerParameters& parameters, SVTrackerOutput& output) {
  GPU::ITracker& tracker = *tracker_;
  tracker.setTrackModel(parameters.trackModel);
  tracker.setSearchMargins(parameters.horizontalSearchMargin, parameters.verticalSearchMargin);
  tracker.setMotionMode(parameters.horizontalSearchMargin != 0 || parameters.verticalSearchMargin != 0
                            ? GPU::ITracker::kSearchThenRefine
                            : GPU::ITracker::kRefineOnly);
  tracker.setMaxRotation(parameters.maxRotation);
  tracker.setMaxScale(parameters.maxScale);
  // The engine's requests estimate the lighting change with the motion, keep the motion near its start and match
  // the images.
  tracker.setFixedIllumination(0);
  tracker.setNoMotionPrior(0);
  tracker.setNoImageTerm(0);
  tracker.setPixelFraction(parameters.pixelFraction);
  tracker.setMinLevelSize(parameters.minLevelSize);
  tracker.clearPriorHomography();
  const bool drift = parameters.usePrior && parameters.priorHomography;
  tracker.setDriftMode(drift);
  if (parameters.priorHomography) tracker.setPriorHomographyFromImage(*parameters.priorHomography, reference.camera);
  // A drift refinement starts from the prior: there is nothing to search for.
  if (drift) tracker.setMotionMode(GPU::ITracker::kRefineOnly);
  try {
    tracker.track(*reference.image, reference.matte, *target.image, target.matte, reference.camera, parameters.channel);
  } catch (const GPU::CLException& exception) {
    GPU::logException(exception);
    output.status = GPU::kTrackLost;
    return true;
  }
  output.status = tracker.getStatus();
  output.homography = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  output.gain = 1, output.offset = 0;
  if (output.status == GPU::kTrackOk) {
    output.homography = tracker.getImageHomography(reference.camera);
    const auto light = tracker.getIllumination();
    output.gain = light[0], output.offset = light[1];
    output.trackModel = parameters.trackModel;
    const auto extent = tracker.getMotionExtent();
    output.motionExtentX = extent[0], output.motionExtentY = extent[1];
  }
  return true;
}

}  // namespace MVT
