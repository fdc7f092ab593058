// What the perspective view draws over its scene, read back from offscreen pictures: nametags of trackers not yet
// solved, the heads-up text of a stereo pair, the lasso's dashes, the place flag, and world lines among solid meshes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include "core/prefs/prefs.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/primitives.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "support/app/app_test.h"
#include "support/scene/solved_scene.h"
#include "ui/gl/view_canvas.h"
#include "ui/gl/view_surface.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"
#include "ui/perspective/perspect_modes.h"
#include "ui/window/main_window.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

class PerspectOverlaysTest : public AppTest {
 protected:
  std::unique_ptr<Perspect> MakeView() {
    auto view = std::make_unique<Perspect>(nullptr, scene(), kPerspectPaneA);
    view->clientWidth = kWidth, view->clientHeight = kHeight;
    view->SetupView(view->Frame());
    return view;
  }
  /// Whether any pixel of the window rectangle differs from black; rows of the picture run from the bottom.
  static bool Drawn(const std::vector<unsigned char>& picture, int left, int top, int right, int bottom) {
    for (int y = std::max(top, 0); y < std::min(bottom, kHeight); ++y)
      for (int x = std::max(left, 0); x < std::min(right, kWidth); ++x) {
        const size_t at = (size_t(kHeight - 1 - y) * kWidth + x) * 4;
        if (picture[at] + picture[at + 1] + picture[at + 2] > 60) return true;
      }
    return false;
  }
  std::vector<unsigned char> Paint(Perspect& view) {
    std::vector<unsigned char> picture;
    EXPECT_TRUE(PaintOffscreen(
        {kWidth, kHeight}, {0, 0, 0, 1}, [&](ViewCanvas& canvas) { view.Render(canvas); }, picture));
    return picture;
  }
};

/// The rectangle of pixels that differ between two pictures, in window pixels; empty (right < left) when none do.
MvRect Difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  MvRect box{kWidth, kHeight, -1, -1};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t at = (size_t(kHeight - 1 - y) * kWidth + x) * 4;
      if (std::abs(a[at] - b[at]) + std::abs(a[at + 1] - b[at + 1]) + std::abs(a[at + 2] - b[at + 2]) < 30) continue;
      box.left = std::min(box.left, x), box.top = std::min(box.top, y);
      box.right = std::max(box.right, x), box.bottom = std::max(box.bottom, y);
    }
  return box;
}

TEST_F(PerspectOverlaysTest, AnUnsolvedTrackerIsNamedOnlyInAViewLockedToItsShotsCamera) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 0});
  const int tracker = scene().NewTracker(0);
  scene().SetTkName(tracker, "WWWWWW");
  scene().SetTkEnabled(tracker, 0, true);
  // Tracked at the right of the picture, above its middle; never solved.
  for (int f = 0; f < 10; ++f) scene().SetTkPos(tracker, f, TK_TRACKED | TK_ENABLED | TK_VALID, {0.5, -0.3});
  scene().Put(TKSOLVE_NONE, TRACKER, tracker, TRACKER_ISSOLVED);
  scene().Accept("Unsolved tracker");
  scene().SetFrame(3);
  auto view = MakeView();
  const auto names = [&] {
    scene().taffy_flags = 0;
    const std::vector<unsigned char> without = Paint(*view);
    scene().taffy_flags = TAFFY_ALL_NAMES;
    return Difference(without, Paint(*view));
  };
  EXPECT_LT(names().right, 0) << "a free view names no unsolved tracker";
  view->LockView(0);
  view->SetupView(view->Frame());
  // The picture fills the width, letterboxed by the shot's aspect. The image position (0.5, -0.3) lies at 0.75 of
  // the width and above the middle, image v running down; the name hangs centred just below a point 0.02 above it.
  const MvRect name = names();
  ASSERT_GE(name.right, 0) << "the locked view names it";
  const double pictureHeight = kWidth / scene().GetShotAspect(0);
  ASSERT_LE(pictureHeight, kHeight);
  const double x = 0.75 * kWidth, y = kHeight / 2.0 + (-0.3 - 0.02) * pictureHeight / 2;
  EXPECT_NEAR((name.left + name.right) / 2.0, x, 3);
  EXPECT_GE(name.top, y - 2);
  EXPECT_LE(name.top, y + 8);
}

TEST_F(PerspectOverlaysTest, ALockedStereoViewNamesBothCamerasOnceInTheRightEyesPass) {
  scene().Begin();
  const int right = scene().NewCamera();
  scene().Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
  scene().Put(STEREO_RIGHT, SHOT, scene().GetObjShot(right), SHOT_STEREO);
  scene().PutS("Left cam", OBJECT, 0, OBJ_NAME);
  scene().PutS("Right cam", OBJECT, right, OBJ_NAME);
  scene().Accept("Stereo");
  ASSERT_EQ(scene().GetObjOpposite(0), right);
  auto view = MakeView();
  view->LockView(0);
  view->eyePass = 2;
  EXPECT_NE(PerspectHeadsUpText(*view).find("\nLeft cam/Right cam\n"), std::string::npos) << PerspectHeadsUpText(*view);
  // The left eye's pass leaves the corner empty: the two pictures combine into one text.
  view->eyePass = 1;
  std::vector<unsigned char> picture;
  ASSERT_TRUE(PaintOffscreen(
      {kWidth, kHeight}, {0, 0, 0, 1}, [&](ViewCanvas& canvas) { DrawPerspectHeadsUp(canvas, *view); }, picture));
  EXPECT_FALSE(Drawn(picture, 0, 0, 200, 40));
  view->eyePass = 0;
  picture.clear();
  ASSERT_TRUE(PaintOffscreen(
      {kWidth, kHeight}, {0, 0, 0, 1}, [&](ViewCanvas& canvas) { DrawPerspectHeadsUp(canvas, *view); }, picture));
  EXPECT_TRUE(Drawn(picture, 0, 0, 200, 40));
}

/// Keeps the alpha of every line drawn on it.
class AlphaRecorder final : public ViewCanvas {
 public:
  AlphaRecorder() : ViewCanvas({kWidth, kHeight}, 1) {}
  MvPoint MeasureText(std::string_view text, int) const override { return {8.0 * text.size(), 12}; }
  std::vector<float> alphas;

 protected:
  void DrawBatch(Batch batch, std::span<const MvPoint>, std::span<const Color> colors) override {
    if (batch == Batch::Lines)
      for (const Color& color : colors) alphas.push_back(color.a);
  }
  void DrawPicture(const PixelView&, const MvRectD&, bool, float) override {}
  void DrawString(IPoint, std::string_view, int) override {}
};

TEST_F(PerspectOverlaysTest, AnEyeOfAStereoPictureBlendsTheFrustaAndHorizonOnlyWithSmoothLinesAndNeverTheZoomBorder) {
  struct Case {
    PerspectOverlay overlay;
    int eyePass;
    float smoothWidth, alpha;
  };
  const Case cases[] = {
      {PerspectOverlay::Frusta, 0, 0, 0.5f},     {PerspectOverlay::Frusta, 1, 0, 1},
      {PerspectOverlay::Frusta, 2, 2.5f, 0.5f},  {PerspectOverlay::Horizon, 0, 0, 0.4f},
      {PerspectOverlay::Horizon, 2, 0, 1},       {PerspectOverlay::Horizon, 1, 2.5f, 0.4f},
      {PerspectOverlay::ZoomBorder, 0, 0, 0.6f}, {PerspectOverlay::ZoomBorder, 1, 2.5f, 1},
  };
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 0});
  scene().Accept("Solve");
  auto view = MakeView();
  view->display.cameraFrustum = true;
  view->display.horizon = true;
  view->zoom2D = 2;
  view->SetupView(view->Frame());
  for (const Case& c : cases) {
    if (c.overlay == PerspectOverlay::Horizon) {
      // Level, looking along +Y, the ring about the eye crosses the picture.
      view->viewTransform = Transform::FromRows({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
      view->viewTransform.t = {0, 0, 10};
      view->SetupView(view->Frame());
    }
    view->eyePass = c.eyePass;
    view->smoothLineWidth = c.smoothWidth;
    AlphaRecorder canvas;
    DrawPerspectOverlay(canvas, *view, *view->MakeMap(), view->Frame(), c.overlay);
    canvas.Flush();
    ASSERT_FALSE(canvas.alphas.empty()) << int(c.overlay);
    for (float alpha : canvas.alphas) EXPECT_FLOAT_EQ(alpha, c.alpha) << int(c.overlay) << " eye " << c.eyePass;
  }
}

// The outline (20, 100), (220, 100), (220, 200), closed, is 200 + 100 + 223.607 pixels long: one strip of 33 vertices
// 16 pixels apart along it, the remainder carried round the corners, which are not vertices themselves.
TEST_F(PerspectOverlaysTest, TheLassoIsOneStripWhiteAndBlackEvery16Pixels) {
  Lasso lasso;
  for (const MvPoint p : {MvPoint{20, 100}, MvPoint{220, 100}, MvPoint{220, 200}}) lasso.Add(p);
  const std::vector<Lasso::StripVertex> strip = lasso.DashStrip(16);
  ASSERT_EQ(strip.size(), 33u);
  struct Expected {
    size_t index;
    MvPoint at;
    bool white;
  };
  // 208 along is 8 down the right side; 304 and 512 along are 4 and 212 along the closing side, whose direction is
  // (-2, -1) / sqrt 5.
  const Expected expected[] = {{0, {20, 100}, true},
                               {1, {36, 100}, false},
                               {12, {212, 100}, true},
                               {13, {220, 108}, false},
                               {18, {220, 188}, true},
                               {19, {216.42229124, 198.21114562}, false},
                               {32, {30.38143551, 105.19071775}, true}};
  for (const Expected& e : expected) {
    EXPECT_NEAR(strip[e.index].at.x, e.at.x, 1e-6) << e.index;
    EXPECT_NEAR(strip[e.index].at.y, e.at.y, 1e-6) << e.index;
    EXPECT_EQ(strip[e.index].white, e.white) << e.index;
  }
  for (size_t i = 1; i < strip.size(); ++i) EXPECT_NE(strip[i].white, strip[i - 1].white) << i;
  EXPECT_TRUE(Lasso{}.DashStrip(16).empty());

  // Drawn, the colour runs from white at x = 20 to black at x = 36.
  std::vector<unsigned char> picture;
  ASSERT_TRUE(PaintOffscreen(
      {kWidth, kHeight}, {0.5, 0.5, 0.5, 1}, [&](ViewCanvas& canvas) { lasso.Draw(canvas); }, picture));
  const auto value = [&](int x, int y) { return int(picture[(size_t(kHeight - 1 - y) * kWidth + x) * 4]); };
  const int row = value(22, 100) > 200 ? 100 : 99;
  EXPECT_GT(value(22, row), 200);
  EXPECT_GT(value(28, row), 80);
  EXPECT_LT(value(28, row), 180);
  EXPECT_LT(value(34, row), 50);
  EXPECT_GT(value(52, row), 200);
}

// With an anti-aliased width the outline is smooth and that wide: 3 pixels about y = 100 cover rows 99 to 101.
TEST_F(PerspectOverlaysTest, TheLassoTakesTheAntiAliasedWidth) {
  Lasso lasso;
  for (const MvPoint p : {MvPoint{20, 100}, MvPoint{220, 100}, MvPoint{220, 200}}) lasso.Add(p);
  const auto whiteRows = [&](double width) {
    std::vector<unsigned char> picture;
    double widthAfter = 0;
    EXPECT_TRUE(PaintOffscreen(
        {kWidth, kHeight}, {0.5, 0.5, 0.5, 1},
        [&](ViewCanvas& canvas) {
          lasso.Draw(canvas, width);
          widthAfter = canvas.LineWidth();
        },
        picture));
    // The canvas is left one pixel wide for what follows.
    EXPECT_EQ(widthAfter, 1);
    int rows = 0;
    // Near the first vertex the strip is all but white.
    for (int y = 96; y <= 102; ++y) rows += picture[(size_t(kHeight - 1 - y) * kWidth + 21) * 4] > 200;
    return rows;
  };
  EXPECT_EQ(whiteRows(0), 1);
  EXPECT_EQ(whiteRows(3), 3);
}

}  // namespace

namespace {

// The ring round a flashing tracker: pairs from 17.5 to 22.5 pixels every 12 degrees, open from 348 to 360.
TEST_F(PerspectOverlaysTest, AFlashRingIsAStripOpenFrom348To360Degrees) {
  const std::vector<MvPoint> strip = FlashRingStrip({100, 50});
  ASSERT_EQ(strip.size(), 60u);
  const auto near = [](const MvPoint& a, MvPoint b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y) < 1e-4; };
  EXPECT_TRUE(near(strip[0], {117.5, 50}));
  EXPECT_TRUE(near(strip[1], {122.5, 50}));
  EXPECT_TRUE(near(strip[30], {82.5, 50}));
  // 348 degrees: cos 0.9781476, sin -0.2079117, screen rows running down.
  EXPECT_TRUE(near(strip[58], {117.11758, 53.63845}));
  EXPECT_TRUE(near(strip[59], {122.00832, 54.67801}));
}

// The rings show in both phases of a flash, and nametags take the camera view's colours of the tracker's kind.
TEST_F(PerspectOverlaysTest, FlashRingsShowInBothPhasesAndNametagsTakeTheCameraViewsColours) {
  scene().Begin();
  MakeSolvedScene(scene(), {.frames = 10, .trackers = 3});
  scene().Accept("Solved");
  auto view = MakeView();
  view->LockView(0);
  view->SetupView(view->Frame());
  MainWindowState& state = WindowState(scene());
  const std::vector<unsigned char> plain = Paint(*view);
  state.flashTrackers = {0};
  state.flashState = 0;
  const MvRect ring = Difference(plain, Paint(*view));
  state.flashState = -1;
  state.flashTrackers.clear();
  ASSERT_GE(ring.right, 0);
  EXPECT_NEAR(ring.right - ring.left, 45, 3);

  const int tracker = 1;
  const auto colour = [&](bool selected, bool onActive) {
    return NametagColorOf(scene(), tracker, selected, onActive);
  };
  const auto put = [&](int value, int attribute) {
    scene().Begin();
    scene().Put(value, TRACKER, tracker, attribute);
    scene().Accept("Tracker");
  };
  put(-1, TRACKER_BLIP);
  put(0, TRACKER_ISZWT);
  EXPECT_EQ(colour(true, true), PrefColor(UiColor::CamVuSelectedTrackers));
  EXPECT_EQ(colour(false, false), PrefColor(UiColor::CamVuOtherTrackers));
  EXPECT_EQ(colour(false, true), PrefColor(UiColor::CamVuTrackers));
  put(5, TRACKER_BLIP);
  put(0, TRACKER_EXPORTABLE);
  EXPECT_EQ(colour(false, true), PrefColor(UiColor::CamVuAutoTrackers));
  put(1, TRACKER_ISZWT);
  EXPECT_EQ(colour(false, true), PrefColor(UiColor::CamVuZWTTrackers));
}

// The heads-up text's first baseline stands 12 pixels down, 4 in; its shaded box runs from 2 pixels left of the text
// to the text's right edge and from the text's top to its bottom.
TEST_F(PerspectOverlaysTest, TheHeadsUpBoxHugsTheTextBelowItsTwelvePixelBaseline) {
  auto view = MakeView();
  std::vector<unsigned char> picture;
  MvPoint size;
  double ascent = 0;
  ASSERT_TRUE(PaintOffscreen(
      {kWidth, kHeight}, {1, 1, 1, 1},
      [&](ViewCanvas& canvas) {
        std::string text = PerspectHeadsUpText(*view);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        size = canvas.MeasureText(text), ascent = canvas.TextBaseline();
        DrawPerspectHeadsUp(canvas, *view);
      },
      picture));
  ASSERT_GT(ascent, 0);
  std::vector<unsigned char> white(picture.size(), 255);
  const MvRect box = Difference(white, picture);
  const double top = 12 - ascent;
  EXPECT_NEAR(box.left, 2, 1);
  EXPECT_NEAR(box.top, top, 1);
  EXPECT_NEAR(box.right + 1, 4 + size.x, 1);
  EXPECT_NEAR(box.bottom + 1, top + size.y, 1);
}

// The place flag shows wherever a mode has set it, with no drag held: in an orthographic view 320 pixels wide the staff
// is 64 pixels long on the screen, whatever the width shows of the world. Standing up from the middle (160, 120), the
// staff's lower half takes the head's colour (0xffd040) and its upper half the tail's (0xff8030) up to (160, 56);
// the pennant runs 0.35 x 64 = 22.4 pixels on to (160, 33.6), and its apex stands 1.25 x 22.4 = 28 pixels beside
// their middle, along up x forward = the viewer's left: (132, 44.8). Its middle (150.7, 44.8) is the tail's colour,
// the point mirrored across the staff stays empty.
TEST_F(PerspectOverlaysTest, ThePlaceFlagStandsSixtyFourPixelsUpWithItsPennantTurnedToTheViewer) {
  auto view = MakeView();
  view->display.orthographic = true;
  view->display.showGrid = false;
  view->orthoWidth = 37;
  view->SetupView(view->Frame());
  Vector origin, direction;
  view->RayAtPixel({kWidth / 2.0, kHeight / 2.0}, origin, direction);
  const Vector P = origin + direction * 50;
  const std::optional<MvPoint> foot = view->ToWindow(P);
  ASSERT_TRUE(foot);
  ASSERT_NEAR(foot->x, 160, 0.01);
  ASSERT_NEAR(foot->y, 120, 0.01);
  const std::vector<unsigned char> plain = Paint(*view);
  view->placementMarker = {true, P, view->Eye().worldFromEye.row[1]};
  const std::vector<unsigned char> flagged = Paint(*view);
  const MvRect flag = Difference(plain, flagged);
  EXPECT_NEAR(flag.left, 132, 2);
  EXPECT_NEAR(flag.right, 160, 2);
  EXPECT_NEAR(flag.top, 33.6, 2);
  EXPECT_NEAR(flag.bottom, 120, 2);
  const auto rgb = [&](int x, int y) {
    const size_t at = (size_t(kHeight - 1 - y) * kWidth + x) * 4;
    return std::array<int, 3>{flagged[at], flagged[at + 1], flagged[at + 2]};
  };
  const auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
    return std::abs(got[0] - want[0]) + std::abs(got[1] - want[1]) + std::abs(got[2] - want[2]) < 40;
  };
  const std::array<int, 3> head{0xff, 0xd0, 0x40}, tail{0xff, 0x80, 0x30};
  EXPECT_TRUE(near(rgb(160, 100), head) || near(rgb(159, 100), head));
  EXPECT_TRUE(near(rgb(160, 70), tail) || near(rgb(159, 70), tail));
  // The staff shades along its length: halfway up (32 of 64 pixels) its green lies halfway between 0xd0 and 0x80.
  EXPECT_NEAR(std::max(rgb(160, 88)[1], rgb(159, 88)[1]), 168, 10);
  EXPECT_NEAR(std::max(rgb(160, 64)[1], rgb(159, 64)[1]), 0xd0 - 0x50 * 56 / 64, 10);
  EXPECT_TRUE(near(rgb(151, 45), tail));
  EXPECT_TRUE(near(rgb(169, 45), {0, 0, 0}));
  // Taken down, it is gone.
  view->placementMarker.active = false;
  EXPECT_LT(Difference(plain, Paint(*view)).right, 0);
}

// A world line drawn before the meshes stays in front of a solid mesh that lies behind it, and one behind the mesh is
// hidden by it: an extra point's X halfway between a wall and the eye shows over the wall, one as far behind it
// doesn't.
TEST_F(PerspectOverlaysTest, AWorldLineInFrontOfASolidMeshShowsAndOneBehindItIsHidden) {
  auto view = MakeView();
  view->display.solid = true;
  view->display.showGrid = false;
  view->display.handles = ManipulatorMode::None;
  const Vector eye = view->Eye().worldFromEye.t, ahead = -view->Eye().worldFromEye.row[2];
  // A wall 60 units across, 100 units ahead, facing the eye.
  const Vector wall = eye + ahead * 100;
  scene().Begin();
  const int plane = NewShapeMesh(scene(), MeshKind::Plane);
  SetMeshScale(scene(), plane, {60, 60, 60});
  const Transform& eyeFrame = view->Eye().worldFromEye;
  SetMeshTransform(scene(), plane, 0, Transform::FromRows(eyeFrame.row[0], eyeFrame.row[1], eyeFrame.row[2], wall));
  scene().Put(1, MESH, plane, MESH_SHOW);
  const int extra = scene().AddExtraPoint();
  scene().Put(1, EXTRA, extra, EXTRA_SHOW);
  scene().Put(int(0xffffff), EXTRA, extra, EXTRA_COLOR);
  scene().Put(1.0, SCENE, SCENE_PTRKSIZ);
  scene().Accept("Wall and point");
  const auto place = [&](const Vector& at) {
    scene().Begin();
    scene().Put(at, EXTRA, extra, EXTRA_POS);
    scene().Put(1, EXTRA, extra, EXTRA_SHOW);
    scene().Accept("Point");
  };
  const auto hide = [&] {
    scene().Begin();
    scene().Put(0, EXTRA, extra, EXTRA_SHOW);
    scene().Accept("Hidden");
  };
  hide();
  const std::vector<unsigned char> wallOnly = Paint(*view);
  ASSERT_TRUE(Drawn(wallOnly, kWidth / 2 - 2, kHeight / 2 - 2, kWidth / 2 + 2, kHeight / 2 + 2)) << "the wall shows";
  place(eye + ahead * 50);
  const MvRect inFront = Difference(wallOnly, Paint(*view));
  ASSERT_GE(inFront.right, 0) << "the X in front of the wall shows";
  EXPECT_NEAR((inFront.left + inFront.right) / 2.0, kWidth / 2.0, 2);
  EXPECT_NEAR((inFront.top + inFront.bottom) / 2.0, kHeight / 2.0, 2);
  place(eye + ahead * 150);
  EXPECT_LT(Difference(wallOnly, Paint(*view)).right, 0) << "the X behind the wall is hidden";
}

}  // namespace
