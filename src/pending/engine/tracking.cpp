#include "scene/items/mrvi.h"

// Nothing is interpolated or solved on a change.
int TrackerAccess::HandInterpolateTk(int, int, int) { return 0; }
void TrackerAccess::UpdateObjZWTs(int) {}
