// The Track menu's switches and steps, each as the undo step that the menu names. The menu redraws after them.
#pragma once

#include "scene/items/tracker_lists.h"

class MrvI;

/// Steps the current frame by one and, with track mode on and playback that way, tracks it. Returns the automatic keys
/// placed; nothing happens at the end of the shot.
int TrackOneFrame(MrvI& scene, bool forward);
/// Tracks only the selected trackers from now on, or all again, and tracks the current frame in the playback direction.
void ToggleTrackOnlySelected(MrvI& scene);
/// One of the kPredict values of the active shot.
void SetPredictionMode(MrvI& scene, int mode);
/// The pattern matches of the active shot ignore changes of lighting, or stop doing so.
void ToggleLightInvariantTracking(MrvI& scene);
/// One of kAutoKeyNone, kAutoKeyZWTs and kAutoKeyAll, kept as a preference.
void SetAutoKeyMode(MrvI& scene, int mode);
/// Selects the tracker after (or before) the first selected one in `order`, wrapping around, or the first when none is
/// selected, as the undo step "Next Tracker" or "Prior Tracker".
void SelectAdjacentTracker(MrvI& scene, bool forward, TrackerSort order = TrackerSort::Current);
