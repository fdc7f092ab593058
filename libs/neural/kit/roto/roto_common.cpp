/*
 * Answers a host render call with one JSON document for the whole frame range. The render method
 * skips the prepass, collects the request in a RenderState, checks its range and passes the chain
 * as a callback to runCached. That function tries the host's cache first and computes under the
 * context's mutex only on a miss, then writes the document to the current frame's output buffer.
 * Parameters are merged once, when the state is built, and their merged text is part of the cache
 * key, so a changed parameter leads to a new computation.
 */
#include "neural/kit/roto/roto_common.h"

#include "neural/kit/model_context.h"
#include "neural/kit/util.h"

#include <cstring>

namespace RotoPipeline {

using nlohmann::json;

// Registers the model through its constructor during static initialisation; nothing else refers to
// the object by name.
static const ML::ModelRegistration<RotoContext> registration("roto_v10");

Params::Params(const ModelInfo& modelInfo, const std::string& text) {
  if (modelInfo.params.is_object()) value = modelInfo.params;
  if (text.empty()) return;
  json request;
  try {
    request = json::parse(text);
  } catch (...) {
    ML::Util::fail("roto: could not parse roto_paramsJSON: " + ML::Util::getCurrentErrorMessage());
  }
  if (!request.is_object()) ML::Util::fail("roto: roto_paramsJSON must be a JSON object");
  // A member of the request replaces the default whole: default {"a": {"x": 1, "y": 2}} with
  // request {"a": {"x": 5}} leaves a without y. An explicit null also replaces the default, and
  // the typed getters then reject it.
  for (auto& [name, member] : request.items()) value[name] = member;
}

namespace {
// The returned reference points into value, so it is good only while the Params object lives
// unchanged.
const json& lookup(const json& value, const char* name) {
  if (!value.is_object() || !value.contains(name))
    ML::Util::fail(std::string("roto: missing parameter '") + name +
                   "' - no value from the host and no default in this model's model_info.json");
  return value.at(name);
}
// The noreturn mark lets the getters end on this call without a return statement.
[[noreturn]] void wrongType(const char* name) {
  ML::Util::fail(std::string("roto: parameter '") + name + "' has the wrong type");
}
}  // namespace

template <>
int Params::get<int>(const char* name) const {
  const json& member = lookup(value, name);
  // The unsigned test comes first because is_number_integer is true for unsigned values too.
  if (member.is_number_unsigned()) return static_cast<int32_t>(member.get<uint64_t>());
  if (member.is_number_integer()) return static_cast<int32_t>(member.get<int64_t>());
  if (member.is_number_float()) {
    // A fraction is cut toward zero; a value no 32-bit count can hold comes from the caller and is refused.
    const double number = member.get<double>();
    // The bounds lie one beyond the int range because the cast drops the fraction: 2147483647.9
    // still yields 2147483647. Written as a negated test, it refuses NaN as well.
    if (!(number > -2147483649.0 && number < 2147483648.0))
      ML::Util::fail(std::string("roto: parameter '") + name +
                     "' is out of the range of a whole number: " + member.dump());
    return static_cast<int32_t>(number);
  }
  if (member.is_boolean()) return member.get<bool>() ? 1 : 0;
  wrongType(name);
}

template <>
float Params::get<float>(const char* name) const {
  const json& member = lookup(value, name);
  if (member.is_number()) return member.get<float>();
  if (member.is_boolean()) return member.get<bool>() ? 1.0f : 0.0f;
  wrongType(name);
}

template <>
std::string Params::get<std::string>(const char* name) const {
  const json& member = lookup(value, name);
  if (!member.is_string()) wrongType(name);
  return member.get<std::string>();
}

// Keeps a reference to host and a pointer to modelInfo, so both must outlive the state. The
// parameters are parsed in the initialiser list, so a malformed request fails before the frame
// range is read.
RenderState::RenderState(ML::Plugin::Host& host, void* instance, const ModelInfo& modelInfo)
    : host(host),
      instance(instance),
      modelInfo(&modelInfo),
      params(modelInfo, ML::Text(host.getStringParam(instance, kParamParamsJson, 0))) {
  currentFrame = host.getCurrentFrameIdx(instance);
  startFrameIdx = host.getIntParam(instance, kParamStartFrame, 0);
  endFrameIdx = host.getIntParam(instance, kParamEndFrame, 0);
  keepBlockOutputs = host.getIntParam(instance, kParamKeepBlockOutputs, 0) != 0;
  // The size is taken from the start frame's region alone, while getLayerImage asks for the region
  // of each frame it fetches.
  const auto roi = ML::Util::getResultOrThrow(host.getROI(instance, startFrameIdx));
  width = roi.right - roi.left;
  height = roi.bottom - roi.top;
}

// Both ends of the range are inclusive, so 10 to 10 is one frame; after this passes, frameCount is
// at least 1.
void RenderState::validate() const {
  if (endFrameIdx < startFrameIdx)
    ML::Util::fail("roto: endFrameIdx (" + std::to_string(endFrameIdx) + ") must be >= startFrameIdx (" +
                   std::to_string(startFrameIdx) + ")");
  if (currentFrame < startFrameIdx || currentFrame > endFrameIdx)
    ML::Util::fail("roto: current frame " + std::to_string(currentFrame) + " is outside declared range [" +
                   std::to_string(startFrameIdx) + ", " + std::to_string(endFrameIdx) + "]");
}

std::pair<ML::Ptr<ML::Buffer>, ML::Ptr<ML::Buffer>> RenderState::getInputShapes() const {
  auto shapes = ML::Util::getResultOrThrow(host.getInputBuffer(instance, currentFrame, kBufferShapes));
  auto aux = ML::Util::getResultOrThrow(host.getInputBuffer(instance, currentFrame, kBufferShapesAux));
  return {shapes, aux};
}

std::optional<json> RenderState::inputShapes() const {
  if (currentShapes) return *currentShapes;
  const auto buffers = getInputShapes();
  const auto& buffer = buffers.first;
  // A buffer of one byte has room for no more than a terminator, so it counts as no input.
  if (!buffer || buffer->size() <= 1) return std::nullopt;
  const char* data = static_cast<const char*>(buffer->getData());
  // The text may end at a zero byte before the buffer does, or have none at all; the bounded
  // search handles both. Text that is not JSON makes the parse throw.
  const size_t length = strnlen(data, buffer->size());
  return json::parse(data, data + length);
}

std::pair<ML::Ptr<ML::Buffer>, ML::Ptr<ML::Buffer>> RenderState::getRude3VResult(int32_t frame) const {
  auto scene = ML::Util::getResultOrThrow(host.getInputBuffer(instance, frame, kBufferRude3VScene));
  auto data = ML::Util::getResultOrThrow(host.getInputBuffer(instance, frame, kBufferRude3VData));
  return {scene, data};
}

ML::Ptr<ML::Image> RenderState::getLayerImage(int32_t frame, int32_t index) const {
  const auto roi = ML::Util::getResultOrThrow(host.getROI(instance, frame));
  return ML::Util::getResultOrThrow(host.getInputImage(instance, frame, roi, {kLayerMask, index}));
}

ML::Ptr<ML::Image> RenderState::getObjectMask(int32_t frame, int32_t object) const {
  return getLayerImage(frame, object);
}
ML::Ptr<ML::Image> RenderState::getExternalMatte(int32_t frame) const {
  return getLayerImage(frame, kLayerExternalMatte);
}
ML::Ptr<ML::Image> RenderState::getIgnoreMask(int32_t frame) const { return getLayerImage(frame, kLayerIgnoreMask); }

ML::Ptr<ML::Buffer> RenderState::getOutputShapesJSON() const {
  return ML::Util::getResultOrThrow(host.getOutputBuffer(instance, currentFrame, kBufferShapes));
}

// The current frame is left out, so all frames of a range share one result. Tag "roto", model id
// "m" and frames 10 to 20 without block outputs give "roto_roto_m_10_20_0_" and then the
// parameters, whose members are dumped in sorted order, whatever their order in the request.
ML::Ptr<ML::String> RenderState::getCacheKey(const std::string& tag) const {
  return ML::MakeString("roto_" + tag + "_" + modelInfo->modelId + "_" + std::to_string(startFrameIdx) + "_" +
                        std::to_string(endFrameIdx) + "_" + (keepBlockOutputs ? "1_" : "0_") + params.value.dump());
}

void RenderState::reportProgress(float done) const {
  host.setProgress(instance, progressBegin + (progressEnd - progressBegin) * done);
}

// Thrown from within a runCached computation, this leaves before anything is stored and releases
// the mutex on the way out.
void RenderState::checkCancelled() const {
  if (host.isRenderCancelled(instance)) throw ML::Exception(ML::Exception::PLUGIN, ML::Exception::CANCEL, "");
}

void RotoContext::render(ML::Plugin::Host& host, void* instance, bool isPrepass, const ModelInfo& modelInfo,
                         ML::Plugin::Target) {
  if (isPrepass) return;
  RenderState state(host, instance, modelInfo);
  state.validate();
  runCached(host, instance, state, renderMutex, "roto", [&] { return run(state); });
}

namespace {
json decodeBson(const ML::Ptr<ML::Buffer>& buffer) {
  const auto* data = static_cast<const uint8_t*>(buffer->getData());
  // The last argument asks for strict parsing, so bytes left over after the document are an error.
  return json::from_bson(data, data + buffer->size(), true);
}
}  // namespace

void runCached(ML::Plugin::Host& host, void* instance, const RenderState& state, std::mutex& mutex,
               const std::string& tag, const std::function<json()>& compute) {
  const auto key = state.getCacheKey(tag);
  json result;
  // This first look takes no lock, so a stored result is served without waiting for another
  // render's computation.
  if (auto cached = ML::Util::getResultOrThrow(host.getCached(instance, key))) {
    result = decodeBson(cached);
  } else {
    std::lock_guard lock(mutex);
    // Another thread may have stored the result while this one waited for the mutex; without the
    // second look it would be computed twice.
    if (auto stored = ML::Util::getResultOrThrow(host.getCached(instance, key))) {
      result = decodeBson(stored);
    } else {
      const json computed = compute();
      // Decodes the stored form instead of using computed directly, so the first answer passes
      // through the same BSON conversion as later cached ones.
      result = decodeBson(ML::Util::getResultOrThrow(ML::putCachedJson(host, instance, key, computed)));
    }
  }
  auto out = state.getOutputShapesJSON();
  // Checked only after the result is in the cache, so a repeated request with a bound buffer need
  // not compute again while the entry is kept.
  if (!out)
    ML::Util::fail("roto: the host bound no output buffer 1710 for frame " + std::to_string(state.currentFrame));
  ML::Util::writeResultsJsonToBuffer(out, result);
}

}  // namespace RotoPipeline
