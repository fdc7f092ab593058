// Every rule of a world, in four ordered indexes and three mark lists. The parser walks the active rules of a
// nonterminal; procedures find rules by name or by content; contexts move rules between the active and the inactive
// set. A rule in the base is in all three active indexes or in `inactive`, never both, and is owned by the base.
#pragma once

#include "programs/lumessa/engine/rule.h"

namespace lumessa {

class RuleBase {
 public:
  explicit RuleBase(RCLWorld& world);
  ~RuleBase();
  RuleBase(const RuleBase&) = delete;

  /// Null without a name or for a name other than "rule" and digits; looks among active, then inactive rules.
  Rule* FindByName(const RuleAtom* name) const;
  /// The newest rule (largest id) with the query's nonterminal (any when it has none), pattern and procedure (any when
  /// it has none); `count` gets the number of matches.
  Rule* FindMatch(const Rule& query, int* count = nullptr) const;
  /// FindMatch of a one-atom pattern.
  Rule* FindProducing(RuleAtom* nonterm, RuleAtom* atom, RuleAtom* proc, int* count = nullptr) const;

  /// Takes ownership and files the rule as active; a rule of the same name is destroyed first. A rule whose number an
  /// active rule already has is filed as inactive. Answers the rule, or null when it could not be kept (no name, or
  /// its number is taken in both sets) and was destroyed.
  Rule* Add(std::unique_ptr<Rule> rule);
  /// Takes the rule out of the indexes and hands it back; it stays in its mark list.
  std::unique_ptr<Rule> Remove(Rule* rule);
  void Delete(Rule* rule);
  void DeleteByName(const RuleAtom* name);
  void Activate(Rule* rule);
  void Deactivate(Rule* rule);
  bool IsActive(const Rule* rule) const;

  // Walking by position: the active rules in number order, then the inactive ones.
  int ActiveCount() const { return byNumber_.Count(); }
  Rule* ActiveAt(int position) const { return static_cast<Rule*>(byNumber_.ItemAt(position)); }
  int InactiveCount() const { return inactive_.Count(); }
  Rule* InactiveAt(int position) const { return static_cast<Rule*>(inactive_.ItemAt(position)); }
  /// Every rule, active first.
  std::vector<Rule*> AllRules() const;

  /// The active rules by nonterminal then pattern: the position of the first rule not before (nonterm, pattern).
  int FirstByNonterm(RuleAtom* nonterm, const AtomList& pattern = {}) const;
  Rule* ByNontermAt(int position) const { return static_cast<Rule*>(byNontermPattern_.ItemAt(position)); }
  /// The active rules by pattern alone.
  int FirstByPattern(const AtomList& pattern) const;
  Rule* ByPatternAt(int position) const { return static_cast<Rule*>(byPattern_.ItemAt(position)); }

  const WeakRuleList& TopLevelRules() const { return topLevelRules_; }
  const WeakRuleList& NothingRules() const { return nothingRules_; }
  const WeakRuleList& AmbigRules() const { return ambigRules_; }
  int32_t HighestNumber() const { return highestNumber_; }
  /// The number for a rule named here: the one after the highest, or, once a rule has the highest number there is,
  /// the lowest that no rule has.
  int32_t FreshNumber() const;

  static int CompareNumbers(const void* a, const void* b);
  static int CompareNontermPattern(const void* a, const void* b);
  static int ComparePattern(const void* a, const void* b);

 private:
  void TakeOut(Rule* rule);

  RCLWorld& world_;
  OrderedIndex byNumber_;
  OrderedIndex byNontermPattern_;
  OrderedIndex byPattern_;
  OrderedIndex inactive_;
  WeakRuleList topLevelRules_, nothingRules_, ambigRules_;
  int32_t highestNumber_ = 0;
};

/// Makes, names ("rule" and a fresh number), stamps with the user's token and files a rule defined at run time; a
/// context for new rules is given to it and decides its activity. Null when the base could not keep it.
Rule* NewRule(RCLWorld& world, RuleAtom* nonterm, const AtomList& pattern, RuleAtom* proc);

/// Re-evaluates every context and moves rules between the active and the inactive set; all contexts are evaluated
/// against the same state.
void RefreshRuleContexts(RCLWorld& world);
/// Whether an active rule has the number of the name.
bool RuleNameExists(RCLWorld& world, const RuleAtom* name);
/// Highest precedence first, then oldest first.
int CompareEventRules(const Rule* a, const Rule* b);
/// Brings one rule's activity in line with its context.
void ApplyContext(RCLWorld& world, Rule* rule);

}  // namespace lumessa
