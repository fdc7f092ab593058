#include "scene/items/time_shift.h"
#include "scene/project/project_services.h"

// No kind of phase is built yet, so parameters stay as they are.
int UpgradePhaseParameters(MrvI&, int) { return 0; }
void ShiftPhaseParameters(MrvI&, int, int, int) {}
