// The perspective view's "Toolbars" items, which move the bars' arrangement between the scene, the user's defaults and
// the factory's.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/texture_control_ids.h"
#include "core/platform/ids/viewports_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/interface_state.h"
#include "support/app/app_test.h"
#include "support/windows/floating_perspective.h"
#include "support/windows/window_driver.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_toolbars.h"
#include "ui/window/usage_events.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"

namespace {

std::string PathOf(int source) { return ToolbarPresetPath(source, kPerspectToolbarsPreset); }

/// An arrangement of bars, each with no buttons, as the scene or the user keeps it.
void PutArrangement(int source, std::vector<std::string> bars) {
  WFPresetStore& store = PresetStore();
  store.Begin();
  WFPreset* arrangement =
      store.FindChild(store.Current(source), kPerspectToolbarsPreset, "Movable Toolbar Definitions");
  ASSERT_TRUE(arrangement);
  arrangement->RemoveAllChildren();
  for (const std::string& bar : bars) arrangement->AddChild(std::make_unique<WFPreset>(bar, "Movable Toolbar"));
  store.Accept("Arrangement");
}

std::vector<std::string> BarsIn(int source) {
  std::vector<std::string> names;
  if (const WFPreset* arrangement = PresetStore().FindByPath(PathOf(source)))
    for (const WFPresetPtr& bar : arrangement->Children()) names.push_back(bar->Name());
  return names;
}

std::optional<double> KeyOf(int source, const std::string& bar, const char* key) {
  const WFPreset* arrangement = PresetStore().FindByPath(PathOf(source));
  const int child = arrangement ? arrangement->FindChildByName(bar) : -1;
  return child < 0 ? std::nullopt : arrangement->Child(child).GetDoubleValue(key);
}

std::vector<std::string> ShownBars(const Perspect& view) {
  std::vector<std::string> names;
  for (const MovableToolbar& bar : view.toolbars->set.bars) names.push_back(bar.name + (bar.visible ? "" : " hidden"));
  return names;
}

using Names = std::vector<std::string>;

class PerspectToolbarPresetTest : public AppTest {
 protected:
  Perspect& OpenView() {
    Send(IDM_LAUNCH_PERSP);
    const HWND window = PlaceFloatingPerspective(480, 320);
    EXPECT_TRUE(window);
    Perspect* view = Perspect::Of(window);
    EXPECT_TRUE(view && view->toolbars);
    return *view;
  }
  void Rebuild(Perspect& view) { view.BuildToolbars(view.toolbars->surface); }
};

TEST_F(PerspectToolbarPresetTest, SavedVisibilityBecomesTheDefaultsThatRestoreBringsBack) {
  PutArrangement(WFSRC_SCENE, {"Navigation", "Pins"});
  Perspect& view = OpenView();
  Rebuild(view);
  ASSERT_EQ(ShownBars(view), (Names{"Navigation", "Pins"}));

  // "Pins" hidden from its item, then saved: the scene's arrangement and the user's defaults both hide it. Each
  // toggle is logged by the bar's name; an item past the last bar does nothing.
  std::vector<std::string> events;
  const UsageEventWriter previous =
      SetUsageEventWriter([&](std::string_view type, const UsageEventProperties& properties) {
        const auto [key, value] = properties.empty() ? std::pair<std::string, std::string>() : properties.front();
        events.push_back(std::string(type) + " " + key + "=" + value);
      });
  SendMessage(view.window, WM_COMMAND, kFirstToolbarCommand + 2, 0);
  SendMessage(view.window, WM_COMMAND, kFirstToolbarCommand + 1, 0);
  SetUsageEventWriter(previous);
  EXPECT_EQ(events, (Names{"PerspectToolbar ToolbarName=Pins"}));
  ASSERT_EQ(ShownBars(view), (Names{"Navigation", "Pins hidden"}));
  SendMessage(view.window, WM_COMMAND, IDM_PERSP_SAVEBAR, 0);
  EXPECT_EQ(BarsIn(WFSRC_USER), (Names{"Navigation", "Pins"}));
  EXPECT_EQ(KeyOf(WFSRC_USER, "Pins", "visible"), 0.0);
  EXPECT_EQ(KeyOf(WFSRC_USER, "Navigation", "visible"), 1.0);
  EXPECT_EQ(KeyOf(WFSRC_SCENE, "Pins", "visible"), 0.0);
  // A perspective pane leaves the orthographic panes' own visibility alone.
  EXPECT_FALSE(KeyOf(WFSRC_USER, "Pins", "visibleOrtho"));

  // The scene's arrangement changed and rebuilt; restoring the defaults brings the saved one back, "Pins" hidden.
  PutArrangement(WFSRC_SCENE, {"Other"});
  Rebuild(view);
  ASSERT_EQ(ShownBars(view), (Names{"Other"}));
  SendMessage(view.window, WM_COMMAND, IDM_PERSP_DEFAULTBAR, 0);
  EXPECT_EQ(BarsIn(WFSRC_SCENE), (Names{"Navigation", "Pins"}));
  EXPECT_EQ(ShownBars(view), (Names{"Navigation", "Pins hidden"}));
  // Each command is one step of the preset store's undo.
  PresetStore().Undo();
  EXPECT_EQ(BarsIn(WFSRC_SCENE), (Names{"Other"}));
}

// Restoring a view's entry brings back its bars as stored, and a setting missing from it, or of another type, takes
// its default rather than keeping what the view showed.
TEST_F(PerspectToolbarPresetTest, RestoringAnEntryBringsBackItsBarsAndTheDefaultsOfWhatItLacks) {
  PutArrangement(WFSRC_SCENE, {"Navigation", "Pins"});
  Perspect& view = OpenView();
  Rebuild(view);
  {
    ViewStateEdit edit;
    ASSERT_TRUE(VuCache::SaveViewState(edit, view.window));
    view.SaveViewState(edit);
    ASSERT_TRUE(edit.Entry());
    view.toolbars->set.SaveSettings(*edit.Entry());
    edit.Remove("peroffset");
    edit.SetString("peroffset", "not a point");
    edit.Remove("lastSceneBB.lo");
    edit.SetString("lastSceneBB.lo", "not a vector");
    edit.Remove("lastSceneBB.hi");
  }
  view.toolbars->set.bars[1].visible = false;
  view.offset2D = {0.25, 0.5};
  view.lastSceneLow = {1, 2, 3};
  view.lastSceneHigh = {4, 5, 6};
  SendMessage(view.window, WM_RESTOREVIEWSTATE, 0, 0);
  EXPECT_EQ(ShownBars(view), (Names{"Navigation", "Pins"}));
  EXPECT_EQ(view.offset2D.x, 0.0);
  EXPECT_EQ(view.offset2D.y, 0.0);
  EXPECT_EQ(view.lastSceneLow, Vector(123.0, 3.4028234663852886e38, 3.4028234663852886e38));
  EXPECT_EQ(view.lastSceneHigh, Vector(-3.4028234663852886e38, -3.4028234663852886e38, -3.4028234663852886e38));
}

TEST_F(PerspectToolbarPresetTest, RestoringTheFactorysAsksAndCancelKeepsTheUsersAndTheScenes) {
  PutArrangement(WFSRC_BUILTIN, {"Factory"});
  PutArrangement(WFSRC_USER, {"Mine"});
  PutArrangement(WFSRC_SCENE, {"Mine"});
  Perspect& view = OpenView();
  Rebuild(view);
  std::string asked;
  drive::WhenModal([&] {
    asked = drive::MessageBoxText();
    drive::PressMessageBoxButton("Cancel");
  });
  EXPECT_FALSE(view.RestoreToolbarsToFactory());
  EXPECT_NE(asked.find("use the factory perspective toolbars instead"), std::string::npos) << asked;
  EXPECT_EQ(BarsIn(WFSRC_USER), (Names{"Mine"}));
  EXPECT_EQ(BarsIn(WFSRC_SCENE), (Names{"Mine"}));

  drive::WhenModal([] { drive::PressMessageBoxButton("OK"); });
  EXPECT_TRUE(view.RestoreToolbarsToFactory());
  EXPECT_EQ(BarsIn(WFSRC_USER), (Names{"Factory"}));
  EXPECT_EQ(BarsIn(WFSRC_SCENE), (Names{"Factory"}));
  EXPECT_EQ(ShownBars(view), (Names{"Factory"}));
}

TEST_F(PerspectToolbarPresetTest, AnOrthographicPaneSavesItsOwnVisibility) {
  PutArrangement(WFSRC_SCENE, {"Navigation", "Pins"});
  RECT rect{0, 0, 400, 300};
  const HWND window = CreatePerspectPane(scene(), kPerspectTop, nullptr, rect);
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  ASSERT_TRUE(view.toolbars);
  Rebuild(view);
  view.toolbars->set.bars[0].visible = false;
  view.SaveToolbarsAsDefaults();
  EXPECT_EQ(KeyOf(WFSRC_USER, "Navigation", "visibleOrtho"), 0.0);
  EXPECT_EQ(KeyOf(WFSRC_USER, "Pins", "visibleOrtho"), 1.0);
  EXPECT_FALSE(KeyOf(WFSRC_USER, "Navigation", "visible"));
  // Rebuilt there, the bar hidden only in orthographic panes stays hidden; a perspective view still shows it.
  Rebuild(view);
  EXPECT_EQ(ShownBars(view), (Names{"Navigation hidden", "Pins"}));
  // The pane is a pop-up, which would stay ahead of the view launched after it.
  DestroyWindow(window);
  Perspect& free = [&]() -> Perspect& {
    Send(IDM_LAUNCH_PERSP);
    return *Perspect::Of(PlaceFloatingPerspective(400, 300));
  }();
  Rebuild(free);
  EXPECT_EQ(ShownBars(free), (Names{"Navigation", "Pins"}));
}

}  // namespace

namespace {

TEST_F(PerspectToolbarPresetTest, TheNavigationButtonsShowWhatADragWouldDoNow) {
  Perspect& view = OpenView();
  PerspectToolbars& bars = *view.toolbars;
  const auto pressed = [&] {
    int shown = 0;
    for (const int id :
         {IDM_PERSP_PANBUT, IDM_PERSP_LOOKBUT, IDM_PERSP_ORBITBUT, IDM_PERSP_DOLLYBUT, IDM_PERSP_PAN2DBUT})
      if (*bars.Query(id).checked) {
        EXPECT_EQ(std::exchange(shown, id), 0) << "two pressed";
      }
    return shown;
  };
  SendMessage(view.window, WM_COMMAND, IDM_PERSP_ORBITBUT, 0);
  EXPECT_EQ(pressed(), IDM_PERSP_ORBITBUT);
  // Control looks and takes back the button's choice: let go, the view pans.
  drive::HoldKey(VK_CONTROL, true);
  EXPECT_EQ(pressed(), IDM_PERSP_LOOKBUT);
  drive::HoldKey(VK_CONTROL, false);
  EXPECT_EQ(pressed(), IDM_PERSP_PANBUT);
  // Zoomed in 2-D only Pan 2D shows, also during a Maya drag.
  view.zoom2D = 2;
  EXPECT_EQ(pressed(), IDM_PERSP_PAN2DBUT);
  view.drag = PerspectDrag::MayaOrbit;
  EXPECT_EQ(pressed(), IDM_PERSP_PAN2DBUT);
  view.zoom2D = 1;
  EXPECT_EQ(pressed(), IDM_PERSP_ORBITBUT);
  view.drag = PerspectDrag::MayaDolly;
  EXPECT_EQ(pressed(), IDM_PERSP_DOLLYBUT);
  view.drag = PerspectDrag::None;

  // In Navigate the navigation buttons take the checked colour, else their own; so do the creation objects' in
  // create mode.
  EXPECT_EQ(bars.Query(IDM_PERSP_PANBUT).color, PrefColor(UiColor::ButtonCheckedMiddle));
  SendMessage(view.window, WM_COMMAND, IDM_PERSP_CREATEMODE, 0);
  EXPECT_EQ(bars.Query(IDM_PERSP_PANBUT).color, PrefColor(UiColor::NavigationButton));
  EXPECT_EQ(bars.Query(IDM_VPT_CREA_BOX).color, PrefColor(UiColor::ButtonCheckedMiddle));
  SendMessage(view.window, WM_COMMAND, IDM_PERSP_NAVIG, 0);
  EXPECT_EQ(bars.Query(IDM_VPT_CREA_BOX).color, PrefColor(UiColor::NavigationButton));
  // A bar's item beyond the last bar answers not shown.
  EXPECT_FALSE(*bars.Query(kFirstToolbarCommand + int(bars.set.bars.size())).checked);
}

TEST_F(PerspectToolbarPresetTest, ARefreshSetsEveryButtonOfACommandAsTheViewAndSceneStand) {
  Perspect& view = OpenView();
  // The mesh visibility button in two bars, one of them hidden: both are set alike.
  std::vector<MovableToolbar>& bars = view.toolbars->set.bars;
  bars.assign(2, MovableToolbar{});
  bars[1].visible = false;
  for (MovableToolbar& bar : bars) bar.buttons.push_back({.id = IDC_3D_SHOW, .checked = true});
  const auto shown = [&](int bar) {
    return std::ranges::find(bars[bar].buttons, IDC_3D_SHOW, &MovableButton::id)->checked;
  };
  scene().Begin();
  const int a = NewMesh(scene()), b = NewMesh(scene());
  scene().Accept("Meshes");
  struct Case {
    std::vector<int> selected;
    bool hideFirst, pressed;
  };
  for (const Case& c :
       {Case{{}, false, false}, Case{{a}, false, true}, Case{{a}, true, false}, Case{{a, b}, false, false}}) {
    scene().Begin();
    for (const int mesh : {a, b}) SelectMesh(scene(), mesh, false);
    for (const int mesh : c.selected) SelectMesh(scene(), mesh);
    scene().Put(c.hideFirst ? 0 : 1, MESH, a, MESH_SHOW);
    scene().Accept("Selection");
    view.RefreshToolbarStates();
    EXPECT_EQ(shown(0), c.pressed) << c.selected.size() << c.hideFirst;
    EXPECT_EQ(shown(1), c.pressed) << c.selected.size() << c.hideFirst;
  }
}

TEST_F(PerspectToolbarPresetTest, TheOracleAnswersTheScenesSettingsModesAndCreationObjectsAndLeavesTheRest) {
  Perspect& view = OpenView();
  InterfaceState& state = UiState(view.scene);
  state.affect_whole = 2, state.show_path = 3, state.local_handles = 1, state.path_handles = 0;
  state.create_type = int(MeshKind::Sphere);
  state.view_flags |= VIEW_TEXTURE_ALPHA;
  view.SetMode({"Scrub Timebar"});
  PerspViewOracle oracle(view, 0x123456);
  struct Case {
    int id;
    bool pressed;
  };
  for (const Case& c :
       {Case{IDM_VPT_WHOLE, false}, Case{IDM_VPT_WHOLESCENE, true}, Case{IDM_VIEW_NOPATH, false},
        Case{IDM_VIEW_SELCHLDPATH, true}, Case{IDM_PERSP_LOCALHAN, true}, Case{IDM_PERSP_PATHHAN, false},
        Case{IDC_TXTR_SHOALPHA, true}, Case{IDC_TXTR_HIDESELECT, false}, Case{IDM_PERSP_SCRUB, true},
        Case{IDM_PERSP_SCRUBBUT, true}, Case{IDM_PERSP_ZOOM2D, false}, Case{IDM_PERSP_NAVIG, false}}) {
    const ToolbarButtonState answer = oracle.Query(c.id);
    EXPECT_EQ(answer.checked, std::optional<bool>(c.pressed)) << c.id;
    EXPECT_FALSE(answer.color) << c.id;
  }
  // A creation object is pressed in the creation colour, whether chosen or not.
  EXPECT_EQ(oracle.Query(IDM_VPT_CREA_SPH).checked, std::optional<bool>(true));
  EXPECT_EQ(oracle.Query(IDM_VPT_CREA_SPH).color, std::optional<PackedColor>(0x123456));
  EXPECT_EQ(oracle.Query(IDM_VPT_CREA_BOX).checked, std::optional<bool>(false));
  // What it doesn't answer, a refresh leaves as it is.
  const ToolbarButtonState other = oracle.Query(IDM_PERSP_FRAMEALL);
  EXPECT_FALSE(other.checked || other.color || other.alpha);
}

}  // namespace
