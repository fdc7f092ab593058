// The alpha of an extracted texture: the raw alpha of each texel shaped by the mesh's alpha curve, with the alpha
// strokes painted in the perspective view on top.
#pragma once

#include <span>

class MrvI;

/// Alpha of a texel from its raw value in mode "Average w/alpha": 1 at or below `low`, 0 at or above `high`.
float ShapeTextureAlpha(float raw, double low, double gamma, double high);

/// Paints the mesh's strokes in order, or only the newest, onto the alpha of an RGBA float texture.
void PaintTextureStrokes(const MrvI& scene, int mesh, std::span<float> texture, int xres, int yres, bool onlyLast);
/// Recomputes the alpha from the raw alpha and all strokes. False when the mesh has no float texture of its size.
bool UpdateTextureAlpha(MrvI& scene, int mesh);
/// Paints only the newest stroke over the alpha that is there.
bool PaintLastTextureStroke(MrvI& scene, int mesh);
