#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cam_view_fixture.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/menu.h"
#include "core/prefs/preset_store.h"
#include "support/core/test_folders.h"
#include "ui/camera/cam_toolbars.h"

namespace {

constexpr char kUserToolbars[] = "/User/Current/Camera View Toolbars";
constexpr char kSceneToolbars[] = "/Scene/Current/Camera View Toolbars";

class CamToolbarPresetTest : public CamViewFixture {
 protected:
  int Bars(const char* path) {
    const WFPreset* preset = PresetStore().FindByPath(path);
    return preset ? preset->ChildCount() : -1;
  }
};

TEST_F(CamToolbarPresetTest, TheToolbarsItemsMoveTheArrangementBetweenSceneAndUserAndShowBars) {
  CamView& view = OpenView();
  // The scene's arrangement: one bar.
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* scene = store.FindChild(store.Current(WFSRC_SCENE), "Camera View Toolbars", "Movable Toolbar Definitions");
  ASSERT_TRUE(scene);
  scene->AddChild(std::make_unique<WFPreset>("Mine", "Movable Toolbar"));
  store.Accept("Arrangement");
  view.RebuildToolbars();
  ASSERT_TRUE(view.toolbars);
  ASSERT_EQ(view.toolbars->set.bars.size(), 1u);

  // A bar hidden through its item comes back when the arrangement is restored.
  view.OnCommand(kFirstToolbarCommand, 0);
  EXPECT_FALSE(view.toolbars->set.bars[0].visible);
  view.OnCommand(IDM_PERSP_DEFAULTBAR, 0);
  ASSERT_EQ(view.toolbars->set.bars.size(), 1u);
  EXPECT_TRUE(view.toolbars->set.bars[0].visible);

  // Saved as the user's defaults, it replaces a changed scene arrangement when the defaults are restored.
  view.OnCommand(IDM_PERSP_SAVEBAR, 0);
  EXPECT_EQ(Bars(kUserToolbars), 1);
  store.Begin();
  store.FindByPath(kSceneToolbars)->AddChild(std::make_unique<WFPreset>("More", "Movable Toolbar"));
  store.Accept("Another bar");
  view.RebuildToolbars();
  ASSERT_EQ(view.toolbars->set.bars.size(), 2u);
  view.OnCommand(IDM_PERSP_DEFAULTBAR, 0);
  EXPECT_EQ(view.toolbars->set.bars.size(), 1u);

  // Restoring the factory's asks first; Cancel changes nothing.
  bool asked = false;
  drive::WhenModal([&] {
    asked = !drive::MessageBoxText().empty();
    drive::PressMessageBoxButton("Cancel");
  });
  EXPECT_FALSE(view.RestoreFactoryToolbars());
  EXPECT_TRUE(asked);
  EXPECT_EQ(Bars(kUserToolbars), 1);
}

}  // namespace

namespace {

TEST_F(CamToolbarPresetTest, TheDisplayButtonsShowTheirValuesWhileTheyAreChanged) {
  CamView& view = OpenView();
  ASSERT_TRUE(view.toolbars);
  ASSERT_TRUE(view.toolbars->set.LoadToolbarsFromXml(TestSourceFolder() + "/resources/camtool14.xml", "Cam"));
  const auto label = [&](int id) {
    for (const MovableToolbar& bar : view.toolbars->set.bars)
      for (const MovableButton& button : bar.buttons)
        if (button.id == id) return button.name;
    return std::string();
  };
  struct Case {
    double gamma, exposure;
    const char *gammaLabel, *exposureLabel;
  };
  for (const Case& c : {Case{1, 0, "Gamma", "Expose"}, Case{1.0000001, -0.25, "y=1.000", "x=-0.250"},
                        Case{2.5, 0, "y=2.500", "Expose"}}) {
    view.gamma = c.gamma;
    view.exposure = c.exposure;
    view.RefreshToolbarStates();
    EXPECT_EQ(label(IDM_CAM_GAMMA), c.gammaLabel);
    EXPECT_EQ(label(IDM_CAM_EXPOSE), c.exposureLabel);
  }
}

}  // namespace

namespace {

TEST_F(CamToolbarPresetTest, TheRightClickMenuListsEachToolbarCheckedWhileItShows) {
  CamView& view = OpenView();
  ASSERT_TRUE(view.toolbars);
  ASSERT_TRUE(view.toolbars->set.LoadToolbarsFromXml(TestSourceFolder() + "/resources/camtool14.xml", "Cam"));
  const std::vector<MovableToolbar>& bars = view.toolbars->set.bars;
  ASSERT_GE(bars.size(), 2u);
  view.OnCommand(kFirstToolbarCommand + 1, 0);  // hides the second bar
  ASSERT_FALSE(bars[1].visible);

  const HMENU menu = view.BuildContextMenu();
  HMENU list = nullptr;
  for (int position = 0; position < GetMenuItemCount(menu); ++position)
    if (GetMenuItemText(menu, position, true) == "Toolbars") list = GetSubMenu(menu, position);
  ASSERT_TRUE(list);
  // One item a bar at the top, then the four items that always stay.
  ASSERT_EQ(GetMenuItemCount(list), int(bars.size()) + 4);
  for (int i = 0; i < int(bars.size()); ++i) {
    EXPECT_EQ(GetMenuItemID(list, i), kFirstToolbarCommand + i);
    EXPECT_EQ(GetMenuItemText(list, i, true), bars[size_t(i)].name);
    MENUITEMINFO info{.fMask = MIIM_STATE};
    ASSERT_TRUE(GetMenuItemInfo(list, UINT(i), true, &info));
    EXPECT_EQ((info.fState & MFS_CHECKED) != 0, bars[size_t(i)].visible) << i;
  }
  EXPECT_EQ(GetMenuItemID(list, int(bars.size())), IDM_PERSP_SAVEBAR);
  DestroyMenu(menu);
}

}  // namespace
