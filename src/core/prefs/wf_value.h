#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/rect.h"
#include "core/math/transform.h"

enum WFValueType : std::uint32_t {
  WFVT_missing,
  WFVT_null,
  WFVT_dbl,  ///< whole numbers too
  WFVT_str,
  WFVT_rgb,
  WFVT_json,
  WFVT_i64,
  WFVT_pnt,
  WFVT_vec,
  WFVT_rect,
  WFVT_octet,
  WFVT_xform,
  WFVT_hwnd,  ///< never written to a file
};

const char* WFValueTypeName(WFValueType type);
/// WFVT_missing for an unknown name.
WFValueType WFValueTypeFromName(std::string_view name);
/// How many numbers a value of an array type holds; 0 for other types.
int WFComponentCount(WFValueType type);

/// One named, typed setting of a preset.
class WFValue {
 public:
  WFValue() = default;
  static WFValue Number(std::string_view name, double number);
  static WFValue String(std::string_view name, std::string_view text);
  /// WFVT_i64 or WFVT_hwnd.
  static WFValue Int64(std::string_view name, int64_t number, WFValueType type = WFVT_i64);
  /// From 0x00BBGGRR.
  static WFValue Color(std::string_view name, uint32_t color);
  static WFValue Point(std::string_view name, const MvPoint& point);
  static WFValue Vec(std::string_view name, const Vector& vector);
  static WFValue Rect(std::string_view name, const MvRect& rect);
  static WFValue Xform(std::string_view name, const Transform& transform);
  /// Exactly the type's count of numbers.
  static WFValue FromComponents(std::string_view name, WFValueType type, std::span<const double> numbers);
  /// Reads what FormatText writes; what doesn't parse is left 0.
  static WFValue InitFromText(std::string_view name, std::string_view text, WFValueType type);

  WFValueType Type() const { return valuetype; }
  /// The value must be of the expected type.
  std::string FormatText(WFValueType expected) const;
  /// Same type and content, whatever the names and tooltips.
  bool SameContent(const WFValue& other) const;

  // A file may hold any type under any name, so a read of the wrong type is logged and gives nothing.
  /// Rounded to the nearest integer, ties to even.
  std::optional<int> AsInt() const;
  std::optional<double> AsDouble() const;
  std::optional<int64_t> AsInt64() const;
  std::optional<int64_t> AsWindow() const;
  std::optional<uint32_t> AsColor() const;
  /// WFVT_str or WFVT_json.
  std::optional<std::string> AsText(WFValueType type = WFVT_str) const;
  std::optional<MvPoint> AsPoint() const;
  std::optional<Vector> AsVector() const;
  std::optional<MvRect> AsRect() const;
  std::optional<Transform> AsTransform() const;
  /// Empty unless the value is of an array type.
  std::span<const double> Components() const { return components_; }

  std::string name;
  std::string tooltip;

 private:
  WFValue(std::string_view valueName, WFValueType type) : name(valueName), valuetype(type) {}
  bool Is(WFValueType type) const;

  WFValueType valuetype = WFVT_missing;
  double number_ = 0;  // also the packed colour
  int64_t integer_ = 0;
  std::string text_;
  std::vector<double> components_;
};

/// The nearest int, ties to even; clamped to the range of int, and 0 for not a number.
int RoundPresetNumber(double number);
