#include "tevra/base/logger.h"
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
  // OpenCL failures go on to the engine as they are; other GPU failures and anything else become one operation
  // failure that asks for the log.
  const auto failed = [](const std::string& text) {
    return ZT_OperationFailed("MVT/SingleViewTrackerGPU", __LINE__,
                              "GPU Tracking error: " + text + ".\nPlease send the error log to the product support.",
                              "GPU Tracking error.\nPlease send the error log to the product support.");
  };
  try {
    tracker.track(*reference.image, reference.matte, *target.image, target.matte, reference.camera, parameters.channel);
  } catch (const GPU::CLException& exception) {
    GPU::logException(exception);
    output.status = GPU::kTrackLost;
    throw;
  } catch (const GPU::Exception& exception) {
    GPU::logException(exception);
    throw failed(exception.what());
  } catch (const std::exception& exception) {
    Dlm::Logger::root().logMessage(Dlm::Error, exception.what());
    throw failed(exception.what());
  } catch (...) {
    Dlm::Logger::root().logMessage(Dlm::Error, "Failed to track: unhandled exception.");
    output.homography = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    output.gain = 1, output.offset = 0;
    output.status = tracker.getStatus();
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
