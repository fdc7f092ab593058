/*
 * Owns the rules and finds them by number, by pattern, or by nonterminal and pattern. Active rules
 * are in three ordered indexes and inactive ones in a fourth, sorted by number; matching looks at
 * active rules only. Ownership enters through Add and leaves through Remove, while other callers
 * get plain pointers. The indexes compare the rules' own fields, so a rule's number, nonterminal
 * and pattern must not change while it is in the base. Contexts move rules between active and
 * inactive without deleting them.
 */
#include "programs/lumessa/engine/rule_base.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "programs/lumessa/shell/console_lines.h"

#include "programs/lumessa/engine/user_token.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

// Orders atoms by address, with null first. The order differs from run to run and serves only to
// bring equal atoms together.
int CompareAtoms(const RuleAtom* a, const RuleAtom* b) {
  const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

/// Element by element; a pattern that has run out counts as none there, so a proper prefix sorts first.
int ComparePatterns(const AtomList& a, const AtomList& b) {
  const int n = std::max(a.Count(), b.Count());
  for (int i = 0; i < n; ++i)
    if (const int c = CompareAtoms(a.At(i), b.At(i))) return c;
  return 0;
}

const Rule& AsRule(const void* item) { return *static_cast<const Rule*>(item); }

}  // namespace

// Compares rather than subtracts: 2147483647 minus kOddRuleNumber (-999999) would not fit in an
// int32_t.
int RuleBase::CompareNumbers(const void* a, const void* b) {
  const int32_t x = AsRule(a).number, y = AsRule(b).number;
  return x < y ? -1 : x > y ? 1 : 0;
}

// With the nonterminal first, all rules of one nonterminal lie side by side, sorted by pattern
// within that run.
int RuleBase::CompareNontermPattern(const void* a, const void* b) {
  if (const int c = CompareAtoms(AsRule(a).nonterm.get(), AsRule(b).nonterm.get())) return c;
  return ComparePatterns(AsRule(a).pattern, AsRule(b).pattern);
}

int RuleBase::ComparePattern(const void* a, const void* b) {
  return ComparePatterns(AsRule(a).pattern, AsRule(b).pattern);
}

RuleBase::RuleBase(RCLWorld& world)
    : world_(world),
      byNumber_(&CompareNumbers, true),
      byNontermPattern_(&CompareNontermPattern, false),
      byPattern_(&ComparePattern, false),
      inactive_(&CompareNumbers, true) {}

RuleBase::~RuleBase() {
  // The inactive rules go first, then the active ones.
  std::vector<Rule*> rules;
  rules.reserve(ActiveCount() + InactiveCount());
  for (int i = 0; i < InactiveCount(); ++i) rules.push_back(InactiveAt(i));
  for (int i = 0; i < ActiveCount(); ++i) rules.push_back(ActiveAt(i));
  // The pointers are gathered first because the indexes are the record of what the base owns. The
  // indexes are emptied before the deletes, so none of them is left with a pointer to a deleted
  // rule.
  byNumber_.Clear();
  byNontermPattern_.Clear();
  byPattern_.Clear();
  inactive_.Clear();
  for (Rule* rule : rules) delete rule;
}

// A snapshot: activating or removing rules doesn't disturb a walk over it, but a rule deleted
// meanwhile leaves a dangling pointer in it.
std::vector<Rule*> RuleBase::AllRules() const {
  std::vector<Rule*> rules;
  rules.reserve(ActiveCount() + InactiveCount());
  for (int i = 0; i < ActiveCount(); ++i) rules.push_back(ActiveAt(i));
  for (int i = 0; i < InactiveCount(); ++i) rules.push_back(InactiveAt(i));
  return rules;
}

// The lookup goes by number and not by the text, so "rule07" finds the rule numbered 7. Names such
// as "rule7x" and numbers beyond int32_t find nothing. An active rule is preferred to an inactive
// one.
Rule* RuleBase::FindByName(const RuleAtom* name) const {
  if (!name) return nullptr;
  const std::string& text = name->name;
  if (!text.starts_with("rule")) return nullptr;
  for (size_t i = 4; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return nullptr;
  const int32_t number = RuleNumberOfName(text);
  if (number == kOddRuleNumber) return nullptr;
  // A probe with just the number: the number indexes compare nothing else.
  Rule probe(nullptr, {}, nullptr);
  probe.number = number;
  if (OrderedIndexNode* node = byNumber_.Find(&probe, IndexMode::AnyEqual)) return static_cast<Rule*>(node->item);
  if (OrderedIndexNode* node = inactive_.Find(&probe, IndexMode::AnyEqual)) return static_cast<Rule*>(node->item);
  return nullptr;
}

// A query without a nonterminal matches the pattern under any nonterminal. Among several matches
// the newest rule, with the highest ruid, is the answer, and `count` tells the caller whether the
// choice was ambiguous.
Rule* RuleBase::FindMatch(const Rule& query, int* count) const {
  const bool byNonterm = query.nonterm.get() != nullptr;
  const OrderedIndex& index = byNonterm ? byNontermPattern_ : byPattern_;
  Rule* best = nullptr;
  int matches = 0;
  // Equal keys are adjacent, so the walk starts at the first candidate and ends at the first rule
  // that differs.
  const int first = index.RankOf(&query, IndexMode::FirstNotLess);
  for (int i = first; i >= 0 && i < index.Count(); ++i) {
    Rule* rule = static_cast<Rule*>(index.ItemAt(i));
    if ((byNonterm && rule->nonterm.get() != query.nonterm.get()) || !(rule->pattern == query.pattern)) break;
    // The proc is not part of the sort key, so a mismatch skips one rule and the walk goes on. Of
    // three rules with the pattern, two with the wanted proc, the count is 2.
    if (query.proc && rule->proc.get() != query.proc.get()) continue;
    ++matches;
    if (!best || rule->ruid > best->ruid) best = rule;
  }
  if (count) *count = matches;
  return best;
}

Rule* RuleBase::FindProducing(RuleAtom* nonterm, RuleAtom* atom, RuleAtom* proc, int* count) const {
  AtomList pattern;
  pattern.Append(atom);
  const Rule query(nonterm, pattern, proc);
  return FindMatch(query, count);
}

// Gives a starting rank, not a match. As a prefix sorts first, an empty pattern leads to the first
// rule of the nonterminal, and a pattern of one atom to the first rule that begins with it. The
// caller has to check where the run ends.
int RuleBase::FirstByNonterm(RuleAtom* nonterm, const AtomList& pattern) const {
  const Rule probe(nonterm, pattern, nullptr);
  return byNontermPattern_.RankOf(&probe, IndexMode::FirstNotLess);
}

int RuleBase::FirstByPattern(const AtomList& pattern) const {
  const Rule probe(nullptr, pattern, nullptr);
  return byPattern_.RankOf(&probe, IndexMode::FirstNotLess);
}

bool RuleBase::IsActive(const Rule* rule) const { return byNumber_.FindNode(rule) != nullptr; }

// Unlinks the rule without deleting it. An active and an inactive rule can share a number, so the
// item found by number is compared with the rule itself before it is removed.
void RuleBase::TakeOut(Rule* rule) {
  // In the number indexes the element with the rule's number goes; in the others the rule itself.
  if (OrderedIndexNode* node = byNumber_.Find(rule, IndexMode::AnyEqual); node && node->item == rule)
    byNumber_.Remove(rule);
  byNontermPattern_.Remove(rule);
  byPattern_.Remove(rule);
  if (OrderedIndexNode* node = inactive_.Find(rule, IndexMode::AnyEqual); node && node->item == rule)
    inactive_.Remove(rule);
}

// Takes ownership in every case: on a null answer the rule no longer exists. A rule needs its
// name, number and marks before this call, since they decide where it is filed.
Rule* RuleBase::Add(std::unique_ptr<Rule> owned) {
  if (!owned || !owned->name) return nullptr;
  Rule* rule = owned.release();
  int parsed = 0;
  if (std::sscanf(rule->name->name.c_str(), "rule%d", &parsed) == 1 && parsed > highestNumber_) highestNumber_ = parsed;
  // A new rule replaces the one its name finds, active or not. It is unlinked before the delete,
  // and pointers to it are invalid from here on.
  if (Rule* old = FindByName(rule->name.get()); old && old != rule) {
    TakeOut(old);
    delete old;
  }
  if (!byNumber_.Find(rule, IndexMode::AnyEqual)) {
    byNumber_.Insert(rule);
    byNontermPattern_.Insert(rule);
    byPattern_.Insert(rule);
    if (OrderedIndexNode* node = inactive_.Find(rule, IndexMode::AnyEqual)) {
      // Another rule of the same number was inactive; it leaves the base.
      Rule* other = static_cast<Rule*>(node->item);
      inactive_.Remove(other);
      if (other != rule) delete other;
    }
  } else {
    // The number is taken by another active rule: the rule is kept, inactive, rather than lost.
    inactive_.miss = false;
    // Names of other forms reach this branch, as FindByName finds nothing for them and they all
    // get the number -999999. The first such rule becomes active, the second is kept inactive, and
    // a third is refused and deleted.
    if (!inactive_.Insert(rule)) {
      ConsolePrintf("rule %s has the number of another rule and is dropped\n", rule->NameText().c_str());
      delete rule;
      return nullptr;
    }
  }
  // The marks are read once, and the first that fits decides: a rule with both TopLevelRule and
  // NothingRule goes only into the top-level list.
  if (rule->HasMark(world_.Wk(WK::TopLevelRule)))
    topLevelRules_.Add(rule);
  else if (rule->HasMark(world_.Wk(WK::NothingRule)))
    nothingRules_.Add(rule);
  else if (rule->HasMark(world_.Wk(WK::AmbigRule)))
    ambigRules_.Add(rule);
  return rule;
}

// Normally one above the highest number seen, and removing a rule doesn't lower that, so its
// number is not handed out again at once.
int32_t RuleBase::FreshNumber() const {
  if (highestNumber_ < std::numeric_limits<int32_t>::max()) return highestNumber_ + 1;
  std::vector<int32_t> taken;
  for (const Rule* rule : AllRules())
    if (rule->number > 0) taken.push_back(rule->number);
  std::ranges::sort(taken);
  // At the end of the int32_t range the smallest free number is taken. With 1, 2 and 4 in use,
  // `fresh` moves to 3, and 4 ends the search.
  int32_t fresh = 1;
  for (const int32_t number : taken) {
    if (number > fresh) break;
    if (number == fresh) ++fresh;
  }
  return fresh;
}

// The caller becomes the owner, and weak holders are told only when the rule is destroyed.
// Ignoring the answer deletes the rule.
std::unique_ptr<Rule> RuleBase::Remove(Rule* rule) {
  if (!rule) return nullptr;
  TakeOut(rule);
  return std::unique_ptr<Rule>(rule);
}

void RuleBase::Delete(Rule* rule) { Remove(rule).reset(); }

void RuleBase::DeleteByName(const RuleAtom* name) {
  if (Rule* rule = FindByName(name)) Delete(rule);
}

// Does nothing when the number is already among the active rules, be it this rule or another; the
// rule then stays where it is.
void RuleBase::Activate(Rule* rule) {
  if (!byNumber_.Find(rule, IndexMode::AnyEqual)) {
    if (OrderedIndexNode* node = inactive_.Find(rule, IndexMode::AnyEqual); node && node->item == rule)
      inactive_.Remove(rule);
    byNumber_.Insert(rule);
    byNontermPattern_.Insert(rule);
    byPattern_.Insert(rule);
  }
}

void RuleBase::Deactivate(Rule* rule) {
  if (!IsActive(rule)) return;
  byNumber_.Remove(rule);
  byNontermPattern_.Remove(rule);
  byPattern_.Remove(rule);
  if (!inactive_.Find(rule, IndexMode::AnyEqual)) inactive_.Insert(rule);
}

// A rule without a context counts as holding, so an inactive one is activated here.
// RefreshRuleContexts leaves such rules alone.
void ApplyContext(RCLWorld& world, Rule* rule) {
  const bool holds = rule->CheckContext(nullptr, world);
  const bool active = world.ruleBase->IsActive(rule);
  if (holds && !active)
    world.ruleBase->Activate(rule);
  else if (!holds && active)
    world.ruleBase->Deactivate(rule);
}

// The name and number are set before Add because the indexes sort by them. The context comes
// after, since ApplyContext moves a rule that is already in the base. The rule returned belongs to
// the base and may be inactive.
Rule* NewRule(RCLWorld& world, RuleAtom* nonterm, const AtomList& pattern, RuleAtom* proc) {
  auto owned = std::make_unique<Rule>(nonterm, pattern, proc);
  Rule* rule = owned.get();
  const int32_t number = world.ruleBase->FreshNumber();
  rule->SetName(world.Intern("rule" + std::to_string(number), WK::RuleName), number);
  rule->creator = world.makingHouseRules ? RCLWorld::kHouseCreator : world.UserToken();
  if (!world.ruleBase->Add(std::move(owned))) return nullptr;
  if (world.newRuleContext) {
    rule->ctxdata = world.newRuleContext->Copy();
    ApplyContext(world, rule);
  }
  return rule;
}

// Decides first and moves afterwards: each move shifts the positions in the indexes, so moving
// inside the loops would skip rules.
void RefreshRuleContexts(RCLWorld& world) {
  RuleBase& base = *world.ruleBase;
  std::vector<Rule*> toDeactivate, toActivate;
  for (int i = 0; i < base.ActiveCount(); ++i)
    if (Rule* rule = base.ActiveAt(i); rule->ctxdata && !rule->CheckContext(nullptr, world))
      toDeactivate.push_back(rule);
  for (int i = 0; i < base.InactiveCount(); ++i)
    if (Rule* rule = base.InactiveAt(i); rule->ctxdata && rule->CheckContext(nullptr, world))
      toActivate.push_back(rule);
  for (Rule* rule : toActivate) base.Activate(rule);
  for (Rule* rule : toDeactivate) base.Deactivate(rule);
}

// A binary search that needs the active rules in number order; inactive rules are not looked at.
// Among 3, 7 and 9, a search for 9 tries 7, then 9.
bool RuleNameExists(RCLWorld& world, const RuleAtom* name) {
  if (!name) return false;
  const int32_t number = RuleNumberOfName(name->name);
  for (int lo = 0, hi = world.ruleBase->ActiveCount() - 1; lo <= hi;) {
    const int mid = (lo + hi) / 2;
    const int32_t n = world.ruleBase->ActiveAt(mid)->number;
    if (n == number) return true;
    if (n < number)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return false;
}

// Puts the higher precedence first and, at equal precedence, the older rule. A rule without a
// precedence counts as 0, so it comes before one with -1. The tags are not compared.
int CompareEventRules(const Rule* a, const Rule* b) {
  const double pa = a->precedence ? a->precedence->value : 0, pb = b->precedence ? b->precedence->value : 0;
  if (pb > pa) return 1;
  if (pa > pb) return -1;
  return a->ruid < b->ruid ? -1 : a->ruid > b->ruid ? 1 : 0;
}

}  // namespace lumessa
