// The interactive-segmentation model's mask lists: every part of the object in a box, and the objects a text names.
#include "neural/kit/models/sam.h"
#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/half.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"

#include <cstring>
#include <map>
#include <optional>

namespace {

/// A frame of background grey 26 with rectangles of other greys; buffers and parameters answered from tables.
class SegmentHost : public test_host::Host {
 public:
  int32_t getIntParam(void* ctx, int32_t id, int32_t index) override {
    const auto found = ints.find(id);
    return found != ints.end() ? found->second : test_host::Host::getIntParam(ctx, id, index);
  }
  float getFloatParam(void*, int32_t id, int32_t) override {
    const auto found = floats.find(id);
    return found != floats.end() ? found->second : -1;
  }
  ML::Result<ML::Image::Rect> getROI(void* ctx, int32_t frame) override {
    return roi ? ML::Result<ML::Image::Rect>::Success(*roi) : test_host::Host::getROI(ctx, frame);
  }
  ML::Result<ML::Ptr<ML::Buffer>> getInputBuffer(void*, int32_t, ML::Plugin::BufferLayer layer) override {
    fetched.push_back(layer);
    if (refuseBuffer == layer) return ML::Result<ML::Ptr<ML::Buffer>>::Failure(ML::HOST_ERROR, "no such buffer");
    const auto found = inputs.find(layer);
    return ML::Result<ML::Ptr<ML::Buffer>>::Success(found != inputs.end() ? found->second : nullptr);
  }
  ML::Result<ML::Ptr<ML::Buffer>> getOutputBuffer(void*, int32_t, ML::Plugin::BufferLayer layer) override {
    const auto found = outputs.find(layer);
    return ML::Result<ML::Ptr<ML::Buffer>>::Success(found != outputs.end() ? found->second : nullptr);
  }
  /// Throws an exception of `refuseStage`'s type when the plug-in announces its preparing stage.
  void setPluginStage(void* ctx, ML::Plugin::PluginStage stage) override {
    test_host::Host::setPluginStage(ctx, stage);
    if (stage == ML::Plugin::PREPARING && refuseStage)
      throw ML::Exception(ML::Exception::PLUGIN, *refuseStage, *refuseStage == ML::Exception::CANCEL ? "" : "refused");
  }
  ML::Result<ML::Ptr<ML::Buffer>> getCachedOrCompute(void* ctx, void* userData, ML::Ptr<ML::String> key, uint64_t size,
                                                     ML::Plugin::ComputeFunction compute) override {
    if (!cache.count(ML::Text(key))) ++computed[ML::Text(key).substr(0, ML::Text(key).find(':'))];
    return test_host::Host::getCachedOrCompute(ctx, userData, std::move(key), size, compute);
  }

  static ML::Ptr<ML::Buffer> bytes(const void* data, size_t size) {
    ML::Ptr<ML::Buffer> buffer(new ML::BufferImp);
    buffer->resize(size);
    if (size) std::memcpy(buffer->getData(), data, size);
    return buffer;
  }
  void setBox(float x0, float y0, float x1, float y1) {
    const float box[4] = {x0, y0, x1, y1};
    inputs[SAM::BUFFER_BOUNDING_BOX] = bytes(box, sizeof box);
  }
  nlohmann::json result() const {
    const auto& json = outputs.at(SAM::BUFFER_JSON_OUTPUT);
    return nlohmann::json::parse(std::string(static_cast<const char*>(json->getData())));
  }
  const uint8_t* masks() const { return static_cast<const uint8_t*>(outputs.at(SAM::BUFFER_MASKS_OUTPUT)->getData()); }

  std::map<int32_t, int32_t> ints;
  std::map<int32_t, float> floats;
  std::map<int32_t, ML::Ptr<ML::Buffer>> inputs, outputs;
  std::vector<int32_t> fetched;         // the input buffers asked for, in order
  std::optional<int32_t> refuseBuffer;  // an input buffer whose fetch fails with a host error
  std::map<std::string, int> computed;
  std::optional<ML::Image::Rect> roi;  ///< the region asked for; the input's own rectangle when unset
  std::optional<ML::Exception::Type> refuseStage;
};

class SamMaskLists : public kit_fixture::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    logging.emplace(&host.logger);
    test_models::writeImageHelpers(models);
    test_models::writeSam1(models, "sam-1");
    test_models::writeTextDetector(models, "gd");
    kit_fixture::writeText(models / "vocab.txt",
                           "[PAD]\n[UNK]\n[CLS]\n[SEP]\n.\n?\nred\ncar\n##s\nperson\n,\nhello\nworld\n");
    context = openContext();
    common = std::make_shared<ML::ModelCommon>(context);
    model = std::make_unique<SAM::Context>(context, common);
    request.mode = 4;
    for (int layer : {SAM::BUFFER_JSON_OUTPUT, SAM::BUFFER_MASKS_OUTPUT})
      host.outputs[layer] = ML::Ptr<ML::Buffer>(new ML::BufferImp);
  }
  void TearDown() override {
    request.input = request.output = nullptr;
    model.reset();
    common.reset();
    context.reset();
    logging.reset();
    KitTest::TearDown();
  }

  /// A frame of `width` × `height` pixels with grey rectangles (x0, y0, x1, y1, grey) on grey 26.
  void setFrame(int width, int height, const std::vector<std::array<int, 5>>& rectangles) {
    pixels.assign(size_t(width) * height * 3, 26);
    for (const auto& [x0, y0, x1, y1, grey] : rectangles)
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          for (int c = 0; c < 3; ++c) pixels[(size_t(y) * width + x) * 3 + c] = uint8_t(grey);
    request.input = ML::Ptr<ML::Image>(
        new ML::ImageImp({0, 0, width, height}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8, pixels.data(), 0, 0));
  }
  ModelInfo Info(const std::string& arch, nlohmann::json openVocabulary = nullptr, int tile = 32,
                 const std::string& id = "sam-1") const {
    nlohmann::json entry = kit_fixture::modelEntry("sam", "",
                                                   {{"archId", arch},
                                                    {"outputTileExecH", tile},
                                                    {"outputTileExecW", tile},
                                                    {"batchSz", 16},
                                                    {"singleMaxPoints", 4},
                                                    {"open_vocab_info", openVocabulary},
                                                    {"availableTileSizes", {{{"execH", 64}, {"execW", 64}}}}});
    entry["modelId"] = id;
    return ModelInfo(entry);
  }
  static nlohmann::json Detector() {
    return {{"params",
             {{"model_filename", "gd"}, {"n_outputs", 4}, {"text_threshold", 0.5}, {"execH", 100}, {"execW", 150}}}};
  }
  void Render(const ModelInfo& info) {
    model->render(host, &request, false, info, ML::Plugin::INTERACTIVE_SEGMENTATION);
  }
  std::string Failure(const ModelInfo& info) {
    try {
      Render(info);
    } catch (const ML::Exception& error) {
      return error.what();
    }
    return "";
  }

  std::shared_ptr<ML::ModelContext> context;
  std::shared_ptr<ML::ModelCommon> common;
  std::unique_ptr<SAM::Context> model;
  std::vector<uint8_t> pixels;
  SegmentHost host;
  std::optional<kit_fixture::KitLogging> logging;
  test_host::Request request;
};

// The object in the box (32, 24)–(96, 72) has two parts, a bright one and a wider mid-grey one, and a speck of the
// bright grey inside the mid-grey part. The box's letterbox is the box itself, so a mask-grid cell is 4 pixels.
TEST_F(SamMaskLists, EverythingInABoxGivesTheObjectAndItsPartsLargestFirst) {
  setFrame(128, 96, {{40, 32, 64, 64, 204}, {64, 32, 92, 64, 128}, {76, 44, 80, 48, 204}});
  host.setBox(32, 24, 96, 72);
  host.ints = {{SAM::PARAM_EVERYTHING_IN_BBOX, 1}, {SAM::PARAM_POINTS_PER_SIDE, 8}};
  const ModelInfo info = Info("vit_l");
  Render(info);
  const nlohmann::json list = host.result();
  ASSERT_EQ(list["masks"].size(), 3u) << list.dump();
  EXPECT_EQ(list["mask_dtype"], "U8");

  const auto& region = list["masks"][0];
  EXPECT_EQ(region["source"], "shadeform");
  EXPECT_EQ(region["buffer_offset"], 0);
  EXPECT_FLOAT_EQ(region["predicted_iou"].get<float>(), 0.9f);
  EXPECT_FLOAT_EQ(region["stability_score"].get<float>(), 0.96f);
  // Image boxes are the cells' pixels widened by one and kept inside the box.
  const auto& wide = list["masks"][1];
  const auto& bright = list["masks"][2];
  EXPECT_EQ(wide["bbox"], nlohmann::json({63, 31, 93, 65}));
  // The speck is an island of the bright part's mask and is dropped: the bright box stops at the part.
  EXPECT_EQ(bright["bbox"], nlohmann::json({39, 31, 65, 65}));
  // The region comes from the coarser decode of the surroundings and may reach a cell further.
  for (int k : {0, 1}) EXPECT_NEAR(region["bbox"][k].get<int>(), bright["bbox"][k].get<int>(), 4) << k;
  EXPECT_NEAR(region["bbox"][2].get<int>(), wide["bbox"][2].get<int>(), 4);
  EXPECT_NEAR(region["bbox"][3].get<int>(), wide["bbox"][3].get<int>(), 4);
  for (const auto* part : {&wide, &bright}) {
    EXPECT_FLOAT_EQ((*part)["inside_frac"].get<float>(), 1.0f);
    const auto point = (*part)["point_coords"];
    const auto box = (*part)["bbox"];
    EXPECT_GE(point[0].get<float>(), box[0].get<float>());
    EXPECT_LE(point[0].get<float>(), box[2].get<float>());
  }
  // Each part lies inside the region, so its IoU with it is its share of the region's cells: the parts cover 7 × 8
  // cells less the speck's and 6 × 8.
  const float regionCells = 55.0f / wide["shadeform_iou"].get<float>();
  EXPECT_NEAR(bright["shadeform_iou"].get<float>(), 48.0f / regionCells, 1e-5);
  EXPECT_GE(regionCells, 104.0f);
  EXPECT_LE(regionCells, 128.0f);

  // Box masks lie back to back, each over its box: inside a part 255, in the background of its box 0.
  uint64_t offset = 0;
  for (const auto& entry : list["masks"]) {
    EXPECT_EQ(entry["buffer_offset"].get<uint64_t>(), offset);
    const auto b = entry["bbox"];
    offset += uint64_t(b[2].get<int>() - b[0].get<int>()) * uint64_t(b[3].get<int>() - b[1].get<int>());
  }
  EXPECT_EQ(list["mask_buffer_size"].get<uint64_t>(), offset);
  ASSERT_EQ(host.outputs[SAM::BUFFER_MASKS_OUTPUT]->size(), offset);
  const auto at = [&](const nlohmann::json& entry, int x, int y) {
    const auto b = entry["bbox"];
    const int x0 = b[0], y0 = b[1], x1 = b[2];
    return host.masks()[entry["buffer_offset"].get<size_t>() + size_t(y - y0) * size_t(x1 - x0) + size_t(x - x0)];
  };
  EXPECT_EQ(at(bright, 50, 45), 255);
  EXPECT_EQ(at(bright, 44, 36), 255);
  EXPECT_EQ(at(wide, 80, 40), 255);
  EXPECT_LT(at(wide, 78, 46), 128);  // the speck is a hole of the wide part
  EXPECT_EQ(at(region, 60, 40), 255);

  // The same box again: both encodings come from the cache.
  Render(info);
  EXPECT_EQ(host.computed["enc_everything_ctx"], 1);
  EXPECT_EQ(host.computed["enc_everything_lb"], 1);
  EXPECT_EQ(host.result(), list);

  // A second model of the context anti-aliases in smaller tiles, to the same masks.
  const std::vector<uint8_t> first(host.masks(), host.masks() + offset);
  test_models::writeSam1(models, "sam-2");
  Render(Info("vit_l", nullptr, 16, "sam-2"));
  EXPECT_EQ(host.result(), list);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), host.masks()));
}

TEST_F(SamMaskLists, EverythingInABoxChecksItsRequest) {
  setFrame(128, 96, {{40, 32, 64, 64, 204}});
  host.ints = {{SAM::PARAM_EVERYTHING_IN_BBOX, 1}};
  EXPECT_NE(Failure(Info("vit_l")).find("'everything in bbox' mode requires a bounding box"), std::string::npos);
  host.setBox(200, 10, 300, 50);
  EXPECT_NE(Failure(Info("vit_l")).find("bounding box is empty after clamping to the output rect"), std::string::npos);
  // The box is rounded half away from zero and clamped: (10.5, 20.4, 99.5, 50.6) in 80 × 40 gives (11, 20, 80, 40).
  host.setBox(10.5f, 20.4f, 99.5f, 50.6f);
  host.floats = {{SAM::PARAM_PRED_IOU_THRESHOLD, 1.0f}, {SAM::PARAM_STABILITY_THRESHOLD, 1.0001f}};
  setFrame(80, 40, {});
  const SAM::RenderState state(host, &request, Info("vit_l"), ML::Plugin::INTERACTIVE_SEGMENTATION, false);
  EXPECT_EQ(ML::Util::getRectString(state.bboxRect), "(11,20->80,40)");
  EXPECT_EQ(state.pointsPerSide, 32);
  EXPECT_FLOAT_EQ(state.predIouThreshold, 1.0f);
  EXPECT_FLOAT_EQ(state.stabilityThreshold, 0.95f);
  EXPECT_FLOAT_EQ(state.nmsIouThreshold, 0.7f);
  setFrame(128, 96, {{40, 32, 64, 64, 204}});
  // Only the first family's batched decoder gives the scores the pass needs; nothing is written for the second.
  host.setBox(32, 24, 96, 72);
  EXPECT_NE(Failure(Info("hiera_large")).find("'everything in bbox' mode requires a SAM1 model"), std::string::npos);
  EXPECT_EQ(host.outputs[SAM::BUFFER_JSON_OUTPUT]->size(), 0u);
  host.outputs.erase(SAM::BUFFER_MASKS_OUTPUT);
  EXPECT_NE(Failure(Info("vit_l")).find("masks output buffer is required"), std::string::npos);
}

// The request is checked before anything runs; the first failing check names what is wrong.
TEST_F(SamMaskLists, ARequestIsCheckedInOrder) {
  const auto failure = [&](const ModelInfo& info, bool prepareOnly = false) -> std::string {
    try {
      SAM::RenderState(host, &request, info, ML::Plugin::INTERACTIVE_SEGMENTATION, prepareOnly);
    } catch (const ML::Exception& error) {
      return error.what();
    }
    return "";
  };
  const auto says = [](const std::string& message, const std::string& text) {
    return message.find(text) != std::string::npos;
  };
  setFrame(64, 48, {});
  std::vector<uint8_t> maskPixels(64 * 48, 0), rgbPixels(64 * 48 * 3, 0);
  const ML::Ptr<ML::Image> mask(
      new ML::ImageImp({0, 0, 64, 48}, ML::Image::R, ML::Image::HWC, ML::DataType::U8, maskPixels.data(), 0, 0));
  const ML::Ptr<ML::Image> rgb(
      new ML::ImageImp({0, 0, 64, 48}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8, rgbPixels.data(), 0, 0));
  const float point[2] = {10, 12}, twelve[3] = {1, 2, 3}, twoBoxes[8] = {};
  const ML::Ptr<ML::Buffer> onePoint = SegmentHost::bytes(point, sizeof point);

  EXPECT_TRUE(says(failure(Info("VIT_L")), "Unexpected SAM arch id: VIT_L"));
  EXPECT_TRUE(says(failure(Info("vit_l ")), "Unexpected SAM arch id: vit_l "));
  request.output = nullptr;
  EXPECT_TRUE(says(failure(Info("vit_l")), "SAM output mask is required!"));
  request.output = rgb;
  EXPECT_TRUE(says(failure(Info("vit_l")), "SAM output image should be single channel mask!"));
  request.output = mask;
  EXPECT_TRUE(says(failure(Info("vit_l")), "No positive points or bbox provided!"));
  host.inputs[SAM::BUFFER_NEGATIVE_POINTS] = onePoint;
  EXPECT_TRUE(says(failure(Info("vit_l")), "No positive points or bbox provided!")) << "negative points alone";
  host.inputs[SAM::BUFFER_POSITIVE_POINTS] = SegmentHost::bytes(twelve, sizeof twelve);
  EXPECT_TRUE(says(failure(Info("vit_l")), "points buffer size mismatch! should be divisible by 8"));
  // Both point buffers are fetched before either is read: the negative points' fetch fails first.
  host.refuseBuffer = SAM::BUFFER_NEGATIVE_POINTS;
  host.fetched.clear();
  EXPECT_TRUE(says(failure(Info("vit_l")), "no such buffer")) << "not the malformed positive points";
  ASSERT_GE(host.fetched.size(), 2u);
  EXPECT_EQ(std::vector<int>(host.fetched.end() - 2, host.fetched.end()),
            (std::vector<int>{SAM::BUFFER_POSITIVE_POINTS, SAM::BUFFER_NEGATIVE_POINTS}));
  host.refuseBuffer.reset();
  host.inputs[SAM::BUFFER_POSITIVE_POINTS] = onePoint;
  EXPECT_EQ(failure(Info("hiera_large")), "");
  host.inputs[SAM::BUFFER_BOUNDING_BOX] = SegmentHost::bytes(twoBoxes, sizeof twoBoxes);
  EXPECT_TRUE(says(failure(Info("vit_l")), "bounding box buffer size should be 16 bytes. (4 floats). got: 32"));
  host.inputs.erase(SAM::BUFFER_BOUNDING_BOX);

  // An input that does not cover the region passes only the preparing call.
  host.roi = ML::Image::Rect{0, 0, 80, 48};
  EXPECT_TRUE(says(failure(Info("vit_l")), "Output must fully cover output rect"));
  EXPECT_EQ(failure(Info("vit_l"), true), "");
  host.roi.reset();

  // A text-prompt model takes the text whenever the host gives the buffer, even an empty one, and then needs the
  // JSON output; an out-of-range probability threshold falls back to 0.4.
  const nlohmann::json detector = Detector();
  host.inputs[SAM::BUFFER_TEXT_PROMPT] = SegmentHost::bytes(nullptr, 0);
  host.outputs.erase(SAM::BUFFER_JSON_OUTPUT);
  EXPECT_TRUE(
      says(failure(Info("vit_l", detector)), "for text-prompt mask generation, JSON output buffer is required"));
  EXPECT_EQ(failure(Info("vit_l")), "") << "a model without a detector ignores the text";
  host.outputs[SAM::BUFFER_JSON_OUTPUT] = ML::Ptr<ML::Buffer>(new ML::BufferImp);
  host.floats[SAM::PARAM_TEXT_PROB_THRESHOLD] = 1.5f;
  const SAM::RenderState text(host, &request, Info("vit_l", detector), ML::Plugin::INTERACTIVE_SEGMENTATION, false);
  EXPECT_TRUE(text.textPrompt.empty());
  EXPECT_FLOAT_EQ(text.textProbThreshold, 0.4f);
  host.floats[SAM::PARAM_TEXT_PROB_THRESHOLD] = 1.0f;
  EXPECT_FLOAT_EQ(SAM::RenderState(host, &request, Info("vit_l", detector), ML::Plugin::INTERACTIVE_SEGMENTATION, false)
                      .textProbThreshold,
                  1.0f);
}

// Prompts in pixels of the output rectangle (100, 50)–(612, 306) are stretched over the 64 × 64 canvas: boxes first
// (labels 2 and 3), then positive (1) and negative (0) points, then empty entries.
// Each side of the working shape is checked on its own, the height first, so that the two failures tell apart by
// their place.
TEST_F(SamMaskLists, AWorkingShapeOffTheSixteensFailsForEachSideApart) {
  const std::string text = "Exec shape must be divisible by 16!";
  std::vector<std::string> prefixes;
  for (const std::pair<int, int>& shape : {std::pair{1000, 1024}, std::pair{1024, 1000}}) {
    try {
      SAM::TempState state(context, shape, {32, 32}, ML::DataType::F32, "vit_l", 4, 1, 1);
      ADD_FAILURE() << shape.first << " x " << shape.second;
    } catch (const ML::Exception& error) {
      const std::string what = error.what();
      const size_t at = what.find(text);
      ASSERT_NE(at, std::string::npos) << what;
      EXPECT_EQ(at + text.size(), what.size()) << what;
      prefixes.push_back(what.substr(0, at));
    }
  }
  ASSERT_EQ(prefixes.size(), 2u);
  EXPECT_NE(prefixes[0].find("sam.cpp"), std::string::npos) << prefixes[0];
  EXPECT_NE(prefixes[0], prefixes[1]);
}

// The decoders' fixed inputs start as no prior mask and every batched point a valid foreground one: 1.0f is the bytes
// 00 00 80 3F and the half 1 is 0x3C00. A tensor of another element type is left unwritten.
TEST_F(SamMaskLists, TheDecoderInputsStartAsNoMaskAndValidForegroundPoints) {
  const auto bytes = [](const std::shared_ptr<ML::BackendTensor>& tensor) {
    std::vector<uint8_t> out(tensor->byteSize());
    tensor->get(out.data());
    return out;
  };
  const auto repeated = [](std::vector<uint8_t> element, size_t count) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) out.insert(out.end(), element.begin(), element.end());
    return out;
  };
  const int B = 3;
  const size_t quarter = 16 * 16;
  const struct {
    ML::DataType type;
    std::vector<uint8_t> zero, one;
  } cases[] = {{ML::DataType::F32, {0, 0, 0, 0}, {0x00, 0x00, 0x80, 0x3F}}, {ML::DataType::F16, {0, 0}, {0x00, 0x3C}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.type));
    const SAM::TempState state(context, {64, 64}, {32, 32}, c.type, "vit_l", 4, B, 2);
    EXPECT_EQ(bytes(state.t_batch_labels), repeated(c.one, B));
    EXPECT_EQ(bytes(state.t_batch_valid), repeated(c.one, B));
    EXPECT_EQ(bytes(state.t_batch_has_mask), repeated(c.zero, B));
    EXPECT_EQ(bytes(state.t_has_mask), repeated(c.zero, 1));
    EXPECT_EQ(bytes(state.t_batch_mask_in), repeated(c.zero, B * quarter));
    EXPECT_EQ(bytes(state.t_mask_in), repeated(c.zero, quarter));
  }
  // Written as floats, 37 one-byte labels would begin 00 00 80 3F 00 00 80 3F.
  const SAM::TempState bytesState(context, {64, 64}, {32, 32}, ML::DataType::U8, "vit_l", 4, 37, 1);
  const std::vector<uint8_t> labels = bytes(bytesState.t_batch_labels), valid = bytes(bytesState.t_batch_valid);
  ASSERT_EQ(labels.size(), 37u);
  EXPECT_NE(std::vector<uint8_t>(labels.begin(), labels.begin() + 8), repeated({0x00, 0x00, 0x80, 0x3F}, 2));
  EXPECT_NE(std::vector<uint8_t>(valid.begin(), valid.begin() + 8), repeated({0x00, 0x00, 0x80, 0x3F}, 2));
}

// A prompt request has the single decoder in place before it writes the points: a decoder that cannot be loaded is
// the failure even when the points would not fit.
TEST_F(SamMaskLists, APromptLoadsItsDecoderBeforeTheCapacityCheck) {
  setFrame(64, 48, {});
  std::vector<uint8_t> maskPixels(64 * 48, 0);
  request.output = ML::Ptr<ML::Image>(
      new ML::ImageImp({0, 0, 64, 48}, ML::Image::R, ML::Image::HWC, ML::DataType::U8, maskPixels.data(), 0, 0));
  const float five[10] = {10, 10, 20, 10, 30, 10, 40, 10, 50, 10};
  host.inputs[SAM::BUFFER_POSITIVE_POINTS] = SegmentHost::bytes(five, sizeof five);
  const std::string capacity = "max number of total query points";
  ASSERT_TRUE(std::filesystem::remove(models / "sam-1_dec_single.pt"));
  const std::string missing = Failure(Info("vit_l"));
  EXPECT_FALSE(missing.empty());
  EXPECT_EQ(missing.find(capacity), std::string::npos) << missing;
  test_models::writeSam1(models, "sam-1");
  EXPECT_NE(Failure(Info("vit_l")).find(capacity), std::string::npos);
}

TEST_F(SamMaskLists, PromptPointsAreStretchedOverTheCanvasInOrder) {
  std::vector<uint8_t> frame(512 * 256 * 3, 26), maskPixels(512 * 256, 0);
  request.input = ML::Ptr<ML::Image>(
      new ML::ImageImp({100, 50, 612, 306}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8, frame.data(), 0, 0));
  request.output = ML::Ptr<ML::Image>(
      new ML::ImageImp({100, 50, 612, 306}, ML::Image::R, ML::Image::HWC, ML::DataType::U8, maskPixels.data(), 0, 0));
  const float box[4] = {100, 50, 612, 306}, positives[4] = {356, 178, 612, 50}, negative[2] = {228, 114};
  host.inputs[SAM::BUFFER_BOUNDING_BOX] = SegmentHost::bytes(box, sizeof box);
  host.inputs[SAM::BUFFER_POSITIVE_POINTS] = SegmentHost::bytes(positives, sizeof positives);
  host.inputs[SAM::BUFFER_NEGATIVE_POINTS] = SegmentHost::bytes(negative, sizeof negative);
  const SAM::RenderState prompt(host, &request, Info("vit_l"), ML::Plugin::INTERACTIVE_SEGMENTATION, false);
  for (const int S : {4, 5, 6}) {
    SCOPED_TRACE(S);
    SAM::TempState state(context, {64, 64}, {32, 32}, ML::DataType::F32, "vit_l", S, 1, 1);
    if (S == 4) {
      try {
        model->loadQueryPointsToTensors(prompt, state);
        ADD_FAILURE() << "five entries do not fit in four";
      } catch (const ML::Exception& error) {
        EXPECT_NE(std::string(error.what())
                      .find("max number of total query points (positive+negative+bbox "
                            "corners) is 4 . (this could be modified"),
                  std::string::npos);
      }
      continue;
    }
    model->loadQueryPointsToTensors(prompt, state);
    std::vector<float> coords(2 * size_t(S)), labels(static_cast<size_t>(S)), valid(static_cast<size_t>(S));
    state.t_coords->get(coords.data());
    state.t_labels->get(labels.data());
    state.t_valid->get(valid.data());
    std::vector<float> wantCoords{0, 0, 64, 64, 32, 32, 64, 0, 16, 16}, wantLabels{2, 3, 1, 1, 0}, wantValid(5, 1);
    wantCoords.resize(2 * size_t(S), 0);
    wantLabels.resize(size_t(S), 0);
    wantValid.resize(size_t(S), 0);
    EXPECT_EQ(coords, wantCoords);
    EXPECT_EQ(labels, wantLabels);
    EXPECT_EQ(valid, wantValid);
  }
}

// The half forms hold a prompt coordinate as a half before it is stretched and the stretched value as a half again:
// x = 2049 becomes 2048 first, so over 2050 pixels it lands on 63.9375 of the 64, where the float form gives
// 64 × 2049 / 2050. The box prompt's corners are only rounded to halves.
TEST_F(SamMaskLists, HalfPromptsAreHalvesBeforeAndAfterTheStretch) {
  std::vector<uint8_t> frame(2050 * 2050 * 3, 26), maskPixels(2050 * 2050, 0);
  request.input = ML::Ptr<ML::Image>(
      new ML::ImageImp({0, 0, 2050, 2050}, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8, frame.data(), 0, 0));
  request.output = ML::Ptr<ML::Image>(
      new ML::ImageImp({0, 0, 2050, 2050}, ML::Image::R, ML::Image::HWC, ML::DataType::U8, maskPixels.data(), 0, 0));
  const float positive[2] = {2049, 1025};
  host.inputs[SAM::BUFFER_POSITIVE_POINTS] = SegmentHost::bytes(positive, sizeof positive);
  const SAM::RenderState prompt(host, &request, Info("vit_l"), ML::Plugin::INTERACTIVE_SEGMENTATION, false);

  SAM::TempState halves(context, {64, 64}, {32, 32}, ML::DataType::F16, "vit_l", 2, 1, 1);
  model->loadQueryPointsToTensors_<half>(prompt, halves);
  uint16_t coords[4], labels[2], valid[2];
  halves.t_coords->get(coords);
  halves.t_labels->get(labels);
  halves.t_valid->get(valid);
  EXPECT_EQ(ML::halfToFloat(coords[0]), 63.9375f);
  EXPECT_EQ(ML::halfToFloat(coords[1]), 32.0f);
  EXPECT_EQ(std::vector<uint16_t>(coords + 2, coords + 4), std::vector<uint16_t>(2, 0));
  EXPECT_EQ(ML::halfToFloat(labels[0]), 1.0f);
  EXPECT_EQ(std::vector<float>({ML::halfToFloat(valid[0]), ML::halfToFloat(valid[1])}), (std::vector<float>{1, 0}));

  SAM::TempState floats(context, {64, 64}, {32, 32}, ML::DataType::F32, "vit_l", 2, 1, 1);
  model->loadQueryPointsToTensors_<float>(prompt, floats);
  float x[4];
  floats.t_coords->get(x);
  EXPECT_EQ(x[0], 64 * (2049.0f / 2050));

  model->loadBoxPromptToTensors_<half>(halves, 10.3f, 20, 2049, 30);
  halves.t_coords->get(coords);
  halves.t_labels->get(labels);
  EXPECT_EQ(
      std::vector<uint16_t>(coords, coords + 4),
      (std::vector<uint16_t>{ML::floatToHalf(10.3f), ML::floatToHalf(20), ML::floatToHalf(2048), ML::floatToHalf(30)}));
  EXPECT_EQ(std::vector<float>({ML::halfToFloat(labels[0]), ML::halfToFloat(labels[1])}), (std::vector<float>{2, 3}));
}

TEST_F(SamMaskLists, ATextPromptFindsBoxesAndSegmentsThem) {
  // The detector's own input size is the frame's, so its boxes are exact pixels.
  setFrame(150, 100, {{40, 32, 92, 64, 204}});
  const auto text = [&](const std::string& prompt) {
    host.inputs[SAM::BUFFER_TEXT_PROMPT] = SegmentHost::bytes(prompt.data(), prompt.size());
  };
  text("red cars.");
  const ModelInfo info = Info("vit_l", Detector());
  Render(info);
  const nlohmann::json list = host.result();
  // Query 0 with every token of the phrase, query 2 with none (the whole frame, clamped); 0.3 and 0.4 do not pass
  // the default threshold 0.4.
  ASSERT_EQ(list["masks"].size(), 2u) << list.dump();
  const auto& car = list["masks"][0];
  EXPECT_EQ(car["bbox"], nlohmann::json({40, 32, 92, 64}));
  EXPECT_EQ(car["text"], "red cars .");
  EXPECT_EQ(car["prob"].get<double>(), double(0.9f));
  EXPECT_EQ(car["buffer_offset"], 0);
  const auto& whole = list["masks"][1];
  EXPECT_EQ(whole["bbox"], nlohmann::json({0, 0, 150, 100}));
  EXPECT_EQ(whole["text"], "");
  EXPECT_EQ(whole["buffer_offset"], 52 * 32);
  EXPECT_EQ(list["mask_buffer_size"], 52 * 32 + 150 * 100);
  // The object's box mask: the object inside, the part of the frame box outside it empty.
  const uint8_t* masks = host.masks();
  EXPECT_EQ(masks[size_t(16) * 52 + 26], 255);
  EXPECT_EQ(masks[52 * 32 + size_t(80) * 150 + 10], 0);
  // The text is the compact form with its keys in order and a NUL after it.
  const auto& json = host.outputs[SAM::BUFFER_JSON_OUTPUT];
  const std::string written(static_cast<const char*>(json->getData()));
  EXPECT_EQ(json->size(), written.size() + 1);
  EXPECT_EQ(written.rfind("{\"mask_buffer_size\":16664,\"mask_dtype\":\"U8\",\"masks\":[{\"bbox\":[40,32,92,64],"
                          "\"buffer_offset\":0,\"prob\":0.8999999761581421,\"text\":\"red cars .\"}",
                          0),
            0u)
      << written;

  // Without a masks buffer nothing is segmented; another prompt on the frame reuses the detector's encoding.
  host.outputs.erase(SAM::BUFFER_MASKS_OUTPUT);
  host.floats[SAM::PARAM_TEXT_PROB_THRESHOLD] = 0.6f;
  text("person");
  Render(info);
  const nlohmann::json unsegmented = host.result();
  ASSERT_EQ(unsegmented["masks"].size(), 1u);
  EXPECT_EQ(unsegmented["masks"][0]["buffer_offset"], -1);
  EXPECT_EQ(unsegmented["masks"][0]["text"], "person");
  EXPECT_EQ(unsegmented["mask_buffer_size"], 0);
  EXPECT_EQ(host.computed["dino_enc"], 1);
  EXPECT_EQ(host.computed["enc"], 1);

  // An empty text names nothing; a threshold out of range is warned about and replaced.
  host.floats[SAM::PARAM_TEXT_PROB_THRESHOLD] = 1.5f;
  text("");
  Render(info);
  EXPECT_EQ(std::string(static_cast<const char*>(json->getData())),
            "{\"mask_buffer_size\":0,\"mask_dtype\":\"U8\",\"masks\":[]}");
  EXPECT_TRUE(host.logger.contains("Text prompt probability threshold out of range: 1.500000 : defaulting to 0.4"));
  host.outputs.erase(SAM::BUFFER_JSON_OUTPUT);
  EXPECT_NE(Failure(info).find("for text-prompt mask generation, JSON output buffer is required"), std::string::npos);
}

TEST_F(SamMaskLists, ALetterboxKeepsTheBoxAspectAcrossTheCanvasWidth) {
  const SAM::TempState state(context, {64, 64}, {32, 32}, ML::DataType::F32, "hiera_large", 4, 1, 1);
  struct Case {
    int width, height, contentW, contentH;
  };
  for (const Case& c : std::vector<Case>{
           {40, 40, 64, 64}, {30, 20, 64, 43}, {100, 1000, 6, 64}, {333, 1000, 21, 64}, {1000, 2, 64, 1}}) {
    const auto box = model->makeLetterbox({5, 7, 5 + c.width, 7 + c.height}, state);
    EXPECT_EQ(box.contentW, c.contentW) << c.width << "x" << c.height;
    EXPECT_EQ(box.contentH, c.contentH) << c.width << "x" << c.height;
  }
  // Equal sizes are copied whatever the origins, without the resize network.
  const auto a = context->createTensor({1, 1, 2, 3}, ML::DataType::F32);
  const auto b = context->createTensor({1, 1, 2, 3}, ML::DataType::F32);
  const std::vector<float> values = {1, 2, 3, 4, 5, 6};
  a->set(values.data());
  const auto describe = [](ML::Image::Rect rect) {
    return ML::Ptr<ML::Image>(
        new ML::ImageImp(ML::ImageImp::kDescription, rect, ML::Image::R, ML::Image::CHW, ML::DataType::F32));
  };
  model->resizeOrCopy(describe({0, 0, 3, 2}), a, describe({10, 20, 13, 22}), b);
  std::vector<float> read(6);
  b->get(read.data());
  EXPECT_EQ(read, values);
}

using Candidate = SAM::Context::GridCandidate;

/// A candidate over a 6 × 6 grid whose inside cells are the '#' of the rows.
Candidate Grid(const std::vector<std::string>& rows, float iou = 0.9f) {
  Candidate c;
  std::vector<float> cells;
  int32_t x0 = 99, y0 = 99, x1 = 0, y1 = 0;
  for (int r = 0; r < int(rows.size()); ++r)
    for (int k = 0; k < int(rows[size_t(r)].size()); ++k) {
      const bool inside = rows[size_t(r)][size_t(k)] == '#';
      cells.push_back(inside ? 10.0f : -10.0f);
      if (inside) x0 = std::min(x0, k), y0 = std::min(y0, r), x1 = std::max(x1, k + 1), y1 = std::max(y1, r + 1);
    }
  c.mask.resize(cells.size() * sizeof(float));
  std::memcpy(c.mask.data(), cells.data(), c.mask.size());
  c.predictedIou = iou;
  c.x0 = x0, c.y0 = y0, c.x1 = x1, c.y1 = y1;
  return c;
}

TEST(SamFilters, SuppressionsAndIslands) {
  // Identical boxes: mask IoU 0.6 keeps both under 0.7; 0.8 removes the one with the lower predicted IoU.
  const Candidate a = Grid({"#####.", "#####.", "......", "......", "......", "#....."}, 0.9f);
  const Candidate sixty = Grid({"###...", "###...", "......", "......", "......", "#....#"}, 0.95f);
  const Candidate eighty = Grid({"####..", "####..", "......", "......", "......", "#....#"}, 0.8f);
  EXPECT_EQ(SAM::Context::boxNms<float>({a, sixty}, 0.7f), (std::vector<int>{1, 0}));
  EXPECT_EQ(SAM::Context::boxNms<float>({a, eighty}, 0.7f), (std::vector<int>{0}));
  // Boxes that only touch have box IoU 0.
  const Candidate left = Grid({"###...", "###..."}), right = Grid({"...###", "...###"});
  EXPECT_EQ(SAM::Context::boxNms<float>({left, right}, 0.0f).size(), 2u);

  // The 2 × 2 block touches the 3 × 3 one at a corner, so they are one piece of 13; the lone cell is an island.
  Candidate islands = Grid({"##....", "##....", "..###.", "..###.", "..###.", "#....."});
  auto* cells = reinterpret_cast<float*>(islands.mask.data());
  const auto inside = [&](int r, int c) { return cells[r * 6 + c] > 0; };
  SAM::Context::dropIslands<float>(cells, 6, 6, 5);
  EXPECT_TRUE(inside(0, 0));
  EXPECT_FALSE(inside(5, 0));
  EXPECT_TRUE(inside(3, 3));
  // Nothing reaches the minimum: the largest stays (the first found among equals).
  Candidate pair = Grid({"##..##", "......", "......", "......", "......", "......"});
  auto* pairCells = reinterpret_cast<float*>(pair.mask.data());
  SAM::Context::dropIslands<float>(pairCells, 6, 6, 64);
  EXPECT_GT(pairCells[0], 0);
  EXPECT_LT(pairCells[4], 0);

  // Mask suppression: the region itself rejects its equal, an accepted mask rejects its duplicate.
  std::vector<bool> region(36, false);
  for (int k : {0, 1, 6, 7}) region[size_t(k)] = true;
  const Candidate same = Grid({"##....", "##....", "......", "......", "......", "......"});
  const Candidate other = Grid({"....##", "....##", "......", "......", "......", "......"});
  EXPECT_EQ(SAM::Context::maskNms<float>({same, other, other}, {0, 1, 2}, region, 0.7f), (std::vector<int>{1}));
  EXPECT_EQ(SAM::Context::maskNms<float>({same, other}, {0, 1}, std::vector<bool>(36, false), 0.7f),
            (std::vector<int>{0, 1}));
  EXPECT_EQ(SAM::Context::maskNms<float>({same, same}, {0, 1}, {}, 0.7f), (std::vector<int>{0, 1}));
}

TEST_F(SamMaskLists, PromptsBecomePhraseBlocks) {
  EXPECT_EQ(SAM::BasicTokenizer{true}.tokenize("Hello,World\tRED\x01"
                                               "car"),
            (std::vector<std::string>{"hello", ",", "world", "redcar"}));
  const SAM::GdinoTmpState detector(context, common, Detector());
  const SAM::WordpieceTokenizer pieces{&detector.vocab.tokenToId, "[UNK]", 200};
  EXPECT_EQ(pieces.tokenize_tokens({"cars", "carx", std::string(201, 'a')}),
            (std::vector<std::string>{"car", "##s", "[UNK]", "[UNK]"}));
  struct Case {
    std::string prompt;
    std::vector<int64_t> ids, positions;
    std::vector<std::pair<int, int>> attending;  // the pairs off the diagonal that attend to each other
  };
  // Ids: [CLS] 2, [SEP] 3, "." 4, "?" 5, red 6, car 7, ##s 8, person 9.
  for (const Case& c : std::vector<Case>{{"", {2, 3}, {0, 0}, {}},
                                         {"car", {2, 7, 3}, {0, 0, 0}, {}},
                                         {"Car.", {2, 7, 4, 3}, {0, 0, 1, 0}, {{1, 2}}},
                                         {"red cars . person ?",
                                          {2, 6, 7, 8, 4, 9, 5, 3},
                                          {0, 0, 1, 2, 3, 0, 1, 0},
                                          {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}, {5, 6}}},
                                         {"car . . person", {2, 7, 4, 4, 9, 3}, {0, 0, 1, 0, 0, 0}, {{1, 2}}}}) {
    const auto tokens = detector.tokenizeTextPrompt(c.prompt);
    EXPECT_EQ(tokens.inputIds, c.ids) << c.prompt;
    EXPECT_EQ(tokens.positionIds, c.positions) << c.prompt;
    const size_t n = c.ids.size();
    std::vector<float> mask(n * n, 0.0f);
    for (size_t i = 0; i < n; ++i) mask[i * n + i] = 1;
    for (const auto& [r, k] : c.attending) mask[size_t(r) * n + size_t(k)] = mask[size_t(k) * n + size_t(r)] = 1;
    EXPECT_EQ(tokens.textMask, mask) << c.prompt;
  }
  // At most 50 pieces between [CLS] and [SEP].
  std::string many;
  for (int i = 0; i < 60; ++i) many += "car ";
  EXPECT_EQ(detector.tokenizeTextPrompt(many).inputIds.size(), 52u);
  // The vocabulary: Windows line ends, a repeated token keeps its first id, the first folder that has the file.
  kit_fixture::writeText(root / "second" / "vocab.txt", "a\r\nb\r\na\r\n\r\nc");
  std::filesystem::create_directories(root / "first" / "vocab.txt");
  const SAM::Vocab vocab =
      SAM::GdinoTmpState::load_vocab(ML::MakeString((root / "first").string() + "::" + (root / "second").string()));
  EXPECT_EQ(vocab.idToToken, (std::vector<std::string>{"a", "b", "a", "", "c"}));
  EXPECT_EQ(vocab.tokenToId.at("a"), 0);
  EXPECT_EQ(vocab.tokenToId.at("c"), 4);
  EXPECT_THROW(SAM::GdinoTmpState::load_vocab(ML::MakeString((root / "first").string())), ML::Exception);
}

}  // namespace

namespace {

// Encodings are cached under name:frame:rectangle:model:WIDTHxHEIGHT:type.
TEST(SamEncodingKey, NamesFrameRectangleModelShapeAndType) {
  EXPECT_EQ(SAM::Context::encodingKey("enc", 12, {0, 0, 1920, 1080}, "M", 1024, 1024, ML::DataType::F16),
            "enc:12:(0,0->1920,1080):M:1024x1024:F16");
  EXPECT_EQ(SAM::Context::encodingKey("enc", 12, {0, 0, 1920, 1080}, "M", 1024, 768, ML::DataType::F32),
            "enc:12:(0,0->1920,1080):M:768x1024:F32");
  EXPECT_EQ(SAM::Context::encodingKey("enc_everything_lb", -3, {-10, 0, 500, 400}, "vit_l", 64, 64, ML::DataType::F16),
            "enc_everything_lb:-3:(-10,0->500,400):vit_l:64x64:F16");
}

// The working type comes from the backend's name: float on "coreml", half float on any other. A host state is made
// once per rectangle in that type, its descriptors over the rectangle itself.
TEST_F(SamMaskLists, TheWorkingTypeFollowsTheBackendsNameAndHostStatesTheirRectangle) {
  const ML::Image::Rect rect{40, 30, 200, 120};
  const std::shared_ptr<SAM::TempState_Host> onCoreml = model->getHostTmp(rect);
  EXPECT_EQ(onCoreml->dataType, ML::DataType::F32);
  EXPECT_EQ(model->getHostTmp(rect), onCoreml);
  EXPECT_EQ(onCoreml->i_rgb->getRect(), rect);
  EXPECT_EQ(onCoreml->i_mask->getRect(), rect);
  EXPECT_EQ(onCoreml->b_logits.size(), size_t(160 * 90 * 4));
  const auto other = std::make_shared<ML::ModelContext>("torch", 0, std::vector<std::filesystem::path>{models}, cache,
                                                        MLSdkFolder() + "/libNeuralBackend_coreml.so");
  SAM::Context halves(other, std::make_shared<ML::ModelCommon>(other));
  const std::shared_ptr<SAM::TempState_Host> onOther = halves.getHostTmp(rect);
  EXPECT_EQ(onOther->dataType, ML::DataType::F16);
  EXPECT_EQ(onOther->b_logits.size(), size_t(160 * 90 * 2));
}

/// A compute callback's answer: its status, and a message that starts at the raising file's place and gives the
/// reason; no message when there is no reason.
void ExpectAnswer(const ML::Result<ML::Void>& result, ML::Status status, const std::string& place,
                  const std::string& reason) {
  EXPECT_EQ(result.status, status);
  const std::string message = result.errorMessage ? ML::Text(result.errorMessage) : "";
  if (reason.empty()) {
    EXPECT_EQ(message, "");
  } else {
    EXPECT_EQ(message.rfind(place, 0), 0u) << message;
    EXPECT_NE(message.find(reason), std::string::npos) << message;
  }
}

// The encoder pass answers through the host's compute cache and never throws: a cancellation is status 1 without a
// message, a host error status 2, anything else status 4 with this file's place before the reason. An encoder that
// can't be loaded says why after the same place, and the plug-in stage goes back to normal.
TEST_F(SamMaskLists, TheEncoderPassAnswersWithAStatus) {
  setFrame(64, 64, {});
  // One encoding of the model's frame on a fresh model, straight through the callback the host's cache is given.
  const auto encode = [&](const std::string& modelId, int times) {
    model = std::make_unique<SAM::Context>(context, common);
    request.stages.clear();
    const ModelInfo info = Info("vit_l", nullptr, 32, modelId);
    auto state = std::make_shared<SAM::TempState>(context, info.getSingleTileSize(), std::make_pair(32, 32),
                                                  context->floatType(), "vit_l", 4, 16, 1);
    ML::Ptr<ML::Buffer> buffer(new ML::BufferImp);
    buffer->resize(state->encodingSize);
    SAM::Context::ComputeEncodingCall call{model.get(), &host, request.input, state, &info, 0, 0};
    ML::Result<ML::Void> result;
    for (int k = 0; k < times; ++k) result = SAM::Context::computeEncoding_static(&request, &call, buffer);
    return result;
  };
  struct Case {
    std::string modelId;
    std::optional<ML::Exception::Type> refuse;
    ML::Status status;
    std::string reason;  ///< what the message holds after this file's place; empty for no message
  };
  const Case cases[] = {
      {"sam-1", std::nullopt, ML::OK, ""},
      {"sam-1", ML::Exception::CANCEL, ML::CANCELLED, ""},
      {"sam-1", ML::Exception::HOST, ML::HOST_ERROR, "refused"},
      {"sam-missing", std::nullopt, ML::INTERNAL_ERROR, "sam-missing_enc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modelId + " " + std::to_string(int(c.status)));
    host.refuseStage = c.refuse;
    const ML::Result<ML::Void> result = encode(c.modelId, 1);
    ExpectAnswer(result, c.status, "neural/kit/models/sam.cpp:", c.reason);
    if (!c.refuse) {
      EXPECT_EQ(request.stages, (std::vector{ML::Plugin::PREPARING, ML::Plugin::NORMAL}));
    }
  }
  // A failed load keeps no encoder: the next encoding of that model tries to load it again.
  host.refuseStage.reset();
  EXPECT_EQ(encode("sam-missing", 2).status, ML::INTERNAL_ERROR);
  EXPECT_EQ(request.stages,
            (std::vector{ML::Plugin::PREPARING, ML::Plugin::NORMAL, ML::Plugin::PREPARING, ML::Plugin::NORMAL}));
}

// The detector's image pass answers the host's cache the same way: cancelled without a message, a host error status
// 2, anything else status 4 with this file's place before the reason, and the plug-in stage back to normal.
TEST_F(SamMaskLists, TheDetectorsImagePassAnswersWithAStatus) {
  setFrame(150, 100, {});
  const ModelInfo info = Info("vit_l", Detector());
  struct Case {
    std::optional<ML::Exception::Type> refuse;
    uint64_t shortBy;  ///< how much smaller than the encoding the host's buffer is
    ML::Status status;
    std::string reason;
  };
  const Case cases[] = {
      {std::nullopt, 0, ML::OK, ""},
      {ML::Exception::CANCEL, 0, ML::CANCELLED, ""},
      {ML::Exception::HOST, 0, ML::HOST_ERROR, "refused"},
      {std::nullopt, 1, ML::INTERNAL_ERROR, "the encoding buffer is smaller than the encoding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.status));
    // A fresh model each time, so that the image encoder is loaded (and the stage set) inside the callback.
    model = std::make_unique<SAM::Context>(context, common);
    request.stages.clear();
    host.refuseStage = c.refuse;
    const std::shared_ptr<SAM::GdinoTmpState> gdino = model->getGdinoTmpState(info);
    ML::Ptr<ML::Buffer> buffer(new ML::BufferImp);
    buffer->resize(gdino->encodingSize - c.shortBy);
    SAM::Context::ComputeDinoEncodingCall call{model.get(), &host, request.input, gdino};
    const ML::Result<ML::Void> result = SAM::Context::computeDinoEncoding_static(&request, &call, buffer);
    ExpectAnswer(result, c.status, "neural/kit/models/sam_text.cpp:", c.reason);
    if (!c.refuse && c.shortBy == 0) {
      EXPECT_EQ(request.stages, (std::vector{ML::Plugin::PREPARING, ML::Plugin::NORMAL}));
    }
  }
  host.refuseStage.reset();
}

}  // namespace
