// The frame label in the camera view's bottom right corner, switched by View > Burn-in > In Camera View.
#include <gtest/gtest.h>

#include <vector>

#include "cam_view_window_fixture.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "engine/frames/burn_in.h"
#include "scene/items/interface_state.h"

namespace {

// Each pass compares the same pixels three times: switch off, on, then off again, first with
// OpenGL drawing and then with a device context.
TEST_F(CamViewTest, TheFrameLabelShowsInTheCornerOnlyWhileItsSwitchIsOn) {
  for (const bool openGL : {true, false}) {
    CamView& view = OpenShotInView(openGL);
    // Clearing the bit directly gives a known start, since the menu command sent below flips the
    // switch rather than setting it.
    scene().burnin_when &= ~BURNIN_CAMERA;
    Repaint(view);
    // Where the label "{0}" lies, in cells of the camera view's size.
    const IPoint size{view.clientWidth, view.clientHeight};
    const IPoint origin = BurnInOrigin(size, {11, 16}, int(BurnInLabel(scene(), 0, 0).size()));
    std::vector<POINT> cells;
    // Three characters of 11 by 16 span 33 columns; taking every second row gives 33 * 8 = 264
    // samples.
    for (int x = origin.x; x < origin.x + 33; ++x)
      for (int y = origin.y; y < origin.y + 16; y += 2) cells.push_back({x, y});
    const std::vector<COLORREF> off = drive::PixelsAt(view.hwnd, cells);
    Send(IDM_PERSP_BURN_CAMERA);
    EXPECT_TRUE(scene().burnin_when & BURNIN_CAMERA);
    Repaint(view);
    const std::vector<COLORREF> on = drive::PixelsAt(view.hwnd, cells);
    drive::Screenshot(view.hwnd, openGL ? "cam_burn_in_gl" : "cam_burn_in_dc");
    int changed = 0, white = 0;
    // Each comparison adds 0 or 1, so both totals are pixel counts out of 264.
    for (size_t i = 0; i < cells.size(); ++i) {
      changed += on[i] != off[i];
      white += on[i] == RGB(255, 255, 255);
    }
    EXPECT_GT(changed, 40) << (openGL ? "OpenGL" : "device context");
    EXPECT_GT(white, 5) << (openGL ? "OpenGL" : "device context");
    // The second send turns the label off, and every sample must match the first reading exactly.
    Send(IDM_PERSP_BURN_CAMERA);
    Repaint(view);
    EXPECT_EQ(drive::PixelsAt(view.hwnd, cells), off);
  }
}

}  // namespace
