// Answering a sentence: the default action or the saying of its value, "ok", warnings; and the flush of the show list
// to the console and the say list to speech.
#pragma once

#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

void RespondToResult(RCLWorld& world, const RuleValue* result, bool lastSentence);
bool RunDefaultAction(RCLWorld& world, const RuleValue& value);
bool SayValue(RCLWorld& world, const RuleValue* value);
void FlushOutput(RCLWorld& world);

/// The reply to a sentence that wasn't understood, followed directly by the hints of its parse.
inline constexpr const char* kNotUnderstood = "Sorry, I don't understand. ";
/// The kind nonterminal of a thing: its head atom's namespace, made a nonterminal. Null without a head.
RuleAtom* KindOfValue(RCLWorld& world, const RuleValue& value);

}  // namespace lumessa
