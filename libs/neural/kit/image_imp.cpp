#include "neural/kit/image_imp.h"

#include "neural/kit/util.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace ML {
namespace {

void checkType(DataType type, std::source_location where = std::source_location::current()) {
  if (type != DataType::U8 && type != DataType::F16 && type != DataType::F32)
    Util::fail("Unsupported image data type", Exception::INTERNAL, Exception::PLUGIN, where);
}

/// The pixels of an owned image; the image keeps them as its owner.
class OwnedPixels : public Image, public ReferenceImp {
 public:
  explicit OwnedPixels(size_t bytes) : bytes_(bytes) {}
  Rect getRect() const override { return {}; }
  DataType getDataType() const override { return DataType::U8; }
  ChannelFormat getChannelFormat() const override { return R; }
  MemoryLayout getMemoryLayout() const override { return HWC; }
  const void* getData() const override { return bytes_.data(); }
  void* getData() override { return bytes_.data(); }
  void setData(void*) override {}
  int32_t getRowBytes() const override { return 0; }
  int32_t getChannelBytes() const override { return 0; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

ImageImp::ImageImp(Rect rect, ChannelFormat format, MemoryLayout layout, DataType type)
    : rect_(rect), channelFormat_(format), memoryLayout_(layout), dataType_(type) {
  checkType(type);
  const int element = static_cast<int>(Util::dataTypeSize(type));
  const int channels = Util::getNumChannels(format);
  const int width = std::max(0, rect.width()), height = std::max(0, rect.height());
  // At least one byte, so that an empty image still has a pixel pointer.
  owner_ = Ptr<Image>(new OwnedPixels(std::max<size_t>(1, static_cast<size_t>(width) * height * channels * element)));
  data_ = owner_->getData();
  // The rows follow from the width; the planes of a planar image are packed one after the other.
  if (layout == CHW) channelBytes_ = width * element * height;
}

ImageImp::ImageImp(Description, Rect rect, ChannelFormat format, MemoryLayout layout, DataType type)
    : rect_(rect), channelFormat_(format), memoryLayout_(layout), dataType_(type) {
  checkType(type);
}

ImageImp::ImageImp(Rect rect, ChannelFormat format, MemoryLayout layout, DataType type, void* data, int rowBytes,
                   int channelBytes)
    : rect_(rect),
      channelFormat_(format),
      memoryLayout_(layout),
      dataType_(type),
      data_(data),
      rowBytes_(rowBytes),
      channelBytes_(channelBytes) {
  checkType(type);
}

int32_t ImageImp::getRowBytes() const {
  if (!data_) throw std::runtime_error("getRowBytes should not be called on image that does not have a data pointer");
  if (rowBytes_ != 0) return rowBytes_;
  const int element = static_cast<int>(Util::dataTypeSize(dataType_));
  if (memoryLayout_ == CHW) return rect_.width() * element;
  return rect_.width() * Util::getNumChannels(channelFormat_) * element;
}

int32_t ImageImp::getChannelBytes() const {
  if (!data_)
    throw std::runtime_error("getChannelBytes should not be called on image that does not have a data pointer");
  if (memoryLayout_ == HWC) throw std::runtime_error("getChannelBytes should only be called on planar (CHW) image");
  if (channelBytes_ == 0) throw std::runtime_error("not implemented! get packed channel bytes for CHW image!\n");
  return channelBytes_;
}

Ptr<Image> ImageImp::makeNewImageView(Ptr<Image> source, const Rect& rect) {
  const Rect outer = source->getRect();
  if (rect == outer) return source;
  // A rectangle of negative width or height is refused too: the side checks alone let one through whose top or left
  // lies past the source's bottom or right (top 12 and bottom 8 in a source 10 rows high), and the view's pixels
  // would then start outside the source's.
  if (!Util::rectACoversRectB(outer, rect) || rect.width() < 0 || rect.height() < 0)
    throw std::runtime_error("new rectangle for image view must be smaller than original rectangle!");
  if (source->getMemoryLayout() == CHW) throw std::runtime_error("TODO: implement makeNewImageView for CHW image!");
  const int element = static_cast<int>(Util::dataTypeSize(source->getDataType()));
  const int pixelBytes = element * Util::getNumChannels(source->getChannelFormat());
  const int rowBytes = source->getRowBytes();
  auto* data = static_cast<uint8_t*>(source->getData()) + static_cast<size_t>(rect.top - outer.top) * rowBytes +
               static_cast<size_t>(rect.left - outer.left) * pixelBytes;
  auto* view = new ImageImp(rect, source->getChannelFormat(), source->getMemoryLayout(), source->getDataType(), data,
                            rowBytes, 0);
  view->owner_ = std::move(source);
  return Ptr<Image>(view);
}

Ptr<Image> makeOwnedImage(Image::Rect rect, Image::ChannelFormat format, Image::MemoryLayout layout, DataType type) {
  return Ptr<Image>(new ImageImp(rect, format, layout, type));
}

}  // namespace ML
