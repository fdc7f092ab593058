// The first rules of the assistant. The grammar for defining rules is itself made of rules, so the first grammar
// can't be defined in sentences: it is built here from a table, and the build writes it as the ground rules XML
// through the engine's own writer.
#pragma once

#include <span>

namespace lumessa {

class RCLWorld;

struct SeedRule {
  const char* nonterm;  // without its '_'
  /// Words separated by blanks; a word beginning with '_' names a nonterminal.
  const char* pattern;
  const char* proc;
  /// Mark names separated by blanks.
  const char* marks = "";
  /// The words of an `auxdata` list, or null.
  const char* aux = nullptr;
  /// A context: the evaluator's name followed by its words, or null.
  const char* context = nullptr;
  const char* selectTag = nullptr;
  double selectValue = 0;
};

std::span<const SeedRule> SeedRules();
/// Adds the seed rules to the world's rule base, made by no user (creator 0); answers how many.
int AddSeedRules(RCLWorld& world);
/// The version written into the ground rules.
inline constexpr double kSeedRulesVersion = 1.0;

}  // namespace lumessa
