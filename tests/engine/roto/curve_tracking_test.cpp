/*
 * Checks that TuneCurves pulls roughly placed curves onto image edges, with pictures computed in
 * memory instead of read from files. Two image sources draw an edge whose place is known exactly:
 * a box face that slides and rolls, and a level step in brightness. The fixture opens a small
 * shot, AddEdgeCurve keys a curve on frame 0 at a set distance from the face's left edge, and
 * OffEdge measures how far its points are from that edge after tuning. Curve edits and tuning runs
 * sit between Begin and Accept. The spline test at the end needs no scene.
 */
#include "engine/roto/curve_tracking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/frames/open_shot.h"
#include "engine/roto/curves.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/shot_renderer.h"
#include "support/scene/shipped_config.h"

namespace {

// The sequence written to disk has only 2 frames of this size; a run over kFrames gets its
// pictures from BoxFootage.
constexpr int kWidth = 320, kHeight = 240, kFrames = 30;
constexpr double kFocal = 300;

// A position in pixels, y running down, with whole numbers on pixel corners: the first pixel's
// centre is (0.5, 0.5).
struct Pix {
  double x, y;
};

/// A box's front face seen by a camera that slides sideways and rolls.
class BoxFootage final : public CurveImageSource {
 public:
  // World y points up and image y down, hence the minus in the second term. On frame 0 the roll is
  // 0.1 and the corner (-1, -0.8, 5) lands at about (105.09, 173.75).
  static Pix Project(int frame, double x, double y, double z) {
    const double cx = 0.01 * frame, roll = 0.1 + 0.004 * frame;
    const double dx = x - cx, c = std::cos(roll), s = std::sin(roll);
    return {kWidth / 2.0 + kFocal * (c * dx - s * y) / z, kHeight / 2.0 - kFocal * (s * dx + c * y) / z};
  }
  // The corners go round the face in order, so neighbours in the array share an edge. The left
  // edge runs from corner 3 to corner 0, which OffEdge and AddEdgeCurve rely on.
  static std::array<Pix, 4> Face(int frame) {
    return {Project(frame, -1, -0.8, 5), Project(frame, 1, -0.8, 5), Project(frame, 1, 0.8, 5),
            Project(frame, -1, 0.8, 5)};
  }

  bool GetFrame(int, int frame, CurveImage& out) override {
    const auto face = Face(frame);
    out.width = kWidth, out.height = kHeight;
    out.rgb.assign(size_t(kWidth) * kHeight * 3, 0);
    // The face is convex, so a point is inside when it lies on the same side of all four edges,
    // whichever way the corners wind. The first edge sets the side to match.
    const auto inside = [&](double x, double y) {
      int sign = 0;
      for (int i = 0; i < 4; ++i) {
        const Pix a = face[i], b = face[(i + 1) % 4];
        const int side = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) > 0 ? 1 : -1;
        if (sign != 0 && side != sign) return false;
        sign = side;
      }
      return true;
    };
    constexpr double kFace[3] = {0.8, 0.6, 0.4}, kGround[3] = {0.1, 0.2, 0.3};
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Sixteen samples a pixel give the edge partial coverage, which places it more finely than
        // whole pixels could: 8 hits put red halfway between 0.1 and 0.8, at 0.45, stored as
        // 29491.
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
        }
        for (int c = 0; c < 3; ++c)
          out.rgb[(size_t(y) * kWidth + x) * 3 + c] =
              uint16_t(std::lround(65535 * (kGround[c] + (kFace[c] - kGround[c]) * hits / 16.0)));
      }
    }
    return true;
  }
};

/// Pixel corners at whole numbers, as the renderer draws them.
MvPoint ToNormal(Pix p) { return {p.x * 2 / kWidth - 1, p.y * 2 / kHeight - 1}; }
Pix ToPixel(MvPoint p) { return {(p.x + 1) * kWidth / 2, (p.y + 1) * kHeight / 2}; }

/// Distance from the line through the face's left edge (its corners 3 and 0), in pixels.
double OffEdge(int frame, Pix p) {
  const auto face = BoxFootage::Face(frame);
  const Pix a = face[3], b = face[0];
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  // The sign tells the side: positive on the ground to the left of the edge, negative toward the
  // face.
  return ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / length;
}

class CurveTracking : public testing::Test {
 protected:
  CurveTracking() {
    LoadShippedConfig();
    NewScene(scene);
    EXPECT_TRUE(OpenShot(scene, 0,
                         synth::Shot({.width = kWidth, .height = kHeight, .frames = 2}).WriteSequence(folder.Path())));
    camera = 0;
    EXPECT_EQ(scene.GetOr(-1, OBJECT, camera, OBJ_SHOT), 0);
  }

  /// Points along the left edge on frame 0, pushed `offset` pixels across it.
  int AddEdgeCurve(int points, double offset) {
    scene.Begin();
    const int curve = NewCurve(scene, -1, camera);
    const auto face = BoxFootage::Face(0);
    const Pix a = face[3], b = face[0];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const Pix normal{-(b.y - a.y) / length, (b.x - a.x) / length};
    for (int i = 0; i < points; ++i) {
      // Keeps to the middle of the edge, away from the face's corners: six points sit at 0.2, 0.32
      // and so on to 0.8. The max keeps a one-point curve from dividing zero by zero; its point
      // goes to 0.2.
      const double t = 0.2 + 0.6 * i / std::max(points - 1, 1);
      const Pix p{a.x + t * (b.x - a.x) + offset * normal.x, a.y + t * (b.y - a.y) + offset * normal.y};
      SetCurvePointKey(scene, curve, AddCurvePoint(scene, curve), 0, ToNormal(p));
    }
    scene.Accept("Curve");
    return curve;
  }

  // Declared before the scene and so destroyed after it: the folder outlasts the scene that opened
  // its files.
  TempFolder folder;
  MrvI scene;
  int camera = -1;
  BoxFootage footage;
};

TEST_F(CurveTracking, ACurveDrawnOffAnEdgeFollowsItThroughTheShot) {
  const int curve = AddEdgeCurve(6, 3);
  EXPECT_NEAR(std::abs(OffEdge(0, ToPixel(GetCurvePoint(scene, curve, 0, 0)))), 3, 1e-3);
  std::atomic<int> progress = 0;
  scene.Begin();
  const CurveTuneResult result =
      TuneCurves(scene, {.first = 0, .last = kFrames - 1, .shot = 0, .progress = &progress}, &footage);
  scene.Accept("Tune");
  // One curve over 30 frames counts 30: each tuned frame of a curve adds one.
  EXPECT_EQ(result.tuned, kFrames);
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(progress.load(), 100);
  double squares = 0;
  int count = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    for (int point = 0; point < CurvePointCount(scene, curve); ++point) {
      const double off = OffEdge(frame, ToPixel(GetCurvePoint(scene, curve, point, frame)));
      squares += off * off, ++count;
    }
  }
  const double rms = std::sqrt(squares / count);
  RecordProperty("rms_px", std::to_string(rms));
  EXPECT_LT(rms, 0.5);
  // The edge moved: the curve didn't merely stay on the first frame's place.
  EXPECT_GT(std::abs(OffEdge(0, ToPixel(GetCurvePoint(scene, curve, 2, kFrames - 1)))), 0);
  // Corner 0 goes from about x = 105 to x = 95 over the run, so a curve left in place couldn't
  // pass the limit on rms.
  EXPECT_GT(std::abs(BoxFootage::Face(kFrames - 1)[0].x - BoxFootage::Face(0)[0].x), 5);
}

TEST_F(CurveTracking, KeyedFramesShortCurvesAndCancellationAreRespected) {
  const int keyed = AddEdgeCurve(5, 3), single = AddEdgeCurve(1, 3);
  const MvPoint before = GetCurvePoint(scene, keyed, 1, 0), lone = GetCurvePoint(scene, single, 0, 0);
  scene.Begin();
  // Both curves are keyed on frame 0, and keyMode -1 leaves keyed frames alone. The default mode
  // of the next run does tune them, except that the one-point curve is skipped and counted as
  // such.
  CurveTuneResult result = TuneCurves(scene, {.frame = 0, .keyMode = -1}, &footage);
  EXPECT_EQ(result.tuned, 0);
  EXPECT_EQ(GetCurvePoint(scene, keyed, 1, 0), before);
  result = TuneCurves(scene, {.frame = 0}, &footage);
  EXPECT_EQ(result.tuned, 1);
  EXPECT_EQ(result.skipped, 1);
  EXPECT_NE(GetCurvePoint(scene, keyed, 1, 0), before);
  EXPECT_EQ(GetCurvePoint(scene, single, 0, 0), lone);
  // Already set when the run starts, so the run has to stop before its first frame.
  const std::atomic<bool> cancel = true;
  result = TuneCurves(scene, {.first = 1, .last = 5, .cancel = &cancel}, &footage);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.tuned, 0);
  scene.Accept("Tune");
}

// The frames between tuned keys follow the keys once the run ends, or after each frame when asked; a shot's own
// frame range is the range of a run over the shot.
TEST_F(CurveTracking, UnkeyedFramesFollowTheTunedKeys) {
  for (const bool eachFrame : {false, true}) {
    const int curve = AddEdgeCurve(5, 3);
    scene.Begin();
    // The run adds a key at frame 8 to the one at frame 0. Frame 4 lies halfway, so its point must
    // be the mean of the two.
    EXPECT_EQ(TuneCurves(scene, {.curve = curve, .frame = 8, .refreshEachFrame = eachFrame}, &footage).tuned, 1);
    const MvPoint start = GetCurvePoint(scene, curve, 2, 0), end = GetCurvePoint(scene, curve, 2, 8);
    const MvPoint middle = GetCurvePoint(scene, curve, 2, 4);
    EXPECT_NEAR(middle.x, (start.x + end.x) / 2, 1e-6) << eachFrame;  // stored as floats
    EXPECT_NEAR(middle.y, (start.y + end.y) / 2, 1e-6) << eachFrame;
    EXPECT_NE(start, end);
    scene.Accept("Tune");
  }
  scene.Begin();
  // The opened sequence has frames 0 and 1, so a start of 1 leaves a single frame for a run that
  // names no frames itself.
  scene.Put(1, SHOT, 0, SHOT_START);
  EXPECT_EQ(TuneCurves(scene, {.curve = 0, .shot = 0}, &footage).tuned, 1);  // frame 1 alone
  scene.Accept("Tune");
}

/// Dark above the boundary between rows 149 and 150, bright below.
class LevelEdge final : public CurveImageSource {
 public:
  bool GetFrame(int, int, CurveImage& out) override {
    out.width = kWidth, out.height = kHeight;
    out.rgb.resize(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      std::fill_n(out.rgb.begin() + size_t(y) * kWidth * 3, kWidth * 3, y < 150 ? 8000 : 50000);
    return true;
  }
};

// Where pixels are twice as wide as they are tall, the search reaches twice as many rows as columns along the normal:
// a level curve six rows above the edge, beyond four rows but within the reach of four column pixels, finds it.
TEST_F(CurveTracking, OnPixelsThatArentSquareTheSearchReachesAsFarAsTheMoveWrittenBack) {
  scene.Begin();
  scene.Put(2.0 * kWidth / kHeight, SHOT, 0, SHOT_ASPECT);
  const int curve = NewCurve(scene, -1, camera);
  for (int i = 0; i < 5; ++i)
    SetCurvePointKey(scene, curve, AddCurvePoint(scene, curve), 0, ToNormal({60.0 + 50 * i, 144}));
  scene.Put(4, CURVE, curve, CURVE_SEARCH_WIDTH);
  scene.Accept("Curve");
  LevelEdge edge;
  scene.Begin();
  EXPECT_EQ(TuneCurves(scene, {.curve = curve, .frame = 0}, &edge).tuned, 1);
  scene.Accept("Tune");
  for (int point = 0; point < 5; ++point) {
    const Pix p = ToPixel(GetCurvePoint(scene, curve, point, 0));
    EXPECT_NEAR(p.y, 150, 0.25) << point;
    // Points move along the curve's normal, which is vertical for a level curve, so x must stay as
    // drawn.
    EXPECT_NEAR(p.x, 60.0 + 50 * point, 1e-3) << point;
  }
}

TEST(CurveSplines, RepeatedPointsAreLeftOutOfTheFit) {
  CurveSpline spline;
  spline.points = {{0, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 0}};
  spline.Build();
  // Five points with two repeats leave knots at x = 0, 1 and 2. A repeated point still has a
  // parameter, the same as its twin's, so parameters keep one entry for each point.
  ASSERT_EQ(spline.knots.size(), 3u);
  EXPECT_EQ(spline.parameters[1], spline.parameters[2]);
  for (double u = 0; u <= 1; u += 0.125) {
    const MvPoint p = spline.At(u);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_NEAR(p.x, 2 * u, 1e-9);
  }
  // With a single distinct point the spline stays on it, and with no points it gives a zero point.
  spline.points = {{3, 4}, {3, 4}};
  spline.Build();
  EXPECT_EQ(spline.At(0.5), (MvPoint{3, 4}));
  spline.points = {};
  spline.Build();
  EXPECT_EQ(spline.At(0.5), (MvPoint{}));
}

}  // namespace
