// What the rules say about the sorts of things. Kinds are nonterminals ("_camera"); the facts about them are ordinary
// rules: "parent type of K", "the singular of P", "the plural of S", "_metaobject ::= K", "_metaobjectname ::= w" and
// the getter rules "the value of K 's W" of their attributes. Every walk along a chain of parents stops at a kind it
// has already seen, so a rule file that makes a kind its own ancestor ends the chain there instead of looping.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "programs/lumessa/engine/atoms.h"

namespace lumessa {

class RCLWorld;
class Rule;
struct RuleValue;

/// The first atom of a rule's stored value (its head, or the head of its first element); null when none.
RuleAtom* FirstAtom(const RuleValue* value);

// Kind facts. Each gives null for a null kind without looking anything up; of two equal fact rules the newer counts.
/// The parent of a kind from the fact rule "parent type of K", or null.
RuleAtom* ParentType(RCLWorld& world, RuleAtom* kind);
/// The singular kind of a plural, from the fact rule "the singular of P"; null when the rules give none.
RuleAtom* SingularOf(RCLWorld& world, RuleAtom* plural);
/// The plural kind of a singular, from the fact rule "the plural of S"; null when the rules give none.
RuleAtom* PluralOf(RCLWorld& world, RuleAtom* singular);
/// The kind, its parent, the parent's parent and so on (empty for null), ending before a kind seen already.
std::vector<RuleAtom*> KindChain(RCLWorld& world, RuleAtom* kind);
/// True when `target` is `_metaobject`, or `kind` itself, or on the kind's chain of parents.
bool IsKindOf(RCLWorld& world, RuleAtom* kind, RuleAtom* target);
/// The deepest kind that both chains share; `_metaobject` when either is null or the chains end in different roots.
RuleAtom* CommonAncestor(RCLWorld& world, RuleAtom* a, RuleAtom* b);
/// 1 when a rule `_metaobject` ::= X (LLarg1) exists, else 2 when `_metaobjects` ::= X does, else 0.
int MetaObjectForm(RCLWorld& world, RuleAtom* atom);
/// The distinct value types of an attribute (the name atom of its `_metaattribute` rule) over every kind that a
/// `_metaobjectname` rule names: the nonterminals of those kinds' getter rules. `types` is refilled; answers its
/// length (0, leaving `types` alone, when the attribute names no rule).
int AttributeValueTypes(RCLWorld& world, RuleAtom* attribute, AtomList& types);
/// The kind nonterminal of a parse node made by a rule marked HasMetaObjectName: from its first child parsed as a
/// `_metaobjectname` or `_metaobjectsname` whose rule has a one-word pattern; null when none.
RuleAtom* KindFromMetaObjectName(RCLWorld& world, const RuleValue& node);

// Named values.
/// How the named values of a kind cross to the main program: 0 no `_namedmetavalue ::= K` rule (host objects), 1
/// named numbers, 2 named texts (the newest such rule is marked NamedString).
int NamedValueForm(RCLWorld& world, RuleAtom* nonterminal);
/// The atom of the same name under another kind, with the number and integer copied onto it.
RuleAtom* InternAs(RCLWorld& world, RuleAtom* atom, RuleAtom* nameSpace);
/// The first named value rule of the kind (`_panel` for "@panel", in rule order) whose stored value's atom has that
/// number exactly, or that name (letter case counts); null when none.
Rule* FindNamedValueByNumber(RCLWorld& world, RuleAtom* kind, double number);
Rule* FindNamedValueByText(RCLWorld& world, RuleAtom* kind, const std::string& text);
/// The namespace atom of a nonterminal's bare name ("_camera" → "@camera").
RuleAtom* KindOfNonterminal(RCLWorld& world, RuleAtom* nonterminal);

// Attribute names.
/// The newest `_metaattribute` rule of exactly these words; made (procedure LLmyrul) when none exists, and then
/// `made` is set.
Rule* EnsureAttributeName(RCLWorld& world, const AtomList& words, bool* made = nullptr);

}  // namespace lumessa
