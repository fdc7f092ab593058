// Playback: a thread keeps time and asks the main window for each step, then waits until the step is on the screen.

#include "ui/window/playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "core/base/log.h"
#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "engine/geoh/geoh_track.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/window/commands.h"
#include "ui/window/main_window.h"
#include "ui/window/playback_items.h"
#include "ui/window/scene_window.h"
#include "ui/window/time_bar.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"
#include "widgets/tooltip.h"

namespace {

/// What the playback thread waits on after each step: set once the main thread has drawn the step and gone idle, or
/// when playback is to stop.
class PlayEvent {
 public:
  void Set() {
    const std::lock_guard lock(mutex_);
    set_ = true;
    signalled_.notify_all();
  }
  void Reset() {
    const std::lock_guard lock(mutex_);
    set_ = false;
  }
  /// Waits for it at most `limit`, so that a main thread that stops running its loop leaves no thread behind for
  /// good; takes the signal.
  void Wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    signalled_.wait_for(lock, limit, [this] { return set_; });
    set_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable signalled_;
  bool set_ = false;
};

/// Shared by the main thread and one playback thread, which may outlive the window.
struct PlaybackRun {
  PlayEvent playEvent;
  std::atomic<bool> stop = false;
  HWND mainWindow = nullptr;
  double framesPerSecond = 24;
  double rate = 1;  // signed
};

std::shared_ptr<PlaybackRun>& CurrentRun() {
  static std::shared_ptr<PlaybackRun> run;
  return run;
}

void RunPlayback(std::shared_ptr<PlaybackRun> run) {
  using Clock = std::chrono::steady_clock;
  const bool everyFrame = std::abs(run->rate) >= kEveryFrameRate;
  const double perSecond = everyFrame ? 0 : run->framesPerSecond * std::abs(run->rate);
  const int direction = run->rate < 0 ? -1 : 1;
  const Clock::time_point start = Clock::now();
  double shown = 0;  // frames advanced so far
  while (!run->stop) {
    int step = direction;
    if (!everyFrame && perSecond > 0) {
      // As many frames as the time since the start calls for, at least one.
      const double due = std::chrono::duration<double>(Clock::now() - start).count() * perSecond;
      if (due < shown + 1) {
        std::this_thread::sleep_for(std::chrono::duration<double>((shown + 1 - due) / perSecond));
        continue;
      }
      step = direction * std::max(1, int(due - shown));
    }
    shown += std::abs(step);
    run->playEvent.Reset();
    SendMessage(run->mainWindow, kMsgPlaybackStep, 0, step);
    if (!run->stop) run->playEvent.Wait(std::chrono::seconds(2));
  }
  SendMessage(run->mainWindow, kMsgPlaybackStep, 1, 0);
}

/// Sets the running playback's event the next time the main loop has nothing to do, when the step is on the screen.
void SetPlayEventWhenIdle() {
  const std::shared_ptr<PlaybackRun> run = CurrentRun();
  if (!run) return;
  AddIdleObserver([run] { run->playEvent.Set(); });
}

const DialogTemplate kPlayBar{IDD_HPLAYBAR,
                              "",
                              148,
                              18,
                              dlg::kPanel,
                              {
                                  dlg::Button(IDC_PB_REWIND, "", {2, 3, 14, 12}),
                                  dlg::Button(IDC_PB_BACKKEY, "", {17, 3, 14, 12}),
                                  dlg::Button(IDC_PB_BACK1, "", {32, 3, 14, 12}),
                                  dlg::Button(IDC_PB_GOBWDS, "", {47, 3, 14, 12}),
                                  dlg::Button(IDC_PB_PLAY, "", {62, 3, 14, 12}),
                                  dlg::Button(IDC_PB_FWD1, "", {77, 3, 14, 12}),
                                  dlg::Button(IDC_PB_FWDKEY, "", {92, 3, 14, 12}),
                                  dlg::Button(IDC_PB_TOEND, "", {107, 3, 14, 12}),
                                  dlg::Edit(IDC_PB_FRAME, {123, 3, 23, 12}),
                              }};

/// The play controls' tips wherever they stand, the play bar or a panel; the buttons' name their keys too.
const ControlTipTable kPlayControlTips{"playctrl",
                                       {
                                           {IDC_PB_REWIND, "Rewind to the start"},
                                           {IDC_PB_BACKKEY, "Back to the previous key"},
                                           {IDC_PB_BACK1, "Back one frame"},
                                           {IDC_PB_GOBWDS, "Play backwards while this is on"},
                                           {IDC_PB_PLAY, "Play or stop"},
                                           {IDC_PB_FWD1, "Forward one frame"},
                                           {IDC_PB_FWDKEY, "Forward to the next key"},
                                           {IDC_PB_TOEND, "Go to the end"},
                                           {IDC_PB_FRAME, "The current frame; type one to go there"},
                                       }};

constexpr std::pair<int, const char*> kPlayIcons[] = {
    {IDC_PB_REWIND, "to-start"}, {IDC_PB_BACKKEY, "previous-key"},
    {IDC_PB_BACK1, "step-back"}, {IDC_PB_GOBWDS, "play-reverse"},
    {IDC_PB_PLAY, "play"},       {IDC_PB_FWD1, "step-forward"},
    {IDC_PB_FWDKEY, "next-key"}, {IDC_PB_TOEND, "to-end"},
};

MrvI* SceneOf(HWND dialog) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(dialog, GWLP_USERDATA)); }

/// The play bar and the panels that carry its buttons.
std::vector<HWND>& PlayControlHosts() {
  static std::vector<HWND> hosts;
  std::erase_if(hosts, [](HWND window) { return !IsWindow(window); });
  return hosts;
}

void ShowFrameNumber(MrvI& scene, HWND host) {
  Editor* field = Widget::Find<Editor>(host, IDC_PB_FRAME);
  // A field that merely has the keyboard (after Return, or while a chooser was up) follows the scene; one that the
  // user is typing into keeps what was typed.
  if (!field || field->IsBeingEdited()) return;
  const int shot = Focus(scene).ActiveShot();
  const int offset = shot >= 0 && shot < Db(scene).Count(SHOT) ? Shots(scene).GetFrameUIOffset(shot) : 0;
  const std::string text = std::to_string(Focus(scene).CurrentFrame() + offset);
  if (field->GetText() != text) field->SetText(text);
}

INT_PTR PlayBarProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* scene = reinterpret_cast<MrvI*>(lParam);
    WindowState(*scene).playBarDialog = dialog;
    SetWindowLongPtr(dialog, GWLP_USERDATA, lParam);
    SetupPlayControls(*scene, dialog);
    return 1;
  }
  MrvI* scene = SceneOf(dialog);
  if (!scene) return 0;
  switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_DESTROY:
      if (WindowState(*scene).playBarDialog == dialog) WindowState(*scene).playBarDialog = nullptr;
      SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
      return 0;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDC_PB_FRAME) {
        if (HIWORD(wParam) == EN_KILLFOCUS || HIWORD(wParam) == EN_RETURN) GoToTypedFrame(*scene, dialog);
        return 1;
      }
      const UIEventScope report(id, dialog);
      SetLastCommandId(id);
      Action(*scene, id, 0);
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

void GoToTypedFrame(MrvI& scene, HWND host) {
  Editor* field = Widget::Find<Editor>(host, IDC_PB_FRAME);
  if (!field) return;
  const std::string text = field->GetText();
  char* end = nullptr;
  const long typed = std::strtol(text.c_str(), &end, 10);
  const int shot = Focus(scene).ActiveShot();
  const int offset = shot >= 0 && shot < Db(scene).Count(SHOT) ? Shots(scene).GetFrameUIOffset(shot) : 0;
  if (end != text.c_str()) {
    Focus(scene).SetFrame(int(typed) - offset);
    Windows(scene).RedrawAll();
  }
  ShowFrameNumber(scene, host);
}

HWND CreatePlayBar(MrvI& scene, HWND parent) {
  return CreateDialogIndirectParam(nullptr, &kPlayBar, parent, PlayBarProc, reinterpret_cast<LPARAM>(&scene));
}

void StartPlayback(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  if (state.playState != PlayState::Stopped || !MainWindowOf(scene)) return;
  auto run = std::make_shared<PlaybackRun>();
  run->mainWindow = MainWindowOf(scene);
  const int shot = Focus(scene).ActiveShot();
  if (shot >= 0 && shot < Db(scene).Count(SHOT))
    run->framesPerSecond = std::max(1.0, Db(scene).Get<double>(SHOT, shot, SHOT_RATE));
  run->rate = UiState(scene).pbrate == 0 ? 1 : UiState(scene).pbrate;
  CurrentRun() = run;
  state.playState = PlayState::Playing;
  UpdatePlayButtons(scene);
  std::thread(RunPlayback, run).detach();
}

void RequestStopPlayback(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  if (state.playState == PlayState::Playing) state.playState = PlayState::StopRequested;
  if (const auto& run = CurrentRun()) {
    run->stop = true;
    run->playEvent.Set();
  }
}

void PlaybackStep(MrvI& scene, int frames) {
  InterfaceState& uiState = UiState(scene);
  MainWindowState& state = WindowState(scene);
  if (state.playState == PlayState::StopRequested || Db(scene).IsHolding()) {
    RequestStopPlayback(scene);
    return SetPlayEventWhenIdle();
  }
  const bool tracking = state.trackWhilePlaying;
  // The trackers advance one frame a step: a step that skips frames behind a busy machine would leave them
  // untracked, so while tracking playback goes frame by frame, however late it runs.
  if (tracking && frames != 0) frames = frames > 0 ? 1 : -1;
  const int before = Focus(scene).CurrentFrame();
  int frame = before + frames;
  const auto reverse = [&scene] {
    UiState(scene).pbrate = -UiState(scene).pbrate;
    UpdatePlayButtons(scene);
  };
  if (frame > uiState.playEnd) {
    if (tracking) {
      state.playState = PlayState::StopRequested;
      frame = uiState.playEnd;
    } else if (uiState.pingPong) {
      reverse();
      frame = uiState.playEnd;
    } else {
      frame = uiState.playStart;
    }
  }
  if (frame < uiState.playStart) {
    if (tracking) {
      state.playState = PlayState::StopRequested;
      frame = uiState.playStart;
    } else if (uiState.pingPong) {
      reverse();
      frame = uiState.playStart;
    } else {
      frame = uiState.playEnd;
    }
  }
  Focus(scene).SetFrame(frame);
  if (tracking && state.playState == PlayState::Playing && WindowHooks().runTrackers) {
    Db(scene).Continue("Run Trackers");
    const bool backward = before > frame || (before == frame && uiState.pbrate < 0);
    // Only a GeoH failure at this frame of the run stops it, not one left by a track made while nothing played.
    TakeGeoHStopRequest(scene);
    const bool reachedKey = WindowHooks().runTrackers(scene, backward);
    Db(scene).Accept("Run Trackers");
    if (reachedKey && uiState.stopOnAutoKey) state.playState = PlayState::StopRequested;
    // A GeoH hierarchy that could not be tracked would only drift from here on.
    if (TakeGeoHStopRequest(scene)) state.playState = PlayState::StopRequested;
  }
  static PlaybackRates rates;
  if (const std::string text = rates.Add(frames, std::chrono::steady_clock::now()); !text.empty()) ShowStatus(text);
  int flags = 0;
  if (const HWND bar = state.timeBarWindow) {
    if (TimeBar* timeBar = Widget::Find<TimeBar>(bar)) {
      const int low = std::min(before, frame) - 1, high = std::max(before, frame) + 1;
      const RECT client = GetClientRect(bar);
      const RECT strip{int(std::lround(timeBar->X(low))) - 8, client.top, int(std::lround(timeBar->X(high))) + 8,
                       client.bottom};
      RedrawWindow(bar, &strip, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      flags = REDRAW_SKIP_TIME_BAR;
    }
  }
  Windows(scene).RedrawAll(flags);
  if (state.playState == PlayState::StopRequested) RequestStopPlayback(scene);
  SetPlayEventWhenIdle();
}

void PlaybackEnded(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  state.playState = PlayState::Stopped;
  CurrentRun().reset();
  UpdatePlayButtons(scene);
  Windows(scene).RedrawAll();
  ReportWindowEvent(MainWindowOf(scene), WindowEvent::PlaybackEnded);
}

void SetupPlayControls(MrvI& scene, HWND panel) {
  for (const auto& [id, icon] : kPlayIcons)
    if (PushButton* button = PushButton::Find(panel, id)) button->SetIcon(icon);
  SetDialogToolTips(kPlayControlTips, panel, true);
  // Play and the direction latch: a click changes their state before the command reads it.
  for (const int id : {IDC_PB_PLAY, IDC_PB_GOBWDS})
    if (PushButton* button = PushButton::Find(panel, id)) button->SetToggles();
  if (std::ranges::find(PlayControlHosts(), panel) == PlayControlHosts().end()) {
    PlayControlHosts().push_back(panel);
    // The field tells its own listeners of Return and of an edit left, not the panel's procedure.
    if (Editor* field = Widget::Find<Editor>(panel, IDC_PB_FRAME)) {
      MrvI* owner = &scene;
      Connect(field, &Editor::EditingAccepted, [owner, panel](const std::string&) { GoToTypedFrame(*owner, panel); });
      Connect(field, &Editor::EditingFinished, [owner, panel](const std::string&) { GoToTypedFrame(*owner, panel); });
    }
  }
  UpdatePlayButtons(scene);
}

bool PanelPlayCommand(MrvI& scene, HWND panel, int code) {
  PushButton* button = PushButton::Find(panel, IDC_PB_PLAY);
  const MainWindowState& state = WindowState(scene);
  if (code == PushButton::kPressed) {
    if (state.playState != PlayState::Playing) return false;
    if (button) button->suppressClick = true;
    RequestStopPlayback(scene);
    return true;
  }
  // A click or a right click of the panel's copy asks for the other state; the play bar's latch carries it to Play. A
  // double click's second notification changes nothing, so a double click starts (or stops) once.
  if (code != PushButton::kClicked && code != PushButton::kRightClicked) return true;
  if (PushButton* main = state.playBarDialog ? PushButton::Find(state.playBarDialog, IDC_PB_PLAY) : nullptr; main)
    main->SetChecked(state.playState == PlayState::Stopped ? 1 : 0);
  Action(scene, IDC_PB_PLAY, 0);
  return true;
}

namespace {

/// The play bar's latching button of that id, its state flipped first when `param` is non-zero; null without one.
PushButton* LatchOf(MrvI& scene, int id, int param) {
  const HWND bar = WindowState(scene).playBarDialog;
  PushButton* button = bar ? PushButton::Find(bar, id) : nullptr;
  if (button && param != 0) button->SetChecked(button->checked ? 0 : 1);
  return button;
}

}  // namespace

void PlayOrStop(MrvI& scene, int param) {
  const PushButton* button = LatchOf(scene, IDC_PB_PLAY, param);
  const PlayState state = WindowState(scene).playState;
  const bool play = button ? button->checked != 0 : state == PlayState::Stopped;
  if (play && state == PlayState::Stopped)
    StartPlayback(scene);
  else if (!play && state == PlayState::Playing)
    RequestStopPlayback(scene);
}

void SetPlayDirection(MrvI& scene, int param) {
  const PushButton* button = LatchOf(scene, IDC_PB_GOBWDS, param);
  if (!button) return;
  const double speed = std::abs(UiState(scene).pbrate);
  UiState(scene).pbrate = button->checked != 0 ? -speed : speed;
  UpdatePlayButtons(scene);
}

void UpdatePlayButtons(MrvI& scene) {
  const MainWindowState& state = WindowState(scene);
  const bool playing = state.playState != PlayState::Stopped;
  for (const HWND host : PlayControlHosts()) {
    if (PushButton* play = PushButton::Find(host, IDC_PB_PLAY)) {
      // The latch shows that playback runs; the arrow, which way it goes.
      play->SetIcon(UiState(scene).pbrate < 0 ? "play-reverse" : "play");
      if (play->checked != int(playing)) play->SetChecked(playing);
    }
    if (PushButton* backwards = PushButton::Find(host, IDC_PB_GOBWDS)) {
      const bool reverse = UiState(scene).pbrate < 0;
      if (backwards->checked != int(reverse)) backwards->SetChecked(reverse);
    }
    ShowFrameNumber(scene, host);
  }
}

std::string PlaybackRates::Add(int step, Clock::time_point at) {
  if (!base) base = lastText = at;
  double now = std::chrono::duration<double>(at - *base).count();
  if (!samples.empty() && now > samples.front().first + 5) {
    base = at;
    now = 0;
    samples.clear();
    frames = 0;
  }
  // Signed, so that playing backwards shows a negative rate, as the direction does.
  frames += step;
  samples.emplace_front(now, frames);
  while (samples.size() > 1 && samples.back().first < now - 5) samples.pop_back();
  const auto& [oldestTime, oldestFrames] = samples.back();
  if (now - oldestTime <= 2 || at - *lastText < std::chrono::seconds(1)) return {};
  const double span = now - oldestTime;
  char text[96];
  std::snprintf(text, sizeof text, "Playback rate: %.1lf fps, Refresh rate: %.1lf Hz", (frames - oldestFrames) / span,
                double(samples.size() - 1) / span);
  lastText = at;
  return text;
}

std::vector<DialogItem> PanelPlaybackItems(const DialogItem& frameField) {
  return {
      dlg::Button(IDC_PB_REWIND, "<<", {0, 2, 19, 19}),
      dlg::Button(IDC_PB_PLAY, "Play", {42, 20, 24, 20}),
      dlg::Button(IDC_PB_BACK1, "<", {19, 21, 19, 19}),
      dlg::Button(IDC_PB_TOEND, ">>", {88, 2, 19, 19}),
      frameField,
      dlg::Button(IDC_PB_BACKKEY, "|<", {0, 21, 19, 19}),
      dlg::Button(IDC_PB_FWDKEY, ">|", {88, 21, 19, 19}),
      dlg::Button(IDC_PB_FWD1, ">", {69, 21, 19, 19}),
  };
}
