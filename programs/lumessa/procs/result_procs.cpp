// The results of earlier commands and steps: "result 7", "last result", "2 nd to last result", and a result taken as
// a value of the kind a phrase wants. The result of a command or step is the last value its scope holds: every value
// a rule produced while it ran, or, when it produced none, the last one it started with.
//
// While a procedure runs the results are those of its steps, numbered from 1 as the steps are ("result 2" is the
// result of step 2); "last result" is that of the step before the current one. Outside procedures they are those of
// the commands in the history.
#include <cmath>

#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

constexpr const char* kNoCommandResult = "no result available for that command";

bool Whole(const RuleAtom* atom, int& n) {
  const double x = atom ? atom->number : 0;
  if (std::nearbyint(x) != x || x < -2147483648.0 || x > 2147483647.0) return false;
  n = int(x);
  return true;
}

/// A copy of the last value of a scope, or null.
ValuePtr LastValue(const Resolver* scope) {
  if (!scope || scope->Entries().empty()) return nullptr;
  return RuleValue::Copy(scope->Entries().back().value.get());
}

ValuePtr RESgen(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const bool inProcedure = w.currentBlock != nullptr;
  // Step indexes count from 0, command numbers from 1.
  int at = inProcedure ? w.blockStep : w.sentenceNumber;
  RuleAtom* first = rule && rule->pattern.Count() > 0 ? rule->pattern[0] : nullptr;
  if (first && first->name == "last" && first->In(w.Wk(WK::Word))) {
    at -= 1;
  } else if (first == NonterminalAtom(w, "ordinal")) {
    int k = 0;
    if (!Whole(ArgAtom(call, 1), k)) return RuleValue::Error("result number must be an integer");
    at -= k;
  } else {
    int n = 0;
    if (!Whole(ArgAtom(call, 2), n)) return RuleValue::Error("result number must be an integer");
    at = inProcedure ? n - 1 : n;
  }
  if (inProcedure) {
    const BlockRecord& steps = *w.currentBlock;
    if (at < 0 || at >= steps.StepCount() || !steps.StepScope(at + 1))
      return RuleValue::Error("no results available for this step at all");
    ValuePtr value = LastValue(steps.StepScope(at + 1));
    return value ? std::move(value) : RuleValue::Error("no result available for that step");
  }
  for (const HistoryRecord& entry : w.history)
    if (entry.number == at) {
      ValuePtr value = LastValue(entry.resolver.get());
      return value ? std::move(value) : RuleValue::Error(kNoCommandResult);
    }
  return RuleValue::Error(kNoCommandResult);
}

/// Whether the atom's kind, or one of its parents, is `kind`.
bool HasKindInChain(RCLWorld& w, const RuleAtom* atom, RuleAtom* kind) {
  if (!atom || !atom->space) return false;
  for (RuleAtom* k : KindChain(w, NonterminalAtom(w, BareText(w, *atom->space))))
    if (k == kind) return true;
  return false;
}

ValuePtr Listed(const RuleValue& value) {
  ValuePtr list = RuleValue::List();
  list->Push(value.Copy());
  return list;
}

/// The retrieved value as the wanted kind: any value for `_metavalue`, a list for a plural kind (one value of the
/// element kind becomes a list of it), a single value of the kind or of one of its descendants otherwise.
ValuePtr RESchk(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* wanted = ArgCount(call) >= 2 ? (ArgAtom(call, 2) ? NonterminalAtom(w, ArgWord(call, 2)) : nullptr)
                                         : (rule ? rule->nonterm.get() : nullptr);
  RuleAtom* singular = wanted ? SingularOf(w, wanted) : nullptr;
  const RuleValue* value = Arg(call, ArgCount(call));
  if (!value) return RuleValue::Error(kNoCommandResult);
  if (value->type == ValueType::List && value->Count() == 1) {
    value = value->Child(0);
    if (!value) return RuleValue::Error("unexpected result type");
  }
  const bool anything = wanted == w.Wk(WK::ntMetavalue);
  switch (value->type) {
    case ValueType::Error: return RuleValue::Error("result was an error message");
    case ValueType::List: {
      if (anything) return value->Copy();
      if (!singular || singular == wanted) return RuleValue::Error("it wasn't a singular result");
      if (value->Count() > 0 && singular != w.Wk(WK::ntMetaobject))
        for (const ValuePtr& element : value->children)
          if (!element || !HasKindInChain(w, element->head.get(), singular))
            return RuleValue::Error("Can't convert a result to the desired type");
      return value->Copy();
    }
    case ValueType::Word: {
      if (anything) return value->Copy();
      RuleAtom* kind =
          value->head && value->head->space ? NonterminalAtom(w, BareText(w, *value->head->space)) : nullptr;
      if (wanted == w.Wk(WK::ntMetaobject))
        return MetaObjectForm(w, kind) ? value->Copy() : RuleValue::Error("result isn't a metaobject");
      if (wanted == w.Wk(WK::ntMetaobjects))
        return MetaObjectForm(w, kind) ? Listed(*value) : RuleValue::Error("result isn't a metaobject");
      for (RuleAtom* k : KindChain(w, kind))
        if (k == wanted) return value->Copy();
      if (singular && singular != wanted && IsKindOf(w, kind, singular)) return Listed(*value);
      return RuleValue::Error("Can't convert result to the desired type");
    }
    default: return RuleValue::Error("unexpected result type");
  }
}

constexpr ProcEntry kProcs[] = {
    {"RESgen", RESgen},
    {"RESchk", RESchk},
};

}  // namespace

ProcTopic ResultProcs() { return {kProcs}; }

}  // namespace lumessa
