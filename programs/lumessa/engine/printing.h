// Values, rules and XTrees as text for their different readers: one bracketed line, word lists, a nonterminal with
// its article, the listing of a rule, an indented dump of an XTree, and the text of a context.
#pragma once

#include <string>

#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

/// Callers pass depth -1: no brackets at the top, a newline after a list of two or more.
void AppendValueText(const RuleValue* value, std::string& text, int depth);
void ValueToWords(RCLWorld& world, const RuleValue* value, AtomList& words);
void NonterminalToWords(RCLWorld& world, RuleAtom* nonterminal, AtomList& words);
/// "a ", "an " or "some " and the display text.
void AppendArticleName(RCLWorld& world, RuleAtom* nonterminal, std::string& text);
/// The atom of "a", "an" or "some" for a nonterminal.
RuleAtom* ArticleOf(RCLWorld& world, RuleAtom* nonterminal);
void PrintRule(RCLWorld& world, RuleAtom* name);
void DumpXTree(RCLWorld& world, const RuleValue* node, unsigned depth, bool hideRuleNames);
void AppendContextText(const RuleValue* value, std::string& text);
/// Without the '_' of a nonterminal and the '@' of a namespace atom.
std::string DisplayText(RCLWorld& world, const RuleAtom& atom);

}  // namespace lumessa
