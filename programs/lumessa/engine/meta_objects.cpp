#include "programs/lumessa/engine/meta_objects.h"

#include <cmath>
#include <set>

#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/resolver.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/scopes.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

ValuePtr Truth(RCLWorld& world, bool yes) { return RuleValue::Word(world.Wk(yes ? WK::yes : WK::no)); }

/// The getter of an attribute's words for one kind: the newest rule "the value of K 's W".
Rule* GetterFor(RCLWorld& world, RuleAtom* kind, const AtomList& words) {
  AtomList pattern{world.Wk(WK::the), world.Intern("value", WK::Word), world.Wk(WK::of), kind, world.Wk(WK::Apostrophe),
                   world.Wk(WK::s)};
  for (RuleAtom* word : words) pattern.Append(word);
  const Rule probe(nullptr, pattern, nullptr);
  return world.ruleBase->FindMatch(probe);
}

}  // namespace

ValuePtr AllOfKind(RCLWorld& world, std::string_view kindName, ValuePtr* subject) {
  const AtomRef all = world.Intern("all", WK::Word), kind = world.Intern(kindName, WK::Word);
  const Rule probe(nullptr, AtomList{all, kind}, nullptr);
  Rule* rule = world.ruleBase->FindMatch(probe);
  if (!rule) return RuleValue::Error("can't find the 'all whatevers' rule");
  ValuePtr call = RuleValue::Make(ValueType::RuleCall, rule->name.get());
  call->Push(RuleValue::Word(all));
  call->Push(RuleValue::Word(kind));
  world.savedResolvers.push_back(std::move(world.resolver));
  world.resolver = std::make_unique<Resolver>(world);
  ValuePtr result = EvalXtree(call.get(), subject, world);
  world.resolver = std::move(world.savedResolvers.back());
  world.savedResolvers.pop_back();
  return result;
}

ValuePtr MetaGetAttribute(RCLWorld& world, RuleAtom* object, RuleAtom* attribute) {
  if (!object || !attribute) return nullptr;
  Rule* name = world.ruleBase->FindByName(attribute);
  if (!name) return nullptr;
  const RuleValue objectValue(ValueType::Word, object);
  // The kind chain, guarded against a rule file that makes a kind its own ancestor.
  std::set<RuleAtom*> seen;
  for (RuleAtom* kind = KindOfValue(world, objectValue); kind && seen.insert(kind).second;
       kind = ParentType(world, kind)) {
    Rule* getter = GetterFor(world, kind, name->pattern);
    if (!getter) continue;
    ValuePtr call = RuleValue::Make(ValueType::RuleCall, getter->name.get());
    for (RuleAtom* word : getter->pattern) call->Push(RuleValue::Word(word));
    call->children[3] = RuleValue::Word(object);
    return EvalXtree(call.get(), nullptr, world);
  }
  return nullptr;
}

ValuePtr CompareAtoms(RCLWorld& world, RuleAtom* x, RuleAtom* y, int kind) {
  if (!x || !y) return RuleValue::Error("compare type mismatch");
  if (kind > 1) {
    if (x->space != y->space) return RuleValue::Error("relative value comparisons type mismatch");
    if (kind > 5) return RuleValue::Error("unknown compare type");
    if (x->In(world.Wk(WK::String))) {
      const int r = x->name.compare(y->name);
      return Truth(world, kind == 2 ? r < 0 : kind == 3 ? r <= 0 : kind == 4 ? r > 0 : r >= 0);
    }
    if (x->In(world.Wk(WK::Number))) {
      const double a = x->number, b = y->number;
      const bool yes = kind == 2 ? a < b : kind == 3 ? a <= b : kind == 4 ? a > b : a >= b;
      return Truth(world, yes);  // every comparison with a NaN is false
    }
    return RuleValue::Error("relative value comparisons must involve numbers or strings");
  }
  if (kind < 0) return RuleValue::Error("unknown compare type");
  if (x->space != y->space) return RuleValue::Error("compare type mismatch");
  return Truth(world, (x == y) == (kind == 0));
}

int ComparisonOfPattern(RCLWorld&, const Rule& rule, RuleAtom* operand, int& position) {
  position = -1;
  if (rule.pattern.Count() < 2) return -1;
  bool greater = false, smaller = false, negated = false, orEqual = false;
  for (int i = 1; i < rule.pattern.Count(); ++i) {
    RuleAtom* atom = rule.pattern[i];
    const std::string& name = atom->name;
    if (atom == operand)
      position = i;
    else if (name == "greater" || name == "larger" || name == "more" || name == "over")
      greater = true;
    else if (name == "smaller" || name == "under" || name == "less")
      smaller = true;
    else if (name == "not" || name == "isn")
      negated = true;
    else if (name == "or")
      orEqual = true;
  }
  if ((greater && smaller) || position < 0) return -1;
  if (greater) return negated ? (orEqual ? 2 : 3) : (orEqual ? 5 : 4);
  if (smaller) return negated ? (orEqual ? 4 : 5) : (orEqual ? 3 : 2);
  return negated ? 1 : 0;
}

ValuePtr MetaCompareAttribute(RCLWorld& world, RuleAtom* object, RuleAtom* attribute, RuleAtom* value, int kind) {
  ValuePtr current = MetaGetAttribute(world, object, attribute);
  if (!current || current->type == ValueType::Error) return current;
  if (!current->head) return RuleValue::Error("compare type mismatch");
  return CompareAtoms(world, current->head.get(), value, kind);
}

}  // namespace lumessa
