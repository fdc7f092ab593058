// The solid figures that the perspective view shows for cameras and moving objects, and their lit drawing.
#pragma once

#include <array>
#include <span>

#include "core/math/color.h"
#include "core/math/vector.h"

class GLEyeScope;

/// A small closed figure about one unit large: its vertices in icon units and its faces as (tag, a, b, c) records,
/// each turning counter-clockwise seen from outside; the tag is not drawn.
struct SolidIcon {
  std::span<const Vector> vertices;
  std::span<const std::array<int, 4>> faces;
};
/// 37 vertices and 62 triangles, looking along -z: a body box from (-0.25, -0.25, 0) to (0.25, 0.25, 0.5), a lens
/// pyramid from the origin to the square (+/-0.25, +/-0.25, -0.5), and a film reel on top.
const SolidIcon& CameraSolidIcon();
/// 7 vertices and 16 triangles: a double pyramid around its centre.
const SolidIcon& ObjectSolidIcon();

/// World triangles, three corners each, with one world normal each, in `color` lit by the scope's lamps.
void DrawLitTrianglesGL(GLEyeScope& scope, std::span<const Vector> corners, std::span<const Vector> normals,
                        const Color& color);
