// The Mask ML window in the real application: the roto panel's button shows and closes it, and a run from mask files
// adds one roto layer that the panel lists, as one undo step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "../camera/cam_view_fixture.h"
#include "core/platform/ids/ml_control_ids.h"
#include "core/platform/ids/roto_control_ids.h"
#include "engine/formats/movie_output.h"
#include "engine/ml/plugin_host.h"
#include "engine/roto/splines.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "support/libs/bin_folder.h"
#include "ui/window/panels.h"
#include "widgets/controls/check_box.h"
#include "widgets/lists/lister.h"
#include "widgets/widget.h"

namespace {

class MaskMLDialogTest : public CamViewFixture {
 protected:
  void SetUp() override {
    CamViewFixture::SetUp();
    SetMLPluginLocation({MLSdkFolder(), MLSdkFolder() + "/models"});
    OpenView();
    panel = OpenPanel(PANEL_ROTO);
    ASSERT_TRUE(panel);
    drive::Settle();
  }
  /// A disc of radius 30 px gliding 2 px a frame across the 320 x 180 shot, one mask file a frame.
  std::string WriteMasks() {
    for (int frame = 0; frame < 12; ++frame) {
      const ImgPtr mask = ImgBuffer::CreateMono(320, 180, kDepth8);
      std::vector<uint8_t> row(320);
      for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 320; ++x) row[x] = std::hypot(x + 0.5 - 120 - 2 * frame, y + 0.5 - 90) < 30 ? 255 : 0;
        mask->PutMonoRow8(0, y, 320, row.data());
      }
      char name[32];
      std::snprintf(name, sizeof name, "/mask.%04d.png", frame);
      EXPECT_TRUE(SaveImageFile(folder.Path() + name, *mask));
    }
    return folder.Path() + "/mask.####.png";
  }
  std::string LastStep() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }

  HWND panel = nullptr;
};

TEST_F(MaskMLDialogTest, TheRotoButtonShowsTheWindowAndARunFromMaskFilesAddsOneLayer) {
  const std::string pattern = WriteMasks();
  const int layers = scene().CountOrZero(SHOT, 0, SHOT_SPLINES);
  drive::Click(GetDlgItem(panel, IDC_ROTO_MASKML));
  drive::Settle();
  const HWND dialog = drive::FindTopLevel("Mask ML");
  ASSERT_TRUE(dialog);

  // Without a spline around an object, segmenting says what to do and changes nothing.
  drive::Click(GetDlgItem(dialog, IDC_MASKML_RUN));
  drive::Settle();
  EXPECT_EQ(GetWindowText(GetDlgItem(dialog, IDC_MASKML_STATUS)),
            "Draw a roto spline around the object on the key frame first.");
  EXPECT_EQ(scene().CountOrZero(SHOT, 0, SHOT_SPLINES), layers);

  drive::Click(GetDlgItem(dialog, IDC_MASKML_FILES));
  drive::Click(GetDlgItem(dialog, IDC_MASKML_PATTERN));
  drive::Type(pattern);
  SetWindowText(GetDlgItem(dialog, IDC_MASKML_NAME), "Disc");
  // A run that fails says why in a box: answered here, so that the case fails with the reason instead of waiting.
  std::string box;
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    box = text;
    return std::string("OK");
  });
  drive::Click(GetDlgItem(dialog, IDC_MASKML_RUN));
  ASSERT_TRUE(drive::WaitUntil([&] {
    return !box.empty() || scene().CountOrZero(SHOT, 0, SHOT_SPLINES) == layers + 1;
  })) << GetWindowText(GetDlgItem(dialog, IDC_MASKML_STATUS));
  ASSERT_EQ(box, "") << "the run failed";
  drive::Settle();
  EXPECT_EQ(LastStep(), "Mask ML");
  const int spline = GetCurrentSpline(scene());
  EXPECT_EQ(scene().GetS(SPLINE, spline, SPLINE_NAME), "Disc");
  EXPECT_TRUE(IsVertexKeyed(scene(), spline, kFirstOutlineVertex, 11));
  const Lister* list = Widget::Find<Lister>(panel, IDC_ROTO_OSM);
  ASSERT_TRUE(list);
  bool listed = false;
  for (const auto& item : list->items) listed = listed || item.text.find("Disc") == 0;
  EXPECT_TRUE(listed);
  drive::Screenshot(MainWindowOf(scene()), "mask_ml_run");

  scene().Undo();
  EXPECT_EQ(scene().CountOrZero(SHOT, 0, SHOT_SPLINES), layers);
  drive::Click(GetDlgItem(panel, IDC_ROTO_MASKML));
  drive::Settle();
  EXPECT_FALSE(drive::FindTopLevel("Mask ML"));
}

// A run that can't be made says why whole: the status line takes the first sentence, a box the rest (where a model
// goes), which the status line had no room for.
TEST_F(MaskMLDialogTest, AModelThatIsNotInstalledIsToldWholeInABox) {
  scene().Begin();
  const int spline = NewSpline(scene(), 0, {SplineCreateRequest::Rectangle, {-0.2, -0.2}, {0.2, 0.2}});
  SetSplineObject(scene(), spline, 0);
  SetCurrentSpline(scene(), spline);
  scene().Accept("Box");
  drive::Click(GetDlgItem(panel, IDC_ROTO_MASKML));
  drive::Settle();
  const HWND dialog = drive::FindTopLevel("Mask ML");
  ASSERT_TRUE(dialog);
  std::string box;
  drive::WhenModal([&] {
    box = drive::MessageBoxText();
    drive::PressMessageBoxButton("OK");
  });
  drive::Click(GetDlgItem(dialog, IDC_MASKML_RUN));
  ASSERT_TRUE(drive::WaitUntil([&] { return !box.empty(); }, 10000));
  EXPECT_EQ(box.find("The model for machine-learning segmentation is not installed.\nModels go in "), 0u) << box;
  EXPECT_NE(box.find("\"availableModels\" of interactivesegmentation_config.json in that folder."), std::string::npos)
      << box;
  EXPECT_EQ(GetWindowText(GetDlgItem(dialog, IDC_MASKML_STATUS)),
            "The model for machine-learning segmentation is not installed.");
}

}  // namespace
