#include <gtest/gtest.h>

#include "core/base/files.h"
#include "core/platform/window.h"
#include "engine/mesh/files/lidar.h"
#include "engine/mesh/mesh_files.h"
#include "engine/mesh/mesh_geometry.h"
#include "support/app/app_test.h"
#include "ui/mesh/lidar_dialog.h"
#include "ui/mesh/mesh_ids.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/spinner.h"

namespace {

constexpr const char* kTitle = "Lidar Reader Settings";

class LidarDialogTest : public AppTest {
 protected:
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
  EXPECT_EQ(mesh.vertices[0].y, -3);
  EXPECT_EQ(mesh.vertices[0].z, 2);
  ASSERT_EQ(mesh.colors.size(), 3u);
  EXPECT_EQ(mesh.colors[0], int(128 | 0 << 8 | 255u << 16 | 0xFFu << 24));
  EXPECT_EQ(LidarOptions::Current().axes, AxisMode::YUp);
  EXPECT_FALSE(drive::FindTopLevel(kTitle));
}

TEST_F(LidarDialogTest, CancelBeforeStartReadsNothing) {
  drive::WhenShown(kTitle, [](HWND dialog) { drive::Click(GetDlgItem(dialog, IDCANCEL)); });
  const std::optional<LidarSurvey> survey = SurveyLidarFile(cloud);
  ASSERT_TRUE(survey);
  EXPECT_FALSE(RunLidarDialog(scene(), *survey, 1, mainWindow()));
}

}  // namespace
