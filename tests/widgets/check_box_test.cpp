#include "widgets/controls/check_box.h"

#include <set>
#include <stdexcept>

#include "core/os/assertion.h"
#include "core/platform/dialog.h"
#include "toolkit_fixture.h"
#include "widgets/paint/painter.h"
#include "widgets/paint/tick.h"

namespace {

using CheckBoxTest = ToolkitTest;

TEST_F(CheckBoxTest, ThreeStatesAndMessages) {
  auto* box = At({10, 10, 150, 30}, host->Add<CheckBox>("Mixed"));
  box->ChangeStyle(BS_TYPEMASK, BS_AUTO3STATE);
  std::vector<bool> toggles;
  box->OnToggle([&](bool on) { toggles.push_back(on); });
  Ints states;
  for (int i = 0; i < 3; ++i) {
    drive::Click(box->window, {5, 10});
    states.push_back(int(SendMessage(box->window, BM_GETCHECK)));
  }
  EXPECT_EQ(states, (Ints{BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}));
  EXPECT_EQ(toggles, (std::vector<bool>{true, false, false}));

  // Without listeners the parent hears of clicks; setting the state is silent.
  auto* plain = At({10, 40, 150, 60}, host->Add<CheckBox>("Plain"));
  plain->SetControlId(77);
  SendMessage(plain->window, BM_SETCHECK, BST_CHECKED);
  SendMessage(plain->window, BM_SETCHECK, BST_CHECKED);
  EXPECT_TRUE(codes.empty());
  SendMessage(plain->window, BM_CLICK);
  EXPECT_EQ(SendMessage(plain->window, BM_GETCHECK), BST_UNCHECKED);
  EXPECT_EQ(codes, (Ints{BN_CLICKED}));
  SendMessage(plain->window, BM_SETCHECK, 7);
  EXPECT_EQ(SendMessage(plain->window, BM_GETCHECK), BST_UNCHECKED);
}

// A checked neighbour in the group is cleared; one left indeterminate is passed over and stays so.
TEST_F(CheckBoxTest, AutoRadioButtonsUncheckOnlyTheirGroup) {
  std::vector<CheckBox*> radios;
  for (int i = 0; i < 6; ++i) {
    auto* radio = At({10, 10 + 22 * i, 150, 30 + 22 * i}, host->Add<CheckBox>("Choice"));
    radio->ChangeStyle(BS_TYPEMASK, BS_AUTORADIOBUTTON | (i == 0 || i == 5 ? WS_GROUP : 0));
    radio->SetState(i == 3 ? BST_INDETERMINATE : BST_CHECKED);
    radios.push_back(radio);
  }
  drive::Click(radios[2]->window, {5, 10});
  Ints states;
  for (const CheckBox* radio : radios) states.push_back(radio->state);
  EXPECT_EQ(states, (Ints{0, 0, 1, 2, 0, 1}));
  EXPECT_EQ(codes, (Ints{BN_CLICKED}));
}

// Toggled stands for BN_CLICKED: a template's box, which nobody listens to, tells its dialog of each click so.
TEST_F(CheckBoxTest, ATemplatesBoxTellsItsDialogOfAClickAsTheSignalsCode) {
  enum { kEvery = 20, kFirst, kSecond };
  const DialogTemplate layout{
      0, "", dlg::kPanel | WS_VISIBLE,
      dlg::Rows{{dlg::Check(kEvery, "Every tracker")}, {dlg::FirstRadio(kFirst, "One"), dlg::Radio(kSecond, "Two")}}};
  static std::vector<std::pair<int, int>> heard;
  heard.clear();
  const HWND dialog = CreateDialogIndirectParam(nullptr, &layout, host->window,
                                                [](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
                                                  if (message == WM_COMMAND)
                                                    heard.emplace_back(LOWORD(wParam), HIWORD(wParam));
                                                  return 0;
                                                });
  drive::Settle();
  const CheckBox* every = Widget::Find<CheckBox>(dialog, kEvery);
  ASSERT_NE(every, nullptr);
  EXPECT_EQ(every->SignalCode(KeyOfSignal(&CheckBox::Toggled)), BN_CLICKED);
  EXPECT_EQ(every->SignalCode(KeyOfSignal(&Widget::Resized)), -1);
  drive::Click(GetDlgItem(dialog, kEvery));
  drive::Click(GetDlgItem(dialog, kSecond));
  EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{kEvery, BN_CLICKED}, {kSecond, BN_CLICKED}}));
}

// At any interface scale.
TEST_F(CheckBoxTest, TheBoxIsSeventeenPixelsOrAsHighAsTheWidget) {
  const auto rows = [](CheckBox* box) {
    // Rows of the box's middle column that differ from the background.
    const COLORREF behind = drive::PixelAt(box->window, {box->Width() - 1, 0});
    std::vector<POINT> column;
    for (int y = 0; y < box->Height(); ++y) column.push_back({8, y});
    Ints covered;
    const auto pixels = drive::PixelsAt(box->window, column);
    for (int y = 0; y < box->Height(); ++y)
      if (pixels[y] != behind) covered.push_back(y);
    return covered.empty() ? Ints{} : Ints{covered.front(), covered.back()};
  };
  auto* tall = At({10, 10, 100, 50}, host->Add<CheckBox>());
  auto* low = At({10, 60, 100, 72}, host->Add<CheckBox>());
  auto* scaled = At({110, 10, 200, 50}, host->Add<CheckBox>());
  scaled->SetScale(2);
  scaled->Invalidate();
  drive::Settle();
  EXPECT_EQ(rows(tall), (Ints{12, 28}));
  EXPECT_EQ(rows(low), (Ints{0, 11}));
  EXPECT_EQ(rows(scaled), (Ints{12, 28}));
}

TEST_F(CheckBoxTest, AClickOnATypeThatIsNoCheckBoxIsAProgrammingError) {
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  auto* box = At({10, 10, 150, 30}, host->Add<CheckBox>("Odd"));
  for (const DWORD type : {0, 1, 5, 7, 8, 11}) {
    box->ChangeStyle(BS_TYPEMASK, type);
    try {
      SendMessage(box->window, BM_CLICK);
      ADD_FAILURE() << type;
    } catch (const std::runtime_error& failure) {
      EXPECT_NE(std::string(failure.what()).find("style == -1"), std::string::npos) << type;
    }
  }
  SetAssertHandler(previous);
  // The higher types change nothing but still notify.
  box->ChangeStyle(BS_TYPEMASK, 12);
  SendMessage(box->window, BM_CLICK);
  EXPECT_EQ(box->state, BST_UNCHECKED);
  EXPECT_EQ(codes, (Ints{BN_CLICKED}));
}

TEST(TickTest, TheStrokeTheJointAndTheSquare) {
  Tick tick(Tick::kEnabled);
  tick.width = tick.height = 16;
  tick.Build();
  struct Case {
    int kind;
    double x, y;
    int hit;
  };
  const Case cases[] = {
      {Tick::kEnabled, -0.4, -3.2, 1},     // the lowest point
      {Tick::kEnabled, 2.2, 0.4, 1},       // halfway up the long stroke
      {Tick::kDisabled, -2.44, -1.76, 1},  // halfway along the short one
      {Tick::kEnabled, -0.4, -3.7, 1},     // below the joint, reached only by its round end
      {Tick::kEnabled, 0, 3, -1},         {Tick::kEnabled, 7.5, 0, -1},          // outside the inner box
      {Tick::kIndeterminate, 0, 0, 0},    {Tick::kIndeterminate, 2.5, -2.5, 0},  // edges included
      {Tick::kIndeterminate, 2.6, 0, -1}, {Tick::kNothing, 0, 0, -1},
  };
  for (const Case& c : cases) {
    tick.kind = c.kind;
    EXPECT_EQ(tick.HitTest(c.x, c.y), c.hit) << c.kind << " " << c.x << " " << c.y;
  }
  // The square's half side is rounded half to even, then moved onto a pixel edge.
  for (const auto& [width, half] : {std::pair{12, 2.5}, {16, 2.5}, {20, 2.5}, {28, 4.5}}) {
    tick.width = tick.height = width;
    tick.Build();
    EXPECT_EQ(tick.halfSide, half) << width;
  }
  const Color rim = ThemeColor(UiColor::CheckboxOffRim), mark = ThemeColor(UiColor::CheckboxMark);
  EXPECT_EQ(Tick(Tick::kEnabled).Colors(), (std::vector{rim, mark}));
  EXPECT_EQ(Tick(Tick::kIndeterminate).Colors(), (std::vector{rim, mark}));
  EXPECT_EQ(Tick(Tick::kDisabled).Colors(), (std::vector{rim, rim}));
}

// A caption too long for its room runs to the widget's edge, cut there rather than shortened with an ellipsis.
TEST_F(CheckBoxTest, ALongCaptionRunsToTheEdge) {
  auto* captioned = At({10, 80, 150, 100}, host->Add<CheckBox>(std::string(30, 'W')));
  drive::Settle();
  const COLORREF behind = drive::PixelAt(captioned->window, {20, 0});
  std::vector<POINT> lastColumns;
  for (int y = 0; y < 20; ++y)
    for (int x = 136; x < 140; ++x) lastColumns.push_back({x, y});
  const std::vector<COLORREF> pixels = drive::PixelsAt(captioned->window, lastColumns);
  std::set<int> inkedRows;
  for (size_t i = 0; i < pixels.size(); ++i)
    if (pixels[i] != behind) inkedRows.insert(int(lastColumns[i].y));
  EXPECT_GT(inkedRows.size(), 5u) << "a letter, not the dots of an ellipsis, at the edge";
}

TEST_F(CheckBoxTest, TheMarkIsDrawnInsideTheBoxInTheColoursOfItsState) {
  // 20 pixels high: a 17-pixel box at (0, 2).
  auto* box = At({10, 10, 150, 30}, host->Add<CheckBox>());
  std::vector<POINT> inside;
  for (int y = 2; y < 19; ++y)
    for (int x = 0; x < 17; ++x) inside.push_back({x, y});
  const auto pixels = [&](int state, bool enabled) {
    box->SetState(state);
    box->SetEnabled(enabled);
    drive::Settle();
    return drive::PixelsAt(box->window, inside);
  };
  const auto empty = pixels(BST_UNCHECKED, true), ticked = pixels(BST_CHECKED, true);
  const auto greyed = pixels(BST_CHECKED, false), unticked = pixels(BST_UNCHECKED, false);
  const auto mixed = pixels(BST_INDETERMINATE, true);
  int marked = 0, tickedDiffersFromGreyed = 0;
  for (size_t i = 0; i < inside.size(); ++i) {
    const POINT p = inside[i];
    // The tick keeps to the box less a sixteenth of its side.
    const bool innerBox = p.x >= 1 && p.x < 16 && p.y >= 3 && p.y < 18;
    if (ticked[i] != empty[i]) {
      ++marked;
      EXPECT_TRUE(innerBox) << p.x << "," << p.y;
    }
    tickedDiffersFromGreyed += ticked[i] != greyed[i] && greyed[i] != unticked[i];
  }
  EXPECT_GT(marked, 10);
  EXPECT_GT(tickedDiffersFromGreyed, 0);
  // The indeterminate square covers the five middle pixels each way in "Checkbox off rim".
  const COLORREF rim = ThemeColor(UiColor::CheckboxOffRim).Packed();
  for (const POINT p : {POINT{6, 8}, POINT{10, 12}, POINT{8, 10}})
    EXPECT_EQ(mixed[(p.y - 2) * 17 + p.x], rim) << p.x << "," << p.y;
  EXPECT_NE(mixed[(7 - 2) * 17 + 8], rim);
}

// A radio button's glyph in a 17-pixel box: the dot in the middle, the interior around it, nothing painted beyond the
// rim; disabled, one flat disc whatever the state.
TEST_F(CheckBoxTest, ARadioButtonIsADotInARimAndDisabledAFlatDisc) {
  const auto color = [](UiColor which) { return COLORREF(ThemeColor(which).Packed()); };
  const struct {
    bool checked, enabled;
    UiColor middle, around;
  } cases[] = {{true, true, UiColor::RadioDot, UiColor::RadioInterior},
               {false, true, UiColor::RadioInterior, UiColor::RadioInterior},
               {true, false, UiColor::RadioDisabled, UiColor::RadioDisabled},
               {false, false, UiColor::RadioDisabled, UiColor::RadioDisabled}};
  int row = 0;
  for (const auto& c : cases) {
    // The box is the widget's full height, its middle at pixel (8, 8) of the widget.
    auto* radio = At({10, 10 + 30 * row, 150, 27 + 30 * row}, host->Add<RadioButton>(""));
    ++row;
    radio->SetChecked(c.checked);
    radio->SetEnabled(c.enabled);
    drive::Settle();
    const COLORREF behind = drive::PixelAt(radio->window, {radio->Width() - 1, 0});
    const auto pixels = drive::PixelsAt(radio->window, {{8, 8}, {13, 8}, {8, 3}, {0, 0}, {16, 16}, {1, 15}});
    EXPECT_EQ(pixels[0], color(c.middle)) << c.checked << c.enabled;
    EXPECT_EQ(pixels[1], color(c.around)) << c.checked << c.enabled;
    EXPECT_EQ(pixels[2], color(c.around)) << c.checked << c.enabled;
    for (size_t corner = 3; corner < pixels.size(); ++corner) EXPECT_EQ(pixels[corner], behind) << corner;
  }
  drive::Screenshot(host->window, "radio_buttons");
}

/// A check box or radio button that counts its paints.
struct CountingCheckBox : CheckBox {
  using CheckBox::CheckBox;
  void PaintEvent() override {
    ++paints;
    CheckBox::PaintEvent();
  }
  int paints = 0;
};

// The pointer coming onto a check box and leaving it tints its box's rim and takes the tint off again; a radio button,
// which has no tint, is not repainted.
TEST_F(CheckBoxTest, HoverRepaintsACheckBoxsRimButNoRadioButton) {
  auto* box = At({10, 10, 150, 30}, host->Add<CountingCheckBox>("Box"));
  auto* radio = At({10, 40, 150, 60}, host->Add<CountingCheckBox>("Radio"));
  radio->ChangeStyle(BS_TYPEMASK, BS_AUTORADIOBUTTON);
  drive::MouseMove(host->window, {300, 250});
  ASSERT_TRUE(drive::WaitUntilExposed(box->window));
  ASSERT_TRUE(drive::WaitUntilExposed(radio->window));
  drive::Settle();
  // The box's top edge, at (8, 2) of a 20-pixel-high widget.
  const COLORREF plainRim = drive::PixelAt(box->window, {8, 2});
  const auto hover = [&](CountingCheckBox* widget, bool onto) {
    drive::MouseMove(onto ? widget->window : host->window, onto ? POINT{40, 10} : POINT{300, 250});
    return drive::WaitUntil([&] { return widget->hovering == onto; }, 2000);
  };
  int painted = box->paints;
  ASSERT_TRUE(hover(box, true));
  EXPECT_TRUE(drive::WaitUntil([&] { return box->paints > painted; }));
  drive::Settle();
  EXPECT_NE(drive::PixelAt(box->window, {8, 2}), plainRim);
  painted = box->paints;
  ASSERT_TRUE(hover(box, false));
  EXPECT_TRUE(drive::WaitUntil([&] { return box->paints > painted; }));
  drive::Settle();
  EXPECT_EQ(drive::PixelAt(box->window, {8, 2}), plainRim);

  painted = radio->paints;
  ASSERT_TRUE(hover(radio, true));
  ASSERT_TRUE(hover(radio, false));
  EXPECT_FALSE(drive::WaitUntil([&] { return radio->paints > painted; }, 300));
}

}  // namespace
