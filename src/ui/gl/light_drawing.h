#pragma once

// A light as a small circle, and its rays as arrows. `map` is set up for world coordinates.

#include <optional>

#include "core/math/ipoint.h"

class Map3D;
class MrvI;
class ViewCanvas;

void DrawLight(ViewCanvas& canvas, MrvI& scene, int light, int frame, const Map3D& map);
/// The ray at the point, or -1 for the light itself.
std::optional<int> HitTestLight(const MrvI& scene, IPoint point, int light, int frame, const Map3D& map);
