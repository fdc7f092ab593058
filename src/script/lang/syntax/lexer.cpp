/*
 * Cuts script text into tokens on demand, one for each NextToken call, from a stack of sources
 * whose last entry is being read. INCLUDE pushes a file and its end pops it, so the caller sees
 * one unbroken stream. `line_` counts on through all the sources and never goes back; SwitchSource
 * tells the interpreter which file and local line each new stretch stands for. Characters are
 * consumed only through Take, which keeps position, line and column in step.
 */
#include "script/lang/syntax/lexer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "core/base/files.h"
#include "core/base/utf8.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/lang/syntax/tokens.h"

namespace {

constexpr size_t kLongestName = 249;
// A number's text, exponent and hexadecimal digits included; a longer run is cut
// there and the rest starts the next token.
constexpr size_t kLongestNumber = 250;
constexpr size_t kMostSuspendedFiles = 21;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsOctal(int c) { return c >= '0' && c <= '7'; }
bool IsHex(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool InName(int c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
bool InNumber(int c) { return IsDigit(c) || c == '.'; }
bool InLine(int c) { return c != '\n'; }
bool InFileName(int c) { return c != '"' && c != '\n' && c != '\r'; }

}  // namespace

// The table is built on the first call and shared from then on. INCLUDE is absent from it, because
// NextToken handles that word itself and makes no token of it.
int TslCodeOf(std::string_view text) {
  static const std::unordered_map<std::string_view, int> codes = {{"for", TOK_FOR},       {"end", TOK_END},
                                                                  {"while", TOK_WHILE},   {"in", TOK_IN},
                                                                  {"break", TOK_BREAK},   {"continue", TOK_CONTINUE},
                                                                  {"return", TOK_RETURN}, {"function", TOK_FUNCTION},
                                                                  {"local", TOK_LOCAL},   {"if", TOK_IF},
                                                                  {"else", TOK_ELSE},     {"elsif", TOK_ELSIF},
                                                                  {"elseif", TOK_ELSEIF}, {"delete", TOK_DELETE},
                                                                  {"new", TOK_NEW},       {"+=", TOK_ADD_ASSIGN},
                                                                  {"-=", TOK_SUB_ASSIGN}, {"*=", TOK_MUL_ASSIGN},
                                                                  {"/=", TOK_DIV_ASSIGN}, {"&=", TOK_AND_ASSIGN},
                                                                  {"|=", TOK_OR_ASSIGN},  {"^=", TOK_XOR_ASSIGN},
                                                                  {"||", TOK_OROR},       {"&&", TOK_ANDAND},
                                                                  {"==", TOK_EQ},         {"<=", TOK_LE},
                                                                  {">=", TOK_GE},         {"!=", TOK_NE},
                                                                  {"<<", TOK_SHL},        {">>", TOK_SHR},
                                                                  {"**", TOK_POW},        {"++", TOK_INCR},
                                                                  {"--", TOK_DECR}};
  const auto found = codes.find(text);
  return found == codes.end() ? 0 : found->second;
}

// A script that starts with the marker begins in text: the marker line is dropped here, and the
// first NextToken reads on as if a text block had just been opened. The marker is tested in the
// initialiser list, before the body moves `text` away.
TslLexer::TslLexer(TslInterp& interp, std::string text, const std::string& path)
    : interp_(interp), startsWithText_(text.starts_with("//TESSELX")) {
  sources_.push_back({std::move(text), path});
  if (startsWithText_) {
    TakeWhile(InLine);
    Take();
  }
}

void TslLexer::Error(std::string_view message) const { interp_.SyntaxError(message, tokenLine_, tokenColumn_); }

// The cast to uint8_t keeps bytes above 127 positive. Without it, a 0xFF byte would be -1 where
// char is signed, and look like EOF.
int TslLexer::Peek(size_t ahead) const {
  const Source& source = sources_.back();
  return source.position + ahead < source.text.size() ? uint8_t(source.text[source.position + ahead]) : EOF;
}

// At the end of the source nothing moves, so repeated calls keep giving EOF. Columns count bytes,
// not characters.
int TslLexer::Take() {
  const int c = Peek();
  if (c == EOF) return c;
  ++sources_.back().position;
  column_ = c == '\n' ? 1 : column_ + 1;
  line_ += c == '\n';
  return c;
}

bool TslLexer::TakeIf(char expected) { return Peek() == expected && Take(); }

// The test for EOF is needed here because InLine and InFileName also accept EOF, and would
// otherwise never end the run.
std::string TslLexer::TakeWhile(bool (*fits)(int), size_t most) {
  std::string run;
  while (run.size() < most && Peek() != EOF && fits(Peek())) run += char(Take());
  return run;
}

// The token and its node carry the line where the scan now stands, which for a string over several
// lines is its last. Any code other than the three value codes becomes a KeywordThing, single
// characters included.
TslToken TslLexer::Make(int code, std::string text, double number) const {
  TslPtr node = code == TOK_IDENT    ? new IdentThing(interp_, text, line_)
                : code == TOK_STRING ? NewStringThing(interp_, text, line_)
                : code == TOK_NUMBER ? NewDoubleThing(interp_, number, line_)
                                     : TslPtr(new KeywordThing(interp_, code, line_));
  return {std::move(node), std::move(text), line_};
}

TslToken TslLexer::NextToken() {
  // The exchange clears the flag, so only the first token is read this way.
  if (std::exchange(startsWithText_, false)) return ScanTextBlock();
  while (true) {
    TakeWhile(IsBlank);
    // Remembered after the blanks and before the token, so that Error points at the token's start
    // even when the scan has moved on.
    tokenLine_ = line_;
    tokenColumn_ = column_;
    const int c = Peek();
    if (c == EOF) {
      // The outermost source is never popped, so Peek has a source to read and later calls give
      // the end again.
      if (sources_.size() == 1) return Make(TOK_END_OF_INPUT);
      sources_.pop_back();
      // Reading goes on right after the INCLUDE, still on the line that held it.
      SwitchSource(sources_.back().suspendedLine);
    } else if (c == '/' && Peek(1) == '/') {
      TakeWhile(InLine);
    } else if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) {
      return ScanNumber();
    } else if (IsLetter(c)) {
      const std::string name = TakeWhile(InName, kLongestName);
      // A name longer than the limit is cut, and its remainder starts the next token.
      if (name != "INCLUDE") return Make(TslCodeOf(name) ? TslCodeOf(name) : TOK_IDENT, name);
      Include();
      // After an error the input is made to end here, whether this INCLUDE or something earlier
      // caused it.
      if (interp_.errorCount) return Make(TOK_END_OF_INPUT);
    } else {
      Take();
      if (c == '"') return ScanString();
      if (c == ']' && TakeIf('@')) return ScanTextBlock();
      const std::string pair{char(c), char(Peek())};
      // The second character is taken only if the pair is an operator: "+=" becomes one token,
      // while "+a" gives '+' and leaves the a. A single byte's code is at most 255, below the
      // first named code.
      return TslCodeOf(pair) && Take() ? Make(TslCodeOf(pair), pair) : Make(c, {char(c)});
    }
  }
}

// The run may hold several dots, and atof stops at the second: "1.2.3" is one token with the value
// 1.2.
TslToken TslLexer::ScanNumber() {
  std::string text = TakeWhile(InNumber, kLongestNumber);
  if (text == "0" && (TakeIf('x') || TakeIf('X'))) {
    const std::string digits = TakeWhile(IsHex, kLongestNumber - 2);
    // The value wraps to 32 signed bits, so 0xFFFFFFFF is -1. Without digits after the x it is 0.
    return Make(TOK_NUMBER, {}, int32_t(std::strtoull(digits.c_str(), nullptr, 16)));
  }
  if (text.size() < kLongestNumber && (TakeIf('e') || TakeIf('E'))) {
    text += 'e';
    if (text.size() < kLongestNumber && (Peek() == '+' || Peek() == '-')) text += char(Take());
    // The text is at most at the limit here, since each character was added only below it, so the
    // subtraction can't wrap.
    text += TakeWhile(InNumber, kLongestNumber - text.size());
  }
  return Make(TOK_NUMBER, {}, std::atof(text.c_str()));
}

// The opening quote is already taken. Any recorded error also ends the loop, so after a newline in
// the string the rest of the script isn't swallowed.
TslToken TslLexer::ScanString() {
  std::string text;
  for (int c = Take(); c != '"' && c != EOF && !interp_.errorCount; c = Take()) {
    if (c == '\n') Error("Newline in string constant");
    if (c == '\\') {
      ScanEscape(text);
    } else {
      text += char(c);
    }
  }
  // A string ends at its first NUL byte, as an escape such as \000 may make one.
  text.resize(std::min(text.size(), text.find('\0')));
  return Make(TOK_STRING, std::move(text));
}

// Appends what the escape stands for; the backslash is already taken.
void TslLexer::ScanEscape(std::string& text) {
  const int c = Take();
  switch (c) {
    case EOF: break;
    case 'n': text += '\n'; break;
    case 'r': text += '\r'; break;
    case 't': text += '\t'; break;
    case '"':
    case '\\':
    // A backslash before a line end keeps the newline in the string without the error that a bare
    // one gives, as this Take bypasses the check in ScanString.
    case '\n': text += char(c); break;
    case '0': {
      // The octal digits are read as a number is scanned, after any blanks; without a digit the blanks stay in the
      // text after the 0.
      size_t blanks = 0;
      while (Peek(blanks) == ' ' || Peek(blanks) == '\t' || Peek(blanks) == '\n' || Peek(blanks) == '\r') ++blanks;
      if (!IsOctal(Peek(blanks))) {
        text += '0';
        break;
      }
      for (; blanks > 0; --blanks) Take();
      // Up to three digits follow the 0: \0101 reads 101, which is 65, or 'A'. Values above 255
      // keep only their low byte.
      text += char(std::stoi(TakeWhile(IsOctal, 3), nullptr, 8));
      break;
    }
    case 'x': {
      const std::string digits = TakeWhile(IsHex, 2);
      text += char(digits.empty() ? c : std::stoi(digits, nullptr, 16));
      break;
    }
    case 'u':
    case 'U': {
      const std::string digits = TakeWhile(IsHex, c == 'u' ? 4 : 8);
      // Eight hexadecimal digits fit even a 32-bit unsigned long, so stoul can't throw for range.
      if (const unsigned long code = digits.empty() ? c : std::stoul(digits, nullptr, 16); code <= 0x10FFFF) {
        text += EncodeUtf8(char32_t(code));
      } else {
        Error("bad backslash unicode construct");
        text += char(127);
      }
      break;
    }
    default: Error("bad backslash construct"); text += char(c);
  }
}

// Everything up to "@[" is kept as it stands, newlines and backslashes included; an '@' without
// the bracket is text. The end of the current source closes the block too.
TslToken TslLexer::ScanTextBlock() {
  std::string text;
  for (int c = Take(); c != EOF && !(c == '@' && TakeIf('[')); c = Take()) text += char(c);
  return Make(TOK_STRING, std::move(text));
}

void TslLexer::Include() {
  const bool opened = TakeIf('(') && TakeIf('"');
  const std::string name = opened ? TakeWhile(InFileName) : "";
  if (!opened || !TakeIf('"') || !TakeIf(')')) return Error(R"(INCLUDE must be followed by ( \"filename\" ))");

  const std::string path = ResolveIncludePath(interp_.scene, name, sources_.back().path);
  std::optional<std::string> text = ReadWholeFile(path);
  // Without a scene, a file that can't be read is skipped silently and the script goes on after
  // the INCLUDE.
  if (!text) return interp_.scene ? Error("Can't open INCLUDE file") : void();
  // With 22 sources open, the first script and 21 nested files, the next INCLUDE is refused. This
  // is what stops a file that includes itself.
  if (sources_.size() > kMostSuspendedFiles) return Error("INCLUDE stack too deep, loop likely");
  // Saved before the push, while back() is still the file that holds the INCLUDE. `line_` is the
  // running count, so it is first turned into that file's own line.
  sources_.back().suspendedLine = interp_.DecodeSourceLine(line_).line;
  sources_.push_back({std::move(*text), path});
  SwitchSource(1);
}

void TslLexer::SwitchSource(int localLine) {
  column_ = 1;
  interp_.MapSource(++line_, localLine, sources_.back().path);
}
