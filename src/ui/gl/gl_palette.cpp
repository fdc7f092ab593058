/*
 * Keeps one float copy of the colour preferences: the rebuild fills it, and both lookups read it
 * by colour number, differing only in what they give for a number past its end.
 */
#include "ui/gl/gl_palette.h"

#include <GL/gl.h>

#include "core/prefs/prefs.h"

const float* GLPalette::operator[](UiColor color) const {
  static constexpr std::array<float, 3> kBlack{};
  const size_t index = size_t(color);
  return index < colors.size() ? colors[index].data() : kBlack.data();
}

GLPalette& TheGLPalette() {
  static GLPalette palette;
  return palette;
}

Color GLPaletteColor(UiColor color, float alpha) {
  const GLPalette& palette = TheGLPalette();
  if (size_t(color) >= palette.colors.size()) return Color::FromPacked(PrefColor(color), alpha);
  const std::array<float, 3>& c = palette.colors[size_t(color)];
  return {c[0], c[1], c[2], alpha};
}

void RebuildGLPalette() {
  GLPalette& palette = TheGLPalette();
  if (palette.colors.size() < size_t(kUiColorCount)) palette.colors.resize(kUiColorCount);
  constexpr float kByte = 1.0f / 255;
  for (int i = 0; i < kUiColorCount; ++i) {
    const uint32_t c = PrefColor(UiColor(i));
    // The low byte is red: 0x00FF8000 gives red 0, green 128 / 255 = 0.502 and blue 1.
    palette.colors[i] = {float(c & 0xFF) * kByte, float(c >> 8 & 0xFF) * kByte, float(c >> 16 & 0xFF) * kByte};
  }
}

void SetUpGLViewState(UiColor background) {
  RebuildGLPalette();
  // Fetched after the rebuild, which may reallocate the table and leave an earlier pointer
  // dangling.
  const float* clear = TheGLPalette()[background];
  glClearColor(clear[0], clear[1], clear[2], 0);
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
}
