// The time bar under the views: the frames of the active shot, which of them are cached, the current frame, the
// playback range and the frame numbers. Frame f lies at x = f * timeBarPixelsPerFrame + timeBarOffset.

#include "ui/window/time_bar.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/os/assertion.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/preset_undo.h"
#include "engine/frames/prefetch.h"
#include "engine/frames/shot_cache.h"
#include "scene/db/open_edit.h"
#include "scene/db/undo_history.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "ui/window/main_window.h"
#include "ui/window/playback.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/cursors.h"
#include "widgets/paint/painter.h"

namespace {

constexpr int kTimeBarHeight = 34;

void StartPrefetchPause(MrvI& scene) {
  int& count = Attached<PrefetchPauses>(scene).prefetch_disable_count;
  if (count + 1 >= 100) AssertFailed("prefetch_disable_count < 100");
  ++count;
}

void EndPrefetchPause(MrvI& scene) {
  int& count = Attached<PrefetchPauses>(scene).prefetch_disable_count;
  if (count - 1 < 0) AssertFailed("prefetch_disable_count >= 0");
  --count;
}

/// The hit tolerance and the inset of the playback marks' hot spots.
int Tolerance(const Widget& bar) { return uint16_t(bar.Scaled(20)) / 5; }
int MarkInset(const Widget& bar) { return bar.Scaled(6) / 3; }

/// The height and width of the bar's window rectangle.
IPoint WindowSize(HWND window) {
  RECT frame{};
  GetWindowRect(window, &frame);
  return {uint16_t(frame.right - frame.left), uint16_t(frame.bottom - frame.top)};
}

/// Where the pointer is now, in the bar's client coordinates. The handlers read it rather than the event's position:
/// a move queued before the pointer wrapped at the screen's edge still carries where it was before the jump.
IPoint PointerIn(HWND window) {
  POINT at{};
  GetCursorPos(&at);
  ScreenToClient(window, &at);
  return {at.x, at.y};
}

/// Edit fields keep the focus while the pointer crosses the bar.
bool KeepsFocus(HWND focus) {
  if (!focus) return false;
  std::string name = GetClassNameStr(focus);
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return name == "REDIT" || name == "EDIT";
}

}  // namespace

TimeBar::TimeBar(MrvI& scene, HWND parent, const RECT& rect) : Widget("TimeBar", parent) {
  SetScene(&scene);
  SetGeometry({rect.right - rect.left, rect.bottom - rect.top}, {rect.left, rect.top});
  SetDescription("Time bar");
  MainWindowState& state = WindowState(ShownScene());
  if (state.timeBarPixelsPerFrame <= 0) state.timeBarPixelsPerFrame = 1;
  LoadViewState();
}

namespace {

constexpr const char* kSavedStartKeys[] = {"animRngS1", "animRngS2", "animRngS3", "animRngS4", "animRngSP"};
constexpr const char* kSavedEndKeys[] = {"animRngE1", "animRngE2", "animRngE3", "animRngE4", "animRngEP"};

/// The zoom is kept per pixel of the bar's width, a width read as the toolkit's 16-bit one.
double ViewStateWidth(HWND window) {
  RECT frame{};
  GetWindowRect(window, &frame);
  return double(uint16_t(frame.right - frame.left));
}

}  // namespace

void TimeBar::LoadViewState() {
  // The zoom is no step of the history.
  const WFPUndoBase::Suppress quiet(PresetStore());
  MainWindowState& state = WindowState(ShownScene());
  ViewStateEdit edit;
  VuCache::OpenView(edit, IDM_WINDOW_SHOWTBAR, 0, false, window);
  const double zoom = edit.GetDouble("nrm_z", 0), origin = edit.GetDouble("nrm_o", 0);
  const double width = ViewStateWidth(window);
  if (zoom > 0 && std::isfinite(zoom) && std::isfinite(origin) && width > 0) {
    SavedPlaybackRanges& saved = Attached<SavedPlaybackRanges>(ShownScene());
    for (int slot = 0; slot <= SavedPlaybackRanges::kPrevious; ++slot) {
      saved.savedPlayStart[slot] = edit.Find(kSavedStartKeys[slot], WFVT_dbl) ? edit.GetInt(kSavedStartKeys[slot]) : 0;
      saved.savedPlayEnd[slot] = edit.Find(kSavedEndKeys[slot], WFVT_dbl) ? edit.GetInt(kSavedEndKeys[slot])
                                                                          : SavedPlaybackRanges::kUnsavedEnd;
    }
    state.timeBarPixelsPerFrame = width * zoom;
    state.timeBarOffset = int(std::nearbyint(width * zoom * origin));
  } else if (const int shot = Focus(ShownScene()).ActiveShot();
             shot >= 0 && shot < Db(ShownScene()).Count(SHOT) && width > 0) {
    const int first = Shots(ShownScene()).GetShotStart(shot), last = Shots(ShownScene()).GetShotEnd(shot);
    state.timeBarPixelsPerFrame = width / std::max(1, last - first + 1);
    state.timeBarOffset = int(std::nearbyint(state.timeBarPixelsPerFrame * -first));
  }
}

void TimeBar::SaveViewState() {
  const WFPUndoBase::Suppress quiet(PresetStore());
  const MainWindowState& state = WindowState(ShownScene());
  const SavedPlaybackRanges& saved = Attached<SavedPlaybackRanges>(ShownScene());
  ViewStateEdit edit;
  if (!VuCache::SaveViewState(edit, window)) return;
  const double width = ViewStateWidth(window);
  if (width > 0 && state.timeBarPixelsPerFrame > 0) {
    edit.SetDouble("nrm_z", state.timeBarPixelsPerFrame / width);
    edit.SetDouble("nrm_o", state.timeBarOffset / state.timeBarPixelsPerFrame);
  }
  for (int slot = 0; slot <= SavedPlaybackRanges::kPrevious; ++slot)
    edit.SetInt(kSavedStartKeys[slot], saved.savedPlayStart[slot]);
  for (int slot = 0; slot <= SavedPlaybackRanges::kPrevious; ++slot)
    edit.SetInt(kSavedEndKeys[slot], saved.savedPlayEnd[slot]);
}

LRESULT TimeBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SAVEVIEWSTATE) {
    SaveViewState();
    return 1;
  }
  if (message == WM_DESTROY) {
    // CloseView asks the bar to save first.
    const WFPUndoBase::Suppress quiet(PresetStore());
    VuCache::CloseView(window);
  }
  return Widget::WindowProc(message, wParam, lParam);
}

void LoadTimeBarViewState(MrvI& scene) {
  const HWND bar = WindowState(scene).timeBarWindow;
  if (auto* timeBar = dynamic_cast<TimeBar*>(bar ? Widget::FromWindow(bar) : nullptr)) {
    timeBar->LoadViewState();
  } else {
    SetTimeBarScale(scene);
  }
}

bool TimeBar::FieldRate(int shot) const {
  const int interlace = Db(ShownScene()).Get<int>(SHOT, shot, SHOT_INTLC);
  return interlace == 1 || interlace == 2;
}

int TimeBar::ShotFrameCount(int shot) const {
  const int count = Db(ShownScene()).Get<int>(SHOT, shot, SHOT_FRAMECNT);
  return FieldRate(shot) ? 2 * count : count;
}

double TimeBar::X(int frame) const {
  const MainWindowState& state = WindowState(ShownScene());
  return frame * state.timeBarPixelsPerFrame + state.timeBarOffset;
}

int TimeBar::PixelOf(int frame) const { return int(std::nearbyint(X(frame))); }

int TimeBar::FrameAt(int x) const {
  const MainWindowState& state = WindowState(ShownScene());
  return int(std::floor((x - state.timeBarOffset) / state.timeBarPixelsPerFrame));
}

IPoint TimeBar::SizeHint() { return {Unit() * 10, Scaled(kTimeBarHeight)}; }

void TimeBar::GoToX(int x) {
  const int shot = Focus(ShownScene()).ActiveShot();
  if (shot < 0 || shot >= Db(ShownScene()).Count(SHOT)) return;
  const int frame =
      std::clamp(FrameAt(x), Shots(ShownScene()).GetShotStart(shot), Shots(ShownScene()).GetShotEnd(shot));
  if (frame == Focus(ShownScene()).CurrentFrame()) return;
  Focus(ShownScene()).SetFrame(frame);
  Windows(ShownScene()).RedrawAll();
}

void TimeBar::MousePressEvent(MouseEvent& event) {
  FocusAccess& focus = Focus(ShownScene());
  InterfaceState& ui = UiState(ShownScene());
  if (drag_ != Drag::None) return;
  MainWindowState& state = WindowState(ShownScene());
  const IPoint at = PointerIn(window);
  const int x = at.x;
  savedOffset_ = state.timeBarOffset;
  savedScale_ = state.timeBarPixelsPerFrame;
  last_ = at;
  // Zoom and pan need no shot, so that a right click opens the bar's menu also in a scene without one.
  if (event.Right() || (event.Middle() && !event.Control())) {
    drag_ = event.Right() ? Drag::Zoom : Drag::Pan;
    if (!HasCapture()) CaptureMouse();
    return;
  }
  const int shot = focus.ActiveShot();
  if (shot < 0 || shot >= Db(ShownScene()).Count(SHOT)) return;
  const int start = Shots(ShownScene()).GetShotStart(shot), end = Shots(ShownScene()).GetShotEnd(shot);
  const int tolerance = Tolerance(*this), mark = MarkInset(*this), topThird = WindowSize(window).y / 3;
  if (event.Middle()) {
    drag_ = Drag::Scrub;
    BeginScrub(ShownScene(), window, focus.ActiveObject(), MK_CONTROL | (event.Shift() ? MK_SHIFT : 0), at);
    return;
  } else if (event.Left() && !event.Shift()) {
    // The marks' hot spots lie in the top third, over the first and the last frame's numbers. The press only takes
    // hold of the mark; the current frame goes with it once it is dragged, so a click without a drag leaves it.
    if (std::abs(x - (PixelOf(ui.playStart) + mark)) <= tolerance && at.y <= topThird) {
      drag_ = Drag::PlayStart, savedValue_ = ui.playStart;
      return GrabMouse(CursorShape::SizeWE);
    }
    if (std::abs(x - (PixelOf(ui.playEnd + 1) - mark)) <= tolerance && at.y <= topThird) {
      drag_ = Drag::PlayEnd, savedValue_ = ui.playEnd;
      return GrabMouse(CursorShape::SizeWE);
    }
    drag_ = Drag::Frame;
    savedValue_ = focus.CurrentFrame();
    // The cache gives up what it read ahead, and reads nothing ahead until the release.
    TrimShotCache(ShownScene(), shot);
    focus.SetFrame(std::clamp(FrameAt(x), start, end));
    StartPrefetchPause(ShownScene());
    // Redrawn even when the frame stays, so that the bar shows at once what the cache gave up.
    Windows(ShownScene()).RedrawAll();
    return GrabMouse(CursorShape::Up);
  } else if (event.Left()) {
    // Shift drags an end of the shot, as one undo step from press to release.
    const bool atStart = std::abs(PixelOf(start) - x) <= tolerance;
    const bool atEnd = !atStart && std::abs(PixelOf(end + 1) - x) <= tolerance;
    if (!atStart && !atEnd) return;
    // Begin closes an open panel edit and nests inside a whole-tree transaction; a transaction of its own still held
    // after the edit is closed (an ordinary one, or one already nested) would stop it, so only then is the press
    // refused.
    Scene& db = Db(ShownScene());
    CloseOpenEdit(db);
    if (db.IsMondoHolding() ? db.History().nestedStart >= 0 : db.IsHolding()) return;
    drag_ = atStart ? Drag::ShotStart : Drag::ShotEnd;
    savedRange_ = {ui.playStart, ui.playEnd};
    // The current frame follows an edge that stood on it.
    atEdge_ = (atStart ? start : end) == focus.CurrentFrame();
    Db(ShownScene()).Begin();
    return GrabMouse(CursorShape::SizeWE);
  }
  if (!HasCapture()) CaptureMouse();
}

CursorShape TimeBar::CursorAt() {
  MrvI& scene = ShownScene();
  const int shot = Focus(scene).ActiveShot();
  if (shot < 0 || shot >= Db(scene).Count(SHOT)) return CursorShape::Arrow;
  const IPoint at = PointerIn(window);
  const int tolerance = Tolerance(*this), mark = MarkInset(*this), topThird = WindowSize(window).y / 3;
  const auto near = [&](double x) { return std::abs(int(std::nearbyint(x)) - at.x) <= tolerance; };
  const InterfaceState& ui = UiState(scene);
  if (GetKeyState(VK_SHIFT) < 0) {
    const bool edge = near(X(Shots(scene).GetShotStart(shot))) || near(X(Shots(scene).GetShotEnd(shot) + 1));
    return edge ? CursorShape::SizeWE : CursorShape::Arrow;
  }
  if (near(X(Focus(scene).CurrentFrame()))) return CursorShape::SizeWE;
  const bool onMark = near(X(ui.playStart) + mark) || near(X(ui.playEnd + 1) - mark);
  return onMark && at.y <= topThird ? CursorShape::SizeWE : CursorShape::Arrow;
}

void TimeBar::MouseMoveEvent(MouseEvent& event) {
  if (const HWND focus = GetFocus(); focus != window && !KeepsFocus(focus)) SetFocus();
  InterfaceState& ui = UiState(ShownScene());
  MainWindowState& state = WindowState(ShownScene());
  const int shot = Focus(ShownScene()).ActiveShot();
  if (drag_ == Drag::None || shot < 0 || shot >= Db(ShownScene()).Count(SHOT)) return;
  const int start = Shots(ShownScene()).GetShotStart(shot), end = Shots(ShownScene()).GetShotEnd(shot);
  const IPoint at = PointerIn(window);
  const int frame = FrameAt(at.x);
  switch (drag_) {
    case Drag::Scrub: ScrubTo((event.Shift() ? MK_SHIFT : 0) | (event.Control() ? MK_CONTROL : 0), at); return;
    case Drag::Frame: GoToX(at.x); return;
    case Drag::PlayStart:
      ui.playStart = std::clamp(frame, start, ui.playEnd);
      Focus(ShownScene()).SetFrame(ui.playStart);
      break;
    case Drag::PlayEnd:
      ui.playEnd = std::clamp(frame, ui.playStart, end);
      Focus(ShownScene()).SetFrame(ui.playEnd);
      break;
    case Drag::ShotStart:
    case Drag::ShotEnd: {
      // Each step starts again from the state at the press.
      Db(ShownScene()).Cancel();
      Db(ShownScene()).Begin();
      const int first = Shots(ShownScene()).GetShotStart(shot), last = Shots(ShownScene()).GetShotEnd(shot);
      // A stereo pair keeps its two shots' ranges together.
      const int partner = Shots(ShownScene()).GetStereoPartner(shot);
      std::vector<int> shots{shot};
      if (partner >= 0 && partner < Db(ShownScene()).Count(SHOT) && partner != shot) shots.push_back(partner);
      if (drag_ == Drag::ShotStart) {
        const int moved = std::clamp(frame, 0, last);
        for (const int edited : shots) Shots(ShownScene()).SetShotStart(edited, moved);
        ui.playStart = savedRange_.first == first ? moved : std::max(ui.playStart, moved);
        ui.playEnd = std::max(ui.playEnd, moved);
        if (Focus(ShownScene()).CurrentFrame() < moved || atEdge_) Focus(ShownScene()).SetFrame(moved);
      } else {
        // With Control the end may pass the footage's last frame, and the shot's frame count follows the end both
        // ways: it is lengthened to reach it or cut back to it, and its objects' paths are fitted to the new count.
        const int moved = event.Control() ? std::max(first, frame - 1)
                                          : std::clamp(frame - 1, first, std::max(first, ShotFrameCount(shot) - 1));
        for (const int edited : shots) {
          if (event.Control()) {
            Db(ShownScene()).Put(FieldRate(edited) ? moved / 2 + 1 : moved + 1, SHOT, edited, SHOT_FRAMECNT);
            ReinterpolateShotPaths(ShownScene(), edited);
          }
          Shots(ShownScene()).SetShotEnd(edited, moved);
        }
        ui.playEnd = savedRange_.second == last ? moved : std::min(ui.playEnd, moved);
        ui.playStart = std::min(ui.playStart, moved);
        if (moved < Focus(ShownScene()).CurrentFrame() || atEdge_) Focus(ShownScene()).SetFrame(moved);
      }
      break;
    }
    case Drag::Zoom: {
      state.timeBarOffset += at.x - last_.x;
      last_.x = at.x;
      if (std::abs(at.y - last_.y) > Scaled(2)) {
        // 100 pixels down multiply the scale by the square root of 2; up divide it. The frame under the pointer
        // stays put.
        const int anchor = FrameAt(at.x);
        const int anchorX = PixelOf(anchor);
        const double factor = std::exp((at.y - last_.y) * 0.3465735902799727 / Scaled(100));
        const int frames = std::max(1, ShotFrameCount(shot));
        const double width = WindowSize(window).x;
        state.timeBarPixelsPerFrame =
            std::min(width, std::max(width / (frames * 40.0), state.timeBarPixelsPerFrame * factor));
        last_.y = at.y;
        state.timeBarOffset += anchorX - PixelOf(anchor);
      }
      break;
    }
    case Drag::Pan: state.timeBarOffset = at.x + savedOffset_ - last_.x; break;
    case Drag::None: return;
  }
  Windows(ShownScene()).RedrawAll();
  // A zoom or pan goes on past the screen's edge: the pointer jumps to the other side, and the drag with it.
  if (drag_ == Drag::Zoom || drag_ == Drag::Pan) last_ = last_ + WrapCursorAtScreenEdge(window, at);
}

void TimeBar::MouseReleaseEvent(MouseEvent& event) {
  const IPoint at = PointerIn(window);
  ReleaseMouse();
  // A right press and right release that neither zoomed nor panned the bar opens its menu, however far the pointer
  // went while the zoom was held at its limit. Another button let go during the right drag only ends the drag.
  const MainWindowState& state = WindowState(ShownScene());
  const bool menu = drag_ == Drag::Zoom && event.Right() && state.timeBarPixelsPerFrame == savedScale_ &&
                    state.timeBarOffset == savedOffset_;
  // Whichever button is let go, the release ends the drag that is under way by what that drag holds, not by the
  // button: a frame drag ended by another button's release must still end its pause of reading ahead, and a shot
  // edge drag its undo step, or the cache would read nothing ahead again and the scene stay inside an open step.
  if (drag_ == Drag::Frame) EndPrefetchPause(ShownScene());
  if (drag_ == Drag::Scrub) EndScrub();
  if (drag_ == Drag::ShotStart || drag_ == Drag::ShotEnd) {
    Db(ShownScene()).Accept(drag_ == Drag::ShotStart ? "Shot Start" : "Shot End");
  }
  drag_ = Drag::None;
  // The menu runs the chosen item before the bar is redrawn, so that the redraw shows what the item did.
  if (menu) ShowActions(at);
  Windows(ShownScene()).RedrawAll();
}

void TimeBar::FocusOutEvent() {
  switch (drag_) {
    case Drag::Scrub: CancelScrub(); break;
    case Drag::ShotStart:
    case Drag::ShotEnd:
      Db(ShownScene()).Cancel();
      UiState(ShownScene()).playStart = savedRange_.first, UiState(ShownScene()).playEnd = savedRange_.second;
      break;
    case Drag::PlayStart: UiState(ShownScene()).playStart = savedValue_; break;
    case Drag::PlayEnd: UiState(ShownScene()).playEnd = savedValue_; break;
    // The frame goes back to where it was at the press, and a pan to where it began; a zoom stays.
    case Drag::Frame:
      EndPrefetchPause(ShownScene());
      Focus(ShownScene()).SetFrame(savedValue_);
      break;
    case Drag::Pan: WindowState(ShownScene()).timeBarOffset = savedOffset_; break;
    default: break;
  }
  if (drag_ != Drag::None) Windows(ShownScene()).RedrawAll();
  drag_ = Drag::None;
}

void TimeBar::MouseWheelEvent(WheelEvent& event) {
  SetFocus();
  MainWindowState& state = WindowState(ShownScene());
  const int shot = Focus(ShownScene()).ActiveShot();
  event.accepted = true;
  if (shot < 0 || shot >= Db(ShownScene()).Count(SHOT)) return;
  const IPoint at = PointerIn(window);
  // Whole notches; what is left of a fine wheel's turns carries on to the next event, for every bar.
  static int remainder = 0;
  const int total = remainder + event.delta;
  const int notches = total / 120;
  remainder = total - 120 * notches;
  const double perFrame = state.timeBarPixelsPerFrame;
  if (event.Shift()) {
    // Zooms by a half-octave a notch about the frame under the pointer, whose cell is then centred under it.
    const int anchor = FrameAt(at.x);
    const int frames = std::max(1, ShotFrameCount(shot));
    double scale = perFrame;
    // Each whole notch is held between the limits; a part of a notch changes nothing.
    for (int step = 0; step < std::abs(notches); ++step)
      scale = std::max(40.0 / frames, std::min(40.0, scale * (notches > 0 ? 1.4142135623730951 : 0.7071067811865476)));
    state.timeBarPixelsPerFrame = scale;
    const int cell = (PixelOf(anchor) + PixelOf(anchor + 1)) >> 1;
    state.timeBarOffset += at.x - cell;
  } else {
    // Steps the current frame, scrolling the bar to keep it in view.
    const int frame = std::clamp(Focus(ShownScene()).CurrentFrame() + notches, Shots(ShownScene()).GetShotStart(shot),
                                 Shots(ShownScene()).GetShotEnd(shot));
    const MvRect client = ClientRect();
    if (const int left = PixelOf(frame); left < client.left) state.timeBarOffset += client.left - left;
    if (const int right = PixelOf(frame + 1); right > client.right) state.timeBarOffset -= right - client.right;
    Focus(ShownScene()).SetFrame(frame);
  }
  Windows(ShownScene()).RedrawAll();
}

void TimeBar::ResizeEvent(SizeEvent& event) {
  // Keeps the same frames in view.
  MainWindowState& state = WindowState(ShownScene());
  if (event.oldSize.x > 0 && event.size.x > 0 && state.timeBarPixelsPerFrame > 0) {
    const double perFrame = state.timeBarPixelsPerFrame / event.oldSize.x * event.size.x;
    state.timeBarOffset = int(std::nearbyint(state.timeBarOffset / state.timeBarPixelsPerFrame * perFrame));
    state.timeBarPixelsPerFrame = perFrame;
  }
}

void TimeBar::ContextMenuEvent(ShowMenuEvent& event) {
  // The right release has already opened the menu, or zoomed and panned instead.
  event.accepted = true;
}

HWND OpenTimeBar(MrvI& scene, HWND parent, const RECT& rect) {
  auto* bar = new TimeBar(scene, parent, rect);
  ForgetWhenDestroyed(scene, bar, &MainWindowState::timeBarWindow);
  return bar->window;
}

void ShowTimeBar(MrvI& scene, bool show) {
  MainWindowState& state = WindowState(scene);
  if (!MainWindowOf(scene)) return;
  if (!show) {
    if (const HWND bar = std::exchange(state.timeBarWindow, nullptr)) {
      // Saved now: a bar shown again before this one is gone takes up the same state.
      const WFPUndoBase::Suppress quiet(PresetStore());
      VuCache::CloseView(bar);
      DestroyWindowSafely(bar);
    }
  } else if (!state.timeBarWindow) {
    state.timeBarWindow = OpenTimeBar(scene, MainWindowOf(scene), GetClientRect(MainWindowOf(scene)));
    ShowWindow(state.timeBarWindow, SW_SHOW);
  }
  LayoutMainWindow(scene);
}

void SetTimeBarScale(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  const HWND window = state.timeBarWindow ? state.timeBarWindow : state.contentWindow;
  const int shot = Focus(scene).ActiveShot();
  if (!window || shot < 0 || shot >= Db(scene).Count(SHOT)) return;
  const RECT client = GetClientRect(window);
  const int first = Shots(scene).GetShotStart(shot), last = Shots(scene).GetShotEnd(shot);
  state.timeBarPixelsPerFrame = double(client.right - client.left) / std::max(1, last - first + 1);
  // A bar of no width keeps one pixel a frame, so that the time bar menu's pixel-to-frame division never divides by 0.
  if (state.timeBarPixelsPerFrame <= 0) state.timeBarPixelsPerFrame = 1;
  state.timeBarOffset = int(std::lround(-first * state.timeBarPixelsPerFrame));
}

int ScrollTimeBarToFrame(MrvI& scene, int frame, double fraction) {
  MainWindowState& state = WindowState(scene);
  const HWND window = state.timeBarWindow ? state.timeBarWindow : state.contentWindow;
  if (!window) return state.timeBarOffset;
  const RECT client = GetClientRect(window);
  const int width = client.right - client.left;
  const int x = int(std::lround(frame * state.timeBarPixelsPerFrame + state.timeBarOffset));
  if (x >= 0 && x < width) return state.timeBarOffset;
  if (fraction >= 0) {
    state.timeBarOffset += int(std::lround(width * fraction)) - x;
  } else if (x < 0) {
    state.timeBarOffset -= x;
  } else {
    state.timeBarOffset += width - x - int(std::lround(state.timeBarPixelsPerFrame)) - 1;
  }
  return state.timeBarOffset;
}

void ReinterpolateShotPaths(MrvI& scene, int shot) {
  for (int object = 0, count = Db(scene).Count(OBJECT); object < count; ++object) {
    if (Db(scene).Get<int>(OBJECT, object, OBJ_SHOT) != shot) continue;
    for (const bool seed : {false, true}) Objects(scene).InterpolateObjPath(object, seed, true);
    if (Db(scene).Get<int>(OBJECT, object, OBJ_PARENT) == object)
      for (const bool seed : {false, true}) Objects(scene).InterpolateObjFOV(object, seed);
  }
}
