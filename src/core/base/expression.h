// The arithmetic of numeric fields: numbers, "@" for the field's value, parentheses and + - * / ^.
// A sign binds tighter than "^", and "^" associates to the left.
#pragma once

#include <string_view>

struct ExpressionResult {
  double value = 0;  // the current value after an error
  bool error = false;
  int sign = 0;  // +1 or -1 when the text ended in that sign: the value is then a relative change
};

/// What the steps of one evaluation share. The caller fills the first three fields.
struct ExpressionState {
  std::string_view cursor;    ///< What is left to read.
  double currentValue = 0;    ///< What "@" stands for, and the result of a failed evaluation.
  bool relativeMode = false;  ///< A trailing "+" or "-" ends the text.
  bool error = false;         ///< Set by the first step that fails, and never cleared.
  int sign = 0;               ///< +1 or -1 when relative mode ended the text with that sign.
};

/// Evaluates the expression at the cursor, which is left on what ended it: the end of the text or a ")".
double EvaluateExpression(ExpressionState& state);

/// The whole text. `relativeMode` allows a trailing "+" or "-".
ExpressionResult EvaluateExpression(std::string_view text, double currentValue, bool relativeMode = false);
