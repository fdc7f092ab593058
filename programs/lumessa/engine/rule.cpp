/*
 * Gives rules their ids, names and numbers, evaluates their contexts and keeps weak references to
 * them valid. A holder registers with each rule it points to, and the rule's destructor tells it
 * to forget the pointer. A holder that goes first must therefore unregister, or the rule would
 * later call a dead object.
 */
#include "programs/lumessa/engine/rule.h"

#include <algorithm>
#include <atomic>

#include "core/os/clock.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {

namespace {
std::atomic<int64_t> lastRuleId{0};
}  // namespace

int64_t LastRuleId() { return lastRuleId; }

int64_t NewRuleId() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  int64_t last = lastRuleId, id;
  do {
    // A failed exchange loads the current value into `last`, so the next round computes a new id
    // and two threads can't draw the same one. With last = 1000 and a clock at 990, the id is
    // 1001.
    id = std::max(now.Ticks(), last + 1);
  } while (!lastRuleId.compare_exchange_weak(last, id));
  return id;
}

Rule::Rule(RuleAtom* nonterm, const AtomList& pattern, RuleAtom* proc)
    : nonterm(nonterm), proc(proc), ruid(NewRuleId()) {
  this->pattern.Assign(pattern);
}

Rule::~Rule() {
  // Holders do not unregister themselves while they are told.
  const std::vector<WeakRuleHolder*> told = holders;
  for (WeakRuleHolder* holder : told) holder->RuleGone(*this);
}

const std::string& Rule::NameText() const {
  static const std::string kNone;
  return name ? name->name : kNone;
}

int32_t RuleNumberOfName(const std::string& text) {
  if (!text.starts_with("rule")) return kOddRuleNumber;
  int64_t value = 0;
  // "rule" without digits gives 0, and leading zeros don't count: "rule007" gives 7. The limit is
  // tested after each digit, so the 64-bit value can't overflow however long the name is.
  for (size_t i = 4; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return kOddRuleNumber;
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) return kOddRuleNumber;
  }
  return int32_t(value);
}

// The rule base sorts by number, so this belongs before RuleBase::Add; a change afterwards would
// leave the rule in the wrong place in its index.
void Rule::SetName(RuleAtom* newName, int32_t newNumber) {
  name.Reset(newName);
  number = newNumber > 0 ? newNumber : name ? RuleNumberOfName(name->name) : kOddRuleNumber;
}

void Rule::RemoveHolder(WeakRuleHolder* holder) {
  auto it = std::find(holders.begin(), holders.end(), holder);
  if (it == holders.end()) return;
  *it = holders.back();
  holders.pop_back();
}

bool Rule::CheckContext(ValuePtr* subject, RCLWorld& world) const {
  if (!ctxdata) return true;
  const ValuePtr copy = ctxdata->Copy();
  const ValuePtr result = EvalXtree(copy.get(), subject, world);
  // An error, a list or no result at all counts as a context that doesn't hold.
  if (!result || result->type != ValueType::Word) return false;
  RuleAtom* head = result->head.get();
  if (head == world.Wk(WK::yes)) return true;
  if (head == world.Wk(WK::no) || !head) return false;
  return head->number != 0;  // a NaN counts as not 0
}

void WeakRulePtr::Set(Rule* rule) {
  if (rule_) rule_->RemoveHolder(this);
  rule_ = rule;
  if (rule_) rule_->AddHolder(this);
}

WeakRuleList::~WeakRuleList() {
  for (Rule* rule : rules_) rule->RemoveHolder(this);
}

// Refusing duplicates also keeps the registration single, so the one RemoveHolder per rule in the
// destructor is enough.
bool WeakRuleList::Add(Rule* rule) {
  auto it = std::lower_bound(rules_.begin(), rules_.end(), rule);
  if (it != rules_.end() && *it == rule) return false;
  rules_.insert(it, rule);
  rule->AddHolder(this);
  return true;
}

// Only the address is compared, and the entry must go, since the list's destructor calls every
// rule it still has.
void WeakRuleList::RuleGone(Rule& rule) {
  auto it = std::lower_bound(rules_.begin(), rules_.end(), &rule);
  if (it != rules_.end() && *it == &rule) rules_.erase(it);
}

bool WeakRuleList::Contains(const Rule* rule) const {
  return std::binary_search(rules_.begin(), rules_.end(), const_cast<Rule*>(rule));
}

}  // namespace lumessa
