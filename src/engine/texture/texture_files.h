// A mesh's texture as an image file, and back. MESH_TXTR_FLIP orients the file: bits 0-1 are clockwise quarter turns,
// bit 2 mirrors u first; with 0 the texture's row 0 (v = 0) is the image's bottom row.
#pragma once

#include <string>

#include "core/image/img_buffer.h"

class MrvI;

/// The image's pixel (x, y) that holds texel (i, j) under an orientation; the image is yres x xres for odd ones.
struct TexelPlace {
  int x = 0, y = 0;
};
TexelPlace OrientTexel(int orientation, int i, int j, int xres, int yres);

/// Whether any texel is less than opaque (by more than half an 8-bit step).
bool TextureHasAlpha(const MrvI& scene, int mesh);
/// From the float texture, in the mesh's output depth; null when there is none or its size doesn't match.
ImgPtr MakeTextureImage(const MrvI& scene, int mesh);
/// From the byte texture read from an 8-bit file; null when there is none.
ImgPtr MakeByteTextureImage(const MrvI& scene, int mesh);
/// Set the texture size from the image and its orientation, and empty the other form.
void StoreFloatTexture(MrvI& scene, int mesh, const ImgBuffer& image);
void StoreByteTexture(MrvI& scene, int mesh, const ImgBuffer& image);

struct TextureWrite {
  bool written = false;
  std::string path;     ///< with the writer's own extension
  std::string problem;  ///< why nothing was written; empty when there was nothing to write
};
/// Writes the file that MESH_TXTR_FNAME names, in the format of its extension.
TextureWrite WriteMeshTexture(const MrvI& scene, int mesh);
// Reading the file back is ReadMeshTexture, in engine/mesh/mesh_animation.h.
