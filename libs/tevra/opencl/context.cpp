/*
 * Opens the OpenCL context for the GPU work and owns its handles. The constructor fills in missing
 * indices from the settings, tries initCLGL in mode 1 and falls back to initCL. Both end in
 * createQueues, and setCurrentDevice has to come last because it picks from the devices and queues
 * they leave. For a platform index outside the list, initCL has selectDevice rank the accepted
 * devices with isBetterDevice.
 */
#include "tevra/opencl/context.h"

#include "tevra/base/logger.h"
#include "tevra/base/settings.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"

#include <CL/cl_gl.h>

namespace GPU {
namespace {

constexpr const char* kSelectFunction =
    "int GPU::selectDevice(const AvailabilityChecker &, DevicesIDs &, cl_platform_id &, int &)";
constexpr const char* kCreateFunction = "cl_context GPU::createContext(Context *, const Context::Devices &, cl_int *)";
constexpr const char* kCurrentFunction = "void GPU::Context::setCurrentDevice(int)";

std::string informationBlock(const DeviceInfo& device) {
  const std::string stars(49, '*');
  return "**************** GPU Information ****************\nOpenCL device selected:\n\tName: " + device.name +
         "\n\tVendor: " + device.vendor + "\n" + stars;
}

}  // namespace

// The rules are tried in turn and one that holds is enough. When none holds the current best
// stays, so of two equal devices the one listed first is taken. With equal status and vendor kind,
// a device with 4 GB of its own beats one that shares 16 GB with the host: the memory rule
// compares only devices of the same sort, and the last rule prefers separate memory.
bool isBetterDevice(int candidateStatus, const DeviceInfo& candidate, int bestStatus, const DeviceInfo& best) {
  if (candidateStatus > bestStatus) return true;
  if (candidate.vendorKind > best.vendorKind && candidate.globalMemSize >= best.globalMemSize) return true;
  if (candidate.hostUnifiedMemory == best.hostUnifiedMemory && candidate.globalMemSize > best.globalMemSize)
    return true;
  return !candidate.hostUnifiedMemory && best.hostUnifiedMemory;
}

int selectDevice(const AvailabilityChecker& checker, DevicesIDs& devices, cl_platform_id& platform,
                 int& platformIndex) {
  GPUInfo info;
  // The result is not needed: a failure is logged, and if it leaves no device to choose from, the
  // check after the loop throws.
  info.update(false);
  DeviceInfo best;
  int bestStatus = kUnusable;
  int bestIndex = -1;
  for (size_t p = 0; p < info.platforms().size(); ++p) {
    const PlatformInfo& candidatePlatform = info.platforms()[p];
    for (size_t d = 0; d < candidatePlatform.devices.size(); ++d) {
      const DeviceInfo& candidate = candidatePlatform.devices[d];
      if (!isDeviceAccepted(checker, candidate)) continue;
      const int status = checker.check(candidate, nullptr);
      if (!isBetterDevice(status, candidate, bestStatus, best)) continue;
      best = candidate;
      bestStatus = status;
      platform = candidatePlatform.id;
      platformIndex = static_cast<int>(p);
      bestIndex = static_cast<int>(d);
    }
  }
  if (bestIndex < 0 || !best.id || !platform)
    throw Exception(kSelectFunction, __LINE__,
                    Translation::translated("Context", "Could not select GPU device automatically."),
                    "Automatic device selection failed.", kOperationError);
  // bestIndex counts within the list that PlatformInfo filled from devicesIDs in the same order,
  // so it fits this list too.
  devices = devicesIDs(platform);
  Dlm::Logger::root().logUnfiltered(informationBlock(best));
  return bestIndex;
}

Context::Context(int mode, int platformIndex, int deviceIndex, std::shared_ptr<MemoryReleaser> releaser,
                 GLProvider* glProvider)
    : mode_(mode), releaser_(std::move(releaser)), glProvider_(glProvider) {
  // A stored platform index may itself lie outside the list, for example -1; it is passed on and
  // leads initCL to automatic selection.
  if (platformIndex == -1) platformIndex = Settings::gpuPlatformId();
  if (deviceIndex == -1) deviceIndex = Settings::gpuDeviceId();
  try {
    const PlatformsIDs platforms = platformsIDs();
    platformIndex_ = platformIndex;
    deviceIndex_ = deviceIndex;
    // A sharing context that cannot be made leaves nothing behind, and the plain one takes the same indices.
    if (mode_ != 1 || initCLGL(platformIndex, deviceIndex, platforms) != CL_SUCCESS)
      initCL(platformIndex, deviceIndex, platforms);
    // The member is used, not the parameter: initCLGL has set it to 0 for its list of one device,
    // and automatic selection to the index it found.
    setCurrentDevice(deviceIndex_);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the handles made so
    // far have to be released here.
    release();
    throw;
  }
}

Context::~Context() { release(); }

void Context::release() {
  deviceName_.clear();
  releaser_.reset();
  releaseHandles();
}

// Handles are set to null and lists emptied once released, so a second call finds nothing to do.
// That matters after a failed initCLGL, where the object lives on and initCL fills it again.
void Context::releaseHandles() {
  // The current queue holds a reference of its own, taken in setCurrentDevice, besides the one
  // that queues_ releases below.
  if (currentQueue_) clReleaseCommandQueue(currentQueue_);
  currentQueue_ = nullptr;
  if (context_) clReleaseContext(context_);
  context_ = nullptr;
  for (auto queue = queues_.rbegin(); queue != queues_.rend(); ++queue)
    if (*queue) clReleaseCommandQueue(*queue);
  queues_.clear();
  devices_.clear();
  currentDevice_ = nullptr;
}

int Context::initCLGL(int platformIndex, int deviceIndex, const PlatformsIDs& platforms) {
  platformIndex_ = platformIndex;
  deviceIndex_ = deviceIndex;
  int result = CL_INVALID_OPERATION;
  if (platformIndex < 0 || static_cast<size_t>(platformIndex) >= platforms.size()) return result;
  const cl_platform_id platform = platforms[platformIndex];
  const DevicesIDs platformDevices = devicesIDs(platform);
  if (deviceIndex < 0 || static_cast<size_t>(deviceIndex) >= platformDevices.size()) return result;
  devices_ = {platformDevices[deviceIndex]};
  // The index now counts within devices_, not within the platform: device 2 of the platform
  // becomes entry 0 of a list of one.
  deviceIndex_ = 0;
  const std::string name = DeviceInfo(devices_[0], true).name;
  Dlm::Logger& log = Dlm::Logger::root();

  if (deviceText(devices_[0], CL_DEVICE_EXTENSIONS).find(kGLSharingExtension) != std::string::npos &&
      platformText(platform, CL_PLATFORM_EXTENSIONS).find(kGLSharingExtension) != std::string::npos) {
    if (glProvider_) glProvider_->makeCurrent();
    std::vector<cl_context_properties> properties = currentGLShareProperties();
    if (properties.empty()) {
      // Without a current OpenGL context there is nothing to share with; a context made from the platform alone
      // would be a plain one that claims to share.
      result = CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR;
    } else {
      // OpenCL reads the properties as pairs of name and value up to a closing 0, so the share
      // group's pairs must come without a 0 of their own or the platform would be ignored.
      properties.insert(properties.end(), {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform), 0});
      cl_int status = CL_INVALID_OPERATION;
      cl_context created = clCreateContext(properties.data(), 1, devices_.data(), nullptr, nullptr, &status);
      result = status;
      if (context_) clReleaseContext(context_);
      context_ = status == CL_SUCCESS ? created : nullptr;
      glSharing_ = status == CL_SUCCESS;
    }
    if (result != CL_SUCCESS && log.isEnabled(Dlm::Debug))
      log.logMessage(Dlm::Debug, filledText("OpenCL-OpenGL interoperability is unavailable for device '%2'. Error "
                                            "code: %1",
                                            {std::to_string(result), name}));
  } else if (log.isEnabled(Dlm::Debug)) {
    log.logMessage(Dlm::Debug,
                   filledText("OpenCL-OpenGL interoperability is unavailable due to lack of '%1' extension for "
                              "device '%2'",
                              {kGLSharingExtension, name}));
  }
  if (glSharing_ && log.isEnabled(Dlm::Debug))
    log.logMessage(Dlm::Debug,
                   filledText("Context with OpenCL-OpenGL interoperability is created for device '%1'", {name}));

  if (result != CL_SUCCESS) {
    releaseHandles();
    platform_ = nullptr;
    deviceIndex_ = -1;
    return result;
  }
  platform_ = platform;
  // The current device and queue are not touched here, so setCurrentDevice has to follow, as it
  // does in the constructor.
  createQueues();
  return CL_SUCCESS;
}

cl_context createContext(Context*, const Context::Devices& devices, cl_int* error) {
  *error = CL_INVALID_OPERATION;
  return clCreateContext(nullptr, static_cast<cl_uint>(devices.size()), devices.data(), nullptr, nullptr, error);
}

// Both branches put all devices of the platform into devices_, so here deviceIndex_ counts within
// the platform. A given device index is not checked at this point: index 5 on a platform of 2
// devices still makes the context and then throws in setCurrentDevice. With automatic selection
// the given device index is replaced.
void Context::initCL(int platformIndex, int deviceIndex, const PlatformsIDs& platforms) {
  platformIndex_ = platformIndex;
  deviceIndex_ = deviceIndex;
  if (platformIndex < 0 || static_cast<size_t>(platformIndex) >= platforms.size()) {
    TrackingChecker checker;
    deviceIndex_ = selectDevice(checker, devices_, platform_, platformIndex_);
  } else {
    platform_ = platforms[platformIndex];
    devices_ = devicesIDs(platform_);
  }
  cl_int status = CL_SUCCESS;
  cl_context created = createContext(this, devices_, &status);
  if (status != CL_SUCCESS)
    throw CLException(kCreateFunction, __LINE__, status, Translation::translated("Context", "Initialization failed"),
                      "Cannot create OpenCL context");
  if (context_) clReleaseContext(context_);
  context_ = created;
  createQueues();
}

// Surplus queues go first, then the list is padded with nulls to one entry per device. An old
// queue is released only once its successor exists, so when a creation throws, each entry is
// either null or a queue that releaseHandles can release.
void Context::createQueues() {
  while (queues_.size() > devices_.size()) {
    if (queues_.back()) clReleaseCommandQueue(queues_.back());
    queues_.pop_back();
  }
  queues_.resize(devices_.size(), nullptr);
  for (size_t i = 0; i < devices_.size(); ++i) {
    cl_int status = CL_SUCCESS;
    // The 0 asks for neither out-of-order execution nor profiling.
    cl_command_queue queue = clCreateCommandQueue(context_, devices_[i], 0, &status);
    // The OpenCL code of the failed creation is passed on as it is, in this layer's exception for OpenCL errors:
    // the library calls OpenCL directly, without a wrapper of its own error type.
    if (status != CL_SUCCESS)
      throw CLException("", 0, status, Translation::translated("Context", "Initialization failed"), "");
    if (queues_[i]) clReleaseCommandQueue(queues_[i]);
    queues_[i] = queue;
  }
}

void Context::setCurrentDevice(int index) {
  if (index < 0 || static_cast<size_t>(index) >= devices_.size())
    throw Exception(kCurrentFunction, __LINE__, Translation::translated("Context", "Initialization failed"),
                    "Cannot set selected device as current", kOperationError);
  currentDevice_ = devices_[index];
  // Setting the same index again is fine: queues_ keeps its own reference, so the queue outlives
  // this release and is retained anew below.
  if (currentQueue_) clReleaseCommandQueue(currentQueue_);
  currentQueue_ = queues_[index];
  clRetainCommandQueue(currentQueue_);
  deviceIndex_ = index;
  const DeviceInfo info(currentDevice_, true);
  deviceType_ = info.deviceKind;
  deviceName_ = info.name;
}

bool Context::hasDeviceExtension(const std::string& name) const {
  return deviceText(currentDevice_, CL_DEVICE_EXTENSIONS).find(name) != std::string::npos;
}

bool Context::hasPlatformExtension(const std::string& name) const {
  return platformText(platform_, CL_PLATFORM_EXTENSIONS).find(name) != std::string::npos;
}

void Context::finish() const {
  // This blocks until the commands of the current device's queue are done; the queues of other
  // devices are not waited for.
  const cl_int status = clFinish(currentQueue_);
  if (status != CL_SUCCESS)
    throw CLException("void GPU::Context::finish()", __LINE__, status,
                      Translation::translated("CLException", "OpenCL error"),
                      "Failed to finish operations in the queue");
}

}  // namespace GPU
