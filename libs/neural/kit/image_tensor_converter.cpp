/*
 * Moves images into and out of backend tensors, and changes their size, layout, data type and
 * channel format there with models loaded by name. imageToTensor uploads and tensorToImage
 * downloads; both copy straight across when nothing differs, and otherwise go through a pooled
 * tensor and tensorToTensor, which converts the format before it resizes. The other helpers work
 * on tensors: gamma, value range, upsampling and a pair that swaps roles. Their setUp comes first,
 * as it makes the models or tensors they run with. ModelCommon wraps the converter in a named
 * memory scope.
 */
#include "neural/kit/image_tensor_converter.h"

#include "neural/kit/half.h"
#include "neural/kit/image_imp.h"
#include "neural/kit/log.h"
#include "neural/kit/util.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ML {

// Uploads single-precision values in the tensor's own precision. No length is passed, so `values`
// must hold one float for each element: an F16 tensor of 8 bytes reads 4 of them.
void setTensorFloats(BackendTensor& tensor, const float* values) {
  if (tensor.dataType() == DataType::F32) {
    tensor.set(values);
  } else if (tensor.dataType() == DataType::F16) {
    std::vector<uint16_t> halves(tensor.byteSize() / 2);
    for (size_t i = 0; i < halves.size(); ++i) halves[i] = ML::floatToHalf(values[i]);
    tensor.set(halves.data());
  } else {
    Util::fail("only a float16 or float32 tensor holds single-precision values");
  }
}

// The reverse of setTensorFloats. The whole tensor is written out, so `values` needs room for its
// full element count even when the caller wants fewer; readFloats sees to that.
void getTensorFloats(BackendTensor& tensor, float* values) {
  if (tensor.dataType() == DataType::F32) {
    tensor.get(values);
  } else if (tensor.dataType() == DataType::F16) {
    std::vector<uint16_t> halves(tensor.byteSize() / 2);
    tensor.get(halves.data());
    for (size_t i = 0; i < halves.size(); ++i) values[i] = ML::halfToFloat(halves[i]);
  } else {
    Util::fail("only a float16 or float32 tensor holds single-precision values");
  }
}

namespace {

bool isFloatTensor(const BackendTensor& tensor) {
  return tensor.dataType() == DataType::F32 || tensor.dataType() == DataType::F16;
}

void writeFloats(BackendTensor& tensor, const std::vector<float>& values) {
  if (!isFloatTensor(tensor)) Util::fail("normalize/denormalize only runs in float16 or float32");
  setTensorFloats(tensor, values.data());
}

std::vector<float> readFloats(BackendTensor& tensor, size_t count) {
  // The buffer takes the larger of the two counts because the whole tensor is read, and is cut
  // afterwards: 2 values wanted from a tensor of 4 read 4 and keep 2. A tensor with fewer than
  // `count` elements leaves the rest at 0.
  std::vector<float> values(std::max(count, size_t(tensor.byteSize() / Util::dataTypeSize(tensor.dataType()))));
  getTensorFloats(tensor, values.data());
  values.resize(count);
  return values;
}

bool sameFormat(const Ptr<Image>& a, const Ptr<Image>& b) {
  return a->getMemoryLayout() == b->getMemoryLayout() && a->getDataType() == b->getDataType() &&
         a->getChannelFormat() == b->getChannelFormat();
}

// Position plays no part: a 512 by 512 tile at (512, 0) has the same size as a description of 512
// by 512 at (0, 0).
bool sameSize(const Ptr<Image>& a, const Ptr<Image>& b) {
  return a->getRect().width() == b->getRect().width() && a->getRect().height() == b->getRect().height();
}

/// Images with padded rows are packed one frame at a time only.
constexpr const char* kPaddedBatch = "TODO: support non-packed image conversion w/ batch > 1";

}  // namespace

/// A packed image over the scratch memory, grown to hold `image`'s rectangle `batch` times (at least once).
Ptr<Image> ImageTensorConverter::scratchImage(const Ptr<Image>& image, int64_t batch) {
  const auto rect = image->getRect();
  const size_t needed = static_cast<size_t>(Util::getNumChannels(image->getChannelFormat())) *
                        std::max<int64_t>(batch, 1) * rect.width() * rect.height() *
                        Util::dataTypeSize(image->getDataType());
  // The memory grows and never shrinks. The returned image does not own it, and the next call
  // reuses or moves it, so use one scratch image at a time.
  if (scratch_.size() < needed) scratch_.assign(needed, 0);
  // Strides of 0 make the rows packed. The rectangle stays the image's own, so copyImageSlice can
  // take the same coordinates on both sides.
  return Ptr<Image>(new ImageImp(rect, image->getChannelFormat(), image->getMemoryLayout(), image->getDataType(),
                                 scratch_.data(), 0, 0));
}

ImageTensorResizer::ImageTensorResizer(std::shared_ptr<ModelContext> context) : context_(std::move(context)) {
  // Holds the destination's batch, channels, height and width, which resize() fills in.
  sizesTensor_ = context_->createTensor({4}, DataType::I64);
}

void ImageTensorResizer::resize(Ptr<Image> sourceDescription, std::shared_ptr<BackendTensor> source,
                                Ptr<Image> destinationDescription, std::shared_ptr<BackendTensor> destination) {
  // The resizer changes the size and nothing else, which is why tensorToTensor converts the format
  // in a step of its own.
  if (sourceDescription->getMemoryLayout() != destinationDescription->getMemoryLayout())
    Util::fail("memory layouts must match!");
  if (sourceDescription->getChannelFormat() != destinationDescription->getChannelFormat())
    Util::fail("channel formats must match!");
  if (sourceDescription->getDataType() != destinationDescription->getDataType()) Util::fail("data types must match!");
  std::vector<int64_t> sizes = destination->shape();
  // The model gets the sizes as batch, channels, height, width in either layout: an HWC
  // destination of {1, 720, 1280, 3} gives {1, 3, 720, 1280}.
  if (sourceDescription->getMemoryLayout() == Image::HWC) sizes = {sizes[0], sizes[3], sizes[1], sizes[2]};
  // Repeated resizes to the same size, such as the tiles of one image, skip the upload.
  if (sizes != lastSizes_) {
    lastSizes_ = sizes;
    sizesTensor_->set(sizes.data());
  }
  getImgResizer(sourceDescription->getMemoryLayout(), sourceDescription->getDataType())
      ->run({source, sizesTensor_}, {destination});
}

std::shared_ptr<BackendModel> ImageTensorResizer::getImgResizer(Image::MemoryLayout layout, DataType type) {
  // The channel format is not part of the key, so formats that share a layout and data type share
  // a resizer.
  const std::string key = "resize_" + Util::pixelTypeFormatString(type) + "_" + Util::memoryLayoutFormatString(layout);
  auto& model = resizerCache_[key];
  if (!model) {
    try {
      model = context_->loadModel("imgcvt/" + key, "");
    } catch (...) {
      // The lookup has already put a null entry under the key, and a failed load takes it out
      // again. `model` refers into that entry, so it must not be touched after this.
      resizerCache_.erase(key);
      throw;
    }
  }
  return model;
}

ImageTensorConverter::ImageTensorConverter(std::shared_ptr<ModelContext> context)
    : resizer_(context), context_(context), conversionPool_(context), copyPool_(context), intermediatePool_(context) {}

// Gives the shape of a batch of images: two of 1280 by 720 with three channels are {2, 720, 1280,
// 3} in HWC and {2, 3, 720, 1280} in CHW.
std::vector<int64_t> ImageTensorConverter::getTensorShapeFromImageProperties(uint64_t width, uint64_t height,
                                                                             Image::ChannelFormat format,
                                                                             Image::MemoryLayout layout,
                                                                             int64_t batch) {
  const auto channels = static_cast<int64_t>(Util::getNumChannels(format));
  const auto w = static_cast<int64_t>(width), h = static_cast<int64_t>(height);
  if (layout == Image::HWC) return {batch, h, w, channels};
  if (layout == Image::CHW) return {batch, channels, h, w};
  Util::fail("Unexpected memory layout");
}

void ImageTensorConverter::verifyImageFormatMatchesTensorShape(Ptr<Image> description,
                                                               const std::shared_ptr<BackendTensor>& tensor) {
  const auto& shape = tensor->shape();
  if (shape.size() != 4) Util::fail("Expected 4D tensor for image conversion, got " + std::to_string(shape.size()));
  const bool planar = description->getMemoryLayout() == Image::CHW;
  // Height and width are dimensions 1 and 2 of an interleaved shape, but 2 and 3 of a planar one,
  // where the channels come first.
  const int64_t height = planar ? shape[2] : shape[1], width = planar ? shape[3] : shape[2];
  Util::getNumChannels(description->getChannelFormat());
  const auto rect = description->getRect();
  if (height != rect.height())
    Util::fail("Tensor height does not match image description: got " + std::to_string(height) + " , expected " +
               std::to_string(rect.height()));
  if (width != rect.width())
    Util::fail("Tensor width does not match image description: got " + std::to_string(width) + " , expected " +
               std::to_string(rect.width()));
}

std::string ImageTensorConverter::imageFormatString(Ptr<Image> image) {
  return Util::memoryLayoutFormatString(image->getMemoryLayout()) + "-" +
         Util::pixelTypeFormatString(image->getDataType()) + "-" + Util::channelFormatString(image->getChannelFormat());
}

std::shared_ptr<BackendModel> ImageTensorConverter::getImgConverter(Ptr<Image> source, Ptr<Image> destination) {
  // The key has a direction, so converting there and back takes two models.
  const std::string key = imageFormatString(source) + "_TO_" + imageFormatString(destination);
  if (const auto found = converterCache_.find(key); found != converterCache_.end()) return found->second;
  auto model = context_->loadModel("imgcvt/" + key, "");
  // Stored after the load has succeeded, so a failed load leaves no entry and is tried again at
  // the next call.
  converterCache_.emplace(key, model);
  return model;
}

void ImageTensorConverter::tensorToTensor(Ptr<Image> sourceDescription, std::shared_ptr<BackendTensor> source,
                                          Ptr<Image> destinationDescription,
                                          std::shared_ptr<BackendTensor> destination) {
  verifyImageFormatMatchesTensorShape(sourceDescription, source);
  verifyImageFormatMatchesTensorShape(destinationDescription, destination);
  const bool size = sameSize(sourceDescription, destinationDescription);
  const bool format = sameFormat(sourceDescription, destinationDescription);
  if (source->shape()[0] != destination->shape()[0])
    Util::fail("Batch size for input & output tensors should match (" + std::to_string(source->shape()[0]) + " vs " +
               std::to_string(destination->shape()[0]) + ")");
  // There is nothing to convert in this case. imageToTensor and tensorToImage handle it with a
  // plain copy and do not come here for it.
  if (size && format) {
    g_logWarning("Copying image tensor to image tensor of identical format?");
    Util::fail("no change??");
  }
  if (format) return resizer_.resize(sourceDescription, source, destinationDescription, destination);
  if (size) return getImgConverter(sourceDescription, destinationDescription)->run({source}, {destination});
  // Both size and format differ, so two steps are needed: first the format at the source's size,
  // then the size. HWC U8 at 1280 by 720 bound for CHW F16 at 512 by 512 passes through CHW F16 at
  // 1280 by 720. This image only describes that step; the values are in `middle`.
  Ptr<Image> intermediate(
      new ImageImp(ImageImp::kDescription, sourceDescription->getRect(), destinationDescription->getChannelFormat(),
                   destinationDescription->getMemoryLayout(), destinationDescription->getDataType()));
  const auto shape = getTensorShapeFromImageProperties(static_cast<uint64_t>(sourceDescription->getRect().width()),
                                                       static_cast<uint64_t>(sourceDescription->getRect().height()),
                                                       destinationDescription->getChannelFormat(),
                                                       destinationDescription->getMemoryLayout(), source->shape()[0]);
  auto middle = intermediatePool_.getTensor(shape, destinationDescription->getDataType());
  getImgConverter(sourceDescription, intermediate)->run({source}, {middle});
  resizer_.resize(intermediate, middle, destinationDescription, destination);
}

void ImageTensorConverter::imageToTensor(Ptr<Image> image, Ptr<Image> description,
                                         std::shared_ptr<BackendTensor> tensor) {
  verifyImageFormatMatchesTensorShape(description, tensor);
  const int64_t batch = tensor->shape()[0];
  const auto rect = image->getRect();
  Ptr<Image> source = image;
  // The upload reads one unbroken run of bytes, so padded rows are first packed into the scratch
  // memory. With a batch above 1 the frames must follow each other behind one pointer, and the
  // copy below covers a single frame.
  if (image->getRowBytes() != Util::getPackedRowBytes(image)) {
    if (batch > 1) Util::fail(kPaddedBatch);
    source = scratchImage(image, batch);
    Util::copyImageSlice(image, source, rect, rect);
  }
  // Nothing to change, so the bytes go up as they are; tensorToTensor would refuse this case.
  if (sameSize(image, description) && sameFormat(image, description)) {
    tensor->set(static_cast<const Image&>(*source).getData());
    return;
  }
  const auto shape =
      getTensorShapeFromImageProperties(static_cast<uint64_t>(rect.width()), static_cast<uint64_t>(rect.height()),
                                        image->getChannelFormat(), image->getMemoryLayout(), batch);
  // This tensor has the image's own size and format, so the raw bytes fit it, and the conversion
  // then runs on the backend.
  auto pooled = conversionPool_.getTensor(shape, image->getDataType());
  pooled->set(static_cast<const Image&>(*source).getData());
  tensorToTensor(source, pooled, description, tensor);
}

void ImageTensorConverter::tensorToImage(Ptr<Image> description, std::shared_ptr<BackendTensor> tensor,
                                         Ptr<Image> image) {
  verifyImageFormatMatchesTensorShape(description, tensor);
  const int64_t batch = tensor->shape()[0];
  const auto rect = image->getRect();
  Ptr<Image> target = image;
  const bool packed = image->getRowBytes() == Util::getPackedRowBytes(image);
  // The tensor's bytes arrive without gaps and would run into the row padding, so a padded image
  // gets them by way of the scratch memory.
  if (!packed) {
    if (batch > 1) Util::fail(kPaddedBatch);
    target = scratchImage(image, batch);
  }
  if (sameSize(image, description) && sameFormat(image, description)) {
    tensor->get(target->getData());
  } else {
    const auto shape =
        getTensorShapeFromImageProperties(static_cast<uint64_t>(rect.width()), static_cast<uint64_t>(rect.height()),
                                          image->getChannelFormat(), image->getMemoryLayout(), batch);
    auto pooled = conversionPool_.getTensor(shape, image->getDataType());
    // `image` serves as a description here: its rectangle and format are read, not its pixels.
    tensorToTensor(description, tensor, image, pooled);
    pooled->get(target->getData());
  }
  // This has to follow the download in both branches, as the scratch memory holds the result only
  // from then on.
  if (!packed) Util::copyImageSlice(target, image, rect, rect);
}

void ImageTensorConverter::imageToImage(Ptr<Image> source, Ptr<Image> destination) {
  const auto rect = source->getRect();
  const auto shape =
      getTensorShapeFromImageProperties(static_cast<uint64_t>(rect.width()), static_cast<uint64_t>(rect.height()),
                                        source->getChannelFormat(), source->getMemoryLayout(), 1);
  auto tensor = copyPool_.getTensor(shape, source->getDataType());
  // With the source as its own description this is a plain upload; size and format change in
  // tensorToImage. The tensor is still in use when tensorToImage takes another from
  // conversionPool_, and copyPool_ keeps the two apart.
  imageToTensor(source, source, tensor);
  tensorToImage(source, tensor, destination);
}

void ImageTensorGammaConverter::setUp(Ptr<Image>& description, int slotCount, int batch) {
  dataType_ = description->getDataType();
  if (dataType_ != DataType::F16 && dataType_ != DataType::F32)
    Util::fail("gamma converter only works on float32 or float16");
  const int channels = Util::getNumChannels(description->getChannelFormat());
  if (channels > 3) Util::fail("gamma converter does not handle alpha channel yet?");
  // Counts the elements of the whole batch: 2 images of 4 by 3 pixels with 3 channels give 72. The
  // scratch tensors are one-dimensional with this length, so tensors given to convert() must have
  // as many elements.
  elementCount_ =
      static_cast<int64_t>(batch) * description->getRect().width() * description->getRect().height() * channels;
  scratchTensors_.resize(static_cast<size_t>(slotCount));
  firstGammaTensors_.resize(static_cast<size_t>(slotCount));
  secondGammaTensors_.resize(static_cast<size_t>(slotCount));
  model_ = context_->loadModel("imgcvt/CONVERT_GAMMA_" + Util::pixelTypeFormatString(dataType_), "");
}

void ImageTensorGammaConverter::convert(std::shared_ptr<BackendTensor> tensor, float firstGamma, float secondGamma,
                                        int slot) {
  // The negated tests also catch NaN. A gamma that is NaN, zero or negative leaves the tensor
  // unchanged, and so do two gammas that are practically equal.
  if (!(firstGamma > 0) || !(secondGamma > 0) || !(std::fabs(firstGamma - secondGamma) > 1e-5f)) return;
  const auto index = static_cast<size_t>(slot);
  // A negative slot turns into a huge index in the cast, so this test refuses it as well.
  if (index >= scratchTensors_.size()) Util::fail("gamma converter slot out of range");
  // A slot gets its tensors at its first real conversion and keeps them for later ones.
  if (!scratchTensors_[index]) {
    scratchTensors_[index] = context_->createTensor({elementCount_}, dataType_);
    firstGammaTensors_[index] = context_->createTensor({1}, dataType_);
    secondGammaTensors_[index] = context_->createTensor({1}, dataType_);
  }
  writeFloats(*firstGammaTensors_[index], {firstGamma});
  writeFloats(*secondGammaTensors_[index], {secondGamma});
  tensor->copyTo(scratchTensors_[index], 0);
  // The model reads and writes the scratch tensor in place, so the caller's tensor has to be
  // copied in before the run and back after it.
  model_->run({scratchTensors_[index], firstGammaTensors_[index], secondGammaTensors_[index]},
              {scratchTensors_[index]});
  scratchTensors_[index]->copyTo(tensor, 0);
}

void ImageStatsFinder::setUp(DataType type) {
  if (type != DataType::F16 && type != DataType::F32) Util::fail("stats finder only works on float32 or float16");
  dataType_ = type;
  model_ = context_->loadModel("imgcvt/GET_IMAGE_STATS_" + Util::pixelTypeFormatString(type), "");
  statsTensor_ = context_->createTensor({2}, type);
}

void ImageStatsFinder::getStats(std::shared_ptr<BackendTensor> tensor, float* minimum, float* maximum) {
  model_->run({std::move(tensor)}, {statsTensor_});
  // The model writes the minimum first and the maximum second, in the precision given to setUp;
  // readFloats turns either precision into floats.
  const auto values = readFloats(*statsTensor_, 2);
  *minimum = values[0];
  *maximum = values[1];
}

ImageTensorHDRNormalizer::ImageTensorHDRNormalizer(std::shared_ptr<ModelContext> context)
    : context_(std::move(context)) {}

// The size and data type kept here become part of the normalizer models' names, so the tensors
// passed later must match this description. The running range is not reset.
void ImageTensorHDRNormalizer::setUp(Ptr<Image> description) {
  height_ = description->getRect().height();
  width_ = description->getRect().width();
  dataType_ = description->getDataType();
  paramsTensor_ = context_->createTensor({4}, dataType_);
  statsFinder_ = std::make_unique<ImageStatsFinder>(context_);
  statsFinder_->setUp(dataType_);
}

// Widens the running range by one tile. Scan the tiles that are to be treated alike before the
// first normalize, because a later scan that widens the range changes the parameters.
void ImageTensorHDRNormalizer::scanTile(std::shared_ptr<BackendTensor> tile) {
  float minimum = 0, maximum = 1;
  statsFinder_->getStats(std::move(tile), &minimum, &maximum);
  updateStats(minimum, maximum);
}

void ImageTensorHDRNormalizer::updateStats(float minimum, float maximum) {
  bool changed = false;
  // The range can widen but not narrow here. A NaN fails both comparisons and so changes nothing.
  if (minimum < runningMin) runningMin = minimum, changed = true;
  if (maximum > runningMax) runningMax = maximum, changed = true;
  if (!changed) return;
  float p0 = 1, p1 = 1;
  // A negative logRangeFloor leaves both parameters at 1. Otherwise a range of at most 1 uses
  // smallRangeParam and the floor.
  if (!(logRangeFloor < 0)) p0 = smallRangeParam, p1 = logRangeFloor;
  const float range = runningMax - runningMin;
  if (range > 1) {
    // Dividing by the natural logarithm of 2 gives the base-2 logarithm: values from 0 to 8 give
    // 3. The maximum keeps p1 from falling below its starting value, so with a negative floor a
    // range of 1.5, about 0.58, still gives 1.
    p1 = std::max(std::log(range) / 0.6931472f, p1);
    p0 = 1;
  }
  // Values inside 0 to 1 with equal parameters leave this false. It is a hint for the caller:
  // normalize and denormalize run their models whatever it says.
  needsNormalization = runningMax > 1 || runningMin < 0 || p1 != p0;
  params = {p0, p1, runningMin, runningMax};
}

void ImageTensorHDRNormalizer::setParams() { writeFloats(*paramsTensor_, params); }

// Height comes before width: one frame of 1280 by 720 ends in "_1x720x1280".
std::string ImageTensorHDRNormalizer::getNormalizerSfx(int frames) const {
  return Util::pixelTypeFormatString(dataType_) + "_" + std::to_string(frames) + "x" + std::to_string(height_) + "x" +
         std::to_string(width_);
}

std::shared_ptr<BackendModel> ImageTensorHDRNormalizer::getNormalizer(int frames) {
  const std::string suffix = getNormalizerSfx(frames);
  const auto found = normalizerCache_.find(suffix);
  if (found != normalizerCache_.end()) return found->second;
  auto model = context_->loadModel("normalize-input_" + suffix, "");
  normalizerCache_.emplace(suffix, model);
  return model;
}

std::shared_ptr<BackendModel> ImageTensorHDRNormalizer::getDenormalizer(int frames) {
  // The suffix is the same as the normalizer's, so the two kinds of model need separate caches.
  const std::string suffix = getNormalizerSfx(frames);
  const auto found = denormalizerCache_.find(suffix);
  if (found != denormalizerCache_.end()) return found->second;
  auto model = context_->loadModel("denormalize-output_" + suffix, "");
  denormalizerCache_.emplace(suffix, model);
  return model;
}

void ImageTensorHDRNormalizer::normalize(int frames, std::shared_ptr<BackendTensor> source,
                                         std::shared_ptr<BackendTensor> destination) {
  // The parameters are uploaded at each run, so a range that updateStats has widened takes effect
  // at the next one.
  setParams();
  getNormalizer(frames)->run({std::move(source), paramsTensor_}, {std::move(destination)});
}

// Uses the parameters as they are now. It matches an earlier normalize only if no scan has widened
// the range in between.
void ImageTensorHDRNormalizer::denormalize(int frames, std::shared_ptr<BackendTensor> source,
                                           std::shared_ptr<BackendTensor> destination) {
  setParams();
  getDenormalizer(frames)->run({std::move(source), paramsTensor_}, {std::move(destination)});
}

void ImageUpresSampler::setUp(int frames, int height, int width, DataType type) {
  model_ = context_->loadModel("upres_sampler_" + Util::pixelTypeFormatString(type) + "_" + std::to_string(frames) +
                                   "x" + std::to_string(height) + "x" + std::to_string(width),
                               "");
  const std::string os = Text(context_->backendContext()->osVersionString());
  int major = 0;
  try {
    // Two characters are enough: "14.2" gives 14, and "9.1" gives 9 because stoi stops at the
    // point. Text that does not start with a number throws, which leaves 0 and the plain
    // parameters.
    major = std::stoi(os.substr(0, 2));
  } catch (...) {
  }
  packedParams_ = context_->backendName() == "coreml" && major > 11;
  // Six numbers and the scale make 7 values, or 6 * 2 + 1 = 13 when each number is split in two.
  params_.assign(packedParams_ ? 13 : 7, 0.0f);
  paramsTensor_ = context_->createTensor({1, 1, 1, static_cast<int64_t>(params_.size())}, DataType::F32);
  initialized_ = true;
}

void ImageUpresSampler::assertInitialized() const {
  if (!initialized_) Util::fail("Must initialize ImageUpresSampler before using!");
}

void ImageUpresSampler::run(std::shared_ptr<BackendTensor> source, std::shared_ptr<BackendTensor> destination,
                            const TiledExecution::Tile& tile, float scale, int xCenter, int yCenter) {
  assertInitialized();
  // The first four are offsets of a rectangle inside its tile's larger one: an outputRect starting
  // at 480 in a tileOutputRect starting at 448 gives 32. The order is part of the model's input,
  // so it must stay.
  const int values[6] = {tile.outputRect.left - tile.tileOutputRect.left,
                         tile.outputRect.top - tile.tileOutputRect.top,
                         tile.inputRect.left - tile.tileInputRect.left,
                         tile.inputRect.top - tile.tileInputRect.top,
                         xCenter,
                         yCenter};
  size_t at = 0;
  for (int value : values) {
    if (packedParams_) {
      // Quotient and remainder by 256: 1000 becomes 3 and 232. Both parts of a negative number
      // carry its sign, -300 becoming -1 and -44, so 256 times the first plus the second gives the
      // number back.
      params_[at++] = static_cast<float>(value / 256);
      params_[at++] = static_cast<float>(value % 256);
    } else {
      params_[at++] = static_cast<float>(value);
    }
  }
  // The scale takes the last place, index 12 or 6, and is not split.
  params_[at] = scale;
  paramsTensor_->set(params_.data());
  model_->run({std::move(source), paramsTensor_}, {std::move(destination)});
}

AlternatingTensors::AlternatingTensors(std::shared_ptr<ModelContext> context, std::shared_ptr<BackendTensor> t0,
                                       std::shared_ptr<BackendTensor> t1)
    : context_(std::move(context)) {
  if (t0 && t1) {
    if (t0->shape().size() != t1->shape().size()) Util::fail("AlternatingTensors: t0 and t1 must have the same rank");
    if (t0->shape() != t1->shape()) Util::fail("AlternatingTensors: t0 and t1 must have the same shape");
    if (t0->dataType() != t1->dataType()) Util::fail("AlternatingTensors: t0 and t1 must have the same dtype");
    tensor0_ = std::move(t0);
    tensor1_ = std::move(t1);
    // A pair given here counts as set up, so a later setUp leaves it in place.
    initialized_ = true;
  } else if (t0 || t1) {
    Util::fail("AlternatingTensors: must provide both t0 and t1, or neither");
  }
}

void AlternatingTensors::setUp(std::vector<int64_t> shape, DataType type) {
  // A repeated call keeps the first pair, even when it asks for another shape or type.
  if (initialized_) return;
  tensor0_ = context_->createTensor(shape, type);
  tensor1_ = context_->createTensor(shape, type);
  index_ = 0;
  initialized_ = true;
}

void AlternatingTensors::assertInitialized() const {
  if (!initialized_) Util::fail("Must initialize AlternatingTensors before using!");
}
std::shared_ptr<BackendTensor> AlternatingTensors::current() const {
  assertInitialized();
  return index_ == 1 ? tensor1_ : tensor0_;
}
std::shared_ptr<BackendTensor> AlternatingTensors::other() const {
  assertInitialized();
  return index_ == 1 ? tensor0_ : tensor1_;
}
// Exchanges the roles without copying: what was written to other() is then read through current().
// Pointers taken before the swap stay on their old tensors, so fetch them again afterwards.
void AlternatingTensors::swap() {
  assertInitialized();
  index_ = !index_;
}

ModelCommon::ModelCommon(std::shared_ptr<ModelContext> context) : context_(context), converter_(context) {}
ModelCommon::~ModelCommon() = default;

void ModelCommon::imageToTensor(Ptr<Image> image, Ptr<Image> description, std::shared_ptr<BackendTensor> tensor) {
  // The scope has to be a named object so that it lasts through the call. HostCalls::check falls
  // back on the current scope's name when no model is named on the thread.
  MemoryScope scope("common/imageConverter");
  converter_.imageToTensor(std::move(image), std::move(description), std::move(tensor));
}

void ModelCommon::tensorToImage(Ptr<Image> description, std::shared_ptr<BackendTensor> tensor, Ptr<Image> image) {
  MemoryScope scope("common/imageConverter");
  converter_.tensorToImage(std::move(description), std::move(tensor), std::move(image));
}

void ModelCommon::imageToImage(Ptr<Image> source, Ptr<Image> destination) {
  MemoryScope scope("common/imageConverter");
  converter_.imageToImage(std::move(source), std::move(destination));
}

// Converts the format too if the descriptions differ in it, since tensorToTensor does the work.
// Descriptions equal in both size and format fail there.
void ModelCommon::resizeImageTensor(Ptr<Image> sourceDescription, std::shared_ptr<BackendTensor> source,
                                    Ptr<Image> destinationDescription, std::shared_ptr<BackendTensor> destination) {
  MemoryScope scope("common/imageConverter");
  converter_.tensorToTensor(std::move(sourceDescription), std::move(source), std::move(destinationDescription),
                            std::move(destination));
}

}  // namespace ML
