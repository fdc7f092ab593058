/*
 * Computes the cache keys, model paths, source frames, paddings and frame slices that the video
 * models work with. The functions are independent of each other and keep no state, so equal
 * arguments give equal results.
 */
#include "neural/kit/video/video_models.h"

#include "neural/kit/util.h"

#include <cmath>

namespace VideoRestore {

std::string fastDVDNetStage1Key(int firstFrame, ML::Image::Rect rect, ML::DataType type) {
  return "fdvd_s1:" + std::to_string(firstFrame) + "/" + std::to_string(firstFrame + 1) + "/" +
         std::to_string(firstFrame + 2) + "-" + std::to_string(rect.left) + ":" + std::to_string(rect.right) + "x" +
         std::to_string(rect.top) + ":" + std::to_string(rect.bottom) + "-" + ML::Util::pixelTypeFormatString(type);
}

std::string fastDVDNetModelPath(const std::string& modelId, int stage, int tileWidth, int tileHeight,
                                const std::string& backendName, int osMajorVersion) {
  const std::string folder = modelId + "_stage" + std::to_string(stage);
  if (backendName != "coreml") return folder;
  if (osMajorVersion > 11)
    return folder + "/" + folder + "_" + std::to_string(tileWidth) + "x" + std::to_string(tileHeight);
  return folder + "/model.pt";
}

RetimeSource retimeSource(float t) {
  RetimeSource source;
  const int f = static_cast<int>(std::floor(t));
  source.timestep = t - static_cast<float>(f);
  // For t = 2.9995, f is 2 and the fraction 0.9995, so frame 3 alone is copied.
  if (source.timestep < 0.001f) {
    source.frames = {f};
  } else if (source.timestep > 0.999f) {
    source.frames = {f + 1};
  } else {
    source.interpolate = true;
    source.frames = {f, f + 1};
  }
  return source;
}

int retimePadding(float a, float b, int tileHeight, int tileWidth) {
  const float motion = 1.5f * std::max(a, b);
  // Rounds to the nearest integer. On 512 × 512 tiles the limit is 85: a motion of 50 gives 75,
  // cut down to 64.
  const int m = static_cast<int>(motion + (motion < 0 ? -0.49999997f : 0.49999997f));
  const int limit = std::min(tileHeight, tileWidth) / 6;
  if (m < 32) return 32;
  return std::min(m, limit) / 32 * 32;
}

VsrSlice vsrSlice(int frame, int numFrames) {
  const int length = numFrames - 2;
  // With 14 frames the length is 12, so frame 30 falls in slice 2, starting at 24.
  const int index = static_cast<int>(std::floor(static_cast<double>(frame) / length));
  return {length * index, length};
}

}  // namespace VideoRestore
