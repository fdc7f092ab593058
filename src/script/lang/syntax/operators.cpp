#include <cmath>
#include <cstdint>
#include <cstring>

#include "script/lang/syntax/lexer.h"
#include "script/lang/syntax/nodes.h"

namespace {

constexpr char kCannotAssign[] = "Can't assign to this object";

class TwoOperands : public SyntaxNode {
 public:
  TwoOperands(TslSite site, TslPtr left, int code, TslPtr right)
      : SyntaxNode(site.interp, site.line), left_(std::move(left)), right_(std::move(right)), code_(code) {}

  std::vector<TslPtr> ChildNodes() const override { return {left_, right_}; }

 protected:
  TslPtr Number(double value) const { return NewDoubleThing(interp, value, line); }

  /// The two-operand operator, or the one that a compound assignment applies.
  double Calculate(double a, double b) const {
    switch (code_) {
      case '+':
      case TOK_ADD_ASSIGN: return a + b;
      case '-':
      case TOK_SUB_ASSIGN: return a - b;
      case '*':
      case TOK_MUL_ASSIGN: return a * b;
      case '/':
      case TOK_DIV_ASSIGN: return a / b;
      case TOK_POW: return std::pow(a, b);
      default: return CalculateWhole(TslInteger(a), TslInteger(b));
    }
  }

  const TslPtr left_, right_;
  const int code_;

 private:
  int CalculateWhole(int a, int b) const {
    switch (code_) {
      case '&':
      case TOK_AND_ASSIGN: return a & b;
      case '|':
      case TOK_OR_ASSIGN: return a | b;
      case '^':
      case TOK_XOR_ASSIGN: return a ^ b;
      case TOK_SHL: return int(uint32_t(a) << (b & 31));
      case TOK_SHR: return a >> (b & 31);
      default:
        if (b == 0) Error("Remainder of a division by zero");
        return b == 0 || b == -1 ? 0 : a % b;
    }
  }
};

class BinryOpThing final : public TwoOperands {
 public:
  BinryOpThing(TslSite site, TslPtr left, int code, std::string text, TslPtr right)
      : TwoOperands(site, std::move(left), code, std::move(right)), text_(std::move(text)) {}

  TslPtr Resolve() override {
    const TslPtr left = left_->Resolve(), right = right_->Resolve();
    if (left && left->ValueKind() > KIND_NUMBER) return left->FunEval(text_, {interp, {&right, 1}, line});
    if (!left || !right) return Error("Bad BinaryOp argument");
    const double a = left->ToDouble();
    return Number(Calculate(a, right->ToDouble()));
  }

 private:
  const std::string text_;
};

class CompareOpThing final : public TwoOperands {
 public:
  using TwoOperands::TwoOperands;

  TslPtr Resolve() override {
    const TslPtr left = left_->Resolve(), right = right_->Resolve();
    if (!left || !right) return Error("Bad CompareOp argument");
    if (left.Is(KIND_NUMBER) && right.Is(KIND_NUMBER)) return Judge(left->ToDouble(), right->ToDouble());
    if (left.Is(KIND_STRING) || right.Is(KIND_STRING)) {
      const std::optional<std::string> a = left->ToText(), b = right->ToText();
      return a && b ? Judge(a->compare(*b), 0) : Error("String comparison but one is null");
    }
    if (std::strcmp(left->TypeName(), right->TypeName()) == 0) return Judge(left->Compare(*right), 0);
    return code_ == TOK_EQ || code_ == TOK_NE ? Number(code_ == TOK_NE) : Error("Mismatched comparison operands");
  }

 private:
  TslPtr Judge(double a, double b) const {
    switch (code_) {
      case '<': return Number(a < b);
      case '>': return Number(a > b);
      case TOK_LE: return Number(a <= b);
      case TOK_GE: return Number(a >= b);
      case TOK_EQ: return Number(a == b);
      default: return Number(a != b);
    }
  }
};

class CondOpThing final : public TwoOperands {
 public:
  using TwoOperands::TwoOperands;

  TslPtr Resolve() override {
    const bool left = left_->ToDouble() != 0;
    if (left == (code_ == TOK_OROR)) return Number(left);
    return Number(!interp.Stopping() && right_->ToDouble() != 0);
  }
};

class ConcatThing final : public TwoOperands {
 public:
  using TwoOperands::TwoOperands;

  TslPtr Resolve() override {
    // A script that doubles a string in a loop should fail before the machine does.
    constexpr size_t kLongest = size_t(1) << 30;
    std::string text = left_->ToString();
    const std::string tail = right_->ToString();
    if (text.size() + tail.size() > kLongest) return Error("String too long");
    text += tail;
    return NewStringThing(interp, std::move(text), line);
  }
};

class AssgnOpThing final : public TwoOperands {
 public:
  using TwoOperands::TwoOperands;

  TslPtr Resolve() override {
    const double old = code_ == '=' ? 0 : left_->ToDouble();
    TslPtr value = code_ == '=' ? right_->Resolve() : Number(Calculate(old, right_->ToDouble()));
    if (!left_->Assign(value)) Error(kCannotAssign);
    return value;
  }
};

class OneOperand : public SyntaxNode {
 public:
  OneOperand(TslSite site, int code, TslPtr operand)
      : SyntaxNode(site.interp, site.line), operand_(std::move(operand)), code_(code) {}

  std::vector<TslPtr> ChildNodes() const override { return {operand_}; }

 protected:
  const TslPtr operand_;
  const int code_;
};

class UnryOpThing final : public OneOperand {
 public:
  using OneOperand::OneOperand;

  TslPtr Resolve() override {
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
    return NewDoubleThing(interp, code_ == '!' ? x == 0 : code_ == '-' ? -x : code_ == '~' ? ~TslInteger(x) : x, line);
  }
};

class IncrOpThing final : public OneOperand {
 public:
  IncrOpThing(TslSite site, TslPtr target, int code, bool postfix)
      : OneOperand(site, code, std::move(target)), postfix_(postfix) {}

  TslPtr Resolve() override {
    const double old = operand_->ToDouble();
    const TslPtr changed = NewDoubleThing(interp, code_ == TOK_INCR ? old + 1 : old - 1, line);
    if (!operand_->Assign(changed)) Error(kCannotAssign);
    return postfix_ ? NewDoubleThing(interp, old, line) : changed;
  }

 private:
  const bool postfix_;
};

class QuesComThing final : public TwoOperands {
 public:
  QuesComThing(TslSite site, TslPtr condition, TslPtr ifTrue, TslPtr ifFalse)
      : TwoOperands(site, std::move(ifTrue), '?', std::move(ifFalse)), condition_(std::move(condition)) {}

  std::vector<TslPtr> ChildNodes() const override { return {condition_, left_, right_}; }

  TslPtr Resolve() override {
    const bool holds = condition_->ToDouble() != 0;
    return interp.Stopping() ? nullptr : (holds ? left_ : right_)->Resolve();
  }

 private:
  const TslPtr condition_;
};

}  // namespace

TslPtr NewBinryOpThing(TslSite site, TslPtr left, int code, std::string text, TslPtr right) {
  return new BinryOpThing(site, left, code, std::move(text), right);
}

TslPtr NewCompareOpThing(TslSite site, TslPtr left, int code, TslPtr right) {
  return new CompareOpThing(site, left, code, right);
}

TslPtr NewCondOpThing(TslSite site, TslPtr left, int code, TslPtr right) {
  return new CondOpThing(site, left, code, right);
}

TslPtr NewUnryOpThing(TslSite site, int code, TslPtr operand) { return new UnryOpThing(site, code, operand); }

TslPtr NewConcatThing(TslSite site, TslPtr left, TslPtr right) { return new ConcatThing(site, left, ' ', right); }

TslPtr NewAssgnOpThing(TslSite site, TslPtr target, int code, TslPtr value) {
  return new AssgnOpThing(site, target, code, value);
}

TslPtr NewIncrOpThing(TslSite site, TslPtr target, int code, bool postfix) {
  return new IncrOpThing(site, target, code, postfix);
}

TslPtr NewQuesComThing(TslSite site, TslPtr condition, TslPtr ifTrue, TslPtr ifFalse) {
  return new QuesComThing(site, condition, ifTrue, ifFalse);
}
