// Reading, setting and swapping one attribute of meta-objects through their getter and setter rules ("camera 1 's
// name", "set the name of the trackers to ...", "swap the name of A and B"), setting objects to values whose attribute
// is inferred, and the bit-field attributes that hold one bit of another attribute.
#include <cstdint>

#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/meta_objects.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

bool IsError(const ValuePtr& value) { return value && value->type == ValueType::Error; }

ValuePtr MetaGet1(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return MetaGetAttribute(w, ArgAtom(call, 4), ArgAtom(call, 2));
}
ValuePtr MetaGet2(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return MetaGetAttribute(w, ArgAtom(call, 1), ArgAtom(call, 4));
}

/// The one value atom of a value argument: a word itself, or a list of exactly one.
ValuePtr SingleValue(const RuleValue* value, RuleAtom*& atom) {
  atom = nullptr;
  if (value && value->type == ValueType::Word) {
    atom = value->head.get();
    return nullptr;
  }
  if (!value || value->Count() == 0) return RuleValue::Error("trying to assign an attribute to nothing");
  if (value->Count() >= 2) return RuleValue::Error("trying to assign one attribute to multiple values");
  atom = value->Child(0) ? value->Child(0)->head.get() : nullptr;
  return nullptr;
}

/// Sets the attribute of each object in turn; the first failure ends it, and the objects after it keep their values.
ValuePtr SetEach(RCLWorld& w, const RuleValue* objects, RuleAtom* attribute, const RuleValue* value) {
  RuleAtom* atom = nullptr;
  if (ValuePtr refused = SingleValue(value, atom)) return refused;
  if (!objects) return nullptr;
  for (const ValuePtr& object : objects->children) {
    ValuePtr result = MetaSetAttribute(w, object ? object->head.get() : nullptr, attribute, atom);
    if (IsError(result)) return result;
  }
  return nullptr;
}

ValuePtr MetaSet1(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return SetEach(w, Arg(call, 2), ArgAtom(call, 5), Arg(call, 6));
}
ValuePtr MetaSet2(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return SetEach(w, Arg(call, 5), ArgAtom(call, 3), Arg(call, 6));
}

/// Sets each object to each value through the attribute that the value belongs to; objects without one are passed
/// over and refusals of the setters are dropped, so nothing is said.
ValuePtr MetaSet3(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const RuleValue *objects = Arg(call, 2), *values = Arg(call, 3);
  if (!objects || !values) return nullptr;
  // One object stands for the list of itself: the house rules' singular sentences ("make a metaobject a metavalue",
  // as in "make the 1st tracker dark") hand over the one object, not a list of it.
  ValuePtr single;
  if (objects->type == ValueType::Word) {
    single = RuleValue::List();
    single->Push(objects->Copy());
    objects = single.get();
  }
  auto setTo = [&](RuleAtom* object, RuleAtom* value) {
    if (RuleAtom* attribute = FindAttributeForValue(w, object, value)) MetaSetAttribute(w, object, attribute, value);
  };
  for (const ValuePtr& object : objects->children) {
    RuleAtom* target = object ? object->head.get() : nullptr;
    if (values->type == ValueType::Word && values->head) {
      setTo(target, values->head.get());
    } else if (values->type == ValueType::List) {
      for (const ValuePtr& value : values->children)
        if (value && value->head) setTo(target, value->head.get());
    }
  }
  return nullptr;
}

ValuePtr MetaSwap(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom *attribute = ArgAtom(call, 3), *first = ArgAtom(call, 5), *second = ArgAtom(call, 7);
  RuleAtom *firstValue = nullptr, *secondValue = nullptr;
  // Both are read before either is written. The readings are kept alive: a value atom may be held by them alone.
  ValuePtr firstReading = MetaGetAttribute(w, first, attribute);
  if (IsError(firstReading)) return firstReading;
  if (ValuePtr refused = SingleValue(firstReading.get(), firstValue)) return refused;
  ValuePtr secondReading = MetaGetAttribute(w, second, attribute);
  if (IsError(secondReading)) return secondReading;
  if (ValuePtr refused = SingleValue(secondReading.get(), secondValue)) return refused;
  if (ValuePtr result = MetaSetAttribute(w, first, attribute, secondValue); IsError(result)) return result;
  if (ValuePtr result = MetaSetAttribute(w, second, attribute, firstValue); IsError(result)) return result;
  return nullptr;
}

// Bit fields: the rule's stored value is [base attribute, bit number].

bool BitField(const Rule* rule, RuleAtom*& base, int& bit) {
  if (!rule || !rule->auxdata || rule->auxdata->Count() != 2) return false;
  const RuleValue *first = rule->auxdata->Child(0), *second = rule->auxdata->Child(1);
  base = first ? first->head.get() : nullptr;
  bit = second && second->head ? RoundToInt(second->head->number) & 31 : 0;
  return true;
}

ValuePtr BFgetatr(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* base = nullptr;
  int bit = 0;
  if (!BitField(rule, base, bit)) return nullptr;
  ValuePtr reading = MetaGetAttribute(w, ArgAtom(call, 4), base);
  if (IsError(reading)) return reading;
  if (!reading || reading->type != ValueType::Word || !reading->head)
    return RuleValue::Error("bit field expects a number to get the bit from");
  const uint32_t word = uint32_t(RoundToInt(reading->head->number));
  RuleAtom* number = NumberAtom(w, double((word >> bit) & 1u));
  RuleAtom* typed = rule->nonterm ? InternAs(w, number, NamespaceAtom(w, BareText(w, *rule->nonterm))) : number;
  return RuleValue::Word(typed);
}

ValuePtr BFsetatr(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* base = nullptr;
  int bit = 0;
  if (!BitField(rule, base, bit)) return nullptr;
  RuleAtom* object = ArgAtom(call, 2);
  RuleAtom* given = ArgAtom(call, ArgCount(call));
  // A named value is a number atom of its own kind; any other word holds 0.
  const double wanted = given ? given->number : 0;
  ValuePtr reading = MetaGetAttribute(w, object, base);
  if (IsError(reading)) return reading;
  if (!reading || reading->type != ValueType::Word || !reading->head)
    return RuleValue::Error("bit field expects a number to get the bit from");
  RuleAtom* current = reading->head.get();
  const uint32_t word = uint32_t(RoundToInt(current->number));
  const uint32_t changed = wanted == 0 ? word & ~(1u << bit) : word | (1u << bit);
  RuleAtom* value = NumberAtom(w, double(int32_t(changed)));
  if (!current->In(w.Wk(WK::Number)) && current->space) value = InternAs(w, value, current->space);
  const AtomRef held(value);
  return MetaSetAttribute(w, object, base, value);
}

/// Gives an attribute phrase ("camera 1 's name", "the name of it") the value type of the attribute for the object's
/// kind, and drops the reading when the kind has no such attribute.
int MetaGetPC(Rule& rule, RuleValue& candidate, RCLWorld& w) {
  const bool possessive = rule.pattern.Count() > 0 && rule.pattern[0] == w.Wk(WK::ntMetaobject);
  const RuleValue* object = candidate.Child(possessive ? 0 : 3);
  const RuleValue* attribute = candidate.Child(possessive ? 3 : 1);
  RuleAtom* objectKind = object && object->kind ? object->kind.get() : w.Wk(WK::ntMetaobject);
  if (!attribute || attribute->type != ValueType::RuleCall) return 1;
  Rule* named = w.ruleBase->FindByName(attribute->head.get());
  if (!named) return 1;
  if (named->proc.get() == w.Wk(WK::EXmeans)) {
    if (!named->auxdata || named->auxdata->type != ValueType::RuleCall) return 1;
    named = w.ruleBase->FindByName(named->auxdata->head.get());
    if (!named) return 1;
  }
  if (named->proc.get() != w.Wk(WK::LLmyrul)) return 1;
  RuleAtom* attributeName = named->name.get();
  if (objectKind != w.Wk(WK::ntMetaobject)) {
    Rule* getter = FindAttributeGetter(w, objectKind, attributeName);
    if (!getter || !getter->nonterm) return 0;
    candidate.SetKind(getter->nonterm.get());
    return 1;
  }
  AtomList types;
  const int count = AttributeValueTypes(w, attributeName, types);
  if (count == 0) return 0;
  if (count == 1) candidate.SetKind(types[0]);
  return 1;
}

constexpr ProcEntry kProcs[] = {
    {"MetaGet1", MetaGet1}, {"MetaGet2", MetaGet2}, {"MetaSet1", MetaSet1}, {"MetaSet2", MetaSet2},
    {"MetaSet3", MetaSet3}, {"MetaSwap", MetaSwap}, {"BFgetatr", BFgetatr}, {"BFsetatr", BFsetatr},
};
constexpr PrecondEntry kPreconditions[] = {
    {"MetaGetPC", MetaGetPC},
};

}  // namespace

ProcTopic MetaAttributeProcs() { return {kProcs, kPreconditions}; }

}  // namespace lumessa
