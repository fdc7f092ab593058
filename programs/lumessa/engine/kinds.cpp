/*
 * Answers questions about kinds, attribute names and named values by spelling out the words of a
 * rule and looking it up in the rule base. No answer is kept here, so a rule added later counts
 * from the next call on. The parent facts feed KindChain, and the ancestry tests work on the list
 * it returns. Where several rules of one nonterminal matter, the code walks the index from the
 * first of them until the nonterminal changes.
 */
#include "programs/lumessa/engine/kinds.h"

#include <set>

#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {

// The value's own head wins. Without one, the head of child 0 is taken and nothing deeper is
// searched, so a list whose first element is itself a list without a head gives null.
RuleAtom* FirstAtom(const RuleValue* value) {
  if (!value) return nullptr;
  if (value->head) return value->head.get();
  const RuleValue* first = value->Child(0);
  return first ? first->head.get() : nullptr;
}

namespace {

/// The stored atom of the newest fact rule `_nonterminal` ::= words... K with procedure LLgetval, or null.
RuleAtom* KindFact(RCLWorld& world, AtomList pattern) {
  const Rule probe(world.Wk(WK::ntNonterminal), pattern, world.Wk(WK::LLgetval));
  Rule* fact = world.ruleBase->FindMatch(probe);
  return fact ? FirstAtom(fact->auxdata.get()) : nullptr;
}

// `which` is the middle word of the fact: with "plural" and the kind _camera the words looked up
// are "the plural of _camera".
RuleAtom* FormFact(RCLWorld& world, const char* which, RuleAtom* kind) {
  if (!kind) return nullptr;
  const AtomRef word = world.Intern(which, WK::Word);
  return KindFact(world, AtomList{world.Wk(WK::the), word, world.Wk(WK::of), kind});
}

}  // namespace

RuleAtom* ParentType(RCLWorld& world, RuleAtom* kind) {
  if (!kind) return nullptr;
  const AtomRef parent = world.Intern("parent", WK::Word), type = world.Intern("type", WK::Word);
  return KindFact(world, AtomList{parent, type, world.Wk(WK::of), kind});
}

RuleAtom* SingularOf(RCLWorld& world, RuleAtom* plural) { return FormFact(world, "singular", plural); }
RuleAtom* PluralOf(RCLWorld& world, RuleAtom* singular) { return FormFact(world, "plural", singular); }

std::vector<RuleAtom*> KindChain(RCLWorld& world, RuleAtom* kind) {
  std::vector<RuleAtom*> chain;
  std::set<RuleAtom*> seen;
  // The insertion fails for a kind that is already in the chain, and that ends the walk: if A has
  // parent B and B has parent A, the chain of A is A, B.
  for (RuleAtom* k = kind; k && seen.insert(k).second; k = ParentType(world, k)) chain.push_back(k);
  return chain;
}

bool IsKindOf(RCLWorld& world, RuleAtom* kind, RuleAtom* target) {
  // Answered before the chain is built, so it holds even for a null kind. With another target a
  // null kind has an empty chain and the answer is false.
  if (target == world.Wk(WK::ntMetaobject)) return true;
  for (RuleAtom* k : KindChain(world, kind))
    if (k == target) return true;
  return false;
}

RuleAtom* CommonAncestor(RCLWorld& world, RuleAtom* a, RuleAtom* b) {
  const std::vector<RuleAtom*> chainA = KindChain(world, a), chainB = KindChain(world, b);
  // A chain runs from the kind up to its root, so back() is the root. Testing for empty chains
  // first is needed, because back() of an empty vector is undefined.
  if (chainA.empty() || chainB.empty() || chainA.back() != chainB.back()) return world.Wk(WK::ntMetaobject);
  RuleAtom* shared = chainA.back();
  // Walks both chains from the shared root downwards while they agree. For {d, b, r} and {e, b, r}
  // it passes r and b, stops at d against e, and answers b.
  for (auto x = chainA.rbegin(), y = chainB.rbegin(); x != chainA.rend() && y != chainB.rend() && *x == *y; ++x, ++y)
    shared = *x;
  return shared;
}

int MetaObjectForm(RCLWorld& world, RuleAtom* atom) {
  if (world.ruleBase->FindProducing(world.Wk(WK::ntMetaobject), atom, world.Wk(WK::LLarg1))) return 1;
  if (world.ruleBase->FindProducing(world.Wk(WK::ntMetaobjects), atom, world.Wk(WK::LLarg1))) return 2;
  return 0;
}

int AttributeValueTypes(RCLWorld& world, RuleAtom* attribute, AtomList& types) {
  Rule* names = attribute ? world.ruleBase->FindByName(attribute) : nullptr;
  if (!names) return 0;
  // The named kinds, in the order of the index; a kind named by several rules comes several times.
  std::vector<AtomRef> kinds;
  RuleAtom* nameNonterm = world.Wk(WK::ntMetaobjectName);
  for (int i = world.ruleBase->FirstByNonterm(nameNonterm);; ++i) {
    Rule* rule = world.ruleBase->ByNontermAt(i);
    if (!rule || rule->nonterm.get() != nameNonterm) break;
    if (rule->proc.get() != world.Wk(WK::LLarg1) || rule->pattern.Count() < 1) continue;
    // The first word of the pattern alone decides the kind: "camera" becomes _camera, and further
    // words are not looked at.
    kinds.emplace_back(NonterminalAtom(world, BareText(world, *rule->pattern[0])));
  }
  types.Clear();
  for (const AtomRef& kind : kinds) {
    AtomList pattern{world.Wk(WK::the), world.Intern("value", WK::Word), world.Wk(WK::of),
                     kind.get(),        world.Wk(WK::Apostrophe),        world.Wk(WK::s)};
    for (RuleAtom* word : names->pattern) pattern.Append(word);
    // The nonterminal is left open because it is the answer sought: the left side of the getter
    // found is the attribute's value type.
    const Rule probe(nullptr, pattern, nullptr);
    Rule* getter = world.ruleBase->FindMatch(probe);
    // Types stay in the order in which their kinds were found. The Contains test drops repeats,
    // which come from a kind named by several rules or from kinds that share a value type.
    if (getter && getter->nonterm && !types.Contains(getter->nonterm.get())) types.Append(getter->nonterm.get());
  }
  return types.Count();
}

RuleAtom* KindFromMetaObjectName(RCLWorld& world, const RuleValue& node) {
  for (const ValuePtr& child : node.children) {
    if (!child || child->type != ValueType::RuleCall) continue;
    if (child->kind.get() != world.Wk(WK::ntMetaobjectName) && child->kind.get() != world.Wk(WK::ntMetaobjectsName))
      continue;
    Rule* rule = world.ruleBase->FindByName(child->head.get());
    // A name of several words, or one that is itself a nonterminal, does not give a kind, so the
    // search moves on to the next child.
    if (!rule || rule->pattern.Count() != 1 || rule->pattern[0]->In(world.Wk(WK::Nonterminal))) continue;
    std::string text = rule->pattern[0]->name;
    // The word may be a namespace atom: "@camera" loses its sign here, so that the kind made from
    // it is _camera.
    if (rule->pattern[0]->In(world.Wk(WK::Namespace)) && text.starts_with('@')) text.erase(0, 1);
    return NonterminalAtom(world, text);
  }
  return nullptr;
}

int NamedValueForm(RCLWorld& world, RuleAtom* nonterminal) {
  const AtomRef named = NonterminalAtom(world, "namedmetavalue");
  Rule* rule = world.ruleBase->FindProducing(named, nonterminal, world.Wk(WK::LLarg1));
  if (!rule) return 0;
  return rule->HasMark(world.Wk(WK::NamedString)) ? 2 : 1;
}

RuleAtom* InternAs(RCLWorld& world, RuleAtom* atom, RuleAtom* nameSpace) {
  // The name may already be interned in that namespace. The existing atom is then returned, and
  // its number and integer are overwritten for whoever else uses it.
  RuleAtom* other = world.dict->Intern(atom->name, nameSpace);
  other->number = atom->number;
  other->integer = atom->integer;
  return other;
}

Rule* EnsureAttributeName(RCLWorld& world, const AtomList& words, bool* made) {
  const Rule probe(world.Wk(WK::ntMetaattribute), words, nullptr);
  Rule* rule = world.ruleBase->FindMatch(probe);
  // Written in both cases, so a caller's flag becomes false when the rule was there already.
  if (made) *made = !rule;
  if (!rule) rule = NewRule(world, world.Wk(WK::ntMetaattribute), words, world.Wk(WK::LLmyrul));
  return rule;
}

namespace {

// Tests the first atom of the stored value of each LLgetnmv rule of the kind and returns the first
// rule that passes. Rules with another procedure or without a stored atom are passed over.
template <class Matches>
Rule* FindNamedValue(RCLWorld& world, RuleAtom* kind, const Matches& matches) {
  const AtomRef nonterminal = NonterminalAtom(world, BareText(world, *kind));
  // A negative start index skips the loop and gives null.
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
  // Plain equality without a tolerance: 0.1 + 0.2 does not find 0.3, -0 finds 0, and NaN finds
  // nothing.
  return FindNamedValue(world, kind, [&](const RuleAtom& value) { return value.number == number; });
}

Rule* FindNamedValueByText(RCLWorld& world, RuleAtom* kind, const std::string& text) {
  return FindNamedValue(world, kind, [&](const RuleAtom& value) { return value.name == text; });
}

RuleAtom* KindOfNonterminal(RCLWorld& world, RuleAtom* nonterminal) {
  return NamespaceAtom(world, BareText(world, *nonterminal));
}

}  // namespace lumessa
