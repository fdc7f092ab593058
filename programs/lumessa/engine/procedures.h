// Recorded procedures: a sentence of the user's own whose meaning is a list of recorded steps, run with the
// nonterminals of its pattern as parameters. The world's `blockRule`, `blockStep` and `blockMode` hold the procedure
// being run, edited or recorded, the step index or insertion point, and the mode.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

class Rule;

/// The modes of `RCLWorld::blockMode`.
enum ProcedureMode : int32_t {
  kNoProcedure = 0,
  kRunningProcedure = 1,
  kEditingProcedure = 2,
  kRecordingIntoProcedure = 3,
  kRecordingNewProcedure = 4,
};

/// A parameter of a run of a procedure or a meaning: the pattern's nonterminal, the value of the call's element at its
/// position (unevaluated, and evaluated at each use, where the rule is marked NoEval and the position), the binding
/// flags and whether the value's kind is a meta-object kind (a candidate for "it" and "them").
struct Parameter {
  RuleAtom* key;
  ValuePtr value;
  uint32_t flags;
  int metaObjectForm;
};
/// The parameters of the rule's pattern, evaluated in the caller's scope; an error of one is the answer.
ValuePtr GatherParameters(RCLWorld& world, const Rule& rule, RuleValue& call, ValuePtr* subject,
                          std::vector<Parameter>& parameters);
/// Binds them in the current scope, in pattern order.
void BindParameters(RCLWorld& world, std::vector<Parameter>& parameters);

/// Records one parsed sentence as a step at the insertion point, renumbering the references to later steps.
ValuePtr RecordStep(RCLWorld& world, const RuleValue* parse);
/// Rewrites the step references ("step N") in a value through a map of old step index to new index.
void RenumberStepRefs(RCLWorld& world, RuleValue* value, std::span<const int> indexMap);
/// Makes the step references to step `from` (to any step when it is empty) refer to step `to`; answers how many.
int ChangeStepRefs(RCLWorld& world, RuleValue* value, std::optional<int> from, int to);

}  // namespace lumessa
