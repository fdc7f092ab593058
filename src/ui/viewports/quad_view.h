// The main window's view area with its own controls: the gutters between the panes drag to resize them, a chooser
// button at the top left of each pane changes its kind, a button at the top right maximizes the pane into the layout
// of its kind's name and back, and a right click puts every pane back at its home placement.
#pragma once

#include <string>

#include "ui/window/pane_area.h"

class QuadView final : public PaneArea {
 public:
  /// What lies under a client point; also the cursor shown there.
  enum Hit {
    kElsewhere = 2,
    kBothGutters = 3,
    kVerticalGutter = 4,
    kHorizontalGutter = 5,
    kChooser = 13,
    kMaximize = 14
  };

  QuadView(MrvI& scene, HWND parent, const RECT& rect);

  int HitTest(IPoint point) const;
  /// The cursor of a hit code: the application's move, item-drag and pane-drag cursors (100, 109, 110) for both
  /// gutters, the chooser and the maximize button, the resize arrows for one gutter, else the arrow.
  static CursorShape CursorOfHit(int hit);
  /// The redraw flags after an accepted drag step: invalidate with the children, and paint at once unless neither
  /// the view area nor its parent window's widget (when there is one) has been painted yet.
  static UINT RedrawFlagsAfterDrag(bool painted, const Widget* parent);
  bool ShowsMaximizeButton() const;
  void ShowPaneChooserMenu(int pane);
  /// The pane a key acts on: the one under the pointer, else the one whose window holds the focus, else -1.
  int TargetPane() const;

  /// Sends WM_VIEWREORIENT and kMsgFlushGL on to every pane's window, in pane order, and answers them with 1.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  CursorShape CursorAt() override;
  void ResizeEvent(SizeEvent& event) override;
  void PaintEvent() override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void FocusOutEvent() override;

 private:
  /// The pane whose button band or window holds the point, or -1.
  int PaneAt(IPoint point) const;
  bool DragStep(IPoint to, int modifiers);
  void ToggleMaximized(int pane);
  void RestoreHomePlacements();
  void RenewButtonSize();

  bool dragging_ = false;
  bool joined_ = false;
  IPoint last_{};
  std::string returnLayout_, maximizedLayout_;
  int buttonWidth_ = 18, buttonHeight_ = 6;
};

/// Gives a pane of the current layout another kind. A layout not named "Custom…" is first copied to a new "CustomN",
/// and a one-pane layout switches to a layout holding just that kind when there is one.
void SetPaneType(MrvI& scene, int pane, PaneKind kind);
/// Writes the panes' placements into the current layout: all of them for a negative index.
void SaveViewportLayout(MrvI& scene, int pane);
/// Whether a layout step is being undone or redone. The panes it rebuilds then leave the view-state cache unwritten,
/// as the history can't take new steps while it replays one.
bool LayoutHistoryReplaying();
/// Makes the layouts of an old project's scene attributes into the scene's layouts. False when it has none.
bool ConvertOldSceneLayouts(MrvI& scene);
