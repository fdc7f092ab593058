// The steps of a procedure, named by step atoms ("step3", numbered from 1): a step by number, the current, previous
// and following steps, steps counted back or ahead, the last steps, all steps; saying a step; forgetting steps of the
// procedure open for editing, with the references of the others renumbered; and changing the step numbers that one
// step refers to.
//
// While a procedure runs, the world's step index is the index of the step being run, so the current step is number
// index + 1; while it is edited or recorded the index is the insertion point, and the steps before it are 1 to index.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/strings.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/procedures.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

constexpr const char* kNotInteger = "step number must be an integer";
constexpr const char* kNoProcedureText = "no procedure being run or open for editing";

ValuePtr Step(RCLWorld& w, int n) { return RuleValue::Word(StepAtom(w, n)); }

/// The number of an atom when it is a whole number within 32 bits.
bool Whole(const RuleAtom* atom, int& n) {
  const double x = atom ? atom->number : 0;
  if (std::nearbyint(x) != x || x < -2147483648.0 || x > 2147483647.0) return false;
  n = int(x);
  return true;
}

/// The procedure the step verbs work on: current and in a mode; null otherwise.
Rule* Procedure(RCLWorld& w) { return w.blockMode != kNoProcedure ? w.blockRule.get() : nullptr; }
int StepCount(const Rule& procedure) { return procedure.auxdata ? procedure.auxdata->Count() : 0; }

/// The step atoms from `first` to `last` that lie between 1 and the number of steps.
ValuePtr StepRange(RCLWorld& w, const Rule& procedure, int first, int last) {
  ValuePtr list = RuleValue::List();
  const int steps = StepCount(procedure);
  for (int n = std::max(first, 1); n <= std::min(last, steps); ++n) list->Push(Step(w, n));
  return list;
}

ValuePtr STEPnum(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  int n = 0;
  if (!Whole(ArgAtom(call, 2), n)) return RuleValue::Error(kNotInteger);
  return Step(w, n);
}

ValuePtr STEPsnum(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* atom = ArgAtom(call, 1);
  return RuleValue::Word(NumberAtom(w, atom ? atom->number : 0));
}

ValuePtr STEPnums(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  ValuePtr list = RuleValue::List();
  if (RuleValue* numbers = Arg(call, 2))
    for (const ValuePtr& element : numbers->children) {
      int n = 0;
      if (element && Whole(element->head.get(), n))
        list->Push(Step(w, n));
      else
        w.warnings.Add(kNotInteger);
    }
  return list;
}

ValuePtr STEPall(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  Rule* procedure = Procedure(w);
  if (!procedure) return RuleValue::Error(kNoProcedureText);
  return StepRange(w, *procedure, 1, StepCount(*procedure));
}

ValuePtr STEPpsteps(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Rule* procedure = Procedure(w);
  if (!procedure) return RuleValue::Error(kNoProcedureText);
  const int k = RoundToInt(ArgAtom(call, 2) ? ArgAtom(call, 2)->number : 0);
  if (k <= 0) return RuleValue::List();
  return StepRange(w, *procedure, w.blockStep - k + 1, w.blockStep);
}

ValuePtr STEPnsteps(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Rule* procedure = Procedure(w);
  if (!procedure) return RuleValue::Error(kNoProcedureText);
  const int k = RoundToInt(ArgAtom(call, 2) ? ArgAtom(call, 2)->number : 0);
  if (k <= 0) return RuleValue::List();
  return StepRange(w, *procedure, w.blockStep + 1, w.blockStep + k);
}

// The navigation verbs name steps without checking that they exist: the previous step at the first one is step 0.
ValuePtr STEPcurr(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!w.blockRule.get()) return RuleValue::Error(kNoProcedureText);
  return Step(w, w.blockStep + 1);
}
ValuePtr STEPprev(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!Procedure(w)) return RuleValue::Error(kNoProcedureText);
  return Step(w, w.blockStep);
}
ValuePtr STEPfoll(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!Procedure(w)) return RuleValue::Error(kNoProcedureText);
  return Step(w, w.blockStep + 2);
}
ValuePtr STEPback(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!Procedure(w)) return RuleValue::Error(kNoProcedureText);
  int k = 0;
  if (!Whole(ArgAtom(call, 1), k)) return RuleValue::Error(kNotInteger);
  return Step(w, w.blockStep - k + 1);
}
ValuePtr STEPahead(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!Procedure(w)) return RuleValue::Error(kNoProcedureText);
  int k = 0;
  if (!Whole(ArgAtom(call, 1), k)) return RuleValue::Error(kNotInteger);
  return Step(w, w.blockStep + k + 1);
}
/// The last step, or the one before it for the longer phrase.
ValuePtr STEPlast(Rule* rule, RuleValue&, ValuePtr*, RCLWorld& w) {
  Rule* procedure = Procedure(w);
  if (!procedure) return RuleValue::Error(kNoProcedureText);
  const int steps = StepCount(*procedure);
  return Step(w, rule && rule->pattern.Count() >= 4 ? steps - 1 : steps);
}
ValuePtr STEPplast(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Rule* procedure = Procedure(w);
  if (!procedure) return RuleValue::Error(kNoProcedureText);
  int n = 0;
  if (!Whole(ArgAtom(call, 1), n)) return RuleValue::Error(kNotInteger);
  return Step(w, StepCount(*procedure) - n + 1);
}

ValuePtr STEPsay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* atom = ArgAtom(call, 2);
  const std::string text = StringPrintf("step %d", int(atom ? std::trunc(atom->number) : 0));
  w.showList.Add(text);
  if (w.speechOn) w.sayList.Add(text);
  return nullptr;
}

/// Deletes the steps of the numbers given, each once; numbers out of range are complained of and skipped. The other
/// steps' references are renumbered, a reference to a deleted step going to the step that followed it.
ValuePtr STEPforget(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Rule* procedure = Procedure(w);
  if (!procedure) return RuleValue::Error(kNoProcedureText);
  ValuePtr steps = procedure->auxdata ? procedure->auxdata->Copy() : RuleValue::List();
  const int n = steps->Count();
  std::vector<int> deleted;
  RuleValue* given = Arg(call, 2);
  // One step, or a list of them.
  std::vector<const RuleValue*> numbers;
  if (given && given->type == ValueType::Word) numbers.push_back(given);
  if (given && given->type == ValueType::List)
    for (const ValuePtr& element : given->children) numbers.push_back(element.get());
  {
    for (const RuleValue* element : numbers) {
      const int number = RoundToInt(element && element->head ? element->head->number : 0);
      if (number <= 0 || number > n) {
        w.warnings.Add("out of range step to delete");
        continue;
      }
      deleted.push_back(number - 1);
    }
  }
  std::sort(deleted.begin(), deleted.end());
  deleted.erase(std::unique(deleted.begin(), deleted.end()), deleted.end());
  std::vector<int> map(static_cast<size_t>(n));
  for (int k = 0, kept = 0, d = 0; k < n; ++k) {
    map[size_t(k)] = kept;
    if (d < int(deleted.size()) && deleted[size_t(d)] == k)
      ++d;
    else
      ++kept;
  }
  for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) steps->RemoveChild(*it);
  for (const ValuePtr& step : steps->children) RenumberStepRefs(w, step.get(), map);
  if (w.blockStep >= 0 && w.blockStep < n) w.blockStep = map[size_t(w.blockStep)];
  procedure->auxdata = std::move(steps);
  return nullptr;
}

/// Changes the step references of one step: of the step named by the pattern's `_step`, else of the step at the
/// insertion point (editing) or the one recorded last (recording). With two numbers the references to the first
/// become the second; with one, the step's only reference becomes it.
ValuePtr STEPchg(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Rule* procedure = w.blockRule.get();
  if (!procedure) return RuleValue::Error("no procedure open for editing");
  if (w.blockMode < kEditingProcedure || w.blockMode > kRecordingNewProcedure)
    return RuleValue::Error("procedure is not open for editing");
  int step = w.blockMode == kEditingProcedure ? w.blockStep : w.blockStep - 1;
  std::vector<int> numberPositions, stepPositions;
  if (rule)
    for (int i = 0; i < rule->pattern.Count(); ++i) {
      if (rule->pattern[i] == w.Wk(WK::AnyNumber)) numberPositions.push_back(i + 1);
      if (rule->pattern[i] == NonterminalAtom(w, "step")) stepPositions.push_back(i + 1);
    }
  if (stepPositions.size() == 1) {
    RuleAtom* named = ArgAtom(call, stepPositions[0]);
    step = RoundToInt(named ? named->number : 0) - 1;
  }
  if (numberPositions.empty()) return RuleValue::Error("bad rule");
  auto number = [&](int position) {
    RuleAtom* atom = ArgAtom(call, position);
    return RoundToInt(atom ? atom->number : 0);
  };
  const std::optional<int> from =
      numberPositions.size() >= 2 ? std::optional<int>(number(numberPositions[0])) : std::nullopt;
  const int to = number(numberPositions[numberPositions.size() >= 2 ? 1 : 0]);
  ValuePtr steps = procedure->auxdata ? procedure->auxdata->Copy() : RuleValue::List();
  if (step < 0 || step >= steps->Count()) return RuleValue::Error("bad step number to change");
  const int count = ChangeStepRefs(w, steps->Child(step), from, to);
  if (count == 0) return RuleValue::Error("nothing to change");
  if (!from && count >= 2) return RuleValue::Error("more than one change");
  procedure->auxdata = std::move(steps);
  return nullptr;
}

constexpr ProcEntry kProcs[] = {
    {"STEPnum", STEPnum},       {"STEPsnum", STEPsnum},     {"STEPnums", STEPnums},     {"STEPall", STEPall},
    {"STEPpsteps", STEPpsteps}, {"STEPnsteps", STEPnsteps}, {"STEPcurr", STEPcurr},     {"STEPprev", STEPprev},
    {"STEPfoll", STEPfoll},     {"STEPback", STEPback},     {"STEPahead", STEPahead},   {"STEPlast", STEPlast},
    {"STEPplast", STEPplast},   {"STEPsay", STEPsay},       {"STEPforget", STEPforget}, {"STEPchg", STEPchg},
};

}  // namespace

ProcTopic StepProcs() { return {kProcs}; }

}  // namespace lumessa
