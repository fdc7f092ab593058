#include "engine/roto/flex_solve.h"
#include "scene/items/things/thing_services.h"

// Flexes and curves have no handles, and can't be selected.
ThingPtr MakeFlexThing(MrvI&, int) { return nullptr; }
ThingPtr MakeCurveThing(MrvI&, int) { return nullptr; }

// Flexes keep their seed ways: nothing solves them yet.
FlexSolveResult SolveAllFlexes(MrvI&) { return {}; }
