#include "core/base/expression.h"

#include <cmath>

#include "core/base/strings.h"
#include "core/base/text_cursor.h"

using namespace text_cursor;

namespace {

constexpr int kDeepestNesting = 200;

class ExprEval {
 public:
  explicit ExprEval(ExpressionState& state) : state_(state) {}

  double Evaluate() {
    const double value = AddTerms();
    if (!AtEnd()) state_.error = true;
    if (state_.error) state_.sign = 0;
    return state_.error ? state_.currentValue : value;
  }

 private:
  bool Next(std::string_view token) {
    TakeWhile(state_.cursor, " \t");
    return !state_.error && Accept(state_.cursor, token);
  }

  bool AtEnd() {
    TakeWhile(state_.cursor, " \t");
    return state_.cursor.empty() || state_.cursor.front() == ')';
  }

  double Fail() {
    state_.error = true;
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
    if (Next("@")) return sign * state_.currentValue;
    const std::string_view start = state_.cursor;
    return TakeDecimal(state_.cursor) == NumberScan::Ok ? sign * *ParseDouble(TakenSince(start, state_.cursor))
                                                        : Fail();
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
      if (state_.relativeMode && AtEnd()) {
        state_.sign = sign;
      } else {
        value += sign * MulTerms();
      }
    }
    return value;
  }

  ExpressionState& state_;
  int depth_ = 0;
};

}  // namespace

double EvaluateExpression(ExpressionState& state) { return ExprEval(state).Evaluate(); }

ExpressionResult EvaluateExpression(std::string_view text, double currentValue, bool relativeMode) {
  ExpressionState state{.cursor = text, .currentValue = currentValue, .relativeMode = relativeMode};
  const double value = EvaluateExpression(state);
  return {value, state.error, state.sign};
}
