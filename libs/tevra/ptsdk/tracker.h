// The engine's tracker interfaces behind the flat entry points: the host services as the engine sees them, the
// support lent to one tracking step, the tracker error and the one process-wide tracker object.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tevra/ptsdk/ptsdk.h"

struct HomographyDecomposition;

namespace PTSDK {

class ThreadPool {
 public:
  virtual bool startThread(void** handle, void (*entry)(void*), void* argument) = 0;
  virtual bool joinThread(void* handle) = 0;
  virtual int32_t processorCount() = 0;
  virtual ~ThreadPool() = default;
};

class SemaphorePool {
 public:
  virtual bool createSemaphore(void** handle, int64_t initial, int64_t maximum) = 0;
  virtual bool waitSemaphore(void* handle) = 0;
  virtual bool signalSemaphore(void* handle) = 0;
  virtual bool destroySemaphore(void* handle) = 0;
  virtual ~SemaphorePool() = default;
};

class StatusReporter {
 public:
  virtual void report(int32_t percent) = 0;
  virtual bool cancelled() = 0;
  virtual ~StatusReporter() = default;
};

class TrackerSupport {
 public:
  /// 17 scratch images, the host's.
  virtual Kyr_Image* const* scratchImages() const = 0;
  /// Null when the host gave no status table.
  virtual StatusReporter* statusReporter() = 0;
  virtual ~TrackerSupport() = default;
};

struct TrackerPools {
  std::shared_ptr<ThreadPool> threadPool;
  std::shared_ptr<SemaphorePool> semaphorePool;
};

/// The engine's failure, with the source it was raised in; the flat interface reports its message alone.
class TrackerError : public std::runtime_error {
 public:
  TrackerError(const std::string& message, std::string file, int line)
      : std::runtime_error(message), file_(std::move(file)), line_(line) {}
  const std::string& file() const { return file_; }
  int line() const { return line_; }

 private:
  std::string file_;
  int line_;
};

class Tracker {
 public:
  /// The one process-wide tracker object, made on first use and never destroyed.
  static Tracker& instance();

  /// Stores the pools once; false when they are already set or one is missing.
  virtual bool initialise(const TrackerPools& pools) = 0;
  virtual double defaultPixelFraction(int area) const = 0;
  /// Finds the motion carrying the masked region of `fromImage` into `toImage`; throws TrackerError.
  virtual bool track(const Kyr_Image* fromImage, const Kyr_Image* fromMask, const Kyr_Image* toImage,
                     const Kyr_Image* toMask, const PtsdkTrackParams& params, TrackerSupport& support,
                     Kyr_Matrix33* motion, double* centreShift) = 0;
  virtual bool decomposeMotion(const Kyr_Matrix33& motion, HomographyDecomposition& decomposition,
                               double angle) const = 0;
  virtual bool makeCamera(int width, int height, Kyr_Camera* camera) const = 0;
  virtual bool adjustDrift(Kyr_Matrix33* motions, unsigned first, unsigned last,
                           const Kyr_Matrix33* driftHomography) = 0;
  virtual ~Tracker() = default;
};

/// The tracking an OpenCL device does for the tracker object while one is chosen. The OpenCL tracker provides it
/// through `setGpuTrackingFactory`; without a factory no device can be chosen.
class GpuTracking {
 public:
  /// Tracks the region; `motion` holds the identity when it finds nothing. Throws standard exceptions.
  virtual void track(const Kyr_Image* fromImage, const Kyr_Image* fromMask, const Kyr_Image* toImage,
                     const Kyr_Image* toMask, const Kyr_Camera& camera, const PtsdkTrackParams& params,
                     Kyr_Matrix33* motion) = 0;
  virtual ~GpuTracking() = default;
};
using GpuTrackingFactory = std::shared_ptr<GpuTracking> (*)(PtsdkDeviceAddress address);
void setGpuTrackingFactory(GpuTrackingFactory factory);
/// Sets the factory only when none is set yet: the OpenCL core's own, which a host or test may have replaced.
void setDefaultGpuTrackingFactory(GpuTrackingFactory factory);

/// One OpenCL device that passed the tracking check, with its platform, as the OpenCL core reports them.
struct GpuDeviceInfo {
  std::string name, driverVersion, version, vendor;
  uint64_t globalMemorySize = 0, localMemorySize = 0;
  uint32_t maxComputeUnits = 0;
  uint64_t maxWorkGroupSize = 0;
  int32_t workItemDimensions = 0, maxClockFrequency = 0;
  int32_t trackingSupport = 0;  ///< 1 usable with reservations, 2 fully usable
  std::string limitReason;      ///< the reservation of a device of support 1
  PtsdkDeviceAddress address;
  std::string platformName, platformProfile, platformVersion, platformVendor, platformExtensions;
};
/// The OpenCL core lists the usable devices through this; without a lister no device is listed. The list is taken
/// once for each lister, at the first device entry point after it is set; records handed out earlier stay valid.
using GpuDeviceLister = std::vector<GpuDeviceInfo> (*)();
/// The whole record of listed device `index`, the one `ptsdk_gpu_device_info` gives out; throws std::out_of_range
/// past the list.
const GpuDeviceInfo& gpuDeviceInfo(uint64_t index);
void setGpuDeviceLister(GpuDeviceLister lister);
/// Sets the lister only when none is set yet.
void setDefaultGpuDeviceLister(GpuDeviceLister lister);

class TrackerPrivate {
 public:
  virtual bool useDevice(PtsdkDeviceAddress address) = 0;
  virtual void releaseDevice(PtsdkDeviceAddress address) = 0;
  virtual ~TrackerPrivate() = default;
};

TrackerPrivate& trackerPrivate();

}  // namespace PTSDK
