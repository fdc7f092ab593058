/*
 * Runs one learned feature per operator by turning the operator's fields into a request and
 * handing it to the feature's plug-in host. Calls such as Prepare and Render end in
 * MLOperator::Call, which fills the common part and then lets the subclass add its own through
 * AddInputs. GetHost, ModelLoadedFlag and CacheNamespace choose the host, flag and cache name of a
 * call. The request points at the operator's outputs, so inputs must be set before a call and
 * results read after it.
 */
#include "engine/ml/ml_operators.h"

#include <chrono>
#include <cmath>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/base/log.h"

#include "engine/ml/feature_hosts.h"
#include "engine/ml/flow_field.h"
#include "engine/ml/plugin_host.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"

namespace {

constexpr const char* kSegmentationNamespace = "3412120207895238142_1";
constexpr const char* kSharedNamespace = "3412120207895238142_2";

/// How often, and how long apart, mask propagation looks for a free pool mask before it runs without one.
constexpr int kPoolTries = 10;
constexpr auto kPoolWait = std::chrono::milliseconds(100);

void EmptyCache(VOZiviziHost& host) {
  std::lock_guard lock(host.Cache().Lock());
  host.Cache().Trim(0);
}

}  // namespace

void MLMaskPool::Give(const ImgBuffer* image) {
  std::lock_guard guard(lock);
  for (Entry& entry : entries)
    if (entry.image.get() == image) entry.busy = false;
}

// The lock covers the pool's entries only, so no call may be writing the other outputs meanwhile.
// Emptied entries make the next mask propagation render allocate the pool afresh at the current
// size.
void MLOperatorOutputs::Clear() {
  perFrame.clear();
  single.reset();
  indexed.clear();
  std::lock_guard lock(pool->lock);
  for (MLMaskPool::Entry& entry : pool->entries) entry = {};
}

MLOperator::MLOperator(std::string modelName, int poolSize) : modelName(std::move(modelName)) {
  outputs.pool->entries.resize(size_t(std::max(poolSize, 1)));
}

MLOperator::~MLOperator() = default;

bool MLOperator::Initialize() { return true; }

const char* MLOperator::CacheNamespace() const { return kSharedNamespace; }

MLOperatorResults MLOperator::GetResults() const { return {outputs.perFrame, outputs.single, outputs.indexed}; }

// Fills the request in layers: the shared fields, the subclass's AddInputs, then the extra inputs
// of this one call, so a later layer can overwrite an earlier one. The request points at rect and
// outputs, so the operator must outlive the call.
int MLOperator::Call(int mode, int frame, const std::function<void(MLHostRequest&)>& addInputs) {
  VOZiviziHost& host = GetHost();
  // Later calls leave the cache alone, so what earlier frames put there stays usable; setting
  // firstRun again makes the next call empty it.
  if (firstRun) {
    EmptyCache(host);
    firstRun = false;
  }
  MLHostRequest request;
  request.callMode = mode;
  request.scene = scene;
  request.shot = shot;
  request.object = object;
  request.modelIndex = modelIndex;
  request.frame = frame;
  request.outputRect = rect;
  request.source = &rect;
  request.outputs = &outputs;
  request.singleOutputWanted = singleOutputWanted;
  request.width = width;
  request.height = height;
  request.outputChannels = outputChannels;
  request.noNewOutputs = noNewOutputs;
  request.stageCallback = stageCallback;
  request.progressCallback = progressCallback;
  request.modelLoaded = ModelLoadedFlag();
  request.cacheNamespace = CacheNamespace();
  AddInputs(request, mode, frame);
  if (addInputs) addInputs(request);
  return host.CallPlugin(request);
}

bool MLOperator::Prepare(int frame) {
  if (!IsMLSupportedOS()) return false;
  const int status = Call(ML::Plugin::PREPARE_RENDER, frame, nullptr);
  return status == ML::OK || status == ML::CANCELLED;
}

MLRenderResult MLOperator::Render(int frame) {
  // The default result carries INTERNAL_ERROR, so an unsupported system reads as a failed render.
  if (!IsMLSupportedOS()) return {};
  return {Call(ML::Plugin::RENDER, frame, nullptr), nullptr, nullptr};
}

// Object segmentation.

void SelectObjectSegmentationModel(const std::string& modelName) { GetObjectSegmentationHost(modelName); }
void SelectMaskPropagationModel(const std::string& modelName) { GetMaskPropagationHost(modelName); }
void SelectOpticalFlowModel(const std::string& modelName) { GetOpticalFlowHost(modelName); }
void SelectHeadPoseModel(const std::string& modelName) { GetHeadPoseHost(modelName); }

bool MLObjectSegmentationOperator::Initialize() {
  SelectObjectSegmentationModel(modelName);
  return true;
}

VOZiviziHost& MLObjectSegmentationOperator::GetHost() { return GetObjectSegmentationHost(modelName); }

std::atomic<bool>* MLObjectSegmentationOperator::ModelLoadedFlag() {
  return &VOZiviziHost::modelLoaded<ObjectSegmentationHost>;
}

const char* MLObjectSegmentationOperator::CacheNamespace() const { return kSegmentationNamespace; }

// Sends the prompts of all frames, not just this one's. The list buffers are attached only when
// this frame has a text prompt, the one case in which Render reads them.
void MLObjectSegmentationOperator::AddInputs(MLHostRequest& request, int, int frame) {
  request.prompts = prompts;
  request.textProbThreshold = textProbThreshold;
  const auto found = prompts.find(frame);
  if (found != prompts.end() && found->second.text) {
    request.maskListText = &maskList.text;
    request.maskListMasks = &maskList.masks;
  }
}

namespace {

/// The frame's mask from a text prompt's list: every box mask put in its box, the larger value where they overlap.
/// False when the list is no list of the plug-in's form or a box mask lies outside the data.
bool MaskOfList(const MLObjectSegmentationOperator::MaskList& list, ImgBuffer& mask) {
  // The text ends at its first zero byte or at the buffer's end. Parsing without exceptions turns
  // malformed JSON into a discarded value, which fails the is_object test.
  const nlohmann::json document = nlohmann::json::parse(
      list.text.begin(), std::find(list.text.begin(), list.text.end(), uint8_t(0)), nullptr, false);
  if (!document.is_object() || !document.contains("masks") || !document["masks"].is_array()) return false;
  const int width = mask.Width(), height = mask.Height();
  std::vector<uint8_t> row(size_t(std::max(width, 0)));
  // Pixels are gathered here and written to the mask only after every entry has passed, so a false
  // answer leaves the image untouched.
  std::vector<std::vector<uint8_t>> rows(size_t(std::max(height, 0)), row);
  for (const nlohmann::json& entry : document["masks"]) {
    if (!entry.is_object()) return false;
    const nlohmann::json box = entry.value("bbox", nlohmann::json());
    const nlohmann::json offset = entry.value("buffer_offset", nlohmann::json());
    if (!box.is_array() || box.size() != 4 || !offset.is_number_integer()) return false;
    for (const nlohmann::json& corner : box)
      if (!corner.is_number_integer()) return false;
    if (offset.get<int64_t>() < 0) continue;  // found, not segmented
    const int64_t x0 = box[0].get<int64_t>(), y0 = box[1].get<int64_t>(), x1 = box[2].get<int64_t>(),
                  y1 = box[3].get<int64_t>();
    const uint64_t start = offset.get<uint64_t>();
    if (x1 <= x0 || y1 <= y0) continue;
    const uint64_t boxWidth = uint64_t(x1 - x0), size = boxWidth * uint64_t(y1 - y0);
    // Comparing with what is left after start avoids a sum that could wrap. With 100 bytes of
    // masks and start 95, a 2 by 3 box needs 6 bytes but 5 remain, so the list is refused.
    if (start > list.masks.size() || size > list.masks.size() - start) return false;
    // Right and bottom are exclusive. The box is clipped to the frame, but its data keeps the full
    // box width as row length: for box [-2, 0, 3, 2] that is 5 and x runs from 0 to 2, so pixel
    // (0, 1) reads byte start + 1 * 5 + 2 = start + 7.
    for (int64_t y = std::max<int64_t>(y0, 0); y < std::min<int64_t>(y1, height); ++y)
      for (int64_t x = std::max<int64_t>(x0, 0); x < std::min<int64_t>(x1, width); ++x) {
        uint8_t& to = rows[size_t(y)][size_t(x)];
        to = std::max(to, list.masks[start + uint64_t(y - y0) * boxWidth + uint64_t(x - x0)]);
      }
  }
  for (int y = 0; y < height; ++y) mask.PutMonoRow8(0, y, width, rows[size_t(y)].data());
  return true;
}

}  // namespace

// With no prompts at all no call is made, so the first-run emptying of the cache is still due
// afterwards.
bool MLObjectSegmentationOperator::Prepare(int frame) {
  if (prompts.empty()) return false;
  return MLOperator::Prepare(frame);
}

// A succeeded status does not promise a mask: an empty or unreadable list returns the plug-in's
// status with a null mask, so callers must test both.
MLRenderResult MLObjectSegmentationOperator::Render(int frame) {
  if (prompts.empty() || !IsMLSupportedOS()) return {};
  const auto prompt = prompts.find(frame);
  const bool textPrompt = prompt != prompts.end() && prompt->second.text;
  // Cleared before the call, so a list left by an earlier frame cannot be taken for this one's.
  maskList = {};
  MLRenderResult result{Call(ML::Plugin::RENDER, frame, nullptr), nullptr, nullptr};
  if (result.Succeeded() && textPrompt) {
    // The plug-in answers a text prompt with its list only; the frame's mask is made from it here.
    if (maskList.text.empty()) return result;
    ImgPtr mask = ImgBuffer::CreateMono(width, height, kDepth8);
    if (!mask || !MaskOfList(maskList, *mask)) {
      LogError("Mask ML: the model's list of objects found could not be read");
      return result;
    }
    outputs.perFrame[frame] = mask;
    result.mask = mask;
    return result;
  }
  if (result.Succeeded()) {
    const auto found = outputs.perFrame.find(frame);
    if (found != outputs.perFrame.end()) result.mask = found->second;
  }
  return result;
}

// Reports only frames that have an entry in prompts, even an emptied one; masks of other frames
// stay in outputs.
MLOperatorResults MLObjectSegmentationOperator::GetResults() const {
  MLOperatorResults results{{}, outputs.single, outputs.indexed};
  for (const auto& [frame, image] : outputs.perFrame)
    if (prompts.count(frame)) results.perFrame[frame] = image;
  return results;
}

void MLObjectSegmentationOperator::AddPositivePoint(const std::string& name, int frame, double x, double y) {
  prompts[frame].positivePoints[name] = {x, y};
}

void MLObjectSegmentationOperator::AddNegativePoint(const std::string& name, int frame, double x, double y) {
  prompts[frame].negativePoints[name] = {x, y};
}

void MLObjectSegmentationOperator::AddPositiveRect(const std::string& name, int frame, double left, double top,
                                                   double right, double bottom) {
  prompts[frame].positiveRects[name] = {left, top, right, bottom};
}

// At most one prompt goes per call: if a name is both a positive and a negative point, the first
// call removes the positive one and a second call the negative one.
void MLObjectSegmentationOperator::DeletePointOrRect(const std::string& name, int frame) {
  const auto found = prompts.find(frame);
  if (found == prompts.end()) return;
  FramePrompts& frameprompts = found->second;
  if (frameprompts.positivePoints.erase(name)) return;
  if (frameprompts.negativePoints.erase(name)) return;
  frameprompts.positiveRects.erase(name);
}

// The frame's text prompt goes too. Because the map entry stays, Prepare and Render still see
// prompts as non-empty.
void MLObjectSegmentationOperator::DeleteAllPointsAndRects(int frame) {
  const auto found = prompts.find(frame);
  if (found != prompts.end()) found->second = {};
}

void MLObjectSegmentationOperator::SetTextPrompt(int frame, std::string text) { prompts[frame].text = std::move(text); }

void MLObjectSegmentationOperator::DeleteTextPrompt(int frame) {
  const auto found = prompts.find(frame);
  if (found != prompts.end()) found->second.text.reset();
}

// Mask propagation.

bool MLMaskPropagationOperator::Initialize() {
  SelectMaskPropagationModel(modelName);
  return true;
}

VOZiviziHost& MLMaskPropagationOperator::GetHost() { return GetMaskPropagationHost(modelName); }

std::atomic<bool>* MLMaskPropagationOperator::ModelLoadedFlag() {
  return &VOZiviziHost::modelLoaded<MaskPropagationHost>;
}

void MLMaskPropagationOperator::AddInputs(MLHostRequest& request, int, int) {
  request.keyframeMasks = keyframeMasks;
  request.startFrame = startFrame;
}

// Each render claims its own pool entry under the lock and calls the plug-in with the lock
// released, so several can run at once. On success or cancellation the entry stays busy and the
// caller must hand it back with Give. If no entry comes free in time, the call still runs, with a
// null override, and the result has neither mask nor pool.
MLRenderResult MLMaskPropagationOperator::Render(int frame) {
  if (!IsMLSupportedOS()) return {};
  const std::shared_ptr<MLMaskPool> pool = outputs.pool;
  ImgPtr mask;
  for (int attempt = 0; attempt < kPoolTries && !mask; ++attempt) {
    {
      std::lock_guard lock(pool->lock);
      // The first entry stands for the whole pool: all images are made together, on first use and
      // again after Clear.
      if (!pool->entries.empty() && !pool->entries.front().image) {
        for (MLMaskPool::Entry& entry : pool->entries) entry = {ImgBuffer::CreateMono(width, height, kDepth8), false};
      }
      for (MLMaskPool::Entry& entry : pool->entries) {
        if (entry.busy) continue;
        entry.busy = true;
        mask = entry.image;
        break;
      }
    }
    if (!mask) std::this_thread::sleep_for(kPoolWait);
  }
  const int status = Call(ML::Plugin::RENDER, frame, [&](MLHostRequest& request) { request.maskOverride = mask; });
  // A status above CANCELLED counts as failure, and the claimed entry is freed at once; otherwise
  // each failed frame would leave the pool one mask short.
  if (status > ML::CANCELLED || !mask) {
    if (mask) pool->Give(mask.get());
    return {status, nullptr, nullptr};
  }
  return {status, mask, pool};
}

// Optical flow.

bool MLOpticalFlowOperator::Initialize() {
  SelectOpticalFlowModel(modelName);
  return true;
}

VOZiviziHost& MLOpticalFlowOperator::GetHost() { return GetOpticalFlowHost(modelName); }

std::atomic<bool>* MLOpticalFlowOperator::ModelLoadedFlag() { return &VOZiviziHost::modelLoaded<OpticalFlowHost>; }

void MLOpticalFlowOperator::AddInputs(MLHostRequest& request, int, int) {
  request.flow = flow;
  request.secondFrame = secondFrame_;
}

// The second frame reaches AddInputs through a member, so one operator can work on one flow at a
// time; calls at once could send each other's frame.
int MLOpticalFlowOperator::ComputeFlow(int frame, int secondFrame) {
  if (!IsMLSupportedOS()) return ML::INTERNAL_ERROR;
  secondFrame_ = secondFrame;
  return Call(ML::Plugin::RENDER, frame, nullptr);
}

int MLOpticalFlowOperator::PrepareFirstFrame(int frame) {
  return IsMLSupportedOS() ? Call(ML::Plugin::PREPARE_RENDER, frame, nullptr) : 0;
}

MLRenderResult MLOpticalFlowOperator::Render(int frame) { return {ComputeFlow(frame, frame + 1), nullptr, nullptr}; }

// Head pose.

bool MLHeadPoseOperator::Initialize() {
  SelectHeadPoseModel(modelName);
  return true;
}

VOZiviziHost& MLHeadPoseOperator::GetHost() { return GetHeadPoseHost(modelName); }

std::atomic<bool>* MLHeadPoseOperator::ModelLoadedFlag() { return &VOZiviziHost::modelLoaded<HeadPoseHost>; }

void MLHeadPoseOperator::AddInputs(MLHostRequest& request, int mode, int frame) {
  request.headPoseText = resultText;
  request.headPoseTensors = resultTensors;
  request.trackingMode = trackingMode;
  request.smoothingLevel = smoothingLevel;
  request.headFloatSetting = headFloatSetting;
  request.headMeshMode = headMeshMode;
  request.smoothingMode = smoothingMode;
  if (mode != ML::Plugin::RENDER || !scene) return;
  // Smoothing needs a whole window of frames: none near either end of the shot.
  const int half = int(std::ceil(double(smoothingLevel) * 5.25) * 0.5);
  // Half the window is rounded down: level 2 gives ceil(10.5) = 11 and a half of 5, so in a shot
  // ending at 100 the frames 5 to 95 keep their smoothing. Without a valid active shot the end is
  // 0, and any half above 0 turns smoothing off.
  const int active = Focus(*scene).ActiveShot();
  const int end = active >= 0 && active < Db(*scene).CountOrZero(SHOT) ? Shots(*scene).GetShotEnd(active) : 0;
  // Changes the request only; the operator's own setting holds for the next frame.
  if (!(half <= frame && frame <= end - half)) request.smoothingMode = 0;
}

MLRenderResult MLHeadPoseOperator::Render(int frame) {
  if (!IsMLSupportedOS()) return {};
  return {Call(ML::Plugin::RENDER, frame, nullptr), nullptr, nullptr};
}

std::vector<std::string> ListMLModels(VOZiviziHost& host) {
  if (!IsMLSupportedOS()) return {"Not Supported"};
  static std::mutex lock;
  std::lock_guard guard(lock);
  std::vector<std::string> names;
  for (const MLModelInfo& model : host.Models()) names.push_back(model.displayName);
  return names;
}
