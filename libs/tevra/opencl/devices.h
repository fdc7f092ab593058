// The OpenCL devices of this machine. OpenCL's own headers are included only in this folder; kernels start with
// `#pragma OPENCL FP_CONTRACT OFF`, so that a device gives the same figures as the processor.
#pragma once

#include <string>
#include <vector>

namespace tevra::opencl {

struct DeviceName {
  std::string platform;
  std::string device;
  bool processor = false;  ///< runs on the host's processor rather than a graphics card
};

/// Every device of every platform; empty when no OpenCL driver is installed.
std::vector<DeviceName> ListDevices();

}  // namespace tevra::opencl
