#include "tevra/opencl/gl_sharing.h"

#include <CL/cl_gl.h>
#include <dlfcn.h>

#include "tevra/base/share_context.h"

namespace GPU {
namespace {

using PointerQuery = void* (*)();
using Command = void (*)();

/// An OpenGL entry point of the running process, null when no OpenGL library is loaded.
template <typename Function>
Function entryPoint(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

/// The context current on this thread through the given interface, and its display; nulls when there is none.
std::pair<void*, void*> current(const char* contextQuery, const char* displayQuery) {
  const auto context = entryPoint<PointerQuery>(contextQuery);
  const auto display = entryPoint<PointerQuery>(displayQuery);
  if (!context || !display) return {nullptr, nullptr};
  void* const current = context();
  return {current, current ? display() : nullptr};
}

/// The vendor id of the device that drives the display of the OpenGL context current on this thread, 0 when the
/// platform has no answer; failures are not reported.
uint32_t currentDisplayVendorId(cl_platform_id platform) {
  std::vector<cl_context_properties> properties = currentGLShareProperties();
  if (properties.empty()) return 0;
  const auto contextInfo = reinterpret_cast<clGetGLContextInfoKHR_fn>(
      clGetExtensionFunctionAddressForPlatform(platform, "clGetGLContextInfoKHR"));
  if (!contextInfo) return 0;
  properties.insert(properties.end(), {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform), 0});
  cl_device_id device = nullptr;
  if (contextInfo(properties.data(), CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR, sizeof device, &device, nullptr) !=
          CL_SUCCESS ||
      !device)
    return 0;
  cl_uint vendor = 0;
  if (clGetDeviceInfo(device, CL_DEVICE_VENDOR_ID, sizeof vendor, &vendor, nullptr) != CL_SUCCESS) return 0;
  return vendor;
}

}  // namespace

uint32_t displayVendorId(cl_platform_id platform) {
  uint32_t vendor = 0;
  ShareContext::run([&] { vendor = currentDisplayVendorId(platform); });
  return vendor;
}

std::vector<cl_context_properties> currentGLShareProperties() {
  // X11 contexts first, then EGL ones: a window system uses one of the two.
  if (const auto [context, display] = current("glXGetCurrentContext", "glXGetCurrentDisplay"); context && display)
    return {CL_GL_CONTEXT_KHR, reinterpret_cast<cl_context_properties>(context), CL_GLX_DISPLAY_KHR,
            reinterpret_cast<cl_context_properties>(display)};
  if (const auto [context, display] = current("eglGetCurrentContext", "eglGetCurrentDisplay"); context && display)
    return {CL_GL_CONTEXT_KHR, reinterpret_cast<cl_context_properties>(context), CL_EGL_DISPLAY_KHR,
            reinterpret_cast<cl_context_properties>(display)};
  return {};
}

void finishGL() {
  if (currentGLShareProperties().empty()) return;
  auto finish = entryPoint<Command>("glFinish");
  // A process that reaches OpenGL only through EGL asks EGL for the entry point.
  if (const auto getProc = entryPoint<void* (*)(const char*)>("eglGetProcAddress"); !finish && getProc)
    finish = reinterpret_cast<Command>(getProc("glFinish"));
  if (finish) finish();
}

}  // namespace GPU
