#include "core/base/json.h"

#include <algorithm>
#include <cmath>

#include "core/base/strings.h"
#include "core/base/text_cursor.h"
#include "core/base/utf8.h"
#include "core/os/assertion.h"

using namespace text_cursor;

namespace {

constexpr int kDeepestNesting = 500;
constexpr int kMostNumbersOnOneLine = 16;
constexpr unsigned kHighSurrogates = 0xD800, kLowSurrogates = 0xDC00, kSurrogateCount = 0x400;
constexpr unsigned kFirstSupplementary = 0x10000;
constexpr const char* kRanOffEnd = "Ran off end of JSON file";

struct JsonError {
  const char* message;
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : cursor_(text) {}
  size_t Remaining() const { return cursor_.size(); }

  WFJObject ReadValue(int depth) {
    if (depth > kDeepestNesting) throw JsonError{"JSON file is nested too deeply"};
    SkipBlanks();
    const char c = Peek(cursor_);
    if (c == '\0') throw JsonError{kRanOffEnd};
    if (Accept(cursor_, "\"")) return WFJObject::String(ReadString("Unterminated string constant in JSON file"));
    if (Accept(cursor_, "[")) return ReadArray(depth);
    if (Accept(cursor_, "{")) return ReadObject(depth);
    if (c == '-' || kDigits.find(c) != kDigits.npos) return ReadNumber();
    return ReadWord();
  }

 private:
  void SkipBlanks() {
    if (!TakeWhile(cursor_, kWhiteSpace).empty() && cursor_.empty()) throw JsonError{kRanOffEnd};
  }

  std::string ReadString(const char* unterminated) {
    std::string text;
    for (;;) {
      text += TakeUntil(cursor_, {"\"\\\0", 3});
      if (Accept(cursor_, "\"")) return text;
      if (!Accept(cursor_, "\\")) throw JsonError{unterminated};
      ReadJsonEscape(cursor_, text);
    }
  }

  template <typename ReadItem>
  void ReadItems(std::string_view closer, ReadItem readItem) {
    SkipBlanks();
    while (!Accept(cursor_, closer)) {
      readItem();
      SkipBlanks();
      if (Accept(cursor_, ",")) {
        SkipBlanks();
      } else if (!cursor_.starts_with(closer)) {
        throw JsonError{"Missing comma in JSON file"};
      }
    }
  }

  WFJObject ReadArray(int depth) {
    WFJObject array = WFJObject::Array();
    ReadItems("]", [&] { array.AppendNode(ReadValue(depth + 1)); });
    return array;
  }

  WFJObject ReadObject(int depth) {
    WFJObject object = WFJObject::Assoc();
    ReadItems("}", [&] {
      if (!Accept(cursor_, "\"")) throw JsonError{"Missing quoted field name in JSON file"};
      std::string key = ReadString("Unterminated field name in JSON file");
      SkipBlanks();
      if (!Accept(cursor_, ":")) throw JsonError{"Missing colon in JSON file"};
      object.AddNode(std::move(key), ReadValue(depth + 1));
    });
    return object;
  }

  WFJObject ReadNumber() {
    const std::string_view start = cursor_;
    Accept(cursor_, "-");
    const NumberScan scan = TakeDecimal(cursor_);
    if (scan == NumberScan::NoDigits) throw JsonError{"JSON Number with no digits"};
    if (scan == NumberScan::NoExponentDigits) throw JsonError{"JSON Number with no exponent digits"};
    return WFJObject::Number(*ParseDouble(TakenSince(start, cursor_)));
  }

  WFJObject ReadWord() {
    const std::string word = ToLower(TakeWhile(cursor_, kLetters));
    if (word == "true" || word == "false") return WFJObject::Bool(word == "true");
    if (word == "null") return {};
    throw JsonError{word.empty() ? "Bad character in JSON file" : "Bad identifier in JSON"};
  }

  std::string_view cursor_;
};

void WriteList(const WFJObject& list, std::string& out, int depth) {
  const bool keyed = list.Type() == WFJ_assoc;
  const auto isNumber = [](const WFJObject& item) { return item.Type() == WFJ_dbl; };
  const bool oneLine = list.Count() == 0 ||
                       (!keyed && list.Count() <= kMostNumbersOnOneLine && std::ranges::all_of(list.Items(), isNumber));
  out += keyed ? '{' : '[';
  for (int i = 0; i < list.Count(); ++i) {
    if (i > 0) out += oneLine ? ", " : ",";
    if (!oneLine) out.append("\n").append(2 * (depth + 1), ' ');
    if (keyed) {
      AppendJsonString(out, list.Keys()[i].empty() ? StringPrintf("element%d", i + 1) : list.Keys()[i]);
      out += ": ";
    }
    WFJSONwrite(list.Items()[i], out, depth + 1);
  }
  if (!oneLine) out.append("\n").append(2 * depth, ' ');
  out += keyed ? '}' : ']';
}

}  // namespace

WFJObject WFJObject::Number(double value) {
  WFJObject node(WFJ_dbl);
  node.number_ = value;
  return node;
}

WFJObject WFJObject::Bool(bool value) {
  WFJObject node(WFJ_bool);
  node.number_ = value;
  return node;
}

WFJObject WFJObject::String(std::string text) {
  WFJObject node(WFJ_str);
  node.text_ = std::move(text);
  return node;
}

WFJObject WFJObject::Array() { return WFJObject(WFJ_array); }

WFJObject WFJObject::Assoc() { return WFJObject(WFJ_assoc); }

double WFJObject::AsNumber() const {
  MV_ASSERT(ty == WFJ_dbl);
  return number_;
}

bool WFJObject::AsBool() const {
  MV_ASSERT(ty == WFJ_bool);
  return number_ != 0;
}

const std::string& WFJObject::AsString() const {
  MV_ASSERT(ty == WFJ_str);
  return text_;
}

const WFJObject* WFJObject::Find(std::string_view key) const {
  const size_t index = std::ranges::find(keys_, key) - keys_.begin();
  return index < keys_.size() ? &items_[index] : nullptr;
}

const WFJObject* WFJObject::Find(std::string_view key, WFJType type) const {
  const WFJObject* member = Find(key);
  return member && member->ty == type ? member : nullptr;
}

WFJObject& WFJObject::AddNode(std::string key, WFJObject node) {
  // Members go into objects only; a key is always there, being a string.
  if (ty != WFJ_assoc) AssertFailed("ty == WFJ_assoc && ky != 0");
  keys_.push_back(std::move(key));
  return items_.emplace_back(std::move(node));
}

WFJObject& WFJObject::AppendNode(WFJObject node) {
  MV_ASSERT(ty == WFJ_array);
  return items_.emplace_back(std::move(node));
}

std::optional<WFJObject> WFJSONread(std::string_view text, std::string* error, size_t* used) {
  try {
    JsonReader reader(text);
    WFJObject value = reader.ReadValue(0);
    if (used) *used = text.size() - reader.Remaining();
    return value;
  } catch (const JsonError& failure) {
    if (error) *error = failure.message;
    return std::nullopt;
  }
}

void WFJSONwrite(const WFJObject& node, std::string& out, int depth) {
  switch (node.Type()) {
    case WFJ_null: out += "null"; break;
    case WFJ_bool: out += node.AsBool() ? "true" : "false"; break;
    case WFJ_str: AppendJsonString(out, node.AsString()); break;
    case WFJ_array:
    case WFJ_assoc: WriteList(node, out, depth); break;
    case WFJ_dbl: {
      // "inf" or "nan" would make the whole document unreadable.
      const double value = node.AsNumber();
      if (std::isfinite(value)) {
        AppendPrintf(out, value == std::floor(value) ? "%.0f" : "%.8g", value);
      } else {
        out += std::isnan(value) ? "null" : value > 0 ? "1e999" : "-1e999";
      }
    }
  }
}

std::string WFJSONtoText(const WFJObject& node) {
  std::string text;
  WFJSONwrite(node, text);
  return text + '\n';
}

void ReadJsonEscape(std::string_view& cursor, std::string& out) {
  constexpr std::string_view kNames = "\"\\bfnrt", kMeanings = "\"\\\b\f\n\r\t";
  if (const size_t index = kNames.find(Peek(cursor)); index != kNames.npos) {
    out += kMeanings[index];
    cursor.remove_prefix(1);
    return;
  }
  if (!Accept(cursor, "u")) {
    out += '\\';
    return;
  }
  unsigned codePoint = HexValue(TakeWhile(cursor, kHexDigits, 4));
  if (std::string_view ahead = cursor; codePoint - kHighSurrogates < kSurrogateCount && Accept(ahead, "\\u")) {
    const unsigned low = HexValue(TakeWhile(ahead, kHexDigits, 4)) - kLowSurrogates;
    if (low < kSurrogateCount) {
      codePoint = kFirstSupplementary + (codePoint - kHighSurrogates) * kSurrogateCount + low;
      cursor = ahead;
    }
  }
  if (codePoint != 0) AppendCodePoint(out, codePoint);
}

void AppendJsonString(std::string& out, std::string_view text) {
  constexpr std::string_view kSpecial = "\"\\\t\n\r", kNames = "\"\\tnr";
  out += '"';
  for (int length = 0; !text.empty(); text.remove_prefix(length)) {
    const int32_t codePoint = DecodeUtf8(text, &length);
    if (const size_t index = kSpecial.find(text[0]); index != kSpecial.npos) {
      out.append({'\\', kNames[index]});
    } else if (codePoint < 0 || (length == 1 && codePoint >= ' ')) {
      out += text[0];
    } else if (unsigned(codePoint) < kFirstSupplementary) {
      AppendPrintf(out, "\\u%04X", codePoint);
    } else {
      const unsigned offset = codePoint - kFirstSupplementary;
      AppendPrintf(out, "\\u%04X\\u%04X", kHighSurrogates + offset / kSurrogateCount,
                   kLowSurrogates + offset % kSurrogateCount);
    }
  }
  out += '"';
}
