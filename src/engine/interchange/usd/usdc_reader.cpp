// The binary crate encoding of a USD layer. An 88-byte bootstrap gives the version and the offset of a table of
// contents; its sections hold the tokens, the string table, the fields (a name token and an 8-byte value
// representation each), the field sets, the path tree and the specs. A value representation carries its type, an
// array flag, an inline flag and either the value itself or the file offset of its data.
//
// Every count, offset, index and jump is checked before use: the reader touches nothing outside the bytes it was
// given, and a damaged file ends in a UsdReadError that names it. Nested values (dictionaries, time samples) are
// followed to a fixed depth, so a value that refers back to itself is an error rather than a loop.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "core/image/half.h"
#include "engine/interchange/usd/usd_layer.h"
#include "engine/interchange/usd/usdc_codes.h"

namespace {

// Packs a version into one integer so that versions compare with plain < and >: 0.7.0 becomes
// 0x000700, which is below 0.11.0 at 0x000B00. The order holds while minor and patch stay below
// 256, which the single version bytes of the bootstrap ensure.
constexpr uint32_t kVersion(int major, int minor, int patch) { return uint32_t(major << 16 | minor << 8 | patch); }
/// Deeper than any exchange file nests prims; the text reader refuses the same depth.
constexpr int kMostPrimDepth = 200;
/// Dictionaries inside dictionaries; a deeper chain is a value that loops.
constexpr int kMostValueDepth = 64;
/// LZ4 expands a byte to at most about 255, so a claimed size beyond this is damage, not data.
constexpr uint64_t kMostExpansion = 256;
// The most output room Decompress offers to any one sized chunk, whatever capacity is left.
constexpr uint32_t kChunkBytes = 0x7E000000;

using namespace usdc;

/// The scalar kind of a type code: how many components, of what size and kind.
struct Scalar {
  // kNone doubles as the answer for type codes that aren't numeric; ArrayValue and Decode test for
  // it before they use size or components.
  enum Kind { kNone, kSigned, kUnsigned, kHalfFloat, kFloating } kind = kNone;
  int size = 0;        ///< bytes of one component
  int components = 0;  ///< 16 for a 4x4 matrix
  int rows = 0;        ///< matrices: the row count
  bool quaternion = false;
};

// Maps a type code to its memory layout, the one place where element sizes come from. Codes
// without a numeric layout, such as tokens or dictionaries, fall through to an empty Scalar of
// kind kNone.
Scalar ScalarOf(int type) {
  switch (type) {
    case kBool:
    case kUChar: return {Scalar::kUnsigned, 1, 1};
    case kInt: return {Scalar::kSigned, 4, 1};
    case kUInt: return {Scalar::kUnsigned, 4, 1};
    case kInt64: return {Scalar::kSigned, 8, 1};
    case kUInt64: return {Scalar::kUnsigned, 8, 1};
    case kHalf: return {Scalar::kHalfFloat, 2, 1};
    case kFloat: return {Scalar::kFloating, 4, 1};
    case kDouble:
    case kTimeCode: return {Scalar::kFloating, 8, 1};
    case kMatrix2d: return {Scalar::kFloating, 8, 4, 2};
    case kMatrix3d: return {Scalar::kFloating, 8, 9, 3};
    case kMatrix4d: return {Scalar::kFloating, 8, 16, 4};
    case kQuatd: return {Scalar::kFloating, 8, 4, 0, true};
    case kQuatf: return {Scalar::kFloating, 4, 4, 0, true};
    case kQuath: return {Scalar::kHalfFloat, 2, 4, 0, true};
    default: break;
  }
  // The vector codes run in blocks of four, double, float, half and int, for two, three and then
  // four components. kVec3f lies 5 after kVec2d, so 5 / 4 = 1 gives three components and 5 % 4 = 1
  // gives float. Reordering the enum would break this arithmetic.
  if (type >= kVec2d && type <= kVec4i) {
    const int n = 2 + (type - kVec2d) / 4;
    switch ((type - kVec2d) % 4) {
      case 0: return {Scalar::kFloating, 8, n};
      case 1: return {Scalar::kFloating, 4, n};
      case 2: return {Scalar::kHalfFloat, 2, n};
      default: return {Scalar::kSigned, 4, n};
    }
  }
  return {};
}

// One 8-byte representation, unpacked on demand. For example 0x400800003F800000 has the inline bit
// set, type 8 (kFloat) and payload 0x3F800000, which InlineValue turns into 1.0.
struct ValueRep {
  uint64_t bits = 0;
  bool IsArray() const { return (bits & kArrayBit) != 0; }
  bool IsInlined() const { return (bits & kInlineBit) != 0; }
  bool IsCompressed() const { return (bits & kCompressedBit) != 0; }
  int Type() const { return int(bits >> kTypeShift & 0xFF); }
  uint64_t Payload() const { return bits & kPayloadMask; }
};

UsdValue NumberValue(double number) {
  UsdValue value;
  value.kind = UsdValue::Kind::Number;
  value.number = number;
  return value;
}

UsdValue TextValue(UsdValue::Kind kind, std::string text) {
  UsdValue value;
  value.kind = kind;
  value.text = std::move(text);
  return value;
}

// Wraps items as a list by default; Shape passes Tuple for vectors, quaternions and matrix rows,
// which keeps one vector distinct from an array of numbers.
UsdValue ListValue(std::vector<UsdValue> items, UsdValue::Kind kind = UsdValue::Kind::List) {
  UsdValue value;
  value.kind = kind;
  value.items = std::move(items);
  return value;
}

/// Decodes an LZ4 block into at most `capacity` bytes; the bytes written.
size_t DecodeLz4Block(std::string_view in, char* out, size_t capacity, const std::string& file) {
  // Each failure in the block throws from here. The checks below keep i <= in.size() and o <=
  // capacity, so the subtractions in them can't wrap around.
  const auto fail = [&] { throw UsdReadError(file + ": a compressed block is damaged"); };
  size_t i = 0, o = 0;
  // Completes a length whose four bits were 15 by adding bytes until one below 255 ends it. Four
  // bits of 15 followed by 255 and 10 make 15 + 255 + 10 = 280; a value below 15 stands as it is
  // and reads no further byte.
  const auto length = [&](size_t base) {
    size_t n = base;
    if (base == 15) {
      for (unsigned char b = 255; b == 255;) {
        if (i >= in.size()) fail();
        b = static_cast<unsigned char>(in[i++]);
        n += b;
      }
    }
    return n;
  };
  while (i < in.size()) {
    // The high four bits of the token give the number of literals, the low four the match length
    // less 4, the shortest match LZ4 can express.
    const unsigned char token = static_cast<unsigned char>(in[i++]);
    const size_t literals = length(token >> 4);
    if (literals > in.size() - i || literals > capacity - o) fail();
    std::memcpy(out + o, in.data() + i, literals);
    i += literals, o += literals;
    if (i == in.size()) break;  // the last sequence has literals only
    if (in.size() - i < 2) fail();
    // The distance back into the output, two bytes with the low one first. Zero or a distance
    // beyond what is already written is refused below, since it would copy bytes that were never
    // decoded.
    const size_t offset = static_cast<unsigned char>(in[i]) | static_cast<unsigned char>(in[i + 1]) << 8;
    i += 2;
    const size_t match = length(token & 15) + 4;
    if (offset == 0 || offset > o || match > capacity - o) fail();
    // Copied one byte at a time because source and target can overlap: with offset 1 and match 5
    // the last byte is repeated five times. A memcpy would not give that result.
    for (size_t k = 0; k < match; ++k, ++o) out[o] = out[o - offset];  // may overlap itself
  }
  return o;
}

class CrateReader {
 public:
  CrateReader(std::string_view bytes, const std::string& identifier) : b_(bytes), file_(identifier) {}

  // The order matters. Strings are indices into the tokens, paths take their names from the
  // tokens, and specs are checked against the paths and field sets already read. Values are
  // decoded only in BuildLayer, when each table they may index is filled.
  UsdLayer Read() {
    ReadBootstrap();
    ReadTokens();
    ReadStrings();
    ReadFields();
    ReadFieldSets();
    ReadPaths();
    ReadSpecs();
    return BuildLayer();
  }

 private:
  struct Section {
    uint64_t start = 0, size = 0;
  };
  // A node of the path tree, stored under its path index rather than its place in the file. An
  // entry with set still false was never reached by ReadPaths, and PathAt and ReadSpecs refuse an
  // index that leads to it.
  struct PathEntry {
    bool set = false, property = false;
    std::string text, parent, name;
  };
  // path indexes paths_, fieldSet is the place in fieldSets_ where the spec's run of fields
  // starts, and type is compared with the SpecType codes.
  struct Spec {
    uint32_t path, fieldSet, type;
  };

  [[noreturn]] void Fail(const std::string& what) const { throw UsdReadError(file_ + ": " + what); }

  void Need(uint64_t at, uint64_t size, const char* what) const {
    // The size is compared with what is left after at, not at + size with the file size, because
    // that sum could wrap around for huge values from a damaged file.
    if (at > b_.size() || size > b_.size() - at) Fail(std::string(what) + " runs past the end of the file");
  }
  template <class T>
  T Get(uint64_t at, const char* what = "a value") const {
    Need(at, sizeof(T), what);
    T value;
    // Copied rather than read through a cast pointer, since values can lie at unaligned offsets.
    // The bytes are taken in the machine's own order.
    std::memcpy(&value, b_.data() + at, sizeof(T));
    return value;
  }

  // A cursor over one section or value, checked at every read.
  struct Cursor {
    const CrateReader* crate;
    uint64_t at, end;
    const char* what;
    template <class T>
    T Take() {
      if (end - at < sizeof(T) || at > end) crate->Fail(std::string(what) + " runs past its end");
      const T value = crate->Get<T>(at, what);
      at += sizeof(T);
      return value;
    }
    // Returns a view into the file's bytes, not a copy, and moves past it. The size usually comes
    // from the file itself, so it is held against both the cursor's end and the file's.
    std::string_view TakeBytes(uint64_t size) {
      if (at > end || size > end - at) crate->Fail(std::string(what) + " runs past its end");
      crate->Need(at, size, what);
      const std::string_view bytes = crate->b_.substr(at, size);
      at += size;
      return bytes;
    }
  };

  Cursor SectionCursor(const char* name) const {
    const auto found = sections_.find(name);
    if (found == sections_.end()) Fail(std::string("no ") + name + " section");
    // Checked before the end is computed, so start + size can't overflow and the cursor's end lies
    // within the file. A missing section is an error even if it would have been empty.
    Need(found->second.start, found->second.size, name);
    return Cursor{this, found->second.start, found->second.start + found->second.size, name};
  }

  /// A count read from the file, checked against what the bytes could possibly hold.
  uint64_t CheckCount(uint64_t count, uint64_t mostFromBytes, const char* what) const {
    // The second limit, 2 to the 32nd, also keeps later products such as count * 8 or 2 * n + 7
    // far from overflowing 64 bits.
    if (count > mostFromBytes || count > (uint64_t(1) << 32)) Fail(std::string("a damaged count of ") + what);
    return count;
  }

  /// The fast-compression wrapper: a chunk count, then one LZ4 block or that many sized blocks.
  std::string Decompress(std::string_view in, uint64_t capacity) const {
    if (in.empty()) Fail("an empty compressed block");
    // Limits the allocation by the input, not by the claimed size: a 10-byte block that claims a
    // gigabyte gets 10 * 256 + 64 = 2624 bytes. Decoding past that fails as damage.
    capacity = std::min<uint64_t>(capacity, in.size() * kMostExpansion + 64);
    std::string out(capacity, '\0');
    // A first byte of 0 means the rest is a single block without a size of its own; otherwise it
    // counts chunks, each led by a signed 4-byte size.
    const int chunks = static_cast<unsigned char>(in[0]);
    size_t written = 0;
    if (chunks == 0) {
      written = DecodeLz4Block(in.substr(1), out.data(), capacity, file_);
    } else {
      size_t at = 1;
      for (int c = 0; c < chunks; ++c) {
        if (in.size() - at < 4) Fail("a compressed chunk runs past its block");
        int32_t size;
        std::memcpy(&size, in.data() + at, 4);
        at += 4;
        if (size < 0 || size_t(size) > in.size() - at) Fail("a compressed chunk runs past its block");
        // Chunks are decoded one after another into the same buffer, so each may use only the room
        // its predecessors left.
        const size_t room = std::min<size_t>(capacity - written, kChunkBytes);
        written += DecodeLz4Block(in.substr(at, size), out.data() + written, room, file_);
        at += size;
      }
    }
    // The result can be shorter than the capacity. Callers that need an exact size, as ReadTokens
    // and ReadFields do, compare it themselves.
    out.resize(written);
    return out;
  }

  /// n integers of the integer coding: the common delta, two bits a value, then the other deltas.
  template <class Int>
  std::vector<Int> DecodeIntegers(std::string_view encoded, uint64_t n) const {
    using Small = std::conditional_t<sizeof(Int) == 4, int8_t, int16_t>;
    using Medium = std::conditional_t<sizeof(Int) == 4, int16_t, int32_t>;
    using Large = std::conditional_t<sizeof(Int) == 4, int32_t, int64_t>;
    // Two bits a value, rounded up to whole bytes: 5 values need (10 + 7) / 8 = 2 bytes.
    const uint64_t codeBytes = (2 * n + 7) / 8;
    if (encoded.size() < sizeof(Int) || encoded.size() - sizeof(Int) < codeBytes) Fail("damaged integers");
    Large common;
    std::memcpy(&common, encoded.data(), sizeof common);
    // The encoding is the common delta, then the packed codes, then the deltas that differ from
    // it. The values 5, 6, 7 as 32-bit integers have common delta 1, the code byte 0x01 and one
    // delta byte 5: the sum runs 0 + 5, then + 1, then + 1.
    const char* codes = encoded.data() + sizeof(Int);
    size_t at = sizeof(Int) + codeBytes;
    std::vector<Int> out(n);
    Large previous = 0;
    // The argument only selects the width to read; its value is ignored. The delta is widened with
    // its sign, so a one-byte 0xFF counts as -1.
    const auto take = [&]<class T>(T) {
      if (encoded.size() - at < sizeof(T)) Fail("damaged integers");
      T delta;
      std::memcpy(&delta, encoded.data() + at, sizeof(T));
      at += sizeof(T);
      return Large(delta);
    };
    for (uint64_t i = 0; i < n; ++i) {
      // Four codes share a byte, the lowest bits first: value 5 takes codes[1] shifted right by 2.
      // Code 0 consumes no delta bytes, codes 1, 2 and 3 consume a small, medium or large one.
      const int code = static_cast<unsigned char>(codes[i / 4]) >> (2 * (i % 4)) & 3;
      const Large delta = code == 0 ? common : code == 1 ? take(Small{}) : code == 2 ? take(Medium{}) : take(Large{});
      // Wrapping arithmetic, as the coding defines it.
      previous = Large(std::make_unsigned_t<Large>(previous) + std::make_unsigned_t<Large>(delta));
      out[i] = Int(previous);
    }
    return out;
  }

  /// A compressed integer array of known length: its byte count, then the compressed coding.
  template <class Int>
  std::vector<Int> TakeCompressedIntegers(Cursor& c, uint64_t n) const {
    const uint64_t size = c.Take<uint64_t>();
    const std::string_view blob = c.TakeBytes(size);
    // A compressed byte yields at most kMostExpansion bytes, and one of those holds codes for at
    // most four values. This bounds n before DecodeIntegers allocates room for it.
    CheckCount(n, blob.size() * kMostExpansion * 4 + 64, "integers");
    // The largest encoding n values can have, with a full-width delta for each: four 32-bit values
    // need at most 4 + 1 + 16 = 21 bytes.
    const uint64_t most = sizeof(Int) + (2 * n + 7) / 8 + sizeof(Int) * n;
    return DecodeIntegers<Int>(Decompress(blob, most), n);
  }

  void ReadBootstrap() {
    // The size check comes first, so the fixed-place reads of the version and the table offset
    // below stay inside the bytes.
    if (b_.size() < kBootstrapBytes || b_.substr(0, kMagic.size()) != kMagic) Fail("not a USD crate file");
    const auto byte = [&](int i) { return static_cast<unsigned char>(b_[8 + i]); };
    version_ = kVersion(byte(0), byte(1), byte(2));
    if (version_ < kVersion(0, 4, 0) || version_ > kVersion(0, 11, 0)) {
      Fail("crate version " + std::to_string(byte(0)) + "." + std::to_string(byte(1)) + "." + std::to_string(byte(2)) +
           " can't be read");
    }
    const uint64_t toc = Get<uint64_t>(16);
    const uint64_t count = Get<uint64_t>(toc, "the table of contents");
    // An entry takes 32 bytes: 16 for the name, 8 for the start and 8 for the size. The limit
    // ignores the 8 bytes of the count itself, so each entry is checked again in the loop.
    CheckCount(count, (b_.size() - std::min<uint64_t>(toc, b_.size())) / 32, "sections");
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t at = toc + 8 + 32 * i;
      Need(at, 32, "the table of contents");
      const std::string_view raw = b_.substr(at, 16);
      // The name ends at its first zero byte, or fills the 16 bytes when there is none.
      const std::string name(raw.substr(0, raw.find('\0')));
      const int64_t start = Get<int64_t>(at + 16), size = Get<int64_t>(at + 24);
      if (start < 0 || size < 0) Fail("section " + name + " has a negative place");
      // Only recorded here; SectionCursor checks the range when a section is opened. If a name
      // occurs twice, the later entry replaces the earlier.
      sections_[name] = {uint64_t(start), uint64_t(size)};
    }
  }

  void ReadTokens() {
    Cursor c = SectionCursor("TOKENS");
    const uint64_t count = c.Take<uint64_t>();
    const uint64_t size = c.Take<uint64_t>();
    const uint64_t compressed = c.Take<uint64_t>();
    // Each token takes at least its closing zero byte, so there can't be more tokens than bytes of
    // text.
    CheckCount(count, size, "tokens");
    const std::string text = Decompress(c.TakeBytes(compressed), size);
    // The closing zero is required because the loop below relies on it: from any place inside the
    // text, find then meets a zero and never returns npos.
    if (text.size() != size || (size && text.back() != '\0')) Fail("the tokens are damaged");
    tokens_.reserve(count);
    for (size_t at = 0; tokens_.size() < count;) {
      if (at >= text.size()) Fail("fewer tokens than counted");
      const size_t end = text.find('\0', at);
      tokens_.push_back(text.substr(at, end - at));
      at = end + 1;
    }
  }

  const std::string& TokenAt(uint64_t index) const {
    if (index >= tokens_.size()) Fail("a token index out of range");
    return tokens_[index];
  }
  // Two lookups, from string index to token index to text, each with its own range check. A bad
  // token index in the string table therefore shows only when that string is used.
  const std::string& StringAt(uint64_t index) const {
    if (index >= strings_.size()) Fail("a string index out of range");
    return TokenAt(strings_[index]);
  }

  void ReadStrings() {
    Cursor c = SectionCursor("STRINGS");
    const uint64_t count = CheckCount(c.Take<uint64_t>(), (c.end - c.at) / 4, "strings");
    for (uint64_t i = 0; i < count; ++i) strings_.push_back(c.Take<uint32_t>());
  }

  void ReadFields() {
    Cursor c = SectionCursor("FIELDS");
    const uint64_t count = CheckCount(c.Take<uint64_t>(), b_.size() * kMostExpansion, "fields");
    const std::vector<uint32_t> names = TakeCompressedIntegers<uint32_t>(c, count);
    const uint64_t size = c.Take<uint64_t>();
    // The name indices and the representations are compressed separately, and the n-th of one
    // belongs to the n-th of the other. Each representation takes 8 bytes, so any other
    // decompressed size is refused before the copy loop.
    const std::string reps = Decompress(c.TakeBytes(size), count * 8);
    if (reps.size() != count * 8) Fail("the fields are damaged");
    for (uint64_t i = 0; i < count; ++i) {
      ValueRep rep;
      std::memcpy(&rep.bits, reps.data() + 8 * i, 8);
      fields_.push_back({names[i], rep});
    }
  }

  void ReadFieldSets() {
    Cursor c = SectionCursor("FIELDSETS");
    const uint64_t count = CheckCount(c.Take<uint64_t>(), b_.size() * kMostExpansion, "field sets");
    fieldSets_ = TakeCompressedIntegers<uint32_t>(c, count);
  }

  void ReadPaths() {
    Cursor c = SectionCursor("PATHS");
    const uint64_t count = CheckCount(c.Take<uint64_t>(), b_.size() * kMostExpansion, "paths");
    if (c.Take<uint64_t>() != count) Fail("the path counts disagree");
    const std::vector<uint32_t> pathIndex = TakeCompressedIntegers<uint32_t>(c, count);
    const std::vector<int32_t> element = TakeCompressedIntegers<int32_t>(c, count);
    const std::vector<int32_t> jump = TakeCompressedIntegers<int32_t>(c, count);
    // Sized once, before the walk, so that the references to entries taken in the loop stay valid.
    paths_.resize(count);
    // Marks tree entries already visited, while the set flag of a PathEntry marks path indices
    // already used. Each step marks a new entry, so a jump that leads back fails rather than
    // looping, and the walk takes at most count steps.
    std::vector<uint8_t> seen(count, 0);
    // Entries come depth first; a jump names the next sibling, whose subtree is read after the current child's.
    struct Pending {
      uint64_t entry;
      int64_t parent;  ///< the path index of the parent, -1 for none
    };
    std::vector<Pending> pending;
    if (count) pending.push_back({0, -1});
    while (!pending.empty()) {
      // Copies, so they outlive the pop on the next line.
      auto [k, parent] = pending.back();
      pending.pop_back();
      while (true) {
        if (k >= count || seen[k]) Fail("the path tree is damaged or refers back to itself");
        seen[k] = 1;
        const uint32_t index = pathIndex[k];
        if (index >= count || paths_[index].set) Fail("the path tree names a path twice");
        PathEntry& path = paths_[index];
        path.set = true;
        if (parent < 0) {
          path.text = "/";
        } else {
          const PathEntry& up = paths_[parent];
          // A negative element token marks a property: -12 means token 12 as a property, 12 the
          // same token as a prim. Widening to 64 bits first lets even the smallest 32-bit value be
          // negated.
          const int64_t token = element[k];
          path.property = token < 0;
          path.name = TokenAt(uint64_t(token < 0 ? -token : token));
          path.parent = up.text;
          if (up.property) {
            // A relationship target or connection below its property: no spec an exchange reads lives there.
            path.property = true;
            path.text = up.text + "[" + path.name + "]";
          } else {
            // The root already ends in a slash, so its children don't add another: "/" and A give
            // "/A", then a prim B gives "/A/B" and a property size gives "/A.size".
            path.text = up.text == "/" ? "/" + path.name : up.text + (path.property ? "." : "/") + path.name;
          }
        }
        // A positive jump means the child is the next entry and the sibling lies that many entries
        // on; 0 means no child and the sibling next; -1 means a child but no sibling; anything
        // lower is a leaf without a sibling. With A and C below the root and B below A, the jumps
        // for root, A, B, C are -1, 2, -2, -2.
        const bool hasChild = jump[k] > 0 || jump[k] == -1, hasSibling = jump[k] >= 0;
        // Must come before parent changes below, since the sibling shares this entry's parent, not
        // its children's. An out-of-range target is caught when it is popped.
        if (hasChild && hasSibling) pending.push_back({k + uint64_t(jump[k]), parent});
        if (hasChild) {
          parent = index;
        } else if (!hasSibling) {
          break;
        }
        ++k;
      }
    }
  }

  void ReadSpecs() {
    Cursor c = SectionCursor("SPECS");
    const uint64_t count = CheckCount(c.Take<uint64_t>(), b_.size() * kMostExpansion, "specs");
    const std::vector<uint32_t> path = TakeCompressedIntegers<uint32_t>(c, count);
    const std::vector<uint32_t> fieldSet = TakeCompressedIntegers<uint32_t>(c, count);
    const std::vector<uint32_t> type = TakeCompressedIntegers<uint32_t>(c, count);
    for (uint64_t i = 0; i < count; ++i) {
      if (path[i] >= paths_.size() || !paths_[path[i]].set) Fail("a spec names a path that isn't there");
      // With no field sets in the file any index is let through; FieldsOf then finds nothing to
      // walk, and the spec simply has no fields.
      if (fieldSet[i] >= fieldSets_.size() && !fieldSets_.empty()) Fail("a spec names a field set that isn't there");
      specs_.push_back({path[i], fieldSet[i], type[i]});
    }
  }

  /// The fields of a spec, by name.
  std::vector<std::pair<std::string, ValueRep>> FieldsOf(const Spec& spec) const {
    std::vector<std::pair<std::string, ValueRep>> out;
    // A field set is a run of field indices closed by 0xFFFFFFFF. In 4, 7, 0xFFFFFFFF, 2,
    // 0xFFFFFFFF a spec with fieldSet 3 has the single field 2. A run without a closing mark stops
    // at the end of the table.
    for (uint64_t i = spec.fieldSet; i < fieldSets_.size() && fieldSets_[i] != 0xFFFFFFFFu; ++i) {
      if (fieldSets_[i] >= fields_.size()) Fail("a field set names a field that isn't there");
      const auto& [name, rep] = fields_[fieldSets_[i]];
      out.emplace_back(TokenAt(name), rep);
    }
    return out;
  }

  // Values.

  double ScalarAt(const Scalar& s, uint64_t at) const {
    switch (s.kind) {
      case Scalar::kSigned:
        return s.size == 1   ? Get<int8_t>(at)
               : s.size == 2 ? Get<int16_t>(at)
               : s.size == 4 ? Get<int32_t>(at)
                             : double(Get<int64_t>(at));
      case Scalar::kUnsigned:
        return s.size == 1 ? Get<uint8_t>(at) : s.size == 4 ? Get<uint32_t>(at) : double(Get<uint64_t>(at));
      case Scalar::kHalfFloat: return HalfToFloat(Half{Get<uint16_t>(at)});
      case Scalar::kFloating: return s.size == 4 ? Get<float>(at) : Get<double>(at);
      case Scalar::kNone: break;
    }
    return 0;
  }

  /// Components as the text encoding writes them: tuples, matrix rows, quaternions real part first.
  static UsdValue Shape(const Scalar& s, std::vector<double> n) {
    // Reads n[0], so callers must have ruled out kNone, which has no components.
    if (s.components == 1) return NumberValue(n[0]);
    if (s.quaternion) std::rotate(n.begin(), n.begin() + 3, n.end());  // x y z w -> w x y z
    std::vector<UsdValue> items;
    if (s.rows) {
      for (int r = 0; r < s.rows; ++r) {
        std::vector<UsdValue> row;
        // Components lie row after row: in a 4x4 matrix, row 3 starts at n[12].
        for (int i = 0; i < s.rows; ++i) row.push_back(NumberValue(n[r * s.rows + i]));
        items.push_back(ListValue(std::move(row), UsdValue::Kind::Tuple));
      }
    } else {
      for (const double v : n) items.push_back(NumberValue(v));
    }
    return ListValue(std::move(items), UsdValue::Kind::Tuple);
  }

  UsdValue ElementAt(const Scalar& s, uint64_t at) const {
    std::vector<double> n(s.components);
    for (int i = 0; i < s.components; ++i) n[i] = ScalarAt(s, at + uint64_t(i) * s.size);
    return Shape(s, std::move(n));
  }

  UsdValue InlineValue(int type, uint64_t payload) const {
    const uint32_t low = uint32_t(payload);
    switch (type) {
      case kBool: {
        // A bool keeps its 0 or 1 in number and differs only in kind, so ApplyPropertyField can
        // test the custom flag through number.
        UsdValue value = NumberValue(low != 0);
        value.kind = UsdValue::Kind::Bool;
        return value;
      }
      case kUChar: return NumberValue(low & 0xFF);
      case kInt:
      // Only 32 bits are stored inline even for the 64-bit type, and the sign is carried over:
      // 0xFFFFFFFF gives -1 here, but 4294967295 in the unsigned cases below.
      case kInt64: return NumberValue(int32_t(low));
      case kUInt:
      case kUInt64: return NumberValue(low);
      case kHalf: return NumberValue(HalfToFloat(Half{uint16_t(low)}));
      case kFloat:
      case kDouble:
      // Doubles and time codes are inlined as a float too, so the low 32 bits are reinterpreted,
      // not converted: 0x3F800000 gives 1.0.
      case kTimeCode: return NumberValue(std::bit_cast<float>(low));
      case kToken: return TextValue(UsdValue::Kind::Token, TokenAt(low));
      case kString: return TextValue(UsdValue::Kind::String, StringAt(low));
      // An inline asset is a token index, whereas the elements of an asset array go through the
      // string table in ArrayValue.
      case kAsset: return TextValue(UsdValue::Kind::Asset, TokenAt(low));
      case kSpecifier:
      case kPermission:
      case kVariability: return NumberValue(low);
      case kDictionary: {
        UsdValue value;
        value.kind = UsdValue::Kind::Dictionary;
        return value;
      }
      // A blocked value comes back as an empty UsdValue, the same as a type the reader doesn't
      // decode.
      case kValueBlock: return UsdValue{};
      default: break;
    }
    const Scalar s = ScalarOf(type);
    if (s.components > 1) {
      // Vectors whose components are all small integers, and diagonal matrices of them, ride in the low bytes.
      const auto component = [&](int i) { return double(int8_t(payload >> (8 * i) & 0xFF)); };
      std::vector<double> n(s.components, 0);
      if (s.rows) {
        // Sets the diagonal and leaves the rest 0. For a 4x4 matrix the payload 0x01010101 puts 1
        // at indices 0, 5, 10 and 15, the identity.
        for (int i = 0; i < s.rows; ++i) n[i * s.rows + i] = component(i);
      } else {
        // The payload has 48 bits, hence six bytes at most. For a kVec3f the payload 0xFF0201
        // gives 1, 2, -1.
        for (int i = 0; i < s.components && i < 6; ++i) n[i] = component(i);
      }
      return Shape(s, std::move(n));
    }
    return UsdValue{};
  }

  // Reads an array's element count and moves at past it, to the first element. Versions before
  // 0.7.0 store the count in 4 bytes, later ones in 8, so taking the wrong width would shift the
  // elements too.
  uint64_t CountAt(uint64_t& at) const {
    if (version_ < kVersion(0, 7, 0)) {
      const uint32_t n = Get<uint32_t>(at, "an array");
      at += 4;
      return n;
    }
    const uint64_t n = Get<uint64_t>(at, "an array");
    at += 8;
    return n;
  }

  /// The numbers of a compressed numeric array whose count is at least 16.
  std::vector<double> CompressedNumbers(const Scalar& s, int type, uint64_t at, uint64_t n) const {
    Cursor c{this, at, b_.size(), "an array"};
    std::vector<double> out;
    // The argument's type picks the integer width to decode, its value is unused. The results are
    // appended to out as doubles.
    const auto ints = [&](auto tag) {
      for (const auto v : TakeCompressedIntegers<decltype(tag)>(c, n)) out.push_back(double(v));
    };
    if (s.kind == Scalar::kSigned || s.kind == Scalar::kUnsigned) {
      if (s.size == 8) {
        type == kInt64 ? ints(int64_t{}) : ints(uint64_t{});
      } else {
        type == kInt ? ints(int32_t{}) : ints(uint32_t{});
      }
      return out;
    }
    // Floating-point arrays start with a letter for their coding: 'i' for values stored as 32-bit
    // integers, 't' for a table of distinct values followed by an index for each element. With the
    // table 0.5, 1.5 the indices 0, 1, 1 give 0.5, 1.5, 1.5.
    const char code = c.Take<char>();
    if (code == 'i') {
      ints(int32_t{});
    } else if (code == 't') {
      const uint32_t size = c.Take<uint32_t>();
      // Checked before the table is read, so the cursor can be moved past it by plain addition
      // without leaving the file.
      CheckCount(size, (b_.size() - c.at) / std::max(1, s.size), "table entries");
      std::vector<double> table;
      for (uint32_t i = 0; i < size; ++i) table.push_back(ScalarAt(s, c.at + uint64_t(i) * s.size));
      c.at += uint64_t(size) * s.size;
      for (const uint32_t index : TakeCompressedIntegers<uint32_t>(c, n)) {
        if (index >= table.size()) Fail("a table index out of range");
        out.push_back(table[index]);
      }
    } else {
      Fail("an unknown kind of compressed numbers");
    }
    return out;
  }

  UsdValue ArrayValue(const ValueRep& rep) const {
    UsdValue list;
    list.kind = UsdValue::Kind::List;
    // Offset 0 stands for an empty array: there is no count to read, and the result is a list
    // without items.
    if (rep.Payload() == 0) return list;
    uint64_t at = rep.Payload();
    // CountAt moves at along, so from here on it points to the first element or to the compressed
    // data.
    const uint64_t n = CountAt(at);
    const int type = rep.Type();
    if (type == kToken || type == kString || type == kAsset) {
      CheckCount(n, (b_.size() - std::min<uint64_t>(at, b_.size())) / 4, "array elements");
      for (uint64_t i = 0; i < n; ++i) {
        const uint32_t index = Get<uint32_t>(at + 4 * i);
        list.items.push_back(type == kToken    ? TextValue(UsdValue::Kind::Token, TokenAt(index))
                             : type == kString ? TextValue(UsdValue::Kind::String, StringAt(index))
                                               : TextValue(UsdValue::Kind::Asset, StringAt(index)));
      }
      return list;
    }
    const Scalar s = ScalarOf(type);
    if (s.kind == Scalar::kNone) return UsdValue{};  // an array of a kind exchange files don't hold
    // Only single numbers of these types have a compressed form. The flag is ignored for the
    // others and for arrays under 16 elements, which are read as plain data.
    const bool compressible = s.components == 1 && type != kBool && type != kUChar && type != kTimeCode;
    if (rep.IsCompressed() && compressible && n >= 16) {
      CheckCount(n, b_.size() * kMostExpansion * 4, "array elements");
      for (const double v : CompressedNumbers(s, type, at, n)) list.items.push_back(NumberValue(v));
      return list;
    }
    const uint64_t element = uint64_t(s.size) * s.components;
    // Plain elements take their full size in the file, so the remaining bytes bound the count and
    // with it the reserve below.
    CheckCount(n, (b_.size() - std::min<uint64_t>(at, b_.size())) / element, "array elements");
    list.items.reserve(n);
    for (uint64_t i = 0; i < n; ++i) list.items.push_back(ElementAt(s, at + i * element));
    return list;
  }

  std::vector<UsdValue> IndexVector(uint64_t at, int type) const {
    const uint64_t n = Get<uint64_t>(at, "a vector");
    // The Get above has shown that at + 8 lies within the file, so the subtraction can't wrap. The
    // elements are 8-byte doubles or 4-byte indices into the paths, strings or tokens.
    CheckCount(n, (b_.size() - at - 8) / (type == kDoubleVector ? 8 : 4), "vector elements");
    std::vector<UsdValue> items;
    for (uint64_t i = 0; i < n; ++i) {
      if (type == kDoubleVector) {
        items.push_back(NumberValue(Get<double>(at + 8 + 8 * i)));
        continue;
      }
      const uint32_t index = Get<uint32_t>(at + 8 + 4 * i);
      if (type == kPathVector) {
        items.push_back(TextValue(UsdValue::Kind::Path, PathAt(index)));
      } else if (type == kStringVector) {
        items.push_back(TextValue(UsdValue::Kind::String, StringAt(index)));
      } else {
        items.push_back(TextValue(UsdValue::Kind::Token, TokenAt(index)));
      }
    }
    return items;
  }

  const std::string& PathAt(uint64_t index) const {
    if (index >= paths_.size() || !paths_[index].set) Fail("a path index out of range");
    return paths_[index].text;
  }

  /// A list-op as the items it adds (explicit, added, prepended, appended); deleted and reordered items drop out.
  UsdValue ListOpValue(uint64_t at, int type) const {
    const uint8_t header = Get<uint8_t>(at, "a list");
    ++at;
    std::vector<UsdValue> items;
    constexpr uint8_t kExplicitItems = 0x02, kAdded = 0x04, kDeleted = 0x08, kOrdered = 0x10, kPrepended = 0x20,
                      kAppended = 0x40;
    // The order in which the lists lie in the data, which is not the order of their bits. Each
    // list present has its own count, so a header of 0x28 means a prepended list and then a
    // deleted one; another order would give the items of one to the other.
    for (const uint8_t list : {kExplicitItems, kAdded, kPrepended, kAppended, kDeleted, kOrdered}) {
      if (!(header & list)) continue;
      const uint64_t n = Get<uint64_t>(at, "a list");
      at += 8;
      const int width = type == kInt64ListOp || type == kUInt64ListOp ? 8 : 4;
      CheckCount(n, (b_.size() - std::min<uint64_t>(at, b_.size())) / width, "list items");
      // The place advances in the loop header, so items passed over with continue are stepped
      // across as well.
      for (uint64_t i = 0; i < n; ++i, at += width) {
        if (list == kDeleted || list == kOrdered) continue;
        if (type == kPathListOp) {
          items.push_back(TextValue(UsdValue::Kind::Path, PathAt(Get<uint32_t>(at))));
        } else if (type == kTokenListOp) {
          items.push_back(TextValue(UsdValue::Kind::Token, TokenAt(Get<uint32_t>(at))));
        } else if (type == kStringListOp) {
          items.push_back(TextValue(UsdValue::Kind::String, StringAt(Get<uint32_t>(at))));
        } else if (type == kIntListOp) {
          items.push_back(NumberValue(Get<int32_t>(at)));
        } else if (type == kUIntListOp) {
          items.push_back(NumberValue(Get<uint32_t>(at)));
        } else {
          items.push_back(NumberValue(double(type == kInt64ListOp ? Get<int64_t>(at) : int64_t(Get<uint64_t>(at)))));
        }
      }
    }
    return ListValue(std::move(items));
  }

  /// Whether a reference or payload field adds any arc: a payload always does, a list-op when it has items to add.
  bool BringsInPrims(const ValueRep& rep) const {
    if (rep.Type() == kPayload) return true;
    if ((rep.Type() != kReferenceListOp && rep.Type() != kPayloadListOp) || rep.IsInlined()) return false;
    constexpr uint8_t kAddingItems = 0x02 | 0x04 | 0x20 | 0x40;  // explicit, added, prepended, appended
    // The header byte alone decides; the items are not read. A list that only deletes, with header
    // 0x08, gives false, one with prepended items, 0x20, gives true.
    return (Get<uint8_t>(rep.Payload(), "a list") & kAddingItems) != 0;
  }

  /// The representation a nested value's jump leads to, and the place after it.
  ValueRep Nested(uint64_t at, uint64_t& after) const {
    const int64_t jump = Get<int64_t>(at, "a nested value");
    // The jump counts from its own place, not from the start of the file. A jump of 24 stored at
    // 100 leads to the representation at 124, and after becomes 132. Get then checks the target
    // against the file.
    const uint64_t target = at + uint64_t(jump);
    if (jump < 0 && uint64_t(-jump) > at) Fail("a nested value jumps before the file");
    after = target + 8;
    return ValueRep{Get<uint64_t>(target, "a nested value")};
  }

  UsdValue DictionaryValue(uint64_t at, int depth) const {
    UsdValue value;
    value.kind = UsdValue::Kind::Dictionary;
    const uint64_t n = Get<uint64_t>(at, "a dictionary");
    at += 8;
    // An entry takes at least 12 bytes, 4 for the key's string index and 8 for the jump to its
    // value.
    CheckCount(n, (b_.size() - at) / 12, "dictionary entries");
    for (uint64_t i = 0; i < n; ++i) {
      const std::string& key = StringAt(Get<uint32_t>(at, "a dictionary"));
      uint64_t after = 0;
      const ValueRep rep = Nested(at + 4, after);
      // Passing depth + 1 is what ends a chain of dictionaries that leads back to itself, at the
      // limit in Decode. A key that occurs twice keeps its later value.
      value.entries[key] = Decode(rep, depth + 1);
      // The next key follows the representation of this value, not the jump, because the value's
      // own data can lie in between.
      at = after;
    }
    return value;
  }

  std::map<double, UsdValue> TimeSamplesAt(uint64_t at, int depth) const {
    uint64_t after = 0;
    const ValueRep timesRep = Nested(at, after);
    // The times are a value of their own, reached by the first jump; the second jump follows its
    // representation and leads to the count of values and their representations.
    const std::vector<double> times = Decode(timesRep, depth + 1).Numbers();
    const int64_t jump = Get<int64_t>(after, "time samples");
    if (jump < 0 && uint64_t(-jump) > after) Fail("time samples jump before the file");
    uint64_t values = after + uint64_t(jump);
    const uint64_t n = Get<uint64_t>(values, "time samples");
    // Times and values are paired by position, so a differing count would read past the times. Of
    // two equal times the later sample stays.
    if (n != times.size()) Fail("time samples with " + std::to_string(times.size()) + " times and other values");
    std::map<double, UsdValue> samples;
    for (uint64_t i = 0; i < n; ++i) samples[times[i]] = Decode(ValueRep{Get<uint64_t>(values + 8 + 8 * i)}, depth + 1);
    return samples;
  }

  UsdValue Decode(const ValueRep& rep, int depth) const {
    if (depth > kMostValueDepth) Fail("nested values refer back to themselves or run too deep");
    const int type = rep.Type();
    // The array flag is tested before the inline flag and the type, so everything below deals with
    // single values.
    if (rep.IsArray()) return ArrayValue(rep);
    if (rep.IsInlined()) return InlineValue(type, rep.Payload());
    const uint64_t at = rep.Payload();
    switch (type) {
      case kToken:
      case kString:
      case kAsset:
      case kBool:
      case kUChar:
      case kSpecifier:
      case kPermission:
      case kVariability: return InlineValue(type, rep.Payload());  // always inline, whatever the flag says
      case kDictionary: return DictionaryValue(at, depth);
      case kTokenVector:
      case kPathVector:
      case kStringVector:
      case kDoubleVector: return ListValue(IndexVector(at, type));
      case kTokenListOp:
      case kStringListOp:
      case kPathListOp:
      case kIntListOp:
      case kInt64ListOp:
      case kUIntListOp:
      case kUInt64ListOp: return ListOpValue(at, type);
      case kValueBlock: return UsdValue{};
      default: break;
    }
    const Scalar s = ScalarOf(type);
    // Types without a reader here, such as reference list-ops or variant selections, become an
    // empty value rather than an error.
    if (s.kind == Scalar::kNone) return UsdValue{};
    return ElementAt(s, at);
  }

  // The layer.

  static bool Known(int type) { return type >= kBool && type <= kTimeCode; }

  UsdValue FieldValue(const ValueRep& rep) const {
    // A type code outside the known range gives an empty value, so one unfamiliar field doesn't
    // make the whole layer unreadable.
    if (!Known(rep.Type())) return UsdValue{};
    return Decode(rep, 0);
  }

  void ApplyPropertyField(UsdProperty& property, const std::string& name, const ValueRep& rep) const {
    if (name == "typeName") {
      // A relationship got its type name "rel" in BuildLayer, and a field must not overwrite it.
      if (!property.IsRelationship()) property.typeName = FieldValue(rep).text;
    } else if (name == "variability") {
      if (!property.IsRelationship()) property.uniform = FieldValue(rep).number == 1;
    } else if (name == "custom") {
      property.custom = FieldValue(rep).number != 0;
    } else if (name == "default") {
      property.defaultValue = FieldValue(rep);
    } else if (name == "timeSamples") {
      if (rep.Type() != kTimeSamples) Fail("time samples of another type");
      // Time samples go straight to TimeSamplesAt because Decode has no case for them. That is
      // also why the metadata branches leave the type out.
      property.timeSamples = TimeSamplesAt(rep.Payload(), 0);
    } else if (name == "targetPaths" || name == "connectionPaths") {
      // Appended, not assigned: a property that has both fields collects the targets of both.
      for (const UsdValue& target : FieldValue(rep).items) property.targets.push_back(target.text);
    } else if (Known(rep.Type()) && rep.Type() != kTimeSamples) {
      property.metadata[name] = FieldValue(rep);
    }
  }

  UsdLayer BuildLayer() {
    UsdLayer layer;
    layer.identifier = file_;
    // Prims are gathered flat by path and joined into a tree at the end, because specs may come in
    // any order, a child before its parent or a property before its prim.
    std::unordered_map<std::string, std::unique_ptr<UsdPrim>> prims;
    std::unordered_map<std::string, std::vector<std::string>> childOrder, propertyOrder;
    std::vector<std::pair<std::string, UsdProperty>> properties;  // owner prim path and property
    bool rootSeen = false;
    for (const Spec& spec : specs_) {
      const PathEntry& path = paths_[spec.path];
      const auto fields = FieldsOf(spec);
      const auto names = [&](const ValueRep& rep) {
        std::vector<std::string> out;
        for (const UsdValue& item : FieldValue(rep).items) out.push_back(item.text);
        return out;
      };
      if (spec.type == kPseudoRootSpec) {
        if (path.text != "/" || rootSeen) Fail("a second layer root");
        rootSeen = true;
        for (const auto& [name, rep] : fields) {
          if (name == "primChildren") {
            childOrder["/"] = names(rep);
          } else if (Known(rep.Type()) && rep.Type() != kTimeSamples) {
            // The layer's documentation field is stored under the key "doc".
            layer.metadata[name == "documentation" ? "doc" : name] = FieldValue(rep);
          }
        }
      } else if (spec.type == kPrimSpec) {
        if (path.property || path.text == "/") Fail("a prim at the path " + path.text);
        if (path.name.empty() || path.name[0] == '{') continue;  // a variant
        if (prims.contains(path.text)) Fail("two prims at " + path.text);
        // Each level adds one slash, so the count is the depth: "/A/B/C" has 3.
        if (std::ranges::count(path.text, '/') > kMostPrimDepth) Fail("prims nested too deeply");
        auto prim = std::make_unique<UsdPrim>();
        prim->name = path.name;
        for (const auto& [name, rep] : fields) {
          if (name == "specifier") {
            const int specifier = int(FieldValue(rep).number);
            // Any number other than 1 or 2, 0 included, is read as "def".
            prim->specifier = specifier == 1 ? "over" : specifier == 2 ? "class" : "def";
          } else if (name == "typeName") {
            prim->typeName = FieldValue(rep).text;
          } else if (name == "primChildren") {
            childOrder[path.text] = names(rep);
          } else if (name == "properties") {
            propertyOrder[path.text] = names(rep);
          } else if ((name == "references" || name == "payload") && BringsInPrims(rep)) {
            // Their records are not read here; a stage read without what they bring in would lack part of it.
            Fail(path.text + " has " + name + ", which are not read from a binary layer");
          } else if (Known(rep.Type()) && rep.Type() != kTimeSamples) {
            prim->metadata[name] = FieldValue(rep);
          }
        }
        prims[path.text] = std::move(prim);
      } else if (spec.type == kAttributeSpec || spec.type == kRelationshipSpec) {
        if (!path.property) Fail("a property at the prim path " + path.text);
        UsdProperty property;
        property.name = path.name;
        // Set before the fields are applied, since ApplyPropertyField asks IsRelationship to
        // decide which of them to ignore.
        if (spec.type == kRelationshipSpec) property.typeName = "rel";
        for (const auto& [name, rep] : fields) ApplyPropertyField(property, name, rep);
        properties.emplace_back(path.parent, std::move(property));
      }
      // Connections, relationship targets, variants and the rest carry nothing an exchange needs.
    }
    for (auto& [owner, property] : properties) {
      const auto prim = prims.find(owner);
      // A property whose owner isn't among the prims, for example one inside a variant or below
      // another property, is dropped here without an error.
      if (prim != prims.end()) prim->second->properties.push_back(std::move(property));
    }
    // Properties in their listed order, then any not listed.
    for (auto& [path, prim] : prims) {
      const auto order = propertyOrder.find(path);
      if (order == propertyOrder.end()) continue;
      // The rank is the position in the listed order. A name that isn't listed gets the list's
      // length and so sorts behind the listed ones, and the stable sort keeps such properties in
      // the order of their specs.
      const auto rank = [&](const UsdProperty& p) {
        return size_t(std::ranges::find(order->second, p.name) - order->second.begin());
      };
      std::ranges::stable_sort(prim->properties, {}, rank);
    }
    // Children into parents, deepest first, each parent's children in its listed order.
    std::vector<std::string> byDepth;
    for (const auto& [path, prim] : prims) byDepth.push_back(path);
    // Deeper paths first, so a prim has received its own children before it is moved into its
    // parent. Ties are settled by path, because the map's iteration order is arbitrary and would
    // otherwise decide the place of unlisted children.
    std::ranges::sort(byDepth, [](const std::string& a, const std::string& b) {
      const auto da = std::ranges::count(a, '/'), db = std::ranges::count(b, '/');
      return da != db ? da > db : a < b;
    });
    const auto orderChildren = [&](const std::string& path, UsdPrim& prim) {
      const auto order = childOrder.find(path);
      if (order == childOrder.end()) return;
      const auto rank = [&](const std::unique_ptr<UsdPrim>& child) {
        return size_t(std::ranges::find(order->second, child->name) - order->second.begin());
      };
      std::ranges::stable_sort(prim.children, {}, rank);
    };
    for (const std::string& path : byDepth) {
      std::unique_ptr<UsdPrim>& prim = prims[path];
      // Sorted just before the move: its children are complete by now, and the map entry no longer
      // owns the prim afterwards.
      orderChildren(path, *prim);
      // The max keeps the slash of a top-level path: "/A" has its last slash at 0 and gives "/",
      // while "/A/B" gives "/A".
      const std::string parent = path.substr(0, std::max<size_t>(path.find_last_of('/'), 1));
      if (parent == "/") {
        layer.pseudoRoot.children.push_back(std::move(prim));
        continue;
      }
      // A prim inside a variant has no prim spec above it: variants are skipped, as the text reader skips them.
      const auto up = prims.find(parent);
      // The parent is shallower and so has not been moved yet. A prim without a parent in the map
      // stays there and is discarded with it, along with its subtree.
      if (up != prims.end() && up->second) up->second->children.push_back(std::move(prim));
    }
    // The root's children arrive during the loop, so they can be ordered only after it.
    orderChildren("/", layer.pseudoRoot);
    SetPrimPaths(layer);
    return layer;
  }

  // A view of the caller's bytes, which must outlive the reader; the name in file_ is a copy.
  std::string_view b_;
  std::string file_;
  uint32_t version_ = 0;
  // The transparent comparison lets SectionCursor search by a plain character pointer without
  // building a string.
  std::map<std::string, Section, std::less<>> sections_;
  std::vector<std::string> tokens_;
  // Token indices, not text; StringAt resolves them.
  std::vector<uint32_t> strings_;
  // Pairs of the name's token index and the representation, addressed by the numbers in
  // fieldSets_.
  std::vector<std::pair<uint32_t, ValueRep>> fields_;
  std::vector<uint32_t> fieldSets_;
  std::vector<PathEntry> paths_;
  std::vector<Spec> specs_;
};

}  // namespace

// Builds a reader for this one call and returns the finished layer. Running out of memory is
// reported as the same UsdReadError that damage gives, so a caller has a single type to handle for
// both.
UsdLayer ReadUsdcLayer(std::string_view bytes, const std::string& identifier) {
  try {
    return CrateReader(bytes, identifier).Read();
  } catch (const std::bad_alloc&) {
    // Counts within what the bytes could hold can still ask for more memory than there is.
    throw UsdReadError(identifier + ": too large to read");
  } catch (const std::length_error&) {
    throw UsdReadError(identifier + ": too large to read");
  }
}
