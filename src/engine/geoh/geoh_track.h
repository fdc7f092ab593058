// Tracking GeoH hierarchies against the footage, and the posed vertices of the meshes they drive.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/math/vector.h"

class MrvI;

/// A direction argument that stands for the scene's own GeoH direction (SCENE_GEO_BACKWARD).
inline constexpr int kGeoSceneDirection = -99;

/// Tracks every GeoH hierarchy of the active shot at the frame, roots in object order. `backward` must match the
/// scene's direction (or be kGeoSceneDirection). A failure asks a running playback to stop.
void TrackGeoH(MrvI& scene, int frame, int backward);
/// One GeoH solve's report for the usage analytics: objects, variables, deformer, kind of tracking, effort.
using GeoHAnalyticsRecord = std::vector<std::pair<std::string, std::string>>;
using GeoHAnalyticsWriter = std::function<void(std::string_view name, const GeoHAnalyticsRecord& record)>;
/// Installs the writer that the tracking calls hand their reports to, as "TrackGeoH" records: a call whose reports
/// equal the previous call's only counts a repeat, and the reports go out, with their count, once they change. Call it
/// at start-up; an empty one drops them. A new writer starts afresh: the reports of calls before it are not sent.
void SetGeoHAnalyticsWriter(GeoHAnalyticsWriter writer);
/// Writes the reports still held back, with their count of identical calls, and starts afresh.
void FlushGeoHAnalytics();
/// Adds a solve's report to those of the running tracking call.
void AddGeoHAnalyticsReport(GeoHAnalyticsRecord report);

/// Whether a hierarchy failed since the last call, which should stop a playback that tracks.
bool TakeGeoHStopRequest(MrvI& scene);
/// Tracks the hierarchy around one object at the frame. True on success, or when there is nothing to do.
bool GeoHTrack(MrvI& scene, int object, int frame, int backward, bool interpolate);
/// Solves the object at the frame, then frame by frame back to its shot's start and on to its end.
bool GeoHTrackFromFrame(MrvI& scene, int object, int frame);

/// How many times the scene's live preview has solved a hierarchy; the other requests for a pose were answered from
/// its cache of solved trees, one for each hierarchy.
int GeoHPreviewSolveCount(MrvI& scene);

/// The mesh's vertices as its hierarchy poses them at the frame, from `positions` (scaled rest positions), in place.
/// False when the mesh isn't bent by a hierarchy.
bool GetDeformedVertices(MrvI& scene, int mesh, int frame, std::span<Vector> positions);
/// The same for single-precision positions, as the meshes are drawn.
bool GetDeformedVerticesFloat(MrvI& scene, int mesh, int frame, std::span<Vector3f> positions);
/// Drops the cached vertices of the meshes that the object's hierarchy bends, but for `skipMesh`.
void FlushDeformedMeshCaches(MrvI& scene, int object, int skipMesh = -1);
