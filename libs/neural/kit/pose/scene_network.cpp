/*
 * Carries one frame through a network that answers with JSON text and a block of binary data.
 * RenderState gathers and checks what the host supplies, TempState holds the model, and
 * TempHostState holds tensors sized for the region and the configured byte counts. runSceneNetwork
 * fills those tensors and copies the results into ordinary memory, so that writeSceneOutputs needs
 * no backend tensor. The callers hold the backend lock for the run but not for the writing.
 */
#include "neural/kit/pose/scene_network.h"

#include "neural/kit/image_imp.h"
#include "neural/kit/image_tensor_converter.h"
#include "neural/kit/tile_image.h"
#include "neural/kit/util.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace Pose {

namespace {

// The frame's own image.
const ML::Plugin::Layer kMainLayer = 0;

// A missing key, a fraction such as 4096.0 and a value below 1 all fail here, so the sizes can
// later serve as tensor shapes and be cast to size_t.
int64_t requiredBytes(const ModelInfo& info, const char* key) {
  const auto found = info.params.find(key);
  if (found == info.params.end() || !found->is_number_integer() || found->get<int64_t>() < 1)
    ML::Util::fail("model configuration of " + info.modelId + " lacks a positive \"" + key + "\"");
  return found->get<int64_t>();
}

}  // namespace

RenderState::RenderState(ML::Plugin::Host& host, void* state, bool query, const ModelInfo& info,
                         const std::string& model)
    : host(host), state(state), info(info), model(model) {
  frame = host.getCurrentFrameIdx(state);
  roi = ML::Util::getResultOrThrow(host.getROI(state, frame));
  if (roi.width() < 1 || roi.height() < 1)
    ML::Util::fail(model + ": empty output rect " + ML::Util::getRectString(roi), ML::Exception::HOST);
  sceneBytes = requiredBytes(info, "sceneBytes");
  dataBytes = requiredBytes(info, "dataBytes");
  input =
      ML::requireInputImage(host, state, frame, roi, kMainLayer, query, "output rect " + ML::Util::getRectString(roi));
  sceneOutput = ML::Util::getResultOrThrow(host.getOutputBuffer(state, frame, BUFFER_SCENE_JSON));
  if (!sceneOutput) ML::Util::fail(model + ": the host gives no scene output buffer", ML::Exception::HOST);
  // Unlike the scene buffer, this one may be null; writeSceneOutputs then leaves the data out.
  dataOutput = ML::Util::getResultOrThrow(host.getOutputBuffer(state, frame, BUFFER_SCENE_DATA));
}

// Covers the region and both byte counts, from which TempHostState sizes its tensors, so
// differently sized states get different keys.
std::string RenderState::stagingKey() const {
  return ML::Util::getRectString(roi) + "_" + std::to_string(sceneBytes) + "_" + std::to_string(dataBytes);
}

TempState::TempState(std::shared_ptr<ML::ModelContext> context, const RenderState& rs)
    : model(context->loadModel(rs.info.modelId, "")) {}

TempHostState::TempHostState(std::shared_ptr<ML::ModelContext> context, const RenderState& rs) {
  const ML::DataType type = context->floatType();
  const int32_t width = rs.roi.width(), height = rs.roi.height();
  // Same size and element type as the colour tensor, but with its origin at 0, 0 wherever the
  // region lies in the frame.
  colorFormat = ML::Ptr<ML::Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, ML::Image::RGB, ML::Image::CHW, type));
  colorTensor = context->createTensor({1, 3, height, width}, type);
  sceneTensor = context->createTensor({rs.sceneBytes}, ML::DataType::U8);
  dataTensor = context->createTensor({rs.dataBytes}, ML::DataType::U8);
}

SceneResult runSceneNetwork(ML::ModelCommon& common, const RenderState& rs, TempState& ts, TempHostState& hs,
                            const std::vector<std::shared_ptr<ML::BackendTensor>>& settings) {
  // The view limits the conversion to the region, matching the tensor's height and width.
  common.imageToTensor(ML::ImageImp::makeNewImageView(rs.input, rs.roi), hs.colorFormat, hs.colorTensor);
  std::vector<std::shared_ptr<ML::BackendTensor>> inputs{hs.colorTensor};
  inputs.insert(inputs.end(), settings.begin(), settings.end());
  ts.model->run(inputs, {hs.sceneTensor, hs.dataTensor});
  std::vector<char> scene(static_cast<size_t>(rs.sceneBytes));
  hs.sceneTensor->get(scene.data());
  SceneResult result;
  // The text ends at the first zero byte, or at the buffer's end if there is none: with 8 bytes,
  // seven characters and a zero give length 7, eight characters give 8.
  result.scene.assign(scene.data(), strnlen(scene.data(), scene.size()));
  // With exceptions off, malformed text yields a discarded value that is no object, so it meets
  // the same error as a wrong structure. The parsed form serves only this check; the text itself
  // is passed on.
  const nlohmann::json document = nlohmann::json::parse(result.scene, nullptr, false);
  if (!document.is_object() || !document.contains("objects") || !document["objects"].is_array())
    ML::Util::fail(rs.model + ": the network's scene is no JSON object with an \"objects\" array");
  result.data.resize(static_cast<size_t>(rs.dataBytes));
  hs.dataTensor->get(result.data.data());
  return result;
}

void writeSceneOutputs(const RenderState& rs, const SceneResult& result) {
  // One byte more for the terminating zero, which c_str() supplies: 100 characters take 101 bytes.
  rs.sceneOutput->resize(result.scene.size() + 1);
  std::memcpy(rs.sceneOutput->getData(), result.scene.c_str(), result.scene.size() + 1);
  if (!rs.dataOutput) return;
  rs.dataOutput->resize(result.data.size());
  // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
  if (!result.data.empty()) std::memcpy(rs.dataOutput->getData(), result.data.data(), result.data.size());
}

}  // namespace Pose
