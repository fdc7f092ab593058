/*
 * Drives the Viewport Layout Manager dialog with mouse and keys and checks what that leaves in the
 * preset store, the scene and the usage events. A dialog test first hands a callback to
 * drive::WhenShown, then sends IDM_WINDOW_VUMGR, and after settling compares the locals that the
 * callback filled in. The callback itself closes the dialog with Cancel or OK, so anything it
 * needs to see of uncommitted changes is read before that click. Two tests near the end open no
 * dialog and work on the store through ViewLayoutBuilder.
 */
#include <gtest/gtest.h>

#include <array>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "support/app/app_test.h"
#include "ui/viewports/layout_record.h"
#include "ui/viewports/view_state_entries.h"
#include "ui/window/usage_events.h"
#include "ui/window/view_state.h"
#include "widgets/controls/push_button.h"
#include "widgets/lists/lister.h"
#include "widgets/paint/painter.h"

namespace {

// The helpers find the dialog's controls by type, caption or size instead of by identifier, and
// read the layouts from the preset store instead of from the editor. A test can so compare what
// the dialog shows with what is stored.
class LayoutManagerTest : public AppTest {
 protected:
  // Walks the direct children in z-order and skips windows that have no Widget behind them. Tests
  // that take the first or last match depend on this order.
  static std::vector<Widget*> Children(HWND window) {
    std::vector<Widget*> found;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      if (Widget* widget = Widget::Find(child)) found.push_back(widget);
    return found;
  }
  // The caption must match exactly, and the first match wins. The result is null when there is
  // none, while callers use it at once, so the caption has to be one that the dialog has.
  static PushButton* Button(HWND window, const std::string& caption) {
    for (Widget* widget : Children(window))
      if (auto* button = dynamic_cast<PushButton*>(widget); button && button->caption == caption) return button;
    return nullptr;
  }
  /// The panes editor: the widest child that is no list, button or line.
  static Widget* PanesEditor(HWND window) {
    Widget* editor = nullptr;
    // The height limit of 40 keeps out the thin separator lines, which may be as wide as the
    // editor. Of two equally wide candidates the first stays, as only a wider one replaces it.
    for (Widget* widget : Children(window))
      if (!dynamic_cast<Lister*>(widget) && !dynamic_cast<PushButton*>(widget) && widget->Height() > 40 &&
          (!editor || widget->Width() > editor->Width()))
        editor = widget;
    return editor;
  }
  /// The layout's first pane in the editor, inset as it is drawn: left, top, right, bottom.
  static std::array<int, 4> FirstPaneBox(const Widget& editor, const std::string& layout) {
    ViewLayoutBuilder builder;
    builder.OpenCurrent();
    builder.ChooseLayout(layout);
    LayoutPane pane;
    builder.ReadPane(0, pane);
    const IPoint size = editor.Size();
    const Placement& p = pane.placement;
    // Edges on the editor's border, at 0 or 1, get no inset; inner edges give up 3 pixels. In an
    // editor of 400 by 300, a pane placed at {0, 0, 0.5, 1} gives left 0, top 0, right 200 - 3 =
    // 197 and bottom 300.
    return {int(p[0] * size.x) + (p[0] ? 3 : 0), int(p[1] * size.y) + (p[1] ? 3 : 0),
            int(p[2] * size.x) - (p[2] != 1 ? 3 : 0), int(p[3] * size.y) - (p[3] != 1 ? 3 : 0)};
  }
  // Opens the store afresh on each call, so it also sees changes made by a dialog that is still
  // open. The result is -1 for a layout that doesn't exist, which is why tests first assert a
  // count above 0.
  int PaneCount(const std::string& layout) {
    ViewLayoutBuilder builder;
    builder.OpenCurrent();
    return builder.ChooseLayout(layout) ? builder.PaneCount() : -1;
  }
};

TEST_F(LayoutManagerTest, SplittingAPaneShowsAtOnceAndCancelTakesItBack) {
  const std::string layout = scene().current_view_name;
  const int before = PaneCount(layout);
  ASSERT_GT(before, 0);
  int during = -1;
  drive::WhenShown("Viewport Layout Manager", [&](HWND dialog) {
    Widget* editor = PanesEditor(dialog);
    // A failed ASSERT leaves just this lambda, not the test. The count then keeps its -1 and the
    // expectation after the dialog fails as well.
    ASSERT_TRUE(editor);
    // The first pane's split square on its top edge; hovering shows it first.
    ViewLayoutBuilder builder;
    builder.OpenCurrent();
    builder.ChooseLayout(layout);
    LayoutPane pane;
    builder.ReadPane(0, pane);
    const IPoint size = editor->Size();
    const int u = editor->Unit();
    const int left = int(pane.placement[0] * size.x) + (pane.placement[0] ? 3 : 0);
    const int right = int(pane.placement[2] * size.x) - (pane.placement[2] != 1 ? 3 : 0);
    const int top = int(pane.placement[1] * size.y) + (pane.placement[1] ? 3 : 0);
    // Half a unit below the pane's top edge and midway across it. With left 0, right 197, top 0
    // and a unit of 20 this is the point (98, 10).
    const POINT square{LONG(left + (right - left) / 2), LONG(top + u / 2)};
    drive::MouseMove(editor->window, square);
    drive::Settle();
    drive::Screenshot(dialog, "layout_manager");
    drive::Click(editor->window, square);
    drive::Settle();
    // Has to be read before Cancel: the split is in the store while the dialog is open and is gone
    // afterwards.
    during = PaneCount(layout);
    drive::Click(Button(dialog, "Cancel")->window);
  });
  Send(IDM_WINDOW_VUMGR);
  drive::Settle();
  EXPECT_EQ(during, before + 1);
  EXPECT_EQ(PaneCount(layout), before) << "Cancel undoes the dialog's preset changes";
  EXPECT_EQ(scene().current_view_name, layout);
  // But the dialog is still closed, so that a project saved now doesn't open it again.
  ViewStateEdit entry;
  ASSERT_TRUE(VuCache::ExamineView(entry, IDM_WINDOW_VUMGR, 0));
  EXPECT_EQ(entry.GetInt("FloatingState", -1), kFloatingClosed);
}

// A change notice about no preset, or one outside the layouts, leaves the editor on the layout it shows: a split
// made after it still lands in that layout.
TEST_F(LayoutManagerTest, ANoticeAboutAnotherPresetKeepsTheShownLayout) {
  const std::string layout = scene().current_view_name;
  const int before = PaneCount(layout);
  ASSERT_GT(before, 0);
  int during = -1;
  drive::WhenShown("Viewport Layout Manager", [&](HWND dialog) {
    Widget* editor = PanesEditor(dialog);
    ASSERT_TRUE(editor);
    WFPresetStore& store = PresetStore();
    const WFPreset* outside = store.Current(WFSRC_SCENE, true);
    ASSERT_TRUE(outside);
    // The first uid is meant to match no preset, the second belongs to a real preset that is not a
    // layout. Emit sends the notice with no change to the store, so the editor's reaction is all
    // that is tested.
    for (const int64_t uid : {int64_t(987654321), outside->Uid()})
      store.Emit(&WFPresetStore::Modified, WFPresetStore::Modification{PresetChange::Unspecified, uid});
    drive::Settle();
    // The box comes from the stored layout, not from the editor. If a notice had moved the editor
    // to another layout, the click below would not add a pane to this one and the count would stay
    // at its old value.
    const auto box = FirstPaneBox(*editor, layout);
    const POINT square{LONG(box[0] + (box[2] - box[0]) / 2), LONG(box[1] + editor->Unit() / 2)};
    drive::MouseMove(editor->window, square);
    drive::Settle();
    drive::Click(editor->window, square);
    drive::Settle();
    during = PaneCount(layout);
    drive::Click(Button(dialog, "Cancel")->window);
  });
  Send(IDM_WINDOW_VUMGR);
  drive::Settle();
  EXPECT_EQ(during, before + 1);
}

TEST_F(LayoutManagerTest, AMainWindowLayoutNotInTheListLeavesItWithoutACurrentRow) {
  scene().current_view_name = "No such layout";
  // The row starts at 0 so that the expected -1 has to come from the list, and the count starts at
  // 0 so that a list that is missing or empty fails the test.
  int current = 0, count = 0;
  drive::WhenShown("Viewport Layout Manager", [&](HWND dialog) {
    for (Widget* widget : Children(dialog))
      if (auto* list = dynamic_cast<Lister*>(widget)) current = list->current, count = list->Count();
    drive::Click(Button(dialog, "Cancel")->window);
  });
  Send(IDM_WINDOW_VUMGR);
  drive::Settle();
  EXPECT_GT(count, 0);
  EXPECT_EQ(current, -1);
}

TEST_F(LayoutManagerTest, TheManagerOpensWhereItWasLastClosed) {
  const RECT moved{140, 90, 140 + 620, 90 + 430};
  drive::WhenShown("Viewport Layout Manager", [&](HWND dialog) {
    // MoveWindow takes a width and a height, here 620 and 430, while the rectangle holds edges:
    // 140, 90, 760 and 520. For a top-level window both it and GetWindowRect use screen
    // coordinates, so the edges can be compared directly later.
    MoveWindow(dialog, moved.left, moved.top, moved.right - moved.left, moved.bottom - moved.top);
    drive::Settle();
    // Cancel takes back preset changes, but the window's position is expected to outlive it.
    drive::Click(Button(dialog, "Cancel")->window);
  });
  Send(IDM_WINDOW_VUMGR);
  drive::Settle();
  RECT reopened{};
  drive::WhenShown("Viewport Layout Manager", [&](HWND dialog) {
    GetWindowRect(dialog, &reopened);
    drive::Click(Button(dialog, "Cancel")->window);
  });
  Send(IDM_WINDOW_VUMGR);
  drive::Settle();
  EXPECT_EQ(reopened.left, moved.left);
  EXPECT_EQ(reopened.top, moved.top);
  EXPECT_EQ(reopened.right, moved.right);
  EXPECT_EQ(reopened.bottom, moved.bottom);
}

// A project saved by a build that left the manager marked open opens without running the manager: a modal dialog is
// never relaunched with the floating windows, and its entry is then marked closed.
TEST_F(LayoutManagerTest, AProjectSavedWithTheManagerMarkedOpenOpensWithoutIt) {
  // Running the manager once gives it an entry in the store, which the block below needs to find
  // before it can mark it open.
  drive::WhenShown("Viewport Layout Manager", [&](HWND dialog) { drive::Click(Button(dialog, "Cancel")->window); });
  Send(IDM_WINDOW_VUMGR);
  drive::Settle();
  {
    ViewStateEdit entry;
    ASSERT_TRUE(VuCache::ExamineView(entry, IDM_WINDOW_VUMGR, 0));
    // Lives until the end of this block, so the transaction is over before ConfigureUI runs and
    // before the check that nobody holds the store.
    const PresetTransaction transaction;
    ViewStateEdit edit;
    edit.Begin("mark open", *entry.Entry());
    edit.SetInt("FloatingState", kFloatingOpen);
    edit.Commit();
  }
  bool shown = false;
  // Expected not to run. If the manager does open, this records it and closes the dialog, so that
  // the test fails instead of waiting on a modal window.
  drive::WhenShown("Viewport Layout Manager", [&](HWND dialog) {
    shown = true;
    drive::Click(Button(dialog, "Cancel")->window);
  });
  ConfigureUI(scene());
  drive::Settle();
  EXPECT_FALSE(shown);
  EXPECT_FALSE(PresetStore().IsHolding());
  ViewStateEdit entry;
  ASSERT_TRUE(VuCache::ExamineView(entry, IDM_WINDOW_VUMGR, 0));
  EXPECT_EQ(entry.GetInt("FloatingState", -1), kFloatingClosed);
  // The wait for the dialog was never met when the test passes, so it is dropped here and not left
  // for a later test.
  drive::ForgetPendingWaits();
}

TEST_F(LayoutManagerTest, OkShowsTheLayoutChosenInTheList) {
  std::string chosen;
  drive::WhenShown("Viewport Layout Manager", [&](HWND dialog) {
    Lister* list = nullptr;
    for (Widget* widget : Children(dialog))
      if (auto* found = dynamic_cast<Lister*>(widget)) list = found;
    ASSERT_TRUE(list);
    ASSERT_GE(list->Count(), 2);
    // The row before the current one, which the list keeps in view.
    const int row = list->current > 0 ? list->current - 1 : 1;
    chosen = list->items[size_t(row)].text;
    const int unit = list->Unit();
    // Rows are one unit high and shifted by the scroll offset. Row 2 with a unit of 20 and an
    // offset of 10 is clicked at 40 - 10 + 10 = 40, the middle of the row.
    drive::Click(list->window, {20, LONG(row * unit - list->offset.y + unit / 2)});
    drive::Settle();
    drive::Click(Button(dialog, "OK")->window);
  });
  std::vector<std::pair<std::string, UsageEventProperties>> events;
  const UsageEventWriter previous = SetUsageEventWriter(
      [&](std::string_view type, const UsageEventProperties& properties) { events.emplace_back(type, properties); });
  Send(IDM_WINDOW_VUMGR);
  drive::Settle();
  // The writer refers to the local list of events, so it must be replaced before that list goes
  // away. Doing it ahead of the assertions means that a failed one can't return with it still in
  // place.
  SetUsageEventWriter(previous);
  EXPECT_EQ(scene().current_view_name, chosen);
  // The launch is an event of its own type, with no properties.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "LaunchViewManager");
  EXPECT_TRUE(events[0].second.empty());
}

TEST_F(LayoutManagerTest, DeletingALayoutSelectsTheOneBeforeAndUndoGivesBothBack) {
  std::string deleted, afterDelete, afterUndo;
  int countBefore = 0, countAfter = 0, countUndone = 0;
  drive::WhenShown("Viewport Layout Manager", [&](HWND dialog) {
    Lister* list = nullptr;
    for (Widget* widget : Children(dialog))
      if (auto* found = dynamic_cast<Lister*>(widget)) list = found;
    ASSERT_TRUE(list);
    // Always at least 1, so there is a row before it to be selected after the deletion, and never
    // the current row: 4 gives 3, 2 gives 1, and 1 or 0 gives 2.
    const int row = list->current > 1 ? list->current - 1 : 2;
    const int unit = list->Unit();
    drive::Click(list->window, {20, LONG(row * unit - list->offset.y + unit / 2)});
    drive::Settle();
    // The name is taken before the deletion, since another layout may hold this row afterwards.
    deleted = list->items[size_t(row)].text;
    countBefore = list->Count();
    drive::Key(VK_DELETE);
    drive::Settle();
    countAfter = list->Count();
    afterDelete = list->items[size_t(list->current)].text;
    EXPECT_EQ(afterDelete, list->items[size_t(row) - 1].text);
    PushButton* undo = nullptr;
    // The undo button has no caption, so it is taken to be the first captionless button in
    // z-order. Another one placed ahead of it would be clicked instead.
    for (Widget* widget : Children(dialog))
      if (auto* button = dynamic_cast<PushButton*>(widget); button && button->caption.empty() && !undo) undo = button;
    ASSERT_TRUE(undo);
    drive::Click(undo->window);
    drive::Settle();
    countUndone = list->Count();
    afterUndo = list->items[size_t(list->current)].text;
    drive::Click(Button(dialog, "Cancel")->window);
  });
  Send(IDM_WINDOW_VUMGR);
  drive::Settle();
  EXPECT_EQ(countAfter, countBefore - 1);
  EXPECT_EQ(countUndone, countBefore);
  EXPECT_EQ(afterUndo, deleted) << "undo gives the selection back with the layout";
}

// A double-click renames a layout as one step: the list shows the new name at once, the store is free again, and
// the dialog goes on to its other commands.
TEST_F(LayoutManagerTest, ARenameIsAStepOfItsOwnAndTheListShowsItAtOnce) {
  std::string shown;
  int countBefore = 0, countAfterUndo = -1;
  std::string afterUndo;
  drive::WhenShown("Viewport Layout Manager", [&](HWND dialog) {
    Lister* list = nullptr;
    for (Widget* widget : Children(dialog))
      if (auto* found = dynamic_cast<Lister*>(widget)) list = found;
    ASSERT_TRUE(list);
    const int row = list->current;
    const std::string old = list->items[size_t(row)].text;
    const int unit = list->Unit();
    // Set up before the double-click because the name prompt is modal. Control+A selects the old
    // name, so that the typed text replaces it and is not added to it.
    drive::WhenModal([&] {
      drive::Key('A', drive::kControl);
      drive::Type("Renamed");
      drive::Key(VK_RETURN);
    });
    drive::DoubleClick(list->window, {20, LONG(row * unit - list->offset.y + unit / 2)});
    drive::Settle();
    shown = list->items[size_t(list->current)].text;
    EXPECT_FALSE(PresetStore().IsHeldByThisThread());
    countBefore = list->Count();
    PushButton* undo = nullptr;
    for (Widget* widget : Children(dialog))
      if (auto* button = dynamic_cast<PushButton*>(widget); button && button->caption.empty() && !undo) undo = button;
    ASSERT_TRUE(undo);
    drive::Click(undo->window);
    drive::Settle();
    countAfterUndo = list->Count();
    afterUndo = list->items[size_t(list->current)].text;
    EXPECT_EQ(afterUndo, old);
    drive::Click(Button(dialog, "Cancel")->window);
  });
  Send(IDM_WINDOW_VUMGR);
  drive::Settle();
  EXPECT_EQ(shown, "Renamed");
  EXPECT_EQ(countAfterUndo, countBefore);
}

TEST_F(LayoutManagerTest, CopiedLayoutsTakeTheirCurrentPlacementAsHome) {
  PresetTransaction transaction;
  // Hides the fixture's scene() for the rest of this test; the name here means the builder.
  ViewLayoutBuilder scene;
  scene.OpenCurrent();
  ASSERT_TRUE(scene.layouts);
  ViewLayoutBuilder other{.source = WFSRC_SCENE,
                          .layouts = &PresetStore().Current(WFSRC_SCENE)->NewChild("Other", "Viewport Layouts")};
  other.NewLayout("Halves");
  // Neither pane's home equals its placement: the first has the whole area, the second all zeros.
  // The checks below can so tell a home taken from the placement from one that was merely copied.
  other.AddViewport({PaneKind::Camera, {0, 0, 0.5, 1}, {0, 0, 1, 1}});
  other.AddViewport({PaneKind::Perspective, {0.5, 0, 1, 1}, {0, 0, 0, 0}});
  scene.ReplaceAll(*other.layouts);
  ASSERT_EQ(scene.layouts->ChildCount(), 1);
  EXPECT_EQ(scene.layouts->Child(0).Name(), "Halves");
  ASSERT_TRUE(scene.ChooseLayout("Halves"));
  ASSERT_EQ(scene.PaneCount(), 2);
  LayoutPane pane;
  for (const auto& [index, kind, placement] : {std::tuple{0, PaneKind::Camera, Placement{0, 0, 0.5, 1}},
                                               std::tuple{1, PaneKind::Perspective, Placement{0.5, 0, 1, 1}}}) {
    ASSERT_TRUE(scene.ReadPane(index, pane));
    EXPECT_EQ(pane.kind, kind);
    EXPECT_EQ(pane.placement, placement);
    EXPECT_EQ(pane.home, placement) << "pane " << index;
  }
  // The source is copied, not moved; a copy onto itself changes nothing.
  EXPECT_EQ(other.layouts->ChildCount(), 1);
  // Source and target are the same preset here, so clearing the target before reading the source
  // would lose the layout.
  scene.ReplaceAll(*scene.layouts);
  EXPECT_EQ(scene.layouts->ChildCount(), 1);
}

TEST_F(LayoutManagerTest, PaneKindsAreFoundByNameAndPanesCopyFromAnotherLayout) {
  PresetTransaction transaction;
  ViewLayoutBuilder source{.source = WFSRC_SCENE,
                           .layouts = &PresetStore().Current(WFSRC_SCENE)->NewChild("Other", "Viewport Layouts")};
  EXPECT_FALSE(source.HasViewportOfKind(PaneKind::Camera)) << "no layout chosen";
  source.NewLayout("Pair");
  source.AddViewport({PaneKind::Perspective, {0.5, 0, 1, 1}, {0, 0, 1, 1}});
  EXPECT_FALSE(source.HasViewportOfKind(PaneKind::Camera));
  source.layout->AddValue(WFValue::Number("CAM", 1));  // holds no placements
  EXPECT_TRUE(source.HasViewportOfKind(PaneKind::Camera)) << "names are matched without regard to case";
  source.layout->AddValue(WFValue::Number("no such pane", 1));
  EXPECT_TRUE(source.HasViewportOfKind(PaneKind::Perspective));

  ViewLayoutBuilder copy = source;
  copy.NewLayout("Copy");
  copy.AddViewport({PaneKind::TrackerGraph, {0, 0, 1, 1}, {0, 0, 1, 1}});
  // The source holds three values, of which one has placements. The tracker graph pane is dropped
  // and that one perspective pane takes its place.
  copy.CopyViewports(source);
  ASSERT_EQ(copy.PaneCount(), 1) << "the old panes go, and values without placements are not copied";
  LayoutPane pane;
  ASSERT_TRUE(copy.ReadPane(0, pane));
  EXPECT_EQ(pane.kind, PaneKind::Perspective);
  EXPECT_EQ(pane.placement, (Placement{0.5, 0, 1, 1}));
  // Unlike ReplaceAll, CopyViewports keeps the home as it was: the whole area, although the pane
  // is placed in the right half.
  EXPECT_EQ(pane.home, (Placement{0, 0, 1, 1}));
  copy.CopyViewports(copy);
  EXPECT_EQ(copy.PaneCount(), 1) << "a layout copied onto itself keeps its panes";
  // Shares the source's layouts but has chosen none, so there are no panes to copy and the target
  // ends up empty.
  ViewLayoutBuilder none{.source = WFSRC_SCENE, .layouts = source.layouts};
  copy.CopyViewports(none);
  EXPECT_EQ(copy.PaneCount(), 0);
}

// A press on a pane's name opens the pane-type menu centred under the name, and the chosen kind goes to the pane.
TEST_F(LayoutManagerTest, ThePaneTypeMenuOpensUnderThePanesNameAndSetsItsKind) {
  const std::string layout = scene().current_view_name;
  PaneKind chosen = PaneKind(0);
  drive::WhenShown("Viewport Layout Manager", [&](HWND dialog) {
    Widget* editor = PanesEditor(dialog);
    ASSERT_TRUE(editor);
    const auto [left, top, right, bottom] = FirstPaneBox(*editor, layout);
    const POINT centre{LONG((left + right) / 2), LONG((top + bottom) / 2)};
    // Set up before the click, since the menu waits for a choice while it is open.
    drive::WhenModal([] {
      drive::Screenshot(nullptr, "layout_manager_pane_type_menu");
      drive::ChooseMenuItem(nullptr, {"Splash"});
    });
    drive::Click(editor->window, centre);
    drive::Settle();
    ViewLayoutBuilder builder;
    builder.OpenCurrent();
    builder.ChooseLayout(layout);
    LayoutPane pane;
    builder.ReadPane(0, pane);
    chosen = pane.kind;
    drive::Click(Button(dialog, "Cancel")->window);
  });
  Send(IDM_WINDOW_VUMGR);
  drive::Settle();
  EXPECT_EQ(DescribePaneKind(chosen).displayName, std::string("Splash"));
}

TEST_F(LayoutManagerTest, HoveringAPanesNameShowsTheMenuArrowRightOfIt) {
  const std::string layout = scene().current_view_name;
  // Both start at -1, which fails either expectation if the callback never gets as far as
  // counting.
  int onName = -1, onSplit = -1;
  drive::WhenShown("Viewport Layout Manager", [&](HWND dialog) {
    Widget* editor = PanesEditor(dialog);
    ASSERT_TRUE(editor);
    const int u = editor->Unit();
    const auto [left, top, right, bottom] = FirstPaneBox(*editor, layout);
    const POINT centre{LONG((left + right) / 2), LONG((top + bottom) / 2)};
    // The arrow's colour in the right half of the name's row, where nothing else is drawn in it.
    std::vector<POINT> band;
    // Stops one unit short of the pane's right edge. With a centre of (98, 150), a right edge of
    // 197 and a unit of 20 it covers x from 99 to 176 and y from 140 to 159, 1560 points.
    for (int x = centre.x + 1; x < right - u; ++x)
      for (int y = centre.y - u / 2; y < centre.y + u / 2; ++y) band.push_back({LONG(x), LONG(y)});
    const auto arrowPixels = [&] {
      const COLORREF arrow = ThemeColor(UiColor::NoteText).Packed();
      int count = 0;
      // Counts exact matches of the colour, so pixels blended with the background at the arrow's
      // edges are left out.
      for (const COLORREF pixel : drive::PixelsAt(editor->window, band)) count += pixel == arrow;
      return count;
    };
    drive::MouseMove(editor->window, centre);
    drive::Settle();
    drive::Screenshot(dialog, "layout_manager_pane_type");
    onName = arrowPixels();
    // The pointer goes to the split square of the same pane while the same band is counted again,
    // so the arrow has to depend on the name being hovered, not just the pane.
    drive::MouseMove(editor->window, {LONG(left + (right - left) / 2), LONG(top + u / 2)});
    drive::Settle();
    onSplit = arrowPixels();
    drive::Click(Button(dialog, "Cancel")->window);
  });
  Send(IDM_WINDOW_VUMGR);
  drive::Settle();
  EXPECT_GT(onName, 0);
  EXPECT_EQ(onSplit, 0);
}

}  // namespace
