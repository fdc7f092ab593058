// The host interface that the program implements for the machine-learning kit, and the enumerations of the
// plug-in protocol. Slot order and values are fixed (see ml_types.h).
#pragma once

#include "neural/backend/api/ml_types.h"

namespace ML::Plugin {

/// What a request to the kit's `mlMain` asks for.
enum CallMode : int32_t {
  INITIALIZE = 1,
  REGISTER_QUERY_SUITES = 2,
  PREPARE_RENDER = 3,
  RENDER = 4,
  UNLOAD_MODELS = 5,
  FETCH_ARTIFACTS = 6,
};

/// The model family a request is for; each has a configuration file (see the kit's model_info.h). -1 in an unload
/// request means every target.
enum Target : int32_t {
  ALL_TARGETS = -1,
  DENOISER = 1,
  UPRES = 2,
  OPTICAL_FLOW = 3,
  MASK_PROPAGATION = 4,
  RETIMING = 5,
  FACE_DETECTION = 6,
  INTERACTIVE_SEGMENTATION = 7,
  LICENSE_PLATE_DETECTION = 8,
  DEPTH_ESTIMATION = 9,
  MATTING = 10,
  ROTOSCOPING = 11,
  PHOTO_RESTORATION = 12,
  POINT_TRACKING = 13,
  HDR = 14,
  HEADS_3D = 15,
  DEINTERLACE = 16,
  INPAINTING = 17,
  BODY_3D = 18,
  VIDEO_INPAINTING = 19,
};

enum PluginStage : int32_t { NORMAL = 0, PREPARING = 1, FETCHING_ARTIFACT = 2, INSTALLING_ARTIFACT = 3 };

/// Which image of a frame: a kind and an index within the kind, -1 the kind's default instance. Kind 0 is the frame
/// (input) or the main result (output); input kind 2 an auxiliary mask (a mask propagation's or a roto model's object
/// index picks whose); output kinds 1 to 3 further results, output kind 2 indexed by object. Passed by value as one
/// 64-bit value, the kind in the low half. A kind alone is the kind's default instance.
struct Layer {
  constexpr Layer(int32_t kind = 0, int32_t index = -1) : kind(kind), index(index) {}
  int32_t kind;
  int32_t index;
};
static_assert(sizeof(Layer) == 8);
/// A code naming one input or output buffer of a model.
using BufferLayer = int32_t;

/// Answers about the backends, called by the host at any time without a request.
struct BackendQuerySuite {
  int32_t (*getNumBackends)();
  Ptr<String> (*getBackendName)(int32_t backend);
  Ptr<String> (*getBackendDisplayName)(int32_t backend);
  int32_t (*getNumDevices)(int32_t backend);
  Ptr<String> (*getDeviceName)(int32_t backend, int32_t device);
  Ptr<String> (*getBackendLibsStr)(int32_t backend);
  int32_t (*getDefaultBackend)();
  int32_t (*getDefaultDevice)(int32_t backend);
};

/// Answers about the models of a target (parameter numbers in the kit's model_info.h).
struct PluginQuerySuite {
  int32_t (*getPluginParamInt)(Target target, int32_t parameter, int32_t modelIndex);
  Ptr<String> (*getPluginParamString)(Target target, int32_t parameter, int32_t modelIndex);
  void (*reserved)();
};

/// Fills a buffer the host made for a cache key; the host keeps it only when the result is OK.
using ComputeFunction = Result<Void> (*)(void* requestContext, void* userData, Ptr<Buffer> buffer);

/// The program's side of a request. Every call but getLogger takes the request context the host passed to mlMain.
class Host {
 public:
  virtual int32_t getHostCallMode(void* ctx) = 0;
  virtual Target getTarget(void* ctx) = 0;
  virtual Logger* getLogger() = 0;
  virtual void setPluginStage(void* ctx, PluginStage stage) = 0;
  virtual int32_t getCurrentFrameIdx(void* ctx) = 0;
  virtual int32_t getNumFrames(void* ctx) = 0;
  virtual Result<Image::Rect> getROI(void* ctx, int32_t frame) = 0;
  virtual Result<Ptr<Image>> getInputImage(void* ctx, int32_t frame, Image::Rect region, Layer layer) = 0;
  virtual Result<Ptr<Image>> getOutputImage(void* ctx, int32_t frame, Layer layer) = 0;
  virtual Result<Ptr<Buffer>> getInputBuffer(void* ctx, int32_t frame, BufferLayer layer) = 0;
  virtual Result<Ptr<Buffer>> getOutputBuffer(void* ctx, int32_t frame, BufferLayer layer) = 0;
  /// Never null; an empty text asks for the preferred backend.
  virtual Ptr<String> getBackendName(void* ctx) = 0;
  /// -1 asks for the backend's preferred device.
  virtual int32_t getDeviceId(void* ctx) = 0;
  virtual Result<Ptr<Buffer>> getCachedOrCompute(void* ctx, void* userData, Ptr<String> key, uint64_t size,
                                                 ComputeFunction compute) = 0;
  virtual Result<Ptr<Buffer>> getCached(void* ctx, Ptr<String> key) = 0;
  virtual bool isRenderCancelled(void* ctx) = 0;
  virtual void setProgress(void* ctx, float fraction) = 0;
  virtual float getFloatParam(void* ctx, int32_t id, int32_t index) = 0;
  virtual int32_t getIntParam(void* ctx, int32_t id, int32_t index) = 0;
  /// Null for an id the host does not know; for ids 1 and 2 always a string, possibly empty.
  virtual Ptr<String> getStringParam(void* ctx, int32_t id, int32_t index) = 0;
  virtual void setQuerySuites(void* ctx, BackendQuerySuite backends, PluginQuerySuite plugin) = 0;
  virtual void setErrorMessage(void* ctx, Ptr<String> message) = 0;

 protected:
  ~Host() = default;
};

/// Parameter ids of the host that the kit's core reads.
enum HostParam : int32_t { STRING_MODELS_FOLDERS = 1, STRING_CACHE_FOLDER = 2, INT_MODEL_INDEX = 3 };

/// The host's choices of the mask propagation's execution shape (integer parameter 305) and size (306); Auto lets the
/// region decide.
enum class HostParamMaskPropagation_ExecShape : int32_t { Auto = 0, Horizontal = 1, Square = 2, Vertical = 3 };
enum class HostParamMaskPropagation_ExecSize : int32_t { Auto = 0, Small = 1, Medium = 2, Large = 3 };

}  // namespace ML::Plugin
