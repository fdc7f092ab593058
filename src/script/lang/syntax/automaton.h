#pragma once

#include <map>
#include <vector>

/// Terminals are token codes; nonterminals are negative.
struct LrRule {
  int left;
  std::vector<int> right;
};

/// A state shifts a symbol when it can, and otherwise reduces by its one complete rule.
struct LrState {
  std::map<int, int> next;
  int completeRule = -1;
};

/// The LR(0) states of a grammar whose first rule is the start rule. State 0 is the start.
std::vector<LrState> BuildLrAutomaton(const std::vector<LrRule>& rules);
