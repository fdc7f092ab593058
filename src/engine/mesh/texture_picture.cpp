/*
 * Packs whichever stored form of a mesh's texture has the right length into one texel format.
 * GetTexturePicture returns an empty picture as soon as a check fails, and GetShownTexturePicture
 * recolours its result when the view flag asks for alpha. At reads the finished texels and needs a
 * picture that is not empty.
 */
#include "engine/mesh/texture_picture.h"

#include <algorithm>
#include <cmath>

#include "engine/mesh/mesh_access.h"
#include "scene/db/scene.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"

uint32_t TexturePicture::At(double u, double v) const {
  // At width 4, u = 0.5 gives texel 2, while u = 1 gives 4 and is held to 3.
  const int i = std::clamp(int(std::floor(u * width)), 0, width - 1);
  const int j = std::clamp(int(std::floor(v * height)), 0, height - 1);
  return texels[size_t(j) * width + i];
}

TexturePicture GetTexturePicture(const Scene& scene, int mesh) {
  TexturePicture picture;
  const int vertices = scene.CountOrZero(MESH, mesh, MESH_VTX);
  if (vertices == 0 || scene.CountOrZero(MESH, mesh, MESH_TEXC) != vertices) return picture;
  const int x = scene.Get<int>(MESH, mesh, MESH_TXTR_XRES), y = scene.Get<int>(MESH, mesh, MESH_TXTR_YRES);
  if (x <= 0 || y <= 0) return picture;
  const size_t count = size_t(x) * y;
  const auto byte = [](double value) { return uint32_t(std::clamp(std::lrint(255 * value), 0L, 255L)); };
  const std::span<const float> floats = scene.Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA);
  const std::span<const uint8_t> bytes = GetCompactBlob(scene, mesh);
  // Byte rows of RGB are padded to a multiple of four: 5 texels take 15 bytes, stored as 16.
  const size_t paddedRow = size_t(3 * x + 3) / 4 * 4;
  if (floats.size() == count * 4) {
    picture.hasAlpha = true;
    picture.texels.resize(count);
    for (size_t i = 0; i < count; ++i) {
      const float* t = &floats[i * 4];
      picture.texels[i] = byte(t[0]) | byte(t[1]) << 8 | byte(t[2]) << 16 | byte(t[3]) << 24;
    }
  } else if (bytes.size() == count * 4 || bytes.size() == paddedRow * y) {
    const bool withAlpha = bytes.size() == count * 4;
    picture.hasAlpha = withAlpha;
    picture.texels.resize(count);
    for (int j = 0; j < y; ++j) {
      for (int i = 0; i < x; ++i) {
        const uint8_t* t = withAlpha ? &bytes[(size_t(j) * x + i) * 4] : &bytes[j * paddedRow + 3 * i];
        picture.texels[size_t(j) * x + i] = t[0] | t[1] << 8 | t[2] << 16 | uint32_t(withAlpha ? t[3] : 255) << 24;
      }
    }
  }
  // Set only once texels exist, so data of an unexpected length leaves a picture of size 0 by 0.
  if (!picture.Empty()) picture.width = x, picture.height = y;
  return picture;
}

TexturePicture GetShownTexturePicture(const MrvI& scene, int mesh) {
  TexturePicture picture = GetTexturePicture(Db(scene), mesh);
  if (UiState(scene).view_flags & VIEW_TEXTURE_ALPHA && picture.hasAlpha) {
    for (uint32_t& texel : picture.texels) {
      const uint32_t alpha = texel >> 24;
      // An alpha of 0x80 becomes 0xFF808080.
      texel = 0xFF000000u | alpha << 16 | alpha << 8 | alpha;
    }
  }
  return picture;
}
