#include "engine/mesh/mesh_animation.h"

// No vertex-cache file can be read, so a mesh keeps its own positions.
bool ReadVertexCache(MrvI&, int, int, std::span<Vector>) { return false; }
