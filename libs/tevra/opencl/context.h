// The OpenCL objects all GPU work of the planar tracker runs on: the chosen platform, the devices of one context
// over them, one in-order queue per device, and the current device. The device comes from the creator's indices,
// the stored settings "/GPUPlatformID" and "/GPUDeviceID", or automatic selection among accepted devices.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tevra/opencl/availability.h"
#include "tevra/opencl/device_info.h"

namespace GPU {

/// Frees device memory when a creation runs out of it: first the bytes needed, then 0 for everything.
class MemoryReleaser {
 public:
  virtual bool freeMemory(uint64_t bytes) = 0;
  virtual ~MemoryReleaser() = default;
};

class Context {
 public:
  using Devices = std::vector<cl_device_id>;

  /// Mode 1 asks for OpenGL sharing first, which this platform lacks: every mode gives a plain context. An index
  /// of -1 takes the stored setting. Throws GPU::Exception or GPU::CLException.
  Context(int mode, int platformIndex, int deviceIndex, std::shared_ptr<MemoryReleaser> releaser = {});
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  cl_context context() const { return context_; }
  cl_device_id device() const { return currentDevice_; }
  cl_command_queue queue() const { return currentQueue_; }
  Devices devices() const { return devices_; }
  int deviceType() const { return deviceType_; }
  const std::string& deviceName() const { return deviceName_; }
  bool glSharing() const { return false; }
  int platformIndex() const { return platformIndex_; }
  int deviceIndex() const { return deviceIndex_; }
  MemoryReleaser* memoryReleaser() const { return releaser_.get(); }

  void setCurrentDevice(int index);
  bool hasDeviceExtension(const std::string& name) const;
  bool hasPlatformExtension(const std::string& name) const;
  /// Waits for the current queue; throws GPU::CLException.
  void finish() const;

 private:
  void initCL(int platformIndex, int deviceIndex, const PlatformsIDs& platforms);
  void createQueues();
  void release();

  int mode_;
  cl_platform_id platform_ = nullptr;
  Devices devices_;
  std::vector<cl_command_queue> queues_;
  cl_context context_ = nullptr;
  cl_command_queue currentQueue_ = nullptr;
  cl_device_id currentDevice_ = nullptr;
  std::shared_ptr<MemoryReleaser> releaser_;
  int deviceType_ = kDefaultDevice;
  std::string deviceName_;
  int platformIndex_ = -1;
  int deviceIndex_ = -1;
};

using GPUContextPtr = std::shared_ptr<Context>;

/// Picks the best accepted device of the machine; returns its index within `platform`. Throws when none.
int selectDevice(const AvailabilityChecker& checker, DevicesIDs& devices, cl_platform_id& platform, int& platformIndex);
/// Whether `candidate` is preferred to `best` by automatic selection.
bool isBetterDevice(int candidateStatus, const DeviceInfo& candidate, int bestStatus, const DeviceInfo& best);

}  // namespace GPU
