// The OpenCL planar tracker: the homography (under a motion model) and the linear illumination change that carry
// the matted region of a reference image onto a target image. Features are the strongest gradients of the
// reference; a correlation search at the coarsest usable level finds the start, and Gauss-Newton steps from the
// coarsest level to the finest refine it. Coordinates are "internal": the camera's pixels with both focal lengths
// replaced by its zh, so that a motion acts on (x - cx, y - cy, zh).
#pragma once

#include <array>
#include <memory>
#include <string>

#include "kyrrel/camera/camera.h"
#include "kyrrel/image/image.h"
#include "tevra/base/hash.h"
#include "tevra/base/kyr_image_ptr.h"

namespace ZT {

/// A view's garbage matte: its mask, a read-only handle (empty when the view has none), and, once counted, the number
/// of its matted pixels and their bounding window. A negative count, or a window whose width or height read as signed
/// is negative, is not counted yet; whoever changes the mask in place sets them back with `forgetCount`.
struct GarbageMatte {
  static constexpr uint32_t kNotCounted = 0xFFFFFFFFu;
  GarbageMatte() = default;
  GarbageMatte(Dlm::KyrImageCPtr mask) : image(std::move(mask)) {}  // NOLINT: a bare mask is a matte not yet counted
  bool counted() const {
    return count >= 0 && static_cast<int32_t>(window.width) >= 0 && static_cast<int32_t>(window.height) >= 0;
  }
  void forgetCount() { count = -1, window = {0, 0, kNotCounted, kNotCounted}; }

  Dlm::KyrImageCPtr image;
  int32_t count = -1;
  Kyr_ImageWindow window{0, 0, kNotCounted, kNotCounted};
};

}  // namespace ZT

namespace GPU {

/// 0 affine, 1 projective, 2 translation, 3 translation-rotation-scale, 4 translation-scale.
enum TrackModel : int32_t {
  kTrackAffine = 0,
  kTrackProjective = 1,
  kTrackTranslation = 2,
  kTrackTranslationRotationScale = 3,
  kTrackTranslationScale = 4,
};
/// The number of motion parameters of a model; 0 for an unknown one.
int motionParameterCount(int model);

/// Results of `track`.
enum TrackStatus : int32_t {
  kTrackOk = 0,
  kTrackLost = 1,
  kMatteTooThin = 5,
  kDriftOutside = 6,
};

class ITracker {
 public:
  enum MotionMode : int32_t { kRefineOnly = 0, kSearchThenRefine = 1 };

  virtual ~ITracker() = default;
  virtual void setTrackModel(int model) = 0;
  virtual void setSearchMargins(int x, int y) = 0;
  virtual void setMotionMode(int mode) = 0;
  virtual void setMaxRotation(double radians) = 0;
  virtual void setMaxScale(double percent) = 0;
  virtual void setFixedIllumination(int fixed) = 0;
  virtual void setNoMotionPrior(int none) = 0;
  virtual void setNoImageTerm(int none) = 0;
  virtual void setPixelFraction(double fraction) = 0;
  virtual void setMinLevelSize(int size) = 0;
  virtual void clearPriorHomography() = 0;
  virtual void setDriftMode(int drift) = 0;
  virtual void setPriorHomography(const Kyr_Matrix33& internal) = 0;
  virtual void setPriorHomographyFromImage(const Kyr_Matrix33& image, const Kyr_Camera& camera) = 0;
  /// Masks are KYR_BOOL or 8-bit images of the images' size (the target's may be unset). False with a status when
  /// the region cannot be tracked; throws GPU::Exception on device failures. A set hash is the digest of what its
  /// image holds: an image whose digest the device already holds (the last target, say, as the next reference)
  /// is not sent again. Unset hashes send both images. Seen through a linear camera, a reference matte that is not
  /// counted yet receives its count and window; a counted one is not counted again.
  virtual bool track(const Kyr_Image& reference, ZT::GarbageMatte& referenceMatte, const Kyr_Image& target,
                     const ZT::GarbageMatte& targetMatte, const Kyr_Camera& camera, int channel,
                     const Dlm::HashSHA1& referenceHash, const Dlm::HashSHA1& targetHash) = 0;
  bool track(const Kyr_Image& reference, const Kyr_Image* referenceMatte, const Kyr_Image& target,
             const Kyr_Image* targetMatte, const Kyr_Camera& camera, int channel, const Dlm::HashSHA1& referenceHash,
             const Dlm::HashSHA1& targetHash) {
    // The masks stay their owner's: held while the track runs and never freed here.
    ZT::GarbageMatte matte(Dlm::KyrImageCPtr(referenceMatte, Dlm::KyrImage::dontDelete));
    const ZT::GarbageMatte targetGarbageMatte(Dlm::KyrImageCPtr(targetMatte, Dlm::KyrImage::dontDelete));
    return track(reference, matte, target, targetGarbageMatte, camera, channel, referenceHash, targetHash);
  }
  bool track(const Kyr_Image& reference, const Kyr_Image* referenceMatte, const Kyr_Image& target,
             const Kyr_Image* targetMatte, const Kyr_Camera& camera, int channel) {
    return track(reference, referenceMatte, target, targetMatte, camera, channel, Dlm::HashSHA1(), Dlm::HashSHA1());
  }
  virtual Kyr_Matrix33 getMotion() const = 0;
  virtual Kyr_Matrix33 getImageHomography(const Kyr_Camera& camera) const = 0;
  /// Gain a and offset b that carry the target's values onto the reference's (reference = a target + b, on the
  /// 0-1 scale); (1, 0) with fixed illumination.
  virtual std::array<double, 2> getIllumination() const = 0;
  virtual std::array<double, 2> getMotionExtent() const = 0;
  virtual int getStatus() const = 0;
  /// "No device" before a context exists.
  virtual std::string getDeviceName() const = 0;
};
using ITrackerPtr = std::shared_ptr<ITracker>;

/// Makes the OpenCL tracker on a device (indices of -1: the settings or automatic selection); throws when there is
/// none. Each track chooses its pyramid levels (1 to 4) from the thickness of the reference matte.
ITrackerPtr makeTracker(int levelCount = 1, int trackModel = kTrackAffine, int motionMode = ITracker::kSearchThenRefine,
                        int platformIndex = -1, int deviceIndex = -1);

/// The thickness of a matte: its pixel count over the longer side of its window, in whole pixels; 0 for an empty
/// window.
int matteThickness(int count, int longerSide);
/// The pyramid levels a matte of that thickness is tracked on: 4 from 200, 3 from 100, 2 from 50, 1 from 5; 0 (too
/// thin to track) below.
int pyramidLevelsForThickness(int thickness);

/// The name of a debug dump: "name", "_drift" in drift mode, "_level-frame" (the frame counter divided by 5 in
/// drift mode).
std::string gpuTrackDumpName(const char* name, const int* counter, int level, bool drift);

/// Internal <-> image pixels of a camera: D M D^-1 with D = diag(zh / fx, zh / fy, 1), normalised.
Kyr_Matrix33 internalToImage(const Kyr_Matrix33& internal, const Kyr_Camera& camera);
Kyr_Matrix33 imageToInternal(const Kyr_Matrix33& image, const Kyr_Camera& camera);

}  // namespace GPU

namespace MVT {

struct SVTrackerParameters {
  double pixelFraction = 1.0;
  double maxRotation = 0;  ///< radians
  double maxScale = 0;     ///< percent
  int32_t verticalSearchMargin = 64;
  int32_t horizontalSearchMargin = 64;
  int32_t trackModel = GPU::kTrackAffine;
  const Kyr_Matrix33* priorHomography = nullptr;  ///< image pixels
  int32_t channel = 8;
  int32_t minLevelSize = 0;
  bool usePrior = false;
};

struct SVTrackerOutput {
  Kyr_Matrix33 homography{};  ///< reference to target, image pixels
  double gain = 1, offset = 0;
  int32_t status = GPU::kTrackLost;
  int32_t trackModel = 0;
  double motionExtentX = 0, motionExtentY = 0;
};

/// One side of a request: the image as a read-only handle (a host's image wrapped with `Dlm::KyrImage::dontDelete`,
/// or the converted copy that `prepareTrackingImage` put in its place, which the handle frees), its matte and camera.
struct ImageTrackingData {
  Dlm::KyrImageCPtr image;
  ZT::GarbageMatte matte;
  Kyr_Camera camera{};
  /// The digest of what `image` holds; unset when nothing says.
  Dlm::HashSHA1 hash;
};

/// Makes the view's image one the GPU tracker takes: pixels of 8 or 16 bits or float, grey, RGB or RGBA. Another
/// pixel type becomes 8-bit and another format grey (grey with alpha keeps its grey), in a copy of the same size
/// that the view then holds; a set hash then takes in the former pixel type and format (4 bytes each, those that
/// changed), so that it names the copy. True when the image was replaced.
bool prepareTrackingImage(ImageTrackingData& view);

/// The name of a dumped tracking input: "input-<name> - (<width>x<height>). stride = <row stride in bytes>".
std::string trackingInputDumpName(const std::string& name, const Kyr_Image& image);

/// The scratch images a single-view tracker is given: a fixed set of 17 handles, released from the last to the first.
using ScratchImageSet = std::array<Dlm::KyrImagePtr, 17>;

/// A tracker of one view pair: finds the motion of a region from a reference image to a target image.
class ISVTracker {
 public:
  virtual ~ISVTracker() = default;
  /// True when it returns normally; the tracking result is `output.status`.
  virtual bool track(const ImageTrackingData& reference, const ImageTrackingData& target,
                     const SVTrackerParameters& parameters, SVTrackerOutput& output) = 0;
  /// The optional behaviours the tracker has, as bits; none is defined yet.
  virtual int32_t flags() const = 0;
};

/// Drives a GPU tracker for one request of the engine.
class SingleViewTrackerGPU final : public ISVTracker {
 public:
  explicit SingleViewTrackerGPU(GPU::ITrackerPtr tracker) : tracker_(std::move(tracker)) {}
  /// An OpenCL failure sets status 1 and is thrown on; any other failure is thrown as a ZT_OperationFailed that
  /// asks for the error log.
  bool track(const ImageTrackingData& reference, const ImageTrackingData& target, const SVTrackerParameters& parameters,
             SVTrackerOutput& output) override;
  int32_t flags() const override { return 0; }

 private:
  GPU::ITrackerPtr tracker_;
};

}  // namespace MVT
