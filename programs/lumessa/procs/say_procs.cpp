// Saying things of the main program as the rules describe them: by their kind's say rule, a kind's name with its
// article, a named value, the words of an ambiguity, and the attributes of a kind.
#include <algorithm>
#include <set>

#include "core/base/strings.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/printing.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

ValuePtr MetaSay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  SayValue(w, Arg(call, 2));
  return nullptr;
}

// Without an atom in the argument the text stays empty, and an empty reply is still sent.
ValuePtr SAYntrm(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  std::string text;
  if (RuleAtom* kind = ArgAtom(call, 2)) AppendArticleName(w, kind, text);
  Respond(w, text);
  return nullptr;
}

// Works backwards from a value to the words that name it: it searches the LLgetnmv rules of the
// value's kind for one whose stored value equals this one, then says that rule's pattern.
ValuePtr SAYnmvl(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* value = ArgAtom(call, 2);
  if (!value || !value->space) return RuleValue::Error("unknown named value");
  const AtomRef kind = NonterminalAtom(w, BareText(w, *value->space));
  const AtomRef namedKind = NonterminalAtom(w, "namedmetavalue");
  // The rule that makes a namedmetavalue out of this kind decides the comparison: with the
  // NamedString mark values are compared by name, otherwise, or when there is no such rule, by
  // number.
  Rule* named = w.ruleBase->FindProducing(namedKind, kind, w.Wk(WK::LLarg1));
  const bool byText = named && named->HasMark(w.Wk(WK::NamedString));
  for (int i = w.ruleBase->FirstByNonterm(kind); i >= 0; ++i) {
    Rule* rule = w.ruleBase->ByNontermAt(i);
    if (!rule || rule->nonterm.get() != kind) break;
    // Other rules may produce the same kind, so those without the LLgetnmv procedure or a stored
    // value are skipped, not treated as the end of the walk.
    if (rule->proc.get() != w.Wk(WK::LLgetnmv) || !rule->auxdata || !rule->auxdata->head) continue;
    RuleAtom* head = rule->auxdata->head.get();
    if (byText ? head->name != value->name : head->number != value->number) continue;
    for (RuleAtom* word : rule->pattern) {
      // SayValue takes a value, not an atom, so each pattern word is wrapped in one that lives for
      // the duration of the call.
      const ValuePtr temporary = RuleValue::Word(word);
      SayValue(w, temporary.get());
    }
    return nullptr;
  }
  return RuleValue::Error("unknown named value");
}

// The argument is the name of a rule, whose pattern is sent as one reply per word. An unknown name
// is answered with a sentence, not an error value as in SAYnmvl.
ValuePtr SAYambig(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Rule* rule = w.ruleBase->FindByName(w.Intern(ArgWord(call, 2), WK::RuleName));
  if (!rule) {
    Respond(w, "unknown ambiguous named value");
    return nullptr;
  }
  for (RuleAtom* word : rule->pattern) Respond(w, word->name);
  return nullptr;
}

// Attributes are discovered from the rules: a pattern "the value of K ' s X" makes X an attribute
// of K. The outer loop repeats the search for the parent kinds, so inherited attributes are listed
// too, and one defined at two levels gets two lines.
ValuePtr MetaDescNT(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* kind = ArgAtom(call, 2);
  std::vector<std::string> lines;
  std::vector<AtomRef> parents;  // the parent kinds walked, held while they are used
  const AtomRef setWord = w.Intern("set", WK::Word);
  const AtomRef toWord = w.Intern("to", WK::Word);
  const AtomRef valueWord = w.Intern("value", WK::Word);
  std::set<RuleAtom*> visited;
  // The visited set ends the walk if the parent chain loops back on itself. Storing each parent in
  // `parents` keeps its atom held while `level` points to it.
  for (RuleAtom* level = kind; level && visited.insert(level).second;
       parents.emplace_back(level = ParentType(w, level))) {
    const AtomList prefix{w.Wk(WK::the), valueWord, w.Wk(WK::of), level, w.Wk(WK::Apostrophe), w.Wk(WK::s)};
    for (int i = w.ruleBase->FirstByPattern(prefix); i >= 0; ++i) {
      Rule* getter = w.ruleBase->ByPatternAt(i);
      // Patterns with the prefix are expected side by side in the index, so the first one that is
      // shorter or differs ends the search for this level.
      if (!getter || getter->pattern.Count() < prefix.Count()) break;
      bool starts = true;
      for (int k = 0; k < prefix.Count() && starts; ++k) starts = getter->pattern[k] == prefix[k];
      if (!starts) break;
      std::vector<RuleAtom*> words;
      for (int k = prefix.Count(); k < getter->pattern.Count(); ++k) words.push_back(getter->pattern[k]);
      bool settable = false;
      std::set<RuleAtom*> seen;
      // The setter search starts again at the kind that was asked about, not at the level where
      // the getter was found. An inherited attribute is therefore settable if the kind or any of
      // its parents has a matching "set K ' s X to" rule.
      for (RuleAtom* owner = kind; owner && !settable && seen.insert(owner).second; owner = ParentType(w, owner)) {
        AtomList setter{setWord, owner, w.Wk(WK::Apostrophe), w.Wk(WK::s)};
        for (RuleAtom* word : words) setter.Append(word);
        setter.Append(toWord);
        setter.Append(w.Wk(WK::ntMetavalue));
        settable = w.ruleBase->FindMatch(Rule(w.Wk(WK::ntSentence), setter, nullptr)) != nullptr;
      }
      std::string line;
      for (RuleAtom* word : words) line += word->name + " ";
      line += "  (";
      AppendArticleName(w, getter->nonterm.get(), line);
      line += ")";
      if (!settable) line += " readonly";
      line += "\n";
      lines.push_back(line);
    }
  }
  // A null kind never enters the loop, so it ends here as well, like a kind without attributes.
  if (lines.empty() || !kind) return RuleValue::Error("No attributes, not a metaobject");
  std::sort(lines.begin(), lines.end(),
            [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  for (const std::string& line : lines) w.showList.Add(line);
  // The lines are shown, while speech gets just their number.
  if (w.speechOn) w.sayList.Add(StringPrintf("%d attributes", int(lines.size())));
  return nullptr;
}

constexpr ProcEntry kProcs[] = {
    {"MetaSay", MetaSay},   {"SAYntrm", SAYntrm},       {"SAYnmvl", SAYnmvl},
    {"SAYambig", SAYambig}, {"MetaDescNT", MetaDescNT},
};

}  // namespace

ProcTopic SayProcs() { return {kProcs}; }

}  // namespace lumessa
