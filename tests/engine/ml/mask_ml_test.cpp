// Mask ML end to end through the build's plug-in: a box and a point on the key frame are segmented, the mask is carried
// over the range and the roto model outlines it on every frame; mask files serve the same way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/base/parallel.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/open_shot.h"
#include "engine/ml/mask_ml.h"
#include "engine/roto/splines.h"
#include "ml_fixture.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"

namespace {

using namespace ml_fixture;

// Frames run from 0 to 3, and the disc moves kStep pixels right on each: on frame 2 its centre is
// at kDiscX + 3. kRadius is both the radius the mask files are drawn with and the one every
// outline is measured against.
constexpr int kFrames = 4;
constexpr double kStep = 1.5, kRadius = kDiscRadius * 0.6;

/// The worst distance of the spline's outline vertices from the gliding disc's outline over the range.
double WorstOffOutline(const MrvI& scene, int spline) {
  // Spline x runs from -aspect to aspect across the width and y from -1 to 1 down the height, so x
  // is divided by the aspect before both are scaled to pixels. A vertex at (0, 0) lands on the
  // middle of the frame.
  const double aspect = GetSplineAspect(scene, spline);
  double worst = 0;
  for (int frame = 0; frame < kFrames; ++frame)
    for (int vertex = kFirstOutlineVertex; vertex < SplineVertexCount(scene, spline); ++vertex) {
      const MvPoint p = GetSplineVertex(scene, spline, vertex, frame);
      const double x = (p.x / aspect + 1) / 2 * kDiscWidth, y = (p.y + 1) / 2 * kDiscHeight;
      // The centre moves with the frame, so an outline left standing at its key frame position
      // would show up here. The absolute value counts vertices inside the circle as well as
      // outside it.
      worst = std::max(worst, std::abs(std::hypot(x - kDiscX - kStep * frame, y - kDiscY) - kRadius));
    }
  return worst;
}

class MaskMLTest : public ::testing::Test {
 protected:
  // The shot and the models must be on disk before the scene opens the shot, and the aspect can be
  // read only after that. A failed assertion here keeps the test body from running.
  void SetUp() override {
    LoadShippedConfig();
    shot = WriteGlidingDisc(folder.Path(), kFrames, kStep);
    InstallSegmentation(folder);
    InstallPropagation(folder);
    // The roto model as it ships, beside the test's segmentation and propagation models.
    const std::string shipped = BinFolder() + "/support/ml_sdk/models/";
    for (const char* file : {"rotoscoping_config.json", "roto_v10.json"}) {
      std::ifstream in(shipped + file);
      WriteText(folder.Path() + "/models/" + file, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // With the refine graphs its file list names.
    std::filesystem::copy(shipped + "roto", folder.Path() + "/models/roto", std::filesystem::copy_options::recursive);
    NewScene(scene);
    ASSERT_TRUE(OpenShot(scene, 0, shot));
    aspect = scene.GetShotAspect(0);
    options.shot = 0;
    options.firstFrame = 0;
    options.lastFrame = kFrames - 1;
    options.controlPoints = 16;
    options.name = "Disc";
  }

  // Members are destroyed in reverse order, so the scene goes before the server, and the folder
  // holding the frames and models goes last.
  TempFolder folder;
  std::string shot;
  ParallelServer server{2};
  MrvI scene;
  double aspect = 1;
  MaskMLOptions options;
};

TEST_F(MaskMLTest, ABoxOnTheKeyFrameBecomesASplineOnTheObjectOnEveryFrame) {
  // The inverse of the mapping in WorstOffOutline: x = kDiscWidth gives aspect, x = kDiscWidth / 2
  // gives 0.
  const auto toSpline = [&](double x, double y) {
    return MvPoint{(x / kDiscWidth * 2 - 1) * aspect, y / kDiscHeight * 2 - 1};
  };
  // Frame 1 has range frames on both sides, 0 before it and 2 and 3 after, so the result depends
  // on carrying the mask both ways. The box and point below are therefore placed one kStep to the
  // right of kDiscX.
  options.keyFrame = 1;
  const MvPoint topLeft = toSpline(kDiscX + kStep - 25, kDiscY - 25),
                bottomRight = toSpline(kDiscX + kStep + 25, kDiscY + 25);
  const MvPoint centre = toSpline(kDiscX + kStep, kDiscY);
  options.left = topLeft.x, options.top = topLeft.y, options.right = bottomRight.x, options.bottom = bottomRight.y;
  options.pointX = centre.x, options.pointY = centre.y;
  std::vector<double> shares;
  options.progress = [&](double share) {
    shares.push_back(share);
    return true;
  };
  // The run's edits lie between Begin and Accept, which makes them the single step that Undo takes
  // back below.
  scene.Begin();
  const MaskMLResult result = RunMaskML(scene, options);
  ASSERT_GE(result.spline, 0) << result.error;
  scene.Accept("Mask ML");
  EXPECT_EQ(result.masks, kFrames);
  ASSERT_FALSE(shares.empty());
  EXPECT_DOUBLE_EQ(shares.back(), 1.0);
  // WorstOffOutline returns 0 when there are no outline vertices to measure, so the count is
  // checked as well; 16 is the controlPoints value from SetUp.
  EXPECT_EQ(SplineVertexCount(scene, result.spline), kFirstOutlineVertex + 16);
  const double worst = WorstOffOutline(scene, result.spline);
  EXPECT_LT(worst, 2.0);
  RecordProperty("worst_px", std::to_string(worst));
  // One undo step takes the spline away again.
  const int splines = scene.CountOrZero(SPLINE);
  scene.Undo();
  EXPECT_EQ(scene.CountOrZero(SPLINE), splines - 1);
}

/// The gliding disc's masks as files "mask.NNNN.png"; returns their pattern.
std::string WriteDiscMasks(const TempFolder& folder) {
  for (int frame = 0; frame < kFrames; ++frame) {
    const ImgPtr mask = ImgBuffer::CreateMono(kDiscWidth, kDiscHeight, kDepth8);
    std::vector<uint8_t> row(kDiscWidth);
    for (int y = 0; y < kDiscHeight; ++y) {
      // Adding 0.5 measures from the pixel's centre, and the strict comparison gives a hard edge
      // of 255 or 0 with no grey between.
      for (int x = 0; x < kDiscWidth; ++x)
        row[x] = std::hypot(x + 0.5 - kDiscX - kStep * frame, y + 0.5 - kDiscY) < kRadius ? 255 : 0;
      mask->PutMonoRow8(0, y, kDiscWidth, row.data());
    }
    char name[64];
    // Four padded digits match the four # of the returned pattern: frame 3 becomes mask.0003.png.
    std::snprintf(name, sizeof name, "/mask.%04d.png", frame);
    EXPECT_TRUE(SaveImageFile(folder.Path() + name, *mask));
  }
  return folder.Path() + "/mask.####.png";
}

TEST_F(MaskMLTest, MaskFilesServeAsTheMasksAndBadRequestsAreRefused) {
  options.source = MaskMLSource::kMaskFiles;
  options.maskPattern = WriteDiscMasks(folder);
  scene.Begin();
  const MaskMLResult result = RunMaskML(scene, options);
  ASSERT_GE(result.spline, 0) << result.error;
  scene.Accept("Mask ML");
  EXPECT_LT(WorstOffOutline(scene, result.spline), 2.0);

  options.maskPattern = folder.Path() + "/none.####.png";
  EXPECT_NE(RunMaskML(scene, options).error.find("No mask file of the range could be read"), std::string::npos);
  options.source = MaskMLSource::kSegmentation;
  // The refusals share one options object, so each request keeps what the one before it set. 4 is
  // the first frame past the range's last, 3.
  options.keyFrame = kFrames;
  EXPECT_EQ(RunMaskML(scene, options).error, "The key frame lies outside the range.");
  // With the key frame back inside the range, the box, which this test never sets, is what gets
  // refused.
  options.keyFrame = 0;
  EXPECT_EQ(RunMaskML(scene, options).error, "The object's box is empty.");
  options.shot = 3;
  EXPECT_EQ(RunMaskML(scene, options).spline, -1);
}

TEST_F(MaskMLTest, TheCommandLineHostOutlinesTheMasksAndSavesTheSpline) {
  const std::string program = BinFolder() + "/roto-masks", output = folder.Path() + "/outline.txt";
  std::vector<std::string> arguments{program,
                                     shot,
                                     "0",
                                     std::to_string(kFrames - 1),
                                     WriteDiscMasks(folder),
                                     "models=" + folder.Path() + "/models",
                                     "points=12",
                                     "name=Disc",
                                     "save=" + folder.Path() + "/disc.mvi"};
  // These pointers lead into the strings of arguments, which must stay unchanged until the spawn;
  // the list has to end with a null pointer.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is the child's standard output, so what the host prints ends up in outline.txt.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Waiting for the child to end ensures the output file is complete before it is read. The exit
  // status has meaning only once WIFEXITED holds.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::ifstream lines(output);
  std::string name;
  int points = 0, keyed = 0;
  // The header gives the name, the points per key and the number of keys; each key then follows as
  // its frame number and that many "x,y" pairs.
  lines >> name >> points >> keyed;
  EXPECT_EQ(name, "Disc");
  EXPECT_EQ(points, 12);
  // A disc that glides evenly needs keys only at the ends of the range: the keys the outline keeps are where its
  // shape needs them, in frame order, and every printed vertex lies on its frame's disc outline.
  EXPECT_GE(keyed, 2);
  EXPECT_LE(keyed, kFrames);
  double worst = 0;
  int previous = -1;
  for (int key = 0; key < keyed; ++key) {
    // If the list ends early, frame stays -1 and fails the order check, while previous starting at
    // -1 still lets frame 0 be the first key.
    int frame = -1;
    lines >> frame;
    EXPECT_GT(frame, previous);
    EXPECT_LT(frame, kFrames);
    previous = frame;
    for (int vertex = 0; vertex < points; ++vertex) {
      double x = 0, y = 0;
      char comma = 0;
      lines >> x >> comma >> y;
      // Printed coordinates are whole numbers at pixel centres, so 0.5 is added to compare them
      // with the disc's centre, unlike in WorstOffOutline.
      worst = std::max(worst, std::abs(std::hypot(x + 0.5 - kDiscX - kStep * frame, y + 0.5 - kDiscY) - kRadius));
    }
  }
  EXPECT_EQ(previous, kFrames - 1);
  EXPECT_LT(worst, 2.0);
  MrvI saved;
  NewScene(saved);
  ASSERT_TRUE(LoadProject(saved, folder.Path() + "/disc.mvi"));
  bool found = false;
  for (int spline = 0; spline < saved.CountOrZero(SPLINE); ++spline)
    found = found || saved.GetS(SPLINE, spline, SPLINE_NAME) == "Disc";
  EXPECT_TRUE(found);
}

}  // namespace
