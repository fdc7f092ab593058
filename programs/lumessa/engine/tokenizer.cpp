#include "programs/lumessa/engine/tokenizer.h"

#include <array>
#include <cstdlib>

#include "core/base/utf8.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

enum class CharClass : uint8_t { Blank, Digit, Letter, Other };

CharClass ClassOf(int32_t c) {
  static const std::array<CharClass, 512> table = [] {
    std::array<CharClass, 512> t{};
    for (int i = 0; i < 512; ++i) {
      CharClass k = CharClass::Other;
      if (i <= 0x20 || i == 0xA0)
        k = CharClass::Blank;
      else if (i >= '0' && i <= '9')
        k = CharClass::Digit;
      else if ((i >= 'A' && i <= 'Z') || (i >= 'a' && i <= 'z') || i == '_' || i == 0xB5 ||
               (i >= 0xC0 && i <= 0xFF && i != 0xD7 && i != 0xF7) || i == 0x152 || i == 0x153 || i == 0x160 ||
               i == 0x178 || i == 0x17D || i == 0x17E || i == 0x192)
        k = CharClass::Letter;
      t[i] = k;
    }
    return t;
  }();
  if (c < 0) return CharClass::Letter;
  return c < 512 ? table[c] : CharClass::Letter;
}

enum class State {
  Between,
  Zero,
  Integer,
  Fraction,
  ExponentStart,
  ExponentSign,
  ExponentDigits,
  Word,
  String,
  Hex,
  Slash,
  Comment
};
enum class Emit { Word, String, Integer, Decimal, Hex };

class Tokenizer {
 public:
  Tokenizer(RCLWorld& world, AtomList& tokens) : world_(world), tokens_(tokens) {}

  void Run(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
      int length = 1;
      int32_t c = DecodeUtf8(text.substr(at), &length);
      if (c < 0) {
        c = kEscapedByteBase + uint8_t(text[at]);
        length = 1;
      }
      if (Step(c)) at += length;
    }
    // One more step with code 0, a blank, finishes a pending token; what it leaves is read again in Between.
    // A NUL inside the text is a character of its own: only this step ends an open string unemitted.
    atEnd_ = true;
    for (int i = 0; i < 3 && !Step(0); ++i) {
    }
  }

 private:
  /// Handles one character; false when it is to be read again.
  bool Step(int32_t c) {
    const CharClass k = ClassOf(c);
    const bool digit = k == CharClass::Digit;
    switch (state_) {
      case State::Between:
        if (c == '0') return Take(c, State::Zero);
        if (digit) return Take(c, State::Integer);
        if (k == CharClass::Letter) return Take(c, State::Word);
        if (c == '`') {
          state_ = State::String;
          return true;
        }
        if (c == '/') return Take(c, State::Slash);
        if (k == CharClass::Blank) return true;
        Append(c);
        Finish(Emit::Word);
        return true;
      case State::Zero:
        if (c == 'x' || c == 'X') return Take(c, State::Hex);
        if (digit) return Take(c, State::Integer);
        if (c == '.') return Take(c, State::Fraction);
        if (c == 'e' || c == 'E') return Take(c, State::ExponentStart);
        return Finish(Emit::Integer);
      case State::Integer:
        if (digit) return Take(c, state_);
        if (c == '.') return Take(c, State::Fraction);
        if (c == 'e' || c == 'E') return Take(c, State::ExponentStart);
        return Finish(Emit::Integer);
      case State::Fraction:
        if (digit) return Take(c, state_);
        if (c == 'e' || c == 'E') return Take(c, State::ExponentStart);
        {
          const bool endsInPoint = buffer_.ends_with('.');
          Finish(Emit::Decimal);
          if (endsInPoint) {
            buffer_ = ".";
            Finish(Emit::Word);
          }
        }
        return false;
      case State::ExponentStart:
        if (c == '-' || c == '+') return Take(c, State::ExponentSign);
        if (digit) return Take(c, State::ExponentDigits);
        if (k == CharClass::Letter) return Take(c, State::Word);
        return Finish(Emit::Word);
      case State::ExponentSign:
        if (digit) return Take(c, State::ExponentDigits);
        return Finish(Emit::Word);
      case State::ExponentDigits:
        if (digit) return Take(c, state_);
        return Finish(Emit::Decimal);
      case State::Word:
        if (k == CharClass::Letter || digit) return Take(c, state_);
        return Finish(Emit::Word);
      case State::String:
        if (c == '`') {
          Finish(Emit::String);
          return true;
        }
        if (atEnd_) return true;  // an unterminated string yields nothing
        return Take(c, state_);
      case State::Hex:
        if (digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) return Take(c, state_);
        return Finish(Emit::Hex);
      case State::Slash:
        if (c == '/') {
          state_ = State::Comment;
          return true;
        }
        return Finish(Emit::Word);
      case State::Comment:
        if (c == '\n') {
          buffer_.clear();
          state_ = State::Between;
        }
        return true;
    }
    return true;
  }

  bool Take(int32_t c, State next) {
    Append(c);
    state_ = next;
    return true;
  }
  void Append(int32_t c) { buffer_ += EncodeUtf8(uint32_t(c)); }

  /// Emits the buffer and returns to Between; answers false so that the character is read again.
  bool Finish(Emit kind) {
    RuleAtom* atom = nullptr;
    switch (kind) {
      case Emit::Word: {
        std::string lower = buffer_;
        for (char& ch : lower)
          if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        atom = world_.Intern(lower, WK::Word);
        break;
      }
      case Emit::String: atom = world_.Intern(buffer_, WK::String); break;
      case Emit::Integer: atom = NumberAtom(world_, double(int32_t(std::strtoll(buffer_.c_str(), nullptr, 10)))); break;
      case Emit::Decimal: atom = NumberAtom(world_, std::strtod(buffer_.c_str(), nullptr)); break;
      case Emit::Hex:
        atom = NumberAtom(world_, double(int32_t(uint32_t(std::strtoull(buffer_.c_str() + 2, nullptr, 16)))));
        break;
    }
    tokens_.Append(atom);
    buffer_.clear();
    state_ = State::Between;
    return false;
  }

  RCLWorld& world_;
  AtomList& tokens_;
  std::string buffer_;
  State state_ = State::Between;
  bool atEnd_ = false;
};

}  // namespace

int TokenizeText(RCLWorld& world, std::string_view text, AtomList& tokens) {
  if (text.empty()) return tokens.Count();
  Tokenizer(world, tokens).Run(text);
  return tokens.Count();
}

}  // namespace lumessa
