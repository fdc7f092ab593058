#include "neural/kit/tile_image.h"

#include "neural/kit/log.h"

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

}  // namespace ML
