// Playback and the play bar. The state is in MainWindowState, the rate and range in InterfaceState.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "core/platform/types.h"

class MrvI;

/// A playback rate of this size or more plays every frame as soon as the last one is drawn; its sign is the direction.
inline constexpr double kEveryFrameRate = 1000;

/// The status line's playback and refresh rates over the last seconds. Frames count with their sign, so that playing
/// backwards has a negative rate.
struct PlaybackRates {
  using Clock = std::chrono::steady_clock;
  /// Counts a step drawn at `at`; the status text when one is due (at most once a second, over at least two seconds
  /// of steps), else empty.
  std::string Add(int step, Clock::time_point at);

  std::optional<Clock::time_point> base, lastText;
  double frames = 0;
  std::deque<std::pair<double, double>> samples;  // newest first: seconds since `base`, frames so far
};

/// Plays from the current frame unless already playing.
void StartPlayback(MrvI& scene);
/// Playback ends before its next step.
void RequestStopPlayback(MrvI& scene);
/// Advances by a signed number of frames, wrapping or bouncing at the ends of the range, tracks and redraws.
void PlaybackStep(MrvI& scene, int frames);
/// The playback thread has ended.
void PlaybackEnded(MrvI& scene);

/// The play bar dialog, as a child of the main window.
HWND CreatePlayBar(MrvI& scene, HWND parent);
/// Gives a panel's copies of the play bar's controls (IDC_PB_) their icons and tooltips. The panel passes their clicks
/// to Action; its play button and frame field are kept up to date for it.
void SetupPlayControls(MrvI& scene, HWND panel);
void UpdatePlayButtons(MrvI& scene);
/// The play bar's Play: plays when its latched state (flipped first when `param` is non-zero) says so, or stops.
/// Without a play bar it plays when stopped. The direction stays that of the playback rate.
void PlayOrStop(MrvI& scene, int param);
/// The play bar's direction latch (flipped first when `param` is non-zero) gives the playback rate its sign; it starts
/// nothing.
void SetPlayDirection(MrvI& scene, int param);
/// A panel's copy of the Play button, given its notification code. A click or right click plays when stopped and
/// stops while playing, through the play bar's own Play button; a press while playing (the panel asks for presses)
/// stops there and then, and the click that follows is swallowed so that it does not start playing again. False when
/// the code changed nothing.
bool PanelPlayCommand(MrvI& scene, HWND panel, int code);
/// Goes to the frame typed into a host's frame field.
void GoToTypedFrame(MrvI& scene, HWND host);
