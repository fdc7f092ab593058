/*
 * Creates OpenCL buffers and manages the references that buffer and mask objects hold on them. A
 * newly created buffer arrives with one reference, which its owner takes over without retaining; a
 * handle shared with another owner is retained, so each owner releases its own. Moving a mask
 * makes a second object over the same pixels.
 */
#include "tevra/opencl/ibuffer.h"

#include <algorithm>

#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"

namespace GPU {
namespace {

/// A device buffer of `className` (whose failure is translated in that class's context).
cl_mem createBuffer(const Context& context, size_t bytes, cl_mem_flags flags, void* hostPtr, const char* className) {
  int status = CL_SUCCESS;
  // OpenCL refuses a buffer of zero bytes, so an empty window or count still gets one byte.
  cl_mem memory = clCreateBuffer(context.context(), flags, std::max<size_t>(bytes, 1), hostPtr, &status);
  if (!memory)
    throw CLException(std::string("GPU::") + className, __LINE__, status,
                      Translation::translated(className, "Cannot create buffer"), "buffer");
  return memory;
}

}  // namespace

MemoryReference::MemoryReference(cl_mem memory, bool retain) : memory_(memory) {
  if (memory_ && retain) clRetainMemObject(memory_);
}
MemoryReference::MemoryReference(const MemoryReference& other) : memory_(other.memory_) {
  if (memory_) clRetainMemObject(memory_);
}
MemoryReference& MemoryReference::operator=(const MemoryReference& other) {
  if (this != &other) {
    // Retaining before releasing keeps the count of a handle held by both sides from dipping: it
    // goes 2, 3, 2.
    if (other.memory_) clRetainMemObject(other.memory_);
    if (memory_) clReleaseMemObject(memory_);
    memory_ = other.memory_;
  }
  return *this;
}
MemoryReference::~MemoryReference() {
  if (memory_) clReleaseMemObject(memory_);
}

BufferCL::BufferCL(cl_mem memory, size_t count, CL_Type type, bool retain)
    : BufferBase(type), memory_(memory, retain), count_(count) {}

BufferCL::BufferCL(const Context& context, size_t count, CL_Type type, cl_mem_flags flags, void* hostPtr)
    : BufferBase(type),
      memory_(createBuffer(context, count * clTypeSizeBytes(type), flags, hostPtr, "BufferCL"), false),
      count_(count) {}

Buffer2DCL::Buffer2DCL(const Context& context, int width, int height, CL_Type type, cl_mem_flags flags, void* hostPtr)
    : Buffer2DCL(context, Kyr_ImageWindow{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)}, type,
                 flags, hostPtr) {}

Buffer2DCL::Buffer2DCL(const Context& context, const Kyr_ImageWindow& window, CL_Type type, cl_mem_flags flags,
                       void* hostPtr)
    : Buffer2DBase(type, window),
      memory_(createBuffer(context, static_cast<size_t>(window.width) * window.height * clTypeSizeBytes(type), flags,
                           hostPtr, "Buffer2DCL"),
              false) {}

MaskCL::MaskCL(cl_mem memory, const Kyr_ImageWindow& window, bool retain) : MaskBase(window), memory_(memory, retain) {}

MaskCL::MaskCL(const Context& context, const Kyr_ImageWindow& window)
    : MaskBase(window),
      memory_(createBuffer(context, static_cast<size_t>(window.width) * window.height, CL_MEM_READ_WRITE, nullptr,
                           "MaskCL"),
              false) {}

IMaskPtr MaskCL::translated(int32_t dx, int32_t dy) const {
  // The new mask releases the buffer itself, so it must retain a reference of its own. A window at
  // column 10, row 20 moved by (5, -3) starts at column 15, row 17.
  auto mask = std::make_shared<MaskCL>(memory_.get(), moved(window(), dx, dy), true);
  // Moving changes no pixel, so the count carries over; later settings on either mask do not reach
  // the other.
  mask->setNonZeroCount(nonZeroCount());
  return mask;
}

MaskCLCPP::MaskCLCPP(const Kyr_ImageWindow& window)
    : MaskBase(window),
      image_(kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, window.height, window.width,
                                kyr_image_min_stride(KYR_FORMAT_GREY, KYR_UCHAR, window.width, 1), 1, nullptr, 0,
                                nullptr, 0),
             [](Kyr_Image* image) { kyr_image_free_va(image, nullptr); }) {}

// The sharing constructor is private and std::make_shared cannot call it, hence the plain new. The
// pixels are freed with the last mask that holds them.
IMaskPtr MaskCLCPP::translated(int32_t dx, int32_t dy) const {
  // The new mask shares this one's pixels under the moved window.
  std::shared_ptr<MaskCLCPP> mask(new MaskCLCPP(moved(window(), dx, dy), image_));
  mask->setNonZeroCount(nonZeroCount());
  return mask;
}

}  // namespace GPU
