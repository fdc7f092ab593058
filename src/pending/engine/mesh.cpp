#include "scene/items/mrvi.h"

// No ray meets a mesh.
std::optional<MeshRayHit> MeshAccess::NearestMeshHit(const Vector&, const Vector&, int, bool) const {
  return std::nullopt;
}
