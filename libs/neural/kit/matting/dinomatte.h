// Dinomatte matting: a recurrent encoder and decoder run over overlapping sequence windows of frames, inside a
// focused region around the rough mask that is smoothed over neighbouring frames; the windows' decoder outputs are
// refined at full resolution in crops placed where the coarse alpha is soft, and blended by weight into the alpha
// matte, trimap, foreground and colorized preview of the frame.
//
// A frame's focused region, a window's recurrent state after a frame and a window's decoder output for a frame are
// kept in the host's compute cache, so that a shot rendered frame by frame resumes each window where the previous
// request left it.
#pragma once

#include "neural/kit/image_imp.h"
#include "neural/kit/matting/matting.h"
#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Dinomatte {

/// One sequence window of the recurrent model that contains the request's frame.
struct SeqInfo {
  int32_t start = 0;            ///< the window covers seqLength frames from here
  float weight = 0;             ///< its share of the blend; the weights of a request sum to 1
  std::vector<int32_t> frames;  ///< frames still to run before the current one
  int32_t stateFrame = -1;      ///< the frame whose cached recurrent state is resumed; −1 for none
  ML::Ptr<ML::Buffer> state;
  ML::Ptr<ML::Buffer> decOutput;  ///< the window's cached decoder output for the current frame
};

struct RenderState {
  /// Reads the settings and outputs, plans the windows from what the host has cached, and in a prefetch request
  /// fetches every input the render would read.
  RenderState(ML::Plugin::Host& host, void* handle, const ModelInfo& modelInfo, ML::Plugin::Target target,
              bool prefetchOnly);

  /// Checks the requested outputs; none of alpha, trimap and foreground ends the request as cancelled.
  void validate();
  /// The frame's colour input (or rough mask, single channel R) over its region of interest; never null.
  ML::Ptr<ML::Image> fetchImage(int frame) const;
  ML::Ptr<ML::Image> fetchMask(int frame) const;

  /// The crop used for `frame`: the focused regions of the seven frames around it averaged with Gaussian weights,
  /// clamped to the frame's region of interest and grown to contain the frame's own focused region.
  ML::Image::Rect getSmoothedFocusedRoi(int frame) const;
  ML::Ptr<ML::String> makeMaskBboxCacheKey(int frame) const;
  ML::Ptr<ML::String> makeStateCacheKey(int frame, int seqStart) const;
  ML::Ptr<ML::String> makeDecOutputCacheKey(int frame, int seqStart) const;

  ML::Plugin::Host& host;
  void* handle;
  const ModelInfo& modelInfo;
  int32_t mainH = 0, mainW = 0;
  int32_t cropH = 0, cropW = 0;
  int32_t cropPad = 0;
  int32_t dgfOutChannels = 0;
  std::vector<int64_t> h1Shape, h2Shape, h4Shape;
  int32_t frame = 0;
  int32_t warmupFrames = 0, seqLength = 0, numSeqs = 0, seqStride = 0;
  std::vector<SeqInfo> seqs;
  std::unordered_map<int32_t, ML::Image::Rect> rois;
  ML::Ptr<ML::Image> alphaOutput, foregroundOutput, trimapOutput, colorizedOutput;
  std::vector<int32_t> neededFrames;
  std::unordered_map<int32_t, ML::Ptr<ML::Image>> colorInputs, maskInputs;
  int32_t smoothWindow = 7;
  std::unordered_map<int32_t, ML::Image::Rect> maskBboxes;
  std::unordered_set<int32_t> missingMaskBboxes;
};

/// An image that owns its pixels: planar, packed, of any channel format and data type.
struct OwnedImage {
  static OwnedImage make(int width, int height, ML::Image::ChannelFormat format, ML::DataType type);
  ML::Ptr<ML::Buffer> buffer;
  ML::Ptr<ML::Image> image;
  void* data = nullptr;
};

/// The results of one sequence window over the focused region; a member the request doesn't need has no pixels.
struct SeqImages {
  OwnedImage alpha, trimap, foreground;
};

/// The seven backend models of one model entry and every tensor and conversion image a request needs.
struct TempState {
  TempState(std::shared_ptr<ML::ModelContext> modelContext, RenderState& state);
  void zeroHiddenStates();

  ML::DataType dataType = ML::DataType::F16;
  std::shared_ptr<ML::BackendModel> encoderModel, decoderModel, dgfModel, fgaInitModel, colorizeModel, blend1Model,
      blend4Model;
  std::unique_ptr<ML::MultiTensor> stackTensors, weightsTensors, trimapTensors;
  std::shared_ptr<ML::BackendTensor> f4Tensor, f8Tensor, f16Tensor, d1Tensor, d2Tensor, d4Tensor, d8Tensor;
  std::shared_ptr<ML::BackendTensor> h1Tensor, h2Tensor, h4Tensor;
  std::shared_ptr<ML::BackendTensor> lowResOutputTensor, dgfFeatureTensor, coarseAlphaTensor;
  ML::Image::Rect focusRoi{};
  std::shared_ptr<ML::BackendTensor> encoderImageInput, encoderMaskInput;
  std::vector<uint8_t> maskBytes;
  ML::Ptr<ML::Image> imageConversion, maskConversion;
  std::shared_ptr<ML::BackendTensor> cropBoxTensor, alphaCropTensor, trimapCropTensor, foregroundCropTensor;
  ML::Ptr<ML::Image> coarseAlphaConversion, alphaCropConversion, trimapCropConversion, foregroundCropConversion;
  std::unique_ptr<ML::MultiTensor> roiImageTensors, roiAlphaTensors, foregroundTensors, colorizedTensors;

  /// The encoder's outputs in binding order (the optional ones only when present), then the decoder's bindings.
  std::vector<std::shared_ptr<ML::BackendTensor>> encoderOutputs() const;
  std::vector<std::shared_ptr<ML::BackendTensor>> decoderInputs() const;
  std::vector<std::shared_ptr<ML::BackendTensor>> decoderOutputs() const;
  uint64_t stateBytes() const;
  uint64_t decoderOutputBytes() const;  ///< the three output tensors and the 16-byte focused region
};

class Context : public ModelBase {
 public:
  using ModelBase::ModelBase;
  void render(ML::Plugin::Host& host, void* handle, bool prefetchOnly, const ModelInfo& modelInfo,
              ML::Plugin::Target target) override;

  /// The focused region of a frame from its rough mask (any size, over `roi`): the mask's box mapped onto the
  /// region, a 64-pixel margin, at least 640 × 448 and at least square, within the region.
  static ML::Image::Rect getFocusedRoi(const ML::Ptr<ML::Image>& mask, const ML::Image::Rect& roi);
  /// The origins, in region pixels, of the crops to refine: cells of 8 × 8 pixels whose coarse alpha is soft, grown
  /// by three cells and covered band by band with tiles of `tileWidth` × `tileHeight`.
  std::vector<std::pair<int, int>> computeTiles(int regionWidth, int regionHeight, int alphaWidth, int alphaHeight,
                                                int tileWidth, int tileHeight,
                                                const std::shared_ptr<ML::BackendTensor>& alpha);
  std::shared_ptr<TempState> getTempState(RenderState& state);

 private:
  struct Request;
  void prepareFrameInputs(Request& request, int frame);
  void runEncoder(Request& request, int frame);
  void runRecurrentStep(Request& request, int frame);
  void runDecoder(Request& request);
  ML::Image::Rect computeMaskBbox(Request& request, int frame);
  /// Zeroes the image inside the rectangle; nothing for no image.
  static void clearOverRoi(const ML::Image::Rect& rect, const ML::Ptr<ML::Image>& image);
  /// The colour image of the request's frame, its pixels loaded with the backend lock released; null stays null.
  ML::Ptr<ML::Image> fetchCurrentImage(Request& request);
  /// One member of every window's images blended by the windows' weights into `out`; a single window is copied.
  void blendSequences(Request& request, OwnedImage SeqImages::*select, int channels,
                      const std::shared_ptr<ML::BackendModel>& model, const std::shared_ptr<ML::BackendTensor>& out);
  /// Fill a recurrent-state entry from a window's host copy of its state, or from the three hidden states now.
  void storeSequenceState(Request& request, size_t window, const ML::Ptr<ML::Buffer>& buffer);
  void storeCurrentState(Request& request, const ML::Ptr<ML::Buffer>& buffer);
  /// Fills a decoder-output entry from a window's host copy of its decoder outputs and focused region.
  void storeDecoderOutput(Request& request, size_t window, const ML::Ptr<ML::Buffer>& buffer);
  void refineAndWrite(Request& request);

  Matting::KeyedCache<TempState> tempStates;
  std::mutex renderMutex;
};

}  // namespace Dinomatte
