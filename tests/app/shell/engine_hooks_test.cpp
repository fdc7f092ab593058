// The main window's playback, reaching the engine: a hand-placed tracker follows its feature while the shot plays in
// track mode.
#include <gtest/gtest.h>

#include <cmath>

#include "core/platform/ids/window_control_ids.h"
#include "engine/frames/open_shot.h"
#include "engine/tracking/run_trackers.h"
#include "scene/items/attributes/tracker.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "ui/camera/cam_view.h"
#include "ui/window/commands.h"

namespace {

// Renders a short synthetic shot whose feature positions are known exactly, opens it in the real
// window, and compares a tracker's path with that truth. The fixture prepares the scene and finds
// a trackable spot; the test keys a tracker there on frame 0, then advances once by playback and
// once by single steps. Both ways must leave valid positions on the later frames.
constexpr int kFrames = 6, kWidth = 640, kHeight = 360;

// Maps pixels to a -1 to 1 range on both axes: pixel (320, 180) becomes (0, 0) and (640, 360)
// becomes (1, 1). ToPixel is the exact inverse.
MvPoint ToUV(synth::Pixel p) { return {p.x / kWidth * 2 - 1, p.y / kHeight * 2 - 1}; }
synth::Pixel ToPixel(MvPoint uv) { return {(uv.x + 1) * kWidth / 2, (uv.y + 1) * kHeight / 2}; }

class EngineHooksTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // for here.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(OpenShot(scene(), scene().ActiveShot(), shot.WriteSequence(folder.Path())));
    scene().SyncActiveObject();
    SetTimeBarScale(scene());
    // The trackers of a shot run only while some camera view shows it.
    scene().openGLCameraView = false;
    ConfigureUI(scene());
    drive::Settle();
    ASSERT_FALSE(FindCamViews(scene()).empty());
  }

  /// A spot on a flat face that stays in view over the whole shot.
  synth::SurfacePoint FindSpot() const {
    for (double y = 150; y < kHeight - 60; y += 10) {
      for (double x = 300; x < kWidth - 40; x += 10) {
        const synth::SurfacePoint candidate = shot.Pick(0, {x, y});
        const auto depth = [&](double dx, double dy) { return shot.Pick(0, {x + dx, y + dy}).position.z; };
        const double z = candidate.position.z;
        // Equal depth 6 pixels to the right and 6 down means the patch faces the depth axis
        // squarely, with no edge between those samples.
        bool seen = std::abs(depth(6, 0) - z) < 1e-9 && std::abs(depth(0, 6) - z) < 1e-9 && z > -8;
        for (int frame = 0; frame < kFrames && seen; ++frame) {
          const auto at = shot.Project(frame, candidate);
          seen = shot.Visible(frame, candidate) && at && at->x > 30 && at->x < kWidth - 30;
        }
        if (seen) return candidate;
      }
    }
    // ASSERT macros need a void function, so the failure is recorded and a default point returned.
    ADD_FAILURE() << "no spot stays in view";
    return {};
  }

  const synth::Shot shot{{.width = kWidth, .height = kHeight, .frames = kFrames, .move = synth::Move::Dolly}};
};

TEST_F(EngineHooksTest, AHandPlacedTrackerFollowsItsFeatureWhilePlayingOrStepping) {
  const synth::SurfacePoint spot = FindSpot();
  // Each pass places its own tracker, so stepping cannot pass on positions that playback left
  // behind.
  for (const bool playing : {true, false}) {
    SCOPED_TRACE(playing ? "playing" : "stepping");
    scene().SetFrame(0);
    scene().Begin();
    const int tracker = scene().NewTracker(0);
    scene().SetTkEnabled(tracker, 0, true);
    scene().SetTkKey(tracker, 0, ToUV(shot.Project(0, spot).value()));
    const int one[] = {tracker};
    RunTrackers(scene(), TrackDirection::Either, 0, one);
    scene().ClearTkSelection();
    scene().SetTkSelected(tracker);
    scene().SetOnlySel(true);
    scene().Accept("Place tracker");
    scene().playStart = 0;
    scene().playEnd = kFrames - 1;
    scene().pbrate = 1;
    state().trackWhilePlaying = true;

    if (playing) {
      Send(IDC_PB_PLAY);
      ASSERT_TRUE(drive::WaitUntil([this] { return state().playState == PlayState::Stopped; }));
    } else {
      // Five presses lead from frame 0 to frame 5, the last one.
      for (int frame = 1; frame < kFrames; ++frame) Send(IDC_PB_FWD1);
    }
    EXPECT_EQ(scene().CurrentFrame(), kFrames - 1);
    // Frame 0 is skipped because its position was keyed from the truth.
    for (int frame = 1; frame < kFrames; ++frame) {
      const std::optional<MvPoint> uv = scene().GetTkValidUV(tracker, frame);
      ASSERT_TRUE(uv) << frame;
      const synth::Pixel seen = ToPixel(*uv), truth = shot.Project(frame, spot).value();
      EXPECT_LT(std::hypot(seen.x - truth.x, seen.y - truth.y), 0.5) << frame;
    }
  }
}

}  // namespace
