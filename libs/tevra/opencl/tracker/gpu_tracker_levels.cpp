/*
 * Brings both views and their masks onto the device, builds the image pyramids and picks the
 * reference features that the search and refinement work on. Data moves in one direction: the
 * buffers are allocated, level 0 is filled, the pyramids are derived from it, the feature masks
 * are shrunk from the reference masks, and the features are chosen within those masks. Each stage
 * reads what the one before it left in the shared levels, so the order matters. Digests of the
 * level-0 images and the address of the last lens map let unchanged input stay on the device.
 */
#include "tevra/base/translation.h"
#include "tevra/opencl/tracker/gpu_tracker_internal.h"

namespace GPU {
namespace tracker_internal {

// Leaves everything in place when size and type are unchanged, which is what lets level-0 images
// outlive one track and be matched by digest. Otherwise all levels are made again. It makes the
// full kMaxLevels rather than levelCount_, so a later track may use more levels without a rebuild.
void Tracker::buildLevels(int width, int height, CL_Type workingType) {
  if (width == width_ && height == height_ && workingType == workingType_ && !levels_.empty()) return;
  levels_.clear();
  // The new buffers hold no image yet. A digest kept from the old ones would make the next upload
  // be skipped and leave undefined pixels at level 0.
  referenceHash_.reset(), targetHash_.reset();
  width_ = width, height_ = height, workingType_ = workingType;
  LevelSize size{width, height};
  float scale = 1;
  for (int l = 0; l < kMaxLevels; ++l) {
    Level level;
    level.size = size;
    level.scale = scale;
    // OpenCL refuses buffers of size zero, so even an empty level gets one element.
    const size_t n = std::max<size_t>(size.pixels(), 1);
    auto make = [&](CL_Type type) { return std::make_shared<CLBuffer>(n, type, CLBuffer::BUF_READ_WRITE, context_); };
    auto makeMask = [&] {
      return std::make_shared<CLBuffer2DMask>(static_cast<size_t>(size.height), static_cast<size_t>(size.width),
                                              CLBuffer::BUF_READ_WRITE, context_);
    };
    level.referenceImage = make(workingType), level.targetImage = make(workingType);
    level.referenceMask = makeMask(), level.targetMask = makeMask();
    level.featureMask = makeMask();
    // Smoothed levels are float whatever the working type, so an 8-bit track still gets its
    // feature values with fractions.
    level.referenceSmoothed = make(CL_TYPE_FLOAT), level.targetSmoothed = make(CL_TYPE_FLOAT);
    level.gradient = make(CL_TYPE_UINT), level.selected = make(CL_TYPE_UCHAR);
    levels_.push_back(std::move(level));
    // Halving rounds down and stops at 1, while the scale doubles regardless: 1920 x 1080 gives
    // 960 x 540, 480 x 270 and 240 x 135 at scales 2, 4 and 8. With an odd side the scale is
    // therefore slightly off the true ratio: 135 would halve to 67.
    size = {std::max(size.width / 2, 1), std::max(size.height / 2, 1)};
    scale *= 2;
  }
}

int Tracker::writeToBufferFromImage(CLBuffer& destination, const Kyr_Image& image, int channel,
                                    const Dlm::HashSHA1& hash) {
  if (!tracksImage(image)) return CL_SUCCESS;
  const CL_Type type = pixelTypeOf(image);
  // The pixels go in as they are: a buffer of another type would read them as something else.
  if (destination.type() != type)
    throw Exception(
        "cl_int GPU::Tracker::writeToBufferFromImage(CLBuffer2D &, const Kyr_Image &, Kyr_ImageChannelType)", __LINE__,
        Translation::translated("Tracker", "Calculation error"), "Unsupported image format", kTrackingError);
  // A failed upload leaves the buffer without a digest.
  if (image.format == KYR_FORMAT_GREY) return destination.uploadIfChanged(image, hash);
  // A colour image is sent with all its channels interleaved, and the device picks the one wanted.
  // The digest is not passed on along this path.
  const PackedImage packed = pack(image);
  if (const int status = sendPacked(packed, destination); status != CL_SUCCESS) return status;
  buffers_->selectChannelFromRGB(*rawImage_, packed.type, packed.channels, channel, destination);
  return CL_SUCCESS;
}

int Tracker::sendPacked(const PackedImage& packed, CLBuffer& destination) {
  // The buffer counts elements, not bytes or pixels: a 4 x 2 RGB image of 16 bits packs to 48
  // bytes and gives 24 elements. The buffer is a member because the callers read the pixels from
  // it after this returns, until the next upload replaces it.
  rawImage_ = std::make_shared<CLBuffer>(packed.bytes.size() / clTypeSizeBytes(packed.type), packed.type,
                                         CLBuffer::BUF_READ_ONLY, context_);
  const int status = rawImage_->upload(packed.bytes.data());
  if (status != CL_SUCCESS) destination.forgetImageHash();
  return status;
}

void Tracker::uploadLevelImage(CLBuffer& destination, const Kyr_Image& image, int channel, const Dlm::HashSHA1& hash,
                               bool held) {
  if (held) return;
  // An 8-bit working type implies 8-bit images, so the pixels fit the level as they are. The float
  // path takes any of the three pixel types and does not use the digest.
  check(workingType_ == CL_TYPE_UCHAR ? writeToBufferFromImage(destination, image, channel, hash)
                                      : convertToFloatFromImage(destination, image, channel),
        "Failed to write buffer object");
}

void Tracker::uploadLensSource(CLBuffer& destination, const Kyr_Image& image, int channel, bool held) {
  if (held) return;
  const CL_Type type = pixelTypeOf(image);
  // The destination is float, and writeToBufferFromImage throws when the types differ, so the
  // channel first lands in a temporary buffer of the image's own type. That buffer is new and
  // holds nothing, hence the unset digest.
  CLBuffer source(destination.count(), type, CLBuffer::BUF_READ_WRITE, context_);
  check(writeToBufferFromImage(source, image, channel, Dlm::HashSHA1()), "Failed to write buffer object");
  buffers_->convertToFloat(source, destination);
}

int Tracker::convertToFloatFromImage(CLBuffer& destination, const Kyr_Image& image, int channel) {
  if (!tracksImage(image)) return CL_SUCCESS;
  // Grey is sent in its own pixel type; colour as all its channels, 3 or 4 elements a pixel.
  const PackedImage packed = pack(image);
  if (const int status = sendPacked(packed, destination); status != CL_SUCCESS) return status;
  if (packed.channels == 1) {
    buffers_->convertToFloat(*rawImage_, destination);
    return CL_SUCCESS;
  }
  // The channel selection keeps the pixels' own type (8-bit ones too: written straight into a float level they
  // would be read as floats), so the channel is selected into a buffer of that type and then brought to float.
  CLBuffer selected(destination.count(), packed.type, CLBuffer::BUF_READ_WRITE, context_);
  buffers_->selectChannelFromRGB(*rawImage_, packed.type, packed.channels, channel, selected);
  buffers_->convertToFloat(selected, destination);
  return CL_SUCCESS;
}

void Tracker::uploadMask(const Kyr_Image* matte, CLBuffer& mask) {
  if (matte)
    check(mask.copyFromGPUBuffer(*buffers_->createMaskBuffer(*matte)), "Failed to copy buffer object");
  else
    buffers_->fillBuffer(mask, 255);
}

// A map is recognised by its address and its size. Without a map the size is 0 x 0 and the planes
// get one element each.
bool Tracker::needReloadSTMap(const Kyr_Camera& camera) {
  const Kyr_Image* map = camera.nonlinear.stmap.dir_map;
  const LevelSize size{map ? static_cast<int>(map->width) : 0, map ? static_cast<int>(map->height) : 0};
  // The planes are made again whenever the camera brings another map, not only when its size changes, so that a
  // map replaced by one of the same size is not undistorted with the old one.
  if (stMapX_ && map == stMapSource_ && size.width == stMapSize_.width && size.height == stMapSize_.height)
    return false;
  const size_t n = std::max<size_t>(size.pixels(), 1);
  stMapX_ = std::make_shared<CLBuffer>(n, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context_);
  stMapY_ = std::make_shared<CLBuffer>(n, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context_);
  // The source stays null until loadStMaps has read the map, so a map whose reading failed is not
  // taken for a loaded one on the next track.
  stMapSize_ = size, stMapSource_ = nullptr;
  return true;
}

void Tracker::loadStMaps(const Kyr_Camera& camera) {
  if (!needReloadSTMap(camera)) return;
  if (!buffers_->readSTmap(camera, *stMapX_, *stMapY_))
    throw Exception("bool GPU::Tracker::track", __LINE__, Translation::translated("Tracker", "Calculation error"),
                    "Reading ST maps failed", kTrackingError);
  // Recorded only after a successful read, since needReloadSTMap takes this address as proof that
  // the planes are filled.
  stMapSource_ = camera.nonlinear.stmap.dir_map;
}

// Gathers the levels into parallel lists, where entry l of every list belongs to level l. The
// lists share the levels' buffers, so results written there need no copying back; only the patches
// and their windows do. The matte windows of the levels must be set beforehand, because the
// reference lists carry them.
void Tracker::preprocessing(bool targetMasked) {
  PyramidLevels reference, target;
  TargetPatches patches;
  for (int l = 0; l < levelCount_; ++l) {
    Level& level = levels_[l];
    for (PyramidLevels* side : {&reference, &target}) side->sizes.push_back(level.size);
    reference.images.push_back(level.referenceImage), reference.masks.push_back(level.referenceMask);
    reference.smoothed.push_back(level.referenceSmoothed), reference.windows.push_back(level.window);
    target.images.push_back(level.targetImage), target.masks.push_back(level.targetMask);
    target.smoothed.push_back(level.targetSmoothed);
    // The reference is read only about its matte; the target wherever the search may carry the features.
    target.windows.push_back({0, 0, level.size.width, level.size.height});
    // The patch of the previous track goes in, or null on fresh levels, and the loop below takes
    // back whatever the pyramid step leaves in its place.
    patches.patches.push_back(level.patch);
  }
  pyramid_->buildImagePyramids(targetMasked, levelCount_, reference, target, patches, driftMode_, &frame_);
  for (int l = 0; l < levelCount_; ++l) {
    levels_[l].patch = patches.patches[l];
    levels_[l].patchWindowBuffer = patches.windowBuffers[l];
    levels_[l].patchWindow = patches.windows[l];
    // Set to null when the patch is not read as a buffer, so that no pixels of an earlier track
    // linger here.
    levels_[l].patchBuffer = patchBuffers_ && levels_[l].patch ? patchAsBuffer(*levels_[l].patch, context_) : nullptr;
  }
}

// Needs the reference masks of the levels in use to be filled already, and must run before
// selectFeatures, which reads only the shrunken masks.
void Tracker::makeFeatureMasks() {
  IMatteUtils& mattes = *backend_->matteUtils();
  for (int l = 0; l < levelCount_; ++l) {
    Level& level = levels_[l];
    check(level.featureMask->copyFromGPUBuffer(*level.referenceMask), "Failed to copy buffer object");
    const Kyr_ImageWindow whole = wholeWindowOf(level.size);
    MaskCL mask(level.featureMask->memory(), whole, true);
    // A negative dilation shrinks the mask. Half the taps, rounded down, is how far the smoothing
    // reaches to each side: 5 taps would take off 2 pixels. The mask object wraps the feature
    // mask's own memory, so the reference mask stays whole for the fallback below.
    mattes.dilate(mask, -(kSmoothingTaps / 2));
    if (mattes.countNonZero(mask) == 0)
      check(level.featureMask->copyFromGPUBuffer(*level.referenceMask), "Failed to copy buffer object");
  }
}

// Both ways of choosing leave sparse lists with a slot for each candidate; reduceValidFeatures
// then compacts them and supplies the work buffers the refinement needs. The comparison is strict,
// so a fraction of exactly 0.9, the drift share, goes by gradient, as does any track in float.
bool Tracker::selectFeatures() {
  CLBufferArray xy, values, transformed, points;
  if (pixelFraction_ > kBlockFeatureFraction && workingType_ == CL_TYPE_UCHAR) {
    // Nearly every pixel is wanted: each block of the smoothed reference gives the pixels across its stronger
    // diagonal, with no search for a gradient threshold.
    CLBufferArray masks, smoothed;
    KyrImageWindowArray windows;
    std::vector<LevelSize> sizes;
    for (int l = 0; l < levelCount_; ++l) {
      const Level& level = levels_[l];
      masks.push_back(level.featureMask), smoothed.push_back(level.referenceSmoothed);
      windows.push_back(kyrWindowOf(level.window)), sizes.push_back(level.size);
    }
    gradient_->extractFeaturesPyramid(FeatureSelectionBlocks, xy, transformed, points, values, masks, windows, smoothed,
                                      sizes, static_cast<uint32_t>(levelCount_));
  } else {
    getFeaturesPyramid(pixelFraction_, kLeastFeatureSpread, xy, values);
  }
  gradient_->reduceValidFeatures(xy, values, transformed, points, reduceIndices_, *buffers_);
  bool any = false;
  for (int l = 0; l < levelCount_; ++l) {
    Level& level = levels_[l];
    level.positionBuffer = xy[l], level.valueBuffer = values[l];
    level.transformed = transformed[l], level.points = points[l];
    // A level without features has a null position buffer, which other code must test for. One
    // level with features is enough for success.
    any = any || level.positionBuffer;
  }
  return any;
}

void Tracker::getFeaturesPyramid(double fraction, double gradientFraction, CLBufferArray& xy, CLBufferArray& values) {
  const uint32_t count = static_cast<uint32_t>(levelCount_);
  CLBufferArray grad2, images, masks;
  KyrImageWindowArray windows;
  std::vector<LevelSize> sizes;
  for (uint32_t l = 0; l < count; ++l) {
    const Level& level = levels_[l];
    grad2.push_back(level.gradient), images.push_back(level.referenceImage), masks.push_back(level.featureMask);
    windows.push_back(kyrWindowOf(level.window)), sizes.push_back(level.size);
  }
  // Gradients come from the unsmoothed reference, while the values stored for the features are
  // read from the smoothed one.
  gradient_->computeGrad2Pyramid(grad2, images, masks, sizes, windows, count, driftMode_, &frame_);
  xy.clear(), values.clear();
  Dlm::Logger* log = Dlm::Logger::getLogger("GPUTracker");
  for (uint32_t l = 0; l < count; ++l) {
    const Level& level = levels_[l];
    const size_t n = level.size.pixels() ? static_cast<size_t>(level.window.width) * level.window.height : 0;
    if (n == 0) {
      // Null entries keep the lists aligned with the level numbers; skipping the level would shift
      // every later one.
      xy.emplace_back(), values.emplace_back();
      continue;
    }
    xy.push_back(std::make_shared<CLBuffer>(n, CL_TYPE_FLOAT2, CLBuffer::BUF_READ_WRITE, context_));
    values.push_back(std::make_shared<CLBuffer>(n, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context_));
    // At least 1600 features, or every pixel of a smaller window.
    double wanted = fraction;
    if (static_cast<double>(n) * fraction < kLeastFeatures) wanted = std::max(1.0, kLeastFeatures / double(n));
    gradient_->selectFeaturesXYVFromSmooth(*level.gradient, *level.referenceSmoothed, *level.featureMask, level.size,
                                           level.window, wanted, gradientFraction, *xy.back(), *values.back());
    // These dumps show the lists before compaction, dummies included, as a single row of n slots.
    if (log->isEnabled(Dlm::Debug) && gpuTrackDumper().enabled()) {
      const Kyr_ImageWindow row{0, 0, static_cast<uint32_t>(n), 1};
      dumpBufferWindow(gpuTrackDumper(), gpuTrackDumpName("point_xy_level", &frame_, int(l), driftMode_), *xy.back(),
                       row, row, 0);
      dumpBufferWindow(gpuTrackDumper(), gpuTrackDumpName("point_v_level", &frame_, int(l), driftMode_), *values.back(),
                       row, row, 0);
    }
  }
}

// Call it after selectFeatures: it shows the compacted lists, whose row length is the number of
// features kept, and relies on the reduce indices stored by that step.
void Tracker::dumpLevels() const {
  for (int l = 0; l < levelCount_; ++l) {
    const Level& level = levels_[l];
    const auto name = [&](const char* item) { return gpuTrackDumpName(item, &frame_, l, driftMode_); };
    // The kept features as one row, positions in two channels and values in one, down to the first level that
    // kept none. Positions are written as magnitudes and values below black as black, so that both open as
    // ordinary images.
    if (!level.positionBuffer || size_t(l) >= reduceIndices_.size() || reduceIndices_[l].empty()) break;
    const Kyr_ImageWindow row{0, 0, static_cast<uint32_t>(level.positionBuffer->count()), 1};
    dumpBufferWindow(gpuTrackDumper(), name("reduced_xy_level"), *level.positionBuffer, row, row,
                     Dlm::ImageDumper::kAbsoluteValues);
    dumpBufferWindow(gpuTrackDumper(), name("reduced_v_level"), *level.valueBuffer, row, row,
                     Dlm::ImageDumper::kNegativesAsZero);
  }
}

}  // namespace tracker_internal
}  // namespace GPU
