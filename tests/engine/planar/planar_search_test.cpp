#include "engine/planar/planar_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <numbers>

#include "core/base/parallel.h"
#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_warp.h"
#include "scene/items/attributes/tracker.h"
#include "support/core/plane_renderer.h"
#include "support/core/sanitizers.h"

namespace {

// The plane's motion spans kFrames. Under tsan, which runs the search many times slower, the runs track only its
// first frames: what the race check needs is the same work on the same threads, not the whole path.
constexpr int kWidth = 480, kHeight = 270, kFrames = 100;
constexpr int kTracked = kUnderTsan ? 10 : kFrames, kRepeated = kUnderTsan ? 5 : 30;
constexpr double kFocal = 520;

MvPoint Normalised(const synth::Pixel& p) { return {2 * p.x / kWidth - 1, 2 * p.y / kHeight - 1}; }
synth::Pixel Pixels(const MvPoint& p) { return {(p.x + 1) * kWidth / 2, (p.y + 1) * kHeight / 2}; }

/// The plane drifts, turns towards and away from the camera, and comes closer.
std::array<synth::Pixel, 4> TrueCorners(int frame) {
  const double t = frame / double(kFrames);
  return synth::ProjectRectangle(kFocal, kWidth, kHeight, 1.0, 2.6 - 0.4 * t, 0.35 * std::sin(3 * t), -0.3 + 0.5 * t,
                                 0.2 * std::sin(2 * t), 0.1 * t);
}

std::array<MvPoint, 4> ImagePositions(const PlanarQuad& quad) {
  std::array<MvPoint, 4> p;
  for (int i = 0; i < 4; ++i) p[i] = PlanarPointFromCorners({double(i % 2), double(i / 2)}, quad, true);
  return p;
}

PlanarQuad QuadOf(const std::array<synth::Pixel, 4>& corners) {
  std::array<MvPoint, 4> p;
  for (int i = 0; i < 4; ++i) p[i] = Normalised(corners[i]);
  return *ProjectiveQuad(p);
}

struct TrackRun {
  double meanError = 0;
  std::vector<PlanarQuad> corners;
};

/// The camera's field-of-view term, tan of half the horizontal field of view.
constexpr double kTanHalfFov = kWidth / 2.0 / kFocal;

/// Tracks frames 1 .. frames - 1 from the key at frame 0, each from where the plane was on the frame before. The key
/// plane is turned about one axis only, which leaves its field of view open: a zooming search finds it from the
/// frames, the others take the camera's.
TrackRun Track(bool occluder, bool autoMask, int frames = kTracked, int motion = PLANAR_3D) {
  ParallelServer server(4);
  auto render = [&](int frame) {
    synth::PlaneFrame shot{TrueCorners(frame), 0.2 * frame};
    if (occluder) shot.occluder = true, shot.occluderCentre = {60.0 + 3.5 * frame, 140}, shot.occluderRadius = 22;
    const std::vector<uint8_t> rgb = synth::RenderPlane(shot, kWidth, kHeight);
    return PlanarImageFromRGB8(rgb.data(), kWidth, kHeight, TrackChannel::RGB);
  };
  PlanarSearchOptions options;
  options.motion = motion;
  if (!(motion & PLANAR_ZOOM)) options.tanHalfFov = kTanHalfFov;
  options.uniformLighting = true;
  options.detail = 1;
  options.searchSize = {0.08, 0.08};
  options.aspect = double(kWidth) / kHeight;

  const PlanarImage key = render(0);
  const PlanarQuad keyQuad = QuadOf(TrueCorners(0));
  PlanarReference reference = MakePlanarReference(key, keyQuad, true, nullptr, options.aspect);
  TrackRun run{0, {keyQuad}};
  double sum = 0;
  int count = 0;
  PlanarImage previous = key;
  for (int frame = 1; frame < frames; ++frame) {
    const PlanarImage current = render(frame);
    const PlanarQuad& start = run.corners.back();
    if (autoMask) {
      const PlanarImage seen =
          WarpPlanarImage(previous, start, true, reference.full.wid, reference.full.hei, reference.fullRect);
      const PlanarImage mask = MakeAutoMask(reference.full, seen, AutoMaskOptions{});
      const PlanarReference unmasked = MakePlanarReference(key, keyQuad, true, &mask, options.aspect);
      reference = unmasked;
    }
    const auto found = SearchPlanar(reference, current, BlurPlanarImage(current, 1.0), start,
                                    PlanarPointFromCorners(options.inPlane, start, true), options);
    EXPECT_TRUE(found) << "frame " << frame;
    if (!found) return run;
    run.corners.push_back(found->corners);
    const std::array<synth::Pixel, 4> truth = TrueCorners(frame);
    for (int i = 0; i < 4; ++i) {
      const synth::Pixel p = Pixels(PlanarPointFromCorners({double(i % 2), double(i / 2)}, found->corners, true));
      sum += std::hypot(p.x - truth[i].x, p.y - truth[i].y);
      ++count;
    }
    previous = current;
  }
  run.meanError = sum / count;
  std::cout << "mean corner error " << run.meanError << " px\n";
  return run;
}

TEST(PlanarSearch, FollowsAPlaneThroughAHundredFramesOfLightingDrift) {
  const TrackRun run = Track(false, false);
  ASSERT_EQ(int(run.corners.size()), kTracked);
  EXPECT_LE(run.meanError, 0.5);
  // The 3-D pose and field of view of the last frame, against those of the true corners.
  std::array<MvPoint, 4> tracked, truth;
  for (int i = 0; i < 4; ++i) {
    tracked[i] = PlanarPointFromCorners({double(i % 2), double(i / 2)}, run.corners.back(), true);
    truth[i] = Normalised(TrueCorners(int(run.corners.size()) - 1)[i]);
  }
  const auto pose = PlanarPoseFromCorners(tracked, double(kWidth) / kHeight);
  const auto expected = PlanarPoseFromCorners(truth, double(kWidth) / kHeight);
  ASSERT_TRUE(pose && expected);
  const double degree = 3.141592653589793 / 180;
  EXPECT_NEAR(pose->ax, expected->ax, degree);
  EXPECT_NEAR(pose->ay, expected->ay, degree);
  EXPECT_NEAR(pose->az, expected->az, degree);
  EXPECT_NEAR(expected->tanHalfFov, kTanHalfFov, 0.02 * kTanHalfFov);
  EXPECT_NEAR(pose->tanHalfFov / expected->tanHalfFov, 1, 0.02);
}

TEST(PlanarSearch, TheAutomaticMaskKeepsTheTrackUnderAMovingOccluder) { EXPECT_LE(Track(true, true).meanError, 1.0); }

TEST(PlanarSearch, TwoRunsGiveIdenticalCorners) {
  // Shorter runs suffice: any difference would show within a few frames.
  const TrackRun a = Track(true, true, kRepeated), b = Track(true, true, kRepeated);
  ASSERT_EQ(a.corners.size(), b.corners.size());
  for (size_t f = 0; f < a.corners.size(); ++f)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.corners[f].corner[i], b.corners[f].corner[i]) << f;
}

// A small sign seen almost square-on, tracked at low detail as a user first would: the field of view that its
// corners imply is badly fixed by so small a tilt, so a search that moves the four corners freely lets it run away
// and the outline leaves the sign within a few frames. The search keeps the reference pose's field of view.
// A rotation range of 1.4 steps is under the least 1.5 steps that make a rotation search: its grid step is 0, and the
// refinement leaves the turn alone, so a plane turned by one degree is found with the key's outline, only moved.
TEST(PlanarSearch, ARangeUnderItsLeastStepsIsNotSearchedByTheRefinementEither) {
  const std::array<synth::Pixel, 4> key = {synth::Pixel{190, 95}, {290, 95}, {190, 175}, {290, 175}};
  std::array<synth::Pixel, 4> turned;
  const double turn = std::numbers::pi / 180;
  for (int i = 0; i < 4; ++i) {
    const double dx = key[i].x - 240, dy = key[i].y - 135;
    turned[i] = {241 + std::cos(turn) * dx - std::sin(turn) * dy, 135 + std::sin(turn) * dx + std::cos(turn) * dy};
  }
  const auto render = [](const std::array<synth::Pixel, 4>& corners) {
    const std::vector<uint8_t> rgb = synth::RenderPlane({corners, 0}, kWidth, kHeight);
    return PlanarImageFromRGB8(rgb.data(), kWidth, kHeight, TrackChannel::Luma);
  };
  PlanarSearchOptions options;
  options.motion = PLANAR_ROTATE;
  options.rotationRange = 1.4 * options.rotationStep;
  options.searchSize = {0.04, 0.04};
  options.aspect = double(kWidth) / kHeight;
  PlanarQuad start;
  for (int i = 0; i < 4; ++i) {
    const MvPoint p = Normalised(key[i]);
    start.corner[i] = {p.x, p.y, 1};
  }
  ParallelServer server(4);
  const PlanarReference reference = MakePlanarReference(render(key), start, false, nullptr, options.aspect);
  const PlanarImage current = render(turned);
  const auto found = SearchPlanar(reference, current, ReducedSearchImage(reference, current), start,
                                  PlanarPointFromCorners(options.inPlane, start, false), options);
  ASSERT_TRUE(found);
  const double dx = found->corners.corner[0].x - start.corner[0].x, dy = found->corners.corner[0].y - start.corner[0].y;
  EXPECT_GT(std::abs(dx), 1e-4);  // the plane moved one pixel right, and the search follows it
  for (int i = 1; i < 4; ++i) {
    EXPECT_NEAR(found->corners.corner[i].x - start.corner[i].x, dx, 1e-9) << "corner " << i;
    EXPECT_NEAR(found->corners.corner[i].y - start.corner[i].y, dy, 1e-9) << "corner " << i;
  }
}

// A grid of 45 x 25 positions and 21 turns (23625 candidates) keeps its turns: a plane turned by eight rotation
// steps, far past the refinement's reach of 2.5 steps from a grid winner that does not turn, is found turned.
TEST(PlanarSearch, ALargeGridKeepsItsTurns) {
  const std::array<synth::Pixel, 4> key = {synth::Pixel{220, 120}, {260, 120}, {220, 150}, {260, 150}};
  PlanarSearchOptions options;
  options.motion = PLANAR_ROTATE;
  options.positionStep = 1;
  options.rotationRange = 10 * options.rotationStep;
  options.searchSize = {0.09, 0.09};
  options.aspect = double(kWidth) / kHeight;
  std::array<synth::Pixel, 4> turned;
  const double turn = 8 * options.rotationStep;
  for (int i = 0; i < 4; ++i) {
    const double dx = key[i].x - 240, dy = key[i].y - 135;
    turned[i] = {240 + std::cos(turn) * dx - std::sin(turn) * dy, 135 + std::sin(turn) * dx + std::cos(turn) * dy};
  }
  const auto render = [](const std::array<synth::Pixel, 4>& corners) {
    const std::vector<uint8_t> rgb = synth::RenderPlane({corners, 0}, kWidth, kHeight);
    return PlanarImageFromRGB8(rgb.data(), kWidth, kHeight, TrackChannel::Luma);
  };
  PlanarQuad start;
  for (int i = 0; i < 4; ++i) start.corner[i] = {Normalised(key[i]).x, Normalised(key[i]).y, 1};
  ParallelServer server(4);
  const PlanarReference reference = MakePlanarReference(render(key), start, false, nullptr, options.aspect);
  const PlanarImage current = render(turned);
  const auto found = SearchPlanar(reference, current, ReducedSearchImage(reference, current), start,
                                  PlanarPointFromCorners(options.inPlane, start, false), options);
  ASSERT_TRUE(found);
  for (int i = 0; i < 4; ++i) {
    const synth::Pixel q = Pixels({found->corners.corner[i].x, found->corners.corner[i].y});
    EXPECT_LT(std::hypot(q.x - turned[i].x, q.y - turned[i].y), 0.5) << "corner " << i;
  }
}

// Nothing of the reference carries weight: the plain error is 1000 for every candidate, so the search succeeds with
// it, while the lighting-compensated figure is not finite and no candidate is kept.
TEST(PlanarSearch, UnderUniformLightingAReferenceWithoutWeightFindsNothing) {
  const std::array<synth::Pixel, 4> key = {synth::Pixel{190, 95}, {290, 95}, {190, 175}, {290, 175}};
  const std::vector<uint8_t> rgb = synth::RenderPlane({key, 0}, kWidth, kHeight);
  const PlanarImage frame = PlanarImageFromRGB8(rgb.data(), kWidth, kHeight, TrackChannel::Luma);
  PlanarSearchOptions options;
  options.aspect = double(kWidth) / kHeight;
  PlanarQuad start;
  for (int i = 0; i < 4; ++i) start.corner[i] = {Normalised(key[i]).x, Normalised(key[i]).y, 1};
  ParallelServer server(4);
  PlanarReference reference = MakePlanarReference(frame, start, false, nullptr, options.aspect);
  for (PlanarImage* image : {&reference.full, &reference.reduced})
    for (int y = 0; y < image->hei; ++y) std::fill_n(image->Row(0, y), image->wid, 0.f);
  const MvPoint centre = PlanarPointFromCorners(options.inPlane, start, false);
  const PlanarImage reduced = ReducedSearchImage(reference, frame);
  const auto plain = SearchPlanar(reference, frame, reduced, start, centre, options);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->error, 1000);
  options.uniformLighting = true;
  EXPECT_FALSE(SearchPlanar(reference, frame, reduced, start, centre, options));
}

TEST(PlanarSearch, ASmallSquareOnPlaneKeepsItsFieldOfViewAndItsOutline) {
  constexpr int kSteps = 15;
  const auto truth = [](int frame) {
    return synth::ProjectRectangle(kFocal, kWidth, kHeight, 0.45, 3.0 - 0.01 * frame, 0.08, 0.05 + 0.004 * frame,
                                   -0.2 + 0.012 * frame, 0.05 - 0.004 * frame);
  };
  auto render = [&](int frame) {
    const std::vector<uint8_t> rgb = synth::RenderPlane({truth(frame), 0}, kWidth, kHeight);
    return PlanarImageFromRGB8(rgb.data(), kWidth, kHeight, TrackChannel::Luma);
  };
  PlanarSearchOptions options;
  options.motion = PLANAR_3D;
  options.detail = 0;
  options.searchSize = {0.06, 0.06};
  options.rotationRange = 0.05;
  options.scaleRange = 0.05;
  options.aspect = double(kWidth) / kHeight;
  ParallelServer server(4);
  const PlanarQuad keyQuad = QuadOf(truth(0));
  const PlanarReference reference = MakePlanarReference(render(0), keyQuad, true, nullptr, options.aspect);
  const auto keyPose = PlanarPoseFromCorners(ImagePositions(keyQuad), options.aspect);
  ASSERT_TRUE(keyPose);
  PlanarQuad at = keyQuad;
  double worst = 0;
  for (int frame = 1; frame <= kSteps; ++frame) {
    const PlanarImage current = render(frame);
    const auto found = SearchPlanar(reference, current, ReducedSearchImage(reference, current), at,
                                    PlanarPointFromCorners(options.inPlane, at, true), options);
    ASSERT_TRUE(found) << "frame " << frame;
    at = found->corners;
    const std::array<MvPoint, 4> p = ImagePositions(at);
    for (int i = 0; i < 4; ++i) {
      const synth::Pixel q = Pixels(p[i]), t = truth(frame)[i];
      worst = std::max(worst, std::hypot(q.x - t.x, q.y - t.y));
    }
    const auto pose = PlanarPoseFromCorners(p, options.aspect);
    ASSERT_TRUE(pose) << "frame " << frame;
    EXPECT_NEAR(pose->tanHalfFov / keyPose->tanHalfFov, 1, 1e-6) << "frame " << frame;
  }
  std::cout << "worst corner error " << worst << " px\n";
  EXPECT_LE(worst, 1.5);
}

}  // namespace

namespace {

// The search's first stage by the plane's canonical size, and blurs round on the image's own pixels.
TEST(PlanarReduction, TheFirstStageFollowsThePlanesSizeAndTheBlurThePixelAspect) {
  struct Case {
    int w, h;
    double pixelAspect;
    int rw, rh;
    double widthH, widthV;  ///< kernel widths s of exp(-(i / s)^2); 0 without a blur
  };
  const Case cases[] = {
      {401, 1000, 1.0, 101, 250, 2.6, 2.6},
      {400, 1000, 1.0, 200, 500, 1.3, 1.3},
      {200, 1000, 1.0, 200, 1000, 0, 0},
      {800, 800, 2.0, 200, 200, 1.3, 2.6},
      {800, 800, 0.5, 200, 200, 2.6, 1.3},
      {300, 300, 2.0, 150, 150, 0.65, 1.3},
      // The quarter size keeps the reference's kernels to the bit: 4 / 1.1 x 0.65, which is not 2.6 / 1.1.
      {800, 800, 1.1, 200, 200, 4 / 1.1 * 0.65, 2.6},
  };
  for (const Case& c : cases) {
    const PlanarReduction r = PlanarReductionFor(c.w, c.h, c.pixelAspect);
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " at " + std::to_string(c.pixelAspect));
    EXPECT_EQ(r.width, c.rw);
    EXPECT_EQ(r.height, c.rh);
    EXPECT_EQ(r.widthH, c.widthH);
    EXPECT_EQ(r.widthV, c.widthV);
    EXPECT_EQ(r.Blurred(), c.widthH > 0);
  }
}

}  // namespace

namespace {

/// A weight-and-grey (2) or weight-and-RGB (4) image of a ramp, with a weight of 1 everywhere.
PlanarImage Ramp(int channels, float offset) {
  PlanarImage image(6, 5, channels);
  for (int y = 0; y < image.hei; ++y) {
    for (int x = 0; x < image.wid; ++x) {
      image.Row(0, y)[x] = 1;
      for (int c = 1; c < channels; ++c) image.Row(c, y)[x] = 0.1f * x + 0.05f * y + c * offset;
    }
  }
  return image;
}

}  // namespace

TEST(PlanarLighting, UniformOffsetsAreRemovedPerChannelInsideTheRectangleOnly) {
  for (const int channels : {2, 4}) {
    SCOPED_TRACE(channels);
    const PlanarImage reference = Ramp(channels, 0);
    PlanarImage image = Ramp(channels, 0.07f);  // channel c is brighter by 0.07 c
    const PlanarRect rect{1, 1, 4, 3};          // measured and corrected from column 0, rect.x0 rounded down to 4
    CompensateUniformLighting(image, reference, rect, false);
    for (int y = 0; y < image.hei; ++y) {
      for (int x = 0; x < image.wid; ++x) {
        EXPECT_EQ(image.At(0, x, y), 1.f);
        const bool inside = x <= 4 && y >= 1 && y <= 3;
        for (int c = 1; c < channels; ++c)
          EXPECT_NEAR(image.At(c, x, y), reference.At(c, x, y) + (inside ? 0 : 0.07 * c), 1e-6) << x << "," << y;
      }
    }
  }
}

// Worked by hand: the rectangle's columns 2 .. 3 take in the whole block 0 .. 7 of rows 0 and 1. Weights 0.5 + 7 on
// row 0 and 8 on row 1 = 15.5; differences |0.5 (0.2 - 0.6)| + |0.2 - 0.3| = 0.3; the figure 0.3 / 15.5. Column 8
// and row 2 stay out.
TEST(PlanarLighting, TheFigureOfMeritTakesWholeBlocksOfEightColumns) {
  PlanarImage reference(10, 3, 2), warped(10, 3, 2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) {
      reference.Row(0, y)[x] = warped.Row(0, y)[x] = 1;
      reference.Row(1, y)[x] = 0.2f, warped.Row(1, y)[x] = y == 2 ? 9.f : 0.2f;
    }
  warped.Row(0, 0)[0] = 0.5f, warped.Row(1, 0)[0] = 0.6f, warped.Row(1, 0)[5] = 0.3f, warped.Row(1, 0)[8] = 5.f;
  ParallelServer server(3);
  for (const bool parallel : {false, true}) {
    double weight = -1;
    EXPECT_NEAR(MaskFigureOfMerit(reference, warped, {2, 0, 3, 1}, parallel, &weight), 0.3 / 15.5, 1e-7);
    EXPECT_NEAR(weight, 15.5, 1e-6);
    weight = -1;
    EXPECT_EQ(MaskFigureOfMerit(reference, warped, {2, 0, 2, 1}, parallel, &weight), 0);  // one column thin
    EXPECT_EQ(weight, -1);
  }
  for (int x = 0; x < 10; ++x) warped.Row(0, 0)[x] = warped.Row(0, 1)[x] = 0;
  EXPECT_FALSE(std::isfinite(MaskFigureOfMerit(reference, warped, {2, 0, 3, 1})));
}

// The search makes the candidate from the reference's own size and channels, so another layout, or a reference
// without a weight plane, is the program's own fault. A candidate of other channels is dropped as a failed one.
TEST(PlanarLighting, TheFigureOfMeritStopsOnImagesOfAnotherLayout) {
  const PlanarImage reference(16, 4, 2);
  for (const bool parallel : {false, true}) {
    EXPECT_DEATH(MaskFigureOfMerit(reference, PlanarImage(8, 8, 2), {0, 0, 7, 3}, parallel),
                 "zcmp->cstride == cstride && zcmp->lstride == lstride");
    EXPECT_DEATH(MaskFigureOfMerit(PlanarImage(16, 4, 3), PlanarImage(16, 4, 3), {0, 0, 7, 3}, parallel),
                 "Check failed: 0 ");
  }
  EXPECT_FALSE(std::isfinite(MaskFigureOfMerit(PlanarImage(16, 4, 4), reference, {0, 0, 7, 3})));
}

TEST(PlanarLighting, ThinRectanglesAndDisjointMasksChangeNothing) {
  const PlanarImage reference = Ramp(2, 0);
  PlanarImage apart = Ramp(2, 0.2f);
  PlanarImage hidden = reference;
  for (int y = 0; y < apart.hei; ++y) {
    for (int x = 0; x < apart.wid; ++x) (x < 3 ? apart : hidden).Row(0, y)[x] = 0;
  }
  struct Case {
    const PlanarImage* reference;
    PlanarRect rect;
  } cases[] = {
      {&reference, {2, 0, 2, 4}}, {&reference, {0, 3, 5, 3}}, {&reference, {0, 0, 6, 4}}, {&hidden, {0, 0, 5, 4}}};
  for (const Case& c : cases) {
    PlanarImage image = apart;
    CompensateUniformLighting(image, *c.reference, c.rect, false);
    EXPECT_EQ(image.data, apart.data) << c.rect.x0 << "," << c.rect.y0 << "," << c.rect.x1 << "," << c.rect.y1;
  }
}

namespace {

/// A grey plane of 100 x 100 at 0.5, full coverage; `block` paints a square of side `side` at (40, 40) white.
PlanarImage GreyPlane(int side = 0, float coverage = 1) {
  PlanarImage image(100, 100, 2);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      const bool in = x >= 40 && x < 40 + side && y >= 40 && y < 40 + side;
      image.Row(0, y)[x] = in ? coverage : 1;
      image.Row(1, y)[x] = in ? 1.f : 0.5f;
    }
  }
  return image;
}

int ZeroCount(const PlanarImage& mask) { return int(std::count(mask.data.begin(), mask.data.end(), 0.f)); }

}  // namespace

TEST(PlanarAutoMask, MarksOnlyWhatCoversThePlaneAndSpreadsByTheRadius) {
  const PlanarImage reference = GreyPlane();
  AutoMaskOptions options;  // difference 0.12, coverage 0.5, spread 0.02 (2 pixels here)
  EXPECT_EQ(ZeroCount(MakeAutoMask(reference, reference, options)), 0);
  // One differing pixel is cleaned away; a differing area without coverage in the comparison never counts.
  EXPECT_EQ(ZeroCount(MakeAutoMask(reference, GreyPlane(1), options)), 0);
  EXPECT_EQ(ZeroCount(MakeAutoMask(reference, GreyPlane(10, 0), options)), 0);

  options.spread = 0.05;  // 5 pixels
  const PlanarImage spread = MakeAutoMask(reference, GreyPlane(6), options);
  for (const int d : {0, 2, 3}) {
    EXPECT_EQ(spread.At(0, 39 - d, 42), 0.f) << d;
    EXPECT_EQ(spread.At(0, 46 + d, 43), 0.f) << d;
  }
  for (const int d : {9, 20}) EXPECT_EQ(spread.At(0, 39 - d, 42), 1.f) << d;

  // Without a spread the mask is the inverse of the cleaned marks: the block, give or take its rim.
  options.spread = 0;
  const int zeros = ZeroCount(MakeAutoMask(reference, GreyPlane(6), options));
  EXPECT_GE(zeros, 16);
  EXPECT_LE(zeros, 64);
}

namespace {

/// Pixels x0 .. x1, y0 .. y1 of a whole frame, cut to it, as a window of that frame.
PlanarImage Window(const PlanarImage& frame, PlanarRect r) {
  r = {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, frame.wid - 1), std::min(r.y1, frame.hei - 1)};
  PlanarImage window(r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, frame.nchan);
  window.scale = frame.scale;
  window.xoff = r.x0, window.yoff = r.y0, window.fwid = frame.wid, window.fhei = frame.hei;
  for (int c = 0; c < frame.nchan; ++c)
    for (int y = 0; y < window.hei; ++y)
      for (int x = 0; x < window.wid; ++x) window.Row(c, y)[x] = frame.At(c, r.x0 + x, r.y0 + y);
  return window;
}

}  // namespace

TEST(PlanarWindows, AreTheBoxOfTheCornersWidenedByTheMarginAndTheKernelsReach) {
  // A 200 x 100 frame; corners at -0.5 and 0.5 fall on pixels 49.5 and 149.5 across, 24.5 and 74.5 down, rounded to
  // even: 50, 150, 24, 74. The kernel of width 2.6 reaches 6 taps beyond its centre (weights from the seventh on are
  // below 2^-12), that of width 1.3 reaches 3; the margin adds 4.
  PlanarQuad quad;
  for (int k = 0; k < 4; ++k) quad.corner[k] = {k % 2 ? 0.5 : -0.5, k / 2 ? 0.5 : -0.5, 1};
  struct Case {
    double pixelAspect;
    int x0, y0, x1, y1;
  } cases[] = {{1, 40, 14, 160, 84}, {2, 43, 14, 157, 84}, {0.5, 40, 17, 160, 81}};
  for (const Case& c : cases) {
    const PlanarRect r = PlanarReferenceWindow(quad, false, 200, 100, c.pixelAspect);
    EXPECT_EQ(r.x0, c.x0) << c.pixelAspect;
    EXPECT_EQ(r.y0, c.y0) << c.pixelAspect;
    EXPECT_EQ(r.x1, c.x1) << c.pixelAspect;
    EXPECT_EQ(r.y1, c.y1) << c.pixelAspect;
  }
  // The search frame's window follows the first stage's blur: 1.3 wide for a half-size stage, the reference's
  // kernels when there is no blur at all.
  const std::array<MvPoint, 2> box{MvPoint{-0.5, -0.5}, MvPoint{0.5, 0.5}};
  const PlanarRect half = PlanarSearchWindow(box, 200, 100, PlanarReductionFor(300, 300, 1), 1);
  EXPECT_EQ(half.x0, 43);
  EXPECT_EQ(half.y1, 81);
  const PlanarRect full = PlanarSearchWindow(box, 200, 100, PlanarReductionFor(100, 100, 1), 1);
  EXPECT_EQ(full.x0, 40);
  EXPECT_EQ(full.y1, 84);
}

TEST(PlanarWindows, TheSearchBoxHoldsTheTurnedAndScaledCandidatesWidenedByHalfTheSearchSize) {
  // A square of half-side 0.1 about its reference point, predicted at (0.2, 0): scaled by 1.5 and turned by 45
  // degrees its corners reach 0.1 sqrt 2 x 1.5 along the axes. Every 3-D motion rolls and sizes the plane over the
  // tracker's ranges (the square seen square-on rolls and scales as the 2-D quad does); a 2-D motion only with its
  // rotation and scale bits.
  PlanarQuad start;
  for (int k = 0; k < 4; ++k) start.corner[k] = {k % 2 ? 0.1 : -0.1, k / 2 ? 0.1 : -0.1, 1};
  const double turned = 0.1 * std::numbers::sqrt2 * 1.5;
  const struct {
    int motion;
    double reach;
  } cases[] = {
      {PLANAR_ROTATE | PLANAR_SCALE, turned}, {PLANAR_3D, turned}, {PLANAR_3D | PLANAR_ZOOM, turned}, {0, 0.1}};
  for (const auto& c : cases) {
    PlanarSearchOptions options;
    options.motion = c.motion;
    options.rotationRange = std::numbers::pi / 4;
    options.scaleRange = 0.5;
    options.searchSize = {0.2, 0.1};
    const std::array<MvPoint, 2> box = PlanarSearchBox(start, {0.2, 0}, options);
    EXPECT_NEAR(box[0].x, 0.2 - c.reach - 0.1, 1e-9) << c.motion;
    EXPECT_NEAR(box[1].x, 0.2 + c.reach + 0.1, 1e-9) << c.motion;
    EXPECT_NEAR(box[0].y, -c.reach - 0.05, 1e-9) << c.motion;
    EXPECT_NEAR(box[1].y, c.reach + 0.05, 1e-9) << c.motion;
  }
}

// A 3-D plane's search box comes from its corners' offsets from the centre of the plane, turned in square pixels about
// that centre moved with the reference point: a trapezoid turned by a quarter turn either way reaches as far as its
// offsets are long in each direction, which no roll of its pose gives. Worked by hand: the symmetric trapezoid's
// diagonals cross at (0, -0.1 + 0.4 * 0.22) = (0, -0.012), the image of the plane's centre; the reference point is
// corner 0, so the turned corners lie about (0.1, 0.088) from the predicted reference point.
TEST(PlanarWindows, AThreeDSearchBoxTurnsTheCornerOffsetsAboutThePlaneCentre) {
  PlanarQuad start;
  const MvPoint corners[4] = {{-0.1, -0.1}, {0.1, -0.1}, {-0.15, 0.12}, {0.15, 0.12}};
  start = *ProjectiveQuad({corners[0], corners[1], corners[2], corners[3]});
  PlanarSearchOptions options;
  options.motion = PLANAR_3D;
  options.rotationRange = std::numbers::pi / 2;
  options.scaleRange = 0;
  options.searchSize = {0.2, 0.1};
  options.inPlane = {0, 0};
  const MvPoint planeCentre{0, -0.012}, predicted{0.3, -0.2};
  const MvPoint centre = planeCentre - corners[0] + predicted;
  std::array<MvPoint, 2> expected{MvPoint{1e9, 1e9}, MvPoint{-1e9, -1e9}};
  for (const MvPoint& c : corners) {
    const MvPoint d = c - planeCentre;
    for (const MvPoint& q : {d, MvPoint{-d.y, d.x}, MvPoint{d.y, -d.x}}) {
      expected[0] = {std::min(expected[0].x, centre.x + q.x - 0.1), std::min(expected[0].y, centre.y + q.y - 0.05)};
      expected[1] = {std::max(expected[1].x, centre.x + q.x + 0.1), std::max(expected[1].y, centre.y + q.y + 0.05)};
    }
  }
  const std::array<MvPoint, 2> box = PlanarSearchBox(start, predicted, options);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(box[k].x, expected[k].x, 1e-9) << k;
    EXPECT_NEAR(box[k].y, expected[k].y, 1e-9) << k;
  }
}

// A quad whose corners no rectangle seen through a camera makes: no pose fits it, and a 3-D search from it finds
// nothing rather than moving its corners one by one.
TEST(PlanarSearch, ThreeDStartCornersThatNoPoseFitsAreNotTracked) {
  const std::array<synth::Pixel, 4> key = {synth::Pixel{190, 95}, {290, 95}, {180, 175}, {300, 135}};
  const std::vector<uint8_t> rgb = synth::RenderPlane({key, 0}, kWidth, kHeight);
  const PlanarImage frame = PlanarImageFromRGB8(rgb.data(), kWidth, kHeight, TrackChannel::Luma);
  PlanarSearchOptions options;
  options.motion = PLANAR_3D;
  options.aspect = double(kWidth) / kHeight;
  std::array<MvPoint, 4> p;
  for (int i = 0; i < 4; ++i) p[i] = Normalised(key[i]);
  ASSERT_FALSE(PlanarPoseFromCorners(p, options.aspect));
  const PlanarQuad start = *ProjectiveQuad(p);
  ParallelServer server(4);
  const PlanarReference reference = MakePlanarReference(frame, start, true, nullptr, options.aspect);
  EXPECT_FALSE(SearchPlanar(reference, frame, ReducedSearchImage(reference, frame), start,
                            PlanarPointFromCorners(options.inPlane, start, true), options));
}

TEST(PlanarWindows, ASearchOverFrameWindowsFindsWhatTheWholeFramesGive) {
  ParallelServer server(4);
  auto render = [](int frame) {
    const std::vector<uint8_t> rgb = synth::RenderPlane({TrueCorners(frame), 0.2 * frame}, kWidth, kHeight);
    return PlanarImageFromRGB8(rgb.data(), kWidth, kHeight, TrackChannel::RGB);
  };
  PlanarSearchOptions options;
  options.motion = PLANAR_3D;
  options.tanHalfFov = kTanHalfFov;
  options.uniformLighting = true;
  options.detail = 1;
  options.searchSize = {0.08, 0.08};
  options.aspect = double(kWidth) / kHeight;
  const double pixelAspect = 1;
  const PlanarImage key = render(0);
  const PlanarQuad keyQuad = QuadOf(TrueCorners(0));
  const PlanarImage keyWindow = Window(key, PlanarReferenceWindow(keyQuad, true, kWidth, kHeight, pixelAspect));
  EXPECT_LT(keyWindow.wid * keyWindow.hei, kWidth * kHeight / 2);  // the plane covers a part of the frame
  const PlanarReference whole = MakePlanarReference(key, keyQuad, true, nullptr, options.aspect, pixelAspect);
  const PlanarReference windowed = MakePlanarReference(keyWindow, keyQuad, true, nullptr, options.aspect, pixelAspect);
  ASSERT_EQ(windowed.full.wid, whole.full.wid);
  ASSERT_EQ(windowed.full.hei, whole.full.hei);
  PlanarQuad start = keyQuad;
  for (int frame = 1; frame < (kUnderTsan ? 2 : 3); ++frame) {
    const PlanarImage current = render(frame);
    const MvPoint predicted = PlanarPointFromCorners(options.inPlane, start, true);
    const PlanarImage currentWindow =
        Window(current, PlanarSearchWindow(PlanarSearchBox(start, predicted, options), kWidth, kHeight,
                                           windowed.reduction, pixelAspect));
    EXPECT_LT(currentWindow.wid, kWidth);
    const auto a = SearchPlanar(whole, current, ReducedSearchImage(whole, current), start, predicted, options);
    const auto b =
        SearchPlanar(windowed, currentWindow, ReducedSearchImage(windowed, currentWindow), start, predicted, options);
    ASSERT_TRUE(a && b) << frame;
    const std::array<MvPoint, 4> pa = ImagePositions(a->corners), pb = ImagePositions(b->corners);
    const std::array<synth::Pixel, 4> truth = TrueCorners(frame);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(pb[i].x, pa[i].x, 1e-9) << frame << " " << i;
      EXPECT_NEAR(pb[i].y, pa[i].y, 1e-9) << frame << " " << i;
      const synth::Pixel p = Pixels(pb[i]);
      EXPECT_LT(std::hypot(p.x - truth[i].x, p.y - truth[i].y), 0.5) << frame << " " << i;
    }
    start = b->corners;
  }
}

namespace {

// Hand-worked grids: a shot of 1920 x 1080 at the preferred steps, and a whole-frame search at the smallest ones.
TEST(PlanarSearchGrid, CountsFollowTheStepsAndStayBounded) {
  PlanarSearchOptions options;
  options.motion = PLANAR_ROTATE | PLANAR_SCALE;
  options.rotationRange = 0.1;  // 5.73 steps of one degree: 6 either way
  options.scaleRange = 0.05;    // log 1.05 / log 1.005 = 9.78: 10 either way
  const MvPoint step{4.0 / 1920, 4.0 / 1080};
  const PlanarSearchGrid usual = PlanarGridOf(options, step);  // 0.025 / step: 12 and 6.75 either way
  EXPECT_EQ(usual.nx, 25);
  EXPECT_EQ(usual.ny, 15);
  EXPECT_EQ(usual.nrot, 13);
  EXPECT_EQ(usual.nscl, 21);
  EXPECT_EQ(usual.Count(), 102375);
  EXPECT_EQ(usual.posstep.x, step.x);
  EXPECT_DOUBLE_EQ(usual.rotstep, 0.1 / 6);
  EXPECT_NEAR(usual.sclstep, std::log(1.05) / 10, 1e-15);

  // The whole frame at a tenth of a pixel, a half turn and a doubled scale: 38401 x 10801 x 361 x 141 candidates.
  options.searchSize = {2, 2};
  options.rotationRange = std::numbers::pi;
  options.rotationStep = 0.00872664625997165;  // half a degree
  options.scaleRange = 1;
  options.scaleStep = 0.01;
  const PlanarSearchGrid whole = PlanarGridOf(options, {0.1 / 1920, 0.1 / 1080});
  EXPECT_LE(whole.Count(), kMaxPlanarGridCandidates);
  EXPECT_GT(whole.Count(), kMaxPlanarGridCandidates / 4);  // coarsened no more than needed
  // Each dimension is still searched over its whole range.
  EXPECT_GE(whole.nx, 3);
  EXPECT_GE(whole.nrot, 3);
  EXPECT_NEAR((whole.nx - 1) / 2 * whole.posstep.x, 1, whole.posstep.x / 2);
  EXPECT_NEAR((whole.ny - 1) / 2 * whole.posstep.y, 1, whole.posstep.y / 2);
  EXPECT_NEAR((whole.nrot - 1) / 2 * whole.rotstep, std::numbers::pi, 1e-9);
  EXPECT_NEAR((whole.nscl - 1) / 2 * whole.sclstep, std::log(2.0), 1e-9);

  // A range under its least number of steps is not searched.
  options.motion = 0;
  options.searchSize = {0.001, 0.001};
  const PlanarSearchGrid still = PlanarGridOf(options, step);
  EXPECT_EQ(still.Count(), 1);
  EXPECT_EQ(still.rotstep, 0);
}

}  // namespace

namespace {

// Frames held with white at 2 rather than 1 report the same error for the same match.
TEST(PlanarSearch, TheErrorIsOnTheScaleOfWhite) {
  const std::array<synth::Pixel, 4> key = {synth::Pixel{190, 95}, {290, 95}, {190, 175}, {290, 175}};
  std::array<synth::Pixel, 4> moved = key;
  for (synth::Pixel& p : moved) p.x += 0.6, p.y -= 0.3;
  const auto render = [](const std::array<synth::Pixel, 4>& corners, float white) {
    const std::vector<uint8_t> rgb = synth::RenderPlane({corners, 0}, kWidth, kHeight);
    PlanarImage image = PlanarImageFromRGB8(rgb.data(), kWidth, kHeight, TrackChannel::Luma);
    for (int c = 1; c < image.nchan; ++c)
      for (int y = 0; y < image.hei; ++y)
        for (int x = 0; x < image.wid; ++x) image.Row(c, y)[x] *= white;
    image.scale = white;
    return image;
  };
  PlanarSearchOptions options;
  options.aspect = double(kWidth) / kHeight;
  PlanarQuad start;
  for (int i = 0; i < 4; ++i) start.corner[i] = {Normalised(key[i]).x, Normalised(key[i]).y, 1};
  ParallelServer server(4);
  const MvPoint centre = PlanarPointFromCorners(options.inPlane, start, false);
  double errors[2];
  for (const int i : {0, 1}) {
    const float white = i == 0 ? 1 : 2;
    const PlanarReference reference = MakePlanarReference(render(key, white), start, false, nullptr, options.aspect);
    ASSERT_EQ(reference.full.scale, white);
    const PlanarImage current = render(moved, white);
    const auto found = SearchPlanar(reference, current, ReducedSearchImage(reference, current), start, centre, options);
    ASSERT_TRUE(found);
    errors[i] = found->error;
  }
  EXPECT_GT(errors[0], 0);
  // Sample positions are generated in single precision: the refinement may stop a little apart.
  EXPECT_NEAR(errors[1], errors[0], 1e-4 * errors[0]);
}

}  // namespace

// Worked by hand: the rectangle's columns 5 .. 6 are measured from column 4 (5 rounded down to a multiple of 4). Each
// row differs by 0.8 at column 4 and by 0.2 at columns 5 and 6, weight 1 each: the offset is 1.2 / 3 = 0.4, where
// columns 5 .. 6 alone would give 0.2. Columns 4 .. 6 come back 0.4 lower; column 3, column 7 and row 2 stay.
TEST(PlanarLighting, TheFirstColumnIsRoundedDownToAMultipleOfFourSeriallyAndInParallel) {
  PlanarImage reference(10, 3, 2), start(10, 3, 2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) {
      reference.Row(0, y)[x] = start.Row(0, y)[x] = 1;
      reference.Row(1, y)[x] = 0.5f;
      start.Row(1, y)[x] = x == 4 ? 1.3f : x == 5 || x == 6 ? 0.7f : 0.5f;
    }
  ParallelServer server(3);
  std::vector<float> first;
  for (const bool parallel : {false, true}) {
    PlanarImage image = start;
    CompensateUniformLighting(image, reference, {5, 0, 6, 1}, parallel);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool moved = y <= 1 && x >= 4 && x <= 6;
        EXPECT_NEAR(image.At(1, x, y), start.At(1, x, y) - (moved ? 0.4f : 0.f), 1e-6) << x << "," << y;
        EXPECT_EQ(image.At(0, x, y), 1.f);
      }
    if (first.empty())
      first = image.data;
    else
      EXPECT_EQ(image.data, first);  // the same sums in the same order however the rows are shared
  }
}

TEST(PlanarLightingDeathTest, ImagesOfAnotherLayoutStopTheProgram) {
  PlanarImage image(6, 5, 2);
  const PlanarImage reference(7, 5, 2);
  EXPECT_DEATH(CompensateUniformLighting(image, reference, {0, 0, 3, 3}, false),
               "zcmp->cstride == cstride && zcmp->lstride == lstride");
}

TEST(PlanarPIPR, FiltersInPlaceThroughTheScratchWithEdgesClampedAndRefusesAScratchOfAnotherLayout) {
  // Worked by hand with k = {0.5, 0.25}: a 1 in the corner spreads as 0.75, 0.25 across and then
  // 0.5 * 0.75 + 0.25 * (0.75 + 0) = 0.5625 down its column; a 1 in the middle gives the outer product of
  // 0.25, 0.5, 0.25.
  static constexpr double k[] = {0.5, 0.25};
  PlanarImage image(3, 3, 2), scratch(3, 3, 2);
  image.Row(0, 0)[0] = 1;
  image.Row(1, 1)[1] = 1;
  PIPRFilter(image, k, k, scratch);
  const std::vector<float> corner = {0.5625f, 0.1875f, 0, 0.1875f, 0.0625f, 0, 0, 0, 0};
  const std::vector<float> middle = {0.0625f, 0.125f, 0.0625f, 0.125f, 0.25f, 0.125f, 0.0625f, 0.125f, 0.0625f};
  EXPECT_EQ(std::vector<float>(image.Row(0, 0), image.Row(0, 0) + 9), corner);
  EXPECT_EQ(std::vector<float>(image.Row(1, 0), image.Row(1, 0) + 9), middle);
  PlanarImage narrow(2, 3, 2);
  EXPECT_DEATH(PIPRFilter(image, k, k, narrow), "zout->cstride == cstride && zout->lstride == lstride");
}

namespace {

PlanarQuad FlatQuad(double x0, double y0, double x1, double y1) {
  PlanarQuad quad;
  quad.corner[0] = {x0, y0, 1}, quad.corner[1] = {x1, y0, 1}, quad.corner[2] = {x0, y1, 1},
  quad.corner[3] = {x1, y1, 1};
  return quad;
}

// The canonical image is the plane's own size, however long or thin: on a 100 x 100 frame the corners x = -1 and 79
// lie 80 frame widths = 4000 pixels apart, a side of 4001 pixels; a plane of no height is one pixel tall.
TEST(PlanarReferenceSize, TheWarpTakesThePlanesCanonicalSizeAsItStands) {
  PlanarImage frame(100, 100, 1);
  const PlanarReference reference = MakePlanarReference(frame, FlatQuad(-1, 0, 79, 0), false, nullptr, 1.0);
  EXPECT_EQ(reference.full.wid, 4001);
  EXPECT_EQ(reference.full.hei, 1);
}

// A 3-D plane whose far corners lie near the horizon (w = 1e-6) puts them about a million frame widths out: its
// canonical image is held at 4096 pixels a side instead of asking for some 10^12 pixels.
TEST(PlanarReferenceSize, APlaneSeenNearlyEdgeOnIsHeldAtTheLimit) {
  PlanarImage frame(100, 100, 1);
  PlanarQuad quad = FlatQuad(-0.5, -0.5, 0.5, 0.5);
  quad.corner[2].z = quad.corner[3].z = 1e-6;
  int w = 0, h = 0;
  PlanarCanonicalSize(100, 100, quad, true, w, h, 1.0);
  ASSERT_GT(double(h), 1e6);
  const PlanarReference reference = MakePlanarReference(frame, quad, true, nullptr, 1.0);
  EXPECT_EQ(reference.full.wid, kPlanarCanonicalLimit);
  EXPECT_EQ(reference.full.hei, kPlanarCanonicalLimit);
}

TEST(PlanarReferenceDeathTest, AMaskOfAnotherSizeStopsTheProgram) {
  PlanarImage frame(100, 100, 1);
  const PlanarQuad quad = FlatQuad(-0.5, -0.5, 0.5, 0.5);  // 50 x 50 pixels: a canonical image of 51 x 51
  const PlanarImage mask(50, 51, 1);
  EXPECT_DEATH(MakePlanarReference(frame, quad, false, &mask, 1.0),
               "wid == zsrc->wid && hei == zsrc->hei && zdst->cstride == zsrc->cstride");
  // Of the warp's size it is multiplied in.
  PlanarImage fitting(51, 51, 1);
  std::fill(fitting.data.begin(), fitting.data.end(), 0.5f);
  const PlanarReference masked = MakePlanarReference(frame, quad, false, &fitting, 1.0);
  ASSERT_EQ(masked.full.wid, 51);
  const PlanarReference plain = MakePlanarReference(frame, quad, false, nullptr, 1.0);
  EXPECT_GT(plain.full.At(0, 25, 25), 0.f);
  EXPECT_EQ(masked.full.At(0, 25, 25), plain.full.At(0, 25, 25) * 0.5f);
}

}  // namespace
