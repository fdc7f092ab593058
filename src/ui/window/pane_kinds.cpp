/*
 * Keeps two tables indexed by the number of a pane kind: fixed descriptions, and factories filled
 * in at run time. Registration stores a factory, and creating a view looks it up and calls it.
 * Layout keys are turned into kinds by searching the descriptions. Nothing here checks a kind's
 * range, so callers must pass a declared enumerator.
 */
#include "ui/window/pane_kinds.h"

#include <string>

#include "core/os/runtime_helpers.h"
#include "core/platform/window.h"

namespace {

// Rows must stand in PaneKind's order, since the enum value is the index: "top" is row 27,
// PerspectiveTop, while "topold" is row 1, ViewportTop.
constexpr PaneKindInfo kKinds[kPaneKindCount] = {
    {"cam", "Camera", true},
    {"topold", "Top", false},
    {"bottomold", "Bottom", false},
    {"leftold", "Left", false},
    {"rightold", "Right", false},
    {"frontold", "Front", false},
    {"backold", "Back", false},
    {"trkgrph", "Tracker Graph", true},
    {"objgrph", "Object Graph", true},
    {"bargrph", "Lifetimes", true},
    {"axisctl", "Axis Control", false},
    {"gredit", "Graph Editor", false},
    {"simul", "VovedIzove", false},
    {"perspect", "Perspective", true},
    {"perspB", "Perspective B", true},
    {"perspC", "Perspective C", true},
    {"perspD", "Perspective D", true},
    {"phase", "Phase View", true},
    {"solveout", "Solve Out", true},
    {"camB", "Camera B", true},
    {"camL", "LCamera", true},
    {"camR", "RCamera", true},
    {"simulO", "Other VovedIzove", true},
    {"simulL", "LVovedIzove", true},
    {"simulR", "RVovedIzove", true},
    {"hierview", "Hierarchy View", false},
    {"splash", "Splash", false},
    {"top", "Top", true},
    {"bottom", "Bottom", true},
    {"left", "Left", true},
    {"right", "Right", true},
    {"front", "Front", true},
    {"back", "Back", true},
};

// The table is built on first use, so even a registration during another file's static
// initialization finds it ready.
PaneViewFactory& FactoryOf(PaneKind kind) {
  static PaneViewFactory factories[kPaneKindCount];
  return factories[int(kind)];
}

}  // namespace

const PaneKindInfo& DescribePaneKind(PaneKind kind) { return kKinds[int(kind)]; }

std::optional<PaneKind> FindPaneKind(std::string_view key) {
  // A string_view need not end in a null, which _stricmp requires.
  const std::string text(key);
  for (int kind = 0; kind < kPaneKindCount; ++kind) {
    if (_stricmp(kKinds[kind].key, text.c_str()) == 0) return PaneKind(kind);
  }
  return std::nullopt;
}

void RegisterPaneView(std::initializer_list<PaneKind> kinds, PaneViewFactory create) {
  // A later registration of the same kind replaces the earlier one.
  for (const PaneKind kind : kinds) FactoryOf(kind) = create;
}

bool IsPaneKindAvailable(PaneKind kind) { return bool(FactoryOf(kind)); }

HWND CreatePaneView(const PaneRequest& request) {
  // Calling an empty std::function would throw, hence the test first.
  return IsPaneKindAvailable(request.kind) ? FactoryOf(request.kind)(request) : nullptr;
}

HWND CreatePaneWindow(const PaneRequest& request, const char* windowClass, void* parameter) {
  const RECT& rect = request.rect;
  return CreateWindowEx(0, windowClass, DescribePaneKind(request.kind).key, WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                        rect.Width(), rect.Height(), request.parent, nullptr, nullptr, parameter);
}
