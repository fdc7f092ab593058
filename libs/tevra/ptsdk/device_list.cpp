#include <deque>
#include <mutex>
#include <stdexcept>

#include "tevra/opencl/engine_devices.h"
#include "tevra/ptsdk/guarded.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/ptsdk/tracker.h"

namespace {

PTSDK::GpuDeviceLister& lister() {
  static PTSDK::GpuDeviceLister value = nullptr;
  return value;
}

// The records handed out: built once, never moved or freed, every text owned by the list.
struct DeviceList {
  std::deque<PTSDK::GpuDeviceInfo> infos;
  std::deque<PtsdkGpuPlatform> platforms;
  std::deque<std::vector<const PtsdkGpuDevice*>> platformDevices;
  std::deque<PtsdkGpuDevice> devices;
};

const DeviceList& deviceList() {
  static DeviceList list;
  static std::once_flag once;
  std::call_once(once, [] {
    // Every device that can track is listed, limited ones with their reason; whether a limited one may be used is the
    // user's setting, which listing leaves alone. Asked before the tracker exists, the list is the engine's all the
    // same.
    if (!lister()) GPU::installEngineDevices();
    if (!lister()) return;
    for (PTSDK::GpuDeviceInfo& info : lister()()) list.infos.push_back(std::move(info));
    std::vector<int32_t> platformIndex;
    for (const PTSDK::GpuDeviceInfo& info : list.infos) {
      size_t p = 0;
      while (p < platformIndex.size() && platformIndex[p] != info.address.platform) ++p;
      if (p == platformIndex.size()) {
        platformIndex.push_back(info.address.platform);
        list.platforms.push_back({info.platformName.c_str(), info.platformProfile.c_str(), info.platformVersion.c_str(),
                                  info.platformVendor.c_str(), info.platformExtensions.c_str(), 0, nullptr});
        list.platformDevices.emplace_back();
      }
      list.devices.push_back({info.name.c_str(), info.driverVersion.c_str(), info.version.c_str(), info.vendor.c_str(),
                              info.globalMemorySize, info.localMemorySize, info.maxComputeUnits, info.maxWorkGroupSize,
                              info.workItemDimensions, info.maxClockFrequency, &list.platforms[p], info.trackingSupport,
                              info.limitReason.c_str()});
      list.platformDevices[p].push_back(&list.devices.back());
    }
    for (size_t p = 0; p < list.platforms.size(); ++p) {
      list.platforms[p].deviceCount = list.platformDevices[p].size();
      list.platforms[p].devices = list.platformDevices[p].data();
    }
  });
  return list;
}

const PTSDK::GpuDeviceInfo& infoAt(uint64_t index) {
  const DeviceList& list = deviceList();
  if (index >= list.infos.size()) throw std::out_of_range("GPU device index out of range");
  return list.infos[index];
}

}  // namespace

namespace PTSDK {
void setGpuDeviceLister(GpuDeviceLister value) { lister() = value; }
void setDefaultGpuDeviceLister(GpuDeviceLister value) {
  if (!lister()) lister() = value;
}
}  // namespace PTSDK

PtsdkResult ptsdk_gpu_device_count(uint64_t* count) {
  return ptsdkGuarded([&] {
    if (!count) return ptsdkFail(PTSDK_INVALID_ARGUMENT, "Pointer to output variable must not be NULL");
    *count = deviceList().devices.size();
    return PTSDK_OK;
  });
}

PtsdkResult ptsdk_gpu_device_info(uint64_t index, const PtsdkGpuDevice** device) {
  return ptsdkGuarded([&] {
    if (!device) return ptsdkFail(PTSDK_INVALID_ARGUMENT, "Pointer to output variable must not be NULL");
    infoAt(index);
    *device = &deviceList().devices[index];
    return PTSDK_OK;
  });
}

PtsdkResult ptsdk_use_gpu_device(uint64_t index) {
  return ptsdkGuarded([&] {
    const PtsdkDeviceAddress address = infoAt(index).address;
    if (!PTSDK::trackerPrivate().useDevice(address)) return ptsdkFail(PTSDK_INVALID_ARGUMENT, "Failed to use device");
    return PTSDK_OK;
  });
}

PtsdkResult ptsdk_use_cpu(uint64_t index) {
  return ptsdkGuarded([&] {
    PTSDK::trackerPrivate().releaseDevice(infoAt(index).address);
    return PTSDK_OK;
  });
}
