#include "engine/mesh/mesh_animation.h"
#include "engine/texture/texture_recompute.h"

// A mesh keeps the name of its texture file, but the image isn't loaded.
bool ReadMeshTexture(MrvI&, int) { return false; }

// No mesh has an extracted texture, so there is nothing to recompute.
bool RecomputeMeshTextures(MrvI&, const std::atomic<int>&) { return true; }
