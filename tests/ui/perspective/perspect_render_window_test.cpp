// The perspective view's shadows, stereo display, cartoon wireframe and projection screens, drawn in a real window.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/base/folders.h"
#include "core/image/img_buffer.h"
#include "core/platform/ids/perspective_command_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "engine/formats/image_file.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/open_shot.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_edit.h"
#include "engine/mesh/mesh_geometry.h"
#include "perspect_test_meshes.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/interface_state.h"
#include "scene/items/motion_blur_sample.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/windows/floating_perspective.h"
#include "support/windows/window_driver.h"
#include "ui/gl/gl_mesh_view.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_shadows.h"

namespace {

constexpr int kWidth = 480, kHeight = 320;

/// An eye at `from` looking at `at`, with +Z up.
Transform LookAt(const Vector& from, const Vector& at) {
  const Vector back = Normalized(from - at), right = Normalized(Cross({0, 0, 1}, back));
  return Transform::FromRows(right, Cross(back, right), back, from);
}

std::array<int, 3> RgbAt(const ImgPtr& image, HWND window, const MvPoint& client);

class PerspectRenderWindowTest : public AppTest {
 protected:
  HWND OpenView() {
    Send(IDM_LAUNCH_PERSP);
    return PlaceFloatingPerspective(kWidth, kHeight);
  }

  int AddMesh(std::vector<Vector> vertices, std::vector<Face> faces, PackedColor color) {
    return AddShownMesh(scene(), std::move(vertices), std::move(faces), true, int(color));
  }

  /// A white floor 120 units square at z = 0, of two triangles.
  int AddFloor() {
    return AddMesh({{-60, -60, 0}, {60, -60, 0}, {60, 60, 0}, {-60, 60, 0}},
                   {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}}, PackColor(255, 255, 255));
  }

  /// A light of `kind` at `position` that casts shadows, with the camera hidden and the view showing shadows. Inside a
  /// transaction.
  void LightForShadows(int kind, const Vector& position) {
    AddShadowLight(scene(), kind, position);
    scene().Put(0, OBJECT, 0, OBJ_SHOW);
    scene().view_flags |= VIEW_SHADOWS;
  }

  /// A white floor 120 units square at z = 0 that catches shadows, and a blue cube over its middle that casts them,
  /// lit from aside and above.
  void ShadowScene() {
    const int floor = AddFloor();
    std::vector<Vector> corners;
    for (int i = 0; i < 8; ++i) corners.push_back({i & 1 ? 8.0 : -8.0, i & 2 ? 8.0 : -8.0, i & 4 ? 26.0 : 10.0});
    std::vector<Face> faces;
    for (const auto& [a, b, c, d] :
         {std::array{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}}) {
      faces.push_back(Face{kAllEdges, {a, b, c}});
      faces.push_back(Face{kAllEdges, {a, c, d}});
    }
    const int cube = AddMesh(corners, faces, PackColor(80, 120, 255));
    scene().Begin();
    scene().Put(kMeshCatchesShadows, MESH, floor, MESH_SHADOW);
    scene().Put(kMeshCastsShadows, MESH, cube, MESH_SHADOW);
    scene().Put(0.7, MESH, cube, MESH_SHADOW_LEVEL);
    scene().Put(int(PackColor(20, 20, 40)), SCENE, SCENE_SHADOW_COLOR);
    LightForShadows(LITE_KIND_OMNI, Vector(90, 30, 160));
    scene().Accept("Shadows");
  }

  /// The window's client area as the screen shows it.
  /// Opens a solid view looking down over the floor from -Y, and reads the colours at two points of the floor.
  void ShootSolidFloor(const char* name, const Vector& a, const Vector& b, std::array<int, 3>& atA,
                       std::array<int, 3>& atB) {
    const HWND window = OpenView();
    ASSERT_TRUE(window);
    Perspect& view = *Perspect::Of(window);
    view.display.solid = true;
    view.display.toonWireframe = false;
    view.viewTransform = LookAt({0, -160, 120}, {0, 0, 0});
    Redraw(window);
    const ImgPtr picture = Shot(window, name);
    ASSERT_TRUE(picture);
    atA = RgbAt(picture, window, *view.ToWindow(a));
    atB = RgbAt(picture, window, *view.ToWindow(b));
  }

  ImgPtr Shot(HWND window, const char* name) {
    const std::string path = folder.File(std::string(name) + ".png");
    EXPECT_TRUE(drive::SaveScreenshot(window, path));
    drive::Screenshot(window, name);
    return ReadImageFile(path);
  }
};

/// Red, green, blue at a pixel of a screenshot.
std::array<int, 3> RgbAt(const ImgPtr& image, HWND window, const MvPoint& client) {
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  RECT frame{};
  GetWindowRect(window, &frame);
  RECT area{};
  GetClientRect(window, &area);
  // A grab of the client area alone starts at its corner.
  const bool clientOnly = image->Width() == area.right;
  const int x = int(std::lround(client.x)) + (clientOnly ? 0 : origin.x - frame.left);
  const int y = int(std::lround(client.y)) + (clientOnly ? 0 : origin.y - frame.top);
  uint8_t rgb[3];
  image->GetRow8(x, y, 1, rgb);
  return {rgb[2], rgb[1], rgb[0]};
}

TEST_F(PerspectRenderWindowTest, ShadowsFallOnTheFloorByMapAndOnTheGroundWithoutACatcher) {
  ShadowScene();
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.display.solid = true;
  view.display.showGrid = false;
  view.viewTransform = LookAt({-40, -150, 120}, {-10, 0, 0});
  Redraw(window);
  // The light stands at +x: the cube's shadow falls toward -x on the floor.
  const ImgPtr mapped = Shot(window, "perspect_shadow_map");
  ASSERT_TRUE(mapped);
  const MvPoint shadowed = *view.ToWindow({-18, -5, 0}), lit = *view.ToWindow({-30, -45, 0});
  const std::array<int, 3> dark = RgbAt(mapped, window, shadowed), bright = RgbAt(mapped, window, lit);
  EXPECT_LT(dark[1] + 60, bright[1]);
  scene().Begin();
  scene().Put(0, MESH, 0, MESH_SHADOW);
  scene().Accept("No catcher");
  Redraw(window);
  const ImgPtr flat = Shot(window, "perspect_shadow_ground");
  ASSERT_TRUE(flat);
  EXPECT_LT(RgbAt(flat, window, shadowed)[1] + 60, RgbAt(flat, window, lit)[1]);
}

// Without a catcher each caster's faces are flattened onto the ground and blended there in the shadow colour at the
// caster's density: where two faces' shadows overlap the ground is darkened twice. Two cards at heights 10 and 12 under
// a light at 45 degrees from +x throw shadows on x in [-20, 0] and [-12, 8]: black at density 0.5 leaves half of the
// floor's colour under one and a quarter under both.
TEST_F(PerspectRenderWindowTest, OverlappingGroundShadowsDarkenTheGroundEachTime) {
  AddFloor();
  const int cards = AddMesh(
      {{-10, -5, 10}, {10, -5, 10}, {10, 5, 10}, {-10, 5, 10}, {0, -5, 12}, {20, -5, 12}, {20, 5, 12}, {0, 5, 12}},
      {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}, Face{kAllEdges, {4, 5, 6}}, Face{kAllEdges, {4, 6, 7}}},
      PackColor(80, 120, 255));
  scene().Begin();
  scene().Put(kMeshCastsShadows, MESH, cards, MESH_SHADOW);
  scene().Put(0.5, MESH, cards, MESH_SHADOW_LEVEL);
  scene().Put(int(PackColor(0, 0, 0)), SCENE, SCENE_SHADOW_COLOR);
  LightForShadows(LITE_KIND_DIRECTIONAL, Vector(100, 0, 100));
  scene().Accept("Ground shadows");
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.display.solid = true;
  view.display.showGrid = false;
  // From -Y and above: the cards stand in front of the floor beyond y = 8, clear of the shadows along y = 0.
  view.viewTransform = LookAt({0, -150, 120}, {0, 0, 0});
  Redraw(window);
  const ImgPtr picture = Shot(window, "perspect_ground_shadow_overlap");
  ASSERT_TRUE(picture);
  const auto rgb = [&](double x) { return RgbAt(picture, window, *view.ToWindow({x, 0, 0})); };
  const std::array<int, 3> floor = rgb(30), first = rgb(-16), both = rgb(-6), second = rgb(4);
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(floor[c], 100) << c;
    EXPECT_NEAR(first[c], floor[c] / 2.0, 3) << c;
    EXPECT_NEAR(second[c], floor[c] / 2.0, 3) << c;
    EXPECT_NEAR(both[c], floor[c] / 4.0, 3) << c;
  }
}

// An OpenGL error left after the view's paint is reported at the place of the check, in openglog.txt as in the log.
// The file is the process's from its first error on, so the case runs in a process of its own: an error of an earlier
// case (or an earlier run of this one) would have opened it in another user folder.
TEST_F(PerspectRenderWindowTest, AnOpenGLErrorAfterAPaintIsReportedAtItsPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const ScopedPref errors(Pref::shoglerr, 1);
        const HWND window = OpenView();
        if (!window) std::_Exit(2);
        Redraw(window);
        Perspect::Of(window)->MakeCurrentGL();
        glEnable(0x1234);
        // The error waits for the check of the next paint, which the picture renders.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        drive::PixelsAt(window, {});
        std::string line;
        drive::WaitUntil([&] {
          std::ifstream file(ApplicationFolder() + "/openglog.txt");
          return std::getline(file, line) && !line.empty();
        });
        const bool reported =
            std::regex_match(line, std::regex(R"(\*\*\* OpenGL error 1280 at perspect_window\.cpp:\d+: .+)"));
        if (!reported) std::fprintf(stderr, "openglog.txt starts \"%s\"", line.c_str());
        std::_Exit(reported ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(PerspectRenderWindowTest, StereoDisplayFromTheMenuShowsTheEyesInTheirColours) {
  ShadowScene();
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.display.solid = true;
  view.viewTransform = LookAt({0, -150, 60}, {0, 0, 10});
  scene().Begin();
  scene().Put(12.0, SCENE, SCENE_INTER_OCULAR);
  scene().Put(150.0, SCENE, SCENE_VERGE_DIST);
  scene().Accept("Eyes");
  const ScopedPref mode(Pref::perStereoMode, 49);
  Redraw(window);
  const ImgPtr mono = Shot(window, "perspect_stereo_off");
  // A right click opens the view's menu.
  bool chosen = false;
  drive::WhenModal([&] { chosen = drive::ChooseMenuItem(nullptr, {"View", "Stereo Display"}); });
  drive::Click(window, {kWidth - 40, kHeight - 40}, drive::Button::Right);
  drive::Settle();
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(view.showStereo);
  Redraw(window);
  const ImgPtr stereo = Shot(window, "perspect_stereo_anaglyph");
  ASSERT_TRUE(mono && stereo);
  // Where the eyes disagree, red and green come apart: the edges of the cube show fringes.
  int fringes = 0;
  for (int y = 0; y < kHeight; y += 2)
    for (int x = 0; x < kWidth; x += 2) {
      const std::array<int, 3> rgb = RgbAt(stereo, window, {double(x), double(y)});
      fringes += std::abs(rgb[0] - rgb[1]) > 80;
    }
  EXPECT_GT(fringes, 100);
  // The eyes' pictures are the view's, kept from one frame to the next.
  const uint8_t* const kept[] = {view.stereoEyes[0].data(), view.stereoEyes[1].data()};
  Redraw(window);
  for (int eye = 0; eye < 2; ++eye) {
    EXPECT_EQ(view.stereoEyes[eye].data(), kept[eye]) << eye;
    EXPECT_EQ(view.stereoEyes[eye].size(), size_t(view.Eye().width) * view.Eye().height * 4) << eye;
  }
}

TEST_F(PerspectRenderWindowTest, CartoonWireframeShowsTheOutlineAndAnotherCamerasScreenShowsItsFootage) {
  // Footage of plain magenta frames.
  for (int frame = 0; frame < 3; ++frame) {
    const ImgPtr image = ImgBuffer::Create(160, 90, kDepth8);
    std::vector<uint8_t> row(160 * 3);
    for (size_t i = 0; i < row.size(); i += 3) row[i] = 255, row[i + 1] = 0, row[i + 2] = 255;
    for (int y = 0; y < 90; ++y) image->PutRow8(0, y, 160, row.data());
    char name[32];
    std::snprintf(name, sizeof name, "magenta.%04d.png", frame);
    ASSERT_TRUE(SaveImageFile(folder.File(name), *image));
  }
  ASSERT_TRUE(OpenShot(scene(), 0, folder.File("magenta.0000.png")));
  ShadowScene();
  scene().Begin();
  scene().view_flags &= ~VIEW_SHADOWS;
  // The camera's screen shows in every view, 60 units in front of it.
  scene().Put(3, OBJECT, 0, OBJ_PSCN_MODE);
  scene().Put(60.0, OBJECT, 0, OBJ_PSCN_DIST);
  scene().Accept("Screen");
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.display.solid = false;
  view.display.toonWireframe = true;
  view.display.showImage = true;
  view.display.infiniteGrid = false;
  // The frame label in the corner, as the scene burns it into the view.
  scene().burnin_when = BURNIN_PERSPECTIVE;
  view.viewTransform = LookAt({160, -200, 90}, {0, -60, 10});
  Redraw(window);
  const ImgPtr picture = Shot(window, "perspect_toon_and_screen");
  ASSERT_TRUE(picture);
  const Transform camera = scene().GetObjTransformValue(0, 0);
  const std::optional<MvPoint> middle =
      view.ToWindow(TransformPoint({0, 0, -scene().GetObjPScnDistance(0, 0)}, camera));
  ASSERT_TRUE(middle);
  // The footage covers the screen's middle.
  const auto magentaNear = [&](const ImgPtr& image, const MvPoint& at) {
    int count = 0;
    for (int dy = -10; dy <= 10; ++dy)
      for (int dx = -10; dx <= 10; ++dx) {
        const std::array<int, 3> rgb = RgbAt(image, window, at + MvPoint{double(dx), double(dy)});
        count += rgb[0] > 200 && rgb[1] < 60 && rgb[2] > 200;
      }
    return count;
  };
  EXPECT_GT(magentaNear(picture, *middle), 300);
  // A 360-degree shot is a sphere around its camera instead: seen from outside it, the screen's middle shows it too.
  scene().Begin();
  scene().Put(1, SHOT, 0, SHOT_VRMODE);
  scene().Accept("360");
  Redraw(window);
  const ImgPtr sphere = Shot(window, "perspect_screen_360");
  ASSERT_TRUE(sphere);
  EXPECT_GT(magentaNear(sphere, *view.ToWindow(camera.t + Vector(0, 0, 55))), 300);
  // Shown through the roto mask, the sphere blends with the mask's alpha: with every spline ignored no pixel belongs
  // to the camera, so nothing of the footage is left.
  scene().Begin();
  for (const int spline : scene().List<int>(SHOT, 0, SHOT_SPLINES)) scene().Put(1, SPLINE, spline, SPLINE_IGNORE);
  scene().Accept("Ignore splines");
  SendMessage(window, WM_COMMAND, IDM_PERSP_ROTOMASK, 0);
  ASSERT_TRUE(view.display.rotoMask);
  Redraw(window);
  const ImgPtr masked = Shot(window, "perspect_screen_360_rotomask");
  ASSERT_TRUE(masked);
  EXPECT_LT(magentaNear(masked, *view.ToWindow(camera.t + Vector(0, 0, 55))), 10);
}

TEST(ShotTextureBlockTest, TheBlockHoldsEveryPixelTheWindowTouches) {
  struct Case {
    MvPoint low, high;
    int width, height;
    PixelBlock block;
  };
  for (const Case& c : std::vector<Case>{
           {{0.25, 0}, {0.75, 1}, 1920, 1080, {479, 0, 962, 1080}},
           {{0, 0}, {1, 1}, 160, 90, {0, 0, 160, 90}},
           // Beyond the frame on one side: the part over it is left out.
           {{-0.5, 0.2}, {0.5, 1.7}, 11, 11, {0, 2, 6, 9}},
           // Wholly off the frame: nothing.
           {{1.5, 0}, {2, 1}, 100, 100, {0, 0, 0, 0}},
       }) {
    const PixelBlock block = FrameBlockOfWindow(c.low, c.high, c.width, c.height);
    SCOPED_TRACE(c.low.x);
    EXPECT_EQ(block.width, c.block.width);
    EXPECT_EQ(block.height, c.block.height);
    if (c.block.width) {
      EXPECT_EQ(block.x0, c.block.x0);
      EXPECT_EQ(block.y0, c.block.y0);
    }
  }
}

TEST_F(PerspectRenderWindowTest, FootageGoesUpCroppedToTheMeshsTextureRangeAndStillLandsWhereItsCoordinatesSay) {
  // Footage of four upright bands, 40 pixels each: red, green, blue, white.
  const ImgPtr image = ImgBuffer::Create(160, 90, kDepth8);
  std::vector<uint8_t> row(160 * 3);
  constexpr uint8_t kBands[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};  // blue first
  for (int x = 0; x < 160; ++x) std::copy_n(kBands[x / 40], 3, &row[3 * x]);
  for (int y = 0; y < 90; ++y) image->PutRow8(0, y, 160, row.data());
  ASSERT_TRUE(SaveImageFile(folder.File("bands.0000.png"), *image));
  ASSERT_TRUE(OpenShot(scene(), 0, folder.File("bands.0000.png")));
  // A floor whose texture coordinates cover only the right half of the frame: blue, then white.
  const int floor = AddFloor();
  scene().Begin();
  PutMeshList(scene(), floor, MESH_TEXC, std::vector<MvPoint>{{0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}});
  ComputeTexCoBounds(scene(), floor);
  scene().Put(0, MESH, floor, MESH_TXOBJ);
  scene().Put(0, MESH, floor, MESH_TXFRM);
  scene().Put(0, OBJECT, 0, OBJ_SHOW);
  scene().Accept("Footage on the floor");

  // Columns 79 to 159 of the frame: the last green column, then blue and white.
  const ShotTexture texture = FetchShotTexture(scene(), floor, 0);
  EXPECT_EQ(texture.imageWidth, 160);
  EXPECT_EQ(texture.x0, 79);
  EXPECT_EQ(texture.width, 81);
  EXPECT_EQ(texture.height, 90);
  ASSERT_EQ(texture.pixels.size(), 81u * 90 * 4);
  EXPECT_EQ(texture.pixels[0 * 4 + 1], 255);  // green
  EXPECT_EQ(texture.pixels[1 * 4 + 2], 255);  // blue
  EXPECT_EQ(texture.pixels[1 * 4 + 0], 0);

  // u = 0.646 and 0.896: pixels 103 (blue) and 143 (white) of the whole frame; between the grid's lines, which show
  // on a floor at their height.
  std::array<int, 3> left{}, right{};
  ShootSolidFloor("perspect_cropped_footage", {-25, 5, 0}, {35, 5, 0}, left, right);
  EXPECT_LT(left[0], 80);
  EXPECT_GT(left[2], 150);
  EXPECT_GT(right[0], 150);
  EXPECT_GT(right[1], 150);
  EXPECT_GT(right[2], 150);
}

TEST_F(PerspectRenderWindowTest, AFrontProjectionLaysTheCamerasImageOnTheMesh) {
  // Footage whose left half is magenta and right half green.
  for (int frame = 0; frame < 3; ++frame) {
    const ImgPtr image = ImgBuffer::Create(160, 90, kDepth8);
    std::vector<uint8_t> row(160 * 3);
    for (int x = 0; x < 160; ++x) {
      uint8_t* rgb = &row[3 * x];
      rgb[0] = x < 80 ? 255 : 0, rgb[1] = x < 80 ? 0 : 255, rgb[2] = x < 80 ? 255 : 0;
    }
    for (int y = 0; y < 90; ++y) image->PutRow8(0, y, 160, row.data());
    char name[32];
    std::snprintf(name, sizeof name, "halves.%04d.png", frame);
    ASSERT_TRUE(SaveImageFile(folder.File(name), *image));
  }
  ASSERT_TRUE(OpenShot(scene(), 0, folder.File("halves.0000.png")));
  ShadowScene();
  scene().Begin();
  scene().view_flags &= ~VIEW_SHADOWS;
  scene().Put(0, MESH, 1, MESH_SHOW);
  // "Rolling front project to mesh": the floor takes the camera's image at each frame.
  scene().Put(0, MESH, 0, MESH_TXOBJ);
  scene().Put(-1, MESH, 0, MESH_TXFRM);
  scene().Accept("Projection");
  // The planes put the camera's axis at the image's middle and the edge of its view at the image's edge.
  const ShotTexture texture = FetchShotTexture(scene(), 0, 0);
  ASSERT_TRUE(texture.projected);
  EXPECT_EQ(texture.width, 160);
  const Transform camera = scene().GetObjTransformValue(0, 0);
  const double depth = 80, edge = std::tan(scene().GetObjFOV(0, 0) / 2) * depth;
  const auto image = [&](const Vector& inCamera) {
    const Vector p = TransformPoint(inCamera, camera);
    const auto plane = [&](int i) {
      return texture.planes[i][0] * p.x + texture.planes[i][1] * p.y + texture.planes[i][2] * p.z +
             texture.planes[i][3];
    };
    return MvPoint{plane(0) / plane(2), plane(1) / plane(2)};
  };
  EXPECT_NEAR(image({0, 0, -depth}).x, 0.5, 1e-9);
  EXPECT_NEAR(image({0, 0, -depth}).y, 0.5, 1e-9);
  // The half-angle's tangent is held in single precision, so the edges land within a float's step of the image's.
  EXPECT_NEAR(image({edge, 0, -depth}).x, 1, 1e-7);
  EXPECT_NEAR(image({-edge, 0, -depth}).x, 0, 1e-7);
  // In a motion-blur sample half a frame on, the camera stands half way to its next placement, 2.5 along its own x:
  // what lies on its axis there meets the image's middle, where the frame's own camera would see it 2.5 / 80 of the
  // way to the edge off it.
  {
    Transform moved = camera;
    moved.t = camera.t + camera.row[0] * 5;
    scene().Begin();
    scene().SetObjTransform(0, 1, {moved, KEY_KEYED}, PATH_SOLVED);
    scene().Accept("Moved");
    ASSERT_NEAR(Length(scene().GetObjTransformValue(0, 1).t - moved.t), 0, 1e-9);
    scene().Attached<MotionBlurSample>().subFrame = 0.5;
    const ShotTexture sampled = FetchShotTexture(scene(), 0, 0);
    scene().Attached<MotionBlurSample>().subFrame = 0;
    const Vector p = camera.t + camera.row[0] * 2.5 - camera.row[2] * depth;
    const auto plane = [&](int i) {
      return sampled.planes[i][0] * p.x + sampled.planes[i][1] * p.y + sampled.planes[i][2] * p.z +
             sampled.planes[i][3];
    };
    EXPECT_NEAR(plane(0) / plane(2), 0.5, 1e-9);
    EXPECT_NEAR(plane(1) / plane(2), 0.5, 1e-9);
    EXPECT_NEAR(image({2.5, 0, -depth}).x, 0.5 + 0.5 * 2.5 / edge, 1e-9);
  }

  // The camera looks along +Y: the floor's -x side shows the image's left half, its +x side the right half (read
  // between the grid's lines).
  std::array<int, 3> left{}, right{};
  ShootSolidFloor("perspect_front_projection", {-25, 15, 0}, {25, 15, 0}, left, right);
  EXPECT_GT(left[0], 150);
  EXPECT_LT(left[1], 80);
  EXPECT_LT(right[0], 80);
  EXPECT_GT(right[1], 150);
}

}  // namespace

namespace {

TEST_F(PerspectRenderWindowTest, TheInfiniteGridCoversTheFloorBelowItsHorizonAndLeavesTheSkyEmpty) {
  scene().Begin();
  scene().Put(0, OBJECT, 0, OBJ_SHOW);
  scene().Accept("No camera");
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.display.showGrid = view.display.infiniteGrid = true;
  view.display.handles = ManipulatorMode::None;
  // Level, 10 over the floor: the horizon is the middle row.
  view.viewTransform = LookAt({3, -40, 10}, {3, 60, 10});
  Redraw(window);
  const ImgPtr picture = Shot(window, "perspect_infinite_grid");
  ASSERT_TRUE(picture);
  const int middle = kHeight / 2;
  const std::array<int, 3> background = RgbAt(picture, window, {kWidth / 2.0, middle / 2.0});
  int sky = 0, floor = 0, horizon = 0;
  // Below the heads-up text and above the axis glyph and the spacing label.
  for (int y = 64; y < kHeight - 40; ++y)
    for (int x = 4; x < kWidth - 4; ++x) {
      const std::array<int, 3> rgb = RgbAt(picture, window, {double(x), double(y)});
      if (std::abs(rgb[0] - background[0]) + std::abs(rgb[1] - background[1]) + std::abs(rgb[2] - background[2]) < 30)
        continue;
      if (std::abs(y - middle) <= 1) {
        ++horizon;
      } else if (y < middle) {
        ++sky;
      } else if (std::abs(x - kWidth / 2) > 40) {  // apart from the Y axis running to its vanishing point
        ++floor;
      }
    }
  EXPECT_GT(horizon, kWidth / 2);  // the horizon line across the view
  EXPECT_LT(sky, 20);
  EXPECT_GT(floor, 2000);
}

// One unit over the floor, looking down 25 degrees with the near plane 2 ahead: the bottom of the view sees the floor
// closer than that. The grid's lines run from the far side down to the row where the floor is 2 ahead and stop
// there, cut as the meshes are.
TEST_F(PerspectRenderWindowTest, TheInfiniteGridStopsWhereTheFloorCrossesTheNearPlane) {
  scene().Begin();
  scene().Put(0, OBJECT, 0, OBJ_SHOW);
  scene().Put(2.0, SCENE, SCENE_PNEAR);
  scene().Accept("Near plane");
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  view.display.showGrid = view.display.infiniteGrid = true;
  view.display.handles = ManipulatorMode::None;
  const double down = 25 * 3.14159265358979 / 180;
  view.viewTransform = LookAt({3, -40, 1}, {3, -40 + std::cos(down), 1 - std::sin(down)});
  Redraw(window);
  ASSERT_EQ(view.nearDistance, 2);
  const ImgPtr picture = Shot(window, "perspect_grid_near_plane");
  ASSERT_TRUE(picture);
  // The floor straight ahead at (3, -40 + t, 0) lies t cos 25 + sin 25 ahead: 2 at t = (2 - sin 25) / cos 25.
  const double cut = view.ToWindow({3, -40 + (2 - std::sin(down)) / std::cos(down), 0})->y;
  ASSERT_GT(cut, kHeight / 2 + 20);
  ASSERT_LT(cut, kHeight - 80);
  const std::array<int, 3> background = RgbAt(picture, window, {kWidth / 2.0, kHeight - 60.0});
  const auto gridPixels = [&](int fromRow, int toRow) {
    int count = 0;
    for (int y = fromRow; y < toRow; ++y)
      for (int x = 4; x < kWidth - 4; ++x) {
        const std::array<int, 3> rgb = RgbAt(picture, window, {double(x), double(y)});
        count +=
            std::abs(rgb[0] - background[0]) + std::abs(rgb[1] - background[1]) + std::abs(rgb[2] - background[2]) >=
            30;
      }
    return count;
  };
  const int row = int(std::lround(cut));
  EXPECT_GT(gridPixels(row - 20, row - 2), 20 * 18);  // the lines running ahead, and those across
  // Below the cut, down to the axis glyph: nothing.
  EXPECT_EQ(gridPixels(row + 3, kHeight - 60), 0);
}

}  // namespace

namespace {

/// The corners and twelve triangles of a box, without normals.
int AddBox(MrvI& scene, const Vector& low, const Vector& high, PackedColor color) {
  std::vector<Vector> corners;
  for (int i = 0; i < 8; ++i)
    corners.push_back({i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z});
  std::vector<Face> faces;
  for (const auto& [a, b, c, d] :
       {std::array{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}) {
    faces.push_back(Face{kAllEdges, {a, b, c}});
    faces.push_back(Face{kAllEdges, {a, c, d}});
  }
  return AddShownMesh(scene, std::move(corners), std::move(faces), false, int(color));
}

/// A grey box 40 units across standing on the origin, alone on black (the camera hidden), the edited mesh or not.
int LoneBox(MrvI& scene, bool edited) {
  const int box = AddBox(scene, {-20, -20, 0}, {20, 20, 40}, PackColor(200, 200, 200));
  scene.Begin();
  scene.Put(0, OBJECT, 0, OBJ_SHOW);
  scene.Put(int(PackColor(0, 0, 0)), SCENE, SCENE_SHADOW_COLOR);
  if (edited) scene.SetMeshEdit(box);
  scene.Accept("Box");
  return box;
}

/// Solid meshes without outlines, seen from above and in front.
void LookSolidAtTheBox(Perspect& view) {
  view.display.solid = true;
  view.display.outlineSolid = false;
  view.display.toonWireframe = false;
  view.display.infiniteGrid = false;
  view.display.showImage = false;
  view.viewTransform = LookAt({90, -120, 100}, {0, 0, 20});
}

TEST_F(PerspectRenderWindowTest, ABoxWithoutNormalsIsShadedFlatFaceByFaceAndOutlinedInItsColour) {
  const int box = LoneBox(scene(), false);
  ASSERT_EQ(scene().CountOrZero(MESH, box, MESH_NORMAL), 0);
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  LookSolidAtTheBox(view);
  Redraw(window);
  const ImgPtr picture = Shot(window, "perspect_flat_box");
  ASSERT_TRUE(picture);
  // Points well inside the top face and the front face (y = -20), by their corners' weights.
  const auto at = [&](const Vector& p) { return RgbAt(picture, window, *view.ToWindow(p)); };
  const std::array<int, 3> topA = at({-14, -14, 40}), topB = at({14, 14, 40});
  const std::array<int, 3> frontA = at({-14, -20, 6}), frontB = at({14, -20, 34});
  // One shade over each face (the light is fixed to the eye, so only the normal matters), and two faces differ.
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(topA[k], topB[k], 2) << k;
    EXPECT_NEAR(frontA[k], frontB[k], 2) << k;
  }
  EXPECT_GT(topA[0], 10);
  EXPECT_GT(std::abs(topA[0] - frontA[0]), 6);

  // The outline: the box's own colour, even while the box is selected.
  view.display.outlineSolid = true;
  scene().Begin();
  SelectMesh(scene(), box, true);
  scene().Accept("Select");
  Redraw(window);
  const ImgPtr outlined = Shot(window, "perspect_flat_box_outlined");
  ASSERT_TRUE(outlined);
  const std::array<int, 3> edge = RgbAt(outlined, window, *view.ToWindow({0, -20, 40}));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(edge[k], 200, 12) << k;
}

}  // namespace

namespace {

TEST_F(PerspectRenderWindowTest, TheEditedMeshIsLitFaceByFaceAndSeeThroughAtItsOpacity) {
  const int box = LoneBox(scene(), true);
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  LookSolidAtTheBox(view);
  const auto shade = [&](const char* name) {
    Redraw(window);
    const ImgPtr picture = Shot(window, name);
    EXPECT_TRUE(picture);
    std::array<std::array<int, 3>, 3> at{};
    if (!picture) return at;
    const Vector points[3] = {{-14, -14, 40}, {14, 14, 40}, {-14, -20, 6}};
    for (int i = 0; i < 3; ++i) at[i] = RgbAt(picture, window, *view.ToWindow(points[i]));
    return at;
  };
  // Two points of the top face alike, the front face another shade: lit by face normals, not one flat colour.
  const auto opaque = shade("perspect_edit_box");
  EXPECT_NEAR(opaque[0][0], opaque[1][0], 2);
  EXPECT_GT(std::abs(opaque[0][0] - opaque[2][0]), 6);
  EXPECT_GT(opaque[0][0], 10);

  // At a quarter opacity the black behind darkens every face.
  scene().Begin();
  scene().Put(0.25, MESH, box, MESH_OPACITY);
  scene().Accept("Opacity");
  const auto faint = shade("perspect_edit_box_faint");
  for (int i = 0; i < 3; ++i) EXPECT_LT(faint[i][0], opaque[i][0] * 0.6 + 4) << i;
}

}  // namespace

namespace {

/// A white card in the plane y = 0 facing +Y, shown alone at the opacity; its diagonal 0-2 is an edge of both faces.
int WhiteCard(MrvI& scene, bool twoSided, double opacity = 1) {
  const int card =
      AddShownMesh(scene, {{-20, 0, 0}, {-20, 0, 40}, {20, 0, 40}, {20, 0, 0}},
                   {Face{kAllEdges, {0, 1, 2}}, Face{kAllEdges, {0, 2, 3}}}, twoSided, int(PackColor(255, 255, 255)));
  scene.Begin();
  scene.Put(0, OBJECT, 0, OBJ_SHOW);
  if (opacity != 1) scene.Put(opacity, MESH, card, MESH_OPACITY);
  scene.Accept("Card");
  return card;
}

/// Solid meshes with their outlines and without the manipulator.
void LookOutlined(Perspect& view) {
  LookSolidAtTheBox(view);
  view.display.outlineSolid = true;
  view.display.handles = ManipulatorMode::None;
}

TEST_F(PerspectRenderWindowTest, AOneSidedCardSeenFromBehindShowsNeitherItsFaceNorItsOutline) {
  WhiteCard(scene(), false);
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  LookOutlined(view);
  const auto brightest = [&](const Vector& from, const char* name) {
    view.viewTransform = LookAt(from, {0, 0, 20});
    Redraw(window);
    const ImgPtr picture = Shot(window, name);
    int most = 0;
    if (!picture) return most;
    // Along the card's top edge, a few pixels either side of it.
    for (double x = -15; x <= 15; x += 1) {
      const MvPoint at = *view.ToWindow({x, 0, 40});
      for (int dy = -2; dy <= 2; ++dy) {
        const std::array<int, 3> rgb = RgbAt(picture, window, at + MvPoint{0, double(dy)});
        most = std::max(most, std::min({rgb[0], rgb[1], rgb[2]}));
      }
    }
    return most;
  };
  EXPECT_GT(brightest({30, 120, 60}, "perspect_card_front"), 200);
  EXPECT_LT(brightest({30, -120, 60}, "perspect_card_back"), 150);
}

}  // namespace

namespace {

TEST_F(PerspectRenderWindowTest, ASeeThroughTwoSidedCardsSharedEdgeShowsDenserThanItsBorder) {
  // Two-sided and at a third opacity.
  WhiteCard(scene(), true, 0.3);
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  LookOutlined(view);
  view.viewTransform = LookAt({0, 120, 20}, {0, 0, 20});
  Redraw(window);
  const ImgPtr picture = Shot(window, "perspect_card_shared_edge");
  ASSERT_TRUE(picture);
  // The brightest pixel a few pixels about a point of an edge.
  const auto brightest = [&](const Vector& on) {
    int most = 0;
    const MvPoint at = *view.ToWindow(on);
    for (int dx = -2; dx <= 2; ++dx)
      for (int dy = -2; dy <= 2; ++dy)
        most = std::max(most, RgbAt(picture, window, at + MvPoint{double(dx), double(dy)})[1]);
    return most;
  };
  // Each line adds a third of white over what is there: the diagonal, drawn for both faces, comes out brighter.
  const int border = brightest({0, 0, 40}), shared = brightest({0, 0, 20});
  EXPECT_GT(shared, border + 20) << border << " " << shared;
}

TEST_F(PerspectRenderWindowTest, ASolidMeshThatShowsItsVerticesDrawsARoundDotAtEach) {
  const int box = LoneBox(scene(), false);
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  LookSolidAtTheBox(view);
  view.display.handles = ManipulatorMode::None;
  // Just beyond the box's top left corner in the picture, away from its middle: background, or a dot of 9 pixels.
  const auto beyondCorner = [&](const char* name) {
    Redraw(window);
    const ImgPtr picture = Shot(window, name);
    if (!picture) return std::array<int, 3>{};
    const MvPoint corner = *view.ToWindow({-20, -20, 40}), middle = *view.ToWindow({0, 0, 20});
    const MvPoint out = (corner - middle) / Length(corner - middle);
    return RgbAt(picture, window, corner + out * 3);
  };
  EXPECT_LT(beyondCorner("perspect_box_no_dots")[0], 120);
  scene().Begin();
  scene().Put(1, MESH, box, MESH_SHOW_VERTICES);
  scene().Put(9.0, SCENE, SCENE_SMALLVTXSIZ);
  scene().Accept("Dots");
  EXPECT_GT(beyondCorner("perspect_box_dots")[0], 150);
}

}  // namespace

namespace {

/// A mouse message at a window point, rounded to the nearest pixel.
void SendMouse(HWND window, UINT message, const MvPoint& at, WPARAM keys) {
  const int x = int(std::lround(at.x)), y = int(std::lround(at.y));
  SendMessage(window, message, keys, LPARAM((y & 0xFFFF) << 16 | (x & 0xFFFF)));
}

/// Whether the segment from `from` to `to` passes through the box from `low` to `high`.
bool SegmentCrossesBox(const Vector& from, const Vector& to, const Vector& low, const Vector& high) {
  double enter = 0, leave = 1;
  for (int k = 0; k < 3; ++k) {
    const double d = to[k] - from[k];
    if (std::abs(d) < 1e-12) {
      if (from[k] < low[k] || from[k] > high[k]) return false;
      continue;
    }
    const double a = (low[k] - from[k]) / d, b = (high[k] - from[k]) / d;
    enter = std::max(enter, std::min(a, b)), leave = std::min(leave, std::max(a, b));
  }
  return enter < leave;
}

TEST_F(PerspectRenderWindowTest, TheManipulatorsConesAreShadedAndDrawnOverAMeshInFrontOfThem) {
  const int box = LoneBox(scene(), false);
  scene().Begin();
  SelectMesh(scene(), box, true);
  scene().Accept("Select");
  const ScopedPref size(Pref::manipulatorSize, 200), width(Pref::manipulatorLineWidth, 2);
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  LookSolidAtTheBox(view);
  view.display.handles = ManipulatorMode::Position;
  Redraw(window);
  // The handles stand at the box's origin, the middle of its floor; L is the world length of 200 pixels there.
  const double length = view.ManipEye().pixelSize * 200;
  const Vector eye = view.Eye().worldFromEye.t;
  const Vector low{-20, -20, 0}, high{20, 20, 40};
  // The X arrow's cone lies in the open, the Y arrow's behind the box as the eye sees it.
  const Vector xCone{0.9 * length, 0, 0}, yCone{0, 0.92 * length, 0};
  ASSERT_FALSE(SegmentCrossesBox(eye, xCone, low, high));
  ASSERT_TRUE(SegmentCrossesBox(eye, yCone, low, high));
  // The handles are drawn over the meshes, so a press takes the arrow seen under it: the one in the open, and the one
  // behind the box as well, solid or not; a pick there gives the handle, not the box.
  EXPECT_EQ(view.HandleAt(*view.ToWindow(xCone)), ManipulatorComponent::PositionX);
  EXPECT_EQ(view.HandleAt(*view.ToWindow(yCone)), ManipulatorComponent::PositionY);
  const PickHit onHidden = view.Pick(*view.ToWindow(yCone));
  EXPECT_EQ(onHidden.kind, PickClass::Manipulator);
  EXPECT_EQ(onHidden.item, int(ManipulatorComponent::PositionY));
  view.display.solid = false;
  EXPECT_EQ(view.HandleAt(*view.ToWindow(yCone)), ManipulatorComponent::PositionY);
  view.display.solid = true;
  // Two points on the X cone's surface, its top and its side toward the eye, halfway out from the axis.
  const double across = 0.5 * 0.036 * length * (1 - 0.05 / 0.15);
  const Vector top = xCone + Vector{0, 0, across}, side = xCone + Vector{0, -across, 0};
  const auto shoot = [&](const char* name, bool lit) {
    const ScopedPref litArrows(Pref::litArrows, lit ? 1 : 0);
    Redraw(window);
    const ImgPtr picture = Shot(window, name);
    EXPECT_TRUE(picture);
    std::array<std::array<int, 3>, 3> at{};
    if (!picture) return at;
    const Vector points[3] = {top, side, yCone};
    for (int i = 0; i < 3; ++i) at[i] = RgbAt(picture, window, *view.ToWindow(points[i]));
    return at;
  };
  // Unlit, the X cone is one flat dimmed red (0.85, 0, 0.0425). The handles are drawn over the whole scene, so the Y
  // cone shows in front of the box that hides it from the eye, though a press there takes the box.
  view.display.handles = ManipulatorMode::None;
  const auto bare = shoot("perspect_manipulator_none", false);
  view.display.handles = ManipulatorMode::Position;
  const auto flat = shoot("perspect_manipulator_flat", false);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(flat[i][0], 217, 3) << i;
    EXPECT_LT(flat[i][1], 4) << i;
  }
  // The Y cone is green where the red box lies behind it.
  EXPECT_GT(flat[2][1], flat[2][0] + 60);
  EXPECT_GT(flat[2][1] - bare[2][1], 40);
  EXPECT_GT(std::abs(flat[0][0] - bare[0][0]), 40);
  // Lit, its facets take the lamp by their normals: the top and the side differ, and both stay red.
  const auto shaded = shoot("perspect_manipulator_lit", true);
  EXPECT_GT(std::abs(shaded[0][0] - shaded[1][0]), 6);
  for (int i = 0; i < 2; ++i) {
    EXPECT_GT(shaded[i][0], 20) << i;
    EXPECT_LT(shaded[i][1], shaded[i][0] / 4 + 2) << i;
  }
}

}  // namespace

namespace {

// The view picks the handles it draws: each is reported under the pick name of the selected mesh, the rectangle's
// sides where the box's own edges lie, and in click-centred mode nothing is picked at all.
TEST_F(PerspectRenderWindowTest, AMeshsScaleHandlesArePickedUnderItsNameAndClickCentredModePicksNone) {
  const int box = LoneBox(scene(), false);
  scene().Begin();
  SelectMesh(scene(), box, true);
  scene().Accept("Select");
  const ScopedPref size(Pref::manipulatorSize, 200);
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  LookSolidAtTheBox(view);
  view.display.solid = false;
  view.display.handles = ManipulatorMode::Scale;
  Redraw(window);
  drive::Screenshot(window, "perspect_manipulator_scale");
  const double length = view.ManipEye().pixelSize * 200;
  struct Case {
    Vector at;
    ManipulatorComponent handle;
  };
  // The X and Z cubes, 0.87 to 0.95 L out; the rectangle's maximum-X and minimum-Y sides in the floor of the box.
  for (const Case& c :
       {Case{{0.91 * length, 0, 0}, ManipulatorComponent::ScaleX},
        Case{{0, 0, 0.91 * length}, ManipulatorComponent::ScaleZ}, Case{{20, -8, 0}, ManipulatorComponent::SideHighX},
        Case{{8, -20, 0}, ManipulatorComponent::SideLowY}}) {
    int mesh = -2;
    EXPECT_EQ(view.HandleAt(*view.ToWindow(c.at), &mesh), c.handle) << int(c.handle);
    EXPECT_EQ(mesh, box) << int(c.handle);
  }
  // Rotation handles in click-centred mode: a press anywhere is the drag, so no handle is there.
  view.display.handles = ManipulatorMode::Rotation;
  Redraw(window);
  // The top of the X ring, on its front half as the eye sees it.
  const MvPoint onRing = *view.ToWindow({0, 0, 0.8 * length});
  EXPECT_EQ(view.HandleAt(onRing), ManipulatorComponent::RotationX);
  scene().click_centered_rotation = 1;
  int mesh = -2;
  EXPECT_EQ(view.HandleAt(onRing, &mesh), ManipulatorComponent::Null);
  EXPECT_EQ(mesh, -1);
  scene().click_centered_rotation = 0;
  view.display.handles = ManipulatorMode::Transform;
  Redraw(window);
  drive::Screenshot(window, "perspect_manipulator_all");
}

// With two meshes selected each has its handles, drawn and picked at its own pivot: a press on the first mesh's arrow
// takes that mesh's handle, though the view's own handles stand on the last, and its drag moves both. The second
// box stands off the first along the eye's right axis, at the same depth, so the handles are one length in both.
TEST_F(PerspectRenderWindowTest, EverySelectedMeshShowsHandlesThatAPressTakes) {
  const int first = LoneBox(scene(), false);
  const Vector offset{-48, -36, 0};  // (-0.8, -0.6, 0) 60 units: across the eye's line, whose direction is (9, -12, 8)
  const int second = AddBox(scene(), {-10, -10, 0}, {10, 10, 20}, PackColor(100, 100, 200));
  scene().Begin();
  SetMeshOwnTransform(scene(), second, Transform::Translation(offset));
  SelectMesh(scene(), first, true);
  SelectMesh(scene(), second, true);
  scene().Accept("Select");
  ASSERT_LT(first, second);
  const ScopedPref size(Pref::manipulatorSize, 120), width(Pref::manipulatorLineWidth, 2), flat(Pref::litArrows, 0);
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  LookSolidAtTheBox(view);
  view.display.handles = ManipulatorMode::Position;
  Redraw(window);
  EXPECT_EQ(view.HandleMeshes(), (std::vector<int>{first, second}));
  const double length = view.ManipEye().pixelSize * 120;
  const Vector firstX{0.9 * length, 0, 0}, secondY = offset + Vector{0, 0.9 * length, 0};
  int mesh = -2;
  EXPECT_EQ(view.HandleAt(*view.ToWindow(firstX), &mesh), ManipulatorComponent::PositionX);
  EXPECT_EQ(mesh, first);
  EXPECT_EQ(view.HandleAt(*view.ToWindow(secondY), &mesh), ManipulatorComponent::PositionY);
  EXPECT_EQ(mesh, second);
  // Both cones are drawn: the X cone flat red, the Y cone green, where the boxes and the black lie without handles.
  const ImgPtr picture = Shot(window, "perspect_two_mesh_manipulators");
  ASSERT_TRUE(picture);
  const std::array<int, 3> red = RgbAt(picture, window, *view.ToWindow(firstX));
  const std::array<int, 3> green = RgbAt(picture, window, *view.ToWindow(secondY));
  EXPECT_GT(red[0], 150);
  EXPECT_LT(red[1], 40);
  EXPECT_GT(green[1], 150);
  EXPECT_GT(green[1], green[0] + 60);
  // The pointer resting on the first mesh's X arrow draws that arrow at full red (255 against the dimmed 217) and
  // leaves the second mesh's as it was.
  const Vector secondX = offset + Vector{0.9 * length, 0, 0};
  const MvPoint over = *view.ToWindow(firstX);
  SendMouse(window, WM_MOUSEMOVE, over, 0);
  Redraw(window);
  const ImgPtr hovered = Shot(window, "perspect_two_mesh_manipulators_hover");
  ASSERT_TRUE(hovered);
  EXPECT_EQ(view.highlightedMesh, first);
  const std::array<int, 3> lit = RgbAt(hovered, window, over);
  EXPECT_GT(lit[0], red[0] + 25);
  EXPECT_EQ(RgbAt(hovered, window, *view.ToWindow(secondX)), RgbAt(picture, window, *view.ToWindow(secondX)));
  // A drag of the first mesh's X arrow moves both along X alike.
  const Vector firstAt = GetMeshTransform(scene(), first, 0).t, secondAt = GetMeshTransform(scene(), second, 0).t;
  const MvPoint from = *view.ToWindow(firstX), to = *view.ToWindow({1.3 * length, 0, 0});
  const auto mouse = [&](UINT message, const MvPoint& at, WPARAM keys) { SendMouse(window, message, at, keys); };
  mouse(WM_LBUTTONDOWN, from, MK_LBUTTON);
  mouse(WM_MOUSEMOVE, to, MK_LBUTTON);
  mouse(WM_LBUTTONUP, to, 0);
  const Vector firstMove = GetMeshTransform(scene(), first, 0).t - firstAt;
  const Vector secondMove = GetMeshTransform(scene(), second, 0).t - secondAt;
  EXPECT_NEAR(firstMove.x, 0.4 * length, 0.05 * length);
  EXPECT_NEAR(firstMove.y, 0, 1e-9);
  EXPECT_NEAR(firstMove.z, 0, 1e-9);
  EXPECT_NEAR(Length(secondMove - firstMove), 0, 1e-9);
}

// An axis scale handle scales every selected mesh along the world axis it shows: a mesh turned a quarter about Z
// stretches along its own Y, and a locked mesh keeps its scale.
// A click-centred scale multiplies each selected mesh's own scale by its factor, where the mesh stands, and moves them
// all by what keeps the pressed point in place; the locked mesh keeps its scale and place. Pressed 100 pixels left of
// the handles' centre and pulled 50 pixels toward it, with handles 200 pixels long, the factor is 1 + 50 / 200 = 1.25;
// the pressed point, 100 pixels from the pivot, would move 25 pixels away from it, so the meshes move 25 pixels back
// along the eye's right.
TEST_F(PerspectRenderWindowTest, AnAxisScaleHandleScalesEverySelectedMeshAlongTheWorldAxis) {
  const int turned = AddBox(scene(), {-5, -5, 0}, {5, 5, 10}, PackColor(200, 100, 100));
  const int locked = AddBox(scene(), {-5, -5, 0}, {5, 5, 10}, PackColor(100, 200, 100));
  const int box = LoneBox(scene(), false);
  scene().Begin();
  Transform quarter;
  quarter.row[0] = {0, 1, 0};
  quarter.row[1] = {-1, 0, 0};
  quarter.t = {200, 0, 0};
  SetMeshOwnTransform(scene(), turned, quarter);
  SetMeshOwnTransform(scene(), locked, Transform::Translation({-200, 0, 0}));
  scene().Put(1, MESH, locked, MESH_LOCK);
  for (const int mesh : {turned, locked, box}) SelectMesh(scene(), mesh, true);
  scene().Accept("Select");
  const ScopedPref size(Pref::manipulatorSize, 200);
  const HWND window = OpenView();
  ASSERT_TRUE(window);
  Perspect& view = *Perspect::Of(window);
  LookSolidAtTheBox(view);
  view.display.handles = ManipulatorMode::Scale;
  Redraw(window);
  const double length = view.ManipEye().pixelSize * 200;
  const MvPoint from = *view.ToWindow({0.91 * length, 0, 0}), to = *view.ToWindow({1.3 * length, 0, 0});
  ASSERT_EQ(view.HandleAt(from), ManipulatorComponent::ScaleX);
  const auto mouse = [&](UINT message, const MvPoint& at, WPARAM keys) { SendMouse(window, message, at, keys); };
  mouse(WM_LBUTTONDOWN, from, MK_LBUTTON);
  mouse(WM_MOUSEMOVE, to, MK_LBUTTON);
  mouse(WM_LBUTTONUP, to, 0);
  const Vector boxScale = scene().Get<Vector>(MESH, box, MESH_SCALE);
  const Vector turnedScale = scene().Get<Vector>(MESH, turned, MESH_SCALE);
  EXPECT_GT(boxScale.x, 1.2);
  EXPECT_DOUBLE_EQ(boxScale.y, 1);
  EXPECT_DOUBLE_EQ(turnedScale.x, 1);
  EXPECT_NEAR(turnedScale.y, boxScale.x, 1e-9);
  EXPECT_DOUBLE_EQ(turnedScale.z, 1);
  EXPECT_EQ(scene().Get<Vector>(MESH, locked, MESH_SCALE), Vector(1, 1, 1));
  std::string step;
  scene().UndoName(step);
  EXPECT_EQ(step, "3D X Scale Edit");
  // While the whole is moved the axis scales change nothing.
  scene().affect_whole = 1;
  Redraw(window);
  ASSERT_EQ(view.HandleAt(from), ManipulatorComponent::ScaleX);
  mouse(WM_LBUTTONDOWN, from, MK_LBUTTON);
  mouse(WM_MOUSEMOVE, to, MK_LBUTTON);
  mouse(WM_LBUTTONUP, to, 0);
  scene().affect_whole = 0;
  EXPECT_EQ(scene().Get<Vector>(MESH, box, MESH_SCALE), boxScale);
  EXPECT_EQ(scene().Get<Vector>(MESH, turned, MESH_SCALE), turnedScale);

  view.display.handles = ManipulatorMode::Scale;
  scene().click_centered_rotation = 1;
  Redraw(window);
  ASSERT_TRUE(view.PlaceManipulator());
  // The handles stand on the last selected mesh.
  ASSERT_LT(Length(view.manipulator.Pivot().t), 1e-9);
  const MvPoint centre = *view.ToWindow({});
  const double pixel = view.ManipEye().pixelSize;
  const Vector right = Normalized(view.Eye().worldFromEye.row[0]);
  const POINT press{int(std::lround(centre.x)) - 100, int(std::lround(centre.y))}, pulled{press.x + 50, press.y};
  const int before = scene().UndoCount();
  drive::Drag(window, press, pulled);
  drive::Screenshot(window, "perspect_multi_mesh_click_scale");
  EXPECT_EQ(scene().UndoCount(), before + 1);
  std::string scaled;
  scene().UndoName(scaled);
  EXPECT_EQ(scaled, "3D Transform Change");
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(scene().Get<Vector>(MESH, box, MESH_SCALE)[axis], 1.25 * boxScale[axis], 1e-4) << axis;
    EXPECT_NEAR(scene().Get<Vector>(MESH, turned, MESH_SCALE)[axis], 1.25 * turnedScale[axis], 1e-4) << axis;
  }
  EXPECT_EQ(scene().Get<Vector>(MESH, locked, MESH_SCALE), Vector(1, 1, 1));
  EXPECT_EQ(GetMeshTransform(scene(), locked, 0).t, Vector(-200, 0, 0));
  for (const auto& [mesh, from] : {std::pair{box, Vector()}, std::pair{turned, quarter.t}}) {
    const Vector moved = GetMeshTransform(scene(), mesh, 0).t - from;
    EXPECT_NEAR(Dot(moved, right), 25 * pixel, 0.2 * pixel) << mesh;
    EXPECT_NEAR(Length(moved - right * Dot(moved, right)), 0, 0.2 * pixel) << mesh;
  }
  scene().Undo();
  EXPECT_EQ(scene().Get<Vector>(MESH, box, MESH_SCALE), boxScale);
  EXPECT_EQ(scene().Get<Vector>(MESH, turned, MESH_SCALE), turnedScale);
  scene().click_centered_rotation = 0;

  // Click-centred with nothing selected: the first step of a drag ends the mode, and nothing is changed.
  scene().Begin();
  for (const int mesh : {turned, locked, box}) SelectMesh(scene(), mesh, false);
  scene().Accept("Deselect");
  view.display.handles = ManipulatorMode::Rotation;
  scene().click_centered_rotation = 1;
  const int steps = scene().UndoCount();
  mouse(WM_LBUTTONDOWN, from, MK_LBUTTON);
  EXPECT_EQ(scene().click_centered_rotation, 1) << "a press alone changes nothing";
  mouse(WM_MOUSEMOVE, to, MK_LBUTTON);
  mouse(WM_LBUTTONUP, to, 0);
  EXPECT_EQ(scene().click_centered_rotation, 0);
  EXPECT_EQ(scene().UndoCount(), steps);
}

}  // namespace
