#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cam_view_fixture.h"
#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/menu.h"
#include "core/prefs/preset_store.h"
#include "scene/project/project.h"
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

namespace {

/// Every pair of shown bars of the view, by name, whose rectangles share a pixel.
std::vector<std::string> OverlappingBars(const CamView& view) {
  std::vector<std::string> found;
  const auto& bars = view.toolbars->set.bars;
  for (size_t i = 0; i < bars.size(); ++i)
    for (size_t j = i + 1; j < bars.size(); ++j) {
      const MvRect &a = bars[i].barRect, &b = bars[j].barRect;
      if (bars[i].visible && bars[j].visible && a.left < b.right && b.left < a.right && a.top < b.bottom &&
          b.top < a.bottom)
        found.push_back(bars[i].name + "/" + bars[j].name);
    }
  return found;
}

TEST_F(CamToolbarPresetTest, TheFactoryToolbarsDoNotOverlapBeforeOrAfterAProjectIsReopened) {
  // The factory arrangement, as a user's file the views read.
  const auto factory = ReadWholeFile(TestSourceFolder() + "/resources/camtool14.xml");
  ASSERT_TRUE(factory);
  ASSERT_TRUE(WriteWholeFile(ApplicationFolder() + "/camtool14.xml", *factory));
  CamView& view = OpenView();
  ASSERT_TRUE(view.toolbars);
  ASSERT_GE(view.toolbars->set.bars.size(), 2u);
  EXPECT_EQ(OverlappingBars(view), std::vector<std::string>{});
  scene().save_file = folder.Path() + "/bars.mvi";
  ASSERT_TRUE(SaveProject(scene(), SaveMode::BatchResult));
  const std::string path = scene().save_file;
  scene().SetChangeCount(0);
  ASSERT_TRUE(LoadProject(scene(), path));
  drive::Settle();
  ASSERT_FALSE(FindCamViews(scene()).empty());
  CamView& reopened = *FindCamViews(scene()).front();
  ASSERT_TRUE(reopened.toolbars);
  EXPECT_EQ(OverlappingBars(reopened), std::vector<std::string>{});
  // A view squeezed narrower than the bars and widened again keeps them apart.
  const RECT client = GetClientRect(reopened.hwnd);
  SetWindowPos(reopened.hwnd, nullptr, 0, 0, 200, client.bottom, SWP_NOMOVE | SWP_NOZORDER);
  drive::Settle();
  EXPECT_EQ(OverlappingBars(reopened), std::vector<std::string>{});
  SetWindowPos(reopened.hwnd, nullptr, 0, 0, client.right, client.bottom, SWP_NOMOVE | SWP_NOZORDER);
  drive::Settle();
  EXPECT_EQ(OverlappingBars(reopened), std::vector<std::string>{});
}

}  // namespace
