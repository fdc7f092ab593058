/*
 * Creates, fills and deletes the OpenGL textures that meshes are drawn with. Both uploads clip the
 * source to the largest texture, pick a texture size, allocate it, copy the pixels into its lower
 * left corner and then write the matrix that maps image coordinates onto those texels. Each leaves
 * the new texture bound.
 */
#include "ui/gl/mesh_texture.h"

#include <GL/gl.h>

#include <algorithm>
#include <string_view>

#include "engine/mesh/texture_picture.h"
#include "ui/gl/gl_mesh_view.h"

namespace {

GLint MaxTextureSize() {
  GLint maxSize = 2048;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // A failed query leaves the 2048 set above; the floor of 16 keeps later clipping away from zero.
  return std::max(maxSize, GLint(16));
}

/// A new texture name for the record, bound, with its texture allocated empty at `size`.
void AllocateTexture(MeshTexture& record, GLint internalFormat, IPoint size) {
  GLuint name = 0;
  glGenTextures(1, &name);
  record.name = name;
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelZoom(1, 1);
  // The null pointer reserves storage without copying, so FillTexture can write a block smaller
  // than the texture.
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

/// The bound texture's lower left `width` x `height` texels from RGBA bytes whose rows are `rowLength` pixels long.
void FillTexture(int width, int height, int rowLength, const void* pixels) {
  // Saves the caller's unpack settings, which the pop below restores.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glPopClientAttrib();
}

}  // namespace

void ReleaseMeshTexture(std::unique_ptr<MeshTexture>& slot) {
  // Both all bits set and 0 mean there is no texture to delete; the record goes either way.
  if (slot && slot->name != ~0u && slot->name != 0) {
    const GLuint name = slot->name;
    glDeleteTextures(1, &name);
  }
  slot.reset();
}

bool HasNpotTextures() {
  const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!extensions) return false;
  const std::string_view all(extensions), word = "GL_ARB_texture_non_power_of_two";
  for (size_t at = all.find(word); at != std::string_view::npos; at = all.find(word, at + 1)) {
    const size_t end = at + word.size();
    // Accepts whole words only: a longer extension name that merely begins with this one fails the
    // test, and the search moves on.
    if ((at == 0 || all[at - 1] == ' ') && (end == all.size() || all[end] == ' ')) return true;
  }
  return false;
}

void UploadMeshPicture(MeshTexture& record, const TexturePicture& picture) {
  if (picture.Empty() || picture.width < 1 || picture.height < 1) {
    // The record still gets a texture of its own, but its matrix is untouched, so a fresh record
    // reports no image.
    GLuint name = 0;
    glGenTextures(1, &name);
    record.name = name;
    glBindTexture(GL_TEXTURE_2D, name);
    return;
  }
  const GLint maxSize = MaxTextureSize();
  static const bool npot = HasNpotTextures();
  const int width = std::min(picture.width, int(maxSize)), height = std::min(picture.height, int(maxSize));
  const IPoint size = ScreenTextureSize(width, height, npot, maxSize);
  AllocateTexture(record, GL_RGBA, size);
  // The row length is the unclipped width, so rows stay aligned when the right part is cut off.
  FillTexture(width, height, picture.width, picture.texels.data());
  record.matrix = {};
  // A 300 x 200 picture in a 512 x 256 texture gets scales of about 0.586 and 0.781.
  record.matrix[0] = float(double(width) / size.x);
  record.matrix[5] = float(double(height) / size.y);
  record.matrix[10] = record.matrix[15] = 1;
}

void UploadShotPicture(MeshTexture& record, const ShotTexture& footage) {
  const GLint maxSize = MaxTextureSize();
  static const bool npot = HasNpotTextures();
  const int width = std::min(footage.width, int(maxSize)), height = std::min(footage.height, int(maxSize));
  // With non-power-of-two textures the texture is the frame's size, which holds any block of it.
  const IPoint size = npot ? IPoint{std::min(std::max(footage.imageWidth, 1), int(maxSize)),
                                    std::min(std::max(footage.imageHeight, 1), int(maxSize))}
                           : ScreenTextureSize(width, height, false, maxSize);
  AllocateTexture(record, footage.blend ? GL_RGBA : GL_RGB, size);
  if (width < 1 || height < 1 || footage.pixels.empty()) return;
  FillTexture(width, height, footage.width, footage.pixels.data());
  // Image position (u, v) lands on texel (u W - x0, v H - y0).
  record.matrix = {};
  record.matrix[0] = float(double(footage.imageWidth) / size.x);
  record.matrix[5] = float(double(footage.imageHeight) / size.y);
  record.matrix[10] = record.matrix[15] = 1;
  // With a frame 1920 wide and a block of 960 from x0 = 480 in a 1024 texture, u = 0.25 gives
  // 0.46875 - 0.46875 = 0, the block's left edge.
  record.matrix[12] = float(-double(footage.x0) / size.x);
  record.matrix[13] = float(-double(footage.y0) / size.y);
}
