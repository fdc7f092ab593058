// Rules name other rules in their stored XTrees. When rules are deleted, replaced or renumbered by a rebuild, such a
// tree can name rules that are no longer active; these operations find such references and repair a tree by writing
// it back into the words it was parsed from and parsing them again.
#pragma once

#include <set>
#include <vector>

#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

class Rule;

/// The places in the tree that name a rule that is not active.
int CountStaleReferences(RCLWorld& world, const RuleValue* tree);
/// Every active rule whose `auxdata` has stale references, in number order.
void CollectStaleRules(RCLWorld& world, std::vector<Rule*>& out);
/// Every other active rule whose `auxdata` names a rule of the doomed set.
void CollectDependentRules(RCLWorld& world, const std::set<Rule*>& doomed, std::set<Rule*>& out);
/// Parses the tree's words again ("internal reparse" and the tree in rule text) and evaluates them; false when they
/// don't parse, parse several ways or fail. `out` gets the new tree (possibly none).
bool ReparseExpression(RCLWorld& world, const RuleValue* tree, ValuePtr& out);

}  // namespace lumessa
