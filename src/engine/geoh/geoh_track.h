// Tracking GeoH hierarchies against the footage, and the posed vertices of the meshes they drive.
#pragma once

#include <span>

#include "core/math/vector.h"

class MrvI;

/// A direction argument that stands for the scene's own GeoH direction (SCENE_GEO_BACKWARD).
inline constexpr int kGeoSceneDirection = -99;

/// Tracks every GeoH hierarchy of the active shot at the frame, roots in object order. `backward` must match the
/// scene's direction (or be kGeoSceneDirection). A failure asks a running playback to stop.
void TrackGeoH(MrvI& scene, int frame, int backward);
/// Whether a hierarchy failed since the last call, which should stop a playback that tracks.
bool TakeGeoHStopRequest(MrvI& scene);
/// Tracks the hierarchy around one object at the frame. True on success, or when there is nothing to do.
bool GeoHTrack(MrvI& scene, int object, int frame, int backward, bool interpolate);
/// Solves the object at the frame, then frame by frame back to its shot's start and on to its end.
bool TrackGeoThroughShot(MrvI& scene, int object, int frame);

/// The mesh's vertices as its hierarchy poses them at the frame, from `positions` (scaled rest positions), in place.
/// False when the mesh isn't bent by a hierarchy.
bool GetDeformedVertices(MrvI& scene, int mesh, int frame, std::span<Vector> positions);
/// Drops the cached vertices of the meshes that the object's hierarchy bends, but for `skipMesh`.
void FlushDeformedMeshCaches(MrvI& scene, int object, int skipMesh = -1);
