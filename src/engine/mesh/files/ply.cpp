/*
 * Reads a PLY file, ASCII or little-endian binary, into a ParsedMesh in one forward pass. The
 * header becomes a list of elements whose properties carry a type and a role, and that list then
 * steers the reading of the data, item by item in the same order. An item's scalars land in an
 * array indexed by role and its face indices in `indices_`; a vertex or face is made from them
 * once the item is complete. Text and binary part only where a value is fetched. Face indices are
 * checked at the end, since faces may come before the vertices they name.
 */
#include <array>
#include <bitset>
#include <climits>
#include <cstring>

#include "core/base/strings.h"
#include "engine/mesh/files/mesh_parsers.h"
#include "engine/mesh/files/text_scan.h"

namespace {

/// A property's type: 1 "char" to 8 "double" in the order of the names, 9 a list, 0 unknown.
constexpr std::string_view kTypeNames[] = {"char", "uchar", "short", "ushort", "int", "uint", "float", "double"};
// These follow from the order above: "uint" stands sixth, so its code is 6. Zero does double duty,
// as a property's `countType` of 0 marks a scalar.
constexpr int kUnknownType = 0, kUint = 6, kList = 9;

/// "list" is a type only where a list may stand: as the second word of a property line.
int PlyTypeCode(std::string_view name, bool listAllowed) {
  if (name == "list") return listAllowed ? kList : kUnknownType;
  // "short" is found at index 2 and gets code 3, which is also its row in kLayouts.
  const auto found = std::ranges::find(kTypeNames, name);
  return found == std::end(kTypeNames) ? kUnknownType : int(found - std::begin(kTypeNames)) + 1;
}

template <class T>
double Decode(const char* bytes) {
  // Copied rather than read through a cast pointer, as a value in the data may start at an odd
  // address. A double holds 32-bit integers exactly, so nothing is lost on the way.
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return double(value);
}

struct TypeLayout {
  size_t size;
  double (*decode)(const char* bytes);
};
// Indexed by type code, so the rows must keep the order of kTypeNames. There is no row for kList:
// the types inside a list are looked up with `listAllowed` false and so can't be 9.
constexpr TypeLayout kLayouts[] = {{0, nullptr},          {1, Decode<int8_t>},   {1, Decode<uint8_t>},
                                   {2, Decode<int16_t>},  {2, Decode<uint16_t>}, {4, Decode<int32_t>},
                                   {4, Decode<uint32_t>}, {4, Decode<float>},    {8, Decode<double>}};

// The order matters twice. The roles before Ignored match kRoleNames one for one, and HasAny needs
// related roles to be neighbours.
enum Role { X, Y, Z, NX, NY, NZ, S, T, Red, Green, Blue, Alpha, Splat0, Splat1, Splat2, Ignored, FaceIndices };
constexpr std::string_view kRoleNames[Ignored] = {"x",   "y",     "z",    "nx",    "ny",     "nz",     "s",     "t",
                                                  "red", "green", "blue", "alpha", "f_dc_0", "f_dc_1", "f_dc_2"};

struct Property {
  /// Of a list, its items' type.
  int type;
  // For a scalar, the slot of ReadItem's array that it fills; for a list, FaceIndices or Ignored.
  Role role;
  /// Only a list has one.
  int countType = kUnknownType;
};

struct Element {
  // A view into the file's bytes, which must outlive the reader.
  std::string_view name;
  int count;
  std::vector<Property> properties;
};

// Good for one Read, which uses up `rest_` and moves the mesh out.
class PlyReader {
 public:
  explicit PlyReader(std::string_view bytes) : rest_(bytes), end_(bytes.data() + bytes.size()) {}

  ParsedMesh Read() {
    ReadFormat();
    ReadHeader();
    for (const Element& element : elements_) {
      // Each item takes at least a byte, so a false count can't run on for long.
      for (int i = 0; i < element.count && !element.properties.empty(); ++i) ReadItem(element);
    }
    // Held back until now, so a fault in the data that stops the reading is reported in its place.
    if (!pending_.empty()) throw MeshFileError(pending_);
    const int count = int(mesh_.geometry.vertices.size());
    // Counts triangles, not polygons. With 4 vertices, the quad 0 1 2 9 was split into 0 1 2,
    // which stays, and 0 2 9, which goes and counts as one.
    unusable_ += int(std::erase_if(mesh_.geometry.faces, [&](const Face& face) {
      return std::ranges::min(face.v) < 0 || std::ranges::max(face.v) >= count;
    }));
    if (unusable_) mesh_.warning = StringPrintf("Encountered %d unusable mesh faces.", unusable_);
    return std::move(mesh_);
  }

 private:
  // `format` may hold one %d for the line number; without it the number is just left out. Binary
  // data has no lines, so there the number stays that of end_header.
  [[noreturn]] void Fail(const char* format) const { throw MeshFileError(StringPrintf(format, line_)); }

  /// The next line that has words; false at the end. A NUL byte, a word of more than 1,000 characters with anything
  /// after it, or a line of more than 101 words means that this is no text.
  bool ReadLine() {
    words_.clear();
    next_ = 0;
    while (words_.empty() && !rest_.empty()) {
      const std::string_view whole = scan::TakeLine(rest_);
      ++line_;
      if (whole.find('\0') != whole.npos) Fail("Likely binary file");
      std::string_view line = whole;
      for (std::string_view word; !(word = scan::TakeWord(line)).empty();) {
        // Measured against the end of the file, not of the line: an overlong word passes if
        // nothing at all follows it.
        const bool more = word.data() + word.size() != end_;
        if ((word.size() > kLongestWord && more) || words_.size() > kMostWords) Fail("Likely binary file");
        words_.push_back(word);
      }
      // A blank after the last word that a line may hold is one character too many.
      if (words_.size() > kMostWords && words_.back().data() + words_.back().size() != whole.data() + whole.size())
        Fail("Likely binary file");
    }
    return !words_.empty();
  }

  void ReadFormat() {
    if (!ReadLine() || words_.size() != 1 || words_[0] != "ply") Fail("Not a PLY file");
    if (!ReadLine() || words_.size() != 3 || words_[0] != "format" || words_[2] != "1.0" ||
        (words_[1] != "ascii" && !words_[1].starts_with("binary"))) {
      Fail("Format line not 'format ascii/binary 1.0'");
    }
    binary_ = words_[1] != "ascii";
    // The test above lets through whatever begins with "binary", so that a big-endian file gets a
    // message of its own.
    if (binary_ && words_[1] != "binary_little_endian") Fail("Big-endian binary is not supported");
  }

  // On return the line end after end_header has been taken too, so `rest_` starts at the first
  // byte of data.
  void ReadHeader() {
    while (ReadLine()) {
      if (words_[0] == "end_header") return;
      if (words_[0] == "comment") {
        // A name with blanks in it makes more than three words and is ignored. Of several such
        // comments the last one counts.
        if (words_.size() == 3 && words_[1] == "TextureFile") mesh_.textureFile = words_[2];
      } else if (words_[0] == "element") {
        if (words_.size() != 3) Fail("Expected 3 tokens on header element line %d");
        // A count that is no number or doesn't fit an int turns into -1, and the next line refuses
        // it together with negative ones.
        elements_.push_back({words_[1], scan::Number<int>(words_[2]).value_or(-1)});
        if (elements_.back().count < 0) Fail("Bad count on header element line %d");
      } else if (words_[0] == "property" && !elements_.empty()) {
        // A property belongs to the latest element; one that comes before the first element is
        // refused below.
        elements_.back().properties.push_back(ReadProperty());
        if (elements_.back().name == "vertex") present_.set(elements_.back().properties.back().role);
      } else {
        Fail("Unexpected header type in line %d");
      }
    }
    Fail("End of file in header, missing end_header?");
  }

  Property ReadProperty() const {
    if (words_.size() < 3) Fail("Expected at least 3 tokens on header property line %d");
    const int type = PlyTypeCode(words_[1], true);
    if (type == kList) {
      if (words_.size() != 5) Fail("Expected 5 tokens in header property list, line %d.");
      const int countType = PlyTypeCode(words_[2], false), itemType = PlyTypeCode(words_[3], false);
      if (countType == kUnknownType || itemType == kUnknownType) Fail("Unknown sizes header property list, line %d.");
      const bool indices = words_[4] == "vertex_indices" || words_[4] == "vertex_index";
      return {itemType, indices ? FaceIndices : Ignored, countType};
    }
    if (type == kUnknownType) {
      throw MeshFileError(
          StringPrintf("Unknown property type %s in line %d, unknown size.", std::string(words_[1]).c_str(), line_));
    }
    // A name that isn't found gives the index past the last one, 15, which is Ignored; "nx" gives
    // 3, which is NX.
    return {type, Role(std::ranges::find(kRoleNames, words_[2]) - kRoleNames)};
  }

  /// One scalar; gives the number of items read, 0 at the end of the data.
  int ReadBinaryValue(int type, double& value) {
    // A value cut short is left unread, and `value` stays unset.
    if (rest_.size() < kLayouts[type].size) return 0;
    value = kLayouts[type].decode(rest_.data());
    rest_.remove_prefix(kLayouts[type].size);
    return 1;
  }

  /// A list's count or item, a real rounded to the nearest; nothing at the end of the data. One that no 32-bit
  /// integer holds is an overflow, and so is a "uint" of 2^31 or more.
  std::optional<int32_t> ReadBinaryInt(int type, bool& overflow) {
    double value;
    if (!ReadBinaryValue(type, value)) return std::nullopt;
    return ToInt(value, type, overflow);
  }

  static int32_t ToInt(double value, int type, bool& overflow) {
    value = std::rint(value);
    // Written as a negated range test so that a NaN, which fails both comparisons, counts as
    // overflow too. A "uint" of 4294967295 gives -1 and sets the flag, while a "float" of 2.6
    // gives 3.
    overflow = !(value >= INT_MIN && value <= INT_MAX) || (type == kUint && value > INT_MAX);
    return overflow ? -1 : int32_t(value);
  }

  // In text the declared type plays no part: 300 under "uchar" reads as 300, and a word that is no
  // number as 0. Running out of words or bytes is fatal.
  double ReadScalar(int type, const char* whenWordsRunOut) {
    if (!binary_) {
      if (next_ == words_.size()) Fail(whenWordsRunOut);
      return scan::Number<double>(words_[next_++]).value_or(0);
    }
    if (rest_.empty()) Fail("Reached end of file reading binary data");
    double value;
    if (!ReadBinaryValue(type, value)) Fail("Reading binary property value failed");
    return value;
  }

  std::optional<int32_t> ReadListInt(int type, const char* whenWordsRunOut, bool& overflow) {
    if (binary_) return ReadBinaryInt(type, overflow);
    if (next_ == words_.size()) Fail(whenWordsRunOut);
    return ToInt(scan::Number<double>(words_[next_++]).value_or(0), type, overflow);
  }

  // A list that isn't wanted is still read item by item, as that is the way to get past it.
  void ReadList(const Property& property) {
    const bool wanted = property.role == FaceIndices;
    if (binary_ && rest_.empty()) Fail("Reached end of file reading binary data");
    bool overflow = false;
    const std::optional<int32_t> count = ReadListInt(
        property.countType, wanted ? kTooFewWords : "Insufficient (unneeded) tokens on ASCII data line", overflow);
    if (!count || overflow || *count < 0) Fail("List count couldn't be read or is bad");
    for (int i = 0; i < *count; ++i) {
      const std::optional<int32_t> index =
          ReadListInt(property.type,
                      wanted ? "Insufficient list tokens on ASCII data line"
                             : "Insufficient (unneeded) list tokens on ASCII data line",
                      overflow);
      if (!index) Fail("Reading binary property value failed");
      // The -1 that stands for the index still goes in, so the face keeps its number of corners
      // while the rest of the data is read.
      if (wanted && overflow) pending_ = "Unsigned-to-signed int conversion overflow";
      if (wanted) indices_.push_back(*index);
    }
  }

  void ReadItem(const Element& element) {
    if (!binary_ && !ReadLine()) Fail("Ran out of data in the file");
    // Roles that the file lacks keep these defaults: red, green and blue without alpha give an
    // opaque colour. The last slot, Ignored, takes the scalars that have no use.
    std::array<double, Ignored + 1> values{};
    values[NX] = 1;
    values[Alpha] = 255;
    indices_.clear();
    for (const Property& property : element.properties) {
      if (property.countType) {
        ReadList(property);
      } else {
        values[property.role] = ReadScalar(property.type, kTooFewWords);
      }
    }
    // In text an item is exactly one line, so words left over mean that the header and the data
    // disagree.
    if (!binary_ && next_ < words_.size()) Fail("Unused tokens in list data");
    if (element.name == "vertex") CommitVertex(values.data());
    if (element.name == "face") CommitFace();
  }

  // The remainder keeps as many low bits as the range has roles: for NX to NZ it is taken by 2 <<
  // 2 = 8, which leaves three bits.
  bool HasAny(Role first, Role last) const { return (present_.to_ulong() >> first) % (2u << (last - first)); }

  // Turns the axes, so that 1 2 3 becomes 1 3 -2, for normals as for positions. Whether normals,
  // texture coordinates and colours are added hangs on the header alone, so those lists are either
  // empty or as long as the vertex list.
  void CommitVertex(const double* values) {
    MeshGeometry& geometry = mesh_.geometry;
    geometry.vertices.emplace_back(values[X], values[Z], -values[Y]);
    if (HasAny(NX, NZ)) geometry.normals.emplace_back(values[NX], values[NZ], -values[NY]);
    if (HasAny(S, T)) geometry.texCos.push_back({values[S], values[T]});
    if (HasAny(Splat0, Splat2)) {
      // A Gaussian splat's colour is the constant term of spherical harmonics.
      const auto channel = [&](Role role) { return (values[role] * 0.28209479177387814 + 0.5) * 255; };
      // Splat colours win over plain ones when the header has both. A coefficient of 0 gives
      // 127.5, packed as 128; results outside 0 to 255 are clamped in the packing.
      geometry.colors.push_back(PackVertexColor(channel(Splat0), channel(Splat1), channel(Splat2)));
    } else if (HasAny(Red, Alpha)) {
      geometry.colors.push_back(PackVertexColor(values[Red], values[Green], values[Blue], values[Alpha]));
    }
  }

  void CommitFace() {
    const std::vector<int>& v = indices_;
    std::vector<Face>& faces = mesh_.geometry.faces;
    if (v.size() == 3) {
      faces.push_back({kAllEdges, {v[0], v[1], v[2]}});
    } else if (v.size() == 4) {
      // Cut along the diagonal from the first to the third corner. Bit 0 of the flags shows the
      // edge from corner 0 to 1, bit 1 that from 1 to 2, bit 2 that from 2 to 0; so 3 and 6 both
      // hide the diagonal.
      faces.insert(faces.end(), {{3, {v[0], v[1], v[2]}}, {6, {v[0], v[2], v[3]}}});
    } else {
      // Polygons of other sizes are not split, only counted; an empty one is passed over without a
      // count.
      unusable_ += !v.empty();
    }
  }

  static constexpr char kTooFewWords[] = "Insufficient tokens on ASCII data line";
  static constexpr size_t kLongestWord = 1000, kMostWords = 100;

  std::string_view rest_;
  const char* end_;
  /// A fault that fails the read once all the data has been read.
  std::string pending_;
  std::vector<std::string_view> words_;
  // The first of `words_` not yet used; ReadLine sets it back to 0.
  size_t next_ = 0;
  int line_ = 0, unusable_ = 0;
  bool binary_ = false;
  std::vector<Element> elements_;
  /// The roles that vertices have.
  std::bitset<FaceIndices + 1> present_;
  std::vector<int> indices_;
  ParsedMesh mesh_;
};

}  // namespace

ParsedMesh ParsePLY(std::string_view bytes) { return PlyReader(bytes).Read(); }
