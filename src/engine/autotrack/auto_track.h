// Automatic tracking as the user starts it: blips, linking, peeling and fine-tuning. The parts are in blips/ and
// trails/, and the tools that work on the resulting trackers in tools/.
#pragma once

#include <functional>

#include "core/base/progress.h"

class MrvI;

/// Calls `work` once and returns when it has ended. The interface runs it on a thread, behind a progress dialog.
using WorkRunner = std::function<void(const std::function<void(Progress&)>& work)>;
/// Runs the work on the calling thread.
WorkRunner RunInline(Progress& progress = NoProgress());

/// The solving modes of a stereo pair's dominant and other camera, numbered as the buttons that choose them.
enum class StereoModes { Unchanged = -1, AutomaticIndirect = 2011, StereoStereo = 2012, TripodIndirect = 2013 };
enum class AutoTrackResult { Done = 1, FineTuneCancelled = -1, Stopped = -2 };

struct AutoTrackOptions {
  StereoModes stereo = StereoModes::Unchanged;
  WorkRunner runBlips = RunInline();
  WorkRunner runFineTune = RunInline();  ///< Once for each object, when the scene asks for fine-tuning.
};

/// Tracks the active shot afresh, as the undo step "Auto-Track". Trackers made by hand stay, and so do the automatic
/// trackers that carry a coordinate system of the user's own (AdoptSetUpTrackers).
AutoTrackResult RunAutoTrack(MrvI& scene, const AutoTrackOptions& options = {});

struct FineTuneOptions {
  bool selectedOnly = false;
  bool makeGolden = false;  ///< The trackers no longer count as automatic.
};
/// Tracks the object's trackers again with the scene's fine-tune settings; false when cancelled. Outside a
/// transaction it is the undo step "Fine Tune", which a cancel takes back.
bool RunFineTune(MrvI& scene, int object, const FineTuneOptions& options = {}, Progress& progress = NoProgress());

// The rest works inside the caller's transaction; long ranges want a whole-tree one.

/// The stages are "Computing Blips" and "Linking". False when cancelled, for an empty range, or when the eyes of a
/// stereo pair don't match.
bool FindAndLinkBlips(MrvI& scene, int shot, int first, int last, Progress& progress = NoProgress());
/// After the splines changed: assigns the shot's blips to their objects again and links them.
void RelinkShot(MrvI& scene, int shot);
/// Peels the camera and the moving objects of the shot.
void PeelShot(MrvI& scene, int shot);
/// Flips the frame's skip flag and mends the links around it.
void ToggleSkipFrame(MrvI& scene, int shot, int frame);
/// Skips no frame from `first` on.
void ClearSkipFrames(MrvI& scene, int shot, int first = 0);
/// Whether the object's trackers carry a coordinate system that the user set up: a link between two of them (the
/// links between a stereo pair's eyes are the automatic tracker's own), or a lock other than the
/// full one at a point that auto-place gives the trackers of its plane (as the three-point set-up's origin and plane
/// trackers are). A set-up of full point locks alone can't be told from auto-place's own and doesn't count.
bool IsUsersCoordinateSystem(MrvI& scene, int object);
/// Makes the automatic trackers that carry the user's coordinate system, of every object of the shot, count as the
/// user's own, so that a fresh automatic run keeps them and with them the coordinate system.
void AdoptSetUpTrackers(MrvI& scene, int shot);
/// Makes the selected trackers count as the user's own.
void MakeSelectedTrackersGolden(MrvI& scene);
/// Factory values for the scene's fine-tune settings.
void ResetFineTuneSettings(MrvI& scene);
