/*
 * Sets up the working memory of a matting run in two parts: TempState holds the models and the
 * tensors sized by the tile, TempStateHost the buffers that depend on the ROI or on the host's
 * image format. Both read a fully constructed RenderState. During a run, findAlreadyLoadedRgb()
 * hands out colour tensors by frame, stackEncodings() gathers per-frame features into one batch
 * per feature, and the make_*_tile() methods lay tile images over reused buffers.
 */
#include "neural/kit/matting/tgn.h"
#include "neural/kit/util.h"

#include <algorithm>
#include <cstring>

namespace TGN {

namespace {

using ML::DataType;
using ML::Image;

HostMemory hostMemory(uint64_t bytes) { return std::make_shared<std::vector<uint8_t>>(bytes, uint8_t(0)); }

// The image receives only the raw data pointer, so whoever calls this has to keep the HostMemory
// alive, and its size unchanged, for as long as the image is used.
ML::Ptr<Image> imageOver(const Image::Rect& rect, Image::ChannelFormat format, DataType type,
                         const HostMemory& memory) {
  return ML::Ptr<Image>(new ML::ImageImp(rect, format, Image::CHW, type, memory->data(), 0, 0));
}

// Passes no pixel memory: such an image only tells a conversion the size, channel format and data
// type wanted, as mapInputImage does in computeMaskMap().
ML::Ptr<Image> description(const Image::Rect& rect, Image::ChannelFormat format, DataType type) {
  return ML::Ptr<Image>(new ML::ImageImp(ML::ImageImp::kDescription, rect, format, Image::CHW, type));
}

std::string modelPath(const ModelInfo& info, const char* suffix) { return "matting/" + info.modelId + suffix; }

ML::Ptr<ML::Buffer> byteBuffer(size_t bytes) {
  ML::Ptr<ML::Buffer> buffer(new ML::BufferImp);
  buffer->resize(bytes);
  std::memset(buffer->getData(), 0, bytes);
  return buffer;
}

}  // namespace

TempState::TempState(std::shared_ptr<ML::ModelContext> context, RenderState& renderState)
    : dataType(context->floatType()), nFrames(renderState.nFrames), nGrowOptions(renderState.nGrowOptions) {
  const ModelInfo& info = *renderState.modelInfo;
  std::tie(tileHeight, tileWidth) = info.getSingleTileSize();
  padding = Matting::paramInt(info.params, "padding");
  const int H = tileHeight, W = tileWidth;
  const std::string blendName = "imgcvt/blend_normalizeinplace_" + ML::Util::pixelTypeFormatString(outputDataType);
  const std::string tileSuffix = std::to_string(H) + "x" + std::to_string(W);

  colorizeModel = context->loadModel(modelPath(info, "-colorize"));
  alphaBlendModel = context->loadModel(blendName + "_1x1x" + tileSuffix);
  trimapBlendModel = context->loadModel(blendName + "_1x3x" + tileSuffix);
  logitsToTrimapModel = context->loadModel(modelPath(info, "-logits_to_trimap"));
  maskDownsampleModel = context->loadModel(modelPath(info, "-mask_downsample"));
  featureModel = context->loadModel(modelPath(info, "-f"));
  decodeModel = context->loadModel(modelPath(info, "-decode"));
  // A single-frame model has nothing to merge and no motion to estimate, so these two are loaded
  // only for a window of two or more frames.
  if (nFrames >= 2) {
    mergeModel = context->loadModel(modelPath(info, "-merge"));
    flowModel = context->loadModel(modelPath(info, "-spynet"));
  }
  tileRect = {0, 0, W, H};

  // Mask and flow tensors have a quarter of the tile's height and width, by integer division: a
  // 512 x 256 tile gives 128 x 64.
  maskTensor = context->createTensor({1, 1, H / 4, W / 4}, dataType);
  maskConversionImage = description({0, 0, W / 4, H / 4}, Image::R, dataType);
  rgbConversionValues = hostMemory(uint64_t(H) * W * 3 * ML::Util::dataTypeSize(dataType));
  // There are at least two colour slots, even for a window of one frame. Each starts as {not in
  // use, frame -1}.
  for (int i = 0; i < std::max(nFrames, 2); ++i) {
    rgbTensorSlots.push_back(context->createTensor({1, 3, H, W}, dataType));
    rgbSlotUse.emplace_back(false, -1);
  }
  rgbConversionImage = imageOver(tileRect, Image::RGB, dataType, rgbConversionValues);

  // Alpha, trimap and blend tensors are F32 whatever float type the context uses. Their host
  // blocks take their length from byteSize(), so block and tensor agree.
  alphaTensor = context->createTensor({1, 1, H, W}, DataType::F32);
  alphaConversionValues = hostMemory(alphaTensor->byteSize());
  alphaConversionImage = imageOver(tileRect, Image::R, DataType::F32, alphaConversionValues);
  opaqueAlpha = hostMemory(alphaTensor->byteSize());
  if (nGrowOptions >= 2) {
    savedAlphaTensor = context->createTensor({nGrowOptions, 1, H, W}, DataType::F32);
    savedTrimapTensor = context->createTensor({nGrowOptions, 3, H, W}, DataType::F32);
  }
  trimapLogitsTensor = context->createTensor({1, 3, H, W}, DataType::F32);
  opaqueTrimap = hostMemory(trimapLogitsTensor->byteSize());
  // Has to follow the allocation of opaqueAlpha and opaqueTrimap and the setting of the tile size,
  // since it writes straight through their pointers.
  fillOpaqueTileImages();

  blendWeightInTensor = context->createTensor({1, 1, H, W}, DataType::F32);
  blendWeightOutTensor = context->createTensor({1, 1, H, W}, DataType::F32);
  blendedAlphaInTensor = context->createTensor({1, 1, H, W}, DataType::F32);
  blendedAlphaOutTensor = context->createTensor({1, 1, H, W}, DataType::F32);
  blendedTrimapInTensor = context->createTensor({1, 3, H, W}, DataType::F32);
  blendedTrimapOutTensor = context->createTensor({1, 3, H, W}, DataType::F32);
  blendWeightTileValues = hostMemory(blendWeightInTensor->byteSize());
  blendWeightTile = imageOver(tileRect, Image::R, DataType::F32, blendWeightTileValues);
  blendedAlphaTileValues = hostMemory(blendedAlphaInTensor->byteSize());
  blendedAlphaTile = imageOver(tileRect, Image::R, DataType::F32, blendedAlphaTileValues);
  blendedTrimapTileValues = hostMemory(blendedTrimapInTensor->byteSize());
  blendedTrimapTile = imageOver(tileRect, Image::RGB, DataType::F32, blendedTrimapTileValues);
  rowWeightsTensor = context->createTensor({1, 1, H, 1}, DataType::F32);
  columnWeightsTensor = context->createTensor({1, 1, 1, W}, DataType::F32);
  rowWeights.assign(size_t(H), 0.0f);
  columnWeights.assign(size_t(W), 0.0f);

  const auto shapes = info.params.find("f_shapes");
  if (shapes == info.params.end() || !shapes->is_array() || shapes->empty())
    ML::Util::fail("Model configuration error: params lack \"f_shapes\"");
  // Each entry is the shape of one feature for one frame, hence the leading 1. Replacing it with
  // nFrames gives the stacked shape: {1, 64, 32, 32} becomes {3, 64, 32, 32} for three frames.
  // featureBytes adds up to the length of one frame's full encoding.
  for (const auto& entry : *shapes) {
    auto shape = entry.get<std::vector<int64_t>>();
    if (shape.empty() || shape[0] != 1) ML::Util::fail("expected N=1!");
    featureTensors.push_back(context->createTensor(shape, dataType));
    featureBytes += featureTensors.back()->byteSize();
    if (nFrames >= 2) {
      shape[0] = nFrames;
      mergeInputTensors.push_back(context->createTensor(shape, dataType));
      mergeInputValues.emplace_back(mergeInputTensors.back()->byteSize());
    }
  }
  if (nFrames >= 2) {
    flowTensor = context->createTensor({2, 2, H / 4, W / 4}, dataType);
    // Room for nFrames - 1 results of flowTensor's size, which holds two flows: three frames need
    // 2 * 3 - 2 = 4 entries.
    stackedFlowTensor = context->createTensor({2 * int64_t(nFrames) - 2, 2, H / 4, W / 4}, dataType);
    stackedFlowValues.assign(stackedFlowTensor->byteSize(), 0);
  }
}

// Planes lie one after another, so an opaque trimap is zero in the first two and one in the third.
// For a 4 x 4 tile, floats 0 to 31 are 0 and 32 to 47 are 1.
void TempState::fillOpaqueTileImages() {
  const size_t n = size_t(tileHeight) * size_t(tileWidth);
  auto* trimap = reinterpret_cast<float*>(opaqueTrimap->data());
  std::fill(trimap, trimap + 2 * n, 0.0f);
  std::fill(trimap + 2 * n, trimap + 3 * n, 1.0f);
  auto* alpha = reinterpret_cast<float*>(opaqueAlpha->data());
  std::fill(alpha, alpha + n, 1.0f);
}

// Returns {true, tensor} when the frame already has a slot. Otherwise it reserves one and returns
// {false, tensor}, and the caller must then fill that tensor, because the slot counts as loaded
// from this moment.
std::pair<bool, std::shared_ptr<ML::BackendTensor>> TempState::findAlreadyLoadedRgb(int frame) {
  for (size_t i = 0; i < rgbSlotUse.size(); ++i)
    if (rgbSlotUse[i].first && rgbSlotUse[i].second == frame) return {true, rgbTensorSlots[i]};
  // Runs only after the whole list was searched; a combined loop could reserve a free slot
  // although a later one already holds the frame.
  for (size_t i = 0; i < rgbSlotUse.size(); ++i)
    if (!rgbSlotUse[i].first) {
      rgbSlotUse[i] = {true, frame};
      return {false, rgbTensorSlots[i]};
    }
  ML::Util::fail("should always be an empty RGB tensor slot??");
}

// An encoding is one frame's features back to back in f_shapes order. With features of 100 and 40
// bytes and three frames, the second feature is read from byte 100 of each encoding and written at
// 0, 40 and 80 of its 120-byte block, which is then uploaded in one go.
void TempState::stackEncodings(const std::vector<ML::Ptr<ML::Buffer>>& encodings) {
  if (encodings.size() < 2) ML::Util::fail("stackEncodings only for video model?");
  for (size_t k = 0; k < mergeInputValues.size(); ++k) {
    uint64_t offset = 0;
    for (size_t j = 0; j < k; ++j) offset += featureTensors[j]->byteSize();
    const uint64_t slice = featureTensors[k]->byteSize();
    if (slice * encodings.size() > mergeInputValues[k].size()) ML::Util::fail("more encodings than window frames");
    for (size_t e = 0; e < encodings.size(); ++e) {
      if (!encodings[e]) ML::Util::fail("the host returned no encoding for a window frame");
      if (encodings[e]->size() < offset + slice) ML::Util::fail("a cached encoding is shorter than one frame's");
      std::memcpy(mergeInputValues[k].data() + e * slice, static_cast<uint8_t*>(encodings[e]->getData()) + offset,
                  slice);
    }
    mergeInputTensors[k]->set(mergeInputValues[k].data());
  }
}

// Reads the first colour input, so the window can't be empty; RenderState ensures this by
// rejecting n_frames below 1.
TempStateHost::TempStateHost(std::shared_ptr<ML::ModelContext> context, RenderState& renderState)
    : dataType(context->floatType()) {
  std::tie(tileHeight, tileWidth) = renderState.modelInfo->getSingleTileSize();
  tileRect = {0, 0, tileWidth, tileHeight};
  if (renderState.colorInputs.front()->getMemoryLayout() != Image::HWC)
    ML::Util::fail("input/output images from host should be HWC!");
  const size_t pixels = size_t(tileHeight) * size_t(tileWidth);
  // Four bytes per pixel hold one 32-bit channel, sixteen hold four. The tile images take their
  // format from the host's image, so these sizes bound what fits.
  maskTileBuffer = byteBuffer(pixels * 4);
  rgb0TileBuffer = byteBuffer(pixels * 16);
  rgb1TileBuffer = byteBuffer(pixels * 16);

  const Image::Rect& roi = renderState.roi;
  const int RW = roi.width(), RH = roi.height();
  // Bytes of one F32 plane over the ROI; the trimap needs three of them.
  planeBytes = int64_t(RH) * 4 * RW;
  blendedAlphaValues = hostMemory(uint64_t(planeBytes));
  blendedAlphaImage = imageOver(roi, Image::R, DataType::F32, blendedAlphaValues);
  blendWeightValues = hostMemory(uint64_t(planeBytes));
  blendWeightImage = imageOver(roi, Image::R, DataType::F32, blendWeightValues);
  blendedTrimapValues = hostMemory(3 * uint64_t(planeBytes));
  blendedTrimapImage = imageOver(roi, Image::RGB, DataType::F32, blendedTrimapValues);

  // Only the right and bottom edges move, so ROI coordinates stay valid in the padded rect. A
  // width of 100 becomes (3 + 1) * 32 = 128, while 64 stays as it is.
  paddedRect = roi;
  if (RW % 32 != 0) paddedRect.right = roi.left + (RW / 32 + 1) * 32, roiPadded = true;
  if (RH % 32 != 0) paddedRect.bottom = roi.top + (RH / 32 + 1) * 32, roiPadded = true;
  const int PW = paddedRect.width(), PH = paddedRect.height();
  // One map cell per 32-pixel block. The model input is a quarter of the padded size, so a width
  // of 128 gives 32 input columns and 4 map columns.
  mapRows = PH / 32;
  mapCols = PW / 32;
  mapInputImage = description({0, 0, PW / 4, PH / 4}, Image::R, dataType);
  mapInputTensor = context->createTensor({1, 1, PH / 4, PW / 4}, dataType);
  mapTensor = context->createTensor({1, 1, mapRows, mapCols}, dataType);
  mapValues.assign(mapTensor->byteSize(), 0);
}

namespace {

// Takes format, layout and data type from the source but no pixels; what the buffer held before is
// still there.
ML::Ptr<Image> tileOver(const Image::Rect& rect, const ML::Ptr<Image>& source, const ML::Ptr<ML::Buffer>& buffer) {
  return ML::Ptr<Image>(new ML::ImageImp(rect, source->getChannelFormat(), source->getMemoryLayout(),
                                         source->getDataType(), buffer->getData(), 0, 0));
}

}  // namespace

// Repeated calls return images over the same bytes, so a new tile overwrites the previous one. The
// second colour buffer allows two colour tiles to be held at once.
ML::Ptr<Image> TempStateHost::make_rgb0_tile(const ML::Ptr<Image>& source) {
  return tileOver(tileRect, source, rgb0TileBuffer);
}
ML::Ptr<Image> TempStateHost::make_rgb1_tile(const ML::Ptr<Image>& source) {
  return tileOver(tileRect, source, rgb1TileBuffer);
}
ML::Ptr<Image> TempStateHost::make_mask_tile(const ML::Ptr<Image>& source) {
  return tileOver(tileRect, source, maskTileBuffer);
}

}  // namespace TGN
