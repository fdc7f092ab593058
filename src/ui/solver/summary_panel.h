// The Summary panel: AUTO (track, then solve), TRACK and SOLVE, the few settings that matter most for such a run, the
// solve's error, and shortcuts to coordinate set-up, keying, the lens workflow and saving the sequence.
#pragma once

#include "core/platform/types.h"
#include "engine/autotrack/auto_track.h"

class MrvI;

/// The panel as a child of the panel host.
HWND CreateSummaryPanel(MrvI& scene, HWND host);
/// Brings every control up to date from the scene; with kSummaryPlaybackOnly only the Hold button.
inline constexpr int kSummaryPlaybackOnly = 1;
void UpdateSummaryPanel(MrvI& scene, HWND panel, int flags);

/// TRACK (solve false) and AUTO (solve true): asks what it must, tracks the shot afresh, then solves in the solver
/// dialog. Main thread. Ends early, with the scene unchanged, when the user cancels a question.
void RunFullAutomatic(MrvI& scene, bool solve);

/// Tracks the active shot afresh behind the blip and fine-tune progress dialogs, then tells the command port's
/// listeners that the run has ended.
AutoTrackResult RunAutoTrackWithProgress(MrvI& scene, StereoModes stereo);
