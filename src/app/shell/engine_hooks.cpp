// The main window's timer and playback reach the engine's frame reading and tracking through these.
#include "core/platform/application.h"
#include "core/platform/window.h"
#include "engine/frames/prefetch.h"
#include "engine/tracking/run_trackers.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_attachment.h"
#include "ui/window/features.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/time_bar.h"
#include "ui/window/window_hooks.h"

namespace {

void PrefetchFrames(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  if (Attached<PrefetchPauses>(scene).prefetch_disable_count > 0) return;
  // Reading ahead waits while the user is busy in a modal window or the main window is shut off.
  if (IsModalSessionActive()) return;
  if (const HWND main = MainWindowOf(scene); main && !IsWindowEnabled(main)) return;
  // A stop that has been asked for but not yet taken is not playback: it gets no extra urgent reads.
  const bool playing = state.playState == PlayState::Playing;
  if (PrefetchTick(scene, playing, UiState(scene).pbrate < 0) && state.timeBarWindow) {
    // The cache indicator follows at once, not at the next paint.
    InvalidateRect(state.timeBarWindow, nullptr, true);
    UpdateWindow(state.timeBarWindow);
  }
}

/// The trackers that run this way take one step onto the current frame.
bool StepTrackers(MrvI& scene, bool backward) {
  return RunTrackers(scene, backward ? TrackDirection::Backward : TrackDirection::Forward) > 0;
}

void RegisterEngineHooks() {
  MainWindowHooks& hooks = WindowHooks();
  hooks.prefetchFrames = PrefetchFrames;
  hooks.runTrackers = StepTrackers;
}
const Feature kEngineHooksFeature(RegisterEngineHooks);

}  // namespace
