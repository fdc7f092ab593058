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
  SetUpOperator(*context.op, scene, 0, 0, kDiscWidth, kDiscHeight);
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
