// The kinds of view that a pane of the main window can show. A folder that has one registers it (features.h):
//
//   RegisterPaneView({PaneKind::Camera, PaneKind::CameraB}, CreateCameraPane);
//
// A pane view is any child window, plain or a Widget's. The pane area moves and destroys it, MrvI::RedrawAll repaints
// it, and it may answer the messages below, kMsgFlushGL and WM_SAVEVIEWSTATE.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/platform/types.h"

class MrvI;

/// Recompute the view's orientation.
inline constexpr UINT WM_VIEWREORIENT = 0x48F;
/// The wheel: the delta above the key flags in wParam, the client point in lParam.
inline constexpr UINT WM_VIEWWHEEL = 0xF00;
/// Both answer the view's context menu; the first brings it up to date.
inline constexpr UINT WM_PREPAREVIEWMENU = 0xF20, WM_GETVIEWMENU = 0xF29;

enum class PaneKind : int {
  Camera,
  ViewportTop,
  ViewportBottom,
  ViewportLeft,
  ViewportRight,
  ViewportFront,
  ViewportBack,
  TrackerGraph,
  ObjectGraph,
  Lifetimes,
  AxisControl,
  GraphEditor,
  Tiles,
  Perspective,
  PerspectiveB,
  PerspectiveC,
  PerspectiveD,
  Phases,
  SolverOutput,
  CameraB,
  CameraLeft,
  CameraRight,
  TilesOther,
  TilesLeft,
  TilesRight,
  Hierarchy,
  Splash,
  PerspectiveTop,
  PerspectiveBottom,
  PerspectiveLeft,
  PerspectiveRight,
  PerspectiveFront,
  PerspectiveBack,
};
inline constexpr int kPaneKindCount = int(PaneKind::PerspectiveBack) + 1;

struct PaneKindInfo {
  const char* key;  ///< What layouts store, and the text of the pane's window.
  const char* displayName;
  bool oncePerLayout;
};
const PaneKindInfo& DescribePaneKind(PaneKind kind);
/// Ignoring case.
std::optional<PaneKind> FindPaneKind(std::string_view key);

struct PaneRequest {
  MrvI& scene;
  PaneKind kind;
  HWND parent;
  RECT rect;  ///< In the parent's client area.
};
/// Makes a visible child window there.
using PaneViewFactory = std::function<HWND(const PaneRequest&)>;
void RegisterPaneView(std::initializer_list<PaneKind> kinds, PaneViewFactory create);
bool IsPaneKindAvailable(PaneKind kind);
/// Null for a kind that nobody has registered.
HWND CreatePaneView(const PaneRequest& request);
/// For a factory of plain windows: creates one of the class, passing `parameter` to its WM_CREATE.
HWND CreatePaneWindow(const PaneRequest& request, const char* windowClass, void* parameter);
