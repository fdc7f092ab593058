// Whether a device may track: fully (2), with a known problem (1, with the reason) or not at all (0). Automatic
// device selection and the engine's device list take only accepted devices.
#pragma once

#include <string>
#include <vector>

#include "tevra/opencl/device_info.h"

namespace GPU {

enum DeviceStatus : int32_t { kUnusable = 0, kLimited = 1, kUsable = 2 };

class AvailabilityChecker {
 public:
  /// The status; when `reason` is given, the sentence of the rule that decides (the status never depends on it).
  virtual int check(const DeviceInfo& device, std::string* reason) const = 0;
  virtual ~AvailabilityChecker() = default;
};

class TrackingChecker final : public AvailabilityChecker {
 public:
  int check(const DeviceInfo& device, std::string* reason) const override;
};

struct AvailableDevice {
  std::string name;  ///< trimmed
  int32_t platformIndex = -1;
  int32_t deviceIndex = -1;
  bool limited = false;  ///< status 1
  std::string reason;    ///< the check's sentence when limited
};

/// Status 2 always; status 1 too when the setting "/AllowUnsupportedGPUDevices" is on.
bool isDeviceAccepted(const AvailabilityChecker& checker, const DeviceInfo& device);
/// The accepted devices; with `everyTrackingDevice`, limited ones too whatever the setting.
std::vector<AvailableDevice> availableDevices(const AvailabilityChecker& checker, const GPUInfo& info,
                                              bool everyTrackingDevice = false);

}  // namespace GPU
