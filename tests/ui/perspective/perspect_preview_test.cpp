// Motion blur in the perspective view's preview movies.

#include "engine/mesh/mesh_access.h"
#include "perspect_modes_fixture.h"
#include "ui/gl/view_surface.h"
#include "ui/perspective/perspect_toolbars.h"

namespace {

TEST(PerspectPreview, MotionBlurSamplesSpreadOverTheOpenShutter) {
  // Half a frame's shutter opening a quarter frame early: from -0.25 to +0.25 frames.
  EXPECT_DOUBLE_EQ(MotionBlurSubFrame(0, 9, 180, -90), -0.25);
  EXPECT_DOUBLE_EQ(MotionBlurSubFrame(4, 9, 180, -90), 0);
  EXPECT_DOUBLE_EQ(MotionBlurSubFrame(8, 9, 180, -90), 0.25);
  // A full-frame shutter puts each sample in the middle of its share of the frame.
  EXPECT_DOUBLE_EQ(MotionBlurSubFrame(0, 4, 360, 0), 0.125);
  EXPECT_DOUBLE_EQ(MotionBlurSubFrame(3, 4, 360, 0), 0.875);
}

TEST(PerspectPreview, APictureLargerThanOpenGLDrawsIsRenderedSmallerInItsShape) {
  struct Case {
    IPoint size;
    OffscreenLimits limits;
    IPoint fitted;
  };
  for (const Case& c :
       {Case{{5000, 2000}, {4096, {8192, 8192}}, {4096, 1638}}, Case{{1920, 1080}, {4096, {8192, 8192}}, {1920, 1080}},
        Case{{3000, 3000}, {16384, {2000, 4000}}, {2000, 2000}}, Case{{1000, 5000}, {0, {0, 0}}, {1000, 5000}}}) {
    const IPoint fitted = FitPreviewSize(c.size, c.limits);
    EXPECT_EQ(fitted.x, c.fitted.x) << c.size.x << "x" << c.size.y;
    EXPECT_EQ(fitted.y, c.fitted.y) << c.size.x << "x" << c.size.y;
  }
}

// A movie's toolbars take one of four icon sheets: wide pixels (above 1.5) and images from 3840 pixels wide are tested
// apart. A command icon of 32 x 32 sheet pixels (double density, so 16 x 16 in a view) is drawn 16 x 16, 16 x 32,
// 32 x 32 or 32 x 64 pixels in the movie.
TEST(PerspectPreview, AMoviesToolbarIconsComeFromOneOfFourSheets) {
  struct Case {
    double pixelAspect;
    int width;
    PreviewIconSheet sheet;
    MvPoint drawn;
  };
  using enum PreviewIconSheet;
  for (const Case& c :
       {Case{1, 1920, Plain, {16, 16}}, Case{1.5, 1920, Plain, {16, 16}}, Case{1.51, 1920, WidePixels, {16, 32}},
        Case{2, 1280, WidePixels, {16, 32}}, Case{1, 3839, Plain, {16, 16}}, Case{1, 3840, LargeImage, {32, 32}},
        Case{0.9, 7680, LargeImage, {32, 32}}, Case{2, 4096, WidePixelsLargeImage, {32, 64}},
        Case{1.51, 3840, WidePixelsLargeImage, {32, 64}}}) {
    EXPECT_EQ(ChoosePreviewIconSheet(c.pixelAspect, c.width), c.sheet) << c.pixelAspect << " " << c.width;
    const MvPoint zoom = PreviewToolbarIconZoom(c.pixelAspect, c.width);
    EXPECT_EQ((MvPoint{32 * zoom.x / 2, 32 * zoom.y / 2}), c.drawn) << c.pixelAspect << " " << c.width;
  }
}

TEST_F(PerspectModesTest, AMotionBlurSampleSeesTheLockedCameraPartOfTheWayToItsNeighbouringFrame) {
  scene().Begin();
  MakeSolvedScene(scene());
  scene().Accept("Solved");
  const auto view = MakeView();
  view->LockView(0);
  const auto placementAt = [&](int frame, double subFrame) {
    view->subFrame = subFrame;
    view->SetupView(frame);
    return view->viewTransform;
  };
  const Transform at3 = placementAt(3, 0), at4 = placementAt(4, 0), at2 = placementAt(2, 0);
  ASSERT_GT(Distance(at3.t, at4.t), 1e-6);
  EXPECT_NEAR(Distance(placementAt(3, 0.5).t, (at3.t + at4.t) * 0.5), 0, 1e-9);
  EXPECT_NEAR(Distance(placementAt(3, -0.25).t, at3.t + (at2.t - at3.t) * 0.25), 0, 1e-9);
  // The whole way is the neighbour's placement, turn and all.
  const Transform whole = placementAt(3, 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Distance(whole.row[i], at4.row[i]), 0, 1e-9) << i;
  // Before the shot's first frame there is no neighbour: the frame's own placement.
  const Transform first = placementAt(0, 0);
  EXPECT_NEAR(Distance(placementAt(0, -0.5).t, first.t), 0, 1e-12);
  view->subFrame = 0;
}

TEST_F(PerspectModesTest, ASampleSeesAHostedMeshsWholePlacementPartOfTheWayAndAnswersTheKeysStatus) {
  scene().Begin();
  MakeSolvedScene(scene());
  const int mesh = NewMesh(scene());
  scene().SetMeshObject(mesh, 0);
  // Off the host's centre, so that a turn of the host swings it.
  SetMeshOwnTransform(scene(), mesh, Transform::Translation({3, 1, 2}));
  scene().Accept("Mesh");
  const auto view = MakeView();
  const Transform at3 = GetMeshTransform(scene(), mesh, 3), at4 = GetMeshTransform(scene(), mesh, 4);
  ASSERT_GT(Distance(at3.t, at4.t), 1e-6);
  Transform sampled;
  view->subFrame = 0.5;
  view->LockedMeshTransform(mesh, 3, sampled);
  // The mesh's own position moves along the line between its placements.
  EXPECT_NEAR(Distance(sampled.t, (at3.t + at4.t) * 0.5), 0, 1e-9);
  view->subFrame = 1;
  view->LockedMeshTransform(mesh, 3, sampled);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Distance(sampled.row[i], at4.row[i]), 0, 1e-9) << i;

  // The camera's own answers carry the status of the frame's key, whatever the sample.
  view->subFrame = 0.5;
  Transform camera, stored;
  EXPECT_EQ(view->LockedObjectTransform(0, 3, camera), scene().GetObjTransform(0, 3, stored));
  double fov = 0;
  EXPECT_EQ(view->LockedObjectFov(0, 3, fov), scene().GetObjFOVKey(0, 3).status);
  EXPECT_NEAR(fov, (scene().GetObjFOV(0, 3) + scene().GetObjFOV(0, 4)) / 2, 1e-12);
  view->subFrame = 0;
}

}  // namespace
