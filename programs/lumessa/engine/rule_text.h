// Rules and XTrees as sentences of the rules language ("define", the quoted pattern, "is", the nonterminal, "do", the
// procedure, optional clauses, a full stop), in two stages: token writers append word, string and number atoms to a
// token list, and `TokensToText` joins a token list with fixed spacing. Writers never stop on bad data: they write a
// word beginning "ERROR" and print a console message.
#pragma once

#include <string>

#include "programs/lumessa/engine/rule.h"

namespace lumessa {

void WriteRuleDefinition(RCLWorld& world, const Rule& rule, AtomList& tokens);
/// `plain` keeps words that are not identifiers as words.
void WritePattern(RCLWorld& world, const Rule& rule, AtomList& tokens, bool plain);
void WriteRuleOptions(RCLWorld& world, const Rule& rule, AtomList& tokens);
/// `reparse` writes rule calls with "%" and their words unchanged.
void WriteXtree(RCLWorld& world, const RuleValue* value, AtomList& tokens, bool reparse);
void WriteXtreeAtom(RCLWorld& world, RuleAtom* atom, AtomList& tokens);
void WriteCallWords(RCLWorld& world, const RuleValue* value, AtomList& tokens, bool reparse);
void WriteTypedAtom(RCLWorld& world, RuleAtom* atom, AtomList& tokens);
/// `lenient` writes atoms of other namespaces as their text.
void TokensToText(RCLWorld& world, const AtomList& tokens, std::string& text, bool lenient);
void ListWordsToText(RCLWorld& world, const RuleValue& value, std::string& text);
/// The definition sentence of a rule as text.
std::string RuleDefinitionText(RCLWorld& world, const Rule& rule);
/// Lower-case letters, digits and '_', not starting with a digit.
bool IsIdentifier(std::string_view text);

}  // namespace lumessa
