// The main window's view area, which shows the panes of the current viewport layout.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "scene/items/scene_client.h"
#include "ui/window/pane_kinds.h"
#include "widgets/widget.h"

class MrvI;

/// A plain widget: the main window finds it as its content window, not by a class of its own.
class PaneArea : public Widget, public SceneClient {
 public:
  struct Pane {
    PaneKind kind = PaneKind::Camera;
    std::array<double, 4> fractions{};  ///< left, top, right, bottom, as fractions of the area
    std::array<double, 4> home{};       ///< where restoring the layout's placements puts the pane back
    RECT pixels{}, inner{};             ///< in the area's client pixels; the window fills `inner`
    HWND window = nullptr;
  };

  PaneArea(MrvI& scene, HWND parent, const RECT& rect);
  /// The scene's view area, when it is one of these.
  static PaneArea* Of(MrvI& scene);

  /// Makes the panes of the current layout afresh; a missing layout shows the first, and none the start screen.
  void Rebuild();
  /// Places the panes in an area of that client size, with gutters of 6 << gutterShift pixels between them and
  /// 6 << gutterShift at the top; outer edges get none. Only moves the windows there are.
  void LayoutViewports(int width, int height);
  /// The same for the area's present client size.
  void LayoutViewports();
  void SetViewConfig(const std::string& name);
  const std::vector<Pane>& Panes() const { return panes_; }

  void ResizeEvent(SizeEvent& event) override;
  void PaintEvent() override;

  int gutterShift = 0;

 protected:
  std::vector<Pane> panes_;

 private:
  HWND CreatePane(const Pane& pane);
};

HWND CreatePaneArea(MrvI& scene, HWND parent, const RECT& rect);
/// Through MainWindowHooks::rebuildViewports when a folder sets it.
void RebuildViewports(MrvI& scene);
