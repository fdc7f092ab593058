/*
 * Runs the matting plug-in over a range of frames, each with its own mask, and hands the finished
 * images to the caller one frame at a time. MatteFrames validates the masks, then makes a fresh
 * request per frame and calls the plug-in twice with it, first to prepare and then to render.
 * During those calls the plug-in calls back into MattingHost, which finds the options and the
 * frame's outputs through the context pointer. The host is one static object, so its cache
 * outlives a run and is emptied at the start of the next.
 */
#include "engine/ml/matting.h"

#include <algorithm>
#include <mutex>

#include "engine/ml/feature_hosts.h"
#include "engine/ml/ml_operators.h"
#include "engine/ml/plugin_adapters.h"
#include "engine/ml/plugin_host.h"

namespace {

// The layers and parameters of the matting target.
enum Layer : int32_t { kAlpha = 0, kColorized = 1, kMask = 2, kTrimap = 3, kForeground = 4 };
enum Param : int32_t { kGrowOption = 600, kTemporalMode = 602, kTemporalRange = 605, kHalfFlow = 606 };

// The state of one frame's calls. The options are borrowed from the caller, while the output
// images are gathered here as the plug-in asks for them.
struct MattingRequest : MLHostRequest {
  const MattingOptions* options = nullptr;
  MattingFrame frameOutputs;
};

// The cast holds only if the context really is a MattingRequest, so calls into this host must be
// started with one and not with a plain MLHostRequest.
MattingRequest& MattingOf(void* ctx) { return *static_cast<MattingRequest*>(ctx); }

/// Serves the matting models: the shot's frames and the masks, clamped to the range, and the frame's outputs.
class MattingHost final : public VOZiviziHost {
 public:
  MattingHost() : VOZiviziHost(ML::Plugin::MATTING, kNeuralKitFile) {}

  ML::Result<ML::Ptr<ML::Image>> getInputImage(void* ctx, int32_t frame, ML::Image::Rect region,
                                               ML::Plugin::Layer layer) override {
    const MattingOptions& options = *MattingOf(ctx).options;
    // A frame beyond the range is answered with the nearest end: for 10 to 20, frame 8 gives 10
    // and frame 23 gives 20. Masks are checked only within the range, so this also keeps lookups
    // on frames known to have one.
    const int clamped = std::clamp(frame, options.firstFrame, options.lastFrame);
    return VOZiviziHost::getInputImage(ctx, clamped, region, layer);
  }
  ML::Result<ML::Ptr<ML::Image>> getOutputImage(void* ctx, int32_t, ML::Plugin::Layer layer) override {
    MattingRequest& request = MattingOf(ctx);
    const MattingOptions& options = *request.options;
    // An image is created the first time its layer is asked for and reused if it is asked for
    // again in the same call. Layers the caller did not want get an empty result, and their image
    // stays null in the delivered frame.
    const auto output = [&](ImgPtr& image, bool wanted, bool mono) -> ML::Result<ML::Ptr<ML::Image>> {
      if (!wanted) return {};
      if (!image)
        image = mono ? ImgBuffer::CreateMono(request.width, request.height, kDepth8)
                     : ImgBuffer::Create(request.width, request.height, kDepth8);
      // The wrapper holds a counted reference: each frame starts with fresh outputs, and the plug-in may still hold
      // the image it was given for an earlier frame.
      auto* wrapped = new MLImageImpWrapped(image.get(), image);
      wrapped->SetRect(*request.source);
      return {ML::OK, nullptr, ML::Ptr<ML::Image>(wrapped)};
    };
    MattingFrame& out = request.frameOutputs;
    switch (layer.kind) {
      case kAlpha: return output(out.alpha, true, true);
      case kTrimap: return output(out.trimap, options.trimap, true);
      case kForeground: return output(out.foreground, options.foreground, false);
      case kColorized: return output(out.colorized, options.colorized, false);
      default: return {};
    }
  }
  int32_t getIntParam(void* ctx, int32_t parameter, int32_t index) override {
    const MattingOptions& options = *MattingOf(ctx).options;
    switch (parameter) {
      case kGrowOption: return options.growOption;
      case kTemporalMode: return options.temporalMode;
      case kTemporalRange: return options.temporalRange;
      case kHalfFlow: return options.halfFlow ? 1 : 0;
      default: return VOZiviziHost::getIntParam(ctx, parameter, index);
    }
  }
};

MattingHost& Host() {
  static MattingHost host;
  return host;
}

}  // namespace

MattingResult MatteFrames(MrvI& scene, const MattingOptions& options) {
  MattingResult result;
  if (options.lastFrame < options.firstFrame || options.masks.empty()) {
    result.error = "There are no frames to matte.";
    return result;
  }
  // Each frame of the range needs its own mask; a gap, a null image or a colour image ends the run
  // before the plug-in is called.
  for (int frame = options.firstFrame; frame <= options.lastFrame; ++frame) {
    const auto found = options.masks.find(frame);
    if (found == options.masks.end() || !found->second || !found->second->IsMono()) {
      result.error = "Frame " + std::to_string(frame) + " has no 8-bit single-channel mask.";
      return result;
    }
  }
  const ImgPtr& first = options.masks.begin()->second;
  const int width = first->Width(), height = first->Height();
  for (const auto& [frame, mask] : options.masks)
    if (mask->Width() != width || mask->Height() != height) {
      result.error = "The masks are not all of one size.";
      return result;
    }
  MattingHost& host = Host();
  if (!host.HasPlugin()) {
    result.error = "The machine-learning plug-in is not available.";
    return result;
  }
  {
    // Results of another shot or another set of masks must not be found again.
    std::lock_guard lock(host.Cache().Lock());
    // The enclosing block releases the cache lock here, before the first plug-in call.
    host.Cache().Trim(0);
  }
  const ML::Image::Rect region{0, 0, width, height};
  for (int frame = options.firstFrame; frame <= options.lastFrame; ++frame) {
    MattingRequest request;
    request.options = &options;
    request.scene = &scene;
    request.shot = options.shot;
    request.modelIndex = options.modelIndex;
    // The request keeps only the address, so the region is declared outside the loop and outlives
    // every request.
    request.source = &region;
    request.outputRect = region;
    request.width = width;
    request.height = height;
    request.keyframeMasks = options.masks;
    request.frame = frame;
    // Rendering is reached only if preparing returned OK. The outputs are cleared in between, so
    // that the delivered images are those asked for while rendering.
    for (const int mode : {ML::Plugin::PREPARE_RENDER, ML::Plugin::RENDER}) {
      request.callMode = mode;
      if (mode == ML::Plugin::RENDER) request.frameOutputs = {};
      const int status = host.CallPlugin(request);
      if (status == ML::OK) continue;
      result.error = host.LastPluginError();
      // Falls back to a text for the status when the plug-in left no message of its own.
      if (result.error.empty()) result.error = MLStatusText(status);
      return result;
    }
    // Counted before delivery, so the frame on which the caller stops is included: for 10 to 14
    // with a false answer on 12, frames is 3 and the error stays empty.
    ++result.frames;
    if (options.deliver && !options.deliver(frame, request.frameOutputs)) break;
  }
  return result;
}
