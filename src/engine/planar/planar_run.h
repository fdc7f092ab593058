// A scene's planar trackers tracked by the application's own search (planar_search.h). The tracker-run loop calls
// RunPlanarAtFrame (engine/tracking/tracking_services.h) for each planar tracker at each frame.
#pragma once

#include <array>
#include <optional>

#include "engine/planar/planar_search.h"

class MrvI;

/// The search settings of a tracker at a frame: its motion, lighting, detail and ranges, its search size.
PlanarSearchOptions PlanarOptionsOf(const MrvI& scene, int tracker, int frame);
/// The key corners at a frame as a quad: a 3-D planar's are fitted by a pose and made homogeneous.
std::optional<PlanarQuad> PlanarKeyQuad(const MrvI& scene, int tracker, int frame);
/// The stored corners of a frame; those of a 2-D planar have w = 1.
PlanarQuad StoredPlanarQuad(const MrvI& scene, int tracker, int frame);
/// Writes the corners of a frame (no transaction of its own).
void PutPlanarCorners(MrvI& scene, int tracker, int frame, const PlanarQuad& quad);
/// The homography (row-major, normalised frame coordinates) that takes the plane from one frame to the next one
/// tracked; its last element is the largest double where none is known.
std::array<double, 9> GetPlanarHomography(const MrvI& scene, int tracker, int frame);
