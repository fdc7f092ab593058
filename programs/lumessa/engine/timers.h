// The timers of the rules language. A timer is up to three value rules of the rule base: "the time of timer N" (a
// datetime), "the repetition of timer N" (a count and a unit, only for repeating timers) and "the action of timer N"
// (the XTree run when it falls due). Being rules, timers are saved and loaded with the world like any other rule.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

class Rule;

/// A timer's repetition read from its text: "2 hours" is 2 and "hours", "day" alone is 1 and "day".
struct Repetition {
  int count = 1;
  std::string unit;
  /// Whether stepping by it moves a time forward: a count of at least 1 and a known unit.
  bool Advances() const;
};
Repetition ReadRepetition(std::string_view text);

/// The numbers of the timers that have a time rule, in the rule base's pattern order.
std::vector<int> TimerNumbers(RCLWorld& world);
/// Files the rules of a new timer, numbered one past the highest present; `repetition` may be null. Returns the timer
/// atom.
RuleAtom* CreateTimer(RCLWorld& world, RuleAtom* start, RuleAtom* repetition, ValuePtr action);
/// Removes timer n's rules; false when it has no time rule.
bool ForgetTimer(RCLWorld& world, int n);
/// The `auxdata` (not a copy) of a field ("time", "repetition" or "action") of timer n, or null; `found` receives the
/// rule when given.
RuleValue* TimerField(RCLWorld& world, std::string_view field, Rule** found, int n);

}  // namespace lumessa
