/*
 * Reads what OpenCL reports about platforms and devices and turns failed queries into exceptions.
 * GPUInfo::update lists the platforms, each PlatformInfo lists its devices, and each DeviceInfo
 * runs its queries through the text, value and size readers. Finding no platform or no device
 * counts as an error too, so the lists that platformsIDs and devicesIDs return have at least one
 * entry. The readers and constructors let exceptions pass to their caller, while update catches
 * them, logs them unless told to be quiet, and returns false.
 */
#include "tevra/opencl/device_info.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <type_traits>

#include "tevra/base/logger.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/gl_sharing.h"

namespace GPU {
namespace {

// These signature texts are handed to the exceptions as the place of the error.
constexpr const char* kPlatformsFunction = "PlatformsIDs GPU::platformsIDs()";
constexpr const char* kDevicesFunction = "DevicesIDs GPU::devicesIDs(const cl_platform_id &)";
// The ICD loader's status when no driver is installed (cl_khr_icd).
constexpr cl_int kNoPlatformInstalled = -1001;
// The signature texts of the text query, one a kind of handle.
constexpr const char* kDeviceTextFunction =
    "QString GPU::info(Platform &, Mark, Getter) [Getter = int (*)(_cl_device_id *, unsigned int, unsigned long, void "
    "*, unsigned long *), Platform = _cl_device_id *, Mark = int]";
constexpr const char* kPlatformTextFunction =
    "QString GPU::info(Platform &, Mark, Getter) [Getter = int (*)(_cl_platform_id *, unsigned int, unsigned long, "
    "void *, unsigned long *), Platform = _cl_platform_id *, Mark = int]";

/// A message of the OpenCL layer's exceptions in the interface language.
std::string messageText(std::string_view text) { return Translation::translated("CLException", text); }

/// The device-enumeration message, translated once for the process.
const std::string& deviceEnumerationMessage() {
  // The translation happens at the first failure, so a later change of language does not reach
  // this text.
  static const std::string message = messageText(
      "Could not enumerate GPU devices. Please check your OS compatibility with OpenCL or try to update "
      "the video driver.");
  return message;
}

// The text is read in two calls, the first for its size and the second for its bytes. The status
// of the first is not looked at: size starts at 0, and the second call repeats the same query, so
// its status is the one that decides.
template <typename Query, typename Handle, typename Info>
std::string textOf(Query query, Handle handle, Info info) {
  size_t size = 0;
  query(handle, info, 0, nullptr, &size);
  std::string text(size, '\0');
  const cl_int status = query(handle, info, size, text.data(), nullptr);
  if (status != CL_SUCCESS)
    throw CLException(std::is_same_v<Handle, cl_device_id> ? kDeviceTextFunction : kPlatformTextFunction, __LINE__,
                      status, messageText("Cannot get GPU information"),
                      filledText("Cannot get info: '%1'", {std::to_string(info)}));
  // The reported size includes the closing zero: a name of 5 characters arrives as 6 bytes and is
  // cut back to 5. If there is no zero, find gives npos and the minimum keeps the whole text.
  text.resize(std::min(text.find('\0'), text.size()));
  return text;
}

// The signature texts of the value and container forms, after the value type.
constexpr const char* kDeviceGetter =
    "Getter = int (*)(_cl_device_id *, unsigned int, unsigned long, void *, unsigned long *), Platform = "
    "_cl_device_id *, Mark = int]";

template <typename T>
std::string valueTypeText() {
  // cl_bool and cl_device_type pass as well, since they are other names for cl_uint and cl_ulong.
  static_assert(std::is_same_v<T, cl_uint> || std::is_same_v<T, cl_ulong>);
  return std::is_same_v<T, cl_uint> ? "unsigned int" : "unsigned long";
}

// A T narrower than the queried value makes clGetDeviceInfo fail rather than cut it. A wider T
// would succeed with only part of its bytes written, which is why callers start from zero. The
// line and the function text come from the caller, so the exception names the form that was
// called.
template <typename T>
void readDeviceValue(cl_device_id device, cl_device_info query, T& value, int line, const std::string& function) {
  const cl_int status = clGetDeviceInfo(device, query, sizeof value, &value, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(function, line, status, messageText("Cannot get GPU information"),
                      filledText("Cannot get info: '%1' (type '%2')", {std::to_string(query), typeid(T).name()}));
}

bool startsWithNoCase(const std::string& text, std::string_view prefix) {
  // The length is compared first because std::equal reads as many characters of the text as the
  // prefix has. The casts are needed since tolower is undefined for negative values, which a plain
  // char can hold.
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

PlatformsIDs platformsIDs() {
  cl_uint count = 0;
  cl_int status = clGetPlatformIDs(0, nullptr, &count);
  // An ICD loader without any driver answers "no platform" rather than a count of 0.
  if (status == kNoPlatformInstalled) status = CL_SUCCESS, count = 0;
  if (status != CL_SUCCESS)
    throw CLException(kPlatformsFunction, __LINE__, status,
                      messageText("GPU tracking is not supported. Please check your OS compatibility with OpenCL or "
                                  "try to update the video driver."),
                      "Cannot get platforms count");
  if (count == 0)
    throw Exception(kPlatformsFunction, __LINE__, messageText("No GPU Platform is found"), "Platforms count is 0",
                    kOperationError);
  PlatformsIDs ids(count, nullptr);
  status = clGetPlatformIDs(count, ids.data(), nullptr);
  if (status != CL_SUCCESS)
    throw CLException(kPlatformsFunction, __LINE__, status,
                      messageText("Could not enumerate GPU platforms. Please check your OS compatibility with OpenCL "
                                  "or try to update the video driver."),
                      "Cannot get platform IDs");
  return ids;
}

DevicesIDs devicesIDs(const cl_platform_id& platform) {
  cl_uint count = 0;
  cl_int status = clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count);
  // OpenCL reports a platform without devices as an error; as a count of 0 it gets the message
  // that no device was found instead of the one about a failed enumeration.
  if (status == CL_DEVICE_NOT_FOUND) status = CL_SUCCESS, count = 0;
  if (status != CL_SUCCESS)
    throw CLException(kDevicesFunction, __LINE__, status, deviceEnumerationMessage(), "Cannot get devices count");
  if (count == 0)
    throw Exception(kDevicesFunction, __LINE__, messageText("No GPU Device is found"), "Devices count is 0",
                    kOperationError);
  DevicesIDs ids(count, nullptr);
  status = clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, ids.data(), nullptr);
  if (status != CL_SUCCESS)
    throw CLException(kDevicesFunction, __LINE__, status, deviceEnumerationMessage(), "Cannot get devices IDs");
  return ids;
}

std::string deviceText(cl_device_id device, cl_device_info query) { return textOf(clGetDeviceInfo, device, query); }

template <typename T>
T deviceValue(cl_device_id device, cl_device_info query) {
  T value{};
  readDeviceValue(device, query, value, __LINE__,
                  "Value GPU::info(Platform &, Mark, Getter) [Value = " + valueTypeText<T>() + ", " + kDeviceGetter);
  return value;
}
// The template bodies exist only in this file, so other files can link only to the types
// instantiated here. A further type needs its own line and a name in valueTypeText.
template cl_uint deviceValue<cl_uint>(cl_device_id, cl_device_info);
template cl_ulong deviceValue<cl_ulong>(cl_device_id, cl_device_info);

template <typename T>
void deviceValue(cl_device_id device, cl_device_info query, T& value) {
  readDeviceValue(device, query, value, __LINE__,
                  "void GPU::info(Platform &, Mark, Container &, Getter) [Container = " + valueTypeText<T>() + ", " +
                      kDeviceGetter);
}
template void deviceValue<cl_uint>(cl_device_id, cl_device_info, cl_uint&);
template void deviceValue<cl_ulong>(cl_device_id, cl_device_info, cl_ulong&);

// The vector must already have the length the device reports, because its size is the room offered
// to OpenCL; one that is too short makes the query fail. DeviceInfo takes that length from the
// number of work item dimensions.
void deviceSizes(cl_device_id device, cl_device_info query, std::vector<size_t>& sizes) {
  const cl_int status = clGetDeviceInfo(device, query, sizes.size() * sizeof(size_t), sizes.data(), nullptr);
  if (status == CL_SUCCESS) return;
  const std::string function =
      std::string("void GPU::info(Platform &, Mark, Container &, Getter) [Container = std::vector<unsigned long>, ") +
      kDeviceGetter;
  throw CLException(function, __LINE__, status, messageText("Cannot get GPU information"),
                    filledText("Cannot get info: '%1' (type '%3' with size '%2')",
                               {std::to_string(query), std::to_string(sizes.size()), typeid(sizes).name()}));
}
std::string platformText(cl_platform_id platform, cl_platform_info query) {
  return textOf(clGetPlatformInfo, platform, query);
}

// OpenCL's type is a bit field, but it is compared as a whole. A device that reports both GPU (4)
// and DEFAULT (1) has the value 5, matches no case and gets kAllDevices.
int deviceKindOf(uint64_t type) {
  switch (type) {
    case CL_DEVICE_TYPE_GPU: return kGpuDevice;
    case CL_DEVICE_TYPE_CPU: return kCpuDevice;
    case CL_DEVICE_TYPE_ACCELERATOR: return kAccelerator;
    case CL_DEVICE_TYPE_CUSTOM: return kCustomDevice;
    case CL_DEVICE_TYPE_DEFAULT: return kDefaultDevice;
    default: return kAllDevices;
  }
}

// Only the start of the name counts, in upper or lower case. isBetterDevice compares the resulting
// kinds with a greater-than sign, so the order of their values is also an order of preference.
int vendorKindOf(const std::string& vendor) {
  if (startsWithNoCase(vendor, "NVIDIA")) return kNvidia;
  if (startsWithNoCase(vendor, "AMD") || startsWithNoCase(vendor, "Advanced Micro Devices")) return kAmd;
  if (startsWithNoCase(vendor, "Intel")) return kIntel;
  if (startsWithNoCase(vendor, "Apple")) return kApple;
  return kOtherVendor;
}

// The whole text has to match: "OpenCL 1.2 CUDA" gives {1, 2}, while "OpenCL C 1.2" gives {0, 0}
// because a digit must follow the space.
std::pair<int, int> parseOpenCLVersion(const std::string& version) {
  static const std::regex pattern("^OpenCL\\s(\\d+)\\.(\\d+).*$");
  std::smatch match;
  if (!std::regex_match(version, match, pattern)) return {0, 0};
  auto number = [](const std::string& digits) {
    try {
      // The pattern lets only digits through, so a number too large for an int is the one failure
      // to expect; it counts as 0 and the other number is kept.
      return std::stoi(digits);
    } catch (const std::out_of_range&) {
      return 0;
    }
  };
  return {number(match[1]), number(match[2])};
}

DeviceInfo::DeviceInfo(cl_device_id device, bool read) : id(device) {
  // With no reading asked for, or a null device, only the id is set and the other fields keep
  // their defaults.
  if (!read || !device) return;
  name = deviceText(device, CL_DEVICE_NAME);
  driverVersion = deviceText(device, CL_DRIVER_VERSION);
  vendor = deviceText(device, CL_DEVICE_VENDOR);
  vendorId = deviceValue<cl_uint>(device, CL_DEVICE_VENDOR_ID);
  // The values go through locals of OpenCL's own types because deviceValue deduces its type from
  // the variable it fills and accepts only cl_uint and cl_ulong.
  cl_ulong global = 0, local = 0;
  deviceValue(device, CL_DEVICE_GLOBAL_MEM_SIZE, global);
  deviceValue(device, CL_DEVICE_LOCAL_MEM_SIZE, local);
  globalMemSize = global, localMemSize = local;
  cl_uint units = 0, dimensions = 0, clock = 0;
  deviceValue(device, CL_DEVICE_MAX_COMPUTE_UNITS, units);
  maxComputeUnits = units;
  // This compiles only where size_t is the same type as cl_ulong, as on 64-bit Linux; elsewhere
  // the assertion in valueTypeText stops the build.
  size_t groupSize = 0;
  deviceValue(device, CL_DEVICE_MAX_WORK_GROUP_SIZE, groupSize);
  maxWorkGroupSize = groupSize;
  deviceValue(device, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, dimensions);
  std::vector<size_t> sizes(dimensions);
  deviceSizes(device, CL_DEVICE_MAX_WORK_ITEM_SIZES, sizes);
  maxWorkItemSizes.assign(sizes.begin(), sizes.end());
  deviceValue(device, CL_DEVICE_MAX_CLOCK_FREQUENCY, clock);
  maxClockFrequency = clock;
  cl_bool unified = CL_FALSE;
  deviceValue(device, CL_DEVICE_HOST_UNIFIED_MEMORY, unified);
  hostUnifiedMemory = unified == CL_TRUE;
  deviceKind = deviceKindOf(deviceValue<cl_device_type>(device, CL_DEVICE_TYPE));
  vendorKind = vendorKindOf(vendor);
  version = deviceText(device, CL_DEVICE_VERSION);
  std::tie(openCLMajor, openCLMinor) = parseOpenCLVersion(version);
}

// The display mark goes on first, so names are counted with it. Two devices named "Card" from the
// display's vendor become "Card (display) (1)" and "Card (display) (2)", as the match is by vendor
// and not by device. Names that occur once get no number.
void nameDevices(std::vector<DeviceInfo>& devices, uint32_t displayVendorId) {
  for (DeviceInfo& device : devices)
    if (device.vendorId == displayVendorId) device.name += Translation::translated("PlatformInfo", " (display)");
  std::map<std::string, int> counts;
  // The counting is finished before any name gets its number; otherwise the first of two equal
  // devices would look unique.
  for (const DeviceInfo& device : devices) ++counts[device.name];
  std::map<std::string, int> seen;
  for (DeviceInfo& device : devices)
    if (counts[device.name] > 1) {
      const std::string base = device.name;
      device.name = base + " (" + std::to_string(++seen[base]) + ")";
    }
}

PlatformInfo::PlatformInfo(cl_platform_id platform, bool read) : id(platform) {
  if (!read || !platform) return;
  profile = platformText(platform, CL_PLATFORM_PROFILE);
  version = platformText(platform, CL_PLATFORM_VERSION);
  name = platformText(platform, CL_PLATFORM_NAME);
  vendor = platformText(platform, CL_PLATFORM_VENDOR);
  extensions = platformText(platform, CL_PLATFORM_EXTENSIONS);
  // devicesIDs throws for a platform without devices, and the exception leaves this constructor.
  for (cl_device_id device : devicesIDs(platform)) devices.emplace_back(device, true);
  nameDevices(devices, displayVendorId(platform));
}

bool GPUInfo::update(bool quiet) {
  // The old state is dropped before anything is read, and valid_ turns true only after the last
  // platform. After a failure platforms_ may hold those read before it, so its being filled does
  // not prove success.
  valid_ = false;
  platforms_.clear();
  try {
    const PlatformsIDs ids = platformsIDs();
    platforms_.reserve(ids.size());
    for (cl_platform_id id : ids) platforms_.emplace_back(id, true);
    valid_ = true;
  } catch (const Exception& exception) {
    if (!quiet) Dlm::Logger::root().logMessage(Dlm::Error, exception.report());
  } catch (const std::exception& exception) {
    if (!quiet)
      Dlm::Logger::root().logMessage(Dlm::Error,
                                     std::string("GPU/Info/Info(135): Unexpected error: ") + exception.what());
  } catch (...) {
    if (!quiet) Dlm::Logger::root().logMessage(Dlm::Error, "GPU/Info/Info(140): Unknown exception.");
  }
  return valid_;
}

std::optional<DeviceInfo> GPUInfo::device(DeviceIndex index) const {
  if (index.platform < 0 || index.device < 0 || static_cast<size_t>(index.platform) >= platforms_.size())
    return std::nullopt;
  const auto& devices = platforms_[index.platform].devices;
  if (static_cast<size_t>(index.device) >= devices.size()) return std::nullopt;
  // The caller gets a copy, which stays usable after a later update clears the list.
  return devices[index.device];
}

}  // namespace GPU
