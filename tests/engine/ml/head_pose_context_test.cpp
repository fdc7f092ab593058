// The head-pose tool's context: made for an object from its shot's name and the host's models, set up for the active
// shot, and run a frame at a time with the tool's settings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "core/base/parallel.h"
#include "engine/frames/open_shot.h"
#include "engine/ml/feature_contexts.h"
#include "engine/ml/ml_operators.h"
#include "engine/ml/plugin_host.h"
#include "engine/ml/torch/ml_test_models.h"
#include "libs/neural/kit/torch/pose_models.h"
#include "ml_fixture.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"

namespace {

using namespace ml_fixture;

/// What a head-pose run was given.
struct Given {
  const std::vector<uint8_t>*text = nullptr, *tensors = nullptr;
  int trackingMode = -1, smoothingMode = -1, meshMode = -1;
  float smoothingLevel = -1, pixelAspect = -1;
};

/// A head-pose operator that notes what each call was given. With `scripted` set, its prepare and run answer as
/// scripted instead of calling the plug-in (the fixture's model is of a type the kit doesn't know).
struct RecordingHeadPose : MLHeadPoseOperator {
  using MLHeadPoseOperator::MLHeadPoseOperator;
  struct Script {
    bool prepares = true;
    int runStatus = ML::OK;
  };
  std::optional<Script> scripted;
  std::vector<Given> requests;  // as the plug-in's calls received them
  int runs = 0;

  bool Prepare(int frame) override {
    if (!scripted) return MLHeadPoseOperator::Prepare(frame);
    return scripted->prepares;
  }
  MLRenderResult Render(int frame) override {
    ++runs;
    if (!scripted) return MLHeadPoseOperator::Render(frame);
    requests.push_back(
        {resultText, resultTensors, trackingMode, smoothingMode, headMeshMode, smoothingLevel, headFloatSetting});
    return {scripted->runStatus, nullptr, nullptr};
  }

 protected:
  void AddInputs(MLHostRequest& request, int mode, int frame) override {
    MLHeadPoseOperator::AddInputs(request, mode, frame);
    requests.push_back({request.headPoseText, request.headPoseTensors, request.trackingMode, request.smoothingMode,
                        request.headMeshMode, request.smoothingLevel, request.headFloatSetting});
  }
};

class HeadPoseContextTest : public testing::Test {
 protected:
  void SetUp() override {
    LoadShippedConfig();
    NewScene(scene);
    // Shot 0 of camera 0 at 128 x 96; shot 1, of its own camera, at 160 x 120 and active.
    ASSERT_TRUE(OpenShot(scene, 0, WriteShiftedShot(folder.Path(), 128, 96, 2, 1, 0)));
    ASSERT_EQ(AddShot(scene, WriteDiscShot(folder.Path())), 1);
    ASSERT_EQ(Focus(scene).ActiveShot(), 1);
    scene.Begin();
    scene.Put(1.7778, SHOT, 1, SHOT_ASPECT);
    scene.Put(4.0 / 3.0, SHOT, 0, SHOT_ASPECT);
    scene.Accept("Aspect");
    InstallModels(folder, "heads3d_config.json",
                  R"({"modelType": "testheads", "modelId": "heads-1", "modelDisplayName": "Test heads",
  "modelDescription": "Heads", "artifact": {"filename": "heads.zip", "totalSize": 1}, "params": {}})",
                  "heads.zip", {});
  }

  TempFolder folder;
  ParallelServer server{2};
  MrvI scene;
};

TEST_F(HeadPoseContextTest, IsMadeForTheObjectsShotAndSetUpForTheActiveOne) {
  HeadPoseContext context(scene, 0);
  EXPECT_EQ(context.op->modelName, Shots(scene).GetShotName(0)) << "the object's shot names the operator";
  ASSERT_EQ(context.models.size(), 1u);
  EXPECT_EQ(context.models[0].displayName, "Test heads");
  EXPECT_EQ(context.state, 0);
  EXPECT_EQ(context.pixelAspect, 0);

  context.op->firstRun = false;
  EXPECT_EQ(context.Setup(2), 0);
  const MLOperator& op = *context.op;
  EXPECT_EQ(op.shot, 1) << "the active shot, not the object's";
  EXPECT_EQ(op.object, 0);
  EXPECT_EQ(op.modelIndex, 2);
  EXPECT_EQ(op.scene, &scene);
  EXPECT_EQ(op.width, 160);
  EXPECT_EQ(op.height, 120);
  EXPECT_EQ(op.rect.right, 160);
  EXPECT_EQ(op.rect.bottom, 120);
  EXPECT_EQ(op.outputChannels, 1);
  EXPECT_TRUE(op.firstRun) << "a new size empties the host's cache";
  EXPECT_NEAR(context.pixelAspect, 120 * 1.7778 / 160, 1e-6);

  // The same size again keeps the cache; another active shot sets up at its own size and aspect.
  context.op->firstRun = false;
  context.Setup(0);
  EXPECT_FALSE(op.firstRun);
  Focus(scene).SetActiveObject(0, true);
  ASSERT_EQ(Focus(scene).ActiveShot(), 0);
  context.Setup(0);
  EXPECT_EQ(op.width, 128);
  EXPECT_TRUE(op.firstRun);
  EXPECT_NEAR(context.pixelAspect, 1.0, 1e-6);
}

// A frame counts as run only when it was prepared and the plug-in's run succeeded; either way the run is given the
// result arrays, the tool's settings and the active shot's pixel aspect of the moment.
TEST_F(HeadPoseContextTest, RunFrameHandsOverTheSettingsAndAnswersWhetherTheRunSucceeded) {
  HeadPoseContext context(scene, 0);
  context.Setup(0);
  auto recording = std::make_unique<RecordingHeadPose>(context.op->modelName, 1);
  RecordingHeadPose& op = *recording;
  context.op = std::move(recording);
  context.Setup(0);
  context.trackingMode = 1;
  context.smoothingMode = 2;
  context.smoothingLevel = 0.5f;
  context.meshMode = 3;
  const float setUpAspect = context.pixelAspect;
  Focus(scene).SetActiveObject(0, true);  // shot 0, square pixels, after the set-up

  struct Case {
    bool prepares;
    int runStatus;
    int answer, runs;
  } cases[] = {{true, ML::OK, 1, 1}, {true, ML::INTERNAL_ERROR, 0, 1}, {false, ML::OK, 0, 0}};
  for (const Case& c : cases) {
    op.scripted = RecordingHeadPose::Script{c.prepares, c.runStatus};
    op.runs = 0;
    op.requests.clear();
    EXPECT_EQ(context.RunFrame(0), c.answer) << c.prepares << " " << c.runStatus;
    EXPECT_EQ(op.runs, c.runs);
  }
  op.scripted = RecordingHeadPose::Script{};
  op.requests.clear();
  ASSERT_EQ(context.RunFrame(0), 1);
  ASSERT_EQ(op.requests.size(), 1u);
  const Given& given = op.requests[0];
  EXPECT_EQ(given.text, &context.firstResult);
  EXPECT_EQ(given.tensors, &context.secondResult);
  EXPECT_EQ(given.trackingMode, 1);
  EXPECT_EQ(given.smoothingMode, 2);
  EXPECT_EQ(given.smoothingLevel, 0.5f);
  EXPECT_EQ(given.meshMode, 3);
  EXPECT_NEAR(given.pixelAspect, 1.0, 1e-6) << "the active shot's aspect at the run";
  EXPECT_EQ(context.pixelAspect, setUpAspect) << "the context keeps the set-up's aspect";

  // Through the plug-in, which has no head-pose model of this type: the request carries the same settings, and the
  // frame does not count as run.
  op.scripted.reset();
  op.requests.clear();
  EXPECT_EQ(context.RunFrame(0), 0);
  ASSERT_FALSE(op.requests.empty()) << "the plug-in was called";
  EXPECT_EQ(op.requests[0].text, &context.firstResult);
  EXPECT_EQ(op.requests[0].trackingMode, 1);
  EXPECT_EQ(op.requests[0].meshMode, 3);
  EXPECT_NEAR(op.requests[0].pixelAspect, 1.0, 1e-6);
}

// With a head-pose model installed, a frame runs through the plug-in: the model sees the active shot's frame, and its
// scene and tensors come back in the context's two results.
TEST_F(HeadPoseContextTest, AnInstalledHeadModelRunsAFrame) {
  const std::string models = folder.Path() + "/models";
  ml_test_models::WriteImageConverters(models);
  pose_models::writeHeadPose(models + "/heads-3d.pt");
  InstallModels(folder, "heads3d_config.json",
                R"({"modelType": "3d_heads", "modelId": "heads-3d", "modelDisplayName": "Heads",
  "modelDescription": "Heads", "artifact": {"filename": "heads.zip", "totalSize": 1},
  "params": {"sceneBytes": 512, "dataBytes": 64}})",
                "heads.zip", {"heads-3d.pt"});
  HeadPoseContext context(scene, 0);
  ASSERT_EQ(context.models.size(), 1u);
  context.Setup(0);
  context.smoothingMode = 1;
  context.smoothingLevel = 2.5f;
  ASSERT_EQ(context.RunFrame(0), 1);
  const nlohmann::json result = nlohmann::json::parse(
      context.firstResult.begin(), std::find(context.firstResult.begin(), context.firstResult.end(), uint8_t(0)));
  const nlohmann::json head = result.at("objects").at(0);
  EXPECT_EQ(head.at("bbox"), nlohmann::json({0, 0, 160, 120})) << "the active shot's frame";
  EXPECT_EQ(head.at("obj_tf").at(2), 2.5) << "the tool's smoothing level";
  EXPECT_EQ(context.secondResult.size(), 64u);
}

}  // namespace
