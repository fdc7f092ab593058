// The sentence parser: a memoising top-down parser over the active rules. For a nonterminal and a start position it
// finds every parse with its end; groups of mutually left-recursive nonterminals (loop cliques) are solved together by
// growing parses from the left. Every completed match passes the reduction checks, and each span's parses are thinned
// to the preferred ones (select-over, fewest rule applications, no duplicates).
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

class Rule;

struct ParseResult {
  ValuePtr tree;
  int end = 0;   // the position after the last token covered
  int size = 0;  // rule and procedure calls in the tree
};

struct NonterminalParses {
  AtomRef nonterminal;
  int start = 0;
  int state = 0;  // 0 new, 1 being solved, 2 solved
  std::vector<ParseResult> results;
};

/// A rule matched up to some symbol; previous items hold the subtrees of the earlier symbols.
struct ParseItem {
  std::shared_ptr<ParseItem> previous;
  Rule* rule = nullptr;
  int dot = 0;
  int position = 0;
  ValuePtr subtree;  // the tree of the last matched symbol

  /// Appends copies of the subtrees of the last n items, oldest first.
  void CollectChildren(int n, RuleValue& node) const;
};

class SentenceParser {
 public:
  explicit SentenceParser(RCLWorld& world) : world_(world) {}
  SentenceParser(const SentenceParser&) = delete;

  /// One new XTree for the sentence: the matching rule's call, a call of the NothingRule rule when nothing parses, or
  /// a call of the AmbigRule rule holding every parse. Null for no tokens or no start symbol.
  ValuePtr ParseSentence(const AtomList& tokens);
  NonterminalParses& ParseNonterminal(RuleAtom* nonterminal, int start);
  NonterminalParses& EntryFor(RuleAtom* nonterminal, int start);
  /// Items made since the sentence began.
  int Shifts() const { return shifts_; }
  const AtomList& Tokens() const { return tokens_; }
  RCLWorld& World() { return world_; }

 private:
  bool Accepts(RuleAtom* symbol, RuleAtom* token) const;
  bool PreCheck(const Rule& rule, int start) const;
  std::vector<RuleAtom*> RulesOf(RuleAtom* nonterminal, std::vector<Rule*>* rules) const;

  RCLWorld& world_;
  AtomList tokens_;
  std::map<std::pair<RuleAtom*, int>, std::unique_ptr<NonterminalParses>> table_;
  int shifts_ = 0;
};

/// Builds the node of a completed item and runs the unit-cycle, associativity, precedence and precondition checks and
/// the marks; null when the reduction is dropped.
ValuePtr BuildReduction(SentenceParser& parser, const ParseItem& item);
/// Keeps, per span, the undominated, smallest, distinct parses. The results are sorted by end, then size.
void ThinParses(SentenceParser& parser, NonterminalParses& entry);
/// Whether two trees are the same once pass-through calls are stepped through.
bool SameParse(RCLWorld& world, const RuleValue* a, const RuleValue* b);

}  // namespace lumessa
