// What the OpenCL planar tracker's source files share: its limits, the homography arithmetic, the image packing,
// the level buffers and the tracker itself.
#pragma once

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
namespace tracker_internal {

inline constexpr int kMaxLevels = 4;
// A refinement that moves the region's corners by more than this share of its height from where the search
// started has lost it (a drift refinement starts from a known relation and may move less).
inline constexpr double kLargestRelativeChange = 0.33;
inline constexpr double kLargestDriftChange = 0.1;
// A matte whose pixel count divided by its window's longer side is below this is too thin to track.
inline constexpr int kLeastMatteThickness = 5;
// In drift mode the prior must keep this share of the matte inside the target.
inline constexpr double kLeastDriftOverlap = 0.8;
// Each level keeps at least this many features, and the kept ones span at least this share of the matte's extent.
inline constexpr double kLeastFeatures = 1600;
inline constexpr double kLeastFeatureSpread = 0.8;
// Above this pixel fraction an 8-bit reference takes its features by blocks instead of by gradient threshold.
inline constexpr double kBlockFeatureFraction = 0.9;
// Drift refinement starts from a known relation: it uses this share of the features.
inline constexpr double kDriftPixelFraction = 0.9;

using Matrix = std::array<double, 9>;

inline Matrix fromKyr(const Kyr_Matrix33& m) { return {m.xx, m.xy, m.xz, m.yx, m.yy, m.yz, m.zx, m.zy, m.zz}; }
inline Kyr_Matrix33 toKyr(const Matrix& m) { return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]}; }
inline Matrix normalised(Matrix m) {
  if (m[8] != 0)
    for (double& e : m) e /= m[8];
  return m;
}
inline Matrix multiply(const Matrix& a, const Matrix& b) {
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
inline bool tracksImage(const Kyr_Image& image) {
  return (image.format == KYR_FORMAT_GREY || image.format == KYR_FORMAT_RGB || image.format == KYR_FORMAT_RGBA) &&
         (image.type == KYR_UCHAR || image.type == KYR_USHORT || image.type == KYR_FLOAT);
}

/// What a level-0 buffer holds of an image of that digest: the digest with the channel taken from it (a colour
/// image's level is one of its channels) and, for a camera with a lens, the camera whose view was removed from it.
/// Unset for an unset digest.
inline Dlm::HashSHA1 heldDigest(const Dlm::HashSHA1& image, int channel, const Kyr_Camera& camera) {
  Dlm::HashSHA1 held = image;
  if (!held.hasData()) return held;
  held.addData(&channel, sizeof channel);
  if (camera.type != KYR_LINEAR_CAMERA) held.addData(&camera, sizeof camera);
  return held;
}

/// The device type of an image's pixels: float, 16-bit, else 8-bit.
inline CL_Type pixelTypeOf(const Kyr_Image& image) {
  return image.type == KYR_FLOAT ? CL_TYPE_FLOAT : image.type == KYR_USHORT ? CL_TYPE_USHORT : CL_TYPE_UCHAR;
}

/// An image the tracker takes, its rows packed without padding in its own pixel type.
inline PackedImage pack(const Kyr_Image& image) {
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
  Window window;        ///< the reference matte's window at this level
  Window searchWindow;  ///< that window grown by the search margins, inside the frame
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
inline bool undistortsLens(const Kyr_Camera& camera) {
  switch (camera.type) {
    case KYR_RADIAL_DISTORTION_1:
    case KYR_RADIAL_DISTORTION_2:
    case KYR_XY_DISTORTION_4:
    case KYR_EQUIRECTANGULAR_CAMERA: return true;
    default: return false;
  }
}

inline Kyr_Matrix33_f singleOf(const Matrix& m) { return Dlm::matrix33ToFloat(toKyr(m)); }
inline Matrix doubleOf(const Kyr_Matrix33_f& m) { return fromKyr(Dlm::matrix33FromFloat(m)); }

class Tracker final : public ITracker {
 public:
  Tracker(int levelCount, int trackModel, int motionMode, int platformIndex, int deviceIndex)
      : trackModel_(trackModel), motionMode_(motionMode), levelCount_(std::clamp(levelCount, 1, kMaxLevels)) {
    // The host names the device the user chose in its device list, so that choice is honoured here; -1 for both
    // leaves it to the stored device settings and then to the automatic selection.
    context_ = std::make_shared<Context>(0, platformIndex, deviceIndex);
    // The device's limits are read once, here, so that a device that cannot report them fails the tracker's start;
    // every kernel family sizes its work groups from its own copy.
    deviceInfo_ = readDeviceKernelInfo(*context_);
    backend_ = std::make_shared<CommonBackendCL>(context_);
    buffers_ = std::make_shared<BufferKernelsF>(deviceInfo_, context_, backend_->bufferUtils());
    pyramid_ = std::make_unique<PyramidKernels>(context_, backend_, buffers_);
    warp_ = std::make_unique<WarpKernels>(deviceInfo_, context_, backend_, buffers_);
    gradient_ = std::make_unique<GradientKernels>(deviceInfo_, context_, backend_->bufferUtils());
    correlation_ = std::make_unique<CorrelationKernels>(deviceInfo_, context_, backend_);
    optimisation_ = std::make_unique<OptimizationKernels>(deviceInfo_, context_, backend_->bufferUtils());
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
  /// and scaled over the ranges. Returns the level whose lighting is measured for the start (a - 1, or 0), or -1
  /// when a translation search had no features at level a to search with: the start stays and no lighting is
  /// measured for it.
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
  DeviceKernelInfo deviceInfo_;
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

/// Throws the tracker's OpenCL error for a failed status.
void check(int status, const char* detail);

}  // namespace tracker_internal
}  // namespace GPU
