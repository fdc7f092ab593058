/*
 * Turns a UsdLayer into the bytes of a binary crate, so that the reader can be tested on files
 * made from the text fixtures. CrateWriter first numbers all paths, then appends values to `data`
 * and gets back a 64-bit representation for each, and collects these as fields, field sets and
 * specs. Tokens, strings and fields are numbered as they turn up, so their tables are written as
 * sections only after the last value. The table of contents and the header come at the end, when
 * the offsets are known. UsdcLayoutOf reads a few of these offsets back for the damage test.
 */
#include "usdc_test_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include "engine/interchange/usd/usdc_codes.h"

namespace {

using namespace usdc;

// The payload is either the value itself, with the inline bit, or its offset in the file. It is
// not masked, so a payload reaching into the upper bits would corrupt the type and the flags.
uint64_t Rep(int type, uint64_t payload, uint64_t flags = 0) { return flags | uint64_t(type) << kTypeShift | payload; }

/// A literal-only block behind the fast-compression wrapper's chunk count of 0.
std::string Compress(const std::string& raw) {
  // The upper half of the second byte is the literal count, and 15 there means that more length
  // bytes follow. For 300 bytes these are 0xF0, 0xFF and 30, since 300 = 15 + 255 + 30.
  std::string out(1, '\0');
  const size_t n = raw.size();
  if (n < 15) {
    out += char(n << 4);
  } else {
    out += char(0xF0);
    size_t rest = n - 15;
    for (; rest >= 255; rest -= 255) out += char(0xFF);
    // This byte is needed even when it is 0, because a length byte below 255 is what ends the
    // count: 15 input bytes give 0xF0 0x00.
    out += char(rest);
  }
  return out + raw;
}

// Stores the commonest difference between neighbours, then two bits per value, then the
// differences that are not the common one in the smallest width that fits. The values 1, 2, 3, 10
// have the differences 1, 1, 1, 7: four bytes for the common 1, one code byte 0x40 and one byte 7.
// An empty list gives just four zero bytes for 32-bit integers.
template <class Int>
std::string EncodeIntegers(const std::vector<Int>& values) {
  using Wide = std::conditional_t<sizeof(Int) == 4, int32_t, int64_t>;
  std::vector<Wide> deltas;
  Wide previous = 0;
  for (const Int v : values) {
    // The end mark 0xFFFFFFFF of a field set becomes -1 here, which keeps its difference small.
    deltas.push_back(Wide(v) - previous);
    previous = Wide(v);
  }
  std::map<Wide, int> counts;
  for (const Wide d : deltas) ++counts[d];
  Wide common = 0;
  int best = 0;
  // The map runs in ascending order, and that is what makes >= settle ties on the larger
  // difference.
  for (const auto& [d, n] : counts) {
    if (n >= best) common = d, best = n;  // the larger delta on ties
  }
  std::string out(sizeof(Wide), '\0');
  std::memcpy(out.data(), &common, sizeof common);
  // Two bits per value, rounded up to whole bytes: five values need two bytes.
  std::string codes((2 * values.size() + 7) / 8, '\0'), rest;
  // The width written follows from the argument's type, so the casts in the calls below decide the
  // format.
  const auto put = [&](auto v) { rest.append(reinterpret_cast<const char*>(&v), sizeof v); };
  for (size_t i = 0; i < deltas.size(); ++i) {
    const Wide d = deltas[i];
    // Code 0 adds no bytes. For 32-bit integers, codes 1, 2 and 3 add one, two and four bytes; for
    // 64-bit integers two, four and eight.
    int code = 3;
    if (d == common) {
      code = 0;
    } else if (sizeof(Int) == 4 ? (d >= INT8_MIN && d <= INT8_MAX) : (d >= INT16_MIN && d <= INT16_MAX)) {
      code = 1;
      sizeof(Int) == 4 ? put(int8_t(d)) : put(int16_t(d));
    } else if (sizeof(Int) == 4 ? (d >= INT16_MIN && d <= INT16_MAX) : (d >= INT32_MIN && d <= INT32_MAX)) {
      code = 2;
      sizeof(Int) == 4 ? put(int16_t(d)) : put(int32_t(d));
    } else {
      put(d);
    }
    // The first of four values sits in the lowest bits. Value 5 goes to byte 1, shifted by 2.
    codes[i / 4] = char(codes[i / 4] | code << (2 * (i % 4)));
  }
  return out + codes + rest;
}

// One object writes one layer, since the tables and `data` only grow. `data` begins with room for
// the header, so a position in it is already the offset in the finished file.
struct CrateWriter {
  std::string data = std::string(kBootstrapBytes, '\0');
  // The filler takes index 0. Properties are marked in the path tree by a negative token index,
  // and with 0 the sign would be lost.
  std::vector<std::string> tokens{";-)"};
  std::map<std::string, uint32_t> tokenIndex{{";-)", 0}};
  // Holds token indices, so a string index leads to a token index and that to the text. The two
  // kinds of index are not interchangeable.
  std::vector<uint32_t> strings;
  std::map<std::string, uint32_t> stringIndex;
  std::map<std::string, uint32_t> pathIndex;
  // Pairs of a name's token index and the value's representation, each pair stored once.
  std::vector<std::pair<uint32_t, uint64_t>> fields;
  // Runs of indices into `fields`, each closed by 0xFFFFFFFF. A spec refers to the position where
  // its run starts.
  std::vector<uint32_t> fieldSets;
  struct SpecOut {
    uint32_t path, fieldSet, type;
  };
  std::vector<SpecOut> specs;

  uint32_t Token(const std::string& t) {
    // The size is read before the insertion, so it is the index a new token will get; for a known
    // token the existing index comes back.
    const auto [at, added] = tokenIndex.emplace(t, uint32_t(tokens.size()));
    if (added) tokens.push_back(t);
    return at->second;
  }
  uint32_t String(const std::string& s) {
    const uint32_t token = Token(s);
    const auto [at, added] = stringIndex.emplace(s, uint32_t(strings.size()));
    if (added) strings.push_back(token);
    return at->second;
  }
  // Never adds a path. WritePaths has to have run before any spec or path list is written,
  // otherwise this throws.
  uint32_t Path(const std::string& p) {
    const auto at = pathIndex.find(p);
    if (at == pathIndex.end()) throw std::logic_error("no path " + p + " in the layer");
    return at->second;
  }

  // Copies the bytes in the machine's own order, which matches the little-endian format on a
  // little-endian machine. The type of v sets the width, so callers cast where it matters.
  template <class T>
  void Put(T v) {
    data.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  // Pads with zeros to the next multiple of 8, so 93 becomes 96. Callers write nested values first
  // and call this afterwards, because nested values append to `data` too and would otherwise land
  // inside the outer one.
  uint64_t Align() {
    while (data.size() % 8) data += '\0';
    return data.size();
  }

  // Types.

  struct Type {
    // 0 means that no type was found; TypeOf turns that into an exception.
    int code = 0;
    bool array = false;
  };

  // Reduces a declared type name to a crate code. For "point3f[]" the brackets set `array`, the
  // role name becomes "float3", and that gives kVec2d + (3 - 2) * 4 + 1.
  static Type TypeOf(std::string name) {
    Type type;
    if (name.ends_with("[]")) type.array = true, name.resize(name.size() - 2);
    for (const char* role : {"point", "normal", "vector", "color", "texCoord"}) {
      // A role name has to be followed by exactly two characters, the count and the precision
      // letter.
      if (name.starts_with(role) && name.size() == std::strlen(role) + 2) {
        const char precision = name.back();
        name = std::string(precision == 'd' ? "double" : precision == 'h' ? "half" : "float") + name[name.size() - 2];
      }
    }
    if (name == "frame4d") name = "matrix4d";
    static const std::map<std::string, int> kCodes{
        {"bool", kBool},         {"uchar", kUChar},       {"int", kInt},           {"uint", kUInt},
        {"int64", kInt64},       {"uint64", kUInt64},     {"half", kHalf},         {"float", kFloat},
        {"double", kDouble},     {"string", kString},     {"token", kToken},       {"asset", kAsset},
        {"matrix2d", kMatrix2d}, {"matrix3d", kMatrix3d}, {"matrix4d", kMatrix4d}, {"quatd", kQuatd},
        {"quatf", kQuatf},       {"quath", kQuath},       {"timecode", 56}};
    if (const auto at = kCodes.find(name); at != kCodes.end()) {
      type.code = at->second;
      return type;
    }
    static const char* const kVectors[] = {"double", "float", "half", "int"};
    // The vector codes lie in a row, four precisions for each component count, in the order of
    // kVectors. ShapeOf undoes the same arithmetic, so the two have to change together.
    for (int n = 2; n <= 4; ++n) {
      for (int k = 0; k < 4; ++k) {
        if (name == kVectors[k] + std::to_string(n)) type.code = kVec2d + (n - 2) * 4 + k;
      }
    }
    if (!type.code) throw std::logic_error("no crate type for " + name);
    return type;
  }

  // `size` is the bytes of one component, not of the whole value: a matrix4d has size 8 and 16
  // components, 128 bytes in all.
  struct Shape {
    int size = 0, components = 1;
    char kind = 'f';  // 'f' floating, 'h' half, 'i' signed, 'u' unsigned
    bool quaternion = false, matrix = false;
  };
  static Shape ShapeOf(int code) {
    switch (code) {
      case kBool:
      case kUChar: return {1, 1, 'u'};
      case kInt: return {4, 1, 'i'};
      case kUInt: return {4, 1, 'u'};
      case kInt64: return {8, 1, 'i'};
      case kUInt64: return {8, 1, 'u'};
      case kHalf: return {2, 1, 'h'};
      case kFloat: return {4, 1, 'f'};
      case kDouble:
      // The code that TypeOf gives for timecode, stored like a double.
      case 56: return {8, 1, 'f'};
      case kMatrix2d: return {8, 4, 'f', false, true};
      case kMatrix3d: return {8, 9, 'f', false, true};
      case kMatrix4d: return {8, 16, 'f', false, true};
      case kQuatd: return {8, 4, 'f', true};
      case kQuatf: return {4, 4, 'f', true};
      case kQuath: return {2, 4, 'h', true};
      default: break;
    }
    // Codes not listed above are taken for vectors, so texts must be handled before this is
    // called. For kVec2d + 5, n is 3 and k is 1: three floats of four bytes.
    const int n = 2 + (code - kVec2d) / 4;
    const int k = (code - kVec2d) % 4;
    return {k == 0 ? 8 : k == 1 ? 4 : k == 2 ? 2 : 4, n, k == 3 ? 'i' : k == 2 ? 'h' : 'f'};
  }

  void PutScalar(const Shape& s, double v) {
    switch (s.kind) {
      case 'i': s.size == 4 ? Put(int32_t(v)) : Put(int64_t(v)); break;
      case 'u': s.size == 1 ? Put(uint8_t(v)) : s.size == 4 ? Put(uint32_t(v)) : Put(uint64_t(v)); break;
      case 'h': Put(FloatToHalfBits(float(v))); break;
      default: s.size == 4 ? Put(float(v)) : Put(v); break;
    }
  }
  static uint16_t FloatToHalfBits(float f) {
    // Exact for the small values the fixtures hold.
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = x >> 16 & 0x8000;
    // Changes the exponent's bias from 127 to 15 without clamping, so the input has to lie in the
    // half format's normal range or be zero. For 1.5 the exponent field is 15 and the fraction
    // 0x200, which gives 0x3E00.
    const int exponent = int(x >> 23 & 0xFF) - 127 + 15;
    // Zero has an exponent field of 0, which the new bias would turn into -112, so it is handled
    // apart and keeps its sign.
    if ((x & 0x7FFFFFFF) == 0) return uint16_t(sign);
    return uint16_t(sign | exponent << 10 | (x >> 13 & 0x3FF));
  }

  /// The numbers in the order the crate stores them: quaternions with the real part last.
  static std::vector<double> Components(const Shape& s, const UsdValue& value) {
    std::vector<double> n = value.Numbers();
    // The callers index the result by s.components, so a wrong count has to stop here.
    if (int(n.size()) != s.components) throw std::logic_error("a value of the wrong size");
    // Moves the first number to the end: (1, 0, 0, 0) becomes (0, 0, 0, 1).
    if (s.quaternion) std::rotate(n.begin(), n.begin() + 1, n.end());
    return n;
  }

  uint64_t ScalarRep(int code, const UsdValue& value) {
    // A block replaces a value of any type, so it is tested before the type is looked at.
    if (value.IsBlock()) return Rep(kValueBlock, 0, kInlineBit);
    switch (code) {
      case kToken: return Rep(kToken, Token(value.text), kInlineBit);
      case kString: return Rep(kString, String(value.text), kInlineBit);
      case kAsset: return Rep(kAsset, Token(value.text), kInlineBit);
      default: break;
    }
    const Shape s = ShapeOf(code);
    const std::vector<double> n = Components(s, value);
    if (s.components == 1) {
      const double v = n[0];
      if (code == kFloat) {
        const float f = float(v);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return Rep(code, bits, kInlineBit);
      }
      // A double that survives the trip through float is stored inline as the float's bits. 0.5
      // does, while 0.1 does not and takes eight bytes in the file.
      if (code == kDouble && double(float(v)) == v) {
        const float f = float(v);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return Rep(code, bits, kInlineBit);
      }
      // The cast to 32 bits keeps a negative number out of the upper half: -1 becomes 0xFFFFFFFF
      // instead of setting all type and flag bits. 64-bit integers go to the file below.
      if (code == kBool || code == kUChar || code == kInt || code == kUInt)
        return Rep(code, uint32_t(int64_t(v)), kInlineBit);
      if (code == kHalf) return Rep(code, FloatToHalfBits(float(v)), kInlineBit);
    } else if (!s.quaternion) {
      // Small whole numbers ride inline: all components of a vector, or the diagonal of a diagonal matrix.
      const int rows = s.matrix ? int(std::lround(std::sqrt(s.components))) : 0;
      bool small = true;
      uint64_t payload = 0;
      for (int i = 0; i < s.components; ++i) {
        // With `rows` as 4, the entries 0, 5, 10 and 15 are the diagonal. Any other entry that is
        // not 0 rules out the inline form.
        const bool diagonal = !s.matrix || i % rows == i / rows;
        if (!diagonal) {
          small &= n[i] == 0;
          continue;
        }
        small &= n[i] == std::trunc(n[i]) && n[i] >= -128 && n[i] <= 127;
        // One signed byte per component, the first one lowest. The vector (1, -2, 3) gives
        // 0x03FE01, and a 4 by 4 identity matrix gives 0x01010101. Going through uint8_t stops the
        // sign of -2 from filling the higher bytes.
        if (small) payload |= uint64_t(uint8_t(int8_t(n[i]))) << (8 * (s.matrix ? i / rows : i));
      }
      if (small) return Rep(code, payload, kInlineBit);
    }
    const uint64_t at = Align();
    for (const double v : n) PutScalar(s, v);
    return Rep(code, at);
  }

  uint64_t ArrayRep(int code, const UsdValue& value) {
    if (value.IsBlock()) return Rep(kValueBlock, 0, kInlineBit);
    const std::vector<UsdValue>& items = value.items;
    // An empty array has no data. Offset 0 lies in the header, so it cannot be mistaken for a real
    // array's place.
    if (items.empty()) return Rep(code, 0, kArrayBit);
    if (code == kToken || code == kString || code == kAsset) {
      std::vector<uint32_t> indices;
      // Assets in an array go by string index, although ScalarRep stores a single asset by token
      // index.
      for (const UsdValue& item : items) indices.push_back(code == kToken ? Token(item.text) : String(item.text));
      const uint64_t at = Align();
      Put(uint64_t(items.size()));
      for (const uint32_t i : indices) Put(i);
      return Rep(code, at, kArrayBit);
    }
    const Shape s = ShapeOf(code);
    // Integer arrays of 16 items or more are compressed, shorter ones go out plain below. The
    // compressed bit tells the reader that the blob's size follows the item count.
    if (s.components == 1 && items.size() >= 16 && (code == kInt || code == kUInt)) {
      std::vector<int32_t> ints;
      for (const UsdValue& item : items) ints.push_back(int32_t(int64_t(item.number)));
      const std::string blob = Compress(EncodeIntegers(ints));
      const uint64_t at = Align();
      Put(uint64_t(items.size()));
      Put(uint64_t(blob.size()));
      data += blob;
      return Rep(code, at, kArrayBit | kCompressedBit);
    }
    // The bound of 1e9 keeps each number within int32_t for the cast below. An item of another
    // kind, such as a block, makes the array fall through to the plain form.
    const bool whole = std::ranges::all_of(items, [](const UsdValue& v) {
      return v.kind == UsdValue::Kind::Number && v.number == std::trunc(v.number) && std::abs(v.number) < 1e9;
    });
    if (s.components == 1 && items.size() >= 16 && (code == kFloat || code == kDouble) && whole) {
      std::vector<int32_t> ints;
      for (const UsdValue& item : items) ints.push_back(int32_t(item.number));
      const std::string blob = Compress(EncodeIntegers(ints));
      const uint64_t at = Align();
      Put(uint64_t(items.size()));
      // A character literal is a char in C++, so this writes one byte. It marks floating-point
      // items stored as integers, and it leaves the size that follows unaligned.
      Put('i');
      Put(uint64_t(blob.size()));
      data += blob;
      return Rep(code, at, kArrayBit | kCompressedBit);
    }
    const uint64_t at = Align();
    Put(uint64_t(items.size()));
    for (const UsdValue& item : items) {
      for (const double v : Components(s, item)) PutScalar(s, v);
    }
    return Rep(code, at, kArrayBit);
  }

  uint64_t TypedRep(const Type& type, const UsdValue& value) {
    return type.array ? ArrayRep(type.code, value) : ScalarRep(type.code, value);
  }

  uint64_t TokenVectorRep(const std::vector<std::string>& names) {
    std::vector<uint32_t> indices;
    for (const std::string& name : names) indices.push_back(Token(name));
    const uint64_t at = Align();
    Put(uint64_t(names.size()));
    for (const uint32_t i : indices) Put(i);
    return Rep(kTokenVector, at);
  }

  /// `header` says which lists are present: 0x03 explicit items, 0x20 prepended items.
  uint64_t ListOpRep(int code, const std::vector<UsdValue>& items, uint8_t header) {
    // The kind of list decides which table the indices point into. Path targets have to be in the
    // path tree already, or Path throws.
    std::vector<uint32_t> indices;
    for (const UsdValue& item : items)
      indices.push_back(code == kPathListOp                                 ? Path(item.text)
                        : code == kStringListOp || code == kReferenceListOp ? String(item.text)
                        : code == kPayloadListOp                            ? String(item.text)
                                                                            : Token(item.text));
    const uint64_t at = Align();
    // Only one list is written, so the header may announce only one; the reader would otherwise
    // look for a further count behind the items.
    Put(header);
    Put(uint64_t(indices.size()));
    for (const uint32_t i : indices) Put(i);
    return Rep(code, at);
  }

  // The times go out as full doubles, because ExpectSamePrim looks samples up by exact time.
  uint64_t DoubleVectorRep(const std::vector<double>& values) {
    const uint64_t at = Align();
    Put(uint64_t(values.size()));
    for (const double v : values) Put(v);
    return Rep(kDoubleVector, at);
  }

  /// Metadata values carry no declared type: texts become tokens (documentation a string), numbers doubles.
  uint64_t UntypedRep(const std::string& key, const UsdValue& value) {
    using K = UsdValue::Kind;
    // Arcs as a prepended reference list-op; the reader refuses them from the header on, so each item is only its
    // asset's string.
    if (key == "references" || key == "payload") {
      // A single arc that is not in a list is treated as a list of one.
      const std::vector<UsdValue> items = value.kind == K::List ? value.items : std::vector<UsdValue>{value};
      return ListOpRep(key == "payload" ? kPayloadListOp : kReferenceListOp, items, 0x20);
    }
    switch (value.kind) {
      case K::Bool: return Rep(kBool, value.number != 0, kInlineBit);
      case K::Number:
        // The one numeric key written as an integer; other numbers go out as doubles, inline where
        // a float holds them exactly.
        if (key == "elementSize") return Rep(kInt, uint32_t(int32_t(value.number)), kInlineBit);
        return ScalarRep(kDouble, value);
      case K::String:
        if (key == "doc" || key == "documentation" || key == "comment") return ScalarRep(kString, value);
        return ScalarRep(kToken, value);
      case K::Token: return ScalarRep(kToken, value);
      case K::Asset: return ScalarRep(kAsset, value);
      case K::List: {
        std::vector<std::string> names;
        for (const UsdValue& item : value.items) names.push_back(item.text);
        // Schemas are the one list written as prepended items; other lists become plain token
        // vectors made from the texts of their items.
        if (key == "apiSchemas") return ListOpRep(kTokenListOp, value.items, 0x20);
        return TokenVectorRep(names);
      }
      case K::Dictionary: {
        std::vector<std::pair<uint32_t, uint64_t>> entries;
        // The inner values, nested dictionaries included, are written here, before the outer
        // dictionary takes its place in `data`.
        for (const auto& [name, inner] : value.entries) entries.emplace_back(String(name), UntypedRep(name, inner));
        if (entries.empty()) return Rep(kDictionary, 0, kInlineBit);
        const uint64_t at = Align();
        Put(uint64_t(entries.size()));
        // Each entry takes 20 bytes: a 4-byte key, an 8-byte jump and an 8-byte representation.
        // The jump counts from its own start, so 8 leads just past it. The damage test relies on
        // this layout to find the first jump at 12 bytes into the dictionary.
        for (const auto& [name, rep] : entries) {
          Put(name);
          Put(int64_t(8));  // the nested representation follows its jump
          Put(rep);
        }
        return Rep(kDictionary, at);
      }
      default: throw std::logic_error("no crate form for the metadata " + key);
    }
  }

  uint64_t TimeSamplesRep(const Type& type, const std::map<double, UsdValue>& samples) {
    std::vector<double> times;
    std::vector<uint64_t> reps;
    // The map yields ascending times, and both vectors are filled in step, so time i belongs to
    // value i. The values are written to the file here, ahead of the block that refers to them.
    for (const auto& [time, value] : samples) {
      times.push_back(time);
      reps.push_back(TypedRep(type, value));
    }
    const uint64_t timesRep = DoubleVectorRep(times);
    const uint64_t at = Align();
    // Both jumps count from their own start: the first leads to the representation of the times,
    // the second to the count of the values.
    Put(int64_t(8));
    Put(timesRep);
    Put(int64_t(8));
    Put(uint64_t(reps.size()));
    for (const uint64_t rep : reps) Put(rep);
    return Rep(kTimeSamples, at);
  }

  // Specs.

  uint32_t FieldSet(const std::vector<std::pair<std::string, uint64_t>>& list) {
    // The position of the first index identifies the set. A set with the fields 4 and 5 that
    // starts at 10 fills the places 10 to 12 with 4, 5 and the end mark.
    const uint32_t start = uint32_t(fieldSets.size());
    for (const auto& [name, rep] : list) {
      const std::pair<uint32_t, uint64_t> field{Token(name), rep};
      const auto found = std::ranges::find(fields, field);
      // For a new field `found` is the end, so the difference is the index the field gets from
      // push_back below. The comparison comes before that call, which may invalidate the iterator.
      fieldSets.push_back(uint32_t(found - fields.begin()));
      if (found == fields.end()) fields.push_back(field);
    }
    fieldSets.push_back(0xFFFFFFFFu);
    return start;
  }

  void AddSpec(const std::string& path, uint32_t type, const std::vector<std::pair<std::string, uint64_t>>& list) {
    specs.push_back({Path(path), FieldSet(list), type});
  }

  // The root path already ends in a slash, so joining it like other parents would give "//rig".
  static std::string Child(const std::string& parent, const std::string& name) {
    return parent == "/" ? "/" + name : parent + "/" + name;
  }

  // The path tree: entries depth first, a prim's properties and then its children below it. Paths that values
  // name (targets of relationships and connections) are in it too, whether or not a spec lives there.
  struct PathNode {
    std::string name;
    bool property = false;
    std::vector<std::unique_ptr<PathNode>> children;
    // Returns the existing child or makes one, so a target that the layer also defines gets no
    // second node. A prim and a property of the same name stay apart. The pointer remains good
    // when `children` grows, as the nodes live on the heap.
    PathNode* Child(const std::string& childName, bool isProperty) {
      for (auto& child : children) {
        if (child->name == childName && child->property == isProperty) return child.get();
      }
      children.push_back(std::make_unique<PathNode>());
      children.back()->name = childName;
      children.back()->property = isProperty;
      return children.back().get();
    }
  };
  // `element` is the name's token index, negative for a property and 0 for the root. `jump` is -2
  // for an entry with neither child nor later sibling, -1 for a child only, 0 for a sibling only;
  // a positive number means both and is the distance to the sibling.
  struct Entry {
    std::string path;
    int32_t element;
    int32_t jump;
  };
  std::vector<Entry> entries;

  static void AddLayerPaths(const UsdPrim& prim, PathNode& node) {
    for (const UsdProperty& property : prim.properties) node.Child(property.name, true);
    for (const auto& child : prim.children) AddLayerPaths(*child, *node.Child(child->name, false));
  }
  static void AddNamedPath(PathNode& root, const std::string& path) {
    PathNode* node = &root;
    // The search for the dot starts at the last slash. "/looks/mat.outputs:surface" gives the
    // prims looks and mat and the property outputs:surface.
    const size_t dot = path.find('.', path.find_last_of('/'));
    const std::string prim = path.substr(0, dot);
    for (size_t at = 1; at < prim.size();) {
      const size_t slash = std::min(prim.find('/', at), prim.size());
      node = node->Child(prim.substr(at, slash - at), false);
      at = slash + 1;
    }
    if (dot != std::string::npos) node->Child(path.substr(dot + 1), true);
  }
  static void CollectTargets(const UsdPrim& prim, std::vector<std::string>& out) {
    for (const UsdProperty& property : prim.properties)
      out.insert(out.end(), property.targets.begin(), property.targets.end());
    for (const auto& child : prim.children) CollectTargets(*child, out);
  }

  void WritePaths(const PathNode& node, const std::string& path) {
    // Kept as an index, not a reference, because the recursion below appends to `entries` and may
    // move them.
    const size_t k = entries.size();
    pathIndex[path] = uint32_t(k);
    const int32_t token = int32_t(Token(node.name));
    // Starts out as a leaf; the jump is corrected once the children are known.
    entries.push_back({path, path == "/" ? 0 : node.property ? -token : token, -2});
    std::vector<size_t> starts;
    for (const auto& child : node.children) {
      starts.push_back(entries.size());
      WritePaths(*child, child->property ? path + "." + child->name : Child(path, child->name));
    }
    // The first child follows its parent; each child but the last points at its next sibling.
    if (!starts.empty()) entries[k].jump = -1;
    // Has to follow the recursion, which has set each child's own jump to -1 or -2 by now. For a
    // root with a prim a, its property a.p and a prim b, the entries 0 to 3 get the jumps -1, 2,
    // -2, -2: the sibling of a is two entries on.
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
      Entry& e = entries[starts[i]];
      e.jump = e.jump == -1 ? int32_t(starts[i + 1] - starts[i]) : 0;
    }
  }

  void AddPrimSpecs(const UsdPrim& prim, const std::string& path) {
    std::vector<std::pair<std::string, uint64_t>> list;
    // Any word other than "over" and "class" counts as a plain definition, 0.
    const int specifier = prim.specifier == "over" ? 1 : prim.specifier == "class" ? 2 : 0;
    list.emplace_back("specifier", Rep(kSpecifier, specifier, kInlineBit));
    if (!prim.typeName.empty()) list.emplace_back("typeName", ScalarRep(kToken, TextValue(prim.typeName)));
    for (const auto& [key, value] : prim.metadata) list.emplace_back(key, UntypedRep(key, value));
    std::vector<std::string> names, children;
    for (const UsdProperty& property : prim.properties) names.push_back(property.name);
    for (const auto& child : prim.children) children.push_back(child->name);
    // The lists carry the order of properties and children, and are left out when empty.
    if (!names.empty()) list.emplace_back("properties", TokenVectorRep(names));
    if (!children.empty()) list.emplace_back("primChildren", TokenVectorRep(children));
    AddSpec(path, kPrimSpec, list);
    for (const UsdProperty& property : prim.properties) AddPropertySpec(property, path + "." + property.name);
    for (const auto& child : prim.children) AddPrimSpecs(*child, Child(path, child->name));
  }

  static UsdValue TextValue(const std::string& text) {
    UsdValue v;
    v.kind = UsdValue::Kind::Token;
    v.text = text;
    return v;
  }

  void AddPropertySpec(const UsdProperty& property, const std::string& path) {
    std::vector<std::pair<std::string, uint64_t>> list;
    std::vector<UsdValue> targets;
    for (const std::string& target : property.targets) {
      UsdValue v;
      v.kind = UsdValue::Kind::Path;
      v.text = target;
      targets.push_back(v);
    }
    // Relationships are split off before TypeOf is called, since TypeOf throws on a type name it
    // does not know.
    if (property.IsRelationship()) {
      list.emplace_back("variability", Rep(kVariability, 1, kInlineBit));
      if (property.custom) list.emplace_back("custom", Rep(kBool, 1, kInlineBit));
      if (!targets.empty()) list.emplace_back("targetPaths", ListOpRep(kPathListOp, targets, 0x03));
      AddSpec(path, kRelationshipSpec, list);
      return;
    }
    const Type type = TypeOf(property.typeName);
    list.emplace_back("typeName", ScalarRep(kToken, TextValue(property.typeName)));
    list.emplace_back("variability", Rep(kVariability, property.uniform ? 1 : 0, kInlineBit));
    list.emplace_back("custom", Rep(kBool, property.custom, kInlineBit));
    // The default and the samples use the type declared by the property, while metadata has none
    // and goes through UntypedRep.
    if (property.defaultValue) list.emplace_back("default", TypedRep(type, *property.defaultValue));
    if (!property.timeSamples.empty()) list.emplace_back("timeSamples", TimeSamplesRep(type, property.timeSamples));
    if (!targets.empty()) list.emplace_back("connectionPaths", ListOpRep(kPathListOp, targets, 0x03));
    for (const auto& [key, value] : property.metadata) list.emplace_back(key, UntypedRep(key, value));
    AddSpec(path, kAttributeSpec, list);
  }

  // Sections.

  template <class Int>
  void PutCompressedIntegers(std::string& out, const std::vector<Int>& values) {
    // The size in front is that of the compressed blob; the number of integers has to be written
    // separately by the section. The list 1, 2, 3, 10 takes 16 bytes: 8 for the size, 2 from
    // Compress and 6 of encoded integers.
    const std::string blob = Compress(EncodeIntegers(values));
    const uint64_t size = blob.size();
    out.append(reinterpret_cast<const char*>(&size), 8);
    out += blob;
  }
  static void PutU64(std::string& out, uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }

  // The order of the steps matters: paths, then values and specs, then the tables, then the table
  // of contents, then the header. A token, string or field added after its section is written
  // would be missing from the file.
  std::string Write(const UsdLayer& layer) {
    // Paths first: values name them.
    PathNode root;
    AddLayerPaths(layer.pseudoRoot, root);
    std::vector<std::string> targets;
    CollectTargets(layer.pseudoRoot, targets);
    // Paths that the layer defines are in the tree already, so a target outside it is appended
    // behind the defined nodes of its parent.
    for (const std::string& target : targets) AddNamedPath(root, target);
    WritePaths(root, "/");
    std::vector<std::pair<std::string, uint64_t>> rootFields;
    for (const auto& [key, value] : layer.metadata) {
      // The text form's short key is stored under the crate's longer one; UntypedRep writes either
      // as a string.
      const std::string name = key == "doc" ? "documentation" : key;
      rootFields.emplace_back(name, UntypedRep(name, value));
    }
    std::vector<std::string> rootChildren;
    for (const auto& prim : layer.pseudoRoot.children) rootChildren.push_back(prim->name);
    if (!rootChildren.empty()) rootFields.emplace_back("primChildren", TokenVectorRep(rootChildren));
    AddSpec("/", kPseudoRootSpec, rootFields);
    for (const auto& prim : layer.pseudoRoot.children) AddPrimSpecs(*prim, "/" + prim->name);

    // Sorted by name, so the records in the table of contents run FIELDS, FIELDSETS, PATHS, SPECS,
    // STRINGS, TOKENS, whatever the order in the file. The record numbers in the damage test
    // follow this order.
    std::map<std::string, std::pair<uint64_t, uint64_t>> sections;
    const auto section = [&](const char* name, const std::string& body) {
      const uint64_t start = Align();
      data += body;
      sections[name] = {start, body.size()};
    };
    std::string body, text;
    // Each token is closed by a zero byte, so the reader can split the text without a list of
    // lengths.
    for (const std::string& token : tokens) text += token + '\0';
    const std::string blob = Compress(text);
    PutU64(body, tokens.size());
    PutU64(body, text.size());
    PutU64(body, blob.size());
    section("TOKENS", body + blob);
    body.clear();
    PutU64(body, strings.size());
    // The strings are the one table stored as plain 4-byte numbers without compression.
    for (const uint32_t s : strings) body.append(reinterpret_cast<const char*>(&s), 4);
    section("STRINGS", body);
    body.clear();
    PutU64(body, fields.size());
    std::vector<uint32_t> names;
    std::string reps;
    for (const auto& [name, rep] : fields) {
      names.push_back(name);
      reps.append(reinterpret_cast<const char*>(&rep), 8);
    }
    PutCompressedIntegers(body, names);
    // Compress emits literals only, so the representations stand unchanged in the file, and the
    // damage test's search for a dictionary can find them.
    const std::string repBlob = Compress(reps);
    PutU64(body, repBlob.size());
    section("FIELDS", body + repBlob);
    body.clear();
    PutU64(body, fieldSets.size());
    PutCompressedIntegers(body, fieldSets);
    section("FIELDSETS", body);
    body.clear();
    PutU64(body, entries.size());
    // The count appears twice, once for the paths and once for the tree entries; they are equal
    // because each entry is one path.
    PutU64(body, entries.size());
    std::vector<uint32_t> index;
    std::vector<int32_t> element, jump;
    for (size_t k = 0; k < entries.size(); ++k) {
      // WritePaths numbered the paths by their position in `entries`, so the index list is simply
      // 0, 1, 2 and so on.
      index.push_back(uint32_t(k));
      element.push_back(entries[k].element);
      jump.push_back(entries[k].jump);
    }
    PutCompressedIntegers(body, index);
    PutCompressedIntegers(body, element);
    PutCompressedIntegers(body, jump);
    section("PATHS", body);
    body.clear();
    PutU64(body, specs.size());
    // Three lists in step: element i of each belongs to spec i.
    std::vector<uint32_t> specPaths, specSets, specTypes;
    for (const SpecOut& s : specs) {
      specPaths.push_back(s.path);
      specSets.push_back(s.fieldSet);
      specTypes.push_back(s.type);
    }
    PutCompressedIntegers(body, specPaths);
    PutCompressedIntegers(body, specSets);
    PutCompressedIntegers(body, specTypes);
    section("SPECS", body);

    const uint64_t toc = Align();
    Put(uint64_t(sections.size()));
    for (const auto& [name, place] : sections) {
      // The zeroed label pads the name to 16 bytes. The longest name has 9 letters, so a zero
      // always ends it, which UsdcLayoutOf relies on.
      char label[16] = {};
      std::memcpy(label, name.data(), name.size());
      data.append(label, 16);
      Put(int64_t(place.first));
      Put(int64_t(place.second));
    }
    // The header is filled in last, in the room kept free since construction, because the offset
    // of the table of contents is known only now.
    std::memcpy(data.data(), kMagic.data(), kMagic.size());
    data[9] = 8;  // version 0.8.0
    std::memcpy(data.data() + 16, &toc, 8);
    return data;
  }
};

}  // namespace

// Takes a fresh writer for each layer, so no table carries over from one to the next.
std::string WriteUsdcForTest(const UsdLayer& layer) { return CrateWriter{}.Write(layer); }

// Follows the offsets without checking them against the size, so the argument has to be an intact
// crate, not a damaged copy.
UsdcLayoutForTest UsdcLayoutOf(const std::string& crate) {
  UsdcLayoutForTest layout;
  std::memcpy(&layout.tocOffset, crate.data() + 16, 8);
  uint64_t count;
  std::memcpy(&count, crate.data() + layout.tocOffset, 8);
  for (uint64_t i = 0; i < count; ++i) {
    const char* record = crate.data() + layout.tocOffset + 8 + 32 * i;
    // Building a string from the pointer reads up to the first zero, which drops the label's
    // padding.
    if (std::string(record) == "PATHS") {
      std::memcpy(&layout.pathsStart, record + 16, 8);
      std::memcpy(&layout.pathsSize, record + 24, 8);
    }
  }
  return layout;
}
