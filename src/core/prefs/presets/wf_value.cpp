/*
 * Builds named, typed values from numbers, text and geometry, and hands the content back to
 * callers who ask for the type it has. Types with components are built by FromComponents, which
 * checks their count against kTypes; the others use number_, integer_ or text_. InitFromText and
 * FormatText convert from and to text, while the As methods first ask Is, which logs a wrong type
 * and leads to an empty result.
 */
#include "core/prefs/wf_value.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/base/log.h"
#include "core/os/assertion.h"

namespace {

// Indexed by WFValueType, so the rows must stand in the order of its enumerators. A count of 0
// marks a type without a component list.
constexpr struct {
  const char* name;
  int components;
} kTypes[] = {{"missing", 0}, {"null", 0}, {"dbl", 0},  {"str", 0},   {"rgb", 3},    {"json", 0}, {"i64", 0},
              {"pnt", 2},     {"vec", 3},  {"rect", 4}, {"octet", 8}, {"xform", 12}, {"hwnd", 0}};

// std::from_chars accepts no leading plus sign and leaves the 0 in place when it finds no number.
// It stops at the first character that does not fit, so "12.5, 7]" gives 12.5.
double LeadingNumber(std::string_view text) {
  text = Trimmed(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  double number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

}  // namespace

// Clamps before the cast, which is undefined for numbers outside the range of int: 3e10 gives
// INT_MAX. NaN becomes 0.
int RoundPresetNumber(double number) {
  return std::isnan(number) ? 0 : int(std::nearbyint(std::clamp<double>(number, INT_MIN, INT_MAX)));
}

const char* WFValueTypeName(WFValueType type) {
  if (type >= std::size(kTypes)) AssertFailed("\"bad WFValueType\"");
  return kTypes[type].name;
}

// A name that is not in the table gives WFVT_missing.
WFValueType WFValueTypeFromName(std::string_view name) {
  for (size_t i = 0; i < std::size(kTypes); ++i) {
    if (name == kTypes[i].name) return WFValueType(i);
  }
  return WFVT_missing;
}

int WFComponentCount(WFValueType type) { return type < std::size(kTypes) ? kTypes[type].components : 0; }

WFValue WFValue::Number(std::string_view name, double number) {
  WFValue value(name, WFVT_dbl);
  value.number_ = number;
  return value;
}

WFValue WFValue::String(std::string_view name, std::string_view text) { return InitFromText(name, text, WFVT_str); }

WFValue WFValue::Int64(std::string_view name, int64_t number, WFValueType type) {
  MV_ASSERT(type == WFVT_i64 || type == WFVT_hwnd);
  WFValue value(name, type);
  value.integer_ = number;
  return value;
}

WFValue WFValue::Color(std::string_view name, uint32_t color) {
  // The low byte comes first: 0x030201 gives 1, 2, 3.
  const double numbers[] = {double(color & 0xff), double(color >> 8 & 0xff), double(color >> 16 & 0xff)};
  return FromComponents(name, WFVT_rgb, numbers);
}

WFValue WFValue::Point(std::string_view name, const MvPoint& point) {
  const double numbers[] = {point.x, point.y};
  return FromComponents(name, WFVT_pnt, numbers);
}

WFValue WFValue::Vec(std::string_view name, const Vector& vector) {
  const double numbers[] = {vector.x, vector.y, vector.z};
  return FromComponents(name, WFVT_vec, numbers);
}

WFValue WFValue::Rect(std::string_view name, const MvRect& rect) {
  const double numbers[] = {double(rect.left), double(rect.top), double(rect.right), double(rect.bottom)};
  return FromComponents(name, WFVT_rect, numbers);
}

WFValue WFValue::Xform(std::string_view name, const Transform& transform) {
  double numbers[12];
  // Number 7, for example, comes from transform[2][1]; AsTransform relies on the same order.
  for (int i = 0; i < 12; ++i) numbers[i] = transform[i / 3][i % 3];
  return FromComponents(name, WFVT_xform, numbers);
}

WFValue WFValue::FromComponents(std::string_view name, WFValueType type, std::span<const double> numbers) {
  if (numbers.empty() || int(numbers.size()) != WFComponentCount(type)) AssertFailed("cnt == vcnt");
  WFValue value(name, type);
  value.components_.assign(numbers.begin(), numbers.end());
  if (type == WFVT_rgb) {
    // Also packs the color into number_, which AsColor and SameContent use. For 300, 0 and 1.4 the
    // components keep these numbers, while number_ becomes 255 + 0 + 65536 = 65791.
    for (int i = 0; i < 3; ++i) value.number_ += std::clamp(RoundPresetNumber(numbers[i]), 0, 255) << 8 * i;
  }
  return value;
}

WFValue WFValue::InitFromText(std::string_view name, std::string_view text, WFValueType type) {
  if (const int count = WFComponentCount(type)) {
    std::vector<double> numbers(count);
    size_t at = text.find('[');
    // Reads a number after the bracket and after each comma. One that is absent or unreadable
    // stays 0, so "[1,,3]" as a vec gives 1, 0, 3; numbers beyond the count are ignored.
    for (int i = 0; i < count && at != text.npos; ++i, at = text.find(',', at + 1)) {
      numbers[i] = LeadingNumber(text.substr(at + 1));
    }
    return FromComponents(name, type, numbers);
  }
  WFValue value(name, type);
  if (type == WFVT_dbl) value.number_ = LeadingNumber(text);
  if (type == WFVT_str || type == WFVT_json) value.text_ = text;
  if (type == WFVT_i64) value.integer_ = std::strtoll(std::string(text).c_str(), nullptr, 10);
  // Text without the 0x prefix is not parsed. Reading as unsigned lets -1, which FormatText writes
  // as 0xffffffffffffffff, come back as -1.
  if (type == WFVT_hwnd && Trimmed(text).starts_with("0x")) {
    value.integer_ = int64_t(std::strtoull(std::string(text).c_str(), nullptr, 16));
  }
  return value;
}

std::string WFValue::FormatText(WFValueType expected) const {
  if (valuetype != expected) AssertFailed("valuetype == strty");
  switch (valuetype) {
    case WFVT_missing: return "(missing/unused)";
    case WFVT_null: return "null";
    case WFVT_dbl: return StringPrintf("%.9g", number_);
    case WFVT_i64: return std::to_string(integer_);
    case WFVT_hwnd: return StringPrintf("0x%llx", static_cast<unsigned long long>(integer_));
    case WFVT_str:
    case WFVT_json: return text_;
    case WFVT_rgb:
    case WFVT_vec:
    case WFVT_pnt:
    case WFVT_rect:
    case WFVT_octet:
    case WFVT_xform: break;
    default: AssertFailed("unknown valuetype");
  }
  std::string text = "[";
  // The text is longer than the bracket once a number has been added, so only the first goes
  // without a comma, as in "[1, 2.5]".
  for (double number : components_) AppendPrintf(text, "%s%.9g", text.size() > 1 ? ", " : "", number);
  return text + "]";
}

// Ignores name and tooltip. Two missing values never count as the same. Colors are compared by
// their packed number alone, so a component of 300 equals one of 255.
bool WFValue::SameContent(const WFValue& other) const {
  return valuetype == other.valuetype && valuetype != WFVT_missing && number_ == other.number_ &&
         integer_ == other.integer_ && text_ == other.text_ &&
         (valuetype == WFVT_rgb || components_ == other.components_);
}

bool WFValue::Is(WFValueType type) const {
  if (valuetype == type) return true;
  LogQuietf("Ignoring the preset value \"%s\": its type is %s instead of %s.", name.c_str(), WFValueTypeName(valuetype),
            WFValueTypeName(type));
  return false;
}

// A fraction is rounded rather than refused: the number comes from a stored file, and a file must not end the program.
std::optional<int> WFValue::AsInt() const {
  return Is(WFVT_dbl) ? std::optional(RoundPresetNumber(number_)) : std::nullopt;
}
std::optional<double> WFValue::AsDouble() const { return Is(WFVT_dbl) ? std::optional(number_) : std::nullopt; }
std::optional<int64_t> WFValue::AsInt64() const { return Is(WFVT_i64) ? std::optional(integer_) : std::nullopt; }
std::optional<int64_t> WFValue::AsWindow() const { return Is(WFVT_hwnd) ? std::optional(integer_) : std::nullopt; }
// For this type number_ holds the packed color, at most 0xffffff, so the cast is exact.
std::optional<uint32_t> WFValue::AsColor() const {
  return Is(WFVT_rgb) ? std::optional(uint32_t(number_)) : std::nullopt;
}
std::optional<std::string> WFValue::AsText(WFValueType type) const {
  return Is(type) ? std::optional(text_) : std::nullopt;
}

std::optional<MvPoint> WFValue::AsPoint() const {
  if (!Is(WFVT_pnt)) return std::nullopt;
  return MvPoint{components_[0], components_[1]};
}

std::optional<Vector> WFValue::AsVector() const {
  if (!Is(WFVT_vec)) return std::nullopt;
  return Vector(components_[0], components_[1], components_[2]);
}

std::optional<MvRect> WFValue::AsRect() const {
  if (!Is(WFVT_rect)) return std::nullopt;
  // Edges are kept as doubles and may have a fraction when read from text: 10.6 gives 11.
  const auto edge = [this](int i) { return RoundPresetNumber(components_[i]); };
  return MvRect{edge(0), edge(1), edge(2), edge(3)};
}

std::optional<Transform> WFValue::AsTransform() const {
  if (!Is(WFVT_xform)) return std::nullopt;
  Transform transform;
  for (int i = 0; i < 12; ++i) transform[i / 3][i % 3] = components_[i];
  return transform;
}
