// The roto model: masks of a rendered moving shape become keyframed splines that follow its outline, the chain's
// checks, the spline-family conversions and the result cache.
#include "libs/neural/kit/roto_host.h"
#include "neural/kit/model_info.h"
#include "neural/kit/roto/mask_geom.h"
#include "neural/kit/roto/object_shapes.h"
#include "neural/kit/roto/parallel_for.h"
#include "neural/kit/roto/shape_ops.h"
#include "neural/kit/roto/spline.h"
#include "neural/kit/util.h"
#include "support/libs/bin_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

namespace {

using namespace RotoPipeline;
using nlohmann::json;
using roto_test::nearest;
using roto_test::shippedModel;

// An ellipse with semi-axes 30 and 18 px that moves 1.5 px a frame to the right, 0.5 px down, and turns 0.015 rad
// a frame.
struct MovingEllipse {
  double cx(int f) const { return 45 + 1.5 * f; }
  double cy(int f) const { return 50 + 0.5 * f; }
  double angle(int f) const { return 0.2 + 0.015 * f; }
  // Turns the offset from the centre back by the frame's angle, so that u and v run along the
  // semi-axes and the plain ellipse equation applies. Points exactly on the edge count as inside.
  bool inside(int f, double x, double y) const {
    const double dx = x - cx(f), dy = y - cy(f), c = std::cos(angle(f)), s = std::sin(angle(f));
    const double u = dx * c + dy * s, v = -dx * s + dy * c;
    return (u * u) / (30.0 * 30.0) + (v * v) / (18.0 * 18.0) <= 1.0;
  }
  // Uses the same centre and angle as inside, so the masks and this outline describe one shape.
  // 2000 samples on about 153 px lie less than 0.13 px apart, so the distances measured against
  // them are nearly those to the true curve.
  std::vector<Vec2> outline(int f, int samples = 2000) const {
    std::vector<Vec2> points;
    const double c = std::cos(angle(f)), s = std::sin(angle(f));
    for (int i = 0; i < samples; ++i) {
      const double t = 2 * M_PI * i / samples, u = 30 * std::cos(t), v = 18 * std::sin(t);
      points.push_back({static_cast<float>(cx(f) + u * c - v * s), static_cast<float>(cy(f) + u * s + v * c)});
    }
    return points;
  }
};

/// The outline of track `t` on frame `frame` in image pixels, `samples` points of its closed spline.
std::vector<Vec2> placedOutline(const ShapeTrack& t, int frame, int samples) {
  // Looks for keys exactly on the frame and does not interpolate. A frame that lacks either key
  // gives an empty outline, which callers must check for, because a loop over no points would find
  // no error.
  size_t m = 0, s = 0;
  while (m < t.mFrame.size() && t.mFrame[m] != frame) ++m;
  while (s < t.sFrame.size() && t.sFrame[s] != frame) ++s;
  if (m == t.mFrame.size() || s == t.sFrame.size()) return {};
  const ObjectTransform place{{t.mCenterX[m], t.mCenterY[m]}, t.mAngle[m], t.mScaleAlong[m], t.mScalePerp[m]};
  std::vector<Vec2> points;
  for (const auto& local : evalClosedBSpline(t.sCtrlPts[s], samples)) points.push_back(place.place(local));
  return points;
}

class RotoModel : public ::testing::Test {
 protected:
  RotoModel() : model(shippedModel()), context(nullptr, nullptr) {
    host.width = 160;
    host.height = 120;
    host.startFrame = 0;
    host.endFrame = 39;
    // The mask comes from `shape` each time the host asks. Over frames 0 to 39 the centre moves
    // from (45, 50) to (103.5, 69.5), so with a half-length of 30 px the ellipse stays inside the
    // 160 x 120 image and no mask is cut off.
    host.inside = [this](int32_t f, int32_t, int32_t x, int32_t y) { return shape.inside(f, x, y); };
  }
  // The cache is not emptied here, unlike the input and parameters it is keyed on, so repeated
  // calls in one test may be answered without running the chain.
  json render(const std::string& params, int frame = 0) {
    host.paramsJson = params;
    host.currentFrame = frame;
    context.render(host, &request, false, model, ML::Plugin::ROTOSCOPING);
    return json::parse(host.output(frame));
  }
  // An accepted request gives "no failure", which matches none of the texts searched for and so
  // fails the test that expected a refusal.
  std::string failure(const std::string& params, int frame = 0) {
    try {
      render(params, frame);
    } catch (const ML::Exception& error) {
      return error.message();
    }
    return "no failure";
  }

  MovingEllipse shape;
  roto_test::RotoHost host;
  test_host::Request request;
  ModelInfo model;
  RotoContext context;
};

TEST_F(RotoModel, MasksOfAMovingShapeBecomeSplinesOnItsOutlineOnEveryFrame) {
  const json result = render(R"({"block": {"name": "shapes_masks"}})");
  const RotoDoc doc = parseDoc(result, "test");
  ASSERT_EQ(doc.tracks.size(), 1u);
  const ShapeTrack& track = doc.tracks[0];
  EXPECT_EQ(track.name, "object_0");
  EXPECT_EQ(track.mFrame.size(), 40u);
  ASSERT_EQ(track.sFrame.size(), 40u);
  // No count is asked for, so 24 is the default, and other tests here build on it.
  EXPECT_EQ(track.sCtrlPts[0].size(), 24u);
  double worst = 0;
  for (int f = 0; f < 40; ++f) {
    const auto truth = shape.outline(f);
    const auto fitted = placedOutline(track, f, 480);
    ASSERT_FALSE(fitted.empty()) << f;
    for (const auto& p : fitted) worst = std::max(worst, nearest(truth, p));
    // The second direction of the comparison: a fit that left out part of the ellipse could still
    // lie wholly on it. Every tenth true point is enough, which leaves 200.
    for (size_t i = 0; i < truth.size(); i += 10) worst = std::max(worst, nearest(fitted, truth[i]));
  }
  EXPECT_LT(worst, 2.0);
  RecordProperty("worst_px", std::to_string(worst));
  EXPECT_EQ(result.at("width"), 160);
  // Progress must have reached the end by the time render returns.
  EXPECT_EQ(request.progress, 1.0f);
}

TEST_F(RotoModel, BSplineToBezierAndBackKeepsTheShapes) {
  const json direct = render(R"({"block": {"name": "shapes_masks"}})");
  const json round = render(
      R"({"blocks": [{"name": "shapes_masks"}, {"name": "convert", "target": "bezier"},
                     {"name": "convert", "target": "b-spline"}]})");
  const RotoDoc a = parseDoc(direct, "a"), b = parseDoc(round, "b");
  double worst = 0;
  for (size_t k = 0; k < a.tracks[0].sCtrlPts.size(); ++k) {
    // Control points are in object space, so the difference is multiplied by the key's scale to
    // give a distance in image pixels. Frame k has the same index in both lists, as every frame is
    // keyed.
    const float scale = a.tracks[0].mScaleAlong[k];
    for (size_t j = 0; j < a.tracks[0].sCtrlPts[k].size(); ++j) {
      const Vec2 p = a.tracks[0].sCtrlPts[k][j], q = b.tracks[0].sCtrlPts[k][j];
      worst = std::max(worst, std::hypot(double(p.x - q.x), double(p.y - q.y)) * scale);
    }
  }
  EXPECT_LT(worst, 0.05);

  // The Bezier form lies on the b-spline: its on-curve points are curve points and its handles are tangents.
  const json bezier = render(R"({"blocks": [{"name": "shapes_masks"}, {"name": "convert", "target": "bezier"}]})");
  const auto& key = bezier["subjects"][0]["bones"][0]["shape_keyframes"][0];
  EXPECT_EQ(bezier["subjects"][0]["bones"][0]["shape_type"], "bezier");
  EXPECT_EQ(key["tan_in"].size(), key["ctrl_pts"].size());
  // 24 samples for 24 control points place one sample at each knot, which is where a Bezier
  // segment starts.
  const auto samples = evalClosedBSpline(a.tracks[0].sCtrlPts[0], 24);
  for (size_t j = 0; j < samples.size(); ++j) EXPECT_NEAR(key["ctrl_pts"][j][0].get<float>(), samples[j].x, 1e-5);
}

TEST_F(RotoModel, MoreControlPointsKeepTheOutline) {
  // The stages show which parameter wins: a spacing beats nCtrl, and nCtrl beats factor. Without
  // them 24 * 2 = 48. A spacing of 1000 px would leave no points at all and is raised to 4, and a
  // negative nCtrl counts as not given, so the 24 stay.
  const std::string source = R"({"name": "shapes_masks"})";
  struct Case {
    std::string stage;
    size_t count;
  };
  // The ellipse's outline is about 153 px long, so 4 px spacing makes 38 points.
  const std::vector<Case> cases = {{R"({"name": "increase_ctrl_pts", "factor": 2})", 48},
                                   {R"({"name": "increase_ctrl_pts", "factor": 2, "nCtrl": 12})", 12},
                                   {R"({"name": "increase_ctrl_pts", "nCtrl": 12, "ctrlPtSpacingPx": 4})", 38},
                                   {R"({"name": "increase_ctrl_pts", "ctrlPtSpacingPx": 1000})", 4},
                                   {R"({"name": "increase_ctrl_pts", "nCtrl": -3})", 24}};
  for (const auto& c : cases) {
    const RotoDoc doc = parseDoc(render(R"({"blocks": [)" + source + ", " + c.stage + "]}"), "test");
    const ShapeTrack& track = doc.tracks[0];
    EXPECT_EQ(track.sCtrlPts[0].size(), c.count) << c.stage;
    EXPECT_EQ(track.canonicalCtrlPts, track.sCtrlPts[0]) << c.stage;
    // Fewer points than the source may not follow the outline within 2 px, so only equal or larger
    // counts are held to it.
    if (c.count < 24) continue;
    double worst = 0;
    // Frames 0, 13, 26 and 39: both ends of the range and two between.
    for (int f = 0; f < 40; f += 13)
      for (const auto& p : placedOutline(track, f, 480)) worst = std::max(worst, nearest(shape.outline(f), p));
    EXPECT_LT(worst, 2.0) << c.stage;
  }
  EXPECT_NE(failure(R"({"blocks": [{"name": "shapes_masks"}, {"name": "increase_ctrl_pts", "nCtrl": 2}]})")
                .find("`nCtrl` is 2 - a closed cubic curve needs at least 3 control points"),
            std::string::npos);
  // Counts no refit can sample are refused before it, whichever parameter makes them.
  for (const char* stage : {R"("nCtrl": 1048577)", R"("factor": 1000000000)", R"("ctrlPtSpacingPx": 1e-30)"}) {
    const std::string text =
        failure(std::string(R"({"blocks": [{"name": "shapes_masks"}, {"name": "increase_ctrl_pts", )") + stage + "}]}");
    EXPECT_NE(text.find("roto/increase_ctrl_pts: the new control-point count "), std::string::npos) << text;
    EXPECT_NE(text.find(" is above the most a curve takes (1048576)"), std::string::npos) << text;
  }
}

TEST_F(RotoModel, DensifyKeysEveryFrameOfTheRangeWithTheTracksOwnValues) {
  // Sparse keys in: frames 0 and 30 of a one-object document, locked motion key at 30.
  host.inputShapes = R"({"subjects": [{"bones": [{"name": "o",
      "keyframes": [{"frame": 0, "center": [10, 20], "angle_deg": 0, "scale_along": 2},
                    {"frame": 30, "center": [40, 20], "angle_deg": 90, "scale_along": 4, "locked": true}],
      "shape_keyframes": [{"frame": 0, "ctrl_pts": [[0, 0], [1, 0], [1, 1], [0, 1]]}]}]}]})";
  // The range begins after the first key and ends after the second, so the result needs values
  // interpolated from a key outside it as well as held ones.
  host.startFrame = 28;
  host.endFrame = 31;
  host.currentFrame = 28;
  const RotoDoc doc = parseDoc(render(R"({"block": {"name": "densify", "densifyShape": 0}})", 28), "test");
  const ShapeTrack& track = doc.tracks[0];
  EXPECT_EQ(track.mFrame, (std::vector<float>{28, 29, 30, 31}));
  // The lock stays with the frame that had a key, index 2 for frame 30; the keys made for the
  // other frames are unlocked.
  EXPECT_EQ(track.mLocked, (std::vector<uint8_t>{0, 0, 1, 0}));
  EXPECT_EQ(track.mCenterX[2], 40);
  EXPECT_GT(track.mCenterX[0], 30);
  // With densifyShape at 0 the shape key is left alone, even though its frame 0 lies outside the
  // range.
  EXPECT_EQ(track.sFrame, (std::vector<float>{0}));
  const RotoDoc both = parseDoc(render(R"({"block": {"name": "densify"}})", 28), "test");
  EXPECT_EQ(both.tracks[0].sFrame.size(), 4u);
  // The only shape key is held, so frame 31 has exactly its points.
  EXPECT_EQ(both.tracks[0].sCtrlPts[3], track.sCtrlPts[0]);
}

TEST(RotoParallelLoop, RunsEveryIndexOnceAndCarriesAWorkersFailureBack) {
  // The counters are atomic because the workers share the vector, and they start at zero.
  std::vector<std::atomic<int>> calls(500);
  parallelFor(500, [&](int i) { ++calls[i]; });
  for (const auto& c : calls) EXPECT_EQ(c, 1);
  int none = 0;
  parallelFor(0, [&](int) { ++none; });
  EXPECT_EQ(none, 0);
  std::atomic<int> ran{0};
  // The exception is thrown on a worker and must reach the caller; one that left a thread would
  // end the program.
  EXPECT_THROW(parallelFor(500,
                           [&](int i) {
                             ++ran;
                             if (i == 7) throw std::runtime_error("frame 7 failed");
                           }),
               std::runtime_error);
  // How many indices still run after the failure is not fixed. Only index 7 is known to have run.
  EXPECT_GE(ran, 1);
}

TEST(RotoSplines, XSplineWithUnitWeightsStaysNearItsBSplineAndFamiliesConvertBack) {
  std::vector<Vec2> ctrl;
  // Twelve points, 0.5236 rad or 30 degrees apart, with radii alternating between 0.7 and 1. The
  // zigzag keeps the control points well away from the curve, so a conversion that merely copied
  // them would show.
  for (int i = 0; i < 12; ++i) ctrl.push_back({std::cos(i * 0.5236f) * (i % 2 ? 1.0f : 0.7f), std::sin(i * 0.5236f)});
  // At weight 1 the points pass through unchanged, to the last bit.
  EXPECT_EQ(bsplineToXSpline(ctrl, std::vector<float>(12, 1.0f)), ctrl);
  // At weight 0 the points have to be refitted both ways, so they come back only approximately.
  const auto back =
      xsplineToBSpline(bsplineToXSpline(ctrl, std::vector<float>(12, 0.0f)), std::vector<float>(12, 0.0f));
  for (size_t i = 0; i < ctrl.size(); ++i) EXPECT_NEAR(back[i].x, ctrl[i].x, 0.05);
  std::vector<Vec2> p, in, out;
  bsplineToBezier(ctrl, p, in, out);
  const auto again = bezierToBSpline(p, in, out);
  for (size_t i = 0; i < ctrl.size(); ++i) EXPECT_NEAR(again[i].x, ctrl[i].x, 1e-5);
  // Three or fewer points stay as they are, with handles at the origin.
  std::vector<Vec2> three = {{0, 0}, {1, 0}, {0, 1}};
  // The three vectors still hold twelve entries from the conversion above, so this also shows that
  // they are replaced and not added to.
  bsplineToBezier(three, p, in, out);
  EXPECT_EQ(p, three);
  EXPECT_EQ(in[1], (Vec2{0, 0}));
}

TEST(RotoSplines, KernelsMatchTheirDefinitions) {
  // With as many samples as control points each sample falls on a knot, where a uniform cubic
  // b-spline weighs its neighbours 1/6, 2/3, 1/6. The curve is closed, so the left neighbour of
  // point 0 is column 3.
  const auto& b = bsplineMatrix(4, 4);
  EXPECT_NEAR(b(0, 0), 2.0 / 3, 1e-12);
  EXPECT_NEAR(b(0, 1), 1.0 / 6, 1e-12);
  EXPECT_NEAR(b(0, 3), 1.0 / 6, 1e-12);
  // Weights that sum to 1 make the curve move with its control points when these are shifted.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(b.row(i).sum(), 1.0, 1e-12);
  // Between two keys the value is interpolated, before the first it is held, and with no keys at
  // all it is 0.
  EXPECT_FLOAT_EQ(crScalar({0, 10}, {0, 10}, 5), 5);
  EXPECT_FLOAT_EQ(crScalar({0, 10}, {0, 10}, -3), 0);
  EXPECT_FLOAT_EQ(crScalar({}, {}, 4), 0);
  // The matrix is stored by rows, one for each of the 8 frames with a weight for each of the 2
  // keys, so frame f and key k are at w[2 * f + k]. Frame 0 lies before the key at 2 and frame 7
  // after the key at 6, so each takes the nearer key whole.
  const auto w = catmullRomMatrix({2, 6}, 8);
  EXPECT_FLOAT_EQ(w[0], 1);
  EXPECT_FLOAT_EQ(w[7 * 2 + 1], 1);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(w[2 * i] + w[2 * i + 1], 1, 1e-6);
  std::vector<Vec2> six = {{0, 0}, {1, 0}, {9, 9}, {2, 1}, {1, 2}, {0, 1}};
  std::vector<Vec2> five = {{0, 0}, {1, 0}, {2, 1}, {1, 2}, {0, 1}};
  // The last argument is the index of a point to leave out, and -1 leaves out none. Skipping (9,
  // 9) at index 2 must give exactly the curve of the five others, which allows a removal to be
  // tried without copying the points.
  EXPECT_EQ(bsplineAt(six, 5, 1.3, 2), bsplineAt(five, 5, 1.3, -1));
}

// Roto contexts of two backends can fill the matrix caches at once; every thread gets the matrices a lone one would.
TEST(RotoSplines, MatrixCachesFilledFromSeveralThreadsAtOnceHoldEveryMatrix) {
  // The sizes run from 5 to 64. Thread t starts 7 * t places further on, so one thread may insert
  // a size while others look up or insert theirs.
  constexpr int kThreads = 8, kSizes = 60;
  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSizes; ++i) {
        // Every thread asks for every size, each starting elsewhere, so that insertions meet.
        const int n = 5 + (i + t * 7) % kSizes;
        // The results stay bound while other threads insert more matrices, so a cache that moved
        // its entries as it grew would break the checks below.
        const auto& b = bsplineMatrix(n, 3 * n + 1);
        const auto& inverse = bsplineFitInverse(n, 3 * n + 1);
        const auto& x = xsplineMatrix(n, 2 * n, std::vector<float>(size_t(n), 0.5f));
        const auto& cr = crToBSplineMatrix(n);
        // The row sum catches a matrix that was handed out before it was filled, which its
        // dimensions alone would not show.
        if (b.rows() != 3 * n + 1 || b.cols() != n || std::abs(b.row(0).sum() - 1) > 1e-9) ++wrong;
        if (inverse.rows() != n || inverse.cols() != 3 * n + 1 || x.rows() != 2 * n || cr.cols() != n) ++wrong;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  // The fit inverse is a left inverse of its sampling matrix.
  const auto& b = bsplineMatrix(9, 28);
  // The order of the product matters: 9 x 28 times 28 x 9 gives the 9 x 9 identity. The other way
  // round would be 28 x 28 with a rank of at most 9 and could not be one.
  EXPECT_TRUE((bsplineFitInverse(9, 28) * b).isIdentity(1e-9));
}

TEST(RotoMasks, BoundaryTraceFillAndTransformFollowTheirRules) {
  Mask square{0, 0, 3, 3, std::vector<uint8_t>(9, 1)};
  const auto contour = traceLargestExternalContour(square);
  // The trace starts at the top left pixel and runs clockwise as seen on screen, with y pointing
  // down. It lists each of the 8 border pixels once, without the centre and without repeating the
  // start.
  const std::vector<Vec2> clockwise = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  EXPECT_EQ(contour, clockwise);
  Mask plus{0, 0, 3, 3, {0, 1, 0, 1, 1, 1, 0, 1, 0}};
  // Diagonal steps are allowed, so the trace goes straight from arm to arm and does not visit the
  // centre pixel.
  EXPECT_EQ(traceLargestExternalContour(plus), (std::vector<Vec2>{{1, 0}, {2, 1}, {1, 2}, {0, 1}}));
  Mask ring{0, 0, 5, 5, std::vector<uint8_t>(25, 0)};
  for (int y = 1; y < 4; ++y)
    for (int x = 1; x < 4; ++x) ring.pixels[y * 5 + x] = !(x == 2 && y == 2);
  fillHoles(ring);
  // Index 12 is the hole, 2 * 5 + 2. Pixel 0 is background joined to the edge and must stay clear.
  EXPECT_EQ(ring.pixels[12], 1);
  EXPECT_EQ(ring.pixels[0], 0);
  Mask three{0, 0, 3, 1, {1, 1, 1}};
  // Three pixels are too few for a transform, so the result is empty and has to be tested before
  // use.
  EXPECT_FALSE(maskTransform(three, nullptr));
  // A nearly round blob keeps the previous angle.
  Mask disc{0, 0, 9, 9, std::vector<uint8_t>(81, 0)};
  // The disc looks the same along x and y, so its moments give no main direction and any angle
  // taken from them would be arbitrary.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) disc.pixels[y * 9 + x] = (x - 4) * (x - 4) + (y - 4) * (y - 4) <= 16;
  const float previous = 1.0f;
  // Compared exactly, since the previous angle is passed on and not computed anew. It keeps a
  // round object from spinning from frame to frame.
  EXPECT_EQ(maskTransform(disc, &previous)->angle, 1.0f);
  // An 8-bit mask thresholded at one half: 128 stays clear, 129 is set.
  auto image = ML::makeOwnedImage({0, 0, 2, 1}, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
  static_cast<uint8_t*>(image->getData())[0] = 128;
  static_cast<uint8_t*>(image->getData())[1] = 129;
  EXPECT_EQ(imageToThresholdedMask(*image, 0.5f).pixels, (std::vector<uint8_t>{0, 1}));
  auto colour = ML::makeOwnedImage({0, 0, 2, 1}, ML::Image::RGBA, ML::Image::HWC, ML::DataType::U8);
  // A colour image is refused rather than read through one of its channels.
  EXPECT_THROW(imageToThresholdedMask(*colour, 0.5f), ML::Exception);
}

TEST(RotoMasks, ANegativeControlPointCountIsRefused) {
  const std::vector<Vec2> contour = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  EXPECT_THROW(contourToCanonicalCtrlPts(contour, {2, 2}, 0, 4, 4, -3, nullptr), ML::Exception);
  EXPECT_THROW(buildObjectShapes("o", {}, {}, 0, -1, 0, 0, 0), ML::Exception);
}

// A smoothing width of many thousand frames still weighs every neighbour by the Gaussian: a constant stays constant.
TEST(RotoMasks, VeryWideSmoothingKeepsAConstantTrack) {
  // The track has 5 values against a width of 12000, so almost all of the kernel falls beyond its
  // ends. Both ways of treating the ends must still give weights that sum to 1.
  const std::vector<float> track(5, 3.5f);
  for (const auto& smoothed : {gaussianFilter1D(track, 12000, 4), gaussianFilter1DReflect(track, 12000, 4)}) {
    ASSERT_EQ(smoothed.size(), track.size());
    for (float value : smoothed) EXPECT_NEAR(value, 3.5f, 1e-3f);
  }
}

// Whole-number parameters cut fractions toward zero and refuse what no 32-bit count holds.
TEST(RotoParams, WholeNumbersFromFractionsAreCutAndHugeOnesRefused) {
  const ModelInfo info(nlohmann::json::parse(R"({"modelType":"roto_v10","modelId":"r","modelDisplayName":"R",
                                                 "modelDescription":"d"})"));
  EXPECT_EQ(Params(info, R"({"n": 7.9})").get<int>("n"), 7);
  // Rounding down would give -8.
  EXPECT_EQ(Params(info, R"({"n": -7.9})").get<int>("n"), -7);
  EXPECT_EQ(Params(info, R"({"n": 2147483647.0})").get<int>("n"), 2147483647);
  // 2147483648 is one above the largest 32-bit value, which the line before accepts, so the two
  // fix the limit from both sides.
  for (const char* text : {R"({"n": 1e20})", R"({"n": -3e9})", R"({"n": 2147483648.0})"}) {
    try {
      Params(info, text).get<int>("n");
      ADD_FAILURE() << text;
    } catch (const ML::Exception& error) {
      EXPECT_NE(std::string(error.what()).find("roto: parameter 'n' is out of the range of a whole number: "),
                std::string::npos)
          << error.what();
    }
  }
}

TEST_F(RotoModel, BadRequestsAreRefusedWithWhatToChange) {
  struct Case {
    std::string params, expected;
  };
  // Some of these also fix the order of the checks. The fourth has an empty `blocks` and is
  // refused for giving both forms. 'Bezier' is refused as a target although there are no input
  // shapes either, and targets are case-sensitive. Blocks and objects are numbered from 0, so
  // "block 1" is the second in the chain.
  const std::vector<Case> cases = {
      {"{", "could not parse roto_paramsJSON"},
      {"[1]", "roto_paramsJSON must be a JSON object"},
      {R"({"blocks": []})", "`blocks` is empty"},
      {R"({"block": {"name": "x"}, "blocks": []})", "has both `block` and `blocks`"},
      {R"({"blocks": [{"name": "convert", "target": "bezier"}, {"name": "shapes_masks"}]})",
       "block 1 is 'shapes_masks', which produces shapes from scratch"},
      {R"({"blocks": [{"name": "shapes_masks"}, {"name": "convert"}, {"name": "wobble"}]})",
       "names unknown block 'wobble' (known: shapes_rude3v, shapes_masks, refine, increase_ctrl_pts, densify, "
       "simplify, convert)"},
      {R"({"block": {"name": "densify", "densifyMotion": "yes"}})", "parameter 'densifyMotion' has the wrong type"},
      {R"({"block": {"name": "shapes_masks", "numObjects": 0}})", "numObjects must be at least 1"},
      {R"({"block": {"name": "shapes_masks", "nCtrl": -4}})", "nCtrl must not be negative"},
      {R"({"block": {"name": "shapes_masks", "numObjects": 2}})", "object 1 has no mask bound on any frame of [0, 39]"},
      {R"({"block": {"name": "shapes_masks", "nCtrl": "many"}})", "parameter 'nCtrl' has the wrong type"},
      {R"({"blockDefaults": {}, "block": {"name": "shapes_masks"}})", "missing parameter 'numObjects'"},
      // A block's own defaults that are not an object are no defaults.
      {R"({"blockDefaults": {"shapes_masks": 3}, "block": {"name": "shapes_masks"}})",
       "missing parameter 'numObjects'"},
      {R"({"block": {"name": "convert", "target": "bezier"}})", "convert: no input roto shapes"},
      {R"({"block": {"name": "convert", "target": "Bezier"}})", "unknown `target` 'Bezier'"},
      {R"({"block": {"name": "convert", "target": "x-spline", "weight": 1.5}})", "got 1.500000"},
  };
  for (const auto& c : cases) EXPECT_NE(failure(c.params).find(c.expected), std::string::npos) << c.params;
  // Defaults that are not an object are refused, with the JSON library's own error, when a block's are looked up.
  for (const std::string defaults : {"5", "[]"})
    EXPECT_THROW(render(R"({"blockDefaults": )" + defaults + R"(, "block": {"name": "convert", "target": "bezier"}})"),
                 json::type_error)
        << defaults;
  // Frame 40 is one past the end of the range, which includes 39.
  EXPECT_NE(failure(R"({"block": {"name": "shapes_masks"}})", 40).find("roto: current frame"), std::string::npos);
  host.endFrame = -1;
  EXPECT_NE(failure(R"({"block": {"name": "shapes_masks"}})").find("endFrameIdx (-1) must be >= startFrameIdx (0)"),
            std::string::npos);
}

TEST_F(RotoModel, ARepeatedRequestRunsTheChainOnce) {
  const std::string params = R"({"block": {"name": "shapes_masks"}})";
  const json first = render(params, 3);
  const std::string firstText = host.output(3);
  const int fetches = host.maskFetches;
  // One mask for each of the 40 frames, although a single frame was asked for: the result covers
  // the whole range.
  EXPECT_EQ(fetches, 40);
  // Another frame of the same request, and the same parameters spelt differently: answered from the cache.
  const json second = render(R"({ "block" : { "name" : "shapes_masks" } })", 17);
  // An unchanged count shows that the chain did not run, and that the key is made from the parsed
  // parameters and not from their text.
  EXPECT_EQ(host.maskFetches, fetches);
  // The document is the same for every frame of the range, down to the last character.
  EXPECT_EQ(host.output(17), firstText);
  // Keeping the per-block outputs is another request.
  host.keepBlockOutputs = 1;
  const json kept = render(params, 3);
  // Twice the count means one full run more: the earlier result has no block outputs to give and
  // cannot serve this request.
  EXPECT_EQ(host.maskFetches, 2 * fetches);
  EXPECT_EQ(kept.at("blocks").at(0).at("name"), "shapes_masks");
}

TEST_F(RotoModel, ThePrepassAsksTheHostNothing) {
  host.paramsJson = "{";
  // The third argument marks the prepass. The parameters are broken JSON that a normal render
  // refuses, so returning quietly means they were not read.
  EXPECT_NO_THROW(context.render(host, &request, true, model, ML::Plugin::ROTOSCOPING));
  EXPECT_TRUE(host.outputs.empty());
}

}  // namespace
