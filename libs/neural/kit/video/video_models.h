// The video-restoration models of the kit: FastDVDNet denoising ("fdvd"), flow-aligned denoising ("fdvd_aligned"), RIFE
// retiming ("rife"), BasicVSR++ video up-resolution or denoising ("bvsrpp") and MEMFOF multi-frame optical flow
// ("memfof"). Each reads a window of frames around the current one from the host, runs its networks whole or tile by
// tile on an execution plan, and keeps what neighbouring frames can reuse in the host's result cache under text keys.
#pragma once

#include "neural/kit/model_base.h"
#include "neural/kit/model_context.h"
#include "neural/kit/tiled_execution.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ML {
class ImageTensorConverter;
class ImageTensorGammaConverter;
class ImageTensorHDRNormalizer;
class ImageUpresSampler;
class AlternatingTensors;
}  // namespace ML

namespace VideoRestore {

/// Host parameters read by these models.
enum HostParam : int32_t {
  PARAM_IMAGE_GAMMA = 4,       ///< float: gamma of the host's images
  PARAM_UPRES_SCALE = 200,     ///< float: up-resolution scale
  PARAM_UPRES_CENTER_X = 202,  ///< int: centre of the scaling, pixels
  PARAM_UPRES_CENTER_Y = 203,
  PARAM_SOURCE_TIME = 400,  ///< float: the fractional source time of a retimed frame
};

/// Padding, in pixels, of FastDVDNet's and BasicVSR++'s plans.
constexpr int kFastDVDNetPadding = 48;
constexpr int kBasicVSRPPPadding = 32;

/// The host-cache key of a FastDVDNet stage-1 image: "fdvd_s1:" s "/" s+1 "/" s+2 "-" x0 ":" x1 "x" y0 ":" y1 "-" type.
std::string fastDVDNetStage1Key(int firstFrame, ML::Image::Rect rect, ML::DataType type);
/// The stage network's path: the stage folder, with the tile size or "model.pt" below it on the "coreml" backend.
std::string fastDVDNetModelPath(const std::string& modelId, int stage, int tileWidth, int tileHeight,
                                const std::string& backendName, int osMajorVersion);

/// RIFE's source frames and fraction for source time t: one frame to copy when t lies within 0.001 of it.
struct RetimeSource {
  bool interpolate = false;
  std::vector<int32_t> frames;
  float timestep = 0;
};
RetimeSource retimeSource(float t);
/// The padding of a retiming plan from the largest motion (a, b) measured by the flow networks and the tile size.
int retimePadding(float a, float b, int tileHeight, int tileWidth);

/// BasicVSR++'s slice of frame d for a window of N frames: frames first..first+L-1 with L = N - 2.
struct VsrSlice {
  int32_t first = 0;
  int32_t length = 0;
};
VsrSlice vsrSlice(int frame, int numFrames);

/// The model objects, as the registry makes them under "fdvd", "fdvd_aligned", "rife", "bvsrpp" and "memfof".
std::unique_ptr<ModelBase> makeFastDVDNet(std::shared_ptr<ML::ModelContext> context,
                                          std::shared_ptr<ML::ModelCommon> common);
std::unique_ptr<ModelBase> makeRife(std::shared_ptr<ML::ModelContext> context, std::shared_ptr<ML::ModelCommon> common);
std::unique_ptr<ModelBase> makeBasicVSRPP(std::shared_ptr<ML::ModelContext> context,
                                          std::shared_ptr<ML::ModelCommon> common);
std::unique_ptr<ModelBase> makeFdvdAligned(std::shared_ptr<ML::ModelContext> context,
                                           std::shared_ptr<ML::ModelCommon> common);
std::unique_ptr<ModelBase> makeMemfof(std::shared_ptr<ML::ModelContext> context,
                                      std::shared_ptr<ML::ModelCommon> common);

}  // namespace VideoRestore
