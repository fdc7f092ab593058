// The main window: its creation, its message procedure and its end.

#include "ui/window/main_window.h"
#include "script/driver/launchers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "core/base/log.h"
#include "core/base/refused_action.h"
#include "core/base/version.h"
#include "core/language/language.h"
#include "core/os/system_info.h"
#include "core/platform/application.h"
#include "core/platform/breadcrumbs.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/gdi.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/input.h"
#include "core/platform/instance.h"
#include "core/platform/menu.h"
#include "core/platform/sizing_edges.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/lumessa_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/tracking/run_trackers.h"
#include "scene/db/open_edit.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/branching_question.h"
#include "scene/items/interface_state.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/splash_layout.h"
#include "scene/items/tracker_access.h"
#include "scene/items/user_interface.h"
#include "scene/project/project.h"
#include "ui/window/commands.h"
#include "ui/window/key_map.h"
#include "ui/window/language_dialog.h"
#include "ui/window/main_window_class.h"
#include "ui/window/menus/built_in_commands.h"
#include "ui/window/menus/menu_bar.h"
#include "ui/window/pane_area.h"
#include "ui/window/panels.h"
#include "ui/window/playback.h"
#include "ui/window/right_click_menu.h"
#include "ui/window/room_tabs.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_window.h"
#include "ui/window/time_bar.h"
#include "ui/window/toolbar.h"
#include "ui/window/usage_events.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_layout.h"
#include "ui/window/window_messages.h"
#include "ui/window/window_parts.h"
#include "widgets/controls/label.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"
#include "widgets/view_class.h"

namespace {

/// The usage record's name of a display-scaling mode; empty for a value that is none.
const char* DpiModeText(int mode) {
  switch (mode) {
    case -2: return "Play dumb";
    case -1: return "Low DPI, small print";
    case 0: return "Auto";
    case 1: return "High DPI, big print";
    default: return "";
  }
}

/// Scaling follows the desktop here: the program has no scaling mode of its own to choose.
constexpr int kDesktopDpiMode = 0;

/// The displays the window opened on, for the usage record.
void RecordMonitorInfo(HWND window) {
  const double scale = GetWindowBackingScale(window);
  char dpi[32], factor[32];
  std::snprintf(dpi, sizeof dpi, "%g", scale * 96);
  std::snprintf(factor, sizeof factor, "%g", scale * 100);
  RecordUsage("MonitorInfo", {{"DPIMode", DpiModeText(kDesktopDpiMode)},
                              {"DPI", dpi},
                              {"DPIFactor", factor},
                              // The record names the system the program runs on, and this build runs on Linux.
                              {"Platform", "Linux"},
                              {"Monitors", std::to_string(GetSystemMetrics(SM_CMONITORS))}});
}

}  // namespace

namespace {

// Read by the command port's reader threads while the main thread starts up and shuts down.
std::atomic<MrvI*> g_appScene = nullptr;

constexpr char kMainWindowClass[] = "Moravelle";
constexpr int kMinimumWidth = 800, kMinimumHeight = 600;
constexpr UINT_PTR kFlashTimer = 3, kPrefetchTimer = 6, kAutoSaveTimer = 8;

MrvI* SceneOf(HWND window) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(window, GWLP_USERDATA)); }

/// The status line: one line of text along the bottom.
HWND CreateStatusLine(Widget* parent) {
  auto* status = new Label("", parent);
  status->SetDescription("Status line");
  status->SetGeometry({400, status->Unit()}, {0, 0});
  status->SetVisible(true);
  return status->window;
}

void CreatePanes(HWND window, MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  const RECT client = GetClientRect(window);
  state.windowWidget = Widget::FromWindow(window);
  state.topTabWindow = OpenTopTab(scene, window, client);
  state.timeBarWindow = OpenTimeBar(scene, window, client);
  if (const auto& create = WindowHooks().createPaneArea) {
    state.contentWindow = create(scene, window, client);
  } else {
    state.contentWindow = CreatePaneArea(scene, window, client);
  }
  CreateToolbarDialogs(scene, window);
  state.statusWindow = CreateStatusLine(state.windowWidget);
  state.errorViewWindow = CallHook(WindowHooks().createErrorView, scene, window, client);
  CreatePlayBar(scene, window);
  for (const HWND pane : {state.timeBarWindow, state.contentWindow, state.playBarDialog, state.statusWindow,
                          state.errorViewWindow, state.toolbarDialog, state.supportDialog, state.selectorDialog})
    if (pane) ShowWindow(pane, SW_SHOW);
  if (state.unredoDialog && PrefBool(Pref::showUndoRedo)) ShowWindow(state.unredoDialog, SW_SHOW);
  const HWND statusWindow = state.statusWindow;
  SetStatusLineSink([statusWindow](const std::string& text) {
    if (IsOnWindowThread(statusWindow)) {
      SendMessage(statusWindow, WM_SETTEXT, 0, LPARAM(text.c_str()));
      return;
    }
    // A worker posts the text rather than waiting: the main thread may itself be waiting on that worker.
    PostToMainThread([statusWindow, text] {
      if (IsWindow(statusWindow)) SetWindowText(statusWindow, text);
    });
  });
}

void OnCreate(HWND window, MrvI& scene) {
  SetMainWindowOf(scene, window);
  SetAppMainWindow(window);
  SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&scene));
  Windows(scene).UserInterface().SetOwnerWindow(window);
  KeyboardMap::Instance();
  // The panes are made in the interface language, so it is loaded first.
  StartLanguages(GetMenu(window), MakeRightClickMenu());
  CreatePanes(window, scene);
  Focus(scene).SetFrame(0);
  SetWindowMinSize(window, kMinimumWidth, kMinimumHeight);
  DragAcceptFiles(window, true);
  RecordMonitorInfo(window);
  // Auto-save counts from the start.
  UiState(scene).lastSaveTime = UiState(scene).lastOpenTime = std::chrono::steady_clock::now();
  SetTimer(window, kPrefetchTimer, 250);
  SetTimer(window, kAutoSaveTimer, 6000);
}

void OnCommand(HWND window, MrvI& scene, WPARAM wParam) {
  const int id = int(wParam & 0xFFFF), code = int((wParam >> 16) & 0xFFFF);
  const UIEventScope report(int(wParam), window);
  // A command works on a scene that no tool holds half edited.
  CloseOpenEdit(Db(scene));
  try {
    if (id >= kFirstMenuCommand) {
      AddUserBreadcrumb("click", id);
      if (id != IDM_EDIT_KEYMGR) SetLastCommandId(id);
      DoMenuCommand(scene, id, code);
    } else if (id > 0) {
      Action(scene, id, 1);
    } else {
      // The window's own menus, toolbars and keys never send 0; but the command port and the assistant may send any
      // id to any window, and outside input must not stop the program.
      LogError("The main window has no command 0.");
    }
  } catch (const RefusedAction&) {
    // A refusal changed nothing: the window's dispatch beeps and gives the reason in the status line, with no box to
    // stop a drag that is under way.
    throw;
  } catch (const std::exception& failure) {
    MessageBox(window, failure.what(), "Moravelle", MB_ICONSTOP);
  }
}

/// The outer size of the window and the viewport area's size less the strip kept below it.
void ShowSizes(HWND window, const MainWindowState& state) {
  RECT outer{}, content{};
  GetWindowRect(window, &outer);
  if (state.contentWindow) GetWindowRect(state.contentWindow, &content);
  char text[96];
  std::snprintf(text, sizeof text, "Overall size: %d x %d  Content: %d x %d", int(outer.right - outer.left),
                int(outer.bottom - outer.top), int(content.right - content.left),
                int(content.bottom - content.top) - (6 << (state.largeTabs ? 1 : 0)));
  ShowStatus(text);
}

/// While the bottom-right corner is dragged and the views are one camera view, the frame's height follows its width so
/// that the view keeps the shot's image aspect, unless that would take the frame past the screen's work area. True
/// when the frame was changed.
bool SnapToShotAspect(MrvI& scene, WPARAM edge, RECT& frame) {
  if (edge != WMSZ_BOTTOMRIGHT) return false;
  const PaneArea* area = PaneArea::Of(scene);
  if (!area || area->Panes().size() != 1) return false;
  const PaneKind kind = area->Panes()[0].kind;
  if (kind != PaneKind::Camera && kind != PaneKind::CameraB && kind != PaneKind::CameraLeft &&
      kind != PaneKind::CameraRight)
    return false;
  const double aspect = Shots(scene).GetShotAspect(Focus(scene).ActiveShot());
  if (!(aspect > 0)) return false;
  // The client size that the frame would give, and the views' place in it.
  RECT grown{0, 0, frame.Width(), frame.Height()};
  AdjustWindowRect(&grown, WS_OVERLAPPEDWINDOW, true);
  RECT views{0, 0, 2 * frame.Width() - grown.Width(), 2 * frame.Height() - grown.Height()};
  LayoutMainWindow(scene, &views);
  views.top += 6 << (WindowState(scene).largeTabs ? 1 : 0);
  const int around = frame.Height() - views.Height();
  const int bottom = frame.top + around + int(std::lround(views.Width() / aspect));
  // The shape is kept only as far as the screen reaches: below it the time bar and the status line would be out of
  // sight, so there the frame stays as asked.
  RECT work{};
  GetWorkAreaAtPoint({frame.left, frame.top}, &work);
  if (work.bottom > work.top && bottom > work.bottom) return false;
  frame.bottom = bottom;
  return true;
}

void OnClose(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  if (state.playState != PlayState::Stopped) {
    RequestStopPlayback(scene);
    return;
  }
  // Like File > Exit: the client's open change would go with the program.
  if (RefusedForPortTransaction(scene, IDM_FILE_EXIT)) return;
  if (!AskSaveChanges(scene)) return;
  // Closing the main window is the exit: the tracking records held back for folding are written now. A program that
  // ends without passing here or another flush point leaves them unwritten.
  FlushTrackingRecords();
  for (const HWND floating : std::vector<HWND>(state.floatingWindows)) DestroyWindow(floating);
  state.floatingWindows.clear();
  const bool zoomed = IsZoomed(MainWindowOf(scene));
  if (PrefBool(Pref::startFS) != zoomed) SetPref(Pref::startFS, zoomed ? 1 : 0, "Start full-screen");
  DestroyMainWindow(scene);
}

/// The main window went to the dock (false) or came back (true): the floating windows go and come with it, and the
/// solve dialog comes back with it.
void ShowFloatingWithMain(HWND window, MrvI& scene, bool restored) {
  MainWindowState& state = WindowState(scene);
  ReportWindowEvent(window, restored ? WindowEvent::Restored : WindowEvent::Minimized);
  for (const HWND floating : std::vector<HWND>(state.floatingWindows))
    if (IsWindow(floating)) ShowWindow(floating, restored ? SW_SHOW : SW_HIDE);
  if (restored && state.solveDialog && IsWindow(state.solveDialog)) ShowWindow(state.solveDialog, SW_SHOW);
}

/// The wheel goes to the window under the pointer as WM_VIEWWHEEL, clamped to one notch.
void ForwardWheel(MrvI& scene, WPARAM wParam, LPARAM lParam) {
  POINT point{short(LOWORD(lParam)), short(HIWORD(lParam))};
  const HWND target = WindowFromPoint(point);
  if (!target || target == MainWindowOf(scene)) return;
  ScreenToClient(target, &point);
  int delta = std::clamp(int(short(HIWORD(wParam))), -120, 120);
  if (PrefBool(Pref::reverseWheel)) delta = -delta;
  SendMessage(target, WM_VIEWWHEEL, WPARAM((delta & 0xFFFF) << 16 | (wParam & 0xFFFF)),
              LPARAM((point.y & 0xFFFF) << 16 | (point.x & 0xFFFF)));
}

void OnDropFiles(MrvI& scene, HDROP drop) {
  const UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
  const std::string path = count == 1 ? DragQueryFile(drop) : std::string();
  DragFinish(drop);
  if (path.empty() || !IsWindowEnabled(MainWindowOf(scene)) || WindowState(scene).playState != PlayState::Stopped)
    return;
  // A dropped project or movie replaces the scene or adds a shot, as File > Open would.
  if (RefusedForPortTransaction(scene, IDM_FILE_OPEN)) return;
  OpenDroppedFile(scene, path);
}

void OnTimer(MrvI& scene, UINT_PTR id) {
  MainWindowState& state = WindowState(scene);
  if (id == kFlashTimer) {
    FlashTick(scene);
  } else if (id == kPrefetchTimer) {
    if (!state.sceneBusy) CallHook(WindowHooks().prefetchFrames, scene);
  } else if (id == kAutoSaveTimer) {
    if (!state.sceneBusy) AutoSaveTick(scene);
  }
}

/// The language dialog; a change takes effect at the next start, which the user may make now.
void AskLanguage(MrvI& scene) {
  const std::string language = PrefText(Pref::ttlanguage);
  const int menus = PrefInt(Pref::ttMenus);
  RunLanguageDialog();
  const std::string chosen = PrefText(Pref::ttlanguage);
  if (chosen == language && (chosen.empty() || PrefInt(Pref::ttMenus) == menus)) return;
  if (MessageBox(MainWindowOf(scene),
                 "Language change will not take effect until the next time Moravelle starts. Exit Moravelle now?"_tr,
                 "Moravelle", MB_YESNO | MB_ICONQUESTION) == IDYES)
    // Closing as the close box does, so that unsaved work is offered for saving first.
    PostMessage(MainWindowOf(scene), WM_CLOSE);
}

/// The desktop is shutting down: a changed project is saved beside itself as "SystemShutDown", without a question.
void SaveForShutDown(MrvI& scene) {
  const char* path = Focus(scene).ProjectPath();
  if (!path || Db(scene).ChangeCount() == 0 || Db(scene).IsHolding()) return;
  const std::string file = path;
  const size_t slash = file.find_last_of('/');
  const size_t dot = file.find_last_of('.');
  const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
  const std::string extension =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : file.substr(dot);
  UiState(scene).save_file = folder + "SystemShutDown" + extension;
  SendMessage(MainWindowOf(scene), WM_COMMAND, IDM_FILE_SAVE);
}

LRESULT OnMessage(HWND window, MrvI& scene, UINT message, WPARAM wParam, LPARAM lParam) {
  MainWindowState& state = WindowState(scene);
  switch (message) {
    case WM_COMMAND: OnCommand(window, scene, wParam); return 0;
    case WM_INITMENU:
      UpdateMenus(scene, HMENU(wParam));
      UpdateMenuShortcuts(HMENU(wParam), kKeysMain);
      return 0;
    case WM_ERASEBKGND: {
      const RECT client = GetClientRect(window);
      FillRect(HDC(wParam), &client, GetPrefBrush(UiColor::UIBackground));
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 1;
    }
    case WM_QUERYOPEN: ShowFloatingWithMain(window, scene, wParam != 0); return 0;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) {
        ReportWindowEvent(window, WindowEvent::Minimized);
        return 0;
      }
      state.largeTabs = false;
      LayoutMainWindow(scene);
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      ShowSizes(window, state);
      ReportWindowEvent(window, WindowEvent::Moved);
      return 0;
    case WM_SIZING: return SnapToShotAspect(scene, wParam, *reinterpret_cast<RECT*>(lParam)) ? 1 : 0;
    case WM_MOVE: ReportWindowEvent(window, WindowEvent::Moved); return 0;
    case WM_ENABLE:
      for (const HWND floating : std::vector<HWND>(state.floatingWindows)) EnableWindow(floating, wParam != 0);
      for (const HWND panel : state.panelWindows) {
        const HWND host = panel ? GetParent(panel) : nullptr;
        if (host && !(GetWindowLong(host, GWL_STYLE) & WS_CHILD)) EnableWindow(host, wParam != 0);
      }
      return 0;
    case WM_CLOSE: OnClose(scene); return 0;
    case WM_GETMINMAXINFO:
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {kMinimumWidth, kMinimumHeight};
      return 1;
    case WM_ENDSESSION: SaveForShutDown(scene); return 0;
    case WM_TIMER: OnTimer(scene, UINT_PTR(wParam)); return 0;
    case WM_MOUSEWHEEL: ForwardWheel(scene, wParam, lParam); return 0;
    case WM_DROPFILES: OnDropFiles(scene, HDROP(wParam)); return 0;
    case WM_CTLCOLORSTATIC:
      SetTextColor(HDC(wParam), PrefColor(UiColor::UIText));
      SetBkColor(HDC(wParam), PrefColor(UiColor::UIBackground));
      return reinterpret_cast<LRESULT>(GetPrefBrush(UiColor::UIBackground));
    case WM_DESTROY:
      KillAllTimers(window);
      if (CallHook(WindowHooks().countAssistants) > 0) {
        ReportWindowEvent(window, WindowEvent::Quitting);
        ReportWindowEvent(nullptr, WindowEvent::Last);
        // The assistants' connections send on their own threads: they are given the time to pass the quit on.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      SetStatusLineSink(nullptr);
      if (MainWindowOf(scene) == window) SetMainWindowOf(scene, nullptr);
      if (AppMainWindow() == window) SetAppMainWindow(nullptr);
      QuitMessageLoop();
      return 0;
    case kMsgPlaybackStep:
      if (wParam == 0) {
        PlaybackStep(scene, int(lParam));
      } else {
        PlaybackEnded(scene);
      }
      return 0;
    case kMsgDropFocus: SetFocus(nullptr); return 0;
    case kMsgAssistantsChanged:
      if (state.supportDialog)
        SendMessage(state.supportDialog, kMsgButtonLatch, IDC_TB_LUMESSA, CallHook(WindowHooks().countAssistants));
      return 0;
    case kMsgShowMessage:
      MessageBox(window, reinterpret_cast<const char*>(lParam), "Moravelle", MB_ICONEXCLAMATION | MB_TASKMODAL);
      return 0;
    case kMsgImportMesh:
      ImportMeshFile(scene, reinterpret_cast<const char*>(lParam), "Couldn't import the mesh"_tr);
      return 0;
    case kMsgOpenShot: OpenDroppedFile(scene, reinterpret_cast<const char*>(lParam)); return 0;
    case kMsgRunScript:
      CallHook(WindowHooks().runScriptFile, scene, std::string(reinterpret_cast<const char*>(lParam)));
      return 0;
    case kMsgAskLanguage: AskLanguage(scene); return 0;
    case kMsgAskUndoBranching: AskBranchingQuestion(scene, std::any(GetDialogParent())); return 0;
    case kMsgUpdateMenus: UpdateMenus(scene, GetMenu(window)); return reinterpret_cast<LRESULT>(GetMenu(window));
    case kMsgUpdateTitle: UpdateMainWindowTitle(scene); return 0;
    case kMsgChangeRoom: RoomManager(&scene).ChangeRoom(int(wParam), false); return 0;
    case kMsgRedrawAll: Windows(scene).RedrawAll(); return 0;
    case kMsgOpenFile: {
      char* path = reinterpret_cast<char*>(lParam);
      if (path) OpenWithDefaultApp(path);
      std::free(path);
      return 0;
    }
    case kMsgGetMenu: return reinterpret_cast<LRESULT>(GetMenu(window));
    case WM_SAVEVIEWSTATE: SaveToVuCache(scene); return 0;
    case WM_RESTOREVIEWSTATE: LoadFromVuCache(scene, true); return 0;
    default: break;
  }
  if (const auto handler = WindowHooks().messages.find(message); handler != WindowHooks().messages.end())
    return handler->second(scene, wParam, lParam);
  return DefWindowProc(window, message, wParam, lParam);
}

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
    OnCreate(window, *static_cast<MrvI*>(create->lpCreateParams));
    return 0;
  }
  MrvI* scene = SceneOf(window);
  if (!scene) return DefWindowProc(window, message, wParam, lParam);
  return OnMessage(window, *scene, message, wParam, lParam);
}

}  // namespace

void RegisterMainWindowClass() {
  // The main window paints its own background; the light grey is only what the class names.
  RegisterViewClass({kMainWindowClass, MainWindowProc, 0, HBRUSH(GetStockObject(LTGRAY_BRUSH)), true});
}

namespace {

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

RECT StartingFrame() {
  RECT area{};
  GetWorkAreaAtPoint({80, 80}, &area);
  // A full-screen start covers the work area even where nothing maximizes the window (no window manager).
  if (PrefBool(Pref::startFS) && area.Width() >= kMinimumWidth && area.Height() >= kMinimumHeight) return area;
  const int width = std::max(kMinimumWidth, PrefInt(Pref::defwinw));
  const int height = std::max(kMinimumHeight, PrefInt(Pref::defwinh));
  if (area.Width() <= 0 || area.Height() <= 0) return {80, 80, 80 + width, 80 + height};
  // Otherwise at 80, 80 in the preferred size; a size larger than the work area is cut to it, and the window moves
  // in as far as it must to stay inside.
  const int w = std::min(width, int(area.Width())), h = std::min(height, int(area.Height()));
  const int x = std::max(int(area.left), std::min(80, int(area.right) - w));
  const int y = std::max(int(area.top), std::min(80, int(area.bottom) - h));
  return {x, y, x + w, y + h};
}

MrvI* AppScene() { return g_appScene; }
void SetAppScene(MrvI* scene) { g_appScene = scene; }

namespace {

/// While the window is up, track mode is on as long as a tracking panel is open, and a shot is shown when some camera
/// view shows it.
void ConnectTracking(MrvI& scene) {
  TrackingState& tracking = Attached<TrackingState>(scene);
  tracking.isTrackModeOn = [&scene] { return WindowState(scene).trackWhilePlaying > 0; };
  tracking.isShotShown = [&scene](int shot) { return CallHook(WindowHooks().camViewShowsShot, scene, shot); };
}

void DisconnectTracking(MrvI& scene) {
  TrackingState& tracking = Attached<TrackingState>(scene);
  tracking.isTrackModeOn = nullptr;
  tracking.isShotShown = nullptr;
}

}  // namespace

HWND CreateMainWindow(MrvI& scene, const StartupWork& work) {
  RegisterMainWindowClass();
  SetAppScene(&scene);
  // The window's state starts with its layout read, so that the first size already has it.
  ReloadWindowLayout(scene);
  const RECT frame = StartingFrame();
  const HWND window =
      CreateWindowEx(0, kMainWindowClass, "Moravelle", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, frame.left, frame.top,
                     frame.Width(), frame.Height(), nullptr, CreateMainMenu(), AppInstance(), &scene);
  if (!window) return nullptr;
  ConnectTracking(scene);
  // Started without a file, the program opens on its start screen; with one, on the views the user left.
  ConfigureUI(scene, false, work.fileGiven ? StartScreen::Never : StartScreen::IfEmpty);
  ShowWindow(window, PrefBool(Pref::startFS) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  LayoutMainWindow(scene);
  // Keys go to the main window until the user clicks into a field.
  SetFocus(window);
  // Work that the command line asks for runs once the loop does.
  if (!work.scriptPath.empty()) {
    static std::string script;
    script = work.scriptPath;
    PostMessage(window, kMsgRunScript, 0, reinterpret_cast<LPARAM>(script.c_str()));
  }
  if (!work.runScriptName.empty()) {
    if (const auto command = CallHook(WindowHooks().findScriptCommand, scene, work.runScriptName))
      PostMessage(window, WM_COMMAND, WPARAM(*command));
  }
  if (!work.pendingMeshImport.empty()) {
    static std::string mesh;
    mesh = work.pendingMeshImport;
    PostMessage(window, kMsgImportMesh, 0, reinterpret_cast<LPARAM>(mesh.c_str()));
  }
  if (!work.shotPath.empty()) {
    static std::string shot;
    shot = work.shotPath;
    PostMessage(window, kMsgOpenShot, 0, reinterpret_cast<LPARAM>(shot.c_str()));
  }
  Focus(scene).SetFrame(Focus(scene).CurrentFrame());
  // "Open Lumessa at startup": No, Yes, Minimized.
  if (const int open = PrefInt(Pref::startLumessa); open != 0) StartAssistant(scene, open == 2 ? 1 : 0);
  return window;
}

void DestroyMainWindow(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  RequestStopPlayback(scene);
  for (const HWND floating : std::vector<HWND>(state.floatingWindows)) DestroyWindow(floating);
  state.floatingWindows.clear();
  // The window's widget was adopted from it, and goes with it.
  state.windowWidget = nullptr;
  if (const HWND window = MainWindowOf(scene)) DestroyWindow(window);
  SetMainWindowOf(scene, nullptr);
  if (AppScene() == &scene) SetAppScene(nullptr);
  DisconnectTracking(scene);
  state.topTabWindow = state.timeBarWindow = state.contentWindow = state.playBarDialog = nullptr;
  state.toolbarDialog = state.unredoDialog = state.supportDialog = state.selectorDialog = nullptr;
  state.statusWindow = state.errorViewWindow = state.panelWindow = nullptr;
  state.panelWindows = {};
}

std::string GetVersionText() {
  // The build is the last part of the version text.
  const std::string_view version = kVersionText;
  const std::string_view build = version.substr(version.find_last_of('.') + 1);
  return std::string("Moravelle Pro ") + kReleaseName + " Build " + std::string(build) + " 64-bit";
}

void UpdateMainWindowTitle(MrvI& scene) {
  Scene& db = Db(scene);
  if (!MainWindowOf(scene)) return;
  const char* path = Focus(scene).ProjectPath();
  std::string title = (path ? FileNameOf(path) : std::string("untitled")) + " - " + GetVersionText();
  const int object = Focus(scene).ActiveObject();
  // The object's part stands also when no object is active, then with an empty name.
  title += " - " + (object >= 0 && object < db.Count(OBJECT) ? Objects(scene).GetObjName(object) : std::string());
  const int shot = Focus(scene).ActiveShot();
  if (db.Count(SHOT) >= 2 && shot >= 0 && shot < db.Count(SHOT)) {
    const std::string shotName = db.GetS(SHOT, shot, SHOT_NAME);
    if (!shotName.empty()) {
      title += " - " + LocalizedDisplayName(shotName);
      if (Shots(scene).IsShot360(shot)) title += " (360VR)";
    }
  }
  if (GetWindowText(MainWindowOf(scene)) != title) SetWindowText(MainWindowOf(scene), title);
  // The title's modified mark follows the scene's changes wherever the title is made again, as after a save that no
  // redraw follows (one asked for through the command port).
  ShowSceneEdited(scene);
}

void RefitMainWindow(MrvI& scene) {
  if (!MainWindowOf(scene)) return;
  RECT frame{};
  GetWindowRect(MainWindowOf(scene), &frame);
  MoveWindow(MainWindowOf(scene), frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, true);
  LayoutMainWindow(scene);
  CallHook(WindowHooks().zoomCamViews, scene, 0);
}

void ConfigureUI(MrvI& scene, bool fromPreferences, StartScreen startScreen) {
  InterfaceState& uiState = UiState(scene);
  Scene& db = Db(scene);
  FocusAccess& focus = Focus(scene);
  // Whether the project was saved without docked panels or without the time bar.
  bool noPanel = false, hasTime = true;
  {
    PresetTransaction transaction;
    VuCache::LoadForScene(scene, fromPreferences);
    LoadFromVuCache(scene);
    if (ViewStateEdit entry; VuCache::ExamineView(entry, IDM_FILE_OPEN, 0)) {
      noPanel = entry.GetInt("no_panel", 0) != 0;
      hasTime = entry.GetInt("has_time", 1) != 0;
    }
    uiState.currentRoom = db.Get<int>(SCENE, SCENE_ROOM);
    transaction.Accept("Configure UI");
  }
  // Each shot's reader is made again when the shot is next read.
  Shots(scene).shotCaches.clear();
  Trackers(scene).ResetTkCache();
  focus.SyncActiveObject();
  const int shot = focus.ActiveShot();
  const bool hasShot = shot >= 0 && shot < db.Count(SHOT);
  const int start = db.Get<int>(SCENE, SCENE_ANIMS);
  if (start < 0 && hasShot) {
    uiState.playStart = Shots(scene).GetShotStart(shot);
    uiState.playEnd = Shots(scene).GetShotEnd(shot);
  } else if (start >= 0) {
    uiState.playStart = start;
    uiState.playEnd = db.Get<int>(SCENE, SCENE_ANIME);
  }
  // New ids must exceed the project's; a clock far behind has been reported to the user.
  static_cast<void>(CheckSceneClock(scene));
  if (!MainWindowOf(scene)) return;
  if (!uiState.float_panel) {
    const int panel = db.Get<int>(SCENE, SCENE_PANEL);
    RoomManager rooms(&scene);
    const int room = rooms.FindRoomByPanel(panel < 0 ? PANEL_SUMMARY : panel);
    if (room >= 0 && rooms.CanEnter(room)) {
      // While window settings are loaded, the scene's layout stands and only the room's panels are shown. (The start
      // screen is left by the viewports' rebuild below once the scene has footage.)
      rooms.ChangeRoom(room, PrefInt(Pref::vucacheMode) != 0);
    } else if (uiState.currentRoom < 0 || !rooms.CanEnter(uiState.currentRoom)) {
      // Without the room's panel, the views show the scene's own layout.
      uiState.currentRoom = -1;
    }
  }
  // An empty scene shows the start screen, and footage the camera.
  const bool hasFootage = hasShot && !db.GetS(SHOT, shot, SHOT_NAME).empty();
  if (!hasFootage && !focus.ProjectPath() && startScreen == StartScreen::IfEmpty) {
    EnsureSplashLayout(scene);
  } else if (uiState.current_view_name == "Splash") {
    uiState.current_view_name = "Camera";
  }
  if (noPanel) ClearPanels(scene);
  RebuildViewports(scene);
  ShowTimeBar(scene, hasTime);
  if (hasTime) LoadTimeBarViewState(scene);
  if (const int frame = db.Get<int>(SCENE, SCENE_FRAME); frame >= 0) focus.SetFrame(frame);
  UpdateToolbar(scene, true);
  UpdateMainWindowTitle(scene);
  VuCache::LaunchFloatingWindows(scene);
  RebuildRoomTabs(scene);
  LayoutMainWindow(scene);
  Windows(scene).RedrawAll();
}
