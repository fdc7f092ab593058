// What the host answers the plug-in during a call. Everything a call needs is in its request.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/log.h"
#include "engine/frames/shot_cache.h"
#include "engine/ml/flow_field.h"
#include "engine/ml/ml_operators.h"
#include "engine/ml/plugin_adapters.h"
#include "engine/ml/plugin_host.h"

namespace {

// The plug-in hands back the opaque pointer it was called with. The cast is unchecked, so each
// call must pass an MLHostRequest that lives until the call returns.
MLHostRequest& RequestOf(void* ctx) { return *static_cast<MLHostRequest*>(ctx); }

/// Set while any plug-in call is loading a model.
std::atomic<bool> g_inModelStage{false};

ML::Result<ML::Ptr<ML::Image>> Answer(ML::Image* image) { return {ML::OK, nullptr, ML::Ptr<ML::Image>(image)}; }

/// Every wrapped output holds a counted reference on its buffer, also where the request itself keeps the buffer (the
/// mask override): the plug-in decides how long it keeps the image it was given, and the request's slot may be given
/// another buffer or go with the request while the plug-in still holds it, so without the reference the image would
/// point at freed pixels.
ML::Ptr<ML::Image> WrapOutput(const ImgPtr& buffer, const ML::Image::Rect& rect) {
  auto* image = new MLImageImpWrapped(buffer.get(), buffer);
  image->SetRect(rect);
  return ML::Ptr<ML::Image>(image);
}

// Outputs have the size of the request, not of the output rectangle, which is set on the wrapper
// alone.
ImgPtr NewOutput(const MLHostRequest& request, bool mono) {
  return mono ? ImgBuffer::CreateMono(request.width, request.height, kDepth8)
              : ImgBuffer::Create(request.width, request.height, kDepth8);
}

/// Normalised -1..1 to pixels, so that pixel centres fall on whole numbers.
float ToPixel(double value, int size) { return float((1.0 + value) * 0.5 * size - 0.5); }

// The buffer is sized from `floatsEach` alone, so `emit` must write exactly that many floats and
// return the position after them. Three boxes of four floats take 48 bytes. The prompts' names are
// dropped; only the map's order tells them apart.
template <class Map, class Emit>
ML::Result<ML::Ptr<ML::Buffer>> PackPrompts(const Map& prompts, size_t floatsEach, Emit emit) {
  // No prompts means a result without a buffer, not a buffer of zero bytes.
  if (prompts.empty()) return {};
  auto* buffer = new MrvBufferImp(prompts.size() * floatsEach * sizeof(float));
  float* out = static_cast<float*>(buffer->getData());
  for (const auto& [name, prompt] : prompts) out = emit(prompt, out);
  return {ML::OK, nullptr, ML::Ptr<ML::Buffer>(buffer)};
}

}  // namespace

int32_t VOZiviziHost::getHostCallMode(void* ctx) { return RequestOf(ctx).callMode; }

ML::Plugin::Target VOZiviziHost::getTarget(void*) { return target_.value_or(ML::Plugin::ALL_TARGETS); }

ML::Logger* VOZiviziHost::getLogger() { return &LoggerImp::Instance(); }

// Turns the plug-in's stage reports into a begin and an end signal for the request's callback.
// Stages other than these two are ignored.
void VOZiviziHost::setPluginStage(void* ctx, ML::Plugin::PluginStage stage) {
  MLHostRequest& request = RequestOf(ctx);
  if (stage == ML::Plugin::PREPARING) {
    if (request.modelLoaded) *request.modelLoaded = true;
    g_inModelStage = true;
    if (request.stageCallback) request.stageCallback(true);
  } else if (stage == ML::Plugin::NORMAL) {
    // The exchange reads and clears the flag in one step, so after one PREPARING only the first
    // NORMAL signals the end. A NORMAL with no load before it is dropped.
    if (!g_inModelStage.exchange(false)) return;
    if (request.stageCallback) request.stageCallback(false);
  }
}

int32_t VOZiviziHost::getCurrentFrameIdx(void* ctx) { return RequestOf(ctx).frame; }

int32_t VOZiviziHost::getNumFrames(void*) { return -1; }

ML::Result<ML::Image::Rect> VOZiviziHost::getROI(void* ctx, int32_t) {
  const MLHostRequest& request = RequestOf(ctx);
  // The rectangle is optional in the request, and dereferencing an empty one would be undefined,
  // so its absence is reported as a host error.
  if (!request.source) return ML::Result<ML::Image::Rect>::Failure(ML::HOST_ERROR, "The request has no region");
  return ML::Result<ML::Image::Rect>::Success(*request.source);
}

ML::Result<ML::Ptr<ML::Image>> VOZiviziHost::getInputImage(void* ctx, int32_t frame, ML::Image::Rect,
                                                           ML::Plugin::Layer layer) {
  MLHostRequest& request = RequestOf(ctx);
  // Tested before the call mode, so a mask asked for during preparation still comes with its
  // pixels. A frame listed with a null mask is treated like one that is not listed.
  if (layer.kind == 2) {
    const auto found = request.keyframeMasks.find(frame);
    if (found == request.keyframeMasks.end() || !found->second) return {};
    return Answer(new MLImageImpWrapped(found->second.get(), found->second));
  }
  // Preparation gets an image that has at most a rectangle, so no frame is fetched from the shot
  // cache for it.
  if (request.callMode == ML::Plugin::PREPARE_RENDER) {
    auto* image = new MLImageImpWrapped(nullptr);
    if (request.source) image->SetRect(*request.source);
    return Answer(image);
  }
  if (!request.scene || request.shot < 0) return {};
  ImgPtr buffer = GetShotCache(*request.scene, request.shot).GetImage(frame);
  if (!buffer) return {};
  ImgDescriptor descriptor;
  // A buffer is lent without copying only when it has a descriptor and is neither 16-bit nor mono.
  // Every other kind goes through the copying image below.
  if (buffer->GetDescriptor(&descriptor) && !buffer->Is16Bit() && !buffer->IsMono()) {
    // The raw pointer is taken first because the order in which arguments are evaluated is not
    // fixed: a move done before get() could leave a null pointer.
    const ImgBuffer* raw = buffer.get();
    return Answer(new MLImageImpWrapped(raw, std::move(buffer)));
  }
  return Answer(new MLImageImpCopied(std::move(buffer)));
}

ML::Result<ML::Ptr<ML::Image>> VOZiviziHost::getOutputImage(void* ctx, int32_t frame, ML::Plugin::Layer layer) {
  MLHostRequest& request = RequestOf(ctx);
  // The override comes before the check for outputs, so it also serves a request that has none.
  if (layer.kind == 2 && request.maskOverride)
    return {ML::OK, nullptr, WrapOutput(request.maskOverride, request.outputRect)};
  if (!request.outputs) return {};
  MLOperatorOutputs& outputs = *request.outputs;
  switch (layer.kind) {
    case 0: {
      // A reference to the slot, so a buffer made below stays in the request's outputs, where the
      // caller finds it and a second query for the frame reuses it.
      ImgPtr& entry = outputs.perFrame[frame];
      // Optical flow writes into the request's flow field instead of an image. A buffer already in
      // the slot takes precedence and is wrapped as usual.
      if (!entry && target_ == ML::Plugin::OPTICAL_FLOW) {
        if (!request.flow) return {};
        return Answer(new MLImageImpWrappedFlowField(request.flow, request.outputRect));
      }
      // With new outputs forbidden the slot stays null, and the wrapper made from it carries only
      // the rectangle.
      if (!entry && !request.noNewOutputs) entry = NewOutput(request, request.outputChannels == 1);
      return {ML::OK, nullptr, WrapOutput(entry, request.outputRect)};
    }
    case 1:
      if (!request.singleOutputWanted) return {};
      if (!outputs.single) outputs.single = NewOutput(request, false);
      return {ML::OK, nullptr, WrapOutput(outputs.single, request.outputRect)};
    case 2: {
      // Only reached without a mask override. The layer's index names the object; -1 is the first.
      const size_t index = size_t(std::max(layer.index, 0));
      // Grows to hold the index: object 3 in an empty list makes four slots, the first three null.
      // This must precede taking the reference below, since a resize may move the slots.
      if (outputs.indexed.size() <= index) outputs.indexed.resize(index + 1);
      ImgPtr& entry = outputs.indexed[index];
      if (!entry && !request.noNewOutputs) entry = NewOutput(request, true);
      return {ML::OK, nullptr, WrapOutput(entry, request.outputRect)};
    }
    default: return {};
  }
}

ML::Result<ML::Ptr<ML::Buffer>> VOZiviziHost::getInputBuffer(void* ctx, int32_t frame, ML::Plugin::BufferLayer layer) {
  const MLHostRequest& request = RequestOf(ctx);
  if (target_ != ML::Plugin::INTERACTIVE_SEGMENTATION) return {};
  const auto found = request.prompts.find(frame);
  if (found == request.prompts.end()) return {};
  const FramePrompts& prompts = found->second;
  const int width = request.width, height = request.height;
  // Both lambdas return the advanced pointer that PackPrompts continues from. At a width of 1920,
  // x = 0 becomes 959.5, x = -1 becomes -0.5 and x = 1 becomes 1919.5.
  const auto point = [&](const FramePrompts::Point& p, float* out) {
    *out++ = ToPixel(p.x, width);
    *out++ = ToPixel(p.y, height);
    return out;
  };
  switch (layer) {
    case 900: return PackPrompts(prompts.positivePoints, 2, point);
    case 901: return PackPrompts(prompts.negativePoints, 2, point);
    case 902:
      return PackPrompts(prompts.positiveRects, 4, [&](const FramePrompts::Box& box, float* out) {
        *out++ = ToPixel(box.left, width);
        *out++ = ToPixel(box.top, height);
        *out++ = ToPixel(box.right, width);
        *out++ = ToPixel(box.bottom, height);
        return out;
      });
    case 905: {
      // Its presence makes the call a text-prompt request, also when the text is empty.
      if (!prompts.text) return {};
      // The buffer holds just the characters, with no terminating zero, so the reader has to go by
      // its size.
      auto* buffer = new MrvBufferImp(prompts.text->size());
      // An empty text skips the copy, since memcpy requires valid pointers even for zero bytes.
      if (!prompts.text->empty()) std::memcpy(buffer->getData(), prompts.text->data(), prompts.text->size());
      return {ML::OK, nullptr, ML::Ptr<ML::Buffer>(buffer)};
    }
    default: return {};
  }
}

// Known result layers are wrapped around the request's own vectors, so the plug-in's data lands
// there directly and the vectors must outlive the wrapper. For the remaining layers the number
// itself is the size in bytes: layer 4096 gives a buffer of 4096 bytes.
ML::Result<ML::Ptr<ML::Buffer>> VOZiviziHost::getOutputBuffer(void* ctx, int32_t, ML::Plugin::BufferLayer layer) {
  MLHostRequest& request = RequestOf(ctx);
  if (target_ == ML::Plugin::HEADS_3D) {
    std::vector<uint8_t>* target = layer == 1400   ? request.headPoseText
                                   : layer == 1401 ? request.headPoseTensors
                                                   : nullptr;
    // Head pose never falls through to the sized buffer below: an unknown layer and a vector the
    // caller did not supply both fail here.
    if (!target) return ML::Result<ML::Ptr<ML::Buffer>>::Failure(ML::INTERNAL_ERROR, "No such head-pose output");
    return {ML::OK, nullptr, ML::Ptr<ML::Buffer>(new MrvVectorWrapperImp<uint8_t>(target))};
  }
  if (target_ == ML::Plugin::INTERACTIVE_SEGMENTATION) {
    std::vector<uint8_t>* list = layer == 903 ? request.maskListText : layer == 904 ? request.maskListMasks : nullptr;
    if (list) return {ML::OK, nullptr, ML::Ptr<ML::Buffer>(new MrvVectorWrapperImp<uint8_t>(list))};
  }
  // Checked before the cast to size_t, which would turn -1 into an enormous allocation.
  if (layer < 0) return ML::Result<ML::Ptr<ML::Buffer>>::Failure(ML::HOST_ERROR, "Negative buffer size");
  return {ML::OK, nullptr, ML::Ptr<ML::Buffer>(new MrvBufferImp(size_t(layer)))};
}

ML::Ptr<ML::String> VOZiviziHost::getBackendName(void*) {
  // getenv returns null for an unset variable, which is replaced by an empty string before the
  // string is made.
  const char* name = std::getenv("SHF_ML_BACKEND");
  return ML::MakeString(name ? name : "");
}

// A value that is no number asks for the preferred device, as an unset one does.
int32_t VOZiviziHost::getDeviceId(void*) {
  const char* text = std::getenv("SHF_ML_DEVICE_ID");
  if (!text || !*text) return -1;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // The whole text has to be a number: "1" gives 1, while "1x" stops at the x and gives -1.
  return *end == '\0' ? int32_t(value) : -1;
}

bool VOZiviziHost::isRenderCancelled(void*) { return false; }

void VOZiviziHost::setProgress(void* ctx, float progress) {
  const MLHostRequest& request = RequestOf(ctx);
  // The plug-in's fraction is passed on as a percentage, so 0.25 arrives as 25.
  if (request.progressCallback) request.progressCallback(progress * 100);
}

// Unknown parameters answer -1, which a caller cannot tell from a setting that holds that value.
// The index is not used.
float VOZiviziHost::getFloatParam(void* ctx, int32_t parameter, int32_t) {
  const MLHostRequest& request = RequestOf(ctx);
  switch (parameter) {
    case 4: return request.floatParam4;
    case 505: return request.smoothingLevel;
    case 910: return request.textProbThreshold;
    case 1402: return request.headFloatSetting;
    default: return -1.0f;
  }
}

int32_t VOZiviziHost::getIntParam(void* ctx, int32_t parameter, int32_t index) {
  const MLHostRequest& request = RequestOf(ctx);
  switch (parameter) {
    case 3: return request.modelIndex;
    case 300: return request.objectCount;
    case 301: return int32_t(request.keyframeMasks.size());
    // Together with parameter 301 this lets the plug-in list the mask frames by position: it asks
    // for the count, then for each index below it. For masks stored in the order 10, 40, 75, index
    // 1 gives 40. The range check keeps std::next from walking past the end.
    case 302: {
      if (index < 0 || size_t(index) >= request.keyframeMasks.size()) return -1;
      return std::next(request.keyframeMasks.begin(), index)->first;
    }
    case 303: return request.antialias ? 1 : 0;
    case 304: return request.startFrame;
    case 305: return 0;
    case 306: return 2;
    case 502: return request.trackingMode;
    case 503: return request.smoothingMode;
    // A signed distance from the current frame: with frame 100 and second frame 98 it is -2.
    case 700: return request.secondFrame - request.frame;
    case 911:
    case 912:
    case 913:
    case 914:
    case 915: return 0;
    // The same setting that getFloatParam returns whole, here cut towards zero, so 2.9 reads as 2.
    case 1402: return int32_t(request.headFloatSetting);
    case 1403: return request.headMeshMode;
    default: return -1;
  }
}

ML::Ptr<ML::String> VOZiviziHost::getStringParam(void*, int32_t parameter, int32_t) {
  switch (parameter) {
    case ML::Plugin::STRING_MODELS_FOLDERS: return ML::MakeString(modelsFolder_);
    case ML::Plugin::STRING_CACHE_FOLDER: return ML::MakeString(cacheFolder_);
    default: return {};
  }
}

// Rebuilds the model list from what the plug-in reports. Without a target or the two query
// functions the list is replaced by an empty one, so entries of an earlier call do not linger.
void VOZiviziHost::setQuerySuites(void*, ML::Plugin::BackendQuerySuite backends, ML::Plugin::PluginQuerySuite plugin) {
  std::vector<MLModelInfo> models;
  if (target_ && plugin.getPluginParamInt && plugin.getPluginParamString) {
    const ML::Plugin::Target target = *target_;
    // Index -1 asks about the target as a whole rather than one model. A count of zero or less
    // leaves the list empty.
    const int count = plugin.getPluginParamInt(target, 100, -1);
    for (int i = 0; i < count; ++i) {
      MLModelInfo info;
      // The kit answers its display name as parameter 101 and its identifier as 102 (the kit's own parameter table),
      // so the name that lists and selects a model is the first string.
      info.displayName = ML::Text(plugin.getPluginParamString(target, 101, i));
      info.id = ML::Text(plugin.getPluginParamString(target, 102, i));
      info.description = ML::Text(plugin.getPluginParamString(target, 103, i));
      try {
        info.tileWidth = plugin.getPluginParamInt(target, 106, i);
        info.tileHeight = plugin.getPluginParamInt(target, 107, i);
      } catch (...) {
        // Both sizes are reset, because the width may already be set when the height query throws.
        // The model stays in the list.
        info.tileWidth = info.tileHeight = 0;
      }
      models.push_back(std::move(info));
    }
  }
  {
    // The list is built before the lock is taken, so the plug-in's queries do not run under it,
    // and the move swaps in the complete list at once.
    std::lock_guard lock(modelsLock_);
    models_ = std::move(models);
  }
  // The warning needs the CPU backend to be the only one; with a second backend present nothing is
  // logged. The function pointers are tested before they are called.
  if (backends.getNumBackends && backends.getBackendName && backends.getNumBackends() == 1 &&
      ML::Text(backends.getBackendName(0)) == "ort_cpu")
    LogError("Mask ML fell back to CPU processing, which is very slow!!");
}

void VOZiviziHost::setErrorMessage(void*, ML::Ptr<ML::String> message) {
  // Only the latest message is kept, each new one replacing the last under the lock.
  std::lock_guard lock(errorLock_);
  lastError_ = std::move(message);
}
