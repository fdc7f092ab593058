#include "scene/items/mrvi.h"
#include "scene/project/project_services.h"

// No ray meets a mesh.
std::optional<MeshRayHit> MeshAccess::NearestMeshHit(const Vector&, const Vector&, int, bool) const {
  return std::nullopt;
}

// No geometry is moved out of a project or read back in.
void ReloadExternalMeshes(MrvI&) {}
bool DeDupeMeshesForSave(MrvI&) { return true; }
