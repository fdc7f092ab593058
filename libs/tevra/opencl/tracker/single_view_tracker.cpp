#include "tevra/opencl/errors.h"
#include "tevra/opencl/tracker/gpu_tracker.h"

namespace MVT {

bool SingleViewTrackerGPU::track(const ImageTrackingData& reference, const ImageTrackingData& target,
                                 const SVTrackerParameters& parameters, SVTrackerOutput& output) {
  GPU::ITracker& tracker = *tracker_;
  tracker.setPixelFraction(parameters.pixelFraction);
  tracker.setMaxRotation(parameters.maxRotation);
  tracker.setMaxScale(parameters.maxScale);
  tracker.setSearchMargins(parameters.horizontalSearchMargin, parameters.verticalSearchMargin);
  tracker.setTrackModel(parameters.trackModel);
  tracker.setMinLevelSize(parameters.minLevelSize);
  tracker.clearPriorHomography();
  tracker.setDriftMode(parameters.usePrior && parameters.priorHomography);
  if (parameters.priorHomography) tracker.setPriorHomographyFromImage(*parameters.priorHomography, reference.camera);
  try {
    tracker.track(*reference.image, reference.matte, *target.image, target.matte, reference.camera, parameters.channel);
  } catch (const GPU::CLException& exception) {
    GPU::logException(exception);
    output.status = GPU::kTrackLost;
    return true;
  }
  output.status = tracker.getStatus();
  output.homography = tracker.getImageHomography(reference.camera);
  const auto light = tracker.getIllumination();
  output.gain = light[0], output.offset = light[1];
  if (output.status == GPU::kTrackOk) {
    output.trackModel = parameters.trackModel;
    const auto extent = tracker.getMotionExtent();
    output.motionExtentX = extent[0], output.motionExtentY = extent[1];
  }
  return true;
}

}  // namespace MVT
