#include "toolkit_fixture.h"
#include "widgets/lists/table_widget.h"
#include "widgets/lists/tree_widget.h"
#include "widgets/lists/widget_list.h"
#include "widgets/paint/font.h"

namespace {

using ListsTest = ToolkitTest;
constexpr auto kLeft = drive::Button::Left;

Texts Numbered(int count) {
  Texts texts;
  for (int i = 0; i < count; ++i) texts.push_back(std::to_string(i));
  return texts;
}

Texts Shown(const Lister& list) {
  Texts texts;
  for (const Lister::Item& item : list.items) texts.push_back(item.text);
  return texts;
}

TEST_F(ListsTest, SelectionByMouseAndKeys) {
  auto* list = At({0, 0, 200, 200}, host->Add<Lister>());
  list->SetItems(Numbered(8));
  list->multiSelection = true;
  drive::Drag(list->window, Row(2), Row(3));
  EXPECT_EQ(list->current, -1);
  drive::Click(list->window, Row(1));
  drive::Key(VK_DOWN);
  drive::Click(list->window, Row(5), kLeft, drive::kShift);
  drive::Click(list->window, Row(3), kLeft, drive::kControl);
  drive::Key(VK_DOWN);
  EXPECT_EQ(list->SelectedRows(), (Ints{2, 4, 5}));
  drive::Key(VK_DELETE);
  EXPECT_EQ(codes, (Ints{LBN_SELCHANGE, LBN_SELCHANGE, Lister::kDeletionRequested}));
  drive::Click(list->window, Row(9));
  EXPECT_TRUE(list->SelectedRows().empty());
}

TEST_F(ListsTest, SortedListsSpeakInIds) {
  auto* list = host->Add<Lister>();
  list->sorted = true;
  for (const char* text : {"b", "a", "b"}) SendMessage(list->window, LB_ADDSTRING, 0, text);
  EXPECT_EQ(SendMessage(list->window, LB_FINDSTRINGEXACT, 0, "a"), 1);
  EXPECT_EQ(SendMessage(list->window, LB_SETCURSEL, 2), 2);
  EXPECT_EQ(SendMessage(list->window, LB_DELETESTRING, 0), 2);
  EXPECT_EQ(list->current, 1);
  EXPECT_EQ(SendMessage(list->window, LB_GETTEXTLEN, 0), LB_ERR);
}

// Equal keys stand in the order of their ids, also when deletions left a new id below an older one.
TEST_F(ListsTest, ASortedInsertOrdersEqualKeysByTheirIds) {
  auto* list = host->Add<Lister>();
  list->sorted = true;
  for (const char* text : {"a", "z", "z", "b"}) SendMessage(list->window, LB_ADDSTRING, 0, text);
  for (const int id : {1, 2}) SendMessage(list->window, LB_DELETESTRING, id);
  SendMessage(list->window, LB_SETCURSEL, 3);
  EXPECT_EQ(SendMessage(list->window, LB_ADDSTRING, 0, "b"), 2);
  Ints ids;
  for (const Lister::Item& item : list->items) ids.push_back(item.id);
  EXPECT_EQ(ids, (Ints{0, 2, 3}));
  EXPECT_EQ(SendMessage(list->window, LB_GETCURSEL), 3);
}

// New records shorter than the current row leave no row selected, or only the first when the list keeps one.
TEST_F(ListsTest, RecordsEndingBeforeTheCurrentRowDropItsSelection) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    auto* list = host->Add<Lister>();
    list->keepCurrentRow = keep;
    list->SetItems(Numbered(5), 4);
    std::vector<Lister::Item> records(2);
    records[1].selected = true;
    list->SetItemRecords(records);
    EXPECT_EQ(list->current, keep ? 0 : -1);
    EXPECT_EQ(list->SelectedRows(), keep ? Ints{0} : Ints{});
    delete list;
  }
}

TEST_F(ListsTest, InsertingAndReselectingKeepTheCurrentRow) {
  auto* list = At({0, 0, 200, 200}, host->Add<Lister>());
  list->SetItems(Numbered(3));
  int changes = 0;
  Connect(list, &Lister::SelectionChanged, [&] { ++changes; });
  SendMessage(list->window, LB_SETCURSEL, 0);
  SendMessage(list->window, LB_INSERTSTRING, 0, "new");
  EXPECT_EQ(list->current, 1);
  EXPECT_EQ(Shown(*list), (Texts{"new", "0", "1", "2"}));
  const int before = changes;
  SendMessage(list->window, LB_SETCURSEL, 1);
  EXPECT_EQ(changes, before);
  std::vector<Lister::Item> records(2);
  list->SetItemRecords(records);
  EXPECT_EQ(list->current, 1);
}

TEST_F(ListsTest, ModifierClicksOnSelectedRows) {
  auto* list = At({0, 0, 200, 200}, host->Add<Lister>());
  list->SetItems(Numbered(5));
  list->multiSelection = true;
  int changes = 0;
  Connect(list, &Lister::SelectionChanged, [&] { ++changes; });
  drive::Click(list->window, Row(2));
  drive::Click(list->window, Row(2), kLeft, drive::kShift);
  EXPECT_EQ(list->SelectedRows(), (Ints{2}));
  EXPECT_EQ(changes, 2);
  drive::Click(list->window, Row(2), kLeft, drive::kControl);
  EXPECT_TRUE(list->SelectedRows().empty());
  EXPECT_EQ(list->current, 2);
  // Without a listener of Clicked the parent hears of the plain click; the others only change the selection.
  EXPECT_EQ(codes, (Ints{LBN_SELCHANGE}));
  // The current row that a Control-click cleared is selected again by a plain click, as by any other row, and by
  // LB_SETCURSEL; a click on a current row that is already the whole selection changes nothing.
  drive::Click(list->window, Row(2));
  EXPECT_EQ(list->SelectedRows(), (Ints{2}));
  EXPECT_EQ(codes, (Ints{LBN_SELCHANGE, LBN_SELCHANGE}));
  drive::Click(list->window, Row(2));
  EXPECT_EQ(codes, (Ints{LBN_SELCHANGE, LBN_SELCHANGE}));
  drive::Click(list->window, Row(2), kLeft, drive::kControl);
  SendMessage(list->window, LB_SETCURSEL, 2);
  EXPECT_EQ(list->SelectedRows(), (Ints{2}));
}

TEST_F(ListsTest, DraggingReordersRows) {
  auto* list = At({0, 0, 200, 200}, host->Add<Lister>());
  list->SetItems({"a", "b", "c"});
  list->SetReorderable(true);
  Ints swaps;
  Connect(list, &Lister::Swapped, [&](int from, int to) { swaps.insert(swaps.end(), {from, to}); });
  drive::MouseDown(list->window, Row(0));
  drive::MouseMove(list->window, Row(2));
  drive::MouseUp(list->window, Row(2));
  EXPECT_EQ(Shown(*list), (Texts{"c", "b", "a"}));
  EXPECT_EQ(swaps, (Ints{0, 2}));
}

TEST_F(ListsTest, AHugeListScrollsToItsEndAndPaintsOnlyWhatShows) {
  struct Counting : Lister {
    using Lister::Lister;
    void PaintItem(Painter&, int row, const MvRect&) override { rows.insert(row); }
    std::set<int> rows;
  };
  auto* list = At({0, 0, 200, 200}, host->Add<Counting>());
  list->SetItems(Numbered(100000));
  drive::Wheel(list->window, Row(1), -1);
  EXPECT_EQ(list->offset.y, 20);
  drive::Click(list->window, {196, 150});
  EXPECT_EQ(list->offset.y, 200);
  drive::Drag(list->window, {196, 10}, {196, 250});
  list->rows.clear();
  list->Invalidate();
  drive::Settle();
  ASSERT_EQ(list->rows.size(), 10u);
  EXPECT_EQ(*list->rows.rbegin(), 99999);
  EXPECT_EQ(list->current, -1);
}

TEST_F(ListsTest, TreeFoldsRevealsAndKeepsHiddenSelections) {
  auto* tree = At({0, 0, 200, 200}, host->Add<TreeWidget>());
  const auto shots = tree->AddRoot("shots"), leaf = shots->AddChild("day")->AddChild("take");
  tree->AddRoot("none")->expandable = true;
  tree->RebuildRows();
  EXPECT_EQ(Shown(*tree), (Texts{"shots", "day", "take", "none", "Empty"}));
  TreeWidget::Nodes selected;
  Connect(tree, &TreeWidget::Selected, [&](const TreeWidget::Nodes& nodes) { selected = nodes; });
  drive::Click(tree->window, Row(2, 100));
  EXPECT_EQ(selected, TreeWidget::Nodes{leaf});
  drive::Click(tree->window, Row(0, 10), kLeft, drive::kShift);
  EXPECT_EQ(tree->Count(), 3);
  EXPECT_EQ(tree->current, -1);
  EXPECT_FALSE(shots->children[0]->expanded);
  tree->RevealNode(leaf, false);
  EXPECT_EQ(tree->SelectedNodes(), TreeWidget::Nodes{leaf});

  tree->multiSelection = true;
  drive::Click(tree->window, Row(0, 100));
  drive::Click(tree->window, Row(1, 100), kLeft, drive::kControl);
  EXPECT_EQ(selected, shots->children);
  Connect(tree, &TreeWidget::DragRequested, [&](const TreeWidget::Nodes& nodes) { selected = nodes; });
  drive::Drag(tree->window, Row(2, 100), Row(0, 100));
  EXPECT_EQ(selected, TreeWidget::Nodes{leaf});
}

TEST_F(ListsTest, TableSortsSelectsAndResizes) {
  auto* table = At({0, 0, 400, 100}, new StaticTableWidget({{"Name", 0, true}, {"Width", 100}, {"Mode"}}, host));
  table->selectionMode = StaticTableWidget::SelectionMode::Multiple;
  table->SetRows({{{"b", "", ""}}, {{"a", "", ""}}, {{"short"}}, {{"B", "", ""}}, {{"ab", "", ""}}, {{"c", "", ""}}});
  EXPECT_EQ(table->columns[2].x, 246);
  drive::Click(table->window, Row(1));
  drive::Click(table->window, Row(0));
  Texts names;
  for (const TableRow& row : table->rows) names.push_back(row.cells[0].text);
  EXPECT_EQ(names, (Texts{"B", "a", "ab", "b", "c"}));
  EXPECT_EQ(table->SelectedRows(), Ints{3});

  drive::Click(table->window, Row(2));
  drive::Key(VK_END, drive::kShift);
  EXPECT_EQ(table->SelectedRows(), (Ints{1, 2, 3, 4}));
  EXPECT_EQ(table->scroll.y, -20);
  drive::Drag(table->window, Row(1, 246), Row(1, 276));
  EXPECT_EQ(table->columns[2].x, 276);
  drive::Drag(table->window, Row(1, 276), Row(1, 20));
  EXPECT_EQ(table->columns[1].width, table->columns[1].minWidth);
}

// The text's inset from the cell sides is the one the table was made with, whatever the scale now.
TEST_F(ListsTest, ATableKeepsItsCellInsetAcrossAScaleChange) {
  auto* table = At({0, 0, 400, 100}, new StaticTableWidget({{"", 0}, {"Other", 100}}, host));
  table->SetRows({{{"a longer name", ""}}});
  const int inset = 6;  // a third of a row at the scale it was made with
  table->SetScale(2);
  table->FitColumn(0);
  const int text = TextMeasurer(table->Font(), table->window).Width("a longer name");
  EXPECT_EQ(table->columns[0].width, text + 2 * inset);
}

TEST_F(ListsTest, WidgetListHighlightsAndScrollsToItsCurrentRow) {
  struct Stage : WidgetListItemBase {
    using WidgetListItemBase::WidgetListItemBase;
    IPoint SizeHint() override { return {0, 20}; }
  };
  auto* list = At({0, 0, 200, 100}, host->Add<WidgetList<Stage>>());
  for (int i = 0; i < 9; ++i) list->CreateWidget();
  Ints reported;
  Connect(list, &WidgetListBase::Clicked, [&](int row) { reported.push_back(row); });
  Connect(list, &WidgetListBase::RequestDeletion, [&](int row) { reported.push_back(-row); });
  drive::Click(list->window, Row(2));
  EXPECT_NE(list->Row(2)->background, list->Row(1)->background);
  drive::Key(VK_END);
  drive::Key(VK_DELETE);
  EXPECT_EQ(list->Row(2)->background, list->Row(1)->background);
  EXPECT_LT(list->Row(8)->Bounds().top, 100);
  EXPECT_EQ(reported, (Ints{2, -8}));
  list->DestroyItems();
  EXPECT_EQ(list->current, -1);
}

}  // namespace
