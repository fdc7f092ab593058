// The arithmetic of numeric fields: numbers, "@" for the field's value, parentheses and + - * / ^.
// A sign binds tighter than "^", and "^" associates to the left.
#pragma once

#include <string_view>

struct ExpressionResult {
  double value = 0;  // the current value after an error
  bool error = false;
  int sign = 0;  // +1 or -1 when the text ended in that sign: the value is then a relative change
};

/// `relativeMode` allows a trailing "+" or "-".
ExpressionResult EvaluateExpression(std::string_view text, double currentValue, bool relativeMode = false);
