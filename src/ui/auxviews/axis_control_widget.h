// The constrained-points view's widget and its scene arithmetic, shared by axis_control_view.cpp (rows, columns,
// painting, windows) and axis_control_mouse.cpp (mouse, keys and the context menu's commands).
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/math/vector.h"
#include "scene/items/scene_client.h"
#include "ui/auxviews/axis_control_view.h"
#include "ui/window/time_scrub.h"
#include "widgets/controls/scroll.h"
#include "widgets/widget.h"

inline constexpr int kAxisColumnCount = 6;

struct AxisColumn {
  std::string title;
  int left = 0, width = 0, minWidth = 0;  ///< pixels from the table's left edge
};

/// The right ends of the three values of a row's "Solved Position" cell, in window pixels, where the column's layout
/// puts them; each value is drawn whole, right-aligned there. Values of these widths that would touch the one before
/// (or the column's left edge) move right to leave `gap` pixels.
std::array<int, 3> SolvedPositionRights(const AxisColumn& column, int panX, const std::array<int, 3>& widths = {},
                                        int gap = 0);

/// In the scene's axis setting: a stored point, lock bits and sign bits as the user sees them.
Vector ShownPoint(const MrvI& scene, const Vector& stored);
int ShownLocks(const MrvI& scene, int locks);
int ShownSigns(const MrvI& scene, int signs);
bool IsFarTracker(const MrvI& scene, int tracker);
/// How far the solve misses the tracker's locks and distance; the sort key of the error order.
double TrackerConstraintError(const MrvI& scene, int tracker);
/// Over the object's solved trackers.
double ObjectConstraintRms(const MrvI& scene, int object);
/// A tracker of the table while the rows are put in order.
struct ConstrainedRow {
  int tracker = -1;
  std::string nameStem;  ///< the name without its first "Tracker"
  int number = 0;        ///< the whole number just after that "Tracker"; 0 without one
  double error = 0;      ///< TrackerConstraintError in the error order, else 0
};
/// The active object's constrained trackers, by name (number, then the rest) or by error.
std::vector<int> CollectConstrainedRows(const MrvI& scene, bool showSeeds, bool byError);

class AxisControlView : public Widget, public RScroll, public TimeScrub, public SceneClient {
 public:
  /// A child of `parent` at `rect`, or floating without a parent.
  AxisControlView(MrvI& scene, HWND parent, const RECT& rect);
  ~AxisControlView() override;

  enum DragMode { kNoDrag = 0, kPan = 2, kResize = 10, kSelect = 20, kScrub = 55 };
  /// The rows' order, kept in the view state as "axc_sort_mode".
  enum SortMode { kSortByName = 0, kSortByError = 1 };

  std::vector<int> CollectRows() const;
  /// "#15" for Tracker15, with " (ZWT)" for a zero-weighted tracker.
  std::string TrackerLabel(int tracker) const;
  /// The row under a client point, or -1 (also on the header).
  int RowAt(IPoint point) const;
  void PlaceColumns();
  void Repaint();
  /// The context menu's items for the tracker of a row, or -1.
  MenuItems MakeContextMenuItems(int tracker);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  CursorShape CursorAt() override;
  void ResizeEvent(SizeEvent& event) override;
  void PaintEvent() override;
  void MouseWheelEvent(WheelEvent& event) override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;
  void FocusOutEvent() override;
  void ContextMenuEvent(ShowMenuEvent& event) override;
  MenuItems GetActions(IPoint pos) override;

  int ScrollPos() const override { return -panY; }
  int VisibleSize() const override { return BarRect().Height(); }
  int ContentSize() const override { return rowHeight * int(CollectRows().size()); }
  /// The bar is drawn for the rows the last paint counted, without collecting them again.
  int ScrollRange() const override { return rowHeight * rowCount; }
  int LineStep() const override { return rowHeight; }
  MvRect BarRect() const override;
  void SetScrollPos(int position) override { panY = -position; }
  void ScrollChanged() override { Repaint(); }

  std::array<AxisColumn, kAxisColumnCount> columns;
  int rowHeight = 20, headerHeight = 20;
  int panX = 0, panY = 0;
  bool showSeeds = true;
  int sortMode = kSortByName;  ///< kSortByName or kSortByError
  int rowCount = 0;
  int dragMode = kNoDrag;

 protected:
  void FrameChanged() override;

 private:
  void EnsureRowVisible(int row);
  /// The arrow keys: the next or prior constrained tracker becomes the selection.
  void StepSelection(bool down);
  void CancelDrag();

  double layoutScale_ = 1;
  bool registered_ = false;
  int resizeColumn_ = -1, anchorRow_ = 0;
  IPoint pressPoint_{}, savedPan_{};
  std::array<AxisColumn, kAxisColumnCount> savedColumns_;
  std::vector<int> selectionAtPress_;
};

/// The view in a top-level window of its own, at the outer rectangle `rect` in screen pixels. It stands in the scene's
/// floating-window list while it is open.
class FloatingAxisControlView final : public AxisControlView {
 public:
  FloatingAxisControlView(MrvI& scene, const RECT& rect);
  ~FloatingAxisControlView() override;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  /// The windows of the views open now.
  static std::vector<HWND> OpenWindows();
};

AxisControlView* AxisControlViewOfWindow(HWND window);
