// The text encoding: "Name: value, value {" opens a record with children and "}" closes it; values are numbers,
// quoted texts, T and F, bare words, and arrays written "*count { a: v, v, ... }". ";" starts a comment.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/base/digest.h"
#include "core/base/strings.h"
#include "engine/interchange/fbx/fbx_reader.h"

namespace {

// Record and Children call each other once for each nesting level, so this bounds the stack that a
// file can use: 64 braces inside one another are read, and the 65th fails.
constexpr int kMostDepth = 64;

// A recursive descent over a single cursor: the methods for records and values start at `at_` and
// leave it just behind what they took, and an error ends the whole decoding with an exception. The
// text is only viewed, so it must outlive the decoder.
class TextDecoder {
 public:
  explicit TextDecoder(std::string_view text) : text_(text) {}

  // ReadVersion doesn't move the cursor, so a header line that starts with ';' is then skipped as
  // a comment. At depth 0 Children stops either at the end of the text or at a '}' that it leaves
  // in place, which is how the check below finds a stray brace.
  FbxRecord Decode(int* version) {
    ReadVersion(version);
    FbxRecord root;
    Children(root, 0);
    SkipSpace();
    if (at_ < text_.size()) Fail("a '}' without its record");
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    size_t line = 1;
    // Lines are counted from the start only when something fails, so that reading needn't keep
    // track of them.
    for (size_t i = 0; i < at_ && i < text_.size(); ++i) line += text_[i] == '\n';
    throw FbxReadError(StringPrintf("FBX file damaged: %s (line %zu)", what.c_str(), line));
  }

  void ReadVersion(int* version) {
    // "; FBX 7.4.0 project file"
    const size_t mark = text_.find("FBX ");
    // The mark has to start within the first 64 characters, or the same letters deep in the data
    // would pass for a header. A text without it is still decoded, with version 0.
    if (mark == std::string_view::npos || mark > 64 || mark + 4 > text_.size()) {
      if (version) *version = 0;
      return;
    }
    int major = 0, minor = 0;
    const char* end = text_.data() + text_.size();
    // "7.4.0" gives 7 and 4, hence 7400; what follows the second point is not read. Without a
    // point the minor number stays 0.
    const auto [afterMajor, e1] = std::from_chars(text_.data() + mark + 4, end, major);
    if (e1 == std::errc() && afterMajor < end && *afterMajor == '.') std::from_chars(afterMajor + 1, end, minor);
    if (version) *version = major * 1000 + minor * 100;
  }

  // Crosses line ends, unlike SkipBlanks. Record relies on that difference to see where its values
  // stop.
  void SkipSpace() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ';') {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at_;
      } else {
        break;
      }
    }
  }

  // Space and comments before the cursor's next character are consumed even when the answer is
  // false.
  bool Take(char c) {
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }

  static bool IsWordChar(char c) {
    // The cast is needed because isalnum is undefined for negative char values. Signs and the
    // point count as word characters so that "-1.5e+3" arrives as one word.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '|' || c == '-' || c == '+' || c == '.';
  }

  std::string_view Word() {
    const size_t start = at_;
    while (at_ < text_.size() && IsWordChar(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

  /// Records until a "}" (taken) or, at depth 0, the end of the text.
  void Children(FbxRecord& parent, int depth) {
    if (depth > kMostDepth) Fail("records nested too deeply");
    while (true) {
      SkipSpace();
      if (at_ >= text_.size()) {
        if (depth > 0) Fail("the file ends inside a record");
        return;
      }
      if (text_[at_] == '}') {
        if (depth == 0) return;
        ++at_;
        return;
      }
      parent.children.push_back(Record(depth));
    }
  }

  FbxRecord Record(int depth) {
    FbxRecord record;
    record.name = Word();
    if (record.name.empty()) Fail("a record without a name");
    if (!Take(':')) Fail("a record name without ':'");
    // Values up to the end of the line, a "{" or the next record's name.
    SkipBlanks();
    if (!AtLineEnd() && Peek() != '{' && Peek() != '}') {
      record.values.push_back(Peek() == ',' ? Bytes() : Value(depth));
      while (true) {
        SkipBlanks();
        if (Peek() != ',') break;
        // Only after a comma may the values go on to the next line, hence SkipSpace here and
        // SkipBlanks elsewhere in the loop.
        ++at_;
        SkipSpace();
        record.values.push_back(Value(depth));
      }
    }
    // The '{' must stand on the line where the values end. On the next line it would be taken for
    // the start of another record and fail for want of a name.
    SkipBlanks();
    if (Peek() == '{') {
      ++at_;
      Children(record, depth + 1);
    }
    return record;
  }

  void SkipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
  }
  bool AtLineEnd() const { return at_ >= text_.size() || text_[at_] == '\n' || text_[at_] == ';'; }
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  /// Embedded bytes, such as a clip's content: a comma, then their Base64 text.
  FbxBytes Bytes() {
    ++at_;
    SkipSpace();
    if (Peek() != '"') Fail("embedded bytes can't be read");
    std::optional<std::string> bytes = DecodeBase64(Quoted());
    if (!bytes) Fail("embedded bytes can't be read");
    return FbxBytes{std::move(*bytes)};
  }

  FbxValue Value(int depth) {
    const char c = Peek();
    if (c == '"') return Quoted();
    if (c == '*') return ArrayValue(depth);
    const size_t start = at_;
    const std::string_view word = Word();
    if (word.empty()) {
      at_ = start;
      Fail("a value can't be read");
    }
    // Only the exact words are truth values; a longer word such as "True" goes on to the last line
    // and stays text.
    if (word == "T") return true;
    if (word == "F") return false;
    if (std::optional<FbxValue> number = Number(word)) return *number;
    return std::string(word);
  }

  // The spelling picks the type: "5" is an int32_t, "3000000000" an int64_t, "5.0" a double. A
  // whole number too large for 64 bits falls through to the double.
  static std::optional<FbxValue> Number(std::string_view word) {
    if (word.empty()) return std::nullopt;
    const char* end = word.data() + word.size();
    if (word.find_first_of(".eE") == std::string_view::npos || word == "e" || word == "E") {
      int64_t whole = 0;
      // from_chars accepts no leading '+', so it is stepped over.
      const auto [ptr, error] = std::from_chars(word.data() + (word[0] == '+'), end, whole);
      // The whole word has to be used up, so that "12abc" stays a bare word instead of becoming
      // 12.
      if (error == std::errc() && ptr == end) {
        if (whole >= INT32_MIN && whole <= INT32_MAX) return FbxValue(int32_t(whole));
        return FbxValue(whole);
      }
    }
    double real = 0;
    const auto [ptr, error] = std::from_chars(word.data() + (word[0] == '+'), end, real);
    if (error == std::errc() && ptr == end) return FbxValue(real);
    return std::nullopt;
  }

  std::string Quoted() {
    ++at_;
    std::string out;
    while (true) {
      if (at_ >= text_.size()) Fail("a text without its closing quote");
      const char c = text_[at_++];
      if (c == '"') break;
      if (c == '&') {
        constexpr std::pair<std::string_view, char> kEscapes[] = {{"quot;", '"'}, {"lf;", '\n'}, {"cr;", '\r'}};
        bool escaped = false;
        for (const auto& [name, meaning] : kEscapes) {
          // The cursor is already past the '&', so the names in the table go without it. An '&'
          // that starts none of them is kept as it is.
          if (text_.substr(at_).starts_with(name)) {
            out += meaning, at_ += name.size(), escaped = true;
            break;
          }
        }
        if (!escaped) out += c;
      } else {
        out += c;
      }
    }
    return out;
  }

  /// "*count { a: values }"; the values decide the element type.
  FbxValue ArrayValue(int depth) {
    ++at_;
    const std::string_view countText = Word();
    // from_chars leaves its target alone when it finds no number, so -1 survives as the sign of a
    // missing count.
    int64_t count = -1;
    std::from_chars(countText.data(), countText.data() + countText.size(), count);
    if (count < 0) Fail("an array without its count");
    if (!Take('{')) Fail("an array without '{'");
    std::vector<double> reals;
    std::vector<int64_t> wholes;
    bool real = false;
    SkipSpace();
    // "*0 { }" is valid without an "a:", and ends up as an empty int32_t array.
    if (Peek() != '}') {
      if (Word() != "a" || !Take(':')) Fail("an array without 'a:'");
      while (true) {
        SkipSpace();
        const std::optional<FbxValue> number = Number(Word());
        if (!number) Fail("an array value is not a number");
        if (const double* d = std::get_if<double>(&*number)) {
          // Both lists grow together: `reals` is complete whatever the mix, while `wholes` keeps
          // large integers exact and gets a 0 as filler, since it is not used once a real was
          // seen.
          real = true, reals.push_back(*d), wholes.push_back(0);
        } else {
          const int64_t w =
              std::holds_alternative<int32_t>(*number) ? std::get<int32_t>(*number) : std::get<int64_t>(*number);
          reals.push_back(double(w)), wholes.push_back(w);
        }
        // A comma promises another number, so "1,2,}" fails on the empty word after it.
        if (!Take(',')) break;
      }
    }
    if (!Take('}')) Fail("an array without '}'");
    // The count is only compared at the end and reserves no memory, so a huge one costs nothing.
    if (int64_t(reals.size()) != count) Fail("an array's count doesn't match its values");
    (void)depth;
    // One real makes every element a double: "1,2.5" gives 1.0 and 2.5. Otherwise one value
    // outside 32 bits makes them all int64_t. Readers should go through FbxNumbers, which accepts
    // each of these types.
    if (real) return reals;
    if (std::ranges::all_of(wholes, [](int64_t w) { return w >= INT32_MIN && w <= INT32_MAX; })) {
      return std::vector<int32_t>(wholes.begin(), wholes.end());
    }
    return wholes;
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

FbxRecord DecodeTextFbx(std::string_view text, int* version) { return TextDecoder(text).Decode(version); }
