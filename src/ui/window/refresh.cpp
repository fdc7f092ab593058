// Making every view, panel and floating window show the scene as it now is.

#include <chrono>

#include "core/platform/application.h"
#include "core/platform/window.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_rig.h"
#include "engine/mesh/mesh_cache.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing_services.h"
#include "scene/items/tracker_access.h"
#include "ui/gl/selection_text.h"
#include "ui/window/main_window.h"
#include "ui/window/notes_editor.h"
#include "ui/window/playback.h"
#include "ui/window/scene_window.h"
#include "ui/window/w32_user_interface.h"
#include "ui/window/window_messages.h"
#include "widgets/toolkit_host.h"
#include "widgets/widget.h"

namespace {

constexpr UINT_PTR kFlashTimer = 3;
constexpr UINT kFlashPeriod = 125;

// Walks a copy of the list, since a window handling the message may open or close floating windows
// and so change the list during the loop.
void SendToFloating(MrvI& scene, UINT message, WPARAM wParam) {
  for (const HWND window : std::vector<HWND>(WindowState(scene).floatingWindows)) SendMessage(window, message, wParam);
}

// Paints before returning instead of waiting for a later paint message. A null handle is skipped,
// so callers can pass windows that aren't open.
void RedrawNow(HWND window, UINT extra = 0) {
  if (window) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | extra);
}

/// The text is compared rather than a change counter, so that undo, redo and scripts, which write the selection flags
/// themselves, are caught too.
void RefreshSelectionReadout(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  if (!state.readoutWindow) return;
  if (!IsWindow(state.readoutWindow)) {
    state.readoutWindow = nullptr;
    return;
  }
  if (DescribeSelection(scene) != state.readoutSelection) SendMessage(state.readoutWindow, kMsgRefreshReadout);
}

}  // namespace

// Records which view shows the readout and the selection text it shows. RefreshSelectionReadout
// compares the current selection with this text, so a stale text gets the view a refresh message
// on every redraw.
void NoteSelectionReadout(MrvI& scene, HWND view, std::string selection) {
  MainWindowState& state = WindowState(scene);
  state.readoutWindow = view;
  state.readoutSelection = std::move(selection);
}

void FlashItem(MrvI& scene, int item) {
  MainWindowState& state = WindowState(scene);
  // The views draw the flash from the list, so it holds what is flashed now.
  state.flashTrackers = item == kFlashSelection ? Trackers(scene).SelectedTrackers()
                        : item >= 0             ? std::vector<int>{item}
                                                : std::vector<int>{};
  // This resets flashItem to -1, so the item has to be stored after the call.
  FlashTrackers(scene);
  state.flashItem = item;
  Windows(scene).RedrawAll();
}

// Starts the flash over from tick 0 and leaves flashTrackers as it is. Setting a timer with an id
// already in use replaces it, so overlapping flashes share one timer. Without a main window no
// timer is set.
void FlashTrackers(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  state.flashItem = -1;
  state.flashTicks = 0;
  if (MainWindowOf(scene)) SetTimer(MainWindowOf(scene), kFlashTimer, kFlashPeriod);
}

// Advances the flash by one step. With a call every 125 ms, tick 0 turns it on about 125 ms after
// the start, ticks 1 and 2 leave it on, tick 3 turns it off at about 500 ms, and tick 4 stops the
// timer and clears the state at about 625 ms.
void FlashTick(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  const int ticks = state.flashTicks++;
  ConstraintFlash& constraint = Attached<ConstraintFlash>(scene);
  if (ticks == 0) {
    state.flashState = 1;
  } else if (ticks == 3) {
    state.flashState = 0;
  } else if (ticks >= 4) {
    KillTimer(MainWindowOf(scene), kFlashTimer);
    state.flashState = state.flashItem = -1;
    // A flashing constraint ends with the flash.
    AdvCns(scene).flashConstraint = constraint.flashConstraint = -1;
  }
  constraint.flashPhase = state.flashState == 1;
  Windows(scene).RedrawAll();
}

void DestroyWindowSafely(HWND window) {
  if (!IsWindow(window)) return;
  // The window's own handler may be running below us: hide it now, and let the handler return first.
  ShowWindow(window, SW_HIDE);
  PostToMainThread([window] {
    // Checked again because the window may have been destroyed between the post and this call.
    if (IsWindow(window)) DestroyWindow(window);
  });
}

// Clears the given window member of the scene's state once the widget is destroyed. The handle is
// captured up front and compared, so a member that already holds a newer window is left alone. The
// scene is captured by address and must still exist when the signal fires.
void ForgetWhenDestroyed(MrvI& scene, Widget* widget, HWND MainWindowState::*member) {
  MrvI* const target = &scene;
  const HWND window = widget->window;
  Connect(widget, &Widget::Destroyed, [target, window, member] {
    MainWindowState& state = WindowState(*target);
    if (state.*member == window) state.*member = nullptr;
  });
}

// Call with false at the start and true at the end. Repeated starts keep the first start time, and
// one finish ends them all; a finish without a start does nothing.
void NoteLongOperation(bool finished) {
  static std::chrono::steady_clock::time_point started;
  static bool running = false;
  if (!finished) {
    if (!running) started = std::chrono::steady_clock::now(), running = true;
    return;
  }
  if (!running) return;
  running = false;
  const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60;
  const std::string sound = PrefText(Pref::doneSound);
  // The threshold is in minutes: with a preference of 2, an operation of 90 seconds counts as 1.5
  // and stays silent, while one of 180 seconds plays the sound.
  if (minutes < PrefDouble(PREF_SNDAFTER) || sound.empty()) return;
  PlaySound(sound, nullptr, SND_ASYNC | SND_FILENAME);
}

bool OpenWithDefaultApp(const std::string& path) {
  if (path.empty()) return false;
  HWND main = AppScene() ? MainWindowOf(*AppScene()) : nullptr;
  // EnableWindow returns whether the window was disabled before. If it was, for example under a
  // modal dialog, it must stay disabled afterwards, so it is enabled again only when this call
  // disabled it.
  const bool wasDisabled = main && EnableWindow(main, false);
  // A plain path gets a "file:" prefix, so "notes.txt" is opened as "file:notes.txt"; text that
  // contains "://" is passed on unchanged.
  const bool opened = ShellExecute(main, "open", path.find("://") == std::string::npos ? "file:" + path : path) != 0;
  if (main && !wasDisabled) EnableWindow(main, true);
  return opened;
}

// Runs on every full redraw, so the window's modified mark is touched only when the edited state
// differs from the one last shown.
void ShowSceneEdited(MrvI& scene) {
  if (!MainWindowOf(scene)) return;
  MainWindowState& state = WindowState(scene);
  const bool edited = Db(scene).ChangeCount() != 0;
  if (edited == state.documentEditedShown) return;
  state.documentEditedShown = edited;
  SetWindowModified(MainWindowOf(scene), edited);
}

void ReportWindowEvent(HWND window, WindowEvent event) {
  // The event is converted by number, so the values of WindowEvent have to agree with those of
  // UIEventType. Without a host callback nothing is reported.
  if (const auto& report = TheToolkitHost().uiEvent) report(0, window, UIEventType(int(event)), {});
}

namespace {

// Does nothing without a main window or while the scene is busy, as it is during
// RunWithProgressDialog. Listeners are told first and driven meshes dropped next, so that the
// views painted afterwards don't use the old poses.
void RedrawSceneWindows(MrvI& scene, int flags) {
  if (!MainWindowOf(scene)) return;
  MainWindowState& state = WindowState(scene);
  if (state.sceneBusy) return;
  state.Emit(&MainWindowState::Redrawing);
  // A mesh that a hierarchy drives is posed again: the hierarchy may have moved with the frame unchanged.
  for (int mesh = 0; mesh < Db(scene).CountOrZero(MESH); ++mesh) {
    if (Db(scene).Has(MESH, mesh) && IsMeshGeoDriven(scene, mesh)) GMCache::DropMesh(Db(scene), mesh);
  }
  SendToFloating(scene, kMsgRedrawFloating, WPARAM(flags));
  if (!(flags & REDRAW_SKIP_TIME_BAR)) RedrawNow(state.timeBarWindow);
  RedrawNow(state.contentWindow, RDW_ALLCHILDREN);
  RedrawNow(state.errorViewWindow);
  if (!(flags & REDRAW_SKIP_SELECTION_LIST)) UpdateSelectionSummary(scene);
  RefreshSelectionReadout(scene);
  for (const HWND panel : state.panelWindows) {
    // REDRAW_SKIP_PANEL leaves out only the panel in panelWindow; the others are still refreshed.
    if (!panel || ((flags & REDRAW_SKIP_PANEL) && panel == state.panelWindow)) continue;
    SendMessage(panel, kMsgRefresh, WPARAM(flags));
  }
  SendToFloating(scene, kMsgRefresh, WPARAM(flags));
  ShowSceneEdited(scene);
  // Only marks the main window for a later paint, unlike the RedrawNow calls above.
  InvalidateRect(MainWindowOf(scene));
}

// SendMessage returns after the window has handled the message, so the views finish their flush
// before the mesh arrays are dropped. Dropping the arrays first would take them away while views
// might still rely on them.
void FlushSceneGLCaches(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  if (state.contentWindow) SendMessage(state.contentWindow, kMsgFlushGL);
  SendToFloating(scene, kMsgFlushGL, 0);
  state.Emit(&MainWindowState::FlushingGL);
  // Every view has let go of its buffers; the arrays they were made from are made again on the next use.
  GMCache::DropAll(Db(scene));
}

// Refreshes the panels alone, without skip flags and without the busy check that
// RedrawSceneWindows makes.
void RefreshScenePanels(MrvI& scene) {
  for (const HWND panel : WindowState(scene).panelWindows)
    if (panel) SendMessage(panel, kMsgRefresh);
}

void ShowSceneFrame(MrvI& scene) {
  if (!MainWindowOf(scene)) return;
  MainWindowState& state = WindowState(scene);
  state.Emit(&MainWindowState::FrameChanged, Focus(scene).CurrentFrame());
  UpdatePlayButtons(scene);
}

void ShowSceneActiveObject(MrvI& scene) {
  // The views follow also in a scene without a main window.
  WindowState(scene).Emit(&MainWindowState::ActiveObjectChanged);
  if (!MainWindowOf(scene)) return;
  UpdateToolbar(scene, false);
  UpdateMainWindowTitle(scene);
}

/// The main window, its panels and floating windows, as every scene of the program asks them.
class MainWindowsOfScene final : public SceneWindows {
 public:
  MainWindowsOfScene() { InstallSceneWindows(this); }

  void RedrawAll(MrvI& scene, int flags) override { RedrawSceneWindows(scene, flags); }
  void FlushGLCaches(MrvI& scene) override { FlushSceneGLCaches(scene); }
  void BroadcastPanelRefresh(MrvI& scene) override { RefreshScenePanels(scene); }
  void ShowCurrentFrame(MrvI& scene) override { ShowSceneFrame(scene); }
  void ShowActiveObject(MrvI& scene) override { ShowSceneActiveObject(scene); }
  void OpenNoteEditor(MrvI& scene, int note) override { OpenSceneNoteEditor(scene, note); }
  void UpdateNotePanel(MrvI&) override { UpdateSceneNotePanel(); }
  app::IUserInterface& UserInterface() override {
    // Made on the first request and shared by all scenes, so the returned reference stays valid
    // until the program's static objects are destroyed.
    static const std::shared_ptr<app::IUserInterface> ui = app::MakeWindowUserInterface();
    return *ui;
  }
};

// Constructing this object at program start is what installs it as the SceneWindows
// implementation. It has static lifetime because InstallSceneWindows is handed its address.
MainWindowsOfScene g_windowsOfScene;

}  // namespace
