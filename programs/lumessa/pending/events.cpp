// Entry point of the command history, which is not built yet: the history keys recall nothing. Whoever builds it
// deletes this file.
#include "programs/lumessa/engine/events.h"

namespace lumessa {

void RecallHistory(RCLWorld&, int) {}

}  // namespace lumessa
