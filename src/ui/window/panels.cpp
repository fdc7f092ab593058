// Where the control panels live: one host docked in the main window, or floating carriers.
//
// A panel can replace itself from inside one of its own handlers (AUTO and Solve change the room). Hosts that go are
// therefore hidden and taken out of the bookkeeping at once, and destroyed only once that handler has returned.

#include "ui/window/panels.h"

#include "widgets/toolkit_host.h"

#include <array>
#include <utility>

#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "scene/db/open_edit.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_client.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/room_tabs.h"
#include "ui/window/rooms.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/spinner.h"
#include "widgets/panels/host_panel.h"
#include "widgets/toolkit_host.h"

namespace {

constexpr int kCarrierMenuId = 40079;  // the view-state kind of floating carriers
constexpr int kModalPanelLevel = 8;

constexpr const char* kPanelTitles[PANEL_COUNT] = {
    "Tracker",
    "Lifetimes",
    "Coordinates",
    "Lens",
    "Solver",
    "3-D Object",
    "Lights",
    "Features",
    "Roto",
    "Summary",
    "Flex",
    "Phase",
    "Planar",
    "Planar Options",
    "GeoHTrack",
    "Hierarchy",
    "Geometry Constraints",
};

std::array<PanelFactory, PANEL_COUNT>& Factories() {
  static std::array<PanelFactory, PANEL_COUNT> factories;
  return factories;
}

bool ValidKind(int kind) { return kind >= 0 && kind < PANEL_COUNT; }

/// A floating host: a top-level window whose wheel goes to the main window.
class Carrier : public HostPanel, public SceneClient {
 public:
  explicit Carrier(MrvI& scene, HWND owner) : HostPanel("HostPanel", nullptr, 0, owner) { SetScene(&scene); }
  ~Carrier() override { VuCache::CloseViewWithValues(window); }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_MOUSEWHEEL && scene_ && MainWindowOf(*scene_)) {
      SendMessage(MainWindowOf(*scene_), message, wParam, lParam);
      return 0;
    }
    return HostPanel::WindowProc(message, wParam, lParam);
  }
  void PaintEvent() override { Widget::PaintEvent(); }

  int primary = -1;
};

HostPanel* HostPanelOf(HWND panel) { return panel ? Widget::Find<HostPanel>(GetParent(panel)) : nullptr; }

bool IsDocked(const HostPanel* host) { return host && (GetWindowLong(host->window, GWL_STYLE) & WS_CHILD); }

/// Forgets the host's panels now and destroys it once the running handler has returned.
void RetireHost(MrvI& scene, HostPanel* host) {
  if (!host) return;
  MainWindowState& state = WindowState(scene);
  for (int kind = 0; kind < PANEL_COUNT; ++kind) {
    HWND& panel = state.panelWindows[size_t(kind)];
    if (panel && GetParent(panel) == host->window) {
      if (state.panelWindow == panel) state.panelWindow = nullptr;
      panel = nullptr;
    }
  }
  DestroyWindowSafely(host->window);
}

/// Forgets the host's panels and takes them out of it, to be destroyed once the running handler has returned; the
/// host stays.
void EmptyHost(MrvI& scene, HostPanel& host) {
  MainWindowState& state = WindowState(scene);
  for (int kind = 0; kind < PANEL_COUNT; ++kind) {
    HWND& panel = state.panelWindows[size_t(kind)];
    if (panel && GetParent(panel) == host.window) {
      if (state.panelWindow == panel) state.panelWindow = nullptr;
      DestroyWindowSafely(std::exchange(panel, nullptr));
    }
  }
  host.ClearItems();
  host.ChildResized();
}

/// Takes one panel out of its host, which goes too when the panel was its first.
void RetirePanel(MrvI& scene, int kind) {
  MainWindowState& state = WindowState(scene);
  const HWND panel = state.panelWindows[size_t(kind)];
  HostPanel* host = HostPanelOf(panel);
  if (!host) return;
  if (!host->items.empty() && host->items.front()->window == panel) return RetireHost(scene, host);
  if (state.panelWindow == panel) state.panelWindow = nullptr;
  state.panelWindows[size_t(kind)] = nullptr;
  DestroyWindowSafely(panel);
  host->ChildResized();
}

void RetireFloatingHosts(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  for (int kind = 0; kind < PANEL_COUNT; ++kind) {
    HostPanel* host = HostPanelOf(state.panelWindows[size_t(kind)]);
    if (host && !IsDocked(host)) RetireHost(scene, host);
  }
}

void MakeCurrent(MrvI& scene, int kind) {
  MainWindowState& state = WindowState(scene);
  UiState(scene).primaryPanel = kind;
  state.panelWindow = state.panelWindows[size_t(kind)];
  state.camMouseOverlay.reset();
  if (state.panelWindow) SendMessage(state.panelWindow, kMsgPanelActivated);
}

/// Only with floating panels. 16 when no panel is open, and then nothing changes.
int PickCurrentPanel(MrvI& scene) {
  if (UiState(scene).float_panel != FLOAT_MANY) AssertFailed("float_panel == FLOAT_MANY");
  MainWindowState& state = WindowState(scene);
  int lowest = -1;
  for (int kind = 0; kind < PANEL_COUNT && lowest < 0; ++kind)
    if (state.panelWindows[size_t(kind)]) lowest = kind;
  if (lowest < 0) return 16;
  if (ValidKind(UiState(scene).primaryPanel) && state.panelWindows[size_t(UiState(scene).primaryPanel)]) return lowest;
  MakeCurrent(scene, lowest);
  return lowest;
}

POINT CarrierPosition(MrvI& scene, int primary, int secondary) {
  const POINT remembered = WindowState(scene).panelPositions[size_t(primary)];
  if (remembered.x != 0 || remembered.y != 0) return remembered;
  ViewStateEdit edit;
  VuCache::OpenView(edit, kCarrierMenuId, -1, true, nullptr);
  edit.SetInt("PrimaryPanel", primary);
  edit.SetInt("SecondaryPanel", secondary);
  if (const auto placement = edit.GetRect("placement"); placement && placement->right > placement->left)
    return {placement->left, placement->top};
  return {100, 100};
}

Carrier* MakeCarrier(MrvI& scene, int primary, int secondary) {
  const POINT at = CarrierPosition(scene, primary, secondary);
  auto* carrier = new Carrier(scene, MainWindowOf(scene));
  carrier->primary = primary;
  carrier->SetGeometry({200, 200}, {at.x, at.y});
  ViewStateEdit edit;
  VuCache::OpenView(edit, kCarrierMenuId, -1, true, carrier->window);
  RaiseToModalLevel(carrier->window);
  (void)kModalPanelLevel;
  MrvI* const target = &scene;
  const HWND window = carrier->window;
  Connect(carrier, &Widget::Destroyed, [target, primary, window] {
    RECT frame{};
    if (GetWindowRect(window, &frame)) WindowState(*target).panelPositions[size_t(primary)] = {frame.left, frame.top};
  });
  Connect(carrier, &Widget::Closed, [target] {
    MainWindowState& state = WindowState(*target);
    if (state.playState == PlayState::Playing) {
      state.playState = PlayState::StopRequested;
      return;
    }
    if (UiState(*target).float_panel == FLOAT_ONE) {
      PostMessage(MainWindowOf(*target), WM_COMMAND, IDM_WINDOW_FLTNONE);
    } else if (UiState(*target).float_panel == FLOAT_MANY) {
      // The pick runs once the carrier and its panels are gone: run inside this handler, it would still count the
      // closing panel as open and keep it current, and its going would then leave no panel current at all. Run
      // after, it makes the lowest panel left open current, which is what the pick is for.
      PostToMainThread([target] {
        if (UiState(*target).float_panel == FLOAT_MANY) PickCurrentPanel(*target);
        RebuildRoomTabs(*target);
      });
    } else {
      PostToMainThread([target] { RebuildRoomTabs(*target); });
    }
  });
  Connect(carrier, &Widget::Activated, [target, primary] {
    if (UiState(*target).float_panel != FLOAT_MANY || !WindowState(*target).panelWindows[size_t(primary)]) return;
    MakeCurrent(*target, primary);
    RebuildRoomTabs(*target);
    Windows(*target).RedrawAll();
  });
  return carrier;
}

/// Makes the panel of a kind inside the host and adds it there.
HWND CreatePanel(MrvI& scene, HostPanel& host, int kind, int flags) {
  const HWND panel = Factories()[size_t(kind)](scene, host.window);
  if (!panel) return nullptr;
  Widget* widget = Widget::Find(panel);
  if (!widget) widget = Widget::FromWindow(panel);
  host.AddWidget(widget, flags);
  MrvI* const target = &scene;
  Connect(widget, &Widget::Destroyed, [target, kind, panel] {
    // Nothing to destroy for tips: each control carries its own, and they go with the controls.
    // The command port's clients hear of a panel closing as of a dialog closing.
    if (const auto& report = TheToolkitHost().uiEvent) report(kind, panel, UIEventType::DialogClosed, {});
    MainWindowState& state = WindowState(*target);
    if (state.panelWindow == panel) state.panelWindow = nullptr;
    if (state.panelWindows[size_t(kind)] == panel) state.panelWindows[size_t(kind)] = nullptr;
  });
  WindowState(scene).panelWindows[size_t(kind)] = panel;
  return panel;
}

void RefreshAfterPanelChange(MrvI& scene) {
  MainWindowState& state = WindowState(scene);
  Focus(scene).SetFrame(Focus(scene).CurrentFrame());
  LayoutMainWindow(scene);
  if (state.contentWindow)
    RedrawWindow(state.contentWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  RebuildRoomTabs(scene);
}

}  // namespace

void RegisterPanel(int kind, PanelFactory create) {
  if (ValidKind(kind)) Factories()[size_t(kind)] = std::move(create);
}

bool IsPanelAvailable(int kind) { return ValidKind(kind) && Factories()[size_t(kind)]; }

const char* PanelTitle(int kind) { return ValidKind(kind) ? kPanelTitles[kind] : ""; }

void SetPanel(MrvI& scene, int primary, int secondary) {
  InterfaceState& uiState = UiState(scene);
  // The tools of the panel that goes end what they have in hand.
  CloseOpenEdit(Db(scene));
  if (primary < 0) return ClearPanels(scene);
  // A kind nobody has built, or one out of range, changes nothing.
  if (!IsPanelAvailable(primary) || !MainWindowOf(scene)) return;
  MainWindowState& state = WindowState(scene);
  const bool many = uiState.float_panel == FLOAT_MANY;
  const bool alone = secondary == kPanelAlone;

  if (many || alone) {
    if (state.panelWindows[size_t(primary)]) RetirePanel(scene, primary);
  } else {
    RetireFloatingHosts(scene);
  }

  HostPanel* host = nullptr;
  if (alone && !many) {
    host = MakeCarrier(scene, primary, secondary);
  } else {
    HostPanel* docked = nullptr;
    for (int kind = 0; kind < PANEL_COUNT; ++kind) {
      HostPanel* holder = HostPanelOf(state.panelWindows[size_t(kind)]);
      if (IsDocked(holder)) docked = holder;
    }
    if (uiState.float_panel == FLOAT_NONE) {
      // The docked host stays, with the place the layout gave it; only its panels go.
      if (docked) {
        EmptyHost(scene, *docked);
        host = docked;
      } else {
        host = new HostPanel("HostPanel", MainWindowOf(scene));
      }
    } else {
      if (docked) RetireHost(scene, docked);
      host = MakeCarrier(scene, primary, secondary);
    }
  }
  if (!(alone && !many)) state.camMouseOverlay.reset();

  const bool floating = !IsDocked(host);
  const bool fills = primary == PANEL_GEOH || primary == PANEL_HIERARCHY;
  host->scrollable = !fills;
  if (floating) SetWindowText(host->window, PanelTitle(primary));
  const int flags = floating ? HostPanel::kGrowWidth | HostPanel::kGrowHeight : HostPanel::kGrowWidth;
  const HWND panel = CreatePanel(scene, *host, primary, flags);
  if (!(alone && !many) && panel) {
    state.panelWindow = panel;
    uiState.primaryPanel = primary;
  }
  if (secondary < 0 || secondary == primary || many || !PrefBool(Pref::secondPan) || !IsPanelAvailable(secondary)) {
    uiState.secondaryPanel = -1;
  } else if (CreatePanel(scene, *host, secondary, flags | (fills ? HostPanel::kFill : 0))) {
    uiState.secondaryPanel = secondary;
  } else {
    uiState.secondaryPanel = -1;
  }
  if (floating) {
    const RECT client = GetClientRect(host->window);
    const IPoint size{client.right - client.left, client.bottom - client.top};
    host->minSize = host->maxSize = size;
    host->ChangeStyle(WS_THICKFRAME, WS_BORDER);
    host->Resize(size);
  }
  host->SetVisible(true);
  if (ViewStateEdit edit; VuCache::UpdateViewState(edit, host->window)) {
    edit.SetInt("PrimaryPanel", primary);
    edit.SetInt("SecondaryPanel", secondary);
  }
  RefreshAfterPanelChange(scene);
}

void ClearPanels(MrvI& scene) {
  CloseOpenEdit(Db(scene));
  MainWindowState& state = WindowState(scene);
  state.panelWindow = nullptr;
  for (int kind = 0; kind < PANEL_COUNT; ++kind) RetireHost(scene, HostPanelOf(state.panelWindows[size_t(kind)]));
  LayoutMainWindow(scene);
  RebuildRoomTabs(scene);
  if (state.contentWindow)
    RedrawWindow(state.contentWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void SetFloatMode(MrvI& scene, int mode) {
  if (mode != FLOAT_MANY) RetireFloatingHosts(scene);
  UiState(scene).float_panel = mode;
  SetPanel(scene, UiState(scene).primaryPanel, UiState(scene).secondaryPanel);
  LayoutMainWindow(scene);
  if (const HWND content = WindowState(scene).contentWindow)
    RedrawWindow(content, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void ClosePanel(MrvI& scene, int kind) {
  if (ValidKind(kind)) RetirePanel(scene, kind);
}

void ChoosePanel(MrvI& scene, int kind) {
  MainWindowState& state = WindowState(scene);
  if (UiState(scene).float_panel == FLOAT_MANY) {
    if (ValidKind(kind) && state.panelWindows[size_t(kind)]) {
      RetireHost(scene, HostPanelOf(state.panelWindows[size_t(kind)]));
      PickCurrentPanel(scene);
    } else {
      SetPanel(scene, kind, -1);
    }
  } else if (RoomManager(&scene).FindRoomByPanel(kind) < 0) {
    // A panel that no room shows, such as the flex panel, takes the panel area of the room that is up: there is no
    // room to enter, and its control and menu item stand enabled while the panel can open, so entering none would
    // answer a click that the interface offers with nothing at all.
    SetPanel(scene, kind, -1);
  } else {
    RoomManager::ChangeRoomById(scene, kind, false);
  }
  RebuildRoomTabs(scene);
}

void PanelSpinnerNotify(MrvI& scene, HWND panel, WPARAM notification) {
  // One drag at a time: the spinner whose drag opened the transaction.
  static struct {
    HWND panel = nullptr;
    int control = 0;
  } dragging;
  const int control = LOWORD(notification);
  const bool ours = dragging.panel == panel && dragging.control == control;
  if (notification & kSpinStart) {
    if (!dragging.panel) {
      dragging = {panel, control};
      Db(scene).Begin();
    }
  } else if (notification & kSpinCommit) {
    if (ours) {
      Db(scene).Accept("");
      dragging = {};
    }
  } else if (notification & kSpinCancel) {
    if (ours) {
      Db(scene).Cancel();
      dragging = {};
    }
    SendMessage(panel, kMsgRefresh);
  }
  Windows(scene).RedrawAll();
}
