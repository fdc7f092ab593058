// What the rest of the OpenCL code needs to know of the machine's platforms and devices, read once into plain
// records. Every query failure raises GPU::CLException; enumeration raises when there is nothing to enumerate.
#pragma once

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GPU {

using PlatformsIDs = std::vector<cl_platform_id>;
using DevicesIDs = std::vector<cl_device_id>;

/// 0 GPU, 1 CPU, 2 accelerator, 3 custom, 4 all or a mix of kinds, 5 default.
enum DeviceKind : int32_t {
  kGpuDevice = 0,
  kCpuDevice = 1,
  kAccelerator = 2,
  kCustomDevice = 3,
  kAllDevices = 4,
  kDefaultDevice = 5
};
/// Ranked for automatic selection: Apple 4, NVIDIA 3, AMD 2, Intel 1, any other 0.
enum VendorKind : int32_t { kOtherVendor = 0, kIntel = 1, kAmd = 2, kNvidia = 3, kApple = 4 };

PlatformsIDs platformsIDs();
DevicesIDs devicesIDs(const cl_platform_id& platform);
std::string deviceText(cl_device_id device, cl_device_info query);
std::string platformText(cl_platform_id platform, cl_platform_info query);
/// One fixed-size value of a device (cl_uint or cl_ulong); throws CLException (line 51) when the query fails.
template <typename T>
T deviceValue(cl_device_id device, cl_device_info query);
/// Fills a scalar of a device (cl_uint, cl_ulong, size_t, cl_bool); throws CLException (line 100) on failure.
template <typename T>
void deviceValue(cl_device_id device, cl_device_info query, T& value);
/// Fills a size array already sized to the expected number of entries; throws CLException (line 83) on failure.
void deviceSizes(cl_device_id device, cl_device_info query, std::vector<size_t>& sizes);

int deviceKindOf(uint64_t clDeviceType);
int vendorKindOf(const std::string& vendor);
/// (major, minor) of an "OpenCL M.N ..." version text, (0, 0) when it has another form.
std::pair<int, int> parseOpenCLVersion(const std::string& version);

class DeviceInfo {
 public:
  DeviceInfo() = default;
  DeviceInfo(cl_device_id id, bool read);

  cl_device_id id = nullptr;
  std::string name, driverVersion, vendor;
  uint32_t vendorId = 0;
  uint64_t globalMemSize = 0, localMemSize = 0;
  uint32_t maxComputeUnits = 0;
  uint64_t maxWorkGroupSize = 0;
  std::vector<uint64_t> maxWorkItemSizes;
  uint32_t maxClockFrequency = 0;  ///< MHz
  bool hostUnifiedMemory = true;
  int32_t deviceKind = kDefaultDevice;
  int32_t vendorKind = kOtherVendor;
  std::string version;
  int openCLMajor = 0, openCLMinor = 0;

  /// major + minor / 10: 1.2 for OpenCL 1.2.
  double openCLVersion() const { return openCLMajor + openCLMinor / 10.0; }
  int workItemDimensions() const { return static_cast<int>(maxWorkItemSizes.size()); }
};

class PlatformInfo {
 public:
  PlatformInfo() = default;
  PlatformInfo(cl_platform_id id, bool read);

  cl_platform_id id = nullptr;
  std::string profile, version, name, vendor, extensions;
  /// In the platform's order; names made unique within the platform with " (1)", " (2)" ...
  std::vector<DeviceInfo> devices;
};

/// Marks the devices of the display's vendor " (display)" and numbers devices that share a name.
void nameDevices(std::vector<DeviceInfo>& devices, uint32_t displayVendorId);

struct DeviceIndex {
  int32_t platform = -1;
  int32_t device = -1;
};

class GPUInfo {
 public:
  /// Reads every platform again; a failure is logged at Error unless `quiet` and leaves the platforms read before it.
  bool update(bool quiet);
  bool valid() const { return valid_; }
  const std::vector<PlatformInfo>& platforms() const { return platforms_; }
  std::optional<DeviceInfo> device(DeviceIndex index) const;

 private:
  std::vector<PlatformInfo> platforms_;
  bool valid_ = false;
};

}  // namespace GPU
