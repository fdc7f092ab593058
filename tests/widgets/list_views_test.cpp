// How lists, trees and tables scroll, page and paint.
#include <stdexcept>

#include "core/os/assertion.h"
#include "toolkit_fixture.h"
#include "widgets/lists/table_widget.h"
#include "widgets/lists/tree_widget.h"
#include "widgets/paint/font.h"
#include "widgets/paint/painter.h"

namespace {

using ListViewsTest = ToolkitTest;
constexpr auto kLeft = drive::Button::Left;

Texts Numbered(int count) {
  Texts texts;
  for (int i = 0; i < count; ++i) texts.push_back(std::to_string(i));
  return texts;
}

// Paging goes by whole rows, so the last page may end below the last row; painting leaves it there.
TEST_F(ListViewsTest, PagingKeysMoveByWholeRows) {
  auto* list = At({0, 0, 200, 210}, host->Add<Lister>());  // ten whole rows show
  list->SetItems(Numbered(25));
  list->noSelection = true;
  list->SetFocus();
  struct Step {
    int key, offset, current;
  };
  for (const Step& step : {Step{VK_NEXT, 200, 10}, Step{VK_NEXT, 300, 15}, Step{VK_PRIOR, 100, 5},
                           Step{VK_END, 300, 15}, Step{VK_HOME, 0, 0}, Step{VK_END, 300, 15}}) {
    SCOPED_TRACE(step.key);
    drive::Key(step.key);
    drive::Settle();
    EXPECT_EQ(list->offset.y, step.offset);
    EXPECT_EQ(list->current, step.current);
  }
}

TEST_F(ListViewsTest, UpAndDownMoveOnlyASingleSelection) {
  auto* list = At({0, 0, 200, 200}, host->Add<Lister>());
  list->SetItems(Numbered(4));
  list->SetFocus();
  drive::Key(VK_UP);
  EXPECT_EQ(list->current, -1);
  drive::Key(VK_DOWN);
  EXPECT_EQ(list->current, 0);
  drive::Key(VK_UP);
  EXPECT_EQ(list->current, 0);

  // With several rows allowed and none selected there is no single row to move.
  list->multiSelection = true;
  list->SelectSingle(-1);
  drive::Key(VK_DOWN);
  EXPECT_EQ(list->current, -1);
  EXPECT_TRUE(list->SelectedRows().empty());
}

TEST_F(ListViewsTest, DragScrollingMayLeaveOnlyTheLastRowAndResizingKeepsIt) {
  auto* list = At({0, 0, 200, 200}, host->Add<Lister>());
  list->SetItems(Numbered(5));
  drive::Drag(list->window, {60, 190}, {60, 5}, drive::Button::Middle);
  drive::Settle();
  EXPECT_EQ(list->offset.y, 80);
  // A point less than a row above the first counts as on it.
  EXPECT_EQ(list->RowAt(-95), 0);
  EXPECT_EQ(list->RowAt(-100), -1);
  list->SetBounds({0, 0, 200, 150});
  drive::Settle();
  EXPECT_EQ(list->offset.y, 80);

  // Once the rows no longer fit, they fill the list again, with the current row in view.
  list->SetItems(Numbered(20), 19);
  list->offset.y = 0;
  list->SetBounds({0, 0, 200, 100});
  drive::Settle();
  EXPECT_EQ(list->offset.y, 300);
}

TEST_F(ListViewsTest, AStaleOffsetIsDroppedWhenTheListPaints) {
  auto* list = At({0, 0, 200, 100}, host->Add<Lister>());
  list->SetItems(Numbered(50));
  list->SetFocus();
  // A busy display may map the list late: the clamp happens when it paints, so wait for its first paint and for the
  // End key to have scrolled it before the rows are replaced.
  ASSERT_TRUE(drive::WaitUntil([&] { return list->painted; }));
  drive::Key(VK_END);
  ASSERT_TRUE(drive::WaitUntil([&] { return list->offset.y > 0; }));
  SendMessage(list->window, LB_RESETCONTENT);
  for (const char* text : {"a", "b"}) SendMessage(list->window, LB_ADDSTRING, 0, text);
  drive::Settle();
  EXPECT_TRUE(drive::WaitUntil([&] { return list->offset.y == 0; })) << list->offset.y;
}

// Rows span the list under its scroll bar; a disabled list greys only its disabled items.
TEST_F(ListViewsTest, RowsAndTheirTextColours) {
  struct Recording : Lister {
    using Lister::Lister;
    void PaintItem(Painter& painter, int row, const MvRect& rect) override {
      inks[row] = PrepareItemText(painter, row);
      rects[row] = rect;
    }
    std::map<int, Color> inks;
    std::map<int, MvRect> rects;
  };
  auto* list = At({0, 0, 200, 100}, host->Add<Recording>());
  list->SetItems(Numbered(20));
  list->items[1].enabled = false;
  list->SetEnabled(false);
  list->Invalidate();
  // A busy display may paint the list only some time after it is shown.
  ASSERT_TRUE(drive::WaitUntil([&] { return list->rects.contains(1); }));
  EXPECT_EQ(list->rects[0].right, list->ClientRect().right - 1);
  EXPECT_EQ(list->inks[0], list->ItemTextColor(0));
  EXPECT_EQ(list->inks[1], list->ItemTextColor(1).Mixed(list->ItemBackground(1), 0.5f));
  EXPECT_EQ(list->BarColor(false), ThemeColor(UiColor::ListboxBackground));
  EXPECT_EQ(list->GetBackgroundColor(), ThemeColor(UiColor::UIBackground));
}

TEST_F(ListViewsTest, TheScrollBarKeepsItsWidthAtEveryScaleAndSortedListsTakeNoAppends) {
  auto* list = At({0, 0, 200, 100}, host->Add<Lister>());
  list->SetScale(2);
  list->framed = false;
  EXPECT_EQ(list->BarRect(), (MvRect{192, 0, 200, 100}));
  list->framed = true;
  EXPECT_EQ(list->BarRect(), (MvRect{192, 1, 199, 99}));

  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  list->sorted = true;
  try {
    list->AddItems({"a"});
    ADD_FAILURE();
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("mSorted == false"), std::string::npos) << error.what();
  }
  SetAssertHandler(previous);
}

TEST_F(ListViewsTest, TreeSignalsCarryNodes) {
  auto* tree = At({0, 0, 200, 200}, host->Add<TreeWidget>());
  const auto first = tree->AddRoot("first"), second = tree->AddRoot("second");
  tree->RebuildRows();
  TreeWidget::Nodes deleted;
  TreeWidget::NodePtr opened;
  Connect(tree, &TreeWidget::RequestDeletion, [&](const TreeWidget::Nodes& nodes) { deleted = nodes; });
  Connect(tree, &TreeWidget::DoubleClicked, [&](const TreeWidget::NodePtr& node) { opened = node; });
  drive::Click(tree->window, Row(1));
  drive::Key(VK_DELETE);
  EXPECT_EQ(deleted, TreeWidget::Nodes{second});
  drive::DoubleClick(tree->window, Row(0));
  EXPECT_EQ(opened, first);
  // The tree answers these itself and leaves its parent out.
  EXPECT_EQ(std::ranges::count(codes, Lister::kDeletionRequested) + std::ranges::count(codes, Lister::kDoubleClicked),
            0);
}

// A drag of a multiple selection starts on one of its rows without reducing it to that row.
TEST_F(ListViewsTest, ListeningForDragsKeepsAMultipleSelectionOnPress) {
  auto* tree = At({0, 0, 200, 200}, host->Add<TreeWidget>());
  for (const char* text : {"a", "b", "c"}) tree->AddRoot(text);
  tree->RebuildRows();
  tree->multiSelection = true;
  tree->selectOnPress = true;
  drive::Click(tree->window, Row(0));
  drive::Click(tree->window, Row(1), kLeft, drive::kControl);
  TreeWidget::Nodes dragged;
  Connect(tree, &TreeWidget::DragRequested, [&](const TreeWidget::Nodes& nodes) { dragged = nodes; });
  EXPECT_FALSE(tree->selectOnPress);
  drive::Drag(tree->window, Row(1), Row(2));
  EXPECT_EQ(dragged, (TreeWidget::Nodes{tree->roots[0], tree->roots[1]}));
}

TEST_F(ListViewsTest, ASidewaysScrolledTreeKeepsItsExpanderColumn) {
  auto* tree = At({0, 0, 200, 200}, host->Add<TreeWidget>());
  const auto root = tree->AddRoot("root");
  root->AddChild("child");
  tree->RebuildRows();
  tree->offset.x = -40;
  drive::Click(tree->window, Row(0, 10));
  EXPECT_FALSE(root->expanded);
  EXPECT_TRUE(tree->SelectedRows().empty());
}

struct ProbedTable : StaticTableWidget {
  using StaticTableWidget::CellRect;
  using StaticTableWidget::StaticTableWidget;
};

TEST_F(ListViewsTest, TableMeasuresHeadersAndReachesTheRightEdge) {
  auto* table = At({0, 0, 300, 60}, new ProbedTable({{"Name", 80}, {"Size", 60}}, host));
  const TextMeasurer measurer(table->Font(), table->window);
  EXPECT_EQ(table->columns[0].minWidth, measurer.Width("Name") + 2 * 6);
  table->SetRows(std::vector<TableRow>(10, TableRow{{"x", "y"}}));
  ASSERT_GT(table->MaxScrollPos(), 0);
  EXPECT_EQ(table->CellRect(1, 0).right, 300);
  EXPECT_TRUE(table->SetSelected(2, true));
  EXPECT_FALSE(table->SetSelected(10, true));
  EXPECT_EQ(table->SelectedRows(), Ints{2});
}

// The grid is a line one pixel wide between columns, from the top to the bottom, and one under the header.
TEST_F(ListViewsTest, TheTablesGridIsOnePixelLinesBetweenColumnsAndUnderTheHeader) {
  auto* table = At({0, 0, 300, 80}, new ProbedTable({{"A", 80}, {"B", 60}}, host));
  drive::Settle();
  const int x = table->CellRect(1, 0).left, header = table->HeaderHeight();
  ASSERT_GT(header, 0);
  const int grid = PackedRed(table->GetBackgroundColor().Mixed(ThemeColor(UiColor::TabCtlBottomBar), 0.7f).Packed());
  // Grey: the red byte stands for the colour, within the one level of rounding.
  const auto isGrid = [&](int px, int py) {
    return std::abs(PackedRed(drive::PixelAt(table->window, {px, py})) - grid) <= 1;
  };
  for (const int y : {2, header + 5, 70}) {
    EXPECT_TRUE(isGrid(x, y)) << y;
    EXPECT_FALSE(isGrid(x - 1, y)) << y;
    EXPECT_FALSE(isGrid(x + 1, y)) << y;
  }
  EXPECT_TRUE(isGrid(40, header));
  EXPECT_FALSE(isGrid(40, header - 1));
  EXPECT_FALSE(isGrid(40, header + 1));
}

TEST_F(ListViewsTest, TableRowsOfTheSameCountKeepTheScroll) {
  auto* table = At({0, 0, 300, 60}, new StaticTableWidget({{"A", 100}, {"B", 100}}, host));
  table->SetRows(std::vector<TableRow>(10, TableRow{{"x", "y"}}));
  table->ScrollTo(40);
  std::vector<TableRow> again(10, TableRow{{"x", "y"}});
  again[3].cells.pop_back();  // dropped, but the caller passed as many rows as there were
  table->SetRows(again);
  EXPECT_EQ(table->RowCount(), 9);
  EXPECT_EQ(table->scroll.y, -40);
  table->SetRows(std::vector<TableRow>(3, TableRow{{"x", "y"}}));
  EXPECT_EQ(table->scroll.y, 0);
}

// Widths follow the scale through their unscaled sizes; a resize that shares out free width does not rescale.
TEST_F(ListViewsTest, TableColumnsFollowTheScale) {
  auto* table = At({0, 0, 400, 100}, new StaticTableWidget({{"A", 101}, {"B", 0}}, host));
  EXPECT_EQ(table->columns[1].width, 400 - 101 - 8);
  table->SetScale(1.5f);
  table->SetBounds({0, 0, 401, 100});
  drive::Settle();
  EXPECT_EQ(table->columns[0].width, 152);
  EXPECT_EQ(table->columns[1].width, 437);
  table->SetScale(1);
  table->SetBounds({0, 0, 400, 100});
  drive::Settle();
  EXPECT_EQ(table->columns[0].width, 101);
  EXPECT_EQ(table->columns[1].x, 101);
}

}  // namespace
