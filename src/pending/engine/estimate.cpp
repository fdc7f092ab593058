#include "engine/estimate/auto_estimate.h"
#include "engine/estimate/frame_estimate.h"

// Not yet estimated this way: these seeds and searches decline.
int AddGapFillingTrackers(CrankModel&, int) { return 0; }
bool ResectFrame(CrankModel&, int, int, bool) { return false; }
void TurnFrameAxes(CrankModel&, int, int) {}
bool RebaseAtFrame(CrankModel&, int, int) { return false; }
