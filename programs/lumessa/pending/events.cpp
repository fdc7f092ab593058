// Entry points of the event procedures and the command history, which are not built yet: events run no rules and
// the history keys recall nothing. Whoever builds them deletes this file.
#include "programs/lumessa/engine/events.h"

namespace lumessa {

void RunEventWords(RCLWorld&, const AtomList&) {}
void EventFromMessage(RCLWorld&, const EngineEvent&, AtomList&) {}
void WindowEvent(RCLWorld&, const EngineEvent&) {}
void UIEvent(RCLWorld&, const EngineEvent&) {}
void RecallHistory(RCLWorld&, int) {}

}  // namespace lumessa
