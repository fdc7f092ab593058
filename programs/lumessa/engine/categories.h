// Context categories and the context expressions that test them. A category named N keeps its items and the user's
// choice in ordinary rules, so they are saved, listed and deleted with the rules: an item rule (nonterminal
// `_categoryitem`, the item's words, procedure `CTXdefval`, whose data is a word of the item's atom) for each item, and
// one choice rule ("my" N, procedure `CTXmine`, whose data is the chosen item's word, or none).
#pragma once

#include <string_view>

#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

class Rule;

/// The item chosen in the category (no reference added), or null when the category has no choice rule or nothing
/// is chosen.
RuleAtom* GetCategoryItem(RCLWorld& world, std::string_view category);
/// Chooses the item (null clears the choice); false when the category has no choice rule. The caller refreshes the
/// rules' contexts afterwards.
bool SetCategoryItem(RCLWorld& world, std::string_view category, RuleAtom* item);
/// The item rule whose data is the node's head atom, or null.
Rule* FindCategoryItemRule(RCLWorld& world, const RuleValue* item);

/// Whether two context expressions are equal: the same word, or calls of the same evaluator with as many arguments,
/// pairwise equal. Two missing nodes are not equal.
bool SameContextExpression(const RuleValue* a, const RuleValue* b);
/// The first part of the expression (itself, then its arguments depth-first) equal to the pattern, or null.
const RuleValue* FindContextSubexpression(const RuleValue* node, const RuleValue* pattern);

/// Whether the rule asks for its parameter at pattern position `position` (from 0) unevaluated: its marks hold
/// "NoEval" followed by position + 1.
bool RuleHasNoEvalMark(RCLWorld& world, const Rule& rule, int position);

}  // namespace lumessa
