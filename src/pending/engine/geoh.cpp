#include "engine/mesh/mesh_animation.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/mrvi.h"
#include "scene/project/project_services.h"

// Nothing is solved live, so the stored path shows.
std::optional<Transform> ObjectAccess::LivePreviewTransform(int, int) const { return std::nullopt; }

// Nothing uses vertex weights.
void ComputeLoadedGeoHWeights(MrvI&, int) {}
// No hierarchy deforms a mesh, and vertex weights are not kept in step: they stop fitting when vertices are deleted.
void DeformMeshVertices(MrvI&, int, int, std::span<Vector>) {}
void RenumberGeoVertices(Scene&, int, int, std::span<const int>) {}

// No hierarchy is tracked.
void RunGeoHAtFrame(MrvI&, int, int) {}
