// Optical flow through the host and the kit's flow model, and linking blips with it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <mutex>
#include <utility>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/strings.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/trails/coarse_motion.h"
#include "engine/autotrack/trails/linking.h"
#include "engine/frames/open_shot.h"
#include "engine/ml/feature_contexts.h"
#include "engine/ml/flow_field.h"
#include "engine/ml/ml_operators.h"
#include "engine/ml/plugin_host.h"
#include "ml_fixture.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"

namespace {

using namespace ml_fixture;

constexpr int kWidth = 128, kHeight = 96, kFrames = 4;
constexpr double kDx = 2.6, kDy = -1.7;

class OpticalFlow : public testing::Test {
 protected:
  void SetUp() override {
    // A motion profile that predicts with the flow and links only within a pixel and a half of the prediction.
    LoadShippedConfig("config 'flow'\nccft 1\nmest 4\nsmat 0.024\nsmar 0.01\n");
    NewScene(scene);
    ASSERT_TRUE(OpenShot(scene, 0, WriteShiftedShot(folder.Path(), kWidth, kHeight, kFrames, kDx, kDy)));
  }

  /// Blips at a grid of places, moved as the picture moves; answers how many of the later frame's are linked.
  int LinkGrid() {
    scene.Begin();
    SetMotionProfile(scene, 0, FourCC("flow"));
    for (int frame = 0; frame < kFrames; ++frame)
      for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) {
          const double x = 20 + 20 * i + kDx * frame, y = 20 + 18 * j + kDy * frame;
          AppendBlip(scene, 0, frame,
                     {.u = float(2 * x / kWidth - 1), .v = float(2 * y / kHeight - 1), .type = kBlipBright, .obj = 0});
        }
    LinkShot(scene, 0, 0, kFrames - 1);
    int linked = 0;
    for (const Blip& blip : FrameBlips(scene, 0, 2)) linked += blip.previous >= 0;
    scene.Accept("Link");
    return linked;
  }

  TempFolder folder;
  ParallelServer server{2};
  MrvI scene;
};

TEST_F(OpticalFlow, FindsAKnownShiftWithinATenthOfAPixel) {
  InstallFlow(folder, kWidth, kHeight);
  OpticalFlowRunner runner(scene, 0);
  ASSERT_TRUE(runner.Configure());
  auto flow = std::make_shared<FlowField>();
  ASSERT_EQ(runner.Compute(1, 2, flow), ML::OK);
  ASSERT_EQ(flow->width, kWidth);
  for (const auto& [x, y] : {std::pair{10, 10}, {64, 48}, {120, 90}}) {
    EXPECT_NEAR(flow->At(x, y)[0], kDx, 0.1);
    EXPECT_NEAR(flow->At(x, y)[1], kDy, 0.1);
  }
}

TEST_F(OpticalFlow, LinkingFollowsTheFlow) {
  InstallFlow(folder, kWidth, kHeight);
  EXPECT_EQ(LinkGrid(), 20);
}

TEST_F(OpticalFlow, LinkingWithoutAFlowModelGoesOnWithoutPrediction) {
  // No models installed: the plug-in lists no flow model.
  InstallModels(folder, "opticalflow_config.json", "", "none.zip", {});
  std::mutex lock;
  std::string said;
  SetStatusLineSink([&](const std::string& line) {
    std::lock_guard guard(lock);
    said += line + "\n";
  });
  EXPECT_EQ(LinkGrid(), 0) << "the blips move farther than they may without a prediction";
  SetStatusLineSink(nullptr);
  std::lock_guard guard(lock);
  EXPECT_NE(said.find("Linking predicts no motion where the optical flow failed: no optical-flow model is installed"),
            std::string::npos)
      << said;
}

}  // namespace

namespace {

// A failed plug-in call is an error: the flow keeps what it held, and a head-pose frame does not count as run.
TEST_F(OpticalFlow, AFailedCallLeavesNoStaleResult) {
  InstallFlow(folder, kWidth, kHeight);
  OpticalFlowRunner runner(scene, 0);
  ASSERT_TRUE(runner.Configure());
  auto flow = std::make_shared<FlowField>(kWidth, kHeight);
  std::fill(flow->values.begin(), flow->values.end(), 7.0f);
  EXPECT_NE(runner.Compute(1, 99, flow), ML::OK) << "frame 99 is past the shot";
  EXPECT_EQ(flow->At(5, 5)[0], 7.0f);

  HeadPoseContext heads(scene, 0);
  EXPECT_TRUE(heads.models.empty()) << "no head-pose model is installed";
  // 16:9 pictures stored at 128 x 96: each pixel is 96 x 1.7778 / 128 wide.
  scene.Begin();
  scene.Put(1.7778, SHOT, 0, SHOT_ASPECT);
  scene.Accept("Aspect");
  EXPECT_EQ(heads.Setup(0), 0);
  EXPECT_NEAR(heads.pixelAspect, 1.33335, 1e-5);
  heads.firstResult = {'o', 'l', 'd'};
  EXPECT_EQ(heads.RunFrame(0), 0);
}

}  // namespace

namespace {

// Head-pose smoothing needs a whole window: level 1.0 gives a half-window of ceil(5.25) / 2 = 3 frames.
struct HeadPoseProbe : MLHeadPoseOperator {
  using MLHeadPoseOperator::AddInputs;
  using MLHeadPoseOperator::MLHeadPoseOperator;
};

TEST(HeadPoseSmoothing, NoneWithinHalfAWindowOfEitherEnd) {
  LoadShippedConfig();
  MrvI scene;
  NewScene(scene);
  ASSERT_GT(scene.CountOrZero(SHOT), 0);
  scene.Begin();
  scene.Put(100, SHOT, scene.ActiveShot(), SHOT_END);
  scene.Accept("End");
  HeadPoseProbe op("shot", 1);
  op.scene = &scene;
  op.smoothingMode = 2;
  op.smoothingLevel = 1.0f;
  for (const auto& [frame, mode] :
       std::initializer_list<std::pair<int, int>>{{0, 0}, {2, 0}, {3, 2}, {50, 2}, {97, 2}, {98, 0}, {100, 0}}) {
    MLHostRequest request;
    op.AddInputs(request, ML::Plugin::RENDER, frame);
    EXPECT_EQ(request.smoothingMode, mode) << "frame " << frame;
  }
  MLHostRequest prepare;
  op.AddInputs(prepare, ML::Plugin::PREPARE_RENDER, 0);
  EXPECT_EQ(prepare.smoothingMode, 2) << "preparing keeps the mode";
}

}  // namespace
