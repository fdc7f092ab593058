/*
 * Keeps one current row in a column of row widgets and shows it by background colour. A left
 * release on a row reaches ItemClicked through the row's Clicked signal; that moves `current`,
 * takes the focus and then notifies, while the arrow and page keys move `current` silently.
 * Recolor compares against `current`, so the index has to be up to date before it runs.
 */
#include "widgets/lists/widget_list.h"

#include <algorithm>

#include "widgets/paint/painter.h"

WidgetListItemBase::WidgetListItemBase(Widget* list) : Widget(list) { background = list->background; }

void WidgetListItemBase::SetBackgroundColor(Color color) {
  // Holds the plain colour. The hover tint is added only on reading, so setting `background` again
  // on enter and leave never builds the tint up.
  background = color;
  UpdateColors(GetBackgroundColor());
  Invalidate();
}

Color WidgetListItemBase::GetBackgroundColor() const {
  return Lighten(Widget::GetBackgroundColor(), hovering ? 10 : 0);
}

void WidgetListItemBase::MouseReleaseEvent(MouseEvent& event) {
  event.accepted = event.Left();
  if (event.accepted) Emit(&Clicked);
}

WidgetListBase::WidgetListBase(Widget* parent) : HostPanel(parent) {
  SetBackgroundColor(ThemeColor(UiColor::ListboxBackground));
  framed = true;
}

void WidgetListBase::AddRow(WidgetListItemBase* row) {
  AddWidget(row);
  row->SetBackgroundColor(GetBackgroundColor());
  // `selectable` is read only here; changing it later leaves rows already added as they were.
  if (selectable) Connect(row, &WidgetListItemBase::Clicked, [this, row] { ItemClicked(row); });
}

void WidgetListBase::Recolor(int row) {
  if (!IsValid(row)) return;
  const Color plain = GetBackgroundColor();
  items[row]->SetBackgroundColor(row == current ? SelectionColor(plain, HasFocus()) : plain);
}

void WidgetListBase::SetCurrent(int row) {
  if (!IsValid(row)) row = -1;
  if (row == current) return;
  // The exchange stores the new index before the old row is recoloured, so that row no longer
  // matches `current` and gets the plain colour.
  Recolor(std::exchange(current, row));
  Recolor(row);
  if (row >= 0) EnsureVisible(items[row]);
}

void WidgetListBase::ItemClicked(Widget* row) {
  const int index = int(std::ranges::find(items, row) - items.begin());
  if (!IsValid(index)) return;
  SetCurrent(index);
  SetFocus();
  Emit(&Clicked, index);
}

void WidgetListBase::DestroyItems() {
  current = -1;
  HostPanel::DestroyItems();
}

void WidgetListBase::SetEnabled(bool enabled) {
  SetBackgroundColor(ThemeColor(enabled ? UiColor::ListboxBackground : UiColor::UIBackground));
  for (int row = 0; IsValid(row); ++row) Recolor(row);
  HostPanel::SetEnabled(enabled);
}

void WidgetListBase::PaintEvent() {
  HostPanel::PaintEvent();
  if (items.empty())
    Painter(this).Text(ClientRect(), emptyText, UiColor::UIDisabledText, kTextWrapped | DT_CENTER | DT_VCENTER);
}

void WidgetListBase::MouseReleaseEvent(MouseEvent& event) {
  if (!event.Left()) return;
  SetCurrent(-1);
  Emit(&Clicked, -1);
}

void WidgetListBase::KeyPressEvent(KeyEvent& event) {
  if (!IsValid(current)) return;
  // With a height of 200 and a first row of 30, a page is 6 rows. The inner max prevents a
  // division by zero, the outer one keeps a page at one row or more.
  const int last = int(items.size()) - 1, page = std::max(1, Height() / std::max(1, items[0]->Height()));
  event.accepted = true;
  switch (event.key) {
    case VK_BACK:
    case VK_DELETE: return void(Emit(&RequestDeletion, current));
    case VK_UP: return SetCurrent(std::max(0, current - 1));
    case VK_DOWN: return SetCurrent(std::min(last, current + 1));
    case VK_PRIOR: return SetCurrent(std::max(0, current - page));
    case VK_NEXT: return SetCurrent(std::min(last, current + page));
    case VK_HOME: return SetCurrent(0);
    case VK_END: return SetCurrent(last);
    default: event.accepted = false;
  }
}
