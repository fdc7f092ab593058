#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "cam_view_fixture.h"
#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/platform/ids/camera_command_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/menu.h"
#include "core/prefs/preset_store.h"
#include "scene/items/attributes/object.h"
#include "scene/project/project.h"
#include "support/core/test_folders.h"
#include "ui/camera/cam_toolbars.h"
#include "ui/window/commands.h"
#include "ui/window/file_commands.h"
#include "ui/window/key_map.h"
#include "ui/window/pane_area.h"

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

  // Saved as the user's defaults, it replaces a changed scene arrangement when the defaults are restored. The
  // first save makes the user's arrangement.
  EXPECT_EQ(Bars(kUserToolbars), -1);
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
  const auto separator = [&](int position) {
    MENUITEMINFO info{.fMask = MIIM_TYPE};
    return GetMenuItemInfo(list, UINT(position), true, &info) && (info.fType & MFT_SEPARATOR);
  };
  // One item a bar at the top, then the four that always stay: the three arrangement commands and the closing
  // separator (the separator that headed them goes with the first filling). Filled again, as each opening does, it
  // reads the same: whatever stands above the last four goes, an item of another command among them.
  for (int filling = 0; filling < 3; ++filling) {
    SCOPED_TRACE(filling);
    if (filling == 2) {
      std::string stray = "Stray";
      const MENUITEMINFO item{.fMask = MIIM_ID | MIIM_TYPE, .wID = IDM_PERSP_SAVEBAR, .dwTypeData = stray.data()};
      InsertMenuItem(list, 0, true, &item);
    }
    if (filling) view.toolbars->set.FillToolbarsMenu(menu);
    const int n = int(bars.size());
    ASSERT_EQ(GetMenuItemCount(list), n + 4);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(GetMenuItemID(list, i), kFirstToolbarCommand + i);
      EXPECT_EQ(GetMenuItemText(list, i, true), bars[size_t(i)].name);
      MENUITEMINFO info{.fMask = MIIM_STATE};
      ASSERT_TRUE(GetMenuItemInfo(list, UINT(i), true, &info));
      EXPECT_EQ((info.fState & MFS_CHECKED) != 0, bars[size_t(i)].visible) << i;
    }
    EXPECT_EQ(GetMenuItemText(list, n, true), "Save as defaults");
    EXPECT_EQ(GetMenuItemText(list, n + 1, true), "Restore to defaults");
    EXPECT_EQ(GetMenuItemText(list, n + 2, true), "Restore to factory");
    EXPECT_TRUE(separator(n + 3));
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
  // The bars follow once the view has taken its new size.
  const int narrow = GetClientRect(reopened.hwnd).right;
  ASSERT_TRUE(drive::WaitUntil([&] { return reopened.toolbars->set.nominalSize.x == narrow; }));
  EXPECT_EQ(OverlappingBars(reopened), std::vector<std::string>{});
  // A bar wider than the view keeps 4 pixels on its left; one that fits keeps 4 pixels on each side.
  for (const MovableToolbar& bar : reopened.toolbars->set.bars) {
    const int width = bar.barRect.Width();
    if (width + 8 > narrow) {
      EXPECT_EQ(bar.location.x, 4) << bar.name;
    } else {
      EXPECT_LE(bar.location.x + width, narrow - 4) << bar.name;
    }
  }
  SetWindowPos(reopened.hwnd, nullptr, 0, 0, client.right, client.bottom, SWP_NOMOVE | SWP_NOZORDER);
  drive::Settle();
  EXPECT_EQ(OverlappingBars(reopened), std::vector<std::string>{});
}

}  // namespace

namespace {

class CamViewStateTest : public CamViewFixture {};

TEST_F(CamViewStateTest, ZoomColourDisplayAndToolbarPlacesComeBackWithTheViewAndTheProject) {
  CamView& view = OpenView();
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* arrangement =
      store.FindChild(store.Current(WFSRC_SCENE), "Camera View Toolbars", "Movable Toolbar Definitions");
  ASSERT_TRUE(arrangement);
  arrangement->AddChild(std::make_unique<WFPreset>("Mine", "Movable Toolbar"));
  store.Accept("Arrangement");
  view.RebuildToolbars();
  ASSERT_TRUE(view.toolbars);
  ASSERT_FALSE(view.toolbars->set.bars.empty());
  // Zoomed in on a point right of and above the image's centre, with the red channel, a gamma and a moved bar.
  view.zoom = 2.5;
  view.fitted = false;
  view.UpdateMapping();
  const MvPoint centre{0.7, 0.3};
  view.panX = view.clientWidth * 0.5 - (view.imageWidth * centre.x + 0.5) * view.scaleX;
  view.panY = view.clientHeight * 0.5 - (view.imageHeight * centre.y + 0.5) * view.scaleY;
  view.UpdateMapping();
  view.gamma = 1.8;
  view.channel = 2;
  MovableToolbar& bar = view.toolbars->set.bars.front();
  const std::string name = bar.name;
  bar.location = {37, 55};
  bar.visible = false;

  // The layout built again makes a new view, which takes up the old one's state.
  RebuildViewports(scene());
  drive::Settle();
  CamView& rebuilt = *FindCamViews(scene()).front();
  EXPECT_DOUBLE_EQ(rebuilt.zoom, 2.5);
  EXPECT_NEAR(((rebuilt.clientWidth * 0.5 - rebuilt.panX) / rebuilt.scaleX - 0.5) / rebuilt.imageWidth, centre.x, 1e-3);
  EXPECT_NEAR(((rebuilt.clientHeight * 0.5 - rebuilt.panY) / rebuilt.scaleY - 0.5) / rebuilt.imageHeight, centre.y,
              1e-3);

  // A reopened project enters its room, whose views start with the whole image; the rest stays.
  scene().save_file = folder.Path() + "/view.mvi";
  ASSERT_TRUE(SaveProject(scene(), SaveMode::Save));
  scene().SetChangeCount(0);
  ASSERT_TRUE(OpenProject(scene(), scene().save_file));
  drive::Settle();
  CamView& again = *FindCamViews(scene()).front();
  EXPECT_DOUBLE_EQ(again.gamma, 1.8);
  EXPECT_EQ(again.channel, 2);
  ASSERT_TRUE(again.toolbars);
  const auto kept = std::ranges::find(again.toolbars->set.bars, name, &MovableToolbar::name);
  ASSERT_NE(kept, again.toolbars->set.bars.end());
  EXPECT_FALSE(kept->visible);
  EXPECT_EQ(kept->location.x, 37);
  EXPECT_EQ(kept->location.y, 55);
}

}  // namespace

namespace {

class CamViewKeysTest : public CamViewFixture {};

TEST_F(CamViewKeysTest, TheViewsMenuItemsAndButtonsCanBeGivenKeys) {
  CamView& view = OpenView();
  // The names keys know the camera view's items by.
  for (const char* name : {"Cam/Show Tracker Trails", "Cam/On Z Axis, with length", "Cam/Fill 200%", "Cam/View R",
                           "Cam/Backwards", "Cam/Restore to factory", "Cam/Tracker Lock"}) {
    const auto found = std::ranges::find(ActionTable(), std::string(name), &KeyAction::name);
    ASSERT_NE(found, ActionTable().end()) << name;
    EXPECT_EQ(found->context, kKeysCamera) << name;
  }
  // Items with a mnemonic show without the ampersand, and keys know them by the same words.
  const HMENU menu = view.BuildContextMenu();
  for (const auto& [id, text] : {std::pair{IDM_TRACK_SELONLY, "Selected Only"},
                                 {IDM_TRACK_PAN2FOLLOW, "Pan to Follow"},
                                 {IDM_TRACK_STOP_AUTOKEY, "Stop on auto-key"},
                                 {IDM_VIEW_ONLYTHIS, "Only this object's trackers"},
                                 {IDM_VIEW_SHOWPTS, "Show 3-D Points"}}) {
    EXPECT_EQ(GetMenuItemText(menu, id), text);
    const auto found = std::ranges::find(ActionTable(), "Cam/" + std::string(text), &KeyAction::name);
    ASSERT_NE(found, ActionTable().end()) << text;
    EXPECT_EQ(found->id, id) << text;
  }
  DestroyMenu(menu);
  EXPECT_FALSE(std::ranges::any_of(ActionTable(), [](const KeyAction& a) {
    return a.name.starts_with("Cam/") && a.name.find('&') != std::string::npos;
  }));
  // One of them, given a key, reaches the view with the focus.
  ASSERT_TRUE(KeyboardMap::Instance().AssignKey(kKeyShift | 'J', "Cam/View R"));
  view.channel = 0;
  SetFocus(view.hwnd);
  drive::Key('J', drive::kShift);
  drive::Settle();
  EXPECT_EQ(view.channel, 2);
  KeyboardMap::Instance().ResetToFactory();
}

}  // namespace

namespace {

// "Attributes", "Coordinates", "Modes", "View" and its "Time Burn-in" each end in a separator, and two end the
// tracker items after "Delete selected".
TEST_F(CamToolbarPresetTest, TheRightClickMenusSubmenusAndTrackerItemsEndInSeparators) {
  CamView& view = OpenView();
  const HMENU menu = view.BuildContextMenu();
  const auto separator = [](HMENU of, int position) {
    MENUITEMINFO info{.fMask = MIIM_TYPE};
    return GetMenuItemInfo(of, UINT(position), true, &info) && (info.fType & MFT_SEPARATOR) != 0;
  };
  const auto submenu = [](HMENU of, const std::string& title) -> HMENU {
    for (int position = 0; position < GetMenuItemCount(of); ++position)
      if (GetSubMenu(of, position) && GetMenuItemText(of, position, true) == title) return GetSubMenu(of, position);
    return nullptr;
  };
  for (const char* title : {"Attributes", "Coordinates", "Modes", "View"}) {
    const HMENU sub = submenu(menu, title);
    ASSERT_TRUE(sub) << title;
    EXPECT_TRUE(separator(sub, GetMenuItemCount(sub) - 1)) << title;
    EXPECT_FALSE(separator(sub, GetMenuItemCount(sub) - 2)) << title;
  }
  const HMENU burnIn = submenu(submenu(menu, "View"), "Time Burn-in");
  ASSERT_TRUE(burnIn);
  EXPECT_TRUE(separator(burnIn, GetMenuItemCount(burnIn) - 1));
  int deleteAt = -1;
  for (int position = 0; position < GetMenuItemCount(menu); ++position)
    if (GetMenuItemID(menu, position) == IDM_TRK_DELETE) deleteAt = position;
  ASSERT_GE(deleteAt, 0);
  EXPECT_TRUE(separator(menu, deleteAt + 1));
  EXPECT_TRUE(separator(menu, deleteAt + 2));
  EXPECT_FALSE(separator(menu, deleteAt + 3));
  DestroyMenu(menu);
}

TEST_F(CamToolbarPresetTest, TheRightClickMenuEndsWithEachCameraFollowedByItsMovingObjects) {
  CamView& view = OpenView();
  const int a = view.objectIndex;
  scene().Begin();
  const int first = scene().NewObject();
  const int b = scene().NewObject();
  scene().Put(b, OBJECT, b, OBJ_PARENT);  // a second camera
  const int second = scene().NewObject();
  scene().Put(a, OBJECT, second, OBJ_PARENT);  // made after B, but A's
  scene().SetObjName(a, "A");
  scene().SetObjName(first, "A1");
  scene().SetObjName(b, "B");
  scene().SetObjName(second, "A2");
  scene().Accept("Objects");
  view.SetObject(first);

  const HMENU menu = view.BuildContextMenu();
  const int count = GetMenuItemCount(menu);
  ASSERT_GE(count, 4);
  const std::vector<int> order{a, first, second, b};
  std::vector<std::string> names;
  for (int position = count - 4; position < count; ++position) {
    const int id = GetMenuItemID(menu, position);
    EXPECT_EQ(id, kActivateObjectCommands + order[size_t(position - count + 4)]);
    names.push_back(GetMenuItemText(menu, position, true));
    MENUITEMINFO info{.fMask = MIIM_STATE};
    ASSERT_TRUE(GetMenuItemInfo(menu, UINT(position), true, &info));
    EXPECT_EQ((info.fState & MFS_CHECKED) != 0, id == kActivateObjectCommands + first) << position;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "A1", "A2", "B"}));
  // Bringing the object items up to date replaces them rather than adding more.
  view.UpdateObjectItems(menu);
  EXPECT_EQ(GetMenuItemCount(menu), count);
  EXPECT_EQ(GetMenuItemID(menu, count - 1), kActivateObjectCommands + b);
  DestroyMenu(menu);

  // Choosing one shows that object in the view.
  view.OnCommand(kActivateObjectCommands + b, 0);
  EXPECT_EQ(view.objectIndex, b);
}

// The oracle answers its own table and leaves any other command's button as it is; a toolbar item shows its bar.
TEST_F(CamToolbarPresetTest, TheOracleAnswersItsTableAndLeavesOtherButtonsAlone) {
  CamView& view = OpenView();
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* arrangement =
      store.FindChild(store.Current(WFSRC_SCENE), "Camera View Toolbars", "Movable Toolbar Definitions");
  ASSERT_TRUE(arrangement);
  arrangement->AddChild(std::make_unique<WFPreset>("Mine", "Movable Toolbar"));
  store.Accept("Arrangement");
  view.RebuildToolbars();
  ASSERT_TRUE(view.toolbars);
  CamViewOracle oracle(view);
  scene().view_flags |= VIEW_IMAGE;
  EXPECT_EQ(oracle.Query(IDM_VIEW_IMAGE).checked, true);
  scene().view_flags &= ~VIEW_IMAGE;
  EXPECT_EQ(oracle.Query(IDM_VIEW_IMAGE).checked, false);
  view.channel = 3;
  EXPECT_EQ(oracle.Query(IDM_CAM_VIEWG).checked, true);
  EXPECT_EQ(oracle.Query(IDM_CAM_VIEWRGB).checked, false);
  // Gamma away from 1 lights nothing; commands outside the table get no answer.
  view.gamma = 2;
  EXPECT_FALSE(oracle.Query(IDM_CAM_GAMMA).checked.has_value());
  EXPECT_FALSE(oracle.Query(IDM_CAM_RESETZOOM).checked.has_value());
  const int bars = int(view.toolbars->set.bars.size());
  ASSERT_GT(bars, 0);
  view.toolbars->set.bars[0].visible = false;
  EXPECT_EQ(oracle.Query(kFirstToolbarCommand).checked, false);
  view.toolbars->set.bars[0].visible = true;
  EXPECT_EQ(oracle.Query(kFirstToolbarCommand).checked, true);
  EXPECT_FALSE(oracle.Query(kFirstToolbarCommand + bars).checked.has_value());
  view.channel = 0, view.gamma = 1;
}

}  // namespace

namespace {

// The translation of a tip was made for the delivered text: a scene that rewords the tip shows its own words.
TEST_F(CamToolbarPresetTest, ASceneTipTranslatesOnlyWhileItIsTheDeliveredText) {
  const TempFolder folder;
  EnterDeliveredToolbarTips(folder.Write("camtool14.xml", R"(<Toolbars nominal="960,540">
  <Toolbar name="X" location="8,30">
    <Text name="Y" id="IDM_CAM_RESETZOOM" tip="Fit the whole image"/>
    <Text name="Z" id="IDM_CAM_FILL50" tip="Half size"/>
  </Toolbar>
</Toolbars>)"),
                            "Cam");
  const auto line = [](const char* key, const char* text) {
    return std::to_string(LanguageHash("xmltools")) + "," + std::to_string(LanguageHash(key)) + ",\"" + text + "\"\n";
  };
  ASSERT_TRUE(InterfaceLanguage().ReadCsv(
      folder.Write("fr.csv", "0,0,\"header\"\n" + line("Cam::X::Y", "Ajuster") + line("Cam::X::Z", "Moitié")), false));

  CamView& view = OpenView();
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* scene = store.FindChild(store.Current(WFSRC_SCENE), "Camera View Toolbars", "Movable Toolbar Definitions");
  ASSERT_TRUE(scene);
  WFPreset& bar = scene->AddChild(std::make_unique<WFPreset>("X", "Movable Toolbar"));
  bar.SetIntValue("visible", 1);
  for (const auto& [name, id, tip] : {std::tuple{"Y", "IDM_CAM_RESETZOOM", "Fit the image to the view"},
                                      std::tuple{"Z", "IDM_CAM_FILL50", "Half\n  size"}}) {
    WFPreset& button = bar.NewChild(name, "Movable Toolbar Button");
    button.SetStringValue("id", id);
    button.SetStringValue("tip", tip);
  }
  store.Accept("Reworded tip");
  view.RebuildToolbars();
  ASSERT_TRUE(view.toolbars);
  const MovableToolbarSet& set = view.toolbars->set;
  ASSERT_EQ(set.bars.size(), 1u);
  ASSERT_EQ(set.bars[0].buttons.size(), 2u);
  const auto tipOf = [&](int k) {
    const MvRect& rect = set.bars[0].buttons[size_t(k)].rect;
    return set.TipText({rect.CenterX(), rect.CenterY()});
  };
  EXPECT_EQ(tipOf(0), "Fit the image to the view");
  // A tip on two lines is still the delivered one.
  EXPECT_EQ(tipOf(1), "Moitié");
  InterfaceLanguage().Clear();
}

}  // namespace

namespace {

/// A drag mode that refuses every press.
class RefusingMode final : public ToolbarDragMode {
 public:
  bool MouseDown(IPoint, WPARAM) override { return false; }
  Redraw MouseDrag(IPoint, WPARAM) override { return Redraw::Nothing; }
  Release MouseUp(IPoint, WPARAM) override { return Release::Done; }
  void Cancel() override {}
};

LPARAM At(IPoint point) { return MAKELPARAM(point.x, point.y); }
IPoint CentreOf(const MvRect& rect) { return {rect.CenterX(), rect.CenterY()}; }

// A dragged bar leaves the moves to the view as well; a press that the button's drag mode refuses is used up and
// leaves the button neither pressed nor hovered; a double-click on a greyed button still tells the view.
TEST_F(CamToolbarPresetTest, TheBarsPassOnDragsAndTakeRefusedPressesAndDoubleClicks) {
  CamView& view = OpenView();
  ASSERT_TRUE(view.toolbars);
  MovableToolbarSet& set = view.toolbars->set;
  ASSERT_TRUE(set.LoadToolbarsFromXml(TestSourceFolder() + "/resources/camtool14.xml", "Cam"));
  set.bars[0].location = {10, 40};
  set.bars[0].Layout();
  MovableToolbar& bar = set.bars[0];
  ASSERT_TRUE(bar.visible);
  ASSERT_GE(bar.buttons.size(), 2u);

  const IPoint grip = CentreOf(bar.gripRect);
  EXPECT_TRUE(bar.HandleCamMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(grip)));
  EXPECT_FALSE(bar.HandleCamMessage(WM_MOUSEMOVE, MK_LBUTTON, At(grip + IPoint{20, 10})));
  EXPECT_EQ(bar.location, (IPoint{30, 50}));
  EXPECT_TRUE(bar.HandleCamMessage(WM_LBUTTONUP, 0, At(grip + IPoint{20, 10})));

  const int id = bar.buttons[0].id;
  set.SetDragMode(id, std::make_shared<RefusingMode>());
  const IPoint on = CentreOf(bar.buttons[0].rect);
  EXPECT_FALSE(bar.HandleCamMessage(WM_MOUSEMOVE, 0, At(on)));
  ASSERT_TRUE(bar.buttons[0].hover);
  EXPECT_TRUE(bar.HandleCamMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(on)));
  EXPECT_FALSE(bar.buttons[0].hover);
  EXPECT_EQ(bar.hoverId, 0);
  EXPECT_EQ(bar.pressedId, 0);
  EXPECT_FALSE(bar.buttons[0].pressedLook);
  EXPECT_NE(GetCapture(), view.hwnd);

  static std::vector<WPARAM> commands;
  static WNDPROC original = nullptr;
  commands.clear();
  original = reinterpret_cast<WNDPROC>(GetWindowLongPtr(view.hwnd, GWLP_WNDPROC));
  const auto recording = [](HWND to, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_COMMAND) commands.push_back(wParam);
    return CallWindowProc(original, to, message, wParam, lParam);
  };
  SetWindowLongPtr(view.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+recording));
  MovableButton& greyed = bar.buttons[1];
  greyed.enabled = 0;
  EXPECT_TRUE(bar.HandleCamMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, At(CentreOf(greyed.rect))));
  SetWindowLongPtr(view.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  EXPECT_EQ(commands, std::vector<WPARAM>{MAKEWPARAM(greyed.id, kToolbarDoubleClick)});
}

}  // namespace
