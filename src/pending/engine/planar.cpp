#include "scene/items/tracker_lists.h"

// No planar region is measured.
std::optional<Vector> GetTkPlanarAverageColor(const MrvI&, int, int) { return std::nullopt; }
