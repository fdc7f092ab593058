#pragma once

#include "widgets/paint/bitmap.h"
#include "widgets/tooltip_provider.h"
#include "widgets/widget.h"

struct TabItem {
  std::string text;
  std::string tooltip = {};
  std::string detail = {};  ///< the tooltip while Shift or Control is held
  Bitmap icon = {};
  int width = 0;        ///< set by the layout
  bool marked = false;  ///< bold and framed
  bool dimmed = false;  ///< drawn as unavailable
};

/// A row of tabs; the owner shows the pages. Answers the TCM_ messages. When nobody listens to CurrentChanged, the
/// parent gets WM_NOTIFY with TCN_SELCHANGE.
class TabberBase : public Widget, public TTipBase {
 public:
  enum class Content { Text, Icons, IconsAndText };
  enum class IconPlacement { Beside, Above };

  static void CurrentChanged(int /*tab*/) {}
  static void Swapped(int /*newIndex*/, int /*oldIndex*/) {}
  static void RightClicked(int /*tab*/, const IPoint&) {}

  TabberBase(Widget* parent, const char* windowClass) : Widget(parent, windowClass) {}
  explicit TabberBase(WindowRef ref) : Widget(ref) {}

  void AddTab(TabItem tab);
  void SetCurrent(int tab, bool notify = false);
  /// -1 where there is none.
  int TabAt(int x);
  MvRect TabRect(int tab);

  IPoint SizeHint() override { return {0, Unit()}; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ResizeEvent(SizeEvent&) override { layoutValid = false; }
  void MoveEvent() override { EndPress(); }
  void PaintEvent() override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void MouseLeaveEvent() override { Invalidate(); }
  void FocusOutEvent() override { EndPress(); }
  bool TipAt(HWND host, IPoint point, std::string& text) override;
  int TipDelay() const override { return 1000; }
  /// A release has made the hovered tab current.
  virtual void TabActivated(MouseEvent& event);
  /// The background and frame of a tab.
  virtual void DrawTab(Painter& painter, int tab, const MvRect& rect);
  virtual void NotifyCurrentChanged();

  std::vector<TabItem> tabs;  ///< clear `layoutValid` after changing them
  bool layoutValid = false;
  int current = -1, hovered = -1;
  Content tabContent = Content::Text;
  IconPlacement iconPlacement = IconPlacement::Above;
  bool reorderable = false;
  /// Tabs wider together than the window share its width, each by its own width, so that every tab stays in reach;
  /// their labels end in an ellipsis.
  bool shareWidth = false;
  bool centred = false;

 private:
  void LayOutTabs();
  int IconWidth() const;
  void PaintLabel(Painter& painter, int tab, const MvRect& rect);
  void DragTab(int target, int x);
  void EndPress();

  int stripOffset_ = 0;
  bool pressed_ = false;
};

/// Window class "Tabber".
class Tabber : public TabberBase {
 public:
  explicit Tabber(Widget* parent) : TabberBase(parent, "Tabber") {}
  explicit Tabber(WindowRef ref) : TabberBase(ref) {}
};
