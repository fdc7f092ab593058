// The tracker graph, object graph and lifetimes panes of the viewport layouts: plain windows of their own classes,
// named by their kind's key, that show the graphs' background and nothing on it. Each gets the scene itself as its
// creation parameter.

#include "core/platform/gdi.h"
#include "core/platform/window.h"
#include "core/prefs/ui_colors.h"
#include "ui/window/features.h"
#include "ui/window/pane_kinds.h"
#include "widgets/paint/painter.h"
#include "widgets/view_class.h"

namespace {

constexpr struct {
  PaneKind kind;
  const char* windowClass;
} kGraphPanes[] = {
    {PaneKind::TrackerGraph, "TrackerGraph"},
    {PaneKind::ObjectGraph, "ObjectGraph"},
    {PaneKind::Lifetimes, "BarGraph"},
};

LRESULT GraphPaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {
    // The colour is read at each paint, so a change in the preferences shows at once.
    const RECT client = GetClientRect(window);
    FillRect(reinterpret_cast<HDC>(wParam), &client, GetPrefBrush(UiColor::GrphEdBackground));
    return 1;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

void RegisterGraphPanes() {
  for (const auto& pane : kGraphPanes) {
    RegisterViewClass({pane.windowClass, GraphPaneProc, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS});
    RegisterPaneView({pane.kind}, [windowClass = pane.windowClass](const PaneRequest& request) {
      return CreatePaneWindow(request, windowClass, &request.scene);
    });
  }
}
const Feature kGraphPanesFeature(RegisterGraphPanes);

}  // namespace
