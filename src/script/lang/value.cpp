/*
 * Implements the number, truth, text and native function values, the fallbacks of their base class
 * and the checks on call arguments. The value classes stay private here; other code makes them
 * through the New functions and DefineBuiltIns. Base conversions call Resolve first, so a syntax
 * node converts through its value. The fallback operations report a script error and still return
 * a result. An object that loses its last reference ends in Destroy, which bounds the depth of
 * nested deletions.
 */
#include "script/lang/value.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/strings.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "script/lang/syntax/lexer.h"

namespace {

class DoubleThing : public TslRef {
 public:
  DoubleThing(TslInterp& interp, double value, int line) : TslRef(interp, line), value_(value) {}
  const char* TypeName() const override { return "Double"; }
  TslKind ValueKind() const override { return KIND_NUMBER; }
  int TokenType() const override { return TOK_NUMBER; }
  double ToDouble() override { return value_; }
  /// Six significant digits, as a stream writes a number.
  std::string Description() override { return StringPrintf("Double %g", value_); }

 private:
  double value_;
};

class BooleanThing final : public DoubleThing {
 public:
  using DoubleThing::DoubleThing;
  const char* TypeName() const override { return "Boolean"; }
  std::optional<std::string> ToCString() override { return ToDouble() != 0 ? "true" : "false"; }
  std::string Description() override { return std::string("Boolean ") + (ToDouble() != 0 ? "true" : "false"); }
};

class StringThing final : public TslRef {
 public:
  StringThing(TslInterp& interp, std::string text, int line) : TslRef(interp, line), text_(std::move(text)) {
    // Cuts at the first NUL so that size() agrees with what atof sees: "ab\0cd" is kept as "ab".
    text_.resize(std::strlen(text_.c_str()));
  }
  const char* TypeName() const override { return "String"; }
  TslKind ValueKind() const override { return KIND_STRING; }
  int TokenType() const override { return TOK_STRING; }
  std::optional<std::string> ToCString() override { return text_; }
  /// The number the text starts with, as the C library reads it: decimal, hexadecimal ("0x1A"), "inf" or "nan".
  double ToDouble() override { return std::atof(text_.c_str()); }
  /// A long text is given by its length.
  std::string Description() override {
    constexpr size_t kShown = 32;
    return text_.size() < kShown ? "String(" + text_ + ")" : "String(" + std::to_string(text_.size()) + " char)";
  }

 private:
  std::string text_;
};

class BuiltInThing final : public TslRef {
 public:
  BuiltInThing(TslInterp& interp, const TslBuiltIn& entry) : TslRef(interp), entry_(entry) {}
  const char* TypeName() const override { return entry_.typeName; }
  TslKind ValueKind() const override { return KIND_FUNCTION; }
  TslPtr FunEval(std::string_view, const TslCall& call) override { return entry_.run(call); }
  bool TakesUnevaluatedArgs() override { return entry_.takesUnevaluatedArgs; }
  std::string Description() override { return entry_.description ? entry_.description : TypeName(); }

 private:
  const TslBuiltIn& entry_;
};

// Null fails each listed letter, since Is gives false for an empty pointer. '?' has no case of its
// own and reaches the default, as any unlisted letter does.
bool FitsLetter(const TslPtr& value, char letter) {
  switch (letter) {
    case 'n': return value.Is(KIND_NUMBER);
    case 's': return value.Is(KIND_STRING);
    case 'p': return value.Is(KIND_POINT);
    case 'v': return value.Is(KIND_VECTOR);
    case 't': return value.Is(KIND_TRANSFORM);
    case 'l': return value.Is(KIND_LIST);
    case 'o': return value.Is(KIND_OBJECT);
    case 'f': return value.Is(KIND_FUNCTION);
    case 'a': return bool(value);
    default: return true;
  }
}

}  // namespace

TslRef::TslRef(TslInterp& owner, int sourceLine) : interp(owner), line(sourceLine) {}

TslRef::~TslRef() = default;

// Lists can be nested deeper than the stack could follow, so objects beyond a modest depth wait their turn.
void TslRef::Destroy() {
  constexpr int kDeepest = 200;
  static thread_local int depth = 0;
  static thread_local std::vector<TslRef*>* waiting = nullptr;
  // Already 200 deletions deep: the object, whose count is zero, is only queued, and the outermost
  // call deletes it once the stack has unwound.
  if (depth >= kDeepest) {
    if (!waiting) waiting = new std::vector<TslRef*>;
    waiting->push_back(this);
    return;
  }
  ++depth;
  // From here on only the statics may be used, since the object is gone. Its members' destructors
  // may come back into Destroy.
  delete this;
  // Only the outermost call drains the queue. In a chain of 1000 lists, 200 go by recursion and
  // number 201 waits here; deleting it starts the next stretch, which may queue more. depth stays
  // 1 meanwhile, so nested calls don't drain.
  if (depth == 1 && waiting) {
    while (!waiting->empty()) {
      TslRef* next = waiting->back();
      waiting->pop_back();
      delete next;
    }
    delete std::exchange(waiting, nullptr);
  }
  --depth;
}

std::nullptr_t TslRef::Error(std::string_view message) const { return interp.RunTimeError(message, line); }

std::optional<std::string> TslRef::ToCString() {
  // Resolve may return this as a counted reference, so a TslPtr must already hold the object;
  // otherwise it would be deleted when value goes.
  const TslPtr value = Resolve();
  if (!value) return std::nullopt;
  const TslKind kind = value->ValueKind();
  // The test against this prevents endless recursion: a string type without its own override would
  // call itself here.
  if (kind == KIND_STRING && value.Get() != this) return value->ToCString();
  if (kind == KIND_NUMBER) {
    // Ten significant digits: 0.1 + 0.2 gives "0.3" and 10000000000 gives "1e+10". The longest
    // forms, such as "-1.234567891e-308", take 17 characters and fit the buffer.
    char text[32];
    return std::string(text,
                       std::to_chars(text, std::end(text), value->ToDouble(), std::chars_format::general, 10).ptr);
  }
  Error("can not convert to string");
  return std::nullopt;
}

double TslRef::ToDouble() {
  const TslPtr value = Resolve();
  if (!value) return 0;
  const TslKind kind = value->ValueKind();
  if ((kind == KIND_NUMBER || kind == KIND_STRING) && value.Get() != this) return value->ToDouble();
  Error("can not convert to double");
  return 0;
}

void TslRef::Dump(std::FILE* file, int depth) {
  std::fprintf(file, "%*s%s [%p]\n", depth * 3, "", Description().c_str(), static_cast<void*>(this));
  // Only the script's own lists hold their elements; a scene list would make each one, or refuse.
  std::vector<TslPtr> below;
  if (auto* list = dynamic_cast<KeyedList*>(this)) {
    for (int i = 0; i < list->Count(); ++i) below.push_back(list->Item(i));
  } else {
    below = ChildNodes();
  }
  for (const TslPtr& element : below) {
    if (element) {
      element->Dump(file, depth + 1);
    } else {
      std::fprintf(file, "%*s%s\n", (depth + 1) * 3, "", "(null)");
    }
  }
}

double TslRef::Compare(TslRef&) {
  Error("bad comparison");
  return 999;
}

TslPtr TslRef::GetAttribute(std::string_view, int atLine) {
  return interp.RunTimeError("Not an object with attributes, or unknown attribute", atLine);
}

bool TslRef::SetAttribute(std::string_view, const TslPtr&, TslRef&) {
  Error("Can't change attribute, or unknown attribute");
  return false;
}

int TslRef::ElementCount() {
  Error("Not an object list");
  return 0;
}

TslPtr TslRef::Element(int, int atLine) { return interp.RunTimeError("Not an object list", atLine); }

bool TslRef::SetElement(int, const TslPtr&, TslRef&) {
  Error("Can't change object list's element");
  return false;
}

TslPtr TslRef::LookupKey(std::string_view, int atLine) {
  return interp.RunTimeError("Not a set-associative list", atLine);
}

bool TslRef::SetKey(std::string_view, const TslPtr&, TslRef&) {
  Error("Can't change set-associative list element");
  return false;
}

TslPtr TslRef::NewElement() { return Error("Operator new not supported for this object"); }

TslPtr TslRef::FunEval(std::string_view, const TslCall& call) { return call.NoSuchMember(); }

// 2.5 gives 2 and 3.5 gives 4. 2147483647.5 first rounds to 2147483648 and so ends as INT_MIN.
int TslInteger(double number) { return TslTruncate(std::rint(number)); }

// The bounds let in fractions that truncate into range: 2147483647.9 gives 2147483647. NaN fails
// both comparisons. The test must come before the cast, which is undefined for a double out of
// range.
int TslTruncate(double number) { return number > INT_MIN - 1.0 && number < INT_MAX + 1.0 ? int(number) : INT_MIN; }

TslPtr NewDoubleThing(TslInterp& interp, double value, int line) { return new DoubleThing(interp, value, line); }

TslPtr NewBooleanThing(TslInterp& interp, int truth, int line) { return new BooleanThing(interp, truth, line); }

TslPtr NewStringThing(TslInterp& interp, std::string text, int line) {
  if (text.size() > kTslTextCeiling) [[unlikely]]
    return interp.OutOfMemory("a text of " + std::to_string(text.size()) + " bytes", line);
  return new StringThing(interp, std::move(text), line);
}

const TslPtr& TslCall::operator[](int i) const {
  // A shared empty pointer, so that an index out of range can still give back a reference.
  static const TslPtr kNull;
  return i >= 0 && i < Count() ? args[i] : kNull;
}

// With "n|s", one number matches, because s finds no argument left after the bar. Two numbers fail
// at s, and a third argument fails the final count.
bool TslCall::Matches(std::string_view signature) const {
  int next = 0;
  bool optional = false;
  for (const char letter : signature) {
    if (letter == '|') {
      optional = true;
    } else if (next == Count()) {
      return optional;
    } else if (!FitsLetter(args[next++], letter)) {
      return false;
    }
  }
  return next == Count();
}

std::nullptr_t TslCall::Error(std::string_view message) const { return interp.RunTimeError(message, line); }

void DefineBuiltIns(TslInterp& interp, std::span<const TslBuiltIn> table) {
  for (const TslBuiltIn& entry : table) interp.DefineGlobal(entry.name, new BuiltInThing(interp, entry));
}
