// A mesh's texture as a view keeps it in its OpenGL context from one draw to the next: the record of what it was made
// for, and its two uploads, a mesh's own picture and a block of a camera's footage. The context must be current
// whenever a texture is uploaded or released.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

struct ShotTexture;
struct TexturePicture;

/// One mesh's texture in a view's context: one slot for each mesh index in the view's `meshTextures`.
struct MeshTexture {
  /// The OpenGL texture; all bits set until one is generated.
  uint32_t name = ~0u;
  /// Loaded into GL_TEXTURE while drawing: takes the mesh's texture coordinates (or generated ones), 0 to 1 over the
  /// whole source image, onto the part of the texture that holds the image. Column-major; all zero while the record
  /// holds no image.
  std::array<float, 16> matrix{};
  /// The selection state it was made for: 0 or 1, and 2 for the edit-mesh pass.
  int selected = 0;
  /// The frame of a front projection; -1 when the texture goes on through texture coordinates.
  int projector = -1;
  /// For a front projection rows 0, 1 and 3 are the object-linear s, t and q planes over the mesh's own scaled
  /// coordinates, and row 2 the depth row of the view's perspective. Column-major.
  std::array<float, 16> projection{};
  /// The frame the texture shows; -1 when it is good for every frame.
  int frame = -1;
  /// Non-zero when the texture's alpha is blended over what lies behind.
  int blend = 0;
  /// The scene as it was when the texture was made (its edit serial, -1 while a transaction held edits back), and the
  /// texture panel's show-alpha switch then: a texture made from other settings or another picture is made again.
  int64_t sceneSerial = -1;
  bool showAlpha = false;

  bool HasImage() const { return matrix[15] != 0; }
  /// Whether a draw in this selection state, at this frame and scene state, may use the texture as it is: a front
  /// projection is made again on every draw.
  bool ReusableFor(int selectedNow, int frameNow, int64_t serialNow, bool showAlphaNow) const {
    return selected == selectedNow && (frame == -1 || frame == frameNow) && projector == -1 && sceneSerial >= 0 &&
           sceneSerial == serialNow && showAlpha == showAlphaNow;
  }
};

/// Deletes the slot's texture, and the record.
void ReleaseMeshTexture(std::unique_ptr<MeshTexture>& slot);
/// Generates the record's texture and binds it, then uploads a mesh's own picture into it when it has one (left empty
/// otherwise): the texture is the picture's size with non-power-of-two textures, else each side rounded up to a power
/// of two of at least 16, within the largest texture; the matrix scales the picture's part of it.
void UploadMeshPicture(MeshTexture& record, const TexturePicture& picture);
/// Generates the record's texture, binds it and uploads the block of footage into it; the matrix takes image positions
/// over the whole frame onto the block's texels. A side over the largest texture loses its far part.
void UploadShotPicture(MeshTexture& record, const ShotTexture& footage);
/// Whether the context takes textures whose sides are not powers of two.
bool HasNpotTextures();
