/*
 * Checks the solver's advanced settings dialog: how it opens and closes, when the panel's gear
 * button lights, which object its rows belong to and how its labels are translated. The panel and
 * the dialog don't share a window, so the tests change the scene, send a refresh and then read the
 * controls. The dialog has 22 rows, and the same number must turn up in the controls, the row list
 * and the translation template, so a new row changes all these counts.
 */
#include "ui/solver/solver_settings.h"
#include "support/core/user_breadcrumbs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/gui_area_item.h"
#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/os/assertion.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/tracking_control_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/core/test_folders.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/push_button.h"
#include "widgets/panels/gui_area.h"

namespace {

class SolverSettingsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(20);
    panel = OpenPanel(PANEL_SOLVER);
    ASSERT_TRUE(panel);
  }
  // The refresh comes first because the tests change the scene directly; the button is then read
  // as it stands for the current settings.
  bool Lit() {
    SendMessage(panel, kMsgRefresh, 0, 0);
    return PushButton::Find(panel, IDC_SLV_GEAR)->checked > 0;
  }
  // Wraps a single value in its own accepted change, so a test can alter one setting at a time and
  // see its effect on the button.
  template <typename T>
  void Put(T value, int itemClass, int item, int attribute) {
    scene().Begin();
    scene().Put(value, itemClass, item, attribute);
    scene().Accept("Change");
  }

  HWND panel = nullptr;
};

TEST_F(SolverSettingsTest, TheAdvancedButtonOpensTheRowsAndLightsWhenASettingDiffers) {
  EXPECT_FALSE(Lit());
  drive::Click(GetDlgItem(panel, IDC_SLV_GEAR));
  drive::Settle();
  const HWND dialog = SolverSettingsDialog();
  ASSERT_TRUE(dialog);
  drive::Screenshot(dialog, "solver_settings");
  EXPECT_EQ(FindClippedTexts(dialog), std::vector<std::string>{});
  GuiArea* rows = GuiArea::Find(dialog, IDC_GUIAREA);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->controls.size(), 22u);

  // Decimation lights the button; the object's weight doesn't.
  const int shot = scene().GetObjShot(0);
  Put(2, SHOT, shot, SHOT_DECIMATE);
  EXPECT_TRUE(Lit());
  // Decimation goes back to 1 before the weight is changed, so the button can stay dark only if
  // the weight itself doesn't count.
  Put(1, SHOT, shot, SHOT_DECIMATE);
  Put(3.0, OBJECT, 0, OBJ_WEIGHT);
  EXPECT_FALSE(Lit());
  Put(7, OBJECT, 0, OBJ_MAXIPNT);
  EXPECT_TRUE(Lit());

  // Without its script the Unsolve button changes nothing.
  const int steps = scene().UndoCount();
  // The undo count is compared because a command that changed the scene would add a step, whatever
  // value it touched.
  SendMessage(dialog, kMsgAreaButton, 1, 0);
  drive::Settle();
  EXPECT_EQ(scene().UndoCount(), steps);

  // Closed and opened again, it stands where it was moved to.
  SetWindowPos(dialog, nullptr, 210, 130, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  drive::Settle();
  RECT moved{};
  // The position is read back, not assumed to be 210 and 130, so the later comparison is with
  // where the window really stood.
  GetWindowRect(dialog, &moved);
  drive::Click(GetDlgItem(panel, IDC_SLV_GEAR));
  drive::Settle();
  EXPECT_EQ(SolverSettingsDialog(), nullptr);
  drive::Click(GetDlgItem(panel, IDC_SLV_GEAR));
  drive::Settle();
  ASSERT_TRUE(SolverSettingsDialog());
  RECT reopened{};
  GetWindowRect(SolverSettingsDialog(), &reopened);
  EXPECT_EQ(reopened.left, moved.left);
  EXPECT_EQ(reopened.top, moved.top);
}

TEST_F(SolverSettingsTest, OpeningPreparesItAsEveryDialogIsAndTheLauncherClosesIt) {
  ToggleSolverSettings(scene());
  drive::Settle();
  ASSERT_TRUE(SolverSettingsDialog());
  EXPECT_TRUE(HasUserBreadcrumb("open_adjust", "IDD_SLVGEAR"));
  // The same launcher call opens the dialog when it is closed and closes it when it is open.
  ToggleSolverSettings(scene());
  drive::Settle();
  EXPECT_FALSE(SolverSettingsDialog());
}

TEST_F(SolverSettingsTest, ObjectRowsFollowTheWorkingObject) {
  scene().Begin();
  const int other = scene().NewObject();
  scene().Accept("Object");
  ToggleSolverSettings(scene());
  drive::Settle();
  GuiArea* rows = GuiArea::Find(SolverSettingsDialog(), IDC_GUIAREA);
  ASSERT_TRUE(rows);
  // The first row carries the number of the object it edits and the last row the number of that
  // object's shot.
  EXPECT_EQ(rows->xtra.front(), 0);
  scene().Begin();
  scene().SetActiveObject(other);
  scene().Accept("Active");
  // The rows pointer taken earlier is used again after this, so the refresh must update the
  // existing area and not replace it.
  SendMessage(SolverSettingsDialog(), kMsgRefresh, 0, 0);
  EXPECT_EQ(rows->xtra.front(), other);
  EXPECT_EQ(rows->xtra.back(), scene().GetObjShot(other));
  ToggleSolverSettings(scene());
}

// The rows' labels and tooltips are in the files translators start from, under "solveropts", and a translated label
// is what the dialog's rows show.
TEST_F(SolverSettingsTest, TheRowsAreListedForTranslationUnderSolveropts) {
  TempFolder words;
  LanguageTable& table = InterfaceLanguage();
  table.Build();
  ASSERT_TRUE(table.WriteTemplate(words.File("t.csv")));
  const std::string text = words.Read("t.csv");
  // Counts the template lines that start with the hash of the owner's name, followed by a comma.
  // Labels and tooltips have separate owners, each with 22 lines.
  const auto count = [&](const char* owner) {
    int lines = 0;
    for (const std::string& line : Split(text, '\n'))
      if (line.starts_with(std::to_string(LanguageHash(owner)) + ",")) ++lines;
    return lines;
  };
  EXPECT_EQ(count("solveropts"), 22);
  EXPECT_EQ(count("solveroptsTT"), 22);
  ASSERT_EQ(SolverSettingRows().size(), 22u);
  // Rebuilds the start of the label's row, the hash of its English text and a zero, so that a
  // one-line translation file can be written for it.
  const std::string decimate = std::to_string(LanguageHash("Decimate frames")) + ",0,";
  ASSERT_NE(text.find(decimate), std::string::npos);
  ASSERT_TRUE(table.ReadCsv(words.Write("de.csv", decimate + "\"Bilder auslassen\"\n"), true));
  const std::string shown = Translate("Decimate frames");
  // The translated text was taken before this. Clearing comes ahead of the check, so the German
  // label doesn't stay behind for later tests.
  table.Clear();
  EXPECT_EQ(shown, "Bilder auslassen");
}

}  // namespace
