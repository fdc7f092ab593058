// A mesh's texture as a picture to draw: 0xAABBGGRR texels, row 0 at v = 0, from the float texture or else the byte
// texture read from an 8-bit file.
#pragma once

#include <cstdint>
#include <vector>

class MrvI;
class Scene;

struct TexturePicture {
  int width = 0, height = 0;
  std::vector<uint32_t> texels;
  /// The source held an alpha of its own (a float or RGBA texture, not an RGB one).
  bool hasAlpha = false;

  bool Empty() const { return texels.empty(); }
  /// Nearest texel, at texture coordinates clamped to the picture.
  uint32_t At(double u, double v) const;
};

/// Empty when the mesh has no texture of its size, or no texture coordinate for each vertex.
TexturePicture GetTexturePicture(const Scene& scene, int mesh);
/// The picture that views draw: with VIEW_TEXTURE_ALPHA set, each texel's alpha as opaque grey; an RGB texture, which
/// has no alpha to show, as it is.
TexturePicture GetShownTexturePicture(const MrvI& scene, int mesh);
