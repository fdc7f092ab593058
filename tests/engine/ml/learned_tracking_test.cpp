// Neural-net models run through the program's own backend: the model list and the Neural Match tracker kind.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/base/log.h"
#include "core/base/parallel.h"
#include "core/base/progress.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/autotrack/blips/blips.h"
#include "engine/autotrack/blips/find_blips.h"
#include "engine/autotrack/blips/nn_blips.h"
#include "engine/autotrack/screen/green_screen.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_cache.h"
#include "engine/ml/backend_bridge.h"
#include "engine/ml/nn_models.h"
#include "engine/tracking/track_match.h"
#include "engine/tracking/tracking_services.h"
#include "ml_fixture.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"

namespace {

using namespace ml_fixture;

constexpr int kWidth = 96, kHeight = 64;
constexpr double kSpotX = 50.3, kSpotY = 30.7;

/// The models of `folder` as the program's list, in place of any read before.
void LoadModels(const std::string& folder) {
  NNModelList().clear();
  LoadNNModels(NNModelList(), folder);
}

std::string WriteSpotShot(const std::string& folder, double spotX = kSpotX, double spotY = kSpotY) {
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double d2 = std::pow(x + 0.5 - spotX, 2) + std::pow(y + 0.5 - spotY, 2);
      std::fill_n(&rgb[(size_t(y) * kWidth + x) * 3], 3, uint8_t(std::lrint(30 + 200 * std::exp(-d2 / 4.5))));
    }
  EXPECT_TRUE(WritePng(folder + "/spot.0000.png", kWidth, kHeight, rgb));
  return folder + "/spot.0000.png";
}

/// A test on the shipped configuration whose learned models are read from a folder of its own.
class LearnedModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadShippedConfig();
    SetMLPluginLocation({MLSdkFolder(), folder.Path()});
  }

  std::string Models() const { return folder.Path() + "/NNModels"; }

  /// Writes the spot model `name` of `kind` and reads the models as the program's list.
  void InstallSpotModel(const std::string& name, int kind) {
    ml_test_models::WriteSpotModel(Models(), name, kind);
    LoadModels(Models());
  }

  /// Writes `count` frames of `rgb` as `stem`.0000.png on, and opens them as shot 0 of a new `scene`.
  void OpenFrames(MrvI& scene, const std::string& stem, int count, const std::vector<uint8_t>& rgb) {
    for (int frame = 0; frame < count; ++frame) {
      char name[32];
      std::snprintf(name, sizeof name, ".%04d.png", frame);
      ASSERT_TRUE(WritePng(folder.File(stem + name), kWidth, kHeight, rgb));
    }
    NewScene(scene);
    ASSERT_TRUE(OpenShot(scene, 0, folder.File(stem + ".0000.png")));
  }

  /// A blip model `model`, and a scene whose one-frame shot of `rgb` uses it.
  void OpenShotWithBlipModel(MrvI& scene, const std::string& model, const std::vector<uint8_t>& rgb) {
    InstallSpotModel(model, kNNBlipModel);
    ASSERT_NO_FATAL_FAILURE(OpenFrames(scene, model, 1, rgb));
    scene.Begin();
    scene.PutS(model, SHOT, 0, SHOT_NN_MODEL);
  }

  TempFolder folder;
};

class LearnedTracking : public LearnedModelTest {};
class LearnedBlips : public LearnedModelTest {};

TEST(NNModels, AreReadFromTheirFolders) {
  TempFolder folder;
  ml_test_models::WriteSpotModel(folder.Path(), "spot", kNNTrackingModel);
  ml_test_models::WriteSpotModel(folder.Path(), "blips", kNNBlipModel);
  WriteText(folder.File("blips/nnconfig.txt"), "name \"Blips\"\nkernel_size 5\nkind 1\nbogus 3\ntile_width 64\n");
  WriteText(folder.File("nameless/nnconfig.txt"), "kernel_size 5\n");
  std::vector<NNModelSpec> list;
  std::vector<std::string> warnings;
  LoadNNModels(list, folder.Path(), [&](const std::string& text) { warnings.push_back(text); });
  ASSERT_EQ(list.size(), 2u) << "a model without a name is dropped";
  EXPECT_EQ(warnings, std::vector<std::string>{"Unknown line in neural net configuration"});
  EXPECT_EQ(NNModelName(list, 0, kNNTrackingModel), "spot");
  EXPECT_EQ(NNModelName(list, 0, kNNBlipModel), "blips");
  EXPECT_EQ(NNModelName(list, 1, kNNBlipModel), "");
  EXPECT_EQ(list[0].tileWidth, 64);
  EXPECT_EQ(list[1].name, "Test spot");
  EXPECT_DOUBLE_EQ(list[1].minimumAmplitude, 0.2);
  EXPECT_DOUBLE_EQ(list[1].supervisedReduction, 0.8) << "the default";

  // A list that holds models is left as it is.
  ml_test_models::WriteSpotModel(folder.Path(), "later", kNNBlipModel);
  LoadNNModels(list, folder.Path());
  std::vector<std::string> names;
  for (const NNModelSpec& spec : list) names.push_back(spec.folderName);
  EXPECT_EQ(names, (std::vector<std::string>{"blips", "spot"}));
}

// A run copies the device choice, memory growth and share and the frames in flight from the preferences, and the
// network is loaded with them.
TEST(NNModels, ARunTakesItsSettingsFromThePreferences) {
  LoadShippedConfig();
  SetPref(Pref::nnGPUSelect, 0.0);
  SetPref(Pref::nnGrowth, 1.0);
  SetPref(Pref::nn, 37.5);
  SetPref(Pref::nnThreads, 3.0);
  NNModelSpec spec{.folderName = "spots", .folderPath = "/models/spots", .kernelSize = 9, .channelAxis = 1};
  CopyNNRunSettings(spec);
  EXPECT_EQ(spec.gpuSelect, 0);
  EXPECT_EQ(spec.gpuGrowth, 1);
  EXPECT_DOUBLE_EQ(spec.gpuMemoryPercent, 37.5);
  EXPECT_EQ(spec.threadCount, 3);
  EXPECT_EQ(spec.slotCount, 5);
  EXPECT_EQ(NNLoadOptions(spec), "{\"device\": 0, \"memory_growth\": true, \"memory_percent\": 37.5}");
  // The preferences' defaults again.
  SetPref(Pref::nnGPUSelect, -1.0);
  SetPref(Pref::nnGrowth, 0.0);
  SetPref(Pref::nn, 50.0);
  SetPref(Pref::nnThreads, 4.0);
  CopyNNRunSettings(spec);
  EXPECT_EQ(NNLoadOptions(spec), "{\"device\": -1, \"memory_growth\": false, \"memory_percent\": 50}");
  EXPECT_EQ(spec.slotCount, 6);
  // A share that is not a number still makes options the backend can parse.
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    NNModelSpec damaged = spec;
    damaged.gpuMemoryPercent = bad;
    EXPECT_EQ(NNLoadOptions(damaged), "{\"device\": -1, \"memory_growth\": false, \"memory_percent\": 50}");
  }
}

// The session runs from its own copy of the description, whose model slot holds the loaded network; the caller's
// description stays as it was.
TEST_F(LearnedTracking, ASessionKeepsItsOwnCopyOfTheModel) {
  InstallSpotModel("spot", kNNTrackingModel);
  ASSERT_NE(FindNNModel(NNModelList(), "spot"), nullptr);
  NNModelSpec spec = *FindNNModel(NNModelList(), "spot");
  spec.kernelSize = 8;  // (8 - 1) / 2, truncated
  spec.tileWidth = 40;
  NNSession session;
  EXPECT_EQ(session.Description(), nullptr);
  std::string error;
  ASSERT_TRUE(session.Open(spec, error)) << error;
  spec.tileWidth = 1;
  const NNModelSpec* copy = session.Description();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->folderName, "spot");
  EXPECT_EQ(copy->tileWidth, 40);
  EXPECT_EQ(session.Margin(), 3);
  ASSERT_NE(copy->model, nullptr);
  EXPECT_EQ(spec.model, nullptr);
  const std::weak_ptr<BackendModel> first = copy->model;

  // A failed opening leaves the session as it was.
  NNModelSpec absent = spec;
  absent.folderName = "absent";
  EXPECT_FALSE(session.Open(absent, error));
  EXPECT_FALSE(error.empty());
  ASSERT_NE(session.Description(), nullptr);
  EXPECT_EQ(session.Description()->folderName, "spot");
  EXPECT_EQ(session.Description()->model, first.lock());

  // Opening again replaces the copy and lets the earlier network go.
  spec.kernelSize = 5;
  ASSERT_TRUE(session.Open(spec, error)) << error;
  EXPECT_EQ(session.Margin(), 2);
  EXPECT_EQ(session.Description()->tileWidth, 1);
  EXPECT_TRUE(first.expired());
}

TEST_F(LearnedTracking, ANeuralMatchTrackerFindsItsSpot) {
  InstallSpotModel("spot", kNNTrackingModel);
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, WriteSpotShot(folder.Path())));
  scene.Begin();
  const int tracker = scene.NewTracker(0);
  scene.Put(int(TKTYPE_NEURAL), TRACKER, tracker, TRACKER_TYPE);
  scene.PutS("spot", TRACKER, tracker, TRACKER_NN_MODEL);
  scene.SetTkSizeAspectKey(tracker, 0, 0.12, 1.5);
  scene.Accept("Tracker");
  TrackMatchRequest request = MakeTrackRequest(scene, tracker, 0);
  request.predicted = {2 * 49.0 / kWidth - 1, 2 * 31.5 / kHeight - 1};
  std::string said;
  SetStatusLineSink([&](const std::string& line) { said += line + "\n"; });
  // The search region is low-passed (the spot is larger than the model's patch), then resampled by each kernel.
  for (const ResampleKernel kernel :
       {ResampleKernel::Linear, ResampleKernel::Lanczos2, ResampleKernel::Lanczos3, ResampleKernel::Mitchell}) {
    SCOPED_TRACE(int(kernel));
    request.learnedKernel = kernel;
    const std::optional<MvPoint> found = MatchLearnedTracker(scene, request, nullptr);
    ASSERT_TRUE(found) << said;
    EXPECT_NEAR((found->x + 1) * 0.5 * kWidth, kSpotX, 0.3);
    EXPECT_NEAR((found->y + 1) * 0.5 * kHeight, kSpotY, 0.3);
  }
  SetStatusLineSink(nullptr);

  // Matched around a position: found within a radius of 8 pixels of the spot, not within 1 pixel of a point 6 pixels
  // away, where the position stays as it was.
  const MvPoint nearSpot{2 * (kSpotX + 3) / kWidth - 1, 2 * kSpotY / kHeight - 1};
  MvPoint position = nearSpot;
  ASSERT_TRUE(MatchNNTrackerAtFrame(scene, tracker, 0, position, 8));
  EXPECT_NEAR((position.x + 1) * 0.5 * kWidth, kSpotX, 0.3);
  EXPECT_NEAR((position.y + 1) * 0.5 * kHeight, kSpotY, 0.3);
  const PatternMatch snapped = MatchTrackerAtFrame(scene, tracker, 0, nearSpot, 8);
  ASSERT_TRUE(snapped);
  EXPECT_EQ(snapped.position.x, position.x);
  EXPECT_EQ(snapped.position.y, position.y);
  const MvPoint far{2 * (kSpotX + 6) / kWidth - 1, 2 * kSpotY / kHeight - 1};
  position = far;
  EXPECT_FALSE(MatchNNTrackerAtFrame(scene, tracker, 0, position, 1));
  EXPECT_EQ(position.x, far.x);

  // The tracker's minimum contrast reaches the model, and its minimum amplitude is the peak threshold (the response
  // peaks below 1 here); with none of their own the model's defaults serve.
  for (const auto& [attribute, value] :
       std::vector<std::pair<int, double>>{{TRACKER_NN_MIN_CONTRAST, 0.9}, {TRACKER_NN_MIN_AMPLITUDE, 1.5}}) {
    SCOPED_TRACE(attribute);
    scene.Begin();
    scene.Put(value, TRACKER, tracker, attribute);
    scene.Accept("Threshold");
    EXPECT_FALSE(MatchLearnedTracker(scene, request, nullptr));
    scene.Begin();
    scene.Put(0.0, TRACKER, tracker, attribute);
    scene.Accept("Threshold");
    EXPECT_TRUE(MatchLearnedTracker(scene, request, nullptr));
  }

  scene.Begin();
  scene.PutS("no such model", TRACKER, tracker, TRACKER_NN_MODEL);
  scene.Accept("Model");
  EXPECT_FALSE(MatchLearnedTracker(scene, request, nullptr));
}

// The grid may come as near the image's edge as its kernel reads: bilinear reads only the two pixels around a sample,
// Lanczos-2 one more on each side. The shot's interpolation kind counts also without magnification. By hand: E = 9,
// f = 0.25, r = 0.8 and a half-width a = 0.5 * 96 * 0.12 = 5.76 give D = (2 a r + 1) / E = 1.1351 image pixels a
// model pixel, and at least (E - 1) / 2 + 2 = 6 of them must lie left of the prediction. At u = 7.3, u - 6 D = 0.49:
// inside with no margin, outside with one.
TEST_F(LearnedTracking, TheGridComesAsNearTheEdgeAsItsKernelAllows) {
  InstallSpotModel("spot", kNNTrackingModel);
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, WriteSpotShot(folder.Path(), 8.3, kSpotY)));
  scene.Begin();
  const int tracker = scene.NewTracker(0);
  scene.Put(int(TKTYPE_NEURAL), TRACKER, tracker, TRACKER_TYPE);
  scene.PutS("spot", TRACKER, tracker, TRACKER_NN_MODEL);
  scene.Put(1, SHOT, 0, SHOT_HIREZ);
  scene.Accept("Tracker");
  for (const auto& [filter, reaches] : {std::pair{0, true}, {1, false}}) {
    SCOPED_TRACE(filter);
    scene.Begin();
    scene.Put(filter, SHOT, 0, SHOT_SUPVFILT);
    scene.Accept("Filter");
    TrackMatchRequest request = MakeTrackRequest(scene, tracker, 0);
    ASSERT_EQ(request.region.resampling.factor, 1);
    request.region.patternSize = {0.12, 0.18};
    request.predicted = {2 * (7.3 + 0.5) / kWidth - 1, 2 * kSpotY / kHeight - 1};
    const std::optional<MvPoint> found = MatchLearnedTracker(scene, request, nullptr);
    ASSERT_EQ(found.has_value(), reaches);
    if (found) {
      EXPECT_NEAR((found->x + 1) * 0.5 * kWidth, 8.3, 0.3);
      EXPECT_NEAR((found->y + 1) * 0.5 * kHeight, kSpotY, 0.3);
    }
  }
}

// A spot much larger than the model's patch is low-passed with the planar filters' kernel: for model pixels of 10
// image pixels, exp(-(i / 2.25)^2) normalised, the taps beyond 5 (below 2^-12) dropped and the rest scaled back.
TEST_F(LearnedTracking, TheLowPassIsThePlanarFiltersKernel) {
  const std::vector<float> taps = LearnedMatchLowPass(10);
  ASSERT_EQ(taps.size(), 6u);
  const double expected[] = {0.25086, 0.20590, 0.11384, 0.04240, 0.01064, 0.00180};
  for (size_t i = 0; i < taps.size(); ++i) EXPECT_NEAR(taps[i], expected[i], 2e-5) << i;
  EXPECT_TRUE(LearnedMatchLowPass(1.3).empty()) << "no filter up to 1.3 image pixels a model pixel";
  EXPECT_EQ(LearnedMatchLowPass(2).size(), 2u) << "a width of 0.45: one tap beside the centre";
}

TEST_F(LearnedBlips, AShotWithABlipModelFindsItsSpotsWithIt) {
  // Three soft spots on a dark ground.
  const double spots[][2] = {{20.5, 15.5}, {70.25, 20.75}, {45.5, 48.5}};
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double value = 20;
      for (const auto& spot : spots)
        value += 200 * std::exp(-(std::pow(x + 0.5 - spot[0], 2) + std::pow(y + 0.5 - spot[1], 2)) / 4.5);
      std::fill_n(&rgb[(size_t(y) * kWidth + x) * 3], 3, uint8_t(std::lrint(std::min(value, 255.0))));
    }
  ParallelServer server{2};
  MrvI scene;
  ASSERT_NO_FATAL_FAILURE(OpenShotWithBlipModel(scene, "blipspots", rgb));
  scene.Put(0.001, SHOT, 0, SHOT_NN_BLIP_DENSITY);
  ASSERT_TRUE(FindBlips(scene, 0, 0, 0));
  const auto blips = FrameBlips(scene, 0, 0);
  ASSERT_EQ(blips.size(), 3u);
  for (const Blip& blip : blips) {
    EXPECT_EQ(blip.type, kNNBlip);
    const double x = (blip.u + 1) * 0.5 * kWidth, y = (blip.v + 1) * 0.5 * kHeight;
    double nearest = 1e9;
    for (const auto& spot : spots) nearest = std::min(nearest, std::hypot(x - spot[0], y - spot[1]));
    EXPECT_LT(nearest, 0.3) << x << ", " << y;
  }
  // The shot's minimum contrast is the model's parameter.
  scene.Put(0.9, SHOT, 0, SHOT_NN_MIN_CONTRAST);
  ASSERT_TRUE(FindBlips(scene, 0, 0, 0));
  EXPECT_TRUE(FrameBlips(scene, 0, 0).empty());
  scene.Put(0.0, SHOT, 0, SHOT_NN_MIN_CONTRAST);
  // A model that is listed but can't be opened fails the run, and says why.
  scene.PutS("gone", SHOT, 0, SHOT_NN_MODEL);
  NNModelList().push_back({.name = "Gone",
                           .folderName = "gone",
                           .folderPath = folder.File("gone"),
                           .kernelSize = 9,
                           .inputChannels = 1,
                           .outputChannels = 1,
                           .kind = kNNBlipModel});
  EXPECT_FALSE(FindBlips(scene, 0, 0, 0));
  scene.Accept("Blips");
}

// A keyed screen drops the blips off it before the density rule counts: asked for two, a shot whose strongest spot
// lies off the screen keeps the two on it.
TEST_F(LearnedBlips, AKeyedScreenDropsSpotsBeforeTheDensityRule) {
  // Green screen left of x = 64, dark grey right of it; a faint and a fainter spot on the screen, a bright one off it.
  struct Spot {
    double x, y, gain;
  };
  const Spot spots[] = {{20.5, 20.5, 40}, {45.5, 44.5, 30}, {76.5, 32.5, 230}};
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double add = 0;
      for (const Spot& spot : spots)
        add += spot.gain * std::exp(-(std::pow(x + 0.5 - spot.x, 2) + std::pow(y + 0.5 - spot.y, 2)) / 4.5);
      const double ground[3] = {20, x < 64 ? 150.0 : 20.0, 20};
      for (int c = 0; c < 3; ++c)
        rgb[(size_t(y) * kWidth + x) * 3 + c] = uint8_t(std::lrint(std::min(ground[c] + add, 255.0)));
    }
  ParallelServer server{2};
  MrvI scene;
  ASSERT_NO_FATAL_FAILURE(OpenShotWithBlipModel(scene, "screenspots", rgb));
  scene.Put(2.0 / (kWidth * kHeight), SHOT, 0, SHOT_NN_BLIP_DENSITY);
  ASSERT_TRUE(FindBlips(scene, 0, 0, 0));
  const auto all = FrameBlips(scene, 0, 0);
  ASSERT_EQ(all.size(), 2u) << "without the screen, the two strongest";
  EXPECT_GT((all[0].u + 1) * 0.5 * kWidth + (all[1].u + 1) * 0.5 * kWidth, 64.0) << "the bright spot is one of them";
  SetGreenScreenKeyFromColor(scene, 0, PackedColor(20 | 150 << 8 | 20 << 16));
  scene.Put(1, SHOT, 0, SHOT_SCNENA);
  scene.Put(8.0, SHOT, 0, SHOT_SCNRAD);
  ASSERT_TRUE(FindBlips(scene, 0, 0, 0));
  const auto keyed = FrameBlips(scene, 0, 0);
  ASSERT_EQ(keyed.size(), 2u);
  for (const Blip& blip : keyed) EXPECT_LT((blip.u + 1) * 0.5 * kWidth, 64.0);
  scene.Accept("Blips");
}

/// A frame of soft spots at `spots` on a dark ground.
std::vector<uint8_t> SpotFrame(const std::vector<std::array<double, 2>>& spots) {
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double value = 20;
      for (const auto& spot : spots)
        value += 200 * std::exp(-(std::pow(x + 0.5 - spot[0], 2) + std::pow(y + 0.5 - spot[1], 2)) / 4.5);
      std::fill_n(&rgb[(size_t(y) * kWidth + x) * 3], 3, uint8_t(std::lrint(std::min(value, 255.0))));
    }
  return rgb;
}

// Each eye of a stereo pair gets the blips of its own frames, from the one network loaded for the pair.
TEST_F(LearnedBlips, EachEyeOfAStereoPairGetsItsOwnBlips) {
  const std::vector<std::array<double, 2>> leftSpots = {{20.5, 15.5}, {70.25, 20.75}},
                                           rightSpots = {{30.5, 44.5}, {60.5, 40.5}};
  ParallelServer server{2};
  MrvI scene;
  ASSERT_NO_FATAL_FAILURE(OpenShotWithBlipModel(scene, "pairspots", SpotFrame(leftSpots)));
  scene.Put(0.001, SHOT, 0, SHOT_NN_BLIP_DENSITY);
  const int rightShot = scene.GetObjShot(scene.NewCamera());
  scene.Accept("Right eye");
  ASSERT_TRUE(WritePng(folder.File("right.0000.png"), kWidth, kHeight, SpotFrame(rightSpots)));
  ASSERT_TRUE(OpenShot(scene, rightShot, folder.File("right.0000.png")));
  scene.Begin();
  scene.Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
  scene.Put(STEREO_RIGHT, SHOT, rightShot, SHOT_STEREO);
  scene.Accept("Stereo");
  ASSERT_TRUE(scene.IsStereoShot(0));
  scene.Begin();
  ASSERT_TRUE(FindBlips(scene, 0, 0, 0));
  for (const auto& [shot, spots] : {std::pair{0, leftSpots}, std::pair{rightShot, rightSpots}}) {
    SCOPED_TRACE(shot);
    const auto blips = FrameBlips(scene, shot, 0);
    ASSERT_EQ(blips.size(), spots.size());
    for (const Blip& blip : blips) {
      const double x = (blip.u + 1) * 0.5 * kWidth, y = (blip.v + 1) * 0.5 * kHeight;
      double nearest = 1e9;
      for (const auto& spot : spots) nearest = std::min(nearest, std::hypot(x - spot[0], y - spot[1]));
      EXPECT_LT(nearest, 0.3) << x << ", " << y;
    }
  }
  scene.Accept("Blips");
}

// The model is the one the shot asked for names: a run asked on the right eye takes the right eye's model.
TEST_F(LearnedBlips, ARunAskedOnTheRightEyeTakesItsModel) {
  const std::vector<std::array<double, 2>> spots = {{20.5, 15.5}, {70.25, 20.75}};
  ParallelServer server{2};
  MrvI scene;
  ASSERT_NO_FATAL_FAILURE(OpenShotWithBlipModel(scene, "rightspots", SpotFrame(spots)));
  scene.PutS("", SHOT, 0, SHOT_NN_MODEL);
  const int rightShot = scene.GetObjShot(scene.NewCamera());
  scene.Accept("Right eye");
  ASSERT_TRUE(WritePng(folder.File("right.0000.png"), kWidth, kHeight, SpotFrame(spots)));
  ASSERT_TRUE(OpenShot(scene, rightShot, folder.File("right.0000.png")));
  scene.Begin();
  scene.Put(STEREO_LEFT, SHOT, 0, SHOT_STEREO);
  scene.Put(STEREO_RIGHT, SHOT, rightShot, SHOT_STEREO);
  scene.PutS("rightspots", SHOT, rightShot, SHOT_NN_MODEL);
  scene.Put(0.001, SHOT, rightShot, SHOT_NN_BLIP_DENSITY);
  scene.Accept("Stereo");
  scene.Begin();
  ASSERT_TRUE(FindBlips(scene, rightShot, 0, 0));
  const auto blips = FrameBlips(scene, rightShot, 0);
  ASSERT_FALSE(blips.empty());
  for (const Blip& blip : blips) EXPECT_EQ(blip.type, kNNBlip);
  scene.Accept("Blips");
}

// A model that lays its tensors out channel first is given them so, by the tracker and the blip finder, and a blip
// batch keeps the size the shot asks for when the frame has fewer tiles.
TEST_F(LearnedBlips, AChannelFirstModelIsGivenItsLayout) {
  ml_test_models::WriteSpotModel(Models(), "firstspots", kNNBlipModel, 1, 9);
  // The tracker's batch is one tile: the batch check is for the blip finder only.
  ml_test_models::WriteSpotModel(Models(), "firsttrack", kNNTrackingModel, 1);
  LoadModels(Models());
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, WriteSpotShot(folder.Path())));
  scene.Begin();
  scene.PutS("firstspots", SHOT, 0, SHOT_NN_MODEL);
  scene.Put(9, SHOT, 0, SHOT_NN_TILES_PER_BATCH);  // the frame has 6 tiles of 40 × 40
  scene.Put(1.0 / (kWidth * kHeight), SHOT, 0, SHOT_NN_BLIP_DENSITY);
  ASSERT_TRUE(FindBlips(scene, 0, 0, 0));
  const auto blips = FrameBlips(scene, 0, 0);
  ASSERT_EQ(blips.size(), 1u);
  EXPECT_NEAR((blips[0].u + 1) * 0.5 * kWidth, kSpotX, 0.3);
  EXPECT_NEAR((blips[0].v + 1) * 0.5 * kHeight, kSpotY, 0.3);
  scene.Accept("Blips");

  scene.Begin();
  const int tracker = scene.NewTracker(0);
  scene.Put(int(TKTYPE_NEURAL), TRACKER, tracker, TRACKER_TYPE);
  scene.PutS("firsttrack", TRACKER, tracker, TRACKER_NN_MODEL);
  scene.SetTkSizeAspectKey(tracker, 0, 0.12, 1.5);
  scene.Accept("Tracker");
  TrackMatchRequest request = MakeTrackRequest(scene, tracker, 0);
  request.predicted = {2 * 49.0 / kWidth - 1, 2 * 31.5 / kHeight - 1};
  const std::optional<MvPoint> found = MatchLearnedTracker(scene, request, nullptr);
  ASSERT_TRUE(found);
  EXPECT_NEAR((found->x + 1) * 0.5 * kWidth, kSpotX, 0.3);
  EXPECT_NEAR((found->y + 1) * 0.5 * kHeight, kSpotY, 0.3);
}

// A frame whose image can't be had ends the run quietly: it is no failure of the network.
TEST_F(LearnedBlips, AFrameWithoutAnImageEndsTheRunQuietly) {
  InstallSpotModel("gapspots", kNNBlipModel);
  ParallelServer server{2};
  MrvI scene;
  ASSERT_NO_FATAL_FAILURE(OpenFrames(scene, "gap", 3, SpotFrame({{20.5, 15.5}})));
  ASSERT_EQ(scene.GetShotLength(0), 3);
  std::filesystem::remove(folder.File("gap.0002.png"));
  scene.Begin();
  scene.PutS("gapspots", SHOT, 0, SHOT_NN_MODEL);
  std::string logged;
  SetStatusLineSink([&](const std::string& line) { logged += line + "\n"; });
  EXPECT_TRUE(FindBlips(scene, 0, 0, 2));
  SetStatusLineSink(nullptr);
  EXPECT_EQ(logged.find("The neural-net blip model failed"), std::string::npos) << logged;
  scene.Accept("Blips");
}

// A frame the network fails on (here one smaller than the model's kernel) keeps none of an earlier run's blips.
TEST_F(LearnedBlips, AFrameTheNetworkFailsOnKeepsNoOldBlips) {
  InstallSpotModel("tinyspots", kNNBlipModel);
  ASSERT_TRUE(WritePng(folder.File("tiny.0000.png"), 6, 6, std::vector<uint8_t>(6 * 6 * 3, 90)));
  ParallelServer server{2};
  MrvI scene;
  NewScene(scene);
  ASSERT_TRUE(OpenShot(scene, 0, folder.File("tiny.0000.png")));
  scene.Begin();
  scene.PutS("tinyspots", SHOT, 0, SHOT_NN_MODEL);
  Blip old;
  old.type = kNNBlip;
  const std::vector<Blip> stale = {old, old};
  PutFrameBlips(scene, 0, 0, stale);
  ASSERT_EQ(FrameBlips(scene, 0, 0).size(), 2u);
  std::string logged;
  SetStatusLineSink([&](const std::string& line) { logged += line + "\n"; });
  EXPECT_FALSE(FindBlips(scene, 0, 0, 0));
  SetStatusLineSink(nullptr);
  EXPECT_TRUE(FrameBlips(scene, 0, 0).empty());
  // The failure is logged as the network's own words.
  EXPECT_EQ(logged, "The neural-net blip model's tiles are too small for its kernel\n");
  scene.Accept("Blips");
}

// A skipped frame's image is still read for the network (a frame the shot can't give stops the run, skipped or
// not), though the skipped frame gets no blips.
TEST_F(LearnedBlips, ASkippedFramesImageIsStillRead) {
  InstallSpotModel("skipspots", kNNBlipModel);
  ParallelServer server{2};
  MrvI scene;
  ASSERT_NO_FATAL_FAILURE(OpenFrames(scene, "skip", 3, SpotFrame({{20.5, 15.5}})));
  ASSERT_EQ(scene.GetShotLength(0), 3);
  scene.Begin();
  scene.PutS("skipspots", SHOT, 0, SHOT_NN_MODEL);
  scene.Put(char(1), SHOT, 0, SHOT_SKIPFRAME, 1);
  ASSERT_TRUE(scene.IsShotSkipFrame(0, 1));
  ASSERT_FALSE(GetShotCache(scene, 0).IsFrameCached(1));
  EXPECT_TRUE(FindBlips(scene, 0, 0, 2));
  EXPECT_TRUE(GetShotCache(scene, 0).IsFrameCached(1));
  EXPECT_FALSE(FrameBlips(scene, 0, 0).empty());
  EXPECT_TRUE(FrameBlips(scene, 0, 1).empty());
  EXPECT_FALSE(FrameBlips(scene, 0, 2).empty());
  scene.Accept("Blips");
}

// A learned run shows each frame as it is fed to the network, on the thread that drives it: of four frames the
// fractions 0, 1/4, 2/4 and 3/4, in that order.
TEST_F(LearnedBlips, ProgressShowsTheFrameBeingFed) {
  InstallSpotModel("stepspots", kNNBlipModel);
  ParallelServer server{2};
  MrvI scene;
  ASSERT_NO_FATAL_FAILURE(OpenFrames(scene, "step", 4, SpotFrame({{20.5, 15.5}})));
  ASSERT_EQ(scene.GetShotLength(0), 4);
  scene.Begin();
  scene.PutS("stepspots", SHOT, 0, SHOT_NN_MODEL);
  struct Recorder : Progress {
    std::mutex lock;
    std::vector<std::pair<double, std::thread::id>> seen;
    void SetFraction(double fraction) override {
      const std::lock_guard hold(lock);
      seen.emplace_back(fraction, std::this_thread::get_id());
    }
  } recorder;
  EXPECT_TRUE(FindBlips(scene, 0, 0, 3, recorder));
  ASSERT_EQ(recorder.seen.size(), 4u);
  for (int j = 0; j < 4; ++j) {
    EXPECT_DOUBLE_EQ(recorder.seen[size_t(j)].first, j / 4.0) << j;
    EXPECT_EQ(recorder.seen[size_t(j)].second, std::this_thread::get_id()) << j;
  }
  EXPECT_FALSE(FrameBlips(scene, 0, 3).empty());
  scene.Accept("Blips");
}

}  // namespace
