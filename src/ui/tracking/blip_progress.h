// Blip runs behind the "Computing Blips" dialog. The work runs on a thread while the dialog's modal loop keeps the
// main window alive; the dialog shows the frame being worked on, and its Stop button cancels.
#pragma once

#include <string>

#include "engine/autotrack/auto_track.h"

class MrvI;

/// A runner for FindShotBlipsInRange and RunAutoTrack over frames `first` ... `last` of the shot. Called from the
/// main thread; the work it is given runs on a thread of its own.
WorkRunner BlipProgressRunner(MrvI& scene, int shot, int first, int last);

/// Blips and links the shot's range behind the dialog, inside the caller's transaction. False when stopped or empty;
/// an empty range shows nothing.
bool RunAutoTrackOnShot(MrvI& scene, int shot, int first, int last);
/// The same for the active shot.
bool RunAutoTrack(MrvI& scene, int first, int last);

/// The dialog's text while `current` is worked on; `displayOffset` turns frames into the numbers the user sees.
std::string BlipProgressText(int current, int displayOffset, int first, int last);
/// The progress bar's position, in percent, for the same frame.
int BlipProgressPercent(int current, int first, int last);
