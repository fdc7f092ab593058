// The main window's view area: the panes of the current viewport layout, each a view of a registered kind
// (pane_kinds.h), or the start screen.
//
// Layouts are the "Viewport Layouts" of the scene's complete preset: one "ViewLayout" preset a layout, holding one
// octet value a pane, named by the pane's kind, whose first four numbers are the pane's corners as fractions of the
// area (left, top, right, bottom).

#include "ui/window/pane_area.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/os/assertion.h"
#include "core/prefs/preset_store.h"
#include "scene/items/interface_state.h"
#include "ui/window/commands.h"
#include "ui/window/factory_layouts.h"
#include "ui/window/main_window.h"
#include "ui/window/start_screen.h"
#include "ui/window/window_hooks.h"
#include "widgets/paint/painter.h"

namespace {

constexpr char kLayoutsName[] = "Viewport Layouts", kLayoutType[] = "ViewLayout", kSplashLayout[] = "Splash";

// Creates the list only when asked to and when this thread holds the store; otherwise it merely
// looks it up. Even a call that asks for creation can therefore return null, and Rebuild opens its
// transaction before making one.
WFPreset* LayoutList(bool noCreate = true) {
  WFPresetStore& store = PresetStore();
  if (!noCreate && !store.IsHeldByThisThread()) noCreate = true;
  return store.FindChildOfType(store.Current(WFSRC_SCENE, noCreate), kLayoutsName, kLayoutsName, noCreate);
}

// Halves go to the even pixel, as the layout manager places them.
int Nearest(double value) { return int(std::nearbyint(value)); }

}  // namespace

PaneArea::PaneArea(MrvI& scene, HWND parent, const RECT& rect) : Widget(static_cast<const char*>(nullptr), parent) {
  SetScene(&scene);
  SetGeometry({rect.right - rect.left, rect.bottom - rect.top}, {rect.left, rect.top});
}

PaneArea* PaneArea::Of(MrvI& scene) { return Widget::Find<PaneArea>(WindowState(scene).contentWindow); }

void PaneArea::Rebuild() {
  // std::exchange empties the handle before DestroyWindow runs, so a layout pass set off by the
  // destruction no longer finds the window in its pane.
  for (Pane& pane : panes_)
    if (pane.window) DestroyWindow(std::exchange(pane.window, nullptr));
  panes_.clear();
  WFPreset* layouts = LayoutList();
  if (!layouts || layouts->ChildCount() == 0) {
    // A scene without layouts shows the start screen, whatever layout was asked for.
    PresetTransaction transaction;
    WFPreset* list = LayoutList(false);
    if (!list) AssertFailed("vlb.Holder()");
    // The first four numbers are the corners and the last four the home position; both cover the
    // whole area.
    constexpr double kWholeArea[] = {0, 0, 1, 1, 0, 0, 1, 1};
    list->NewChild(kSplashLayout, kLayoutType).AddValue(WFValue::FromComponents("splash", WFVT_octet, kWholeArea));
    transaction.Accept("Reset splash layout");
    // The lookup by name below then finds the layout just added.
    UiState(ShownScene()).current_view_name = kSplashLayout;
    layouts = LayoutList();
  }
  const WFPreset* chosen = nullptr;
  if (layouts) {
    // A name that isn't in the list falls back to the first layout, and the stored name stays as
    // it is.
    const int index = layouts->FindChildByName(UiState(ShownScene()).current_view_name);
    if (index >= 0)
      chosen = &layouts->Child(index);
    else if (layouts->ChildCount() > 0)
      chosen = &layouts->Child(0);
  }
  if (chosen) {
    for (const WFValue& value : chosen->Values()) {
      const auto components = value.Components();
      // A value with fewer than four numbers has no complete set of corners and makes no pane.
      if (components.size() < 4) continue;
      Pane pane;
      pane.kind = FindPaneKind(value.name).value_or(PaneKind::Camera);
      pane.fractions = {components[0], components[1], components[2], components[3]};
      // Presets with fewer than eight numbers carry no home position, so the pane's own corners
      // stand in for it.
      pane.home = components.size() >= 8 ? std::array{components[4], components[5], components[6], components[7]}
                                         : pane.fractions;
      panes_.push_back(pane);
    }
  }
  // Has to run before the views are created, because CreatePane takes its rectangle from `inner`.
  // No pane has a window yet, so this pass only computes.
  LayoutViewports();
  for (Pane& pane : panes_) pane.window = CreatePane(pane);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

HWND PaneArea::CreatePane(const Pane& pane) {
  PaneRequest request{ShownScene(), pane.kind, window, pane.inner};
  if (const HWND view = CreatePaneView(request)) return view;
  // A pane of another kind whose view couldn't be created keeps a null window; LayoutViewports and
  // Rebuild pass over it.
  if (pane.kind != PaneKind::Splash) return nullptr;
  auto* splash = new Splasher(ShownScene(), this);
  splash->SetBounds(ToMvRect(pane.inner));
  splash->SetVisible(true);
  return splash->window;
}

void PaneArea::LayoutViewports() {
  const RECT client = GetClientRect(window);
  LayoutViewports(client.right - client.left, client.bottom - client.top);
}

void PaneArea::LayoutViewports(int width, int height) {
  const int gutter = 3 << gutterShift;
  for (Pane& pane : panes_) {
    const auto& [x0, y0, x1, y1] = pane.fractions;
    // Neighbours that share a fraction get the same edge, so no pixel is lost or covered twice. In
    // a width of 1001, a split at 0.5 falls on 500.5 and both panes take 500.
    pane.pixels = {Nearest(x0 * width), Nearest(y0 * height), Nearest(x1 * width), Nearest(y1 * height)};
    // With a gutterShift of 0 the gutter is 3, so panes meeting at 500 end at 497 and start at
    // 503. Sides on the area's border get no gutter, except the top, which gets a double one of 6.
    // The border is recognised by fractions of exactly 0 and 1.
    pane.inner = {pane.pixels.left + (x0 == 0 ? 0 : gutter), pane.pixels.top + (y0 == 0 ? 2 * gutter : gutter),
                  pane.pixels.right - (x1 == 1 ? 0 : gutter), pane.pixels.bottom - (y1 == 1 ? 0 : gutter)};
    if (pane.window)
      MoveWindow(pane.window, pane.inner.left, pane.inner.top, pane.inner.right - pane.inner.left,
                 pane.inner.bottom - pane.inner.top, true);
  }
}

void PaneArea::ResizeEvent(SizeEvent& event) { LayoutViewports(event.size.x, event.size.y); }

void PaneArea::PaintEvent() {
  Painter painter(this);
  painter.Fill(ClientRect(), UiColor::UIBackground);
}

void PaneArea::SetViewConfig(const std::string& name) {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point since = Clock::now();
  // Asking for the layout already shown records nothing and lets the time run on, but still
  // rebuilds the panes.
  if (name != UiState(ShownScene()).current_view_name) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1lf", std::chrono::duration<double>(Clock::now() - since).count());
    // Must come before the name is overwritten below, since it reports the layout being left along
    // with the next one.
    RecordUsage("ChangeView",
                {{"View", UiState(ShownScene()).current_view_name}, {"DurationSec", duration}, {"NextView", name}});
    since = Clock::now();
  }
  UiState(ShownScene()).current_view_name = name;
  Rebuild();
}

HWND CreatePaneArea(MrvI& scene, HWND parent, const RECT& rect) {
  auto* area = new PaneArea(scene, parent, rect);
  area->SetVisible(true);
  return area->window;
}

void RebuildViewports(MrvI& scene) {
  // A hook that is set replaces the pane area's own rebuild altogether.
  if (WindowHooks().rebuildViewports) return WindowHooks().rebuildViewports(scene);
  if (PaneArea* area = PaneArea::Of(scene)) area->Rebuild();
}

void ShowViewLayout(MrvI& scene, const std::string& layout) {
  if (WindowHooks().setViewConfig) return WindowHooks().setViewConfig(scene, layout);
  if (PaneArea* area = PaneArea::Of(scene)) {
    area->SetViewConfig(layout);
  } else {
    // With no pane area there is nothing to rebuild; the name is kept, and Rebuild reads it once
    // an area exists.
    UiState(scene).current_view_name = layout;
  }
}

// Names come in the order of the preset list; children of another type are left out, and a missing
// list gives an empty result.
std::vector<std::string> ViewLayoutNames() {
  std::vector<std::string> names;
  if (const WFPreset* layouts = LayoutList())
    for (const auto& layout : layouts->Children())
      if (layout->Type() == kLayoutType) names.push_back(layout->Name());
  return names;
}
