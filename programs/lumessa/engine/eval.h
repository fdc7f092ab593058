// The evaluator: runs an XTree by calling the procedures of the rules that matched, gives each rule result its kind
// and remembers it in the current resolver.
#pragma once

#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

/// The node is not changed; the result is new.
ValuePtr EvalXtree(const RuleValue* node, ValuePtr* subject, RCLWorld& world);
/// Kinds metaobject rules produce: 1 singular, 2 plural, 0 neither.
int MetaKindOf(RCLWorld& world, RuleAtom* kind);
/// A copy in which only the rule calls whose rule is marked `PreEvaluate` have been evaluated.
ValuePtr PreEvaluateXtree(const RuleValue* node, ValuePtr* subject, RCLWorld& world);

}  // namespace lumessa
