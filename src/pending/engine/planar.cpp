#include "engine/tracking/tracking_services.h"
#include "scene/items/mrvi.h"
#include "scene/items/tracker_lists.h"

// No planar region is measured.
std::optional<Vector> GetTkPlanarAverageColor(const MrvI&, int, int) { return std::nullopt; }

// No plane is tracked: the frame keeps what it has.
int RunPlanarAtFrame(MrvI& scene, int tracker, int frame, int*) { return scene.GetTkStatus(tracker, frame); }
