// Defining rules in sentences of the rules language: making rules, giving them preconditions, precedences, marks and
// creators, referring to rules by name or number, and deleting them.
#include <cmath>
#include <cstdlib>
#include <set>

#include "core/base/strings.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/rule_text.h"
#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/engine/stale_references.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

// Rules are passed between verbs by their name atom, not by pointer. The receiver looks the name
// up again and must allow for the rule being gone.
ValuePtr Reference(Rule* rule) { return RuleValue::Word(rule->name.get()); }

/// A rule with an `auxdata` copied from the value argument.
ValuePtr AddValueRule(RCLWorld& world, RuleAtom* nonterm, const AtomList& pattern, RuleAtom* proc, RuleValue* value) {
  Rule* rule = NewRule(world, nonterm, pattern, proc);
  // The copy keeps the rule's value independent of the argument tree of the call that defined it.
  rule->auxdata = RuleValue::Copy(value);
  return Reference(rule);
}

/// A word tag is stored as the string of the same name.
RuleAtom* NormalTag(RCLWorld& world, RuleAtom* tag) {
  // Atoms are interned by class as well as by name, so a word and a string with the same text are
  // different tags. Folding words into strings lets both spellings meet; other tags and null pass
  // through.
  if (tag && tag->In(world.Wk(WK::Word))) return world.Intern(tag->name, WK::String);
  return tag;
}

/// The rule names of an argument: its children's heads, or its own head when it has none.
std::vector<RuleAtom*> RuleNames(RuleValue* value) {
  std::vector<RuleAtom*> names;
  if (!value) return names;
  // A single reference and a list are both accepted. An empty list has no children either, so it
  // yields its own head.
  if (value->children.empty()) {
    names.push_back(value->head.get());
  } else {
    // A null child yields a null name, which keeps one entry per child.
    for (const ValuePtr& child : value->children) names.push_back(child ? child->head.get() : nullptr);
  }
  return names;
}

// Takes the pattern from argument 2, the nonterminal from 4 and the procedure from 6. Find is used
// rather than Intern, so a mistyped procedure name gives an error instead of a new atom.
ValuePtr LLaddrul(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  RuleAtom* proc = world.dict->Find(ArgWord(call, 6), world.Wk(WK::Proc));
  if (!proc) return RuleValue::Error("unknown procedure name");
  return Reference(NewRule(world, ArgAtom(call, 4), ArgTokens(call, 2), proc));
}

// Builds a rule whose pattern is the single token of argument 2, with the well-known LLarg1 as its
// procedure, so no procedure has to be named.
ValuePtr LLtrvrul(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  AtomList pattern;
  pattern.Append(ArgAtom(call, 2));
  return Reference(NewRule(world, ArgAtom(call, 5), pattern, world.Wk(WK::LLarg1)));
}

// The new rule stores its value and names LLgetval as its procedure, which hands out a copy of
// that value when the rule is applied.
ValuePtr LLaddval(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  return AddValueRule(world, ArgAtom(call, 4), ArgTokens(call, 2), world.Wk(WK::LLgetval), Arg(call, 6));
}

// Same result as LLaddval for another word order: value in argument 4, nonterminal in 6, pattern
// in 8.
ValuePtr LLdefnum(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  return AddValueRule(world, ArgAtom(call, 6), ArgTokens(call, 8), world.Wk(WK::LLgetval), Arg(call, 4));
}

// The pattern is arguments 2 to 4 followed by the tokens of argument 5, so two tokens there make a
// pattern of five. The rule always goes under the "words" nonterminal.
ValuePtr LLdefsubst(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  AtomList pattern{ArgAtom(call, 2), ArgAtom(call, 3), ArgAtom(call, 4)};
  for (RuleAtom* token : ArgTokens(call, 5)) pattern.Append(token);
  return AddValueRule(world, NonterminalAtom(world, "words"), pattern, world.Wk(WK::LLgetval), Arg(call, 7));
}

// Defines a whole sentence and the reply to it. The reply sits in the rule's auxdata until
// LLbsnark reads it, so the name looked up here must match that proc's entry in kProcs.
ValuePtr LLdsnark(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  return AddValueRule(world, world.Wk(WK::ntSentence), ArgTokens(call, 2),
                      world.dict->Find("LLbsnark", world.Wk(WK::Proc)), Arg(call, 4));
}

ValuePtr LLnontrm(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  return RuleValue::Word(NonterminalAtom(world, ArgWord(call, 2)));
}

// The Rule parameter is the rule being applied, and its auxdata is the value stored by
// AddValueRule. Returning a copy lets the caller change the result without changing the rule.
ValuePtr LLgetval(Rule* rule, RuleValue&, ValuePtr*, RCLWorld&) {
  return rule ? RuleValue::Copy(rule->auxdata.get()) : nullptr;
}

// Turns the applied rule's own name into an atom of the Ambiguous class; the rule's stored value
// is not used.
ValuePtr LLambnmv(Rule* rule, RuleValue&, ValuePtr*, RCLWorld& world) {
  if (!rule) return nullptr;
  return RuleValue::Word(world.Intern(rule->NameText(), WK::Ambiguous));
}

// Answers with the words stored by LLdsnark. The reply goes out through Respond, and the proc
// itself gives no value.
ValuePtr LLbsnark(Rule* rule, RuleValue&, ValuePtr*, RCLWorld& world) {
  if (!rule || !rule->auxdata) return nullptr;
  std::string text;
  ListWordsToText(world, *rule->auxdata, text);
  Respond(world, text);
  return nullptr;
}

// LLrulnamPC makes the same lookup as a precondition, which is why a failure here is worded as
// unexpected.
ValuePtr LLrulnam(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  Rule* rule = world.ruleBase->FindByName(ArgAtom(call, 1));
  if (!rule) return RuleValue::Error("rule name unexpectedly not found.");
  return Reference(rule);
}

/// The rule of a number argument, or the message that says why there is none.
Rule* RuleOfNumber(RCLWorld& world, RuleAtom* number, const char** failure) {
  // A missing number becomes NaN, and NaN never equals its own floor, so it fails the integer test
  // as 2.5 does. The size limit is the largest int, which keeps the cast below defined.
  const double n = number ? number->number : std::nan("");
  if (!number || n != std::floor(n) || std::abs(n) > 2147483647.0) {
    *failure = "rule number must be an integer";
    return nullptr;
  }
  // Numbers are shorthand for names: 12 looks up "rule12".
  Rule* rule = world.ruleBase->FindByName(world.Intern(StringPrintf("rule%d", int(n)), WK::RuleName));
  if (!rule) *failure = "no such rule number";
  return rule;
}

// RuleOfNumber sets the failure text on every path that returns null, so the error always has a
// message.
ValuePtr LLrulnum(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  const char* failure = nullptr;
  Rule* rule = RuleOfNumber(world, ArgAtom(call, 2), &failure);
  return rule ? Reference(rule) : RuleValue::Error(failure);
}

// Unlike LLrulnum, a bad number costs only a warning and the remaining numbers are still resolved.
// The list can therefore be shorter than the input, or empty.
ValuePtr LLrlznum(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  ValuePtr list = RuleValue::List();
  for (RuleAtom* number : ArgTokens(call, 2)) {
    const char* failure = nullptr;
    if (Rule* rule = RuleOfNumber(world, number, &failure))
      list->Push(Reference(rule));
    else
      world.warnings.Add(failure);
  }
  return list;
}

// Returns 1 to accept the candidate and 0 to reject it. Child counts from 0, whereas the Arg
// helpers count from 1.
int LLrulnamPC(Rule&, RuleValue& candidate, RCLWorld& world) {
  RuleValue* first = candidate.Child(0);
  return first && world.ruleBase->FindByName(first->head.get()) ? 1 : 0;
}

ValuePtr LLadcond(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  RuleAtom* precond = world.Intern(ArgWord(call, 3), WK::Precond);
  // An atom with no precondition function behind it is still attached to the rule; the user gets a
  // warning, not a refusal.
  if (!precond->precondition) world.warnings.Add("precondition doesn't exist");
  if (Rule* rule = world.ruleBase->FindByName(ArgAtom(call, 1))) rule->precond.Reset(precond);
  return RuleValue::Word(ArgAtom(call, 1));
}

// Sets one rule's pair and returns the rule, so the phrase can stand inside a larger sentence.
ValuePtr LLprecinl(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  Rule* rule = world.ruleBase->FindByName(ArgAtom(call, 1));
  if (!rule) return RuleValue::Error("can't find the rule");
  // Five arguments mean the selection form, whose extra word pushes number and tag one place to
  // the right. A change to the phrase's length must be matched here.
  const bool selection = ArgCount(call) == 5;
  RuleAtom* number = ArgAtom(call, selection ? 4 : 3);
  RuleAtom* tag = NormalTag(world, ArgAtom(call, selection ? 5 : 4));
  const double value = number ? number->number : 0;
  if (selection)
    rule->SetSelectOver(tag, value);
  else
    rule->SetPrecedence(tag, value);
  return Reference(rule);
}

// Shared by LLpreced and LLselover. A call with exactly copyingCount arguments copies the pair of
// the rule at sourceAt; other calls read an explicit number and tag. The positions come from the
// callers because the two phrases differ by one word.
ValuePtr SetPairs(RuleValue& call, RCLWorld& world, bool selection, int copyingCount, int listAt, int sourceAt,
                  int numberAt, int tagAt, const char* missing) {
  RuleAtom* tag = nullptr;
  double value = 0;
  if (ArgCount(call) == copyingCount) {
    Rule* source = world.ruleBase->FindByName(ArgAtom(call, sourceAt));
    // A source rule that doesn't exist and one whose pair was never set both end in the `missing`
    // message, before any rule has been changed.
    const std::optional<TaggedValue>* pair = source ? (selection ? &source->selectOver : &source->precedence) : nullptr;
    if (!pair || !*pair) return RuleValue::Error(missing);
    tag = (*pair)->tag.get();
    value = (*pair)->value;
  } else {
    RuleAtom* number = ArgAtom(call, numberAt);
    value = number ? number->number : 0;
    tag = ArgAtom(call, tagAt);
  }
  // Applied to both forms, so a copied tag and a typed one are stored in the same way.
  tag = NormalTag(world, tag);
  for (RuleAtom* name : RuleNames(Arg(call, listAt))) {
    Rule* rule = world.ruleBase->FindByName(name);
    // Names that match no rule are skipped and the others are still set, where LLmark would stop
    // with an error.
    if (!rule) continue;
    if (selection)
      rule->SetSelectOver(tag, value);
    else
      rule->SetPrecedence(tag, value);
  }
  return nullptr;
}

// With 7 arguments the pair comes from the rule in argument 7; otherwise the number is argument 5
// and the tag 6. The rules to change are in argument 3 either way.
ValuePtr LLpreced(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  return SetPairs(call, world, false, 7, 3, 7, 5, 6, "rule has no precedence to use");
}

// Each position is one higher than in LLpreced, and the selection pair is read and written instead
// of the precedence.
ValuePtr LLselover(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  return SetPairs(call, world, true, 8, 4, 8, 6, 7, "rule has no selection precedence to use");
}

ValuePtr LLmark(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  RuleAtom* mark = ArgAtom(call, 3);
  for (RuleAtom* name : RuleNames(Arg(call, 1))) {
    Rule* rule = name ? world.ruleBase->FindByName(name) : nullptr;
    // Stops at the first unknown rule; the rules before it in the list keep the mark they have
    // just been given.
    if (!rule) return RuleValue::Error("can't find the rule");
    // The Contains test keeps marks free of duplicates, so marking a rule twice has no further
    // effect.
    if (mark && !rule->marks.Contains(mark)) rule->marks.Append(mark);
  }
  return RuleValue::Copy(Arg(call, 1));
}

// One proc serves several phrases and tells them apart by the applied rule's pattern and by the
// argument count.
ValuePtr LLcreator(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& world) {
  RuleAtom* last = rule ? rule->pattern.At(rule->pattern.Count() - 1) : nullptr;
  const int n = ArgCount(call);
  RuleAtom* lastArg = ArgAtom(call, n);
  int64_t creator = 0;
  // The last token of the pattern decides how the id is read: a string is parsed as decimal
  // digits, so "123" gives 123 and text without leading digits gives 0, while a category item
  // carries the id in its integer field.
  if (last == NonterminalAtom(world, "string") || last == world.Wk(WK::AnyString))
    creator = lastArg ? std::strtoll(lastArg->name.c_str(), nullptr, 10) : 0;
  else if (last == NonterminalAtom(world, "categoryitem"))
    creator = lastArg ? lastArg->integer : 0;
  else
    return RuleValue::Error("bad rule");
  // Short forms, under five arguments, have the rules first and return them for use in a larger
  // sentence. Longer ones have them second and return nothing.
  const int rulesAt = n < 5 ? 1 : 2;
  for (RuleAtom* name : RuleNames(Arg(call, rulesAt))) {
    Rule* target = name ? world.ruleBase->FindByName(name) : nullptr;
    if (!target) return RuleValue::Error("can't find the rule");
    target->creator = creator;
  }
  return n < 5 ? RuleValue::Copy(Arg(call, rulesAt)) : nullptr;
}

// Deletes all the named rules or none: a single dependent rule blocks the whole batch. The
// `refusal` text is a format and must hold exactly one %d, for the number of dependants.
ValuePtr DeleteChecked(RCLWorld& world, const std::vector<RuleAtom*>& names, const char* refusal) {
  // A set, so a rule named twice is counted once. Names that match no rule drop out, and if none
  // is left the call ends quietly.
  std::set<Rule*> doomed;
  for (RuleAtom* name : names)
    if (Rule* rule = world.ruleBase->FindByName(name)) doomed.insert(rule);
  if (doomed.empty()) return nullptr;
  std::set<Rule*> dependants;
  CollectDependentRules(world, doomed, dependants);
  if (!dependants.empty()) {
    std::string text = StringPrintf(refusal, int(dependants.size()));
    // The names follow the colon that ends the refusal text. The set is ordered by pointer, so
    // they come in no meaningful order.
    for (Rule* rule : dependants) text += " " + rule->NameText();
    return RuleValue::Error(text);
  }
  for (RuleAtom* name : names) world.ruleBase->DeleteByName(name);
  return nullptr;
}

ValuePtr LLdelrul(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  return DeleteChecked(world, {ArgAtom(call, 2)},
                       "this rule is used by %d others. delete them first, or all together, or use 'forget' to delete "
                       "unconditionally:");
}

ValuePtr LLdelrlz(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  return DeleteChecked(world, RuleNames(Arg(call, 2)),
                       "these rules are used by %d others. delete them first, or all together, or use 'forget' to "
                       "delete unconditionally:");
}

// Deletes without looking for dependants, as the refusal texts of the checked verbs tell the user.
ValuePtr LLforgetrul(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  world.ruleBase->DeleteByName(ArgAtom(call, 2));
  return nullptr;
}

ValuePtr LLforgetrlz(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  for (RuleAtom* name : RuleNames(Arg(call, 2))) world.ruleBase->DeleteByName(name);
  return nullptr;
}

// LLgetnmv shares its function with LLgetval, so a change to that function affects rules that use
// either name.
constexpr ProcEntry kProcs[] = {
    {"LLaddrul", LLaddrul},     {"LLtrvrul", LLtrvrul},   {"LLaddval", LLaddval},       {"LLdefnum", LLdefnum},
    {"LLdefsubst", LLdefsubst}, {"LLdsnark", LLdsnark},   {"LLnontrm", LLnontrm},       {"LLgetval", LLgetval},
    {"LLgetnmv", LLgetval},     {"LLambnmv", LLambnmv},   {"LLbsnark", LLbsnark},       {"LLrulnam", LLrulnam},
    {"LLrulnum", LLrulnum},     {"LLrlznum", LLrlznum},   {"LLadcond", LLadcond},       {"LLprecinl", LLprecinl},
    {"LLpreced", LLpreced},     {"LLselover", LLselover}, {"LLmark", LLmark},           {"LLcreator", LLcreator},
    {"LLdelrul", LLdelrul},     {"LLdelrlz", LLdelrlz},   {"LLforgetrul", LLforgetrul}, {"LLforgetrlz", LLforgetrlz},
};
// Kept apart from kProcs because a precondition has a different signature and returns an int
// verdict instead of a value.
constexpr PrecondEntry kPreconditions[] = {{"LLrulnamPC", LLrulnamPC}};

}  // namespace

ProcTopic DefinitionProcs() { return {kProcs, kPreconditions}; }

}  // namespace lumessa
