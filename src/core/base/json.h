// The JSON dialect of preset files. The reader also takes trailing commas and true, false and null in any case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum WFJType { WFJ_null = 0, WFJ_dbl = 1, WFJ_bool = 2, WFJ_str = 3, WFJ_array = 4, WFJ_assoc = 5 };

/// One node, by value. Objects keep their members in order, duplicates included. Using a node as the wrong kind is a
/// fatal check, so test `Type()` on what was read from outside.
class WFJObject {
 public:
  WFJObject() = default;
  static WFJObject Number(double value);
  static WFJObject Bool(bool value);
  static WFJObject String(std::string text);
  static WFJObject Array();
  static WFJObject Assoc();

  WFJType Type() const { return ty; }
  double AsNumber() const;
  bool AsBool() const;
  const std::string& AsString() const;

  /// The items of an array or the values of an object; empty for other kinds.
  const std::vector<WFJObject>& Items() const { return items_; }
  std::vector<WFJObject>& Items() { return items_; }
  /// The keys of an object, parallel to Items().
  const std::vector<std::string>& Keys() const { return keys_; }
  int Count() const { return int(items_.size()); }
  /// The first member with this key; null when there is none or this is no object.
  const WFJObject* Find(std::string_view key) const;
  /// The same, and null too when that member is of another kind.
  const WFJObject* Find(std::string_view key, WFJType type) const;

  // Objects. The returned reference lasts until the next addition.
  WFJObject& AddNode(std::string key, WFJObject node);
  void AddString(std::string key, std::string text) { AddNode(std::move(key), String(std::move(text))); }
  void AddNumber(std::string key, double value) { AddNode(std::move(key), Number(value)); }

  // Arrays.
  WFJObject& AppendNode(WFJObject node);
  void AppendString(std::string text) { AppendNode(String(std::move(text))); }
  void AppendNumber(double value) { AppendNode(Number(value)); }

  bool operator==(const WFJObject&) const = default;

 private:
  explicit WFJObject(WFJType type) : ty(type) {}

  WFJType ty = WFJ_null;
  double number_ = 0;
  std::string text_;
  std::vector<std::string> keys_;
  std::vector<WFJObject> items_;
};

/// Reads the value at the start of `text`; what follows it is not examined, and `used` receives its end. On failure
/// answers nothing and assigns `error`.
std::optional<WFJObject> WFJSONread(std::string_view text, std::string* error = nullptr, size_t* used = nullptr);
/// Appends the node's text as if it began at nesting level `depth`. Fractions keep eight significant digits.
void WFJSONwrite(const WFJObject& node, std::string& out, int depth = 0);
/// A whole document, ending in a line feed.
std::string WFJSONtoText(const WFJObject& node);

/// Decodes the escape whose backslash has just been taken off `cursor`, appending it to `out` and advancing the
/// cursor. An unknown escape keeps both characters.
void ReadJsonEscape(std::string_view& cursor, std::string& out);
/// Appends `text` escaped and between quotation marks; characters beyond ASCII become \u escapes.
void AppendJsonString(std::string& out, std::string_view text);
