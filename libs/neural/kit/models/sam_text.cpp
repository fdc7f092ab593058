// Objects named by a text: the open-vocabulary detector finds their boxes on its own cached encoding of the frame,
// and, when the host wants masks, each box is segmented as a box prompt. The answer is a mask list.
#include "neural/backend/api/ml_exception.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/models/sam.h"
#include "neural/kit/util.h"

#include <cmath>
#include <cstring>

namespace SAM {

namespace {

using ML::Util::fail;

/// The image maps of the detector's encoder: features and positions at four strides of an 800 × 1200 input.
const std::vector<std::vector<int64_t>> kEncoderMaps = {{1, 256, 100, 150}, {1, 256, 50, 75},   {1, 256, 25, 38},
                                                        {1, 256, 13, 19},   {1, 256, 100, 150}, {1, 256, 50, 75},
                                                        {1, 256, 25, 38},   {1, 256, 13, 19}};

/// The decoder's queries; its token scores are one row of n a query.
constexpr int64_t kDecoderQueries = 900;
// Width of the feature row the text encoder gives for one token, so a prompt of n tokens yields
// {1, n, 256}.
constexpr int64_t kTextFeatures = 256;
constexpr int64_t kMaxTokens = 52;

// The size is in bytes, so a caller that counts floats multiplies by 4 first.
ML::Ptr<ML::Buffer> OwnBuffer(uint64_t size) {
  ML::Ptr<ML::Buffer> buffer(new ML::BufferImp);
  buffer->resize(size);
  return buffer;
}

/// Loads a network on first use, showing the host stage 1 meanwhile; a failure is raised with its text.
std::shared_ptr<ML::BackendModel> LoadOnce(std::shared_ptr<ML::BackendModel>& network, ML::ModelContext& context,
                                           const std::string& name, ML::Plugin::Host& host, void* ctx) {
  // A failed load leaves the slot null, so the next call tries again instead of returning a broken
  // network.
  if (network) return network;
  host.setPluginStage(ctx, ML::Plugin::PREPARING);
  try {
    network = context.loadModel(name, "");
  } catch (...) {
    // The stage has to be put back before fail raises, since the reset after the try block is then
    // never reached.
    host.setPluginStage(ctx, ML::Plugin::NORMAL);
    fail(ML::Util::getCurrentErrorMessage());
  }
  host.setPluginStage(ctx, ML::Plugin::NORMAL);
  return network;
}

}  // namespace

// Reads its settings from config["params"], where a missing key throws. The text encoder is loaded
// here, while the image encoder and the decoder wait for their first use through LoadOnce. The mt_
// members get their shapes in runWithPrompt, because those depend on the token count of the
// prompt.
GdinoTmpState::GdinoTmpState(std::shared_ptr<ML::ModelContext> context, std::shared_ptr<ML::ModelCommon> common,
                             const nlohmann::json& config)
    : modelContext(std::move(context)),
      modelCommon(std::move(common)),
      mt_ids(modelContext),
      mt_position_ids(modelContext),
      mt_mask(modelContext),
      mt_text_feats(modelContext),
      mt_token_scores(modelContext) {
  vocab = load_vocab(modelContext->backendContext()->modelsDir());
  const nlohmann::json& params = config.at("params");
  modelFilename = params.at("model_filename").get<std::string>();
  nOutputs = params.at("n_outputs").get<int32_t>();
  textThreshold = params.at("text_threshold").get<float>();
  execH = params.at("execH").get<int32_t>();
  execW = params.at("execW").get<int32_t>();
  if (execH <= 0 || execW <= 0) fail("the text detector's execution size must be positive");
  // runWithPrompt reads one row of token scores for each of the nOutputs queries, and the tensor
  // has 900 rows, so a larger count would read past its end.
  if (nOutputs > kDecoderQueries) fail("the text detector reads at most 900 of its queries");
  const bool coreml = modelContext->backendName() == "coreml";
  // The Core ML backend is given 32-bit floats and integers, the others half floats and 64-bit
  // integers. The choice also sets the byte size of the cached encoding, which is why floatType
  // goes into its key.
  floatType = coreml ? ML::DataType::F32 : ML::DataType::F16;
  intType = coreml ? ML::DataType::I32 : ML::DataType::I64;
  textEncoder = modelContext->loadModel(modelFilename + "_bert", "");
  t_image = modelContext->createTensor({1, 3, execH, execW}, floatType);
  // Describes the layout of t_image for the image conversion. The rectangle takes width before
  // height, the tensor shape height before width.
  i_image = ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, execW, execH}, ML::Image::RGB, ML::Image::CHW, floatType));
  // The order of this list is a contract: the encoder writes its outputs in it, the cached buffer
  // stores the maps back to back in it, and the decoder takes them as its first eight inputs in
  // it.
  for (const auto& shape : kEncoderMaps) {
    encoderOutputs.push_back(modelContext->createTensor(shape, floatType));
    encodingSize += encoderOutputs.back()->byteSize();
  }
  // These names share the tensors held in encoderOutputs; they are not copies.
  t_feats0 = encoderOutputs[0], t_feats1 = encoderOutputs[1], t_feats2 = encoderOutputs[2];
  t_feats3 = encoderOutputs[3], t_pos0 = encoderOutputs[4], t_pos1 = encoderOutputs[5];
  t_pos2 = encoderOutputs[6], t_pos3 = encoderOutputs[7];
  // A negative n_outputs counts as zero here, and the query loop in runWithPrompt then does not
  // run.
  const int64_t queries = std::max<int64_t>(nOutputs, 0);
  t_scores = modelContext->createTensor({1, queries}, ML::DataType::F32);
  t_boxes = modelContext->createTensor({1, queries, 4}, ML::DataType::F32);
  // The decoder writes a row of scores for every one of its queries, whatever number of them is read.
  b_token_scores = OwnBuffer(uint64_t(std::max(queries * kTextFeatures, kDecoderQueries * kMaxTokens)) * 4);
  b_scores = OwnBuffer(t_scores->byteSize());
  b_boxes = OwnBuffer(t_boxes->byteSize());
}

std::shared_ptr<ML::BackendModel> GdinoTmpState::getDinoEncoder(ML::Plugin::Host& host, void* ctx) {
  return LoadOnce(imageEncoder, *modelContext, modelFilename + "_dino", host, ctx);
}

std::shared_ptr<ML::BackendModel> GdinoTmpState::getDecoder(ML::Plugin::Host& host, void* ctx) {
  return LoadOnce(decoder, *modelContext, modelFilename + "_dec", host, ctx);
}

// Expects encoderOutputs to hold the encoding of this image already; renderTextPrompt fills them
// just before the call. Detections come back in query order, neither sorted by score nor merged
// where they overlap.
std::vector<GdinoTmpState::Detection> GdinoTmpState::runWithPrompt(ML::Ptr<ML::Image> image,
                                                                   const TokenizedTextPrompt& prompt,
                                                                   float boxThreshold, ML::Plugin::Host& host,
                                                                   void* ctx) {
  const int64_t n = int64_t(prompt.inputIds.size());
  const auto ids = mt_ids.getTensor({1, n}, intType);
  const auto positions = mt_position_ids.getTensor({1, n}, intType);
  const auto mask = mt_mask.getTensor({1, n, n}, ML::DataType::F32);
  const auto features = mt_text_feats.getTensor({1, n, kTextFeatures}, floatType);
  const auto tokenScores = mt_token_scores.getTensor({1, kDecoderQueries, n}, ML::DataType::F32);
  prompt.setTensors(intType, ids, positions, mask);
  // Inputs are matched by position, and the two networks differ: the text encoder takes the mask
  // before the positions, the decoder the positions before the mask.
  textEncoder->run({ids, mask, positions}, {features});
  // A copy of the list of handles, so that adding the three text inputs does not lengthen
  // encoderOutputs itself.
  std::vector<std::shared_ptr<ML::BackendTensor>> inputs = encoderOutputs;
  inputs.insert(inputs.end(), {features, positions, mask});
  getDecoder(host, ctx)->run(inputs, {tokenScores, t_scores, t_boxes});
  tokenScores->get(b_token_scores->getData());
  t_scores->get(b_scores->getData());
  t_boxes->get(b_boxes->getData());

  const auto* token = static_cast<const float*>(b_token_scores->getData());
  const auto* score = static_cast<const float*>(b_scores->getData());
  const auto* box = static_cast<const float*>(b_boxes->getData());
  const ML::Image::Rect r = image->getRect();
  const float W = float(r.right - r.left), H = float(r.bottom - r.top);
  // Turns a coordinate given as a fraction of the image into a pixel inside its rectangle. With
  // left 100, right 1300 and so W 1200, 0.25 gives 400, while -0.01 gives 88 and is clamped to
  // 100.
  const auto place = [](float v, float size, int origin, int lo, int hi) {
    return std::clamp(int(std::lround(v * size + float(origin))), lo, hi);
  };
  std::vector<Detection> detections;
  for (int32_t q = 0; q < nOutputs; ++q) {
    const float s = score[q];
    // Written as a negated comparison so that a NaN score is dropped as well.
    if (!(s > boxThreshold)) continue;
    const float* b = box + size_t(q) * 4;
    // The decoder gives centre and size, not corners: {0.5, 0.5, 0.2, 0.4} spans 0.4 to 0.6 across
    // and 0.3 to 0.7 down.
    const float x0 = b[0] - 0.5f * b[2], y0 = b[1] - 0.5f * b[3], x1 = b[0] + 0.5f * b[2], y1 = b[1] + 0.5f * b[3];
    const ML::Image::Rect rect{place(x0, W, r.left, r.left, r.right), place(y0, H, r.top, r.top, r.bottom),
                               place(x1, W, r.left, r.left, r.right), place(y1, H, r.top, r.top, r.bottom)};
    std::string phrase;
    // The first and last tokens of the prompt never enter the phrase: with n = 5, only tokens 1 to
    // 3 are looked at.
    for (int64_t j = 1; j + 1 < n; ++j) {
      if (!(token[q * n + j] > textThreshold)) continue;
      const int64_t id = prompt.inputIds[size_t(j)];
      if (id < 0 || size_t(id) >= vocab.idToToken.size()) continue;
      const std::string& t = vocab.idToToken[size_t(id)];
      // A piece marked "##" continues the word before it, so "skate" and "##board" give
      // "skateboard", while "red" and "car" give "red car".
      if (t.size() >= 2 && t.compare(0, 2, "##") == 0)
        phrase += t.substr(2);
      else
        phrase += (phrase.empty() ? "" : " ") + t;
    }
    // A box is kept even when no token passed textThreshold; its phrase is then empty.
    detections.emplace_back(rect, s, std::move(phrase));
  }
  return detections;
}

std::shared_ptr<GdinoTmpState> Context::getGdinoTmpState(const ModelInfo& info) {
  // Built by the first text prompt and kept from then on, so info is read only that once. If the
  // constructor throws, the pointer stays empty and the next call starts over.
  if (!gdinoState)
    gdinoState = std::make_shared<GdinoTmpState>(modelContext, modelCommon, info.params.at("open_vocab_info"));
  return gdinoState;
}

// Packs the masks back to back in list order, which must match the buffer_offset values the caller
// put in the entries. Masks of 100 and 40 bytes sit at offsets 0 and 100, with a mask_buffer_size
// of 140.
void Context::writeMaskList(const RenderState& request, const nlohmann::json& masks,
                            const std::vector<ML::Ptr<ML::Buffer>>& boxMasks) {
  uint64_t total = 0;
  for (const auto& mask : boxMasks) total += mask->size();
  if (request.masksOutput) {
    request.masksOutput->resize(total);
    auto* data = static_cast<uint8_t*>(request.masksOutput->getData());
    for (const auto& mask : boxMasks) {
      // An empty mask may have no data pointer, and memcpy must not be given a null one even for
      // zero bytes.
      if (mask->size()) std::memcpy(data, mask->getData(), mask->size());
      data += mask->size();
    }
  }
  const std::string text = nlohmann::json{{"mask_buffer_size", total}, {"mask_dtype", "U8"}, {"masks", masks}}.dump();
  // The extra byte stays zero and ends the text, so the host can read it as a C string.
  request.jsonOutput->resize(text.size() + 1);
  std::memset(request.jsonOutput->getData(), 0, text.size() + 1);
  std::memcpy(request.jsonOutput->getData(), text.data(), text.size());
}

// The call pointer refers to a local of renderTextPrompt, so it is valid only while
// getCachedOrCompute is running.
ML::Result<ML::Void> Context::computeDinoEncoding_static(void* ctx, void* call, ML::Ptr<ML::Buffer> buffer) {
  auto* encoding = static_cast<ComputeDinoEncodingCall*>(call);
  return encoding->context->computeDinoEncoding(ctx, std::move(buffer), encoding);
}

ML::Result<ML::Void> Context::computeDinoEncoding(void* ctx, ML::Ptr<ML::Buffer> buffer,
                                                  ComputeDinoEncodingCall* call) {
  return ML::runCallback([&] { dinoEncodeInto(ctx, buffer, *call); });
}

void Context::dinoEncodeInto(void* ctx, const ML::Ptr<ML::Buffer>& buffer, const ComputeDinoEncodingCall& call) {
  GdinoTmpState& gdino = *call.gdinoState;
  // Checked before the encoder runs, since the loop below writes encodingSize bytes without
  // looking at the buffer again. A larger buffer is accepted.
  if (buffer->size() < gdino.encodingSize) fail("the encoding buffer is smaller than the encoding");
  modelCommon->imageToTensor(call.image, gdino.i_image, gdino.t_image);
  gdino.getDinoEncoder(*call.host, ctx)->run({gdino.t_image}, gdino.encoderOutputs);
  auto* data = static_cast<uint8_t*>(buffer->getData());
  for (const auto& output : gdino.encoderOutputs) {
    output->get(data);
    data += output->byteSize();
  }
}

void Context::renderTextPrompt(ML::Plugin::Host& host, void* ctx, const RenderState& request, const ModelInfo& info,
                               TempState& state, TempState_Host& hostState) {
  // An empty text names nothing: the answer is an empty list.
  if (request.textPrompt.empty()) return writeMaskList(request, nlohmann::json::array(), {});
  const std::shared_ptr<GdinoTmpState> gdino = getGdinoTmpState(info);
  const ML::Image::Rect& rect = request.outputRect;
  // Whatever changes the encoding or its byte layout has to be part of this key, or a stored
  // encoding would be reused for the wrong input.
  const std::string key =
      encodingKey("dino_enc", request.currentFrame, rect, info.modelId, gdino->execH, gdino->execW, gdino->floatType);
  const ML::Ptr<ML::Image> view = ML::ImageImp::makeNewImageView(request.inputImage, rect);
  ComputeDinoEncodingCall call{this, &host, view, gdino};
  const ML::Ptr<ML::Buffer> encoding = ML::Util::getResultOrThrow(
      host.getCachedOrCompute(ctx, &call, ML::MakeString(key), gdino->encodingSize, &computeDinoEncoding_static));
  // A buffer served from the cache has not passed the size check in dinoEncodeInto during this
  // call, so it is checked here before it is read.
  if (!encoding || encoding->size() < gdino->encodingSize) fail("the host returned no encoding of the frame");
  const auto* data = static_cast<const uint8_t*>(encoding->getData());
  // When the host answers from its cache the encoder has not run, and the tensors may still hold
  // another frame. Copying the buffer in covers both cases.
  for (const auto& output : gdino->encoderOutputs) {
    output->set(data);
    data += output->byteSize();
  }
  const auto tokens = gdino->tokenizeTextPrompt(request.textPrompt);
  const auto detections = gdino->runWithPrompt(view, tokens, request.textProbThreshold, host, ctx);
  getDecoder(info, false);

  nlohmann::json masks = nlohmann::json::array();
  std::vector<ML::Ptr<ML::Buffer>> boxMasks;
  std::vector<uint8_t> tileScratch;
  uint64_t offset = 0;
  for (const auto& [box, score, phrase] : detections) {
    // An offset of -1 tells the host that the entry has no mask; it stays so when no mask output
    // was asked for.
    nlohmann::json entry = {
        {"bbox", {box.left, box.top, box.right, box.bottom}}, {"text", phrase}, {"prob", score}, {"buffer_offset", -1}};
    if (request.masksOutput) {
      loadTextPromptQueryPointsToTensors(request, state, box);
      decodeSingle(info, state);
      // The host tensors and b_logits are reused for every box, so each mask has to be taken from
      // them before the next box is decoded.
      modelCommon->resizeImageTensor(state.i_logits4, state.t_logits4, hostState.i_mask, hostState.t_logits);
      hostState.t_logits->get(hostState.b_logits.data());
      boxMasks.push_back(antialiasToBoxMask(state, hostState, box, tileScratch));
      // Taken before the size of this mask is added, so it points at the first byte of the mask.
      entry["buffer_offset"] = offset;
      offset += boxMasks.back()->size();
    }
    masks.push_back(std::move(entry));
  }
  writeMaskList(request, masks, boxMasks);
}

}  // namespace SAM
