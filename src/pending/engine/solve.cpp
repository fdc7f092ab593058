#include "engine/tracking/tracking_services.h"
#include "scene/items/things/thing_services.h"

// Nothing moves as a whole. To do it: TransformApplier::Apply.
void TransformWhole(MrvI&, int, int, const Transform&, bool, double) {}

// Zero-weighted trackers stay unsolved. To do it: SolveZWT of a PassThruPhase.
void SolveTrackerZWT(MrvI&, int) {}
