// The interface family of device buffers the GPU utilities hand each other: one-dimensional buffers, buffers with
// a 2-D window in image coordinates, and masks (one byte a pixel, 0 outside and 255 inside). Plain OpenCL buffers
// and host maps of them live here too.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "kyrrel/image/image.h"
#include "tevra/opencl/buffer.h"

namespace GPU {

class IBuffer {
 public:
  virtual ~IBuffer() = default;
  virtual CL_Type type() const = 0;
  virtual size_t count() const = 0;
  virtual size_t byteSize() const = 0;
  virtual cl_mem handle() = 0;
  virtual cl_mem handle() const = 0;
};
using IBufferPtr = std::shared_ptr<IBuffer>;

class IBuffer2D : public IBuffer {
 public:
  virtual int64_t width() const = 0;
  virtual int64_t height() const = 0;
  virtual std::array<int32_t, 2> size() const = 0;
  virtual const Kyr_ImageWindow& window() const = 0;
};

class BufferBase : public IBuffer {
 public:
  explicit BufferBase(CL_Type type) : type_(type) {}
  CL_Type type() const override { return type_; }
  size_t byteSize() const override { return count() * clTypeSizeBytes(type_); }

 private:
  CL_Type type_;
};

/// A window's width times height elements of one type.
class Buffer2DBase : public IBuffer2D {
 public:
  Buffer2DBase(CL_Type type, const Kyr_ImageWindow& window) : type_(type), window_(window) {}
  CL_Type type() const override { return type_; }
  size_t count() const override { return static_cast<size_t>(window_.width) * window_.height; }
  size_t byteSize() const override { return count() * clTypeSizeBytes(type_); }
  int64_t width() const override { return window_.width; }
  int64_t height() const override { return window_.height; }
  std::array<int32_t, 2> size() const override {
    return {static_cast<int32_t>(window_.width), static_cast<int32_t>(window_.height)};
  }
  const Kyr_ImageWindow& window() const override { return window_; }

 private:
  CL_Type type_;
  Kyr_ImageWindow window_;
};

/// One reference to a device memory object, released with the owner.
class MemoryReference {
 public:
  MemoryReference() = default;
  /// Adopts `memory`; with `retain` a reference of its own is taken, else the caller's is taken over.
  MemoryReference(cl_mem memory, bool retain);
  MemoryReference(const MemoryReference& other);
  MemoryReference& operator=(const MemoryReference& other);
  ~MemoryReference();
  cl_mem get() const { return memory_; }

 private:
  cl_mem memory_ = nullptr;
};

class BufferCL final : public BufferBase {
 public:
  BufferCL(cl_mem memory, size_t count, CL_Type type, bool retain);
  /// A new buffer of count elements (at least one byte). Throws CLException when it cannot be made.
  BufferCL(const Context& context, size_t count, CL_Type type, cl_mem_flags flags, void* hostPtr);
  size_t count() const override { return count_; }
  cl_mem handle() override { return memory_.get(); }
  cl_mem handle() const override { return memory_.get(); }

 private:
  MemoryReference memory_;
  size_t count_;
};

class Buffer2DCL final : public Buffer2DBase {
 public:
  Buffer2DCL(const Context& context, int width, int height, CL_Type type, cl_mem_flags flags, void* hostPtr);
  /// The window's width and height size it; its offsets are only kept.
  Buffer2DCL(const Context& context, const Kyr_ImageWindow& window, CL_Type type, cl_mem_flags flags, void* hostPtr);
  cl_mem handle() override { return memory_.get(); }
  cl_mem handle() const override { return memory_.get(); }

 private:
  MemoryReference memory_;
};

// Masks.

class IMask : public IBuffer2D {
 public:
  virtual uint64_t nonZeroCount() const = 0;
  virtual void setNonZeroCount(uint64_t count) = 0;
  /// A mask sharing these pixels with its window moved by (dx, dy).
  virtual std::shared_ptr<IMask> translated(int32_t dx, int32_t dy) const = 0;
};
using IMaskPtr = std::shared_ptr<IMask>;

/// The window, the byte element type and a stored (not live) count of non-zero pixels.
class MaskBase : public IMask {
 public:
  explicit MaskBase(const Kyr_ImageWindow& window) : window_(window) {}
  CL_Type type() const override { return CL_TYPE_UCHAR; }
  size_t count() const override { return static_cast<size_t>(window_.width) * window_.height; }
  size_t byteSize() const override { return count(); }
  int64_t width() const override { return window_.width; }
  int64_t height() const override { return window_.height; }
  std::array<int32_t, 2> size() const override {
    return {static_cast<int32_t>(window_.width), static_cast<int32_t>(window_.height)};
  }
  const Kyr_ImageWindow& window() const override { return window_; }
  uint64_t nonZeroCount() const override { return nonZeroCount_; }
  void setNonZeroCount(uint64_t count) override { nonZeroCount_ = count; }

 protected:
  static Kyr_ImageWindow moved(Kyr_ImageWindow w, int32_t dx, int32_t dy) {
    w.c0 += dx, w.r0 += dy;
    return w;
  }

 private:
  Kyr_ImageWindow window_;
  uint64_t nonZeroCount_ = 0;
};

/// A mask in a device buffer.
class MaskCL final : public MaskBase {
 public:
  MaskCL(cl_mem memory, const Kyr_ImageWindow& window, bool retain);
  /// Makes its own read-write buffer of width x height bytes (at least one). Throws CLException on failure.
  MaskCL(const Context& context, const Kyr_ImageWindow& window);
  cl_mem handle() override { return memory_.get(); }
  cl_mem handle() const override { return memory_.get(); }
  IMaskPtr translated(int32_t dx, int32_t dy) const override;

 private:
  MemoryReference memory_;
};

/// A mask in a host grey image of bytes; its handle is the address of the pixels.
class MaskCLCPP final : public MaskBase {
 public:
  explicit MaskCLCPP(const Kyr_ImageWindow& window);
  cl_mem handle() override { return reinterpret_cast<cl_mem>(image_ ? image_->pix_data : nullptr); }
  cl_mem handle() const override { return reinterpret_cast<cl_mem>(image_ ? image_->pix_data : nullptr); }
  IMaskPtr translated(int32_t dx, int32_t dy) const override;
  Kyr_Image* image() const { return image_.get(); }

 private:
  MaskCLCPP(const Kyr_ImageWindow& window, std::shared_ptr<Kyr_Image> image)
      : MaskBase(window), image_(std::move(image)) {}
  std::shared_ptr<Kyr_Image> image_;
};

}  // namespace GPU
