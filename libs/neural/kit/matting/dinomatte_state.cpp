/*
 * Holds the models and the reusable tensors that Dinomatte inference works on, sized from the
 * model's params and the render state. Encoder outputs feed the decoder together with three hidden
 * states, and the decoder lists those same hidden tensors among its outputs, so its recurrent
 * state is carried from one frame to the next in place. The list methods fix the order in which
 * tensors are handed over. Since the hidden states persist between runs, a new sequence has to
 * begin with zeroHiddenStates() or a restored state.
 */
#include "neural/kit/matting/dinomatte.h"
#include "neural/kit/util.h"

#include <algorithm>
#include <cstring>

namespace Dinomatte {

namespace {

using ML::DataType;
using ML::Image;

/// A channel count of params: 0 when absent or null, else an integer.
int optionalChannels(const nlohmann::json& params, const char* key) {
  const auto found = params.find(key);
  if (found == params.end() || found->is_null()) return 0;
  return found->get<int>();
}

ML::Ptr<Image> description(int width, int height, Image::ChannelFormat format) {
  return ML::Ptr<Image>(
      new ML::ImageImp(ML::ImageImp::kDescription, {0, 0, width, height}, format, Image::CHW, DataType::U8));
}

}  // namespace

OwnedImage OwnedImage::make(int width, int height, Image::ChannelFormat format, DataType type) {
  // Negative sides count as zero, giving an empty buffer, and widening to size_t before
  // multiplying keeps large images from overflowing int.
  const size_t bytes = size_t(std::max(width, 0)) * size_t(std::max(height, 0)) *
                       size_t(ML::Util::getNumChannels(format)) * ML::Util::dataTypeSize(type);
  OwnedImage owned;
  owned.buffer = ML::Ptr<ML::Buffer>(new ML::BufferImp);
  owned.buffer->resize(bytes);
  // Taken after the resize, which may move the storage. The image is built on this pointer, so the
  // buffer must not be resized afterwards.
  owned.data = owned.buffer->getData();
  owned.image = ML::Ptr<Image>(new ML::ImageImp({0, 0, width, height}, format, Image::CHW, type, owned.data, 0, 0));
  return owned;
}

TempState::TempState(std::shared_ptr<ML::ModelContext> context, RenderState& state) {
  const ModelInfo& info = state.modelInfo;
  const auto path = [&](const char* suffix) { return "matting/" + info.modelId + suffix; };
  encoderModel = context->loadModel(path("-enc"));
  decoderModel = context->loadModel(path("-decode"));
  dgfModel = context->loadModel(path("-dgf"));
  fgaInitModel = context->loadModel(path("-fga-initialize"));
  colorizeModel = context->loadModel(path("-colorize"));
  blend1Model = context->loadModel(path("-blend-1ch"));
  blend4Model = context->loadModel(path("-blend-4ch"));
  stackTensors = std::make_unique<ML::MultiTensor>(context);
  weightsTensors = std::make_unique<ML::MultiTensor>(context);
  trimapTensors = std::make_unique<ML::MultiTensor>(context);

  const nlohmann::json& params = info.params;
  // Zero means that the model has no such feature level: its tensor stays null and
  // encoderOutputs() skips it. The channel counts read through paramInt are mandatory.
  const int f4 = optionalChannels(params, "f4_ch"), f8 = optionalChannels(params, "f8_ch");
  const int f16 = optionalChannels(params, "f16_ch"), d8 = optionalChannels(params, "d8_ch");
  const int d1 = Matting::paramInt(params, "d1_ch"), d2 = Matting::paramInt(params, "d2_ch");
  const int d4 = Matting::paramInt(params, "d4_ch");
  const int64_t H = state.mainH, W = state.mainW;
  // The number in a tensor's name is its downscale factor: a 512 by 1024 main size gives 128 by
  // 256 here. The divisions are integer ones, so a remainder is dropped.
  if (f4 != 0) f4Tensor = context->createTensor({1, f4, H / 4, W / 4}, dataType);
  if (f8 != 0) f8Tensor = context->createTensor({1, f8, H / 8, W / 8}, dataType);
  if (f16 != 0) f16Tensor = context->createTensor({1, f16, H / 16, W / 16}, dataType);
  d1Tensor = context->createTensor({1, d1, H, W}, dataType);
  d2Tensor = context->createTensor({1, d2, H / 2, W / 2}, dataType);
  d4Tensor = context->createTensor({1, d4, H / 4, W / 4}, dataType);
  if (d8 != 0) d8Tensor = context->createTensor({1, d8, H / 8, W / 8}, dataType);
  h1Tensor = context->createTensor(state.h1Shape, dataType);
  h2Tensor = context->createTensor(state.h2Shape, dataType);
  h4Tensor = context->createTensor(state.h4Shape, dataType);
  // Needs the three hidden tensors created just above.
  zeroHiddenStates();

  const int dgfFeatures = Matting::paramInt(params, "dgf_f_ch");
  lowResOutputTensor = context->createTensor({1, state.dgfOutChannels, H, W}, DataType::U8);
  dgfFeatureTensor = context->createTensor({1, dgfFeatures, H, W}, dataType);
  coarseAlphaTensor = context->createTensor({1, 1, H, W}, DataType::U8);
  encoderImageInput = context->createTensor({1, 3, H, W}, DataType::U8);
  encoderMaskInput = context->createTensor({1, 1, H / 4, W / 4}, DataType::U8);
  // Sized before maskConversion takes its data pointer; resizing the vector later could leave that
  // pointer dangling.
  maskBytes.assign(size_t(H / 4) * size_t(W / 4), 0);
  imageConversion = description(int(W), int(H), Image::RGB);
  maskConversion = ML::Ptr<Image>(
      new ML::ImageImp({0, 0, int(W / 4), int(H / 4)}, Image::R, Image::CHW, DataType::U8, maskBytes.data(), 0, 0));

  // Lower-case h and w are the crop size, upper-case H and W the main size; the tensors below mix
  // both.
  const int64_t h = state.cropH, w = state.cropW;
  cropBoxTensor = context->createTensor({1, 4}, DataType::F32);
  alphaCropTensor = context->createTensor({1, 1, h, w}, DataType::U8);
  trimapCropTensor = context->createTensor({1, 1, h, w}, DataType::U8);
  foregroundCropTensor = context->createTensor({1, 4, h, w}, DataType::U8);
  coarseAlphaConversion = description(int(W), int(H), Image::R);
  alphaCropConversion = description(int(w), int(h), Image::R);
  trimapCropConversion = description(int(w), int(h), Image::R);
  foregroundCropConversion = description(int(w), int(h), Image::RGBA);
  roiImageTensors = std::make_unique<ML::MultiTensor>(context);
  roiAlphaTensors = std::make_unique<ML::MultiTensor>(context);
  foregroundTensors = std::make_unique<ML::MultiTensor>(context);
  colorizedTensors = std::make_unique<ML::MultiTensor>(context);
}

void TempState::zeroHiddenStates() {
  std::vector<uint8_t> zeros;
  for (const auto& tensor : {h1Tensor, h2Tensor, h4Tensor}) {
    // One zero buffer serves all three tensors and grows only when the next one is larger, so
    // set() has enough bytes to read for each.
    if (zeros.size() < tensor->byteSize()) zeros.resize(tensor->byteSize(), 0);
    tensor->set(zeros.data());
  }
}

// Present tensors keep this fixed order, so a model without f16 and d8 yields f4, f8, d1, d2, d4.
// The order must match the outputs of the encoder model.
std::vector<std::shared_ptr<ML::BackendTensor>> TempState::encoderOutputs() const {
  std::vector<std::shared_ptr<ML::BackendTensor>> outputs;
  for (const auto& tensor : {f4Tensor, f8Tensor, f16Tensor, d1Tensor, d2Tensor, d4Tensor, d8Tensor})
    if (tensor) outputs.push_back(tensor);
  return outputs;
}

std::vector<std::shared_ptr<ML::BackendTensor>> TempState::decoderInputs() const {
  auto inputs = encoderOutputs();
  // Hidden states follow the encoder features, coarsest first, the same relative order as in
  // decoderOutputs().
  inputs.insert(inputs.end(), {h4Tensor, h2Tensor, h1Tensor});
  return inputs;
}

std::vector<std::shared_ptr<ML::BackendTensor>> TempState::decoderOutputs() const {
  return {lowResOutputTensor, h4Tensor, h2Tensor, h1Tensor, dgfFeatureTensor, coarseAlphaTensor};
}

uint64_t TempState::stateBytes() const { return h1Tensor->byteSize() + h2Tensor->byteSize() + h4Tensor->byteSize(); }

// Leaves out the hidden states, which stateBytes() counts, and adds room for one rectangle besides
// the three tensors.
uint64_t TempState::decoderOutputBytes() const {
  return lowResOutputTensor->byteSize() + dgfFeatureTensor->byteSize() + coarseAlphaTensor->byteSize() +
         sizeof(ML::Image::Rect);
}

}  // namespace Dinomatte
