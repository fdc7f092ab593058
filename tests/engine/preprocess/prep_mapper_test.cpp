#include "engine/preprocess/prep_mapper.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(PrepMapper, NeutralSettingsMapEveryPointToItself) {
  FetchRequest request;
  request.sourceAspect = request.outputAspect = 16.0 / 9;
  const PrepMapper mapper(request, 0, 1920, 1080);
  EXPECT_TRUE(mapper.lensIsIdentity);
  for (const MvPoint p : {MvPoint{-1, -1}, MvPoint{0.3, -0.7}, MvPoint{0.99, 0.5}}) {
    const MvPoint there = mapper.MapPoint(kMapCorrectedToCamera, p).value();
    const MvPoint back = mapper.MapPoint(kMapCameraToCorrected, p).value();
    EXPECT_NEAR(there.x, p.x, 1e-12);
    EXPECT_NEAR(there.y, p.y, 1e-12);
    EXPECT_NEAR(back.x, p.x, 1e-12);
    EXPECT_NEAR(back.y, p.y, 1e-12);
  }
  const MvPoint pixel = mapper.MapOutputPixel({100, 50}).value();
  EXPECT_NEAR(pixel.x, 100, 1e-9);
  EXPECT_NEAR(pixel.y, 50, 1e-9);
}

TEST(PrepMapper, PaddingWidensTheCorrectedSide) {
  FetchRequest request;
  request.sourceAspect = request.outputAspect = 2;
  request.padding = {0.1, 0, 0.1, 0};
  const PrepMapper mapper(request, 0, 1000, 500);
  EXPECT_EQ(mapper.paddedWidth, 1200);
  const MvPoint edge = mapper.MapPoint(kMapLens | kMapPadding, {-1, 0}).value();
  EXPECT_NEAR(edge.x, -1 / 1.2, 1e-12);
}

TEST(PrepMapper, ApplyModeFindsTheCameraSizeThatFillsThePaddedInput) {
  FetchRequest request;
  request.apply = true;
  request.padding = {0.07, 0.05, 0.13, 0.05};
  const PrepMapper mapper(request, 0, 1200, 700);
  const int a = mapper.workWidth;
  EXPECT_EQ(a + int(std::rint(0.07 * a)) + int(std::rint(0.13 * a)), 1200);
}

TEST(PrepMapper, DistortionStabiliserAndZoomInvertWithinAHundredthOfAPixel) {
  FetchRequest request;
  request.sourceAspect = request.outputAspect = 1.5;
  request.lens.quadratic = -0.06;
  request.lens.quartic = 0.01;
  request.scale = 1.1;
  request.padding = {0.05, 0.02, 0.05, 0.02};
  request.fieldStab[0].actual = {0.02, -0.01, 0.03};
  request.fieldStab[0].scale = 1.05;
  request.fieldStab[0].rotation = 0.02;
  const PrepMapper mapper(request, 0, 1500, 1000);
  EXPECT_FALSE(mapper.lensIsIdentity);
  double worst = 0;
  for (double y = -0.9; y <= 0.9; y += 0.15)
    for (double x = -0.9; x <= 0.9; x += 0.15) {
      const auto corrected = mapper.MapPoint(kMapCameraToCorrected, {x, y});
      ASSERT_TRUE(corrected);
      const MvPoint back = mapper.MapPoint(kMapCorrectedToCamera, *corrected).value();
      worst = std::max({worst, std::abs(back.x - x) * 750, std::abs(back.y - y) * 500});
    }
  EXPECT_LT(worst, 0.01);
}

TEST(PrepMapper, APointBehindTheViewHasNoImage) {
  FetchRequest request;
  request.fieldStab[0].actual = {3.0, 0, 0};  // turned most of the way round
  const PrepMapper mapper(request, 0, 640, 480);
  EXPECT_FALSE(mapper.MapPoint(kMapCorrectedToCamera, {0, 0}));
}

TEST(PrepMapper, PanTiltRollRoundTrips) {
  const Vector angles{0.3, -0.2, 0.1};
  const Vector back = MatrixToPanTiltRoll(PanTiltRollToMatrix(angles));
  EXPECT_NEAR(back.x, angles.x, 1e-12);
  EXPECT_NEAR(back.y, angles.y, 1e-12);
  EXPECT_NEAR(back.z, angles.z, 1e-12);
}

// A rectilinear view of an equirectangular source looks down -z: its centre is the source's centre, and the point
// of the sphere straight behind it has no place in the view.
TEST(PrepMapper, ARectilinearViewOfAPanoramaSeesOnlyWhatIsInFront) {
  FetchRequest request;
  request.vrmode = VR_PANORAMA | VR_RECTILINEAR;
  request.sourceAspect = 2;
  request.outputAspect = 16.0 / 9;
  request.outHRes = 1600;
  request.outVRes = 900;
  const PrepMapper mapper(request, 0, 2000, 1000);
  const MvPoint centre = mapper.MapOutputPixel({799.5, 449.5}).value();
  EXPECT_NEAR(centre.x, 999.5, 1e-9);
  EXPECT_NEAR(centre.y, 499.5, 1e-9);
  const MvPoint back = mapper.MapCameraPixel({999.5, 499.5}).value();
  EXPECT_NEAR(back.x, 799.5, 1e-9);
  EXPECT_NEAR(back.y, 449.5, 1e-9);
  EXPECT_FALSE(mapper.MapCameraPixel({1999.5, 499.5}));
  EXPECT_FALSE(mapper.MapPoint(kMapCameraToCorrected, {1, 0}));
}

// The two stabiliser orders differ in where the reference turn comes: with no reference angles they agree.
TEST(PrepMapper, StabiliserOrdersAgreeOnlyWithoutAReference) {
  const auto rotation = [](Vector reference, bool gyroBlend) {
    FetchRequest request;
    request.gyroBlend = gyroBlend;
    request.fieldStab[0].actual = {0.1, 0.05, 0};
    request.fieldStab[0].reference = reference;
    request.fieldStab[0].rotation = 0.2;
    return PrepMapper(request, 0, 640, 480).rotation;
  };
  const auto gap = [](const Transform& a, const Transform& b) {
    double most = 0;
    for (int r = 0; r < 3; ++r) most = std::max(most, Length(a.row[r] - b.row[r]));
    return most;
  };
  EXPECT_LT(gap(rotation({0, 0, 0}, false), rotation({0, 0, 0}, true)), 1e-12);
  EXPECT_GT(gap(rotation({0.3, 0.1, 0}, false), rotation({0.3, 0.1, 0}, true)), 0.1);
}

// With padding alone the corrected frame stays a rectangle in the camera image: its bounds, from the samples along
// its edges, are the images of two opposite corners, and one edge sample widens a rectangle only to its own point.
TEST(PrepMapper, TheCorrectedFramesBoundsInTheCameraImageComeFromItsEdgeSamples) {
  FetchRequest request;
  request.sourceAspect = request.outputAspect = 2;
  request.padding = {0.1, 0, 0.1, 0};
  const PrepMapper mapper(request, 0, 1000, 500);
  const MvRectD bounds = mapper.FrameBoundsInSource();
  const MvPoint low = mapper.MapPoint(kMapCorrectedToCamera, {-1, -1}).value();
  const MvPoint high = mapper.MapPoint(kMapCorrectedToCamera, {1, 1}).value();
  ASSERT_GT(high.x - low.x, 2.1);  // the padding shows
  EXPECT_NEAR(bounds.left, low.x, 1e-9);
  EXPECT_NEAR(bounds.top, low.y, 1e-9);
  EXPECT_NEAR(bounds.right, high.x, 1e-9);
  EXPECT_NEAR(bounds.bottom, high.y, 1e-9);
  MvRectD one{1e30, 1e30, -1e30, -1e30};
  mapper.AccumulateEdgePoint({-1, -1}, {1, -1}, 50, one);
  const MvPoint middle = mapper.MapPoint(kMapCorrectedToCamera, {0, -1}).value();
  EXPECT_NEAR(one.left, middle.x, 1e-9);
  EXPECT_NEAR(one.right, middle.x, 1e-9);
  EXPECT_NEAR(one.top, middle.y, 1e-9);
  EXPECT_NEAR(one.bottom, middle.y, 1e-9);
}

// Corrected pixels of a subsampled frame map to pixels of the full-resolution camera image: the first output pixel
// covers a block of factor x factor camera pixels and lands on its centre. The source window of a region of interest
// comes from those positions, rounded to the subsampling grid, with the end rounded up by 2^F - 1.
TEST(PrepMapper, SubsampledWindowsAreInFullResolutionCameraPixels) {
  struct Case {
    int subsample;
    double firstCentre;
    ImgRect filter, subsampled;
  };
  for (const Case& c : {Case{2, 0.5, {478, 268, 1444, 814}, {239, 134, 722, 407}},
                        Case{4, 1.5, {480, 268, 1456, 828}, {120, 67, 364, 207}}}) {
    SCOPED_TRACE(c.subsample);
    FetchRequest request;
    request.sourceAspect = request.outputAspect = 16.0 / 9;
    request.subsample = c.subsample;
    request.roi.size = {0.5, 0.5};
    PrepMapper mapper(request, 0, 1920, 1080);
    const MvPoint first = mapper.MapOutputPixel({0, 0}).value();
    EXPECT_NEAR(first.x, c.firstCentre, 1e-9);
    EXPECT_NEAR(first.y, c.firstCentre, 1e-9);
    EXPECT_FALSE(mapper.ComputeWindows());
    EXPECT_EQ(mapper.filterRect, c.filter);
    EXPECT_EQ(mapper.subsampledFilterRect, c.subsampled);
  }
}

// A region of interest that lies wholly behind the view maps no border sample: its source window is empty, not a
// rectangle made from the box's starting values.
TEST(PrepMapper, ARegionOfInterestBehindTheViewHasAnEmptySourceWindow) {
  FetchRequest request;
  request.fieldStab[0].actual = {3.0, 0, 0};
  request.roi.size = {0.5, 0.5};
  PrepMapper mapper(request, 0, 640, 480);
  EXPECT_TRUE(mapper.ComputeWindows());
  EXPECT_TRUE(mapper.filterRect.right <= mapper.filterRect.left);
}

// Any non-zero 360 VR mode re-projects; its value 2 makes the corrected side a flat view, with or without value 1.
TEST(PrepMapper, EveryVRModeReprojectsAndValueTwoGivesAFlatView) {
  const auto mapper = [](int vrmode) {
    FetchRequest request;
    request.vrmode = vrmode;
    request.sourceAspect = request.outputAspect = 2;
    return PrepMapper(request, 0, 2000, 1000);
  };
  const MvPoint edge{0, 499.5};  // the left edge of the corrected image, half way down
  // A panorama seen as one: the pixel stays where it is.
  const MvPoint panorama = mapper(VR_PANORAMA).MapOutputPixel(edge).value();
  EXPECT_NEAR(panorama.x, 0, 1e-9);
  EXPECT_NEAR(panorama.y, 499.5, 1e-9);
  // A view of 45 degrees across: its left edge looks 22.5 degrees left of the centre, an eighth of the way to the
  // back of the panorama.
  for (const int vrmode : {VR_RECTILINEAR, VR_PANORAMA | VR_RECTILINEAR}) {
    const MvPoint view = mapper(vrmode).MapOutputPixel(edge).value();
    EXPECT_NEAR(view.x, 1000 - 2000 * (std::atan(std::tan(kPi / 8) * 1999 / 2000) / (2 * kPi)) - 0.5, 1e-6);
    EXPECT_NEAR(view.y, 499.5, 1e-6);
  }
  EXPECT_NEAR(mapper(0).MapOutputPixel(edge).value().x, 0, 1e-9);
}
