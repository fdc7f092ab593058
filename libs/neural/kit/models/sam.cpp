/*
 * Turns a frame and a prompt (points, a box, a text, or a box in which everything is wanted) into
 * masks. RenderState reads and checks the request, then Context::render gets the frame's encoding
 * through the host's cache and restores it into the tensors of TempState. For points and boxes the
 * decoder turns encoding and prompt into quarter-size logits, which are resized to the output
 * rectangle, antialiased tile by tile and written out; the other two requests branch off in
 * render. TempState belongs to a model and TempState_Host to a rectangle, and both are reused
 * between renders, so the work on them runs under the backend lock. An encoding must be restored
 * and the prompt tensors written before a decoder runs.
 */
#include "neural/kit/models/sam.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/half.h"
#include "neural/kit/image_draw_util.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/util.h"

#include <algorithm>
#include <cstring>

namespace SAM {

// The two architectures differ in what the encoder puts out and the decoder takes in. The id picks
// archKind 1 or 2 in TempState, which every encode, restore and decode step then follows;
// RenderState refuses any other id.
const std::string ARCH_ID_SAM1 = "vit_l";
const std::string ARCH_ID_SAM2 = "hiera_large";

namespace {

using ML::Util::fail;

const ML::ModelRegistration<Context> kRegistration("sam");

/// Quarter-resolution outputs need whole cells at every scale the encoders use.
constexpr int kShapeMultiple = 16;
// A logit this low stands for a probability of about 0.00005, so pixels filled with it count as
// background. clearLogits() holds the same value a second time as a half, and the two must change
// together.
constexpr float kOutside = -10.0f;
constexpr int kAntialiasOverlap = 4;

template <class T>
T ResultOf(ML::Result<T> result) {
  return ML::Util::getResultOrThrow(std::move(result));
}

// Builds an image that carries only a size and a planar layout, to tell the converters how a
// tensor is arranged. Width comes first here, while tensor shapes and the shape pairs put height
// first.
ML::Ptr<ML::Image> Describe(int width, int height, ML::Image::ChannelFormat format, ML::DataType type) {
  return ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, format, ML::Image::CHW, type));
}

/// Writes `values` as elements of `type` (F32 or F16) into `out`.
void StoreElements(const std::vector<float>& values, ML::DataType type, std::vector<uint8_t>& out) {
  out.resize(values.size() * ML::Util::dataTypeSize(type));
  if (type == ML::DataType::F16) {
    auto* halves = reinterpret_cast<uint16_t*>(out.data());
    for (size_t i = 0; i < values.size(); ++i) halves[i] = ML::floatToHalf(values[i]);
  } else {
    // Plain copy of the floats, right only for a four-byte type: the length is taken from the
    // output, which was sized by the type.
    std::memcpy(out.data(), values.data(), out.size());
  }
}

/// Fills a 16-bit or 32-bit float tensor with `value`; a tensor of another type is left as it is.
void SetFloats(const std::shared_ptr<ML::BackendTensor>& tensor, float value) {
  if (tensor->dataType() != ML::DataType::F16 && tensor->dataType() != ML::DataType::F32) return;
  // Elements, not bytes: a {1, 1, 256, 256} tensor of halves has 131072 bytes and so 65536
  // elements.
  const auto count = tensor->byteSize() / ML::Util::dataTypeSize(tensor->dataType());
  std::vector<uint8_t> bytes;
  StoreElements(std::vector<float>(count, value), tensor->dataType(), bytes);
  tensor->set(bytes.data());
}

// Reads an integer of the model's configuration. A missing key fails unless required is false;
// only then does the fallback count.
int ConfigInt(const ModelInfo& info, const char* key, int fallback = 0, bool required = true) {
  if (!info.params.is_object() || !info.params.contains(key)) {
    if (required) fail(std::string("the model's configuration lacks \"") + key + "\"");
    return fallback;
  }
  return info.params.at(key).get<int>();
}

/// The single decoder's point inputs for S entries, all zero until written.
template <class T>
struct PromptBuffers {
  explicit PromptBuffers(int S)
      : coords(2 * size_t(S), ToElement<T>(0)), labels(size_t(S), ToElement<T>(0)), valid(labels) {}

  // Appends one point and marks its slot as used. There is no bounds check: the caller must know
  // that fewer than S entries are taken. loadQueryPointsToTensors_ counts its points first, and
  // the box prompt relies on TempState refusing a decoder with fewer than two slots.
  void Add(T x, T y, float label) {
    coords[2 * entries] = x;
    coords[2 * entries + 1] = y;
    labels[entries] = ToElement<T>(label);
    valid[entries] = ToElement<T>(1);
    ++entries;
  }
  // Writes all S slots, used or not, so nothing of an earlier, longer prompt stays in the tensors.
  void SetInto(TempState& state) const {
    state.t_coords->set(coords.data());
    state.t_labels->set(labels.data());
    state.t_valid->set(valid.data());
  }

  // The order of declaration counts: the constructor copies valid from labels, so labels must be
  // initialised before it.
  std::vector<T> coords, labels, valid;
  size_t entries = 0;
};

/// A coordinate in pixels of [low, high) stretched over `size` canvas pixels. A half coordinate is held as a half
/// before it is mapped, as the decoder's inputs are, and the mapped value is rounded to a half again.
template <class T>
T Stretched(float value, int low, int high, float size) {
  // With low 100, high 300 and size 1024, the value 150 gives 1024 * 50 / 200 = 256. As a half,
  // 2049 is first rounded to 2048, since halves above 2048 hold only even numbers. The range must
  // not be empty, because its length is the divisor.
  return ToElement<T>(size * ((ElementValue(ToElement<T>(value)) - float(low)) / float(high - low)));
}

bool Covers(const ML::Ptr<ML::Image>& image, const ML::Image::Rect& rect) {
  return ML::Util::rectACoversRectB(image->getRect(), rect);
}

}  // namespace

// The request.

std::vector<ML::Image::RectF> RenderState::parseBoundingBox(ML::Ptr<ML::Buffer> buffer) {
  // No buffer and an empty buffer both mean that no box was given. Any other size than that of one
  // box is an error, so the result holds at most one.
  if (!buffer || buffer->size() == 0) return {};
  if (buffer->size() != sizeof(ML::Image::RectF))
    fail("bounding box buffer size should be " + std::to_string(sizeof(ML::Image::RectF)) +
         " bytes. (4 floats). got: " + std::to_string(buffer->size()));
  if (!buffer->getData()) fail("bounding box buffer data pointer is nullptr!");
  ML::Image::RectF box;
  // Copied byte by byte, so the host's buffer needs no particular alignment.
  std::memcpy(&box, buffer->getData(), sizeof box);
  return {box};
}

std::vector<std::pair<float, float>> RenderState::parsePoints(ML::Ptr<ML::Buffer> buffer) {
  if (!buffer || buffer->size() == 0) return {};
  if (!buffer->getData()) fail("points buffer data pointer is nullptr!");
  if (buffer->size() % 8 != 0) fail("points buffer size mismatch! should be divisible by 8 (sizeof(float) * 2)");
  // Eight bytes make a point, x before y: a buffer of 24 bytes gives 3 points.
  std::vector<std::pair<float, float>> points(buffer->size() / 8);
  const auto* values = static_cast<const float*>(buffer->getData());
  for (size_t i = 0; i < points.size(); ++i) points[i] = {values[2 * i], values[2 * i + 1]};
  return points;
}

// Reads the settings for masks of everything inside the box. The box must have been parsed and
// outputRect set before, since the box is cut to that rectangle here.
void RenderState::readEverythingInBbox(ML::Plugin::Host& host, void* ctx) {
  if (bboxes.empty()) fail("'everything in bbox' mode requires a bounding box");
  jsonOutput = ResultOf(host.getOutputBuffer(ctx, currentFrame, BUFFER_JSON_OUTPUT));
  if (!jsonOutput) fail("for 'everything in bbox' mask generation, JSON output buffer is required");
  masksOutput = ResultOf(host.getOutputBuffer(ctx, currentFrame, BUFFER_MASKS_OUTPUT));
  if (!masksOutput) fail("for 'everything in bbox' mask generation, masks output buffer is required");
  const int points = host.getIntParam(ctx, PARAM_POINTS_PER_SIDE, 0);
  // A grid needs at least two points a side, so 0, 1 and negative numbers take 32.
  pointsPerSide = points >= 2 ? points : 32;
  // A threshold must lie in (0, 1]; anything else, a NaN included, takes the default.
  const auto threshold = [&](int id, float fallback) {
    const float value = host.getFloatParam(ctx, id, 0);
    return value > 0 && value <= 1 ? value : fallback;
  };
  predIouThreshold = threshold(PARAM_PRED_IOU_THRESHOLD, 0.88f);
  stabilityThreshold = threshold(PARAM_STABILITY_THRESHOLD, 0.95f);
  nmsIouThreshold = threshold(PARAM_NMS_IOU_THRESHOLD, 0.7f);
  fullGrid = host.getIntParam(ctx, PARAM_FULL_GRID, 0) != 0;

  const ML::Image::RectF& box = bboxes.front();
  const auto round = [](float v) { return int(std::lround(v)); };
  const ML::Image::Rect& o = outputRect;
  // Edges are rounded to whole pixels, halves away from zero, and then cut to the output
  // rectangle. For a rectangle from 0 to 100, a box from 10.4 to 120.5 becomes 10 to 100.
  bboxRect = {std::clamp(round(box.left), o.left, o.right), std::clamp(round(box.top), o.top, o.bottom),
              std::clamp(round(box.right), o.left, o.right), std::clamp(round(box.bottom), o.top, o.bottom)};
  // One pixel is not enough: a box from 10.4 to 11.3 rounds to 10 and 11, is 1 wide and is
  // refused, as is one that lies outside the rectangle and collapses on its edge.
  if (bboxRect.width() < 2 || bboxRect.height() < 2) fail("bounding box is empty after clamping to the output rect");
}

// Reads the outputs and prompts of a points or box request. A prepare call skips only the tests
// that the images cover the rectangle; a missing mask, a wrong channel format or a missing prompt
// fails then too.
void RenderState::readPrompts(ML::Plugin::Host& host, void* ctx, bool prepareOnly) {
  outputMask = ResultOf(host.getOutputImage(ctx, currentFrame, 0));
  if (!outputMask) fail("SAM output mask is required!");
  if (outputMask->getChannelFormat() != ML::Image::R)
    fail("SAM output image should be single channel mask! (ML::Image::ChannelFormat::R)");
  if (!prepareOnly && !Covers(outputMask, outputRect)) fail("Output must fully cover output rect");
  outputPreview = ResultOf(host.getOutputImage(ctx, currentFrame, 1));
  if (outputPreview && !prepareOnly && !Covers(outputPreview, outputRect)) fail("Output must fully cover output rect");
  // Both point buffers are fetched before either is read.
  const ML::Ptr<ML::Buffer> positive = ResultOf(host.getInputBuffer(ctx, currentFrame, BUFFER_POSITIVE_POINTS));
  const ML::Ptr<ML::Buffer> negative = ResultOf(host.getInputBuffer(ctx, currentFrame, BUFFER_NEGATIVE_POINTS));
  positivePoints = parsePoints(positive);
  negativePoints = parsePoints(negative);
  // Negative points only take away from a selection, so on their own they are no prompt; a box or
  // one positive point is enough.
  if (positivePoints.empty() && bboxes.empty())
    fail(
        "No positive points or bbox provided! Nothing to render! (we *could* set a default bbox from the image rect, "
        "but results dont seem good enough to enable this)");
}

// Reads the whole request and throws on the first thing wrong with it. The frame index and the
// output rectangle must be set before the prompts are read, since the helpers fetch buffers by
// that frame and check images and the box against that rectangle.
RenderState::RenderState(ML::Plugin::Host& host, void* ctx, const ModelInfo& info, ML::Plugin::Target,
                         bool prepareOnly) {
  if (!info.params.is_object() || !info.params.contains("archId")) fail("the model's configuration lacks \"archId\"");
  archId = info.params.at("archId").get<std::string>();
  if (archId != ARCH_ID_SAM1 && archId != ARCH_ID_SAM2) fail("Unexpected SAM arch id: " + archId);
  singleTileSize = info.getSingleTileSize();
  currentFrame = host.getCurrentFrameIdx(ctx);
  outputTileExecH = ConfigInt(info, "outputTileExecH");
  outputTileExecW = ConfigInt(info, "outputTileExecW");
  batchSz = ConfigInt(info, "batchSz");
  // The only one of these numbers that may be left out of the configuration; it then counts as one
  // mask a point.
  batchMasksPerPoint = ConfigInt(info, "batchMasksPerPoint", 1, false);
  singleMaxPoints = ConfigInt(info, "singleMaxPoints");
  // The antialiasing pass tiles the region at this size: a tile of no pixels would step over nothing.
  if (outputTileExecH <= 0 || outputTileExecW <= 0) fail("the model's output tile size must be positive");
  outputRect = ResultOf(host.getROI(ctx, currentFrame));

  // A model with an open-vocabulary detector takes a text prompt whenever the host gives one, even an empty one.
  const bool openVocabulary = info.params.contains("open_vocab_info") && !info.params["open_vocab_info"].is_null();
  ML::Ptr<ML::Buffer> text;
  if (openVocabulary) text = ResultOf(host.getInputBuffer(ctx, currentFrame, BUFFER_TEXT_PROMPT));
  // A text buffer decides the kind of request: the box, the points and the mask image are then not
  // read at all. An empty buffer still counts and leaves textPrompt unassigned.
  if (text) {
    textRequest = true;
    if (text->size() > 0 && !text->getData()) fail("text prompt buffer data pointer is nullptr!");
    // The length comes from the buffer, so the text needs no terminating zero.
    if (text->size() > 0) textPrompt.assign(static_cast<const char*>(text->getData()), size_t(text->size()));
    jsonOutput = ResultOf(host.getOutputBuffer(ctx, currentFrame, BUFFER_JSON_OUTPUT));
    if (!jsonOutput) fail("for text-prompt mask generation, JSON output buffer is required");
    // May be null, unlike the JSON buffer: render() then skips the encoding of the frame.
    masksOutput = ResultOf(host.getOutputBuffer(ctx, currentFrame, BUFFER_MASKS_OUTPUT));
    const float threshold = host.getFloatParam(ctx, PARAM_TEXT_PROB_THRESHOLD, 0);
    // Here 0 is a valid threshold, unlike the ones for everything in a box. A NaN fails both
    // comparisons and so ends in the warning, with textProbThreshold left at its initial value.
    if (threshold >= 0 && threshold <= 1) {
      textProbThreshold = threshold;
    } else {
      g_log("Text prompt probability threshold out of range: " + std::to_string(threshold) + " : defaulting to 0.4",
            ML::Logger::WARNING);
    }
  } else {
    bboxes = parseBoundingBox(ResultOf(host.getInputBuffer(ctx, currentFrame, BUFFER_BOUNDING_BOX)));
    everythingInBbox = host.getIntParam(ctx, PARAM_EVERYTHING_IN_BBOX, 0) != 0;
    if (everythingInBbox)
      readEverythingInBbox(host, ctx);
    else
      readPrompts(host, ctx, prepareOnly);
  }

  inputImage = ResultOf(host.getInputImage(ctx, currentFrame, outputRect, 0));
  if (!inputImage) fail("Input image is required!");
  if (!prepareOnly && !Covers(inputImage, outputRect)) fail("Input must fully cover output rect");
}

// The working states.

TempState::TempState(const std::shared_ptr<ML::ModelContext>& context, std::pair<int, int> shape,
                     std::pair<int, int> outputTileShape, ML::DataType type, const std::string& archId,
                     int singleMaxPoints, int batchSize, int masksPerPoint)
    : dataType(type),
      batchSz(batchSize),
      batchMasksPerPoint(masksPerPoint),
      execShape(shape),
      encShape(shape),
      maxPoints(singleMaxPoints) {
  const int H = shape.first, W = shape.second;
  auto make = [&](std::vector<int64_t> dims) { return context->createTensor(std::move(dims), type); };
  t_image = make({1, 3, H, W});
  // The tensors below divide the sides by 4, 8 and 16. A side of 1024 gives 256, 128 and 64 cells;
  // a side such as 1000 would lose a remainder at 16, and the encoding would no longer fit the
  // canvas.
  if (H % kShapeMultiple != 0) fail("Exec shape must be divisible by 16!");
  if (W % kShapeMultiple != 0) fail("Exec shape must be divisible by 16!");
  const size_t s = ML::Util::dataTypeSize(type);
  // A box prompt always writes its two corners into the single decoder's points, so fewer than two slots would be
  // written past; no batch entry or no mask a point would make the point grid step by zero and never end, and a
  // negative count is no tensor shape.
  if (singleMaxPoints < 2) fail("the model's decoder must take at least 2 points");
  if (batchSize < 1 || masksPerPoint < 1) fail("the model's batched decoder must take at least one point and mask");
  // Widened to 64 bits before multiplying, as the byte sizes are built on it. A canvas of 1024 x
  // 1024 has 64 * 64 = 4096 cells.
  const uint64_t embeddingCells = uint64_t(H / 16) * (W / 16);
  if (archId == ARCH_ID_SAM1) {
    archKind = 1;
    t_image_embeddings = make({1, 256, H / 16, W / 16});
    for (int k = 0; k < 4; ++k) t_interm.push_back(make({1, H / 16, W / 16, 1024}));
    // These sizes are also the offsets in the host's cached buffer. For 4096 cells of halves the
    // embeddings take 2097152 bytes and each intermediate map 8388608, so encodingSize is
    // 35651584.
    embeddingsBytes = embeddingCells * 256 * s;
    intermBytes = embeddingCells * 1024 * s;
    encodingSize = embeddingsBytes + 4 * intermBytes;
    // The encoder fills four separate maps but the decoder takes them as one tensor. The maps lie
    // one after the other in the encoding buffer, so restoreEncoding() can fill this stack with a
    // single set.
    t_interm_stack = make({4, 1, H / 16, W / 16, 1024});
  } else if (archId == ARCH_ID_SAM2) {
    archKind = 2;
    t_high_res_feats0 = make({1, 32, H / 4, W / 4});
    t_high_res_feats1 = make({1, 64, H / 8, W / 8});
    t_image_embed = make({1, 256, H / 16, W / 16});
    feats0Bytes = uint64_t(H / 4) * (W / 4) * 32 * s;
    feats1Bytes = uint64_t(H / 8) * (W / 8) * 64 * s;
    // For a 1024 x 1024 canvas of halves: 4194304 + 2097152 + 2097152 = 8388608 bytes.
    encodingSize = feats0Bytes + feats1Bytes + embeddingCells * 256 * s;
  }
  const int B = batchSize, M = masksPerPoint;
  t_batch_coords = make({B, 1, 2});
  t_batch_labels = make({B, 1});
  t_batch_valid = make({B, 1});
  t_batch_mask_in = make({B, 1, H / 4, W / 4});
  t_batch_has_mask = make({B});
  t_coords = make({1, singleMaxPoints, 2});
  t_labels = make({1, singleMaxPoints});
  t_valid = make({1, singleMaxPoints});
  t_mask_in = make({1, 1, H / 4, W / 4});
  t_has_mask = make({1});
  // The points path hands the mask inputs to the decoder without writing them, so they must hold
  // defined values from the start.
  SetFloats(t_batch_has_mask, 0);
  SetFloats(t_has_mask, 0);
  SetFloats(t_batch_mask_in, 0);
  SetFloats(t_mask_in, 0);
  // Label 1 is the one used for positive points, so each batch entry starts as one positive point
  // in use.
  SetFloats(t_batch_labels, 1);
  SetFloats(t_batch_valid, 1);
  t_logits4 = make({1, 1, H / 4, W / 4});
  // The antialiasing tile has a size of its own, independent of the canvas the encoder works on.
  const int Ho = outputTileShape.first, Wo = outputTileShape.second;
  t_tile_logits = make({1, 1, Ho, Wo});
  t_tile_masks = make({1, 1, Ho, Wo});
  // One host buffer serves both directions, logits in and masks out, which works because the two
  // tile tensors have the same shape and type.
  b_tile.resize(t_tile_masks->byteSize());
  t_iou = make({1, 1});
  t_stability = make({1, 1});
  t_cols = make({1, 1, 1, W / 4});
  t_rows = make({1, 1, H / 4, 1});
  t_batch_masks = make({B, M, H / 4, W / 4});
  t_batch_iou = make({B, M});
  t_batch_stability = make({B, M});
  t_batch_cols = make({B, M, 1, W / 4});
  t_batch_rows = make({B, M, H / 4, 1});
  // Makes a host buffer of exactly the tensor's size, so a whole batch can be read back at once.
  const auto hostCopy = [](const std::shared_ptr<ML::BackendTensor>& tensor) {
    ML::Ptr<ML::Buffer> buffer(new ML::BufferImp);
    buffer->resize(tensor->byteSize());
    return buffer;
  };
  b_batch_masks = hostCopy(t_batch_masks);
  b_batch_iou = hostCopy(t_batch_iou);
  b_batch_stability = hostCopy(t_batch_stability);
  i_image = Describe(W, H, ML::Image::RGB, type);
  i_logits4 = Describe(W / 4, H / 4, ML::Image::R, type);
  i_tile = Describe(Wo, Ho, ML::Image::R, type);
}

// Holds what depends on the output rectangle: one full-resolution channel as a tensor and two host
// buffers of the same size, one for the logits and one for the finished mask. The RGB parts are
// left out here and made on first use, as only the preview asks for them.
TempState_Host::TempState_Host(const std::shared_ptr<ML::ModelContext>& context, ML::Image::Rect rect,
                               ML::DataType type)
    : dataType(type), rect(rect), height(rect.height()), width(rect.width()), modelContext(context) {
  t_logits = context->createTensor({1, 1, height, width}, type);
  i_rgb = ML::Ptr<ML::Image>(new ML::ImageImp(ML::ImageImp::kDescription, rect, ML::Image::RGB, ML::Image::CHW, type));
  i_mask = ML::Ptr<ML::Image>(new ML::ImageImp(ML::ImageImp::kDescription, rect, ML::Image::R, ML::Image::CHW, type));
  b_logits.resize(t_logits->byteSize());
  b_mask.resize(t_logits->byteSize());
}

std::shared_ptr<ML::BackendTensor> TempState_Host::get_t_rgb_in() {
  if (!t_rgb_in) t_rgb_in = modelContext->createTensor({1, 3, height, width}, dataType);
  return t_rgb_in;
}

std::shared_ptr<ML::BackendTensor> TempState_Host::get_t_rgb_out() {
  if (!t_rgb_out) t_rgb_out = modelContext->createTensor({1, 3, height, width}, dataType);
  return t_rgb_out;
}

uint8_t* TempState_Host::get_b_rgb_out() {
  // Three channels of the whole rectangle: 1920 x 1080 in halves takes 12441600 bytes. The product
  // starts as size_t so that it does not overflow an int.
  if (b_rgb_out.empty()) b_rgb_out.resize(size_t(width) * height * 3 * ML::Util::dataTypeSize(dataType));
  return b_rgb_out.data();
}

// The model.

Context::Context(std::shared_ptr<ML::ModelContext> context, std::shared_ptr<ML::ModelCommon> common)
    : ModelBase(std::move(context), std::move(common)),
      dataType(modelContext->backendName() == "coreml" ? ML::DataType::F32 : ML::DataType::F16) {}

// Names an encoding in the host's cache. Whatever changes the encoded bytes must be part of the
// key, or a stale encoding would be taken for the right one. The canvas is written width first:
// execH 768 and execW 1024 give 1024x768.
std::string Context::encodingKey(const std::string& name, int frame, const ML::Image::Rect& rect,
                                 const std::string& modelId, int execH, int execW, ML::DataType type) {
  return name + ":" + std::to_string(frame) + ":" + ML::Util::getRectString(rect) + ":" + modelId + ":" +
         std::to_string(execW) + "x" + std::to_string(execH) + ":" + ML::Util::pixelTypeFormatString(type);
}

// Keeps the state of one model at a time. The old one is dropped before the new one is built, so
// that both need not be in memory together. A state is found by model id alone, so the sizes in
// the request count only when it is created.
std::shared_ptr<TempState> Context::getTmpState(const ModelInfo& info, const RenderState& request) {
  if (const auto found = tempStates.find(info.modelId); found != tempStates.end()) return found->second;
  tempStates.clear();
  auto state = std::make_shared<TempState>(
      modelContext, info.getSingleTileSize(), std::make_pair(request.outputTileExecH, request.outputTileExecW),
      dataType, request.archId, request.singleMaxPoints, request.batchSz, request.batchMasksPerPoint);
  tempStates[info.modelId] = state;
  return state;
}

std::shared_ptr<TempState_Host> Context::getHostTmp(ML::Image::Rect rect) {
  // The key holds the rectangle and not just its size, because the image descriptions inside the
  // state carry the rectangle's position too.
  auto& state = hostStates[ML::Util::getRectString(rect)];
  if (!state) state = std::make_shared<TempState_Host>(modelContext, rect, dataType);
  return state;
}

// Returns the model's encoder, loading it if another or none is held. The previous encoder is
// released from the map before the load, and a failed load leaves the map empty, so the next call
// tries again.
std::shared_ptr<ML::BackendModel> Context::getEncoder(ML::Plugin::Host& host, void* ctx, const ModelInfo& info) {
  if (const auto found = encoders.find(info.modelId); found != encoders.end()) return found->second;
  encoders.clear();
  host.setPluginStage(ctx, ML::Plugin::PREPARING);
  // Puts the stage back to NORMAL when the function is left, whether the load succeeds or throws.
  struct Stage {
    ML::Plugin::Host& host;
    void* ctx;
    ~Stage() { host.setPluginStage(ctx, ML::Plugin::NORMAL); }
  } stage{host, ctx};
  try {
    auto encoder = modelContext->loadModel(info.modelId + "_enc", "");
    encoders[info.modelId] = encoder;
    return encoder;
  } catch (...) {
    fail(ML::Util::getCurrentErrorMessage());
  }
}

// Only one decoder is held, and the batch and the single form of the same model count as two. Code
// that alternates between them loads a model at every switch, so work for one form is best done
// together.
std::shared_ptr<ML::BackendModel> Context::getDecoder(const ModelInfo& info, bool batch) {
  const std::string name = info.modelId + "_dec_" + (batch ? "batch" : "single");
  if (const auto found = decoders.find(name); found != decoders.end()) return found->second;
  decoders.clear();
  try {
    auto decoder = modelContext->loadModel(name, "");
    decoders[name] = decoder;
    return decoder;
  } catch (...) {
    fail(ML::Util::getCurrentErrorMessage());
  }
}

std::shared_ptr<ML::BackendModel> Context::getGetMasksAA() {
  // The network is picked by the element type, which the constructor fixes by backend, so one
  // loaded model is enough for the life of the context.
  if (!masksAAModel)
    masksAAModel = modelContext->loadModel("imgcvt/logits_to_masks_aa_" + ML::Util::pixelTypeFormatString(dataType));
  return masksAAModel;
}

std::shared_ptr<ML::BackendModel> Context::getColorizer() {
  if (!colorizerModel) colorizerModel = modelContext->loadModel("imgcvt/mask_colorizer");
  return colorizerModel;
}

// The mask as written, read back and laid over the frame, with the prompts marked on it.
void Context::writePreview(const RenderState& request, TempState_Host& hostState) {
  // The request's output mask must already be written, since it is read back from the image. This
  // overwrites t_logits with that mask, so the logits are lost and the call has to come last.
  const ML::Image::Rect& rect = request.outputRect;
  const auto rgbIn = hostState.get_t_rgb_in(), rgbOut = hostState.get_t_rgb_out();
  modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(request.inputImage, rect), hostState.i_rgb, rgbIn);
  modelCommon->imageToTensor(ML::ImageImp::makeNewImageView(request.outputMask, rect), hostState.i_mask,
                             hostState.t_logits);
  getColorizer()->run({rgbIn, hostState.t_logits}, {rgbOut});
  // The marks are drawn on a host copy of the pixels, so the picture makes a round trip: out of
  // the tensor, drawn on, and back in before it is converted to the output image.
  uint8_t* bytes = hostState.get_b_rgb_out();
  rgbOut->get(bytes);
  ML::ImageDrawUtil::drawPoints(dataType, bytes, request.positivePoints, request.negativePoints, request.bboxes, rect);
  rgbOut->set(bytes);
  modelCommon->tensorToImage(hostState.i_rgb, rgbOut, ML::ImageImp::makeNewImageView(request.outputPreview, rect));
}

// The count is in elements, not bytes; a negative one clears nothing.
void Context::clearLogits(void* data, int count) const {
  if (dataType == ML::DataType::F16) {
    // 0xC900 is -10 as a half: the sign bit is set and the rest is 1.25 * 2^3. It must stay equal
    // to kOutside.
    std::fill_n(static_cast<uint16_t*>(data), std::max(count, 0), uint16_t(0xC900));
  } else if (dataType == ML::DataType::F32) {
    std::fill_n(static_cast<float*>(data), std::max(count, 0), kOutside);
  } else {
    fail("Unexpected internal dtype!");
  }
}

void Context::loadQueryPointsToTensors(const RenderState& request, TempState& state) {
  // The lambda's argument only carries the element type, so that the one template serves both
  // halves and floats according to dataType.
  WithElementType(dataType, [&]<class T>(T) { loadQueryPointsToTensors_<T>(request, state); });
}

// Prompt coordinates arrive in pixels of the output rectangle and are stretched over the whole execution canvas.
template <class T>
void Context::loadQueryPointsToTensors_(const RenderState& request, TempState& state) {
  const int S = state.maxPoints;
  const size_t boxes = request.bboxes.size();
  // A box takes two slots, one for each corner: a box with two positive points and one negative
  // needs 5. Checked before anything is added, as Add() does not look at the room left.
  const size_t needed = request.positivePoints.size() + request.negativePoints.size() + 2 * boxes;
  if (size_t(S) < needed)
    fail("max number of total query points (positive+negative+bbox corners) is " + std::to_string(S) +
         " . (this could be modified if we need, but testing so far suggests diminishing returns in result quality "
         "past this point)");
  if (boxes > 1) g_log("It is recommended to only use a single bounding box!", ML::Logger::WARNING);
  const ML::Image::Rect& o = request.outputRect;
  const float H = float(state.execShape.first), W = float(state.execShape.second);
  PromptBuffers<T> buffers(S);
  const auto add = [&](float x, float y, float label) {
    buffers.Add(Stretched<T>(x, o.left, o.right, W), Stretched<T>(y, o.top, o.bottom, H), label);
  };
  // The label tells the decoder what a point is: 2 for the top left corner of a box, 3 for the
  // bottom right.
  for (const auto& box : request.bboxes) {
    add(box.left, box.top, 2);
    add(box.right, box.bottom, 3);
  }
  for (const auto& [x, y] : request.positivePoints) add(x, y, 1);
  // Label 0 is also what an unused slot holds; the valid flag set by Add() is what tells a
  // negative point from an empty slot.
  for (const auto& [x, y] : request.negativePoints) add(x, y, 0);
  buffers.SetInto(state);
}

// Takes a box whose corners are already in canvas pixels and stretches nothing, unlike the loaders
// that take a request. Any points loaded before are replaced.
void Context::loadBoxPromptToTensors(TempState& state, float x0, float y0, float x1, float y1) {
  WithElementType(dataType, [&]<class T>(T) { loadBoxPromptToTensors_<T>(state, x0, y0, x1, y1); });
}

template <class T>
void Context::loadBoxPromptToTensors_(TempState& state, float x0, float y0, float x1, float y1) {
  PromptBuffers<T> buffers(state.maxPoints);
  buffers.Add(ToElement<T>(x0), ToElement<T>(y0), 2);
  buffers.Add(ToElement<T>(x1), ToElement<T>(y1), 3);
  buffers.SetInto(state);
}

void Context::loadTextPromptQueryPointsToTensors(const RenderState& request, TempState& state, ML::Image::Rect box) {
  WithElementType(dataType, [&]<class T>(T) { loadTextPromptQueryPointsToTensors_<T>(request, state, box); });
}

template <class T>
void Context::loadTextPromptQueryPointsToTensors_(const RenderState& request, TempState& state, ML::Image::Rect box) {
  // The box is given in pixels of the output rectangle's space. For a rectangle from 0 to 2000 and
  // a canvas 1024 wide, a left edge at 500 lands at 256.
  const ML::Image::Rect& o = request.outputRect;
  const float H = float(state.execShape.first), W = float(state.execShape.second);
  // A mapped coordinate is an element of T already: the box prompt's conversion keeps it as it is.
  const auto x = [&](int v) { return ElementValue(Stretched<T>(float(v), o.left, o.right, W)); };
  const auto y = [&](int v) { return ElementValue(Stretched<T>(float(v), o.top, o.bottom, H)); };
  loadBoxPromptToTensors_<T>(state, x(box.left), y(box.top), x(box.right), y(box.bottom));
}

// The template bodies are in this source file, so calls from another one link against these
// instantiations. A further element type would need its own lines here.
template void Context::loadQueryPointsToTensors_<half>(const RenderState&, TempState&);
template void Context::loadQueryPointsToTensors_<float>(const RenderState&, TempState&);
template void Context::loadBoxPromptToTensors_<half>(TempState&, float, float, float, float);
template void Context::loadBoxPromptToTensors_<float>(TempState&, float, float, float, float);
template void Context::loadTextPromptQueryPointsToTensors_<half>(const RenderState&, TempState&, ML::Image::Rect);
template void Context::loadTextPromptQueryPointsToTensors_<float>(const RenderState&, TempState&, ML::Image::Rect);

float Context::readScalarTensor(const std::shared_ptr<ML::BackendTensor>& tensor) const {
  // The size is tested first because get() below writes the whole tensor into a single local
  // variable; a larger tensor would run past it.
  if (tensor->byteSize() != ML::Util::dataTypeSize(dataType)) fail("a scalar tensor must hold one element");
  if (dataType == ML::DataType::F16) {
    uint16_t half = 0;
    tensor->get(&half);
    return ML::halfToFloat(half);
  }
  float value = 0;
  tensor->get(&value);
  return value;
}

// The function the host calls when it has no encoding under the key. The untyped pointer is the
// ComputeEncodingCall that ensureEncoding() passed along, and it leads back to the context.
ML::Result<ML::Void> Context::computeEncoding_static(void* ctx, void* call, ML::Ptr<ML::Buffer> buffer) {
  auto* encoding = static_cast<ComputeEncodingCall*>(call);
  return encoding->context->computeEncoding(ctx, std::move(buffer), encoding);
}

ML::Result<ML::Void> Context::computeEncoding(void* ctx, ML::Ptr<ML::Buffer> buffer, ComputeEncodingCall* call) {
  return ML::runCallback([&] { encodeInto(ctx, buffer, *call); });
}

void Context::encodeInto(void* ctx, const ML::Ptr<ML::Buffer>& buffer, const ComputeEncodingCall& call) {
  TempState& state = *call.tempState;
  const ML::Ptr<ML::Image>& image = call.image;
  const int letterboxW = call.letterboxW, letterboxH = call.letterboxH;
  // A larger buffer is fine; only the first encodingSize bytes are written.
  if (!buffer || buffer->size() < state.encodingSize) fail("the encoding buffer is smaller than the encoding");
  // A content width of 0 means no letterbox: the image is then stretched over the whole canvas in
  // the other branch.
  if (letterboxW > 0) {
    // The region keeps its aspect: it is resampled to the content size and placed top left on a black canvas.
    const int H = state.execShape.first, W = state.execShape.second;
    if (letterboxW > W || letterboxH > H) fail("the letterbox content is larger than the execution canvas");
    const size_t e = ML::Util::dataTypeSize(dataType);
    const auto content = modelContext->createTensor({1, 3, letterboxH, letterboxW}, dataType);
    modelCommon->imageToTensor(image, Describe(letterboxW, letterboxH, ML::Image::RGB, dataType), content);
    // The canvas starts as zeros, which leaves the part beyond the content black. Content of 1024
    // x 576 on a 1024 x 1024 canvas leaves the lower 448 rows that way.
    std::vector<uint8_t> pixels(content->byteSize()), canvas(size_t(3) * H * W * e, 0);
    content->get(pixels.data());
    // Copied row by row in each colour plane, since the planes and rows of the two buffers differ
    // in length. With that same content, row 2 of plane 1 starts at element (576 + 2) * 1024 =
    // 591872 in the source and at (1024 + 2) * 1024 = 1050624 on the canvas.
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < letterboxH; ++y)
        std::memcpy(canvas.data() + ((size_t(c) * H + y) * W) * e,
                    pixels.data() + ((size_t(c) * letterboxH + y) * letterboxW) * e, size_t(letterboxW) * e);
    state.t_image->set(canvas.data());
  } else {
    modelCommon->imageToTensor(image, state.i_image, state.t_image);
  }
  // Fetched inside the callback, so a frame whose encoding the host already holds does not cause
  // the encoder to be loaded.
  const auto encoder = getEncoder(*call.host, ctx, *call.modelInfo);
  auto* data = static_cast<uint8_t*>(buffer->getData());
  // The order of the parts in the buffer is a contract with restoreEncoding(): detailed features,
  // coarser features, then the embedding. A change here needs the same change there, and a new
  // cache key, as the host may still hold buffers in the old order.
  if (state.archKind == 2) {
    encoder->run({state.t_image}, {state.t_high_res_feats0, state.t_high_res_feats1, state.t_image_embed});
    state.t_high_res_feats0->get(data);
    state.t_high_res_feats1->get(data + state.feats0Bytes);
    state.t_image_embed->get(data + state.feats0Bytes + state.feats1Bytes);
  } else if (state.archKind == 1) {
    encoder->run({state.t_image}, {state.t_image_embeddings, state.t_interm[0], state.t_interm[1], state.t_interm[2],
                                   state.t_interm[3]});
    state.t_image_embeddings->get(data);
    // The maps follow the embeddings without gaps. On a 1024 x 1024 canvas of halves, map 2 starts
    // at 2097152 + 2 * 8388608 = 18874368.
    for (size_t k = 0; k < 4; ++k) state.t_interm[k]->get(data + state.embeddingsBytes + k * state.intermBytes);
  }
}

// The reverse of encodeInto(). It is needed even right after a fresh encoding, because the stacked
// maps the first architecture's decoder reads are filled only from the buffer.
void Context::restoreEncoding(TempState& state, const uint8_t* data) {
  if (state.archKind == 1) {
    state.t_image_embeddings->set(data);
    state.t_interm_stack->set(data + state.embeddingsBytes);
  } else if (state.archKind == 2) {
    state.t_high_res_feats0->set(data);
    state.t_high_res_feats1->set(data + state.feats0Bytes);
    state.t_image_embed->set(data + state.feats0Bytes + state.feats1Bytes);
  }
}

// Runs the decoder on the encoding and prompt now in the state and leaves quarter-size logits in
// t_logits4. Only the first architecture also writes the scores and the t_cols and t_rows tensors;
// after the second, those still hold older values.
void Context::decodeSingle(const ModelInfo& info, TempState& state) {
  const auto decoder = getDecoder(info, false);
  if (state.archKind == 1) {
    decoder->run({state.t_image_embeddings, state.t_interm_stack, state.t_coords, state.t_labels, state.t_valid,
                  state.t_mask_in, state.t_has_mask},
                 {state.t_logits4, state.t_iou, state.t_stability, state.t_cols, state.t_rows});
  } else if (state.archKind == 2) {
    // Inputs go by position, and the embedding comes first here although it is last in the
    // encoding buffer.
    decoder->run({state.t_image_embed, state.t_high_res_feats0, state.t_high_res_feats1, state.t_coords, state.t_labels,
                  state.t_valid, state.t_mask_in, state.t_has_mask},
                 {state.t_logits4});
  }
}

// The antialiasing network works on tiles of the output tile size; a tile that overhangs the rectangle starts as
// certainly outside, so that the missing part counts as background.
void Context::antialiasToMask(TempState& state, TempState_Host& hostState, const ML::Image::Rect& rect) {
  const int Ho = state.t_tile_masks->shape()[2], Wo = state.t_tile_masks->shape()[3];
  // The plan is a reference into the plan map, so the map must not be rebuilt for another tile
  // size while the loop runs.
  const auto& plan = tilePlans(Ho, Wo).get(rect, kAntialiasOverlap);
  const auto network = getGetMasksAA();
  const size_t element = ML::Util::dataTypeSize(dataType);
  // These images are views on the host buffers: the logits must be in b_logits before the call,
  // and the result is found in b_mask after it.
  ML::Ptr<ML::Image> logits(new ML::ImageImp(rect, ML::Image::R, ML::Image::HWC, dataType, hostState.b_logits.data(),
                                             int(rect.width() * element), 0));
  ML::Ptr<ML::Image> mask(new ML::ImageImp(rect, ML::Image::R, ML::Image::HWC, dataType, hostState.b_mask.data(),
                                           int(rect.width() * element), 0));
  ML::Ptr<ML::Image> tile(new ML::ImageImp({0, 0, Wo, Ho}, ML::Image::R, ML::Image::HWC, dataType, state.b_tile.data(),
                                           int(Wo * element), 0));
  for (const auto& part : plan.tiles) {
    // The tile buffer still holds the masks of the tile before, which would be read as logits
    // wherever the new part does not reach. A part 300 wide in a tile of 512 therefore clears the
    // whole tile first and then copies over it.
    if (part.tileInputRect.width() < Wo || part.tileInputRect.height() < Ho) clearLogits(state.b_tile.data(), Ho * Wo);
    part.copySrcToTile(logits, tile);
    state.t_tile_logits->set(state.b_tile.data());
    network->run({state.t_tile_logits}, {state.t_tile_masks});
    state.t_tile_masks->get(state.b_tile.data());
    // Which pixels of the tile go into the mask is the plan's business; tiles overlap, so their
    // edges need not all be used.
    part.copyTileToDst(tile, mask);
  }
}

void Context::ensureEncoding(ML::Plugin::Host& host, void* ctx, const ModelInfo& info,
                             const std::shared_ptr<TempState>& state, const std::string& key, ML::Ptr<ML::Image> image,
                             int letterboxW, int letterboxH) {
  // The call record lives on this stack frame and is lent to the host by pointer, so it is valid
  // only until getCachedOrCompute() returns. The key must differ whenever the image, the canvas or
  // the letterbox does.
  ComputeEncodingCall call{this, &host, std::move(image), state, &info, letterboxW, letterboxH};
  const ML::Ptr<ML::Buffer> encoding =
      ResultOf(host.getCachedOrCompute(ctx, &call, ML::MakeString(key), state->encodingSize, &computeEncoding_static));
  // Checked because restoreEncoding() reads at fixed offsets and does not look at the buffer's
  // size. Afterwards the state holds this encoding until the next one is restored.
  if (!encoding || encoding->size() < state->encodingSize) fail("the host returned no encoding of the frame");
  restoreEncoding(*state, static_cast<const uint8_t*>(encoding->getData()));
}

void Context::renderPrompt(const RenderState& request, const ModelInfo& info, TempState& state,
                           TempState_Host& hostState) {
  const ML::Image::Rect& rect = request.outputRect;
  // The single decoder is in place before its inputs are written, as for the other requests.
  getDecoder(info, false);
  loadQueryPointsToTensors(request, state);
  decodeSingle(info, state);
  // Prompts were stretched over the whole canvas, so the logits are stretched back over the whole
  // rectangle: on a 1024 x 1024 canvas, 256 x 256 values become, say, 1920 x 1080.
  modelCommon->resizeImageTensor(state.i_logits4, state.t_logits4, hostState.i_mask, hostState.t_logits);
  // The tiles are cut from host memory, so the logits leave the tensor here and the finished mask
  // returns to the same tensor after the antialiasing.
  hostState.t_logits->get(hostState.b_logits.data());
  antialiasToMask(state, hostState, rect);
  hostState.t_logits->set(hostState.b_mask.data());
  modelCommon->tensorToImage(hostState.i_mask, hostState.t_logits,
                             ML::ImageImp::makeNewImageView(request.outputMask, rect));
  // Comes after the mask has been written, which the preview reads back.
  if (request.outputPreview) writePreview(request, hostState);
}

// Plans follow the tile size of the working state they are used with: a model of another tile size, which the
// context may hold next, starts them afresh.
TiledExecution::ExecutionPlanMap& Context::tilePlans(int tileH, int tileW) {
  // A new map replaces the old one when the tile size changes, which ends the life of every plan
  // reference taken from it.
  const std::vector<std::pair<int, int>> sizes{{tileH, tileW}};
  if (!planMap || planMap->TileSizes() != sizes) planMap = std::make_unique<TiledExecution::ExecutionPlanMap>(sizes);
  return *planMap;
}

// The 8-bit form: each anti-aliased tile is converted to bytes and its valid part copied into the box's mask.
ML::Ptr<ML::Buffer> Context::antialiasToBoxMask(TempState& state, TempState_Host& hostState,
                                                const ML::Image::Rect& target, std::vector<uint8_t>& tileScratch) {
  // Returns one byte a pixel for the target, which may be just a part of the rectangle whose
  // logits are in hostState. Both are in the same coordinates. The scratch buffer belongs to the
  // caller, so that a run over many boxes can reuse its memory.
  const int Ho = state.t_tile_masks->shape()[2], Wo = state.t_tile_masks->shape()[3];
  tileScratch.resize(size_t(Ho) * Wo);
  ML::Ptr<ML::Buffer> mask(new ML::BufferImp);
  // A negative side counts as 0, and an empty target gives an empty buffer without running the
  // network.
  mask->resize(size_t(std::max(target.width(), 0)) * size_t(std::max(target.height(), 0)));
  if (mask->size() == 0) return mask;
  const auto& plan = tilePlans(Ho, Wo).get(target, kAntialiasOverlap);
  const auto network = getGetMasksAA();
  const size_t element = ML::Util::dataTypeSize(dataType);
  // The view spans the whole rectangle of the host state, so its row length comes from that width
  // and not from the target's.
  ML::Ptr<ML::Image> logits(new ML::ImageImp(hostState.rect, ML::Image::R, ML::Image::HWC, dataType,
                                             hostState.b_logits.data(), int(hostState.width * element), 0));
  ML::Ptr<ML::Image> destination(
      new ML::ImageImp(target, ML::Image::R, ML::Image::HWC, ML::DataType::U8, mask->getData(), target.width(), 0));
  ML::Ptr<ML::Image> tile(new ML::ImageImp({0, 0, Wo, Ho}, ML::Image::R, ML::Image::HWC, dataType, state.b_tile.data(),
                                           int(Wo * element), 0));
  // Two views of the same scratch bytes. With a single channel, planar and interleaved layouts are
  // identical in memory, so the converter can write through one and the tile copy read through the
  // other.
  ML::Ptr<ML::Image> bytesPlanar(
      new ML::ImageImp({0, 0, Wo, Ho}, ML::Image::R, ML::Image::CHW, ML::DataType::U8, tileScratch.data(), Wo, 0));
  ML::Ptr<ML::Image> bytes(
      new ML::ImageImp({0, 0, Wo, Ho}, ML::Image::R, ML::Image::HWC, ML::DataType::U8, tileScratch.data(), Wo, 0));
  for (const auto& part : plan.tiles) {
    // Here the buffer still holds the logits of the tile before, since the masks go to the scratch
    // bytes instead; a part smaller than the tile would otherwise mix with them.
    if (part.tileInputRect.width() < Wo || part.tileInputRect.height() < Ho) clearLogits(state.b_tile.data(), Ho * Wo);
    part.copySrcToTile(logits, tile);
    state.t_tile_logits->set(state.b_tile.data());
    network->run({state.t_tile_logits}, {state.t_tile_masks});
    modelCommon->tensorToImage(state.i_tile, state.t_tile_masks, bytesPlanar);
    part.copyTileToDst(bytes, destination);
  }
  return mask;
}

void Context::render(ML::Plugin::Host& host, void* ctx, bool prepareOnly, const ModelInfo& info,
                     ML::Plugin::Target target) {
  // Built for a prepare call as well, so a bad configuration or a missing prompt is reported then,
  // before any model is loaded.
  RenderState request(host, ctx, info, target, prepareOnly);
  if (prepareOnly) return;
  const ML::Image::Rect rect = request.outputRect;
  // The host's first read of the frame happens before the backend lock is taken.
  static_cast<const ML::Image&>(*ML::ImageImp::makeNewImageView(request.inputImage, rect)).getData();
  // Held until the render ends, as the tensors and models used below are shared by all renders of
  // this context.
  ML::BackendLock lock(modelContext->backendMutex());

  // Needed before the encoding: the cache key uses its canvas size and element type, and the
  // encoder writes into its tensors.
  const std::shared_ptr<TempState> state = getTmpState(info, request);
  // A text request without a masks buffer segments nothing; everything in a box encodes regions of its own.
  if ((!request.textRequest || request.masksOutput) && !request.everythingInBbox)
    ensureEncoding(host, ctx, info, state,
                   encodingKey("enc", request.currentFrame, rect, info.modelId, state->encShape.first,
                               state->encShape.second, state->dataType),
                   ML::ImageImp::makeNewImageView(request.inputImage, rect));
  const std::shared_ptr<TempState_Host> hostState = getHostTmp(rect);
  if (request.textRequest)
    renderTextPrompt(host, ctx, request, info, *state, *hostState);
  else if (request.everythingInBbox)
    renderEverythingInBbox(host, ctx, request, info, state);
  else
    renderPrompt(request, info, *state, *hostState);
}

}  // namespace SAM
