/*
 * Drives the lidar import dialog over a three-point cloud written to disk, first by calling it
 * directly and then through the script verbs. The file is surveyed first, the survey is handed to
 * the dialog, and Start or Cancel decides whether a cloud comes back. As the dialog is modal, each
 * test sets up its clicks before the call that opens it.
 */
#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/platform/window.h"
#include "engine/mesh/files/lidar.h"
#include "engine/mesh/mesh_files.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "script/objects/scene_interp.h"
#include "support/app/app_test.h"
#include "support/scene/recorded_messages.h"
#include "support/script/run_tessel.h"
#include "ui/mesh/lidar_dialog.h"
#include "ui/mesh/mesh_ids.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/spinner.h"

namespace {

// Used both to catch the dialog when it opens and to check that none is left open.
constexpr const char* kTitle = "Lidar Reader Settings";

class LidarDialogTest : public AppTest {
 protected:
  // The base class comes first because it provides the folder that the cloud is written to.
  void SetUp() override {
    AppTest::SetUp();
    cloud = folder.Path() + "/scan.xyz";
    // Fractional colours: the automatic range takes them as 0..1.
    ASSERT_TRUE(WriteWholeFile(cloud, "3\n1 2 3 0.5 0 1\n4 5 6 1 1 1\n7 8 9 0 0.5 0\n"));
  }
  std::string cloud;
};

TEST_F(LidarDialogTest, StartReadsTheCloudWithTheChosenSettingsAndRemembersThem) {
  std::string estimate;
  drive::WhenShown(kTitle, [&](HWND dialog) {
    drive::Screenshot(dialog, "lidar_dialog");
    // Kept in a variable and checked after the dialog has closed; three points round to 0.0M.
    estimate = GetWindowText(GetDlgItem(dialog, IDC_LIDAR_ESTIMATE));
    // Y up: (x, y, z) is stored as (x, -z, y).
    Boxer::Find(dialog, IDC_LIDAR_AXES)->SetCurrent(1);
    Spinner::Find(dialog, IDC_LIDAR_LIMIT)->SetValue(2.5);
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  // File > Import reaches the dialog through the mesh readers.
  ASSERT_TRUE(runLidarDialog);
  const std::optional<LidarSurvey> survey = SurveyLidarFile(cloud);
  ASSERT_TRUE(survey);
  const std::optional<LidarCloud> read = RunLidarDialog(scene(), *survey, 1, mainWindow());
  ASSERT_TRUE(read);
  EXPECT_EQ(estimate, "0.0M");
  EXPECT_NE(read->report.find("Read 3 points."), std::string::npos) << read->report;
  const MeshGeometry& mesh = read->geometry;
  ASSERT_EQ(mesh.vertices.size(), 3u);
  EXPECT_EQ(mesh.vertices[0].x, 1);
  // The first point (1, 2, 3) with Y up becomes (1, -3, 2).
  EXPECT_EQ(mesh.vertices[0].y, -3);
  EXPECT_EQ(mesh.vertices[0].z, 2);
  ASSERT_EQ(mesh.colors.size(), 3u);
  // Red is in the lowest byte: 0.5 * 255 = 127.5 rounds to 128, green 0 stays 0, blue 1 becomes
  // 255, and the top byte is full.
  EXPECT_EQ(mesh.colors[0], int(128 | 0 << 8 | 255u << 16 | 0xFFu << 24));
  EXPECT_EQ(LidarOptions::Current().axes, AxisMode::YUp);
  EXPECT_FALSE(drive::FindTopLevel(kTitle));
}

// An empty result is how a caller tells Cancel from a cloud that was read.
TEST_F(LidarDialogTest, CancelBeforeStartReadsNothing) {
  drive::WhenShown(kTitle, [](HWND dialog) { drive::Click(GetDlgItem(dialog, IDCANCEL)); });
  const std::optional<LidarSurvey> survey = SurveyLidarFile(cloud);
  ASSERT_TRUE(survey);
  EXPECT_FALSE(RunLidarDialog(scene(), *survey, 1, mainWindow()));
}

// The scene's verb reads into a new mesh and a mesh's verb into that mesh, each through the dialog as the File menu
// does: Start reads and says what it read; Cancel leaves the mesh empty and says nothing.
TEST_F(LidarDialogTest, ScriptVerbsAskThroughTheDialog) {
  // Records the messages, so they can be counted and none waits for a click.
  const std::shared_ptr<RecordedMessages> messages = RecordedMessages::InstallIn(scene());
  const int meshes = scene().Count(MESH);
  SceneInterp interp(&scene());
  scene().Begin();
  drive::WhenShown(kTitle, [](HWND dialog) { drive::Click(GetDlgItem(dialog, IDOK)); });
  EXPECT_EQ(RunTessel(interp, "m = Scene.ReadLidar(\"" + cloud + "\") m.nVertex"), "3");
  ASSERT_EQ(scene().Count(MESH), meshes + 1);
  // The new mesh is appended, so its index is the old count.
  const int mesh = meshes;
  EXPECT_EQ(scene().GetS(MESH, mesh, MESH_TYPE), "Lidar");
  ASSERT_EQ(messages->messages.size(), 1u);
  EXPECT_EQ(messages->messages[0].rfind("Read 3 points. ", 0), 0u) << messages->messages[0];
  EXPECT_EQ(messages->captions[0], "Moravelle");

  drive::WhenShown(kTitle, [](HWND dialog) { drive::Click(GetDlgItem(dialog, IDCANCEL)); });
  const std::string other = folder.Path() + "/other.xyz";
  ASSERT_TRUE(WriteWholeFile(other, "1 1 1\n"));
  // Scripts count meshes from 1, hence the + 1. The mesh holds three points before, so the zero
  // below shows that Cancel leaves it emptied.
  EXPECT_EQ(RunTessel(interp, "Mesh[" + std::to_string(mesh + 1) + "].ReadLidar(\"" + other + "\")"), "0");
  EXPECT_EQ(scene().CountOrZero(MESH, mesh, MESH_VTX), 0);
  EXPECT_EQ(scene().Count(MESH), meshes + 1);
  EXPECT_EQ(messages->messages.size(), 1u);
  EXPECT_FALSE(drive::FindTopLevel(kTitle));
  scene().Accept("Read clouds");
}

}  // namespace
