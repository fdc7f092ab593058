// What OpenGL is given to draw the meshes: a projection that puts them on the pixels where the view's own map draws
// and picks everything else, with the view's 2-D zoom and pan too, and the scene's lights.
#include "perspect_modes_fixture.h"

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "engine/mesh/mesh_access.h"
#include "ui/gl/gl_mesh_view.h"
#include "ui/gl/view_surface.h"

namespace {

TEST_F(PerspectModesTest, AMeshLandsWhereTheViewsMapPutsItWithA2DPan) {
  for (const bool orthographic : {false, true}) {
    const auto view = MakeView(200, 150);
    view->display.orthographic = orthographic;
    view->display.solid = true;
    view->zoom2D = 1.5, view->offset2D = {0.3, -0.2};
    view->SetupView(0);
    const PerspEye& eye = view->Eye();
    // A small card facing the eye, off the middle of the view; sizes are fractions of the half width seen there.
    const double half = orthographic ? eye.orthoWidth / 2 : 50 / eye.Focal();
    const Vector centre = eye.worldFromEye.t - eye.worldFromEye.row[2] * 50 + eye.worldFromEye.row[0] * (0.2 * half) +
                          eye.worldFromEye.row[1] * (0.1 * half);
    const Vector r = eye.worldFromEye.row[0] * (0.05 * half), u = eye.worldFromEye.row[1] * (0.05 * half);
    const auto paint = [&] {
      std::vector<unsigned char> picture;
      EXPECT_TRUE(PaintOffscreen(
          {200, 150}, {0, 0, 0, 1}, [&](ViewCanvas& canvas) { view->Render(canvas); }, picture));
      return picture;
    };
    const std::vector<unsigned char> before = paint();
    const int card = AddMesh({centre - r - u, centre + r - u, centre + r + u, centre - r + u},
                             {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
    const std::vector<unsigned char> after = paint();
    // Where the card changed the picture.
    const auto lit = [&](const MvPoint& p) {
      const size_t at = (size_t(149 - std::lround(p.y)) * 200 + size_t(std::lround(p.x))) * 4;  // rows from the bottom
      return before[at] != after[at] || before[at + 1] != after[at + 1] || before[at + 2] != after[at + 2];
    };
    const std::optional<MvPoint> at = view->ToWindow(centre);
    ASSERT_TRUE(at) << orthographic;
    EXPECT_TRUE(lit(*at)) << orthographic;
    // Panned the other way the card would stand twice the pan further on, in pixels.
    const MvPoint wrong = *at + MvPoint{2 * 1.5 * 0.3 * 100, 2 * 1.5 * -0.2 * -75};
    ASSERT_TRUE(wrong.x < 199 && wrong.y < 149) << orthographic;
    EXPECT_FALSE(lit(wrong)) << orthographic;
    scene().Begin();
    DeleteMesh(scene(), card);
    scene().Accept("Gone");
  }
}

// Only the scene's first GL_MAX_LIGHTS lights shine: a hidden one among them leaves its place empty.
TEST_F(PerspectModesTest, OnlyTheFirstLightsOfTheSceneShine) {
  const auto view = MakeView(40, 30);
  std::vector<unsigned char> picture;
  ASSERT_TRUE(PaintOffscreen(
      {40, 30}, {0, 0, 0, 1},
      [&](ViewCanvas& canvas) {
        GLEyeScope scope(canvas, view->Eye());
        GLint available = 0;
        glGetIntegerv(GL_MAX_LIGHTS, &available);
        ASSERT_GT(available, 1);
        // Every scene light up to one past the limit, the second one hidden.
        std::vector<GLLamp> lamps;
        for (int light = 0; light <= available; ++light)
          if (light != 1) lamps.push_back({{double(light), 0, 0}, false, {1, 1, 1, 1}, false, light});
        scope.Light(lamps, {0, 0, 0, 1});
        int shining = 0;
        for (int light = 0; light < available; ++light) shining += glIsEnabled(GL_LIGHT0 + light) ? 1 : 0;
        EXPECT_EQ(shining, available - 1);
        // The last slot in use holds the last light below the limit, not the one past it.
        GLfloat place[4] = {};
        glGetLightfv(GL_LIGHT0 + available - 2, GL_POSITION, place);
        EXPECT_GT(place[3], 0);
        EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + available - 1));
      },
      picture));
}

}  // namespace
