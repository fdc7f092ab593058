// The binary encoding: a header with the version, then records whose headers give the offset of their end, the
// number and byte size of their values and their name. Arrays may be deflated.
#include <zlib.h>

#include <algorithm>

#include <bit>
#include <cstring>

#include "core/base/strings.h"
#include "engine/interchange/fbx/fbx_reader.h"

namespace {

constexpr std::string_view kMagic("Kaydara FBX Binary  \0", 21);
constexpr size_t kHeaderSize = 27;
constexpr int kFirstWideVersion = 7500;
/// Deeper nesting than any writer produces; it keeps a crafted file from exhausting the stack.
constexpr int kMostDepth = 64;
/// Deflate can't shrink data by more than about 1032 to 1.
constexpr uint64_t kMostInflation = 1032;
static_assert(std::endian::native == std::endian::little);

class BinaryDecoder {
 public:
  explicit BinaryDecoder(std::string_view bytes) : bytes_(bytes) {}

  FbxRecord Decode(int* version) {
    if (!IsBinaryFbx(bytes_) || bytes_.size() < kHeaderSize) Fail("not a binary FBX file", 0);
    version_ = int(Raw<uint32_t>(23));
    if (version) *version = version_;
    wordSize_ = version_ >= kFirstWideVersion ? 8 : 4;
    FbxRecord root;
    size_t at = kHeaderSize;
    // The top level ends with an empty record header; the footer after it is not needed.
    while (true) {
      if (at + NullRecordSize() > bytes_.size()) Fail("the file ends inside its records", at);
      if (IsNullRecord(at)) break;
      root.children.push_back(Record(at, bytes_.size(), 0));
    }
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& what, size_t at) const {
    throw FbxReadError(StringPrintf("FBX file damaged: %s (byte %zu)", what.c_str(), at));
  }

  template <class T>
  T Raw(size_t at) const {
    if (at > bytes_.size() || bytes_.size() - at < sizeof(T)) Fail("a value runs past the end", at);
    T value;
    std::memcpy(&value, bytes_.data() + at, sizeof value);
    return value;
  }

  uint64_t Word(size_t at) const { return wordSize_ == 8 ? Raw<uint64_t>(at) : Raw<uint32_t>(at); }
  size_t NullRecordSize() const { return 3 * wordSize_ + 1; }

  bool IsNullRecord(size_t at) const {
    const std::string_view head = bytes_.substr(at, NullRecordSize());
    return head.find_first_not_of('\0') == std::string_view::npos;
  }

  /// The record at `at`, which must end by `limit`; `at` moves past it.
  FbxRecord Record(size_t& at, size_t limit, int depth) {
    if (depth > kMostDepth) Fail("records nested too deeply", at);
    const size_t start = at;
    const uint64_t end = Word(at), valueCount = Word(at + wordSize_), valuesSize = Word(at + 2 * wordSize_);
    const size_t nameLength = Raw<uint8_t>(at + 3 * wordSize_);
    at += 3 * wordSize_ + 1;
    if (end <= start || end > limit) Fail("a record's end lies outside its parent", start);
    if (nameLength > end - at) Fail("a record's name runs past its end", start);
    FbxRecord record;
    record.name.assign(bytes_.substr(at, nameLength));
    at += nameLength;
    if (valuesSize > end - at) Fail("a record's values run past its end", start);
    const size_t valuesEnd = at + valuesSize;
    if (valueCount > valuesSize) Fail("more values than bytes to hold them", start);
    record.values.reserve(valueCount);
    for (uint64_t i = 0; i < valueCount; ++i) record.values.push_back(Value(at, valuesEnd));
    if (at != valuesEnd) Fail("a record's values don't fill their size", start);
    // What lies between the values and the end is the children, closed by an empty record, which some writers
    // leave out.
    while (at < end) {
      if (end - at == NullRecordSize() && IsNullRecord(at)) {
        at = end;
        break;
      }
      record.children.push_back(Record(at, end, depth + 1));
    }
    return record;
  }

  std::string_view Counted(size_t& at, size_t limit) {
    const uint32_t length = Raw<uint32_t>(at);
    at += 4;
    if (at > limit || length > limit - at) Fail("a text runs past its record", at);
    const std::string_view text = bytes_.substr(at, length);
    at += length;
    return text;
  }

  FbxValue Value(size_t& at, size_t limit) {
    if (at >= limit) Fail("a value runs past its record", at);
    const char code = bytes_[at++];
    const auto fixed = [&]<class T>(T) {
      if (limit - at < sizeof(T)) Fail("a value runs past its record", at);
      const T value = Raw<T>(at);
      at += sizeof(T);
      return value;
    };
    switch (code) {
      case 'C': return fixed(uint8_t()) != 0;
      case 'Y': return int32_t(fixed(int16_t()));
      case 'I': return fixed(int32_t());
      case 'L': return fixed(int64_t());
      case 'F': return double(fixed(float()));
      case 'D': return fixed(double());
      case 'S': {
        const std::string_view text = Counted(at, limit);
        if (const size_t split = text.find(std::string_view("\0\1", 2)); split != std::string_view::npos) {
          return FbxName{std::string(text.substr(split + 2)), std::string(text.substr(0, split))};
        }
        return std::string(text);
      }
      case 'R': return FbxBytes{std::string(Counted(at, limit))};
      case 'i': return Array<int32_t>(at, limit);
      case 'l': return Array<int64_t>(at, limit);
      case 'f': return Array<float>(at, limit);
      case 'd': return Array<double>(at, limit);
      case 'b': {
        std::vector<int8_t> flags = Array<int8_t>(at, limit);
        return std::vector<int32_t>(flags.begin(), flags.end());
      }
      default: Fail(StringPrintf("unknown value type %d", int(uint8_t(code))), at - 1);
    }
  }

  template <class T>
  std::vector<T> Array(size_t& at, size_t limit) {
    const size_t start = at;
    const uint32_t count = Raw<uint32_t>(at), encoding = Raw<uint32_t>(at + 4), stored = Raw<uint32_t>(at + 8);
    at += 12;
    if (at > limit || stored > limit - at) Fail("an array runs past its record", start);
    const uint64_t size = uint64_t(count) * sizeof(T);
    const std::string_view data = bytes_.substr(at, stored);
    at += stored;
    // The count is checked against the bytes that hold the values before anything is allocated for them.
    if (encoding == 0) {
      if (stored != size) Fail("an array's size doesn't match its count", start);
      std::vector<T> values(count);
      if (size) std::memcpy(values.data(), data.data(), size);
      return values;
    }
    if (encoding != 1) Fail("unknown array encoding", start);
    if (size == 0) return {};
    if (size > uint64_t(stored) * kMostInflation + 64) Fail("an array's count is beyond what its data can hold", start);
    std::vector<T> values;
    if (!Inflate(data, size, values)) Fail("an array's deflated data is damaged", start);
    return values;
  }

  /// Inflates `data` into exactly `size` bytes of values. The buffer grows with what the data yields, so a count
  /// that a damaged stream can't fill allocates no more than the stream holds.
  template <class T>
  static bool Inflate(std::string_view data, uint64_t size, std::vector<T>& values) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    // Counted in values, so that the buffer always ends on a whole value.
    const uint64_t count = size / sizeof(T);
    uint64_t capacity = std::min<uint64_t>(count, std::max<uint64_t>(1 << 14, uint64_t(data.size())));
    values.resize(capacity);
    int status = Z_OK;
    while (status == Z_OK) {
      if (stream.total_out == capacity * sizeof(T)) {
        if (capacity == count) break;
        capacity = std::min(count, capacity * 2);
        values.resize(capacity);
      }
      stream.next_out = reinterpret_cast<Bytef*>(values.data()) + stream.total_out;
      stream.avail_out = uInt(std::min<uint64_t>(capacity * sizeof(T) - stream.total_out, 1u << 30));
      status = inflate(&stream, Z_FINISH);
      if (status == Z_BUF_ERROR && stream.avail_out == 0) status = Z_OK;
    }
    const bool whole = status == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    return whole;
  }

  std::string_view bytes_;
  int version_ = 0;
  size_t wordSize_ = 4;
};

}  // namespace

bool IsBinaryFbx(std::string_view bytes) { return bytes.starts_with(kMagic); }

FbxRecord DecodeBinaryFbx(std::string_view bytes, int* version) { return BinaryDecoder(bytes).Decode(version); }

FbxRecord DecodeFbx(std::string_view bytes, int* version) {
  return IsBinaryFbx(bytes) ? DecodeBinaryFbx(bytes, version) : DecodeTextFbx(bytes, version);
}
