#include "tevra/opencl/gl_sharing.h"

#include <CL/cl_gl.h>
#include <dlfcn.h>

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

}  // namespace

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
