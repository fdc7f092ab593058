// The window of class "Gredit": its creation and bookkeeping, settings kept in the view state, painting, and the
// routing of the mouse, the wheel and the keys.
#include "ui/graph/gredit_window.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <memory>

#include "core/base/log.h"
#include "core/base/strings.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_attachment.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "ui/gl/icon_sheet.h"
#include "ui/gl/ogl_tip.h"
#include "ui/gl/view_surface.h"
#include "ui/graph/gredit.h"
#include "ui/viewports/viewport_edit.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/floating_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/mouse_filter.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/editor.h"
#include "widgets/cursors.h"
#include "widgets/toolkit_host.h"
#include "widgets/view_class.h"

namespace {

// The canvas is cleared with no coverage: only what the editor draws is opaque in its framebuffer.
constexpr float kClearAlpha = 0;

struct GreditCreate {
  MrvI* scene;
  int viewIndex;
};

struct GreditHolder {
  std::unique_ptr<Gredit> editor;
  std::unique_ptr<ViewSurface> surface;
  std::unique_ptr<GLViewTipHolder> tip;
  int nesting = 0;  ///< messages being handled, one inside the other
};

/// Bit i is set while the floating editor of view index i is open.
std::bitset<64> openFloating;
/// The screen rectangle of the floating editor closed last; empty until one closes.
RECT lastFloatingRect{};
/// The twelve settings of the program's editor closed last, taken by its next one. Kept with the scene, not the
/// process, so that a second program in one process starts from its own defaults.
struct LastSettings : SceneAttachment {
  bool valid = false;
  int values[12] = {};
};
LastSettings& LastSettingsOf(MrvI& scene) { return Attached<LastSettings>(scene); }

int* SettingField(Gredit& e, int i) {
  int* fields[12] = {&e.graff,      &e.canvas_mode,   &e.yard_mode,           &e.show_number_zone,
                     &e.sort_alpha, &e.only_selected, &e.show_selected_nodes, &e.show_time_slider,
                     &e.squish,     &e.color_bkg,     &e.snap_grid,           &e.toolbox_mode};
  return fields[i];
}
constexpr const char* kSettingKeys[] = {"graff",      "canvas_mode",   "yard_mode",           "show_number_zone",
                                        "sort_alpha", "only_selected", "show_selected_nodes", "show_time_slider",
                                        "squish",     "color_bkg",     "snap_grid",           "toolbox_mode"};

int ModeScratch(int view) { return 0x47434D00 | (view & 0xFF); }
int ForkScratch(int view) { return 0x4778FE00 | (view & 0xFF); }

GreditHolder* HolderOf(HWND window) { return reinterpret_cast<GreditHolder*>(GetWindowLongPtr(window, GWLP_USERDATA)); }

void LoadSettings(Gredit& e, HWND window) {
  MrvI& scene = e.scene;
  const Address trackers(TRACKER);
  e.graff = Db(scene).FindScratch(ModeScratch(e.viewIndex), trackers)
                ? Db(scene).GetScratchValue(ModeScratch(e.viewIndex), trackers)
                : PrefInt(Pref::startInGraph);
  if (!Db(scene).FindScratch(ForkScratch(e.viewIndex), trackers))
    Db(scene).SetScratchValue(ForkScratch(e.viewIndex), 1, trackers);
  const int shot = Focus(scene).ActiveShot();
  if (shot >= 0 && shot < Db(scene).CountOrZero(SHOT))
    e.actShot_ruid = int64_t(Db(scene).Get<Ruid>(SHOT, shot, SHOT_RUID));
  if (const LastSettings& last = LastSettingsOf(scene); last.valid)
    for (int i = 0; i < 12; ++i) *SettingField(e, i) = last.values[i];
  ViewStateEdit edit;
  VuCache::OpenView(edit, IDM_LAUNCH_GREDIT, e.viewIndex, e.floating, window);
  for (int i = 0; i < 12; ++i)
    if (edit.Find(kSettingKeys[i], WFVT_dbl)) *SettingField(e, i) = edit.GetInt(kSettingKeys[i]);
  // Values from a hand-edited preset are kept within what the editor itself would store.
  e.graff = e.graff != 0;
  e.canvas_mode = std::clamp(e.canvas_mode, 0, 7);
  e.yard_mode = std::clamp(e.yard_mode, 10, 14);
  e.sort_alpha = std::clamp(e.sort_alpha, 0, 3);
  e.squish = std::clamp(e.squish, 0, 2);
  e.toolbox_mode = std::clamp(e.toolbox_mode, 0, 2);
  if (edit.Find("timerange_mode", WFVT_dbl)) e.timerange_mode = edit.GetInt("timerange_mode") == 1;
  if (edit.Find("actShot_ruid", WFVT_i64)) e.actShot_ruid = edit.GetInt64("actShot_ruid");
  if (edit.Find("gutter.x", WFVT_dbl)) e.gutterX = std::max(54, edit.GetInt("gutter.x"));
  if (edit.Find("numZoneWid", WFVT_dbl)) e.numZoneWid = std::clamp(edit.GetInt("numZoneWid"), 60, 260);
  if (edit.Find("xOffset", WFVT_dbl)) e.xOffset = std::min(0, edit.GetInt("xOffset"));
  if (edit.Find("yOffset", WFVT_dbl)) e.yOffset = std::min(0, edit.GetInt("yOffset"));
  edit.LoadScratch(scene);
  e.shotRanges.clear();
  for (int n = 0;; ++n) {
    const std::string number = std::to_string(n);
    if (!edit.Find("shotrange_shotID" + number, WFVT_i64)) break;
    e.shotRanges.push_back({edit.GetInt64("shotrange_shotID" + number), edit.GetDouble("shotrange_nrm_z" + number, 1),
                            edit.GetDouble("shotrange_nrm_o" + number, 0)});
  }
  for (int d = 0; d < kUnitKindCount; ++d) {
    const std::string key = "chan_scale" + std::to_string(d);
    if (edit.Find(key, WFVT_dbl)) e.chan_scale[d] = edit.GetDouble(key, 1);
  }
  for (int n = 0;; ++n) {
    const std::string key = "chan_offset" + std::to_string(n);
    if (!edit.Find(key, WFVT_dbl)) break;
    e.SetChanOffset(n, edit.GetDouble(key));
  }
}

void SaveSettings(Gredit& e, HWND window) {
  ViewStateEdit edit;
  if (!VuCache::SaveViewState(edit, window)) return;
  for (int i = 0; i < 12; ++i) edit.SetInt(kSettingKeys[i], *SettingField(e, i));
  edit.SetInt("timerange_mode", e.timerange_mode);
  edit.SetInt64("actShot_ruid", e.actShot_ruid);
  edit.SetInt("gutter.x", e.gutterX);
  edit.SetInt("numZoneWid", e.numZoneWid);
  edit.SetInt("xOffset", e.xOffset);
  edit.SetInt("yOffset", e.yOffset);
  if (e.canvasRect.Width() > 0) {
    edit.SetDouble("nrm_z", e.timeScale / e.canvasRect.Width());
    edit.SetDouble("nrm_o", e.timeOffset / e.timeScale);
  }
  for (size_t n = 0; n < e.shotRanges.size(); ++n) {
    const std::string number = std::to_string(n);
    edit.SetInt64("shotrange_shotID" + number, e.shotRanges[n].id);
    edit.SetDouble("shotrange_nrm_z" + number, e.shotRanges[n].nrmZ);
    edit.SetDouble("shotrange_nrm_o" + number, e.shotRanges[n].nrmO);
  }
  for (int d = 0; d < kUnitKindCount; ++d) edit.SetDouble("chan_scale" + std::to_string(d), e.chan_scale[d]);
  for (size_t n = 0; n < e.chan_offset.size(); ++n) edit.SetDouble("chan_offset" + std::to_string(n), e.chan_offset[n]);
  int counter = 0;
  for (const int kind : {0x47780000, 0x47640000, 0x47690000})
    counter = edit.SaveScratch(e.scene, kind | (e.viewIndex & 0xFF), 0xFF00, counter);
}

void RestoreTimeZoom(Gredit& e, HWND window) {
  ViewStateEdit edit;
  VuCache::OpenView(edit, IDM_LAUNCH_GREDIT, e.viewIndex, e.floating, window);
  const double zoom = edit.GetDouble("nrm_z", 0);
  if (zoom > 0 && e.canvasRect.Width() > 0) {
    e.timeScale = e.canvasRect.Width() * zoom;
    e.timeOffset = e.timeScale * edit.GetDouble("nrm_o", 0);
  } else {
    ResetTimeZoom(e, false);
  }
}

void LayOut(Gredit& e) {
  RECT client;
  GetClientRect(e.hwnd, &client);
  e.Layout(client.right - client.left, client.bottom - client.top);
}

LRESULT HandleEditorMessage(GreditHolder& holder, UINT message, WPARAM wParam, LPARAM lParam);

/// Locked, the editor works on the main time bar's mapping, x = frame × pixels per frame + offset, which is its own
/// with that scale and an offset of canvas left − the bar's offset; what a message changes goes back to the bar.
LRESULT HandleMessage(GreditHolder& holder, UINT message, WPARAM wParam, LPARAM lParam) {
  Gredit& e = *holder.editor;
  MainWindowState& main = WindowState(e.scene);
  const bool locked = e.lockToMain && main.timeBarWindow && main.timeBarPixelsPerFrame > 0;
  if (!locked) return HandleEditorMessage(holder, message, wParam, lParam);
  const auto pull = [&] {
    e.timeScale = main.timeBarPixelsPerFrame;
    e.timeOffset = e.canvasRect.left - main.timeBarOffset;
  };
  const auto push = [&] {
    if (e.timeScale == main.timeBarPixelsPerFrame && e.timeOffset == e.canvasRect.left - main.timeBarOffset) return;
    main.timeBarPixelsPerFrame = e.timeScale;
    main.timeBarOffset = int(std::lrint(e.canvasRect.left - e.timeOffset));
    pull();
    InvalidateRect(main.timeBarWindow);
    InvalidateRect(e.hwnd);
  };
  // A message sent while another is handled (a repaint in the middle of a zoom) sees the change made so far.
  if (holder.nesting > 0) {
    if (message != WM_SIZE && message != WM_PAINT) push();
    return HandleEditorMessage(holder, message, wParam, lParam);
  }
  if (message == WM_PAINT) LayOut(e);
  pull();
  ++holder.nesting;
  const LRESULT result = HandleEditorMessage(holder, message, wParam, lParam);
  --holder.nesting;
  if (message == WM_SIZE || message == WM_PAINT)
    pull();  // the editor's layout does not move the main time bar
  else
    push();
  return result;
}

LRESULT HandleEditorMessage(GreditHolder& holder, UINT message, WPARAM wParam, LPARAM lParam) {
  Gredit& e = *holder.editor;
  const HWND window = e.hwnd;
  // Click emulation may turn a press into a held button, or swallow a release.
  const bool mouse = (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) || message == WM_CAPTURECHANGED;
  if (mouse && !FilterMouseMessage(window, message, wParam, lParam)) return 0;
  OGLTip::TTipHandler(holder.tip.get(), window, message, wParam, lParam);
  FocusOnClick(window, message);
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  switch (message) {
    case WM_INITMENU: {
      const HWND main = MainWindowOf(e.scene);
      return main ? SendMessage(main, message, WPARAM(GetMenu(main)), lParam) : 0;
    }
    case WM_SIZE: {
      if (wParam == 1) return 0;
      const double frame = e.timeOffset / e.timeScale, width = e.canvasRect.Width();
      e.thumbRect[0] = e.thumbRect[1] = 0, e.thumbRect[2] = e.thumbRect[3] = -1;
      LayOut(e);
      if (width > 0 && e.canvasRect.Width() > 0) {
        e.timeScale = e.timeScale / width * e.canvasRect.Width();
        e.timeOffset = e.timeScale * frame;
      }
      if (holder.tip) holder.tip->clientSize = {LOWORD(lParam), HIWORD(lParam)};
      InvalidateRect(window);
      return 0;
    }
    case WM_PAINT: {
      LayOut(e);
      // While a background job writes the scene the editor shows only its cleared background.
      if (WindowState(e.scene).sceneBusy) {
        holder.surface->PaintBackground(UiColor::GrphEdBackground);
        return 0;
      }
      std::unique_ptr<ChannelRoot> root = e.MakeRoot();
      holder.surface->Paint(
          UiColor::GrphEdBackground, [&](ViewCanvas& canvas) { DrawEditor(e, *root, canvas); }, kClearAlpha);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE && e.dragMode && GetCapture() == window) {
        ReleaseCapture();
        return 0;
      }
      return MainWindowOf(e.scene) ? SendMessage(MainWindowOf(e.scene), message, wParam, lParam) : 0;
    case WM_COMMAND: {
      const int command = LOWORD(wParam);
      if (!IsGraphCommand(command)) {
        // The editor's menus, toolbars and keys send only its own commands, so another id is a fault; but the
        // command port may send any id to any window, and outside input must not stop the program.
        LogError(StringPrintf("The graph editor has no command %d.", command));
        return 0;
      }
      const UIEventScope report(command, window);
      RunGraphCommand(e, command, HIWORD(wParam) == 1);
      return 0;
    }
    case WM_MOUSEMOVE: {
      // A drag wraps the cursor, so a move queued before the wrap would step from the old place: moves take
      // where the cursor is now.
      TraceMouseMessage(window, message, e.dragMode);
      POINT at;
      GetCursorPos(&at);
      ScreenToClient(window, &at);
      DispatchMouse(e, message, wParam, at.x, at.y);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_CAPTURECHANGED:
      TraceMouseMessage(window, message, e.dragMode);
      DispatchMouse(e, message, wParam, x, y);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
      TraceMouseMessage(window, message, e.dragMode);
      if (!e.dragMode) DispatchMouse(e, message, wParam, x, y);
      return 0;
    case WM_SETCURSOR: {
      POINT at;
      GetCursorPos(&at);
      ScreenToClient(window, &at);
      if (DispatchMouse(e, message, 0, at.x, at.y)) return 1;
      if (LOWORD(lParam) != HTCLIENT)
        DefWindowProc(window, message, wParam, lParam);
      else
        SetCursor(LoadAppCursor(IDC_ARROW));
      return 1;
    }
    case WM_TIMER: {
      if (wParam == kMenuGhostTimer) {
        KillTimer(window, kMenuGhostTimer);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        return 0;
      }
      if (wParam == OGLTip::kTimerId) return 0;
      POINT at;
      GetCursorPos(&at);
      ScreenToClient(window, &at);
      DispatchMouse(e, message, wParam, at.x, at.y);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      // The main window clamps the delta to a notch, applies the reversed wheel and sends it back as WM_VIEWWHEEL.
      const HWND main = MainWindowOf(e.scene);
      return main ? SendMessage(main, message, wParam, lParam) : 0;
    }
    case WM_VIEWWHEEL: WheelStep(e, GET_WHEEL_DELTA_WPARAM(wParam), x, y, GetAsyncKeyState(VK_SHIFT) < 0); return 1;
    case WM_SAVEVIEWSTATE: SaveSettings(e, window); return 0;
    case kMsgRefresh:
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      return 0;
    case kMsgFlushGL: return 1;
    case kMsgTipText: {
      // The tooltip under a client point: the mode's key tip in the canvas, the column's help in the list.
      auto& text = *reinterpret_cast<std::string*>(wParam);
      text = GraphTipText(e, x, y);
      return text.empty() ? 0 : 1;
    }
    case WM_VIEWREORIENT: return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

LRESULT GreditWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
    const auto* params = static_cast<const GreditCreate*>(create->lpCreateParams);
    if (!params || !params->scene) return -1;
    auto* holder = new GreditHolder;
    holder->editor = std::make_unique<Gredit>(*params->scene, params->viewIndex);
    Gredit& e = *holder->editor;
    e.hwnd = window;
    LoadSettings(e, window);
    holder->surface = std::make_unique<ViewSurface>(window, true);
    if (holder->surface->IsOpenGL()) {
      holder->surface->MakeCurrent();
      holder->surface->UseColorAsMaterial();
      e.MakeGLResources();
    } else {
      e.MakeIconSheets();
    }
    const RECT client = GetClientRect(window);
    holder->tip = std::make_unique<GLViewTipHolder>(
        window,
        [](HWND view, IPoint at, std::string& text) {
          text.clear();
          return SendMessage(view, kMsgTipText, WPARAM(&text), LPARAM((at.y & 0xFFFF) << 16 | (at.x & 0xFFFF))) != 0;
        },
        holder->surface->Font(), IPoint{client.right - client.left, client.bottom - client.top},
        RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    OGLTip::TTipHandler(holder->tip.get(), window, WM_CREATE, 0, 0);
    SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(holder));
    LayOut(e);
    RestoreTimeZoom(e, window);
    if (e.floating) {
      RaiseFloatingWindow(e.scene, window);
    }
    // A repaint shortly after opening clears what a closing menu may have left over the new window.
    e.killMenuGhosts = PrefBool(Pref::menughost) ? 1 : 0;
    if (e.killMenuGhosts) SetTimer(window, kMenuGhostTimer, kMenuGhostDelayMs);
    return 0;
  }
  GreditHolder* holder = HolderOf(window);
  if (!holder) return DefWindowProc(window, message, wParam, lParam);
  if (message == WM_DESTROY) {
    OGLTip::TTipHandler(holder->tip.get(), window, message, wParam, lParam);
    Gredit& e = *holder->editor;
    VuCache::CloseView(window);
    Db(e.scene).SetScratchValue(ModeScratch(e.viewIndex), e.graff, Address(TRACKER));
    LastSettings& last = LastSettingsOf(e.scene);
    last.valid = true;
    for (int i = 0; i < 12; ++i) last.values[i] = *SettingField(e, i);
    if (e.floating) {
      // The next editor without a placement of its own opens where this one was.
      GetWindowRect(window, &lastFloatingRect);
      RemoveFloatingWindow(e.scene, window);
      openFloating.reset(e.viewIndex);
    }
    SetWindowLongPtr(window, GWLP_USERDATA, 0);
    holder->surface->MakeCurrent();
    delete holder;
    return 0;
  }
  return HandleMessage(*holder, message, wParam, lParam);
}

}  // namespace

void RegisterGreditClass() {
  RegisterViewClass({kGreditClass, GreditWndProc, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC, nullptr, true});
}

namespace {

HWND CreateGreditPane(const PaneRequest& request) {
  RegisterGreditClass();
  GreditCreate params{&request.scene, 0};
  return CreatePaneWindow(request, kGreditClass, &params);
}

void RegisterGraphEditor() {
  RegisterGreditClass();
  RegisterGraphKeyActions();
  RegisterPaneView({PaneKind::GraphEditor}, CreateGreditPane);
  // The menu item is checked while a floating editor is open.
  RegisterCommands(
      {{IDM_LAUNCH_GREDIT, LaunchGredit, {}, [](MrvI& scene) { return HasWindowOfClass(scene, kGreditClass); }}});
}
const Feature kGraphEditorFeature(RegisterGraphEditor);

}  // namespace

Gredit* GreditOf(HWND window) {
  if (!window || GetClassNameStr(window) != kGreditClass) return nullptr;
  GreditHolder* holder = HolderOf(window);
  return holder ? holder->editor.get() : nullptr;
}

HWND CreateGreditWindow(MrvI& scene, int viewIndex, HWND parent, const RECT& rect) {
  RegisterGreditClass();
  GreditCreate params{&scene, viewIndex};
  if (parent) return CreatePaneWindow({scene, PaneKind::GraphEditor, parent, rect}, kGreditClass, &params);
  // A rectangle of CW_USEDEFAULT leaves place and size to the system.
  const bool placed = rect.left != CW_USEDEFAULT;
  return CreateWindowEx(
      0, kGreditClass, "Graph Editor", WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX, rect.left,
      rect.top, placed ? rect.right - rect.left : CW_USEDEFAULT, placed ? rect.bottom - rect.top : CW_USEDEFAULT,
      MainWindowOf(scene), nullptr, nullptr, &params);
}

void LaunchGredit(MrvI& scene) {
  if (PrefBool(Pref::only1Misc) && CloseWindowOfClass(scene, kGreditClass)) return;
  int view = 1;
  while (view < 60 && openFloating.test(view)) ++view;
  openFloating.set(view);

  RECT rect{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
  {
    ViewStateEdit edit;
    VuCache::OpenView(edit, IDM_LAUNCH_GREDIT, view, true, nullptr);
    if (const std::optional<MvRect> placement = edit.GetRect("placement");
        placement && placement->left < placement->right)
      rect = {placement->left, placement->top, placement->right, placement->bottom};
    else if (lastFloatingRect.right != lastFloatingRect.left)
      rect = lastFloatingRect;
  }
  CreateGreditWindow(scene, view, nullptr, rect);
}
