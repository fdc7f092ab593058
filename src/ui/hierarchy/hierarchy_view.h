// The hierarchy view: the scene as an indented list of rows (cameras with their splines, meshes, flexes, trackers
// and child objects; then the meshes, flexes, extra points and lights of no object), with four columns at the right
// edge that show and toggle visibility, colour, exportability and lock. Clicking selects and switches the active
// object, dragging the selection onto another row re-parents it, double-clicking a name renames. It lives docked in a
// pane, as a floating window (Window > Floating Hierarchy View) or in the Hierarchy panel. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <set>

#include "core/math/ipoint.h"
#include "scene/items/scene_client.h"
#include "ui/hierarchy/hierarchy_element.h"
#include "ui/window/time_scrub.h"
#include "widgets/controls/scroll.h"
#include "widgets/widget.h"

inline constexpr char kHierViewClass[] = "HierView";

class HierarchyView : public Widget, public RScroll, public TimeScrub, public SceneClient {
 public:
  /// Docked in a pane at `rect` of `parent`.
  HierarchyView(MrvI& scene, HWND parent, const RECT& rect);
  /// Floating, owned by the main window.
  explicit HierarchyView(MrvI& scene);
  /// Inside the Hierarchy panel: compact rows, no remembered state.
  HierarchyView(MrvI& scene, Widget* panel);
  ~HierarchyView() override;

  enum class DragState { Idle = 0, Press = 1, Pan = 2, Scrub = 55 };

  /// The order of the view's name-sorted lists: negative, 0 or positive as `a`'s name comes before, with or after
  /// `b`'s, compared without regard to case.
  static int CompareThingNames(const ThingPtr& a, const ThingPtr& b);

  /// Replaces the rows by a fresh list from the scene.
  void BuildRows();
  int RowCount() const { return mRowCount; }
  HierarchyElement* RowElement(int row) const;
  /// The number of rows BuildRows makes, counted without making them.
  int CountAllRows() const;
  /// The row under a client point, or -1; with `zones`, the HE_ bits of the columns hit.
  int RowAt(IPoint point, int* zones = nullptr) const;
  /// The text a row shows.
  std::string RowText(const HierarchyElement& row) const;
  int RowHeight() const { return mRowHeight; }
  IPoint Pan() const { return mPan; }
  DragState GetDragState() const { return mDragState; }
  int DropRow() const { return mDropRow; }
  void CancelDrag();

  // The scroll bar: positions in pixels from the top of the rows.
  int ScrollPos() const override { return -mPan.y; }
  int VisibleSize() const override { return Size().y; }
  int ContentSize() const override { return CountAllRows() * mRowHeight; }
  int LineStep() const override { return mRowHeight; }
  void SetScrollPos(int position) override;
  void ScrollChanged() override { Redraw(); }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ResizeEvent(SizeEvent& event) override;
  void PaintEvent() override;
  void MouseWheelEvent(WheelEvent& event) override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void MouseDoubleClickEvent(MouseEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;
  void FocusOutEvent() override;

 private:
  using TrackerMeshes = std::map<int, std::set<int>>;
  void Initialize();
  HierarchyElement* AddRow(const Thing& thing, int depth);
  void AddObjectRows(const Thing& object, int depth, const TrackerMeshes& trackerMeshes);
  int CountObjectRows(int object, int depth, const TrackerMeshes& trackerMeshes) const;
  void ClassifyLooseMeshes(TrackerMeshes& trackerMeshes, std::set<int>* looseMeshes) const;
  int RightEdge() const;
  void SetMetrics();
  void Redraw();
  void PressRow(MouseEvent& event, int row, int zones);
  void ClickColumn(int zone, HierarchyElement& row, const MouseEvent& event);
  void SelectByColor(HierarchyElement& row, int modifiers);
  void SelectRange(int row);
  void SwitchObject(int object);
  void ReleaseLeft(MouseEvent& event);
  void ReadPan(class ViewStateEdit& edit);

  std::shared_ptr<HierarchyElement> mRoot;
  int mRowCount = 0;
  bool mCompact = false;
  int mRowHeight = 16, mIndent = 16, mColumnWidth = 16;
  DragState mDragState = DragState::Idle;
  IPoint mPan{}, mPanAtPress{}, mPressPoint{};
  double mPanScale = 1;
  bool mDropPossible = false;
  int mDropRow = -1;
  int mWheelRemainder = 0;
  bool painted_ = false;
  bool registered_ = false;
};

/// Window > Floating Hierarchy View; a second launch closes the view when only one floating view is wanted.
HWND LaunchHierView(MrvI& scene);
/// The Hierarchy panel (PANEL_HIERARCHY): a title over a compact view.
HWND CreateHierarchyPanel(MrvI& scene, HWND host);
/// The view inside a window made by any of the above, or null.
HierarchyView* HierarchyViewOfWindow(HWND window);
