// What tracking needs of the folders that are built on it. Each is defined in the one named.
#pragma once

#include <optional>

#include "core/math/vector.h"

class MrvI;
struct TrackMatchRequest;
struct TrackWindow;

// engine/solve

/// Finds and stores the tracker's 3-D position from the solved cameras. Called for several trackers at once.
void SolveTrackerZWT(MrvI& scene, int tracker);

// engine/planar

/// The tracking step of both planar types; returns the status.
int RunPlanarAtFrame(MrvI& scene, int tracker, int frame, int* keyCounter);
/// A position key at each frame of the shot that has corner keys.
void BakePlanarKeys(MrvI& scene, int tracker);
/// Ends a tracking run's planar records: records equal to the previous run's only count a repeat; others send the
/// previous run's out as usage analytics, with "Repeated" and their count.
void FlushPlanarAnalytics();
/// Sends the records still held back, at a save, a change of project or the end of the program.
void WriteHeldBackPlanarAnalytics();

// engine/ml

/// The neural matcher. `coarse` may be null; so may the reference frame be -1, to snap onto the best feature.
std::optional<MvPoint> MatchLearnedTracker(MrvI& scene, const TrackMatchRequest& request, const TrackWindow* coarse);
/// The neural matcher's low-pass taps, centre first, for model pixels of `D` image pixels: the planar filters' kernel
/// for a width of 0.225 D, or none from 1.3 image pixels down.
std::vector<float> LearnedMatchLowPass(double D);
/// Lets go of the network the neural matcher keeps open between matches, so that another run has its memory.
void ReleaseLearnedTrackerModel();

// engine/geoh

/// Tracks the GeoH hierarchies at the frame; `direction` is a TrackDirection.
void RunGeoHAtFrame(MrvI& scene, int frame, int direction);
