// Context categories: named sets of items of which one is the one being worked on ("declare the context category
// project", "add to project item \"alpha\"", "i am working on alpha"), and the context that holds while an item is
// current, so that rules can depend on what the user is working on. Everything lives in ordinary rules
// (engine/categories.h), so categories are saved, listed and deleted with the rules.
//
// Elements of the argument list count from 0, as the invoking rule's pattern positions do.
#include "core/base/unique_id.h"
#include "programs/lumessa/engine/categories.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

ValuePtr Reference(const Rule* rule) { return rule ? RuleValue::Word(rule->name.get()) : nullptr; }

/// A category named by a word: its name without the '_' of a nonterminal or the '@' of a kind.
std::string CategoryOfWord(RCLWorld& w, RuleAtom* word) { return word ? BareText(w, *word) : std::string(); }
/// The category of an item: its atom's kind without the '@'.
std::string CategoryOfItem(RCLWorld& w, RuleAtom* item) {
  return item && item->space ? BareText(w, *item->space) : std::string();
}

/// The context "working on <item>", which holds while the item is its category's current one.
ValuePtr WorkingOn(RCLWorld& w, RuleAtom* item) {
  ValuePtr context = RuleValue::Make(ValueType::ProcCall, w.dict->Find("eCTXthis", w.Wk(WK::Proc)));
  context->Push(RuleValue::Word(w.Intern("working", WK::Word)));
  context->Push(RuleValue::Word(w.Intern("on", WK::Word)));
  context->Push(RuleValue::Word(item));
  return context;
}

ValuePtr CTXnewcat(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* word = LastItem(call);
  if (!word) return RuleValue::Error("not defined as a context category");
  ValuePtr list = RuleValue::List();
  list->Push(Reference(NewRule(w, NonterminalAtom(w, "categoryname"), AtomList{word}, w.Wk(WK::LLarg1))));
  const AtomRef my = w.Intern("my", WK::Word);
  list->Push(Reference(
      NewRule(w, NonterminalAtom(w, "categoryitem"), AtomList{my, word}, w.dict->Find("CTXmine", w.Wk(WK::Proc)))));
  return list;
}

ValuePtr CTXnewitem(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* category = Item(call, 2);
  AtomList words;
  std::string name;
  if (RuleValue* phrase = call.Child(4))
    for (const ValuePtr& child : phrase->children)
      if (child && child->head) {
        words.Append(child->head.get());
        name += (name.empty() ? "" : " ") + child->head->name;
      }
  Rule* rule = NewRule(w, NonterminalAtom(w, "categoryitem"), words, w.dict->Find("CTXdefval", w.Wk(WK::Proc)));
  if (!rule) return RuleValue::Error("malformed new rule?");
  RuleAtom* item = w.dict->Intern(name, NamespaceAtom(w, category ? category->name : std::string()));
  item->integer = NewUniqueId();  // defined again, the same item is current anew only when chosen again
  rule->auxdata = RuleValue::Word(item);
  return Reference(rule);
}

/// The current item of a choice rule, or the item of an item rule.
ValuePtr CTXmine(Rule* rule, RuleValue&, ValuePtr*, RCLWorld&) {
  return rule ? RuleValue::Copy(rule->auxdata.get()) : nullptr;
}

ValuePtr CTXsetcat(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* item = Item(call, 4);
  if (!SetCategoryItem(w, CategoryOfItem(w, item), item)) return RuleValue::Error("not defined as a context category");
  RefreshRuleContexts(w);
  return nullptr;
}

ValuePtr CTXclrcat(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!SetCategoryItem(w, CategoryOfWord(w, LastItem(call)), nullptr))
    return RuleValue::Error("not defined as a context category");
  RefreshRuleContexts(w);
  return nullptr;
}

ValuePtr CTXsaycat(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleValue* item = call.Child(1);
  if (!item) {
    Respond(w, "none");
    return nullptr;
  }
  Rule* rule = FindCategoryItemRule(w, item);
  if (!rule) return RuleValue::Error("unknown context identifier");
  for (RuleAtom* word : rule->pattern) Respond(w, word->name);
  return nullptr;
}

ValuePtr CTXthis(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* word = Item(call, 1);
  RuleAtom* item = word ? GetCategoryItem(w, word->name) : nullptr;
  if (!item) return RuleValue::Error("you haven't said which you are working on now");
  return WorkingOn(w, item);
}

ValuePtr CTXanycat(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* item = LastItem(call);
  if (!item) return RuleValue::Error("undefined category item");
  return WorkingOn(w, item);
}

/// Compared by the items' stamps, so that an item defined again counts as a new one.
ValuePtr eCTXthis(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* item = Item(call, 2);
  if (!item) return RuleValue::Error("unknown context item");
  RuleAtom* current = GetCategoryItem(w, CategoryOfItem(w, item));
  return Yes(w, current && current->integer == item->integer);
}

constexpr ProcEntry kProcs[] = {
    {"CTXnewcat", CTXnewcat}, {"CTXnewitem", CTXnewitem}, {"CTXmine", CTXmine},     {"CTXdefval", CTXmine},
    {"CTXsetcat", CTXsetcat}, {"CTXclrcat", CTXclrcat},   {"CTXsaycat", CTXsaycat}, {"CTXthis", CTXthis},
    {"CTXanycat", CTXanycat}, {"eCTXthis", eCTXthis},
};

}  // namespace

ProcTopic CategoryProcs() { return {kProcs}; }

}  // namespace lumessa
