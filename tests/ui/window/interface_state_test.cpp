// The interface state a project keeps beside its scene: program-wide tool settings and the scene's per-node marks
// (collapsed hierarchy rows, graph channels), saved with the project and taken up again when it is reopened.

#include <gtest/gtest.h>

#include "core/prefs/preset_store.h"
#include "engine/formats/output_options.h"
#include "scene/db/node.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/app/app_test.h"
#include "ui/camera/tracker_view.h"
#include "ui/preprocess/prep_commands.h"
#include "ui/window/file_commands.h"
#include "ui/window/view_state.h"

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
  LoadChoices(scene(), mainWindow(), 0, 0, 0);
}

}  // namespace
