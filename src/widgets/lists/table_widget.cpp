// A table's columns, painting and rows. Its mouse and keyboard handling is in table_input.cpp.
#include "widgets/lists/table_widget.h"

#include <algorithm>
#include <cmath>

#include "core/platform/gdi.h"
#include "widgets/paint/painter.h"
#include "widgets/paint/wrapped_text.h"
#include "widgets/tooltip.h"

// Measures the headers to find each column's minimum width, one row unit where a header is empty.
// A single header with text is enough to give the table a header row. Columns of width 0 stay so
// until ShareFreeWidth knows the table's size.
TableWidgetBase::TableWidgetBase(std::vector<TableColumn> initialColumns, Widget* parent)
    : Widget(parent),
      RScroll(this),
      columns(std::move(initialColumns)),
      columnScale_(scale),
      cellInset_(Unit() / 3),
      textTop_((Unit() - Font().size) / 2) {
  const TextMeasurer measurer(Font(), window);
  for (TableColumn& column : columns) {
    RECT extent{};
    // DT_CALCRECT only fills in the extent and draws nothing.
    DrawWrappedText(measurer.dc, column.header, extent, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    column.minWidth = column.header.empty() ? Unit() : extent.Width() + 2 * CellInset();
    hasHeader_ |= !column.header.empty();
  }
  PlaceColumns();
}

int64_t TableWidgetBase::AddListener(SignalKey signal, std::shared_ptr<iListener> listener) {
  // The tooltip callback is set up only once somebody wants to supply tooltips, or when SetRows
  // finds some.
  if (signal == KeyOfSignal(&UpdateTooltip)) EnsureToolTipCallback(window);
  return Widget::AddListener(signal, std::move(listener));
}

// Widths of 100, 80 and 60 give positions 0, 100 and 180. Must run after every change of a width,
// because hit testing and painting read the stored positions.
void TableWidgetBase::PlaceColumns() {
  for (int x = 0; TableColumn & column : columns) column.x = std::exchange(x, x + column.width);
}

// With 301 pixels beside the bar, one column of 100 and two of width 0, each of the two gets 100
// and the odd pixel goes to the last column. Once given a width a column no longer counts as
// flexible, so the sharing happens once, unless no room was left and the widths stayed 0.
bool TableWidgetBase::ShareFreeWidth() {
  int free = Width() - BarWidth(), flexible = 0;
  for (const TableColumn& column : columns) free -= column.width, flexible += column.width == 0;
  // Before the table has a size the columns must keep their 0, or they would be fixed at a
  // meaningless width.
  if (flexible == 0 || Width() == 0 || Height() == 0) return false;
  free = std::max(0, free);
  for (TableColumn& column : columns)
    if (column.width == 0) column.width = free / flexible;
  columns.back().width += free % flexible;
  PlaceColumns();
  return true;
}

void TableWidgetBase::ResizeEvent(SizeEvent&) {
  const float previous = std::exchange(columnScale_, scale);
  // Through the unscaled size, as 16 bits, so that going back to a scale gives back the same pixels.
  const auto rescale = [&](int& value) { value = int(std::lround(int16_t(std::lround(value / previous)) * scale)); };
  const bool rescaled = scale != previous;
  if (!ShareFreeWidth() && rescaled)
    for (TableColumn& column : columns) rescale(column.width), rescale(column.minWidth);
  PlaceColumns();
  if (rescaled) rescale(scroll.x), rescale(scroll.y);
  // Comes last, since its limits depend on the new column positions and on the rescaled scroll.
  ClampScroll();
}

// Makes the column as wide as its widest cell, but not narrower than its minimum. It reads and
// measures the cell of every row, so the cost grows with the table. An index out of range throws.
void TableWidgetBase::FitColumn(int index) {
  TableColumn& column = columns.at(index);
  const TextMeasurer measurer(Font(), window);
  int width = column.minWidth;
  for (int row = 0; row < RowCount(); ++row)
    width = std::max(width, measurer.Width(Cell(index, row).text) + 2 * CellInset());
  // The last column makes up for the change: when this one grows from 100 to 130, a last one of
  // 200 shrinks to 170, though not below its minimum. This is left out while some column still
  // waits for its share. It needs the old width, so the assignment comes after it.
  if (TableColumn& last = columns.back(); &last != &column && !std::ranges::count(columns, 0, &TableColumn::width))
    last.width = std::max(last.minWidth, last.width + column.width - width);
  column.width = width;
  PlaceColumns();
  Invalidate();
}

// The bar starts below the header. Its height is also VisibleSize, so the header is left out of
// paging and scroll limits too.
MvRect TableWidgetBase::BarRect() const {
  const MvRect bar = RScroll::BarRect();
  return {bar.left, HeaderHeight(), bar.right, bar.bottom};
}

// The counterpart of RowAt: header 20, 20-pixel rows and scroll.y -30 put row 2 at 30. The last
// column reaches at least to the table's right edge, so fills leave no gap there.
MvRect TableWidgetBase::CellRect(int column, int row) const {
  MvRect rect = MvRect::FromSize(columns[column].x + scroll.x, scroll.y + HeaderHeight() + row * Unit(),
                                 columns[column].width, Unit());
  if (column + 1 == int(columns.size())) rect.right = std::max(rect.right, Width());
  return rect;
}

// For a cell from 100 to 200 with an inset of 6, the text hangs from 106, 150 or 194.
std::pair<int, UINT> TableWidgetBase::TextAnchor(TextAlign align, int left, int right) const {
  switch (align) {
    case TextAlign::Center: return {(left + right) / 2, TA_CENTER};
    case TextAlign::Right: return {right - CellInset(), TA_RIGHT};
    default: return {left + CellInset(), TA_LEFT};
  }
}

void TableWidgetBase::DrawRow(Painter& painter, int row) {
  for (int column = 0; column < int(columns.size()); ++column) DrawCell(painter, column, row);
}

void TableWidgetBase::DrawCell(Painter& painter, int column, int row) {
  if (!IsValid(row)) return;
  const MvRect rect = CellRect(column, row);
  const TableCell cell = Cell(column, row);
  // The hover lightens whichever background applies, so unlike in Lister it also shows on selected
  // rows.
  const Color behind = IsSelected(row) ? SelectionColor(GetBackgroundColor(), HasFocus()) : GetBackgroundColor();
  painter.Fill(rect, Lighten(behind, row == hotRow_ ? 10 : 0));
  // A text may run over into the next cell, whose fill covers it.
  const auto [x, alignment] = TextAnchor(cell.alignment.value_or(columns[column].alignment), rect.left, rect.right);
  painter.TextAt({x, rect.top + textTop_}, cell.text,
                 cell.textColor.IsSet() ? cell.textColor : ThemeColor(UiColor::UIText), alignment);
}

// Has to be painted after the rows, because the topmost one may reach up under the header.
void TableWidgetBase::PaintHeader(Painter& painter, Color grid) {
  const MvRect client = ClientRect();
  painter.Fill({0, 0, client.right, HeaderHeight()},
               GetBackgroundColor().Mixed(ThemeColor(UiColor::TabCtlBottomBar), 0.2f));
  for (int i = 0; i < int(columns.size()); ++i) {
    const TableColumn& column = columns[i];
    // Only the horizontal edges are used, so row 0 serves even when the table has no rows.
    const MvRect cell = CellRect(i, 0);
    painter.SetFont(Font().With(column.sorted ? FontSpec::kBold : 0));
    const auto [x, alignment] = TextAnchor(column.alignment, cell.left, cell.right);
    painter.TextAt({x, textTop_}, column.header, column.sorted ? UiColor::TabCtlSelText : UiColor::UIText, alignment);
  }
  // The grid is one device pixel wide on any display.
  SetDevicePixelPens(painter.dc, true);
  for (int i = 1; i < int(columns.size()); ++i) {
    const int x = CellRect(i, 0).left;
    painter.Line({x, 0}, {x, client.bottom}, grid);
  }
  painter.Line({0, HeaderHeight()}, {client.right, HeaderHeight()}, grid);
  // The pens must be switched back, since the caller goes on to paint the frame with the same
  // painter.
  SetDevicePixelPens(painter.dc, false);
}

void TableWidgetBase::PaintEvent() {
  Painter painter(this);
  const MvRect client = ClientRect();
  const Color grid = GetBackgroundColor().Mixed(ThemeColor(UiColor::TabCtlBottomBar), 0.7f);
  painter.Fill(client, GetBackgroundColor());
  // The empty text takes the place of the header as well. Without such a text an empty table still
  // shows its header and grid.
  if (RowCount() == 0 && !emptyText.empty()) {
    painter.Text(client, emptyText, UiColor::UIDisabledText, DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  } else if (!columns.empty()) {
    // With 20-pixel rows, scroll.y -30 starts at row 1, which is half hidden. At -39 it starts at
    // row 2, as only one pixel line of row 1 is left, where the header's line goes.
    const int first = IsValid((1 - scroll.y) / Unit()) ? (1 - scroll.y) / Unit() : 0;
    for (int row = first, last = LastVisibleRow(); row <= last; ++row) DrawRow(painter, row);
    Paint(painter);
    PaintHeader(painter, grid);
  }
  painter.Frame(client, grid);
}

WidgetToolTip TableWidgetBase::GetToolTip(IPoint pos) {
  const int column = ColumnAt(pos.x), row = RowAt(pos);
  if (column < 0 || row < 0) return toolTip;
  Emit(&UpdateTooltip, column, row);
  // The listeners of UpdateTooltip may have removed rows, so the row is checked again before its
  // cell is read.
  const std::string tip = IsValid(row) ? Cell(column, row).tooltip : "";
  return tip.empty() ? toolTip : WidgetToolTip{tip};
}

// At most one column ends up marked. An index that matches no column, such as -1, or one that is
// not sortable, clears all marks.
void TableWidgetBase::MarkSorted(int index) {
  for (int i = 0; TableColumn & column : columns) column.sorted = i++ == index && column.sortable;
  Invalidate();
}

// Moves no rows: it marks the column and leaves the ordering to the listeners or to an override.
void TableWidgetBase::Sort(int column) {
  MarkSorted(column);
  Emit(&SortRequest, column);
}

std::vector<int> TableWidgetBase::SelectedRows() const {
  std::vector<int> rows;
  for (int row = 0; row < RowCount(); ++row)
    if (IsSelected(row)) rows.push_back(row);
  return rows;
}

void StaticTableWidget::SetRows(std::vector<TableRow> newRows) {
  // The same number of rows counts as a refresh and keeps the scroll position.
  if (newRows.size() != rows.size()) scroll = {};
  if (columns.empty() && !newRows.empty()) {
    columns.resize(newRows[0].cells.size());
    // Shares the width at once, since no resize need follow. If the table has no size yet, the
    // next ResizeEvent does it.
    ShareFreeWidth();
  }
  // Must come after the columns are taken from the first row; against zero columns every row with
  // cells would be dropped.
  std::erase_if(newRows, [&](const TableRow& row) { return row.cells.size() != columns.size(); });
  rows = std::move(newRows);
  selected.clear();
  for (TableRow& row : rows) {
    // The selection is kept by id, so rows given the same id are selected together.
    if (row.id < 0) row.id = NewUniqueId();
    if (std::ranges::any_of(row.cells, [](const TableCell& cell) { return !cell.tooltip.empty(); }))
      EnsureToolTipCallback(window);
  }
  Invalidate();
}

// Storing the id instead of the row number lets the selection follow its rows through a sort.
bool StaticTableWidget::SetSelected(int row, bool on) {
  if (row < 0 || row >= RowCount()) return false;
  if (on) {
    selected.insert(rows[row].id);
  } else {
    selected.erase(rows[row].id);
  }
  Invalidate();
  return true;
}

// Sorts upwards by comparing the texts character by character, so "10" comes before "9". Rows with
// equal texts keep their order, which lets sorting by one column and then another combine. A
// listener to SortRequest has to reorder the rows itself.
void StaticTableWidget::Sort(int column) {
  if (!HasListeners(&SortRequest))
    std::ranges::stable_sort(rows, {},
                             [column](const TableRow& row) -> const std::string& { return row.cells.at(column).text; });
  TableWidgetBase::Sort(column);
}
