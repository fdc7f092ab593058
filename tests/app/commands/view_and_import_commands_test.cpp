// The View menu's dots and burn-in items, the Edit menu's texture items and File > Import's mesh, point and tracker
// location items, given as the menu gives them.

#include <gtest/gtest.h>

#include "command_step_fixture.h"
#include "core/base/files.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/tracker.h"
#include "ui/camera/cam_view.h"
#include "ui/window/commands.h"

namespace {

class ViewAndImportTest : public CommandStepFixture {
 protected:
  /// Answers the file chooser that the command opens with a file of that text.
  void SendWithFile(int command, const std::string& name, std::string_view text) {
    const std::string path = folder.Path() + "/" + name;
    ASSERT_TRUE(WriteWholeFile(path, text));
    bool chosen = false;
    drive::WhenModal([&] { chosen = drive::ChooseFile(path); });
    Send(command);
    EXPECT_TRUE(drive::WaitUntil([&] { return chosen; }, 10000)) << name;
    drive::Settle();
  }
};

TEST_F(ViewAndImportTest, DotsAndBurnInChoicesShowTheirCheckMarks) {
  const int dots3D = scene().taffy_flags & TAFFY_SOLVED_DOTS;
  Send(IDM_VIEW_DOTSPER);
  EXPECT_TRUE(scene().taffy_flags & TAFFY_PERSPECTIVE_DOTS);
  EXPECT_TRUE(IsCommandChecked(scene(), IDM_VIEW_DOTSPER));
  EXPECT_EQ(scene().taffy_flags & TAFFY_SOLVED_DOTS, dots3D);
  Send(IDM_VIEW_DOTSPER);
  EXPECT_FALSE(IsCommandChecked(scene(), IDM_VIEW_DOTSPER));
  // The views show only the selected trackers by this flag.
  const bool onlySelected = scene().taffy_flags & TAFFY_ONLY_SELECTED;
  Send(IDM_VIEW_ONLYSELECTED);
  EXPECT_NE(bool(scene().taffy_flags & TAFFY_ONLY_SELECTED), onlySelected);
  EXPECT_EQ(IsCommandChecked(scene(), IDM_VIEW_ONLYSELECTED), !onlySelected);

  const std::pair<int, int> contents[] = {{IDM_PERSP_BURN_TCODE, 3},
                                          {IDM_PERSP_BURN_TSTAMP, 2},
                                          {IDM_PERSP_BURN_FORCEMATCH, 1},
                                          {IDM_PERSP_BURN_FRAMENO, 0}};
  scene().burnin_when = 0;
  for (const auto& [command, mode] : contents) {
    Send(command);
    EXPECT_EQ(scene().burnin_mode, mode);
    for (const auto& [other, otherMode] : contents) EXPECT_EQ(IsCommandChecked(scene(), other), otherMode == mode);
  }
  // From the main menu the places stay as they are; from the camera view's menu it is also burnt in there.
  EXPECT_EQ(scene().burnin_when, 0);
  OpenPanel(PANEL_FEATURES);
  drive::Settle();
  const std::vector<CamView*> views = FindCamViews(scene());
  ASSERT_FALSE(views.empty());
  views.front()->OnCommand(IDM_PERSP_BURN_TCODE, 0);
  EXPECT_EQ(scene().burnin_mode, 3);
  EXPECT_EQ(scene().burnin_when, BURNIN_CAMERA);
}

TEST_F(ViewAndImportTest, GroupingByColourIsKeptInItsPreference) {
  for (int i = 0; i < 2; ++i) {
    const bool before = scene().group_by_color & 1;
    Send(IDM_VIEW_GROUPCOLOR);
    EXPECT_NE(bool(scene().group_by_color & 1), before);
    EXPECT_EQ(IsCommandChecked(scene(), IDM_VIEW_GROUPCOLOR), !before);
    EXPECT_EQ(PrefBool(Pref::groupColor), !before);
  }
}

TEST_F(ViewAndImportTest, TextureItemsNeedMeshesAndTheSolveSwitchIsAnUndoStep) {
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_EDIT_UPDTEXTURES));
  const bool before = IsCommandChecked(scene(), IDM_EDIT_RUNTEXTURE);
  Step(IDM_EDIT_RUNTEXTURE, "Change auto-run texture at solve setting");
  EXPECT_NE(IsCommandChecked(scene(), IDM_EDIT_RUNTEXTURE), before);
  EXPECT_NE(scene().GetRunTexture(), before);
  scene().Begin();
  NewMesh(scene());
  scene().Accept("Mesh");
  EXPECT_TRUE(IsCommandEnabled(scene(), IDM_EDIT_UPDTEXTURES));
}

TEST_F(ViewAndImportTest, ReplaceAndReloadReadTheSelectedMeshFromAFile) {
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_IMP_REPLACE));
  scene().Begin();
  const int mesh = NewMesh(scene());
  scene().Append(mesh, SCENE, SCENE_SELMESH);
  scene().Accept("Mesh");
  EXPECT_TRUE(IsCommandEnabled(scene(), IDM_IMP_REPLACE));
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_IMP_RELOAD));  // it came from no file

  SendWithFile(IDM_IMP_REPLACE, "triangle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_EQ(UndoName(), "Replace mesh");
  EXPECT_EQ(scene().CountOrZero(MESH), 1);
  EXPECT_EQ(scene().CountOrZero(MESH, mesh, MESH_VTX), 3);
  EXPECT_TRUE(IsCommandEnabled(scene(), IDM_IMP_RELOAD));

  // The file changes; reloading reads it again, as one step.
  ASSERT_TRUE(WriteWholeFile(scene().GetS(MESH, mesh, MESH_FILENAME),
                             "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n"));
  Step(IDM_IMP_RELOAD, "Reload mesh");
  EXPECT_EQ(scene().CountOrZero(MESH, mesh, MESH_VTX), 4);
}

// A mesh file named without a folder that is gone: the replacement is looked for in the import folder.
TEST_F(ViewAndImportTest, ReloadingAMeshWhoseFileIsGoneAsksInTheImportFolder) {
  scene().Begin();
  const int mesh = NewMesh(scene());
  scene().Append(mesh, SCENE, SCENE_SELMESH);
  scene().PutS("gone.obj", MESH, mesh, MESH_FILENAME);
  scene().Accept("Mesh");
  const std::string imports = PrefFolder(PREF_FOLDER_IMPORT);
  SetPrefFolder(PREF_FOLDER_IMPORT, folder.Path());
  const std::string replacement = folder.Path() + "/triangle.obj";
  ASSERT_TRUE(WriteWholeFile(replacement, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
  std::string shown;
  bool chosen = false;
  drive::WhenModal([&] {
    shown = drive::ChooserFolder();
    chosen = drive::ChooseFile(replacement);
  });
  Send(IDM_IMP_RELOAD);
  EXPECT_TRUE(drive::WaitUntil([&] { return chosen; }, 10000));
  drive::Settle();
  SetPrefFolder(PREF_FOLDER_IMPORT, imports);
  EXPECT_EQ(shown, folder.Path());
  EXPECT_EQ(UndoName(), "Reload mesh");
  EXPECT_EQ(scene().CountOrZero(MESH, mesh, MESH_VTX), 3);
}

TEST_F(ViewAndImportTest, PointFilesBecomeExtraPointsAndTrackerSeeds) {
  SetShotLength(5);
  SendWithFile(IDM_IMP_EXTRAS, "points.txt", "Corner 1 2 3\n4 5 6\nnot a point\n");
  EXPECT_EQ(UndoName(), "Points Import");
  ASSERT_EQ(scene().CountOrZero(EXTRA), 2);
  EXPECT_EQ(scene().GetS(EXTRA, 0, EXTRA_NAME), "Corner");

  scene().Begin();
  const int existing = scene().NewTracker(0);
  scene().SetTkName(existing, "Tree top");
  scene().Accept("Tracker");
  SendWithFile(IDM_IMP_TRACKERS, "locations.txt", "1.5 2 3 tree TOP\nRock 4 5 6\n1 2 3\n");
  EXPECT_EQ(UndoName(), "Tracker Location Import");
  const std::vector<int> trackers = scene().ObjTrackers(0);
  ASSERT_EQ(trackers.size(), 2u);
  EXPECT_EQ(scene().GetTkName(trackers[1]), "Rock");
  for (const int tracker : trackers) {
    EXPECT_TRUE(scene().Get<int>(TRACKER, tracker, TRACKER_ISSEED)) << tracker;
    EXPECT_TRUE(scene().IsTkSelected(tracker)) << tracker;
  }
}

}  // namespace
