#include <deque>
#include <mutex>
#include <stdexcept>

#include "tevra/opencl/engine_devices.h"
#include "tevra/ptsdk/guarded.h"
#include "tevra/ptsdk/ptsdk.h"
#include "tevra/ptsdk/tracker.h"

namespace {

// The records handed out: never moved or freed, every text owned by its list. A list is built when first asked for
// and again after a new lister is set; the lists built before stay, since their records may still be held.
struct DeviceList {
  std::deque<PTSDK::GpuDeviceInfo> infos;
  std::deque<PtsdkGpuPlatform> platforms;
  std::deque<std::vector<const PtsdkGpuDevice*>> platformDevices;
  std::deque<PtsdkGpuDevice> devices;
};

struct Listing {
  std::mutex mutex;
  PTSDK::GpuDeviceLister lister = nullptr;
  std::deque<DeviceList> lists;
  bool current = false;  ///< whether lists.back() is the current lister's
};
Listing& listing() {
  static Listing* value = new Listing;  // kept to the end: records handed out may be read at exit
  return *value;
}

void fill(DeviceList& list, PTSDK::GpuDeviceLister lister) {
  if (!lister) return;
  for (PTSDK::GpuDeviceInfo& info : lister()) list.infos.push_back(std::move(info));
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
                            info.workItemDimensions, info.maxClockFrequency, &list.platforms[p], info.trackingSupport});
    list.platformDevices[p].push_back(&list.devices.back());
  }
  for (size_t p = 0; p < list.platforms.size(); ++p) {
    list.platforms[p].deviceCount = list.platformDevices[p].size();
    list.platforms[p].devices = list.platformDevices[p].data();
  }
}

const DeviceList& deviceList() {
  Listing& l = listing();
  {
    std::lock_guard lock(l.mutex);
    if (l.current) return l.lists.back();
  }
  // Every device that can track is listed, limited ones with their reason; whether a limited one may be used is the
  // user's setting, which listing leaves alone. Asked before the tracker exists, the list is the engine's all the
  // same. Installing the engine's lister sets it through setDefaultGpuDeviceLister, so the lock is not held here.
  bool none;
  {
    std::lock_guard lock(l.mutex);
    none = !l.lister;
  }
  if (none) GPU::installEngineDevices();
  std::lock_guard lock(l.mutex);
  if (!l.current) {
    fill(l.lists.emplace_back(), l.lister);
    l.current = true;
  }
  return l.lists.back();
}

void setLister(PTSDK::GpuDeviceLister value, bool onlyWhenNone) {
  Listing& l = listing();
  std::lock_guard lock(l.mutex);
  if (onlyWhenNone && l.lister) return;
  if (value != l.lister) l.current = false;
  l.lister = value;
}

const PTSDK::GpuDeviceInfo& infoAt(uint64_t index) {
  const DeviceList& list = deviceList();
  if (index >= list.infos.size()) throw std::out_of_range("GPU device index out of range");
  return list.infos[index];
}

}  // namespace

namespace PTSDK {
const GpuDeviceInfo& gpuDeviceInfo(uint64_t index) { return infoAt(index); }
void setGpuDeviceLister(GpuDeviceLister value) { setLister(value, false); }
void setDefaultGpuDeviceLister(GpuDeviceLister value) { setLister(value, true); }
}  // namespace PTSDK

PtsdkResult ptsdk_gpu_device_count(uint64_t* count) {
  return ptsdkGuarded([&] {
    if (!count) return ptsdkFail(PtsdkResult::InvalidArgument, "Pointer to output variable must not be NULL");
    *count = deviceList().devices.size();
    return PtsdkResult::Ok;
  });
}

PtsdkResult ptsdk_gpu_device_info(uint64_t index, const PtsdkGpuDevice** device) {
  return ptsdkGuarded([&] {
    if (!device) return ptsdkFail(PtsdkResult::InvalidArgument, "Pointer to output variable must not be NULL");
    infoAt(index);
    *device = &deviceList().devices[index];
    return PtsdkResult::Ok;
  });
}

PtsdkResult ptsdk_use_gpu_device(uint64_t index) {
  return ptsdkGuarded([&] {
    const PtsdkDeviceAddress address = infoAt(index).address;
    if (!PTSDK::trackerPrivate().useDevice(address))
      return ptsdkFail(PtsdkResult::InvalidArgument, "Failed to use device");
    return PtsdkResult::Ok;
  });
}

PtsdkResult ptsdk_use_cpu(uint64_t index) {
  return ptsdkGuarded([&] {
    PTSDK::trackerPrivate().releaseDevice(infoAt(index).address);
    return PtsdkResult::Ok;
  });
}
