// A host of the matting target for tests: per-frame colour and mask images, requested outputs by layer, integer
// parameters, and a record of the requests and of every compute-cache miss.
#pragma once

#include "libs/neural/kit/kit_fixture.h"
#include "libs/neural/kit/torch/matting_models.h"
#include "libs/neural/kit/torch/test_models.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/log.h"
#include "neural/kit/matting/matting.h"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace matting_host {

class Host : public test_host::Host {
 public:
  int32_t getCurrentFrameIdx(void*) override { return frame; }
  ML::Result<ML::Image::Rect> getROI(void*, int32_t) override { return ML::Result<ML::Image::Rect>::Success(roi); }
  ML::Result<ML::Ptr<ML::Image>> getInputImage(void*, int32_t f, ML::Image::Rect, ML::Plugin::Layer layer) override {
    inputRequests.emplace_back(f, layer.kind);
    const auto found = inputs.find({layer.kind, f});
    return ML::Result<ML::Ptr<ML::Image>>::Success(found == inputs.end() ? nullptr : found->second);
  }
  ML::Result<ML::Ptr<ML::Image>> getOutputImage(void*, int32_t, ML::Plugin::Layer layer) override {
    const auto found = outputs.find(layer.kind);
    return ML::Result<ML::Ptr<ML::Image>>::Success(found == outputs.end() ? nullptr : found->second);
  }
  int32_t getIntParam(void* ctx, int32_t id, int32_t index) override {
    if (const auto found = intParams.find(id); found != intParams.end()) return found->second;
    asked.insert(id);
    return test_host::Host::getIntParam(ctx, id, index);
  }
  ML::Result<ML::Ptr<ML::Buffer>> getCachedOrCompute(void* ctx, void* userData, ML::Ptr<ML::String> key, uint64_t size,
                                                     ML::Plugin::ComputeFunction compute) override {
    if (!cache.count(ML::Text(key))) computed.push_back(ML::Text(key));
    return test_host::Host::getCachedOrCompute(ctx, userData, key, size, compute);
  }
  bool isRenderCancelled(void* ctx) override {
    if (cancelAfter >= 0 && cancelChecks++ >= cancelAfter) return true;
    return test_host::Host::isRenderCancelled(ctx);
  }

  /// Keys computed so far that contain `part`.
  int computedWith(const std::string& part) const {
    int n = 0;
    for (const auto& key : computed) n += key.find(part) != std::string::npos;
    return n;
  }
  void clearRecords() {
    inputRequests.clear();
    computed.clear();
  }

  int frame = 0;
  ML::Image::Rect roi{};
  std::map<std::pair<int, int>, ML::Ptr<ML::Image>> inputs;  ///< (layer, frame)
  std::map<int, ML::Ptr<ML::Image>> outputs;                 ///< by layer
  std::map<int, int> intParams;
  std::set<int> asked;  ///< parameters asked for that the test did not set
  std::vector<std::pair<int, int>> inputRequests;
  std::vector<std::string> computed;
  int cancelAfter = -1, cancelChecks = 0;
};

/// A models folder with the image converters, a model context on the built backend, and the matting host over a
/// region of `width` × `height`, whose logger the kit writes to.
class Fixture : public kit_fixture::KitTest {
 protected:
  void SetUpRegion(int width, int height) {
    KitTest::SetUp();
    test_models::writeImageHelpers(models);
    matting_models::writeConverters(models);
    context = openContext();
    common = std::make_shared<ML::ModelCommon>(context);
    host.roi = {0, 0, width, height};
    ML::setPluginLogger(&host.logger);
  }
  void TearDown() override {
    ML::setPluginLogger(nullptr);
    host.inputs.clear();
    host.outputs.clear();
    common.reset();
    context.reset();
    KitTest::TearDown();
  }

  std::shared_ptr<ML::ModelContext> context;
  std::shared_ptr<ML::ModelCommon> common;
  Host host;
  test_host::Request request;
};

/// A soft disc: 255 within `core` of the centre, falling linearly to 0 at `core + edge`.
inline uint8_t discMatte(double x, double y, double cx, double cy, double core, double edge) {
  const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
  return uint8_t(std::lround(255 * std::clamp((core + edge - r) / edge, 0.0, 1.0)));
}

/// A colour frame over `rect` whose red channel is `red(x, y)` and whose other channels are a texture.
template <class Red>
ML::Ptr<ML::Image> colorFrame(const ML::Image::Rect& rect, Red red) {
  auto image = ML::makeOwnedImage(rect, ML::Image::RGB, ML::Image::HWC, ML::DataType::U8);
  auto* p = static_cast<uint8_t*>(image->getData());
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left; x < rect.right; ++x, p += 3) {
      p[0] = red(x, y);
      p[1] = uint8_t((x * 7 + y * 13) % 256);
      p[2] = uint8_t((x * y) % 251);
    }
  return image;
}

/// A single-channel 8-bit image over `rect` with `value(x, y)`.
template <class Value>
ML::Ptr<ML::Image> maskImage(const ML::Image::Rect& rect, Value value) {
  auto image = ML::makeOwnedImage(rect, ML::Image::R, ML::Image::HWC, ML::DataType::U8);
  auto* p = static_cast<uint8_t*>(image->getData());
  for (int y = rect.top; y < rect.bottom; ++y)
    for (int x = rect.left; x < rect.right; ++x) *p++ = value(x, y);
  return image;
}

/// The bytes of an 8-bit image with `channels` channels, or its channel `channel` alone.
inline std::vector<uint8_t> channelOf(const ML::Ptr<ML::Image>& image, int channels, int channel) {
  const auto rect = image->getRect();
  const auto* p = static_cast<const uint8_t*>(static_cast<const ML::Image&>(*image).getData());
  std::vector<uint8_t> out;
  for (size_t i = 0; i < size_t(rect.width()) * size_t(rect.height()); ++i) out.push_back(p[i * channels + channel]);
  return out;
}

/// How many values differ, and the first place where they do.
inline std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width) {
  if (a.size() != b.size()) return "sizes differ";
  int count = 0;
  std::string first;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && count++ == 0)
      first = " first at (" + std::to_string(i % width) + ", " + std::to_string(i / width) +
              "): " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
  return std::to_string(count) + " differ" + first;
}

}  // namespace matting_host
