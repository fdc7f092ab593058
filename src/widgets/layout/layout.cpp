#include "widgets/layout/layout.h"

WidgetLayout::WidgetLayout(Widget* widget) : owner(widget), spacing(widget->Unit() / 2) {
  if (!widget->IsChild()) margins = {spacing, spacing, spacing, spacing};
}

void WidgetLayout::SetMargins(int left, int top, int right, int bottom) {
  const MvRect insets{left, top, right, bottom};
  if (insets != std::exchange(margins, insets)) Layout();
}

MvRect WidgetLayout::InnerArea() const {
  MvRect inner = area;
  if (area.Width()) inner.left += margins.left, inner.right -= margins.right;
  if (area.Height()) inner.top += margins.top, inner.bottom -= margins.bottom;
  return inner;
}

void WidgetLayout::Move(Widget* widget, const MvRect& rect) {
  widget->SetGeometry({std::max(0, rect.Width()), std::max(0, rect.Height())}, {rect.left, rect.top});
}
