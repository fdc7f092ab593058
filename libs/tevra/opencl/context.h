// The OpenCL objects all GPU work of the planar tracker runs on: the chosen platform, the devices of one context
// over them, one in-order queue per device, and the current device. The device comes from the creator's indices,
// the stored settings "/GPUPlatformID" and "/GPUDeviceID", or automatic selection among accepted devices.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tevra/opencl/availability.h"
#include "tevra/opencl/device_info.h"
#include "tevra/opencl/gl_sharing.h"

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

  /// Mode 1 tries a context that shares objects with OpenGL first and falls back to a plain one; any other mode
  /// makes a plain context. An index of -1 takes the stored setting. `glProvider` (not owned, may be null) makes
  /// its OpenGL context current before the share group is read. Throws GPU::Exception or GPU::CLException.
  Context(int mode, int platformIndex, int deviceIndex, std::shared_ptr<MemoryReleaser> releaser = {},
          GLProvider* glProvider = nullptr);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  cl_context context() const { return context_; }
  cl_device_id device() const { return currentDevice_; }
  cl_command_queue queue() const { return currentQueue_; }
  Devices devices() const { return devices_; }
  int deviceType() const { return deviceType_; }
  const std::string& deviceName() const { return deviceName_; }
  /// True once a context sharing objects with OpenGL was made.
  bool glSharing() const { return glSharing_; }
  int mode() const { return mode_; }
  int platformIndex() const { return platformIndex_; }
  int deviceIndex() const { return deviceIndex_; }
  MemoryReleaser* memoryReleaser() const { return releaser_.get(); }

  void setCurrentDevice(int index);
  bool hasDeviceExtension(const std::string& name) const;
  bool hasPlatformExtension(const std::string& name) const;
  /// Waits for the current queue; throws GPU::CLException.
  void finish() const;

  /// Tries a context over the one device at the indices that shares objects with OpenGL: 0 when made, else the
  /// OpenCL error (-59 when the device or the sharing extension is missing), told in the Debug log, with nothing
  /// of it kept. Information queries that fail throw.
  int initCLGL(int platformIndex, int deviceIndex, const PlatformsIDs& platforms);

 private:
  void initCL(int platformIndex, int deviceIndex, const PlatformsIDs& platforms);
  void createQueues();
  void release();
  /// Releases the queues, the context and the device list.
  void releaseHandles();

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
  bool glSharing_ = false;
  GLProvider* glProvider_ = nullptr;
};

using GPUContextPtr = std::shared_ptr<Context>;

/// Picks the best accepted device of the machine; returns its index within `platform`. Throws when none.
int selectDevice(const AvailabilityChecker& checker, DevicesIDs& devices, cl_platform_id& platform, int& platformIndex);
/// Whether `candidate` is preferred to `best` by automatic selection.
bool isBetterDevice(int candidateStatus, const DeviceInfo& candidate, int bestStatus, const DeviceInfo& best);

/// The plain OpenCL context over the devices, without properties or notification; `error` receives the creation's
/// code (-59 until the call sets it). The context object it is made for is not consulted.
cl_context createContext(Context* context, const Context::Devices& devices, cl_int* error);

}  // namespace GPU
