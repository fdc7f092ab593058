// Meta-objects: kind phrases with adjectives ("trackers with error over 1"), the adjective tests that filter a list
// of candidates (the subject), and counting and listing the objects of a kind.
#include <set>

#include "core/base/strings.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/meta_objects.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

/// Part k (from 1) of an unevaluated call, evaluated against the subject.
ValuePtr EvalPart(RuleValue& call, int position, ValuePtr* subject, RCLWorld& w) {
  RuleValue* part = Arg(call, position);
  return part ? EvalXtree(part, subject, w) : nullptr;
}

bool IsError(const ValuePtr& value) { return value && value->type == ValueType::Error; }

/// Evaluates an adjective phrase against a list of candidates.
ValuePtr Apply(RuleValue& call, int position, ValuePtr& candidates, RCLWorld& w) {
  return EvalPart(call, position, &candidates, w);
}

/// A plural kind phrase: every object of the kind, passed through the adjective parts in the order given.
ValuePtr PluralPhrase(RuleValue& call, ValuePtr* subject, RCLWorld& w, int kindPart,
                      std::initializer_list<int> adjectives) {
  ValuePtr kind = EvalPart(call, kindPart, subject, w);
  if (IsError(kind)) return kind;
  if (!kind || !kind->head) return RuleValue::Error("can't find the 'all whatevers' rule");
  ValuePtr candidates = AllOfKind(w, kind->head->name, subject);
  if (!candidates || IsError(candidates)) return candidates;
  for (int adjective : adjectives) {
    ValuePtr passed = Apply(call, adjective, candidates, w);
    if (!passed || IsError(passed)) return passed;
    candidates = std::move(passed);
  }
  return candidates;
}

ValuePtr MetaAdj2(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return PluralPhrase(call, subject, w, 2, {1});
}
ValuePtr MetaAdj4(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return PluralPhrase(call, subject, w, 1, {2});
}
ValuePtr MetaAdj6(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return PluralPhrase(call, subject, w, 2, {3, 1});
}

ValuePtr AJcmp(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  if (!rule) return RuleValue::Error("bad rule");
  int position = -1;
  const int kind = ComparisonOfPattern(w, *rule, w.Wk(WK::ntMetavalue), position);
  if (kind < 0) return RuleValue::Error("bad rule");
  ValuePtr value = EvalPart(call, position + 1, subject, w);
  if (IsError(value)) return value;
  if (!value || value->type != ValueType::Word || !value->head) return RuleValue::Error("bad adjective test value");
  if (!subject || !*subject || (*subject)->type != ValueType::List) return RuleValue::Error("bad adjective test list");
  ValuePtr attribute = EvalPart(call, 1, subject, w);
  if (IsError(attribute)) return attribute;
  if (!attribute || attribute->type != ValueType::Word || !attribute->head)
    return RuleValue::Error("bad adjective metaattribute name");
  ValuePtr passed = RuleValue::List();
  for (const ValuePtr& element : (*subject)->children) {
    if (!element || !element->head) continue;
    const ValuePtr answer =
        MetaCompareAttribute(w, element->head.get(), attribute->head.get(), value->head.get(), kind);
    if (answer && answer->head.get() == w.Wk(WK::yes)) passed->Push(element->Copy());
  }
  return passed;
}

/// One adjective applied to the result of another.
ValuePtr Chain(RuleValue& call, ValuePtr* subject, RCLWorld& w, int first, int second) {
  ValuePtr narrowed = EvalPart(call, first, subject, w);
  if (IsError(narrowed)) return narrowed;
  if (!narrowed || narrowed->type != ValueType::List) return RuleValue::Error("bad adjective test list");
  return Apply(call, second, narrowed, w);
}
ValuePtr AJandSC(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) { return Chain(call, subject, w, 2, 1); }
ValuePtr AJandCC(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) { return Chain(call, subject, w, 1, 3); }

ValuePtr AJorCC(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  ValuePtr first = EvalPart(call, 1, subject, w);
  if (IsError(first)) return first;
  ValuePtr second = EvalPart(call, 3, subject, w);
  if (IsError(second)) return second;
  if (!first || first->type != ValueType::List) return RuleValue::Error("bad adjective test list");
  std::set<RuleAtom*> seen;
  for (const ValuePtr& element : first->children)
    if (element && element->type == ValueType::Word && element->head) seen.insert(element->head.get());
  if (second && second->type == ValueType::List)
    for (const ValuePtr& element : second->children)
      if (!element || element->type != ValueType::Word || !element->head || !seen.contains(element->head.get()))
        first->Push(RuleValue::Copy(element.get()));
  return first;
}

ValuePtr AJpass1(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) { return EvalPart(call, 1, subject, w); }
ValuePtr AJpass2(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) { return EvalPart(call, 2, subject, w); }
ValuePtr AJpass3(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) { return EvalPart(call, 3, subject, w); }

/// Part 4 of a four-part call, else part 3: "how many trackers" and "how many of the trackers".
int CountedPart(RuleValue& call) { return ArgCount(call) == 4 ? 4 : 3; }

int ElementCount(const RuleValue* value) { return value && value->type == ValueType::List ? value->Count() : 0; }

ValuePtr MetaCntS(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string text = StringPrintf("%d", ElementCount(Arg(call, 3)));
  w.showList.Add(text);
  if (w.speechOn) w.sayList.Add(text);
  return nullptr;
}
ValuePtr MetaCntE(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return RuleValue::Word(NumberAtom(w, ElementCount(Arg(call, CountedPart(call)))));
}
ValuePtr MetaCntN(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  ValuePtr all = AllOfKind(w, ArgWord(call, CountedPart(call)), subject);
  if (IsError(all)) return all;
  return RuleValue::Word(NumberAtom(w, ElementCount(all.get())));
}
ValuePtr MetaAll(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return AllOfKind(w, ArgWord(call, ArgCount(call)), subject);
}

constexpr ProcEntry kProcs[] = {
    {"$MetaAdj2", MetaAdj2}, {"$MetaAdj4", MetaAdj4}, {"$MetaAdj6", MetaAdj6}, {"$AJcmp", AJcmp},
    {"$AJandSC", AJandSC},   {"$AJandCC", AJandCC},   {"$AJorCC", AJorCC},     {"$AJpass1", AJpass1},
    {"$AJpass2", AJpass2},   {"$AJpass3", AJpass3},   {"MetaCntS", MetaCntS},  {"MetaCntE", MetaCntE},
    {"MetaCntN", MetaCntN},  {"MetaAll", MetaAll},
};

}  // namespace

ProcTopic MetaProcs() { return {kProcs}; }

}  // namespace lumessa
