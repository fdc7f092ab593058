/*
 * Arranges widgets and nested layouts in a grid whose column widths and row heights follow from
 * the items' natural sizes. A layout pass measures the items, computes the sizes for each
 * direction, turns every item's cells into a rectangle and then applies the rectangles. Adding an
 * item or setting a stretch factor runs such a pass at once when the area is not empty. Columns
 * and rows share their code through arrays indexed by Direction.
 */
#include "widgets/layout/grid_layout.h"

#include <algorithm>
#include <numeric>

#include "core/os/assertion.h"
#include "widgets/controls/label.h"

namespace {

/// Narrows [low, high) to `natural` when one of the three flags is set.
void AlignWithin(int& low, int& high, int natural, bool start, bool end, bool centre) {
  // A natural size of 40 in [100, 200) gives 100 to 140 at the start, 160 to 200 at the end and
  // 130 to 170 in the centre. Start wins over end, and end over centre.
  if (!start && !end && !centre) return;
  if (!start) low = end ? high - natural : low + (high - low - natural) / 2;
  high = low + natural;
}

}  // namespace

GridLayout* InstallGridLayout(Widget* widget) {
  const auto layout = std::make_shared<GridLayout>(widget);
  widget->SetLayout(layout);
  return layout.get();
}

void GridLayout::AddItem(Item item, bool toLastColumn) {
  if (!item.widget && !item.nested) AssertFailed("(widget != nullptr) || (mLayout != nullptr)");
  // Only the row helpers let an item run to the last column; every other span is counted.
  if (toLastColumn) item.span[kAcross] = kToLastColumn;
  const bool spans = item.span[kDown] > 0 && (item.span[kAcross] > 0 || toLastColumn);
  if (item.index[kDown] < 0 || item.index[kAcross] < 0 || !spans)
    AssertFailed("(row >= 0) && (column >= 0) && (rowSpan > 0) && (columnSpan > 0)");
  items_.push_back(std::move(item));
  // An owner without a size is laid out when it gets one, which spares a long form a pass for every row.
  if (!area.IsEmpty()) Layout();
}

void GridLayout::AddWidget(Widget* widget, int row, int column, int rowSpan, int columnSpan, int align) {
  AddItem({widget, nullptr, {column, row}, {columnSpan, rowSpan}, align});
}

void GridLayout::AddLayout(std::shared_ptr<WidgetLayout> nested, int row, int column, int rowSpan, int columnSpan,
                           int align) {
  // A null layout passes through to AddItem, which reports it.
  if (nested) nested->SetMargins(0);
  AddItem({nullptr, std::move(nested), {column, row}, {columnSpan, rowSpan}, align});
}

GridLayout* GridLayout::AddGrid(int row, int column, int rowSpan, int columnSpan, int align) {
  const auto grid = std::make_shared<GridLayout>(owner);
  AddLayout(grid, row, column, rowSpan, columnSpan, align);
  return grid.get();
}

void GridLayout::AddRow(std::initializer_list<Widget*> widgets, int stretch) {
  // Read once, because the row count grows as soon as the first widget is added.
  const int row = RowCount(), last = int(widgets.size()) - 1;
  for (int column = 0; Widget * widget : widgets) {
    if (widget) AddItem({widget, nullptr, {column, row}, {1, 1}, Fill}, column == last);
    ++column;
  }
  // This also makes the row exist when all its widgets are null, since Count includes the length
  // of the stretch factors.
  SetRowStretch(row, stretch);
}

void GridLayout::AddField(std::string_view label, Widget* control) {
  AddRow({owner->Add<Label>(label), control});
  SetColumnStretch(1, 1);
}

void GridLayout::AddButtons(std::initializer_list<Widget*> buttons) {
  Widget::EqualizeWidths(buttons);
  const auto grid = std::make_shared<GridLayout>(owner);
  // AddItem is called directly for its span to the last column, so the margins that AddLayout
  // would clear are cleared here.
  grid->SetMargins(0);
  AddItem({nullptr, grid, {0, RowCount()}, {1, 1}, AlignRight}, true);
  grid->AddRow(buttons);
  // The grid of buttons was still empty when AddItem laid out this one, so another pass is needed
  // to give it its width.
  Layout();
}

void GridLayout::SetColumnStretch(int column, int factor) { SetStretch(kAcross, column, factor); }
void GridLayout::SetRowStretch(int row, int factor) { SetStretch(kDown, row, factor); }

void GridLayout::SetStretch(Direction direction, int index, int factor) {
  auto& factors = stretch_[direction];
  // Indices skipped on the way get a factor of 0.
  if (index >= int(factors.size())) factors.resize(index + 1);
  factors.at(index) = factor;
  if (!area.IsEmpty()) Layout();
}

int GridLayout::Count(Direction direction) const {
  int count = int(stretch_[direction].size());
  // A span to the last column is stored as -1 and counts as one cell, so such an item at column 2
  // asks for three columns and no more.
  for (const Item& item : items_) count = std::max(count, item.index[direction] + std::max(1, item.span[direction]));
  return count;
}

// Resolved at each use, so an item that runs to the last column widens as columns are added: at
// column 1 of 5 it spans 4.
int GridLayout::Span(const Item& item, Direction direction) const {
  return item.span[direction] == kToLastColumn ? Count(direction) - item.index[direction] : item.span[direction];
}

void GridLayout::MeasureItems() {
  for (Item& item : items_) item.natural = item.widget ? item.widget->NaturalSize() : item.nested->SizeHint();
}

// Includes the gaps between the cells but none after the last: 30 and 50 with a spacing of 5 make
// 85. An empty run is caught first because it may have no element to point at.
int GridLayout::Extent(const std::vector<int>& sizes, int first, int count) const {
  return count ? std::accumulate(&sizes[first], &sizes[first] + count, (count - 1) * spacing) : 0;
}

/// Grows a run of columns or rows until it is `wanted` long. The running sum keeps the rounding from adding up.
void GridLayout::Spread(Direction direction, std::vector<int>& sizes, int first, int count, int wanted) const {
  const int excess = wanted - Extent(sizes, first, count);
  // Sizes only grow. An area too small for the items leaves them at their natural sizes, running
  // past its edge.
  if (excess <= 0) return;
  std::vector<int> factors = stretch_[direction];
  factors.resize(sizes.size());
  int total = std::accumulate(factors.begin() + first, factors.begin() + first + count, 0);
  // Only the factors inside the run count. When they add up to zero the run shares the excess
  // evenly, even if cells outside it have factors.
  if (total < 1) factors.assign(sizes.size(), 1), total = count;
  // An excess of 10 over three equal factors makes the running dues 3, 6 and 10, so the cells gain
  // 3, 3 and 4 and no unit is lost.
  for (int i = first, sum = 0, given = 0; i < first + count; ++i) {
    sum += factors[i];
    const int due = sum * excess / total;
    sizes[i] += due - std::exchange(given, due);
  }
}

std::vector<int> GridLayout::ComputeSizes(Direction direction, int available) const {
  std::vector<int> sizes(Count(direction));
  // Items of one cell go first, so that a spanning item adds only what its cells still lack: 100
  // wide over columns of 30 and 50 with a spacing of 5, it adds 15.
  for (const bool spanning : {false, true}) {
    for (const Item& item : items_) {
      const int span = Span(item, direction);
      if ((span > 1) == spanning)
        Spread(direction, sizes, item.index[direction], span, direction == kAcross ? item.natural.x : item.natural.y);
    }
  }
  Spread(direction, sizes, 0, int(sizes.size()), available);
  return sizes;
}

void GridLayout::Layout() {
  MeasureItems();
  const MvRect inner = InnerArea();
  const auto widths = ComputeSizes(kAcross, inner.Width()), heights = ComputeSizes(kDown, inner.Height());
  const auto start = [&](const std::vector<int>& sizes, int index) {
    // Extent leaves out the gap after its last cell, so an offset has to add it.
    return index ? Extent(sizes, 0, index) + spacing : 0;
  };
  std::vector<size_t> moved;
  for (size_t i = 0; i < items_.size(); ++i) {
    Item& item = items_[i];
    const int column = item.index[kAcross], row = item.index[kDown], align = item.align;
    MvRect cell =
        MvRect::FromSize(inner.left + start(widths, column), inner.top + start(heights, row),
                         Extent(widths, column, Span(item, kAcross)), Extent(heights, row, Span(item, kDown)));
    AlignWithin(cell.left, cell.right, item.natural.x, align & AlignLeft, align & AlignRight, align & AlignHCenter);
    AlignWithin(cell.top, cell.bottom, item.natural.y, align & AlignTop, align & AlignBottom, align & AlignVCenter);
    // A widget whose rectangle is unchanged is left alone. A nested layout runs every time, since
    // its contents may have changed within the same rectangle.
    if (cell != std::exchange(item.rect, cell) || item.nested) moved.push_back(i);
  }
  for (const size_t i : moved) {
    if (const auto nested = items_[i].nested) {
      nested->area = items_[i].rect;
      nested->Layout();
    } else {
      Move(items_[i].widget, items_[i].rect);
    }
  }
}

IPoint GridLayout::SizeHint() {
  MeasureItems();
  // With no room on offer the final Spread in ComputeSizes adds nothing, which leaves just what
  // the items need.
  const auto widths = ComputeSizes(kAcross, 0), heights = ComputeSizes(kDown, 0);
  return IPoint{Extent(widths, 0, int(widths.size())), Extent(heights, 0, int(heights.size()))} + MarginSize();
}
