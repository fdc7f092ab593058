// The matting target (target 10): from the colour frames of a shot and a rough mask or matte per frame, a soft alpha
// matte for one frame per request and, depending on the model, a trimap, a foreground colour image and a colorized
// preview. Three models serve it ("tgn", "dinomatte", "ofmd"); this header holds what they share: the layers, the
// host parameters and the small helpers of their requests.
//
// Every request follows one order: build the render state (frame, region of interest, outputs, parameters and the
// inputs of the temporal window); stop there in a prefetch request; check cancellation; get the model state; compute
// the per-frame intermediates through the host's compute cache under keys that begin with the model's prefix and
// `modelId`; write the requested outputs over the region of interest. Frame windows are not clamped to the shot:
// answering for frames outside it is the host's business.
#pragma once

#include "neural/backend/api/ml_exception.h"
#include "neural/backend/api/plugin_host.h"
#include "neural/kit/keyed_cache.h"
#include "neural/kit/model_context.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <source_location>
#include <string>

namespace Matting {

/// Image layers of the target (the kind; the default instance is always meant).
enum Layer : int32_t {
  LAYER_COLOR = 0,       ///< input: the colour frame; output: the alpha matte, single channel R
  LAYER_COLORIZED = 1,   ///< output: the colorized preview (TGN, Dinomatte)
  LAYER_MASK = 2,        ///< input: the rough mask (TGN, Dinomatte) or the matte to refine (OFMD), single channel R
  LAYER_TRIMAP = 3,      ///< output: the trimap, single channel R (TGN, Dinomatte)
  LAYER_FOREGROUND = 4,  ///< output: the foreground colour (Dinomatte)
};

/// Integer parameters of the target's requests (element 0).
enum HostParam : int32_t {
  PARAM_TGN_GROW_OPTION = 600,      ///< 0 .. n_grow_options - 1; read when n_grow_options is 2 or more
  PARAM_DINOMATTE_TEMPORAL = 602,   ///< 1 the short temporal mode, anything else the default mode
  PARAM_OFMD_TEMPORAL_RANGE = 605,  ///< neighbour frames on each side; replaced when not listed in the model's params
  PARAM_OFMD_HALF_FLOW = 606,       ///< non-zero: optical flow at half resolution
};

/// Ends the request as cancelled: an exception of type cancel with an empty message.
[[noreturn]] void cancelRequest();
/// Ends the request as cancelled when the host asks for it.
void throwIfCancelled(ML::Plugin::Host& host, void* handle);

/// The output image of `layer` for `frame`; null when that output is not requested.
ML::Ptr<ML::Image> outputImage(ML::Plugin::Host& host, void* handle, int frame, Layer layer);
/// The input image of `layer` for `frame` over `roi`; null when the host has none.
ML::Ptr<ML::Image> inputImage(ML::Plugin::Host& host, void* handle, int frame, const ML::Image::Rect& roi, Layer layer);

/// An integer of the model entry's params; a missing key is a configuration error naming it.
int paramInt(const nlohmann::json& params, const char* key);

using ML::callbackFailure;
using ML::KeyedCache;
using ML::runCallback;

}  // namespace Matting
