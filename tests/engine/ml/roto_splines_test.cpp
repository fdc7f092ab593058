// Masks to roto splines through the build's plug-in and its shipped roto model: the spline follows the masked disc,
// is keyed on every frame, and a save keeps it.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/parallel.h"
#include "engine/frames/open_shot.h"
#include "engine/ml/roto_splines.h"
#include "engine/roto/splines.h"
#include "ml_fixture.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"

namespace {

using namespace ml_fixture;

constexpr int kSteadyFrames = 6;

ImgPtr DiscMask(double shift) {
  ImgPtr mask = ImgBuffer::CreateMono(kDiscWidth, kDiscHeight, kDepth8);
  std::vector<uint8_t> row(kDiscWidth);
  for (int y = 0; y < kDiscHeight; ++y) {
    for (int x = 0; x < kDiscWidth; ++x) row[x] = InDisc(int(x - shift), y) ? 255 : 0;
    mask->PutMonoRow8(0, y, kDiscWidth, row.data());
  }
  return mask;
}

/// The vertex's distance in pixels from the outline of the disc moved right by `shift`.
double OffOutline(const MrvI& scene, int spline, int vertex, int frame, double shift) {
  const MvPoint p = GetSplineVertex(scene, spline, vertex, frame);
  const double aspect = GetSplineAspect(scene, spline);
  const double x = (p.x / aspect + 1) / 2 * kDiscWidth - 0.5, y = (p.y + 1) / 2 * kDiscHeight - 0.5;
  return std::abs(std::hypot(x + 0.5 - kDiscX - shift, y + 0.5 - kDiscY) - kDiscRadius);
}

/// A scene with the disc shot of `frames` frames open, the hosts on the build's plug-in and shipped models, and the
/// options of a roto request over the whole shot.
struct DiscScene {
  explicit DiscScene(int frames) {
    LoadShippedConfig();
    SetMLPluginLocation({MLSdkFolder(), MLSdkFolder() + "/models"});
    NewScene(scene);
    opened = OpenShot(scene, 0, WriteDiscShot(folder.Path(), frames));
    options.shot = 0;
    options.firstFrame = 0;
    options.lastFrame = frames - 1;
  }
  TempFolder folder;
  ParallelServer server{2};
  MrvI scene;
  bool opened = false;
  RotoFromMasksOptions options;
};

TEST(RotoSplinesFromMasks, AMaskedObjectBecomesAKeyedSplineThatASaveKeeps) {
  DiscScene disc(2);
  ASSERT_TRUE(disc.opened);
  MrvI& scene = disc.scene;
  TempFolder& folder = disc.folder;
  RotoFromMasksOptions& options = disc.options;
  options.masks = {{0, DiscMask(0)}, {1, DiscMask(2)}};
  options.controlPoints = 16;
  options.name = "Disc";
  options.simplify = false;
  scene.Begin();
  const RotoFromMasksResult result = RotoSplineFromMasks(scene, options);
  ASSERT_GE(result.spline, 0) << result.error;
  scene.Accept("Roto from masks");
  ASSERT_EQ(SplineVertexCount(scene, result.spline), kFirstOutlineVertex + 16);
  double worst = 0;
  for (int frame = 0; frame < 2; ++frame)
    for (int vertex = kFirstOutlineVertex; vertex < kFirstOutlineVertex + 16; ++vertex) {
      EXPECT_TRUE(IsVertexKeyed(scene, result.spline, vertex, frame));
      worst = std::max(worst, OffOutline(scene, result.spline, vertex, frame, 2.0 * frame));
    }
  EXPECT_LT(worst, 2.0);
  RecordProperty("worst_px", std::to_string(worst));

  scene.save_file = folder.Path() + "/roto.mvi";
  ASSERT_TRUE(SaveProject(scene));
  MrvI other;
  NewScene(other);
  ASSERT_TRUE(LoadProject(other, scene.save_file));
  ASSERT_GT(SplineVertexCount(other, result.spline), kFirstOutlineVertex);
  EXPECT_EQ(GetSplineVertex(other, result.spline, 5, 1), GetSplineVertex(scene, result.spline, 5, 1));
  EXPECT_NE(UniqueSplineName(other, "Disc", false), "Disc");

  // Other masks of the same range and chain get their own spline, and the first masks again the first one's.
  scene.Begin();
  for (const double shift : {9.0, 0.0}) {
    options.masks = {{0, DiscMask(shift)}, {1, DiscMask(shift)}};
    const RotoFromMasksResult again = RotoSplineFromMasks(scene, options);
    ASSERT_GE(again.spline, 0) << again.error;
    double off = 0;
    for (int vertex = kFirstOutlineVertex; vertex < kFirstOutlineVertex + 16; ++vertex)
      off = std::max(off, OffOutline(scene, again.spline, vertex, 1, shift));
    EXPECT_LT(off, 2.0) << "masks moved by " << shift;
  }
  scene.Accept("Roto from masks");
}

// The program's own chain with the graphs it ships: the outline is refined onto the masks, then simplified. A disc
// moving steadily keeps fewer keys and points than it had frames and asked for, and every frame's outline, keyed or
// in between, stays on the moved disc.
TEST(RotoSplinesFromMasks, TheShippedChainRefinesAndSimplifiesASteadyMotion) {
  DiscScene disc(kSteadyFrames);
  ASSERT_TRUE(disc.opened);
  MrvI& scene = disc.scene;
  RotoFromMasksOptions& options = disc.options;
  for (int frame = 0; frame < kSteadyFrames; ++frame) options.masks[frame] = DiscMask(frame);
  options.controlPoints = 40;
  options.refine = true;
  scene.Begin();
  const RotoFromMasksResult result = RotoSplineFromMasks(scene, options);
  ASSERT_GE(result.spline, 0) << result.error;
  scene.Accept("Roto from masks");
  const int vertices = SplineVertexCount(scene, result.spline);
  EXPECT_LT(vertices, kFirstOutlineVertex + 40);
  EXPECT_GE(vertices, kFirstOutlineVertex + 8);
  int keyed = 0;
  double worst = 0;
  for (int frame = 0; frame < kSteadyFrames; ++frame) {
    keyed += IsVertexKeyed(scene, result.spline, kFirstOutlineVertex, frame);
    for (int vertex = kFirstOutlineVertex; vertex < vertices; ++vertex)
      worst = std::max(worst, OffOutline(scene, result.spline, vertex, frame, frame));
  }
  EXPECT_LT(keyed, kSteadyFrames);
  EXPECT_LT(worst, 2.0);
  RecordProperty("worst_px", std::to_string(worst));
}

// Masks missing on some frames of a disc that speeds up: the shipped chain densifies the traced shapes and simplifies
// them, and every frame's outline, with a mask or without, stays near the disc where it truly is on that frame.
TEST(RotoSplinesFromMasks, FramesWithoutAMaskFollowTheMotionOfTheirNeighbours) {
  constexpr int kFrames = 7;
  DiscScene disc(kFrames);
  ASSERT_TRUE(disc.opened);
  MrvI& scene = disc.scene;
  RotoFromMasksOptions& options = disc.options;
  const auto shift = [](int frame) { return frame * frame / 3.0; };
  for (const int frame : {0, 1, 2, 4, 6}) options.masks[frame] = DiscMask(shift(frame));
  options.controlPoints = 16;
  scene.Begin();
  const RotoFromMasksResult result = RotoSplineFromMasks(scene, options);
  ASSERT_GE(result.spline, 0) << result.error;
  scene.Accept("Roto from masks");
  const int vertices = SplineVertexCount(scene, result.spline);
  EXPECT_LE(vertices, kFirstOutlineVertex + 16);
  int keyed = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    keyed += IsVertexKeyed(scene, result.spline, kSplineCentre, frame);
    double worst = 0;
    for (int vertex = kFirstOutlineVertex; vertex < vertices; ++vertex)
      worst = std::max(worst, OffOutline(scene, result.spline, vertex, frame, shift(frame)));
    // The disc moves 4 pixels from frame 3 to 5 alone: an outline held from a neighbour would be further off.
    EXPECT_LT(worst, 2.5) << "frame " << frame;
    RecordProperty("worst_px_" + std::to_string(frame), std::to_string(worst));
  }
  EXPECT_LT(keyed, kFrames);
}

// A models folder that lacks the roto model, or holds its file list without all its files, makes no spline: the
// message says that the model is not installed and where models go, and names a file that is missing.
TEST(RotoSplinesFromMasks, AMissingOrIncompleteRotoModelIsToldAsNotInstalled) {
  const struct {
    const char* removed;
    const char* detail;  ///< the line that names what is missing, or none
  } cases[] = {
      {"roto/chunk_grad_ext.pt", "\nIts files in the models folder are incomplete: missing roto/chunk_grad_ext.pt."},
      {"roto_v10.json", nullptr},
  };
  const MLPluginLocation shipped = GetMLPluginLocation();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.removed);
    DiscScene disc(2);
    ASSERT_TRUE(disc.opened);
    const std::string models = disc.folder.Path() + "/models";
    std::filesystem::copy(BinFolder() + "/support/ml_sdk/models", models, std::filesystem::copy_options::recursive);
    ASSERT_TRUE(std::filesystem::remove(models + "/" + test.removed));
    SetMLPluginLocation({MLSdkFolder(), models});
    disc.options.masks = {{0, DiscMask(0)}, {1, DiscMask(2)}};
    disc.options.controlPoints = 16;
    disc.scene.Begin();
    const RotoFromMasksResult result = RotoSplineFromMasks(disc.scene, disc.options);
    disc.scene.Cancel();
    SetMLPluginLocation(shipped);
    EXPECT_EQ(result.spline, -1);
    EXPECT_EQ(result.error.find("The model for rotoscoping is not installed.\nModels go in " + models + ": "), 0u)
        << result.error;
    EXPECT_NE(result.error.find("\"availableModels\" of rotoscoping_config.json in that folder."), std::string::npos)
        << result.error;
    EXPECT_EQ(result.error.find(test.detail ? test.detail : "incomplete") != std::string::npos, bool(test.detail))
        << result.error;
  }
}

TEST(RotoSplinesFromMasks, NoMasksMakeNoSpline) {
  MrvI scene;
  NewScene(scene);
  const RotoFromMasksResult result = RotoSplineFromMasks(scene, {});
  EXPECT_EQ(result.spline, -1);
  EXPECT_FALSE(result.error.empty());
}

}  // namespace
