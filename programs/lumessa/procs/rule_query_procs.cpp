// Questions about the rule base: lists of rules (realizations) by phrase, nonterminal, mark or creator, single rule
// references found from a phrase, and printed listings.
#include <algorithm>
#include <cstdlib>

#include "core/base/strings.h"

#include "programs/lumessa/engine/printing.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/engine/stale_references.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

// Sorting by rule number gives the same order whichever index the rules were gathered from. The
// list holds the rules' names as words, not the rules themselves, so whoever reads it has to look
// a rule up by name again. No rules give an empty list, not an error.
ValuePtr References(std::vector<Rule*> rules) {
  std::sort(rules.begin(), rules.end(), [](const Rule* a, const Rule* b) { return a->number < b->number; });
  ValuePtr list = RuleValue::List();
  for (Rule* rule : rules) list->Push(RuleValue::Word(rule->name.get()));
  return list;
}

// Copies the active rules into a vector of its own, so a query can erase entries without touching
// the rule base. The vector holds raw pointers and owns none of the rules.
std::vector<Rule*> Active(RCLWorld& w) {
  std::vector<Rule*> rules;
  for (int i = 0; i < w.ruleBase->ActiveCount(); ++i) rules.push_back(w.ruleBase->ActiveAt(i));
  return rules;
}
std::vector<Rule*> Hidden(RCLWorld& w) {
  std::vector<Rule*> rules;
  for (int i = 0; i < w.ruleBase->InactiveCount(); ++i) rules.push_back(w.ruleBase->InactiveAt(i));
  return rules;
}

// Turns the outcome of a search into a reply. Several matches are not a failure: a warning is
// added and the rule that was found is still returned.
ValuePtr Reference(RCLWorld& w, Rule* rule, int count) {
  if (!rule) return RuleValue::Error("no matching rule");
  if (count > 1) w.warnings.Add("More than one possible rule, newest used");
  return RuleValue::Word(rule->name.get());
}

/// The position of the only occurrence of a nonterminal in the pattern (1-based), or 0.
int OnlyPosition(const Rule* rule, RuleAtom* nonterminal) {
  if (!rule) return 0;
  int found = 0;
  for (int i = 0; i < rule->pattern.Count(); ++i)
    if (rule->pattern[i] == nonterminal) {
      // A second occurrence makes the position ambiguous, so the answer is the same 0 as for a
      // nonterminal that is absent.
      if (found) return 0;
      // Arguments are counted from 1 and pattern elements from 0: a nonterminal at pattern index 3
      // gives 4, which is the number ArgTokens and ArgAtom take.
      found = i + 1;
    }
  return found;
}

RuleAtom* NontermArg(Rule* rule, RuleValue& call, RCLWorld& w) {
  // At(2) counts from 0 and ArgWord(call, 3) from 1, so both mean the third element. In this form
  // the argument is a name that must first be turned into its nonterminal; otherwise the
  // argument's atom is used directly.
  if (rule && rule->pattern.At(2) == w.Wk(WK::ntMetaobjectsName)) return NonterminalAtom(w, ArgWord(call, 3));
  return ArgAtom(call, 3);
}

ValuePtr LLallrlz(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return References(Active(w)); }
ValuePtr LLhidrlz(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return References(Hidden(w)); }
// The two halves are sorted separately, so hidden rules follow the active ones whatever their
// numbers: active rules 2 and 9 with hidden rule 5 give 2, 9, 5.
ValuePtr LLcmplrlz(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  ValuePtr list = References(Active(w));
  // The hidden list is held for the loop: a temporary's members would be gone before the first push.
  ValuePtr hidden = References(Hidden(w));
  for (ValuePtr& reference : hidden->children) list->Push(std::move(reference));
  return list;
}

// Finds rules whose whole pattern equals the phrase. The walk starts at the first match in the
// pattern index and stops at the first different pattern, so it relies on equal patterns being
// neighbours there. A negative start means no match and skips the loop.
ValuePtr LLrlzfor(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const AtomList pattern = ArgTokens(call, 3);
  std::vector<Rule*> rules;
  for (int i = w.ruleBase->FirstByPattern(pattern); i >= 0; ++i) {
    Rule* rule = w.ruleBase->ByPatternAt(i);
    if (!rule || !(rule->pattern == pattern)) break;
    rules.push_back(rule);
  }
  return References(rules);
}

// The same walk over the nonterminal index: it ends at the first rule that produces something
// else, or at a null entry.
std::vector<Rule*> Producing(RCLWorld& w, RuleAtom* nonterm) {
  std::vector<Rule*> rules;
  for (int i = w.ruleBase->FirstByNonterm(nonterm); i >= 0; ++i) {
    Rule* rule = w.ruleBase->ByNontermAt(i);
    if (!rule || rule->nonterm.get() != nonterm) break;
    rules.push_back(rule);
  }
  return rules;
}

ValuePtr LLrlzprd(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  // NontermArg returns a raw pointer, so the AtomRef holds the atom until the search is over.
  const AtomRef nonterm = NontermArg(rule, call, w);
  return References(Producing(w, nonterm));
}

ValuePtr LLrlzdef(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const AtomRef nonterm = NontermArg(rule, call, w);
  std::vector<Rule*> rules = Producing(w, nonterm);
  // What remains are the rules that produce the nonterminal by way of LLgetval or LLgetnmv.
  std::erase_if(rules,
                [&](Rule* r) { return r->proc.get() != w.Wk(WK::LLgetval) && r->proc.get() != w.Wk(WK::LLgetnmv); });
  return References(rules);
}

ValuePtr LLrlzmrk(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  std::vector<Rule*> rules = Active(w);
  RuleAtom* mark = ArgAtom(call, 3);
  std::erase_if(rules, [mark](Rule* r) { return !r->HasMark(mark); });
  return References(rules);
}

ValuePtr LLmyrlz(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  std::vector<Rule*> rules = Active(w);
  const int64_t token = w.UserToken();
  if (ArgCount(call) >= 4) {
    // Text without a leading number reads as 0, the creator number that the "ground" form also
    // selects.
    const int64_t creator = std::strtoll(ArgWord(call, 4).c_str(), nullptr, 10);
    std::erase_if(rules, [creator](Rule* r) { return r->creator != creator; });
  } else {
    // Without a fourth argument, the first word of the matched rule chooses the filter. With user
    // token 7 and rules created by 0, 7 and 9, "ground" keeps 0, "house" keeps 9, and any other
    // word keeps 7.
    RuleAtom* first = rule ? rule->pattern.At(0) : nullptr;
    if (first == w.Intern("ground", WK::Word))
      std::erase_if(rules, [](Rule* r) { return r->creator != 0; });
    else if (first == w.Intern("house", WK::Word))
      std::erase_if(rules, [token](Rule* r) { return r->creator == 0 || r->creator == token; });
    else
      std::erase_if(rules, [token](Rule* r) { return r->creator != token; });
  }
  return References(rules);
}

ValuePtr LLrulfor(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  // The parts are located by kind, not by fixed position, so phrases that order them differently
  // can share this procedure. A part that is missing or appears twice gets position 0 and goes
  // into the search as an empty pattern or a null atom.
  const int phraseAt = OnlyPosition(rule, NonterminalAtom(w, "qphrase"));
  const int nontermAt = OnlyPosition(rule, w.Wk(WK::ntNonterminal));
  const int procAt = OnlyPosition(rule, NonterminalAtom(w, "string"));
  const AtomList pattern = phraseAt ? ArgTokens(call, phraseAt) : AtomList{};
  RuleAtom* nonterm = nontermAt ? ArgAtom(call, nontermAt) : nullptr;
  RuleAtom* proc = procAt ? w.Intern(ArgWord(call, procAt), WK::Proc) : nullptr;
  int count = 0;
  // The temporary rule is just a template for the search. The count goes on to Reference, which
  // warns when it is above 1.
  Rule* found = w.ruleBase->FindMatch(Rule(nonterm, pattern, proc), &count);
  return Reference(w, found, count);
}

ValuePtr LLrul2fr(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  int count = 0;
  Rule* found = w.ruleBase->FindProducing(ArgAtom(call, 3), ArgAtom(call, 5), nullptr, &count);
  return Reference(w, found, count);
}

ValuePtr LLrulnt(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  // The rule's name is the fourth argument in the four-argument form and the third in any other.
  Rule* rule = w.ruleBase->FindByName(ArgAtom(call, ArgCount(call) == 4 ? 4 : 3));
  if (!rule) return RuleValue::Error("can't find the rule");
  return RuleValue::Word(rule->nonterm.get());
}

ValuePtr LLprtrul(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  // The two-argument form carries the rule in its second argument, which is also queued for speech
  // when speech is on. The rule is printed either way.
  if (ArgCount(call) == 2 && w.speechOn) w.sayList.Add(ArgWord(call, 2));
  PrintRule(w, ArgAtom(call, ArgCount(call) == 2 ? 2 : 1));
  return nullptr;
}

ValuePtr LLprtrlz(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  for (RuleAtom* name : ArgTokens(call, ArgCount(call) == 2 ? 2 : 1)) PrintRule(w, name);
  return nullptr;
}

/// Whether `run` occurs unbroken in the pattern.
bool ContainsRun(const AtomList& pattern, const AtomList& run) {
  // The bound keeps start + k inside the pattern. For the pattern "a b c" and the run "b c", start
  // 0 fails and start 1 matches. An empty run matches at start 0, and a run longer than the
  // pattern never enters the loop.
  for (int start = 0; start + run.Count() <= pattern.Count(); ++start) {
    bool all = true;
    for (int k = 0; k < run.Count() && all; ++k) all = pattern[start + k] == run[k];
    if (all) return true;
  }
  return false;
}

ValuePtr LLrlzabt(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const AtomList run = ArgTokens(call, 3);
  std::vector<Rule*> rules = Active(w);
  std::erase_if(rules, [&](Rule* r) { return !ContainsRun(r->pattern, run); });
  return References(rules);
}

ValuePtr LLrulabt(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  // Uses the list query and then insists on one entry, so unlike Reference it treats several
  // matches as an error.
  ValuePtr list = LLrlzabt(rule, call, subject, w);
  if (list->Count() == 0) return RuleValue::Error("no matching rule");
  if (list->Count() > 1) return RuleValue::Error("more than one matching rule");
  // The reference is copied because the list that owns it is destroyed on return.
  return list->Child(0)->Copy();
}

ValuePtr LLrlzmean(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const AtomList tokens = ArgTokens(call, 3);
  // A token matches its own atom, and the three wildcard tokens match an atom of the word, number
  // or string class. The wildcards work on the asking side; one stored in a rule matches just
  // itself.
  auto matches = [&](RuleAtom* token, RuleAtom* atom) {
    if (token == atom) return true;
    if (token == w.Wk(WK::AnyWord)) return atom->In(w.Wk(WK::Word));
    if (token == w.Wk(WK::AnyNumber)) return atom->In(w.Wk(WK::Number));
    if (token == w.Wk(WK::AnyString)) return atom->In(w.Wk(WK::String));
    return false;
  };
  std::vector<Rule*> rules = Active(w);
  std::erase_if(rules, [&](Rule* r) {
    if (!r->auxdata) return true;
    AtomList atoms;
    ValueToWords(w, r->auxdata.get(), atoms);
    // Comparing the counts first keeps atoms[i] in range below, and makes a wildcard stand for
    // exactly one atom.
    if (atoms.Count() != tokens.Count()) return true;
    for (int i = 0; i < tokens.Count(); ++i)
      if (!matches(tokens[i], atoms[i])) return true;
    return false;
  });
  return References(rules);
}

ValuePtr LLrlzusg(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* atom = nullptr;
  // The four-argument form looks among preconditions alone. The shorter form tries procedures
  // first, so a name that exists as both is taken as the procedure.
  if (ArgCount(call) == 4) {
    atom = w.dict->Find(ArgWord(call, 4), w.Wk(WK::Precond));
  } else {
    atom = w.dict->Find(ArgWord(call, 3), w.Wk(WK::Proc));
    if (!atom) atom = w.dict->Find(ArgWord(call, 3), w.Wk(WK::Precond));
  }
  if (!atom) return RuleValue::Error("procedure or precondition doesn't exist");
  std::vector<Rule*> rules = Active(w);
  std::erase_if(rules, [atom](Rule* r) { return r->proc.get() != atom && r->precond.get() != atom; });
  return References(rules);
}

ValuePtr LLprecrlz(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const bool selection = ArgCount(call) == 6;
  RuleAtom* tag = ArgAtom(call, selection ? 6 : 5);
  // Tags are compared by atom identity, so a tag given as a plain word is replaced by the string
  // atom of the same name before the comparison.
  if (tag && tag->In(w.Wk(WK::Word))) tag = w.Intern(tag->name, WK::String);
  std::vector<Rule*> rules = Active(w);
  std::erase_if(rules, [&](Rule* r) {
    const std::optional<TaggedValue>& pair = selection ? r->selectOver : r->precedence;
    return !pair || pair->tag.get() != tag;
  });
  return References(rules);
}

ValuePtr LLprecof(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const int n = ArgCount(call);
  Rule* rule = w.ruleBase->FindByName(ArgAtom(call, n));
  if (!rule) return RuleValue::Error("can't find rule");
  const std::optional<TaggedValue>& pair =
      ArgAtom(call, 1) == w.Intern("selection", WK::Word) ? rule->selectOver : rule->precedence;
  // A rule without the pair answers with a null tag and the value 0 instead of an error.
  ValuePtr tag = RuleValue::Word(pair ? pair->tag.get() : nullptr);
  ValuePtr value = RuleValue::Word(NumberAtom(w, pair ? pair->value : 0));
  RuleAtom* part = ArgAtom(call, n - 1);
  if (part == w.Intern("tag", WK::Word)) return tag;
  if (part == w.Intern("value", WK::Word)) return value;
  ValuePtr both = RuleValue::List();
  both->Push(std::move(tag));
  both->Push(std::move(value));
  return both;
}

ValuePtr LLunrunnable(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  std::vector<Rule*> rules;
  CollectStaleRules(w, rules);
  return References(rules);
}

ValuePtr LLunparsable(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  std::vector<Rule*> stale, failed;
  CollectStaleRules(w, stale);
  for (Rule* rule : stale) {
    ValuePtr reread;
    // This is a trial run: the reread expression is dropped, and the rule keeps the one it has.
    if (!ReparseExpression(w, rule->auxdata.get(), reread)) failed.push_back(rule);
  }
  return References(failed);
}

ValuePtr LLreparse(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  ValuePtr failures = RuleValue::List();
  for (RuleAtom* name : ArgTokens(call, 2)) {
    Rule* rule = w.ruleBase->FindByName(name);
    // Names that match no rule, rules without an expression and rules with no stale reference are
    // passed over silently, so they don't count as failures.
    if (!rule || !rule->auxdata || CountStaleReferences(w, rule->auxdata.get()) == 0) continue;
    ValuePtr reread;
    // The expression is replaced only after a successful parse. A rule that fails keeps its old
    // expression and is reported at the end.
    if (ReparseExpression(w, rule->auxdata.get(), reread))
      rule->auxdata = std::move(reread);
    else
      failures->Push(RuleValue::Word(rule->name.get()));
  }
  if (failures->Count() > 0) {
    Respond(w, StringPrintf("Could not parse %d rules.", failures->Count()));
    SayValue(w, failures.get());
  }
  return nullptr;
}

constexpr ProcEntry kProcs[] = {
    {"LLallrlz", LLallrlz},         {"LLhidrlz", LLhidrlz},   {"LLcmplrlz", LLcmplrlz}, {"LLrlzfor", LLrlzfor},
    {"LLrlzprd", LLrlzprd},         {"LLrlzdef", LLrlzdef},   {"LLrlzmrk", LLrlzmrk},   {"LLmyrlz", LLmyrlz},
    {"LLrulfor", LLrulfor},         {"LLrul2fr", LLrul2fr},   {"LLrulnt", LLrulnt},     {"LLprtrul", LLprtrul},
    {"LLprtrlz", LLprtrlz},         {"LLrlzabt", LLrlzabt},   {"LLrulabt", LLrulabt},   {"LLrlzmean", LLrlzmean},
    {"LLrlzusg", LLrlzusg},         {"LLprecrlz", LLprecrlz}, {"LLprecof", LLprecof},   {"LLunrunnable", LLunrunnable},
    {"LLunparsable", LLunparsable}, {"LLreparse", LLreparse},
};

}  // namespace

ProcTopic RuleQueryProcs() { return {kProcs}; }

}  // namespace lumessa
