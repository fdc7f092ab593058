/*
 * These tests open the green-screen panel by its menu command and check what opening, editing,
 * resetting and reopening do to the shot's keying attributes, the interface state and the panel's
 * texts. The fixture only loads a small rendered shot; each test opens the panel itself, since the
 * language test has to install its translations first. The launch command is a toggle, so every
 * test sends it again at the end to close the panel.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/core/user_breadcrumbs.h"
#include "ui/tracking/green_screen_panel.h"
#include "widgets/controls/spinner.h"

namespace {

class GreenScreenPanelTest : public AppTest {
 protected:
  // Names the latest undo step, which tells whether an action on the panel was recorded and under
  // which label.
  std::string TopUndoName() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }
  void SetUp() override {
    AppTest::SetUp();
    synth::ShotOptions options;
    options.width = 160;
    options.height = 90;
    options.frames = 3;
    ASSERT_TRUE(OpenShot(scene(), 0, synth::Shot(options).WriteSequence(folder.Path())));
  }
};

TEST_F(GreenScreenPanelTest, OpeningTurnsKeyingOnAndTheKeyEditsAreSteps) {
  Send(IDM_LAUNCH_GRNSCRN);
  drive::Settle();
  const HWND panel = GreenScreenPanel();
  ASSERT_TRUE(panel);
  drive::Screenshot(panel, "green_screen_panel");
  // Opening the panel is itself an edit of the shot: it switches keying on and leaves an undo
  // step.
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_SCNENA), 1);
  EXPECT_EQ(TopUndoName(), "Setup for green-screen");
  EXPECT_EQ(IsDlgButtonChecked(panel, IDC_GSCN_ENABLE), BST_CHECKED);

  Spinner* luma = Spinner::Find(panel, IDC_GSCN_SPNLUMA);
  const double before = scene().Get<double>(SHOT, 0, SHOT_SCNLUMA);
  const RECT area = GetClientRect(luma->window);
  // Clicks 3 pixels inside the right edge at half height, where the spinner raises its value. The
  // check asks only for an increase and does not depend on the step size.
  drive::Click(luma->window, {area.right - 3, area.bottom / 2});
  drive::Settle();
  EXPECT_GT(scene().Get<double>(SHOT, 0, SHOT_SCNLUMA), before);
  EXPECT_EQ(TopUndoName(), "Greenscreen luma");

  drive::Click(GetDlgItem(panel, IDC_GSCN_MASK));
  drive::Settle();
  EXPECT_TRUE(GreenScreenMaskShown());
  // Defaults undoes more than the luma edit: it also switches keying off and hides the mask, both
  // of which were on just before.
  drive::Click(GetDlgItem(panel, IDC_GSCN_DEFAULTS));
  drive::Settle();
  EXPECT_DOUBLE_EQ(scene().Get<double>(SHOT, 0, SHOT_SCNLUMA), 0.375);
  EXPECT_EQ(scene().Get<int>(SHOT, 0, SHOT_SCNENA), 0);
  EXPECT_FALSE(GreenScreenMaskShown());

  // The menu command closes what it opened.
  Send(IDM_LAUNCH_GRNSCRN);
  drive::Settle();
  EXPECT_FALSE(GreenScreenPanel());
}

// The overlay's alpha, the mask switch and the panel's place come back when it opens again.
TEST_F(GreenScreenPanelTest, ReopensWithItsViewSettingsWhereItWasClosed) {
  Send(IDM_LAUNCH_GRNSCRN);
  drive::Settle();
  HWND panel = GreenScreenPanel();
  ASSERT_TRUE(panel);
  // With SWP_NOSIZE and SWP_NOZORDER the zero size and the null window are ignored, so this only
  // moves the panel.
  SetWindowPos(panel, nullptr, 123, 97, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // Set while the panel is open, so that closing it has a value to keep.
  UiState(scene()).greenScreenOverlayAlpha = 0.3;
  drive::Click(GetDlgItem(panel, IDC_GSCN_MASK));
  drive::Settle();
  ASSERT_TRUE(GreenScreenMaskShown());
  Send(IDM_LAUNCH_GRNSCRN);
  drive::Settle();
  ASSERT_FALSE(GreenScreenPanel());
  // Overwrites the live value after closing. Finding 0.3 after reopening then proves that it was
  // restored and not merely left in place.
  UiState(scene()).greenScreenOverlayAlpha = 0.9;

  Send(IDM_LAUNCH_GRNSCRN);
  drive::Settle();
  panel = GreenScreenPanel();
  ASSERT_TRUE(panel);
  EXPECT_DOUBLE_EQ(UiState(scene()).greenScreenOverlayAlpha, 0.3);
  EXPECT_TRUE(GreenScreenMaskShown());
  RECT place{};
  // GetWindowRect answers in screen coordinates, so the corner can be compared with the position
  // given to SetWindowPos.
  GetWindowRect(panel, &place);
  EXPECT_EQ(place.left, 123);
  EXPECT_EQ(place.top, 97);
  Send(IDM_LAUNCH_GRNSCRN);
  drive::Settle();
}

// The panel opens as every template dialog does: in the interface font and language, its texts fitted.
TEST_F(GreenScreenPanelTest, OpensInTheInterfaceLanguageWithItsTextsFitted) {
  const DialogTemplate* layout = DialogTemplate::Find(IDD_GREEN);
  ASSERT_TRUE(layout);
  DialogTexts texts{layout->id, layout->title, {}};
  // Collects class, id and source text for each control, the same parts that make up the
  // translation keys below.
  for (const DialogItem& item : layout->items) texts.controls.push_back({item.className, item.id, item.text});
  RegisterDialogTexts(texts);
  // The Auto button's text outgrows its box, and it takes the room beside it.
  const struct {
    int id;
    const char* translated;
  } controls[] = {{IDC_GSCN_ENABLE, "Activer le mode d'incrustation"}, {IDC_GSCN_AUTO, "Automatisation"}};
  std::string file;
  for (const auto& control : controls) {
    const auto item = std::ranges::find(layout->items, control.id, &DialogItem::id);
    // Has to be fatal, because the iterator is dereferenced in the next statement.
    ASSERT_NE(item, layout->items.end());
    // The key joins dialog id, control class, control id and source text with "::". The source
    // text is part of it, so a changed text in the template gives another key; taking it from the
    // layout keeps the two in step.
    const std::string key =
        std::to_string(IDD_GREEN) + "::" + item->className + "::" + std::to_string(control.id) + "::" + item->text;
    // Each row holds the hash of the context, the hash of the key and the translated text. The
    // text is written without quotes, so it must not contain a comma.
    file += std::to_string(LanguageHash("dialog_translations")) + "," + std::to_string(LanguageHash(key)) + "," +
            control.translated + "\n";
  }
  // Refers to the interface's own table rather than a copy, which is why it is cleared at the end
  // of the test.
  LanguageTable& table = InterfaceLanguage();
  table.Build();
  ASSERT_TRUE(table.ReadCsv(folder.Write("fr.csv", file), false));
  // Both preferences are set before the panel opens, because its texts are expected in the new
  // language as soon as it is up.
  const ScopedPref language(Pref::ttlanguage, std::string("fr"));
  const ScopedPref dialogs(Pref::ttDialogs, 1);
  Send(IDM_LAUNCH_GRNSCRN);
  drive::Settle();
  const HWND panel = GreenScreenPanel();
  ASSERT_TRUE(panel);
  drive::Screenshot(panel, "green_screen_panel_translated");
  for (const auto& control : controls) EXPECT_EQ(GetWindowText(GetDlgItem(panel, control.id)), control.translated);
  // The Auto button's box in dialog units, 46 wide and 13 high. MapDialogRect turns it into pixels
  // for this panel's font, so the width can be compared with the real control, which must have
  // grown beyond it.
  RECT box{131, 35, 177, 48};
  MapDialogRect(panel, &box);
  EXPECT_GT(GetRectInParent(GetDlgItem(panel, IDC_GSCN_AUTO)).Width(), box.right - box.left);
  // Compared with an empty list instead of testing a count, so a failure prints the clipped texts.
  EXPECT_EQ(FindClippedTexts(panel), std::vector<std::string>{});
  EXPECT_TRUE(HasUserBreadcrumb("open_adjust", "IDD_GREEN"));
  Send(IDM_LAUNCH_GRNSCRN);
  drive::Settle();
  // Emptied only after the panel has closed, so the translations do not carry over into later
  // tests.
  table.Clear();
}

}  // namespace
