// What the rules say about the sorts of things: whether a kind is another or descends from it, how values of a kind
// cross to the main program, the metaattribute rule of an attribute's words and the value type its getter declares.
#pragma once

#include <string>
#include <string_view>

#include "programs/lumessa/engine/atoms.h"

namespace lumessa {

class RCLWorld;
class Rule;
struct RuleValue;

/// The first atom of a rule's stored value (its head, or the head of its first element); null when none.
RuleAtom* FirstAtom(const RuleValue* value);
/// Whether `kind` is `target` or one of its descendants (parents from `ParentKindOf`).
bool IsKindOf(RCLWorld& world, RuleAtom* kind, RuleAtom* target);
/// How values of a nonterminal cross to the main program: 0 host objects (no "namedmetavalue" rule), 2 named texts
/// (the rule is marked NamedString), 1 named numbers.
int ValueKind(RCLWorld& world, RuleAtom* nonterminal);
/// The atom of the same name under another namespace, with the number and integer copied onto it.
RuleAtom* ReclassAtom(RCLWorld& world, RuleAtom* atom, RuleAtom* nameSpace);
/// The newest metaattribute rule of exactly these words, made (procedure LLmyrul) when none exists.
Rule* MetaAttributeRule(RCLWorld& world, const AtomList& words, bool* made = nullptr);
/// The value type that the getter of the attribute declares for objects of the kind or of its ancestors; null when
/// there is none. `objectKind` is the object's nonterminal.
RuleAtom* AttributeType(RCLWorld& world, RuleAtom* objectKind, RuleAtom* metaRuleName);
/// The singular kind of a plural nonterminal, from the fact rule "the singular of K"; null when the rules give none.
RuleAtom* SingularOf(RCLWorld& world, RuleAtom* nonterminal);
/// The newest-first rule of the nonterminal named after the kind (`_panel` for "@panel") whose procedure is the
/// named-value procedure and whose stored value's first atom has that number, or that name; null when none.
Rule* FindNamedValueByNumber(RCLWorld& world, RuleAtom* kind, double number);
Rule* FindNamedValueByText(RCLWorld& world, RuleAtom* kind, const std::string& text);
/// The namespace atom of a nonterminal's bare name ("_camera" → "@camera").
RuleAtom* KindOfNonterminal(RCLWorld& world, RuleAtom* nonterminal);

}  // namespace lumessa
