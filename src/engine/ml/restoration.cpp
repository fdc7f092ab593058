/*
 * Makes one restored or inpainted frame of a shot by running a plug-in model. RestoreFrame checks
 * the options, picks the long-lived host for the requested kind and fills one request, which goes
 * through a prepare call and then a render call. During those calls the plug-in asks the host for
 * frames, masks and parameters, and the host answers them from that same request. The rendered
 * image comes back through the request's outputs, and a failure at any step leaves a text in the
 * result instead.
 */
#include "engine/ml/restoration.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "engine/frames/shot_cache.h"
#include "engine/ml/feature_hosts.h"
#include "engine/ml/ml_operators.h"
#include "engine/ml/model_availability.h"
#include "engine/ml/plugin_adapters.h"
#include "engine/ml/plugin_host.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"

namespace {

// Host parameters of the restoration targets.
constexpr int32_t kUpresScale = 200, kUpresCenterX = 202, kUpresCenterY = 203, kSourceTime = 400;
constexpr int32_t kInpaintSeed = 1601, kInpaintGrow = 1602, kInpaintFeather = 1603;
constexpr int32_t kRangeFirst = 2000, kRangeLast = 2001, kRangeSeed = 2002, kRangeGrow = 2003, kRangeFeather = 2004,
                  kRangeSteps = 2005, kRangeMaskMode = 2006;
constexpr int32_t kMaskLayer = 2;

// Carries one RestoreFrame call to the host's callbacks. It only borrows the options, so they must
// outlive the plug-in calls.
struct RestoreRequest : MLHostRequest {
  const RestoreFrameOptions* options = nullptr;
  int lastFrame = 0;       ///< the shot's last frame: requests past either end read the end frame
  ML::Image::Rect region;  ///< the frame's rectangle
};

// The cast is unchecked: the callbacks rely on `ctx` pointing to a RestoreRequest.
const RestoreRequest& RestoreOf(void* ctx) { return *static_cast<const RestoreRequest*>(ctx); }

/// Serves one restoration target: the shot's frames (clamped to the shot), the mask, the parameters and one output.
class RestorationHost final : public VOZiviziHost {
 public:
  explicit RestorationHost(ML::Plugin::Target target) : VOZiviziHost(target, kNeuralKitFile) {}

  ML::Result<ML::Ptr<ML::Image>> getInputImage(void* ctx, int32_t frame, ML::Image::Rect region,
                                               ML::Plugin::Layer layer) override {
    const RestoreRequest& request = RestoreOf(ctx);
    if (layer.kind == kMaskLayer) {
      const RestoreFrameOptions& options = *request.options;
      ImgPtr mask = options.mask;
      // Video inpainting looks its mask up by the exact frame, without clamping. With masks for
      // frames 10 and 12, a request for 11 gets an empty result. Still inpainting serves its one
      // mask whatever frame is asked for.
      if (options.kind == RestoreKind::VideoInpaint) {
        const auto found = options.masks.find(frame);
        mask = found == options.masks.end() ? nullptr : found->second;
      }
      if (!mask) return {};
      auto* image = new MLImageImpWrapped(mask.get(), mask);
      // RestoreFrame has checked that the mask has the frame's size, so the frame's rectangle fits
      // it.
      image->SetRect(request.region);
      return {ML::OK, nullptr, ML::Ptr<ML::Image>(image)};
    }
    if (layer.kind != 0) return {};
    // In a shot of 100 frames `lastFrame` is 99, so a request for -1 reads frame 0 and one for 101
    // reads frame 99. RestoreFrame turns empty shots away, which keeps the upper bound from
    // falling below 0, as std::clamp requires.
    return VOZiviziHost::getInputImage(ctx, std::clamp(frame, 0, request.lastFrame), region, layer);
  }
  float getFloatParam(void* ctx, int32_t parameter, int32_t index) override {
    const RestoreFrameOptions& options = *RestoreOf(ctx).options;
    switch (parameter) {
      case kUpresScale: return options.scale;
      case kSourceTime: return float(options.sourceTime);
      // The still and the range target number this parameter differently but share one option;
      // seed and grow below work the same way.
      case kInpaintFeather:
      case kRangeFeather: return options.maskFeather;
      default: return VOZiviziHost::getFloatParam(ctx, parameter, index);
    }
  }
  int32_t getIntParam(void* ctx, int32_t parameter, int32_t index) override {
    const RestoreFrameOptions& options = *RestoreOf(ctx).options;
    switch (parameter) {
      case kUpresCenterX:
      case kUpresCenterY: return 0;
      case kInpaintSeed:
      case kRangeSeed: return options.seed;
      case kInpaintGrow:
      case kRangeGrow: return options.maskGrow;
      case kRangeFirst: return options.firstFrame;
      case kRangeLast: return options.lastFrame;
      case kRangeSteps: return options.steps;
      case kRangeMaskMode: return 0;
      default: return VOZiviziHost::getIntParam(ctx, parameter, index);
    }
  }
};

ML::Plugin::Target TargetOf(RestoreKind kind) {
  switch (kind) {
    case RestoreKind::Denoise: return ML::Plugin::DENOISER;
    case RestoreKind::Retime: return ML::Plugin::RETIMING;
    case RestoreKind::Upres: return ML::Plugin::UPRES;
    case RestoreKind::Inpaint: return ML::Plugin::INPAINTING;
    case RestoreKind::VideoInpaint: return ML::Plugin::VIDEO_INPAINTING;
  }
  return ML::Plugin::DENOISER;
}

const char* FeatureName(RestoreKind kind) {
  switch (kind) {
    case RestoreKind::Denoise: return "denoising";
    case RestoreKind::Retime: return "retiming";
    case RestoreKind::Upres: return "up-resolution";
    case RestoreKind::Inpaint: return "inpainting";
    case RestoreKind::VideoInpaint: return "video inpainting";
  }
  return "";
}

/// One host a target, made on first use; its cache is emptied when the shot changes.
RestorationHost& HostFor(RestoreKind kind, const std::string& shotKey) {
  // Both maps live until the program ends, and the hosts are held by pointer, so a returned
  // reference stays valid when hosts for other kinds are added.
  static std::map<RestoreKind, std::unique_ptr<RestorationHost>> hosts;
  static std::map<RestoreKind, std::string> lastKeys;
  auto& host = hosts[kind];
  if (!host) host = std::make_unique<RestorationHost>(TargetOf(kind));
  if (lastKeys[kind] != shotKey) {
    std::lock_guard lock(host->Cache().Lock());
    host->Cache().Trim(0);
    lastKeys[kind] = shotKey;
  }
  return *host;
}

}  // namespace

RestoreFrameResult RestoreFrame(MrvI& scene, const RestoreFrameOptions& options) {
  RestoreFrameResult result;
  const auto fail = [&](std::string text) {
    result.error = std::move(text);
    return result;
  };
  // The shot index is checked first because the length below is read with it.
  if (options.shot < 0 || options.shot >= Db(scene).Count(SHOT)) return fail("There is no such shot.");
  const int lastFrame = Shots(scene).GetShotLength(options.shot) - 1;
  if (lastFrame < 0) return fail("The shot has no frames.");
  if (options.frame < 0 || options.frame > lastFrame) return fail("The frame lies outside the shot.");
  // Written as a negated range so that a NaN scale, which fails both comparisons, is refused too.
  if (options.kind == RestoreKind::Upres && !(options.scale > 0 && options.scale <= 16))
    return fail("The up-resolution scale must lie above 0 and at most 16.");
  if (options.kind == RestoreKind::Inpaint && !options.mask) return fail("Inpainting needs a mask.");
  if (options.kind == RestoreKind::VideoInpaint) {
    if (options.masks.empty()) return fail("Video inpainting needs masks.");
    // Both ends are included: in a shot of 100 frames, 90 to 99 passes and 90 to 100 does not.
    if (options.firstFrame < 0 || options.lastFrame > lastFrame || options.lastFrame < options.firstFrame ||
        options.frame < options.firstFrame || options.frame > options.lastFrame)
      return fail("The frame range must lie in the shot and hold the frame.");
  }
  // Read here for its size, which the masks are checked against and the request's rectangles are
  // built from. The plug-in gets its frames through the host.
  const ImgPtr frame = GetShotCache(scene, options.shot).GetImage(options.frame);
  if (!frame) return fail("The shot's frame could not be read.");
  const int width = frame->Width(), height = frame->Height();
  const auto wrongSize = [&](const ImgPtr& mask) {
    return mask && (mask->Width() != width || mask->Height() != height);
  };
  if (wrongSize(options.mask)) return fail("The mask must have the shot's size.");
  // A null entry passes this check; the host then answers it like a frame that has no entry.
  for (const auto& [maskFrame, mask] : options.masks)
    if (wrongSize(mask)) return fail("The mask of frame " + std::to_string(maskFrame) + " must have the shot's size.");

  RestorationHost& host = HostFor(options.kind, Db(scene).GetS(SHOT, options.shot, SHOT_NAME));
  if (!host.HasPlugin()) return fail("The machine-learning plug-in is not available.");
  if (host.Models().empty()) return fail(ModelNotInstalledMessage(FeatureName(options.kind)));
  if (options.modelIndex < 0 || size_t(options.modelIndex) >= host.Models().size())
    return fail("There is no such model.");

  RestoreRequest request;
  request.options = &options;
  request.scene = &scene;
  request.shot = options.shot;
  request.lastFrame = lastFrame;
  request.modelIndex = options.modelIndex;
  request.region = {0, 0, width, height};
  // Rounds to the nearest pixel, halves upwards: a width of 1001 at scale 1.5 is 1501.5 and
  // becomes 1502. The other kinds keep the frame's size.
  const int outWidth = options.kind == RestoreKind::Upres ? int(std::lround(width * options.scale)) : width;
  const int outHeight = options.kind == RestoreKind::Upres ? int(std::lround(height * options.scale)) : height;
  request.width = outWidth;
  request.height = outHeight;
  request.outputRect = {0, 0, outWidth, outHeight};
  // Points into the request itself, so a copy of the request would still refer to this one's
  // region.
  request.source = &request.region;
  MLOperatorOutputs outputs;
  request.outputs = &outputs;
  request.cacheNamespace = FeatureName(options.kind);
  // The same request is prepared and then rendered; a failed prepare returns before the render.
  for (const int mode : {ML::Plugin::PREPARE_RENDER, ML::Plugin::RENDER}) {
    request.callMode = mode;
    request.frame = options.frame;
    request.secondFrame = options.frame;
    if (const int status = host.CallPlugin(request); status != ML::OK) {
      result.error = host.LastPluginError();
      if (result.error.empty()) result.error = MLStatusText(status);
      return result;
    }
  }
  // Indexing the map adds an empty entry when nothing was written for the frame, so the check
  // below covers that case as well as a null image.
  result.image = outputs.perFrame[options.frame];
  if (!result.image) return fail("The plug-in wrote no image.");
  return result;
}
