/*
 * Runs the operators of a script. Each node holds its operand nodes and a code, and Resolve
 * evaluates the operands, applies the code and returns the result. Plain arithmetic and compound
 * assignment share TwoOperands::Calculate, so both give the same results. The nodes keep no state
 * between runs, so the same tree can run repeatedly; changes to variables go through the target
 * node's Assign. Script mistakes are reported with Error, while a code outside the table ends in
 * UnknownOperator.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/os/assertion.h"
#include "script/lang/syntax/lexer.h"
#include "script/lang/syntax/nodes.h"

namespace {

constexpr char kCannotAssign[] = "Can't assign to this object";

// The parser makes only the codes of the operator table; any other is a fault of the program, not of the script.
[[noreturn]] void UnknownOperator() { AssertFailed("an operator code of the table"); }

bool OneOf(int code, std::initializer_list<int> codes) { return std::ranges::find(codes, code) != codes.end(); }

std::string CodeText(int code) { return std::string(1, char(code)); }

class TwoOperands : public SyntaxNode {
 public:
  TwoOperands(TslSite site, TslPtr left, int code, TslPtr right)
      : SyntaxNode(site.interp, site.line), left_(std::move(left)), right_(std::move(right)), code_(code) {}

  std::vector<TslPtr> ChildNodes() const override { return {left_, right_}; }

 protected:
  TslSite Site() const { return {interp, line}; }
  // Tests the operand nodes, not their values: a node that is present may still resolve to null,
  // which each Resolve has to handle itself.
  bool Missing() const { return !left_ || !right_; }
  TslPtr Number(double value) const { return NewDoubleThing(interp, value, line); }

  /// The two-operand operator, or the one that a compound assignment applies: both are named by the operator's
  /// character, or for the two-character ones by their token code.
  double Calculate(double a, double b) const {
    // These five work on doubles, so 7 / 2 is 3.5. The remaining operators first turn both sides
    // into integers.
    switch (code_) {
      case '+': return a + b;
      case '-': return a - b;
      case '*': return a * b;
      case '/': return a / b;
      case TOK_POW: return std::pow(a, b);
      default: return CalculateWhole(TslInteger(a), TslInteger(b));
    }
  }

  const TslPtr left_, right_;
  const int code_;

 private:
  int CalculateWhole(int a, int b) const {
    switch (code_) {
      case '%':
        if (b == 0) Error("Remainder of a division by zero");
        // A divisor of -1 is answered without dividing, because the remainder is 0 for every
        // number and the lowest int % -1 would overflow. A zero divisor is reported and then also
        // gives 0.
        return b == 0 || b == -1 ? 0 : a % b;
      case '&': return a & b;
      case '|': return a | b;
      case '^': return a ^ b;
      // The shift is done unsigned so that bits may leave at the top without overflow. Masking
      // keeps the count within 0 to 31: a shift by 33 is a shift by 1.
      case TOK_SHL: return int(uint32_t(a) << (b & 31));
      // The sign is kept: -8 >> 1 is -4.
      case TOK_SHR: return a >> (b & 31);
      default: UnknownOperator();
    }
  }
};

class BinryOpThing final : public TwoOperands {
 public:
  BinryOpThing(TslSite site, TslPtr left, int code, std::string text, TslPtr right)
      : TwoOperands(site, std::move(left), code, std::move(right)), text_(std::move(text)) {}

  const char* TypeName() const override { return "BinaryOp"; }
  std::string Description() override { return "Op. " + text_; }
  TslPtr Clone() override { return new BinryOpThing(Site(), CloneNode(left_), code_, text_, CloneNode(right_)); }

  TslPtr Resolve() override {
    if (Missing()) return Error("Bad BinryOp argument");
    const TslPtr left = left_->Resolve(), right = right_->Resolve();
    // The left value's kind alone decides: anything above a number handles the operator itself,
    // under the operator's text as function name. This comes before the null test, so FunEval may
    // be handed a null right side.
    if (left && left->ValueKind() > KIND_NUMBER) return left->FunEval(text_, {interp, {&right, 1}, line});
    if (!left || !right) return Error("Bad BinaryOp argument");
    // Taken in a statement of its own to fix the order, since the order in which call arguments
    // are evaluated is unspecified.
    const double a = left->ToDouble();
    return Number(Calculate(a, right->ToDouble()));
  }

 private:
  const std::string text_;
};

class CompareOpThing final : public TwoOperands {
 public:
  CompareOpThing(TslSite site, TslPtr left, int code, std::string text, TslPtr right)
      : TwoOperands(site, std::move(left), code, std::move(right)), text_(std::move(text)) {}

  const char* TypeName() const override { return "CompareOp"; }
  std::string Description() override { return "Op. " + text_; }
  TslPtr Clone() override { return new CompareOpThing(Site(), CloneNode(left_), code_, text_, CloneNode(right_)); }

  // Tries the pairings in order: two numbers by value, then text if either side is a string, then
  // two values of the same type by their own Compare. The order matters, as a number next to a
  // string has to be compared as text.
  TslPtr Resolve() override {
    if (Missing()) return Error("Bad CompareOp argument");
    const TslPtr left = left_->Resolve(), right = right_->Resolve();
    if (!left || !right) return Error("Bad CompareOp argument");
    if (left.Is(KIND_NUMBER) && right.Is(KIND_NUMBER)) return Judge(left->ToDouble(), right->ToDouble());
    if (left.Is(KIND_STRING) || right.Is(KIND_STRING)) {
      const std::optional<std::string> a = left->ToCString(), b = right->ToCString();
      // Strings compare byte by byte, so "10" < "9" holds. The sign of the result is judged
      // against 0, which lets one Judge serve numbers, strings and objects.
      return a && b ? Judge(a->compare(*b), 0) : Error("String comparison but one is null");
    }
    if (std::strcmp(left->TypeName(), right->TypeName()) == 0) return Judge(left->Compare(*right), 0);
    // Values of different types are simply unequal: == gives 0 and != gives 1. Ordering them is an
    // error.
    return code_ == TOK_EQ || code_ == TOK_NE ? Number(code_ == TOK_NE) : Error("Mismatched comparison operands");
  }

 private:
  // Gives 1 or 0. When a number is NaN, only != holds.
  TslPtr Judge(double a, double b) const {
    switch (code_) {
      case '<': return Number(a < b);
      case '>': return Number(a > b);
      case TOK_LE: return Number(a <= b);
      case TOK_GE: return Number(a >= b);
      case TOK_EQ: return Number(a == b);
      case TOK_NE: return Number(a != b);
      default: UnknownOperator();
    }
  }

  const std::string text_;
};

/// `||` has the code '|' and `&&` the code '&'.
class CondOpThing final : public TwoOperands {
 public:
  using TwoOperands::TwoOperands;

  const char* TypeName() const override { return "ConditionalOp"; }
  std::string Description() override { return "Condit " + CodeText(code_) + CodeText(code_); }
  TslPtr Clone() override { return new CondOpThing(Site(), CloneNode(left_), code_, CloneNode(right_)); }

  TslPtr Resolve() override {
    if (Missing()) {
      Error("Bad CondOp argument");
      // Unlike the other operators, this one still yields a number after the error.
      return Number(0);
    }
    if (!OneOf(code_, {'|', '&'})) UnknownOperator();
    const bool left = left_->ToDouble() != 0;
    // The left side settles the result when it is true for `||` or false for `&&`: 1 || x gives 1
    // and 0 && x gives 0, and x is not run. In the other two cases the result is the truth of the
    // right side.
    if (left == (code_ == '|')) return Number(left);
    // If the left side made the script stop, the right side must not run any more, and the result
    // is 0. The result is 1 or 0, never the operand's own value.
    return Number(!interp.Stopping() && right_->ToDouble() != 0);
  }
};

class ConcatThing final : public TwoOperands {
 public:
  ConcatThing(TslSite site, TslPtr left, TslPtr right) : TwoOperands(site, std::move(left), ' ', std::move(right)) {}

  const char* TypeName() const override { return "Concat"; }
  std::string Description() override { return "Concat"; }
  TslPtr Clone() override { return new ConcatThing(Site(), CloneNode(left_), CloneNode(right_)); }

  TslPtr Resolve() override {
    // A script that doubles a string in a loop should fail before the machine does.
    constexpr size_t kLongest = size_t(1) << 30;
    // The left side is turned into text before the right one runs. A missing side counts as empty
    // text, not as an error.
    std::string text = left_ ? left_->ToString() : "";
    const std::string tail = right_ ? right_->ToString() : "";
    // Checked before the append, so the oversized string is never built. The limit is 2^30 bytes
    // for both parts together.
    if (text.size() + tail.size() > kLongest) return Error("String too long");
    text += tail;
    return NewStringThing(interp, std::move(text), line);
  }
};

/// A plain assignment has the code ':', a compound one the character of the operator it applies.
class AssgnOpThing final : public TwoOperands {
 public:
  using TwoOperands::TwoOperands;

  const char* TypeName() const override { return "Assignment"; }
  std::string Description() override { return "Op. " + CodeText(code_) + "="; }
  TslPtr Clone() override { return new AssgnOpThing(Site(), CloneNode(left_), code_, CloneNode(right_)); }

  TslPtr Resolve() override {
    if (Missing()) return Error("Bad AssgnOp argument");
    const bool plain = code_ == ':';
    if (!plain && !OneOf(code_, {'+', '-', '*', '/', '&', '|', '^'})) UnknownOperator();
    // The old value is read before the right side runs. With x at 1, `x += f()` stores 3 if f
    // returns 2, even if f itself sets x to 10.
    const double old = plain ? 0 : left_->ToDouble();
    // A plain assignment passes the resolved value on as it is, null included. A compound one
    // always makes a number.
    TslPtr value = plain ? right_->Resolve() : Number(Calculate(old, right_->ToDouble()));
    if (!left_->Assign(value)) Error(kCannotAssign);
    // The value is also returned when the target refuses it, so an enclosing expression can go on
    // with it.
    return value;
  }
};

class OneOperand : public SyntaxNode {
 public:
  OneOperand(TslSite site, int code, TslPtr operand)
      : SyntaxNode(site.interp, site.line), operand_(std::move(operand)), code_(code) {}

  std::vector<TslPtr> ChildNodes() const override { return {operand_}; }

 protected:
  TslSite Site() const { return {interp, line}; }

  const TslPtr operand_;
  const int code_;
};

class UnryOpThing final : public OneOperand {
 public:
  using OneOperand::OneOperand;

  const char* TypeName() const override { return "UnaryOp"; }
  std::string Description() override { return "UOp. " + CodeText(code_); }
  TslPtr Clone() override { return new UnryOpThing(Site(), code_, CloneNode(operand_)); }

  TslPtr Resolve() override {
    if (!operand_) return Error("Bad UnryOp argument");
    // Checked before the operand runs, so a bad code is caught whatever the operand's value is.
    if (!OneOf(code_, {'!', '~', '-', '+'})) UnknownOperator();
    const TslPtr value = operand_->Resolve();
    if (!value) return Error("Bad UnryOp argument after Eval");
    if (const std::optional<Vector> vector = AsVector(value)) {
      if (code_ != '-') Error("Negate is the only unary operation on a vector");
      return NewVectorThing(interp, -*vector, line);
    }
    if (const std::optional<MvPoint> point = AsPoint(value)) {
      if (code_ != '-') Error("Negate is the only unary operation on a point");
      return NewPointThing(interp, -*point, line);
    }
    const double x = value->ToDouble();
    // `!` gives 1 or 0, and `~` flips the bits of the integer, so ~5 is -6. `+` gives the number
    // in a new value.
    return NewDoubleThing(interp, code_ == '!' ? x == 0 : code_ == '-' ? -x : code_ == '~' ? ~TslInteger(x) : x, line);
  }
};

/// Codes 0 and 1 are ++x and --x, 2 and 3 x++ and x--.
class IncrOpThing final : public OneOperand {
 public:
  IncrOpThing(TslSite site, int code, std::string text, TslPtr target)
      : OneOperand(site, code, std::move(target)), text_(std::move(text)) {}

  const char* TypeName() const override { return "IncrOp"; }
  std::string Description() override { return "IncrOp. " + text_; }
  TslPtr Clone() override { return new IncrOpThing(Site(), code_, text_, CloneNode(operand_)); }

  TslPtr Resolve() override {
    if (!operand_) return Error("Bad IncrOp argument");
    if (code_ < 0 || code_ > 3) UnknownOperator();
    const double old = operand_->ToDouble();
    // Even codes add and odd ones subtract. With x at 5, x++ (code 2) stores 6 and returns 5,
    // while --x (code 1) stores 4 and returns 4.
    const TslPtr changed = NewDoubleThing(interp, code_ % 2 == 0 ? old + 1 : old - 1, line);
    if (!operand_->Assign(changed)) Error(kCannotAssign);
    // The postfix forms return a separate value holding the old number; the prefix forms return
    // the very object that was given to Assign.
    return code_ >= 2 ? NewDoubleThing(interp, old, line) : changed;
  }

 private:
  const std::string text_;
};

// Keeps the two branches as the left and right operands, so Missing covers them and only the
// condition needs a test of its own. The code '?' is never calculated with.
class QuesComThing final : public TwoOperands {
 public:
  QuesComThing(TslSite site, TslPtr condition, TslPtr ifTrue, TslPtr ifFalse)
      : TwoOperands(site, std::move(ifTrue), '?', std::move(ifFalse)), condition_(std::move(condition)) {}

  std::vector<TslPtr> ChildNodes() const override { return {condition_, left_, right_}; }
  const char* TypeName() const override { return "QuesCom"; }
  std::string Description() override { return "QuesCom"; }
  TslPtr Clone() override {
    return new QuesComThing(Site(), CloneNode(condition_), CloneNode(left_), CloneNode(right_));
  }

  TslPtr Resolve() override {
    if (Missing() || !condition_) return Error("Bad QuesCom argument");
    const bool holds = condition_->ToDouble() != 0;
    // Only the chosen branch runs, and neither does if the condition made the script stop.
    return interp.Stopping() ? nullptr : (holds ? left_ : right_)->Resolve();
  }

 private:
  const TslPtr condition_;
};

}  // namespace

// The text must match the code: numbers are calculated by the code, but values that handle the
// operator themselves are given only the text.
TslPtr NewBinryOpThing(TslSite site, TslPtr left, int code, std::string text, TslPtr right) {
  return new BinryOpThing(site, left, code, std::move(text), right);
}

// Here the text serves only Description; the code alone decides the comparison.
TslPtr NewCompareOpThing(TslSite site, TslPtr left, int code, std::string text, TslPtr right) {
  return new CompareOpThing(site, left, code, std::move(text), right);
}

TslPtr NewCondOpThing(TslSite site, TslPtr left, int code, TslPtr right) {
  return new CondOpThing(site, left, code, right);
}

TslPtr NewUnryOpThing(TslSite site, int code, TslPtr operand) { return new UnryOpThing(site, code, operand); }

TslPtr NewConcatThing(TslSite site, TslPtr left, TslPtr right) { return new ConcatThing(site, left, right); }

TslPtr NewAssgnOpThing(TslSite site, TslPtr target, int code, TslPtr value) {
  return new AssgnOpThing(site, target, code, value);
}

// The code alone decides what runs, and the text only shows in Description, so a wrong pairing
// would run as the code says but be described as something else.
TslPtr NewIncrOpThing(TslSite site, int code, std::string text, TslPtr target) {
  return new IncrOpThing(site, code, std::move(text), target);
}

TslPtr NewQuesComThing(TslSite site, TslPtr condition, TslPtr ifTrue, TslPtr ifFalse) {
  return new QuesComThing(site, condition, ifTrue, ifFalse);
}
