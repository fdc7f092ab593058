/*
 * Rates an OpenCL device for tracking and builds the list of devices that may be used.
 * TrackingChecker::check walks a chain of rules in which the first match decides, with the
 * unusable cases that guard later tests placed ahead of the limited ones. isDeviceAccepted turns
 * the status into yes or no with the help of the user's setting, and availableDevices applies
 * either that answer or the bare status to each device. Both go through the AvailabilityChecker
 * interface, so another rule set can be passed in.
 */
#include "tevra/opencl/availability.h"

#include "tevra/base/settings.h"
#include "tevra/base/system_info.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"

namespace GPU {
namespace {

constexpr uint64_t kLeastLocalMemory = 4096;  // bytes; a device needs more than this
constexpr uint64_t kLeastWorkItems = 256;     // along each of the first two dimensions

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text of whitespace alone ends here, since substr would throw for a start of npos.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

/// A sentence of the check in the interface language.
std::string sentenceText(std::string_view text) { return Translation::translated("GPUDevice", text); }

}  // namespace

int TrackingChecker::check(const DeviceInfo& device, std::string* reason) const {
  // The caller's text is the starting value and comes back unchanged when no rule replaces it, so
  // pass an empty string to get this check's words alone.
  std::string sentence = reason ? *reason : std::string();
  if (device.vendorKind == kIntel && device.deviceKind == kGpuDevice)
    sentence = sentenceText("Apple OpenCL driver crashes during Remove rendering");
  int status = kUsable;
  if (device.openCLVersion() < 1.2) {
    sentence = filledText(sentenceText("OpenCL version must be >= %1"), {"1.2"});
    status = kUnusable;
  } else if (device.localMemSize <= kLeastLocalMemory) {
    status = kUnusable;
    if (sentence.empty()) {
      const SystemInfo::FormattedSize size = SystemInfo::formatMemorySize(kLeastLocalMemory, 0);
      sentence = filledText(sentenceText("Local memory size must be > %1%2"), {size.number, size.unit});
    }
  } else if (device.maxWorkItemSizes.size() < 2) {
    // Ending the chain here for fewer than two sizes is what makes the indexing [0] and [1] in the
    // next condition valid.
    sentence = filledText(sentenceText("Wrong work items count: %1, expected >= 2"),
                          {std::to_string(device.maxWorkItemSizes.size())});
    status = kUnusable;
  } else if (device.maxWorkItemSizes[0] < kLeastWorkItems || device.maxWorkItemSizes[1] < kLeastWorkItems) {
    sentence =
        filledText(sentenceText("Two first work items sizes must be %1 or higher"), {std::to_string(kLeastWorkItems)});
    status = kLimited;
  } else if (device.deviceKind == kCpuDevice) {
    sentence = sentenceText("CPU devices are not supported");
    status = kLimited;
  } else if (device.vendorKind == kNvidia) {
    sentence = sentenceText("Nvidia Open CL driver crashes during Tracking");
    status = kLimited;
  }
  if (reason) *reason = sentence;
  return status;
}

bool isDeviceAccepted(const AvailabilityChecker& checker, const DeviceInfo& device) {
  const int status = checker.check(device, nullptr);
  return Settings::allowUnsupportedGpuDevices() ? status != kUnusable : status == kUsable;
}

std::vector<AvailableDevice> availableDevices(const AvailabilityChecker& checker, const GPUInfo& info,
                                              bool everyTrackingDevice) {
  std::vector<AvailableDevice> list;
  for (size_t p = 0; p < info.platforms().size(); ++p) {
    const auto& devices = info.platforms()[p].devices;
    for (size_t d = 0; d < devices.size(); ++d) {
      const bool accepted =
          everyTrackingDevice ? checker.check(devices[d], nullptr) != kUnusable : isDeviceAccepted(checker, devices[d]);
      if (!accepted) continue;
      // The indices are positions in `info`, not in the list: when device 0 is rejected, device 1
      // still carries deviceIndex 1.
      AvailableDevice entry{trimmed(devices[d].name), static_cast<int32_t>(p), static_cast<int32_t>(d), false, {}};
      entry.limited = checker.check(devices[d], nullptr) == kLimited;
      // Asked for only once the status is known to be limited, because check can write a sentence
      // for a usable device as well.
      if (entry.limited) checker.check(devices[d], &entry.reason);
      list.push_back(std::move(entry));
    }
  }
  return list;
}

}  // namespace GPU
