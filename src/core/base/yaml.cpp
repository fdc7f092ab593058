#include "core/base/yaml.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/files.h"
#include "core/base/strings.h"
#include "core/base/text_cursor.h"
#include "core/base/utf8.h"

using namespace text_cursor;

namespace {

constexpr size_t kDeepestNesting = 500;
constexpr std::string_view kSpaces = " \t";

struct YamlError {
  const char* message;
};

WFJObject MakeScalar(std::string_view text) {
  if (EqualsNoCase(text, "true")) return WFJObject::Bool(true);
  if (EqualsNoCase(text, "false")) return WFJObject::Bool(false);
  if (EqualsNoCase(text, "null")) return {};
  return YamlIsNumber(text) ? WFJObject::Number(*ParseDouble(text)) : WFJObject::String(std::string(text));
}

std::string_view WithoutTrailingSpaces(std::string_view text) {
  return text.substr(0, text.find_last_not_of(kSpaces) + 1);
}

/// Reads block structure with a stack of open levels, each closed by an item that starts left of its column.
class YamlParser {
 public:
  /// `text` has only line feeds for line ends, and ends with one.
  explicit YamlParser(std::string_view text) : text_(text), cursor_(text) {}

  WFJObject Parse() {
    levels_.push_back({Kind::Sequence, -1, WFJObject::Array()});
    while (ParseDocument()) {
    }
    return std::move(levels_.front().value);
  }

  int Line() const { return int(std::ranges::count(TakenSince(text_, cursor_), '\n')); }

 private:
  enum class Kind { Empty, Plain, Sequence, Mapping, Complete };
  struct Level {
    Kind kind = Kind::Empty;
    int column = 0;
    WFJObject value = {};
    std::string text = {};  // the plain text so far, or a mapping's pending key
  };

  /// Answers whether another document follows.
  bool ParseDocument() {
    PushLevel(0);
    while (TakeWhile(cursor_, "\n"), !cursor_.empty() && !Accept(cursor_, "---\n")) ParseLine();
    CloseLevelsRightOf(-1);
    return !cursor_.empty();
  }

  void ParseLine() {
    const std::string_view line = cursor_;
    TakeWhile(cursor_, kSpaces);
    if (Peek(cursor_) == '\n') {
      // Only blanks: an item with no text, not an empty line.
      CloseLevelsRightOf(int(line.size() - cursor_.size()));
      AppendPlainText({});
      return;
    }
    for (bool first = true; Peek(cursor_) != '\n'; first = false) {
      const int column = int(line.size() - cursor_.size());
      CloseLevelsRightOf(column);
      if (ParseItem(column)) {
        // The next line at the column of the key or dash must close this value.
        if (!first) ++levels_.back().column;
        return;
      }
      TakeWhile(cursor_, " ");
    }
  }

  /// True for a value, which ends its line; false for a dash or a key.
  bool ParseItem(int column) {
    if (Accept(cursor_, "- ")) {
      OpenCollection(Kind::Sequence, column, "Unexpected list data in YAML");
      PushLevel(column + 1);
      return false;
    }
    if (AtQuote()) return ParseQuotedItem(column);
    if (const char c = Peek(cursor_); c == '[' || c == '{') {
      RequireEmptyLevel(c == '[' ? "Unexpected inline list in YAML" : "Unexpected inline array in YAML");
      Complete(ParseInlineValue(levels_.size()), "Extra stuff after inline in YAML");
      return true;
    }
    const std::string_view rest = cursor_.substr(0, cursor_.find('\n'));
    const size_t colon = std::min(rest.find(": "), rest.ends_with(':') ? rest.size() - 1 : rest.npos);
    if (colon != rest.npos) {
      Take(cursor_, colon + 1);
      OpenKey(std::string(rest.substr(0, colon)), column);
      return false;
    }
    AppendPlainText(Take(cursor_, rest.size()));
    return true;
  }

  /// A continuation line is folded into the text above it with a space.
  void AppendPlainText(std::string_view text) {
    Level& level = levels_.back();
    if (level.kind != Kind::Plain) RequireEmptyLevel("Unexpected data in YAML");
    level.kind = Kind::Plain;
    level.text.append(level.text.empty() ? "" : " ").append(text);
  }

  bool ParseQuotedItem(int column) {
    const bool doubleQuoted = Peek(cursor_) == '"';
    std::string text = ParseQuoted();
    TakeWhile(cursor_, kSpaces);
    if (Accept(cursor_, ":")) {
      if (Peek(cursor_) != ' ') throw YamlError{"Need space after colon in YAML"};
      OpenKey(std::move(text), column);
      return false;
    }
    RequireEmptyLevel(doubleQuoted ? "Unexpected double-quoted data in YAML" : "Unexpected single-quoted data in YAML");
    Complete(WFJObject::String(std::move(text)), "Extra stuff after string in YAML");
    return true;
  }

  void RequireEmptyLevel(const char* message) const {
    if (levels_.back().kind != Kind::Empty) throw YamlError{message};
  }

  void Complete(WFJObject value, const char* extraText) {
    TakeWhile(cursor_, kSpaces);
    if (Peek(cursor_) != '\n') throw YamlError{extraText};
    levels_.back().kind = Kind::Complete;
    levels_.back().value = std::move(value);
  }

  void OpenCollection(Kind kind, int column, const char* unexpected) {
    if (levels_.back().kind == kind) return;
    RequireEmptyLevel(unexpected);
    levels_.back() = {kind, column, kind == Kind::Mapping ? WFJObject::Assoc() : WFJObject::Array()};
  }

  void OpenKey(std::string key, int column) {
    // A key's value may be a sequence at the key's own column, or be missing; the next key ends either.
    const Level& top = levels_.back();
    const Level& parent = levels_[levels_.size() - 2];
    const bool valueMissing = top.kind == Kind::Empty && column <= parent.column;
    if (parent.kind == Kind::Mapping && (top.kind == Kind::Sequence || valueMissing)) PopLevel();
    OpenCollection(Kind::Mapping, column, "Unexpected array data in YAML");
    levels_.back().text = std::move(key);
    PushLevel(column);
  }

  void PushLevel(int column) {
    if (levels_.size() > kDeepestNesting) throw YamlError{"YAML file is nested too deeply"};
    levels_.push_back({Kind::Empty, column});
  }

  void CloseLevelsRightOf(int column) {
    while (levels_.back().column > column) {
      if (column >= 0 && levels_.size() == 2) throw YamlError{"Unexpected data in YAML"};
      PopLevel();
    }
  }

  void PopLevel() {
    Level closed = std::move(levels_.back());
    levels_.pop_back();
    if (closed.kind == Kind::Plain) closed.value = MakeScalar(closed.text);
    Level& parent = levels_.back();
    if (parent.kind == Kind::Mapping) {
      parent.value.AddNode(std::exchange(parent.text, {}), std::move(closed.value));
    } else {
      parent.value.AppendNode(std::move(closed.value));
    }
  }

  bool AtQuote() const { return Peek(cursor_) == '"' || Peek(cursor_) == '\''; }

  std::string ParseQuoted() {
    const std::string_view quote = Take(cursor_, 1);
    std::string text;
    for (;;) {
      if (cursor_.empty()) throw YamlError{"Ran off end of YAML file"};
      if (quote == "'" && Accept(cursor_, "''")) {
        text += '\'';
      } else if (Accept(cursor_, quote)) {
        return text;
      } else if (quote == "\"" && Accept(cursor_, "\\")) {
        ParseEscape(text);
      } else if (!Accept(cursor_, "\n")) {
        text += Take(cursor_, 1);
      }
    }
  }

  void ParseEscape(std::string& text) {
    if (Accept(cursor_, "x")) {
      text += char(HexValue(TakeWhile(cursor_, kHexDigits, 2)));
    } else if (Accept(cursor_, "U")) {
      AppendCodePoint(text, HexValue(TakeWhile(cursor_, kHexDigits, 8)));
    } else {
      ReadJsonEscape(cursor_, text);
    }
  }

  void SkipToInlineItem() {
    TakeWhile(cursor_, kWhiteSpace);
    if (cursor_.empty()) throw YamlError{"Ran off end of YAML file"};
  }

  template <typename ParseEntry>
  void ParseInlineEntries(std::string_view closer, const char* missingComma, ParseEntry parseEntry) {
    while (SkipToInlineItem(), !Accept(cursor_, closer)) {
      parseEntry();
      SkipToInlineItem();
      if (!Accept(cursor_, ",") && !cursor_.starts_with(closer)) throw YamlError{missingComma};
    }
  }

  std::string ParseInlineKey() {
    const bool quoted = AtQuote();
    std::string key = quoted ? ParseQuoted() : std::string(WithoutTrailingSpaces(TakeUntil(cursor_, ":")));
    TakeWhile(cursor_, kSpaces);
    if (Accept(cursor_, ":")) return key;
    throw YamlError{quoted ? "Missing colon in YAML file" : "Unterminated field name in YAML file"};
  }

  WFJObject ParseInlineValue(size_t depth) {
    if (depth > kDeepestNesting) throw YamlError{"YAML file is nested too deeply"};
    SkipToInlineItem();
    if (AtQuote()) return WFJObject::String(ParseQuoted());
    if (Accept(cursor_, "[")) {
      WFJObject list = WFJObject::Array();
      ParseInlineEntries("]", "Missing comma in inline [] list in YAML file",
                         [&] { list.AppendNode(ParseInlineValue(depth + 1)); });
      return list;
    }
    if (Accept(cursor_, "{")) {
      WFJObject mapping = WFJObject::Assoc();
      ParseInlineEntries("}", "Missing comma in YAML file", [&] {
        std::string key = ParseInlineKey();
        mapping.AddNode(std::move(key), ParseInlineValue(depth + 1));
      });
      return mapping;
    }
    return MakeScalar(WithoutTrailingSpaces(TakeUntil(cursor_, "\n,]}")));
  }

  const std::string_view text_;
  std::string_view cursor_;
  std::vector<Level> levels_;  // the list of documents, then the current document's root and what is open in it
};

void WriteQuoted(std::string_view text, std::string& out) {
  constexpr std::string_view kSpecial = "\"\\\t\n\r", kNames = "\"\\tnr";
  out += '"';
  for (char c : text) {
    if (const size_t index = kSpecial.find(c); index != kSpecial.npos) {
      out.append({'\\', kNames[index]});
    } else if (uint8_t(c) < ' ') {
      AppendPrintf(out, "\\x%02X", c);
    } else {
      out += c;
    }
  }
  out += '"';
}

bool CanBePlain(std::string_view text) {
  static const std::string kAllowed = std::string(kLetters).append(kDigits).append(" +,-._");
  return !text.empty() && text[0] != ' ' && text != "---" && text.find("- ") == text.npos &&
         text.find_first_not_of(kAllowed) == text.npos && !YamlIsNumber(text);
}

/// A node of the tree as the writer sees it.
struct TreeNode {
  const WFJObject& node;

  YamlKind Kind() const {
    switch (node.Type()) {
      case WFJ_null: return YamlKind::Null;
      case WFJ_dbl: return YamlKind::Number;
      case WFJ_bool: return YamlKind::Boolean;
      case WFJ_str: return YamlKind::Text;
      case WFJ_array:
      case WFJ_assoc: return YamlKind::List;
    }
    return YamlKind::Unwritable;
  }
  double Number() const { return node.AsNumber(); }
  bool Boolean() const { return node.AsBool(); }
  const std::string& Text() const { return node.AsString(); }
  int Count() const { return node.Count(); }
  bool Keyed() const { return node.Type() == WFJ_assoc; }
  std::string_view Name(int i) const { return node.Keys()[size_t(i)]; }
  TreeNode Item(int i) const { return {node.Items()[size_t(i)]}; }
  void Unwritable() const {}
  bool Stopped() const { return false; }
};

}  // namespace

void YamlAppendNumber(double number, std::string& out) {
  AppendPrintf(out, number == std::round(number) ? "%.0f" : "%.10g", number);
}

void YamlAppendText(std::string_view text, std::string& out) {
  if (CanBePlain(text)) {
    out += text;
  } else {
    WriteQuoted(text, out);
  }
}

/// Keys go unquoted, unless they would then not be read back.
void YamlAppendKey(std::string_view key, int number, std::string& out) {
  if (key.empty()) return AppendPrintf(out, "index%d", number);
  const bool misread = key.find(": ") != key.npos || key.find_first_of("\r\n") != key.npos || key.starts_with("- ") ||
                       key.find_first_of(" \t\"'[{") == 0;
  if (misread) return WriteQuoted(key, out);
  out += key;
}

std::optional<WFJObject> YamlDecode(std::string_view text, std::string* error) {
  std::string lines = NormalizeLineEnds(text);
  if (!lines.ends_with('\n')) lines += '\n';
  YamlParser parser(lines);
  try {
    return parser.Parse();
  } catch (const YamlError& failure) {
    if (error) *error = StringPrintf("at YAML line %d: %s", parser.Line(), failure.message);
    return std::nullopt;
  }
}

std::optional<WFJObject> YamlReadFile(const std::string& path, std::string* error) {
  const std::optional<std::string> text = ReadWholeFile(path);
  return text ? YamlDecode(*text, error) : std::nullopt;
}

std::string YamlEncode(const WFJObject& value) { return YamlEncodeNode(TreeNode{value}); }

bool YamlWriteFile(const WFJObject& value, const std::string& path) { return WriteWholeFile(path, YamlEncode(value)); }

bool YamlIsNumber(std::string_view text) {
  TakeWhile(text, "+-", 1);
  return TakeDecimal(text) == NumberScan::Ok && text.empty();
}
