// The camera view's right-click menu in a tooltip language: listed with the main menu, translated only when menus
// are, and shown with the translated titles each time the view builds its menu.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cam_view_fixture.h"
#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/language/community_language.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/menu.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/interface_language.h"
#include "core/prefs/prefs.h"
#include "support/core/test_folders.h"
#include "ui/camera/cam_toolbars.h"
#include "ui/window/language_dialog.h"
#include "ui/window/right_click_menu.h"

namespace {

class CamMenuLanguageTest : public CamViewFixture {
 protected:
  void TearDown() override {
    Start("", false);
    ClearLanguageFiles();
    CamViewFixture::TearDown();
  }
  /// What the main window's creation does, with these preferences.
  void Start(const char* language, bool menus) {
    SetPref(Pref::ttlanguage, language);
    SetPref(Pref::ttMenus, menus ? 1 : 0);
    StartLanguages(GetMenu(mainWindow()), MakeRightClickMenu());
  }
};

/// The position of the submenu titled `title`, or -1.
int SubmenuTitled(HMENU menu, const std::string& title) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i)
    if (GetSubMenu(menu, i) && GetMenuItemText(menu, i, true) == title) return i;
  return -1;
}

TEST_F(CamMenuLanguageTest, TheTooltipLanguageTitlesTheViewsMenuOnlyWhenMenusAreTranslated) {
  CamView& view = OpenView();
  ASSERT_TRUE(view.toolbars);
  ASSERT_TRUE(view.toolbars->set.LoadToolbarsFromXml(TestSourceFolder() + "/resources/camtool14.xml", "Cam"));
  const auto line = [](const std::string& owner, int key, const char* text) {
    return std::to_string(LanguageHash(owner)) + "," + std::to_string(key) + ",\"" + text + "\"\n";
  };
  const std::string file = folder.Path() + "/Klingon.csv";
  ASSERT_TRUE(WriteWholeFile(
      file, "0,0,\"header\"\n" + line("moravelle_right-click_menu.CamView", LanguageHash("Attributes"), "Qel") +
                line("moravelle_right-click_menu.CamView.Attributes", IDM_TRK_SEED, "Ghom") +
                line("moravelle_right-click_menu.CamView", LanguageHash("Toolbars"), "Bars") +
                line("moravelle_right-click_menu.CamView.View.Time Burn-in", IDM_PERSP_BURN_TCODE, "Poh") +
                line("moravelle_right-click_menu.Checkline", IDM_CKL_ONX, "X tlhegh")));
  ClearLanguageFiles();
  ASSERT_TRUE(AddLanguageFile(file));

  const auto shown = [&](bool translated) {
    const HMENU menu = view.BuildContextMenu();
    const int attributes = SubmenuTitled(menu, translated ? "Qel" : "Attributes");
    ASSERT_EQ(attributes, 0) << translated;
    EXPECT_EQ(GetMenuItemText(GetSubMenu(menu, 0), IDM_TRK_SEED), translated ? "Ghom" : "Seed");
    // A text the file leaves alone stays English; one in a submenu's submenu is found by its path.
    EXPECT_EQ(GetMenuItemText(GetSubMenu(menu, 0), IDM_TRK_BACKWARDS), "Backwards");
    EXPECT_EQ(GetMenuItemText(menu, IDM_PERSP_BURN_TCODE), translated ? "Poh" : "Timecode");
    // The toolbars still list themselves in their submenu under its new title.
    const int bars = SubmenuTitled(menu, translated ? "Bars" : "Toolbars");
    ASSERT_GE(bars, 0);
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, bars)), int(view.toolbars->set.bars.size()) + 4);
    DestroyMenu(menu);
  };

  // The table lists the right-click menu's texts beside the main menu's.
  Start("Klingon", true);
  const auto& entries = InterfaceLanguage().Entries();
  EXPECT_TRUE(std::ranges::any_of(entries, [](const LanguageEntry& entry) {
    return entry.ownerName == "moravelle_right-click_menu.Checkline" && entry.key == IDM_CKL_ONX &&
           entry.english == "On X Axis";
  }));
  // So do the toolbar buttons' commands, under the view's third popup.
  EXPECT_TRUE(std::ranges::any_of(entries, [](const LanguageEntry& entry) {
    return entry.ownerName == "moravelle_right-click_menu.Cam Dummy" && entry.key == IDM_CAM_FILL200 &&
           entry.english == "Fill 200%";
  }));
  shown(true);
  // The right-click menu itself holds the translation for the check-line menu.
  EXPECT_EQ(GetMenuItemText(RightClickMenu(), IDM_CKL_ONX), "X tlhegh");

  // Without translated menus the texts are listed but the titles stay English.
  Start("Klingon", false);
  EXPECT_EQ(InterfaceLanguage().TextFor("moravelle_right-click_menu.CamView.Attributes", IDM_TRK_SEED, "Seed"), "Ghom");
  shown(false);
}

TEST_F(CamMenuLanguageTest, TheCommunityTemplateCollectsTheRightClickMenuAfterTheMainMenu) {
  OpenView();
  const std::string path = folder.Path() + "/Klingon.xml";
  ASSERT_TRUE(WriteCommunityTemplate(path, "Klingon", GetMenu(mainWindow()), RightClickMenu()));
  const auto language = CtpLanguage::ReadFile(path);
  ASSERT_TRUE(language);
  const auto count = [&](int id, const char* from) {
    return std::ranges::count_if(language->menuItems,
                                 [&](const CtpMenuItem& item) { return item.id == id && item.from == from; });
  };
  EXPECT_EQ(count(IDM_TRK_SEED, "Seed"), 1);
  EXPECT_EQ(count(IDM_CKL_ONZSCL, "On Z Axis, with length"), 1);
  EXPECT_EQ(count(0, "Coordinates"), 1);
  // "Show Image" is in both menus under one title, so it is written once.
  EXPECT_EQ(count(IDM_VIEW_IMAGE, "Show Image"), 1);
}

}  // namespace
