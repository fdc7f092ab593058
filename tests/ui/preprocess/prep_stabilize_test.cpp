// Stabilising a shaken shot from the preprocessor's Stabilize page, end to end: pegging both axes measures the
// camera's turning from its trackers, and afterwards the preprocessor holds the tracked points still, as one undo
// step that takes it all back. And a colour map that can't be written says so.
#include <gtest/gtest.h>

#include <cmath>

#include "core/platform/application.h"
#include "core/platform/ids/shot_control_ids.h"
#include "engine/planar/planar_keys.h"
#include "engine/preprocess/fetch_request.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/roto/splines.h"
#include "prep_fixture.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"

namespace {

using PrepStabilize = PrepFixture;

/// A column-vector rotation Ry(pan) Rx(tilt) Rz(roll), written out here apart from the code under test.
Vector Turn(const Vector& angles, Vector d) {
  const auto about = [](int axis, double a, Vector v) {
    const double c = std::cos(a), s = std::sin(a);
    if (axis == 0) return Vector{v.x, c * v.y - s * v.z, s * v.y + c * v.z};
    if (axis == 1) return Vector{c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
    return Vector{c * v.x - s * v.y, s * v.x + c * v.y, v.z};
  };
  d = about(2, angles.z, d);
  d = about(0, angles.y, d);
  return about(1, angles.x, d);
}

Vector Shake(int frame) { return {0.03 * std::sin(frame * 0.7), 0.02 * std::cos(frame * 1.3), 0.01 * frame}; }

void Choose(HWND page, int id, int row) {
  SendMessage(GetDlgItem(page, id), CB_SETCURSEL, row);
  SendMessage(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE));
  drive::Settle();
}

// OK offers to carry what lies on the images with them: Yes moves the trackers, so that they stay on the features,
// and a planar tracker's corners and a roto spline's keys with them; the question names what it moves.
TEST_F(PrepStabilize, PeggingBothAxesFromTheDialogHoldsTheTrackedPointsStillAndTheTrackersFollow) {
  MrvI& s = scene();
  const int frames = s.GetShotLength(0), camera = s.GetShotCamera(0);
  const double aspect = s.GetShotAspect(0);
  const double tanHalf = std::tan(s.Track(SHOT, 0, SHOT_GYRO_FIXFOV).Get(0) / 2);
  // Where a direction of the world falls in the image of a camera turned by `angles`.
  auto seen = [&](const Vector& angles, const Vector& world) {
    const Vector d = Turn({0, 0, -angles.z}, Turn({0, -angles.y, 0}, Turn({-angles.x, 0, 0}, world)));
    return MvPoint{-d.x / (d.z * tanHalf), aspect * d.y / (d.z * tanHalf)};
  };
  const Vector world[] = {Normalized(Vector{0.1, 0.05, -1}), Normalized(Vector{-0.2, 0.1, -1}),
                          Normalized(Vector{0.15, -0.12, -1}), Normalized(Vector{-0.05, -0.2, -1})};
  std::vector<int> trackers;
  s.Begin();
  for (const Vector& w : world) {
    const int tracker = s.NewTracker(camera);
    s.SetTkEnabled(tracker, 0, true);
    for (int frame = 0; frame < frames; ++frame)
      s.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, seen(Shake(frame), w));
    s.SetTkSelected(tracker, true);
    trackers.push_back(tracker);
  }
  const int planar = s.NewTracker(camera);
  MakeTevraTracker(s, planar, {0.2, 0.1}, 0, {0.1, 0.1});
  const MvPoint cornerBefore = GetCornerKey(s, 0, planar, 0);
  const int spline = NewSpline(s, 0, {.kind = SplineCreateRequest::Rectangle, .p0 = {-0.3, -0.2}, .p1 = {0.1, 0.2}});
  // The stabiliser measures the selected trackers.
  s.ClearTkSelection();
  for (const int tracker : trackers) s.SetTkSelected(tracker, true);
  const MvPoint vertexBefore = GetSplineVertex(s, spline, 0, 0);
  s.Accept("trackers");
  ASSERT_GT(std::abs(s.GetTkUV(trackers[0], frames - 1).x - s.GetTkUV(trackers[0], 0).x) * 48, 0.5);
  std::vector<std::vector<MvPoint>> tracked;
  for (const int tracker : trackers) {
    tracked.emplace_back();
    for (int frame = 0; frame < frames; ++frame) tracked.back().push_back(s.GetTkUV(tracker, frame));
  }

  std::vector<std::string> asked;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    asked.push_back(text);
    return text.starts_with("The new settings move") ? "Yes" : "OK";
  });
  RunPreprocessor([&](PrepUI& prep) {
    ChooseTab(prep, kTabStabilize);
    Choose(prep.page, IDC_GYRO_TRANS, 2);
    EXPECT_EQ(LastStep(), "Translation stabilization mode");
    Choose(prep.page, IDC_GYRO_ROT, 2);
    EXPECT_EQ(LastStep(), "Rotation stabilization mode");
    drive::Screenshot(prep.holder, "prep_stabilized");
  });
  drive::Settle();
  ASSERT_EQ(s.Count(SHOT, 0, SHOT_GYRO_ACT), frames);
  ASSERT_FALSE(asked.empty());
  EXPECT_NE(asked.back().find("Move its 4 trackers, 1 planar tracker and 1 roto spline with them"), std::string::npos)
      << asked.back();
  double held = 0, followed = 0;
  for (int frame = 0; frame < frames; ++frame) {
    const PrepMapper mapper = PrepMapper::ForShot(s, 0, frame);
    for (size_t i = 0; i < trackers.size(); ++i) {
      const MvPoint still = mapper.MapPoint(kMapCameraToCorrected, tracked[i][size_t(frame)]).value();
      const MvPoint first = tracked[i][0];
      held = std::max({held, std::abs(still.x - first.x), std::abs(still.y - first.y)});
      const MvPoint now = s.GetTkUV(trackers[i], frame);
      followed = std::max({followed, std::abs(now.x - still.x), std::abs(now.y - still.y)});
    }
  }
  EXPECT_LT(held, 1e-4);      // in image coordinates, -1 to 1
  EXPECT_LT(followed, 1e-6);  // each tracker lies where its feature now is
  const PrepMapper first = PrepMapper::ForShot(s, 0, 0);
  const MvPoint corner = first.MapPoint(kMapCameraToCorrected, cornerBefore).value();
  // A spline's x runs to the aspect.
  const double splineAspect = GetSplineAspect(s, spline);
  MvPoint vertex = first.MapPoint(kMapCameraToCorrected, {vertexBefore.x / splineAspect, vertexBefore.y}).value();
  vertex.x *= splineAspect;
  EXPECT_NEAR(GetCornerKey(s, 0, planar, 0).x, corner.x, 1e-6);
  EXPECT_NEAR(GetCornerKey(s, 0, planar, 0).y, corner.y, 1e-6);
  EXPECT_NEAR(GetSplineVertex(s, spline, 0, 0).x, vertex.x, 1e-6);
  EXPECT_NEAR(GetSplineVertex(s, spline, 0, 0).y, vertex.y, 1e-6);
  EXPECT_EQ(LastStep(), "Image Preprocessor");
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(s.GetOr(0, SHOT, 0, SHOT_GYRO_MODE) & (GYRO_TRANSLATE | GYRO_ROTATE), 0);
  EXPECT_EQ(s.GetTkUV(trackers[0], frames - 1), tracked[0].back());
}

// No leaves everything where it was; the stabiliser set back to None takes Auto-Scale's zoom with it.
TEST_F(PrepStabilize, NoLeavesTheTrackersAndNoneTakesAutoScalesZoomAway) {
  MrvI& s = scene();
  const int frames = s.GetShotLength(0), camera = s.GetShotCamera(0);
  s.Begin();
  const int tracker = s.NewTracker(camera);
  s.SetTkEnabled(tracker, 0, true);
  for (int frame = 0; frame < frames; ++frame)
    s.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, {0.1 + 0.01 * std::sin(frame), 0.02 * frame});
  s.Accept("tracker");
  const MvPoint last = s.GetTkUV(tracker, frames - 1);
  std::vector<std::string> asked;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    asked.push_back(text);
    return text.starts_with("The new settings move") ? "No" : "OK";
  });
  RunPreprocessor([&](PrepUI& prep) {
    ChooseTab(prep, kTabStabilize);
    Choose(prep.page, IDC_GYRO_TRANS, 2);
    SendMessage(prep.page, WM_COMMAND, MAKEWPARAM(IDC_GYRO_AUTOSCALE, BN_CLICKED));
    drive::Settle();
  });
  drive::Settle();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(s.GetTkUV(tracker, frames - 1), last);
  EXPECT_GT(s.GetShotStabScale(0, 0), 1.0);
  // A Delta U/V key the user set by hand, where Auto-Scale doesn't animate the shift, is the user's and stays.
  ASSERT_EQ(s.GetOr(0, SHOT, 0, SHOT_GYRO_MODE) & GYRO_ANIMATE_SHIFT, 0);
  s.Begin();
  Shots(s).SetShotStabDeltaKey(0, 3, {0.05, -0.02});
  s.Accept("hand shift");
  asked.clear();
  RunPreprocessor([&](PrepUI& prep) {
    ChooseTab(prep, kTabStabilize);
    Choose(prep.page, IDC_GYRO_TRANS, 0);
  });
  drive::Settle();
  EXPECT_EQ(s.GetShotStabScale(0, 0), 1.0);
  EXPECT_EQ(s.GetShotStabScale(0, frames - 1), 1.0);
  EXPECT_EQ(Shots(s).GetShotStabDelta(0, 3).x, 0.05);
  EXPECT_EQ(Shots(s).GetShotStabDelta(0, 3).y, -0.02);
  EXPECT_EQ(s.GetOr(0, SHOT, 0, SHOT_GYRO_MODE) & (GYRO_TRANSLATE | GYRO_ROTATE), 0);
}

TEST_F(PrepStabilize, AColourMapThatCannotBeWrittenIsReported) {
  std::string message;
  RunPreprocessor([&](PrepUI& prep) {
    ChooseTab(prep, kTabColor);
    bool done = false;
    std::function<void()> answer = [&] {
      message = drive::MessageBoxText();
      if (message.empty()) return PostToMainThread(answer);
      drive::PressMessageBoxButton("OK");
      done = true;
    };
    drive::WhenModal([&] {
      EXPECT_TRUE(drive::ChooseFile(folder.Path() + "/no/such/folder/look.cube"));
      PostToMainThread(answer);
    });
    PostMessage(prep.page, WM_COMMAND, IDC_PREP_WRCOLORMAP);
    EXPECT_TRUE(drive::WaitUntil([&] { return done; }, 20000));
  });
  EXPECT_EQ(message, "Couldn't write this color map file.");
}

}  // namespace
