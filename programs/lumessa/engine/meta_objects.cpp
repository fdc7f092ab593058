/*
 * Reads, sets and compares the attributes of objects by spelling the request as the words of a
 * rule, finding that rule and running it. An attribute is the name of a rule whose words go into
 * the getter, setter or unit pattern. The pattern is tried with the object's own kind and then
 * with its parents, so the nearest kind that has a rule decides. The rule found is evaluated as a
 * call in which the object stands in the place of the kind. A lookup that fails gives an error
 * value or null, and callers have to test for both.
 */
#include "programs/lumessa/engine/meta_objects.h"

#include <algorithm>

#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/resolver.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {

// The kind comes from the atom's namespace: an atom in "@camera" has the kind _camera. An atom
// without a namespace has none.
RuleAtom* KindOfAtom(RCLWorld& world, const RuleAtom* atom) {
  return atom && atom->space ? NonterminalAtom(world, BareText(world, *atom->space)) : nullptr;
}

Rule* AttributeNameRule(RCLWorld& world, RuleAtom* attribute) {
  return attribute ? world.ruleBase->FindByName(attribute) : nullptr;
}

// For _camera and the word "lens" this gives: the value of _camera ' s lens. The kind is at index
// 3, and MetaGetAttribute passes that index on, so the two must change together.
AtomList GetterPattern(RCLWorld& world, RuleAtom* kind, const AtomList& words) {
  AtomList pattern{world.Wk(WK::the), world.Intern("value", WK::Word), world.Wk(WK::of), kind, world.Wk(WK::Apostrophe),
                   world.Wk(WK::s)};
  for (RuleAtom* word : words) pattern.Append(word);
  return pattern;
}

AtomList UnitPattern(RCLWorld& world, RuleAtom* kind, const AtomList& words) {
  AtomList pattern{
      world.Wk(WK::the), world.Intern("unit", WK::Word), world.Intern("for", WK::Word), kind, world.Wk(WK::Apostrophe),
      world.Wk(WK::s)};
  for (RuleAtom* word : words) pattern.Append(word);
  return pattern;
}

// A unit is read from the stored value of its rule, which is not run. A rule that stores no atom
// does not end the search, and the next parent is tried. The text is empty when no kind on the
// chain gives a unit.
std::string AttributeUnit(RCLWorld& world, RuleAtom* kind, RuleAtom* attribute) {
  Rule* name = AttributeNameRule(world, attribute);
  if (!name || !kind) return {};
  const AtomRef head = NonterminalAtom(world, "string");
  for (RuleAtom* k : KindChain(world, kind)) {
    const Rule probe(head, UnitPattern(world, k, name->pattern), nullptr);
    if (Rule* rule = world.ruleBase->FindMatch(probe))
      if (RuleAtom* unit = FirstAtom(rule->auxdata.get())) return unit->name;
  }
  return {};
}

// An ambiguous atom bears the name of a rule, so the same name in the RuleName namespace leads to
// that rule. Its pattern holds the words that have several meanings.
Rule* RuleOfAmbiguous(RCLWorld& world, RuleAtom* ambiguous) {
  if (!ambiguous) return nullptr;
  const AtomRef name = world.Intern(ambiguous->name, WK::RuleName);
  return world.ruleBase->FindByName(name.get());
}

namespace {

ValuePtr Truth(RCLWorld& world, bool yes) { return RuleValue::Word(world.Wk(yes ? WK::yes : WK::no)); }

bool IsAmbiguous(RCLWorld& world, const RuleAtom* atom) { return atom && atom->In(world.Wk(WK::Ambiguous)); }

/// Runs a getter or setter rule for one object: the rule's own tokens as the call's parts, with the object (and the
/// value) put in their places. The frame slot is a fresh one, dropped afterwards.
ValuePtr RunAttributeRule(RCLWorld& world, Rule& rule, int objectPart, RuleAtom* object, RuleAtom* value) {
  // With the getter "the value of _camera ' s lens" and objectPart 3, the parts of the call are:
  // the, value, of, the object, ', s, lens.
  ValuePtr call = RuleValue::Make(ValueType::RuleCall, rule.name.get());
  for (RuleAtom* word : rule.pattern) call->Push(RuleValue::Word(word));
  if (objectPart < call->Count()) call->children[size_t(objectPart)] = RuleValue::Word(object);
  // A setter's pattern ends with the kind of the value, so the value replaces the last part. A
  // getter passes null here and keeps its last word.
  if (value && call->Count() > 0) call->children.back() = RuleValue::Word(value);
  ValuePtr slot;
  return EvalXtree(call.get(), &slot, world);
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
  // The evaluation gets a resolver of its own. The current one waits on a stack, so calls inside
  // one another each put back the right one. No return may be added between this line and the pop.
  world.savedResolvers.push_back(std::move(world.resolver));
  world.resolver = std::make_unique<Resolver>(world);
  ValuePtr result = EvalXtree(call.get(), subject, world);
  world.resolver = std::move(world.savedResolvers.back());
  world.savedResolvers.pop_back();
  return result;
}

ValuePtr MetaGetAttribute(RCLWorld& world, RuleAtom* object, RuleAtom* attribute) {
  Rule* name = AttributeNameRule(world, attribute);
  // Gives null here, not an error value, so a caller must test the result before it reads its
  // type.
  if (!object || !name) return nullptr;
  for (RuleAtom* kind : KindChain(world, KindOfAtom(world, object))) {
    int count = 0;
    const Rule probe(nullptr, GetterPattern(world, kind, name->pattern), nullptr);
    Rule* getter = world.ruleBase->FindMatch(probe, &count);
    if (!getter) continue;
    // The count covers rules for this one kind, as the kind is part of the pattern. A parent's
    // getter for the same attribute is therefore no conflict but is simply hidden by this one.
    if (count >= 2) return RuleValue::Error("more than one rule for getting the object's attribute");
    // The search for a unit starts at the kind that has the getter and goes up from there. When
    // there is no unit, the empty text replaces the one left by an earlier read.
    world.lastReadUnit = AttributeUnit(world, kind, attribute);
    return RunAttributeRule(world, *getter, 3, object, nullptr);
  }
  return RuleValue::Error("can't find a rule defining the object's attribute");
}

Rule* FindAttributeGetter(RCLWorld& world, RuleAtom* kind, RuleAtom* attribute, RuleAtom** foundKind) {
  // Set at once, so the caller gets the kind it asked about when no getter is found.
  if (foundKind) *foundKind = kind;
  Rule* name = AttributeNameRule(world, attribute);
  if (!name) return nullptr;
  for (RuleAtom* k : KindChain(world, kind)) {
    const Rule probe(nullptr, GetterPattern(world, k, name->pattern), nullptr);
    // Equal rules are not counted here: of two getters the one that FindMatch returns is taken,
    // where MetaGetAttribute answers with an error.
    if (Rule* getter = world.ruleBase->FindMatch(probe)) {
      if (foundKind) *foundKind = k;
      return getter;
    }
  }
  return nullptr;
}

RuleAtom* MetaAttributeType(RCLWorld& world, RuleAtom* object, RuleAtom* attribute) {
  Rule* getter = FindAttributeGetter(world, KindOfAtom(world, object), attribute);
  // The type of an attribute is the left side of its getter: for _number ::= the value of _camera
  // ' s lens it is _number.
  return getter ? getter->nonterm.get() : nullptr;
}

RuleAtom* ResolveAmbiguousForAttribute(RCLWorld& world, RuleAtom* object, RuleAtom* attribute, RuleAtom* ambiguous) {
  Rule* getter = FindAttributeGetter(world, KindOfAtom(world, object), attribute);
  RuleAtom* type = getter ? getter->nonterm.get() : nullptr;
  Rule* words = RuleOfAmbiguous(world, ambiguous);
  if (!type || !words) return nullptr;
  int found = 0;
  RuleAtom* value = nullptr;
  // Rules with the same words are neighbours in this index, so the walk ends at the first other
  // pattern. If "auto" names a value of _mode and one of _style, an attribute of type _mode picks
  // the first.
  for (int i = world.ruleBase->FirstByPattern(words->pattern);; ++i) {
    Rule* rule = world.ruleBase->ByPatternAt(i);
    if (!rule || !(rule->pattern == words->pattern)) break;
    // The type must be the getter's own; a named value of a kind derived from it is passed over.
    if (rule->proc.get() != world.Wk(WK::LLgetnmv) || rule->nonterm.get() != type) continue;
    if (found++ == 0) value = FirstAtom(rule->auxdata.get());
  }
  // Two fitting values leave the word as ambiguous as none does, so both cases give null.
  return found == 1 ? value : nullptr;
}

ValuePtr MetaSetAttribute(RCLWorld& world, RuleAtom* object, RuleAtom* attribute, RuleAtom* value) {
  // This must come before the type check, because an ambiguous atom lies in a namespace of its own
  // and does not show the kind of the value meant.
  if (IsAmbiguous(world, value)) {
    value = ResolveAmbiguousForAttribute(world, object, attribute, value);
    if (!value) return RuleValue::Error("can't find right unambiguous value");
  }
  if (!value) return RuleValue::Error("trying to assign an attribute to nothing");
  RuleAtom* type = MetaAttributeType(world, object, attribute);
  if (!type) return RuleValue::Error("Can't find attribute type");
  const std::vector<RuleAtom*> valueTypes = KindChain(world, KindOfAtom(world, value));
  auto onValueChain = [&](RuleAtom* t) {
    return std::find(valueTypes.begin(), valueTypes.end(), t) != valueTypes.end();
  };
  // A value fits when the attribute's type is its own kind or one of that kind's parents. The word
  // "nothing" fits any type, and the type _metaobject takes any value.
  if (value != world.Wk(WK::nothing) && type != world.Wk(WK::ntMetaobject) && !onValueChain(type))
    return RuleValue::Error("value isn't the required type");
  Rule* name = AttributeNameRule(world, attribute);
  if (!name) return RuleValue::Error("can't find a rule for the attribute name");

  const AtomRef set = world.Intern("set", WK::Word), to = world.Intern("to", WK::Word);
  std::vector<RuleAtom*> endings = valueTypes;
  // _metavalue is tried last as the general ending. It is added when the chain lacks it, so no
  // pattern is tried twice.
  if (!onValueChain(world.Wk(WK::ntMetavalue))) endings.push_back(world.Wk(WK::ntMetavalue));
  // The object's kind counts for more than the value's. With object kinds a, b and endings x, y
  // the order is a-x, a-y, b-x, b-y, so a general setter of the object's own kind comes before an
  // exact one of its parent.
  for (RuleAtom* kind : KindChain(world, KindOfAtom(world, object))) {
    for (RuleAtom* ending : endings) {
      AtomList pattern{set.get(), kind, world.Wk(WK::Apostrophe), world.Wk(WK::s)};
      for (RuleAtom* word : name->pattern) pattern.Append(word);
      pattern.Append(to.get());
      pattern.Append(ending);
      int count = 0;
      const Rule probe(nullptr, pattern, nullptr);
      Rule* setter = world.ruleBase->FindMatch(probe, &count);
      if (!setter) continue;
      if (count >= 2) return RuleValue::Error("more than one rule for setting the object's attribute");
      // In "set K ' s W to V" the kind is at index 1, which is where the object goes.
      return RunAttributeRule(world, *setter, 1, object, value);
    }
  }
  return RuleValue::Error("can't find a rule for setting the object's attribute");
}

// The codes for `kind` are 0 equal, 1 not equal, 2 less, 3 less or equal, 4 greater and 5 greater
// or equal, the same as ComparisonOfPattern answers. Ordering needs two strings or two numbers,
// while identity works for atoms of any one namespace.
ValuePtr CompareAtoms(RCLWorld& world, RuleAtom* x, RuleAtom* y, int kind) {
  if (!x || !y) return RuleValue::Error("compare type mismatch");
  if (kind < 0 || kind > 1) {
    if (x->space != y->space) return RuleValue::Error("relative value comparisons type mismatch");
    if (x->In(world.Wk(WK::String))) {
      // Compares character codes, so "Z" comes before "a" and "10" before "9".
      const int r = x->name.compare(y->name);
      if (kind < 2 || kind > 5) return RuleValue::Error("unknown compare type");
      return Truth(world, kind == 2 ? r < 0 : kind == 3 ? r <= 0 : kind == 4 ? r > 0 : r >= 0);
    }
    if (x->In(world.Wk(WK::Number))) {
      const double a = x->number, b = y->number;
      if (kind < 2 || kind > 5) return RuleValue::Error("unknown compare type");
      return Truth(world, kind == 2 ? a < b : kind == 3 ? a <= b : kind == 4 ? a > b : a >= b);  // NaN: "no"
    }
    return RuleValue::Error("relative value comparisons must involve numbers or strings");
  }
  // Identity. An ambiguous word is first read as the one of its values that has the other side's kind.
  RuleAtom* partner = y;
  // Two ambiguous words are compared as they stand. If a single one can't be resolved, it keeps
  // its own namespace and the test below reports a mismatch.
  if (IsAmbiguous(world, x)) {
    if (!IsAmbiguous(world, y))
      if (RuleAtom* resolved = ResolveAmbiguousForKind(world, y, x)) x = resolved;
  } else if (IsAmbiguous(world, y)) {
    if (RuleAtom* resolved = ResolveAmbiguousForKind(world, x, y)) partner = resolved;
  }
  if (x->space != partner->space) return RuleValue::Error("compare type mismatch");
  // The two truths are compared with each other: equal atoms give yes for kind 0 and no for kind
  // 1, and different atoms the reverse.
  return Truth(world, (x == partner) == (kind == 0));
}

int ComparisonOfPattern(RCLWorld&, const Rule& rule, RuleAtom* operand, int& position) {
  position = -1;
  if (rule.pattern.Count() < 2) return -1;
  bool greater = false, smaller = false, negated = false, orEqual = false;
  // Word 0 is not looked at, so an operand standing there does not count. If the operand occurs
  // more than once, `position` ends at the last place.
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
  // A negation turns the comparison round: "not greater" is less or equal (3), and "not greater or
  // equal" is less (2).
  if (greater) return negated ? (orEqual ? 2 : 3) : (orEqual ? 5 : 4);
  if (smaller) return negated ? (orEqual ? 4 : 5) : (orEqual ? 3 : 2);
  // With no word of size this is a test for equality, and an "or" in the pattern changes nothing.
  return negated ? 1 : 0;
}

ValuePtr MetaCompareAttribute(RCLWorld& world, RuleAtom* object, RuleAtom* attribute, RuleAtom* value, int kind) {
  // The word is read by the attribute's declared type, before the getter runs. CompareAtoms would
  // go by the kind of the current value instead.
  if (IsAmbiguous(world, value)) {
    value = ResolveAmbiguousForAttribute(world, object, attribute, value);
    if (!value) return RuleValue::Error("can't find right unambiguous value");
  }
  ValuePtr current = MetaGetAttribute(world, object, attribute);
  // Null and errors from the getter are passed on unchanged, so the caller sees why the read
  // failed.
  if (!current || current->type == ValueType::Error) return current;
  // A getter that answers a list or another structure has no single value to compare.
  if (current->type != ValueType::Word || !current->head) return RuleValue::Error("compare type mismatch");
  // The current value is the left side: kind 4 asks whether the attribute is greater than `value`.
  return CompareAtoms(world, current->head.get(), value, kind);
}

}  // namespace lumessa
