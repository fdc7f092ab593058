/*
 * Encodes a record tree as a whole FBX file, binary or text. Both encoders walk the tree depth
 * first, append to one output string and let std::visit pick the call operator that suits the type
 * of each value. The binary one reserves the head of a record and fills it in once the record's
 * end is known; the text one keeps the current depth for its indentation. The root's own name and
 * values are not written, only its children. Each encoder gives its output away at the end, so one
 * is made for each file.
 */
#include "engine/interchange/fbx/fbx_record.h"

#include <zlib.h>

#include <bit>
#include <charconv>
#include <cstring>

#include "core/base/digest.h"
#include "core/base/strings.h"

using namespace std::string_literals;

const FbxBytes kFbxFileId{"\x28\xb3\x2a\xeb\xb6\x24\xcc\xc2\xbf\xc8\xb0\x2a\xa9\x2b\xfc\xf1"};
const char kFbxCreationTime[] = "1970-01-01 10:00:00:000";

namespace {

// From this version on, the three words in the head of a binary record take 8 bytes instead of 4.
constexpr int kFirstWideVersion = 7500;
// Shorter arrays are stored plain: 15 doubles are 120 bytes and stay as they are, 16 are 128 and
// get deflated.
constexpr size_t kLeastDeflatedBytes = 128;
constexpr char kFooterId[] = "\xfa\xbc\xab\x09\xd0\xc8\xd4\x66\xb1\x76\xfb\x83\x1c\xf7\x26\x7e";
constexpr char kFooterEnd[] = "\xf8\x5a\x8c\x6a\xde\xf5\xd9\x7e\xec\xe9\x0c\xe3\x75\x8f\x29\x0b";
// Raw and the patching of record heads copy numbers as they lie in memory, which gives the file's
// byte order only on such a machine.
static_assert(std::endian::native == std::endian::little);

/// Readers expect the records of these to be closed like those with children, even when they have none.
bool IsAlwaysBlock(const FbxRecord& record) {
  return !record.children.empty() || record.values.empty() || record.name == "AnimationStack" ||
         record.name == "AnimationLayer";
}

class BinaryEncoder {
 public:
  explicit BinaryEncoder(int version) : version_(version), wordSize_(version >= kFirstWideVersion ? 8 : 4) {}

  std::string Encode(const FbxRecord& root) {
    // The s suffix keeps the zero bytes inside the literal; as a plain C string it would end at
    // the first.
    out_ = "Kaydara FBX Binary  \0\x1a\0"s;
    Raw<int32_t>(version_);
    Children(root);
    out_.append(kFooterId).append(4, '\0');
    // Pads to a multiple of 16 with at least one byte: a size of 100 gets 12 more, and a size of
    // 96 gets a full 16.
    out_.append(16 - out_.size() % 16, '\0');
    Raw<int32_t>(version_);
    out_.append(120, '\0').append(kFooterEnd);
    return std::move(out_);
  }

  void operator()(bool value) { out_ += 'C', out_ += char(value); }
  void operator()(int32_t value) { out_ += 'I', Raw(value); }
  void operator()(int64_t value) { out_ += 'L', Raw(value); }
  void operator()(double value) { out_ += 'D', Raw(value); }
  void operator()(const std::string& text) { out_ += 'S', Counted(text); }
  // The name comes first here: "Cube" of class "Model" is counted as 4 + 2 + 5 = 11 bytes.
  void operator()(const FbxName& name) { (*this)(name.name + "\0\1"s + name.objectClass); }
  void operator()(const FbxBytes& raw) { out_ += 'R', Counted(raw.bytes); }
  void operator()(const std::vector<int32_t>& values) { Array('i', values); }
  void operator()(const std::vector<int64_t>& values) { Array('l', values); }
  void operator()(const std::vector<float>& values) { Array('f', values); }
  void operator()(const std::vector<double>& values) { Array('d', values); }

 private:
  template <class T>
  void Raw(T value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }

  void Counted(std::string_view bytes) {
    Raw(uint32_t(bytes.size()));
    out_ += bytes;
  }

  template <class T>
  void Array(char code, const std::vector<T>& values) {
    const std::string_view plain(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    // The bound leaves room for the worst case; compress2 then replaces `size` with the bytes it
    // used. If it fails, the plain bytes are written and the flag says so.
    uLongf size = compressBound(plain.size());
    std::string packed(size, '\0');
    const bool deflated = plain.size() >= kLeastDeflatedBytes &&
                          compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                                    reinterpret_cast<const Bytef*>(plain.data()), plain.size(), Z_BEST_SPEED) == Z_OK;
    out_ += code;
    Raw(uint32_t(values.size()));
    Raw(uint32_t(deflated));
    Counted(deflated ? std::string_view(packed.data(), size) : plain);
  }

  void Children(const FbxRecord& record) {
    for (const FbxRecord& child : record.children) Record(child);
    // A list of children ends with an empty head: three zero words and a name length of zero, 13
    // bytes in all with narrow words and 25 with wide ones.
    out_.append(3 * wordSize_ + 1, '\0');
  }

  void Record(const FbxRecord& record) {
    const size_t head = out_.size();
    out_.append(3 * wordSize_, '\0');
    // The length has one byte, so a name may have at most 255 characters.
    out_ += char(record.name.size());
    out_ += record.name;
    const size_t valuesStart = out_.size();
    for (const FbxValue& value : record.values) std::visit(*this, value);
    const size_t valuesSize = out_.size() - valuesStart;
    if (IsAlwaysBlock(record)) Children(record);
    // The first word is the offset of the record's end from the start of the file, which holds
    // because `out_` begins with the file header. It must be taken after the children are written.
    const uint64_t words[] = {out_.size(), record.values.size(), valuesSize};
    // Goes by position, not by a pointer kept from before, because the string may have moved while
    // growing. Narrow words take the low 4 bytes of each value.
    for (size_t i = 0; i < 3; ++i) std::memcpy(&out_[head + i * wordSize_], &words[i], wordSize_);
  }

  const int version_;
  const size_t wordSize_;
  std::string out_;
};

class TextEncoder {
 public:
  std::string Encode(const FbxRecord& root, int version) {
    // 7400 gives "7.4.0".
    out_ = StringPrintf("; FBX %d.%d.0 project file\n\n", version / 1000, version / 100 % 10);
    for (const FbxRecord& child : root.children) {
      if (child.name != "FileId") Record(child);
    }
    return std::move(out_);
  }

  void operator()(bool value) { out_ += value ? 'T' : 'F'; }
  void operator()(int32_t value) { Number(value); }
  void operator()(int64_t value) { Number(value); }
  void operator()(double value) { Number(value); }
  void operator()(const FbxName& name) { (*this)(name.objectClass + "::" + name.name); }
  void operator()(const FbxBytes& raw) { out_ += ", \"" + EncodeBase64(raw.bytes) + '"'; }

  void operator()(const std::string& text) {
    out_ += '"';
    // A bare quote would end the text early and a bare line break would split it.
    for (const char c : text) out_ += c == '"' ? "&quot;" : c == '\n' ? "&lf;" : c == '\r' ? "&cr;" : std::string(1, c);
    out_ += '"';
  }

  template <class T>
  void operator()(const std::vector<T>& values) {
    constexpr size_t kValuesPerLine = 60;
    out_ += StringPrintf("*%zu {\n", values.size()) + std::string(depth_ + 1, '\t') + "a: ";
    for (size_t i = 0; i < values.size(); ++i) {
      // The comma stays at the end of the line, so the 61st value opens a new one.
      if (i > 0) out_ += i % kValuesPerLine ? "," : ",\n";
      if constexpr (std::is_same_v<T, float>) {
        // Printed as a float, such a bit pattern could become "nan" and lose the integer, so its
        // bits are printed as a whole number.
        floatsAsBits_ ? Number(std::bit_cast<int32_t>(values[i])) : Number(values[i]);
      } else {
        Number(values[i]);
      }
    }
    out_ += '\n' + std::string(depth_, '\t') + '}';
  }

 private:
  template <class T>
  void Number(T value) {
    // Enough for any 64-bit integer and for the shortest form of a double that reads back exactly,
    // which is what to_chars writes, whatever the locale.
    char digits[32];
    out_.append(digits, std::to_chars(digits, std::end(digits), value).ptr);
  }

  void Record(const FbxRecord& record) {
    // These floats hold packed integers.
    floatsAsBits_ = record.name == "KeyAttrDataFloat";
    out_.append(depth_, '\t').append(record.name).append(": ");
    for (const FbxValue& value : record.values) {
      // Only the first value has the address of the row's start, so the comma goes between values.
      if (&value != record.values.data()) out_ += ", ";
      std::visit(*this, value);
    }
    if (IsAlwaysBlock(record)) {
      out_ += " {\n";
      ++depth_;
      for (const FbxRecord& child : record.children) Record(child);
      out_.append(--depth_, '\t') += '}';
    }
    out_ += '\n';
  }

  std::string out_;
  size_t depth_ = 0;
  bool floatsAsBits_ = false;
};

}  // namespace

std::string EncodeBinaryFbx(const FbxRecord& root, int version) { return BinaryEncoder(version).Encode(root); }

std::string EncodeTextFbx(const FbxRecord& root, int version) { return TextEncoder().Encode(root, version); }
