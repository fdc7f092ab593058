/*
 * Drives the toolkit's panel controls with simulated mouse and keyboard input and checks the
 * values, notifications, positions and pixels that come out. The controls sit in the fixture's
 * host window, directly or in a dialog made from a template; the menu test opens a main window of
 * its own. In the area tests TableValues holds the numbers: the area reads and writes its rows
 * through it, and a change stays open from BeginChange to AcceptChange. Fields that a test writes
 * directly, such as a scale, need the layout dropped or a repaint asked for before the check.
 * Expected numbers follow from the sizes and steps given at the start of a test, so the two must
 * change together.
 */
#include <numbers>

#include "core/base/frame_offset.h"
#include "core/platform/dialog.h"
#include "support/core/damaged_files.h"
#include "widgets/controls/label.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/controls/swatch.h"
#include "widgets/controls/tabber.h"
#include "widgets/list_text.h"
#include "widgets/main_window_base.h"
#include "widgets/panels/gui_area.h"
#include "widgets/panels/host_panel.h"
#include "widgets/toolkit_fixture.h"

namespace {

using PanelControls = ToolkitTest;

TEST_F(PanelControls, SpinnerStepsDragsAndCancels) {
  // The four numbers are minimum, value, maximum and step. The left half of the test walks the
  // value from 12.5 through 11.5 and 21.5 to 31.5, so a changed step or start shifts the later
  // expectations too.
  Spinner* spinner = At({100, 100, 180, 120}, host->Add<Spinner>())->Setup(Spinner::eFloat, false, 0, 12.5, 100, 1);
  Ints flags;
  // The high word of wParam says which stage of a change is reported; the comma expression records
  // it and still returns true to mark the message as handled.
  host->AddMessageHandler(WM_SPINNER_NOTIFY,
                          [&](WPARAM wParam, LPARAM) { return flags.push_back(HIWORD(wParam)), true; });
  drive::Screenshot(host->window, "spinner");
  drive::Click(spinner->window, {4, 10});
  // A click on an arrow takes the keyboard focus without opening the typing field.
  EXPECT_EQ(GetFocus(), spinner->window);
  EXPECT_FALSE(GetWindow(spinner->window, GW_CHILD));
  // The spinner is 80 wide, so x = 76 falls on the right arrow. Shift makes the step ten times as
  // large: 11.5 + 10 = 21.5.
  drive::Click(spinner->window, {76, 10}, drive::Button::Left, drive::kShift);
  EXPECT_EQ(spinner->Value(), 21.5);
  // Dragging 40 pixels up is worth ten steps, so 21.5 becomes 31.5.
  drive::Drag(spinner->window, {40, 10}, {40, -30});
  EXPECT_EQ(spinner->Value(), 31.5);
  // Each arrow click reports once, as 7, which is 1, 2 and 4 together. The drag reports the stages
  // apart: 1 for the press, 2 for its moves and 4 for the release.
  EXPECT_EQ(flags, (Ints{7, 7, 1, 2, 2, 2, 4}));

  // Escape comes while the button is still down. The release after it must add no notification, or
  // the last one recorded would no longer be the 8 of the cancel.
  drive::MouseDown(spinner->window, {40, 10});
  drive::MouseMove(spinner->window, {60, 10});
  drive::Key(VK_ESCAPE);
  drive::MouseUp(spinner->window, {60, 10});
  EXPECT_EQ(flags.back(), 8);
  // A right click goes back to the value given to Setup, not to the one before the last change.
  drive::Click(spinner->window, {40, 10}, drive::Button::Right);
  EXPECT_EQ(spinner->Value(), 12.5);
}

TEST_F(PanelControls, NarrowSpinnerThickensItsSignsAtDoubleDensity) {
  // A 16 x 20 stepper: the width drops to 15, the plus is centred on x (0 + 15 + f) / 2 and y (0 + 10 + f) / 2.
  Spinner* spinner = At({10, 10, 26, 30}, host->Add<Spinner>())->Setup(Spinner::eFloat, false, 0, 1, 9, 1);
  // Read once, near the corner and clear of the signs, so that inked means any pixel of another
  // colour.
  const COLORREF background = drive::PixelAt(spinner->window, {1, 1});
  const auto inked = [&](POINT at) { return drive::PixelAt(spinner->window, at) != background; };
  drive::Screenshot(host->window, "narrow_spinner_1x");
  EXPECT_TRUE(inked({7, 3}));  // the upright of the plus
  EXPECT_FALSE(inked({8, 3}));
  EXPECT_FALSE(inked({5, 6}));  // below the plus's bar
  // A larger interface scale alone is no double density: the strokes stay one pixel.
  spinner->scale = 2;
  // Writing the field draws nothing by itself; the repaint has to be asked for and finished before
  // pixels are read.
  spinner->Invalidate();
  drive::Settle();
  EXPECT_FALSE(inked({8, 3}));
  EXPECT_FALSE(inked({5, 6}));
  // At single density the upright covers x = 7 alone and the bar stops above y = 6. Now the
  // upright covers 7 and 8, and the bar reaches 6.
  spinner->doubleDensity = true;
  spinner->Invalidate();
  drive::Settle();
  drive::Screenshot(host->window, "narrow_spinner_2x");
  EXPECT_TRUE(inked({8, 3}));  // the upright moves right by the half pixel and is two wide
  EXPECT_TRUE(inked({7, 3}));
  EXPECT_TRUE(inked({5, 6}));  // the bar is two high
}

TEST_F(PanelControls, SpinnerTakesTypedExpressionsInShownUnits) {
  Spinner* spinner = At({100, 100, 200, 120}, host->Add<Spinner>());
  // The value is 3 before each entry. The @ stands for it, so 2*@ gives 6; text that is no number,
  // or no text, leaves 3; a trailing minus negates. Units are converted on the way in, so 50
  // percent is stored as 0.5, and 1e3 is held to the maximum of 20.
  const struct {
    Spinner::Kind kind;
    const char* typed;
    double stored;
  } cases[] = {{Spinner::eFloat, "2*@\n", 6},    {Spinner::eFloat, "abc\n", 3},
               {Spinner::eFloat, "5-\t", -5},    {Spinner::eFrame, "10\n", 9},
               {Spinner::ePercent, "50\n", 0.5}, {Spinner::eAngle, "90\n", std::numbers::pi / 2},
               {Spinner::eAngle, "\n", 3},       {Spinner::eInteger, "1e3\n", 20}};
  // Frames are shown with this offset added, so a typed 10 is stored as 9.
  FrameNumberOffset = 1;
  for (const auto& [kind, typed, stored] : cases) {
    // Setting up again on each turn puts the value back to 3, so no case depends on the one before
    // it.
    spinner->Setup(kind, true, -20, 3, 20, 1);
    drive::Click(spinner->window);
    drive::Type(typed);
    EXPECT_DOUBLE_EQ(spinner->Value(), stored) << typed;
    // Return and Tab both close the typing field, even when the text was refused.
    EXPECT_FALSE(GetWindow(spinner->window, GW_CHILD));
  }
  // The offset is shared by the whole program. The loop uses only EXPECT checks, which do not
  // leave the function, so this line is reached after a failure as well; an ASSERT above it could
  // leave the offset set for later tests.
  FrameNumberOffset = 0;
}

TEST_F(PanelControls, SpinnerMadeInCodeOpensAFieldWithItsNumberAndCentresThePointerAfterReleased) {
  Spinner* spinner = At({100, 100, 200, 120}, host->Add<Spinner>())->Setup(Spinner::eFloat, false, 0, 12.5, 100, 1);
  // A plain window, which still names itself a spinner to whoever asks its widget.
  EXPECT_EQ(GetClassNameStr(spinner->window), "Widget");
  EXPECT_EQ(Widget::Find(spinner->window)->GetClassName(), "Spinner");

  POINT heardAt{};
  // Records where the pointer is while Released is being sent, to show that the signal goes out
  // before the pointer is moved to the centre.
  Connect(spinner, &Spinner::Released, [&] { GetCursorPos(&heardAt); });
  // The drag ends at x = 70 of 100, away from the centre at 50, so that the two positions can be
  // told apart.
  drive::Drag(spinner->window, {40, 10}, {70, 10});
  POINT after{};
  GetCursorPos(&after);
  const MvRect screen = spinner->ScreenRect();
  EXPECT_EQ(IPoint(after.x, after.y), IPoint(screen.CenterX(), screen.CenterY()));
  EXPECT_NE(IPoint(heardAt.x, heardAt.y), IPoint(screen.CenterX(), screen.CenterY()));

  // A blank spinner shows no number, but its field opens with it; leaving the field untouched changes nothing.
  spinner->SetValue(12.5);
  spinner->blank = true;
  int changes = 0;
  // Connected after SetValue, so that only changes made through the typing field are counted.
  Connect(spinner, &Spinner::ValueChanged, [&](double, bool) { ++changes; });
  drive::Click(spinner->window);
  const HWND field = GetWindow(spinner->window, GW_CHILD);
  ASSERT_TRUE(field);
  EXPECT_EQ(GetWindowText(field), spinner->FormatValue());
  // The field leaves one font size free at either end, where the arrows are. With a size of 14 it
  // would run from 14 to 86 across the 100 pixels.
  const int inset = spinner->Font().size;
  EXPECT_EQ(GetRectInParent(field), (RECT{inset, 0, 100 - inset, 20}));
  drive::Screenshot(host->window, "blank_spinner_typing");
  drive::Type("\n");
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(GetWindow(spinner->window, GW_CHILD));
}

TEST_F(PanelControls, TabInADialogOpensASpinnerForTyping) {
  const DialogTemplate layout{0, "", dlg::kPopup | WS_VISIBLE,
                              dlg::Rows{{dlg::Edit(10)}, {dlg::Label("Size"), dlg::Spin(11)}}};
  const HWND dialog = CreateDialogIndirectParam(nullptr, &layout, host->window, nullptr);
  // The keys start in the edit control. The first Tab opens the spinner's field, the second stores
  // 2 + 3 and goes round to the edit control again, where the old text is selected, so b replaces
  // a.
  drive::Type("a\t2+3\tb");
  EXPECT_EQ(Spinner::Find(dialog, 11)->Value(), 5);
  EXPECT_EQ(GetDlgItemStr(dialog, 10), "b");
}

TEST_F(PanelControls, TabsSwitchReorderAndShowTips) {
  Tabber* strip = At({0, 0, 300, 22}, host->Add<Tabber>());
  for (const char* text : {"Rez", "Levels", "Lens"}) strip->AddTab({text, "About it"});
  Ints heard;
  Connect(strip, &Tabber::CurrentChanged, [&](int tab) { heard.push_back(tab); });
  drive::Click(strip->window, {strip->TabRect(2).CenterX(), 9});
  drive::Click(strip->window, {5, 9});
  EXPECT_EQ(heard, (Ints{2, 0}));
  strip->reorderable = true;
  // The target is worked out from the order before the drag. The dragged tab stays the current
  // one, so current follows it from 0 to 1.
  drive::Drag(strip->window, {5, 9}, {strip->TabRect(1).right - 2, 9});
  EXPECT_EQ(strip->current, 1);
  EXPECT_EQ(strip->tabs[1].text, "Rez");

  // The desktop's first child is the topmost window. A tip is a window of its own that belongs to
  // the host, and GetParent gives the owner of such a window.
  const auto tipShows = [&] { return GetParent(GetWindow(GetDesktopWindow(), GW_CHILD)) == host->window; };
  Swatch* swatch = At({50, 50, 70, 70}, host->Add<Swatch>());
  swatch->SetToolTip("Tracker colour");
  for (const HWND window : {strip->window, swatch->window}) {
    drive::MouseMove(window, {8, 8});
    EXPECT_TRUE(drive::WaitUntil(tipShows));
    // A move of five pixels inside the same control is enough to take the tip away.
    drive::MouseMove(window, {8, 13});
    EXPECT_FALSE(tipShows());
  }
}

TEST_F(PanelControls, TabsKeepTheirWidthAndSwapByTheCurrentTabsWidth) {
  Tabber* strip = At({0, 0, 60, 22}, host->Add<Tabber>());
  for (const char* text : {"Rez", "Levels and curves"}) strip->AddTab({text});
  // The wide tab is made current because the swap point depends on the current tab's width, not on
  // that of the tab being dragged.
  strip->SetCurrent(1);
  // Two tabs wider than the strip keep their padding: the second is cut off by the window.
  const MvRect wide = strip->TabRect(1);
  ASSERT_GT(wide.right, 60);
  EXPECT_EQ(strip->TabRect(0).right, wide.left);
  const int narrowWidth = strip->TabRect(0).right;
  // Makes the strip wide enough for both tabs and for the pointer's target. The rectangles
  // measured above still hold, as the tabs do not stretch with the strip.
  SetWindowPos(strip->window, nullptr, 0, 0, wide.right + 10, 22, SWP_NOZORDER);
  strip->reorderable = true;
  // Dragging the narrow tab right, the swap comes once the pointer is past right(1) - width(current) = left(1):
  // two pixels into the wide tab, long before its last narrow-tab width.
  ASSERT_LT(wide.left + 2, wide.right - narrowWidth);
  drive::Drag(strip->window, {5, 9}, {wide.left + 2, 9});
  EXPECT_EQ(strip->tabs[1].text, "Rez");
  EXPECT_EQ(strip->current, 1);  // the release makes the dragged tab current
}

TEST_F(PanelControls, ReleaseOverATabActivatesItWhereverThePressWas) {
  Tabber* strip = At({0, 0, 300, 22}, host->Add<Tabber>());
  for (const char* text : {"Rez", "Levels"}) strip->AddTab({text});
  strip->SetCurrent(0);
  Ints heard;
  // Connected after SetCurrent(0), so heard holds only what the mouse causes.
  Connect(strip, &Tabber::CurrentChanged, [&](int tab) { heard.push_back(tab); });
  // Pressed beside the tabs, released on the second.
  drive::MouseDown(strip->window, {290, 9});
  drive::MouseMove(strip->window, {strip->TabRect(1).CenterX(), 9});
  drive::MouseUp(strip->window, {strip->TabRect(1).CenterX(), 9});
  EXPECT_EQ(strip->current, 1);
  // A right-button release over the other tab changes nothing.
  drive::MouseMove(strip->window, {strip->TabRect(0).CenterX(), 9});
  drive::MouseUp(strip->window, {strip->TabRect(0).CenterX(), 9}, drive::Button::Right);
  EXPECT_EQ(strip->current, 1);
  EXPECT_EQ(heard, (Ints{1}));
}

TEST_F(PanelControls, IconTabsMakeRoomByTheUnitAndLabelInTheLowerBand) {
  Tabber* strip = At({0, 0, 300, 60}, host->Add<Tabber>());
  std::vector<uint8_t> ink(16 * 16 * 4, 255);
  strip->AddTab({"Room", "", "", Bitmap(std::make_shared<AlphaBitmap>(IPoint{16, 16}, ink))});
  strip->AddTab({"Plain"});
  strip->tabContent = Tabber::Content::Icons;
  // An icon takes 16 + 2 (u / 4) - u / 2 beside the unit u, one less than 16 where u is odd or u / 4 rounds down.
  const struct {
    // The unit is 20 at scale 1. At 1.75 it is 35, and with whole-number division the width is 35
    // + 16 + 2 * 8 - 17 = 50; at 2 it is 40, and 40 + 16 + 20 - 20 = 56.
    float scale;
    int width;
  } cases[] = {{1, 36}, {1.75f, 50}, {2, 56}, {2.5f, 65}};
  for (const auto& [scale, width] : cases) {
    strip->scale = scale;
    // The tab rectangles are kept from the last layout; without this, TabRect would answer for the
    // previous scale.
    strip->layoutValid = false;
    EXPECT_EQ(strip->TabRect(0).Width(), width) << scale;
  }
  strip->scale = 1;
  strip->layoutValid = false;
  strip->SetCurrent(0);
  // Moves the pointer off the strip, so that it cannot affect the pixels read below.
  drive::MouseMove(host->window, {350, 250});
  drive::Settle();
  drive::Screenshot(host->window, "icon_tabs_lower_band");
  // The tab without an icon shows its text, in the band below the icons: from bottom - (u + m) = 35 down.
  const MvRect plain = strip->TabRect(1);
  std::vector<POINT> points;
  // Rows are gathered from top to bottom, so the first differing pixel found lies in the topmost
  // inked row. Two pixels are left out at either side and at the bottom to keep the edges out of
  // it.
  for (int y = 0; y < 58; ++y)
    for (int x = plain.left + 2; x < plain.right - 2; ++x) points.push_back({x, y});
  const std::vector<COLORREF> colors = drive::PixelsAt(strip->window, points);
  // Stays -1 when nothing is drawn, which fails the check below as well.
  int firstInked = -1;
  for (size_t i = 0; i < points.size() && firstInked < 0; ++i)
    if (colors[i] != colors[0]) firstInked = points[i].y;
  EXPECT_GE(firstInked, 35);
}

TEST_F(PanelControls, HostPanelStacksScrollsAndFollowsItsChildren) {
  HostPanel* panel = At({0, 0, 200, 60}, host->Add<HostPanel>());
  panel->spacing = 4;
  for (const int height : {20, 30, 40}) panel->AddWidget(At({0, 0, 9, height}, new Widget(panel)));
  // Kept as a pointer because its index changes when the widget before it is deleted.
  const Widget* last = panel->items[2];
  // The heights and gaps above it: 20 + 4 + 30 + 4 = 58.
  EXPECT_EQ(last->Bounds().top, 58);
  for (int i = 0; i < 3; ++i) drive::Wheel(panel->window, {20, 20}, -1);
  // The content is 98 high in a panel of 60, so scrolling stops at 38 however far the wheel turns.
  EXPECT_EQ(last->Bounds().top, 58 - 38);
  // Scrolls back to the top, so the positions below are free of the scroll offset again: 30 + 4 +
  // 30 + 4 = 68.
  EXPECT_TRUE(panel->EnsureVisible(panel->items[0]));
  panel->items[0]->SetHeight(30);
  EXPECT_EQ(last->Bounds().top, 68);
  // Deleting a child takes it out of the stack and closes the gap, leaving 30 + 4 = 34 above the
  // last one.
  delete panel->items[1];
  EXPECT_EQ(last->Bounds().top, 34);
}

TEST_F(PanelControls, MainWindowRebuildsAMenuAsItOpens) {
  // The label carries the number of runs so far, so the second choice, Run 1, can be found only if
  // the menu was built anew after the first.
  struct Shell : MainWindow {
    MenuItems BuildMenus(const std::string&) override {
      return {{"Run " + std::to_string(runs), [this] { ++runs; }}};
    }
    int runs = 0;
  };
  auto* shell = new Shell;
  shell->AddMenu("File");
  shell->SetGeometry({300, 200}, {500, 40});
  shell->SetVisible(true);
  drive::Settle();
  EXPECT_TRUE(drive::ChooseMenuItem(shell->window, {"File", "Run 0"}));
  EXPECT_TRUE(drive::ChooseMenuItem(shell->window, {"File", "Run 1"}));
  EXPECT_EQ(shell->runs, 2);
}

/// Numbers by the second index, with one level of rollback.
struct TableValues : GUInterface {
  // An index that was never set reads as 0, because the map adds it on first use. The number is
  // kept as a double and loses its fraction here.
  int GetPrefInt(const GuiAddress& at) override { return int(now[at.GSA1]); }
  double GetPrefDouble(const GuiAddress& at) override { return now[at.GSA1]; }
  std::string GetPrefString(const GuiAddress&) override { return "/shots/plate.exr"; }
  void SetPrefInt(int value, const GuiAddress& at) override { now[at.GSA1] = value; }
  void SetPrefDouble(double value, const GuiAddress& at) override { now[at.GSA1] = value; }
  void SetPrefString(const std::string&, const GuiAddress&) override {}
  // Copies the whole table; a second call before the change is accepted or cancelled would replace
  // that copy.
  void BeginChange(std::source_location) override { before = now; }
  // Needs an open change, as it dereferences the copy. The exchange also clears it, so IsHolding
  // is false afterwards.
  void CancelChange() override { now = *std::exchange(before, {}); }
  // Drops the copy and notes the name, so steps holds one entry for each accepted change, in
  // order.
  void AcceptChange(std::string_view name) override { before.reset(), steps.emplace_back(name); }
  bool IsHolding() override { return before.has_value(); }
  std::map<int, double> now;
  std::optional<std::map<int, double>> before;
  Texts steps;
};

TEST_F(PanelControls, AreaBuildsRowsAndMakesOneUndoStepOfEachChange) {
  enum { kArea = 100, kTabs, kBar, kColor, kNarrow };
  // In a number row the text gives minimum, maximum, step, factor for display and decimals. A
  // choice may give its number, and the next one counts on from it: Five is 5, Six is 6. A radio
  // row gives the number it stores. The index kXtra0 is filled in from the list handed to Setup,
  // here 7.
  static const GuiAreaItem kRows[] = {
      {0, GuiKind::Float, {0, kXtra0}, "size", "Size", "0 1000 1 1000"},
      {0, GuiKind::Choice, {0, 1}, "kind", "Kind", "5=Five|Six"},
      {0, GuiKind::FirstRadio, {0, 2}, "", "Spots", "0"},
      {0, GuiKind::Radio, {0, 2}, "", "Corners", "4"},
      {0, GuiKind::Check, {0, 3}, "", "Show trails"},
      {0, GuiKind::Angle, {0, 4}, "", "Angle", "0 360 5 1 1"},
      {0, GuiKind::Label, {}, "", "*** Source ***"},
      {0, GuiKind::FileName, {}, "", "File: "},
      {0, GuiKind::Button, {}, "", "Reset", "3"},
  };
  const DialogTemplate layout{
      0,
      "",
      190,
      160,
      dlg::kPanel | WS_VISIBLE,
      {dlg::Tabs(kTabs, {4, 2, 182, 12}), dlg::Area(kArea, {4, 20, 110, 136}), dlg::Progress(kBar, {124, 20, 62, 12}),
       dlg::ColorSwatch(kColor, {124, 36, 14, 12}), dlg::Spin(kNarrow, {150, 36, 8, 12})}};
  // The panel's procedure hands its messages to the area and returns the area's answer, or 0 while
  // there is no area to be found.
  const HWND panel = CreateDialogIndirectParam(nullptr, &layout, host->window,
                                               [](HWND window, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
                                                 GuiArea* area = GuiArea::Find(window, kArea);
                                                 return area && area->HandleMessage(message, wParam);
                                               });
  GuiArea& area = *GuiArea::Find(panel, kArea);
  // The area takes ownership in Setup; this plain pointer is for looking at the numbers and is
  // valid only as long as the area keeps the object.
  auto* values = new TableValues;
  values->now = {{7, 0.25}, {1, 6}};
  area.Setup(std::unique_ptr<GUInterface>(values), kRows, {7});
  area.Refresh();
  // The stored 0.25 is shown times the row's factor of 1000, with three decimals since the row
  // names none.
  EXPECT_EQ(GetWindowText(area.controls[0].window), "250.000");
  // An id of 0 means the window passed is the list itself, and -1 asks for the selected entry.
  EXPECT_EQ(GetListItemText(area.controls[1].window, 0, -1, kComboBoxMessages), "Six");
  EXPECT_EQ(GetWindowText(area.controls[7].window), "File: plate.exr");
  // Tab goes from row to row in their order, on to the panel's own controls and round to the first row.
  SetFocus(area.controls[4].window);
  drive::Key(VK_TAB);
  EXPECT_EQ(GetFocus(), area.controls[5].window);

  // Forty pixels are ten steps of 1 on the shown 250, giving 260, which is stored as 0.26. The
  // many moves of the drag still make a single undo step.
  drive::Drag(area.controls[0].window, {40, 10}, {80, 10});
  drive::Click(area.controls[3].window, {8, 10});
  drive::Click(area.controls[4].window, {8, 10});
  EXPECT_EQ(values->steps, (Texts{"Size", "Corners", "Show trails"}));
  EXPECT_DOUBLE_EQ(values->now[7], 0.26);
  EXPECT_EQ(values->now[2], 4);
  EXPECT_EQ(values->now[3], 1);
  // Both radio rows share one index, so storing 4 for Corners has to clear Spots.
  EXPECT_FALSE(SendMessage(area.controls[2].window, BM_GETCHECK));

  SendDlgItemMessage(panel, kBar, PBM_SETPOS, 150);
  // A position beyond the end is held to 100.
  EXPECT_EQ(SendDlgItemMessage(panel, kBar, PBM_GETPOS), 100);
  SendDlgItemMessage(panel, kBar, PBM_SETPOS, 60);
  for (const char* text : {"Rez", "Levels", "Cropping", "Stabilize"})
    Widget::Find<Tabber>(panel, kTabs)->AddTab({text});
  SendDlgItemMessage(panel, kTabs, TCM_SETCURSEL, 65535);
  EXPECT_EQ(SendDlgItemMessage(panel, kTabs, TCM_GETCURSEL), -1) << "the current tab travels as a 16-bit number";
  SendDlgItemMessage(panel, kTabs, TCM_SETCURSEL, 1);
  EXPECT_EQ(SendDlgItemMessage(panel, kTabs, TCM_GETCURSEL), 1);
  // A widget bound to a window it did not make goes with that window.
  Widget* panelWidget = Widget::FromWindow(panel);
  auto* sensor = At({248, 110, 372, 130}, new SensorSizeWidget(panelWidget));
  drive::Click(sensor->unitButton->window);
  EXPECT_EQ(sensor->spinner->FormatValue(), "0.980");
  drive::Click(area.controls[5].window);
  EXPECT_TRUE(FindClippedTexts(panel).empty());
  drive::Screenshot(panel, "panel_area");
}

// A spinner row that gives 0 decimals keeps the spinner's own; a row bound to the panel's own spinner leaves it as the
// panel set it up.
TEST_F(PanelControls, AreaSetsUpOnlyTheSpinnersItMakes) {
  enum { kArea = 100, kOwn };
  static const GuiAreaItem kRows[] = {
      {0, GuiKind::Float, {0, 1}, "gain", "Gain", "0 10 0.5 1 0", "2"},
      {0, GuiKind::Float, {0, 2}, "bias", "Bias", "0 10 0.5 1 1", "2"},
      {kOwn, GuiKind::Integer, {0, 3}, "count", "Count", "0 100 1", "50"},
  };
  const DialogTemplate layout{0,
                              "",
                              190,
                              160,
                              dlg::kPanel | WS_VISIBLE,
                              {dlg::Area(kArea, {4, 4, 110, 100}), dlg::Spin(kOwn, {120, 4, 40, 12})}};
  const HWND panel = CreateDialogIndirectParam(nullptr, &layout, host->window, nullptr);
  Spinner* own = Spinner::Find(panel, kOwn);
  // Set up before the area is, and differently from its row in kind, range and value, so that
  // anything the area overwrote would show.
  own->Setup(Spinner::eFloat, false, 0, 5, 9, 0.25);
  GuiArea& area = *GuiArea::Find(panel, kArea);
  area.Setup(std::make_unique<TableValues>(), kRows, {});
  // Refresh is not called, so the 2 is the starting value from the row's last text and does not
  // come from the table.
  EXPECT_EQ(Spinner::Find(area.controls[0].window)->FormatValue(), "2.000");
  EXPECT_EQ(Spinner::Find(area.controls[1].window)->FormatValue(), "2.0");
  EXPECT_EQ(area.controls[2].window, own->window);
  EXPECT_EQ(own->kind, Spinner::eFloat);
  EXPECT_EQ(own->maximum, 9);
  EXPECT_EQ(own->Value(), 5);
}

TEST_F(PanelControls, AreaSplitsItsWidthAndShowsOnlyRowsThatFitWithTheirGap) {
  enum { kArea = 100 };
  static const GuiAreaItem kRows[] = {
      {0, GuiKind::Float, {0, 0}, "", "Skipped", "0 10 1"},
      {0, GuiKind::Float, {0, 1}, "", "First", "0 10 1"},
      {0, GuiKind::Check, {0, 2}, "", "Second"},
      {0, GuiKind::Check, {0, 3}, "", "Third"},
  };
  // Rows of 12 dialog units with gaps of 3: an area 44 high holds two, one 45 high three.
  for (const int height : {44, 45}) {
    // Three rows with the two gaps between them take 42 and would fit in 44. The gap below the
    // last row counts as well, so three rows need 3 * (12 + 3) = 45.
    const DialogTemplate layout{0, "", 200, 80, dlg::kPanel | WS_VISIBLE, {dlg::Area(kArea, {4, 4, 150, height})}};
    const HWND panel = CreateDialogIndirectParam(nullptr, &layout, host->window,
                                                 [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; });
    GuiArea& area = *GuiArea::Find(panel, kArea);
    // Has to be set before Setup, which makes the controls; rows before it get no window.
    area.firstRow = 1;
    area.Setup(std::make_unique<TableValues>(), kRows);
    const RECT frame = GetRectInParent(area.frameWindow);
    // Label and control share what the gap of 6 leaves, and the control takes the odd pixel: a
    // width of 301 gives 147 and 148.
    const int width = frame.right - frame.left, label = (width - 6) / 2;
    EXPECT_EQ(area.controls[0].window, nullptr);
    const RECT first = GetRectInParent(area.controls[1].textWindow), control = GetRectInParent(area.controls[1].window);
    EXPECT_EQ((Ints{first.left, first.top, first.right - first.left}), (Ints{frame.left, frame.top, label}));
    EXPECT_EQ((Ints{control.left, control.right - control.left}), (Ints{frame.left + label + 6, width - 6 - label}));
    EXPECT_NE(area.controls[2].window, nullptr);
    EXPECT_EQ(area.controls[3].window != nullptr, height == 45) << height;
    DestroyWindow(panel);
  }
}

// A row that names an extra index the panel did not give, or a control kind the area does not know, is the table's
// programming error and stops.
TEST_F(PanelControls, AreaStopsOnATableThatBreaksItsRules) {
  enum { kArea = 100, kBound };
  static const GuiAreaItem kRows[] = {
      {0, GuiKind::Check, {0, kXtra0}, "", "First"},
      {0, GuiKind::Check, {0, kXtra1}, "", "Second"},
      {kBound, GuiKind(int(GuiKind::ButtonWithText) + 1), {0, 1}, "", "Unknown"},
  };
  const DialogTemplate layout{0,
                              "",
                              200,
                              80,
                              dlg::kPanel | WS_VISIBLE,
                              {dlg::Area(kArea, {4, 4, 150, 60}), dlg::Progress(kBound, {4, 66, 60, 8})}};
  const HWND panel = CreateDialogIndirectParam(nullptr, &layout, host->window,
                                               [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; });
  GuiArea& area = *GuiArea::Find(panel, kArea);
  auto* values = new TableValues;
  values->now = {{7, 1}};
  // Setup accepts the table as it is; the broken rows are noticed only when they are used. One
  // extra index is given, so kXtra0 is valid and kXtra1 is not.
  area.Setup(std::unique_ptr<GUInterface>(values), kRows, {7});
  // While this object lives, a failed check can be caught and its text compared instead of ending
  // the test program.
  damage::ChecksThrow checks;
  area.Refresh(0);
  EXPECT_TRUE(SendMessage(area.controls[0].window, BM_GETCHECK));
  // Row 1 asks for extra index 1 where the count is 1, so a < nxtra is false.
  EXPECT_EQ(damage::FailedCheckText([&] { area.Refresh(1); }), "xtra && a < nxtra");
  // Calls the handler directly with the bound control's id in the low word and the click in the
  // high word, as WM_COMMAND carries them.
  EXPECT_EQ(damage::FailedCheckText([&] { area.OnCommand(MAKEWPARAM(kBound, BN_CLICKED)); }), "unknown dialog code");
  DestroyWindow(panel);
}

TEST_F(PanelControls, LabelledSpinnerKeepsItsWidthAtTheRightWhateverTheLabel) {
  // The row is 250 wide and the spinner 70, so the spinner runs from 180 to 250 in the row.
  auto* row = At({10, 10, 260, 30}, host->Add<LabelledWidget<Spinner>>("Weight", 70));
  const MvRect before = row->control->Bounds();
  EXPECT_EQ(before.Width(), 70);
  EXPECT_EQ(before.right, row->Width());
  // The label is changed after the layout, so a row that made room for its text would move or
  // shrink the spinner.
  row->SetText("A much longer label than the row has room for");
  drive::Settle();
  EXPECT_EQ(row->control->Bounds(), before);
  EXPECT_EQ(row->Control(), row->control);
}

TEST_F(PanelControls, ListBoxLinesGoToTheClipboardOneALine) {
  // For a child window the menu argument is its control id, by which the calls below find the list
  // through its parent.
  const HWND list = CreateWindowEx(0, "LISTBOX", "", WS_CHILD, 0, 0, 80, 60, host->window, HMENU(77));
  CopyListToClipboard(host->window, 77);
  EXPECT_EQ(GetClipboardText(), "");
  EXPECT_EQ(GetListItemText(host->window, 77, -1), "");  // nothing selected
  for (const char* line : {"first", "second"}) SendMessage(list, LB_ADDSTRING, 0, line);
  CopyListToClipboard(host->window, 77);
  // Every line ends in a newline, the last one too, while the empty list above gave no newline at
  // all.
  EXPECT_EQ(GetClipboardText(), "first\nsecond\n");
}

}  // namespace
