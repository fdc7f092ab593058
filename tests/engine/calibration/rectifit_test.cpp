// RectiFit on a rendered dot grid seen through a distorting lens: the redistort map followed by the undistort map
// brings every source pixel back to itself, the grid's bowed lines come out straight, and another program reads the
// maps as written.
#include "engine/calibration/rectifit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/progress.h"
#include "core/math/spline.h"
#include "engine/calibration/grid_detect.h"
#include "engine/calibration/grid_namer.h"
#include "engine/formats/image_file.h"
#include "engine/frames/open_shot.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/core/grid_renderer.h"
#include "support/core/media_tools.h"
#include "support/core/test_folders.h"
#include "support/scene/shipped_config.h"

namespace {

constexpr int kWidth = 640, kHeight = 360;

class Rectify : public testing::Test {
 protected:
  void SetUp() override {
    LoadShippedConfig();
    NewScene(scene);
    ASSERT_TRUE(OpenShot(scene, 0, synth::WriteGridSequence(target, lens, kWidth, kHeight, 1, folder.Path())));
    scene.Begin();
    CreateLensGridTrackers(scene, 0, 0, false);
    GridNamer namer(scene, 0, 0, double(kWidth) / kHeight);
    namer.Run();
    ASSERT_GT(namer.n, 100);
  }

  const synth::GridLens lens{.k2 = 0.04, .k3 = -0.008, .centreX = 0.03, .centreY = -0.02};
  const synth::GridTarget target{.checkerboard = false,
                                 .spacing = 0.14,
                                 .originX = -0.009,
                                 .originY = 0.004,
                                 .halfColumns = 10,
                                 .halfRows = 6,
                                 .dotRadius = 0.08};
  TempFolder folder;
  ParallelServer server{3};
  MrvI scene;
};

// Bilinear, at a continuous pixel position of the map.
MvPoint Sample(const ImgBuffer& map, double x, double y) {
  const int x0 = std::clamp(int(std::floor(x - 0.5)), 0, map.Width() - 2);
  const int y0 = std::clamp(int(std::floor(y - 0.5)), 0, map.Height() - 2);
  const double fx = x - 0.5 - x0, fy = y - 0.5 - y0;
  float a[6], b[6];
  map.GetRowFloat(x0, y0, 2, a);
  map.GetRowFloat(x0, y0 + 1, 2, b);
  const auto mix = [&](int c) {
    return (1 - fy) * ((1 - fx) * a[c] + fx * a[3 + c]) + fy * ((1 - fx) * b[c] + fx * b[3 + c]);
  };
  return {mix(0), mix(1)};
}

TEST_F(Rectify, RedistortThenUndistortIsTheIdentityAndTheMapsReadTheSameElsewhere) {
  RectiFit fit(scene, 0);
  const RectifyOutcome outcome =
      fit.Run(0, folder.File("undistort.exr"), folder.File("redistort.exr"), "A", NoProgress());
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_NE(outcome.message.find("Wrote redistort map to " + folder.File("redistort.exr")), std::string::npos);
  const ImgPtr undistort = ReadImageFile(folder.File("undistort.exr"), {.depth = kDepthOfSource});
  const ImgPtr redistort = ReadImageFile(folder.File("redistort.exr"), {.depth = kDepthOfSource});
  ASSERT_EQ(redistort->Width(), kWidth);
  ASSERT_EQ(undistort->Width(), outcome.size.x);
  const int w = undistort->Width(), h = undistort->Height();

  // Over the grid's middle, where it is measured: source pixel -> output -> source pixel.
  double worst = 0;
  int checked = 0;
  for (int y = kHeight / 5; y < kHeight * 4 / 5; y += 7) {
    for (int x = kWidth / 5; x < kWidth * 4 / 5; x += 7) {
      float out[3];
      redistort->GetRowFloat(x, y, 1, out);
      if (out[2] != 0) continue;
      const MvPoint back = Sample(*undistort, out[0] * w, (1 - out[1]) * h);
      const double err = std::hypot(back.x * kWidth - (x + 0.5), (1 - back.y) * kHeight - (y + 0.5));
      worst = std::max(worst, err);
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
  EXPECT_LT(worst, 0.05);

  // The maps undo the lens: a row or column of the grid, bowed in the picture, comes out straight. Maps that did
  // nothing would pass the round trip above. The picture bows these lines by 3 to 4 pixels.
  const auto bow = [&](bool row, int line, bool mapped) {
    std::vector<MvPoint> points;
    for (int k = -8; k <= 8; ++k) {
      const synth::Pixel at = synth::GridNodePixel(target, lens, kWidth, kHeight, row ? k : line, row ? line : k);
      if (at.x < 1 || at.y < 1 || at.x > kWidth - 1 || at.y > kHeight - 1) continue;
      if (!mapped) {
        points.push_back({at.x, at.y});
        continue;
      }
      const MvPoint out = Sample(*redistort, at.x, at.y);
      points.push_back({out.x * w, (1 - out.y) * h});
    }
    // The farthest point from the chord through the ends, in pixels.
    const MvPoint a = points.front(), b = points.back();
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    double farthest = 0;
    for (const MvPoint& q : points)
      farthest = std::max(farthest, std::abs((b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x)) / length);
    return farthest;
  };
  for (const auto& [row, line] : {std::pair{true, -5}, {true, 5}, {false, -7}, {false, 7}}) {
    EXPECT_GT(bow(row, line, false), 2) << row << " " << line;
    EXPECT_LT(bow(row, line, true), 0.3) << row << " " << line;
  }

  // Another reader gets the same values.
  RunTool(folder.Path(), "oiiotool redistort.exr --cut 1x1+200+100 -o crop.exr");
  const std::string dump = RunTool(folder.Path(), "oiiotool --dumpdata crop.exr");
  float ours[3];
  redistort->GetRowFloat(200, 100, 1, ours);
  ASSERT_NE(dump.find("):"), std::string::npos) << dump;
  std::istringstream in(dump.substr(dump.find("):") + 2));
  float r, g, b;
  in >> r >> g >> b;
  EXPECT_FLOAT_EQ(r, ours[0]) << dump;
  EXPECT_FLOAT_EQ(g, ours[1]);
  EXPECT_FLOAT_EQ(b, ours[2]);
}

TEST_F(Rectify, ACancelledRunAndAMapThatCannotBeWrittenFailWithoutNamingAnUnwrittenFile) {
  struct Stopped : Progress {
    bool Cancelled() const override { return true; }
  } stopped;
  RectiFit cancelled(scene, 0);
  RectifyOutcome outcome = cancelled.Run(0, folder.File("u.exr"), folder.File("r.exr"), "", stopped);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.message, "Cancelled.");
  EXPECT_EQ(folder.Read("u.exr"), "");

  RectiFit unwritable(scene, 0);
  outcome = unwritable.Run(0, folder.File("u.exr"), folder.File("missing/r.exr"), "", NoProgress());
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.message, "Couldn't write the redistort map to " + folder.File("missing/r.exr"));
  EXPECT_EQ(outcome.message.find("Wrote"), std::string::npos);
}

// The two maps share one bar: the undistort map's rows fill its first half and the redistort map's 64-pixel tiles
// (10 x 6 of them on a 640 x 360 source) the second, in steps of two percent, each with its count.
TEST_F(Rectify, EachMapReportsItsRowsOrTilesAsItGoes) {
  struct Recorder : Progress {
    void SetStage(std::string_view name) override { stages.emplace_back(name); }
    void SetFraction(double fraction) override { fractions.push_back(fraction); }
    std::vector<std::string> stages;
    std::vector<double> fractions;
  } recorder;
  RectiFit fit(scene, 0);
  const RectifyOutcome outcome = fit.Run(0, folder.File("u.exr"), folder.File("r.exr"), "", recorder);
  ASSERT_TRUE(outcome.ok) << outcome.message;
  const auto has = [&](const std::string& text) {
    return std::find(recorder.stages.begin(), recorder.stages.end(), text) != recorder.stages.end();
  };
  const std::string rows = std::to_string(outcome.size.y);
  EXPECT_TRUE(has("Undistort map: " + rows + "/" + rows));
  EXPECT_TRUE(has("Redistort map: 60/60"));
  EXPECT_TRUE(has("Writing undistort map") && has("Writing redistort map"));
  ASSERT_FALSE(recorder.fractions.empty());
  EXPECT_GT(recorder.fractions.front(), 0);
  EXPECT_TRUE(std::is_sorted(recorder.fractions.begin(), recorder.fractions.end()));
  EXPECT_DOUBLE_EQ(recorder.fractions.back(), 1.0);
  EXPECT_LE(recorder.fractions.size(), 102u);  // each map: its first step, then once each two percent
}

TEST_F(Rectify, APolynomialFitReplacesTheGridByASyntheticOneThatFitsIt) {
  RectiFit fit(scene, 0);
  const size_t measured = [&] {
    RectiFit plain(scene, 0);
    return size_t(plain.ReadGridTrackers());
  }();
  // The mapping is logged by a run that succeeds, after its report is made and before the report is logged.
  Loggia::Install(std::make_unique<Loggia>(folder.File("fit.log")));
  const RectifyOutcome outcome =
      fit.Run(0, folder.File("undistort.exr"), folder.File("redistort.exr"), "$31;f", NoProgress());
  RectiFit unwritable(scene, 0);
  Loggia::Install(std::make_unique<Loggia>(folder.File("failed.log")));
  EXPECT_FALSE(unwritable.Run(0, folder.File("missing/u.exr"), folder.File("r.exr"), "$1;f", NoProgress()).ok);
  Loggia::Install(nullptr);
  ASSERT_TRUE(outcome.ok) << outcome.message;
  // The report is timed by the performance counter.
  double seconds = -1;
  ASSERT_EQ(std::sscanf(outcome.message.c_str(), "Rectify Grid (%lf secs)", &seconds), 1) << outcome.message;
  EXPECT_GE(seconds, 0);
  EXPECT_LT(seconds, 600);
  const std::string log = folder.Read("fit.log");
  ASSERT_NE(log.find("Xp = Xe * "), std::string::npos) << log;
  EXPECT_LT(log.find("Xp = Xe * "), log.find("Rectify Grid ("));
  EXPECT_EQ(folder.Read("failed.log").find("Xp = Xe * "), std::string::npos);
  EXPECT_NE(outcome.message.find("Rectifit enables: 2345  grid "), std::string::npos) << outcome.message;
  EXPECT_NE(outcome.message.find("RectiFit final errors: RMS: "), std::string::npos);
  EXPECT_LT(fit.rmsError, 0.1);  // pixels: the lens is a polynomial of the image, the grid a regular lattice
  EXPECT_GT(fit.gridPoints.size(), measured);  // the synthetic grid reaches the image's edges
  // Each node of the synthetic grid lies where the lens puts it in the rendered picture, edge nodes included: a
  // rmsError left at 0 by a fit that never ran would pass the line above.
  int compared = 0;
  double worst = 0;
  for (size_t k = 0; k < fit.gridPoints.size(); ++k) {
    const double i = fit.gridPoints[k].x, j = fit.gridPoints[k].y;
    if (i != std::rint(i) || j != std::rint(j) || std::abs(i) > target.halfColumns || std::abs(j) > target.halfRows)
      continue;
    const synth::Pixel at = synth::GridNodePixel(target, lens, kWidth, kHeight, int(i), int(j));
    const double x = (at.x / kWidth * 2 - 1) * kWidth / kHeight, y = at.y / kHeight * 2 - 1;
    worst = std::max(worst, std::hypot(x - fit.imagePoints[k].x, y - fit.imagePoints[k].y) * kHeight / 2);
    ++compared;
  }
  EXPECT_GT(compared, 200);
  EXPECT_LT(worst, 0.25);  // pixels
  // The logged mapping takes the live area's first output pixel to the polynomial's input at the grid's first line.
  double kx = 0, offsetX = 0, ky = 0, offsetY = 0;
  ASSERT_EQ(std::sscanf(fit.LinearMapping().c_str(),
                        "Xp = Xe * %lf + %lf (Xe in edge-edge pixels)\nYp = Ye * %lf + %lf (Ye in edge-edge pixels)\n",
                        &kx, &offsetX, &ky, &offsetY),
            4)
      << fit.LinearMapping();
  EXPECT_NEAR(kx * fit.liveArea[0] + offsetX, (fit.gridWindow[0] - fit.normOffset[0]) * fit.normScale[0], 1e-6);
  EXPECT_NEAR(ky * fit.liveArea[3] + offsetY, (fit.gridWindow[3] - fit.normOffset[1]) * fit.normScale[1], 1e-6);
  // The fitter keeps its system, two rows for each measured point, and its two mappings between output pixels and
  // grid coordinates undo each other.
  EXPECT_EQ(fit.design.M(), int(2 * measured));
  EXPECT_EQ(fit.design.N(), 65);
  for (int k = 0; k < 2; ++k) {
    const double pixel = fit.gridWindow[k] * fit.gridToPixelScale[k] + fit.gridToPixelOffset[k];
    EXPECT_NEAR(pixel, fit.liveArea[k], 1e-9);
    EXPECT_NEAR(pixel * fit.pixelToGridScale[k] + fit.pixelToGridOffset[k], fit.gridWindow[k], 1e-9);
  }
}

TEST_F(Rectify, TheTiltOfAGridShotSquareOnComesOutNearZero) {
  RectiFit fit(scene, 0);
  const RectifyOutcome outcome =
      fit.Run(0, folder.File("undistort.exr"), folder.File("redistort.exr"), "T", NoProgress());
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_NE(outcome.message.find("Physical grid spacing: 1 distance: 100\n"), std::string::npos);
  EXPECT_NE(outcome.message.find("Grid T/P/R angles: "), std::string::npos) << outcome.message;
  // The estimate is rough: the lens's own off-centre distortion reads as a degree or so of turn.
  for (int axis = 0; axis < 3; ++axis) EXPECT_LT(std::abs(fit.tiltAngles[axis]), 2 * std::acos(-1) / 180);
}

// A flat grid seen through a pinhole camera tilted by a known angle about its horizontal axis, each node projected
// here: the row through the optic axis stays at the grid's distance, and its nodes at +-12 cells fall on the image's
// side edges, so the visible grid is 24 cells wide at 100 cells away, as the fit's defaults (S 1, D 100) assume.
TEST_F(Rectify, TheTiltOfAGridShotAtEightDegreesComesOutWithinATenthOfADegree) {
  const double degree = std::acos(-1) / 180, tilt = 8 * degree, distance = 100, aspect = double(kWidth) / kHeight;
  const double focal = aspect * distance / 12;
  RectiFit probe(scene, 0);
  ASSERT_GE(probe.camera, 0);
  for (const int tracker : scene.ObjTrackers(probe.camera)) scene.SetTkName(tracker, "Detected");
  int nodes = 0;
  for (int j = -30; j <= 30; ++j) {
    for (int i = -30; i <= 30; ++i) {
      const double depth = distance + j * std::sin(tilt);
      const double x = focal * i / depth, y = focal * j * std::cos(tilt) / depth;
      if (std::abs(x) > aspect + 1e-9 || std::abs(y) > 1) continue;
      const int tracker = scene.NewTracker(probe.camera);
      scene.SetTkName(tracker, "Grid" + std::to_string(i) + "x" + std::to_string(j));
      scene.Put(1, TRACKER, tracker, TRACKER_SHOWN);
      scene.SetTkEnabled(tracker, 0, true);
      scene.SetTkPos(tracker, 0, TK_TRACKED | TK_ENABLED | TK_VALID, {x / aspect, y});
      ++nodes;
    }
  }
  ASSERT_GT(nodes, 250);
  RectiFit fit(scene, 0);
  const RectifyOutcome outcome =
      fit.Run(0, folder.File("undistort.exr"), folder.File("redistort.exr"), "T", NoProgress());
  ASSERT_TRUE(outcome.ok) << outcome.message;
  ASSERT_NE(outcome.message.find("Grid T/P/R angles: "), std::string::npos) << outcome.message;
  EXPECT_NEAR(std::abs(fit.tiltAngles[0]) / degree, 8, 0.1) << outcome.message;
  EXPECT_NEAR(fit.tiltAngles[1] / degree, 0, 0.1);
  EXPECT_NEAR(fit.tiltAngles[2] / degree, 0, 0.1);
  // The nodes' corrected image points are those of the grid seen square-on: a column's nodes above and below the
  // centre line up again, where the tilted picture drew the ends of the top and bottom rows about 5 pixels apart.
  std::map<std::pair<int, int>, MvPoint> corrected;
  for (size_t k = 0; k < fit.gridPoints.size(); ++k)
    corrected[{int(std::rint(fit.gridPoints[k].x)), int(std::rint(fit.gridPoints[k].y))}] = fit.imagePoints[k];
  double worst = 0;
  int mirrored = 0;
  for (const auto& [node, point] : corrected) {
    const auto mirror = corrected.find({node.first, -node.second});
    if (node.second <= 0 || mirror == corrected.end()) continue;
    worst = std::max(worst, std::abs(point.x - mirror->second.x));
    ++mirrored;
  }
  EXPECT_GT(mirrored, 100);
  EXPECT_LT(worst * kHeight / 2, 0.2);  // pixels
}

TEST_F(Rectify, ReadsItsOptionsAndRefusesBadOnes) {
  struct Case {
    const char* options;
    const char* message;
  };
  const Case failures[] = {{"$x;r", "Bad RectiFit frame range"},
                           {"z", "Bad character in argument string"},
                           {"$1920 1080;xo", nullptr},
                           {"o", "You must set a Fixed Size Override for this option."}};
  for (const Case& c : failures) {
    RectiFit fit(scene, 0);
    std::string message;
    const bool parsed = fit.ParseOptions(c.options, message);
    if (c.message && !parsed) {
      EXPECT_EQ(message, c.message) << c.options;
    } else if (c.message) {
      const RectifyOutcome outcome = fit.Run(0, folder.File("u.exr"), folder.File("r.exr"), c.options, NoProgress());
      EXPECT_EQ(outcome.message, c.message) << c.options;
    } else {
      EXPECT_TRUE(parsed);
      EXPECT_EQ(fit.fixedSize, (IPoint{1920, 1080}));
      EXPECT_TRUE(fit.onePass);
    }
  }
  RectiFit fit(scene, 0);
  std::string message;
  ASSERT_TRUE(fit.ParseOptions("$5;pb$3 5;r", message));
  EXPECT_EQ(fit.padding, 5);
  EXPECT_DOUBLE_EQ(fit.border, 0.05);
  EXPECT_EQ(fit.frameRange, (IPoint{3, 5}));
  // The grid limits are held low, low, high, high; the option gives them X low, X high, Y low, Y high.
  RectiFit fresh(scene, 0);
  EXPECT_EQ(fresh.gridLimits, (std::array{-1000, -1000, 1000, 1000}));
  EXPECT_EQ(fresh.lineMargin, 1.25);
  // The mappings and the fit's normalisation are nothing until the plan and the fit set them.
  for (const auto& pair : {fresh.gridToPixelScale, fresh.pixelToGridScale, fresh.normScale})
    EXPECT_EQ(pair, (std::array{0.0, 0.0}));
  ASSERT_TRUE(fresh.ParseOptions("$-5 6 -3 4;G", message));
  EXPECT_EQ(fresh.gridLimits, (std::array{-5, -3, 6, 4}));
}

// A damaged project may hold the shot's aspect or plate width as another type, or as no number at all: the run
// says which, and writes nothing.
TEST_F(Rectify, AMistypedAspectOrPlateWidthIsReportedAndWritesNoMap) {
  struct Case {
    std::function<void(MrvI&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {[](MrvI& s) {
         s.EmptySlot(Address(SHOT, 0, SHOT_ASPECT));
         s.PutS("wide", SHOT, 0, SHOT_ASPECT);
       },
       "The shot's image aspect is missing or not a number."},
      {[](MrvI& s) { s.Put(std::nan(""), SHOT, 0, SHOT_ASPECT); },
       "The shot's image aspect is missing or not a number."},
      {[](MrvI& s) {
         s.EmptySlot(Address(SHOT, 0, SHOT_PLATEW));
         s.Put(int32_t(36), SHOT, 0, SHOT_PLATEW);
       },
       "The shot's plate width is missing or not a number."},
      {[](MrvI& s) { s.Put(std::nan(""), SHOT, 0, SHOT_PLATEW); },
       "The shot's plate width is missing or not a number."},
  };
  for (const Case& c : cases) {
    const double aspect = scene.Get<double>(SHOT, 0, SHOT_ASPECT), plate = scene.Get<double>(SHOT, 0, SHOT_PLATEW);
    c.damage(scene);
    RectiFit fit(scene, 0);
    const RectifyOutcome outcome = fit.Run(0, folder.File("u.exr"), folder.File("r.exr"), "", NoProgress());
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(std::ifstream(folder.File("u.exr")).good());
    scene.EmptySlot(Address(SHOT, 0, SHOT_ASPECT));
    scene.EmptySlot(Address(SHOT, 0, SHOT_PLATEW));
    scene.Put(aspect, SHOT, 0, SHOT_ASPECT);
    scene.Put(plate, SHOT, 0, SHOT_PLATEW);
  }
}

}  // namespace

namespace {

// Two points at one node both join its row and column, the later after the earlier.
// A node that two points round to keeps the later one on its row and its column, as in the node index: its lines'
// splines have no interval of no width, and read the later point there.
TEST_F(Rectify, OfTwoPointsAtOneNodeTheLaterStandsOnItsLines) {
  RectiFit fit(scene, 0);
  fit.gridPoints = {{1, 0}, {0, 0}, {0, 1}, {1, 1}, {0.2, -0.1}};
  fit.imagePoints = {{0.5, 0}, {0, 0}, {0, 0.5}, {0.5, 0.5}, {0.01, 0.02}};
  fit.BuildGridIndex();
  ASSERT_EQ(fit.rowLines.lines.size(), 2u);
  ASSERT_EQ(fit.columnLines.lines.size(), 2u);
  const GridLine* row = fit.rowLines.Find(0);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->positions, (std::vector<double>{0, 1}));
  EXPECT_EQ(row->xs, (std::vector<double>{0.01f, 0.5}));
  EXPECT_EQ(fit.rowLines.Find(0.5), nullptr);
  EXPECT_EQ(fit.columnLines.lines.front().key, 0);
  EXPECT_EQ(fit.columnLines.lines.front().ys, (std::vector<double>{0.02f, 0.5}));
  for (const double t : {0.0, 0.5, 1.0}) {
    double x = 0, slope = 0;
    CubicSplineEvalSlope(row->positions.data(), row->xs.data(), row->xSecondDerivs.data(), row->Count(), &x, &slope, t);
    EXPECT_TRUE(std::isfinite(x)) << t;
  }
  // Halfway along, the interpolated column takes one sample from each row.
  GridLine column;
  EXPECT_EQ(column.Interpolate(
                true, fit.rowLines, [](int, int) { return true; }, 0.5, fit.lineMargin),
            2);
  EXPECT_EQ(column.key, 0.5);
  EXPECT_EQ(column.Interpolate(
                true, fit.rowLines, [](int, int) { return false; }, 0.5, fit.lineMargin),
            0);
}

// A point file of a lens that pushes every point out by 3 % of its squared radius (radii in aspect-scaled image
// units): a lattice of reference points at frame 3, eight pairs at frame 5 that belong to no lens, lines that are not
// five values, and at frame 7 one line too long for one piece, read as two.
class RectifyPoints : public Rectify {
 protected:
  static constexpr double kAspect = double(kWidth) / kHeight;
  static MvPoint Lens(MvPoint p) {
    const double grow = 1 + 0.03 * (p.x * p.x + p.y * p.y);
    return {p.x * grow, p.y * grow};
  }
  void SetUp() override {
    Rectify::SetUp();
    std::string text = "# reference x y, image x y\n3 0.1 0.2 0.3\n\n";
    char line[128];
    for (int j = -3; j <= 3; ++j) {
      for (int i = -4; i <= 4; ++i) {
        const MvPoint at{i * 0.22 * kAspect, j * 0.3}, seen = Lens(at);
        std::snprintf(line, sizeof line, "3 %.12f %.12f %.12f %.12f\n", at.x / kAspect, at.y, seen.x / kAspect, seen.y);
        text += line;
        ++lattice;
      }
    }
    for (int k = 0; k < 8; ++k) {
      std::snprintf(line, sizeof line, "5 %g %g %g %g\n", 0.1 * k - 0.4, 0.05 * k, 0.3 - 0.1 * k, 0.5);
      text += line;
    }
    text += "7 0.1 0.2 0.3 0.4" + std::string(250, ' ') + "7 0.5 0.6 0.7 0.8\n";
    path = folder.Write("points.txt", text);
  }
  int lattice = 0;
  std::string path;
};

TEST_F(RectifyPoints, ReadsFiveValuesALineInTheFramesAsked) {
  struct Case {
    const char* range;
    int count;
  };
  const int lattice9x7 = 63;
  ASSERT_EQ(lattice, lattice9x7);
  for (const Case& c : {Case{"", lattice9x7 + 8 + 2}, Case{"$3;r", lattice9x7}, Case{"$5;r", 8}, Case{"$4 7;r", 10},
                        Case{"$7;r", 2}, Case{"$9;r", 0}}) {
    RectiFit fit(scene, 0);
    std::string message;
    ASSERT_TRUE(fit.ParseOptions("$" + path + ";F" + c.range, message)) << message;
    EXPECT_EQ(fit.ReadPointFile(), c.count) << c.range;
    EXPECT_EQ(fit.gridPoints.size(), size_t(c.count));
    EXPECT_EQ(fit.imagePoints.size(), size_t(c.count));
  }
  // Both points of a pair take x times the image aspect, and are kept in single precision.
  RectiFit fit(scene, 0);
  std::string message;
  ASSERT_TRUE(fit.ParseOptions("$" + path + ";F$7;r", message));
  ASSERT_EQ(fit.ReadPointFile(), 2);
  const auto single = [](double value) { return double(static_cast<float>(value)); };
  EXPECT_EQ(MvPoint(fit.gridPoints[0]), (MvPoint{single(0.1 * kAspect), single(0.2)}));
  EXPECT_EQ(MvPoint(fit.imagePoints[0]), (MvPoint{single(0.3 * kAspect), single(0.4)}));
  EXPECT_EQ(double(fit.imagePoints[1].x), single(0.7 * kAspect));
  // A file that cannot be opened gives nothing.
  RectiFit missing(scene, 0);
  ASSERT_TRUE(missing.ParseOptions("$" + folder.File("none.txt") + ";F", message));
  EXPECT_EQ(missing.ReadPointFile(), 0);
}

// Point pairs form no grid: only the polynomial fit's synthetic grid lets a run go on.
TEST_F(RectifyPoints, ARunFromAPointFileNeedsThePolynomialFit) {
  struct Case {
    std::string options;
    const char* message;
  };
  for (const Case& c : {Case{"", "No grid of trackers?"}, Case{"$7;r$31;f", "Too few trackers to calibrate."},
                        Case{"$9;r$31;f", "Too few trackers to calibrate."}}) {
    RectiFit fit(scene, 0);
    const RectifyOutcome outcome =
        fit.Run(0, folder.File("u.exr"), folder.File("r.exr"), "$" + path + ";F" + c.options, NoProgress());
    EXPECT_FALSE(outcome.ok) << c.options;
    EXPECT_EQ(outcome.message, c.message) << c.options;
    EXPECT_EQ(folder.Read("u.exr"), "");
  }
}

TEST_F(RectifyPoints, APolynomialFitFromAPointFileMakesAGridOfTheLens) {
  Loggia::Install(std::make_unique<Loggia>(folder.File("fit.log")));
  RectiFit fit(scene, 0);
  const RectifyOutcome outcome =
      fit.Run(0, folder.File("u.exr"), folder.File("r.exr"), "$" + path + ";F$3;r$31;f", NoProgress());
  // The pairs of frame 5 lie on no lens: with them the fit is poor.
  RectiFit mixed(scene, 0);
  const RectifyOutcome poor =
      mixed.Run(0, folder.File("u2.exr"), folder.File("r2.exr"), "$" + path + ";F$31;f", NoProgress());
  Loggia::Install(nullptr);
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_GT(outcome.size.x, 0);
  EXPECT_NE(folder.Read("u.exr"), "");

  // The fit starts from the identity: its initial errors are the lens's own displacement of the lattice.
  double squared = 0;
  for (int j = -3; j <= 3; ++j) {
    for (int i = -4; i <= 4; ++i) {
      const MvPoint at{i * 0.22 * kAspect, j * 0.3}, seen = Lens(at);
      squared += (std::pow(seen.x - at.x, 2) + std::pow(seen.y - at.y, 2)) / (kAspect * kAspect);
    }
  }
  const double initial = std::sqrt(squared / lattice) * kWidth / 2;
  double reported = -1;
  const size_t line = outcome.message.find("RectiFit initial errors: RMS: ");
  ASSERT_NE(line, std::string::npos) << outcome.message;
  ASSERT_EQ(std::sscanf(outcome.message.c_str() + line, "RectiFit initial errors: RMS: %lf", &reported), 1);
  EXPECT_GT(initial, 1);
  EXPECT_NEAR(reported, initial, 0.001 + initial * 1e-3);
  EXPECT_NE(outcome.message.find("RectiFit final errors: RMS: "), std::string::npos);
  EXPECT_LT(fit.rmsError, 0.01);  // pixels: the lens is a cubic of the reference point
  EXPECT_GT(mixed.rmsError, 1) << poor.message;

  // The synthetic grid has 19 lines over the image's height: node (X, Y) lies where the lens puts the reference
  // point (X, Y) * 2 / 19, and the grid reaches the image's edges, where the lens takes points out of the picture.
  EXPECT_DOUBLE_EQ(fit.normScale[0], 2.0 / 19);
  EXPECT_EQ(fit.gridPoints.size(), fit.imagePoints.size());
  double worst = 0;
  for (size_t k = 0; k < fit.gridPoints.size(); ++k) {
    const MvPoint seen = Lens({fit.gridPoints[k].x * 2 / 19, fit.gridPoints[k].y * 2 / 19});
    worst = std::max(worst, std::hypot(seen.x - fit.imagePoints[k].x, seen.y - fit.imagePoints[k].y));
    EXPECT_LE(std::abs(fit.imagePoints[k].y), 1);
    EXPECT_LE(std::abs(fit.imagePoints[k].x), kAspect);
  }
  EXPECT_LT(worst * kHeight / 2, 0.02);  // pixels
  EXPECT_EQ(fit.gridRange[3], 9);        // Y = 9 at q = 0.947 is inside; Y = 10 at q = 1.053 is not
  EXPECT_EQ(fit.gridRange[1], -9);
  EXPECT_GT(fit.gridRange[2], 12);
  EXPECT_NE(outcome.message.find("Rectifit enables: 2345  grid "), std::string::npos);
  // The mapping from output pixels to the polynomial's input belongs to tracker grids only.
  EXPECT_EQ(folder.Read("fit.log").find("Xp = Xe * "), std::string::npos);
  EXPECT_NE(folder.Read("fit.log").find("RectiFit final errors"), std::string::npos);
}

}  // namespace
