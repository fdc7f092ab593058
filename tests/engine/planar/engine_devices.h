// Puts the planar-tracker engine's devices back as the program has them, for tests that list devices of their own,
// make their own device trackers or choose a device.
#pragma once

#include <string>

#include "engine/planar/planar_tevra_host.h"
#include "tevra/base/settings.h"
#include "tevra/opencl/engine_devices.h"
#include "tevra/ptsdk/tracker.h"

/// While it lives a test may set its own device lister and tracking factory, allow limited devices and track on any
/// device. It starts with the tracking on the processor, so that a device chosen from the test's own list is taken up
/// afresh; at its end the tracking is back on the processor, the allowance as it was, and the engine's own lister and
/// factory are set again.
class EngineDevicesBack {
 public:
  EngineDevicesBack() {
    std::string why;
    StartTevraEngine(false, why);
  }
  EngineDevicesBack(const EngineDevicesBack&) = delete;
  EngineDevicesBack& operator=(const EngineDevicesBack&) = delete;
  ~EngineDevicesBack() {
    Settings::setAllowUnsupportedGpuDevices(allowed_, true);
    std::string why;
    StartTevraEngine(false, why);
    PTSDK::setGpuDeviceLister(nullptr);
    PTSDK::setGpuTrackingFactory(nullptr);
    GPU::installEngineDevices();
  }

 private:
  bool allowed_ = Settings::allowUnsupportedGpuDevices();
};
