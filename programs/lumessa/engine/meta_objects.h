// The main program's things as the rules language sees them: meta-objects of kinds whose "all" rule lists them, and
// attributes read through their getter rules ("the value of K 's W").
#pragma once

#include <string>
#include <string_view>

#include "programs/lumessa/engine/atoms.h"
#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

class Rule;

/// Comparison kinds of attribute tests, sorting and comparisons.
enum class CompareKind : int { Equal = 0, NotEqual = 1, Less = 2, LessOrEqual = 3, Greater = 4, GreaterOrEqual = 5 };

/// The kind nonterminal of a meta-object or value: the nonterminal of its kind atom's bare name; null without one.
RuleAtom* KindOfAtom(RCLWorld& world, const RuleAtom* atom);
/// The `_metaattribute` rule an attribute atom names, or null.
Rule* AttributeNameRule(RCLWorld& world, RuleAtom* attribute);
/// The getter pattern "the value of K 's" followed by the attribute's words.
AtomList GetterPattern(RCLWorld& world, RuleAtom* kind, const AtomList& words);
/// The unit pattern "the unit for K 's" followed by the attribute's words.
AtomList UnitPattern(RCLWorld& world, RuleAtom* kind, const AtomList& words);
/// The unit declared for the attribute along the kind's chain ("pixels"); empty when none is declared.
std::string AttributeUnit(RCLWorld& world, RuleAtom* kind, RuleAtom* attribute);
/// The rule that made an "@ambiguous" atom (the atom is named after it), or null.
Rule* RuleOfAmbiguous(RCLWorld& world, RuleAtom* ambiguous);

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
/// An ambiguous value word is first resolved against the attribute.
ValuePtr MetaCompareAttribute(RCLWorld& world, RuleAtom* object, RuleAtom* attribute, RuleAtom* value, int kind);

// Setting attributes. A value's type chain starts at the nonterminal of its kind atom's bare name ("_number" for a
// number) and goes on through the parent facts, like a kind chain.
/// Runs the setter rule "set K 's W to E" found along the object's kind chain (most specific first) and, for each K,
/// the value's type chain ending in `_metavalue`; the value's type must reach the attribute's type. The setter's
/// result (normally null) or an error.
ValuePtr MetaSetAttribute(RCLWorld& world, RuleAtom* object, RuleAtom* attribute, RuleAtom* value);
/// The value type of the attribute for the object: the nonterminal of its getter rule; null without a getter.
RuleAtom* MetaAttributeType(RCLWorld& world, RuleAtom* object, RuleAtom* attribute);
/// The first getter rule of the attribute along the kind's chain; `foundKind` (optional) gets the kind it was found at.
Rule* FindAttributeGetter(RCLWorld& world, RuleAtom* kind, RuleAtom* attribute, RuleAtom** foundKind = nullptr);
/// The one named value of the attribute's type among the alternatives of an ambiguous word; null for none or several.
RuleAtom* ResolveAmbiguousForAttribute(RCLWorld& world, RuleAtom* object, RuleAtom* attribute, RuleAtom* ambiguous);

// Finding the attribute a value belongs to. None of these report: no fitting attribute is null.
/// The newest visible (not hidden) attribute of the kind, or of its nearest ancestor that has one, whose getter
/// gives values of the type.
RuleAtom* FindAttributeByType(RCLWorld& world, RuleAtom* kind, RuleAtom* type);
/// True when exactly one alternative of the ambiguous word fits an attribute of the kind; both outs are then set.
bool FindAttributeForAmbiguousValue(RCLWorld& world, RuleAtom* kind, RuleAtom* ambiguous, RuleAtom** attribute,
                                    RuleAtom** value);
RuleAtom* FindAttributeForValue(RCLWorld& world, RuleAtom* object, RuleAtom* value);
RuleAtom* FindKindAttributeForValue(RCLWorld& world, RuleAtom* kind, RuleAtom* value);
/// The named value of the ambiguous word whose type is the kind of `kindOf`'s value; null unless exactly one.
RuleAtom* ResolveAmbiguousForKind(RCLWorld& world, RuleAtom* kindOf, RuleAtom* ambiguous);
/// Whether the object's attribute that the value belongs to holds it: "yes" or "no", an error, or null when the
/// object's kind has no such attribute.
ValuePtr MetaObjectHasValue(RCLWorld& world, RuleAtom* object, RuleAtom* value);
/// 0 when a named value tested in an adjective phrase has no attribute in the kind (the reading is dropped and a hint
/// noted for the reply), else 1.
int CheckAdjectiveAttributes(RCLWorld& world, const RuleValue* phrase, RuleAtom* kind);

}  // namespace lumessa
