#include "engine/mesh/mesh_animation.h"

// A mesh keeps the name of its texture file, but the image isn't loaded.
bool ReadMeshTexture(MrvI&, int) { return false; }
