// The text encoding of a USD layer: a header line "#usda 1.0", an optional block of layer metadata, then prims with
// their properties. The subset read is what exchange files use: def/over/class prims, attributes with defaults,
// time samples and connections, relationships, metadata blocks and dictionaries. Variant sets are skipped.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "engine/interchange/usd/usd_layer.h"

namespace {

/// Deeper nesting than any exchange file has; a file that goes deeper is refused rather than read by recursion.
constexpr int kMostDepth = 200;

// The current lexeme. For strings, asset paths and prim paths, `text` holds the content without
// its delimiters; `number` is meaningful only for Number. `line` is where the token starts, and 0
// means that no token has been read yet.
struct Token {
  enum Kind { End, Word, Number, String, Asset, Path, Punct } kind = End;
  std::string text;
  double number = 0;
  int line = 0;
};

// A recursive-descent parser with one token of lookahead. Each parsing method expects `token_` to
// be the first token of its construct and leaves it on the first token after it, so callers test
// `token_` and never step back. Failures leave by exception through Fail, and the partly built
// prims are released as the stack unwinds.
class UsdaParser {
 public:
  UsdaParser(std::string_view text, const std::string& identifier) : text_(text), identifier_(identifier) {}

  UsdLayer Parse() {
    constexpr std::string_view kCookie = "#usda 1.0";
    if (text_.substr(0, kCookie.size()) != kCookie) Fail("not a USD text layer (no \"#usda 1.0\" header)");
    // The rest of the header line is ignored. The position stays on the line break itself, so that
    // SkipSpace counts it and the second line is reported as 2.
    pos_ = text_.find('\n');
    if (pos_ == std::string_view::npos) pos_ = text_.size();
    Advance();
    UsdLayer layer;
    layer.identifier = identifier_;
    if (IsPunct("(")) ParseMetadataBlock(layer.metadata, 0);
    while (token_.kind != Token::End) {
      if (IsPunct(";")) {
        Advance();
        continue;
      }
      layer.pseudoRoot.children.push_back(ParsePrim(1));
    }
    return layer;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    // Before the first Advance the token has no line, so the running count is used instead.
    // Afterwards the token's own start is preferred: a triple-quoted string left open is reported
    // where it opens, not at the end of the text.
    throw UsdReadError(identifier_ + ": line " + std::to_string(token_.line ? token_.line : line_) + ": " + what);
  }

  bool IsPunct(std::string_view p) const { return token_.kind == Token::Punct && token_.text == p; }
  bool IsWord(std::string_view w) const { return token_.kind == Token::Word && token_.text == w; }
  void Expect(std::string_view p) {
    if (!IsPunct(p)) Fail("expected '" + std::string(p) + "'" + Near());
    Advance();
  }
  std::string Near() const {
    return token_.kind == Token::End ? " at the end of the file" : " near '" + token_.text + "'";
  }
  // Callers pass their depth plus one for each construct they enter. A dictionary uses two levels,
  // one in ParseValue and one in ParseDictionary, so nested dictionaries reach the limit in half
  // as many steps as nested lists.
  void CheckDepth(int depth) const {
    if (depth > kMostDepth) Fail("nested too deeply");
  }

  // Skips blanks and `#` comments. A comment is consumed up to its line break but not past it, so
  // the next round of the loop still counts the line.
  void SkipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_, ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  void Advance() {
    SkipSpace();
    // Starting from a fresh token keeps the previous text and number from leaking into this one.
    // It also makes End the result once the text is used up, however often Advance is called after
    // that.
    token_ = Token{};
    token_.line = line_;
    if (pos_ >= text_.size()) return;
    const char c = text_[pos_];
    // The cast is needed because isalpha is undefined for negative char values. Bytes with the
    // high bit set are accepted, which lets UTF-8 names through without decoding them.
    const auto isWordStart = [](char ch) {
      return std::isalpha(static_cast<unsigned char>(ch)) || ch == '_' || (ch & 0x80);
    };
    // Colons and dots belong to a word, so `inputs:st.connect` arrives as a single token and
    // ParseProperty takes the suffix off.
    const auto isWordChar = [&](char ch) {
      return isWordStart(ch) || std::isdigit(static_cast<unsigned char>(ch)) || ch == ':' || ch == '.';
    };
    if (c == '"' || c == '\'') {
      token_.kind = Token::String;
      token_.text = ReadString();
    } else if (c == '@') {
      token_.kind = Token::Asset;
      // The triple form has to be tested before the single one, which is a prefix of it. Between
      // triple marks a lone `@` is part of the path.
      const bool triple = text_.substr(pos_, 3) == "@@@";
      const std::string_view close = triple ? "@@@" : "@";
      pos_ += close.size();
      const size_t end = text_.find(close, pos_);
      if (end == std::string_view::npos) Fail("unterminated asset path");
      token_.text = std::string(text_.substr(pos_, end - pos_));
      pos_ = end + close.size();
    } else if (c == '<') {
      token_.kind = Token::Path;
      const size_t end = text_.find('>', pos_);
      if (end == std::string_view::npos) Fail("unterminated path");
      token_.text = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      ReadNumber();
    } else if (isWordStart(c)) {
      const size_t start = pos_;
      while (pos_ < text_.size() && isWordChar(text_[pos_])) ++pos_;
      token_.kind = Token::Word;
      token_.text = std::string(text_.substr(start, pos_ - start));
      // An unsigned `inf` or `nan` looks like a word and is turned into a number here; a signed
      // infinity goes through ReadNumber.
      if (token_.text == "inf" || token_.text == "nan") {
        token_.kind = Token::Number;
        token_.number = token_.text == "inf" ? HUGE_VAL : NAN;
      }
    } else if (std::string_view("()[]{},=:;&").find(c) != std::string_view::npos) {
      token_.kind = Token::Punct;
      token_.text = std::string(1, c);
      ++pos_;
    } else {
      Fail(std::string("unexpected character '") + c + "'");
    }
  }

  void ReadNumber() {
    size_t end = pos_;
    if (text_[end] == '-' || text_[end] == '+') ++end;
    // Only a signed infinity gets here, because a number otherwise starts with a digit or a dot.
    if (text_.substr(end, 3) == "inf") {
      token_.kind = Token::Number;
      token_.number = text_[pos_] == '-' ? -HUGE_VAL : HUGE_VAL;
      token_.text = std::string(text_.substr(pos_, end + 3 - pos_));
      pos_ = end + 3;
      return;
    }
    // A sign continues the number only straight after an exponent letter: `1e-5` is one literal,
    // while `1-5` stops after the `1`.
    while (end < text_.size() &&
           (std::isdigit(static_cast<unsigned char>(text_[end])) || text_[end] == '.' || text_[end] == 'e' ||
            text_[end] == 'E' ||
            ((text_[end] == '-' || text_[end] == '+') && (text_[end - 1] == 'e' || text_[end - 1] == 'E'))))
      ++end;
    // strtod needs a terminated string, which a view doesn't provide. The scan above is
    // deliberately loose, and the check that strtod consumed the whole literal rejects what it let
    // through, such as `1.2.3` or a lone `-`.
    const std::string literal(text_.substr(pos_, end - pos_));
    char* stop = nullptr;
    errno = 0;
    const double value = std::strtod(literal.c_str(), &stop);
    if (literal.empty() || stop != literal.c_str() + literal.size()) Fail("bad number '" + literal + "'");
    token_.kind = Token::Number;
    token_.number = value;
    token_.text = literal;
    pos_ = end;
  }

  std::string ReadString() {
    const char quote = text_[pos_];
    const bool triple = text_.substr(pos_, 3) == std::string(3, quote);
    pos_ += triple ? 3 : 1;
    std::string out;
    while (true) {
      if (pos_ >= text_.size()) Fail("unterminated string");
      const char c = text_[pos_];
      // Inside triple quotes, one or two quote marks are ordinary text; only three in a row close
      // the string.
      if (triple ? text_.substr(pos_, 3) == std::string(3, quote) : c == quote) {
        pos_ += triple ? 3 : 1;
        return out;
      }
      if (c == '\n') {
        if (!triple) Fail("line break in a string");
        // Line breaks inside a string don't pass through SkipSpace, so they are counted here to
        // keep later error lines right.
        ++line_;
      }
      if (c == '\\' && pos_ + 1 < text_.size()) {
        const char e = text_[pos_ + 1];
        pos_ += 2;
        switch (e) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case '0': out += '\0'; break;
          // Any other escaped character stands for itself, which covers `\"`, `\'` and `\\`.
          default: out += e; break;
        }
        continue;
      }
      out += c;
      ++pos_;
    }
  }

  // Reads one value of any kind, recursing for tuples, lists and dictionaries. The kind follows
  // from the syntax alone; the declared type of the attribute is not consulted.
  UsdValue ParseValue(int depth) {
    CheckDepth(depth);
    UsdValue value;
    switch (token_.kind) {
      case Token::Number:
        value.kind = UsdValue::Kind::Number;
        value.number = token_.number;
        Advance();
        return value;
      case Token::String:
        value.kind = UsdValue::Kind::String;
        value.text = token_.text;
        Advance();
        return value;
      case Token::Asset:
        value.kind = UsdValue::Kind::Asset;
        value.text = token_.text;
        Advance();
        if (token_.kind == Token::Path) {  // a reference: asset and prim path
          // The two parts are joined in one text: `@a.usda@</Prim>` becomes `a.usda</Prim>`.
          value.text += "<" + token_.text + ">";
          Advance();
        }
        return value;
      case Token::Path:
        value.kind = UsdValue::Kind::Path;
        value.text = token_.text;
        Advance();
        return value;
      case Token::Word:
        if (IsWord("None")) {
          value.kind = UsdValue::Kind::None;
        } else if (IsWord("true") || IsWord("false")) {
          value.kind = UsdValue::Kind::Bool;
          // A Bool keeps its value in `number`, as 1 or 0.
          value.number = IsWord("true");
        } else {
          value.kind = UsdValue::Kind::Token;
          value.text = token_.text;
        }
        Advance();
        return value;
      case Token::Punct:
        if (IsPunct("(") || IsPunct("[")) {
          // The closing mark is settled before Advance replaces the token. A comma before it is
          // accepted, so `[1, 2,]` has two items and `[]` is an empty list. If the text ends
          // early, the nested ParseValue fails, which ends the loop.
          const std::string close = IsPunct("(") ? ")" : "]";
          value.kind = close == ")" ? UsdValue::Kind::Tuple : UsdValue::Kind::List;
          Advance();
          while (!IsPunct(close)) {
            value.items.push_back(ParseValue(depth + 1));
            if (IsPunct(",")) {
              Advance();
            } else if (!IsPunct(close)) {
              Fail("expected ',' or '" + close + "'" + Near());
            }
          }
          Advance();
          return value;
        }
        if (IsPunct("{")) return ParseDictionary(depth + 1);
        break;
      case Token::End: break;
    }
    Fail("expected a value" + Near());
  }

  /// `{ type key = value ... }`, in metadata.
  UsdValue ParseDictionary(int depth) {
    CheckDepth(depth);
    UsdValue value;
    value.kind = UsdValue::Kind::Dictionary;
    Expect("{");
    while (!IsPunct("}")) {
      if (IsPunct(";")) {
        Advance();
        continue;
      }
      if (token_.kind != Token::Word) Fail("expected a dictionary entry" + Near());
      // The type is passed over, including its `[]`, since the value's own syntax decides its
      // kind. A repeated key keeps the last value.
      Advance();  // the value's type
      if (IsPunct("[")) {
        Advance();
        Expect("]");
      }
      if (token_.kind != Token::Word && token_.kind != Token::String) Fail("expected a dictionary key" + Near());
      const std::string key = token_.text;
      Advance();
      Expect("=");
      value.entries[key] = ParseValue(depth + 1);
    }
    Advance();
    return value;
  }

  // Adds entries to the given map without clearing it, so an entry read later replaces one with
  // the same key.
  void ParseMetadataBlock(std::map<std::string, UsdValue>& metadata, int depth) {
    CheckDepth(depth);
    Expect("(");
    while (!IsPunct(")")) {
      if (IsPunct(";")) {
        Advance();
        continue;
      }
      if (token_.kind == Token::String) {  // a bare string is the documentation
        metadata["doc"] = ParseValue(depth + 1);
        continue;
      }
      if (token_.kind != Token::Word) Fail("expected a metadata entry" + Near());
      std::string listOp;
      if (IsWord("prepend") || IsWord("append") || IsWord("add") || IsWord("delete") || IsWord("reorder")) {
        listOp = token_.text;
        Advance();
        if (token_.kind != Token::Word) Fail("expected a metadata key" + Near());
      }
      const std::string key = token_.text;
      Advance();
      if (!IsPunct("=")) {
        if (key == "variants" || key == "payload") Fail("unsupported metadata '" + key + "'");
        continue;  // a key without value
      }
      Advance();
      UsdValue value = ParseValue(depth + 1);
      // A deleted entry's value is still parsed, to move past it, but not stored. The other list
      // operations all become a plain assignment: two `prepend` statements for one key leave only
      // the second.
      if (listOp != "delete") metadata[key] = std::move(value);
    }
    Advance();
  }

  // Counts braces by token rather than by character, so a brace inside a quoted string or a
  // comment can't unbalance it.
  void SkipBraces(int depth) {
    CheckDepth(depth);
    Expect("{");
    while (!IsPunct("}")) {
      // Advance makes no progress at the end of the text, so without this test the loop would
      // never finish.
      if (token_.kind == Token::End) Fail("unterminated block");
      if (IsPunct("{")) {
        SkipBraces(depth + 1);
      } else {
        Advance();
      }
    }
    Advance();
  }

  std::unique_ptr<UsdPrim> ParsePrim(int depth) {
    CheckDepth(depth);
    if (!(IsWord("def") || IsWord("over") || IsWord("class"))) Fail("expected a prim" + Near());
    auto prim = std::make_unique<UsdPrim>();
    prim->specifier = token_.text;
    Advance();
    // The type is optional: `over "Body"` leaves `typeName` empty.
    if (token_.kind == Token::Word) {
      prim->typeName = token_.text;
      Advance();
    }
    if (token_.kind != Token::String) Fail("expected a prim name" + Near());
    prim->name = token_.text;
    Advance();
    if (IsPunct("(")) ParseMetadataBlock(prim->metadata, depth + 1);
    Expect("{");
    while (!IsPunct("}")) {
      if (token_.kind == Token::End) Fail("prim \"" + prim->name + "\" is not closed");
      if (IsPunct(";")) {
        Advance();
        continue;
      }
      if (IsWord("def") || IsWord("over") || IsWord("class")) {
        prim->children.push_back(ParsePrim(depth + 1));
      } else if (IsWord("variantSet")) {
        Advance();
        // The set's name is read as an ordinary value and dropped, then its whole body is skipped.
        ParseValue(depth + 1);
        Expect("=");
        SkipBraces(depth + 1);
      } else {
        ParseProperty(*prim, depth + 1);
      }
    }
    Advance();
    return prim;
  }

  // Reads one statement: qualifiers, type, name with an optional `.timeSamples` or `.connect`
  // suffix, value and metadata. The property is assembled locally and joined to the prim only at
  // the end.
  void ParseProperty(UsdPrim& prim, int depth) {
    UsdProperty property;
    bool deleted = false;
    while (token_.kind == Token::Word) {
      if (IsWord("custom")) {
        property.custom = true;
      } else if (IsWord("uniform")) {
        property.uniform = true;
      } else if (IsWord("varying") || IsWord("config") || IsWord("prepend") || IsWord("append") || IsWord("add") ||
                 IsWord("reorder")) {
      } else if (IsWord("delete")) {
        deleted = true;
      } else {
        break;
      }
      Advance();
    }
    if (token_.kind != Token::Word) Fail("expected a property" + Near());
    property.typeName = token_.text;
    Advance();
    if (IsPunct("[")) {
      Advance();
      Expect("]");
      property.typeName += "[]";
    }
    if (token_.kind != Token::Word) Fail("expected a property name" + Near());
    std::string name = token_.text;
    Advance();
    enum { kValue, kSamples, kConnect } form = kValue;
    const auto strip = [&](std::string_view suffix) {
      // The strict comparison keeps a name from being stripped down to nothing.
      if (name.size() > suffix.size() && name.ends_with(suffix)) {
        name.resize(name.size() - suffix.size());
        return true;
      }
      return false;
    };
    if (strip(".timeSamples")) {
      form = kSamples;
    } else if (strip(".connect")) {
      form = kConnect;
    } else if (name.find('.') != std::string::npos) {
      Fail("unsupported property form '" + name + "'");
    }
    property.name = name;
    // A declaration without `=`, such as `token outputs:surface`, is still recorded, with neither
    // value nor targets.
    if (IsPunct("=")) {
      Advance();
      if (form == kSamples) {
        Expect("{");
        while (!IsPunct("}")) {
          if (token_.kind != Token::Number) Fail("expected a sample time" + Near());
          const double time = token_.number;
          Advance();
          Expect(":");
          property.timeSamples[time] = ParseValue(depth + 1);
          if (IsPunct(",")) {
            Advance();
          } else if (!IsPunct("}")) {
            Fail("expected ',' or '}'" + Near());
          }
        }
        Advance();
      } else {
        UsdValue value = ParseValue(depth + 1);
        // A connection or relationship holds one path or a list of them. Items that aren't paths
        // are passed over, and `None` adds no target.
        if (form == kConnect || property.IsRelationship()) {
          if (value.kind == UsdValue::Kind::Path) {
            property.targets.push_back(value.text);
          } else {
            for (const UsdValue& item : value.items) {
              if (item.kind == UsdValue::Kind::Path) property.targets.push_back(item.text);
            }
          }
        } else {
          property.defaultValue = std::move(value);
        }
      }
    }
    if (IsPunct("(")) ParseMetadataBlock(property.metadata, depth + 1);
    // The statement had to be parsed to get past it, but it changes nothing: targets recorded by
    // earlier statements stay.
    if (deleted) return;
    // The parts of one property may be written as separate statements: merge them.
    for (UsdProperty& existing : prim.properties) {
      // For example, `inputs:diffuseColor = (1, 0, 0)` followed by `inputs:diffuseColor.connect =
      // </M/Tex.outputs:rgb>` gives one property with both a default and a target. A later
      // default, sample at the same time or metadata key replaces the earlier one, while targets
      // accumulate. The type and the `custom` and `uniform` flags stay those of the first
      // statement.
      if (existing.name != property.name) continue;
      if (property.defaultValue) existing.defaultValue = std::move(property.defaultValue);
      for (auto& [time, value] : property.timeSamples) existing.timeSamples[time] = std::move(value);
      for (std::string& target : property.targets) existing.targets.push_back(std::move(target));
      for (auto& [key, value] : property.metadata) existing.metadata[key] = std::move(value);
      return;
    }
    prim.properties.push_back(std::move(property));
  }

  // A view, not a copy: the caller's text must outlive the parser.
  std::string_view text_;
  std::string identifier_;
  // Just past the current token; `line_` belongs to this position, so it can be ahead of
  // `token_.line` after a multi-line string.
  size_t pos_ = 0;
  int line_ = 1;
  Token token_;
};

}  // namespace

UsdLayer ReadUsdaLayer(std::string_view text, const std::string& identifier) {
  UsdLayer layer = UsdaParser(text, identifier).Parse();
  // The parser records names and nesting but no paths, so this has to wait until the tree is
  // complete.
  SetPrimPaths(layer);
  return layer;
}
