// The window of class "Perspect": panes of the layouts (kinds 13 to 16 and the orthographic 27 to 32), and floating
// windows (17 to 20). Its procedure hands the mouse to the view's tool set, the wheel to the view, commands to the
// view and then to the main window, and paints through the view's surface.

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/log.h"
#include "core/os/assertion.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_value.h"
#include "engine/constraints/cns_draw.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/things/thing.h"
#include "scene/project/project.h"
#include "script/objects/scene_thing.h"
#include "ui/gl/gl_error_log.h"
#include "ui/gl/ogl_tip.h"
#include "ui/gl/view_surface.h"
#include "ui/mesh/geoh_panel.h"
#include "ui/mesh/xyz_panel.h"
#include "ui/perspective/manipulator_panel.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_class.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_menu.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/perspective/perspect_preview.h"
#include "ui/perspective/perspect_tips.h"
#include "ui/perspective/perspect_toolbars.h"
#include "ui/viewports/viewport_edit.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"
#include "ui/window/floating_windows.h"
#include "ui/window/key_map.h"
#include "ui/window/mouse_filter.h"
#include "ui/window/pane_kinds.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/editor.h"
#include "widgets/cursors.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/toolkit_host.h"
#include "widgets/view_class.h"

namespace {

struct PerspectCreateParams {
  MrvI* scene;
  int kind;
};

/// What a window of the class holds: the view and what it paints on.
struct PerspectWindow {
  std::unique_ptr<Perspect> view;
  std::unique_ptr<ViewSurface> surface;
  std::unique_ptr<PopupMenu> menu;
  std::unique_ptr<OGLTip> tip;
};

// Every 200 ms the view looks at the modifier keys, so that the navigation buttons show what a drag would do.
constexpr UINT_PTR kModifierPollTimer = 29;
constexpr UINT kModifierPollMilliseconds = 200;

/// Control (bit 0), Command (bit 1) and Shift (bit 2), while the application has an active window.
int ModifierKeys() {
  if (!GetActiveWindow()) return 0;
  return (GetAsyncKeyState(VK_CONTROL) < 0 ? 1 : 0) | (GetAsyncKeyState(VK_MENU) < 0 ? 2 : 0) |
         (GetAsyncKeyState(VK_SHIFT) < 0 ? 4 : 0);
}

int openFloating = 0;
/// Every view that has a window, in the order they opened.
std::vector<Perspect*> openViews;

PerspectWindow* WindowOf(HWND window) {
  return reinterpret_cast<PerspectWindow*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

ToolButton ButtonOf(UINT message) {
  switch (message) {
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: return ToolButton::Middle;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return ToolButton::Right;
    default: return ToolButton::Left;
  }
}

void ShowMenu(PerspectWindow& holder, const MvPoint& at) {
  Perspect& view = *holder.view;
  if (!view.PrepareMenu()) return;
  POINT screen{int(at.x), int(at.y)};
  ClientToScreen(view.window, &screen);
  holder.menu->Show({int(screen.x), int(screen.y)});
}

/// The rows of the tool table a right press is offered first, before Maya-style navigation.
constexpr std::array<std::string_view, 3> kRightPressFirst{"Leave click-centred mode", "Manipulator panel",
                                                           "Delete link"};

/// After the tools were offered a press: a drag it started takes the mouse, a press that ended or took back the drag
/// leaves it free.
void AfterPress(Perspect& view, bool holdingBefore) {
  if (view.tools.Holding() && !holdingBefore) SetCapture(view.window);
  if (!view.tools.Holding() && !IsMayaDrag(view.drag) && GetCapture() == view.window) ReleaseCapture();
  InvalidateRect(view.window);
}

LRESULT HandleMessage(PerspectWindow& holder, UINT message, WPARAM wParam, LPARAM lParam) {
  Perspect& view = *holder.view;
  const HWND window = view.window;
  // Click emulation may turn a press into a held button, or swallow a release.
  if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK && !FilterMouseMessage(window, message, wParam, lParam))
    return 0;
  const MvPoint at{double(GET_X_LPARAM(lParam)), double(GET_Y_LPARAM(lParam))};
  if ((message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) || message == WM_CAPTURECHANGED)
    TraceMouseMessage(window, message, int(view.drag));
  const bool dragging = view.tools.Holding() || IsMayaDrag(view.drag);
  if (!dragging) OGLTip::TTipHandler(holder.tip.get(), window, message, wParam, lParam);
  // The toolbars float over the picture and take the mouse first.
  if (!dragging && view.toolbars && view.toolbars->set.HandleMessage(message, wParam, lParam)) {
    // A click may have rebuilt the bars or changed what they show.
    view.RefreshToolbarStates();
    return 0;
  }
  FocusOnClick(window, message);
  // The view under the mouse is known before anything takes the move.
  if (message == WM_MOUSEMOVE) Perspect::SetMouseView(&view);
  // Until Maya-style navigation is settled, a left press does nothing but ask.
  if (message == WM_LBUTTONDOWN && PrefInt(Pref::mayaNav) == -1) {
    AskMayaNavigation(view.scene);
    return 0;
  }
  // A right press leaves the click-centred mode, opens the manipulator's panel or deletes a link before Maya-style
  // navigation may take it.
  if (message == WM_RBUTTONDOWN && !dragging) {
    SetFocus(window);
    view.SetupView(view.Frame());
    if (view.tools.PressRows(view, {ToolButton::Right, at, unsigned(wParam)}, kRightPressFirst)) {
      AfterPress(view, false);
      return 0;
    }
  }
  // Then Maya-style navigation, before any tool; a capture that stays with the window is no loss.
  const bool mouse = message >= WM_MOUSEMOVE && message <= WM_MBUTTONUP;
  if ((mouse || (message == WM_CAPTURECHANGED && HWND(lParam) != window)) &&
      view.MayaNavMouse(message, at, unsigned(wParam), view.GetMouseState().command)) {
    if (mouse) InvalidateRect(window);
    return 0;
  }
  switch (message) {
    case WM_SIZE:
      if (wParam == 1) return 0;
      view.SetupView(view.Frame());
      if (view.toolbars) view.toolbars->set.Resize({view.clientWidth, view.clientHeight});
      InvalidateRect(window);
      return 0;
    case WM_PAINT: view.Paint(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE && IsMayaDrag(view.drag)) {
        // As when the capture is lost: the navigation is taken back.
        view.MayaNavMouse(WM_CAPTURECHANGED, at, 0, false);
        if (GetCapture() == window) ReleaseCapture();
        return 0;
      }
      if (wParam == VK_ESCAPE && view.tools.Holding()) {
        view.tools.Cancel(view);
        if (GetCapture() == window) ReleaseCapture();
        view.Redraw();
        return 0;
      }
      if (view.tools.Key(view, int(wParam))) return 0;
      return MainWindowOf(view.scene) ? SendMessage(MainWindowOf(view.scene), message, wParam, lParam) : 0;
    case WM_COMMAND: {
      bool handled;
      {
        const UIEventScope reported(int(wParam), window);
        handled = view.OnCommand(LOWORD(wParam), HIWORD(wParam));
      }
      // Every id the view is sent is in its tables or ranges, and the main window's own go on through them; any
      // other is a fault of the sender, reported and not passed on.
      if (!handled) LogErrorf("The perspective view has no command %d", int(LOWORD(wParam)));
      return 0;
    }
    case WM_INITMENU:
      // A menu of the view opens: the main window brings the states of its menu's items up to date.
      if (const HWND main = MainWindowOf(view.scene)) SendMessage(main, message, WPARAM(GetMenu(main)), lParam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      SetFocus(window);
      // The tools pick, some from their const test of whether they take the press.
      view.RefindLockedObject();
      view.SetupView(view.Frame());
      const bool holding = view.tools.Holding();
      view.tools.Press(view, {ButtonOf(message), at, unsigned(wParam)});
      AfterPress(view, holding);
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      view.SetupView(view.Frame());
      view.tools.DoubleClick(view, {ToolButton::Left, at, unsigned(wParam)});
      return 0;
    case WM_MOUSEMOVE:
      Perspect::SetMouseView(&view);
      view.tools.Move(view, {ToolButton::Left, at, unsigned(wParam)});
      view.ShowPointerStatus(at);
      return 0;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
      if (view.tools.Release(view, {ButtonOf(message), at, unsigned(wParam)}) && !view.tools.Holding() &&
          GetCapture() == window)
        ReleaseCapture();
      InvalidateRect(window);
      return 0;
    case WM_CAPTURECHANGED:
      if (view.tools.Holding() && HWND(lParam) != window) {
        view.tools.Cancel(view);
        view.Redraw();
      }
      return 0;
    case WM_TIMER:
      if (wParam == kMenuGhostTimer) {
        KillTimer(window, kMenuGhostTimer);
        view.Redraw();
        return 0;
      }
      if (wParam == kModifierPollTimer) {
        const int keys = ModifierKeys();
        if (keys != view.modifierKeys) {
          view.modifierKeys = keys;
          if (!view.IsLocked()) {
            view.RefreshToolbarStates();
            view.Redraw();
          }
        }
        return 0;
      }
      if (wParam == kBrushOutlineTimer) {
        KillTimer(window, kBrushOutlineTimer);
        // A stroke keeps its outline; it goes at the release.
        if (!view.tools.Holding()) view.brushOutline.reset();
        Windows(view.scene).RedrawAll();
      }
      view.tools.Timer(view, int(wParam));
      return 0;
    case WM_MOUSEWHEEL: {
      // The main window sends the wheel on to the view under the pointer.
      if (const HWND main = MainWindowOf(view.scene)) return SendMessage(main, message, wParam, lParam), 0;
      POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(window, &point);
      int delta = std::clamp(int(GET_WHEEL_DELTA_WPARAM(wParam)), -120, 120);
      if (PrefBool(Pref::reverseWheel)) delta = -delta;
      view.OnMouseWheel(delta, {double(point.x), double(point.y)}, (LOWORD(wParam) & MK_CONTROL) != 0,
                        (LOWORD(wParam) & MK_SHIFT) != 0);
      return 0;
    }
    case WM_VIEWWHEEL:
      view.OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam), at, (LOWORD(wParam) & MK_CONTROL) != 0,
                        (LOWORD(wParam) & MK_SHIFT) != 0);
      return 1;
    case WM_SETCURSOR:
      if (LOWORD(lParam) != HTCLIENT) return DefWindowProc(window, message, wParam, lParam);
      // A drag keeps the cursor its press put up, or the one it found; without one the creation mode shows the wand.
      if (view.drag == PerspectDrag::None && !view.tools.Holding())
        SetCursor(LoadAppCursor(view.InMode("Create mesh object") ? kCursorWand : IDC_ARROW));
      return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      if (VuCache::SaveViewState(edit, window)) {
        view.SaveViewState(edit);
        if (view.toolbars && edit.Entry()) view.toolbars->set.SaveSettings(*edit.Entry());
      }
      return 0;
    }
    case WM_RESTOREVIEWSTATE: {
      ViewStateEdit edit;
      if (VuCache::UpdateViewState(edit, window)) {
        view.LoadViewState(edit);
        // The entry's bars come back with it: which are shown and where they stand.
        if (view.toolbars && edit.Entry()) {
          view.toolbars->set.RestoreSettings(*edit.Entry());
          view.toolbars->set.Resize({view.clientWidth, view.clientHeight});
        }
      }
      // A mode left behind let go of its tool, and with it the mouse.
      if (!view.tools.Holding() && !IsMayaDrag(view.drag) && GetCapture() == window) ReleaseCapture();
      InvalidateRect(window);
      return 0;
    }
    case WM_PREPAREVIEWMENU:
    case WM_GETVIEWMENU: return LRESULT(view.PrepareMenu());
    case kMsgRefresh:
      // The docked panes are redrawn by the redraw of all views that sends this; a floating view redraws itself.
      if (view.floating) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      return 0;
    case kMsgDropMeshGL: holder.surface->DropMeshBuffers(int(wParam)); return 1;
    case kMsgFlushGL:
      // The meshes' buffers are made again from the cache on the next paint.
      holder.surface->DropMeshBuffers();
      return 1;
    case WM_VIEWREORIENT: return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

LRESULT PerspectWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
    const auto* params = static_cast<const PerspectCreateParams*>(create->lpCreateParams);
    if (!params || !params->scene) return -1;
    auto* holder = new PerspectWindow;
    holder->view = std::make_unique<Perspect>(window, *params->scene, params->kind);
    holder->surface = std::make_unique<ViewSurface>(window, true);
    // An error left after a paint is reported at this check's place.
    holder->surface->SetPaintCheck([] { CheckGLError(); });
    PerspectWindow* raw = holder;
    holder->view->openMenu = [raw](const MvPoint& at) { ShowMenu(*raw, at); };
    holder->view->measureText = [raw](std::string_view text) { return raw->surface->MeasureText(text); };
    openViews.push_back(holder->view.get());
    holder->view->SetupView(holder->view->Frame());
    holder->view->BuildToolbars(*holder->surface);
    Perspect* view = holder->view.get();
    // A view opened while the 3-D panel's Create is latched creates like the others.
    if (UiState(view->scene).create_msh_mode) view->ToggleTempCreateMode();
    holder->tip = std::make_unique<PerttipHolder>(*view);
    OGLTip::TTipHandler(holder->tip.get(), window, WM_CREATE, 0, 0);
    SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(holder));
    holder->view->SetupView(holder->view->Frame());
    // On the scene's list of floating windows, which modal work disables and the main window closes with it.
    if (holder->view->floating) RaiseFloatingWindow(holder->view->scene, window);
    SetTimer(window, kModifierPollTimer, kModifierPollMilliseconds);
    return holder->view->PerspectProc(message, wParam, lParam);
  }
  PerspectWindow* holder = WindowOf(window);
  if (!holder) return DefWindowProc(window, message, wParam, lParam);
  return holder->view->PerspectProc(message, wParam, lParam);
}

}  // namespace

LRESULT Perspect::PerspectProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The window's procedure has made the view and what it paints on by the time WM_CREATE comes here.
  PerspectWindow* holder = WindowOf(window);
  if (message == WM_CREATE || !holder) return 0;
  if (message == WM_DESTROY) {
    const HWND closing = window;
    OGLTip::TTipHandler(holder->tip.get(), closing, message, wParam, lParam);
    KillTimer(closing, kModifierPollTimer);
    VuCache::CloseView(closing);
    ReleaseGL();
    if (floating) {
      openFloating = openFloating < 2 ? 0 : openFloating - 1;
      RemoveFloatingWindow(scene, closing);
    }
    std::erase(openViews, this);
    // The panel's buttons act on the view that opened it, and it goes with the view.
    delete std::exchange(manipulatorPanel, nullptr);
    SetWindowLongPtr(closing, GWLP_USERDATA, 0);
    // The view goes with its window; nothing of it is touched after this.
    delete holder;
    return 0;
  }
  return HandleMessage(*holder, message, wParam, lParam);
}

Perspect::MouseState Perspect::GetMouseState() const {
  MouseState state;
  state.command = GetAsyncKeyState(VK_MENU) < 0;
  POINT point{};
  if (window && GetCursorPos(&point) && ScreenToClient(window, &point)) state.at = {double(point.x), double(point.y)};
  return state;
}

void Perspect::Paint() {
  PerspectWindow* holder = WindowOf(window);
  // After ReleaseGL there is nothing to paint with.
  MV_ASSERT(holder && holder->surface);
  // Cleared transparent: the window shows its picture opaque, and a picture read back keeps only what was drawn.
  holder->surface->Paint(
      UiColor::PerspBackground, [this](ViewCanvas& canvas) { Render(canvas); }, 0);
}

void Perspect::MakeCurrentGL() {
  if (PerspectWindow* holder = window ? WindowOf(window) : nullptr; holder && holder->surface)
    holder->surface->MakeCurrent();
}

void Perspect::ReleaseGL() {
  PerspectWindow* holder = WindowOf(window);
  if (!holder || !holder->surface) return;
  holder->surface->MakeCurrent();
  holder->surface->DropMeshBuffers();
  // The bars' places went into the view state as the window closed; they and the tips draw with the surface's font.
  toolbars.reset();
  // Errors left from before are reported as they stand, apart from those of ending the shadow maps.
  CheckGLError();
  holder->surface->EndShadowMaps();
  CheckGLError("EndShadowOGL");
  holder->tip.reset();
  holder->surface.reset();
}

int Perspect::GridModeMenuId(GridMode mode) const {
  const PerspectWindow* holder = window ? WindowOf(window) : nullptr;
  if (!holder || !holder->menu || int(mode) < 0 || int(mode) >= kGridModeCount) return 0;
  return GridModeCommand(mode);
}

void RegisterPerspectClass() {
  RegisterViewClass({kPerspectClass, PerspectWndProc, CS_DBLCLKS | CS_OWNDC, nullptr, true});
}

namespace {

int KindOfPane(PaneKind kind) { return int(kind); }

}  // namespace

int RenderPreviewMovie(MrvI& scene, int object, bool openWhenDone) {
  if (object < 0 || object >= Db(scene).Count(OBJECT)) return 0;
  // The movie goes to the file that the object's shot names, which an AI client may have set.
  if (const int shot = Db(scene).GetOr(-1, OBJECT, object, OBJ_SHOT);
      shot >= 0 && RefusedAiOutput(scene, Db(scene).GetS(SHOT, shot, SHOT_PREVIEW_FILE), "preview movies"))
    return 0;
  Perspect* through = nullptr;
  for (const bool floating : {false, true})
    for (Perspect* view : openViews)
      if (!through && &view->scene == &scene && view->floating == floating) through = view;
  std::unique_ptr<Perspect> own;
  if (!through) {
    // Without a view the preview is drawn in an OpenGL context of its own.
    std::string renderer, version;
    if (!DescribeOffscreenGL(renderer, version)) {
      LogError("ERROR: A perspective view must be open to render a preview movie on this system.");
      return 0;
    }
    std::fprintf(stderr, "Hidden OpenGL context: %s, version %s\n", renderer.c_str(), version.c_str());
    own = std::make_unique<Perspect>(nullptr, scene, kPerspectPaneA);
    own->LockView(object);
    through = own.get();
  }
  return through->PreviewMovie(&object, true, openWhenDone) ? 1 : 0;
}

std::vector<Perspect*> OpenPerspectViews(const MrvI& scene) {
  std::vector<Perspect*> views;
  for (const bool floating : {false, true})
    for (Perspect* view : openViews)
      if (&view->scene == &scene && view->floating == floating) views.push_back(view);
  return views;
}

bool Perspect::LeaveClickCentredMode() {
  InterfaceState& state = UiState(scene);
  if (!state.click_centered_rotation ||
      (display.handles != ManipulatorMode::Rotation && display.handles != ManipulatorMode::Scale))
    return false;
  state.click_centered_rotation = 0;
  manipulator.hoverRay.reset();
  manipulator.hoverOnSelection = false;
  UpdatePerspectiveToolbars(scene);
  Windows(scene).RedrawAll();
  return true;
}

void UpdatePerspectiveToolbars(MrvI& scene) {
  // The buttons ask the view how they stand whenever they are drawn.
  for (Perspect* view : OpenPerspectViews(scene)) {
    if (view->manipulatorPanel) view->manipulatorPanel->SyncCheckBoxes();
    view->RefreshToolbarStates();
    if (view->window) RedrawWindow(view->window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
}

namespace {

/// The view's once-only set-up at start-up: its key actions, window class and panes.
void PerspectStaticInit() {
  RegisterPerspectKeyActions();
  RegisterPerspectPopups();
  RegisterPerspectClass();
  RegisterPaneView({PaneKind::Perspective, PaneKind::PerspectiveB, PaneKind::PerspectiveC, PaneKind::PerspectiveD,
                    PaneKind::PerspectiveTop, PaneKind::PerspectiveBottom, PaneKind::PerspectiveLeft,
                    PaneKind::PerspectiveRight, PaneKind::PerspectiveFront, PaneKind::PerspectiveBack},
                   [](const PaneRequest& request) {
                     return CreatePerspectPane(request.scene, KindOfPane(request.kind), request.parent, request.rect);
                   });
  RegisterCommands(
      {{IDM_LAUNCH_PERSP, OpenFloatingPerspective},
       {IDM_EDIT_PIVOTS, ToggleEditPivots, {}, [](MrvI& scene) { return UiState(scene).edit_pivots != 0; }}});
  // Choosing what to create puts the scene's open views into the creation mode.
  RegisterCreationCommands([](MrvI& scene) {
    for (Perspect* view : openViews)
      if (&view->scene == &scene) view->SetMode({"Create mesh object", 0});
  });
  SceneAppCalls().renderPreview = RenderPreviewMovie;
  // The 3-D panel's Create latches the creation mode: the views that are not in the middle of a drag follow it. A
  // view busy with a drag keeps its mode, which would otherwise be handed a drag that another mode began.
  OnCreateModeChanged([](MrvI& scene) {
    for (Perspect* view : OpenPerspectViews(scene))
      if (view->window && view->drag == PerspectDrag::None)
        SendMessage(view->window, WM_COMMAND, MAKEWPARAM(IDM_PERSP_TEMPCREATEMODE, 0), 0);
  });
  // The GeoH panel's toolbar buttons show or hide that bar in every view; a bar that goes leaves its mouse modes too.
  // The shipped toolbar file names the bars "Pins", "GeoH Brush" and "Mesh Brush".
  OnPerspectToolbarToggle([](MrvI& scene, std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kShipped[] = {
        {"Pinning", "Pins"}, {"GeoHTrack", "GeoH Brush"}, {"Smudge-Relax", "Mesh Brush"}};
    std::string_view shipped = name;
    for (const auto& [asked, bar] : kShipped)
      if (asked == name) shipped = bar;
    for (Perspect* view : OpenPerspectViews(scene)) {
      if (!view->window || !view->toolbars) continue;
      std::vector<MovableToolbar>& bars = view->toolbars->set.bars;
      auto found = std::ranges::find(bars, name, &MovableToolbar::name);
      if (found == bars.end()) found = std::ranges::find(bars, shipped, &MovableToolbar::name);
      if (found == bars.end()) continue;
      const bool wasShown = found->visible;
      view->toolbars->set.HandleCommand(kFirstToolbarCommand + int(found - bars.begin()));
      view->RefreshToolbarStates();
      if (wasShown) PostMessage(view->window, WM_COMMAND, MAKEWPARAM(IDM_PERSP_NAVIG, 0), 0);
    }
    Windows(scene).RedrawAll();
  });
}
const Feature kPerspectiveFeature(PerspectStaticInit);

}  // namespace

Perspect* Perspect::Of(HWND window) {
  if (!window || GetClassNameStr(window) != kPerspectClass) return nullptr;
  PerspectWindow* holder = WindowOf(window);
  return holder ? holder->view.get() : nullptr;
}

HWND CreatePerspectPane(MrvI& scene, int kind, HWND parent, const RECT& rect) {
  RegisterPerspectClass();
  PerspectCreateParams params{&scene, kind};
  if (!parent)
    return CreateWindowEx(0, kPerspectClass, "Perspective Window", WS_POPUP | WS_VISIBLE, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, &params);
  return CreatePaneWindow({scene, PaneKind(kind), parent, rect}, kPerspectClass, &params);
}

void OpenFloatingPerspective(MrvI& scene) {
  // With one floating view at most, the command closes the open one instead.
  if (PrefBool(Pref::only1CamPer) && CloseWindowOfClass(scene, kPerspectClass)) return;
  RegisterPerspectClass();
  const int kind = openFloating < 3 ? kFirstFloatingPerspect + openFloating : kLastFloatingPerspect;
  ++openFloating;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = CW_USEDEFAULT;
  {
    ViewStateEdit edit;
    VuCache::OpenView(edit, kPerspectMenuId, PerspectInstanceOfKind(kind), true, nullptr);
    // The stored edges may be fractional (scaled by the display's dpi): the test and the size are worked out on them
    // as stored, and each of the four numbers rounded after.
    if (const WFValue* placement = edit.Find("placement", WFVT_rect)) {
      const std::span<const double> edge = placement->Components();
      if (edge.size() == 4 && edge[0] < edge[2]) {
        x = RoundPresetNumber(edge[0]), y = RoundPresetNumber(edge[1]);
        width = RoundPresetNumber(edge[2] - edge[0]), height = RoundPresetNumber(edge[3] - edge[1]);
      }
    }
  }
  PerspectCreateParams params{&scene, kind};
  CreateWindowEx(0, kPerspectClass, "Perspective Window",
                 WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX, x, y, width, height,
                 MainWindowOf(scene), nullptr, nullptr, &params);
}

HMENU Perspect::PrepareMenu() {
  PerspectWindow* holder = WindowOf(window);
  if (!holder) return nullptr;
  if (!holder->menu) holder->menu = std::make_unique<PopupMenu>(window, MenuItems{});
  holder->menu->SetItems(PerspectMenu(*this));
  // The keys that the keyboard map gives the view's commands, beside them.
  UpdateMenuShortcuts(holder->menu->Handle(), kKeysPerspective);
  return holder->menu->Handle();
}
