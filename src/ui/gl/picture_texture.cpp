/*
 * Keeps one reusable texture that grows on demand; the caller owns the name and sizes, which these
 * functions update together.
 */
#include "ui/gl/picture_texture.h"

#include <GL/gl.h>

int PictureTextureSide(int request) {
  // A request of 100 gives 128 and 64 gives 64; zero or less also gives 64.
  for (int power = 6; power <= 23; ++power)
    if (request <= 1 << power) return 1 << power;
  return 1 << 24;
}

void EnsurePictureTexture(unsigned& name, int& textureWidth, int& textureHeight, int width, int height) {
  if (name && width <= textureWidth && height <= textureHeight) return;
  // The new sides follow this request alone, so one may shrink: 1024 × 64 asked for 100 × 100
  // becomes 128 × 128.
  const int newWidth = PictureTextureSide(width), newHeight = PictureTextureSide(height);
  DeletePictureTexture(name, textureWidth, textureHeight);
  GLuint texture;
  glGenTextures(1, &texture);
  // Saves the caller's texture binding, which glPopAttrib restores.
  glPushAttrib(GL_TEXTURE_BIT);
  glBindTexture(GL_TEXTURE_2D, texture);
  for (const GLenum filter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
    glTexParameteri(GL_TEXTURE_2D, filter, GL_NEAREST);
  for (const GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T})
    glTexParameteri(GL_TEXTURE_2D, wrap, GL_CLAMP_TO_EDGE);
  // The null pointer reserves storage without uploading pixels.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, newWidth, newHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glPopAttrib();
  name = texture, textureWidth = newWidth, textureHeight = newHeight;
}

void DeletePictureTexture(unsigned& name, int& textureWidth, int& textureHeight) {
  if (name) {
    const GLuint texture = name;
    glDeleteTextures(1, &texture);
  }
  name = 0, textureWidth = 0, textureHeight = 0;
}
