#include "core/base/progress.h"
#include "engine/mesh/mesh_animation.h"
#include "engine/texture/texture_extraction.h"

// A mesh keeps the name of its texture file, but the image isn't loaded.
bool ReadMeshTexture(MrvI&, int, bool) { return false; }

TextureRunReport ComputeTextures(MrvI&, int, Progress&) {
  return {TextureRunStatus::Refused, {"Texture extraction is not available."}, {}};
}
