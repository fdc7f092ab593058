// An operator is what the program holds to run one learned feature on a shot: it keeps the feature's inputs, the
// callbacks and what the plug-in wrote, and makes one plug-in call per frame through its feature's host.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/image/img_buffer.h"
#include "neural/backend/api/plugin_host.h"

class MrvI;
class VOZiviziHost;
struct FlowField;
struct MLHostRequest;

/// The pooled output masks of mask propagation: several renders at once each fill their own.
struct MLMaskPool {
  struct Entry {
    ImgPtr image;
    bool busy = false;
  };
  std::mutex lock;
  std::vector<Entry> entries;

  /// Marks the entry holding `image` free again.
  void Give(const ImgBuffer* image);
};

struct MLOperatorOutputs {
  std::map<int, ImgPtr> perFrame;
  ImgPtr single;
  std::vector<ImgPtr> indexed;
  std::shared_ptr<MLMaskPool> pool = std::make_shared<MLMaskPool>();

  /// Drops every image; the pool keeps its entries, empty and free.
  void Clear();
};

/// What an operator's outputs hold, by pointer: valid until the outputs are cleared or the operator ends.
struct MLOperatorResults {
  std::map<int, ImgPtr> perFrame;
  ImgPtr single;
  std::vector<ImgPtr> indexed;
};

/// The answer of one render: the plug-in's status and, for the features that make one, the frame's mask.
struct MLRenderResult {
  int status = ML::INTERNAL_ERROR;
  ImgPtr mask;
  std::shared_ptr<MLMaskPool> pool;  ///< set when `mask` is a pool entry, which stays busy until given back

  bool Succeeded() const { return status == ML::OK || status == ML::CANCELLED; }
};

/// The prompts of one key frame of object segmentation, keyed by name, in normalised coordinates: -1 is the left
/// (top) edge and +1 the right (bottom) edge of the image as the plug-in receives it.
struct FramePrompts {
  struct Point {
    double x = 0, y = 0;
  };
  struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
  };
  /// Names are ordered byte by byte with each byte taken as signed, so a name with a byte of 0x80 or above sorts
  /// before plain letters; a proper prefix comes first.
  struct NameOrder {
    bool operator()(const std::string& a, const std::string& b) const {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<signed char>(x) < static_cast<signed char>(y);
      });
    }
  };
  std::map<std::string, Point, NameOrder> positivePoints;
  std::map<std::string, Point, NameOrder> negativePoints;
  std::map<std::string, Box, NameOrder> positiveRects;
  /// Names the objects to find ("red car . person ."), for the models that take text prompts; set, it is the frame's
  /// prompt and the points and boxes are not used.
  std::optional<std::string> text;
};

class MLOperator {
 public:
  MLOperator(std::string modelName, int poolSize);
  virtual ~MLOperator();
  MLOperator(const MLOperator&) = delete;
  MLOperator& operator=(const MLOperator&) = delete;

  /// Fetches the feature's host with the operator's model name.
  virtual bool Initialize();
  /// A prepare call (mode 3): answers whether the plug-in succeeded or was cancelled.
  virtual bool Prepare(int frame);
  /// A render call (mode 4).
  virtual MLRenderResult Render(int frame);
  virtual ML::Plugin::Target GetTarget() const = 0;
  virtual VOZiviziHost& GetHost() = 0;
  virtual MLOperatorResults GetResults() const;

  // Inputs, filled by the owner before the first call.
  bool singleOutputWanted = false;
  int width = 0, height = 0;
  int outputChannels = 0;
  bool noNewOutputs = false;
  ML::Image::Rect rect;
  MrvI* scene = nullptr;
  int shot = -1;
  int object = -1;  ///< the scene object whose shot is worked on
  int modelIndex = 0;
  std::function<void(bool)> stageCallback;
  std::function<void(float)> progressCallback;
  /// Whoever set each callback, so that only the same owner takes it away again.
  const void* stageCallbackOwner = nullptr;
  const void* progressCallbackOwner = nullptr;
  MLOperatorOutputs outputs;
  std::string modelName;
  /// Set: the next call empties the host's cache first.
  bool firstRun = true;

  // Settings the script values expose.
  bool exportColorized = false;
  std::string filename;
  std::string colorizedFilename;

 protected:
  /// Builds the request of a call, lets the subclass add its inputs, calls the plug-in.
  int Call(int mode, int frame, const std::function<void(MLHostRequest&)>& addInputs);
  virtual void AddInputs(MLHostRequest& request, int mode, int frame) = 0;
  virtual std::atomic<bool>* ModelLoadedFlag() = 0;
  virtual const char* CacheNamespace() const;
};

class MLObjectSegmentationOperator : public MLOperator {
 public:
  /// What a text prompt found: the plug-in's list (JSON: each object's box, phrase, score and the offset of its box
  /// mask) and the box masks one after the other, 8 bits a pixel.
  struct MaskList {
    std::vector<uint8_t> text;
    std::vector<uint8_t> masks;
  };

  using MLOperator::MLOperator;
  bool Initialize() override;
  bool Prepare(int frame) override;
  MLRenderResult Render(int frame) override;
  ML::Plugin::Target GetTarget() const override { return ML::Plugin::INTERACTIVE_SEGMENTATION; }
  VOZiviziHost& GetHost() override;
  MLOperatorResults GetResults() const override;

  void AddPositivePoint(const std::string& name, int frame, double x, double y);
  void AddNegativePoint(const std::string& name, int frame, double x, double y);
  void AddPositiveRect(const std::string& name, int frame, double left, double top, double right, double bottom);
  /// Removes the first prompt of that name: a positive point, else a negative point, else a rectangle.
  void DeletePointOrRect(const std::string& name, int frame);
  /// Empties the frame's prompts; it stays a key frame.
  void DeleteAllPointsAndRects(int frame);
  /// Makes the text the frame's prompt: the model finds the objects it names, and the frame's mask is all of them.
  void SetTextPrompt(int frame, std::string text);
  void DeleteTextPrompt(int frame);

  std::map<int, FramePrompts> prompts;
  MaskList maskList;
  /// The least score of an object that a text prompt finds, 0 to 1.
  float textProbThreshold = 0.4f;

 protected:
  void AddInputs(MLHostRequest& request, int mode, int frame) override;
  std::atomic<bool>* ModelLoadedFlag() override;
  const char* CacheNamespace() const override;
};

class MLMaskPropagationOperator : public MLOperator {
 public:
  using MLOperator::MLOperator;
  bool Initialize() override;
  MLRenderResult Render(int frame) override;
  ML::Plugin::Target GetTarget() const override { return ML::Plugin::MASK_PROPAGATION; }
  VOZiviziHost& GetHost() override;

  std::map<int, ImgPtr> keyframeMasks;
  int startFrame = 0;  ///< the propagation's base frame

 protected:
  void AddInputs(MLHostRequest& request, int mode, int frame) override;
  std::atomic<bool>* ModelLoadedFlag() override;
};

class MLOpticalFlowOperator : public MLOperator {
 public:
  using MLOperator::MLOperator;
  bool Initialize() override;
  /// The flow from `frame` to `frame + 1`.
  MLRenderResult Render(int frame) override;
  ML::Plugin::Target GetTarget() const override { return ML::Plugin::OPTICAL_FLOW; }
  VOZiviziHost& GetHost() override;

  /// The flow from `frame` to `secondFrame` into `flow`. The status says whether `flow` holds it: a failed call leaves
  /// `flow` as it was, and must never be read as a result.
  int ComputeFlow(int frame, int secondFrame);
  /// Readies the plug-in for a flow that starts at `frame`; 0 when the plug-in is not available.
  int PrepareFirstFrame(int frame);

  std::shared_ptr<FlowField> flow;

 protected:
  void AddInputs(MLHostRequest& request, int mode, int frame) override;
  std::atomic<bool>* ModelLoadedFlag() override;

 private:
  int secondFrame_ = 0;
};

class MLHeadPoseOperator : public MLOperator {
 public:
  using MLOperator::MLOperator;
  bool Initialize() override;
  /// The plug-in writes JSON into `resultText` and the tensors it describes into `resultTensors`; a failed status
  /// means neither holds this frame's answer.
  MLRenderResult Render(int frame) override;
  ML::Plugin::Target GetTarget() const override { return ML::Plugin::HEADS_3D; }
  VOZiviziHost& GetHost() override;

  std::vector<uint8_t>* resultText = nullptr;
  std::vector<uint8_t>* resultTensors = nullptr;
  int trackingMode = 0, smoothingMode = 0;
  float smoothingLevel = 0, headFloatSetting = 0;
  int headMeshMode = 0;

 protected:
  void AddInputs(MLHostRequest& request, int mode, int frame) override;
  std::atomic<bool>* ModelLoadedFlag() override;
};

/// Makes the feature's host on first use and, when the model name changed, empties its cache.
void SelectObjectSegmentationModel(const std::string& modelName);
void SelectMaskPropagationModel(const std::string& modelName);
void SelectOpticalFlowModel(const std::string& modelName);
void SelectHeadPoseModel(const std::string& modelName);

/// The display names of the host's models; "Not Supported" alone where the system can't run them.
std::vector<std::string> ListMLModels(VOZiviziHost& host);
