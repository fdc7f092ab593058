#include "scene/items/mrvi.h"
#include "scene/items/things/thing_services.h"
#include "scene/project/project_services.h"

// A new camera gets no spline. To give it one: NewSpline of the full-frame kind, then SetSplineObject.
void RotoAccess::AddFullFrameSpline(int, int) {}

// Older splines stay as they were saved.
int UpgradeSplines(MrvI&) { return 0; }

// Flexes and curves have no handles, and can't be selected.
ThingPtr MakeFlexThing(MrvI&, int) { return nullptr; }
ThingPtr MakeCurveThing(MrvI&, int) { return nullptr; }
