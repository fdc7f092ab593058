#include "scene/items/mrvi.h"
#include "scene/project/project_services.h"

// Nothing is solved live, so the stored path shows.
std::optional<Transform> ObjectAccess::LivePreviewTransform(int, int) const { return std::nullopt; }

// Nothing uses vertex weights.
void ComputeLoadedGeoHWeights(MrvI&, int) {}
