#include "neural/kit/tile_image.h"

#include "neural/kit/log.h"

#include <cmath>

namespace ML {

Ptr<Image> requireOutputImage(Plugin::Host& host, void* state, int frame, const Image::Rect& roi, bool query,
                              const std::string& model, const std::string& label) {
  Ptr<Image> output = Util::getResultOrThrow(host.getOutputImage(state, frame, 0));
  if (!output) {
    g_logWarning("Attempting to render " + model + " without providing output image. nothing to do, returning!");
    throw Exception(Exception::PLUGIN, Exception::CANCEL, "");
  }
  if (!query && !Util::rectACoversRectB(output->getRect(), roi))
    Util::fail(label + Util::getRectString(output->getRect()) + " must cover ROI rect " + Util::getRectString(roi) +
               " for frame " + std::to_string(frame));
  return output;
}

FrameRequest::FrameRequest(Plugin::Host& host, void* state, bool query, const ::ModelInfo& info,
                           const std::string& model, const std::string& label)
    : host(host), state(state), info(info) {
  frame = host.getCurrentFrameIdx(state);
  roi = Util::getResultOrThrow(host.getROI(state, frame));
  output = requireOutputImage(host, state, frame, roi, query, model, label);
}

Ptr<Image> requireInputImage(Plugin::Host& host, void* state, int frame, const Image::Rect& rect, Plugin::Layer layer,
                             bool query, const std::string& required) {
  Ptr<Image> input = Util::getResultOrThrow(host.getInputImage(state, frame, rect, layer));
  if (!input) Util::fail("No input image returned by host for frame " + std::to_string(frame));
  if (!query && !Util::rectACoversRectB(input->getRect(), rect))
    Util::fail("Input rect " + Util::getRectString(input->getRect()) + " must cover " + required);
  return input;
}

Image::Rect upresMinInputRect(const Image::Rect& roi, float factor, int originX, int originY) {
  const auto preimage = [&](int q, int origin) { return float(q - origin) / factor + float(origin); };
  Image::Rect rect{};
  rect.left = int32_t(std::ceil(preimage(roi.left, originX)));
  rect.top = int32_t(std::ceil(preimage(roi.top, originY)));
  rect.right = int32_t(std::floor(preimage(roi.right, originX)));
  rect.bottom = int32_t(std::floor(preimage(roi.bottom, originY)));
  return rect;
}

}  // namespace ML
