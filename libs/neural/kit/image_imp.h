// The kit's own image: pixels it owns, pixel memory that someone else owns, or a description of a rectangle, format,
// layout and type without pixels.
#pragma once

#include "neural/backend/api/ml_types.h"

namespace ML {

class ImageImp : public Image, public ReferenceImp {
 public:
  /// Selects the constructor that gives an image no pixels (a format or size that conversions and tensors follow).
  struct Description {};
  static constexpr Description kDescription{};

  /// An image that owns zeroed pixels of `rect`'s size in `format`, `layout` and `type`.
  ImageImp(Rect rect, ChannelFormat format, MemoryLayout layout, DataType type);
  /// A description without pixels.
  ImageImp(Description, Rect rect, ChannelFormat format, MemoryLayout layout, DataType type);
  /// An image over existing memory; strides of 0 follow from the width.
  ImageImp(Rect rect, ChannelFormat format, MemoryLayout layout, DataType type, void* data, int rowBytes,
           int channelBytes);

  Rect getRect() const override { return rect_; }
  DataType getDataType() const override { return dataType_; }
  ChannelFormat getChannelFormat() const override { return channelFormat_; }
  MemoryLayout getMemoryLayout() const override { return memoryLayout_; }
  const void* getData() const override { return data_; }
  void* getData() override { return data_; }
  void setData(void* data) override { data_ = data; }
  int32_t getRowBytes() const override;
  int32_t getChannelBytes() const override;

  /// An image of `rect` (inside the source's rectangle) over the source's pixels, keeping the source alive; the
  /// source itself when `rect` is its whole rectangle. Only an interleaved (HWC) source gives a smaller view.
  static Ptr<Image> makeNewImageView(Ptr<Image> source, const Rect& rect);

 private:
  Ptr<Image> owner_;
  Rect rect_;
  ChannelFormat channelFormat_;
  MemoryLayout memoryLayout_;
  DataType dataType_;
  void* data_ = nullptr;
  int32_t rowBytes_ = 0;
  int32_t channelBytes_ = 0;
};

/// An image that owns its zeroed pixels (the owning constructor, held by a reference).
Ptr<Image> makeOwnedImage(Image::Rect rect, Image::ChannelFormat format, Image::MemoryLayout layout, DataType type);

}  // namespace ML
