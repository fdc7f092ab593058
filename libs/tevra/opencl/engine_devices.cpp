#include "tevra/opencl/engine_devices.h"

#include "tevra/opencl/availability.h"
#include "tevra/opencl/matte_keys.h"
#include "tevra/opencl/tracker/gpu_tracker.h"
#include "tevra/ptsdk/tracker.h"

namespace GPU {
namespace {

std::vector<PTSDK::GpuDeviceInfo> listDevices() {
  GPUInfo info;
  info.update(true);
  std::vector<PTSDK::GpuDeviceInfo> list;
  const TrackingChecker checker;
  // Limited devices too, with their reason, whatever the setting that lets them be used: the host chooses by it, as
  // the user's allowance, so listing leaves it alone.
  for (const AvailableDevice& available : availableDevices(checker, info, true)) {
    const PlatformInfo& platform = info.platforms()[available.platformIndex];
    const DeviceInfo& device = platform.devices[available.deviceIndex];
    PTSDK::GpuDeviceInfo entry;
    entry.name = device.name;  // as the OpenCL core gives it
    entry.driverVersion = device.driverVersion;
    entry.version = device.version;
    entry.vendor = device.vendor;
    entry.globalMemorySize = device.globalMemSize;
    entry.localMemorySize = device.localMemSize;
    entry.maxComputeUnits = device.maxComputeUnits;
    entry.maxWorkGroupSize = device.maxWorkGroupSize;
    entry.workItemDimensions = device.workItemDimensions();
    entry.maxClockFrequency = static_cast<int32_t>(device.maxClockFrequency);
    entry.trackingSupport = checker.check(device, nullptr);
    entry.limitReason = available.reason;
    entry.address = {available.platformIndex, available.deviceIndex};
    entry.platformName = platform.name;
    entry.platformProfile = platform.profile;
    entry.platformVersion = platform.version;
    entry.platformVendor = platform.vendor;
    entry.platformExtensions = platform.extensions;
    list.push_back(std::move(entry));
  }
  return list;
}

/// The engine's tracking on one device: the OpenCL tracker behind the single-view tracker.
class DeviceTracking final : public PTSDK::GpuTracking {
 public:
  explicit DeviceTracking(PtsdkDeviceAddress address)
      : tracker_(makeTracker(1, kTrackAffine, ITracker::kSearchThenRefine, address.platform, address.device)) {
    // Footage changes its lighting between frames: gain and offset are found with the motion.
    tracker_->setFixedIllumination(0);
  }

  void track(const Kyr_Image* fromImage, const Kyr_Image* fromMask, const Kyr_Image* toImage, const Kyr_Image* toMask,
             const Kyr_Camera& camera, const PtsdkTrackParams& params, Kyr_Matrix33* motion) override {
    // The host's images and masks are counted while the request uses them and never freed here.
    const auto held = [](const Kyr_Image* image) {
      return Dlm::KyrImagePtr(const_cast<Kyr_Image*>(image), Dlm::KyrImage::dontDelete);
    };
    const Dlm::KyrImagePtr fromHandle = held(fromImage), fromMaskHandle = held(fromMask);
    const Dlm::KyrImagePtr toHandle = held(toImage), toMaskHandle = held(toMask);
    // Each request sends both images: their fingerprints are left unset, so the device holds no image from one
    // request to the next that a reused frame record could be mistaken for.
    MVT::ImageTrackingData from{fromHandle, Dlm::KyrImageCPtr(fromMaskHandle), camera};
    MVT::ImageTrackingData to{toHandle, Dlm::KyrImageCPtr(toMaskHandle), camera};
    from.hash = Dlm::HashSHA1(), to.hash = Dlm::HashSHA1();
    MVT::SVTrackerParameters parameters;
    parameters.pixelFraction = params.pixelFraction;
    parameters.maxRotation = params.maxRotation;
    parameters.maxScale = params.maxScaleChange * 100;  // the device tracker takes the scale change in percent
    parameters.horizontalSearchMargin = params.searchHalfWidth;
    parameters.verticalSearchMargin = params.searchHalfHeight;
    parameters.trackModel = trackModelOf(params.motionModel);
    // The prior is handed over but not used: on a device every request is searched and refined from the start.
    parameters.priorHomography = params.initialMotion;
    parameters.usePrior = false;
    parameters.channel = static_cast<int32_t>(params.channel);
    MVT::SVTrackerOutput output;
    // The engine's failures pass out as they are, for the entry point to report with their own message. Its answer
    // is not needed: a region it loses leaves the identity in the result, and that is the motion then.
    MVT::SingleViewTrackerGPU gpuTracker(tracker_);
    MVT::ISVTracker& singleView = gpuTracker;
    singleView.track(from, to, parameters, output);
    // The single-view tracker's homography is in the camera's normalised coordinates, which the engine uses.
    *motion = output.homography;
  }

 private:
  /// The engine's motion models (0 affine, 1 projective, 2 translation, 3 similarity, 4 scale and translation,
  /// 5 rotation) in the tracker's numbering; rotation alone is tracked as translation, rotation and scale.
  static int trackModelOf(int engineModel) {
    switch (engineModel) {
      case 1: return kTrackProjective;
      case 2: return kTrackTranslation;
      case 3:
      case 5: return kTrackTranslationRotationScale;
      case 4: return kTrackTranslationScale;
      default: return kTrackAffine;
    }
  }

  ITrackerPtr tracker_;
};

std::shared_ptr<PTSDK::GpuTracking> makeDeviceTracking(PtsdkDeviceAddress address) {
  return std::make_shared<DeviceTracking>(address);
}

}  // namespace

void installEngineDevices() {
  PTSDK::setDefaultGpuDeviceLister(&listDevices);
  PTSDK::setDefaultGpuTrackingFactory(&makeDeviceTracking);
}

}  // namespace GPU
