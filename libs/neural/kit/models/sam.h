// The interactive-segmentation model ("sam"): an image encoder run once per frame region, whose encoding the host
// keeps in its compute cache, and a prompt decoder run for each set of points and boxes. The decoder's quarter-
// resolution logits are resampled to the output rectangle and turned into an antialiased mask tile by tile.
//
// Two families: "vit_l" (first generation: embeddings and four intermediate embeddings) and "hiera_large" (second
// generation: two high-resolution feature maps and the embeddings). A logit above 0 is inside; -10 is certainly out.
//
// Besides point and box prompts, a request may ask for every distinct part of the object in a box (first generation
// only: a grid of single points through the batched decoder, filtered by score, overlap and island size), or, for a
// model with an open-vocabulary detector, for the objects a text names. Both answer with a mask list: JSON in output
// buffer 903 and one 8-bit mask per entry, over the entry's box, back to back in buffer 904.
#pragma once

#include "neural/kit/half.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/tiled_execution.h"

#include <Imath/half.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace SAM {

extern const std::string ARCH_ID_SAM1;  // "vit_l"
extern const std::string ARCH_ID_SAM2;  // "hiera_large"

/// Host parameters and buffers of the interactive-segmentation target.
enum HostParam : int32_t {
  PARAM_TEXT_PROB_THRESHOLD = 910,
  PARAM_EVERYTHING_IN_BBOX = 911,
  PARAM_POINTS_PER_SIDE = 912,
  PARAM_PRED_IOU_THRESHOLD = 913,
  PARAM_STABILITY_THRESHOLD = 914,
  PARAM_NMS_IOU_THRESHOLD = 915,
  PARAM_FULL_GRID = 916,
  BUFFER_POSITIVE_POINTS = 900,
  BUFFER_NEGATIVE_POINTS = 901,
  BUFFER_BOUNDING_BOX = 902,
  BUFFER_JSON_OUTPUT = 903,
  BUFFER_MASKS_OUTPUT = 904,
  BUFFER_TEXT_PROMPT = 905,
};

/// `value` as an element of type T (`half` or float, so that the mask filters are written once for both): itself
/// for float, the nearest half (ties to even) for half.
template <class T>
T ToElement(float value) {
  if constexpr (std::is_same_v<T, half>)
    return half(value);
  else
    return value;
}
inline float ElementValue(float value) { return value; }
inline float ElementValue(half value) { return float(value); }

/// Calls `typed` with a zero of the element type that `type` names: half for F16, float for F32; not at all for any
/// other type.
template <class Typed>
void WithElementType(ML::DataType type, Typed&& typed) {
  if (type == ML::DataType::F16)
    typed(half(0.0f));
  else if (type == ML::DataType::F32)
    typed(0.0f);
}

/// What one render asks for, read from the host and the model's configuration and checked before any inference.
struct RenderState {
  RenderState(ML::Plugin::Host& host, void* ctx, const ModelInfo& info, ML::Plugin::Target target, bool prepareOnly);

  static std::vector<ML::Image::RectF> parseBoundingBox(ML::Ptr<ML::Buffer> buffer);
  static std::vector<std::pair<float, float>> parsePoints(ML::Ptr<ML::Buffer> buffer);
  void readEverythingInBbox(ML::Plugin::Host& host, void* ctx);
  void readPrompts(ML::Plugin::Host& host, void* ctx, bool prepareOnly);

  std::string archId;
  std::pair<int, int> singleTileSize;  ///< (height, width) of the encoder
  int outputTileExecH = 0, outputTileExecW = 0;
  int currentFrame = 0;
  ML::Image::Rect outputRect;
  /// The mask list's JSON and mask data (text prompts and everything in a box).
  ML::Ptr<ML::Buffer> jsonOutput, masksOutput;
  std::string textPrompt;
  /// True when the host gave a text prompt to a model that takes one, even an empty one.
  bool textRequest = false;
  float textProbThreshold = 0.4f;
  std::vector<std::pair<float, float>> positivePoints, negativePoints;
  std::vector<ML::Image::RectF> bboxes;
  bool everythingInBbox = false;
  /// The first box rounded and clamped to the output rectangle (everything in a box).
  ML::Image::Rect bboxRect{};
  int pointsPerSide = 32;
  float predIouThreshold = 0.88f, stabilityThreshold = 0.95f, nmsIouThreshold = 0.7f;
  bool fullGrid = false;
  int batchSz = 1, batchMasksPerPoint = 1, singleMaxPoints = 0;
  ML::Ptr<ML::Image> inputImage, outputMask, outputPreview;
};

/// Every tensor the encoder and the single decoder exchange, made once per model.
struct TempState {
  TempState(const std::shared_ptr<ML::ModelContext>& context, std::pair<int, int> execShape,
            std::pair<int, int> outputTileShape, ML::DataType dataType, const std::string& archId, int singleMaxPoints,
            int batchSz, int batchMasksPerPoint);

  ML::DataType dataType;
  int batchSz = 1, batchMasksPerPoint = 1;
  int archKind = 0;  ///< 1 first generation, 2 second, 0 unknown
  std::pair<int, int> execShape, encShape;
  int maxPoints = 0;
  uint64_t encodingSize = 0, embeddingsBytes = 0, intermBytes = 0, feats0Bytes = 0, feats1Bytes = 0;
  std::shared_ptr<ML::BackendTensor> t_image, t_coords, t_labels, t_valid, t_mask_in, t_has_mask, t_logits4;
  std::shared_ptr<ML::BackendTensor> t_iou, t_stability, t_cols, t_rows;
  std::shared_ptr<ML::BackendTensor> t_image_embeddings, t_interm_stack, t_high_res_feats0, t_high_res_feats1,
      t_image_embed;
  std::vector<std::shared_ptr<ML::BackendTensor>> t_interm;
  std::shared_ptr<ML::BackendTensor> t_tile_logits, t_tile_masks;
  std::vector<uint8_t> b_tile;
  ML::Ptr<ML::Image> i_image, i_logits4, i_tile;
  /// The batched decoder: B queries of one point each, M masks a query.
  std::shared_ptr<ML::BackendTensor> t_batch_coords, t_batch_labels, t_batch_valid, t_batch_mask_in, t_batch_has_mask;
  std::shared_ptr<ML::BackendTensor> t_batch_masks, t_batch_iou, t_batch_stability, t_batch_cols, t_batch_rows;
  ML::Ptr<ML::Buffer> b_batch_masks, b_batch_iou, b_batch_stability;
};

/// The logits and mask at the size of one output rectangle.
struct TempState_Host {
  TempState_Host(const std::shared_ptr<ML::ModelContext>& context, ML::Image::Rect rect, ML::DataType dataType);
  /// The colourised preview's tensors and bytes, made on first use.
  std::shared_ptr<ML::BackendTensor> get_t_rgb_in();
  std::shared_ptr<ML::BackendTensor> get_t_rgb_out();
  uint8_t* get_b_rgb_out();

  /// The logits at the rectangle's size, later the finished mask, and their host copy; the output mask as it is
  /// assembled tile by tile.
  std::shared_ptr<ML::BackendTensor> t_logits;
  std::vector<uint8_t> b_logits, b_mask;
  /// Colour and single-channel data of the rectangle, over the rectangle itself.
  ML::Ptr<ML::Image> i_rgb, i_mask;
  std::shared_ptr<ML::BackendTensor> t_rgb_in, t_rgb_out;
  std::vector<uint8_t> b_rgb_out;
  ML::DataType dataType;
  ML::Image::Rect rect;
  int height, width;
  /// Kept to make the preview's tensors later.
  std::shared_ptr<ML::ModelContext> modelContext;
};

/// The word-piece vocabulary of the text detector: a token's id is the line of "vocab.txt" it first stands on.
struct Vocab {
  std::unordered_map<std::string, int32_t> tokenToId;
  std::vector<std::string> idToToken;
};

/// The text split at the bytes space, tab, line feed and carriage return; no empty pieces.
std::vector<std::string> whitespace_tokenize(const std::string& text);

/// Cleaning, white-space split, lower-casing and punctuation split, byte by byte.
struct BasicTokenizer {
  bool lowerCase = true;
  std::vector<std::string> tokenize(const std::string& text) const;
};

/// Greedy longest-match word pieces ("##" marks a piece inside a word); a word that cannot be covered, or one longer
/// than maxWordBytes, becomes unknownToken.
struct WordpieceTokenizer {
  const std::unordered_map<std::string, int32_t>* vocab = nullptr;
  std::string unknownToken = "[UNK]";
  int32_t maxWordBytes = 200;
  std::vector<std::string> tokenize_tokens(const std::vector<std::string>& words) const;
};

/// The open-vocabulary detector: a text encoder, an image encoder whose eight maps the host caches, and a decoder
/// that scores boxes against the prompt's tokens.
struct GdinoTmpState {
  /// The prompt as the text encoder and the decoder take it: "[CLS]", at most 50 pieces, "[SEP]"; each phrase (up to
  /// and including its "." or "?") one block of the self-attention mask, with positions counted inside it.
  struct TokenizedTextPrompt {
    std::vector<int64_t> inputIds, positionIds;
    /// n × n, row-major: 1 where token r may attend to token c.
    std::vector<float> textMask;
    std::vector<int64_t> specialTokenIds;
    void setTensors(ML::DataType intType, const std::shared_ptr<ML::BackendTensor>& ids,
                    const std::shared_ptr<ML::BackendTensor>& positions,
                    const std::shared_ptr<ML::BackendTensor>& mask) const;
  };
  using Detection = std::tuple<ML::Image::Rect, float, std::string>;

  GdinoTmpState(std::shared_ptr<ML::ModelContext> modelContext, std::shared_ptr<ML::ModelCommon> modelCommon,
                const nlohmann::json& config);
  /// The vocabulary of the first models folder that holds a regular file "vocab.txt".
  static Vocab load_vocab(ML::Ptr<ML::String> modelsFolder);
  TokenizedTextPrompt tokenizeTextPrompt(const std::string& prompt) const;
  std::shared_ptr<ML::BackendModel> getDinoEncoder(ML::Plugin::Host& host, void* ctx);
  std::shared_ptr<ML::BackendModel> getDecoder(ML::Plugin::Host& host, void* ctx);
  /// The boxes whose score passes boxThreshold, in the image's pixels, with their phrases; the encoder outputs hold
  /// the image's encoding.
  std::vector<Detection> runWithPrompt(ML::Ptr<ML::Image> image, const TokenizedTextPrompt& prompt, float boxThreshold,
                                       ML::Plugin::Host& host, void* ctx);

  uint64_t encodingSize = 0;
  std::shared_ptr<ML::ModelContext> modelContext;
  std::shared_ptr<ML::ModelCommon> modelCommon;
  Vocab vocab;
  std::string modelFilename;
  int32_t nOutputs = 0;
  float textThreshold = 0;
  ML::MultiTensor mt_ids, mt_position_ids, mt_mask, mt_text_feats, mt_token_scores;
  int32_t execH = 0, execW = 0;
  ML::DataType floatType = ML::DataType::F32, intType = ML::DataType::I32;
  std::shared_ptr<ML::BackendModel> textEncoder, imageEncoder, decoder;
  std::shared_ptr<ML::BackendTensor> t_image;
  ML::Ptr<ML::Image> i_image;
  std::shared_ptr<ML::BackendTensor> t_feats0, t_feats1, t_feats2, t_feats3, t_pos0, t_pos1, t_pos2, t_pos3;
  std::vector<std::shared_ptr<ML::BackendTensor>> encoderOutputs;
  std::shared_ptr<ML::BackendTensor> t_scores, t_boxes;
  ML::Ptr<ML::Buffer> b_token_scores, b_scores, b_boxes;
};

class Context : public ModelBase {
 public:
  /// A box of the image scaled, aspect kept, into the top-left corner of the execution canvas: the longer side
  /// fills the canvas width.
  struct Letterbox {
    int contentW = 0, contentH = 0;
    ML::Ptr<ML::Image> i_exec, i_content;
    std::shared_ptr<ML::BackendTensor> t_exec, t_content;
  };
  /// One part mask of the automatic pass, on the mask grid (a quarter of the canvas), with its tight cell box.
  struct GridCandidate {
    std::vector<char> mask;
    float predictedIou = 0, stabilityScore = 0;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::pair<float, float> point;
  };

  /// What a render hands through the host's compute cache to the encoder pass; it lives only during the host call.
  struct ComputeEncodingCall {
    Context* context = nullptr;
    ML::Plugin::Host* host = nullptr;
    /// The region to encode: a view of the input image on the region of interest, or on a box inside it.
    ML::Ptr<ML::Image> image;
    std::shared_ptr<TempState> tempState;
    const ModelInfo* modelInfo = nullptr;
    /// The letterbox content's size; a width of 0 stretches the region over the whole canvas.
    int letterboxW = 0, letterboxH = 0;
  };

  /// What a text-prompt render hands through the host's compute cache to the detector's image pass; it lives only
  /// during the host call.
  struct ComputeDinoEncodingCall {
    Context* context = nullptr;
    ML::Plugin::Host* host = nullptr;
    /// A view of the input image on the render's region.
    ML::Ptr<ML::Image> image;
    std::shared_ptr<GdinoTmpState> gdinoState;
  };

  Context(std::shared_ptr<ML::ModelContext> modelContext, std::shared_ptr<ML::ModelCommon> modelCommon);
  void render(ML::Plugin::Host& host, void* ctx, bool prepareOnly, const ModelInfo& info,
              ML::Plugin::Target target) override;

  static std::string encodingKey(const std::string& name, int frame, const ML::Image::Rect& rect,
                                 const std::string& modelId, int execH, int execW, ML::DataType dataType);
  std::shared_ptr<TempState> getTmpState(const ModelInfo& info, const RenderState& request);
  std::shared_ptr<TempState_Host> getHostTmp(ML::Image::Rect rect);
  /// The compute-cache callback of the encoding: `call` is the ComputeEncodingCall. It never throws.
  static ML::Result<ML::Void> computeEncoding_static(void* ctx, void* call, ML::Ptr<ML::Buffer> buffer);
  /// Converts the call's image, runs the encoder and writes its outputs into `buffer` in the cache layout; every
  /// failure is the result's status and message.
  ML::Result<ML::Void> computeEncoding(void* ctx, ML::Ptr<ML::Buffer> buffer, ComputeEncodingCall* call);
  /// The compute-cache callback of the detector's image encoding: `call` is the ComputeDinoEncodingCall. It never
  /// throws.
  static ML::Result<ML::Void> computeDinoEncoding_static(void* ctx, void* call, ML::Ptr<ML::Buffer> buffer);
  /// Runs the detector's image encoder on the call's image and writes its eight maps back to back into `buffer`;
  /// every failure is the result's status and message.
  ML::Result<ML::Void> computeDinoEncoding(void* ctx, ML::Ptr<ML::Buffer> buffer, ComputeDinoEncodingCall* call);
  std::shared_ptr<ML::BackendModel> getEncoder(ML::Plugin::Host& host, void* ctx, const ModelInfo& info);
  std::shared_ptr<ML::BackendModel> getDecoder(const ModelInfo& info, bool batch);
  std::shared_ptr<ML::BackendModel> getGetMasksAA();
  std::shared_ptr<ML::BackendModel> getColorizer();
  // The prompt loaders write the single decoder's point inputs in the working element type; each calls its typed form
  // (T is half or float), and writes nothing for any other type.
  void loadQueryPointsToTensors(const RenderState& request, TempState& state);
  template <class T>
  void loadQueryPointsToTensors_(const RenderState& request, TempState& state);
  /// One box, already in canvas pixels, as the only prompt.
  void loadBoxPromptToTensors(TempState& state, float x0, float y0, float x1, float y1);
  template <class T>
  void loadBoxPromptToTensors_(TempState& state, float x0, float y0, float x1, float y1);
  /// One box in image pixels of the output rectangle, stretched over the canvas, as the only prompt.
  void loadTextPromptQueryPointsToTensors(const RenderState& request, TempState& state, ML::Image::Rect box);
  template <class T>
  void loadTextPromptQueryPointsToTensors_(const RenderState& request, TempState& state, ML::Image::Rect box);
  void clearLogits(void* data, int count) const;
  float readScalarTensor(const std::shared_ptr<ML::BackendTensor>& tensor) const;

  Letterbox makeLetterbox(ML::Image::Rect rect, const TempState& state) const;
  /// Copies when the two descriptions have one size, else resizes.
  void resizeOrCopy(ML::Ptr<ML::Image> srcImage, std::shared_ptr<ML::BackendTensor> src, ML::Ptr<ML::Image> dstImage,
                    std::shared_ptr<ML::BackendTensor> dst);
  /// Mask-grid logits at `data` to the host state's b_logits, through the letterbox's content.
  void logits4ToHost(const char* data, TempState& state, const Letterbox& letterbox, TempState_Host& hostState);
  /// The reverse: b_logits into the letterbox's content, the rest of the canvas outside, down to t_logits4.
  void hostToLogits4(TempState_Host& hostState, const Letterbox& letterbox, TempState& state);

  /// The grid of single-point queries over the letterbox's content, decoded in chunks and kept by score.
  std::vector<GridCandidate> runGridPass(const RenderState& request, const ModelInfo& info, TempState& state,
                                         const std::vector<bool>& region, bool fullGrid, const Letterbox& letterbox);
  void loadGridPointsChunkToTensors(const std::vector<std::pair<float, float>>& points, TempState& state,
                                    int batchSize);
  template <class T>
  void loadGridPointsChunkToTensors_(const std::vector<std::pair<float, float>>& points, TempState& state,
                                     int batchSize);
  /// Indices kept, highest predicted IoU first: a candidate goes when its box and its mask both overlap a kept one.
  template <class T>
  static std::vector<int> boxNms(const std::vector<GridCandidate>& candidates, float threshold);
  /// Removes the 8-connected pieces smaller than minArea (keeping the largest when none reaches it).
  template <class T>
  static void dropIslands(T* mask, int rows, int cols, int minArea);
  /// The indices of `order` whose masks overlap neither the region nor a mask accepted before them.
  template <class T>
  static std::vector<int> maskNms(const std::vector<GridCandidate>& candidates, const std::vector<int>& order,
                                  const std::vector<bool>& region, float threshold);
  /// Serialises a mask list into buffer 903 and its masks into buffer 904 (when given).
  static void writeMaskList(const RenderState& request, const nlohmann::json& masks,
                            const std::vector<ML::Ptr<ML::Buffer>>& boxMasks);
  std::shared_ptr<GdinoTmpState> getGdinoTmpState(const ModelInfo& info);

 private:
  /// The encoder pass of computeEncoding; throws on failure.
  void encodeInto(void* ctx, const ML::Ptr<ML::Buffer>& buffer, const ComputeEncodingCall& call);
  void restoreEncoding(TempState& state, const uint8_t* data);
  void decodeSingle(const ModelInfo& info, TempState& state);
  void antialiasToMask(TempState& state, TempState_Host& hostState, const ML::Image::Rect& rect);
  TiledExecution::ExecutionPlanMap& tilePlans(int tileH, int tileW);
  /// The anti-aliased 8-bit mask over `target` of the logits image over the host state's b_logits.
  ML::Ptr<ML::Buffer> antialiasToBoxMask(TempState& state, TempState_Host& hostState, const ML::Image::Rect& target,
                                         std::vector<uint8_t>& tileScratch);
  /// The encoding of `image` (letterboxed when the sizes are positive) through the host's cache, restored.
  void ensureEncoding(ML::Plugin::Host& host, void* ctx, const ModelInfo& info, const std::shared_ptr<TempState>& state,
                      const std::string& key, ML::Ptr<ML::Image> image, int letterboxW = 0, int letterboxH = 0);
  void renderPrompt(const RenderState& request, const ModelInfo& info, TempState& state, TempState_Host& hostState);
  void renderEverythingInBbox(ML::Plugin::Host& host, void* ctx, const RenderState& request, const ModelInfo& info,
                              const std::shared_ptr<TempState>& state);
  /// The detector's image pass of computeDinoEncoding; throws on failure.
  void dinoEncodeInto(void* ctx, const ML::Ptr<ML::Buffer>& buffer, const ComputeDinoEncodingCall& call);
  void renderTextPrompt(ML::Plugin::Host& host, void* ctx, const RenderState& request, const ModelInfo& info,
                        TempState& state, TempState_Host& hostState);

  /// Tile plans of the anti-aliasing, for the tile size of the working state in use; empty until first needed.
  std::unique_ptr<TiledExecution::ExecutionPlanMap> planMap;
  /// Of every tensor and logits buffer: float for the "coreml" backend, half float for any other.
  ML::DataType dataType;
  std::unordered_map<std::string, std::shared_ptr<TempState>> tempStates;
  std::unordered_map<std::string, std::shared_ptr<TempState_Host>> hostStates;
  std::unordered_map<std::string, std::shared_ptr<ML::BackendModel>> encoders, decoders;
  void writePreview(const RenderState& request, TempState_Host& hostState);

  std::shared_ptr<GdinoTmpState> gdinoState;
  std::shared_ptr<ML::BackendModel> masksAAModel, colorizerModel;
};

}  // namespace SAM
