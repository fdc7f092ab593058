#include "engine/solve/motion_capture.h"
#include "engine/solve/path_filter.h"
#include "engine/solve/solve_stats.h"
#include "engine/solve/zero_weighted.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/things/thing_services.h"

void RecordSolveStats(const CrankModel&, Phase&) {}
int SolveIndividualObjects(CrankModel&) { return 0; }

void FilterChannel(std::span<const double> input, std::span<double> output, std::span<const double>,
                   std::span<const double>, double) {
  std::copy(input.begin(), input.end(), output.begin());
}
void FilterObjPath(Phase&, int, int, int) {}
void FilterObjDistance(Phase&, int, int, int) {}
void FilterObjFOV(Phase&, int, int, int) {}
void FilterObjPath(MrvI&, int, bool, int, int) {}
void FilterObjDistance(MrvI&, int, bool, int, int) {}
void FilterObjFOV(MrvI&, int, bool, int, int) {}
