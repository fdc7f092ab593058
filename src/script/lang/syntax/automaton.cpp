/*
 * Builds the states breadth first. A state is identified by its kernel, the items reached by
 * stepping over one symbol, and Closure adds the rules that may begin at that point. Kernels are
 * worked through in the order they are found, so an index into `kernels` is also the number of the
 * state.
 */
#include "script/lang/syntax/automaton.h"

#include <algorithm>
#include <set>

namespace {

/// A rule, and how much of its right side has been seen.
using Item = std::pair<int, size_t>;

std::vector<Item> Closure(const std::vector<LrRule>& rules, std::vector<Item> items) {
  std::set<int> expanded;
  for (size_t i = 0; i < items.size(); ++i) {
    // The item is copied, since emplace_back below may move the vector's storage. The loop also
    // visits the items it appends.
    const auto [rule, seen] = items[i];
    if (seen == rules[rule].right.size()) continue;
    const int symbol = rules[rule].right[seen];
    // Terminals have no rules to add, and each nonterminal is expanded once, so left recursion
    // such as A -> A b ends.
    if (symbol >= 0 || !expanded.insert(symbol).second) continue;
    for (int other = 0; other < int(rules.size()); ++other) {
      if (rules[other].left == symbol) items.emplace_back(other, 0);
    }
  }
  return items;
}

}  // namespace

std::vector<LrState> BuildLrAutomaton(const std::vector<LrRule>& rules) {
  // The start kernel needs no entry in `stateOfKernel`: every later kernel has items with at least
  // one symbol seen, so none can equal it.
  std::vector<std::vector<Item>> kernels = {{{0, 0}}};
  std::map<std::vector<Item>, int> stateOfKernel;
  std::vector<LrState> states;
  while (states.size() < kernels.size()) {
    LrState state;
    std::map<int, std::vector<Item>> advanced;
    for (const auto& [rule, seen] : Closure(rules, kernels[states.size()])) {
      if (seen == rules[rule].right.size()) {
        state.completeRule = rule;
      } else {
        advanced[rules[rule].right[seen]].emplace_back(rule, seen + 1);
      }
    }
    for (auto& [symbol, kernel] : advanced) {
      // Sorting makes the same set of items the same map key, whatever order it was collected in.
      std::ranges::sort(kernel);
      // The number offered is the index that push_back will give the kernel; a known kernel keeps
      // its earlier number.
      const auto [found, added] = stateOfKernel.emplace(kernel, int(kernels.size()));
      if (added) kernels.push_back(kernel);
      state.next[symbol] = found->second;
    }
    states.push_back(std::move(state));
  }
  return states;
}
