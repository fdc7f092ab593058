#include <gtest/gtest.h>

#include "core/platform/ids/command_ids.h"
#include "core/platform/ids/control_ids.h"
#include "core/platform/window.h"
#include "engine/mesh/mesh_access.h"
#include "scene/items/attributes/mesh.h"
#include "support/app/app_test.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"

namespace {

class XyzPanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(10);
    panel = OpenPanel(PANEL_3D);
    ASSERT_TRUE(panel);
    drive::Settle();
  }

  void ClickButton(int id) {
    drive::Click(GetDlgItem(panel, id));
    drive::Settle();
  }

  HWND panel = nullptr;
};

TEST_F(XyzPanelTest, CreateAddsASelectedBoxThatTheSpinnersMove) {
  const int before = scene().Count(MESH);
  ClickButton(IDC_3D_CREATE);
  ASSERT_EQ(scene().Count(MESH), before + 1);
  const int box = before;
  EXPECT_TRUE(IsMeshSelected(scene(), box));
  EXPECT_TRUE(Widget::Find<CheckBox>(panel, IDC_3D_SHOW)->IsChecked());
  drive::Screenshot(GetParent(panel), "xyz_panel");

  Spinner* x = Spinner::Find(panel, IDC_3D_SPNX);
  const double start = GetMeshTransform(scene(), box, 0).t.x;
  const RECT area = GetClientRect(x->window);
  drive::Click(x->window, {area.right - 3, area.bottom / 2});
  drive::Settle();
  EXPECT_GT(GetMeshTransform(scene(), box, 0).t.x, start);
  EXPECT_NEAR(x->Value(), GetMeshTransform(scene(), box, 0).t.x, 1e-9);

  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_NEAR(GetMeshTransform(scene(), box, 0).t.x, start, 1e-9);
}

TEST_F(XyzPanelTest, WithoutASelectionTheEditsAreOff) {
  EXPECT_FALSE(Spinner::Find(panel, IDC_3D_SPNX)->IsEnabled());
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDC_3D_DELETE)));
  ClickButton(IDC_3D_SCL);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_SCL)->checked, 1);
  EXPECT_EQ(PushButton::Find(panel, IDC_3D_MOV)->checked, 0);
}

}  // namespace
