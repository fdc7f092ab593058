// The program's side of the machine-learning plug-in: the kit library is opened at run time from the program's folder
// and driven through its `mlMain`. One VOZiviziHost serves one plug-in target; every call carries an MLHostRequest
// that lives on the caller's stack, so one host can serve several calls on several threads at once. Log lines begin
// "Mask ML: ".
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/rstring.h"
#include "core/image/img_buffer.h"
#include "engine/ml/compute_cache.h"
#include "neural/backend/api/plugin_host.h"

class MrvI;
struct FlowField;
struct FramePrompts;
struct MLOperatorOutputs;

/// One model the plug-in offers for a target, as its parameter suite describes it (parameters 101-103, 106, 107).
struct MLModelInfo {
  std::string displayName;
  std::string id;
  std::string description;
  int32_t tileWidth = 0;
  int32_t tileHeight = 0;
};

/// The record a plug-in call hands back to every host operation. Made fresh for each call.
struct MLHostRequest {
  MrvI* scene = nullptr;
  int shot = -1;
  int object = -1;
  std::function<void(bool)> stageCallback;      ///< true on entering the model-loading stage, false on leaving it
  std::function<void(float)> progressCallback;  ///< in percent
  std::atomic<bool>* modelLoaded = nullptr;
  int32_t callMode = 0;
  int32_t frame = 0;
  int32_t secondFrame = 0;  ///< parameter 700 is secondFrame - frame
  int32_t modelIndex = 0;
  float floatParam4 = 1.0f;
  ML::Image::Rect outputRect;
  ImgPtr maskOverride;  ///< when set, the layer-2 output image
  MLOperatorOutputs* outputs = nullptr;
  bool singleOutputWanted = false;
  int32_t width = 0, height = 0;
  int32_t outputChannels = 0;  ///< 1: outputs are 8-bit single-channel, else 8-bit colour
  bool noNewOutputs = false;
  std::shared_ptr<FlowField> flow;
  std::string cacheNamespace;
  std::map<int, FramePrompts> prompts;
  std::vector<uint8_t>* headPoseText = nullptr;     ///< output buffer 1400
  std::vector<uint8_t>* headPoseTensors = nullptr;  ///< output buffer 1401
  std::vector<uint8_t>* maskListText = nullptr;     ///< output buffer 903: a text prompt's list of objects found
  std::vector<uint8_t>* maskListMasks = nullptr;    ///< output buffer 904: their box masks
  float textProbThreshold = 0.4f;                   ///< parameter 910
  int32_t trackingMode = 0, smoothingMode = 0;
  float smoothingLevel = 0, headFloatSetting = 0;
  int32_t headMeshMode = 0;
  int32_t objectCount = 1;
  std::map<int, ImgPtr> keyframeMasks;
  bool antialias = false;
  int32_t startFrame = -1;
  const ML::Image::Rect* source = nullptr;  ///< the operator's rectangle: getROI and prepare-mode inputs

  MLHostRequest();
  ~MLHostRequest();
};

/// The environment variable that names the store of model files: an https address, an http address on this
/// machine, or "rclone://REMOTE". Unset, nothing is fetched.
inline constexpr char kModelStoreVariable[] = "QLN_MODEL_ARTIFACTS_URL";
/// Its value, or nothing.
std::string ModelStoreAddress();

/// "Error: " and the exception's text, or "Unknown Error" for what is no text; the text is also logged as information.
RString DescribeException(std::exception_ptr error);

/// Whether this system can run the learned features. Writes QLN_ML_OVERRIDE_OSX_VERSION once per process.
bool IsMLSupportedOS();
/// Logs a non-zero status: "Mask ML: ", the operation, " - ", its text and ": " with the message when there is one.
void CheckMLStatus(const std::string& operation, int status, const std::string& message = {});
/// "cancelled", "host error", ... or "unrecognised status".
const char* MLStatusText(int status);

/// Where the hosts find the plug-in library and the models folder. Empty parts mean the support folder's "ml_sdk"
/// and "ml_sdk/models". A host made before the place changes starts again there at its next call, and the
/// plug-in with it (its models are read again).
struct MLPluginLocation {
  std::string libraryFolder;
  std::string modelsFolder;
};
void SetMLPluginLocation(MLPluginLocation location);
MLPluginLocation GetMLPluginLocation();

/// The ML cache folder, "MLCache" in the caches folder.
struct MLCacheDirectory {
  static std::string Path();
  /// Removes what the compute cache left there at shutdown; installed models are never touched.
  static void deleteTempFiles();
};

class VOZiviziHost : public ML::Plugin::Host {
 public:
  /// Opens `libraryFile` from the program's folder and runs the query and initialise calls; failures are logged and
  /// leave a host without a plug-in.
  VOZiviziHost(std::optional<ML::Plugin::Target> target, const std::string& libraryFile);
  virtual ~VOZiviziHost();
  VOZiviziHost(const VOZiviziHost&) = delete;
  VOZiviziHost& operator=(const VOZiviziHost&) = delete;

  /// The one path to `mlMain`: 0 success, 1 cancelled, 2-5 failures; 4 without a plug-in or for an exception.
  int CallPlugin(MLHostRequest& request);

  bool HasPlugin() const { return mlMain_ != nullptr; }
  std::optional<ML::Plugin::Target> Target() const { return target_; }
  /// A copy, taken under the model-list lock, of the models in the place now set.
  std::vector<MLModelInfo> Models();
  /// The text that the plug-in gave for the failure of the latest call; empty when it gave none.
  std::string LastPluginError() const;
  MLComputeCache& Cache() { return cache_; }
  const std::string& ModelsFolder() const { return modelsFolder_; }
  const std::string& CacheFolder() const { return cacheFolder_; }

  /// Set when a feature's plug-in reports loading its model; one per host kind.
  template <class HostKind>
  static inline std::atomic<bool> modelLoaded{false};

  /// The idle-flush thread's work: trims a cache unused for a minute to two entries.
  void FlushIdleCache();

  // ML::Plugin::Host
  int32_t getHostCallMode(void* ctx) override;
  ML::Plugin::Target getTarget(void* ctx) override;
  ML::Logger* getLogger() override;
  void setPluginStage(void* ctx, ML::Plugin::PluginStage stage) override;
  int32_t getCurrentFrameIdx(void* ctx) override;
  int32_t getNumFrames(void* ctx) override;
  ML::Result<ML::Image::Rect> getROI(void* ctx, int32_t index) override;
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void* ctx, int32_t frame, ML::Image::Rect region,
                                               ML::Plugin::Layer layer) override;
  ML::Result<ML::Ptr<ML::Image>> getOutputImage(void* ctx, int32_t frame, ML::Plugin::Layer layer) override;
  ML::Result<ML::Ptr<ML::Buffer>> getInputBuffer(void* ctx, int32_t frame, ML::Plugin::BufferLayer layer) override;
  ML::Result<ML::Ptr<ML::Buffer>> getOutputBuffer(void* ctx, int32_t index, ML::Plugin::BufferLayer layer) override;
  ML::Ptr<ML::String> getBackendName(void* ctx) override;
  int32_t getDeviceId(void* ctx) override;
  ML::Result<ML::Ptr<ML::Buffer>> getCachedOrCompute(void* ctx, void* userData, ML::Ptr<ML::String> key, uint64_t size,
                                                     ML::Plugin::ComputeFunction compute) override;
  ML::Result<ML::Ptr<ML::Buffer>> getCached(void* ctx, ML::Ptr<ML::String> key) override;
  bool isRenderCancelled(void* ctx) override;
  void setProgress(void* ctx, float progress) override;
  float getFloatParam(void* ctx, int32_t parameter, int32_t index) override;
  int32_t getIntParam(void* ctx, int32_t parameter, int32_t index) override;
  ML::Ptr<ML::String> getStringParam(void* ctx, int32_t parameter, int32_t index) override;
  void setQuerySuites(void* ctx, ML::Plugin::BackendQuerySuite backends, ML::Plugin::PluginQuerySuite plugin) override;
  void setErrorMessage(void* ctx, ML::Ptr<ML::String> message) override;

 private:
  using MainEntry = ML::Status (*)(ML::Plugin::Host*, void*);
  using ShutdownEntry = void (*)();
  struct Library;

  void LoadPlugin(const std::string& path);
  /// Loads the plug-in from the place now set when it isn't loaded from there, and runs the query and initialise
  /// calls.
  void Start();
  /// Starts again when the place changed since this host started; the plug-in is shut down once for each change.
  void FollowPlace();

  std::string libraryFile_, libraryPath_;
  uint64_t placeChange_ = 0;  ///< the change of the plug-in's place this host started at

  MLComputeCache cache_;
  std::unique_ptr<Library> library_;
  std::string modelsFolder_;
  mutable std::mutex modelsLock_;
  std::vector<MLModelInfo> models_;
  std::optional<ML::Plugin::Target> target_;
  MainEntry mlMain_ = nullptr;
  ShutdownEntry mlShutdown_ = nullptr;
  mutable std::mutex errorLock_;
  ML::Ptr<ML::String> lastError_;
  std::string cacheFolder_;
};
