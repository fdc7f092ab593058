// The images, buffers and logger the host lends the plug-in. They are counted; the creator's ML::Ptr takes the first
// reference and the last release deletes them. No adapter owns pixels the program made, except a converted copy.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/image/img_buffer.h"
#include "neural/backend/api/ml_types.h"

struct FlowField;

/// An ImgBuffer in place. An 8-bit colour buffer, stored bottom-up, is shown top-down through a negative row stride.
class MLImageImpWrapped : public ML::Image, public ML::ReferenceImp {
 public:
  /// `holder` keeps the buffer alive for the adapter's life; without one the caller does.
  explicit MLImageImpWrapped(const ImgBuffer* buffer, ImgPtr holder = {});
  void SetRect(const Rect& rect) { rect_ = rect; }

  Rect getRect() const override { return rect_; }
  ML::DataType getDataType() const override { return dataType_; }
  ChannelFormat getChannelFormat() const override { return format_; }
  MemoryLayout getMemoryLayout() const override { return HWC; }
  const void* getData() const override { return data_; }
  void* getData() override { return data_; }
  void setData(void*) override {}
  int32_t getRowBytes() const override { return rowBytes_; }
  int32_t getChannelBytes() const override { return 0; }

 private:
  Rect rect_;
  ML::DataType dataType_ = ML::DataType::U8;
  ChannelFormat format_ = RGBA;
  uint8_t* data_ = nullptr;
  int32_t rowBytes_ = 0;
  ImgPtr holder_;
};

/// A float RGB copy of a buffer the plug-in can't read in place, made on the first request for the pixels.
class MLImageImpCopied : public ML::Image, public ML::ReferenceImp {
 public:
  explicit MLImageImpCopied(ImgPtr source);

  Rect getRect() const override { return rect_; }
  ML::DataType getDataType() const override { return ML::DataType::F32; }
  ChannelFormat getChannelFormat() const override { return RGB; }
  MemoryLayout getMemoryLayout() const override { return HWC; }
  const void* getData() const override;
  void* getData() override;
  void setData(void*) override {}
  int32_t getRowBytes() const override { return rect_.width() * 12; }
  int32_t getChannelBytes() const override { return 0; }

 private:
  void MakeCopy() const;

  mutable std::vector<float> pixels_;
  ImgPtr source_;
  Rect rect_;
};

/// A flow field as a two-channel float image, which the plug-in writes in place.
class MLImageImpWrappedFlowField : public ML::Image, public ML::ReferenceImp {
 public:
  MLImageImpWrappedFlowField(std::shared_ptr<FlowField> flow, const Rect& rect);

  Rect getRect() const override { return rect_; }
  ML::DataType getDataType() const override { return ML::DataType::F32; }
  ChannelFormat getChannelFormat() const override { return RG; }
  MemoryLayout getMemoryLayout() const override { return HWC; }
  const void* getData() const override;
  void* getData() override;
  void setData(void*) override {}
  int32_t getRowBytes() const override;
  int32_t getChannelBytes() const override { return 0; }

 private:
  std::shared_ptr<FlowField> flow_;
  Rect rect_;
};

/// Bytes it owns; resizing gives new, uninitialised bytes.
class MrvBufferImp : public ML::Buffer, public ML::ReferenceImp {
 public:
  explicit MrvBufferImp(size_t size = 0) { resize(size); }
  uint64_t size() const override { return size_; }
  void resize(size_t size) override;
  void* getData() override { return data_.get(); }

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint64_t size_ = 0;
};

/// A byte vector owned elsewhere, so the plug-in writes straight into it; resizing keeps the bytes there.
template <class T>
class MrvVectorWrapperImp : public ML::Buffer, public ML::ReferenceImp {
 public:
  explicit MrvVectorWrapperImp(std::vector<T>* target) : target_(target) {}
  uint64_t size() const override { return target_->size() * sizeof(T); }
  void resize(size_t size) override { target_->resize(size / sizeof(T)); }
  void* getData() override { return target_->data(); }

 private:
  std::vector<T>* target_;
};

/// The plug-in's messages into the application log, by the level tag they carry; the level is the preference
/// "mlLoggingLevel".
class LoggerImp : public ML::Logger {
 public:
  Level getLogLevel() const override;
  void log(ML::Ptr<ML::String> line) override;
  /// The one logger of the process.
  static LoggerImp& Instance();

  uint8_t enabled = 1;
};
