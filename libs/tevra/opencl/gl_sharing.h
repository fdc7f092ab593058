// The drawing layer's side of sharing OpenCL objects with OpenGL. A sharing context names the OpenGL context that
// is current on the creating thread and its display; textures of that context can then be read by kernels. The
// OpenGL entry points are looked up in the running process, so an engine without a display links no OpenGL and
// simply finds no current context.
#pragma once

#include "tevra/opencl/device_info.h"

#include <cstdint>
#include <vector>

namespace GPU {

/// The extension that both a device and its platform must list to share objects with OpenGL.
inline constexpr const char* kGLSharingExtension = "cl_khr_gl_sharing";

/// The host's OpenGL side: it makes its context current just before the share group is read.
class GLProvider {
 public:
  virtual ~GLProvider() = default;
  virtual void makeCurrent() = 0;
};

/// The context properties that name the OpenGL context current on the calling thread and its display (as
/// property, value pairs), or nothing when no OpenGL context is current.
std::vector<cl_context_properties> currentGLShareProperties();

/// CL_DEVICE_VENDOR_ID of the platform's device that drives the display of the host's OpenGL context (through
/// ShareContext::run), or 0 when the host gives no context on this thread or the platform cannot say which device
/// that is.
uint32_t displayVendorId(cl_platform_id platform);

/// Waits until the OpenGL commands of the current context are done; does nothing without one.
void finishGL();

}  // namespace GPU
