// The interface state a project keeps beside its scene: program-wide tool settings and the scene's per-node marks
// (collapsed hierarchy rows, graph channels), saved with the project and taken up again when it is reopened.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/preset_store.h"
#include "engine/formats/output_options.h"
#include "engine/frames/open_shot.h"
#include "scene/db/node.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/app/app_test.h"
#include "support/core/damaged_files.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "ui/camera/tracker_view.h"
#include "ui/preprocess/prep_commands.h"
#include "ui/window/file_commands.h"
#include "ui/window/main_window.h"
#include "ui/window/panels.h"
#include "ui/window/scene_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"

namespace {

constexpr int kCollapsedRow = 0x68767870;  // the hierarchy's collapsed rows
constexpr int kGraphChannel = 0x47630012;  // a kind of the 'Gc' family

class InterfaceStateTest : public AppTest {
 protected:
  void SaveAndReopen() {
    scene().save_file = folder.Path() + "/kept.mvi";
    ASSERT_TRUE(SaveProject(scene(), SaveMode::Save));
    scene().SetChangeCount(0);
    ASSERT_TRUE(OpenProject(scene(), folder.Path() + "/kept.mvi"));
  }
};

TEST_F(InterfaceStateTest, ShowRGBComesBackWithTheProject) {
  SetPlanarViewShowsRGB(false);
  SaveAndReopen();
  SetPlanarViewShowsRGB(true);
  ASSERT_TRUE(OpenProject(scene(), folder.Path() + "/kept.mvi"));
  EXPECT_FALSE(PlanarViewShowsRGB());
  SetPlanarViewShowsRGB(true);
}

TEST_F(InterfaceStateTest, NodeMarksComeBackWithTheProjectAndOthersStayBehind) {
  const Address object(OBJECT, 0), trackers(TRACKER);
  scene().SetScratchValue(kCollapsedRow, 1, object);
  scene().SetScratchValue(kGraphChannel, 77, trackers);
  scene().SetScratchValue(0x11110000, 5, trackers);  // a kind the main window does not keep
  SaveAndReopen();
  EXPECT_EQ(scene().GetScratchValue(kCollapsedRow, object), 1);
  EXPECT_EQ(scene().GetScratchValue(kGraphChannel, trackers), 77);
  EXPECT_EQ(scene().FindScratch(0x11110000, trackers), nullptr);
}

TEST_F(InterfaceStateTest, AMarkOfANodeThatNoLongerExistsIsSkipped) {
  WFPreset entry;
  ViewStateEdit edit;
  {
    const PresetTransaction transaction;
    edit.Begin("marks", entry);
    // Object 500 is not in the scene; the root's own mark and the tracker table's are.
    edit.SetString("scratch0", "15,500,-1,-1,68767870,1");
    edit.SetString("scratch1", "-1,-1,-1,-1,47630001,3");
    edit.SetString("scratch2", "not a mark");
    edit.SetString("scratch3", "3,-1,-1,-1,47630002,4");
    edit.Commit();
  }
  ViewStateEdit reader;
  reader.Attach(entry);
  reader.LoadScratch(scene());
  EXPECT_EQ(scene().GetScratchValue(0x47630001, Address()), 3);
  EXPECT_EQ(scene().GetScratchValue(0x47630002, Address(3)), 4);
  EXPECT_EQ(scene().GetScratchValue(0x68767870, Address(15)), 0);
}

TEST_F(InterfaceStateTest, MarksAreWrittenFromTheStartNodeDownward) {
  constexpr int kKind = 0x11110000;
  scene().SetScratchValue(kKind, 5, Address(OBJECT, 0));
  scene().SetScratchValue(kKind | 0x21, 6, Address(OBJECT));
  scene().SetScratchValue(kKind, 7, Address(TRACKER));
  WFPreset entry;
  ViewStateEdit edit;
  const PresetTransaction transaction;
  edit.Begin("marks", entry);
  // From the object table (class 3): its own mark, whose low bits are ignored, then object 0's; none of the trackers'.
  EXPECT_EQ(edit.SaveScratch(scene(), kKind, 0xFF, 4, {3, -1, -1, -1}), 6);
  EXPECT_EQ(edit.GetString("scratch4"), "3,-1,-1,-1,11110021,6");
  EXPECT_EQ(edit.GetString("scratch5"), "3,0,-1,-1,11110000,5");
  EXPECT_EQ(edit.GetString("scratch6", "none"), "none");
  // A start with no level left open writes that node's marks alone.
  EXPECT_EQ(edit.SaveScratch(scene(), kKind, 0, 0, {3, 0, -1, -1}), 1);
  EXPECT_EQ(edit.GetString("scratch0"), "3,0,-1,-1,11110000,5");

  const damage::ChecksThrow checks;
  EXPECT_EQ(damage::FailedCheckText([&] { edit.SaveScratch(scene(), kKind | 1, 0xFF); }), "(tipe & ignore) == 0");
  edit.Commit();
}

// Puts the three choices into the main window's entry, as a project saved elsewhere holds them, and takes them up.
void LoadChoices(MrvI& scene, HWND window, int maintainAspect, int trackerEffects, int tiffCompressed) {
  {
    ViewStateEdit edit;
    ASSERT_TRUE(VuCache::UpdateViewState(edit, window));
    edit.SetInt("g.maintain_aspect", maintainAspect);
    edit.SetInt("g.gyro_affect", trackerEffects);
    edit.SetInt("g.tif_do_compress", tiffCompressed);
    edit.SetInt("g.dpx_do_compress", tiffCompressed);
  }
  LoadFromVuCache(scene, true);
}

TEST_F(InterfaceStateTest, PreprocessorAndWriterChoicesComeBackWithTheProject) {
  const std::atomic<int>& tiff = OutputOption(OutputOptionsKind::Tiff).remembered;
  const std::atomic<int>& dpx = OutputOption(OutputOptionsKind::Dpx).remembered;
  SaveToVuCache(scene());
  LoadChoices(scene(), mainWindow(), 1, 10, 1);
  EXPECT_TRUE(PrepMaintainAspect());
  EXPECT_EQ(PrepStabApplyFlags(), 10);
  EXPECT_EQ(tiff, 1);

  scene().save_file = folder.Path() + "/kept.mvi";
  ASSERT_TRUE(SaveProject(scene(), SaveMode::Save));
  scene().SetChangeCount(0);
  LoadChoices(scene(), mainWindow(), 0, 0, 0);
  ASSERT_TRUE(OpenProject(scene(), folder.Path() + "/kept.mvi"));
  EXPECT_TRUE(PrepMaintainAspect());
  EXPECT_EQ(PrepStabApplyFlags(), 10);
  EXPECT_EQ(tiff, 1);
  EXPECT_EQ(dpx, 1);
  LoadChoices(scene(), mainWindow(), 1, 2, 0);
}

// A project's main-window entry as the program writes it: the settings' start values, and the live bit of view_flags
// that a project never changes.
TEST_F(InterfaceStateTest, TheMainWindowsEntryHoldsTheStartValuesAndKeepsTheLiveViewFlag) {
  SaveToVuCache(scene());
  {
    ViewStateEdit entry;
    ASSERT_TRUE(VuCache::ExamineView(entry, IDM_FILE_OPEN, 0));
    const std::pair<const char*, int> kStartValues[] = {
        {"g.jeoshow", 0},         {"g.affect_all_wsz", 1},  {"g.gyro_affect", 2},
        {"g.maintain_aspect", 1}, {"g.dpx_do_compress", 0}, {"g.sgi_do_compress", 0},
        {"g.tga_do_compress", 0}, {"g.tif_do_compress", 0}, {"has_time", 1},
    };
    for (const auto& [key, value] : kStartValues) EXPECT_EQ(entry.GetInt(key, -99), value) << key;
    // The settings follow the members, the GeoH ones after the planar view's switch.
    std::vector<std::string> names;
    for (const WFValue& value : entry.Entry()->Values()) names.push_back(value.name);
    const auto at = [&](const char* name) { return std::ranges::find(names, name) - names.begin(); };
    EXPECT_LT(at("grid_handles"), at("g.spn_size"));
    EXPECT_EQ(at("g.show_planar_rgb") + 1, at("g.jeoshow"));
    EXPECT_EQ(at("g.jeoshow") + 1, at("g.affect_all_wsz"));
    // The members that are not integers sit among them.
    const std::pair<const char*, const char*> kFollowing[] = {
        {"float_panel", "pbrate"},
        {"pbrate", "pingpong"},
        {"only_selected", "current_view_name"},
        {"current_view_name", "no_panel"},
        {"no_panel", "has_time"},
        {"has_time", "create_trk_mode"},
        {"key_all_flex", "safe_mask"},
        {"safe_mask", "rectangular_lasso"},
        {"autosmooth", "custom_grid"},
        {"custom_grid", "local_handles"},
        {"show_viewport_spacing", "exportSelectedID"},
        {"exportSelectedID", "constraintSelectedID"},
        {"constraintSelectedID", "rotationSnapDegrees"},
        {"rotationSnapDegrees", "click_centered_rotation"},
    };
    for (const auto& [before, after] : kFollowing) EXPECT_EQ(at(before) + 1, at(after)) << before;
    entry.SetInt("view_flags", 0);
  }
  scene().view_flags = 6;
  LoadFromVuCache(scene(), true);
  EXPECT_EQ(scene().view_flags, 2);
}

// Loading the settings opens the main window's own entry as a floating window's.
TEST_F(InterfaceStateTest, LoadingTheSettingsOpensTheMainWindowsEntryFloating) {
  SaveToVuCache(scene());
  LoadFromVuCache(scene(), false);
  ViewStateEdit entry;
  ASSERT_TRUE(VuCache::ExamineView(entry, IDM_FILE_OPEN, 0));
  EXPECT_EQ(entry.GetInt("FloatingState", -1), 2);
}

// Setting the interface up again for a project lets go of every shot's reader, and each shot gets a new one.
TEST_F(InterfaceStateTest, ConfiguringTheInterfaceMakesEachShotsImagesAnew) {
  const synth::Shot footage(synth::ShotOptions{.width = 96, .height = 54, .frames = 4});
  ASSERT_TRUE(OpenShot(scene(), 0, footage.WriteSequence(folder.Path())));
  // A reader that is still current is otherwise kept.
  Shots(scene()).RebuildShotCaches();
  ASSERT_EQ(Shots(scene()).shotCaches.size(), 1u);
  const std::shared_ptr<ShotImages> kept = Shots(scene()).shotCaches[0];
  Shots(scene()).RebuildShotCaches();
  ASSERT_EQ(Shots(scene()).shotCaches[0], kept);
  const std::vector<std::shared_ptr<ShotImages>> before = Shots(scene()).shotCaches;
  ASSERT_EQ(before.size(), size_t(scene().Count(SHOT)));
  ASSERT_TRUE(before[0]);
  ConfigureUI(scene());
  const std::vector<std::shared_ptr<ShotImages>>& after = Shots(scene()).shotCaches;
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(after[0]);
  EXPECT_NE(after[0], before[0]);
}

TEST_F(InterfaceStateTest, AProjectSavedWithoutTimeBarOrPanelsOpensWithout) {
  ClearPanels(scene());
  ShowTimeBar(scene(), false);
  SaveAndReopen();
  EXPECT_EQ(state().timeBarWindow, nullptr);
  for (const HWND panel : state().panelWindows) EXPECT_EQ(panel, nullptr);

  ShowTimeBar(scene(), true);
  SaveAndReopen();
  EXPECT_NE(state().timeBarWindow, nullptr);
}

// The 3-D room shows the "Quad" layout; the project was left showing "Perspective" beside the 3-D panel.
TEST_F(InterfaceStateTest, AProjectReopensWithItsOwnLayoutWhileWindowSettingsAreLoaded) {
  SetPanel(scene(), PANEL_3D);
  ShowViewLayout(scene(), "Perspective");
  ASSERT_EQ(scene().current_view_name, "Perspective");
  {
    const ScopedPref always(Pref::vucacheMode, 3);
    SaveAndReopen();
    EXPECT_EQ(scene().current_view_name, "Perspective");
    EXPECT_EQ(scene().primaryPanel, PANEL_3D);
  }
  const ScopedPref never(Pref::vucacheMode, 0);
  ASSERT_TRUE(OpenProject(scene(), folder.Path() + "/kept.mvi"));
  EXPECT_EQ(scene().current_view_name, "Quad");
  EXPECT_EQ(scene().primaryPanel, PANEL_3D);
}

}  // namespace
