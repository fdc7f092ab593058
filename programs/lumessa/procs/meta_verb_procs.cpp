// Meta verbs: verb phrases defined at run time and applied to things of any kind. What a verb does is an ordinary
// sentence rule of the verb's words and a kind; the most specific one along the kinds' parents is run, once for all
// the things (a rule for the plural kind) or once per thing.
#include <set>

#include "core/base/strings.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/scopes.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

ValuePtr MetaVerbDef(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const AtomList words = ArgTokens(call, 2);
  if (words.Empty()) return RuleValue::Error("bad rule");
  Rule* rule = NewRule(w, NonterminalAtom(w, "metaverb"), words, w.Wk(WK::LLmyrul));
  return RuleValue::Word(rule->name.get());
}

ValuePtr MetaVerbL1(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) {
  ValuePtr list = RuleValue::List();
  list->Push(RuleValue::Copy(Arg(call, 1)));
  return list;
}

ValuePtr MetaVerbL2(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) {
  ValuePtr list = RuleValue::Copy(Arg(call, 1));
  if (!list || list->type != ValueType::List) list = RuleValue::List();
  list->Push(RuleValue::Copy(Arg(call, ArgCount(call))));
  return list;
}

/// The action rule of a verb for a kind: the verb's words and the kind (or, `plural`, its plural form), searched up
/// the kind's parents; a single thing falls back on the verb's rule for any meta-object.
Rule* FindVerbRule(RCLWorld& w, const Rule& verb, RuleAtom* kind, bool plural) {
  auto match = [&](RuleAtom* last) {
    AtomList pattern = verb.pattern;
    pattern.Append(last);
    return w.ruleBase->FindMatch(Rule(w.Wk(WK::ntSentence), pattern, nullptr));
  };
  std::set<RuleAtom*> seen;
  // Held: a probe that takes and drops the only reference to a fresh kind atom, one that no rule names, would end it.
  for (AtomRef k(kind); k && seen.insert(k.get()).second; k = ParentType(w, k.get())) {
    RuleAtom* form = plural ? PluralOf(w, k.get()) : k.get();
    if (!form) continue;
    if (Rule* found = match(form)) return found;
  }
  return plural ? nullptr : match(w.Wk(WK::ntMetaobject));
}

/// Runs an action rule on the verb's words followed by `last`.
ValuePtr RunAction(RCLWorld& w, Rule& action, const Rule& verb, ValuePtr last, ValuePtr* subject) {
  ValuePtr node = RuleValue::Make(ValueType::RuleCall, action.name.get());
  for (RuleAtom* word : verb.pattern) node->Push(RuleValue::Word(word));
  node->Push(std::move(last));
  return EvalXtree(node.get(), subject, w);
}

ValuePtr MetaVerb(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  RuleValue* given = Arg(call, 2);
  if (!given) return nullptr;
  ValuePtr wrapped;
  const RuleValue* things = given;
  if (given->type == ValueType::Word) {
    wrapped = RuleValue::List();
    wrapped->Push(given->Copy());
    things = wrapped.get();
  }
  RuleAtom* common = nullptr;
  bool mixed = false;
  for (const ValuePtr& thing : things->children) {
    RuleAtom* space = thing && thing->head ? thing->head->space : nullptr;
    if (!common && !mixed) common = space;
    if (space != common) mixed = true, common = nullptr;
  }
  RuleValue* verbs = Arg(call, 1);
  if (!verbs) return nullptr;
  for (const ValuePtr& verbValue : verbs->children) {
    Rule* verb = verbValue && verbValue->head ? w.ruleBase->FindByName(verbValue->head.get()) : nullptr;
    if (!verb)
      return RuleValue::Error(
          StringPrintf("no rule for verb %s", verbValue && verbValue->head ? verbValue->head->name.c_str() : ""));
    Rule* group = nullptr;
    if (things->Count() > 0 && !mixed) {
      group = FindVerbRule(w, *verb, KindOfValue(w, *things->Child(0)), true);
    } else if (mixed) {
      group = FindVerbRule(w, *verb, KindOfValue(w, *things->Child(0)), true);
      for (const ValuePtr& thing : things->children)
        if (group && (!thing || FindVerbRule(w, *verb, KindOfValue(w, *thing), true) != group)) group = nullptr;
    }
    if (!group) group = FindVerbRule(w, *verb, w.Wk(WK::ntMetaobject), true);
    if (group) {
      RunAction(w, *group, *verb, things->Copy(), subject);  // a group rule's error is not the verb's
      continue;
    }
    RuleAtom* previousSpace = nullptr;
    Rule* single = nullptr;
    for (const ValuePtr& thing : things->children) {
      if (!thing || !thing->head) continue;
      RuleAtom* space = thing->head->space;
      if (!single || space != previousSpace) {
        single = FindVerbRule(w, *verb, KindOfValue(w, *thing), false);
        previousSpace = space;
        if (!single)
          return RuleValue::Error(StringPrintf("can't find the right rule for metaverb %s  on object type %s",
                                               verbValue->head->name.c_str(), space ? space->name.c_str() : ""));
      }
      ValuePtr result = RunAction(w, *single, *verb, RuleValue::Word(thing->head.get()), subject);
      if (result && result->type == ValueType::Error) return result;
    }
  }
  return nullptr;
}

constexpr ProcEntry kProcs[] = {
    {"MetaVerbDef", MetaVerbDef},
    {"MetaVerbL1", MetaVerbL1},
    {"MetaVerbL2", MetaVerbL2},
    {"MetaVerb", MetaVerb},
};

}  // namespace

ProcTopic MetaVerbProcs() { return {kProcs}; }

}  // namespace lumessa
