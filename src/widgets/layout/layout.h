#pragma once

#include "widgets/widget.h"

/// Places a widget's children whenever the widget is resized or shown.
class WidgetLayout {
 public:
  /// Spacing is half a unit, and so are the margins of a top-level owner.
  explicit WidgetLayout(Widget* widget);
  virtual ~WidgetLayout() = default;

  virtual void Layout() = 0;
  virtual IPoint SizeHint() { return {0, 0}; }

  void SetMargins(int left, int top, int right, int bottom);
  void SetMargins(int all) { SetMargins(all, all, all, all); }
  /// Takes effect at the next placement.
  void SetSpacing(int gap) { spacing = gap; }

  Widget* owner;
  MvRect margins;  ///< the four insets
  int spacing;
  MvRect area;

 protected:
  /// The area less the margins; an axis of no length keeps it.
  MvRect InnerArea() const;
  IPoint MarginSize() const { return {margins.left + margins.right, margins.top + margins.bottom}; }
  static void Move(Widget* widget, const MvRect& rect);
};
