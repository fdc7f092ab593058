#include "programs/lumessa/seed/seed_grammar.h"

#include <sstream>
#include <string>

#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

// The definition sentence of a rule, as the rule text writer makes it:
//   define "PATTERN" is a NONTERMINAL do `PROC` [precondition `P`] [precedence N TAG] [selection precedence N TAG]
//     {marked `MARK`} created by `CREATOR` [auxdata XTREE] [ctxdata XTREE].
// Each clause after the first applies to the rule that the clauses before it made. The builders' rules keep their
// results out of the resolver (RTTUnstored), so that the data they build carries no kinds of its own.
constexpr SeedRule kSeedRules[] = {
    // The start symbol, and the answers to sentences that don't parse or parse several ways.
    {"top", "_sentence", "LLarg1", "TopLevelRule"},
    {"sentence", "_noparse", "RLnothing", "NothingRule"},
    {"sentence", "_ambiguous", "$RLambig", "AmbigRule"},

    // Punctuation: no word wildcard takes these.
    {"punct", "\"", "LLarg1"},
    {"punct", "(", "LLarg1"},
    {"punct", ")", "LLarg1"},
    {"punct", "[", "LLarg1"},
    {"punct", "]", "LLarg1"},
    {"punct", "{", "LLarg1"},
    {"punct", "}", "LLarg1"},
    {"punct", "<", "LLarg1"},
    {"punct", ">", "LLarg1"},
    {"punct", "$", "LLarg1"},
    {"punct", "@", "LLarg1"},
    {"punct", "%", "LLarg1"},
    {"punct", ",", "LLarg1"},
    {"punct", "?", "LLarg1"},
    {"punct", "!", "LLarg1"},
    {"punct", ";", "LLarg1"},
    {"punct", ":", "LLarg1"},
    {"punct", "'", "LLarg1"},

    // Defining rules.
    {"sentence", "_ruledef", "LLarg2", "RTTUnstored"},
    {"ruledef", "define _qphrase is _nonterminal do _string", "LLaddrul", "RTTUnstored"},
    {"ruledef", "_ruledef precondition _string", "LLadcond", "RTTUnstored"},
    {"ruledef", "_ruledef precedence _number _tag", "LLprecinl", "RTTUnstored"},
    {"ruledef", "_ruledef selection precedence _number _tag", "LLprecinl", "RTTUnstored"},
    {"ruledef", "_ruledef marked _string", "LLmark", "RTTUnstored"},
    {"ruledef", "_ruledef created by any_string", "LLcreator", "RTTUnstored"},
    {"ruledef", "_ruledef auxdata _xtree", "BLDaux", "RTTUnstored"},
    {"ruledef", "_ruledef ctxdata _xtree", "BLDctx", "RTTUnstored"},
    // A sentence with a fixed answer.
    {"ruledef", "answer _qphrase with _qphrase", "LLdsnark", "RTTUnstored"},

    {"string", "any_string", "LLarg1", "RTTUnstored"},
    {"number", "any_number", "LLarg1", "RTTUnstored"},
    {"tag", "any_word", "LLarg1", "RTTUnstored"},
    {"tag", "any_string", "LLarg1", "RTTUnstored"},
    {"nonterminal", "a any_word", "LLnontrm", "RTTUnstored"},
    {"nonterminal", "an any_word", "LLnontrm", "RTTUnstored"},
    {"nonterminal", "some any_word", "LLnontrm", "RTTUnstored"},

    // Patterns: words, strings standing for words that aren't identifiers, numbers, strings in angle brackets,
    // nonterminals and typed atoms. A nonterminal is preferred to its article read as a word.
    {"qphrase", "\" _patternitems \"", "LLarg2", "RTTUnstored"},
    {"patternitems", "_patternitem", "BLDlis1", "RTTUnstored"},
    {"patternitems", "_patternitems _patternitem", "BLDlis2", "RTTUnstored"},
    {"patternitem", "any_word", "LLarg1", "RTTUnstored", nullptr, nullptr, "pattern", 1},
    {"patternitem", "any_string", "LLquowd", "RTTUnstored"},
    {"patternitem", "any_number", "LLarg1", "RTTUnstored"},
    {"patternitem", "< any_string >", "LLarg2", "RTTUnstored"},
    {"patternitem", "_nonterminal", "LLarg1", "RTTUnstored", nullptr, nullptr, "pattern", 2},
    {"patternitem", "_typedatom", "LLarg1", "RTTUnstored"},

    {"typedatom", "{ any_string }", "BLDatm", "RTTUnstored"},
    {"typedatom", "{ any_string any_string }", "BLDatm", "RTTUnstored"},
    {"typedatom", "{ any_string any_string any_number }", "BLDatm", "RTTUnstored"},
    {"typedatom", "{ any_string any_string any_string }", "BLDatm", "RTTUnstored"},
    {"typedatom", "{ any_string any_string any_number any_string }", "BLDatm", "RTTUnstored"},

    // Data of rules: atoms, lists, rule calls resolved later, procedure calls and references to rules.
    {"xtree", "any_word", "LLarg1", "RTTUnstored"},
    {"xtree", "any_number", "LLarg1", "RTTUnstored"},
    {"xtree", "any_string", "LLarg1", "RTTUnstored"},
    {"xtree", "_typedatom", "LLarg1", "RTTUnstored"},
    {"xtree", "[ _xtreelist ]", "LLarg2", "RTTUnstored"},
    {"xtree", "[ ]", "LLphrs0", "RTTUnstored"},
    {"xtree", "$ any_word ( _xtreelist )", "BLDdefer", "RTTUnstored"},
    {"xtree", "$ any_word ( )", "BLDdefer", "RTTUnstored"},
    {"xtree", "% any_word ( _xtreelist )", "BLDdefer", "RTTUnstored"},
    {"xtree", "@ any_string ( _xtreelist )", "BLDcall", "RTTUnstored"},
    {"xtree", "@ any_string ( )", "BLDcall", "RTTUnstored"},
    {"xtree", "_ruleref", "LLarg1", "RTTUnstored"},
    // A stored tree written back into its words and parsed again: its sentences are parsed anew, and kept unrun.
    {"sentence", "internal reparse _xtree", "LLarg3", "RTTUnstored"},
    {"xtree", "% sentence ( _sentence )", "$BLDparse", "RTTUnstored"},
    {"ruleref", "( rule for _qphrase producing _nonterminal using _string )", "LLrulfor", "RTTUnstored"},
    {"xtreelist", "_xtree", "BLDlis1", "RTTUnstored"},
    {"xtreelist", "_xtreelist _xtree", "BLDlis2", "RTTUnstored"},

    // Looking after rules: a rule by its number, printed, deleted unless others use it, or forgotten regardless.
    {"rulename", "rule any_number", "LLrulnum", "RTTUnstored"},
    {"sentence", "print _rulename", "LLprtrul"},
    {"sentence", "delete _rulename", "LLdelrul"},
    {"sentence", "forget _rulename", "LLforgetrul"},
    {"sentence", "about lumessa", "LLabout"},
    // Rules whose context is an axis mode follow the main program's scene.
    {"sentence", "check the axis mode", "CTXverifyaxis"},

    // A contraction the tokeniser splits.
    {"words", "input substitution for don ' t", "LLgetval", "", "do not"},
    {"words", "input substitution for can ' t", "LLgetval", "", "can not"},

    // Which system the assistant runs on: each answer holds only where its context does.
    {"sentence", "what system is this", "LLbsnark", "", "this is linux", "eCTXlinux linux"},
    {"sentence", "what system is this", "LLbsnark", "", "this is macos", "eCTXmacosx macosx"},
};

std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words;
  std::istringstream in(text ? text : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

RuleAtom* PatternAtom(RCLWorld& world, const std::string& word) {
  if (word.size() > 1 && word[0] == '_') return NonterminalAtom(world, word);
  return world.Intern(word, WK::Word);
}

ValuePtr WordList(RCLWorld& world, const std::vector<std::string>& words) {
  ValuePtr list = RuleValue::List();
  for (const std::string& word : words) list->Push(RuleValue::Word(world.Intern(word, WK::Word)));
  return list;
}

}  // namespace

std::span<const SeedRule> SeedRules() { return kSeedRules; }

int AddSeedRules(RCLWorld& world) {
  int added = 0;
  for (const SeedRule& seed : kSeedRules) {
    AtomList pattern;
    for (const std::string& word : Words(seed.pattern)) pattern.Append(PatternAtom(world, word));
    auto rule =
        std::make_unique<Rule>(NonterminalAtom(world, seed.nonterm), pattern, world.Intern(seed.proc, WK::Proc));
    const int32_t number = world.ruleBase->FreshNumber();
    rule->SetName(world.Intern("rule" + std::to_string(number), WK::RuleName), number);
    for (const std::string& mark : Words(seed.marks)) rule->marks.Append(world.Intern(mark, WK::String));
    if (seed.aux) rule->auxdata = WordList(world, Words(seed.aux));
    if (seed.context) {
      std::vector<std::string> words = Words(seed.context);
      ValuePtr call = RuleValue::Make(ValueType::ProcCall, world.Intern(words.front(), WK::Proc));
      for (size_t i = 1; i < words.size(); ++i) call->Push(RuleValue::Word(world.Intern(words[i], WK::Word)));
      rule->ctxdata = std::move(call);
    }
    if (seed.selectTag) rule->SetSelectOver(world.Intern(seed.selectTag, WK::String), seed.selectValue);
    rule->creator = 0;
    if (Rule* filed = world.ruleBase->Add(std::move(rule))) {
      ++added;
      if (filed->ctxdata) ApplyContext(world, filed);
    }
  }
  world.rulesVersion = kSeedRulesVersion;
  return added;
}

}  // namespace lumessa
