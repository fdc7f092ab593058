// The 3-D panel's spinners as the panel hears them: through the spinner's notification message, a drag being one undo
// step re-applied from the state before it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/platform/ids/mesh_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/interface_state.h"
#include "support/app/app_test.h"
#include "ui/mesh/xyz_panel_fixture.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/spinner.h"

namespace {

class XyzSpinnerTest : public XyzPanelTest {
 protected:
  void SetUp() override {
    XyzPanelTest::SetUp();
    scene().Begin();
    box = NewShapeMesh(scene(), MeshKind::Box);
    SelectMesh(scene(), box, true);
    scene().Accept("Box");
    scene().RedrawAll();
    drive::Settle();
  }

  /// The spinner shows `value` and tells the panel with `flags`, as a drag or a typed value does.
  void Notify(int id, WPARAM flags, double value) {
    Spinner* spinner = Spinner::Find(panel, id);
    spinner->SetValue(value);
    SendMessage(panel, WM_SPINNER_NOTIFY, WPARAM(id) | flags, LPARAM(spinner->window));
  }
  Vector Local() const { return scene().Get<Transform>(MESH, box, MESH_TRANSFORM).t; }
  std::string LastStep() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }

  int box = -1;
};

// Begin, changes and end in separate messages make one step holding the last value; a cancel restores the start.
TEST_F(XyzSpinnerTest, ADragIsOneStepReappliedFromItsStart) {
  const Vector start = Local();
  const int steps = scene().UndoCount();
  Notify(IDC_3D_SPNX, kSpinStart, start.x);
  for (const double x : {start.x + 0.5, start.x + 1.5, start.x + 1.25}) Notify(IDC_3D_SPNX, kSpinChange, x);
  EXPECT_NEAR(Local().x, start.x + 1.25, 1e-9) << "the last value, not a sum of the changes";
  Notify(IDC_3D_SPNX, kSpinCommit, start.x + 1.25);
  EXPECT_EQ(scene().UndoCount(), steps + 1);
  EXPECT_EQ(LastStep(), "X/Pan Spinner");
  Send(IDM_EDIT_UNDO);
  drive::Settle();
  EXPECT_NEAR(Local().x, start.x, 1e-12);

  Notify(IDC_3D_SPNY, kSpinStart, start.y);
  Notify(IDC_3D_SPNY, kSpinChange, start.y + 3);
  Notify(IDC_3D_SPNY, kSpinCancel, start.y + 3);
  EXPECT_NEAR(Local().y, start.y, 1e-12);
  EXPECT_FALSE(scene().IsHolding());

  // A typed value is all three at once.
  Notify(IDC_3D_SPNZ, kSpinStart | kSpinChange | kSpinCommit, start.z - 2);
  EXPECT_NEAR(Local().z, start.z - 2, 1e-9);
  EXPECT_EQ(LastStep(), "Z/Roll Spinner");
  EXPECT_FALSE(scene().IsHolding());
}

}  // namespace
