// A host of the roto model for tests: a rendered shot of object masks, parameters, buffers and a cache in memory.
#pragma once

#include "libs/neural/kit/test_host.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/model_info.h"
#include "neural/kit/roto/roto_common.h"
#include "neural/kit/roto/shapes.h"
#include "support/libs/bin_folder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace roto_test {

/// The roto model as the program ships it, with its block defaults.
inline ModelInfo shippedModel() {
  std::ifstream file(BinFolder() + "/support/ml_sdk/models/rotoscoping_config.json");
  return ModelInfo(nlohmann::json::parse(file).at("availableModels").at(0));
}

/// The distance from `p` to the nearest of `points`.
inline double nearest(const std::vector<RotoPipeline::Vec2>& points, RotoPipeline::Vec2 p) {
  double best = 1e30;
  for (const auto& q : points) best = std::min(best, std::hypot(double(q.x - p.x), double(q.y - p.y)));
  return best;
}

/// Masks of shapes drawn on a width x height frame: pixel (x, y) is set when `inside(frame, object, x, y)`.
class RotoHost : public test_host::Host {
 public:
  int32_t getCurrentFrameIdx(void*) override { return currentFrame; }
  ML::Result<ML::Image::Rect> getROI(void*, int32_t) override {
    return ML::Result<ML::Image::Rect>::Success({0, 0, width, height});
  }
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void*, int32_t frame, ML::Image::Rect rect,
                                               ML::Plugin::Layer layer) override {
    ++maskFetches;
    if (layer.kind != 2 || layer.index < 0 || layer.index >= objects || !inside)
      return ML::Result<ML::Ptr<ML::Image>>::Success(nullptr);
    auto image = ML::makeOwnedImage(rect, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
    auto* row = static_cast<uint8_t*>(image->getData());
    for (int32_t y = rect.top; y < rect.bottom; ++y, row += image->getRowBytes())
      for (int32_t x = rect.left; x < rect.right; ++x) row[x - rect.left] = inside(frame, layer.index, x, y) ? 255 : 0;
    return ML::Result<ML::Ptr<ML::Image>>::Success(image);
  }
  ML::Result<ML::Ptr<ML::Buffer>> getInputBuffer(void*, int32_t, ML::Plugin::BufferLayer id) override {
    if (id != RotoPipeline::kBufferShapes || inputShapes.empty())
      return ML::Result<ML::Ptr<ML::Buffer>>::Success(nullptr);
    ML::Ptr<ML::Buffer> buffer(new ML::BufferImp);
    buffer->resize(inputShapes.size() + 1);
    std::memcpy(buffer->getData(), inputShapes.c_str(), inputShapes.size() + 1);
    return ML::Result<ML::Ptr<ML::Buffer>>::Success(buffer);
  }
  ML::Result<ML::Ptr<ML::Buffer>> getOutputBuffer(void*, int32_t frame, ML::Plugin::BufferLayer) override {
    auto& buffer = outputs[frame];
    if (!buffer) buffer = ML::Ptr<ML::Buffer>(new ML::BufferImp);
    return ML::Result<ML::Ptr<ML::Buffer>>::Success(buffer);
  }
  int32_t getIntParam(void*, int32_t id, int32_t) override {
    switch (id) {
      case RotoPipeline::kParamStartFrame: return startFrame;
      case RotoPipeline::kParamEndFrame: return endFrame;
      case RotoPipeline::kParamKeepBlockOutputs: return keepBlockOutputs;
      default: return 0;
    }
  }
  ML::Ptr<ML::String> getStringParam(void*, int32_t id, int32_t) override {
    return id == RotoPipeline::kParamParamsJson ? ML::MakeString(paramsJson) : nullptr;
  }

  /// The text written into output buffer 1710 of `frame`.
  std::string output(int32_t frame) {
    auto& buffer = outputs[frame];
    return buffer && buffer->size() ? std::string(static_cast<const char*>(buffer->getData())) : std::string();
  }

  int32_t width = 160, height = 120;
  int32_t objects = 1;
  int32_t startFrame = 0, endFrame = 0, currentFrame = 0, keepBlockOutputs = 0;
  std::string paramsJson;
  std::string inputShapes;
  std::function<bool(int32_t frame, int32_t object, int32_t x, int32_t y)> inside;
  std::map<int32_t, ML::Ptr<ML::Buffer>> outputs;
  int maskFetches = 0;
};

}  // namespace roto_test
