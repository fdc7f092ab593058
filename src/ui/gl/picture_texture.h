// One texture that a view uploads its pictures into in turn (see ViewCanvas::SetPictureTexture), so that a paint of
// many small pictures makes no texture for each.
#pragma once

/// The side for a request: the smallest power of two that holds it, from 64 on, searched up to 2^23; 2^24 when
/// nothing smaller does.
int PictureTextureSide(int request);

/// Keeps the texture `name` when it is at least width × height; otherwise deletes it and makes one whose sides are
/// PictureTextureSide of the request: RGB inside, BGRA bytes, nearest filtering,
/// clamped at the edges. The texture's OpenGL context must be current.
void EnsurePictureTexture(unsigned& name, int& textureWidth, int& textureHeight, int width, int height);
/// Its context must be current.
void DeletePictureTexture(unsigned& name, int& textureWidth, int& textureHeight);
