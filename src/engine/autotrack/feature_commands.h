// What the Feature panel's buttons do to the active shot and object, each as one undo step under its button's name.
// The panel adds the wait cursor, the progress dialog and the redraw; scripts and the command port call these too.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/autotrack/auto_track.h"

class MrvI;

/// Blips and links the current frame, and stops enforcing the shortest trail, which one frame can't meet.
void BlipsThisFrame(MrvI& scene);
/// Blips and links a shot's range inside the caller's transaction; true when it ran to its end. The interface runs it
/// behind its progress dialog.
using BlipRangeDriver = std::function<bool(MrvI& scene, int shot, int first, int last)>;
/// FindAndLinkBlips on the calling thread.
bool BlipRangeInline(MrvI& scene, int shot, int first, int last);
/// Blips and links a range of the active shot as one step "Find Blips"; an empty range records an empty step.
/// False when stopped or empty.
bool FindBlipsInRange(MrvI& scene, int first, int last, const BlipRangeDriver& drive = BlipRangeInline);
/// The blips of a shot's range, for a given shot; as FindBlipsInRange otherwise.
bool FindShotBlipsInRange(MrvI& scene, int shot, int first, int last, const BlipRangeDriver& drive = BlipRangeInline);
/// Assigns the shot's blips to their objects again and links them, as "Relink frame".
void RelinkFrames(MrvI& scene);
void ClearAllBlips(MrvI& scene);
/// Peels every object of the shot, as "Peel All"; with `relink` first as RelinkFrames does.
void PeelAll(MrvI& scene, bool relink);
/// Deletes the shot's automatic trackers that nobody made golden.
void DeleteLeadenTrackers(MrvI& scene);
void ChangeSelectedToGolden(MrvI& scene);
/// The codes of the configuration's motion profiles, in its order.
std::vector<int32_t> MotionProfiles();
/// Gives the active object the profile and applies its settings; a code that is no profile changes nothing.
void SetObjectMotionProfile(MrvI& scene, int32_t profile);
/// Skips the current frame, or stops skipping it.
void SkipCurrentFrame(MrvI& scene);
/// Stops skipping frames: all of them, or from the current frame on.
void KillSkipFrames(MrvI& scene, bool wholeShot);

// The Fine-tune panel's settings.

void ToggleFineTuneDuringAutoTrack(MrvI& scene);
void SetFineTuneToFactory(MrvI& scene);
void SetFineTuneFromPrefs(MrvI& scene);
/// Makes the scene's settings those of new scenes; the panel asks first.
void SaveFineTuneToPrefs(const MrvI& scene);

/// The choices of magnification and filter for supervised tracking, by the names the panel shows.
struct HiRezChoice {
  std::string_view name;
  int factor, filter;
};
std::span<const HiRezChoice> HiRezChoices();
/// The choice that the active shot's settings show.
int CurrentHiRezChoice(const MrvI& scene);
/// A choice outside the list means no magnification.
void SetHiRezChoice(MrvI& scene, int choice);
