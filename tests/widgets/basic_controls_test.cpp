#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "support/core/scoped_pref.h"
#include "toolkit_fixture.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/glyph_button.h"
#include "widgets/controls/label.h"
#include "widgets/controls/progress_bar.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/swatch.h"
#include "widgets/layout/containers.h"
#include "widgets/menus/flyout_menu.h"
#include "widgets/menus/popup_menu.h"
#include "widgets/paint/dingbat.h"
#include "widgets/paint/font.h"
#include "widgets/paint/painter.h"
#include "widgets/toolkit_host.h"

namespace {

using ControlsTest = ToolkitTest;

/// A drop-down box that counts its paints.
struct CountingBoxer : Boxer {
  using Boxer::Boxer;
  void PaintEvent() override {
    ++paints;
    Boxer::PaintEvent();
  }
  int paints = 0;
};

TEST_F(ControlsTest, ButtonStepsAndLatchesOnlyOnAReleaseInside) {
  auto* button = At({10, 10, 90, 30}, host->Add<PushButton>())->SetItems({"a", "b", "c"})->SetToggles();
  drive::Drag(button->window, {5, 5}, {200, 100});
  drive::Click(button->window, {9, 9}, drive::Button::Right);
  EXPECT_EQ(button->currentItem, 0);
  drive::Click(button->window);
  EXPECT_EQ(codes, (Ints{PushButton::kRightClicked, PushButton::kClicked}));
  EXPECT_EQ(button->currentItem, 1);
  EXPECT_EQ(button->checked, 1);
  EXPECT_EQ(GetCapture(), nullptr);

  button->notifyPress = true;
  Connect(button, &PushButton::Pressed, [&] { button->suppressClick = true; });
  drive::Click(button->window);
  EXPECT_EQ(button->currentItem, 1);
}

TEST_F(ControlsTest, ActionsAreReportedAroundTheirListeners) {
  Texts log;
  TheToolkitHost().uiEvent = [&](int id, HWND, UIEventType type, const std::string& text) {
    log.push_back(std::to_string(id) + " " + std::to_string(int(type)) + " " + text);
  };
  host->SetTitle("Solver");
  auto* button = host->Add<PushButton>("Go")->OnClick([&] { throw std::runtime_error("failed"); });
  button->SetControlId(1057);
  EXPECT_THROW(button->Click(), std::runtime_error);
  EXPECT_EQ(log, (Texts{"1057 1 Solver|Go|Butt", "1057 2 Solver|Go|Butt"}));
  EXPECT_EQ(LastCommandId(), 1057);
  EXPECT_TRUE(codes.empty());

  // Each listener's call is reported by itself, also that of each of a drop-down's two signals of one choice.
  log.clear();
  Texts calls;
  auto* twice = At({10, 40, 90, 60}, host->Add<PushButton>("Twice"));
  twice->SetControlId(1058);
  Connect(twice, &PushButton::Clicked, [&] { calls.push_back("first"); });
  Connect(twice, &PushButton::Clicked, [&] { calls.push_back("second"); });
  drive::Click(twice->window);
  auto* box = At({10, 100, 160, 120}, host->Add<Boxer>(Texts{"a", "b"}))->OnChange([&](int) { calls.push_back("id"); });
  box->SetControlId(1059);
  Connect(box, &Boxer::CurrentTextChanged, [&](const std::string& text) { calls.push_back(text); });
  box->SetCurrentIndex(1);
  TheToolkitHost().uiEvent = {};
  EXPECT_EQ(calls, (Texts{"first", "second", "id", "b"}));
  const std::string selChange = std::to_string(MAKELONG(1059, CBN_SELCHANGE));
  EXPECT_EQ(log, (Texts{"1058 1 Solver|Twice|Butt", "1058 2 Solver|Twice|Butt", "1058 1 Solver|Twice|Butt",
                        "1058 2 Solver|Twice|Butt", selChange + " 1 Solver|b|Boxer", selChange + " 2 Solver|b|Boxer",
                        selChange + " 1 Solver|b|Boxer", selChange + " 2 Solver|b|Boxer"}));
}

// The menu reports a chosen command's start and end itself; when the command throws, its guard reports the end.
TEST_F(ControlsTest, MenuCommandsAreReportedAroundTheirActions) {
  Texts log;
  TheToolkitHost().uiEvent = [&](int id, HWND window, UIEventType type, const std::string& text) {
    log.push_back(std::to_string(id) + " " + std::to_string(int(type)) + (window == host->window ? " " : " ? ") + text);
  };
  PopupMenu menu(host, {{"Fine", [] {}, 41001}, {"Fails", [] { throw std::runtime_error("failed"); }, 41002}});
  SetLastCommandId(0);
  drive::WhenModal([] { EXPECT_TRUE(drive::ChooseMenuItem(nullptr, {"Fine"})); });
  menu.Show();
  EXPECT_EQ(LastCommandId(), 41001) << "a chosen item is the most recent command";
  drive::WhenModal([] { EXPECT_TRUE(drive::ChooseMenuItem(nullptr, {"Fails"})); });
  EXPECT_THROW(menu.Show(), std::runtime_error);
  TheToolkitHost().uiEvent = {};
  EXPECT_EQ(log, (Texts{"41001 1 ", "41001 2 ", "41002 1 ", "41002 2 "}));
}

TEST_F(ControlsTest, HeldButtonRepeats) {
  int clicks = 0;
  auto* button = At({10, 10, 90, 30}, host->Add<PushButton>("Step"))->SetAutoRepeat(true)->OnClick([&] { ++clicks; });
  drive::MouseDown(button->window, {5, 5});
  EXPECT_TRUE(drive::WaitUntil([&] { return clicks >= 2; }));
  drive::MouseUp(button->window, {5, 5});
}

// A flyout button shows its current row's icon and nothing more: no mark in its corner.
TEST_F(ControlsTest, FlyoutAndActionListsChooseARow) {
  const ScopedPref below(Pref::macDrop, 0);
  const std::uint32_t arrow = PrefColor(UiColor::ComboDropArrow);
  SetPrefColor(UiColor::ComboDropArrow, RGB(255, 0, 255));
  auto* button = At({10, 10, 40, 30}, host->Add<PushButton>())->SetIcons({"cube", "sphere", "cone"});
  button->flyout = true;
  button->Invalidate();
  drive::Settle();
  EXPECT_NE(drive::PixelAt(button->window, {26, 17}) & 0xFFFFFF, COLORREF(RGB(255, 0, 255)));
  SetPrefColor(UiColor::ComboDropArrow, arrow);
  drive::Click(button->window);
  drive::Screenshot(nullptr, "flyout");
  drive::Click(GetCapture(), Row(2, 20));
  EXPECT_EQ(button->currentItem, 2);
  EXPECT_EQ(codes, Ints{PushButton::kClicked});
  // Return with no row highlighted (the pointer went off the list) leaves the button on none, and it clicks.
  drive::Click(button->window);
  const HWND flyout = GetCapture();
  drive::MouseMove(host->window, {300, 250});
  drive::Key(VK_RETURN);
  EXPECT_FALSE(IsWindow(flyout));
  EXPECT_EQ(button->currentItem, -1);
  EXPECT_EQ(codes, (Ints{PushButton::kClicked, PushButton::kClicked}));
  {
    // Opened over the button, the release of the opening press takes the current row: it closes without a click.
    const ScopedPref over(Pref::macDrop, 1);
    button->SetCurrentItem(1);
    drive::Click(button->window);
    drive::Settle();
    EXPECT_EQ(button->currentItem, 1);
    EXPECT_EQ(codes.size(), 2u);
    EXPECT_FALSE(GetCapture());
  }

  auto* actions = At({100, 10, 200, 30}, host->Add<ActionButton>("More"));
  actions->entries = {"Rename", "Delete"};
  actions->entries[0].enabled = false;
  Ints rows;
  Connect(actions, &ActionButton::ItemSelected, [&](int row) { rows.push_back(row); });
  drive::Click(actions->window);
  const HWND list = GetCapture();
  drive::Screenshot(nullptr, "actions");
  drive::Click(list, Row(0, 20));
  drive::Click(list, Row(1, 20));
  EXPECT_EQ(rows, Ints{1});
  EXPECT_FALSE(IsWindow(list));
}

// An action button 30 pixels high draws its chevron as the one-unit arrow glyph, 20 pixels square at (right - 25, 5),
// ink only where the glyph has it; its caption is centred on the whole button.
TEST_F(ControlsTest, AnActionButtonsChevronIsTheArrowGlyphAndItsCaptionIsCentred) {
  const ScopedPref flat(Pref::btn_gradient, 0);
  auto* button = At({10, 10, 210, 40}, host->Add<ActionButton>("Tags"));
  RightArrow glyph(UiColor::ComboDropArrow);
  glyph.Render(20, 20);
  const std::vector<uint8_t> alpha = glyph.Rasterize(1);
  const COLORREF ink = PrefColor(UiColor::ComboDropArrow) & 0xFFFFFF;
  std::vector<POINT> points;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 200; ++x) points.push_back({x, y});
  const std::vector<COLORREF> pixels = drive::PixelsAt(button->window, points);
  const auto at = [&](int x, int y) { return pixels[size_t(200 * y + x)] & 0xFFFFFF; };
  const COLORREF face = at(2, 15);
  ASSERT_NE(face, ink);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const uint8_t a = alpha[size_t(4 * (20 * y + x) + 3)];
      if (a == 0 || a == 255) {
        EXPECT_EQ(at(175 + x, 5 + y), a ? ink : face) << x << ", " << y;
      }
    }
  }
  // The caption's ink lies about the button's middle, 100.
  int first = 200, last = -1;
  for (int x = 3; x < 170; ++x) {
    for (int y = 5; y < 25; ++y) {
      if (at(x, y) == face) continue;
      first = std::min(first, x), last = std::max(last, x);
    }
  }
  EXPECT_NEAR((first + last) / 2.0, 100, 2) << first << " " << last;
}

// A flyout's rows lie below a margin of 5 pixels, each margin counting as its nearest row, and the highlight follows
// the pointer at once. With "Mac Dropdowns" the current row opens over the button.
TEST_F(ControlsTest, AFlyoutsRowsLieBelowItsMarginAndItsHighlightFollowsThePointer) {
  const ScopedPref over(Pref::macDrop, 1);
  auto* button = At({10, 60, 40, 80}, host->Add<PushButton>())->SetIcons({"cube", "sphere", "cone"});
  button->flyout = true;
  button->SetCurrentItem(1);
  drive::MouseDown(button->window, {15, 10});
  auto* flyout = dynamic_cast<FlyoutMenu*>(Widget::FromWindow(GetCapture()));
  ASSERT_NE(flyout, nullptr);
  const MvRect box = flyout->ScreenRect(), under = button->ScreenRect();
  EXPECT_EQ(box.Height(), 3 * 20 + 10);
  EXPECT_EQ(box.top, under.top - 5 - 20);
  for (const auto& [y, row] : {std::pair{2, 0}, {26, 1}, {44, 1}, {46, 2}, {68, 2}}) {
    drive::MouseMove(flyout->window, {15, y});
    EXPECT_EQ(flyout->hoverRow, row) << y;
  }
  drive::MouseUp(flyout->window, {15, 68});
  EXPECT_EQ(button->currentItem, 2);
  EXPECT_EQ(codes, Ints{PushButton::kClicked});
}

// The wheel moves a flyout's highlight by whole notches, from none to the first row, and the part of a notch that
// moved no row is kept for the next flyout.
TEST_F(ControlsTest, AFlyoutsWheelLandsOnARowAndKeepsItsRemainderForTheNextFlyout) {
  const ScopedPref below(Pref::macDrop, 0);
  auto* button = At({10, 10, 40, 30}, host->Add<PushButton>())->SetIcons({"cube", "sphere", "cone"});
  button->flyout = true;
  const auto open = [&] {
    button->SetCurrentItem(2);
    drive::Click(button->window);
    return dynamic_cast<FlyoutMenu*>(Widget::FromWindow(GetCapture()));
  };
  const auto wheel = [](FlyoutMenu* flyout, int delta) {
    Widget::WheelEvent event;
    event.delta = delta;
    flyout->MouseWheelEvent(event);
    return flyout->hoverRow;
  };
  FlyoutMenu* flyout = open();
  ASSERT_NE(flyout, nullptr);
  drive::MouseMove(host->window, {300, 250});
  ASSERT_EQ(flyout->hoverRow, -1);
  // Ten notches up from no row: the first row, and what was left of an earlier turn is now between 0 and a notch.
  EXPECT_EQ(wheel(flyout, 1200), 0);
  drive::Key(VK_ESCAPE);
  ASSERT_FALSE(IsWindow(flyout->window));
  // Two half notches, each in a flyout of its own, move one row in all.
  int moved = 0;
  for (int i = 0; i < 2; ++i) {
    flyout = open();
    ASSERT_NE(flyout, nullptr);
    moved += 2 - wheel(flyout, 60);
    drive::Key(VK_ESCAPE);
  }
  EXPECT_EQ(moved, 1);
}

// A group box's frame is a square one-pixel rectangle 6 pixels below its top, its line cut only under the title.
TEST_F(ControlsTest, AGroupBoxFramesSquareAndItsTitleCutsOnlyItsOwnWidth) {
  auto* group = At({10, 200, 210, 280}, host->Add<Groupr>("Motion"));
  drive::Settle();
  RedrawWindow(group->window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  drive::Screenshot(group->window, "group_box");
  // The line's colour as the (disabled) box shows it, on its top edge left of the title.
  const COLORREF rim = drive::PixelAt(group->window, {3, 6});
  ASSERT_NE(rim, drive::PixelAt(group->window, {3, 3}));
  for (const POINT corner : {POINT{0, 6}, POINT{199, 6}, POINT{0, 79}, POINT{199, 79}})
    EXPECT_EQ(drive::PixelAt(group->window, corner), rim) << corner.x << ", " << corner.y;
  for (int x = 1; x < 8; ++x) EXPECT_EQ(drive::PixelAt(group->window, {x, 6}), rim) << x;
  EXPECT_NE(drive::PixelAt(group->window, {9, 6}), rim) << "the title";
}

// Children lie 6 pixels below the top of an untitled box, and a title's own height lower in a titled one.
TEST_F(ControlsTest, AGroupBoxsContentStartsBelowItsTitle) {
  for (const char* title : {"", "Motion"}) {
    auto* group = At({10, 200, 210, 280}, host->Add<Groupr>(title));
    const int titleHeight = *title ? TextMeasurer(group->Font(), group->window).Measure(title).y : 0;
    EXPECT_EQ(group->ContentMargins(), (MvRect{8, titleHeight + 6, 8, 8})) << title;
    DestroyWindow(group->window);
  }
}

// Its title is drawn opaque on the background colour, so it cuts the frame even where that colour is black.
TEST_F(ControlsTest, AGroupBoxTitleCutsTheFrameOnABlackBackground) {
  const std::uint32_t background = PrefColor(UiColor::UIBackground);
  SetPrefColor(UiColor::UIBackground, RGB(0, 0, 0));
  auto* group = At({10, 200, 210, 280}, host->Add<Groupr>("Motion"));
  RedrawWindow(group->window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  const COLORREF rim = drive::PixelAt(group->window, {3, 6});
  const int titleEnd = 8 + MeasureText(TextMeasurer(group->Font(), group->window).dc, "Motion").cx;
  int through = 0;
  for (int x = 9; x < titleEnd - 1; ++x) through += drive::PixelAt(group->window, {x, 6}) == rim;
  SetPrefColor(UiColor::UIBackground, background);
  EXPECT_EQ(through, 0);
}

// Its title is kept in upper case once shown so, and runs to the edge uncut by an ellipsis.
TEST_F(ControlsTest, ACollapsiblePanelsTitleTurnsUpperCaseAndIsNotEllipsised) {
  auto* panel = At({250, 200, 350, 230}, host->Add<CollapsiblePanel>());
  Connect(panel, &Widget::Resized, [] {});
  panel->SetText("wide heading words");
  char title[64]{};
  RedrawWindow(panel->window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // The display's own paint may come seconds late on a loaded machine; reading a pixel renders the window now, and
  // the wait is by the clock, not by a count of rounds.
  drive::PixelAt(panel->window, {0, 0});
  drive::WaitUntil(
      [&] {
        SendMessage(panel->window, WM_GETTEXT, sizeof title, LPARAM(title));
        return std::string_view(title) == "WIDE HEADING WORDS";
      },
      20000);
  drive::Screenshot(panel->window, "collapsible_panel");
  EXPECT_STREQ(title, "WIDE HEADING WORDS");
  panel->style = 0;
  SendMessage(panel->window, WM_GETTEXT, sizeof title, LPARAM(title));
  EXPECT_STREQ(title, "WIDE HEADING WORDS");
  // An ellipsis would leave the tops of the last letters' rows empty: its dots sit on the baseline.
  const COLORREF back = drive::PixelAt(panel->window, {50, 28});
  int inked = 0;
  for (int x = 90; x < 100; ++x)
    for (int y = 8; y < 14; ++y) inked += drive::PixelAt(panel->window, {x, y}) != back;
  EXPECT_GT(inked, 0);
}

// The top rule is framed in the rim colour, so that a black rim still draws its line.
TEST_F(ControlsTest, ACollapsiblePanelsTopRuleIsDrawnInABlackRim) {
  const std::uint32_t rim = PrefColor(UiColor::GroupboxRim);
  SetPrefColor(UiColor::GroupboxRim, RGB(0, 0, 0));
  auto* panel = At({250, 200, 350, 230}, host->Add<CollapsiblePanel>());
  Connect(panel, &Widget::Resized, [] {});
  panel->SetText("rule");
  RedrawWindow(panel->window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // Reading a pixel renders the window; the panel has painted once its title shows in upper case.
  drive::PixelAt(panel->window, {0, 0});
  const bool painted = drive::WaitUntil([&] { return panel->text == "RULE"; }, 20000);
  drive::Screenshot(panel->window, "collapsible_panel_black_rim");
  const COLORREF ruled = drive::PixelAt(panel->window, {40, 0}), below = drive::PixelAt(panel->window, {40, 1});
  SetPrefColor(UiColor::GroupboxRim, rim);
  ASSERT_TRUE(painted);
  EXPECT_EQ(ruled, RGB(0, 0, 0));
  EXPECT_NE(below, RGB(0, 0, 0));
}

TEST_F(ControlsTest, DropDownFollowsMouseAndKeys) {
  const ScopedPref overBox(Pref::macDrop, 1);
  Ints chosen;
  auto* box =
      At({10, 100, 160, 120}, host->Add<Boxer>(Texts{"a", "b", "c"}))->OnChange([&](int id) { chosen.push_back(id); });
  drive::Click(box->window);
  ASSERT_EQ(SendMessage(box->window, CB_GETDROPPEDSTATE), 1);
  drive::Screenshot(nullptr, "drop_down");
  drive::Click(GetCapture(), Row(2));
  EXPECT_EQ(box->text, "c");
  drive::Click(box->window);
  drive::MouseMove(host->window, {300, 250});
  drive::Key(VK_UP);
  drive::Key(VK_ESCAPE);
  drive::Click(box->window);
  drive::Click(host->window, {300, 250});
  EXPECT_EQ(SendMessage(box->window, CB_GETDROPPEDSTATE), 0);
  EXPECT_EQ(chosen, (Ints{2, 1}));
}

// The list has the room of the box's own window and the box's width, whatever its entries' widths. Its keys are
// the dialog's only while it is open, and only the list's keys; a key at a limit changes nothing.
TEST_F(ControlsTest, ADropDownsListKeepsToItsWindowAndItsKeys) {
  const ScopedPref notOver(Pref::macDrop, 0);
  Texts texts(10, "an entry much wider than the box that shows it");
  auto* box = At({10, 250, 110, 270}, host->Add<Boxer>(texts));
  box->SetCurrent(2);
  drive::Click(box->window);
  const HWND list = GetCapture();
  ASSERT_TRUE(list);
  RECT placed{};
  GetWindowRect(list, &placed);
  const MvRect face = box->ScreenRect();
  // 30 pixels below the box in its window, 250 above: all ten rows open upwards, ending at the box's top.
  EXPECT_EQ((std::vector<long>{placed.left, placed.right, placed.top, placed.bottom}),
            (std::vector<long>{face.left, face.right, face.top - 200, face.top}));
  EXPECT_EQ(SendMessage(box->window, WM_GETDLGCODE, VK_TAB), 0);
  for (const int key : {VK_RETURN, VK_ESCAPE, VK_PRIOR, VK_HOME, VK_UP, VK_DOWN})
    EXPECT_EQ(SendMessage(box->window, WM_GETDLGCODE, key), DLGC_WANTALLKEYS) << key;
  // Half a notch on each of two lists in turn makes one step: the remainder outlives the first list.
  const auto halfNotchUp = [&](HWND over) {
    SendMessage(over, WM_MOUSEWHEEL, MAKEWPARAM(0, 60), MAKELPARAM(face.left + 5, face.top - 10));
  };
  halfNotchUp(list);
  drive::Key(VK_ESCAPE);
  drive::Click(box->window);
  for (int turn = 0; turn < 3; ++turn) halfNotchUp(GetCapture());
  drive::Key(VK_RETURN);
  EXPECT_EQ(box->current, 0);
  // The wheel takes the list's chosen row to the top; Up there changes nothing, the box's entry included.
  box->SetCurrent(2);
  drive::Click(box->window);
  for (int turn = 0; turn < 4; ++turn) halfNotchUp(GetCapture());
  drive::MouseMove(host->window, {300, 20});
  drive::Key(VK_UP);
  EXPECT_EQ(box->current, 2);
  drive::Key(VK_ESCAPE);
  EXPECT_EQ(SendMessage(box->window, WM_GETDLGCODE, VK_DOWN), 0);
  // With no current entry a notch up lands on the first row, as a notch down does.
  for (const int notch : {120, -120}) {
    box->SetCurrent(-1);
    drive::Click(box->window);
    SendMessage(GetCapture(), WM_MOUSEWHEEL, MAKEWPARAM(0, notch), MAKELPARAM(face.left + 5, face.top - 10));
    drive::Key(VK_RETURN);
    EXPECT_EQ(box->current, 0) << notch;
  }
}

// The face is the gradient under a square frame, its name cut at the arrow without an ellipsis. A reset leaves the
// face alone until an entry is next chosen.
TEST_F(ControlsTest, ADropDownsFaceIsSquareAndWaitsAfterAReset) {
  auto* box = At({10, 250, 110, 270}, host->Add<CountingBoxer>(Texts{"WWWWWWWWWWWWWWWWWWWWWWWWWWWW"}));
  RedrawWindow(box->window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  const COLORREF frame = drive::PixelAt(box->window, {50, 0});
  for (const POINT corner : {POINT{0, 0}, POINT{99, 0}, POINT{0, 19}, POINT{99, 19}})
    EXPECT_EQ(drive::PixelAt(box->window, corner), frame) << corner.x << ", " << corner.y;
  // An ellipsis would leave the tops of the last letters before the arrow empty.
  const COLORREF face = drive::PixelAt(box->window, {75, 2});
  int inked = 0;
  for (int x = 70; x < 80; ++x)
    for (int y = 5; y < 9; ++y) inked += drive::PixelAt(box->window, {x, y}) != face;
  EXPECT_GT(inked, 0);

  const int painted = box->paints;
  SendMessage(box->window, CB_RESETCONTENT);
  drive::Settle();
  EXPECT_EQ(box->paints, painted);
  EXPECT_EQ(SendMessage(box->window, CB_GETCURSEL), CB_ERR);
  SendMessage(box->window, CB_SETCURSEL, 0);
  EXPECT_TRUE(drive::WaitUntil([&] { return box->paints > painted; }));
}

// The arrow is two thirds of the box's height, centred in the square at its right end, also at an odd height.
TEST_F(ControlsTest, ADropDownsArrowIsCentredInItsSquare) {
  const std::uint32_t ink = PrefColor(UiColor::ComboDropArrow);
  SetPrefColor(UiColor::ComboDropArrow, RGB(255, 0, 0));
  auto* box = At({120, 250, 220, 271}, host->Add<Boxer>(Texts{"a"}));
  drive::PixelAt(box->window, {0, 0});
  int left = 100, right = -1, top = 21, bottom = -1;
  for (int x = 79; x < 100; ++x)
    for (int y = 0; y < 21; ++y) {
      const COLORREF pixel = drive::PixelAt(box->window, {x, y});
      if (GetRValue(pixel) > GetGValue(pixel) + 128)
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  drive::Screenshot(box->window, "drop_down_arrow");
  SetPrefColor(UiColor::ComboDropArrow, ink);
  // s = 14 at (100 - 10 - 7, 10 - 7): the square's centre is (90, 10).
  EXPECT_EQ(left + right, 2 * 90 - 1);
  EXPECT_EQ(top + bottom, 2 * 10 - 1);
}

// The description, with which the box's actions are reported, is what the user chose or what the box was told to show;
// the program's own choice, and a reset, leave it. Only the program's choice ends the wait for a repaint after a
// reset, even when it shows the text that the face already shows.
TEST_F(ControlsTest, ADropDownIsDescribedByTheUsersChoiceAndRepaintsOnTheFirstChoiceAfterAReset) {
  auto* box = At({10, 250, 110, 270}, host->Add<CountingBoxer>(Texts{"a", "b"}));
  const auto described = [&] { return box->GetProperty("description"); };
  EXPECT_EQ(described(), "");
  box->SetCurrentIndex(1);
  SendMessage(box->window, CB_SETCURSEL, 0);
  EXPECT_EQ(box->text, "a");
  EXPECT_EQ(described(), "b");
  SendMessage(box->window, CB_RESETCONTENT);
  EXPECT_EQ(described(), "b");
  SendMessage(box->window, WM_SETTEXT, 0, LPARAM("typed"));
  EXPECT_EQ(described(), "typed");

  SendMessage(box->window, CB_RESETCONTENT);
  SendMessage(box->window, WM_SETTEXT, 0, LPARAM(""));
  SendMessage(box->window, CB_ADDSTRING, 0, LPARAM(""));
  drive::Settle();
  const int painted = box->paints;
  SendMessage(box->window, CB_SETCURSEL, 0);
  EXPECT_TRUE(drive::WaitUntil([&] { return box->paints > painted; }));
}

// Replacing the entries changes the face without a repaint, and a reset still waits for the next selection to repaint.
TEST_F(ControlsTest, ADropDownsNewEntriesNeitherRepaintNorEndTheWaitAfterAReset) {
  auto* box = At({10, 250, 110, 270}, host->Add<CountingBoxer>(Texts{"a", "b"}));
  ASSERT_TRUE(drive::WaitUntilExposed(box->window));
  // Showing the box may paint it more than once; it is quiet when 200 ms pass without a paint.
  int painted = 0;
  while (drive::WaitUntil([&] { return box->paints > painted; }, 200)) painted = box->paints;
  ASSERT_GT(painted, 0);
  box->SetItems({MenuWidgetItem("c"), MenuWidgetItem("d")}, 1);
  EXPECT_EQ(box->text, "d");
  EXPECT_FALSE(drive::WaitUntil([&] { return box->paints > painted; }, 300));

  SendMessage(box->window, CB_RESETCONTENT);
  box->SetItems({MenuWidgetItem("d")}, 0);
  EXPECT_FALSE(drive::WaitUntil([&] { return box->paints > painted; }, 300));
  SendMessage(box->window, CB_SETCURSEL, 0);
  EXPECT_TRUE(drive::WaitUntil([&] { return box->paints > painted; }));
}

// Each of the box's signals stands for the notification its parent gets when nobody listens; any other key for none.
TEST_F(ControlsTest, ADropDownsSignalsStandForTheComboBoxNotifications) {
  auto* box = host->Add<Boxer>(Texts{"a", "b"});
  const std::vector<std::pair<SignalKey, int>> table{{KeyOfSignal(&Boxer::CurrentChanged), CBN_SELCHANGE},
                                                     {KeyOfSignal(&Boxer::CurrentTextChanged), CBN_SELCHANGE},
                                                     {KeyOfSignal(&Boxer::NameEdited), CBN_EDITCHANGE},
                                                     {KeyOfSignal(&Boxer::DroppingDown), CBN_DROPDOWN},
                                                     {KeyOfSignal(&Widget::Resized), -1}};
  for (const auto& [signal, code] : table) EXPECT_EQ(box->SignalCode(signal), code);
  box->SetCurrentIndex(1);
  box->OpenPopup();
  EXPECT_EQ(codes, (Ints{CBN_SELCHANGE, CBN_DROPDOWN}));
}

// A dialog's box may be set and its parent told of it, as the command port does it: the box's listeners hear of the
// choice as of the user's, once, where they heard nothing. A box without listeners, which told its parent itself, isn't
// told again.
TEST_F(ControlsTest, ADropDownsListenersHearOfAChoiceItsParentIsToldOf) {
  auto* panel = At({10, 250, 200, 290}, host->Add<Widget>());
  Texts heard;
  auto* box = panel->Add<Boxer>(Texts{"a", "b"})->OnChange([&](int id) { heard.push_back(std::to_string(id)); });
  Connect(box, &Boxer::CurrentTextChanged, [&](const std::string& text) { heard.push_back(text); });
  auto* quiet = panel->Add<Boxer>(Texts{"c", "d"});
  const auto choose = [&](Boxer* chosen, int entry) {
    SendMessage(chosen->window, CB_SETCURSEL, WPARAM(entry));
    SendMessage(panel->window, WM_COMMAND, MAKEWPARAM(chosen->controlId, CBN_SELCHANGE), LPARAM(chosen->window));
  };
  choose(box, 1);
  EXPECT_EQ(heard, (Texts{"1", "b"}));
  int quietHeard = 0;
  panel->AddMessageHandler(WM_COMMAND, [&](WPARAM, LPARAM from) {
    quietHeard += HWND(from) == quiet->window;
    return false;
  });
  quiet->SetCurrentIndex(1);
  choose(quiet, 0);
  EXPECT_EQ(quietHeard, 2);
  EXPECT_EQ(heard, (Texts{"1", "b"}));
}

// A multi-caption button may be set to a caption and its parent told of a click, as the command port does it: the
// button's listeners hear of it as of the user's click, once, with the caption set.
TEST_F(ControlsTest, AMultiCaptionButtonsListenersHearOfAClickItsParentIsToldOf) {
  auto* panel = At({10, 250, 200, 290}, host->Add<Widget>());
  Ints heard;
  auto* button = panel->Add<PushButton>()->SetItems({"mm", "in"});
  button->OnClick([&] { heard.push_back(button->currentItem); });
  button->SetCurrentItem(1);
  SendMessage(panel->window, WM_COMMAND, MAKEWPARAM(button->controlId, BN_CLICKED), LPARAM(button->window));
  EXPECT_EQ(heard, Ints{1});
  // Another notification of the button's stands for no click.
  SendMessage(panel->window, WM_COMMAND, MAKEWPARAM(button->controlId, PushButton::kRightClicked),
              LPARAM(button->window));
  EXPECT_EQ(heard, Ints{1});
}

// CB_DELETESTRING takes a 16-bit entry: ids of 65535 and above are never removed by it.
TEST_F(ControlsTest, ADropDownDeletesOnlySixteenBitEntries) {
  auto* box = At({10, 250, 110, 270}, host->Add<Boxer>(Texts{}));
  std::vector<MenuWidgetItem> items;
  for (const int id : {65534, 65535, 70000, -1}) {
    items.emplace_back(std::to_string(id));
    items.back().id = id;
  }
  box->SetItems(items, 0);
  ASSERT_TRUE(box->sorted);
  for (const int id : {65535, 70000, -1}) EXPECT_EQ(SendMessage(box->window, CB_DELETESTRING, WPARAM(id)), 4) << id;
  EXPECT_EQ(SendMessage(box->window, CB_DELETESTRING, 65534), 3);
}

// The clickable name is as wide as the face text in the box's own font, even when the entry draws in a larger one.
TEST_F(ControlsTest, AnEditableDropDownsNameIsMeasuredInTheBoxsFont) {
  const ScopedPref twoClicks(Pref::req2clk, 1);
  auto* box = At({10, 250, 310, 270}, host->Add<Boxer>(Texts{}));
  box->editable = true;
  MenuWidgetItem big("name");
  big.font.size = 40;
  box->SetItems({big, MenuWidgetItem("other")}, 0);
  RedrawWindow(box->window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive::Settle();
  const int own = TextMeasurer(box->Font(), box->window).Width("name");
  drive::Click(box->window, {own + 6 + 4, 10});
  EXPECT_EQ(SendMessage(box->window, CB_GETDROPPEDSTATE), 1);
  drive::Key(VK_ESCAPE);
  // Other buttons do nothing.
  drive::Click(box->window, {200, 10}, drive::Button::Right);
  EXPECT_EQ(SendMessage(box->window, CB_GETDROPPEDSTATE), 0);
}

TEST(DropDown, OpensWhereThereIsRoom) {
  const MvRect box{0, 300, 100, 320};
  EXPECT_EQ(PlaceDropDown(box, {0, 0, 500, 420}, 10, 0, false), (MvRect{0, 100, 100, 300}));
  EXPECT_EQ(PlaceDropDown(box, {0, 0, 500, 550}, 10, 0, false), (MvRect{0, 319, 100, 519}));
  EXPECT_EQ(PlaceDropDown(box, {0, 0, 500, 550}, 10, 3, true).top, 240);
  // Without a current entry the list lies over the box's own height, one row lower than with the first current.
  EXPECT_EQ(PlaceDropDown(box, {0, 0, 500, 550}, 10, -1, true), (MvRect{0, 320, 100, 520}));
}

TEST_F(ControlsTest, AMacListWithoutACurrentEntryOpensBelowTheBox) {
  const ScopedPref overBox(Pref::macDrop, 1);
  auto* box = At({10, 20, 110, 40}, host->Add<Boxer>(Texts{}));
  SendMessage(box->window, CB_RESETCONTENT);
  for (const char* text : {"a", "b"}) SendMessage(box->window, CB_ADDSTRING, 0, LPARAM(text));
  ASSERT_EQ(SendMessage(box->window, CB_GETCURSEL), CB_ERR);
  drive::Click(box->window);
  const HWND list = GetCapture();
  ASSERT_TRUE(list);
  drive::Screenshot(nullptr, "drop_down_no_current");
  RECT placed{};
  GetWindowRect(list, &placed);
  const MvRect face = box->ScreenRect();
  EXPECT_EQ((std::vector<long>{placed.top, placed.bottom}), (std::vector<long>{face.bottom, face.bottom + 40}));
  drive::Key(VK_ESCAPE);
}

TEST_F(ControlsTest, TemplateControlsAnswerTheStandardMessages) {
  enum { kSorted = 10, kFirst, kSecond, kOtherGroup, kThreeState, kName };
  const DialogTemplate layout{0, "", dlg::kPanel | WS_VISIBLE,
                              dlg::Rows{{dlg::Combo(kSorted).With(CBS_SORT)},
                                        {dlg::FirstRadio(kFirst, "One"), dlg::Radio(kSecond, "Two")},
                                        {dlg::FirstRadio(kOtherGroup, "Other"), dlg::Check3(kThreeState, "Maybe")},
                                        {dlg::Edit(kName)}}};
  static int edits;
  edits = 0;
  const HWND dialog =
      CreateDialogIndirectParam(nullptr, &layout, host->window, [](HWND, UINT message, WPARAM id, LPARAM) -> INT_PTR {
        edits += message == kMsgEditorChanged && id == kName;
        return 0;
      });
  drive::Settle();
  for (const char* text : {"b", "a", "b"}) SendDlgItemMessage(dialog, kSorted, CB_ADDSTRING, 0, text);
  EXPECT_EQ(SendDlgItemMessage(dialog, kSorted, CB_SETCURSEL, 1), 1);
  EXPECT_EQ(GetDlgItemStr(dialog, kSorted), "a");
  EXPECT_EQ(Boxer::Find(dialog, kSorted)->items[2].id, 2);
  EXPECT_EQ(SendDlgItemMessage(dialog, kSorted, CB_DELETESTRING, 1), 2);
  EXPECT_EQ(SendDlgItemMessage(dialog, kSorted, CB_GETCURSEL), CB_ERR);
  // The next entry gets an id that no entry holds.
  const auto added = int(SendDlgItemMessage(dialog, kSorted, CB_ADDSTRING, 0, "c"));
  EXPECT_EQ(std::ranges::count(Boxer::Find(dialog, kSorted)->items, added, &MenuWidgetItem::id), 1);
  EXPECT_EQ(SendDlgItemMessage(dialog, kSorted, CB_SETCURSEL, added), added);
  EXPECT_EQ(GetDlgItemStr(dialog, kSorted), "c");

  for (const int id : {kFirst, kOtherGroup, kSecond, kThreeState, kThreeState}) drive::Click(GetDlgItem(dialog, id));
  Ints states;
  for (const int id : {kFirst, kSecond, kOtherGroup, kThreeState}) states.push_back(IsDlgButtonChecked(dialog, id));
  EXPECT_EQ(states, (Ints{0, 1, 1, 2}));

  drive::Key(VK_TAB);
  drive::Type("né");
  EXPECT_EQ(GetDlgItemStr(dialog, kName), "né");
  EXPECT_EQ(edits, 2);
}

// A template's field takes its alignment from the style as the templates were drawn for: a plain (ES_LEFT) field
// shows its text at the right, an ES_CENTER one at the left and an ES_RIGHT one centred.
TEST_F(ControlsTest, ATemplateFieldsStyleGivesItsAlignmentAsTheTemplatesExpect) {
  enum { kPlain = 20, kCentre, kRight };
  const DialogTemplate layout{0, "", dlg::kPanel | WS_VISIBLE,
                              dlg::Rows{{dlg::Edit(kPlain, {5, 5, 150, 12}).With(ES_READONLY)},
                                        {dlg::Edit(kCentre, {5, 25, 150, 12}).With(ES_READONLY | ES_CENTER)},
                                        {dlg::Edit(kRight, {5, 45, 150, 12}).With(ES_READONLY | ES_RIGHT)}}};
  const HWND dialog = CreateDialogIndirectParam(nullptr, &layout, host->window, nullptr);
  // The gaps left of and right of the text's ink.
  const auto gaps = [&](int id) {
    const HWND field = GetDlgItem(dialog, id);
    SetWindowText(field, "(not solved)");
    drive::Settle();
    const RECT client = GetClientRect(field);
    const int width = int(client.right), height = int(client.bottom);
    std::vector<POINT> points;
    for (int y = 3; y < height - 3; ++y)
      for (int x = 3; x < width - 3; ++x) points.push_back({x, y});
    const std::vector<COLORREF> pixels = drive::PixelsAt(field, points);
    int first = width, last = -1;
    for (size_t i = 0; i < pixels.size(); ++i) {
      if (pixels[i] == pixels[0]) continue;
      first = std::min(first, int(points[i].x)), last = std::max(last, int(points[i].x));
    }
    return std::pair{first, width - 1 - last};
  };
  const auto [plainLeft, plainRight] = gaps(kPlain);
  EXPECT_GT(plainLeft, plainRight + 20) << "right-aligned";
  const auto [centreLeft, centreRight] = gaps(kCentre);
  EXPECT_GT(centreRight, centreLeft + 20) << "left-aligned";
  const auto [rightLeft, rightRight] = gaps(kRight);
  EXPECT_NEAR(rightLeft, rightRight, 3) << "centred";
  DestroyWindow(dialog);
}

TEST_F(ControlsTest, ButtonGroupKeepsOneChecked) {
  ButtonGroup group;
  Ints clicked;
  std::vector<RadioButton*> made;
  for (int i = 0; i < 4; ++i) made.push_back(At({0, 20 * i, 100, 20 * i + 20}, host->Add<RadioButton>("Choice")));
  const auto checks = [&] {
    Ints states;
    for (const RadioButton* button : group.buttons) states.push_back(button->IsChecked());
    return states;
  };
  // The first starts checked; one added checked takes over; one added twice counts once.
  for (RadioButton* button : {made[0], made[1], made[1], made[2]}) group.AddButton(button);
  made[3]->SetChecked(true);
  group.AddButton(made[3]);
  EXPECT_EQ(checks(), (Ints{0, 0, 0, 1}));
  Connect(&group, &ButtonGroup::ButtonClicked, [&](unsigned short index) { clicked.push_back(index); });

  drive::Click(group.buttons[2]->window);
  EXPECT_EQ(checks(), (Ints{0, 0, 1, 0}));
  // A member that a click unchecks stays unchecked, and then none is.
  group.buttons[2]->ChangeStyle(BS_TYPEMASK, BS_CHECKBOX);
  drive::Click(group.buttons[2]->window);
  EXPECT_EQ(clicked, (Ints{2, ButtonGroup::kNoneChecked}));
  EXPECT_EQ(checks(), (Ints{0, 0, 0, 0}));

  // Setting the index tells no one, and an index past the end does nothing.
  group.SetCheckedIndex(1);
  group.SetCheckedIndex(1);
  group.SetCheckedIndex(4);
  EXPECT_EQ(checks(), (Ints{0, 1, 0, 0}));
  group.SetCheckedIndex(0);
  EXPECT_EQ(checks(), (Ints{1, 0, 0, 0}));
  EXPECT_EQ(group.CheckedIndex(), 0);
  EXPECT_EQ(clicked.size(), 2u);
}

TEST_F(ControlsTest, EditorsReportTheEndOfAnEditAndTabInOrder) {
  Texts finished;
  std::vector<Editor*> fields;
  for (int i = 0; i < 3; ++i) {
    fields.push_back(At({10, 30 * i, 200, 30 * i + 20}, host->Add<Editor>("old")));
    fields[i]->OnFinished([&](const std::string& text) { finished.push_back(text); });
  }
  EXPECT_EQ(drive::PixelAt(fields[0]->window, {150, 10}), PrefColor(UiColor::EditBackground));
  int notices = 0;
  host->AddMessageHandler(kMsgEditorChanged, [&](WPARAM, LPARAM) { return ++notices; });
  fields[1]->SetEnabled(false);
  fields[0]->SetFocus();
  drive::Type("one\t");
  EXPECT_TRUE(fields[2]->HasFocus());
  drive::Type("\t\n");
  EXPECT_EQ(notices, 0);
  fields[2]->SetFocus();
  drive::Type("two\n");
  EXPECT_EQ(finished, (Texts{"one", "two"}));
  EXPECT_EQ(notices, 1);
  char cut[3];
  EXPECT_EQ(SendMessage(fields[2]->window, WM_GETTEXT, sizeof cut, cut), 3);
  EXPECT_STREQ(cut, "tw");
}

// At Return the change is reported while the field still holds the focus; only then does it let go of it.
TEST_F(ControlsTest, AnEditorReportsReturnBeforeItLetsGoOfTheFocus) {
  auto* field = At({10, 10, 210, 30}, host->Add<Editor>(""));
  std::vector<bool> focused;
  host->AddMessageHandler(kMsgEditorChanged, [&](WPARAM, LPARAM) {
    focused.push_back(field->HasFocus());
    return true;
  });
  field->SetFocus();
  drive::Type("ab\n");
  EXPECT_EQ(focused, std::vector<bool>{true});
  EXPECT_FALSE(field->HasFocus());
}

// EM_GETSEL answers 0 and hands out each end as a sign-extended 16-bit value; EM_SETSEL keeps 16 bits of each end.
// Without a typing field, or with one that isn't being edited, both ends are -1.
TEST_F(ControlsTest, AnEditorsSelectionTravelsIn16Bits) {
  auto* field = At({10, 10, 210, 30}, host->Add<Editor>(std::string(70000, 'a')));
  field->SetFocus();
  const auto selection = [](Editor* editor) {
    int start = 0, end = 0;
    const LRESULT answer =
        SendMessage(editor->window, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return Ints{int(answer), start, end};
  };
  EXPECT_EQ(SendMessage(field->window, EM_SETSEL, 0x10002, 0x10004), 0);
  EXPECT_EQ(selection(field), (Ints{0, 2, 4}));
  SendMessage(field->edit->window, EM_SETSEL, 3, 40000);
  EXPECT_EQ(selection(field), (Ints{0, 3, 40000 - 65536}));
  auto* shown = At({10, 40, 210, 60}, host->Add<Editor>("fixed"));
  shown->SetReadOnly(true);
  EXPECT_EQ(selection(shown), (Ints{0, -1, -1}));
  shown->SetReadOnly(false);
  EXPECT_EQ(selection(shown), (Ints{0, -1, -1}));
}

// The typing field lies one pixel inside a square frame of the spinner outline's colour; a read-only field, which has
// none, shows its text inside the same frame.
TEST_F(ControlsTest, AnEditorsFieldLiesOnePixelInsideItsSquareFrame) {
  auto* typed = At({10, 10, 210, 30}, host->Add<Editor>("name"));
  auto* shown = At({10, 40, 210, 60}, host->Add<Editor>("fixed"));
  shown->SetReadOnly(true);
  drive::Settle();
  ASSERT_TRUE(typed->edit);
  EXPECT_EQ(typed->edit->Bounds(), (MvRect{1, 1, 199, 19}));
  const std::vector<POINT> rim{{0, 0}, {199, 0}, {0, 19}, {199, 19}, {100, 0}, {0, 10}};
  for (const Editor* field : {typed, shown})
    EXPECT_EQ(drive::PixelsAt(field->window, rim),
              std::vector<COLORREF>(rim.size(), PrefColor(UiColor::SpinnerOutline)));
  EXPECT_EQ(drive::PixelAt(shown->window, {1, 1}), PrefColor(UiColor::EditBackground));
}

TEST_F(ControlsTest, FilterBoxSearchesThenClears) {
  auto* filter = At({10, 10, 300, 30}, host->Add<FilterWidget>());
  Texts log;
  Connect(filter, &FilterWidget::Filter, [&](const std::string& text) { log.push_back(text); });
  Connect(filter, &FilterWidget::Clear, [&] { log.push_back("cleared"); });
  drive::Click(filter->editor->window);
  drive::Type("cam");
  drive::Click(filter->button->window);
  EXPECT_EQ(filter->button->caption, "Clear");
  drive::Click(filter->button->window);
  drive::Click(filter->editor->window);
  drive::Type("lens\n");
  EXPECT_EQ(log, (Texts{"cam", "cleared", "lens"}));
}

// 28 pixels a side: a 21-pixel glyph at (3, 3), the arrow's shaft wholly covering the glyph's middle row.
TEST_F(ControlsTest, GlyphButtonShowsOnlyItsHoverBackgroundAndGlyphColour) {
  auto* button = At({10, 10, 38, 38}, host->Add<GlyphButton<NavLeftArrow>>());
  EXPECT_EQ(button->SizeHint(), (IPoint{button->Unit(), button->Unit()}));
  const auto packed = [](UiColor color) { return COLORREF(ThemeColor(color).Packed()); };
  const auto look = [&] { return drive::PixelsAt(button->window, {{1, 1}, {13, 13}, {13, 2}}); };
  drive::MouseMove(host->window, {200, 100});
  const COLORREF background = packed(UiColor::UIBackground);
  EXPECT_EQ(look(), (std::vector{background, packed(UiColor::ButtonEnabledText), background}));
  drive::MouseMove(button->window, {2, 2});
  EXPECT_TRUE(drive::WaitUntil([&] { return button->hovering; }, 2000));
  drive::Settle();
  EXPECT_EQ(look()[0], packed(UiColor::ButtonHover));
  button->SetEnabled(false);
  drive::Settle();
  EXPECT_EQ(look(), (std::vector{background, packed(UiColor::ButtonDisabledText), background}));
  // A face colour would hide the glyph's only states: setting one only makes the button latch.
  button->SetBackgroundColor(Color{1, 0, 0, 1});
  EXPECT_TRUE(button->toggles);
  EXPECT_FALSE(button->background.IsSet());
}

TEST_F(ControlsTest, GlyphButtonRendersEachColourOnceForEachSize) {
  auto* button = At({10, 10, 34, 34}, host->Add<GlyphButton<NavUpArrow>>());
  EXPECT_EQ(button->GlyphSize(), (IPoint{18, 18}));
  // A busy display may paint later than the events settle: wait for the paint that must come, then let the rest run.
  const auto cachedAfterPaint = [&](int awaited) {
    drive::WaitUntil([&] { return button->CachedGlyphs() >= awaited; }, 5000);
    drive::Settle();
    return button->CachedGlyphs();
  };
  EXPECT_EQ(cachedAfterPaint(1), 1);
  button->SetEnabled(false);
  EXPECT_EQ(cachedAfterPaint(2), 2);
  button->SetEnabled(true);
  EXPECT_EQ(cachedAfterPaint(2), 2);
  button->Resize({41, 40});
  EXPECT_EQ(button->GlyphSize(), (IPoint{30, 30}));
  EXPECT_EQ(button->CachedGlyphs(), 0);
  EXPECT_EQ(cachedAfterPaint(1), 1);
}

// A label one line high wraps a text too long for it rather than shortening it with an ellipsis, showing its start:
// of "A" and a word too wide for the rest of the line, only "A" shows. A labelled control's caption runs over the
// whole row, up to the control painted over it.
TEST_F(ControlsTest, AShortLabelWrapsItsTextAndALabelledCaptionRunsUpToItsControl) {
  const std::string wide(30, 'W');
  auto* label = At({10, 60, 110, 80}, host->Add<Label>("A " + wide));
  auto* row = At({10, 100, 210, 120}, host->Add<LabelledWidget<PushButton>>(wide, 60));
  drive::Settle();
  // On the first line: the top of the second shows below it.
  const int line = TextMeasurer(label->Font(), label->window).Measure("A").y;
  const auto inkIn = [&](Widget* widget, int fromX, int toX, POINT reference) {
    const COLORREF background = drive::PixelAt(widget->window, reference);
    std::vector<POINT> points;
    for (int y = 0; y < std::min(line, widget->Height()); ++y)
      for (int x = fromX; x < toX; ++x) points.push_back({x, y});
    return std::ranges::count_if(drive::PixelsAt(widget->window, points),
                                 [&](COLORREF pixel) { return pixel != background; });
  };
  EXPECT_GT(inkIn(label, 0, 20, {99, 0}), 0);
  EXPECT_EQ(inkIn(label, 30, 100, {99, 0}), 0) << "only the first line's A shows";
  const int controlLeft = row->control->Bounds().left;
  ASSERT_EQ(controlLeft, 140);
  EXPECT_GT(inkIn(row, controlLeft - row->Unit() / 4, controlLeft, {controlLeft - 1, 0}), 0);
}

// A black background is not painted: what lies behind the label shows through.
TEST_F(ControlsTest, LabelLeavesABlackBackgroundUnpainted) {
  host->SetBackgroundColor(Color{0.8f, 0.2f, 0.2f, 1});
  host->Invalidate();
  auto* label = At({10, 10, 110, 30}, host->Add<Label>("Camera01"));
  const struct {
    Color background, shown;
  } cases[] = {{Color{0, 0, 1, 1}, Color{0, 0, 1, 1}}, {Color{0, 0, 0, 1}, Color{0.8f, 0.2f, 0.2f, 1}}};
  for (const auto& c : cases) {
    label->SetBackgroundColor(c.background);
    label->Invalidate();
    drive::Settle();
    EXPECT_EQ(drive::PixelAt(label->window, {98, 1}), COLORREF(c.shown.Packed()));
  }
}

// A group title is shown in upper case and keeps that form; its indent moves the text, not its natural width.
TEST_F(ControlsTest, GroupTitleKeepsTheUpperCaseItShows) {
  auto* title = At({10, 10, 210, 30}, host->Add<WidgetGroupTitle>("Options"));
  auto* empty = host->Add<WidgetGroupTitle>();
  EXPECT_EQ(GetWindowText(empty->window), "");
  const IPoint natural = TextMeasurer(title->Font(), title->window).Measure(GetWindowText(title->window));
  title->indent = 12;
  EXPECT_EQ(title->SizeHint().x, natural.x);
  EXPECT_EQ(empty->SizeHint().y, empty->Unit());
  title->Invalidate();
  // Reading a pixel renders the window now: the display's own paint may come seconds late on a loaded machine.
  drive::PixelAt(title->window, {0, 0});
  EXPECT_TRUE(drive::WaitUntil([&] { return GetWindowText(title->window) == "OPTIONS"; }))
      << GetWindowText(title->window);
}

// The rule along a group title's top is drawn in the rim colour whatever it is, black too.
TEST_F(ControlsTest, GroupTitleRuleIsDrawnInAnyRimColour) {
  auto* title = At({10, 10, 210, 30}, host->Add<WidgetGroupTitle>("Options"));
  const std::uint32_t usual = PrefColor(UiColor::GroupboxRim);
  for (const std::uint32_t rim : {PackColor(200, 40, 10), PackColor(0, 0, 0)}) {
    SetPrefColor(UiColor::GroupboxRim, rim);
    title->Invalidate();
    drive::Settle();
    EXPECT_EQ(drive::PixelAt(title->window, {150, 0}), rim);
    EXPECT_NE(drive::PixelAt(title->window, {150, 2}), rim);
  }
  SetPrefColor(UiColor::GroupboxRim, usual);
}

// An icon button draws its icon in the look of its state: dimmed while disabled or without a current state, pressed
// while held, hover while the pointer is over it, else normal.
TEST_F(ControlsTest, IconButtonsDrawTheLookOfTheirState) {
  auto* button = At({10, 10, 34, 34}, host->Add<PushButton>())->SetIcons({"stop", "stop"});
  const auto packed = [](Color color) { return COLORREF(color.Packed()); };
  const Color ink = ThemeColor(UiColor::ButtonEnabledText);
  const auto look = [&](PushButton::IconStrip strip) {
    drive::Settle();
    EXPECT_EQ(button->CurrentIcon(), strip);
    return drive::PixelAt(button->window, {12, 12});
  };
  drive::MouseMove(host->window, {200, 100});  // from wherever the pointer was left
  EXPECT_EQ(look(PushButton::IconStrip::kNormal), packed(ink));
  drive::MouseMove(button->window, {2, 2});
  EXPECT_TRUE(drive::WaitUntil([&] { return button->hovering; }, 2000));
  EXPECT_EQ(look(PushButton::IconStrip::kHover), packed(Lighten(ink, 24)));
  drive::MouseDown(button->window, {12, 12});
  EXPECT_EQ(look(PushButton::IconStrip::kPressed), packed(Lighten(ink, -40)));
  drive::MouseUp(button->window, {12, 12});
  drive::MouseMove(host->window, {200, 100});
  EXPECT_TRUE(drive::WaitUntil([&] { return !button->hovering; }, 2000));
  button->SetCurrentItem(-1);
  EXPECT_NE(look(PushButton::IconStrip::kDimmed), packed(ink));
  button->SetCurrentItem(0);
  EXPECT_EQ(look(PushButton::IconStrip::kNormal), packed(ink));
  button->Enable(false);
  EXPECT_NE(look(PushButton::IconStrip::kDimmed), packed(ink));
}

// A gradient face fills the whole button under a square frame; an idle flat face is the button's own colour; a
// caption uses the whole width, less the left inset of a left-aligned one.
TEST_F(ControlsTest, ButtonFacesFillTheButtonAndCaptionsUseItsWidth) {
  const auto packed = [](Color color) { return COLORREF(color.Packed()); };
  auto* framed = At({10, 10, 70, 30}, host->Add<PushButton>());
  auto* flat = At({80, 10, 140, 30}, host->Add<PushButton>());
  flat->gradient = false;
  drive::MouseMove(host->window, {300, 200});
  drive::Settle();
  for (const POINT corner : {POINT{0, 0}, POINT{59, 0}, POINT{0, 19}, POINT{59, 19}})
    EXPECT_EQ(drive::PixelAt(framed->window, corner), packed(framed->FrameColor())) << corner.x << ", " << corner.y;
  EXPECT_EQ(drive::PixelAt(flat->window, {30, 10}), packed(ThemeColor(UiColor::ButtonInterior)));

  // The ink of one letter, left-aligned and right-aligned: what lies between it and the edges is its own side
  // bearings and the left inset of half the height, and nothing more.
  const auto inkColumns = [&](PushButton* button) {
    drive::Settle();
    std::vector<POINT> points;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 60; ++x) points.push_back({x, y});
    const auto pixels = drive::PixelsAt(button->window, points);
    const COLORREF face = pixels[size_t(10 * 60 + 59)];
    int first = 60, last = -1;
    for (size_t i = 0; i < points.size(); ++i) {
      if (points[i].y == 0 || points[i].y == 19 || points[i].x == 0 || points[i].x == 59) continue;
      if (pixels[i] == face) continue;
      first = std::min(first, int(points[i].x)), last = std::max(last, int(points[i].x));
    }
    return std::pair{first, last};
  };
  flat->SetText("I");
  flat->alignment = TextAlign::Left;
  const auto [left, unusedRight] = inkColumns(flat);
  flat->alignment = TextAlign::Right;
  flat->Invalidate();
  const auto [unusedLeft, right] = inkColumns(flat);
  EXPECT_LT((left - 10) + (59 - right), 4);
}

TEST_F(ControlsTest, FlatCaptionSitsAbovePressedCaption) {
  auto* button = At({10, 10, 70, 30}, host->Add<PushButton>("I"));
  button->gradient = false;
  button->background = Color::FromPacked(PackColor(40, 90, 160));
  const auto inked = [&] {
    // The box of the pixels that are not the face.
    drive::Settle();
    std::vector<POINT> points;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 60; ++x) points.push_back({x, y});
    const auto pixels = drive::PixelsAt(button->window, points);
    MvRect box{60, 20, -1, -1};
    for (size_t i = 0; i < points.size(); ++i) {
      if (pixels[i] == PackColor(40, 90, 160)) continue;
      box = {std::min(box.left, int(points[i].x)), std::min(box.top, int(points[i].y)),
             std::max(box.right, int(points[i].x)), std::max(box.bottom, int(points[i].y))};
    }
    return box;
  };
  const MvRect idle = inked();
  ASSERT_LT(idle.left, idle.right);
  drive::MouseDown(button->window, {30, 10});
  const MvRect pressed = inked();
  drive::MouseUp(button->window, {30, 10});
  EXPECT_EQ(pressed, idle.Translated(1, 2));

  // A flat face of pure black is not painted: the parent shows through.
  button->background = Color::FromPacked(0);
  button->SetText("");
  drive::Settle();
  EXPECT_EQ(drive::PixelAt(button->window, {30, 10}), drive::PixelAt(host->window, {5, 5}));
}

TEST_F(ControlsTest, ProgressBarFillsItsShareOfAStripInTheMiddle) {
  auto* bar = At({10, 10, 210, 40}, host->Add<ProgressBar>());
  const auto packed = [](UiColor color) { return COLORREF(ThemeColor(color).Packed()); };
  const COLORREF done = packed(UiColor::ProgressBar), left = packed(UiColor::ProgressBackground),
                 around = packed(UiColor::UIBackground);
  const std::vector<POINT> probes{{50, 15}, {150, 15}, {100, 4}, {100, 25}};
  const std::pair<int, std::vector<COLORREF>> cases[] = {
      {50, {done, left, around, around}}, {0, {left, left, around, around}}, {150, {done, done, around, around}}};
  for (const auto& [position, expected] : cases) {
    SendMessage(bar->window, PBM_SETPOS, WPARAM(position));
    drive::Settle();
    EXPECT_EQ(drive::PixelsAt(bar->window, probes), expected) << position;
  }
  EXPECT_EQ(SendMessage(bar->window, PBM_GETPOS), 100);

  // Square parts framed a little lighter; a black background leaves the empty part unfilled inside its frame.
  SendMessage(bar->window, PBM_SETPOS, 50);
  SendMessage(bar->window, kMsgSetProgressBackground, 0, LPARAM(RGB(0, 0, 0)));
  drive::Settle();
  EXPECT_EQ(drive::PixelAt(bar->window, {0, 10}), COLORREF(Lighten(ThemeColor(UiColor::ProgressBar), 30).Packed()));
  EXPECT_EQ(drive::PixelAt(bar->window, {199, 19}), RGB(30, 30, 30));
  EXPECT_EQ(drive::PixelAt(bar->window, {150, 15}), drive::PixelAt(host->window, {5, 5}));
}

// A swatch fills its square with its colour inside a frame; a black one shows only the frame.
TEST_F(ControlsTest, SwatchShowsItsColourInASquareFrame) {
  auto* swatch = At({10, 10, 30, 30}, host->Add<Swatch>());
  const COLORREF frame = ThemeColor(UiColor::ButtonBox).Packed();
  drive::Settle();
  EXPECT_EQ(drive::PixelsAt(swatch->window, {{0, 0}, {10, 10}}), (std::vector<COLORREF>{frame, RGB(128, 128, 224)}));
  swatch->SetBackgroundColor(Color::FromPacked(0));
  drive::Settle();
  EXPECT_EQ(drive::PixelsAt(swatch->window, {{19, 19}, {10, 10}}),
            (std::vector<COLORREF>{frame, drive::PixelAt(host->window, {5, 5})}));
}

// A click opens the chooser on the colour's bytes, each component truncated; the colour comes back opaque, and only
// a change of its bytes is told.
TEST_F(ControlsTest, ASwatchTakesTheChosenColourOpaqueAndTellsOnlyAChange) {
  auto* swatch = At({10, 10, 30, 30}, host->Add<Swatch>());
  swatch->SetBackgroundColor(Color{0.999f, 0.5f, 0.2f, 0.5f});
  std::vector<COLORREF> told;
  Connect(swatch, &Swatch::ColorChanged, [&](const Color& color) { told.push_back(color.Packed()); });
  drive::Settle();
  // The chooser comes up in the middle of the display under it.
  drive::WhenModal([] {
    const RECT frame = drive::ModalFrame();
    RECT display{};
    GetDisplayRectAtPoint({frame.left + 1, frame.top + 1}, &display);
    EXPECT_NEAR(frame.left, (display.right - display.left - (frame.right - frame.left)) / 2, 1);
    EXPECT_NEAR(frame.top, (display.bottom - display.top - (frame.bottom - frame.top)) / 2, 1);
    EXPECT_TRUE(drive::CloseModal());
  });
  drive::Click(swatch->window);
  drive::Settle();
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(swatch->GetBackgroundColor(), Color::FromPacked(RGB(254, 127, 51)));
  EXPECT_EQ(swatch->GetBackgroundColor().a, 1);
  drive::WhenModal([] {
    EXPECT_TRUE(drive::SetChooserColour(RGB(1, 2, 3)));
    EXPECT_TRUE(drive::CloseModal());
  });
  drive::Click(swatch->window);
  drive::Settle();
  EXPECT_EQ(told, std::vector<COLORREF>{RGB(1, 2, 3)});
}

// Without listeners a swatch tells its parent: a right click as WM_COMMAND with wParam its id plus 0x10000, which for
// one made in code (id -1) is 0xFFFF; one made from a template uses its control id.
TEST_F(ControlsTest, ASwatchWithoutListenersTellsItsParentByItsId) {
  auto* parent = At({0, 0, 100, 100}, host->Add<Widget>());
  std::vector<std::pair<WPARAM, LPARAM>> commands;
  parent->AddMessageHandler(WM_COMMAND, [&](WPARAM wParam, LPARAM lParam) {
    commands.emplace_back(wParam, lParam);
    return true;
  });
  auto* swatch = At({10, 10, 30, 30}, parent->Add<Swatch>());
  EXPECT_EQ(swatch->id, -1);
  drive::Click(swatch->window, {5, 5}, drive::Button::Right);
  drive::Settle();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].first, WPARAM(0xFFFF));
  EXPECT_EQ(commands[0].second, LPARAM(swatch->window));
  // With the id of a template's control, the right click carries it in the low word and 1 in the high one.
  swatch->id = 2188;
  drive::Click(swatch->window, {5, 5}, drive::Button::Right);
  drive::Settle();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1].first, WPARAM(MAKEWPARAM(2188, Swatch::kRightClicked)));
}

}  // namespace
