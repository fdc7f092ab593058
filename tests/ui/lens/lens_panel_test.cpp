#include <gtest/gtest.h>

#include <cmath>

#include "core/platform/ids/command_ids.h"
#include "core/platform/ids/control_ids.h"
#include "core/platform/window.h"
#include "scene/items/attributes/object.h"
#include "support/app/app_test.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/spinner.h"
#include "widgets/panels/host_panel.h"

namespace {

class LensPanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(20);
    scene().SetFrame(5);
    panel = OpenPanel(PANEL_LENS);
    ASSERT_TRUE(panel);
    drive::Settle();
  }

  int Camera() const { return scene().GetObjCamera(scene().GetWorkingObject()); }

  HWND panel = nullptr;
};

TEST_F(LensPanelTest, TheLensModeRadiosSetTheModeAsOneUndoStep) {
  drive::Screenshot(GetParent(panel), "lens_panel");
  drive::Screenshot(nullptr, "lens_room");
  if (auto* host = Widget::Find<HostPanel>(GetParent(panel)))
    host->ScrollTo(GetRectInParent(GetDlgItem(panel, IDC_LENS_CKSWAP)).top);
  drive::Settle();
  drive::Screenshot(GetParent(panel), "lens_panel_lines");
  const int before = scene().Get<int>(OBJECT, Camera(), OBJ_LENSMODE);
  drive::Click(GetDlgItem(panel, IDC_LENS_ZOOM));
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(OBJECT, Camera(), OBJ_LENSMODE), LENSMODE_ZOOMING);
  EXPECT_TRUE(Widget::Find<CheckBox>(panel, IDC_LENS_ZOOM)->IsChecked());
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_EQ(scene().Get<int>(OBJECT, Camera(), OBJ_LENSMODE), before);
}

TEST_F(LensPanelTest, AFieldOfViewStepKeysTheSeedAndTheFocalLengthFollows) {
  Spinner* fov = Spinner::Find(panel, IDC_LENS_SPNFOV);
  const double start = fov->Value();
  const RECT box = GetClientRect(fov->window);
  drive::Click(fov->window, {box.right - 3, box.bottom / 2});
  drive::Settle();
  const FOVKey key = scene().GetObjFOVKey(Camera(), 5, PATH_SEED);
  EXPECT_EQ(key.status, KEY_KEYED);
  EXPECT_GT(key.fov, start);
  const double plate = scene().GetShotBackPlateWidth(scene().GetObjShot(Camera()));
  EXPECT_NEAR(Spinner::Find(panel, IDC_LENS_SPNFL)->Value(), 0.5 * plate / std::tan(0.5 * key.fov), 1e-6);
}

}  // namespace
