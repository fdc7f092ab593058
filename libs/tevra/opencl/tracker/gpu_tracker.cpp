#include "tevra/opencl/tracker/gpu_tracker.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/base/image_dumper.h"
#include "tevra/base/logger.h"
#include "tevra/base/matrix_utilities.h"
#include "tevra/base/vector.h"
#include "tevra/image/pixel_channels.h"
#include "tevra/opencl/gpu_dumps.h"
#include "tevra/opencl/homography_buffer.h"
#include "tevra/opencl/processor.h"
#include "tevra/opencl/tracker/homography_refinement.h"
#include "tevra/opencl/tracker/level_conversions.h"
#include "tevra/opencl/tracker/pyramid_kernels.h"
#include "tevra/opencl/tracker/tracker_kernels.h"
#include "tevra/opencl/tracker/warp_kernels.h"

namespace GPU {
namespace {

constexpr int kMaxLevels = 4;
// A refinement that moves the region's corners by more than this share of its height from where the search
// started has lost it (a drift refinement starts from a known relation and may move less).
constexpr double kLargestRelativeChange = 0.33;
constexpr double kLargestDriftChange = 0.1;
// A matte whose pixel count divided by its window's longer side is below this is too thin to track.
constexpr int kLeastMatteThickness = 5;
// In drift mode the prior must keep this share of the matte inside the target.
constexpr double kLeastDriftOverlap = 0.8;
// Each level keeps at least this many features, and the kept ones span at least this share of the matte's extent.
constexpr double kLeastFeatures = 1600;
constexpr double kLeastFeatureSpread = 0.8;
// Above this pixel fraction an 8-bit reference takes its features by blocks instead of by gradient threshold.
constexpr double kBlockFeatureFraction = 0.9;
// Drift refinement starts from a known relation: it uses this share of the features.
constexpr double kDriftPixelFraction = 0.9;

using Matrix = std::array<double, 9>;

Matrix fromKyr(const Kyr_Matrix33& m) { return {m.xx, m.xy, m.xz, m.yx, m.yy, m.yz, m.zx, m.zy, m.zz}; }
Kyr_Matrix33 toKyr(const Matrix& m) { return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]}; }
Matrix normalised(Matrix m) {
  if (m[8] != 0)
    for (double& e : m) e /= m[8];
  return m;
}
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix c{};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) c[r * 3 + j] += a[r * 3 + k] * b[k * 3 + j];
  return c;
}

/// One channel of an image's rows packed without padding, in the image's pixel type.
struct PackedImage {
  std::vector<uint8_t> bytes;
  CL_Type type = CL_TYPE_UCHAR;
  int channels = 1;
};

/// Grey, RGB or RGBA pixels of 8 or 16 bits or float: the images the tracker takes.
bool tracksImage(const Kyr_Image& image) {
  return (image.format == KYR_FORMAT_GREY || image.format == KYR_FORMAT_RGB || image.format == KYR_FORMAT_RGBA) &&
         (image.type == KYR_UCHAR || image.type == KYR_USHORT || image.type == KYR_FLOAT);
}

/// What a level-0 buffer holds of an image of that digest: the digest with the channel taken from it (a colour
/// image's level is one of its channels) and, for a camera with a lens, the camera whose view was removed from it.
/// Unset for an unset digest.
Dlm::HashSHA1 heldDigest(const Dlm::HashSHA1& image, int channel, const Kyr_Camera& camera) {
  Dlm::HashSHA1 held = image;
  if (!held.hasData()) return held;
  held.addData(&channel, sizeof channel);
  if (camera.type != KYR_LINEAR_CAMERA) held.addData(&camera, sizeof camera);
  return held;
}

/// The device type of an image's pixels: float, 16-bit, else 8-bit.
CL_Type pixelTypeOf(const Kyr_Image& image) {
  return image.type == KYR_FLOAT ? CL_TYPE_FLOAT : image.type == KYR_USHORT ? CL_TYPE_USHORT : CL_TYPE_UCHAR;
}

/// An image the tracker takes, its rows packed without padding in its own pixel type.
PackedImage pack(const Kyr_Image& image) {
  PackedImage packed;
  packed.channels = iPixelChannels(image.format);
  packed.type = pixelTypeOf(image);
  const size_t row = image.width * packed.channels * clTypeSizeBytes(packed.type);
  packed.bytes.resize(row * image.height);
  for (uint64_t y = 0; y < image.height; ++y) std::copy_n(kyr_image_row(&image, y), row, packed.bytes.data() + y * row);
  return packed;
}

struct Level {
  LevelSize size;
  CLBufferPtr referenceImage, referenceMask, referenceSmoothed, targetImage, targetMask, targetSmoothed, gradient,
      selected;
  /// The reference mask less the pixels whose smoothing reads a pixel outside it: where features may lie.
  CLBufferPtr featureMask;
  Window window;  ///< the reference matte's window at this level
  /// The features, and where the refinement's current homography carries them (positions and homogeneous points).
  CLBufferPtr positionBuffer, valueBuffer, transformed, points;
  /// The cut of the target's smoothed level that the refinement samples, and its window.
  IImage2DPtr patch;
  CL::CLWindowBuf::Ptr patchWindowBuffer;
  /// The patch as a buffer of its pixels, on machines whose devices read it faster that way.
  CLBufferPtr patchBuffer;
  Kyr_ImageWindow patchWindow{};
  float scale = 1;  ///< full-resolution pixels per level pixel
};

/// The lens models whose distortion is removed on the device before tracking; the others are tracked as they are.
bool undistortsLens(const Kyr_Camera& camera) {
  switch (camera.type) {
    case KYR_RADIAL_DISTORTION_1:
    case KYR_RADIAL_DISTORTION_2:
    case KYR_XY_DISTORTION_4:
    case KYR_EQUIRECTANGULAR_CAMERA: return true;
    default: return false;
  }
}

Kyr_Matrix33_f singleOf(const Matrix& m) { return Dlm::matrix33ToFloat(toKyr(m)); }
Matrix doubleOf(const Kyr_Matrix33_f& m) { return fromKyr(Dlm::matrix33FromFloat(m)); }

class Tracker final : public ITracker {
 public:
  Tracker(int levelCount, int trackModel, int motionMode, int platformIndex, int deviceIndex)
      : trackModel_(trackModel), motionMode_(motionMode), levelCount_(std::clamp(levelCount, 1, kMaxLevels)) {
    // The host names the device the user chose in its device list, so that choice is honoured here; -1 for both
    // leaves it to the stored device settings and then to the automatic selection.
    context_ = std::make_shared<Context>(0, platformIndex, deviceIndex);
    backend_ = std::make_shared<CommonBackendCL>(context_);
    buffers_ = std::make_shared<BufferKernelsF>(context_, backend_->bufferUtils());
    pyramid_ = std::make_unique<PyramidKernels>(context_, backend_, buffers_);
    warp_ = std::make_unique<WarpKernels>(context_, backend_, buffers_);
    gradient_ = std::make_unique<GradientKernels>(context_, backend_->bufferUtils());
    correlation_ = std::make_unique<CorrelationKernels>(context_, backend_);
    optimisation_ = std::make_unique<OptimizationKernels>(context_, backend_->bufferUtils());
    optimisation_->allocateResultBuffers();
  }

  void setTrackModel(int model) override { trackModel_ = model; }
  void setSearchMargins(int x, int y) override { marginX_ = std::max(x, 0), marginY_ = std::max(y, 0); }
  void setMotionMode(int mode) override { motionMode_ = mode; }
  void setMaxRotation(double radians) override { maxRotation_ = radians; }
  void setMaxScale(double percent) override { maxScale_ = percent; }
  void setFixedIllumination(int fixed) override { fixedIllumination_ = fixed != 0; }
  void setNoMotionPrior(int none) override { noMotionPrior_ = none != 0; }
  void setNoImageTerm(int none) override { noImageTerm_ = none != 0; }
  void setPixelFraction(double fraction) override { pixelFraction_ = std::clamp(fraction, 0.0, 1.0); }
  void setMinLevelSize(int size) override { minLevelSize_ = size; }
  void clearPriorHomography() override {
    motion_ = identity();
    priorSet_ = false;
  }
  void setDriftMode(int drift) override { driftMode_ = drift != 0; }
  void setPriorHomography(const Kyr_Matrix33& internal) override {
    prior_ = normalised(fromKyr(internal));
    priorSet_ = true;
  }
  void setPriorHomographyFromImage(const Kyr_Matrix33& image, const Kyr_Camera& camera) override {
    setPriorHomography(imageToInternal(image, camera));
  }
  using ITracker::track;
  bool track(const Kyr_Image& reference, ZT::GarbageMatte& referenceMatte, const Kyr_Image& target,
             const ZT::GarbageMatte& targetMatte, const Kyr_Camera& camera, int channel,
             const Dlm::HashSHA1& referenceHash, const Dlm::HashSHA1& targetHash) override;
  Kyr_Matrix33 getMotion() const override { return toKyr(motion_); }
  Kyr_Matrix33 getImageHomography(const Kyr_Camera& camera) const override {
    return internalToImage(toKyr(motion_), camera);
  }
  std::array<double, 2> getIllumination() const override { return illumination_; }
  std::array<double, 2> getMotionExtent() const override { return motionExtent_; }
  int getStatus() const override { return status_; }
  std::string getDeviceName() const override { return context_ ? context_->deviceName() : "No device"; }

 private:
  static Matrix identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
  /// Level buffers for images of the size; the images in the working type (8-bit or float).
  void buildLevels(int width, int height, CL_Type workingType);
  /// The image's channel as float on the 0-255 scale into `destination`. Returns the OpenCL status of the upload:
  /// after a failure the destination holds no known image. An image the tracker does not take is not sent (0).
  int convertToFloatFromImage(CLBuffer& destination, const Kyr_Image& image, int channel);
  /// The image's channel into `destination`, which has the image's pixel type, in that type: a grey image written
  /// straight in (not sent when the buffer holds its digest), a colour image's channel selected on the device.
  /// Returns as convertToFloatFromImage; throws "Unsupported image format" for a destination of another type.
  int writeToBufferFromImage(CLBuffer& destination, const Kyr_Image& image, int channel, const Dlm::HashSHA1& hash);
  /// The packed pixels into the upload buffer; when that fails, `destination` no longer holds a known image.
  int sendPacked(const PackedImage& packed, CLBuffer& destination);
  /// Level 0 of one side in the working type: nothing is sent when `held`, the side's buffer holding the image.
  void uploadLevelImage(CLBuffer& destination, const Kyr_Image& image, int channel, const Dlm::HashSHA1& hash,
                        bool held);
  /// Level 0 of one side seen through a lens, before the undistortion: the image's channel sent in its own pixel
  /// type and brought to float for the warp. Nothing is sent when `held`.
  void uploadLensSource(CLBuffer& destination, const Kyr_Image& image, int channel, bool held);
  /// The matte as a device mask into `mask`; without a matte every pixel is inside.
  void uploadMask(const Kyr_Image* matte, CLBuffer& mask);
  /// Makes new map planes of the camera's map size unless they hold this very map; true when they were made.
  bool needReloadSTMap(const Kyr_Camera& camera);
  /// Reads the camera's ST map into the map planes unless they hold it already.
  void loadStMaps(const Kyr_Camera& camera);
  /// The reference and target pyramids of the levels in use, the target's outside its mask marked when
  /// `targetMasked`, and the target's patches for the refinement.
  void preprocessing(bool targetMasked);
  /// The feature masks of the levels in use: each reference mask shrunk by the smoothing's reach, so that a
  /// feature's smoothed value holds only pixels of the region (the target's, smoothed over the whole frame, would
  /// otherwise also hold whatever lies beyond the region there, which does not move with it). A level that the
  /// shrinking empties keeps its whole mask.
  void makeFeatureMasks();
  /// The features of every level in use and their work buffers; false when no level keeps one.
  bool selectFeatures();
  /// One slot a reference-window pixel of every level: the strongest squared gradients, about `fraction` of the
  /// matted pixels (at least 1600) spanning at least `gradientFraction` of their extent; dummies elsewhere.
  void getFeaturesPyramid(double fraction, double gradientFraction, CLBufferArray& xy, CLBufferArray& values);
  /// The correlation level: from the coarsest level, the first whose matte window is large enough.
  int correlationLevel() const;
  /// The displacements the correlation search tries at a level: its top-left the first, its size the count.
  Kyr_ImageWindow correlationWindow(int level) const;
  /// The start of the refinement from the correlation search at the correlation level a: the best cosine of the
  /// features over the correlation window, or, with a rotation or scale range, of level a - 1's reference turned
  /// and scaled over the ranges. Returns the level whose lighting is measured for the start (a - 1, or 0).
  int trackCorrelation(Matrix& h);
  std::array<double, 2> startIllumination(int level, const Matrix& start);
  /// Refines `start` (about the level-0 centre) over the coarsest `processed` levels; `light` is the start's and
  /// then the result's illumination. `change` receives the relative change from the start, `extent` the motion
  /// extent.
  Matrix trackCommon(int processed, int model, const Matrix& start, std::array<double, 2>& light, double& change,
                     std::array<double, 2>& extent);
  /// The robust image term of the level at the homography: its normal equations and cost.
  double imageTerm(Level& level, float zh, const Kyr_Matrix33_f& h, const std::array<double, 2>& light, int model,
                   bool doublePrecision, NormalEquations& equations);
  /// Homographies about the principal point (the engine's) and about the level-0 centre (the refinement's).
  Matrix aboutCentre(const Matrix& h) const;
  Matrix aboutPrincipalPoint(const Matrix& h) const;
  /// An internal homography as one of full-resolution pixels about the window's centre (integer halves).
  Matrix aboutWindowCentre(const Matrix& h, const Kyr_ImageWindow& window) const;
  void dumpLevels() const;
  /// Logs a homography about the level-0 centre as the engine sees it, at debug level.
  void logMotion(const std::string& label, const Matrix& aboutCentre) const;

  int trackModel_, motionMode_, levelCount_;
  /// Apple-silicon devices also read the target patches as buffers.
  bool patchBuffers_ = isArm64Machine();
  bool fixedIllumination_ = true, noMotionPrior_ = true, noImageTerm_ = true, priorSet_ = false, driftMode_ = false;
  int marginX_ = 64, marginY_ = 64, minLevelSize_ = 100, status_ = kTrackOk;
  double pixelFraction_ = 1, maxRotation_ = 0, maxScale_ = 0;
  Matrix motion_ = identity(), prior_ = identity();
  std::array<double, 2> illumination_{1, 0}, motionExtent_{0, 0};
  InternalCamera camera_;
  Kyr_Camera imageCamera_{};  ///< the camera of the track being made, as given
  GPUContextPtr context_;
  ICommonBackendPtr backend_;
  std::shared_ptr<BufferKernelsF> buffers_;
  std::unique_ptr<PyramidKernels> pyramid_;
  std::unique_ptr<WarpKernels> warp_;
  std::unique_ptr<GradientKernels> gradient_;
  std::unique_ptr<CorrelationKernels> correlation_;
  std::unique_ptr<OptimizationKernels> optimisation_;
  CLBufferPtr rawImage_, rawMatte_, stMapX_, stMapY_;
  /// Digests of what the level-0 reference and target images hold (with the channel taken from them); unset when
  /// unknown.
  Dlm::HashSHA1 referenceHash_, targetHash_;
  LevelSize stMapSize_;
  const Kyr_Image* stMapSource_ = nullptr;
  std::vector<Level> levels_;
  /// Per level, where the kept features lay before the compaction (kept while GPU dumps are on).
  ReduceIndexArray reduceIndices_;
  /// The pixel type of the image levels: 8-bit for 8-bit images seen by a linear camera, else float.
  CL_Type workingType_ = CL_TYPE_FLOAT;
  int width_ = 0, height_ = 0;
  /// The frame of a track's dump names and log lines: each track is frame 0.
  const int frame_ = 0;
};

void check(int status, const char* detail) {
  if (status != CL_SUCCESS) throw CLException("GPU::Tracker", 0, status, "OpenCL error", detail);
}

void Tracker::buildLevels(int width, int height, CL_Type workingType) {
  if (width == width_ && height == height_ && workingType == workingType_ && !levels_.empty()) return;
  levels_.clear();
  referenceHash_.reset(), targetHash_.reset();
  width_ = width, height_ = height, workingType_ = workingType;
  LevelSize size{width, height};
  float scale = 1;
  for (int l = 0; l < kMaxLevels; ++l) {
    Level level;
    level.size = size;
    level.scale = scale;
    const size_t n = std::max<size_t>(size.pixels(), 1);
    auto make = [&](CL_Type type) { return std::make_shared<CLBuffer>(n, type, CLBuffer::BUF_READ_WRITE, context_); };
    auto makeMask = [&] {
      return std::make_shared<CLBuffer2DMask>(static_cast<size_t>(size.height), static_cast<size_t>(size.width),
                                              CLBuffer::BUF_READ_WRITE, context_);
    };
    level.referenceImage = make(workingType), level.targetImage = make(workingType);
    level.referenceMask = makeMask(), level.targetMask = makeMask();
    level.featureMask = makeMask();
    level.referenceSmoothed = make(CL_TYPE_FLOAT), level.targetSmoothed = make(CL_TYPE_FLOAT);
    level.gradient = make(CL_TYPE_UINT), level.selected = make(CL_TYPE_UCHAR);
    levels_.push_back(std::move(level));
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
        "Calculation error", "Unsupported image format", kTrackingError);
  // A failed upload leaves the buffer without a digest.
  if (image.format == KYR_FORMAT_GREY) return destination.uploadIfChanged(image, hash);
  const PackedImage packed = pack(image);
  if (const int status = sendPacked(packed, destination); status != CL_SUCCESS) return status;
  buffers_->selectChannelFromRGB(*rawImage_, packed.type, packed.channels, channel, destination);
  return CL_SUCCESS;
}

int Tracker::sendPacked(const PackedImage& packed, CLBuffer& destination) {
  rawImage_ = std::make_shared<CLBuffer>(packed.bytes.size() / clTypeSizeBytes(packed.type), packed.type,
                                         CLBuffer::BUF_READ_ONLY, context_);
  const int status = rawImage_->upload(packed.bytes.data());
  if (status != CL_SUCCESS) destination.forgetImageHash();
  return status;
}

void Tracker::uploadLevelImage(CLBuffer& destination, const Kyr_Image& image, int channel, const Dlm::HashSHA1& hash,
                               bool held) {
  if (held) return;
  check(workingType_ == CL_TYPE_UCHAR ? writeToBufferFromImage(destination, image, channel, hash)
                                      : convertToFloatFromImage(destination, image, channel),
        "Failed to write buffer object");
}

void Tracker::uploadLensSource(CLBuffer& destination, const Kyr_Image& image, int channel, bool held) {
  if (held) return;
  const CL_Type type = pixelTypeOf(image);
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
  stMapSize_ = size, stMapSource_ = nullptr;
  return true;
}

void Tracker::loadStMaps(const Kyr_Camera& camera) {
  if (!needReloadSTMap(camera)) return;
  if (!buffers_->readSTmap(camera, *stMapX_, *stMapY_))
    throw Exception("bool GPU::Tracker::track", __LINE__, "Calculation error", "Reading ST maps failed",
                    kTrackingError);
  stMapSource_ = camera.nonlinear.stmap.dir_map;
}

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
    patches.patches.push_back(level.patch);
  }
  pyramid_->buildImagePyramids(targetMasked, levelCount_, reference, target, patches, driftMode_, &frame_);
  for (int l = 0; l < levelCount_; ++l) {
    levels_[l].patch = patches.patches[l];
    levels_[l].patchWindowBuffer = patches.windowBuffers[l];
    levels_[l].patchWindow = patches.windows[l];
    levels_[l].patchBuffer = patchBuffers_ && levels_[l].patch ? patchAsBuffer(*levels_[l].patch, context_) : nullptr;
  }
}

void Tracker::makeFeatureMasks() {
  IMatteUtils& mattes = *backend_->matteUtils();
  for (int l = 0; l < levelCount_; ++l) {
    Level& level = levels_[l];
    check(level.featureMask->copyFromGPUBuffer(*level.referenceMask), "Failed to copy buffer object");
    const Kyr_ImageWindow whole = wholeWindowOf(level.size);
    MaskCL mask(level.featureMask->memory(), whole, true);
    mattes.dilate(mask, -(kSmoothingTaps / 2));
    if (mattes.countNonZero(mask) == 0)
      check(level.featureMask->copyFromGPUBuffer(*level.referenceMask), "Failed to copy buffer object");
  }
}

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
  gradient_->computeGrad2Pyramid(grad2, images, masks, sizes, windows, count, driftMode_, &frame_);
  xy.clear(), values.clear();
  Dlm::Logger* log = Dlm::Logger::getLogger("GPUTracker");
  for (uint32_t l = 0; l < count; ++l) {
    const Level& level = levels_[l];
    const size_t n = level.size.pixels() ? static_cast<size_t>(level.window.width) * level.window.height : 0;
    if (n == 0) {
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
    if (log->isEnabled(Dlm::Debug) && gpuTrackDumper().enabled()) {
      const Kyr_ImageWindow row{0, 0, static_cast<uint32_t>(n), 1};
      const int frame = 0;
      dumpBufferWindow(gpuTrackDumper(), gpuTrackDumpName("point_xy_level", &frame, int(l), driftMode_), *xy.back(),
                       row, row, 0);
      dumpBufferWindow(gpuTrackDumper(), gpuTrackDumpName("point_v_level", &frame, int(l), driftMode_), *values.back(),
                       row, row, 0);
    }
  }
}

void Tracker::dumpLevels() const {
  for (int l = 0; l < levelCount_; ++l) {
    const Level& level = levels_[l];
    const auto name = [&](const char* item) { return gpuTrackDumpName(item, &frame_, l, driftMode_); };
    // The kept features as one row, positions in two channels and values in one, down to the first level that
    // kept none.
    if (!level.positionBuffer || size_t(l) >= reduceIndices_.size() || reduceIndices_[l].empty()) break;
    const Kyr_ImageWindow row{0, 0, static_cast<uint32_t>(level.positionBuffer->count()), 1};
    dumpBufferWindow(gpuTrackDumper(), name("reduced_xy_level"), *level.positionBuffer, row, row, 0);
    dumpBufferWindow(gpuTrackDumper(), name("reduced_v_level"), *level.valueBuffer, row, row, 0);
  }
}

Matrix Tracker::aboutWindowCentre(const Matrix& h, const Kyr_ImageWindow& window) const {
  // Pixels about the centre c to internal coordinates: (x + c - p, y + c - p, zh) with p the principal point.
  const double cx = window.c0 + static_cast<int>(window.width) / 2,
               cy = window.r0 + static_cast<int>(window.height) / 2;
  const double zh = camera_.zh;
  const Matrix toInternal{1, 0, cx - camera_.cx, 0, 1, cy - camera_.cy, 0, 0, zh};
  const Matrix toPixels{1, 0, -(cx - camera_.cx) / zh, 0, 1, -(cy - camera_.cy) / zh, 0, 0, 1 / zh};
  return normalised(multiply(toPixels, multiply(h, toInternal)));
}

void Tracker::logMotion(const std::string& label, const Matrix& aboutCentre) const {
  if (refinementLogEnabled())
    logHomographyDecomposition(label, toKyr(aboutPrincipalPoint(aboutCentre)), imageCamera_, frame_);
}

int Tracker::correlationLevel() const {
  // From the coarsest level, the first whose matte window holds the least level size squared, else the coarsest.
  for (int l = levelCount_ - 1; l >= 0; --l)
    if (int64_t(levels_[l].window.width) * levels_[l].window.height >= int64_t(minLevelSize_) * minLevelSize_) return l;
  return levelCount_ - 1;
}

Kyr_ImageWindow Tracker::correlationWindow(int a) const {
  // The margins at the level, but no wider than the search window leaves room for.
  const Level& level = levels_[a];
  const Window searchWindow = expandWindow(levels_[0].window, {0, 0, width_, height_}, marginX_, marginY_);
  const int scale = 1 << a;
  const int spareX = (searchWindow.width + scale - 1) / scale - level.window.width + 1;
  const int spareY = (searchWindow.height + scale - 1) / scale - level.window.height + 1;
  const int sizeX = std::max(1, std::min(((marginX_ >> a) * 2) | 1, spareX));
  const int sizeY = std::max(1, std::min(((marginY_ >> a) * 2) | 1, spareY));
  return {-(sizeX / 2), -(sizeY / 2), uint32_t(sizeX), uint32_t(sizeY)};
}

int Tracker::trackCorrelation(Matrix& h) {
  const int a = correlationLevel(), b = std::max(a - 1, 0);
  Level& level = levels_[a];
  const Kyr_ImageWindow search = correlationWindow(a);
  CLBuffer scores(size_t(search.width) * search.height, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context_);
  const float usage = static_cast<float>(pixelFraction_);
  const double zh0 = camera_.zh;
  if (maxRotation_ == 0 && maxScale_ == 0) {
    if (!level.positionBuffer) return b;
    correlation_->correlateAtPoints(*level.referenceImage, *level.positionBuffer, *level.targetImage, *level.targetMask,
                                    level.size, search, usage, scores);
    std::array<double, 2> offset{0, 0};
    // No positive correlation: no displacement was found, and the start stays as it was.
    if (correlation_->getBestCorrelation(offset, scores, search) <= 0) return b;
    const double zh = zh0 / (1 << a);
    h = {1, 0, offset[0] / zh, 0, 1, offset[1] / zh, 0, 0, 1};
    return b;
  }
  // Turns in steps that move a corner of level b's window by about 5 pixels, scales in steps of 2 %.
  const Level& fine = levels_[b];
  const Window& w = fine.window;
  const int turns = static_cast<int>(std::floor(std::hypot(w.width, w.height) * 0.5 * maxRotation_ / 5 + 0.5));
  const double angleStep = turns > 0 ? maxRotation_ / turns : 0;
  const int scales = static_cast<int>(std::floor(maxScale_ / 100 / 0.02 + 0.5));
  const double scaleStep = scales >= 1 ? maxScale_ / 100 / scales : 0;
  const auto make = [&](LevelSize size, CL_Type type) {
    return std::make_shared<CLBuffer>(size.pixels(), type, CLBuffer::BUF_READ_WRITE, context_);
  };
  const auto makeMask = [&](LevelSize size) -> CLBufferPtr {
    return std::make_shared<CLBuffer2DMask>(static_cast<size_t>(size.height), static_cast<size_t>(size.width),
                                            CLBuffer::BUF_READ_WRITE, context_);
  };
  const CLBufferPtr warped = make(fine.size, fine.referenceImage->type()), warpedMask = makeMask(fine.size);
  const CLBufferPtr half = a == b + 1 ? make(level.size, fine.referenceImage->type()) : warped;
  const CLBufferPtr halfMask = a == b + 1 ? makeMask(level.size) : warpedMask;
  const double mx = w.c0 + w.width / 2.0, my = w.r0 + w.height / 2.0;
  const Kyr_ImageWindow window = kyrWindowOf(w);
  float bestScore = -1;
  std::array<double, 2> bestOffset{0, 0};
  Matrix best = identity();
  for (int v = -scales; v <= scales; ++v) {
    double factor = 1 + std::abs(v) * scaleStep;
    if (v < 0) factor = 1 / factor;
    for (int r = -turns; r <= turns; ++r) {
      // The candidate turns and scales level b's pixels about the window's centre m: T(m) F R T(-m).
      const double c = factor * std::cos(r * angleStep), sn = factor * std::sin(r * angleStep);
      const Matrix candidate{c, -sn, mx - (c * mx - sn * my), sn, c, my - (sn * mx + c * my), 0, 0, 1};
      // The warp samples its source where a homography carries each output pixel; sampling through the
      // candidate's inverse carries the reference forward by the candidate, the motion being searched.
      const double d = c * c + sn * sn;
      const Matrix inverse{c / d, sn / d, mx - (c * mx + sn * my) / d, -sn / d, c / d, my - (-sn * mx + c * my) / d, 0,
                           0,     1};
      Kyr_ImageWindow moved{};
      warp_->warpImageMask(*fine.referenceImage, *fine.referenceMask, fine.size, window, singleOf(inverse), *warped,
                           *warpedMask, moved);
      if (a == b + 1) {
        pyramid_->halfSizeImageMask(*warped, *warpedMask, fine.size, *half, *halfMask, level.size);
        // The halved mask is counted whole by the correlation's usage test, so the visited window must hold all
        // of it: halving the window's start and size apart would drop its last column or row.
        moved = halvedWindow(moved);
      }
      correlation_->correlateWithMask(*half, *halfMask, moved, search, *level.targetImage, usage, *level.targetMask,
                                      level.size, scores);
      std::array<double, 2> offset{0, 0};
      const float score = correlation_->getBestCorrelation(offset, scores, search);
      // A candidate without a positive correlation (too few of its pixels usable) was not found.
      if (score > 0 && score > bestScore) bestScore = score, bestOffset = offset, best = candidate;
    }
  }
  if (bestScore <= 0) return b;
  // The kept candidate with the found displacement, in level-0 pixels divided by zh, then about the level-0
  // centre c0 for the refinement: T(-c0 / zh) H T(c0 / zh). The caller works about the principal point.
  best[2] = (bestOffset[0] * (1 << a) + best[2] * (1 << b)) / zh0;
  best[5] = (bestOffset[1] * (1 << a) + best[5] * (1 << b)) / zh0;
  best[6] = best[7] = 0, best[8] = 1;
  const double cx = (width_ / 2) / zh0, cy = (height_ / 2) / zh0;
  const Matrix to{1, 0, cx, 0, 1, cy, 0, 0, 1}, from{1, 0, -cx, 0, 1, -cy, 0, 0, 1};
  h = aboutPrincipalPoint(normalised(multiply(from, multiply(best, to))));
  return b;
}

std::array<double, 2> Tracker::startIllumination(int l, const Matrix& start) {
  Level& level = levels_[l];
  if (!level.positionBuffer) return {1, 0};
  const Kyr_ImageWindow whole = wholeWindowOf(level.size);
  CL::CLWindowBuf::Ptr window;
  const IImage2DPtr patch =
      buffers_->createImagePatch(whole, *level.targetSmoothed, level.size, window, *backend_->imageUtils());
  return optimisation_->computeIlluminationFromHomography(
      singleOf(start), level.positionBuffer.get(), level.valueBuffer.get(), {level.size.width, level.size.height},
      camera_.zh / static_cast<float>(1 << l), *patch, *window);
}

Matrix Tracker::aboutCentre(const Matrix& h) const {
  const double dx = (camera_.cx - width_ / 2) / camera_.zh, dy = (camera_.cy - height_ / 2) / camera_.zh;
  const Matrix to{1, 0, dx, 0, 1, dy, 0, 0, 1}, from{1, 0, -dx, 0, 1, -dy, 0, 0, 1};
  return normalised(multiply(to, multiply(h, from)));
}

Matrix Tracker::aboutPrincipalPoint(const Matrix& h) const {
  const double dx = (camera_.cx - width_ / 2) / camera_.zh, dy = (camera_.cy - height_ / 2) / camera_.zh;
  const Matrix to{1, 0, dx, 0, 1, dy, 0, 0, 1}, from{1, 0, -dx, 0, 1, -dy, 0, 0, 1};
  return normalised(multiply(from, multiply(h, to)));
}

double Tracker::imageTerm(Level& level, float zh, const Kyr_Matrix33_f& h, const std::array<double, 2>& light,
                          int model, bool doublePrecision, NormalEquations& equations) {
  buffers_->transformFeatures(*level.positionBuffer, level.size, zh, h, *level.transformed, *level.points);
  // The patch is cut again only when the features leave it, then with a tenth of the level as margin.
  const Kyr_ImageWindow box = featureBoundingWindow(*level.transformed, *backend_->bufferUtils());
  const int w = level.size.width, hh = level.size.height;
  const int x0 = std::clamp(box.c0, 0, w - 1), y0 = std::clamp(box.r0, 0, hh - 1);
  const int x1 = std::clamp(box.c0 + static_cast<int>(box.width), x0 + 1, w);
  const int y1 = std::clamp(box.r0 + static_cast<int>(box.height), y0 + 1, hh);
  const Kyr_ImageWindow& p = level.patchWindow;
  const bool inside = level.patch && x0 >= p.c0 && y0 >= p.r0 && x1 <= p.c0 + static_cast<int>(p.width) &&
                      y1 <= p.r0 + static_cast<int>(p.height);
  if (!inside) {
    const Window grown = expandWindow({x0, y0, x1 - x0, y1 - y0}, {0, 0, w, hh}, w / 10, hh / 10);
    level.patchWindow = {grown.c0, grown.r0, static_cast<uint32_t>(grown.width), static_cast<uint32_t>(grown.height)};
    level.patch = buffers_->createImagePatch(level.patchWindow, *level.targetSmoothed, level.size,
                                             level.patchWindowBuffer, *backend_->imageUtils());
    level.patchBuffer = patchBuffers_ ? patchAsBuffer(*level.patch, context_) : nullptr;
    if (gpuTrackDumper().enabled()) {
      const int l = static_cast<int>(&level - levels_.data());
      dumpImage(gpuTrackDumper(), gpuTrackDumpName("tgt_gradient_level", &frame_, l, driftMode_), *level.patch,
                *backend_->imageUtils(), level.patchWindow,
                {0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(hh)});
    }
  }
  return optimisation_->computeJacobianRobustResidualIllum(
      *level.valueBuffer, *level.positionBuffer, *level.transformed, *level.points, zh, {w, hh}, *level.patch,
      level.patchBuffer.get(), *level.patchWindowBuffer, light, equations, model,
      fixedIllumination_ ? CL_ILLUMINATION_CONSTANT : CL_ILLUMINATION_LINEAR, doublePrecision);
}

Matrix Tracker::trackCommon(int processed, int model, const Matrix& start, std::array<double, 2>& light, double& change,
                            std::array<double, 2>& extent) {
  static constexpr const char* kFunction = "bool GPU::Tracker::trackCommon(uint, TrackModel, int, Prm::Frame)";
  const int n = motionParameterCount(model);
  if (n == 0) throw Exception(kFunction, __LINE__, "Wrong tracking mode", "Invalid TrackModel value", kTrackingError);
  const RefinementConstants k = refinementConstants(driftMode_);
  const bool estimateLight = !fixedIllumination_;
  const int np = n + (estimateLight ? 2 : 0);
  BufferHomography current(context_), saved(context_);
  current.setModel(BufferHomography::modelFromTrackModel(model));
  saved.setModel(current.model());
  saved.setMatrix(singleOf(start));
  std::array<double, 2> currentLight = light, savedLight = light;
  Matrix motion = start;
  bool doublePrecision = false;
  NormalEquations e{std::vector<float>(n * n), std::vector<float>(2 * n), std::vector<float>(4), std::vector<float>(n),
                    std::vector<float>(2)};
  const int coarsest = levelCount_ - 1, finest = std::max(0, levelCount_ - processed);
  for (int l = coarsest; l >= finest; --l) {
    Level& level = levels_[l];
    if (!level.positionBuffer) continue;
    const float zh = camera_.zh / static_cast<float>(1 << l);
    HomographyPrior prior;
    if (!noMotionPrior_ && !computeJacobianHomographyObs(model, level.size.height, level.size.width, zh, toKyr(motion),
                                                         std::vector<double>(n, 1.0), k.priorScale, prior))
      throw Exception(kFunction, __LINE__, "Calculation error", "Adding homography observation failed!",
                      kTrackingError);
    double lambda = k.startingLambda, previous = -1, improvement = 0;
    current.setMatrix(saved.matrix());
    currentLight = savedLight;
    int i = 0, j = 0;
    std::vector<double> matrix, backupMatrix;
    Dlm::Vector r(0, 0.0);
    std::vector<float> gradient, backupGradient, solution;
    while (i <= k.maximumAcceptedSteps) {
      double error = 0;
      if (!noImageTerm_) error = imageTerm(level, zh, current.matrix(), currentLight, model, doublePrecision, e);
      if (!noMotionPrior_) {
        std::vector<double> parameters(n);
        if (!current.getParameters(parameters))
          throw Exception(kFunction, __LINE__, "Calculation error", "Computing homography residual failed!",
                          kTrackingError);
        Dlm::Vector current(n, 0.0), start(n, 0.0);
        for (int q = 0; q < n; ++q) current[q] = parameters[q], start[q] = prior.start[q];
        r = current - start;
        error += homographyResidual(model, r, prior.weights, prior.cross);
      }
      bool rejected = false;
      if (previous < 0) {
        improvement = error;
      } else if (error >= previous) {
        lambda = std::min(k.largestLambda, 10 * lambda);
        const bool ends = ++j > k.rejectionsThatEndALevel;
        if (driftMode_ && refinementLogEnabled())
          logMotion(refinementStepLabel(false, l, i, ends, lambda, error, 0), doubleOf(current.matrix()));
        // A level that ends on rejections keeps its last accepted step, not the rejected trial.
        current.setMatrix(saved.matrix());
        currentLight = savedLight;
        if (ends) break;
        matrix = backupMatrix, gradient = backupGradient;
        rejected = true;
      } else {
        lambda = std::max(k.smallestLambda, lambda / 10);
        improvement = previous - error;
      }
      if (!rejected) {
        const bool finish = improvement < k.improvementThreshold || i == k.maximumAcceptedSteps;
        if (driftMode_ && refinementLogEnabled())
          logMotion(refinementStepLabel(true, l, i, finish, lambda, error, improvement), doubleOf(current.matrix()));
        if (finish) break;
        matrix.assign(size_t(np) * np, 0.0);
        gradient.assign(np, 0.0f);
        for (int a = 0; a < n; ++a) {
          gradient[a] = e.motionGradient[a];
          for (int b = 0; b < n; ++b) matrix[a * np + b] = e.motion[a * n + b];
        }
        if (!noMotionPrior_) {
          for (int q = 0; q < n; ++q) {
            gradient[q] -= static_cast<float>(r[q]);
            matrix[q * np + q] += prior.information[q];
          }
          if (model == kTrackProjective)
            for (int q = 0; q < 8; ++q)
              matrix[8 * np + q] += prior.crossInformation[q], matrix[q * np + 8] += prior.crossInformation[q];
        }
        if (estimateLight) {
          for (int b = 0; b < n; ++b) {
            matrix[n * np + b] = matrix[b * np + n] = e.illuminationMotion[b];
            matrix[(n + 1) * np + b] = matrix[b * np + n + 1] = e.illuminationMotion[n + b];
          }
          matrix[n * np + n] = e.illumination[0];
          matrix[n * np + n + 1] = matrix[(n + 1) * np + n] = e.illumination[1];
          matrix[(n + 1) * np + n + 1] = e.illumination[3];
          gradient[n] = e.illuminationGradient[0], gradient[n + 1] = e.illuminationGradient[1];
        }
        backupMatrix = matrix, backupGradient = gradient;
        saved.setMatrix(current.matrix());
        savedLight = currentLight;
        ++i, j = 0, previous = error;
      }
      std::vector<double> damped;
      if (!incrementDiagonal(matrix, np, lambda, k.multiplicativeDamping, damped))
        throw Exception(kFunction, __LINE__, "Calculation error", "Matrix multiplication failed", kTrackingError);
      int code = 0;
      if (kyrSolveLinearSystem(damped, gradient, solution, code)) {
        if (estimateLight) currentLight[0] += solution[n], currentLight[1] += solution[n + 1];
        current.update(std::vector<float>(solution.begin(), solution.begin() + n));
        doublePrecision = false;
      } else {
        if (code == KYR_ERR_NOT_POS_DEF) doublePrecision = optimisation_->hasDoublePrecision();
        current.setMatrix(saved.matrix());
        currentLight = savedLight;
        matrix = backupMatrix, gradient = backupGradient;
        lambda *= 10;
      }
    }
    motion = normalised(doubleOf(current.matrix()));
    saved.setMatrix(singleOf(motion));
    if (driftMode_) logMotion(filledText("trackCommon-level: %1", {std::to_string(l)}), motion);
  }
  logMotion("trackCommon", motion);
  light = currentLight;
  const Level& f = levels_[finest];
  const Kyr_ImageWindow window = kyrWindowOf(f.window), frame = wholeWindowOf(f.size);
  const double zh = camera_.zh / static_cast<double>(1 << finest);
  change = homographyDifference(toKyr(start), toKyr(motion), window, frame, zh);
  const auto moved = maxMotionBetweenHomography(toKyr(identity()), toKyr(motion), window, frame, zh);
  extent = {2 * std::ceil(moved[0]), 2 * std::ceil(moved[1])};
  return motion;
}

bool Tracker::track(const Kyr_Image& reference, ZT::GarbageMatte& referenceGarbageMatte, const Kyr_Image& target,
                    const ZT::GarbageMatte& targetGarbageMatte, const Kyr_Camera& camera, int channel,
                    const Dlm::HashSHA1& referenceHash, const Dlm::HashSHA1& targetHash) {
  const Kyr_Image* referenceMatte = referenceGarbageMatte.image;
  const Kyr_Image* targetMatte = targetGarbageMatte.image;
  status_ = kTrackLost;
  illumination_ = {1, 0};
  motionExtent_ = {0, 0};
  const int width = static_cast<int>(reference.width), height = static_cast<int>(reference.height);
  if (target.width != reference.width || target.height != reference.height ||
      (referenceMatte && (referenceMatte->width != reference.width || referenceMatte->height != reference.height)) ||
      (targetMatte && (targetMatte->width != target.width || targetMatte->height != target.height)))
    throw Exception("bool GPU::Tracker::track", 0, "Calculation error", "Images and mattes differ in size",
                    kTrackingError);
  // Only grey, RGB and RGBA of 8 or 16 bits or float are sent to the device; another image is refused rather than
  // tracked as whatever its level last held.
  if (!tracksImage(reference) || !tracksImage(target))
    throw Exception("bool GPU::Tracker::track", __LINE__, "Calculation error", "Unsupported image format",
                    kTrackingError);
  // A matte the device cannot read is refused before any other answer.
  if (referenceMatte) requireTrackMatteType(*referenceMatte);
  // A drift refinement cannot be carried round an equirectangular frame.
  if (driftMode_ && camera.type == KYR_EQUIRECTANGULAR_CAMERA) return false;
  // The engine's cameras put a pixel's centre half a pixel in from its corner (a centred camera's principal point is
  // at half the frame's size); the tracker's level pixels are centred on their indices.
  camera_ = {static_cast<float>(camera.x0 - 0.5), static_cast<float>(camera.y0 - 0.5), static_cast<float>(camera.zh)};
  imageCamera_ = camera;
  // An 8-bit image seen through a linear camera stays 8-bit on the device; every other is tracked in float.
  buildLevels(width, height,
              reference.type == KYR_UCHAR && camera.type == KYR_LINEAR_CAMERA ? CL_TYPE_UCHAR : CL_TYPE_FLOAT);

  // The images and mattes go to the device as level 0, without the lens's distortion where the camera has one.
  // Level 0 keeps its images from one track to the next: an image whose digest its side holds is not sent, and a
  // reference that was the last target takes that side's buffer.
  if (camera.type == KYR_EQUIRECTANGULAR_CAMERA) referenceHash_.reset(), targetHash_.reset();
  const Dlm::HashSHA1 referenceHeld = heldDigest(referenceHash, channel, camera);
  const Dlm::HashSHA1 targetHeld = heldDigest(targetHash, channel, camera);
  if (referenceHeld.hasData() && targetHash_.hasData() && referenceHeld == targetHash_) {
    std::swap(levels_[0].referenceImage, levels_[0].targetImage);
    std::swap(referenceHash_, targetHash_);
  }
  const bool keepReference = referenceHeld.hasData() && referenceHeld == referenceHash_;
  const bool keepTarget = targetHeld.hasData() && targetHeld == targetHash_;
  // Until the new images are on the device, neither side is known to hold anything.
  referenceHash_.reset(), targetHash_.reset();
  uploadMask(referenceMatte, *levels_[0].referenceMask);
  // The target matte goes through the lens's undistortion with the target image, so that it marks the same pixels
  // of the undistorted target that it marked of the frame.
  uploadMask(targetMatte, *levels_[0].targetMask);
  const bool stMap = camera.type == KYR_STMAP_CAMERA;
  if (undistortsLens(camera) || stMap) {
    uploadLensSource(*levels_[0].referenceImage, reference, channel, keepReference);
    uploadLensSource(*levels_[0].targetImage, target, channel, keepTarget);
  } else {
    uploadLevelImage(*levels_[0].referenceImage, reference, channel, referenceHash, keepReference);
    uploadLevelImage(*levels_[0].targetImage, target, channel, targetHash, keepTarget);
  }
  if (stMap) loadStMaps(camera);
  if (undistortsLens(camera) || stMap) {
    for (bool isReference : {true, false}) {
      CLBufferPtr& image = isReference ? levels_[0].referenceImage : levels_[0].targetImage;
      CLBufferPtr& mask = isReference ? levels_[0].referenceMask : levels_[0].targetMask;
      auto plainImage = std::make_shared<CLBuffer>(image->count(), CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context_);
      auto plainMask = std::make_shared<CLBuffer2DMask>(static_cast<size_t>(levels_[0].size.height),
                                                        static_cast<size_t>(levels_[0].size.width),
                                                        CLBuffer::BUF_READ_WRITE, context_);
      // A kept image is already without the lens's distortion; only its mask is warped.
      if (stMap)
        warp_->warpImageMaskSTmapProjection(*image, mask.get(), levels_[0].size, *stMapX_, *stMapY_, stMapSize_,
                                            *plainImage, *plainMask);
      else
        warp_->warpImageMaskCameraProjection(image, mask.get(), levels_[0].size, camera, plainImage, *plainMask);
      if (!(isReference ? keepReference : keepTarget)) image = plainImage;
      mask = plainMask;
    }
  }
  referenceHash_ = referenceHeld, targetHash_ = targetHeld;
  // The matte's pixels and bounding window. Through a lens they are those of the undistorted mask, counted each
  // call; a linear camera's are the matte's own, counted once and kept with the matte.
  Kyr_ImageWindow box{0, 0, 0, 0};
  int count = 0;
  if (camera.type == KYR_LINEAR_CAMERA && referenceGarbageMatte.counted()) {
    count = referenceGarbageMatte.count, box = referenceGarbageMatte.window;
  } else {
    count = buffers_->getSubWindowFromMask(*levels_[0].referenceMask, levels_[0].size, box);
    if (camera.type == KYR_LINEAR_CAMERA) referenceGarbageMatte.count = count, referenceGarbageMatte.window = box;
  }
  const int x0 = box.c0, y0 = box.r0;
  const int x1 = x0 + static_cast<int>(box.width) - 1, y1 = y0 + static_cast<int>(box.height) - 1;
  // The matte's thickness decides how many levels it can be tracked on.
  const int thickness = matteThickness(count, std::max(x1 - x0 + 1, y1 - y0 + 1));
  int levels = pyramidLevelsForThickness(thickness);
  if (count == 0 || levels == 0) {
    status_ = kMatteTooThin;
    return false;
  }
  if (driftMode_) {
    // The prior must land most of the matte inside the target; the refinement then searches a margin scaled to
    // the matte and uses one level fewer.
    const Kyr_ImageWindow window{x0, y0, static_cast<uint32_t>(x1 - x0 + 1), static_cast<uint32_t>(y1 - y0 + 1)};
    // The overlap is tested in the frame the refinement starts from, the prior about the matte window's centre,
    // not the prior shifted by the horizontal search margin in both directions, which would test the matte at a
    // place the refinement never puts it.
    const int inside = warp_->warpMaskAndOverlap(*levels_[0].referenceMask, levels_[0].size, window,
                                                 singleOf(aboutWindowCentre(priorSet_ ? prior_ : identity(), window)));
    if (kLeastDriftOverlap * count > static_cast<double>(inside)) {
      status_ = kDriftOutside;
      return false;
    }
    setSearchMargins(thickness >> 4, thickness >> 4);
    setPixelFraction(kDriftPixelFraction);
    levels = std::max(1, levels - 1);
  }
  levelCount_ = levels;
  Window window{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  for (int l = 0; l < levelCount_; ++l) {
    levels_[l].window = window;
    // Halved rounding up, but kept inside the next level, whose size was halved rounding down.
    window = {window.c0 >> 1, window.r0 >> 1, (window.width + 1) / 2, (window.height + 1) / 2};
    if (l + 1 < kMaxLevels) {
      const LevelSize& next = levels_[l + 1].size;
      if (window.c0 + window.width > next.width) --window.width;
      if (window.r0 + window.height > next.height) --window.height;
    }
  }
  preprocessing(targetMatte != nullptr);
  makeFeatureMasks();

  if (!selectFeatures()) {
    status_ = kTrackLost;
    return false;
  }
  if (gpuTrackDumper().enabled()) dumpLevels();
  // The refinement works about the level-0 centre; the search and the engine about the principal point.
  Matrix h = priorSet_ ? prior_ : identity();
  // A drift refinement may be asked to trust only the prior's translation and pull the rest towards the identity.
  if (priorSet_ && driftMode_ && trackFixBlend() != 0) {
    Kyr_Matrix33 blended = toKyr(h);
    if (blendTowardsIdentity(blended, trackFixBlend())) h = normalised(fromKyr(blended));
    logMotion("drift input 2", aboutCentre(h));
  }
  const bool searched = !priorSet_ && motionMode_ == kSearchThenRefine;
  const int lightLevel = searched ? trackCorrelation(h) : 0;
  const bool fromPrior = priorSet_;
  priorSet_ = false;
  const Matrix start = aboutCentre(h);
  // The lighting change of the start: from the prior at level 0, from the search one level below it.
  std::array<double, 2> light{1, 0};
  if (!fixedIllumination_ && (fromPrior || searched)) light = startIllumination(lightLevel, start);
  double change = 0;
  std::array<double, 2> extent{0, 0};
  Matrix found = start;
  // A projective refinement starts from an affine one of the coarsest level, which converges from further away; a
  // drift refinement starts from a known relation and refines it with its own model alone.
  if (trackModel_ == kTrackProjective && !driftMode_) {
    found = trackCommon(1, kTrackAffine, start, light, change, extent);
    found = trackCommon(levelCount_, kTrackProjective, found, light, change, extent);
  } else {
    found = trackCommon(levelCount_, trackModel_, start, light, change, extent);
  }
  motion_ = aboutPrincipalPoint(found);
  illumination_ = light;
  motionExtent_ = extent;
  status_ = change > (driftMode_ ? kLargestDriftChange : kLargestRelativeChange) ? kTrackLost : kTrackOk;
  return status_ == kTrackOk;
}

}  // namespace

int motionParameterCount(int model) {
  switch (model) {
    case kTrackAffine: return 6;
    case kTrackProjective: return 9;
    case kTrackTranslation: return 2;
    case kTrackTranslationRotationScale: return 4;
    case kTrackTranslationScale: return 3;
    default: return 0;
  }
}

int matteThickness(int count, int longerSide) { return longerSide < 1 ? 0 : count / longerSide; }

int pyramidLevelsForThickness(int thickness) {
  return thickness >= 200 ? 4 : thickness >= 100 ? 3 : thickness >= 50 ? 2 : thickness >= kLeastMatteThickness ? 1 : 0;
}

std::string gpuTrackDumpName(const char* name, const int* counter, int level, bool drift) {
  const int frame = counter ? (drift ? *counter / 5 : *counter) : 0;
  return std::string(name) + (drift ? "_drift" : "") + "_" + std::to_string(level) + "-" + std::to_string(frame);
}

Kyr_Matrix33 internalToImage(const Kyr_Matrix33& internal, const Kyr_Camera& camera) {
  const double dx = camera.zh / camera.fx, dy = camera.zh / camera.fy;
  const Matrix m = fromKyr(internal);
  // D M D^-1, D = diag(dx, dy, 1).
  const Matrix d{m[0], m[1] * dx / dy, m[2] * dx, m[3] * dy / dx, m[4], m[5] * dy, m[6] / dx, m[7] / dy, m[8]};
  return toKyr(normalised(d));
}

Kyr_Matrix33 imageToInternal(const Kyr_Matrix33& image, const Kyr_Camera& camera) {
  const double dx = camera.zh / camera.fx, dy = camera.zh / camera.fy;
  const Matrix g = fromKyr(image);
  const Matrix d{g[0], g[1] * dy / dx, g[2] / dx, g[3] * dx / dy, g[4], g[5] / dy, g[6] * dx, g[7] * dy, g[8]};
  return toKyr(normalised(d));
}

ITrackerPtr makeTracker(int levelCount, int trackModel, int motionMode, int platformIndex, int deviceIndex) {
  return std::make_shared<Tracker>(levelCount, trackModel, motionMode, platformIndex, deviceIndex);
}

}  // namespace GPU
