// The object detector on frames of a bright square, alone, tracked and smoothed, and its object types.
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/model_context.h"
#include "neural/kit/tracking/chain_smoothing.h"
#include "neural/kit/yolo7/rasterize.h"
#include "neural/kit/yolo7/yolo7.h"
#include "support/libs/bin_folder.h"

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

namespace {

// Runs the detector on made-up frames whose square sits at known coordinates, so that boxes,
// ovals, masks and buffers can be compared with exact numbers. A scripted host serves the frames,
// parameters and output targets, and notes which frames were fetched and what progress was
// reported. The fixture writes test models and builds the detector on them; its Render runs one
// frame and parses the JSON left in the host's buffer. Tests set the host's fields before Render,
// and the host's cache lives through a test, so an earlier render changes the work of a later one.
// The remaining tests call the geometry, chain, raster, decoding and request code directly.
constexpr int kSize = 128, kSide = 32;

/// A shot of a bright square that moves 4 pixels right a frame from (20, 40).
class SquareHost : public test_host::Host {
 public:
  int32_t getCurrentFrameIdx(void*) override { return current; }
  // Scales of 1 leave an oval at half the box's size: a box 32 high gives a vertical radius of 16.
  // Float parameters not named here read as -1.
  float getFloatParam(void*, int32_t id, int32_t) override {
    if (id == YOLO7::PARAM_SCALE_X || id == YOLO7::PARAM_SCALE_Y) return 1.0f;
    return id == YOLO7::PARAM_SMOOTHING_LEVEL ? smoothingLevel : -1.0f;
  }
  int32_t getIntParam(void* ctx, int32_t id, int32_t index) override {
    if (id == YOLO7::PARAM_TRACKING_MODE) return trackingMode;
    if (id == YOLO7::PARAM_SMOOTHING_MODE) return smoothingMode;
    if (id == YOLO7::PARAM_TRACKING_START_FRAME) return startFrame;
    if (id == YOLO7::PARAM_EMBEDDINGS) return embeddings ? 1 : 0;
    if (id == YOLO7::PARAM_SEGMENTATION_MODEL) return segmentationModel;
    // Zero makes the request take the first execution shape listed, whatever the ROI's ratio;
    // ShapeHost overrides this answer.
    if (id == YOLO7::PARAM_EXEC_SHAPE_BY_ASPECT) return 0;
    return test_host::Host::getIntParam(ctx, id, index);
  }
  // The ROI is set apart from the picture's size, so a test can change how many pixels one
  // detector column covers: 128 columns over a side of 96 give 0.75 pixels each.
  ML::Result<ML::Image::Rect> getROI(void*, int32_t) override {
    return ML::Result<ML::Image::Rect>::Success({0, 0, roiSide, roiSide});
  }
  // The requested rectangle is ignored: the whole picture comes back, newly drawn for each call.
  // Noting the frame lets a test see which frames were read and which were not.
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void*, int32_t frame, ML::Image::Rect, ML::Plugin::Layer) override {
    fetched.insert(frame);
    auto image = ML::makeOwnedImage({0, 0, kSize, kSize}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
    auto* pixels = static_cast<uint8_t*>(image->getData());
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // Only the width follows side; the height stays kSide. With side 0 no x can satisfy both
        // bounds, which gives a frame without a face, and side 1 leaves a line one pixel wide.
        const bool inside = x >= Left(frame) && x < Left(frame) + side && y >= 40 && y < 40 + kSide;
        for (int c = 0; c < 3; ++c) pixels[(size_t(y) * kSize + size_t(x)) * 3 + size_t(c)] = inside ? 230 : 20;
      }
    return ML::Result<ML::Ptr<ML::Image>>::Success(image);
  }
  // An output the test hasn't set is answered with success and a null pointer, not with an error.
  ML::Result<ML::Ptr<ML::Buffer>> getOutputBuffer(void*, int32_t, ML::Plugin::BufferLayer layer) override {
    if (layer == YOLO7::BUFFER_EMBEDDINGS) return ML::Result<ML::Ptr<ML::Buffer>>::Success(embeddings);
    if (layer == YOLO7::BUFFER_SEGMENTATION) return ML::Result<ML::Ptr<ML::Buffer>>::Success(segmentation);
    return ML::Result<ML::Ptr<ML::Buffer>>::Success(layer == YOLO7::BUFFER_RESULTS_JSON ? json : nullptr);
  }
  // Every layer kind but the mask gets the colorized image, which is null until a test sets it.
  ML::Result<ML::Ptr<ML::Image>> getOutputImage(void*, int32_t, ML::Plugin::Layer layer) override {
    return ML::Result<ML::Ptr<ML::Image>>::Success(layer.kind == YOLO7::IMAGE_MASK ? mask : colorized);
  }
  void setProgress(void*, float fraction) override { progress.push_back(fraction); }

  // Frames outside 0 to 15 stand still. Frame 2 gives 20 + 8 = 28 and frame 15 gives 80, so the
  // square's right edge ends at 112, inside the picture of 128.
  static int Left(int frame) { return 20 + 4 * std::clamp(frame, 0, 15); }
  // The parser gets a bare character pointer and reads up to a terminating zero, so the detector
  // has to write one after the text.
  nlohmann::json result() const { return nlohmann::json::parse(static_cast<const char*>(json->getData())); }

  // With these defaults a render detects a single frame: no tracking, no smoothing, and the first
  // entry of the segmentation models.
  int current = 0, trackingMode = 0, smoothingMode = 0, startFrame = 0, segmentationModel = 0;
  int side = kSide, roiSide = kSize;
  float smoothingLevel = 1.0f;
  // Only the JSON buffer exists from the start. Setting embeddings also switches the matching
  // integer parameter on, so the two can't disagree.
  ML::Ptr<ML::Buffer> json{new ML::BufferImp}, embeddings, segmentation;
  ML::Ptr<ML::Image> mask, colorized;
  // A set, so a frame fetched twice counts once and the order of fetching doesn't matter to a
  // comparison.
  std::set<int> fetched;
  std::vector<float> progress;
};

class Detection : public kit_fixture::KitTest {
 protected:
  // The model files are all in place before the context and the detector are built on them. The
  // names kalman_cv, reid and seg-1 have to match those that info refers to.
  void SetUp() override {
    KitTest::SetUp();
    test_models::writeImageHelpers(models);
    test_models::writeFaceDetector(models, "y7-1");
    test_models::writeKalman(models / "kalman_cv.pt");
    test_models::writeReId(models, "reid");
    test_models::writeMaskBlur(models / "mask_blur.pt");
    test_models::writeSegmentation(models, "seg-1");
    context = openContext();
    common = std::make_shared<ML::ModelCommon>(context);
    model = std::make_unique<YOLO7::Context>(context, common);
    request.mode = 4;
  }
  // Released in the reverse order of building, since the detector was given both the common part
  // and the context, and before the base tears down its own state.
  void TearDown() override {
    model.reset();
    common.reset();
    context.reset();
    KitTest::TearDown();
  }
  // The same host and JSON buffer serve each call, so the result is parsed into a value of its own
  // before the next render can overwrite the text. Exceptions of the detector pass through to the
  // test.
  nlohmann::json Render(int frame) {
    shot.current = frame;
    model->render(shot, &request, false, info, ML::Plugin::Target(6));
    return shot.result();
  }

  // The only execution shape equals the picture and the default ROI, so detector coordinates are
  // picture coordinates without scaling. Render hands this entry over on each call, which lets a
  // test replace it without building the detector again.
  ModelInfo info{kit_fixture::modelEntry(
      "y7", "",
      {{"object_type", "face"},
       {"execShapes", {{kSize, kSize}}},
       {"padding", 8},
       {"faceseg_configs", {{{"execH", 64}, {"execW", 64}, {"modelId", "seg-1"}, {"classes", {"skin"}}}}},
       {"tracking_config",
        {{"kalman_name", "kalman_cv"}, {"reid_name", "reid"}, {"reid_execH", 112}, {"reid_execW", 112}}}})};
  std::shared_ptr<ML::ModelContext> context;
  std::shared_ptr<ML::ModelCommon> common;
  std::unique_ptr<YOLO7::Context> model;
  SquareHost shot;
  test_host::Request request;
};

TEST_F(Detection, FindsTheFaceAndDrawsItsOval) {
  // The oval is drawn only because this target is set; it has a single channel, the form the
  // detector accepts for a mask.
  shot.mask = ML::makeOwnedImage({0, 0, kSize, kSize}, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
  const nlohmann::json result = Render(2);
  ASSERT_EQ(result["objects"].size(), 1u);
  const auto& face = result["objects"][0];
  EXPECT_EQ(face["type"], "face");
  // Without tracking there is no identity to report, and the id stays -1.
  EXPECT_EQ(face["id"], -1);
  // Frame 2 puts the left edge at 20 + 4 * 2 = 28; with a side of 32 the box ends at 60, and its
  // rows run from 40 to 72.
  EXPECT_EQ(face["bbox"], (nlohmann::json{28, 40, 60, 72}));
  EXPECT_NEAR(face["score"].get<float>(), 0.9f, 1e-6f);
  EXPECT_EQ(face["keypoints"].size(), 5u);
  EXPECT_EQ(face["keypoints"][2]["name"], "nose");
  // The middle of 28 and 60; the vertical radius is half of 72 - 40.
  EXPECT_NEAR(face["oval"]["center"][0].get<float>(), 44.0f, 1e-4f);
  EXPECT_NEAR(face["oval"]["radius"][1].get<float>(), 16.0f, 1e-4f);
  EXPECT_NEAR(face["oval"]["angle"].get<float>(), 0.0f, 1e-6f);
  const auto* mask = static_cast<const uint8_t*>(shot.mask->getData());
  // Row 56, column 44 is the oval's centre. The corner tested next lies a full radius away on both
  // axes, so its squared distance is 2 where the oval's edge has 1.
  EXPECT_EQ(mask[56 * kSize + 44], 255);
  EXPECT_EQ(mask[40 * kSize + 28], 0);  // the box's corner lies outside the oval
  EXPECT_EQ(mask[10 * kSize + 10], 0);
  // A second render of the frame detects nothing again: its result comes from the host's cache.
  const size_t stored = shot.cache.size();
  Render(2);
  EXPECT_EQ(shot.cache.size(), stored);
}

TEST_F(Detection, TrackingKeepsTheIdAndResumesFromTheNearestCachedState) {
  shot.trackingMode = 1;
  shot.startFrame = 0;
  nlohmann::json result = Render(3);
  ASSERT_EQ(result["objects"].size(), 1u);
  EXPECT_EQ(result["objects"][0]["id"], 1);
  // Frames 0 to 3 are four steps: progress starts at 0 and rises by a quarter after each.
  EXPECT_EQ(shot.progress, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1.0f}));
  shot.progress.clear();
  result = Render(5);
  EXPECT_EQ(result["objects"][0]["id"], 1);
  // Frames 4 and 5 only, from the state of frame 3.
  EXPECT_EQ(shot.progress, (std::vector<float>{0, 0.5f, 1.0f}));
  // Frame 5 has its left edge at 20 + 20 = 40, so the tracked box still equals the drawn square.
  EXPECT_EQ(result["objects"][0]["bbox"], (nlohmann::json{40, 40, 72, 72}));
  shot.progress.clear();
  Render(5);
  // The state of frame 5 is stored by now, so no frame is left to walk and progress isn't reported
  // even once.
  EXPECT_TRUE(shot.progress.empty());
}

TEST_F(Detection, TheColorizedOutputShadesWhatLiesOutsideTheOvals) {
  shot.mask = ML::makeOwnedImage({0, 0, kSize, kSize}, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
  shot.colorized = ML::makeOwnedImage({0, 0, kSize, kSize}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
  Render(2);
  const auto* colors = static_cast<const uint8_t*>(shot.colorized->getData());
  EXPECT_EQ(colors[(56 * kSize + 44) * 3], 230);  // inside the face's oval
  // The ground is drawn at 20, and half of it is 10; the face keeps its 230.
  EXPECT_EQ(colors[(10 * kSize + 10) * 3], 10);   // the ground, halved
  // The colorized output depends on the mask: asking for it with no mask target has to throw,
  // although the same frame was rendered before.
  shot.mask = nullptr;
  EXPECT_THROW(Render(2), ML::Exception);
}

TEST_F(Detection, SegmentationMasksCoverEachFacesGrownBox) {
  // Setting this buffer is what asks for segmentation, and it also changes the reported box to the
  // grown one.
  shot.segmentation = ML::Ptr<ML::Buffer>(new ML::BufferImp);
  const nlohmann::json result = Render(2);
  ASSERT_EQ(result["objects"].size(), 1u);
  const auto& face = result["objects"][0];
  // The box 32 wide grows by 1.75 about its centre: 12 pixels each side.
  EXPECT_EQ(face["bbox"], (nlohmann::json{16, 28, 72, 84}));
  EXPECT_EQ(result["mask_classes"], (nlohmann::json{"skin"}));
  EXPECT_EQ(result["mask_dtype"], "U8");
  // One class at one byte a pixel over the grown box, 72 - 16 = 56 wide and 84 - 28 = 56 high,
  // makes 3136 bytes.
  EXPECT_EQ(result["mask_buffer_size"], 56 * 56);
  ASSERT_EQ(face["masks"].size(), 1u);
  EXPECT_EQ(face["masks"][0]["buffer_offset"], 0);
  const auto* mask = static_cast<const uint8_t*>(shot.segmentation->getData());
  // Mask rows are 56 bytes long and count from the grown box's corner: (28, 28) here is (16 + 28,
  // 28 + 28) = (44, 56) in the picture, the middle of the square.
  EXPECT_GT(mask[28 * 56 + 28], 250);  // the face's middle
  EXPECT_LT(mask[2 * 56 + 2], 5);      // the ground in the box's corner
  // The model entry lists one segmentation configuration, at index 0, so index 1 has nothing to
  // select.
  shot.segmentationModel = 1;
  EXPECT_THROW(Render(2), ML::Exception);
}

// A detection under a pixel wide rounds inward to an empty box: nothing is segmented, yet the object still has one
// entry a class, at the running offset, and the buffer stays empty.
TEST_F(Detection, AnEmptyBoxGetsItsMaskEntriesWithoutPixels) {
  shot.segmentation = ML::Ptr<ML::Buffer>(new ML::BufferImp);
  shot.side = 1;
  // The detector's 128 columns span 96 pixels: the line at x = 24 (frame 1) lights one column, 0.75 pixels wide.
  shot.roiSide = 96;
  const nlohmann::json result = Render(1);
  ASSERT_EQ(result["objects"].size(), 1u);
  const auto& face = result["objects"][0];
  EXPECT_EQ(result["mask_buffer_size"], 0);
  ASSERT_EQ(face["masks"].size(), 1u);
  // The mask entry repeats the object's box, so a reader of the JSON finds the usual fields even
  // where there are no bytes to read.
  EXPECT_EQ(face["masks"][0]["bbox"], face["bbox"]);
  EXPECT_EQ(face["masks"][0]["buffer_offset"], 0);
}

// Backends other than the one the fixture names run the detector in half precision, and so the segmentation's
// tensors; its host copies stay single-precision and the masks come out the same.
TEST_F(Detection, HalfPrecisionSegmentationGivesTheSameMasks) {
  // The half-precision run looks for conversion models under F16 names, so each file with F32 in
  // its name gets a copy under the new one. Copies added during the walk do no harm if the
  // iterator meets them: their names hold no F32 and stay unchanged.
  for (const auto& entry : std::filesystem::directory_iterator(models / "imgcvt")) {
    std::string name = entry.path().filename().string();
    // Replaces each occurrence, as a name may hold the type more than once. The search resumes at
    // the replaced spot, which no longer matches, so the loop ends.
    for (size_t at = name.find("F32"); at != std::string::npos; at = name.find("F32", at)) name.replace(at, 3, "F16");
    // Names without F32 are skipped: copying a file onto itself would throw.
    if (name != entry.path().filename().string()) std::filesystem::copy_file(entry.path(), models / "imgcvt" / name);
  }
  // Both were built on the fixture's context, so they go before it is replaced and are made anew
  // on the new one.
  model.reset();
  common.reset();
  context = std::make_shared<ML::ModelContext>("ort_cpu", 0, std::vector<std::filesystem::path>{models}, cache,
                                               MLSdkFolder() + "/libNeuralBackend_coreml.so");
  common = std::make_shared<ML::ModelCommon>(context);
  model = std::make_unique<YOLO7::Context>(context, common);
  shot.segmentation = ML::Ptr<ML::Buffer>(new ML::BufferImp);
  const nlohmann::json result = Render(2);
  ASSERT_EQ(result["objects"].size(), 1u);
  EXPECT_EQ(result["objects"][0]["bbox"], (nlohmann::json{16, 28, 72, 84}));
  EXPECT_EQ(result["mask_buffer_size"], 56 * 56);
  const auto* mask = static_cast<const uint8_t*>(shot.segmentation->getData());
  EXPECT_GT(mask[28 * 56 + 28], 250);
  EXPECT_LT(mask[2 * 56 + 2], 5);
}

TEST_F(Detection, EmbeddingsFollowTheResultsInTheirBuffer) {
  // A set buffer turns embeddings on through the host's integer parameter, even with tracking off.
  shot.embeddings = ML::Ptr<ML::Buffer>(new ML::BufferImp);
  nlohmann::json result = Render(2);
  ASSERT_EQ(result["objects"].size(), 1u);
  const auto& embedding = result["objects"][0]["embedding"];
  EXPECT_EQ(embedding["model"], "reid0");
  EXPECT_EQ(embedding["value"]["offset"], 0);
  // The image starts after the vector: 512 floats of 4 bytes are 2048 bytes. With 112 * 112 * 3 =
  // 37632 bytes of pixels the buffer comes to 39680.
  EXPECT_EQ(embedding["image"]["offset"], 2048);
  EXPECT_EQ(embedding["image"]["shape"], (nlohmann::json{112, 112, 3}));
  EXPECT_EQ(shot.embeddings->size(), 2048u + 112 * 112 * 3);
  // The crop centres on the face, which is bright: so are its block means and the middle of its image.
  EXPECT_NEAR(embedding["crop"]["cx"].get<float>(), 44.0f, 4.0f);
  const auto* values = static_cast<const float*>(shot.embeddings->getData());
  // Entry 27 is row 3, column 3 when the means lie eight to a row, which is next to the crop's
  // middle.
  EXPECT_GT(values[3 * 8 + 3], 0.8f);
  // The cast to bytes comes before the addition, since the offset counts bytes and not floats.
  const auto* image = static_cast<const uint8_t*>(shot.embeddings->getData()) + 2048;
  EXPECT_GT(image[(56 * 112 + 56) * 3], 200);

  // Appearance tracking keeps the id and reports the embedding of the frame's own reading.
  shot.trackingMode = 2;
  shot.startFrame = 0;
  result = Render(3);
  ASSERT_EQ(result["objects"].size(), 1u);
  EXPECT_EQ(result["objects"][0]["id"], 1);
  EXPECT_EQ(result["objects"][0]["embedding"]["value"]["shape"], (nlohmann::json{512}));
}

// Appearance tracking needs a square crop for each reading it measures: frames without faces track, and the first
// face fails.
TEST_F(Detection, ANonSquareReIdSizeFailsAtTheFirstReading) {
  // Only the width of the crop differs from the fixture's entry, 96 against a height of 112.
  // Replacing info is enough, because each render reads it afresh.
  info = ModelInfo{kit_fixture::modelEntry(
      "y7", "",
      {{"object_type", "face"},
       {"execShapes", {{kSize, kSize}}},
       {"padding", 8},
       {"tracking_config",
        {{"kalman_name", "kalman_cv"}, {"reid_name", "reid"}, {"reid_execH", 112}, {"reid_execW", 96}}}})};
  shot.trackingMode = 2;
  // Frames 0 and 1 are blank, so the walk from the start frame passes without measuring a face.
  shot.side = 0;
  EXPECT_TRUE(Render(1)["objects"].empty());
  shot.side = kSide;
  try {
    Render(2);
    // Reached only if the render didn't throw. ADD_FAILURE marks the test as failed and lets it go
    // on.
    ADD_FAILURE() << "a face was read with a non-square crop";
  } catch (const ML::Exception& error) {
    // The text is searched for anywhere in the message, so the exception may put more around it.
    EXPECT_NE(std::string(error.what()).find("reid exec size must be square!"), std::string::npos) << error.what();
  }
}

// Embeddings are asked of every frame: one without faces is prepared as well, so a non-square crop size fails there.
TEST_F(Detection, EmbeddingsOfAFrameWithoutFacesNeedASquareCrop) {
  info = ModelInfo{kit_fixture::modelEntry(
      "y7", "",
      {{"object_type", "face"},
       {"execShapes", {{kSize, kSize}}},
       {"padding", 8},
       {"tracking_config",
        {{"kalman_name", "kalman_cv"}, {"reid_name", "reid"}, {"reid_execH", 112}, {"reid_execW", 96}}}})};
  // Tracking stays off here, so the failure can only come from preparing the embeddings.
  shot.embeddings = ML::Ptr<ML::Buffer>(new ML::BufferImp);
  shot.side = 0;
  try {
    Render(1);
    ADD_FAILURE() << "embeddings were made with a non-square crop";
  } catch (const ML::Exception& error) {
    EXPECT_NE(std::string(error.what()).find("reid exec size must be square!"), std::string::npos) << error.what();
  }
}

TEST_F(Detection, GaussianSmoothingAveragesAWindowOfFrames) {
  shot.smoothingMode = 1;
  shot.smoothingLevel = 1.0f;  // five frames
  const nlohmann::json result = Render(6);
  ASSERT_EQ(result["objects"].size(), 1u);
  // Steady motion: the weighted mean centre is the centre at the frame.
  EXPECT_NEAR(result["objects"][0]["oval"]["center"][0].get<float>(), 20 + 24 + 16, 1e-3f);
  // The window reaches two frames to each side, so later frames are read as well. All lie below
  // frame 15, where the square would stop and the motion would no longer be steady.
  EXPECT_EQ(shot.fetched, (std::set<int>{4, 5, 6, 7, 8}));
}

TEST_F(Detection, RequestChecks) {
  // Tracking and smoothing each work alone in the tests above; together they are refused.
  shot.trackingMode = 1;
  shot.smoothingMode = 1;
  EXPECT_THROW(Render(0), ML::Exception);
  shot.trackingMode = 0;
  shot.smoothingMode = 2;
  EXPECT_THROW(Render(0), ML::Exception);
  shot.smoothingMode = 1;
  // Mode 1 with level 1 is accepted above, so here the level alone is the cause.
  shot.smoothingLevel = 3;
  EXPECT_THROW(Render(0), ML::Exception);
  shot.smoothingMode = 0;
  // Three channels instead of one: the mask's format is checked even with tracking and smoothing
  // off.
  shot.mask = ML::makeOwnedImage({0, 0, kSize, kSize}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
  EXPECT_THROW(Render(0), ML::Exception);
}

// Corners run clockwise from the top left. A factor of 1.5 pushes each end of an edge out by half
// the edge's length: the top edge, 100 long, goes from 100..200 to 50..250, and the side, 20 long,
// from 50..70 to 40..80. A factor of 1 moves nothing.
TEST(DetectionPieces, PlatesGrowAlongTheirOwnEdges) {
  YOLO7::Detection plate;
  plate.x1 = 100, plate.y1 = 50, plate.x2 = 200, plate.y2 = 70;
  plate.keypoints = {{100, 50, 1}, {200, 50, 1}, {200, 70, 1}, {100, 70, 1}};
  const auto grown = YOLO7::LicensePlate::cornersOf(plate, 1.5f, 1.5f);
  EXPECT_FLOAT_EQ(grown[0].x, 50);
  EXPECT_FLOAT_EQ(grown[0].y, 40);
  EXPECT_FLOAT_EQ(grown[2].x, 250);
  EXPECT_FLOAT_EQ(grown[2].y, 80);
  const auto same = YOLO7::LicensePlate::cornersOf(plate, 1, 1);
  EXPECT_FLOAT_EQ(same[1].x, 200);
  // Three corners don't make a plate, and the call must throw rather than read a fourth.
  plate.keypoints.pop_back();
  EXPECT_THROW(YOLO7::LicensePlate::cornersOf(plate, 1, 1), ML::Exception);
}

TEST(DetectionPieces, SmoothedOvalsWeighTheChainsOvalsByTheKernel) {
  std::vector<YOLO7::Detection> chain(3);
  const float lefts[] = {0, 10, 30};
  for (size_t i = 0; i < 3; ++i) {
    // The boxes are all 20 wide, with heights of 40, 60 and 80, so the horizontal radius stays put
    // while centre and vertical radius change along the chain.
    chain[i].x1 = lefts[i], chain[i].y1 = 0, chain[i].x2 = lefts[i] + 20, chain[i].y2 = 40 + 20 * float(i);
    chain[i].keypoints.assign(5, {0, 0, 0});  // unsure eyes: no turn
  }
  std::vector<YOLO7::Face::FaceDetection> faces;
  for (const YOLO7::Detection& d : chain) faces.emplace_back(d, 1.0f, 1.0f);
  // Centres x 10, 20, 40 and y 20, 30, 40; radii x 10 (scale 1) and y 20, 30, 40, weighted 1/4, 1/2, 1/4.
  const auto oval = YOLO7::Face::get_smoothed_oval({0.25f, 0.5f, 0.25f}, faces);
  // 10 / 4 + 20 / 2 + 40 / 4 = 2.5 + 10 + 10.
  EXPECT_FLOAT_EQ(oval.centerX, 22.5f);
  EXPECT_FLOAT_EQ(oval.centerY, 30);
  EXPECT_FLOAT_EQ(oval.radiusX, 10);
  EXPECT_FLOAT_EQ(oval.radiusY, 30);
  EXPECT_FLOAT_EQ(oval.angle, 0);
  // The kernel needs one weight for each oval: two weights for three faces are refused.
  EXPECT_THROW(YOLO7::Face::get_smoothed_oval({0.5f, 0.5f}, faces), ML::Exception);
  // A face needs its five keypoints; with four the constructor throws.
  chain[0].keypoints.pop_back();
  EXPECT_THROW(YOLO7::Face::FaceDetection(chain[0], 1, 1), ML::Exception);
}

TEST(DetectionPieces, PlateResultsHoldEnlargedCornersAndTheDetectorsBoxRoundedInward) {
  YOLO7::Detection plate;
  // The box and the corners lie far apart on purpose, which shows that bbox comes from the box and
  // polygon from the keypoints.
  plate.x1 = 10.2f, plate.y1 = 30.5f, plate.x2 = 20.8f, plate.y2 = 40.5f;
  plate.keypoints = {{100, 50, 1}, {200, 50, 1}, {200, 70, 1}, {100, 70, 1}};
  const auto json = YOLO7::LicensePlate::convertLpDetectionsToJSON({YOLO7::LicensePlateDetection(plate, 1.5f, 1.5f)});
  ASSERT_EQ(json["objects"].size(), 1u);
  const auto& object = json["objects"][0];
  EXPECT_EQ(object["type"], "lp");
  EXPECT_EQ(object["id"], -1);
  // Inward means the low edges round up and the high ones down: 10.2 to 11, 30.5 to 31, 20.8 to
  // 20, 40.5 to 40.
  EXPECT_EQ(object["bbox"], nlohmann::json({11, 31, 20, 40}));
  // 100 by 20 about (150, 60) becomes 200 by 40, corners clockwise from the top left.
  EXPECT_EQ(object["polygon"].get<std::vector<float>>(), (std::vector<float>{50, 40, 250, 40, 250, 80, 50, 80}));
  // The same corners as in the polygon, each followed by a 0, so three numbers a point.
  EXPECT_EQ(object["x-spline"].get<std::vector<float>>(),
            (std::vector<float>{50, 40, 0, 250, 40, 0, 250, 80, 0, 50, 80, 0}));
  EXPECT_FALSE(object.contains("score"));
  // No plates still give an objects key with an empty array, so a reader needn't test for it.
  EXPECT_EQ(YOLO7::LicensePlate::convertLpDetectionsToJSON({}), nlohmann::json({{"objects", nlohmann::json::array()}}));
}

TEST(DetectionPieces, ChainsMatchByDistanceAndScale) {
  using ML::Tracking::Smoothing::match_detections;
  // Each entry is x, y and scale. Points 90 apart with scales 10 and 20 pair up; the next two, 150
  // apart with scales 80 and 120, don't.
  EXPECT_EQ(match_detections({{0, 0, 10}}, {{90, 0, 20}}).size(), 1u);
  EXPECT_TRUE(match_detections({{0, 0, 80}}, {{150, 0, 120}}).empty());
  // The nearer of two detections joins the chain; the other starts its own.
  const auto matches = match_detections({{50, 0, 10}, {5, 0, 10}}, {{0, 0, 10}});
  ASSERT_EQ(matches.size(), 1u);
  // The key is the index in the first list: detection 1 is 5 away from the chain, detection 0 is
  // 50 away.
  EXPECT_EQ(matches.begin()->first, 1);

  // A face seen one frame before and after the current one is interpolated there; one seen only later is left out.
  const std::vector<int> frames{0, 1, 2};
  const auto chains = ML::Tracking::Smoothing::buildSmoothedChains<YOLO7::Detection>(
      frames, 1,
      [](int f) {
        std::vector<YOLO7::Detection> found;
        // Frame 0 holds a box from x 0 to 10 and frame 2 one from 20 to 30, so halfway between
        // them x1 is 10. The last field is the frame the detection was found in.
        if (f != 1) found.push_back({10.0f * f, 0, 10.0f * f + 10, 10, 0.9f, 0, {}, f});
        if (f == 2) found.push_back({500, 500, 510, 510, 0.9f, 0, {}, f});
        return found;
      },
      YOLO7::Smoothing::get_position_and_scale, YOLO7::Detection::lerp);
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_FLOAT_EQ(chains[0][1].x1, 10);
  // An interpolated detection belongs to no frame that was read, and -1 marks it so.
  EXPECT_EQ(chains[0][1].frame, -1);
}

TEST(DetectionPieces, RasterisedOvalCoversItsArea) {
  // The oval lies wholly inside the 100 by 80 raster, so nothing is clipped, and its turn of 0.5
  // doesn't change its area.
  const auto runs = YOLO7::ovalListToRaster({{50, 40, 20, 10, 0.5f}}, 100, 80);
  double area = 0;
  for (const auto& run : runs) {
    EXPECT_GT(run.coverage, 0.0f);
    EXPECT_LE(run.coverage, 1.0f);
    // A run covers the pixels from begin up to but not including end, all with one coverage, so
    // the sum over runs is the area in pixels.
    area += run.coverage * (run.end - run.begin);
  }
  EXPECT_NEAR(area, M_PI * 20 * 10, 0.02 * M_PI * 200);
  // The first list gives the number of points of each polygon, the second their coordinates as
  // flat x, y pairs. The edges fall on whole pixels, so the area is 100 almost exactly, while the
  // curved oval is allowed 2 percent.
  const auto square = YOLO7::polygonListToRaster({4}, {10, 10, 20, 10, 20, 20, 10, 20}, 40, 40);
  double squareArea = 0;
  for (const auto& run : square) squareArea += run.coverage * (run.end - run.begin);
  EXPECT_NEAR(squareArea, 100, 1e-6);
}

}  // namespace

TEST(DetectionPieces, FaceRowsMapIntoTheImageAndKeepOnlyScoresAboveAQuarter) {
  using YOLO7::Detector;
  // Rows left at zero have a score of 0 and must not appear in the result.
  std::vector<float> rows(size_t(Detector::kOutputRows) * Detector::kRowLength, 0.0f);
  const auto setRow = [&](int r, float x, float y, float score) {
    float* row = rows.data() + size_t(r) * Detector::kRowLength;
    // Both corners of the box are the same point, so one expected x and y serve for either corner.
    // The score and class follow, then x, y and score for each keypoint.
    row[0] = row[2] = x, row[1] = row[3] = y, row[4] = score, row[5] = 7;
    for (int k = 0; k < Detector::kNumKeypoints; ++k) row[6 + 3 * k] = x, row[7 + 3 * k] = y, row[8 + 3 * k] = 0.5f;
  };
  // 0.25 is exact in binary, so this row shows that a score equal to the threshold is dropped.
  setRow(0, 640, 384, 0.25f);
  setRow(3, 640, 384, 0.2501f);
  // A comparison with NaN is false, so the row goes only if the test keeps scores above the
  // threshold, not if it discards those below.
  setRow(9, 1280, 0, std::nanf(""));
  setRow(255, 0, 768, 0.9f);

  struct Case {
    ML::Image::Rect rect;
    float x3, y3, x255, y255;
  } const cases[] = {
      {{100, 50, 740, 434}, 420, 242, 100, 434},  // both scales one half, then the origin added
      {{0, 0, 1280, 384}, 640, 192, 0, 384},      // x kept, y halved
  };
  for (const Case& c : cases) {
    const auto found = YOLO7::decodeDetectionRows(rows.data(), Detector::kRowLength, Detector::kNumKeypoints, 0.25f,
                                                  Detector::kExecWidth, Detector::kExecHeight, c.rect, 12);
    ASSERT_EQ(found.size(), 2u);
    // Results keep the order of the rows: row 3 comes first, then row 255.
    EXPECT_FLOAT_EQ(found[0].score, 0.2501f);
    EXPECT_FLOAT_EQ(found[0].x1, c.x3);
    EXPECT_FLOAT_EQ(found[0].y2, c.y3);
    EXPECT_FLOAT_EQ(found[0].classValue, 7);
    EXPECT_EQ(found[0].frame, 12);
    ASSERT_EQ(found[0].keypoints.size(), 5u);
    EXPECT_FLOAT_EQ(found[0].keypoints[4].x, c.x3);
    EXPECT_FLOAT_EQ(found[0].keypoints[4].y, c.y3);
    // Only the positions are scaled; a keypoint's score passes through as it is.
    EXPECT_FLOAT_EQ(found[0].keypoints[4].score, 0.5f);
    EXPECT_FLOAT_EQ(found[1].x2, c.x255);
    EXPECT_FLOAT_EQ(found[1].y1, c.y255);
  }
}

namespace {

// Makes the choice of shape by aspect settable, which SquareHost fixes at 0; other parameters
// still go to it.
class ShapeHost : public SquareHost {
 public:
  int32_t getIntParam(void* ctx, int32_t id, int32_t index) override {
    if (id == YOLO7::PARAM_EXEC_SHAPE_BY_ASPECT) return byAspect;
    return SquareHost::getIntParam(ctx, id, index);
  }
  int32_t byAspect = 0;
};

// Takes the length from size(), so the comparison covers the whole key and doesn't stop at a zero
// byte.
std::string KeyText(const ML::Ptr<ML::String>& key) {
  return std::string(static_cast<const char*>(key->get()), size_t(key->size()));
}

}  // namespace

TEST(DetectionRequest, PlatesRefuseTrackingAndSmoothing) {
  const std::unordered_map<std::string, std::shared_ptr<YOLO7::ObjectTypeBase>> types = {
      {"lp", std::make_shared<YOLO7::LicensePlate>()}};
  const ModelInfo info{kit_fixture::modelEntry("y7", "", {{"object_type", "lp"}, {"execShapes", {{64, 64}}}})};
  test_host::Request request;
  ShapeHost shot;
  // The state is built from the host, the request and the model entry alone; no context or model
  // file is needed. The entry's object_type has its match among the keys of types.
  YOLO7::RenderState state(shot, &request, info, ML::Plugin::Target(6), types, false);
  YOLO7::LicensePlate plate;
  YOLO7::Detection detection;
  // Four points pass the keypoint check, so the calls below get as far as the refusal itself.
  for (int i = 0; i < 4; ++i) detection.keypoints.push_back({float(i), float(i), 1});
  // Returns the message, or a text that matches none of the expected endings, so a call that
  // doesn't throw fails its check.
  const auto failure = [](auto call) {
    try {
      call();
    } catch (const ML::Exception& error) {
      return std::string(error.what());
    }
    return std::string("no failure");
  };
  const std::string tracking = "TODO ! tracking for license plates ! ";
  EXPECT_TRUE(failure([&] { plate.process(state, ML::Tracking::TrackedObjects{}); }).ends_with(tracking));
  EXPECT_TRUE(failure([&] { plate.getTrackerReading(state, detection); }).ends_with(tracking));
  EXPECT_TRUE(failure([&] {
                plate.process(state, std::vector<std::vector<YOLO7::Detection>>{});
              }).ends_with("TODO ! smoothing for license plates ! "));
  // The keypoint count is checked before tracking is refused.
  detection.keypoints.pop_back();
  EXPECT_TRUE(failure([&] {
                plate.getTrackerReading(state, detection);
              }).ends_with("must have 4 keypoints to intereperet detection as license plate"));
}

TEST(DetectionRequest, ExecutionShapeKeysAndTrackingWalk) {
  const std::unordered_map<std::string, std::shared_ptr<YOLO7::ObjectTypeBase>> types = {
      {"face", std::make_shared<YOLO7::Face>()}};
  const auto entry = [](nlohmann::json shapes) {
    return ModelInfo{kit_fixture::modelEntry(
        "y7", "",
        {{"object_type", "face"},
         {"execShapes", shapes},
         {"tracking_config",
          {{"kalman_name", "kalman_cv"}, {"reid_name", "reid"}, {"reid_execH", 112}, {"reid_execW", 112}}}})};
  };
  test_host::Request request;
  struct Case {
    nlohmann::json shapes;
    int byAspect;
    std::pair<int, int> chosen;
  };
  // The square ROI of 128 by 128 has the ratio 1; ties go to the first shape.
  const Case cases[] = {
      {{{64, 128}, {128, 128}, {128, 64}}, 1, {128, 128}},
      {{{64, 128}, {128, 128}, {128, 64}}, 0, {64, 128}},
      {{{64, 64}, {128, 128}}, 1, {64, 64}},
  };
  for (const Case& c : cases) {
    ShapeHost shot;
    shot.byAspect = c.byAspect;
    shot.current = 12;
    const ModelInfo info = entry(c.shapes);
    const YOLO7::RenderState state(shot, &request, info, ML::Plugin::Target(6), types, false);
    EXPECT_EQ(state.execShape, c.chosen) << c.shapes.dump();
  }
  ShapeHost shot;
  shot.current = 14;
  shot.trackingMode = 1;
  shot.startFrame = 10;
  const ModelInfo info = entry({{64, 128}});
  const YOLO7::RenderState state(shot, &request, info, ML::Plugin::Target(6), types, false);
  // Width comes before height in the key.
  EXPECT_EQ(KeyText(state.getNmsCacheKey(12)), "nms_out_12_y7-1_(0,0->128,128)_exec128x64");
  // The tracker's state is keyed by frame and model alone, and a negative frame keeps its sign.
  EXPECT_EQ(KeyText(state.getObjStateCacheKey(-3)), "objs_state_-3_y7-1");
  // Nothing is cached yet, so the walk goes from the current frame 14 back to the start frame 10,
  // and each of these frames needs detecting too.
  EXPECT_EQ(state.framesToTrack, (std::vector<int>{14, 13, 12, 11, 10}));
  EXPECT_EQ(state.framesToDetect, (std::vector<int>{14, 13, 12, 11, 10}));
  EXPECT_EQ(state.trackerConfig.hits_to_confirm, 0);
}
