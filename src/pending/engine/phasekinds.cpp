#include "engine/phases/phase.h"
#include "engine/phases/phase_factory.h"
#include "scene/items/time_shift.h"
#include "scene/project/project_services.h"

// No kind of phase is built yet, so parameters stay as they are.
int UpgradePhaseParameters(MrvI&, int) { return 0; }
void ShiftPhaseParameters(MrvI&, int, int, int) {}

// No phase object can be made, so a phase graph cannot be solved.
std::unique_ptr<Phase> MakePhase(int, MrvI&, int) { return nullptr; }
