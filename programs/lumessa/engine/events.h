// The engine's events: the words of an event ("window" "opened", "timer" "update", "lumessa" "startup" …) choose the
// event rules that run. The event procedures own gathering and running them.
#pragma once

#include "programs/lumessa/engine/atoms.h"

namespace lumessa {

class RCLWorld;
struct EngineEvent;

/// Runs the event rules of the event that the words name, in their order (highest precedence, then oldest).
void RunEventWords(RCLWorld& world, const AtomList& eventWords);
/// The words of the event that a notification of the main program stands for (none for other types).
void EventFromMessage(RCLWorld& world, const EngineEvent& event, AtomList& eventWords);
/// The event rules of a window opened (4) or closed (5).
void WindowEvent(RCLWorld& world, const EngineEvent& event);
/// The event rules of a control (36) or menu (37) notification.
void UIEvent(RCLWorld& world, const EngineEvent& event);
/// Moves through the command history (38 up, 40 down) into the console's input line.
void RecallHistory(RCLWorld& world, int keyCode);

}  // namespace lumessa
