// Object segmentation from point prompts, through the host, the kit's segmentation model and the backend.
#include <gtest/gtest.h>

#include "core/base/parallel.h"
#include "engine/frames/open_shot.h"
#include "engine/ml/feature_contexts.h"
#include "engine/ml/feature_hosts.h"
#include "ml_fixture.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"

namespace {

using namespace ml_fixture;

TEST(ObjectSegmentation, APointOnTheObjectGivesItsMatte) {
  LoadShippedConfig();
  TempFolder folder;
  const std::string shot = WriteDiscShot(folder.Path());
  InstallSegmentation(folder);
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, shot));

  ObjectSegmentationContext context(scene, 0);
  ASSERT_EQ(context.op->GetHost().Models().size(), 1u);
  EXPECT_EQ(context.op->GetHost().Models()[0].displayName, "Test segmenter");
  SetUpOperator(*context.op, scene, 0, 0, 0, kDiscWidth, kDiscHeight);
  EXPECT_FALSE(context.op->Prepare(0)) << "no prompts yet";
  context.op->AddPositivePoint("centre", 0, 2 * kDiscX / kDiscWidth - 1, 2 * kDiscY / kDiscHeight - 1);
  ASSERT_TRUE(context.op->Prepare(0));
  const MLRenderResult result = context.op->Render(0);
  ASSERT_EQ(result.status, ML::OK) << context.op->GetHost().LastPluginError();
  ASSERT_TRUE(result.mask);
  EXPECT_TRUE(result.mask->IsMono());
  EXPECT_GE(DiscIoU(*result.mask), 0.95);
  // The frame's encoding stays in the host's cache for the next prompt.
  EXPECT_EQ(context.op->GetHost().Cache().Count(), 1u);
}

// A text names the objects: the host hands the model its bytes, the model's detector boxes what the text names and
// segments each box, and the frame's mask is made from the list of box masks it answers with.
TEST(ObjectSegmentation, ATextPromptGivesTheMaskOfTheObjectsItNames) {
  LoadShippedConfig();
  TempFolder folder;
  const std::string shot = WriteDiscShot(folder.Path());
  InstallTextSegmentation(folder);
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, shot));

  ObjectSegmentationContext context(scene, 0);
  SetUpOperator(*context.op, scene, 0, 0, 0, kDiscWidth, kDiscHeight);
  context.op->SetTextPrompt(0, "Bright disc.");
  ASSERT_TRUE(context.op->Prepare(0)) << context.op->GetHost().LastPluginError();
  const MLRenderResult result = context.op->Render(0);
  ASSERT_EQ(result.status, ML::OK) << context.op->GetHost().LastPluginError();
  ASSERT_TRUE(result.mask);
  EXPECT_GE(DiscIoU(*result.mask), 0.9);
  // The object named by the lowered words of the text; the frame-wide query names nothing and finds the same.
  const std::string text(context.op->maskList.text.begin(),
                         std::find(context.op->maskList.text.begin(), context.op->maskList.text.end(), 0));
  EXPECT_NE(text.find("\"text\":\"bright disc .\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"prob\":0.8999999761581421"), std::string::npos) << text;
  EXPECT_EQ(text.find("0.30000001"), std::string::npos) << "the second query is below the threshold";

  // Points are not the prompt while the text is; without it they are again.
  context.op->AddNegativePoint("off", 0, 2 * kDiscX / kDiscWidth - 1, 2 * kDiscY / kDiscHeight - 1);
  const MLRenderResult again = context.op->Render(0);
  ASSERT_EQ(again.status, ML::OK) << context.op->GetHost().LastPluginError();
  ASSERT_TRUE(again.mask);
  EXPECT_GE(DiscIoU(*again.mask), 0.9);
  context.op->DeleteTextPrompt(0);
  context.op->AddPositivePoint("centre", 0, 2 * kDiscX / kDiscWidth - 1, 2 * kDiscY / kDiscHeight - 1);
  const MLRenderResult points = context.op->Render(0);
  ASSERT_EQ(points.status, ML::OK) << context.op->GetHost().LastPluginError();
  EXPECT_TRUE(context.op->maskList.text.empty());
  // A text of nothing finds nothing.
  context.op->SetTextPrompt(0, "");
  const MLRenderResult nothing = context.op->Render(0);
  ASSERT_EQ(nothing.status, ML::OK) << context.op->GetHost().LastPluginError();
  ASSERT_TRUE(nothing.mask);
  EXPECT_LT(DiscIoU(*nothing.mask), 0.01);
}

}  // namespace

namespace {

using namespace ml_fixture;

// The hosts and the plug-in's context last the whole run: a models folder set later is the one they read, and a
// folder without the model leaves none listed.
TEST(ObjectSegmentation, TheHostListsTheModelsOfTheFolderNowSet) {
  LoadShippedConfig();
  const auto listed = [] { return GetObjectSegmentationHost("").Models(); };
  TempFolder first, second, empty;
  InstallSegmentation(first);
  ASSERT_EQ(listed().size(), 1u);
  InstallModels(empty, "interactivesegmentation_config.json", "", "none.zip", {});
  EXPECT_TRUE(listed().empty());
  InstallSegmentation(second);
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_EQ(GetObjectSegmentationHost("").ModelsFolder(), second.Path() + "/models");
}

}  // namespace
