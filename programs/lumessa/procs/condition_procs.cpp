// Conditions over meta-objects ("the tracker is bright", "all trackers have error under 1", "some cameras are not
// solved"), answered yes or no, and adjectives that users define: by a condition each object is tested against, or as
// a shorthand for a compound adjective phrase.
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/meta_objects.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/resolver.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

bool IsError(const ValuePtr& value) { return value && value->type == ValueType::Error; }
ValuePtr Truth(RCLWorld& w, bool yes) { return RuleValue::Word(w.Wk(yes ? WK::yes : WK::no)); }

ValuePtr EvalPart(RuleValue& call, int position, ValuePtr* subject, RCLWorld& w) {
  RuleValue* part = Arg(call, position);
  return part ? EvalXtree(part, subject, w) : nullptr;
}

/// How many of the candidates pass the adjective phrase; a phrase that fails passes none.
int Passing(RuleValue& call, int position, ValuePtr& candidates, RCLWorld& w) {
  ValuePtr passed = EvalPart(call, position, &candidates, w);
  return passed && passed->type == ValueType::List ? passed->Count() : 0;
}

/// Whether pattern element `position` (from 1) of the invoking rule is the word.
bool PatternWordAt(const Rule& rule, int position, RuleAtom* word) {
  return position >= 1 && position <= rule.pattern.Count() && rule.pattern[position - 1] == word;
}

bool SomeOrAny(RCLWorld& w, const Rule& rule) {
  return PatternWordAt(rule, 1, w.Wk(WK::some)) || PatternWordAt(rule, 1, w.Wk(WK::any));
}

ValuePtr AJcond1(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  if (!rule) return RuleValue::Error("nonmatching rule");
  ValuePtr object = EvalPart(call, 1, subject, w);
  if (IsError(object)) return object;
  if (!object || object->type != ValueType::Word || !object->head) return RuleValue::Error("can't find the object");
  ValuePtr one = RuleValue::List();
  one->Push(RuleValue::Word(object->head.get()));
  const bool passes = Passing(call, ArgCount(call), one, w) > 0;
  const AtomRef no = w.Intern("not", WK::Word);
  return Truth(w, passes != PatternWordAt(*rule, 3, no.get()));
}

ValuePtr AJcond2(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  if (!rule) return RuleValue::Error("nonmatching rule");
  const int at = PatternWordAt(*rule, 1, w.Wk(WK::ntMetaobjects))   ? 1
                 : PatternWordAt(*rule, 2, w.Wk(WK::ntMetaobjects)) ? 2
                                                                    : 0;
  if (!at) return RuleValue::Error("nonmatching rule");
  ValuePtr list = EvalPart(call, at, subject, w);
  if (IsError(list)) return list;
  if (!list || list->type != ValueType::List) list = RuleValue::List();
  const int n = list->Count();
  const int m = Passing(call, ArgCount(call), list, w);
  const AtomRef no = w.Intern("not", WK::Word);
  const bool notAt3 = PatternWordAt(*rule, 3, no.get()), notAt4 = PatternWordAt(*rule, 4, no.get());
  const bool some = SomeOrAny(w, *rule);
  if (notAt3 || notAt4) {
    if (some || notAt3) return Truth(w, m < n);
    if (n == 0) return RuleValue::Error("there aren't any to test");
    return Truth(w, m == 0);
  }
  if (some) return Truth(w, m > 0);
  if (n == 0) return RuleValue::Error("there aren't any to test");
  return Truth(w, m == n);
}

ValuePtr AJcond3(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  if (!rule) return RuleValue::Error("nonmatching rule");
  ValuePtr kind = EvalPart(call, 2, subject, w);
  if (IsError(kind)) return kind;
  if (!kind || kind->type != ValueType::Word || !kind->head) return RuleValue::Error("can't find the object name");
  ValuePtr list = AllOfKind(w, kind->head->name, subject);
  if (IsError(list)) return list;
  if (!list || list->type != ValueType::List) list = RuleValue::List();
  const int n = list->Count();
  const int m = Passing(call, ArgCount(call), list, w);
  const AtomRef no = w.Intern("not", WK::Word);
  const bool negated = PatternWordAt(*rule, 4, no.get());
  if (SomeOrAny(w, *rule)) return Truth(w, negated ? m < n : m > 0);
  if (n == 0) return RuleValue::Error("there aren't any to test");
  return Truth(w, negated ? m == 0 : m == n);
}

/// Adds the adjective rule "simpleadjective ::= words" with its definition kept unevaluated beside its kind.
ValuePtr DefineAdjective(RCLWorld& w, const RuleValue& words, RuleAtom* kindWord, const RuleValue* definition,
                         const char* procedure) {
  AtomList pattern;
  if (words.children.empty() && words.head) pattern.Append(words.head.get());
  for (const ValuePtr& word : words.children)
    if (word && word->head) pattern.Append(word->head.get());
  if (pattern.Empty() || !kindWord) return RuleValue::Error("nonmatching rule");
  Rule* rule = NewRule(w, NonterminalAtom(w, "simpleadjective"), pattern, w.dict->Find(procedure, w.Wk(WK::Proc)));
  ValuePtr aux = RuleValue::List();
  aux->Push(RuleValue::Word(NonterminalAtom(w, BareText(w, *kindWord))));
  aux->Push(RuleValue::Copy(definition));
  rule->auxdata = std::move(aux);
  return RuleValue::Word(rule->name.get());
}

ValuePtr AJdefcond(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  ValuePtr words = EvalPart(call, 3, subject, w);
  if (IsError(words)) return words;
  ValuePtr kind = EvalPart(call, 4, subject, w);
  if (IsError(kind)) return kind;
  if (!words || !kind) return RuleValue::Error("nonmatching rule");
  return DefineAdjective(w, *words, kind->head.get(), Arg(call, 6), "AJmncond");
}

ValuePtr AJdefcadj(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  ValuePtr words = EvalPart(call, 3, subject, w);
  if (IsError(words)) return words;
  ValuePtr first = EvalPart(call, 4, subject, w);
  if (IsError(first)) return first;
  ValuePtr second = EvalPart(call, 7, subject, w);
  if (IsError(second)) return second;
  if (!words || !first || !second) return RuleValue::Error("nonmatching rule");
  if (first->head.get() != second->head.get()) return RuleValue::Error("must be the same metaobjectname in both spots");
  return DefineAdjective(w, *words, first->head.get(), Arg(call, 8), "AJmncadj");
}

/// Keeps the subject's objects that satisfy the stored condition, each bound under the kind in a scope of its own
/// so that "the tracker" in the condition finds it.
ValuePtr AJmncond(Rule* rule, RuleValue&, ValuePtr* subject, RCLWorld& w) {
  if (!rule || !rule->auxdata || rule->auxdata->Count() != 2 || !rule->auxdata->Child(0) || !rule->auxdata->Child(1))
    return RuleValue::Error("condition didn't produce a result");
  RuleAtom* kind = rule->auxdata->Child(0)->head.get();
  const ValuePtr condition = rule->auxdata->Child(1)->Copy();
  const bool meta = w.ruleBase->FindProducing(w.Wk(WK::ntMetaobject), kind, w.Wk(WK::LLarg1)) ||
                    w.ruleBase->FindProducing(w.Wk(WK::ntMetaobjects), kind, w.Wk(WK::LLarg1));
  if (!subject || !*subject || (*subject)->type != ValueType::List) return RuleValue::Error("bad adjective test list");
  ValuePtr kept = RuleValue::List();
  for (const ValuePtr& element : (*subject)->children) {
    w.savedResolvers.push_back(std::move(w.resolver));
    w.resolver = std::make_unique<Resolver>(w);
    w.resolver->Store(kind, RuleValue::Copy(element.get()), kResolverMulti, meta ? 1 : 0);
    ValuePtr slot;
    ValuePtr answer = EvalXtree(condition.get(), &slot, w);
    w.resolver = std::move(w.savedResolvers.back());
    w.savedResolvers.pop_back();
    if (!answer) return RuleValue::Error("condition didn't produce a result");
    if (IsError(answer)) return answer;
    if (answer->head.get() == w.Wk(WK::yes)) kept->Push(RuleValue::Copy(element.get()));
  }
  return kept;
}

ValuePtr AJmncadj(Rule* rule, RuleValue&, ValuePtr* subject, RCLWorld& w) {
  if (!rule || !rule->auxdata || !rule->auxdata->Child(1)) return RuleValue::Error("bad adjective test list");
  const ValuePtr phrase = rule->auxdata->Child(1)->Copy();
  return EvalXtree(phrase.get(), subject, w);
}

constexpr ProcEntry kProcs[] = {
    {"$AJcond1", AJcond1},     {"$AJcond2", AJcond2},  {"$AJcond3", AJcond3},  {"$AJdefcond", AJdefcond},
    {"$AJdefcadj", AJdefcadj}, {"AJmncond", AJmncond}, {"AJmncadj", AJmncadj},
};

}  // namespace

ProcTopic ConditionProcs() { return {kProcs}; }

}  // namespace lumessa
