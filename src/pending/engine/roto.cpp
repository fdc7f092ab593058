#include "scene/items/things/thing_services.h"

// Flexes and curves have no handles, and can't be selected.
ThingPtr MakeFlexThing(MrvI&, int) { return nullptr; }
ThingPtr MakeCurveThing(MrvI&, int) { return nullptr; }
