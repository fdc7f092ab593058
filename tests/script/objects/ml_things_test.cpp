// The learned features as scripts drive them, on rendered shots with small models of the kit's signatures.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../engine/ml/ml_fixture.h"
#include "core/base/parallel.h"
#include "engine/formats/image_file.h"
#include "engine/frames/open_shot.h"
#include "engine/ml/feature_contexts.h"
#include "engine/ml/feature_hosts.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "script/lang/list.h"
#include "script/objects/image_thing.h"
#include "script/objects/ml_things.h"
#include "script/objects/scene_interp.h"
#include "support/scene/shipped_config.h"
#include "support/script/run_tessel.h"

namespace {

using namespace ml_fixture;

TEST(MLScripts, SegmentationOfARenderedShotMatchesItsMatte) {
  LoadShippedConfig();
  TempFolder folder;
  const std::string shot = WriteDiscShot(folder.Path());
  InstallSegmentation(folder);
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, shot));
  const std::string maskFile = folder.File("mask.png"), previewFile = folder.File("preview.png");
  char script[1024];
  std::snprintf(
      script, sizeof script,
      "seg = Scene.MLObjectSegmentation(Obj[1])\n"
      "seg.exportColorized = 1\n"
      "seg.colorizedFilename = \"%s\"\n"
      "seg.Setup(0)\n"
      "seg.filename = \"%s\"\n"
      "seg.AddPositivePoint(\"centre\", Point(%.6f, %.6f), 0)\n"
      "seg.AddNegativePoint(\"ground\", Point(0.9, 0.9), 0)\n"
      "models = seg.SubModels()\n"
      "models[1]; \" \"; seg.PositivePointCount(0); \" \"; seg.AnalyzeFrame(0); \" \";"
      " seg.ModelLoaded(); \" \"; typeof(seg.outputMaskForFrame(0)); \" \"; typeof(seg.outputMaskForFrame(1))",
      previewFile.c_str(), maskFile.c_str(), 2 * kDiscX / kDiscWidth - 1, 2 * kDiscY / kDiscHeight - 1);
  SceneInterp interp(&scene);
  EXPECT_EQ(RunTessel(interp, script), "Test segmenter 1 1 1 MrvImage null");
  const ImgPtr written = ReadImageFile(maskFile);
  ASSERT_TRUE(written);
  const ImgPtr mono = ImgBuffer::CreateMono(written->Width(), written->Height(), kDepth8);
  std::vector<uint8_t> rgb(size_t(written->Width()) * 3), grey(written->Width());
  for (int y = 0; y < written->Height(); ++y) {
    written->GetRow8(0, y, written->Width(), rgb.data());
    for (int x = 0; x < written->Width(); ++x) grey[x] = rgb[size_t(x) * 3];
    mono->PutRow8(0, y, written->Width(), grey.data());
  }
  EXPECT_GE(DiscIoU(*mono), 0.95);
  // The preview lays the mask over the frame in red.
  const ImgPtr preview = ReadImageFile(previewFile);
  ASSERT_TRUE(preview);
  preview->GetRow8(0, int(kDiscY), kDiscWidth, rgb.data());
  // Away from the marked prompt point, which is drawn green.
  const uint8_t* inside = &rgb[size_t(kDiscX + 15) * 3];  // blue, green, red
  EXPECT_GT(inside[2], inside[0] + 60);
  const uint8_t* outside = &rgb[size_t(5) * 3];
  EXPECT_LT(std::abs(int(outside[2]) - int(outside[0])), 10);
}

// A script names the object in words; the mask written is the object's.
TEST(MLScripts, ATextPromptSegmentsTheObjectItNames) {
  LoadShippedConfig();
  TempFolder folder;
  const std::string shot = WriteDiscShot(folder.Path());
  InstallTextSegmentation(folder);
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, shot));
  const std::string maskFile = folder.File("text_mask.png");
  const std::string script =
      "seg = Scene.MLObjectSegmentation(Obj[1])\n"
      "seg.Setup(0)\n"
      "seg.filename = \"" +
      maskFile +
      "\"\n"
      "seg.SetTextPrompt(\"bright disc .\", 0)\n"
      "seg.AnalyzeFrame(0); \" \"; seg.AnalyzeFrame(1); \" \";"
      " seg.DeleteTextPrompt(0); seg.AnalyzeFrame(0)";
  SceneInterp interp(&scene);
  // Frame 1 has no prompt; frame 0 without its text has no prompt left either.
  EXPECT_EQ(RunTessel(interp, script), "1 0 0");
  const ImgPtr written = ReadImageFile(maskFile);
  ASSERT_TRUE(written);
  const ImgPtr mono = ImgBuffer::CreateMono(written->Width(), written->Height(), kDepth8);
  std::vector<uint8_t> rgb(size_t(written->Width()) * 3), grey(written->Width());
  for (int y = 0; y < written->Height(); ++y) {
    written->GetRow8(0, y, written->Width(), rgb.data());
    for (int x = 0; x < written->Width(); ++x) grey[x] = rgb[size_t(x) * 3];
    mono->PutRow8(0, y, written->Width(), grey.data());
  }
  EXPECT_GE(DiscIoU(*mono), 0.9);
}

}  // namespace

namespace {

using namespace ml_fixture;

// The flow value's self-test writes the flow from frame 0 to frame 1 as the red and green of "FlowField.png".
TEST(MLScripts, TheFlowSelfTestWritesAKnownShift) {
  LoadShippedConfig();
  TempFolder folder;
  constexpr int kWidth = 96, kHeight = 64;
  const std::string shot = WriteShiftedShot(folder.Path(), kWidth, kHeight, 2, 0.6, 0.35);
  InstallFlow(folder, kWidth, kHeight);
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, shot));
  const std::filesystem::path working = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  SceneInterp interp(&scene);
  EXPECT_EQ(RunTessel(interp,
                      "flow = Scene.MLOpticalFlow(Obj[1])\nflow.Setup(0)\nflow.Test()\n"
                      "typeof(flow); \" \"; flow.ModelLoaded()"),
            "MrvOpticalFlow 0");
  std::filesystem::current_path(working);
  const ImgPtr written = ReadImageFile(folder.File("FlowField.png"));
  ASSERT_TRUE(written);
  ASSERT_EQ(written->Width(), kWidth);
  std::vector<float> row(size_t(kWidth) * 3);
  written->GetRowFloat(0, kHeight / 2, kWidth, row.data());
  EXPECT_NEAR(row[size_t(kWidth / 2) * 3], 0.6, 0.1);
  EXPECT_NEAR(row[size_t(kWidth / 2) * 3 + 1], 0.35, 0.1);
}

}  // namespace

namespace {

using namespace ml_fixture;

constexpr int kGlideFrames = 20;

/// A script that segments frame 0 of the gliding disc and propagates its mask, writing each frame's mask as
/// `folder`/NAME.NNNN.png: frames 0-19 as "fresh", then again as "cached" (the host's cache gives them back), then,
/// once the key masks are set again (which empties the cache), 0-9 and, after a second emptying, 10-19 as "purged".
/// It prints the failed writes.
std::string PropagationScript(const std::string& folder) {
  char head[1024];
  std::snprintf(head, sizeof head,
                "seg = Scene.MLObjectSegmentation(Obj[1])\n"
                "seg.Setup(0)\n"
                "seg.AddPositivePoint(\"disc\", Point(%.6f, %.6f), 0)\n"
                "found = seg.AnalyzeFrame(0)\n"
                "keys = [seg.outputMaskForFrame(0)]\n"
                "prop = Scene.MLMaskPropagation(Obj[1], 2)\n"
                "prop.Setup(0)\n"
                "prop.SetMaskKeyframes(keys)\n"
                "prop.propagationBaseFrame = 0\n",
                2 * kDiscX / kDiscWidth - 1, 2 * kDiscY / kDiscHeight - 1);
  std::string script = head;
  const struct {
    const char* name;
    int first, last;
    bool reset;
  } passes[] = {{"fresh", 0, 19, false}, {"cached", 0, 19, false}, {"purged", 0, 9, true}, {"purged", 10, 19, true}};
  for (const auto& pass : passes) {
    char loop[512];
    std::snprintf(loop, sizeof loop,
                  "%sfor (frame = %d; frame <= %d; frame++)\n"
                  "  prop.filename = prop.MaskFilenameForFrame(\"%s/%s.0000.png\", \"\", frame, 0)\n"
                  "  written = prop.AnalyzeFrame(frame)\n"
                  "end\n",
                  pass.reset ? "prop.SetMaskKeyframes(keys)\n" : "", pass.first, pass.last, folder.c_str(), pass.name);
    script += loop;
  }
  return script + "prop.FailedMaskWriteCount()";
}

/// 20 propagated masks are written without a failed write, and are the same when they come back from the host's
/// run-length coded cache and when that cache is purged in the middle of a run.
TEST(MLScripts, PropagatedMasksSurviveTheCacheAndAPurge) {
  LoadShippedConfig();
  TempFolder folder;
  const std::string shot = WriteGlidingDisc(folder.Path(), kGlideFrames, 1.5);
  InstallSegmentation(folder);
  InstallPropagation(folder);
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, shot));
  SceneInterp interp(&scene);
  ASSERT_EQ(RunTessel(interp, PropagationScript(folder.Path())), "0");
  for (int frame = 0; frame < kGlideFrames; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, ".%04d.png", frame);
    const std::string fresh = folder.Read(std::string("fresh") + name);
    ASSERT_FALSE(fresh.empty()) << frame;
    EXPECT_EQ(folder.Read(std::string("cached") + name), fresh) << frame;
    EXPECT_EQ(folder.Read(std::string("purged") + name), fresh) << frame;
  }
  // The mask follows the disc: at the last frame it lies 28.5 pixels to the right.
  const ImgPtr last = ReadImageFile(folder.File("fresh.0019.png"));
  ASSERT_TRUE(last);
  std::vector<uint8_t> row(size_t(kDiscWidth) * 3);
  last->GetRow8(0, int(kDiscY), kDiscWidth, row.data());
  EXPECT_GT(row[size_t(kDiscX + 28.5) * 3], 128);
  EXPECT_LT(row[size_t(kDiscX - 15) * 3], 128);
}

}  // namespace

namespace {

using namespace ml_fixture;

// Mask files of the disc become a keyed roto spline of the camera's shot, named in the result.
TEST(MLScripts, MaskFilesBecomeARotoSpline) {
  LoadShippedConfig();
  TempFolder folder;
  const std::string shot = WriteDiscShot(folder.Path());
  SetMLPluginLocation({MLSdkFolder(), MLSdkFolder() + "/models"});
  std::vector<uint8_t> rgb(size_t(kDiscWidth) * kDiscHeight * 3);
  for (int y = 0; y < kDiscHeight; ++y)
    for (int x = 0; x < kDiscWidth; ++x) std::fill_n(&rgb[(size_t(y) * kDiscWidth + x) * 3], 3, InDisc(x, y) ? 255 : 0);
  for (const char* name : {"/m.0000.png", "/m.0001.png"})
    ASSERT_TRUE(WritePng(folder.Path() + name, kDiscWidth, kDiscHeight, rgb));
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, shot));
  SceneInterp interp(&scene);
  scene.Begin();
  EXPECT_EQ(RunTessel(interp, "Scene.MLRotoFromMasks(Obj[1], 0, 1, \"" + folder.Path() + "/m.####.png\")"), "Mask");
  EXPECT_NE(RunTessel(interp, "Scene.MLRotoFromMasks(Obj[1], 5, 6, \"" + folder.Path() + "/m.####.png\")")
                .find("There are no masks"),
            std::string::npos);
  scene.Accept("Roto from masks");
}

}  // namespace

namespace {

using namespace ml_fixture;

// The alpha of each frame of the object's shot from its rough mask file, through the matting target's TGN model,
// whose identity networks give back the frames' red channel.
TEST(MLScripts, MattingWritesEachFramesAlpha) {
  LoadShippedConfig();
  TempFolder folder;
  const std::string shot = WriteMattingShot(folder);
  InstallMatting(folder);
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, shot));
  SceneInterp interp(&scene);
  const std::string masks = folder.Path() + "/mask.####.png", alphas = folder.Path() + "/alpha.####.png";
  EXPECT_EQ(RunTessel(interp, "Scene.MLMatting(Obj[1], 0, 2, \"" + masks + "\", \"" + alphas + "\")"), "3");
  for (int frame = 0; frame < kMatteFrames; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/alpha.%04d.png", frame);
    const ImgPtr alpha = ReadImageFile(folder.Path() + name);
    ASSERT_TRUE(alpha) << frame;
    const std::vector<uint8_t> bytes = FirstChannel(*alpha);
    EXPECT_TRUE(bytes == MattingRed(frame)) << frame;
  }
  // A range without mask files, and a model the list does not hold, are errors of the script.
  EXPECT_NE(RunTessel(interp, "Scene.MLMatting(Obj[1], 5, 6, \"" + masks + "\", \"" + alphas + "\")")
                .find("MLMatting: There are no frames to matte."),
            std::string::npos);
  EXPECT_NE(
      RunTessel(interp, "Scene.MLMatting(Obj[1], 0, 2, \"" + masks + "\", \"" + alphas + "\", 4)").find("MLMatting: "),
      std::string::npos);
}

}  // namespace

namespace {

using namespace ml_fixture;

// With no models installed, each feature still makes its value; it just lists no models.
TEST(MLScripts, ValuesAreMadeWithoutModels) {
  LoadShippedConfig();
  TempFolder folder;
  std::filesystem::create_directories(folder.Path() + "/models");
  SetMLPluginLocation({MLSdkFolder(), folder.Path() + "/models"});
  MrvI scene;
  NewScene(scene);
  {
    SceneInterp interp(&scene);
    const std::string reply = RunTessel(interp, "Scene.MLMaskPropagation(Obj[1], 2147483647)");
    EXPECT_NE(reply.find("at most 64 mask writer threads"), std::string::npos) << reply;
  }
  // A script finds out that no model is installed from the empty list of models.
  SceneInterp interp(&scene);
  EXPECT_EQ(RunTessel(interp,
                      "s = Scene.MLObjectSegmentation(Obj[1]) f = Scene.MLOpticalFlow(Obj[1]) "
                      "p = Scene.MLMaskPropagation(Obj[1], 0) typeof(s); typeof(f); typeof(p); #s.SubModels(); "
                      "#p.SubModels()"),
            "MrvObjectSegmentationMrvOpticalFlowMrvMaskPropagation00");
}

TslPtr CallMember(TslRef& value, std::string_view name, TslPtr argument) {
  const TslPtr args[] = {std::move(argument)};
  return value.FunEval(name, TslCall{value.interp, args, 0});
}

// A callback stays until replaced: the value that registered first goes without taking away the one a clone
// registered since. A value that goes while it still owns a callback takes it with it, whatever its name, so that
// the operator never calls a value that is gone.
TEST(MLScripts, ACallbackGoesOnlyWithTheValueThatOwnsIt) {
  MrvI scene;
  NewScene(scene);
  SceneInterp interp(&scene);
  auto context = std::make_shared<ObjectSegmentationContext>(scene, 0);
  MLOperator& op = *context->op;
  TslPtr first = new MrvMLObjectSegmentationThing(interp, context, 0);
  CallMember(*first, "SetProgressCallback", NewStringThing(interp, "one"));
  CallMember(*first, "SetModelLoadingCallback", NewStringThing(interp, "one"));
  TslPtr second = first->Clone();
  CallMember(*second, "SetProgressCallback", NewStringThing(interp, "two"));
  first = nullptr;
  EXPECT_TRUE(op.progressCallback) << "the clone's callback stays";
  EXPECT_FALSE(op.stageCallback) << "the first value's own callback went with it";

  TslPtr third = second->Clone();
  CallMember(*third, "SetModelLoadingCallback", NewStringThing(interp, ""));
  third = nullptr;
  EXPECT_FALSE(op.stageCallback) << "an empty name's callback also goes with its value";
  second = nullptr;
  EXPECT_FALSE(op.progressCallback);
}

// The key masks are the script's images themselves.
TEST(MLScripts, KeyMasksAreTheScriptsOwnImages) {
  MrvI scene;
  NewScene(scene);
  SceneInterp interp(&scene);
  auto context = std::make_shared<MaskPropagationContext>(scene, 0, 0);
  const ImgPtr mask = ImgBuffer::CreateMono(8, 8, kDepth8);
  mask->SetFrame(3);
  TslPtr value = new MrvMLMaskPropagationThing(interp, context, 0);
  CallMember(*value, "SetMaskKeyframes", NewListFromChildren(interp, {new MrvImageThing(interp, mask)}));
  ASSERT_EQ(context->op->keyframeMasks.count(3), 1u);
  EXPECT_EQ(context->op->keyframeMasks[3], mask);
}

}  // namespace
