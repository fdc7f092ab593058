#include "programs/lumessa/engine/timers.h"

#include <cstdio>

#include "programs/lumessa/engine/dates.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

AtomList FieldPattern(RCLWorld& world, std::string_view field, int n) {
  return {world.Wk(WK::the), world.Intern(field, WK::Word), world.Wk(WK::of), world.Intern("timer", WK::Word),
          NumberAtom(world, n)};
}

Rule* FieldRule(RCLWorld& world, std::string_view field, int n) {
  const AtomRef number = NumberAtom(world, n);  // held while the probe takes and drops references
  const Rule query(nullptr, FieldPattern(world, field, n), nullptr);
  return world.ruleBase->FindMatch(query);
}

void AddFieldRule(RCLWorld& world, const char* field, const char* nonterminal, int n, ValuePtr value) {
  Rule* rule =
      NewRule(world, NonterminalAtom(world, nonterminal), FieldPattern(world, field, n), world.Wk(WK::LLgetval));
  if (rule) rule->auxdata = std::move(value);
}

}  // namespace

bool Repetition::Advances() const { return count >= 1 && ReadIntervalUnit(unit) != IntervalUnit::None; }

Repetition ReadRepetition(std::string_view text) {
  const std::string copy(text);
  Repetition repetition;
  char unit[13] = {};
  int count = 0;
  if (std::sscanf(copy.c_str(), "%d %12s", &count, unit) == 2) {
    repetition.count = count;
  } else if (std::sscanf(copy.c_str(), "%12s", unit) == 1) {
    repetition.count = 1;
  } else {
    repetition.count = 0;
  }
  repetition.unit = unit;
  return repetition;
}

std::vector<int> TimerNumbers(RCLWorld& world) {
  std::vector<int> numbers;
  const AtomList prefix{world.Wk(WK::the), world.Intern("time", WK::Word), world.Wk(WK::of),
                        world.Intern("timer", WK::Word)};
  RuleAtom* datetime = NonterminalAtom(world, "datetime");
  for (int i = world.ruleBase->FirstByPattern(prefix); i >= 0; ++i) {
    Rule* rule = world.ruleBase->ByPatternAt(i);
    if (!rule || rule->pattern.Count() < 4) break;
    bool same = true;
    for (int k = 0; k < 4; ++k) same = same && rule->pattern[k] == prefix[k];
    if (!same) break;
    if (rule->pattern.Count() == 5 && rule->proc.get() == world.Wk(WK::LLgetval) && rule->nonterm.get() == datetime &&
        rule->pattern[4]->In(world.Wk(WK::Number)))
      numbers.push_back(int(rule->pattern[4]->number));
  }
  return numbers;
}

RuleAtom* CreateTimer(RCLWorld& world, RuleAtom* start, RuleAtom* repetition, ValuePtr action) {
  // The timers are walked in the rule base itself, not through the "all timers" rule: without that rule a new timer
  // would be numbered 1 every time and filed over a live one.
  int highest = 0;
  for (int n : TimerNumbers(world)) highest = std::max(highest, n);
  const int n = highest + 1;
  const AtomRef number = NumberAtom(world, n);
  AddFieldRule(world, "time", "datetime", n, RuleValue::Word(start));
  if (repetition) AddFieldRule(world, "repetition", "repetition", n, RuleValue::Word(repetition));
  AddFieldRule(world, "action", "action", n, std::move(action));
  return TimerAtom(world, n);
}

bool ForgetTimer(RCLWorld& world, int n) {
  Rule* time = FieldRule(world, "time", n);
  if (!time) return false;
  world.ruleBase->Delete(time);
  if (Rule* repetition = FieldRule(world, "repetition", n)) world.ruleBase->Delete(repetition);
  if (Rule* action = FieldRule(world, "action", n)) world.ruleBase->Delete(action);
  return true;
}

RuleValue* TimerField(RCLWorld& world, std::string_view field, Rule** found, int n) {
  Rule* rule = FieldRule(world, field, n);
  if (found) *found = rule;
  return rule ? rule->auxdata.get() : nullptr;
}

}  // namespace lumessa
