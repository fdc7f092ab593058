#include "tevra/opencl/matte_keys.h"

#include <cstdio>
#include <limits>
#include <string>

#include "tevra/opencl/errors.h"

namespace ZT {

GarbageMatteKey::GarbageMatteKey(const MatteProvider& provider, const Prm::Context& context, int32_t layer_,
                                 int32_t mode_)
    : time(context.time), contextValue(context.value), proxyScale(context.proxyScale), layer(layer_) {
  providerValue = provider.proxyScaleValue(proxyScale, context);
  mode = mode_;
  if (proxyScale == 3)
    throw ZT_OperationFailed("ZT/GarbageMatteKey", __LINE__, "GarbageMatteKey: invalid proxy scale",
                             "GarbageMatteKey: invalid proxy scale");
}

bool GarbageMatteKey::operator<(const GarbageMatteKey& other) const {
  if (layer != other.layer) return layer < other.layer;
  // Unequal times decide, a NaN on either side included.
  if (time != other.time) return time < other.time;
  if (contextValue != other.contextValue) return contextValue < other.contextValue;
  if (proxyScale != other.proxyScale) return proxyScale < other.proxyScale;
  const auto low = [](uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
  const auto high = [](uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v >> 32)); };
  if (low(providerValue) != low(other.providerValue)) return low(providerValue) < low(other.providerValue);
  if (high(providerValue) != high(other.providerValue)) return high(providerValue) < high(other.providerValue);
  return (static_cast<uint32_t>(mode) & 5u) < (static_cast<uint32_t>(other.mode) & 5u);
}

Dlm::KyrImagePtr RenderedMatte::hostImage() {
  if (!hostImage_ && generator_) hostImage_ = generator_();
  return hostImage_;
}

std::string matteDumpName(const char* label, const MatteProvider& provider, const Prm::Context& context) {
  char time[64];
  std::snprintf(time, sizeof time, "%g", context.time);
  // The markers are replaced in turn, each over the text the earlier ones left: a later marker inside the name is
  // replaced too.
  std::string text = "%3 - Matte '%1', F %2";
  const std::string values[3] = {provider.name(), time, label ? label : ""};
  for (int k = 0; k < 3; ++k) {
    const std::string marker = "%" + std::to_string(k + 1);
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + values[k].size()))
      text.replace(at, marker.size(), values[k]);
  }
  return text;
}

}  // namespace ZT

namespace GPU {

// The digest names the pixels rather than the record's address: a host refills one record from frame to frame,
// and a freed frame's memory comes back for the next, so an address says nothing of what a device already holds.
HashedImage::HashedImage(const Dlm::KyrImagePtr& image_) : image(image_) {
  const Kyr_Image* source = image_.get();
  if (!source) return;
  const uint64_t layout[4] = {source->width, source->height, source->format, source->type};
  hash.addData(layout, sizeof layout);
  const uint64_t rowBytes = kyr_image_pixel_size(source->format, source->type) * source->width;
  for (uint64_t y = 0; y < source->height; ++y) hash.addData(kyr_image_row(source, y), rowBytes);
}

void HashedImage::set(const Dlm::KyrImagePtr& image_, const Dlm::HashSHA1& hash_) {
  image = image_;
  hash = hash_;
}

int frameIndexFromUnsigned(uint32_t frame) {
  return frame < static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int>(frame) : -1;
}

int frameIndexFromInt(int frame) { return frame == std::numeric_limits<int32_t>::max() ? -1 : frame; }

}  // namespace GPU
