// Baking the shadow that a light throws onto a mesh into that mesh's texture: a light camera is fitted around the
// receiving mesh, the receiver and every mesh that casts shadows are drawn from the light with depth testing, and the
// picture becomes the receiver's byte texture with texture coordinates into it.
#pragma once

#include <cstdint>

class MrvI;

struct ShadowTextureResult {
  bool made = false;
  int width = 0, height = 0;
  int casters = 0;
};

/// `size` texels on the shorter side, the longer following the light's view, rounded up to a multiple of 4. A texel is
/// `color` (0xAABBGGRR, made opaque) where a caster is nearest the light, and 0 where the receiver is or nothing is.
/// Nothing is written when the light's view can't be fitted, or the picture would be too big.
ShadowTextureResult CreateShadowTexture(MrvI& scene, int light, int receiver, int frame, int size, uint32_t color);
