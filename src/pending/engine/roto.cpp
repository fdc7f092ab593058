#include "scene/items/mrvi.h"

// A new camera gets no spline. To give it one: NewSpline of the full-frame kind, then SetSplineObject.
void RotoAccess::AddFullFrameSpline(int, int) {}
