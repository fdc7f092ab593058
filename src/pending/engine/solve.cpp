#include "scene/items/things/thing_services.h"

// Nothing moves as a whole. To do it: TransformApplier::Apply.
void TransformWhole(MrvI&, int, int, const Transform&, bool, double) {}
