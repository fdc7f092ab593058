#include "engine/planar/planar_engine.h"

// No planar-tracker engine is built in: trackers of the engine kind are not tracked.
std::optional<PlanarEngineResult> RunPlanarTevra(MrvI&, const PlanarEngineRequest&, std::string& why) {
  why = "not available";
  return std::nullopt;
}
