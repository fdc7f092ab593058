#include "core/base/frame_host_wire.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/os/local_socket.h"

namespace framewire {

int WireBytesPerPixel(int format) {
  switch (format & kFormatMask) {
    case kBgr8: return (format & ~(kFormatMask | kAlphaFlag)) ? 0 : 3;
    case kBgr16:
    case kRgbHalf: return (format & ~(kFormatMask | kAlphaFlag)) ? 0 : 6;
    case kRgbFloat: return (format & ~(kFormatMask | kAlphaFlag)) ? 0 : 12;
    default: return 0;
  }
}

std::optional<BlockLayout> LayoutInBlocks(int width, int height, int bytesPerPixel, bool alpha, int64_t blockSize,
                                          int64_t blockCount) {
  if (width <= 0 || height <= 0 || bytesPerPixel <= 0 || blockSize <= 0) return std::nullopt;
  BlockLayout layout;
  const int64_t rows = blockSize / (int64_t(width) * bytesPerPixel);
  if (rows < 1) return std::nullopt;
  layout.colourRowsPerBlock = int(std::min<int64_t>(rows, height));
  layout.colourBlocks = (height + layout.colourRowsPerBlock - 1) / layout.colourRowsPerBlock;
  if (alpha) {
    const int64_t alphaRows = blockSize / width;
    layout.alphaRowsPerBlock = int(std::min<int64_t>(alphaRows, height));
    layout.alphaBlocks = (height + layout.alphaRowsPerBlock - 1) / layout.alphaRowsPerBlock;
  }
  if (layout.Total() > blockCount) return std::nullopt;
  return layout;
}

bool WireStream::Queue(const void* data, size_t size) {
  if (size > size_t(kBufferSize)) {
    if (!Flush()) return false;
    return SendAll(socket_, std::string_view(static_cast<const char*>(data), size));
  }
  if (fill_ + size > size_t(kBufferSize) && !Flush()) return false;
  std::memcpy(buffer_ + fill_, data, size);
  fill_ += int(size);
  return true;
}

bool WireStream::QueueText(std::string_view text) {
  const std::string withNul(text.substr(0, std::min<size_t>(text.size(), kMaxText - 1)));
  return QueueInt(int32_t(withNul.size() + 1)) && Queue(withNul.c_str(), withNul.size() + 1);
}

bool WireStream::Flush() {
  const int fill = fill_;
  fill_ = 0;
  return fill == 0 || SendAll(socket_, std::string_view(buffer_, fill));
}

bool WireStream::Read(void* data, size_t size) {
  char* to = static_cast<char*>(data);
  while (size > 0) {
    const long count = ReceiveBytes(socket_, to, size);
    if (count <= 0) return false;
    to += count;
    size -= size_t(count);
  }
  return true;
}

std::optional<std::string> WireStream::ReadText(std::string* why) {
  int32_t length = 0;
  if (!ReadInt(length)) return std::nullopt;
  if (length <= 0 || length > kMaxText) {
    if (why) *why = "a text of " + std::to_string(length) + " bytes, above the limit of " + std::to_string(kMaxText);
    return std::nullopt;
  }
  std::string text(size_t(length), '\0');
  if (!Read(text.data(), text.size())) return std::nullopt;
  if (text.back() != '\0') {
    if (why) *why = "a text without its closing NUL";
    return std::nullopt;
  }
  text.pop_back();
  return text;
}

std::string SharedFrameMemoryName(uint64_t stamp) {
  char name[32];
  std::snprintf(name, sizeof name, "/MrvI%016" PRIx64, stamp);
  return name;
}

}  // namespace framewire
