#include "core/base/expression.h"

#include <cmath>

#include "core/base/strings.h"
#include "core/base/text_cursor.h"

using namespace text_cursor;

namespace {

constexpr int kDeepestNesting = 200;

class ExprEval {
 public:
  ExprEval(std::string_view text, double currentValue, bool relativeMode)
      : cursor_(text), currentValue_(currentValue), relativeMode_(relativeMode) {}

  ExpressionResult Evaluate() {
    const double value = AddTerms();
    if (!AtEnd()) failed_ = true;
    return {failed_ ? currentValue_ : value, failed_, failed_ ? 0 : sign_};
  }

 private:
  bool Next(std::string_view token) {
    TakeWhile(cursor_, " \t");
    return !failed_ && Accept(cursor_, token);
  }

  bool AtEnd() {
    TakeWhile(cursor_, " \t");
    return cursor_.empty() || cursor_.front() == ')';
  }

  double Fail() {
    failed_ = true;
    return 0;
  }

  double Primary() {
    if (Next("(")) {
      if (++depth_ > kDeepestNesting) return Fail();
      const double value = AddTerms();
      --depth_;
      return Next(")") ? value : Fail();
    }
    const double sign = Next("+") || !Next("-") ? 1 : -1;
    if (Next("@")) return sign * currentValue_;
    const std::string_view start = cursor_;
    return TakeDecimal(cursor_) == NumberScan::Ok ? sign * *ParseDouble(TakenSince(start, cursor_)) : Fail();
  }

  double Power() {
    double value = Primary();
    while (Next("^")) {
      value = std::pow(value, Primary());
      if (!std::isfinite(value)) return Fail();
    }
    return value;
  }

  double MulTerms() {
    double value = Power();
    for (;;) {
      if (Next("*")) {
        value *= Power();
      } else if (Next("/")) {
        const double divisor = Power();
        value = divisor == 0 ? Fail() : value / divisor;
      } else {
        return value;
      }
    }
  }

  double AddTerms() {
    double value = MulTerms();
    for (int sign; (sign = Next("+") ? 1 : Next("-") ? -1 : 0) != 0;) {
      if (relativeMode_ && AtEnd()) {
        sign_ = sign;
      } else {
        value += sign * MulTerms();
      }
    }
    return value;
  }

  std::string_view cursor_;
  const double currentValue_;
  const bool relativeMode_;
  bool failed_ = false;
  int sign_ = 0;
  int depth_ = 0;
};

}  // namespace

ExpressionResult EvaluateExpression(std::string_view text, double currentValue, bool relativeMode) {
  return ExprEval(text, currentValue, relativeMode).Evaluate();
}
