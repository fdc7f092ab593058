// Value access of a USD layer, and opening a layer file by its content.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/files.h"
#include "engine/interchange/usd/usd_layer.h"

std::optional<double> UsdValue::Number() const {
  if (kind == Kind::Number || kind == Kind::Bool) return number;
  return std::nullopt;
}

// Flattens depth first, so the list ((1, 2, 3), (4, 5, 6)) becomes 1 to 6 in stored order and the
// tuple boundaries are lost; a caller has to know the width of an element. Texts, dictionaries and
// blocks add nothing, so an empty result can also mean a value of another kind.
std::vector<double> UsdValue::Numbers() const {
  std::vector<double> out;
  if (kind == Kind::Number || kind == Kind::Bool) out.push_back(number);
  for (const UsdValue& item : items) {
    const std::vector<double> inner = item.Numbers();
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

// Looks one level down only, unlike Numbers: texts inside nested lists are not collected.
std::vector<std::string> UsdValue::Texts() const {
  if (kind == Kind::String || kind == Kind::Token || kind == Kind::Asset || kind == Kind::Path) return {text};
  std::vector<std::string> out;
  for (const UsdValue& item : items) {
    // An empty item is kept when it is a String; an empty token, asset or path is dropped, as are
    // numbers, whose text is empty.
    if (!item.text.empty() || item.kind == Kind::String) out.push_back(item.text);
  }
  return out;
}

namespace {

/// Whether values of a property type blend between samples: floating-point scalars, vectors, matrices and
/// quaternions do; integers, bools and texts are held.
bool Interpolates(std::string_view typeName) {
  // Matched as prefixes, so "point" covers "point3f[]" and "matrix" covers "matrix4d". An
  // attribute without a type name counts as blending.
  static const char* const kKinds[] = {"float",  "double", "half",  "matrix",   "quat", "point",
                                       "normal", "vector", "color", "texCoord", "frame"};
  if (typeName.empty()) return true;
  for (const char* kind : kKinds) {
    if (typeName.starts_with(kind)) return true;
  }
  return false;
}

// Blends `a` towards `b` in place, four numbers at a time. Both must have the same length, which
// NumbersAt checks before it calls.
void Slerp(std::vector<double>& a, const std::vector<double>& b, double f) {
  for (size_t q = 0; q + 4 <= a.size(); q += 4) {
    double dot = 0;
    for (int i = 0; i < 4; ++i) dot += a[q + i] * b[q + i];
    // A quaternion and its negation are the same rotation, so a negative dot flips `b` and the
    // blend takes the shorter arc.
    const double sign = dot < 0 ? -1 : 1;
    // Rounding can push the dot just past 1, where acos would give NaN.
    dot = std::min(1.0, std::abs(dot));
    const double angle = std::acos(dot), s = std::sin(angle);
    // Nearly equal quaternions make the sine vanish, so plain linear weights replace the division.
    // At a right angle with f = 0.5, both weights are sin 45° / sin 90°, about 0.707.
    const double wa = s < 1e-9 ? 1 - f : std::sin((1 - f) * angle) / s, wb = s < 1e-9 ? f : std::sin(f * angle) / s;
    for (int i = 0; i < 4; ++i) a[q + i] = wa * a[q + i] + wb * sign * b[q + i];
  }
}

}  // namespace

std::vector<double> UsdProperty::NumbersAt(double time) const {
  if (timeSamples.empty()) return defaultValue ? defaultValue->Numbers() : std::vector<double>{};
  // The first sample at or after `time`. The map is known not to be empty here, so std::prev of
  // the end is valid.
  const auto after = timeSamples.lower_bound(time);
  if (after == timeSamples.end()) return std::prev(after)->second.Numbers();
  if (after->first == time || after == timeSamples.begin()) return after->second.Numbers();
  const auto before = std::prev(after);
  std::vector<double> a = before->second.Numbers();
  const std::vector<double> b = after->second.Numbers();
  // A blocked neighbour has no numbers, so its length differs and the earlier sample is held. This
  // also keeps the loops below inside `b`.
  if (a.size() != b.size() || !Interpolates(typeName)) return a;
  // Samples at 10 and 20 read at 12.5 give f = 0.25, so a value going from 0 to 8 yields 2. The
  // divisor can't be zero, since map keys are distinct.
  const double f = (time - before->first) / (after->first - before->first);
  if (typeName.starts_with("quat")) {
    Slerp(a, b, f);
  } else {
    for (size_t i = 0; i < a.size(); ++i) a[i] += (b[i] - a[i]) * f;
  }
  return a;
}

const UsdProperty* UsdPrim::Property(std::string_view propertyName) const {
  for (const UsdProperty& property : properties) {
    if (property.name == propertyName) return &property;
  }
  return nullptr;
}

bool UsdPrim::IsActive() const {
  const auto active = metadata.find("active");
  // A prim is active unless its metadata holds a zero or false; an entry that isn't a number
  // counts as active.
  return active == metadata.end() || active->second.Number().value_or(1) != 0;
}

bool UsdPrim::IsInstanceable() const {
  const auto instanceable = metadata.find("instanceable");
  return instanceable != metadata.end() && instanceable->second.Number().value_or(0) != 0;
}

std::vector<std::string> UsdPrim::ApiSchemas() const {
  const auto schemas = metadata.find("apiSchemas");
  return schemas == metadata.end() ? std::vector<std::string>{} : schemas->second.Texts();
}

double UsdLayer::Metadata(std::string_view key, double fallback) const {
  const auto entry = metadata.find(std::string(key));
  return entry == metadata.end() ? fallback : entry->second.Number().value_or(fallback);
}

std::string UsdLayer::MetadataText(std::string_view key, std::string_view fallback) const {
  const auto entry = metadata.find(std::string(key));
  // Exactly one text is accepted, alone or as a one-item list; anything else yields the fallback.
  if (entry == metadata.end() || entry->second.Texts().size() != 1) return std::string(fallback);
  return entry->second.Texts()[0];
}

// Walks down one name at a time from the pseudo-root. "/" returns the pseudo-root itself, and a
// relative or empty path finds nothing.
const UsdPrim* UsdLayer::PrimAt(std::string_view path) const {
  if (path.empty() || path[0] != '/') return nullptr;
  const UsdPrim* prim = &pseudoRoot;
  path.remove_prefix(1);
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    const UsdPrim* next = nullptr;
    // The loop runs on after a match, so the last of several children with one name is taken,
    // while Property returns the first match.
    for (const auto& child : prim->children) {
      if (child->name == name) next = child.get();
    }
    if (!next) return nullptr;
    prim = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return prim;
}

const UsdProperty* UsdLayer::PropertyAt(std::string_view path, const UsdPrim** owner) const {
  // The dot is searched from the last slash on: "/World/Tex.outputs:rgb" splits at index 10 into
  // the prim "/World/Tex" and the property "outputs:rgb".
  const size_t dot = path.find('.', path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/'));
  if (dot == std::string_view::npos) return nullptr;
  const UsdPrim* prim = PrimAt(path.substr(0, dot));
  if (!prim) return nullptr;
  // Set as soon as the prim exists, so a caller gets the owner even when the property is missing;
  // without a prim it stays untouched.
  if (owner) *owner = prim;
  return prim->Property(path.substr(dot + 1));
}

namespace {

void SetPathsBelow(UsdPrim& prim) {
  for (const auto& child : prim.children) {
    // A child's path is built from its parent's, so it must be set before the recursion. The root
    // is special-cased to avoid "//World".
    child->path = (prim.path == "/" ? "/" : prim.path + "/") + child->name;
    SetPathsBelow(*child);
  }
}

}  // namespace

void SetPrimPaths(UsdLayer& layer) {
  layer.pseudoRoot.path = "/";
  SetPathsBelow(layer.pseudoRoot);
}

namespace {

// Little-endian, read from the highest byte down. The unsigned cast stops bytes above 127 from
// sign-extending; the caller must make sure that `at + size` lies within `bytes`.
uint32_t Le(std::string_view bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

/// The first member of a package, which must be stored (not compressed), as a view into `bytes`.
std::string_view FirstPackageMember(std::string_view bytes, const std::string& path, std::string& memberName) {
  constexpr size_t kLocalHeader = 30;
  if (bytes.size() < kLocalHeader || bytes.substr(0, 4) != std::string_view("PK\3\4", 4))
    throw UsdReadError(path + ": not a USD package");
  const uint32_t method = Le(bytes, 8, 2), compressedSize = Le(bytes, 18, 4), size = Le(bytes, 22, 4);
  const uint32_t nameLength = Le(bytes, 26, 2), extraLength = Le(bytes, 28, 2);
  if (method != 0 || compressedSize != size) throw UsdReadError(path + ": the package's root layer is compressed");
  // The data follows the fixed header, the name and the extra field: lengths 10 and 20 put it at
  // byte 60.
  const size_t data = kLocalHeader + nameLength + extraLength;
  // `data` is checked first so that the subtraction can't wrap around; passing it also puts the
  // name within the bytes.
  if (data > bytes.size() || size > bytes.size() - data)
    throw UsdReadError(path + ": the package's root layer runs past the end of the file");
  memberName = std::string(bytes.substr(kLocalHeader, nameLength));
  return bytes.substr(data, size);
}

UsdLayer ReadLayerBytes(std::string_view bytes, const std::string& path, int depth) {
  if (bytes.substr(0, 8) == "PXR-USDC") return ReadUsdcLayer(bytes, path);
  if (bytes.substr(0, 4) == std::string_view("PK\3\4", 4)) {
    // Depth is 0 for the file and 1 for its member, so the recursion goes one level at most.
    if (depth > 0) throw UsdReadError(path + ": a package inside a package");
    std::string member;
    const std::string_view root = FirstPackageMember(bytes, path, member);
    UsdLayer layer = ReadLayerBytes(root, path + "[" + member + "]", depth + 1);
    // While the member is read, errors name it as "path[member]"; afterwards the layer is
    // identified by the package file.
    layer.identifier = path;
    layer.inPackage = true;
    return layer;
  }
  if (bytes.substr(0, 5) == "#usda") return ReadUsdaLayer(bytes, path);
  throw UsdReadError(path + ": not a USD file");
}

}  // namespace

UsdLayer ReadUsdLayerFile(const std::string& path) {
  const std::optional<std::string> bytes = IsDirectory(path) ? std::nullopt : ReadWholeFile(path);
  if (!bytes) throw UsdReadError(path + ": can't be read");
  // The layer is parsed from views into `bytes`, which lives until this call returns.
  return ReadLayerBytes(*bytes, path, 0);
}
