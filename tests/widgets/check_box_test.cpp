#include "widgets/controls/check_box.h"
#include "toolkit_fixture.h"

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

TEST_F(CheckBoxTest, AutoRadioButtonsUncheckOnlyTheirGroup) {
  std::vector<CheckBox*> radios;
  for (int i = 0; i < 5; ++i) {
    auto* radio = At({10, 10 + 22 * i, 150, 30 + 22 * i}, host->Add<CheckBox>("Choice"));
    radio->ChangeStyle(BS_TYPEMASK, BS_AUTORADIOBUTTON | (i == 0 || i == 4 ? WS_GROUP : 0));
    radio->SetChecked(true);
    radios.push_back(radio);
  }
  drive::Click(radios[2]->window, {5, 10});
  Ints states;
  for (const CheckBox* radio : radios) states.push_back(radio->state);
  EXPECT_EQ(states, (Ints{0, 0, 1, 0, 1}));
  EXPECT_EQ(codes, (Ints{BN_CLICKED}));
}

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
  drive::Settle();
  EXPECT_EQ(rows(tall), (Ints{12, 28}));
  EXPECT_EQ(rows(low), (Ints{0, 11}));
}

}  // namespace
