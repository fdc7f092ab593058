// The main program's things as the rules language sees them: meta-objects of kinds whose "all" rule lists them, and
// attributes read through their getter rules ("the value of K 's W").
#pragma once

#include <string_view>

#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

class Rule;

/// Comparison kinds of attribute tests, sorting and comparisons.
enum class CompareKind : int { Equal = 0, NotEqual = 1, Less = 2, LessOrEqual = 3, Greater = 4, GreaterOrEqual = 5 };

/// Evaluates the rule "all" + the kind word in a resolver of its own: a list of meta-objects, an error, or null.
ValuePtr AllOfKind(RCLWorld& world, std::string_view kindName, ValuePtr* subject);
/// The value of the attribute (the name atom of its `_metaattribute` rule) of a meta-object, through the newest getter
/// rule along the object's kind chain; null when the kind has no such getter.
ValuePtr MetaGetAttribute(RCLWorld& world, RuleAtom* object, RuleAtom* attribute);
/// "yes" or "no", or an error; `kind` is a `CompareKind` code.
ValuePtr CompareAtoms(RCLWorld& world, RuleAtom* x, RuleAtom* y, int kind);
/// The comparison kind that a rule's pattern words ask for ("greater", "over", "not", "or" ...), and the position of
/// its operand: the last pattern element that is `operand`. -1 for both greater and smaller, or no operand.
int ComparisonOfPattern(RCLWorld& world, const Rule& rule, RuleAtom* operand, int& position);
/// Compares the object's attribute with a value: "yes", "no", an error, or null when the object lacks the attribute.
ValuePtr MetaCompareAttribute(RCLWorld& world, RuleAtom* object, RuleAtom* attribute, RuleAtom* value, int kind);

}  // namespace lumessa
