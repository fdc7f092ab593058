// The engine's handling of one event from its queue: typed lines, notifications of the main program, files to run,
// ticks, console keys and moves.
#pragma once

#include "programs/lumessa/shell/event_queue.h"

namespace lumessa {

class RCLWorld;

/// Handles and frees one event.
void HandleMessage(RCLWorld& world, EventPtr event);
/// Runs the event rules of "lumessa" + the word.
void RaiseAssistantEvent(RCLWorld& world, struct RuleAtom* word);

}  // namespace lumessa
