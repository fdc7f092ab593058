/*
 * Small helpers for matting requests: they turn host results into images or exceptions, end
 * cancelled requests by throwing, and read mandatory integers from the model's params.
 */
#include "neural/kit/matting/matting.h"

namespace Matting {

void cancelRequest() { throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, ""); }

void throwIfCancelled(ML::Plugin::Host& host, void* handle) {
  if (host.isRenderCancelled(handle)) cancelRequest();
}

ML::Ptr<ML::Image> outputImage(ML::Plugin::Host& host, void* handle, int frame, Layer layer) {
  return ML::Util::getResultOrThrow(host.getOutputImage(handle, frame, layer));
}

ML::Ptr<ML::Image> inputImage(ML::Plugin::Host& host, void* handle, int frame, const ML::Image::Rect& roi,
                              Layer layer) {
  return ML::Util::getResultOrThrow(host.getInputImage(handle, frame, roi, layer));
}

int paramInt(const nlohmann::json& params, const char* key) {
  // Params that are no object, such as null or an array, fail with the same message as a missing
  // key.
  const auto found = params.is_object() ? params.find(key) : params.end();
  if (!params.is_object() || found == params.end())
    ML::Util::fail(std::string("Model configuration error: params lack \"") + key + "\"");
  return found->get<int>();
}

}  // namespace Matting
