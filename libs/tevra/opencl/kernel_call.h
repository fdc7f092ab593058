// One launch of a kernel by the toolboxes: arguments set in order, then the launch on the context's current queue.
// A failing call raises CLException "OpenCL error" with the OpenCL status, naming the operation that made it.
#pragma once

#include <array>
#include <string>

#include "kyrrel/image/image.h"
#include "tevra/base/kyr_image_ptr.h"
#include "tevra/opencl/program.h"

namespace GPU {

class KernelCall {
 public:
  KernelCall(const Program& program, const char* kernelName, std::string function);

  KernelCall& bytes(const void* value, size_t size);
  template <typename T>
  KernelCall& value(const T& v) {
    return bytes(&v, sizeof v);
  }
  /// A memory object; null binds a null buffer.
  KernelCall& memory(cl_mem memory) { return memory ? bytes(&memory, sizeof memory) : bytes(nullptr, sizeof memory); }
  KernelCall& local(size_t size) { return bytes(nullptr, size); }
  /// Names the operation that the failures of the following arguments and the launch are reported under.
  KernelCall& as(std::string function) {
    function_ = std::move(function);
    return *this;
  }

  /// Launches over width x height items (height 1 for one dimension); `local` 0 leaves the group to the driver.
  /// Nothing is launched over an empty range.
  void enqueue(const Context& context, size_t width, size_t height = 1, size_t local = 0, bool twoDimensions = true);
  const Kernel& kernel() const { return *kernel_; }

 private:
  KernelPtr kernel_;
  std::string function_;
  cl_uint index_ = 0;
};

/// Waits for the context's queue; throws "Failed to finish operations in the queue".
void finishQueue(const Context& context, const std::string& function);

/// A new image of that layout, rows `alignment`-aligned; throws CLException -6 "Failed to allocate host buffer".
Dlm::KyrImagePtr newHostImage(uint32_t format, uint32_t type, uint64_t height, uint64_t width, uint64_t alignment,
                              const std::string& function);

}  // namespace GPU
