// The perspective view's rendering: stereo eyes and their combination, shadows, projection screens and preview depth.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/prefs/ids/perspective_pref_ids.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "support/app/app_test.h"
#include "support/scene/scoped_pref.h"
#include "ui/gl/view_surface.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_stereo.h"

namespace {

/// One pixel a row, so that rows are easy to tell apart: R, G, B, A of each row.
std::vector<uint8_t> Rows(std::initializer_list<std::array<uint8_t, 4>> rows) {
  std::vector<uint8_t> picture;
  for (const auto& row : rows) picture.insert(picture.end(), row.begin(), row.end());
  return picture;
}

TEST(PerspectStereo, EachModeTakesItsChannelsOrRowsFromItsEye) {
  const std::vector<uint8_t> left =
      Rows({{10, 20, 30, 1}, {11, 21, 31, 1}, {12, 22, 32, 1}, {13, 23, 33, 1}, {14, 24, 34, 1}});
  const std::vector<uint8_t> right =
      Rows({{100, 110, 120, 2}, {101, 111, 121, 2}, {102, 112, 122, 2}, {103, 113, 123, 2}, {104, 114, 124, 2}});
  struct Case {
    int mode;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      // The default: red from the right eye, green and blue from the left, alpha from both.
      {49, Rows({{100, 20, 30, 3}, {101, 21, 31, 3}, {102, 22, 32, 3}, {103, 23, 33, 3}, {104, 24, 34, 3}})},
      // Luma: (sum of three) / 4; red takes the left eye's, green and blue the right eye's; alpha the right eye's.
      {0x040 | 14, Rows({{15, 82, 82, 2}, {15, 83, 83, 2}, {16, 84, 84, 2}, {17, 84, 84, 2}, {18, 85, 85, 2}})},
      // Interlace with both bits starts at row 1.
      {0x300, Rows({{100, 110, 120, 2}, {11, 21, 31, 1}, {102, 112, 122, 2}, {13, 23, 33, 1}, {104, 114, 124, 2}})},
      {0x100, Rows({{10, 20, 30, 1}, {101, 111, 121, 2}, {12, 22, 32, 1}, {103, 113, 123, 2}, {14, 24, 34, 1}})},
      // Over/under, height 5: rows 4, 3, 2 from the right eye's rows 2, 1, 0; rows 0, 1 from the left eye's 1, 2.
      {0x400, Rows({{11, 21, 31, 1}, {12, 22, 32, 1}, {100, 110, 120, 2}, {101, 111, 121, 2}, {102, 112, 122, 2}})},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out = right;
    CombineStereo(c.mode, left, out, 1, 5);
    EXPECT_EQ(out, c.expected) << "mode " << c.mode;
  }
}

TEST(PerspectStereo, TheDefaultModeInLumaFormGivesTheLeftEyesLumaToGreenAndBlue) {
  std::vector<uint8_t> left = Rows({{40, 80, 120, 9}, {0, 0, 4, 9}}), right = Rows({{200, 200, 200, 7}, {8, 0, 0, 7}});
  CombineStereo(0x040 | 49, left, right, 2, 1);
  EXPECT_EQ(right, Rows({{150, 60, 60, 7}, {2, 1, 1, 7}}));
}

TEST(PerspectStereo, OverUnderOfAOneRowPictureCopiesNothingIntoTheBottomHalf) {
  std::vector<uint8_t> left = Rows({{1, 2, 3, 4}}), right = Rows({{5, 6, 7, 8}});
  CombineStereo(0x400, left, right, 1, 1);
  EXPECT_EQ(right, Rows({{5, 6, 7, 8}}));
}

TEST(PerspectStereo, TheLeftEyeStandsBesideTheViewAndLooksAtTheVergePoint) {
  const Transform view = Transform::FromRows({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {5, 6, 7});
  const double interOcular = 2, verge = 40;
  const Transform left = FreeLeftEye(view, interOcular, verge);
  EXPECT_NEAR(Distance(left.t, view.t - view.row[0] * interOcular), 0, 1e-12);
  // Its forward axis (-Z) points at the point `verge` ahead of the view.
  const Vector verged = view.t - view.row[2] * verge;
  const Vector toward = Normalized(verged - left.t);
  EXPECT_NEAR(Distance(-left.row[2], toward), 0, 1e-12);
  EXPECT_NEAR(Distance(left.row[1], view.row[1]), 0, 1e-12);
  // Without a verge distance it looks straight ahead.
  const Transform parallel = FreeLeftEye(view, interOcular, 0);
  EXPECT_NEAR(Distance(parallel.row[2], view.row[2]), 0, 1e-12);
}

class PerspectRenderTest : public AppTest {
 protected:
  std::unique_ptr<Perspect> MakeView(int width = 160, int height = 120) {
    auto view = std::make_unique<Perspect>(nullptr, scene(), kPerspectPaneA);
    view->clientWidth = width, view->clientHeight = height;
    view->display.showGrid = false;
    view->SetupView(view->Frame());
    return view;
  }

  /// A mesh of triangles, both faces shown, in the scene's active state; answers it.
  int AddMesh(std::vector<Vector> vertices, std::vector<Face> faces) {
    scene().Begin();
    const int mesh = NewMesh(scene());
    MeshGeometry geometry;
    geometry.vertices = std::move(vertices);
    geometry.faces = std::move(faces);
    SetMeshGeometry(scene(), mesh, geometry);
    scene().Put(1, MESH, mesh, MESH_SHOW);
    scene().Put(1, MESH, mesh, MESH_BACKF);
    scene().Accept("Mesh");
    return mesh;
  }

  /// The picture of the view, R, G, B, A bytes, rows from the bottom.
  std::vector<uint8_t> Picture(Perspect& view, std::vector<float>* depth = nullptr) {
    std::vector<uint8_t> picture;
    EXPECT_TRUE(PaintOffscreen(
        {view.clientWidth, view.clientHeight}, {0, 0, 0, 1}, [&](ViewCanvas& canvas) { view.Render(canvas); }, picture,
        depth));
    return picture;
  }
  static std::array<int, 3> At(const std::vector<uint8_t>& picture, int width, int x, int yFromBottom) {
    const size_t at = (size_t(yFromBottom) * width + x) * 4;
    return {picture[at], picture[at + 1], picture[at + 2]};
  }
};

TEST_F(PerspectRenderTest, AFreeStereoViewShowsTheRightEyeInRedAndTheLeftEyeInGreenAndBlue) {
  auto view = MakeView();
  // A small triangle straight ahead of the free eye.
  const Transform& eye = view->Eye().worldFromEye;
  const Vector ahead = eye.t - eye.row[2] * view->worldSize, r = eye.row[0] * 4, u = eye.row[1] * 4;
  AddMesh({ahead - r - u, ahead + r - u, ahead + u}, {Face{kAllEdges, {0, 1, 2}}});
  view->display.solid = true;
  scene().Begin();
  // The left eye stands far enough aside that it sees the triangle well away from the middle.
  scene().Put(0.4 * view->worldSize, SCENE, SCENE_INTER_OCULAR);
  scene().Put(0.0, SCENE, SCENE_VERGE_DIST);
  scene().Accept("Eyes");
  const ScopedPref mode(Pref::perStereoMode, 49);
  const std::vector<uint8_t> mono = Picture(*view);
  view->showStereo = true;
  EXPECT_TRUE(RendersStereo(*view));
  const std::vector<uint8_t> stereo = Picture(*view);
  const Color backdrop = Color::FromPacked(PrefColor(UiColor::PerspAnaglyphBackground));
  const std::array<int, 3> middle = At(stereo, 160, 80, 60), plain = At(mono, 160, 80, 60);
  ASSERT_GT(plain[0], 0);
  EXPECT_EQ(middle[0], plain[0]);
  EXPECT_NEAR(middle[1], backdrop.g * 255, 1);
  EXPECT_NEAR(middle[2], backdrop.b * 255, 1);
  // The render leaves the view as it found it.
  EXPECT_EQ(view->eyePass, 0);
  EXPECT_FALSE(view->IsLocked());
}

TEST_F(PerspectRenderTest, AViewLockedToACameraWithoutAPartnerRendersMono) {
  auto view = MakeView();
  view->LockTo(0);
  view->showStereo = true;
  EXPECT_FALSE(RendersStereo(*view));
  view->LockTo(-1);
  EXPECT_TRUE(RendersStereo(*view));
}

}  // namespace
