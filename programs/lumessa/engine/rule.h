// A rule: one production of the assistant's grammar and what to do when it is used. Other objects refer to rules
// weakly, through holders that a rule tells when it is destroyed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

class Rule;

class WeakRuleHolder {
 public:
  /// Called while the rule is being destroyed.
  virtual void RuleGone(Rule& rule) = 0;

 protected:
  ~WeakRuleHolder() = default;
};

/// A precedence or select-over: a tag (an "@string" atom) and a value.
struct TaggedValue {
  AtomRef tag;
  double value = 0;
};

/// The number of a name that is not "rule" followed by digits.
inline constexpr int32_t kOddRuleNumber = -999999;

class Rule {
 public:
  /// Copies the pattern; the rule gets a new rule id and no name.
  Rule(RuleAtom* nonterm, const AtomList& pattern, RuleAtom* proc);
  ~Rule();
  Rule(const Rule&) = delete;
  Rule& operator=(const Rule&) = delete;

  /// A positive number is taken as it is; otherwise it is read from the name ("rule" and digits).
  void SetName(RuleAtom* newName, int32_t newNumber);
  void SetPrecedence(RuleAtom* tag, double value) { precedence = TaggedValue{AtomRef(tag), value}; }
  void SetSelectOver(RuleAtom* tag, double value) { selectOver = TaggedValue{AtomRef(tag), value}; }
  bool HasMark(const RuleAtom* mark) const { return marks.Contains(mark); }
  /// Whether the context condition holds: no context holds; the context is evaluated on a copy.
  bool CheckContext(ValuePtr* subject, RCLWorld& world) const;
  void AddHolder(WeakRuleHolder* holder) { holders.push_back(holder); }
  /// Overwrites the holder with the last one.
  void RemoveHolder(WeakRuleHolder* holder);
  const std::string& NameText() const;

  AtomRef name;     // "rule%d" in "@rule"
  AtomRef nonterm;  // the nonterminal produced
  AtomList pattern;
  AtomRef proc;      // "@proc"
  AtomRef precond;   // "@precond"
  ValuePtr ctxdata;  // when the rule applies
  ValuePtr auxdata;  // the rule's own data
  std::optional<TaggedValue> precedence;
  std::optional<TaggedValue> selectOver;
  AtomList marks;  // "@string" atoms
  int64_t ruid;
  int64_t creator = 0;  // the user token of its maker
  int32_t number = 0;
  std::vector<WeakRuleHolder*> holders;
};

/// The last id drawn for a rule or another stamp of the engine (user token, usage log, link instance); 0 at start, and
/// it only grows.
int64_t LastRuleId();
/// The 100-nanosecond clock (FILETIME ticks) when it is past `LastRuleId`, else `LastRuleId` + 1; the id becomes the
/// new `LastRuleId`.
int64_t NewRuleId();

/// The number that `Rule::SetName` gives a name with no number of its own: kOddRuleNumber for other forms, with
/// overflow as kOddRuleNumber.
int32_t RuleNumberOfName(const std::string& text);

class WeakRulePtr : public WeakRuleHolder {
 public:
  WeakRulePtr() = default;
  ~WeakRulePtr() { Set(nullptr); }
  WeakRulePtr(const WeakRulePtr&) = delete;
  void Set(Rule* rule);
  Rule* get() const { return rule_; }
  void RuleGone(Rule&) override { rule_ = nullptr; }

 private:
  Rule* rule_ = nullptr;
};

/// Rules kept sorted by address.
class WeakRuleList : public WeakRuleHolder {
 public:
  WeakRuleList() = default;
  ~WeakRuleList();
  WeakRuleList(const WeakRuleList&) = delete;
  /// False when already present.
  bool Add(Rule* rule);
  void RuleGone(Rule& rule) override;
  int Count() const { return int(rules_.size()); }
  Rule* First() const { return rules_.empty() ? nullptr : rules_.front(); }
  bool Contains(const Rule* rule) const;

 private:
  std::vector<Rule*> rules_;
};

}  // namespace lumessa
