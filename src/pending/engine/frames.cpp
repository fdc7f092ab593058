#include "scene/items/mrvi.h"

// No footage is opened, so shots have no caches.
void ShotAccess::RebuildShotCaches() {}
