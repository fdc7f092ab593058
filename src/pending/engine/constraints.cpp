#include "scene/items/mrvi.h"

// No constraint has anything to say.
std::string AdvCnsAccess::ConstraintTrackerNote(int, int) const { return {}; }
