// The engine's events: the words of an event ("window" "opened", "timer" "update", "lumessa" "startup" …) choose the
// event rules that run. The event procedures own gathering and running them.
#pragma once

#include <vector>

#include "programs/lumessa/engine/atoms.h"

namespace lumessa {

class RCLWorld;
class Rule;
struct EngineEvent;

/// Appends the active rules whose pattern is exactly "process", the words and "event" (each rule once).
void GatherEventRules(RCLWorld& world, const AtomList& eventWords, std::vector<Rule*>& rules);
/// Runs the rules, highest precedence first, then oldest, each in a scope of its own, until one of them marks the
/// event completed; an error of one is said and the next still runs.
void RunEventRules(RCLWorld& world, std::vector<Rule*> rules);
/// Runs the event rules of the event that the words name.
void RunEventWords(RCLWorld& world, const AtomList& eventWords);
/// The words of the event that a notification stands for ("window" "opened", "timer" "update" ...; none for others).
void EventPhrase(RCLWorld& world, const EngineEvent& event, AtomList& eventWords);
/// The event rules of a window opened (4) or closed (5): for its name, for its number and for any window.
void DispatchWindowEvent(RCLWorld& world, const EngineEvent& event);
/// The event rules of a control (36) or menu (37) notification: for its name, for its number and for any.
void DispatchCommandEvent(RCLWorld& world, const EngineEvent& event);
/// Moves through the command history (38 up, 40 down) into the console's input line.
void RecallCommand(RCLWorld& world, int keyCode);

}  // namespace lumessa
