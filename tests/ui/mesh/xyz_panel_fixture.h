// The coordinate-system panel open beside the views of a ten-frame shot.
#pragma once

#include <gtest/gtest.h>

#include "core/platform/window.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "support/app/app_test.h"
#include "ui/mesh/xyz_panel.h"
#include "ui/window/window_hooks.h"
#include "widgets/panels/host_panel.h"

class XyzPanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SetShotLength(10);
    panel = OpenPanel(PANEL_3D);
    ASSERT_TRUE(panel);
    drive::Settle();
  }

  /// Scrolls the panel to the control first, since the lower rows start out of view.
  void ClickButton(int id) {
    const HWND control = GetDlgItem(panel, id);
    if (auto* host = Widget::Find<HostPanel>(GetParent(panel))) host->ScrollTo(GetRectInParent(control).top - 20);
    drive::Settle();
    drive::Click(control);
    drive::Settle();
  }

  /// A selected box, alone in the selection, as one step.
  int AddBox() {
    scene().Begin();
    for (int mesh = 0; mesh < scene().Count(MESH); ++mesh) SelectMesh(scene(), mesh, false);
    scene().ClearTkSelection();
    const int box = NewShapeMesh(scene(), MeshKind::Box);
    SelectMesh(scene(), box, true);
    scene().Accept("Box");
    scene().RedrawAll();
    drive::Settle();
    return box;
  }

  HWND panel = nullptr;
};
