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
    const double value = Expression();
    if (state_.error) state_.sign = 0;
    return state_.error ? state_.currentValue : value;
  }

 private:
  bool Next(std::string_view token) {
    TakeWhile(state_.cursor, " \t");
    return !state_.error && Accept(state_.cursor, token);
  }

  bool Peek(char c) {
    TakeWhile(state_.cursor, " \t");
    return !state_.error && !state_.cursor.empty() && state_.cursor.front() == c;
  }

  bool AtEnd() {
    TakeWhile(state_.cursor, " \t");
    return state_.cursor.empty() || state_.cursor.front() == ')';
  }

  double Fail() {
    state_.error = true;
    return 0;
  }

  // An expression up to the end of the text or a ")" (left unread). The loop, rather than one run of terms,
  // lets an evaluation go on after a dropped trailing sign: "5+*3" is 5 * 3.
  double Expression() {
    if (AtEnd()) return Fail();
    double value = RaisePowers(Primary());
    while (!state_.error && !AtEnd()) {
      if (Peek('+') || Peek('-')) {
        value = AddTerms(value);
      } else if (Peek('*') || Peek('/')) {
        value = MulTerms(value);
      } else if (Peek('^')) {
        value = RaisePowers(value);
      } else {
        return Fail();
      }
    }
    return value;
  }

  double Primary() {
    if (Next("(")) {
      if (depth_ >= kDeepestNesting) return Fail();
      ++depth_;
      const double value = Expression();
      --depth_;
      return Next(")") ? value : Fail();
    }
    const double sign = Next("+") || !Next("-") ? 1 : -1;
    if (Next("@")) return sign * state_.currentValue;
    const std::string_view start = state_.cursor;
    return TakeDecimal(state_.cursor) == NumberScan::Ok ? sign * *ParseDouble(TakenSince(start, state_.cursor))
                                                        : Fail();
  }

  double RaisePowers(double value) {
    while (Next("^")) {
      value = std::pow(value, Primary());
      if (!std::isfinite(value)) return Fail();
    }
    return value;
  }

  double MulTerms(double value) {
    for (;;) {
      if (Next("*")) {
        value *= RaisePowers(Primary());
      } else if (Next("/")) {
        const double divisor = RaisePowers(Primary());
        value = divisor == 0 ? Fail() : value / divisor;
      } else {
        return value;
      }
    }
  }

  double AddTerms(double value) {
    for (int sign; (sign = Next("+") ? 1 : Next("-") ? -1 : 0) != 0;) {
      const double operand = Primary();
      if (state_.error) {
        // In trailing-sign mode an operator without a readable operand only records the sign; the text goes on
        // where the operand failed.
        if (!state_.relativeMode) return value;
        state_.error = false;
        state_.sign = sign;
        return value;
      }
      value += sign * MulTerms(RaisePowers(operand));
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
