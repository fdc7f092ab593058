#include "engine/estimate/auto_estimate.h"
#include "engine/estimate/frame_estimate.h"

// Not yet estimated this way: these seeds and searches decline.
int AddGapFillingTrackers(CrankModel&, int) { return 0; }
