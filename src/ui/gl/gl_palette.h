// The colour preferences as OpenGL takes them: one red, green, blue triple of floats for each colour preference, by
// its number, shared by every OpenGL view. Each OpenGL view's set-up refreshes it from the preferences.
#pragma once

#include <array>
#include <vector>

#include "core/math/color.h"
#include "core/prefs/ui_colors.h"

struct GLPalette {
  /// Grows to the number of colour preferences and never shrinks.
  std::vector<std::array<float, 3>> colors;

  /// For glColor3fv; black for a colour past the end.
  const float* operator[](UiColor color) const;
};

/// The program's one palette.
GLPalette& TheGLPalette();
/// The colour as OpenGL drawing takes it: the palette's value since the last OpenGL view was set up, so that a colour
/// changed in the preferences shows once a view is next set up. The preference itself before the first set-up.
Color GLPaletteColor(UiColor color, float alpha = 1);
/// Each colour 0x00BBGGRR becomes (R, G, B) x (1 / 255) in single precision.
void RebuildGLPalette();

/// An OpenGL view's state at its set-up, with its context current: the palette rebuilt, the clear colour `background`
/// from it with alpha 0, and colour material on for the front faces' ambient and diffuse colour.
void SetUpGLViewState(UiColor background);
