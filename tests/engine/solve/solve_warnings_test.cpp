// A finished solve whose camera no lens or move could give is warned about; a sound one is not.
#include "engine/solve/solve_warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>

#include "engine/bundle/adjuster.h"
#include "support/scene/synthetic_model.h"

namespace {

constexpr int kFrames = 40, kTrackers = 40;

struct Case {
  const char* name;
  std::function<void(SyntheticModel&, CrankObject&)> before;  ///< changes the truth that is observed
  std::function<void(SyntheticModel&, CrankObject&)> after;   ///< changes the solution against the observations
  const char* warning;                                        ///< a part of the warning expected; null for none
  bool alone = true;                                          ///< the only warning
};

double FocalOfFov(double degrees) { return 1 / std::tan(degrees * std::numbers::pi / 360); }

std::vector<Case> Cases() {
  const auto none = [](SyntheticModel&, CrankObject&) {};
  return {
      {"sound dolly", none, none, nullptr},
      {"zoom solved as a fixed lens", [](SyntheticModel&, CrankObject& c) { c.lens->focal = FocalOfFov(0.6); }, none,
       "the field of view came out 0.60 degrees"},
      {"a travelling camera through a long lens",
       [](SyntheticModel&, CrankObject& c) { c.lens->focal = FocalOfFov(3); }, none,
       "the field of view came out 3.00 degrees, a focal length of"},
      {"a long lens on a tripod",
       [](SyntheticModel&, CrankObject& c) {
         c.tripod = true;
         c.lens->focal = FocalOfFov(3);
         for (int f = 0; f < kFrames; ++f) c.pos[f] = c.pos[0];
       },
       none, nullptr},
      {"motion solved in Tripod mode",
       [](SyntheticModel&, CrankObject& c) {
         c.tripod = true;
         c.lens->focal = FocalOfFov(169.6);
         for (int f = 0; f < kFrames; ++f) c.pos[f] = c.pos[0];
       },
       none, "169.6 degrees, wider than any ordinary lens. If the camera travels, don't solve it in Tripod mode."},
      {"a frame held by one tracker",
       [](SyntheticModel&, CrankObject& c) {
         for (int t = 1; t < kTrackers; ++t) c.trackers[t]->obs[17].weight = 0;
       },
       none,
       "frame 17 is held by 1 tracker, too few to fix the camera there. If the camera moves fast there, choose the "
       "Fast motion profile"},
      {"a path that drifts at its end", none,
       [](SyntheticModel&, CrankObject& c) {
         for (int f = kFrames - 4; f < kFrames; ++f) c.pos[f] += Vector{0.02, 0.01, 0} * (f - kFrames + 5);
       },
       "the error of frames 35-39 rises to"},
      // The last tenth holds only the end of a climb that began at frame 28; the warning names where it began.
      {"a path that drifts from before its last tenth", none,
       [](SyntheticModel&, CrankObject& c) {
         for (int f = 28; f < kFrames; ++f) c.pos[f] += Vector{0.006, 0.003, 0} * (f - 27);
       },
       "the error of frames 28-39 rises to"},
      {"a path that drifts at its start, beyond its first tenth", none,
       [](SyntheticModel&, CrankObject& c) {
         for (int f = 0; f < 12; ++f) c.pos[f] += Vector{0.006, 0.003, 0} * (12 - f);
       },
       "the error of frames 0-11 rises to"},
      {"a pan solved as a free move",
       [](SyntheticModel&, CrankObject& c) {
         for (int f = 0; f < kFrames; ++f) c.pos[f] = {0, -20, 2};
       },
       [](SyntheticModel&, CrankObject& c) {
         // The solve's travel, with the trackers where the frames' middle sees them.
         for (int f = 0; f < kFrames; ++f) c.pos[f] = Vector{4.0 * f / (kFrames - 1) - 2, -20, 2};
       },
       // Travel that the tracks don't show leaves large errors too, which warn of their own.
       "yet a turn about one spot explains the tracks", false},
      {"a zoom from one spot solved as a fixed lens that travels",
       [](SyntheticModel&, CrankObject& c) {
         c.lens->fovMode = CrankLens::FovMode::Zoom;
         for (int f = 0; f < kFrames; ++f) {
           c.pos[f] = {0, -20, 2};
           c.lens->focalAt[f] = 1 + 0.02 * f;
         }
       },
       [](SyntheticModel& s, CrankObject& c) {
         // The best that a fixed lens can do, from a start that travels as the zoom would have it.
         c.lens->fovMode = CrankLens::FovMode::Fixed;
         c.lens->focal *= 1.4;
         for (int f = 0; f < kFrames; ++f) {
           c.lens->focalAt[f] = 1;
           c.pos[f] = Vector{0, -20 + 0.1 * f, 2};
         }
         s.model.ComputeBalances();
         ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
       },
       "yet turning and zooming from one spot explains the tracks", false},
  };
}

TEST(SolveWarnings, EachFalseSuccessIsWarnedAboutAndASoundSolveIsNot) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(kFrames);
    camera.name = "Camera01";
    camera.lens->fovMode = CrankLens::FovMode::Fixed;
    s.AddTrackers(camera, kTrackers);
    c.before(s, camera);
    s.Observe(0.3);
    c.after(s, camera);
    const std::vector<std::string> warnings = CameraWarnings(camera);
    if (!c.warning) {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
      continue;
    }
    ASSERT_FALSE(warnings.empty());
    if (c.alone) {
      EXPECT_EQ(warnings.size(), 1u) << warnings.back();
    }
    for (const std::string& warning : warnings) EXPECT_EQ(warning.rfind("Camera01: *** Warning: ", 0), 0u) << warning;
    EXPECT_TRUE(std::ranges::any_of(warnings, [&](const std::string& w) { return w.find(c.warning) != w.npos; }))
        << testing::PrintToString(warnings);
  }
}

TEST(SolveWarnings, AKnownLensAndFramesLeftOutAreNotJudged) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  camera.lens->focal = FocalOfFov(0.6);
  s.AddTrackers(camera, kTrackers);
  s.Observe(0.3);
  for (int t = 1; t < kTrackers; ++t) camera.trackers[t]->obs[17].weight = 0;
  camera.SetValid(17, false);
  EXPECT_TRUE(CameraWarnings(camera).empty());
  // Frames are named as the interface numbers them.
  camera.lens->fovMode = CrankLens::FovMode::Fixed;
  camera.SetValid(17);
  const auto warnings = CameraWarnings(camera, 1);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[1].find("frame 18 is held by 1 tracker"), std::string::npos) << warnings[1];
}

// A camera tracked with the Fast motion profile already is not told to choose it.
TEST(SolveWarnings, AFrameHeldByTooFewTrackersAfterTheWiderSearchIsToldWhatElseToDo) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  camera.name = "Camera01";
  camera.lens->fovMode = CrankLens::FovMode::Fixed;
  s.AddTrackers(camera, kTrackers);
  for (int t = 1; t < kTrackers; ++t) camera.trackers[t]->obs[17].weight = 0;
  s.Observe(0.3);
  const auto warnings = CameraWarnings(camera, 0, {}, true);
  ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings);
  EXPECT_NE(warnings[0].find("frame 17 is held by 1 tracker, too few to fix the camera there. Add supervised trackers"),
            std::string::npos)
      << warnings[0];
  EXPECT_EQ(warnings[0].find("Fast motion"), std::string::npos) << warnings[0];
}

// A camera that travels without turning sees what a lens of any length would, with the scene stretched across the
// view to match: solved, it is told that its tracks don't fix the focal length. One that turns as it travels is not.
TEST(SolveWarnings, ASolveIsToldWhenItsTracksDontFixTheFocalLength) {
  struct Solve {
    const char* name;
    bool turns;
    double focalOff;  ///< the start's focal length against the truth's
    int iterations;   ///< the most the adjustment may take
    const char* warning;
  };
  for (const Solve& solve : {Solve{"travelling only", false, 1, 200, ""}, Solve{"turning", true, 1, 200, nullptr},
                             // A solve cut short at a limit is still settling, which says nothing of the tracks.
                             Solve{"turning, stopped early", true, 1.1, 2, nullptr}}) {
    SCOPED_TRACE(solve.name);
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(kFrames);
    camera.name = "Camera01";
    camera.lens->fovMode = CrankLens::FovMode::Fixed;
    if (!solve.turns) {
      for (int f = 0; f < kFrames; ++f) {
        const double t = f / (kFrames - 1.0) - 0.5;
        camera.pos[f] = {2 * t, -20 + 8 * t, 2};
        camera.SetAngles(f, {-0.1, 0, 0});
      }
    }
    s.AddTrackers(camera, kTrackers);
    s.Observe(0.3);
    camera.lens->focal *= solve.focalOff;
    s.model.options.maxItersPerPass = solve.iterations;
    ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
    const std::vector<std::string> warnings = CameraWarnings(camera);
    const auto focal = std::ranges::find_if(
        warnings, [](const std::string& w) { return w.find("the tracks don't fix the focal length") != w.npos; });
    if (!solve.warning) {
      EXPECT_EQ(focal, warnings.end()) << *focal;
      continue;
    }
    ASSERT_NE(focal, warnings.end()) << testing::PrintToString(warnings);
    EXPECT_EQ(
        focal->rfind(std::string("Camera01: *** Warning: the tracks don't fix the focal length: ") + solve.warning, 0),
        0u)
        << *focal;
    EXPECT_NE(focal->find("If the lens's field of view or focal length is known, set it and solve again"), focal->npos);
  }
}

/// A tracker that jumped 25 pixels halfway through the shot, as a supervised tracker that slid onto another feature,
/// and the solve adjusted to it.
void JumpAndSolve(SyntheticModel& s, CrankObject& camera, int jumper) {
  CrankTracker& t = *camera.trackers[jumper];
  for (int f = kFrames / 2; f < kFrames; ++f) t.obs[f].x += static_cast<float>(2 * 25.0 / SyntheticModel::kWidth);
  s.model.ComputeBalances();
  ASSERT_TRUE(RunBundleAdjustment(s.model)) << s.log;
}

// A camera that barely travels is not said to turn about one spot: the hand's shake, frame to frame, added up to a path
// many times longer than the camera's travel, and over a flat target a turn and a zoom follow the tracks nearly as
// well as the solve. Nor is one that travels, where one tracker that jumped raises the error of every fit alike.
TEST(SolveWarnings, AHandHeldCameraOrATrackerThatJumpsIsNoTurnAboutOneSpot) {
  struct Move {
    const char* name;
    double travel, shake;  ///< world units from end to end, and of the hand on each frame
    bool flat, jump;
  };
  for (const Move& move : {Move{"hand-held over a flat target", 0.3, 0.04, true, false},
                           Move{"a short move with a tracker that jumps", 0.3, 0.01, false, true},
                           Move{"a move over a flat target with a tracker that jumps", 2, 0.04, true, true}}) {
    SCOPED_TRACE(move.name);
    SyntheticModel s;
    CrankObject& camera = s.AddCamera(kFrames);
    camera.name = "Camera01";
    camera.lens->fovMode = CrankLens::FovMode::Fixed;
    std::mt19937 shake(3);
    std::normal_distribution<double> hand(0, move.shake);
    for (int f = 0; f < kFrames; ++f) {
      const double t = f / (kFrames - 1.0) - 0.5;
      camera.pos[f] = Vector{move.travel * t + hand(shake), -20 + hand(shake), 2 + hand(shake)};
      camera.SetAngles(f, {-0.1 + 0.02 * std::sin(5 * t), 0.05 * t, 0.03 * t});
    }
    s.AddTrackers(camera, kTrackers);
    if (move.flat) {
      for (const auto& t : camera.trackers) t->pos.y = 0;
    }
    s.Observe(0.3);
    if (move.jump) JumpAndSolve(s, camera, 5);
    for (const std::string& warning : CameraWarnings(camera))
      EXPECT_EQ(warning.find("one spot"), std::string::npos) << warning;
  }
}

// The few trackers that carry most of the error are named, with the error the rest would have; an error spread over
// every tracker names none.
TEST(SolveWarnings, TheTrackersThatCarryTheErrorAreNamed) {
  SyntheticModel s;
  CrankObject& camera = s.AddCamera(kFrames);
  camera.name = "Camera01";
  s.AddTrackers(camera, kTrackers);
  for (int t = 0; t < kTrackers; ++t) camera.trackers[t]->name = "Tracker" + std::to_string(t + 1);
  s.Observe(0.3);
  EXPECT_EQ(ErrorCarriers(camera), "");
  JumpAndSolve(s, camera, 5);
  const std::string line = ErrorCarriers(camera);
  EXPECT_EQ(line.rfind("Camera01: ", 0), 0u) << line;
  EXPECT_NE(line.find("of the error is in tracker Tracker6 ("), std::string::npos) << line;
  const std::string without = "without it the error would be ";
  const size_t at = line.find(without);
  ASSERT_NE(at, std::string::npos) << line;
  EXPECT_LT(std::stod(line.substr(at + without.size())), 0.6) << line;
}

}  // namespace
