// What tracking needs of the folders that are built on it. Each is defined in the one named.
#pragma once

#include <optional>

#include "core/math/vector.h"

class MrvI;
struct TrackRequest;
struct TrackWindow;

// engine/solve

/// Finds and stores the tracker's 3-D position from the solved cameras. Called for several trackers at once.
void SolveTrackerZWT(MrvI& scene, int tracker);

// engine/planar

/// The tracking step of both planar types; returns the status.
int RunPlanarAtFrame(MrvI& scene, int tracker, int frame, int* keyCounter);
/// A position key at each frame of the shot that has corner keys.
void BakePlanarKeys(MrvI& scene, int tracker);
/// Files the records of the planar steps run since the last call as usage analytics.
void FlushPlanarAnalytics();

// engine/ml

/// The neural matcher. `coarse` may be null; so may the reference frame be -1, to snap onto the best feature.
std::optional<MvPoint> MatchLearnedTracker(MrvI& scene, const TrackRequest& request, const TrackWindow* coarse);

// engine/geoh

/// Tracks the GeoH hierarchies at the frame; `direction` is a TrackDirection.
void RunGeoHAtFrame(MrvI& scene, int frame, int direction);
