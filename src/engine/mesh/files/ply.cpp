#include <array>
#include <bitset>
#include <climits>
#include <cstring>

#include "core/base/strings.h"
#include "engine/mesh/files/mesh_parsers.h"
#include "engine/mesh/files/text_scan.h"

namespace {

struct PlyType {
  std::string_view name;
  size_t size;
  double (*decode)(const char* bytes);
};

template <class T>
constexpr PlyType TypeNamed(std::string_view name) {
  return {name, sizeof(T), [](const char* bytes) {
            T value;
            std::memcpy(&value, bytes, sizeof value);
            return double(value);
          }};
}

constexpr PlyType kTypes[] = {TypeNamed<int8_t>("char"),     TypeNamed<uint8_t>("uchar"), TypeNamed<int16_t>("short"),
                              TypeNamed<uint16_t>("ushort"), TypeNamed<int32_t>("int"),   TypeNamed<uint32_t>("uint"),
                              TypeNamed<float>("float"),     TypeNamed<double>("double")};

const PlyType* FindType(std::string_view name) {
  const PlyType* type = std::ranges::find(kTypes, name, &PlyType::name);
  return type == std::end(kTypes) ? nullptr : type;
}

enum Role { X, Y, Z, NX, NY, NZ, S, T, Red, Green, Blue, Alpha, Splat0, Splat1, Splat2, Ignored, FaceIndices };
constexpr std::string_view kRoleNames[Ignored] = {"x",   "y",     "z",    "nx",    "ny",     "nz",     "s",     "t",
                                                  "red", "green", "blue", "alpha", "f_dc_0", "f_dc_1", "f_dc_2"};

struct Property {
  const PlyType* type;
  Role role;
  /// Only a list has one.
  const PlyType* countType = nullptr;
};

struct Element {
  std::string_view name;
  int count;
  std::vector<Property> properties;
};

class PlyReader {
 public:
  explicit PlyReader(std::string_view bytes) : rest_(bytes) {}

  ParsedMesh Read() {
    ReadFormat();
    ReadHeader();
    for (const Element& element : elements_) {
      // Each item takes at least a byte, so a false count can't run on for long.
      for (int i = 0; i < element.count && !element.properties.empty(); ++i) ReadItem(element);
    }
    const int count = int(mesh_.geometry.vertices.size());
    unusable_ += int(std::erase_if(mesh_.geometry.faces, [&](const Face& face) {
      return std::ranges::min(face.v) < 0 || std::ranges::max(face.v) >= count;
    }));
    if (unusable_) mesh_.warning = StringPrintf("Encountered %d unusable mesh faces.", unusable_);
    return std::move(mesh_);
  }

 private:
  [[noreturn]] void Fail(const char* format) const { throw MeshFileError(StringPrintf(format, line_)); }

  /// The next line that has words; false at the end.
  bool ReadLine() {
    words_.clear();
    next_ = 0;
    while (words_.empty() && !rest_.empty()) {
      std::string_view line = scan::TakeLine(rest_);
      ++line_;
      if (line.find('\0') != line.npos) Fail("Likely binary file");
      for (std::string_view word; !(word = scan::TakeWord(line)).empty();) words_.push_back(word);
    }
    return !words_.empty();
  }

  void ReadFormat() {
    if (!ReadLine() || words_.size() != 1 || words_[0] != "ply") Fail("Not a PLY file");
    if (!ReadLine() || words_.size() != 3 || words_[0] != "format" || words_[2] != "1.0" ||
        (words_[1] != "ascii" && !words_[1].starts_with("binary"))) {
      Fail("The second line is not a PLY format line such as 'format ascii 1.0'");
    }
    binary_ = words_[1] != "ascii";
    if (binary_ && words_[1] != "binary_little_endian") Fail("Big-endian binary is not supported");
  }

  void ReadHeader() {
    while (ReadLine()) {
      if (words_[0] == "end_header") return;
      if (words_[0] == "comment") {
        if (words_.size() == 3 && words_[1] == "TextureFile") mesh_.textureFile = words_[2];
      } else if (words_[0] == "element") {
        if (words_.size() != 3) Fail("Expected 3 tokens on header element line %d");
        elements_.push_back({words_[1], scan::Number<int>(words_[2]).value_or(-1)});
        if (elements_.back().count < 0) Fail("Bad count on header element line %d");
      } else if (words_[0] == "property" && !elements_.empty()) {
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
    if (words_[1] == "list") {
      if (words_.size() != 5) Fail("Expected 5 tokens in header property list, line %d.");
      if (!FindType(words_[2]) || !FindType(words_[3])) Fail("Unknown sizes header property list, line %d.");
      const bool indices = words_[4] == "vertex_indices" || words_[4] == "vertex_index";
      return {FindType(words_[3]), indices ? FaceIndices : Ignored, FindType(words_[2])};
    }
    if (!FindType(words_[1])) {
      throw MeshFileError(
          StringPrintf("Unknown property type %s in line %d, unknown size.", std::string(words_[1]).c_str(), line_));
    }
    return {FindType(words_[1]), Role(std::ranges::find(kRoleNames, words_[2]) - kRoleNames)};
  }

  double ReadValue(const PlyType& type, const char* whenWordsRunOut) {
    if (!binary_) {
      if (next_ == words_.size()) Fail(whenWordsRunOut);
      return scan::Number<double>(words_[next_++]).value_or(0);
    }
    if (rest_.empty()) Fail("Reached end of file reading binary data");
    if (rest_.size() < type.size) Fail("Reading binary property value failed");
    const double value = type.decode(rest_.data());
    rest_.remove_prefix(type.size);
    return value;
  }

  void ReadList(const Property& property) {
    const bool wanted = property.role == FaceIndices;
    const double count = std::rint(
        ReadValue(*property.countType, wanted ? kTooFewWords : "Insufficient (unneeded) tokens on ASCII data line"));
    if (!(count >= 0 && count <= INT_MAX)) Fail("List count couldn't be read or is bad");
    for (int i = 0; i < count; ++i) {
      const double index =
          std::rint(ReadValue(*property.type, wanted ? "Insufficient list tokens on ASCII data line"
                                                     : "Insufficient (unneeded) list tokens on ASCII data line"));
      if (wanted && !(std::abs(index) <= INT_MAX)) Fail("Unsigned-to-signed int conversion overflow");
      if (wanted) indices_.push_back(int(index));
    }
  }

  void ReadItem(const Element& element) {
    if (!binary_ && !ReadLine()) Fail("Ran out of data in the file");
    std::array<double, Ignored + 1> values{};
    values[NX] = 1;
    values[Alpha] = 255;
    indices_.clear();
    for (const Property& property : element.properties) {
      if (property.countType) {
        ReadList(property);
      } else {
        values[property.role] = ReadValue(*property.type, kTooFewWords);
      }
    }
    if (!binary_ && next_ < words_.size()) Fail("Unused tokens in list data");
    if (element.name == "vertex") CommitVertex(values.data());
    if (element.name == "face") CommitFace();
  }

  bool HasAny(Role first, Role last) const { return (present_.to_ulong() >> first) % (2u << (last - first)); }

  void CommitVertex(const double* values) {
    MeshGeometry& geometry = mesh_.geometry;
    geometry.vertices.emplace_back(values[X], values[Z], -values[Y]);
    if (HasAny(NX, NZ)) geometry.normals.emplace_back(values[NX], values[NZ], -values[NY]);
    if (HasAny(S, T)) geometry.texCos.push_back({values[S], values[T]});
    if (HasAny(Splat0, Splat2)) {
      // A Gaussian splat's colour is the constant term of spherical harmonics.
      const auto channel = [&](Role role) { return (values[role] * 0.28209479177387814 + 0.5) * 255; };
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
      faces.insert(faces.end(), {{3, {v[0], v[1], v[2]}}, {6, {v[0], v[2], v[3]}}});
    } else {
      unusable_ += !v.empty();
    }
  }

  static constexpr char kTooFewWords[] = "Insufficient tokens on ASCII data line";

  std::string_view rest_;
  std::vector<std::string_view> words_;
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
