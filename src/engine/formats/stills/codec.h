// What the still formats share. A format throws ImageFileError with its reason; the guards report it.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/strings.h"
#include "engine/formats/image_rows.h"
#include "engine/formats/media_report.h"

namespace stills {

/// 0 to 1 as 0 to 255; not-a-number gives 0.
inline uint8_t ToByte(float value) { return value > 0 ? uint8_t(std::lrint(std::min(value, 1.0f) * 255)) : 0; }

inline void Require(bool condition, const char* reason) {
  if (!condition) throw ImageFileError(reason);
}

// The most bytes a byte of each coding gives back: a damaged size is refused when the file could never hold the
// pixels it names, before anything is allocated for them.
inline constexpr double kRawSamples = 1;
/// A deflate stream: a 258-byte match in two bits of codes.
inline constexpr double kBestDeflateRatio = 1032;
/// Twelve-bit codes, each of at most 4,096 table entries' length.
inline constexpr double kBestLzwRatio = 4096 * 8 / 12.0;

/// Throws ImageFileError, after the size checks of `CheckImageSize`, when a `width` x `height` picture of
/// `storedBytes` uncompressed can't come out of the `available` bytes that the file has for it, each giving back at
/// most `mostPerByte` bytes.
inline void RequireStoredData(int64_t width, int64_t height, double storedBytes, double available,
                              double mostPerByte = kRawSamples, const char* reason = nullptr) {
  CheckImageSize(width, height);
  if (storedBytes > std::max(available, 0.0) * mostPerByte)
    throw ImageFileError(
        reason ? std::string(reason)
               : StringPrintf("The file is too short for its %lld x %lld image", (long long)width, (long long)height));
}

/// Turns a number between this machine's byte order and big-endian.
template <class T>
T SwapBytes(T value) {
  static_assert(std::endian::native == std::endian::little);
  if constexpr (sizeof(T) == 2)
    return std::bit_cast<T>(__builtin_bswap16(std::bit_cast<uint16_t>(value)));
  else if constexpr (sizeof(T) == 4)
    return std::bit_cast<T>(__builtin_bswap32(std::bit_cast<uint32_t>(value)));
  else if constexpr (sizeof(T) == 8)
    return std::bit_cast<T>(__builtin_bswap64(std::bit_cast<uint64_t>(value)));
  else
    return value;
}

/// A file's bytes. Reading beyond them throws.
class ByteView {
 public:
  explicit ByteView(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool bigEndian = false;
  const char* shortReason = "File is truncated";

  size_t Size() const { return bytes_.size(); }
  std::span<const uint8_t> Bytes() const { return bytes_; }
  const uint8_t* At(size_t offset, size_t size) const {
    Require(offset <= Size() && size <= Size() - offset, shortReason);
    return bytes_.data() + offset;
  }
  ByteView Part(size_t offset, size_t size) const {
    ByteView part = *this;
    part.bytes_ = {At(offset, size), size};
    return part;
  }
  std::string_view Text(size_t offset, size_t size) const {
    return {reinterpret_cast<const char*>(At(offset, size)), size};
  }

  template <class T>
  T Load(size_t offset) const {
    T value;
    std::memcpy(&value, At(offset, sizeof value), sizeof value);
    return bigEndian ? SwapBytes(value) : value;
  }
  uint8_t U8(size_t offset) const { return *At(offset, 1); }
  uint16_t U16(size_t offset) const { return Load<uint16_t>(offset); }
  uint32_t U32(size_t offset) const { return Load<uint32_t>(offset); }

  template <class T>
  void LoadArray(size_t offset, size_t count, std::vector<T>& out) const {
    const uint8_t* from = At(offset, count * sizeof(T));
    out.resize(count);
    std::memcpy(out.data(), from, count * sizeof(T));
    if (bigEndian)
      for (T& value : out) value = SwapBytes(value);
  }

 private:
  std::span<const uint8_t> bytes_;
};

/// A file being put together in memory.
struct ByteSink {
  bool bigEndian = false;
  std::string bytes;

  /// The `Set` functions overwrite bytes that are there already.
  template <class T>
  void Set(size_t offset, T value) {
    if (bigEndian) value = SwapBytes(value);
    std::memcpy(&bytes[offset], &value, sizeof value);
  }
  void Set8(size_t offset, uint8_t value) { Set(offset, value); }
  void Set16(size_t offset, uint16_t value) { Set(offset, value); }
  void Set32(size_t offset, uint32_t value) { Set(offset, value); }
  void Fill(size_t offset, size_t size, uint8_t value) { std::memset(&bytes[offset], value, size); }
  /// At most `longest` characters, and a NUL.
  void SetText(size_t offset, std::string_view text, size_t longest) {
    const size_t size = text.copy(&bytes[offset], longest);
    bytes[offset + size] = 0;
  }

  /// Returns where the zeros start.
  size_t AppendZeros(size_t size) {
    bytes.append(size, '\0');
    return bytes.size() - size;
  }
  template <class T>
  void Append(const std::vector<T>& values) {
    size_t at = bytes.size();
    bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    if (bigEndian && sizeof(T) > 1)
      for (T value : values) Set(std::exchange(at, at + sizeof(T)), value);
  }
};

/// With a caption, a failure is shown to the user as well as logged.
ImgPtr GuardedRead(const std::string& path, std::string_view caption, const std::function<ImgPtr()>& read);
bool GuardedWrite(const std::string& path, std::string_view caption, const std::function<bool()>& write);

/// Reads the whole file and decodes it.
ImgPtr DecodeFile(const std::string& path, const FetchOptions& options, std::string_view caption,
                  ImgPtr (*decode)(ByteView file, const FetchOptions& options));
/// Writes the bytes that `encode` returns.
bool EncodeFile(const std::string& path, std::string_view caption, const std::function<std::string()>& encode);
/// A file's parts in order, each up to `end` (bytes from the start), with the message of a write that stops in it.
struct FilePart {
  size_t end;
  const char* failure;
};
/// As EncodeFile; a write that fails is reported by the part it stopped in. The last part ends at the file's end.
bool EncodeFileInParts(const std::string& path, std::string_view caption, const std::function<std::string()>& encode,
                       const std::function<std::vector<FilePart>(const std::string& bytes)>& parts);
/// For libraries that write by path: `write` makes the file under a temporary name, or throws.
bool WriteThroughDraft(const std::string& path, const std::function<void(const std::string& draft)>& write,
                       std::string_view caption = {});

/// Rows of 32-bit words that hold 10 bits each of red, green and blue from the top, as film scans do.
void PutTenBitRow(ImageAssembler& image, int y, const std::vector<uint32_t>& words);
void AppendTenBitRows(ByteSink& file, const ImgBuffer& image);

/// The current time by a strftime format.
std::string FormatNow(const char* format, bool utc);

}  // namespace stills
