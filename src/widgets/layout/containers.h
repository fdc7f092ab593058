// Widgets that hold or divide other widgets.
#pragma once

#include "widgets/controls/label.h"

class RelativeLayout;

/// Pages that all fill the widget, one of them visible.
class StackedWidget : public Widget {
 public:
  explicit StackedWidget(Widget* parent);

  /// The page must be a child. The first one added shows.
  void AddWidget(Widget* widget);
  int GetIndex(const Widget* page) const;
  /// Does nothing for a widget that is not a page.
  void SetCurrent(Widget* page);
  /// Nothing: the pages cover the stack, and where none does what lies behind it shows.
  void PaintEvent() override {}

  std::vector<Widget*> pages;

 private:
  RelativeLayout* stack_;
};

/// A thin frame with its title cut into the top edge.
class Groupr : public StaticWidgetBase {
 public:
  Groupr(std::string_view title, Widget* parent) : StaticWidgetBase(title, parent, "Groupr") {}
  explicit Groupr(WindowRef ref);

  /// The insets (left, top, right, bottom) that keep children inside the frame and below the title.
  MvRect ContentMargins();
  /// Gives the box's layout the margins that keep its children inside the frame.
  void ApplyContentMargins();
  void PaintEvent() override;
};

/// A section that a click on its header folds. Its owner adds the children to `content`, sets the title (SetText)
/// and lays itself out again on Widget::Resized.
class CollapsiblePanel : public StaticWidgetBase {
 public:
  /// Bits of `style`.
  static constexpr int kUpperCaseTitle = 1, kTopRule = 2;

  explicit CollapsiblePanel(Widget* parent);

  int HeaderHeight() const { return Unit() + Unit() / 2; }
  /// Also fits the height to the children, so call it once they are added.
  void SetCollapsed(bool fold);

  IPoint SizeHint() override { return {0, HeaderHeight()}; }
  void PaintEvent() override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override { SetHeaderHot(event.pos.y < HeaderHeight()); }
  void MouseLeaveEvent() override { SetHeaderHot(false); }

  RelativeLayout* content;
  bool collapsed = false;
  /// kUpperCaseTitle and kTopRule, both at first.
  int style = kUpperCaseTitle | kTopRule;

 private:
  void SetHeaderHot(bool hot);

  bool headerHot_ = false;
};

/// The bar between two panes. It moves nothing itself; one wider than tall is dragged up and down.
class Gutter : public Widget {
 public:
  static void Dragging(const MouseEvent&) {}
  static void Dragged() {}

  explicit Gutter(Widget* parent) : Widget(parent) {}
  /// A gutter of its own window class in a window that is no widget.
  Gutter(const char* windowClass, HWND parent) : Widget(windowClass, parent) {}

  IPoint SizeHint() override { return {0, Unit()}; }
  CursorShape CursorAt() override { return IsHorizontal() ? CursorShape::SizeNS : CursorShape::SizeWE; }
  void PaintEvent() override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseReleaseEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void MouseEnterEvent() override { Invalidate(); }
  void MouseLeaveEvent() override { Invalidate(); }
  void FocusOutEvent() override { pressed_ = dragging_ = false; }

  bool showGrip = true;  ///< when off, only under the pointer

 private:
  bool IsHorizontal() const { return Width() > Height(); }

  bool pressed_ = false, dragging_ = false;
};
