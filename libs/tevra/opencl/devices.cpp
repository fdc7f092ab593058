#include "tevra/opencl/devices.h"

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

namespace tevra::opencl {
namespace {

template <typename Query, typename Handle, typename Info>
std::string TextOf(Query query, Handle handle, Info info) {
  size_t size = 0;
  if (query(handle, info, 0, nullptr, &size) != CL_SUCCESS || size == 0) return {};
  std::string text(size, '\0');
  if (query(handle, info, size, text.data(), nullptr) != CL_SUCCESS) return {};
  text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));
  return text;
}

}  // namespace

std::vector<DeviceName> ListDevices() {
  cl_uint platformCount = 0;
  if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0) return {};
  std::vector<cl_platform_id> platforms(platformCount);
  if (clGetPlatformIDs(platformCount, platforms.data(), nullptr) != CL_SUCCESS) return {};
  std::vector<DeviceName> names;
  for (cl_platform_id platform : platforms) {
    cl_uint deviceCount = 0;
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &deviceCount) != CL_SUCCESS) continue;
    std::vector<cl_device_id> devices(deviceCount);
    if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, deviceCount, devices.data(), nullptr) != CL_SUCCESS) continue;
    for (cl_device_id device : devices) {
      cl_device_type type = 0;
      clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr);
      names.push_back({TextOf(clGetPlatformInfo, platform, CL_PLATFORM_NAME),
                       TextOf(clGetDeviceInfo, device, CL_DEVICE_NAME), (type & CL_DEVICE_TYPE_CPU) != 0});
    }
  }
  return names;
}

}  // namespace tevra::opencl
