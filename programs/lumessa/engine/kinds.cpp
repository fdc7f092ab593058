#include "programs/lumessa/engine/kinds.h"

#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {

RuleAtom* FirstAtom(const RuleValue* value) {
  if (!value) return nullptr;
  if (value->head) return value->head.get();
  const RuleValue* first = value->Child(0);
  return first ? first->head.get() : nullptr;
}

bool IsKindOf(RCLWorld& world, RuleAtom* kind, RuleAtom* target) {
  // A chain of parents is short; the bound keeps a rule file that makes a kind its own ancestor from looping.
  for (int depth = 0; kind && depth < 64; ++depth, kind = ParentKindOf(world, kind))
    if (kind == target) return true;
  return false;
}

int ValueKind(RCLWorld& world, RuleAtom* nonterminal) {
  const AtomRef named = NonterminalAtom(world, "namedmetavalue");
  Rule* rule = world.ruleBase->FindProducing(named, nonterminal, world.Wk(WK::LLarg1));
  if (!rule) return 0;
  return rule->HasMark(world.Wk(WK::NamedString)) ? 2 : 1;
}

RuleAtom* ReclassAtom(RCLWorld& world, RuleAtom* atom, RuleAtom* nameSpace) {
  RuleAtom* other = world.dict->Intern(atom->name, nameSpace);
  other->number = atom->number;
  other->integer = atom->integer;
  return other;
}

Rule* MetaAttributeRule(RCLWorld& world, const AtomList& words, bool* made) {
  Rule probe(world.Wk(WK::ntMetaattribute), words, world.Wk(WK::LLmyrul));
  Rule* rule = world.ruleBase->FindMatch(probe);
  if (made) *made = !rule;
  if (!rule) rule = NewRule(world, world.Wk(WK::ntMetaattribute), words, world.Wk(WK::LLmyrul));
  return rule;
}

RuleAtom* AttributeType(RCLWorld& world, RuleAtom* objectKind, RuleAtom* metaRuleName) {
  Rule* meta = world.ruleBase->FindByName(metaRuleName);
  RuleAtom* getter = world.dict->Find("MRgetatr", world.Wk(WK::Proc));
  if (!meta || !getter) return nullptr;
  for (int depth = 0; objectKind && depth < 64; ++depth, objectKind = ParentKindOf(world, objectKind)) {
    AtomList pattern{world.Wk(WK::the), world.Intern("value", WK::Word), world.Wk(WK::of),
                     objectKind,        world.Wk(WK::Apostrophe),        world.Wk(WK::s)};
    for (RuleAtom* word : meta->pattern) pattern.Append(word);
    Rule probe(nullptr, pattern, getter);
    if (Rule* rule = world.ruleBase->FindMatch(probe)) return rule->nonterm.get();
  }
  return nullptr;
}

RuleAtom* SingularOf(RCLWorld& world, RuleAtom* nonterminal) {
  if (!nonterminal) return nullptr;
  const AtomList pattern{world.Wk(WK::the), world.Intern("singular", WK::Word), world.Wk(WK::of), nonterminal};
  const Rule probe(world.Wk(WK::ntNonterminal), pattern, world.Wk(WK::LLgetval));
  Rule* fact = world.ruleBase->FindMatch(probe);
  return fact ? FirstAtom(fact->auxdata.get()) : nullptr;
}

namespace {

template <class Matches>
Rule* FindNamedValue(RCLWorld& world, RuleAtom* kind, const Matches& matches) {
  const AtomRef nonterminal = NonterminalAtom(world, BareText(world, *kind));
  for (int i = world.ruleBase->FirstByNonterm(nonterminal); i >= 0; ++i) {
    Rule* rule = world.ruleBase->ByNontermAt(i);
    if (!rule || rule->nonterm.get() != nonterminal.get()) break;
    if (rule->proc.get() != world.Wk(WK::LLgetnmv)) continue;
    if (RuleAtom* value = FirstAtom(rule->auxdata.get()); value && matches(*value)) return rule;
  }
  return nullptr;
}

}  // namespace

Rule* FindNamedValueByNumber(RCLWorld& world, RuleAtom* kind, double number) {
  return FindNamedValue(world, kind, [&](const RuleAtom& value) { return value.number == number; });
}

Rule* FindNamedValueByText(RCLWorld& world, RuleAtom* kind, const std::string& text) {
  return FindNamedValue(world, kind, [&](const RuleAtom& value) { return value.name == text; });
}

RuleAtom* KindOfNonterminal(RCLWorld& world, RuleAtom* nonterminal) {
  return NamespaceAtom(world, BareText(world, *nonterminal));
}

}  // namespace lumessa
