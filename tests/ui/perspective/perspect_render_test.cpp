// The perspective view's rendering: stereo eyes and their combination, shadows, projection screens and preview depth.

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/image/img_buffer.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "engine/formats/image_file.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/save_sequence.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_cache.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "perspect_test_meshes.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/things/thing.h"
#include "scene/items/things/thing_kind.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/windows/window_driver.h"
#include "ui/gl/gl_mesh_buffers.h"
#include "ui/gl/gl_shadows.h"
#include "ui/gl/mesh_texture.h"
#include "ui/gl/view_surface.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_preview.h"
#include "ui/perspective/perspect_shadows.h"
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
    return AddShownMesh(scene(), std::move(vertices), std::move(faces));
  }

  /// The picture of the view, R, G, B, A bytes, rows from the bottom.
  std::vector<uint8_t> Picture(Perspect& view, std::vector<float>* depth = nullptr) {
    std::vector<uint8_t> picture;
    EXPECT_TRUE(PaintOffscreen(
        {view.clientWidth, view.clientHeight}, {0, 0, 0, 1}, [&](ViewCanvas& canvas) { view.Render(canvas); }, picture,
        depth));
    return picture;
  }
  /// Renders the view offscreen and hands `look` what the view's context holds of its meshes, the context current.
  void RenderAndLook(Perspect& view, std::vector<uint8_t>& picture, const std::function<void(MeshBuffers&)>& look) {
    EXPECT_TRUE(PaintOffscreen(
        {view.clientWidth, view.clientHeight}, {0, 0, 0, 1},
        [&](ViewCanvas& canvas) {
          view.Render(canvas);
          MeshBuffers* store = canvas.MeshBufferStore();
          ASSERT_NE(store, nullptr);
          look(*store);
        },
        picture));
  }
  static std::array<int, 3> At(const std::vector<uint8_t>& picture, int width, int x, int yFromBottom) {
    const size_t at = (size_t(yFromBottom) * width + x) * 4;
    return {picture[at], picture[at + 1], picture[at + 2]};
  }
};

TEST_F(PerspectRenderTest, AFreeStereoViewShowsTheRightEyeInRedAndTheLeftEyeInGreenAndBlue) {
  auto view = MakeView();
  view->display.horizon = false;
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
  // The combined picture replaces the frame, alpha included: opaque where either eye drew, and the backdrop's alpha of
  // 0 where neither did, though the frame below was cleared opaque.
  const auto alpha = [&](int x, int yFromBottom) { return stereo[(size_t(yFromBottom) * 160 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(80, 60), 255);
  EXPECT_EQ(alpha(5, 60), 0);
  EXPECT_EQ(At(stereo, 160, 5, 60)[1], std::lround(backdrop.g * 255));
  // The render leaves the view as it found it.
  EXPECT_EQ(view->eyePass, 0);
  EXPECT_FALSE(view->IsLocked());
}

/// A window canvas of backing scale 2 that keeps the pictures drawn on it.
class DoubleScaleCanvas final : public ViewCanvas {
 public:
  explicit DoubleScaleCanvas(IPoint size) : ViewCanvas(size, 2) {}
  MvPoint MeasureText(std::string_view, int) const override { return {}; }
  std::vector<std::pair<std::vector<uint8_t>, IPoint>> pictures;

 protected:
  void DrawBatch(Batch, std::span<const MvPoint>, std::span<const Color>) override {}
  void DrawPicture(const PixelView& picture, const MvRectD&, bool, float) override {
    const auto* bytes = static_cast<const uint8_t*>(picture.pixels);
    std::vector<uint8_t> rgba;
    for (int y = 0; y < picture.height; ++y)
      rgba.insert(rgba.end(), bytes + size_t(y) * picture.rowBytes,
                  bytes + size_t(y) * picture.rowBytes + size_t(picture.width) * 4);
    pictures.push_back({std::move(rgba), {picture.width, picture.height}});
  }
  void DrawString(IPoint, std::string_view, int) override {}
};

// On a window of backing scale 2 the eyes are drawn and combined at its pixels, not as a picture of half the size
// stretched over the window.
TEST_F(PerspectRenderTest, AStereoViewIsDrawnAtTheWindowsPixelSize) {
  auto view = MakeView();
  view->display.horizon = false;
  const Transform& eye = view->Eye().worldFromEye;
  const Vector ahead = eye.t - eye.row[2] * view->worldSize, r = eye.row[0] * 4, u = eye.row[1] * 4;
  AddMesh({ahead - r - u, ahead + r - u, ahead + u}, {Face{kAllEdges, {0, 1, 2}}});
  view->display.solid = true;
  scene().Begin();
  scene().Put(0.4 * view->worldSize, SCENE, SCENE_INTER_OCULAR);
  scene().Put(0.0, SCENE, SCENE_VERGE_DIST);
  scene().Accept("Eyes");
  const ScopedPref mode(Pref::perStereoMode, 49);
  const IPoint points{view->clientWidth, view->clientHeight}, pixels{2 * points.x, 2 * points.y};
  OffscreenPainter painter;
  std::vector<uint8_t> mono;
  ASSERT_TRUE(painter.Paint(
      points, pixels, {0, 0, 0, 1}, [&](ViewCanvas& canvas) { view->Render(canvas); }, mono));
  ASSERT_EQ(mono.size(), size_t(pixels.x) * pixels.y * 4);
  view->showStereo = true;
  DoubleScaleCanvas window(points);
  view->Render(window);
  ASSERT_EQ(window.pictures.size(), 1u);
  const auto& [stereo, size] = window.pictures[0];
  EXPECT_EQ(size, pixels);
  ASSERT_EQ(stereo.size(), mono.size());
  // The right eye stands a little aside of the mono one: its triangle covers about as many pixels.
  int lit = 0, stereoLit = 0;
  for (size_t i = 0; i < mono.size(); i += 4) {
    // (The stereo backdrop has a red of its own, under half.)
    lit += mono[i] > 175;
    stereoLit += stereo[i] > 175;
  }
  ASSERT_GT(lit, 1000);
  EXPECT_NEAR(stereoLit, lit, lit / 5);
}

TEST_F(PerspectRenderTest, AViewLockedToACameraWithoutAPartnerRendersMono) {
  auto view = MakeView();
  view->LockView(0);
  view->showStereo = true;
  EXPECT_FALSE(RendersStereo(*view));
  view->LockView(-1);
  EXPECT_TRUE(RendersStereo(*view));
}

/// Where a matrix takes a point: x, y, z divided by w.
Vector Apply(const GLMatrix& m, const Vector& p) {
  const double w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  return Vector(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]) /
         w;
}

class PerspectShadowTest : public PerspectRenderTest {
 protected:
  /// A floor 80 units square at z = 0 that catches shadows, and a cube 10 units high over its middle that casts them.
  void FloorAndCube(int& floor, int& cube) {
    floor = AddMesh({{-40, -40, 0}, {40, -40, 0}, {40, 40, 0}, {-40, 40, 0}},
                    {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
    std::vector<Vector> corners;
    for (int i = 0; i < 8; ++i) corners.push_back({i & 1 ? 5.0 : -5.0, i & 2 ? 5.0 : -5.0, i & 4 ? 20.0 : 10.0});
    std::vector<Face> faces;
    for (const auto& [a, b, c, d] :
         {std::array{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}}) {
      faces.push_back(Face{kAllEdges, {a, b, c}});
      faces.push_back(Face{kAllEdges, {a, c, d}});
    }
    cube = AddMesh(corners, faces);
    scene().Begin();
    scene().Put(kMeshCatchesShadows, MESH, floor, MESH_SHADOW);
    scene().Put(int(PackColor(255, 255, 255)), MESH, floor, MESH_COLOR);
    scene().Put(kMeshCastsShadows, MESH, cube, MESH_SHADOW);
    scene().Put(1.0, MESH, cube, MESH_SHADOW_LEVEL);
    scene().Put(int(PackColor(255, 0, 0)), SCENE, SCENE_SHADOW_COLOR);
    scene().Accept("Shadows");
  }
  int AddLight(int kind, const Vector& at) {
    scene().Begin();
    const int light = AddShadowLight(scene(), kind, at);
    scene().Accept("Light");
    return light;
  }
};

TEST_F(PerspectShadowTest, TheLightsMatricesFitTheCatchersBoxIntoTheMapWithAMargin) {
  int floor, cube;
  FloorAndCube(floor, cube);
  auto view = MakeView();
  const std::array<Vector, 4> floorCorners{{{-40, -40, 0}, {40, -40, 0}, {40, 40, 0}, {-40, 40, 0}}};
  // The default light looks at the floor along its own axis; a point light high above is aimed at the floor's middle.
  const int lamp = AddLight(LITE_KIND_OMNI, {10, -20, 200});
  for (const int light : {-1, lamp}) {
    const std::optional<ShadowMatrixSet> m = ShadowMatrices(*view, light, floor, floor, 0);
    ASSERT_TRUE(m) << light;
    const GLMatrix full = MultiplyGL(m->projection, m->modelView);
    double lowX = 9, highX = -9, lowY = 9, highY = -9;
    for (const Vector& corner : floorCorners) {
      const Vector p = Apply(full, corner);
      lowX = std::min(lowX, p.x), highX = std::max(highX, p.x), lowY = std::min(lowY, p.y),
      highY = std::max(highY, p.y);
      EXPECT_GT(p.z, -1) << light;
      EXPECT_LT(p.z, 1) << light;
    }
    // The box's own extremes lie 2.5 % of its size inside the edges: at +-1 / 1.05.
    EXPECT_NEAR(lowX, -1 / 1.05, 1e-4) << light;
    EXPECT_NEAR(highX, 1 / 1.05, 1e-4) << light;
    EXPECT_NEAR(lowY, -1 / 1.05, 1e-4) << light;
    EXPECT_NEAR(highY, 1 / 1.05, 1e-4) << light;
    // The texture matrix takes the floor into the map's 0..1, its middle to the middle for the aimed light.
    const std::optional<GLMatrix> texture = ShadowTextureMatrix(*view, light, floor, 0);
    ASSERT_TRUE(texture);
    for (const Vector& corner : floorCorners) {
      const Vector st = Apply(*texture, corner);
      EXPECT_GT(st.x, 0) << light;
      EXPECT_LT(st.x, 1) << light;
      EXPECT_GT(st.y, 0) << light;
      EXPECT_LT(st.y, 1) << light;
    }
  }
  // The cube is drawn through the same projection, so it lands on the floor's map where it stands in front of it.
  const std::optional<ShadowMatrixSet> cast = ShadowMatrices(*view, lamp, cube, floor, 0);
  ASSERT_TRUE(cast);
  const Vector top = Apply(MultiplyGL(cast->projection, cast->modelView), {0, 0, 20});
  // Seen from the light at (10, -20, 200), the cube's top middle lies over this point of the floor.
  const Vector under =
      Apply(*ShadowTextureMatrix(*view, lamp, floor, 0), {10 - 10 * 200.0 / 180, -20 + 20 * 200.0 / 180, 0});
  EXPECT_NEAR(top.x * 0.5 + 0.5, under.x, 1e-4);
  EXPECT_NEAR(top.y * 0.5 + 0.5, under.y, 1e-4);
}

// A scene without lights, or with one hidden light, is lit by the eye's lamp; with several lights all hidden the
// meshes take only the ambient light.
TEST_F(PerspectShadowTest, SeveralHiddenLightsLeaveTheMeshesToTheAmbientLight) {
  AddMesh({{-30, -30, 0}, {30, -30, 0}, {30, 30, 0}}, {Face{kAllEdges, {0, 1, 2}}});
  auto view = MakeView(200, 150);
  view->display.solid = true;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  const auto inside = [&] {
    const std::vector<uint8_t> picture = Picture(*view);
    const MvPoint p = *view->ToWindow({15, -15, 0});
    const std::array<int, 3> c = At(picture, 200, int(std::lround(p.x)), 149 - int(std::lround(p.y)));
    return std::max({c[0], c[1], c[2]});
  };
  const int byEyeLamp = inside();
  const auto hide = [&](int light) {
    scene().Begin();
    scene().Put(0, LITE, light, LITE_SHOW);
    scene().Accept("Hide");
  };
  hide(AddLight(LITE_KIND_DIRECTIONAL, {0, 0, 1}));
  EXPECT_NEAR(inside(), byEyeLamp, 2);
  hide(AddLight(LITE_KIND_DIRECTIONAL, {0, 0, 1}));
  EXPECT_LT(inside(), byEyeLamp - 30) << byEyeLamp;
}

TEST(PerspectShadow, TheGroundMatrixFlattensPointsAlongTheLight) {
  // A directional light travelling down and along +x: a point 10 up lands 5 along.
  const Vector travel = Normalized(Vector(1, 0, -2));
  const Vector flat = Apply(*GroundShadowMatrix(travel, true), {3, 4, 10});
  EXPECT_NEAR(Distance(flat, {8, 4, 0}), 0, 1e-5);
  // A point light 20 up over the origin: a point 10 up lands twice as far out.
  const Vector spread = Apply(*GroundShadowMatrix({0, 0, 20}, false), {3, 4, 10});
  EXPECT_NEAR(Distance(spread, {6, 8, 0}), 0, 1e-5);
  // A light at height 0 throws no ground shadow.
  EXPECT_FALSE(GroundShadowMatrix({1, 2, 0}, false));
}

TEST_F(PerspectShadowTest, TheDefaultLightServesAHiddenLoneLightAndOnlyCastingLightsCountOtherwise) {
  EXPECT_EQ(ShadowLights(scene()), std::vector<int>{-1});
  const int first = AddLight(LITE_KIND_OMNI, {0, 0, 100});
  scene().Begin();
  scene().Put(0, LITE, first, LITE_SHOW);
  scene().Accept("Hide");
  EXPECT_EQ(ShadowLights(scene()), std::vector<int>{-1});
  const int second = AddLight(LITE_KIND_DIRECTIONAL, {0, 0, 1});
  const int third = AddLight(LITE_KIND_OMNI, {0, 0, 1});
  scene().Begin();
  scene().Put(0, LITE, third, LITE_SHADOWS);
  scene().Accept("No shadows");
  EXPECT_EQ(ShadowLights(scene()), std::vector<int>{second});
}

TEST_F(PerspectShadowTest, ACubeDarkensTheFloorUnderItAndNotBesideIt) {
  int floor, cube;
  FloorAndCube(floor, cube);
  AddLight(LITE_KIND_OMNI, {100, 0, 200});
  auto view = MakeView(200, 150);
  view->display.solid = true;
  // Looking down on the floor from high above; the light stands aside, so that the shadow falls beside the cube.
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -2, 150});
  view->SetupView(0);
  const auto greenAt = [&](const std::vector<uint8_t>& picture, const Vector& world) {
    const MvPoint p = *view->ToWindow(world);
    return At(picture, 200, int(std::lround(p.x)), 149 - int(std::lround(p.y)))[1];
  };
  scene().view_flags &= ~VIEW_SHADOWS;
  const std::vector<uint8_t> plain = Picture(*view);
  scene().view_flags |= VIEW_SHADOWS;
  const std::vector<uint8_t> shaded = Picture(*view);
  // The shadow colour is red: the floor's green falls in the cube's shadow, which falls from x = -17 to the cube, and
  // stays as it was well away from it.
  const Vector shadowed{-12, 0, 0}, away{30, 30, 0};
  EXPECT_LT(greenAt(shaded, shadowed) + 40, greenAt(plain, shadowed));
  EXPECT_NEAR(greenAt(shaded, away), greenAt(plain, away), 2);
  // Without a catcher the cube is flattened onto the ground itself, to the same place.
  scene().Begin();
  scene().Put(0, MESH, floor, MESH_SHADOW);
  scene().Accept("No catcher");
  const std::vector<uint8_t> flat = Picture(*view);
  EXPECT_LT(greenAt(flat, shadowed) + 40, greenAt(plain, shadowed));
  EXPECT_NEAR(greenAt(flat, away), greenAt(plain, away), 2);
  // In an eye of a stereo picture a free view draws no shadows, but a preview of the scene alone still does.
  view->eyePass = 1;
  for (const bool allItems : {true, false}) {
    view->renderFilter.allItems = allItems;
    scene().view_flags &= ~VIEW_SHADOWS;
    const std::vector<uint8_t> off = Picture(*view);
    scene().view_flags |= VIEW_SHADOWS;
    const std::vector<uint8_t> on = Picture(*view);
    // The pixels whose green the shadow takes down.
    int darker = 0;
    for (size_t i = 1; i < on.size(); i += 4) darker += on[i] + 40 < off[i];
    if (allItems)
      EXPECT_EQ(darker, 0);
    else
      EXPECT_GT(darker, 100);
  }
}

// The framebuffer and the map memory stay with the view's context from frame to frame, are made again for a new map
// size, and go with the context's other buffers.
TEST_F(PerspectShadowTest, TheShadowFramebufferIsKeptBetweenFramesAndRemadeForANewMapSize) {
  int floor, cube;
  FloorAndCube(floor, cube);
  AddLight(LITE_KIND_OMNI, {100, 0, 200});
  auto view = MakeView(200, 150);
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -2, 150});
  scene().view_flags |= VIEW_SHADOWS;
  std::vector<uint8_t> picture;
  const auto kept = [&] {
    std::shared_ptr<ShadowMaps> maps;
    RenderAndLook(*view, picture, [&](MeshBuffers& store) { maps = store.shadowMaps; });
    return maps;
  };
  const ScopedPref resolution(Pref::shadowRes, 256);
  const std::shared_ptr<ShadowMaps> first = kept();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->target.Exists());
  EXPECT_EQ(first->target.Size(), 256);
  EXPECT_EQ(first->map.size(), 256u * 256u);
  EXPECT_EQ(kept(), first);
  EXPECT_TRUE(first->target.Exists());
  {
    const ScopedPref smaller(Pref::shadowRes, 128);
    const std::shared_ptr<ShadowMaps> remade = kept();
    ASSERT_TRUE(remade);
    EXPECT_EQ(remade->target.Size(), 128);
    EXPECT_EQ(remade->map.size(), 128u * 128u);
  }
  RenderAndLook(*view, picture, [&](MeshBuffers& store) {
    GMCache::DropVBOs(store, -1);
    EXPECT_FALSE(store.shadowMaps);
  });
}

TEST(PerspectScreens, WithoutNonPowerOfTwoTexturesAFrameGoesIntoTheNextPowersOfTwo) {
  EXPECT_EQ(ScreenTextureSize(1920, 1080, false, 8192), (IPoint{2048, 2048}));
  EXPECT_EQ(ScreenTextureSize(10, 10, false, 8192), (IPoint{16, 16}));
  EXPECT_EQ(ScreenTextureSize(1920, 1080, true, 8192), (IPoint{1920, 1080}));
  EXPECT_EQ(ScreenTextureSize(5000, 1080, true, 4096), (IPoint{4096, 1080}));
  EXPECT_DOUBLE_EQ(1920.0 / 2048, 0.9375);
  EXPECT_DOUBLE_EQ(1080.0 / 2048, 0.52734375);
}

// A preview whose frames need more memory than can be had is refused before it starts, with the reason, and writes
// nothing; with the memory there, the same preview renders.
TEST_F(PerspectRenderTest, APreviewTooLargeForTheMemoryLeftIsRefusedBeforeItStarts) {
  constexpr int kSide = 4096;
  {
    const ImgPtr image = ImgBuffer::Create(kSide, kSide, kDepth8);
    const std::vector<uint8_t> row(kSide * 3, 0);
    for (int y = 0; y < kSide; ++y) image->PutRow8(0, y, kSide, row.data());
    ASSERT_TRUE(SaveImageFile(folder.File("big.0000.png"), *image));
  }
  ASSERT_TRUE(OpenShot(scene(), 0, folder.File("big.0000.png")));
  auto view = MakeView();
  PreviewOptions options;
  options.fileName = folder.File("preview.0000.png");
  // The depth of 36 samples: 20 bytes a pixel, 320 MiB in all.
  options.rgb = false, options.depth = true, options.antiAliasing = 7, options.openWhenDone = false;
  // The address space is held to what the process has now and a little more.
  const auto mappedBytes = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmSize:")) return size_t(std::strtoull(line.c_str() + 7, nullptr, 10)) * 1024;
    return size_t(0);
  };
  ASSERT_GT(mappedBytes(), 0u);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
  const rlimit held{mappedBytes() + (size_t(128) << 20), before.rlim_max};
  drive::ModalDismisser boxes;
  std::string error;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &held), 0);
  const bool rendered = RenderPreview(*view, 0, options, error);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
  EXPECT_FALSE(rendered);
  EXPECT_EQ(error, "Not enough memory for a preview movie of 4096 by 4096 pixels");
  EXPECT_FALSE(FileExists(folder.File("preview.0000.png")));
  EXPECT_EQ(boxes.Dismissed(), 0);

  options.antiAliasing = 0;
  ASSERT_TRUE(RenderPreview(*view, 0, options, error)) << error;
  EXPECT_TRUE(FileExists(folder.File("preview.0000.png")));
}

TEST_F(PerspectRenderTest, APreviewWithDepthWritesTheNearerSurfacesBrighter) {
  // Two black frames make the shot.
  constexpr int kWidth = 64, kHeight = 36;
  for (int frame = 0; frame < 2; ++frame) {
    const ImgPtr image = ImgBuffer::Create(kWidth, kHeight, kDepth8);
    std::vector<uint8_t> row(kWidth * 3, 0);
    for (int y = 0; y < kHeight; ++y) image->PutRow8(0, y, kWidth, row.data());
    char name[32];
    std::snprintf(name, sizeof name, "black.%04d.png", frame);
    ASSERT_TRUE(SaveImageFile(folder.File(name), *image));
  }
  ASSERT_TRUE(OpenShot(scene(), 0, folder.File("black.0000.png")));
  // A near card on the left half of the camera's view and a far one on the right.
  const double w = scene().GetObjWorldSize(0);
  const Transform camera = scene().GetObjTransformValue(0, 0);
  const auto card = [&](double left, double right, double depth) {
    std::vector<Vector> corners;
    for (const auto& [x, y] : {std::pair{left, -0.05 * w}, {right, -0.05 * w}, {right, 0.05 * w}, {left, 0.05 * w}})
      corners.push_back(TransformPoint({x, y, -depth}, camera));
    AddMesh(corners, {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  };
  card(-w, 0, 0.5 * w);
  card(0, w, 0.9 * w);
  // Clip planes close about the cards spread their depths over the bytes: 1/3 and 0.93 of the way to the far plane.
  scene().Begin();
  scene().Put(0.4 * w, SCENE, SCENE_PNEAR);
  scene().Put(w, SCENE, SCENE_PFAR);
  scene().Accept("Clip");
  auto view = MakeView();
  PreviewOptions options;
  options.fileName = folder.File("depth.0000.png");
  options.rgb = false, options.depth = true, options.antiAliasing = 0, options.openWhenDone = false;
  // What the last Save Sequence left in the writer choices it shares with the previews: meshes laid over its frames,
  // through a preset.
  LastWriterChoices(scene()).meshes = true, LastWriterChoices(scene()).presetName = "Half size";
  std::string error;
  ASSERT_TRUE(RenderPreview(*view, 0, options, error)) << error;
  // The preview keeps them for the next Save Sequence.
  EXPECT_TRUE(LastWriterChoices(scene()).meshes);
  EXPECT_EQ(LastWriterChoices(scene()).presetName, "Half size");
  const ImgPtr depth = ReadImageFile(folder.File("depth.0001.png"));
  ASSERT_TRUE(depth);
  ASSERT_EQ(depth->Width(), kWidth);
  std::vector<uint8_t> row(kWidth * 3);
  depth->GetRow8(0, kHeight / 2, kWidth, row.data());
  const int nearGrey = row[3 * (kWidth / 4)], farGrey = row[3 * (3 * kWidth / 4)];
  EXPECT_NEAR(nearGrey, 255 - 255 / 3.0, 2);
  EXPECT_NEAR(farGrey, 255 * (1 - (2.5 - 1 / 0.9) / 1.5), 2);
  // Where nothing is drawn the depth is the far plane's: black.
  depth->GetRow8(0, 0, kWidth, row.data());
  EXPECT_EQ(row[0], 0);
  // The render is counted in the usage record.
  view.reset();
  const std::string logs = LogsFolder();
  application.reset();
  const std::string usage = ReadWholeFile(logs + "/analytics.txt").value_or("");
  EXPECT_NE(usage.find("RenderPreview: "), std::string::npos);
  EXPECT_NE(usage.find("Extension: png\nCompression: "), std::string::npos);
  EXPECT_NE(usage.find("Width: 64\nHeight: 36\n"), std::string::npos);
  EXPECT_NE(usage.find("RGB: no\nDepth: yes\n"), std::string::npos);
  EXPECT_NE(usage.find("HasPreset: yes\n"), std::string::npos) << usage;
  EXPECT_NE(usage.find("Meshes: yes\n"), std::string::npos) << usage;
  Restart();
}

TEST_F(PerspectRenderTest, TheLinksOfTheTargetMeshShowAsDotsInALighterTint) {
  auto view = MakeView();
  const Transform& eye = view->Eye().worldFromEye;
  const Vector ahead = eye.t - eye.row[2] * view->worldSize, r = eye.row[0] * 20, u = eye.row[1] * 20;
  const int mesh = AddMesh({ahead - r - u, ahead + r - u, ahead + u}, {Face{kAllEdges, {0, 1, 2}}});
  scene().Begin();
  scene().Put(int(PackColor(0, 0, 254)), MESH, mesh, MESH_COLOR);
  // A link at the triangle's middle, and one that names a vertex the mesh doesn't have.
  scene().Append(TripleLink{0, 0, {0, 1, 2}, {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}}, MESH, mesh, MESH_TRILINK);
  scene().Append(VertexTrackerLink{0, 7, 0}, MESH, mesh, MESH_TRACKER_LINK);
  scene().Accept("Links");
  const Vector middle = (ahead * 3 - u) / 3;
  const MvPoint at = *view->ToWindow(middle);
  const auto colourAt = [&](const std::vector<uint8_t>& picture) {
    return At(picture, 160, int(std::lround(at.x)), 119 - int(std::lround(at.y)));
  };
  view->display.solid = false;
  EXPECT_EQ(colourAt(Picture(*view)), (std::array<int, 3>{0, 0, 0}));
  view->targetMeshId = scene().Get<Ruid>(MESH, mesh, MESH_RUID);
  const std::array<int, 3> tint = colourAt(Picture(*view));
  EXPECT_NEAR(tint[0], 127.5, 1);
  EXPECT_NEAR(tint[1], 127.5, 1);
  EXPECT_NEAR(tint[2], 254.5, 1);

  // The dot is a smooth round one, three pixels across while lines are thicker, and blended but in a stereo eye.
  class SmoothDots final : public ViewCanvas {
   public:
    SmoothDots() : ViewCanvas({160, 120}, 1) {}
    MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
    std::vector<std::pair<double, bool>> drawn;  // size, blended

   protected:
    void DrawBatch(Batch, std::span<const MvPoint>, std::span<const Color>) override {}
    void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
    void DrawString(IPoint, std::string_view, int) override {}
    bool DrawSmoothPoint(const MvPoint&, double size, const Color&) override {
      return drawn.emplace_back(size, Blending()), true;
    }
  };
  for (const int eyePass : {0, 1}) {
    const ScopedPref thicker(Pref::thicker, 2);
    view->eyePass = eyePass;
    SmoothDots canvas;
    view->DrawScene(canvas, view->Frame());
    canvas.Flush();
    EXPECT_EQ(canvas.drawn, (std::vector<std::pair<double, bool>>{{3, eyePass == 0}})) << eyePass;
    EXPECT_TRUE(canvas.Blending());
  }
  view->eyePass = 0;
}

TEST_F(PerspectRenderTest, TheFrameLabelIsBurntIntoTheLowerRightCornerWhenTheSceneAsks) {
  auto view = MakeView(320, 240);
  view->display.infiniteGrid = false;
  const auto darkened = [&](const std::vector<uint8_t>& plain, const std::vector<uint8_t>& labelled, int from = 0) {
    int count = 0;
    for (int y = from; y < 120; ++y)
      for (int x = 160; x < 320; ++x) count += At(plain, 320, x, y) != At(labelled, 320, x, y);
    return count;
  };
  const std::vector<uint8_t> plain = Picture(*view);
  scene().burnin_when = BURNIN_PREVIEW;
  EXPECT_EQ(darkened(plain, Picture(*view)), 0);
  scene().burnin_when = BURNIN_PERSPECTIVE;
  // The label's plate and digits, in the lower right quarter (rows counted from the bottom). On screen the cells are
  // half size, 11 x 16: the label spans rows 16 to 32 from the bottom, and nothing changes from row 40 up, where
  // full-size cells would reach (rows 32 to 64).
  const std::vector<uint8_t> labelled = Picture(*view);
  EXPECT_GT(darkened(plain, labelled), 150);
  EXPECT_EQ(darkened(plain, labelled, 40), 0);
}

TEST_F(PerspectRenderTest, AnInfiniteGridLabelsItsSpacingInTheCornerEvenWhenTheGridIsHidden) {
  auto view = MakeView(320, 240);
  view->display.horizon = false;
  const auto changedInCorner = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool corner) {
    int count = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x)
        if ((x >= 280 && y < 30) == corner) count += At(a, 320, x, y) != At(b, 320, x, y);
    return count;
  };
  view->display.infiniteGrid = false;
  const std::vector<uint8_t> plain = Picture(*view);
  // Without the grid its spacing counts as 1, and "1" stands in the lower right corner (rows from the bottom).
  view->display.infiniteGrid = true;
  const std::vector<uint8_t> labelled = Picture(*view);
  EXPECT_GT(changedInCorner(plain, labelled, true), 5);
  EXPECT_EQ(changedInCorner(plain, labelled, false), 0);
}

}  // namespace

TEST_F(PerspectRenderTest, OccludedWireframesHideTheWiresBehindANearerMesh) {
  const auto square = [&](double half, double z) {
    AddMesh({{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}},
            {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  };
  square(40, 50);  // nearer, covering the other
  square(20, 0);
  auto view = MakeView(200, 150);
  view->display.solid = false;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  const auto lit = [&](const std::vector<uint8_t>& picture, const Vector& world) {
    const MvPoint p = *view->ToWindow(world);
    const int x = int(std::lround(p.x)), y = 149 - int(std::lround(p.y));
    // The brightest of the pixel and its neighbours, so that a wire a pixel off still counts.
    int most = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const std::array<int, 3> c = At(picture, 200, x + dx, y + dy);
        most = std::max({most, c[0], c[1], c[2]});
      }
    return most;
  };
  const Vector farEdge{20, 5, 0}, nearEdge{40, 5, 50};
  const std::vector<uint8_t> seeThrough = Picture(*view);
  EXPECT_GT(lit(seeThrough, farEdge), 40);
  view->display.occludedWireframes = true;
  const std::vector<uint8_t> occluded = Picture(*view);
  EXPECT_LT(lit(occluded, farEdge), 10);
  EXPECT_GT(lit(occluded, nearEdge), 40);
}

TEST_F(PerspectRenderTest, MeshesAreDrawnOpaqueFirstThenSeeThroughEachFarthestFirst) {
  const auto square = [&](double x, double z) {
    return AddMesh({{x - 1, -1, z}, {x + 1, -1, z}, {x + 1, 1, z}, {x - 1, 1, z}},
                   {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  };
  // Seen from z = 150: distances about 100, 150 and 50, and 130 for the see-through one.
  const int middle = square(0, 50), far = square(0, 0), near = square(0, 100), glass = square(0, 20);
  scene().Begin();
  scene().Put(0.5, MESH, glass, MESH_OPACITY);
  scene().Accept("Glass");
  auto view = MakeView();
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  EXPECT_EQ(PerspectMeshOrder(*view, 0), (std::vector<int>{far, middle, near, glass}));
  // Hidden meshes are left out.
  scene().Begin();
  scene().Put(0, MESH, middle, MESH_SHOW);
  scene().Accept("Hide");
  EXPECT_EQ(PerspectMeshOrder(*view, 0), (std::vector<int>{far, near, glass}));
  // Any shown value but 2, which follows the locked object, draws the mesh here.
  scene().Begin();
  scene().Put(3, MESH, middle, MESH_SHOW);
  scene().Accept("Shown another way");
  EXPECT_EQ(PerspectMeshOrder(*view, 0), (std::vector<int>{far, middle, near, glass}));
  // While the GeoH panel is open, a mesh whose host has a GeoH child without meshes of its own is opaque.
  scene().Begin();
  const int host = scene().NewGeoHObject(0, 0);
  scene().NewGeoHObject(0, 0, host);
  scene().Put(host, MESH, glass, MESH_PARENT);
  scene().Accept("GeoH host");
  EXPECT_EQ(PerspectMeshOrder(*view, 0), (std::vector<int>{far, middle, near, glass}));
  const HWND panel = OpenPanel(PANEL_GEOH);
  ASSERT_TRUE(panel);
  EXPECT_EQ(PerspectMeshOrder(*view, 0), (std::vector<int>{far, glass, middle, near}));
}

TEST_F(PerspectRenderTest, TheEditedMeshKeepsItsSelectedVerticesOnFacesTurnedAway) {
  // One triangle turned away from an eye on +Z, its back faces hidden; its first vertex is selected.
  const int mesh = AddMesh({{-30, -20, 0}, {0, 25, 0}, {30, -20, 0}}, {Face{kAllEdges, {0, 1, 2}}});
  scene().Begin();
  scene().Put(0, MESH, mesh, MESH_BACKF);
  PutMeshList(scene(), mesh, MESH_VTXFLG, std::vector<int>{1, 0, 0});
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().Accept("Edit");
  auto view = MakeView(200, 150);
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  const std::vector<uint8_t> picture = Picture(*view);
  const auto brightness = [&](const Vector& world) {
    const MvPoint p = *view->ToWindow(world);
    const std::array<int, 3> c = At(picture, 200, int(std::lround(p.x)), 149 - int(std::lround(p.y)));
    return c[0] + c[1] + c[2];
  };
  EXPECT_GT(brightness({-30, -20, 0}), 60);
  EXPECT_LT(brightness({0, 25, 0}), 10);
}

TEST_F(PerspectRenderTest, AHalfOpaqueSolidMeshBlendsOverTheBackground) {
  const int mesh = AddMesh({{-30, -30, 0}, {30, -30, 0}, {30, 30, 0}, {-30, 30, 0}},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  auto view = MakeView(200, 150);
  view->display.solid = true;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  // A point of the face away from its middle, where handles may stand.
  const auto brightness = [&]() {
    const MvPoint p = *view->ToWindow({12, 7, 0});
    const std::array<int, 3> c = At(Picture(*view), 200, int(std::lround(p.x)), 149 - int(std::lround(p.y)));
    return c[0] + c[1] + c[2];
  };
  const int full = brightness();
  ASSERT_GT(full, 60);
  scene().Begin();
  scene().Put(0.5, MESH, mesh, MESH_OPACITY);
  scene().Accept("Half");
  // Over the black background half the colour comes through.
  EXPECT_NEAR(brightness(), full / 2.0, 6);
}

// A see-through mesh writes no depth, unless it shows its own picture, which blends and still writes depth.
TEST_F(PerspectRenderTest, ASeeThroughMeshWritesDepthOnlyWhenItShowsItsOwnPicture) {
  scene().Begin();
  const int mesh = NewMesh(scene());
  MeshGeometry geometry;
  geometry.vertices = {{-30, -30, 0}, {30, -30, 0}, {30, 30, 0}, {-30, 30, 0}};
  geometry.texCos = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  geometry.faces = {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}};
  SetMeshGeometry(scene(), mesh, geometry);
  scene().Put(1, MESH, mesh, MESH_SHOW);
  scene().Put(1, MESH, mesh, MESH_BACKF);
  scene().Put(0.3, MESH, mesh, MESH_OPACITY);
  scene().Accept("See-through card");
  auto view = MakeView(200, 150);
  view->display.solid = true;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  const auto depthAt = [&](const Vector& world) {
    std::vector<float> depth;
    Picture(*view, &depth);
    const MvPoint p = *view->ToWindow(world);
    return depth.at(size_t(149 - int(std::lround(p.y))) * 200 + size_t(std::lround(p.x)));
  };
  EXPECT_EQ(depthAt({12, 7, 0}), 1.0f);
  scene().Begin();
  scene().Put(2, MESH, mesh, MESH_TXTR_XRES);
  scene().Put(1, MESH, mesh, MESH_TXTR_YRES);
  scene().PutArray(DT_TEXTURE, std::vector<float>{1, 0, 0, 1, 0, 0, 1, 1}, MESH, mesh, MESH_TXTR_DATA);
  scene().Accept("Own picture");
  EXPECT_LT(depthAt({12, 7, 0}), 1.0f);
}

// A solid mesh with vertex colours shows them on its faces, not its own colour (nor the texture of the textured mesh of
// its number that the test before drew).
TEST_F(PerspectRenderTest, ASolidMeshShowsItsVertexColoursOnItsFaces) {
  const int mesh = AddMesh({{-30, -30, 0}, {30, -30, 0}, {30, 30, 0}, {-30, 30, 0}},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  scene().Begin();
  scene().Put(int(PackColor(255, 0, 0)), MESH, mesh, MESH_COLOR);
  scene().PutList(std::vector<int>(4, int(PackColor(0, 255, 0))), MESH, mesh, MESH_VTXCOLOR);
  scene().Accept("Green vertices");
  auto view = MakeView(200, 150);
  view->display.solid = true;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  const MvPoint p = *view->ToWindow({12, 7, 0});
  const std::array<int, 3> c = At(Picture(*view), 200, int(std::lround(p.x)), 149 - int(std::lround(p.y)));
  EXPECT_GT(c[1], 40);
  EXPECT_LT(c[0], c[1] / 4);
}

// A see-through solid's outline blends as its faces do and writes no depth.
TEST_F(PerspectRenderTest, ASeeThroughSolidsOutlineBlendsAndWritesNoDepth) {
  const int mesh = AddMesh({{-30, -30, 0}, {30, -30, 0}, {30, 30, 0}, {-30, 30, 0}},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  scene().Begin();
  scene().Put(0.3, MESH, mesh, MESH_OPACITY);
  scene().Accept("See-through");
  auto view = MakeView(200, 150);
  view->display.solid = true;
  view->display.outlineSolid = true;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  std::vector<float> depth;
  const std::vector<uint8_t> picture = Picture(*view, &depth);
  // Along the left edge of the square.
  int drawn = 0;
  for (double y = -20; y <= 20; y += 5) {
    const MvPoint p = *view->ToWindow({-30, y, 0});
    const int x = int(std::lround(p.x)), row = 149 - int(std::lround(p.y));
    const std::array<int, 3> c = At(picture, 200, x, row);
    if (c[0] + c[1] + c[2] == 0) continue;
    ++drawn;
    EXPECT_EQ(depth.at(size_t(row) * 200 + size_t(x)), 1.0f) << y;
  }
  EXPECT_GT(drawn, 0);
}

// A see-through edited mesh is white under its hidden selection, else its own colour.
TEST_F(PerspectRenderTest, ASeeThroughEditedMeshIsWhiteWhileTheSelectionIsHidden) {
  const int mesh = AddMesh({{-30, -30, 0}, {30, -30, 0}, {30, 30, 0}, {-30, 30, 0}},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  scene().Begin();
  scene().Put(int(PackColor(255, 0, 0)), MESH, mesh, MESH_COLOR);
  scene().Put(0.5, MESH, mesh, MESH_OPACITY);
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().Accept("Edit");
  auto view = MakeView(200, 150);
  view->display.solid = true;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  const auto colour = [&] {
    const MvPoint p = *view->ToWindow({12, 7, 0});
    return At(Picture(*view), 200, int(std::lround(p.x)), 149 - int(std::lround(p.y)));
  };
  const std::array<int, 3> own = colour();
  EXPECT_GT(own[0], 40);
  EXPECT_LT(own[1], 10);
  UiState(scene()).view_flags |= VIEW_HIDE_MESH_SELECTION;
  const std::array<int, 3> white = colour();
  EXPECT_GT(white[1], 40);
  EXPECT_NEAR(white[1], white[0], 4);
}

// The edited mesh's vertices are round dots: a big dot covers its middle but not the corners of its square.
TEST_F(PerspectRenderTest, TheEditedMeshsVerticesAreRoundDots) {
  const int mesh = AddMesh({{-30, -20, 0}, {0, 25, 0}, {30, -20, 0}}, {Face{kAllEdges, {0, 1, 2}}});
  scene().Begin();
  scene().Put(mesh, SCENE, SCENE_MEDIT);
  scene().Put(1, MESH, mesh, MESH_SHOW_VERTICES);
  scene().Put(16.0, SCENE, SCENE_BIGVTXSIZ);
  scene().Accept("Edit");
  auto view = MakeView(200, 150);
  view->display.solid = false;
  view->display.handles = ManipulatorMode::None;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  const std::vector<uint8_t> picture = Picture(*view);
  const MvPoint corner = *view->ToWindow({-30, -20, 0});
  const auto brightness = [&](double dx, double dy) {
    const std::array<int, 3> c =
        At(picture, 200, int(std::lround(corner.x + dx)), 149 - int(std::lround(corner.y + dy)));
    return c[0] + c[1] + c[2];
  };
  EXPECT_GT(brightness(-4, 0), 60);
  EXPECT_LT(brightness(-7, 7), 30);  // away from the edges, inside the square but outside the circle
}

// Lit wires of a mesh without normals are lit face by face: seen from behind, a face is dark unless two-sided
// lighting lights it from its other side.
TEST_F(PerspectRenderTest, LitWiresOfAFaceSeenFromBehindTakeTheTwoSidedLight) {
  AddMesh({{-30, -30, 0}, {-30, 30, 0}, {30, 30, 0}}, {Face{kAllEdges, {0, 1, 2}}});  // facing -Z
  auto view = MakeView(200, 150);
  view->display.solid = false;
  view->display.litWireframes = true;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  const auto wire = [&] {
    const std::vector<uint8_t> picture = Picture(*view);
    const MvPoint p = *view->ToWindow({0, 30, 0});  // on the top edge
    int most = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      const std::array<int, 3> c = At(picture, 200, int(std::lround(p.x)), 149 - int(std::lround(p.y)) + dy);
      most = std::max({most, c[0], c[1], c[2]});
    }
    return most;
  };
  int oneSided, twoSided;
  {
    const ScopedPref off(Pref::enableTwoSided, 0);
    oneSided = wire();
  }
  {
    const ScopedPref on(Pref::enableTwoSided, 1);
    twoSided = wire();
  }
  EXPECT_GT(twoSided, oneSided + 30);
}

TEST_F(PerspectRenderTest, ASolidFaceSeenFromBehindTakesTheTwoSidedLight) {
  AddMesh({{-30, -30, 0}, {-30, 30, 0}, {30, 30, 0}}, {Face{kAllEdges, {0, 1, 2}}});  // facing -Z
  auto view = MakeView(200, 150);
  view->display.solid = true;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  const auto inside = [&] {
    const std::vector<uint8_t> picture = Picture(*view);
    const MvPoint p = *view->ToWindow({-15, 15, 0});
    const std::array<int, 3> c = At(picture, 200, int(std::lround(p.x)), 149 - int(std::lround(p.y)));
    return std::max({c[0], c[1], c[2]});
  };
  int oneSided, twoSided;
  {
    const ScopedPref off(Pref::enableTwoSided, 0);
    oneSided = inside();
  }
  {
    const ScopedPref on(Pref::enableTwoSided, 1);
    twoSided = inside();
  }
  EXPECT_GT(twoSided, oneSided + 30) << oneSided;
}

// A solid's faces, the edited mesh's among them, lie in the depth buffer at their own depth, worked out here along
// the ray through a pixel's centre to a steep face, where one pixel's step in depth is large enough to tell a
// pushed-back face from a true one.
TEST_F(PerspectRenderTest, ASolidsFacesWriteTheirOwnDepth) {
  // The plane z = k y, 70 degrees from facing the eye on +Z.
  const double k = std::tan(70 * M_PI / 180);
  const int mesh = AddMesh({{-30, -8, -8 * k}, {30, -8, -8 * k}, {30, 8, 8 * k}, {-30, 8, 8 * k}},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  const int width = 200, height = 150;
  auto view = MakeView(width, height);
  view->display.solid = true;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  const PerspEye& eye = view->Eye();
  const double n = eye.DepthNear(), f = eye.DepthFar(), focal = 1 / std::tan(eye.fieldOfView / 2);
  const double aspect = double(width) / height * eye.pixelAspect;
  // The ray from (0, 0, 150) through the centre of a pixel of row y (from the bottom) runs along (dx, dy, -1) and
  // meets the plane at distance t = 150 / (1 + k dy), whatever dx; OpenGL's window depth of a point that far ahead.
  const auto expected = [&](int y) {
    const double dy = ((y + 0.5) * 2 / height - 1) / (focal * aspect);
    const double t = 150 / (1 + k * dy);
    return ((f + n) / (f - n) - 2 * f * n / ((f - n) * t) + 1) / 2;
  };
  enum Pass { kSolid, kOccludedWires, kEdited };
  for (const Pass drawn : {kSolid, kOccludedWires, kEdited}) {
    SCOPED_TRACE(drawn == kSolid           ? "solid pass"
                 : drawn == kOccludedWires ? "depth-only pass under occluded wires"
                                           : "the edited mesh");
    view->display.solid = drawn != kOccludedWires;
    view->display.occludedWireframes = drawn == kOccludedWires;
    if (drawn == kEdited) {
      scene().Begin();
      scene().Put(mesh, SCENE, SCENE_MEDIT);
      scene().Accept("Edit");
    }
    std::vector<float> depth;
    Picture(*view, &depth);
    ASSERT_EQ(depth.size(), size_t(width * height));
    for (const int y : {height / 2 - 6, height / 2, height / 2 + 6}) {
      const int x = width / 2 + 10;
      const double step = std::abs(expected(y + 1) - expected(y));
      ASSERT_GT(step, 1e-6);
      EXPECT_NEAR(depth[size_t(y * width + x)], expected(y), step / 4) << "row " << y;
    }
  }
}

// Of two meshes' coplanar faces the one drawn first stays in the picture: a later face passes only in front.
TEST_F(PerspectRenderTest, OfTwoCoplanarSolidsTheFirstDrawnStays) {
  const std::vector<Vector> corners{{-30, -30, 0}, {30, -30, 0}, {30, 30, 0}, {-30, 30, 0}};
  const std::vector<Face> faces{Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}};
  const int red = AddShownMesh(scene(), corners, faces, true, 0x0000FF);
  const int green = AddShownMesh(scene(), corners, faces, true, 0x00FF00);
  auto view = MakeView(200, 150);
  view->display.solid = true;
  view->display.outlineSolid = true;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  const std::vector<int> order = PerspectMeshOrder(*view, 0);
  ASSERT_EQ(order.size(), 2u);
  const auto shown = [&] {
    const MvPoint p = *view->ToWindow({12, 7, 0});
    return At(Picture(*view), 200, int(std::lround(p.x)), 149 - int(std::lround(p.y)));
  };
  const auto alone = [&](int mesh) {
    scene().Begin();
    scene().Put(0, MESH, mesh == red ? green : red, MESH_SHOW);
    scene().Accept("Alone");
    const std::array<int, 3> c = shown();
    scene().Begin();
    scene().Put(1, MESH, mesh == red ? green : red, MESH_SHOW);
    scene().Accept("Both");
    return c;
  };
  const std::array<int, 3> first = alone(order[0]), second = alone(order[1]);
  ASSERT_NE(first, second);
  EXPECT_EQ(shown(), first);
}

// In an orthographic view a one-sided flat-shaded solid shows the faces that its facing test turns to the eye's
// position, as its outline does: a face whose normal leans to the eye's axis but away from the eye is left out.
TEST_F(PerspectRenderTest, AnOrthographicOneSidedSolidShowsOnlyTheFacesTurnedToTheEye) {
  // Two triangles about x = 150 seen from (0, 0, 150): normals (2, 0, 1) and (-2, 0, 1). From the eye to the first's
  // middle is (150, y, -150), which makes 2 x 150 - 150 > 0 with its normal: turned away; the second, turned to it.
  const auto triangle = [](const Vector& middle, const Vector& across, std::vector<Vector>& vertices) {
    const Vector up{0, 50, 0};
    const Vector v0 = middle - (across + up) / 3;
    vertices.insert(vertices.end(), {v0, v0 + across, v0 + up});
  };
  std::vector<Vector> vertices;
  triangle({150, -60, 0}, Vector{1, 0, -2} * 25, vertices);  // (1, 0, -2) x (0, 1, 0) = (2, 0, 1)
  triangle({150, 60, 0}, Vector{1, 0, 2} * 25, vertices);    // (1, 0, 2) x (0, 1, 0) = (-2, 0, 1)
  AddShownMesh(scene(), vertices, {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {3, 4, 5}}}, false);
  auto view = MakeView(200, 150);
  view->display.solid = true;
  view->display.orthographic = true;
  view->orthoWidth = 400;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  const std::vector<uint8_t> picture = Picture(*view);
  const auto brightness = [&](const Vector& world) {
    const MvPoint p = *view->ToWindow(world);
    const std::array<int, 3> c = At(picture, 200, int(std::lround(p.x)), 149 - int(std::lround(p.y)));
    return c[0] + c[1] + c[2];
  };
  EXPECT_EQ(brightness({150, -60, 0}), 0);
  EXPECT_GT(brightness({150, 60, 0}), 30);
}

TEST(PerspectMeshBuffers, EachBlockStartsOnA64ByteBoundaryAndAbsentBlocksTakeNoSpace) {
  struct Case {
    int64_t vertices;
    bool doubles, normals, texCos, colors;
    int64_t nrm, tex, clr, size;
  };
  // Positions are 12 bytes a vertex, or 24 in double precision; normals 12, texture coordinates 8, colours 4.
  const Case cases[] = {
      {3, false, true, true, true, 64, 128, 192, 256},     // 36 bytes a block, each on its own line
      {100, false, false, false, true, 0, 0, 1216, 1664},  // 1200 -> 1216; 1216 + 400 = 1616 -> 1664
      {4, false, false, false, false, 0, 0, 0, 64},       {0, false, true, false, false, 0, 0, 0, 0},
      {3, true, true, false, true, 128, 0, 192, 256},  // 72 bytes of positions -> 128
  };
  for (const Case& c : cases) {
    const GMCacheVBO layout = LayOutMeshBuffer(c.vertices, c.doubles, c.normals, c.texCos, c.colors);
    EXPECT_EQ(layout.nrmOffset, c.nrm) << c.vertices;
    EXPECT_EQ(layout.texOffset, c.tex) << c.vertices;
    EXPECT_EQ(layout.clrOffset, c.clr) << c.vertices;
    EXPECT_EQ(layout.size, c.size) << c.vertices;
  }
}

TEST_F(PerspectRenderTest, WithVertexBuffersAMeshIsSentOnceAndDrawsAsFromMemory) {
  const int mesh = AddMesh({{-15, -30, 0}, {15, -30, 0}, {15, 30, 0}, {-15, 30, 0}},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  scene().Begin();
  scene().Put(Vector(2, 1, 1), MESH, mesh, MESH_SCALE);
  scene().PutList(std::vector<Vector>(4, Vector(0, 0, 1)), MESH, mesh, MESH_NORMAL);
  scene().Accept("Normals");
  auto view = MakeView(200, 150);
  view->display.solid = true;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  view->SetupView(0);
  struct Seen {
    GMCacheVBO record;
    std::vector<float> positions;
    bool present = false;
  };
  // Renders the view and reads back what its context holds for the mesh.
  const auto render = [&](std::vector<uint8_t>& picture) {
    Seen seen;
    RenderAndLook(*view, picture, [&](MeshBuffers& store) {
      if (size_t(mesh) >= store.meshVBOs.size() || !store.meshVBOs[mesh]) return;
      seen.present = true;
      seen.record = *store.meshVBOs[mesh];
      seen.positions.resize(12);
      glBindBuffer(GL_ARRAY_BUFFER, seen.record.buffer);
      glGetBufferSubData(GL_ARRAY_BUFFER, 0, 48, seen.positions.data());
      glBindBuffer(GL_ARRAY_BUFFER, 0);
    });
    return seen;
  };
  std::vector<uint8_t> fromMemory, buffered, again;
  {
    const ScopedPref off(Pref::enableVBO, 0);
    EXPECT_FALSE(render(fromMemory).present);
  }
  const ScopedPref on(Pref::enableVBO, 1);
  const Seen first = render(buffered);
  ASSERT_TRUE(first.present);
  EXPECT_NE(first.record.buffer, 0u);
  // Four vertices: 48 bytes of positions, then the stored normals from byte 64; no texture coordinates or colours.
  EXPECT_EQ(first.record.nrmOffset, 64);
  EXPECT_EQ(first.record.texOffset, 0);
  EXPECT_EQ(first.record.clrOffset, 0);
  EXPECT_EQ(first.record.size, 128);
  // The positions carry the mesh's scale.
  EXPECT_EQ(first.positions, (std::vector<float>{-30, -30, 0, 30, -30, 0, 30, 30, 0, -30, 30, 0}));
  EXPECT_EQ(buffered, fromMemory);
  const MvPoint middle = *view->ToWindow({0, 0, 0});
  const std::array<int, 3> c = At(buffered, 200, int(std::lround(middle.x)), 149 - int(std::lround(middle.y)));
  EXPECT_GT(c[0] + c[1] + c[2], 60);
  // The same mesh on the next frame is not sent again.
  const Seen second = render(again);
  EXPECT_EQ(second.record.stamp, first.record.stamp);
  EXPECT_EQ(second.record.buffer, first.record.buffer);
  // City-sized models are held and sent in double precision: 96 bytes of positions, normals from byte 128.
  {
    const ScopedPref doubles(Pref::citymodels, 1);
    GMCache::DropMesh(scene(), mesh);
    std::vector<uint8_t> city;
    const Seen precise = render(city);
    ASSERT_TRUE(precise.present);
    EXPECT_EQ(precise.record.nrmOffset, 128);
    EXPECT_EQ(precise.record.size, 192);
    std::array<double, 6> firstTwo;
    std::memcpy(firstTwo.data(), precise.positions.data(), sizeof firstTwo);
    EXPECT_EQ(firstTwo, (std::array<double, 6>{-30, -30, 0, 30, -30, 0}));
    EXPECT_EQ(city, fromMemory);
    const ScopedPref off(Pref::enableVBO, 0);
    EXPECT_FALSE(render(city).present);
    EXPECT_EQ(city, fromMemory);
    GMCache::DropMesh(scene(), mesh);
  }
  // A moved vertex makes a new cache entry, and with it a new buffer.
  scene().Begin();
  scene().Put(Vector(-20, -30, 0), MESH, mesh, MESH_VTX, 0);
  scene().Accept("Move");
  GMCache::DropMesh(scene(), mesh);
  const Seen moved = render(again);
  ASSERT_TRUE(moved.present);
  EXPECT_NE(moved.record.stamp, first.record.stamp);
  EXPECT_EQ(moved.positions[0], -40);
  {
    const ScopedPref off(Pref::enableVBO, 0);
    EXPECT_FALSE(render(again).present);
  }
}

TEST(PerspectMeshTextures, AKeptTextureServesOnlyItsSelectionItsFrameAndTheSceneItWasMadeFrom) {
  MeshTexture fixed;
  fixed.selected = 1, fixed.frame = -1, fixed.sceneSerial = 7;
  MeshTexture drawn = fixed;
  drawn.frame = 4;
  MeshTexture projected = drawn;
  projected.projector = 4;
  struct Case {
    const MeshTexture& record;
    int selected, frame;
    int64_t serial;
    bool showAlpha, reused;
  };
  const Case cases[] = {
      {fixed, 1, 0, 7, false, true},  {fixed, 1, 99, 7, false, true}, {fixed, 0, 0, 7, false, false},
      {fixed, 1, 0, 8, false, false}, {fixed, 1, 0, 7, true, false},  {fixed, 1, 0, -1, false, false},
      {drawn, 1, 4, 7, false, true},  {drawn, 1, 5, 7, false, false}, {projected, 1, 4, 7, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.record.ReusableFor(c.selected, c.frame, c.serial, c.showAlpha), c.reused)
        << c.record.frame << " " << c.record.projector << " at " << c.selected << " " << c.frame << " " << c.serial;
  // A record made while a transaction held its edits back is never taken again.
  MeshTexture held = fixed;
  held.sceneSerial = -1;
  EXPECT_FALSE(held.ReusableFor(1, 0, -1, false));
}

TEST_F(PerspectRenderTest, TheViewKeepsAMeshsFootageTextureAsItsFrameCodeSaysAndMakesItAgainAfterAnEdit) {
  for (int frame = 0; frame < 3; ++frame) {
    const ImgPtr image = ImgBuffer::Create(32, 18, kDepth8);
    std::vector<uint8_t> row(32 * 3, uint8_t(60 * frame));
    for (int y = 0; y < 18; ++y) image->PutRow8(0, y, 32, row.data());
    char name[32];
    std::snprintf(name, sizeof name, "grey.%04d.png", frame);
    ASSERT_TRUE(SaveImageFile(folder.File(name), *image));
  }
  ASSERT_TRUE(OpenShot(scene(), 0, folder.File("grey.0000.png")));
  const int mesh = AddMesh({{-30, -30, 0}, {30, -30, 0}, {30, 30, 0}, {-30, 30, 0}},
                           {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  const auto code = [&](int k) {
    scene().Begin();
    PutMeshList(scene(), mesh, MESH_TEXC, std::vector<MvPoint>{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    ComputeTexCoBounds(scene(), mesh);
    scene().Put(0, MESH, mesh, MESH_TXOBJ);
    scene().Put(k, MESH, mesh, MESH_TXFRM);
    scene().Accept("Footage");
  };
  code(0);
  auto view = MakeView(200, 150);
  view->display.solid = true;
  view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 150});
  // What the view's context keeps for the mesh after drawing the frame: null when nothing.
  const auto kept = [&](int frame) {
    view->frozenFrame = frame;
    view->SetupView(frame);
    std::optional<MeshTexture> record;
    std::vector<uint8_t> picture;
    RenderAndLook(*view, picture, [&](MeshBuffers& store) {
      if (size_t(mesh) < store.meshTextures.size() && store.meshTextures[mesh]) {
        record = *store.meshTextures[mesh];
        EXPECT_TRUE(glIsTexture(record->name));
      }
    });
    return record;
  };
  // A fixed frame serves every frame: the same texture, untouched.
  const std::optional<MeshTexture> first = kept(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->frame, -1);
  EXPECT_EQ(first->projector, -1);
  EXPECT_EQ(first->blend, 0);
  EXPECT_TRUE(first->HasImage());
  const std::optional<MeshTexture> later = kept(2);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->name, first->name);
  // The drawn frame's footage is tied to the frame; a new code is a new texture at once.
  code(-2);
  EXPECT_EQ(kept(1)->frame, 1);
  EXPECT_EQ(kept(2)->frame, 2);
  // Keyed by the shot's alpha it is blended; projected from the camera it carries its frame as the projector.
  code(-4);
  EXPECT_EQ(kept(1)->blend, 1);
  code(-1);
  const std::optional<MeshTexture> projected = kept(1);
  ASSERT_TRUE(projected);
  EXPECT_EQ(projected->projector, 1);
  EXPECT_EQ(projected->frame, 1);
  // Its q plane is row 3 of the projection: the depth in front of the camera, which here looks along -Z from z = 0.
  const Transform camera = scene().GetObjTransformValue(0, 1);
  const Vector ahead = TransformPoint({0, 0, -40}, camera);
  const auto& p = projected->projection;
  EXPECT_NEAR(p[3] * ahead.x + p[7] * ahead.y + p[11] * ahead.z + p[15], 40, 1e-3);
}

// With several meshes selected the view has handles for every selected mesh it shows; one shown only with its own
// object is left out of a view locked to another, unless it is the mesh the view's own handles stand on.
TEST_F(PerspectRenderTest, EverySelectedMeshThisViewShowsHasHandles) {
  const auto square = [&](double x) {
    return AddMesh({{x - 1, -1, 0}, {x + 1, -1, 0}, {x + 1, 1, 0}, {x - 1, 1, 0}},
                   {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  };
  const int a = square(-10), b = square(0), c = square(10), hidden = square(20);
  scene().Begin();
  const int object = scene().NewObject();
  scene().Put(object, MESH, b, MESH_PARENT);
  scene().Put(2, MESH, b, MESH_SHOW);
  scene().Put(0, MESH, hidden, MESH_SHOW);
  for (const int mesh : {a, b, c, hidden}) SelectMesh(Db(scene()), mesh, true);
  scene().Accept("Select");
  auto view = MakeView();
  EXPECT_EQ(view->HandleMeshes(), (std::vector<int>{a, b, c}));
  view->LockView(0);
  EXPECT_EQ(view->HandleMeshes(), (std::vector<int>{a, c}));
  view->LockView(object);
  EXPECT_EQ(view->HandleMeshes(), (std::vector<int>{a, b, c}));
  view->LockView(0);
  scene().Begin();
  SelectMesh(Db(scene()), c, false);
  scene().Accept("Deselect");
  EXPECT_EQ(view->HandleMeshes(), (std::vector<int>{a, b}));
  view->display.handles = ManipulatorMode::None;
  EXPECT_TRUE(view->HandleMeshes().empty());
}

// A mesh shown only in the views of its own object keeps its handles in a view locked to another: any shown mesh
// counts, the last selected one winning.
TEST_F(PerspectRenderTest, TheHandlesTakeASelectedMeshShownOnlyWithItsOwnObject) {
  const auto square = [&](double x) {
    return AddMesh({{x - 1, -1, 0}, {x + 1, -1, 0}, {x + 1, 1, 0}, {x - 1, 1, 0}},
                   {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  };
  const int a = square(-10), c = square(10);
  scene().Begin();
  const int object = scene().NewObject();
  scene().Put(object, MESH, c, MESH_PARENT);
  scene().Put(2, MESH, c, MESH_SHOW);
  SelectMesh(Db(scene()), a, true);
  SelectMesh(Db(scene()), c, true);
  scene().Accept("Select");
  auto view = MakeView();
  EXPECT_EQ(view->HandlesThing()->MeshIndex(), c);  // a free view draws it
  view->LockView(0);
  ASSERT_EQ(view->lockedObject, 0);
  EXPECT_EQ(view->HandlesThing()->MeshIndex(), c);
  // With only that mesh selected, the handles are still its own.
  scene().Begin();
  SelectMesh(Db(scene()), a, false);
  scene().Accept("Deselect");
  EXPECT_EQ(view->HandlesThing()->MeshIndex(), c);
  view->LockView(object);
  ASSERT_EQ(view->lockedObject, object);
  EXPECT_EQ(view->HandlesThing()->MeshIndex(), c);
}

TEST_F(PerspectRenderTest, TheHandlesStandForTheLastSelectedMeshThatIsShown) {
  const auto square = [&](double x) {
    return AddMesh({{x - 1, -1, 0}, {x + 1, -1, 0}, {x + 1, 1, 0}, {x - 1, 1, 0}},
                   {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}});
  };
  const int a = square(-10), b = square(0), c = square(10);
  auto view = MakeView();
  const auto handles = [&](ThingPtr before = nullptr) {
    ThingPtr out = std::move(before);
    std::vector<uint8_t> picture;
    PaintOffscreen(
        {160, 120}, {0, 0, 0, 1}, [&](ViewCanvas& canvas) { view->DrawMeshes(canvas, *view->MakeMap(), 0, out); },
        picture);
    return out ? out->Kind() == THING_MESH ? out->MeshIndex() : -100 - out->Kind() : -1;
  };
  // Nothing selected: no handles.
  EXPECT_EQ(handles(), -1);
  scene().Begin();
  SelectMesh(Db(scene()), a, true);
  SelectMesh(Db(scene()), c, true);
  scene().Accept("Select");
  EXPECT_EQ(handles(), c);
  EXPECT_EQ(view->HandlesThing()->MeshIndex(), c);
  scene().Begin();
  scene().Put(0, MESH, c, MESH_SHOW);
  scene().Accept("Hide");
  EXPECT_EQ(handles(), a);
  // With none of the selected meshes shown, what the handles stood for stays.
  scene().Begin();
  scene().Put(0, MESH, a, MESH_SHOW);
  scene().Accept("Hide");
  EXPECT_EQ(handles(MakeThing(scene(), THING_MESH, b)), b);
  EXPECT_FALSE(view->HandlesThing());
  EXPECT_FALSE(view->PlaceManipulator());
  // Without handles the selected item is handed over as it is, shown or not.
  scene().Begin();
  SelectMesh(Db(scene()), c, false);
  scene().Accept("Deselect");
  EXPECT_EQ(handles(MakeThing(scene(), THING_MESH, b)), b);
  view->display.handles = ManipulatorMode::None;
  EXPECT_EQ(handles(MakeThing(scene(), THING_MESH, b)), a);
}
