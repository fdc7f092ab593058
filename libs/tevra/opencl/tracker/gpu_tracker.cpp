#include "tevra/opencl/tracker/gpu_tracker.h"

#include "tevra/base/translation.h"
#include "tevra/opencl/tracker/gpu_tracker_internal.h"

namespace GPU {
namespace tracker_internal {

void check(int status, const char* detail) {
  if (status != CL_SUCCESS)
    throw CLException("GPU::Tracker", __LINE__, status, Translation::translated("CLException", "OpenCL error"), detail);
}

bool Tracker::track(const Kyr_Image& reference, ZT::GarbageMatte& referenceGarbageMatte, const Kyr_Image& target,
                    const ZT::GarbageMatte& targetGarbageMatte, const Kyr_Camera& camera, int channel,
                    const Dlm::HashSHA1& referenceHash, const Dlm::HashSHA1& targetHash) {
  const Kyr_Image* referenceMatte = referenceGarbageMatte.image.get();
  const Kyr_Image* targetMatte = targetGarbageMatte.image.get();
  status_ = kTrackLost;
  illumination_ = {1, 0};
  motionExtent_ = {0, 0};
  const int width = static_cast<int>(reference.width), height = static_cast<int>(reference.height);
  if (target.width != reference.width || target.height != reference.height ||
      (referenceMatte && (referenceMatte->width != reference.width || referenceMatte->height != reference.height)) ||
      (targetMatte && (targetMatte->width != target.width || targetMatte->height != target.height)))
    throw Exception("bool GPU::Tracker::track", __LINE__, Translation::translated("Tracker", "Calculation error"),
                    "Images and mattes differ in size", kTrackingError);
  // Only grey, RGB and RGBA of 8 or 16 bits or float are sent to the device; another image is refused rather than
  // tracked as whatever its level last held.
  if (!tracksImage(reference) || !tracksImage(target))
    throw Exception("bool GPU::Tracker::track", __LINE__, Translation::translated("Tracker", "Calculation error"),
                    "Unsupported image format", kTrackingError);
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
  Window searchWindow = expandWindow(window, {0, 0, width_, height_}, marginX_, marginY_);
  for (int l = 0; l < levelCount_; ++l) {
    levels_[l].window = window, levels_[l].searchWindow = searchWindow;
    // Halved rounding up, but kept inside the next level, whose size was halved rounding down.
    if (l + 1 < kMaxLevels) {
      const LevelSize& next = levels_[l + 1].size;
      window = coarserLevelWindow(window, next), searchWindow = coarserLevelWindow(searchWindow, next);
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
  // The lighting change of the start: from the prior at level 0, from the search one level below it; a search
  // that had nothing to search with leaves the lighting unchanged.
  std::array<double, 2> light{1, 0};
  if (!fixedIllumination_ && (fromPrior || searched) && lightLevel >= 0) light = startIllumination(lightLevel, start);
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

}  // namespace tracker_internal

using namespace tracker_internal;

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
