#include "tevra/track/image_track.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/base/image_dumper.h"
#include "tevra/base/logger.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/track/homog_optimise.h"
#include "tevra/track/track_levels.h"

namespace {
constexpr const char* kUnit = "halden/track/image_track";
std::atomic<int> liveTracks{0};

Dlm::Logger* cpuLog() {
  static Dlm::Logger* logger = Dlm::Logger::getLogger("CPUTracker");
  return logger;
}

/// The linear camera's calibration: pixel = K * normalised point.
Kyr_Matrix33 calibration(const Kyr_Camera& camera) {
  return {camera.fx, 0, camera.x0, 0, camera.fy, camera.y0, 0, 0, 1};
}

/// A level's values (float) or validity (8-bit, 0 or 255) as a grey image for the debug dumps.
Kyr_Image* levelImage(const TrackImageLevel& level, bool validity) {
  const uint32_t type = validity ? KYR_UCHAR : KYR_FLOAT;
  Kyr_Image* image =
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, type, level.height, level.width,
                         kyr_image_min_stride(KYR_FORMAT_GREY, type, level.width, 4), 1, nullptr, 0, nullptr, 0);
  if (!image) return nullptr;
  for (int y = 0; y < level.height; ++y) {
    unsigned char* row = kyr_image_row(image, y);
    for (int x = 0; x < level.width; ++x) {
      if (validity)
        row[x] = level.validAt(x, y) ? 255 : 0;
      else
        reinterpret_cast<float*>(row)[x] = level.at(x, y);
    }
  }
  return image;
}

/// Writes every level of the region's reference and target into the dump folder, when one is set.
void dumpLevels(const TrackLevels& levels, int frame) {
  const Dlm::ImageDumper& dumper = Dlm::cpuTrackDumper();
  if (!dumper.enabled()) return;
  for (size_t k = 0; k < levels.reference.size(); ++k) {
    const std::string suffix = "_" + std::to_string(k) + "-" + std::to_string(frame);
    const std::pair<const char*, Kyr_Image*> images[] = {{"ref_image_level", levelImage(levels.reference[k], false)},
                                                         {"ref_mask_level", levelImage(levels.reference[k], true)},
                                                         {"tgt_image_level", levelImage(levels.target[k], false)},
                                                         {"tgt_mask_level", levelImage(levels.target[k], true)}};
    for (const auto& [name, image] : images) {
      dumper.dump(name + suffix, image);
      if (image) kyr_image_free_va(image, nullptr);
    }
  }
}

Kyr_Matrix33 normalised(Kyr_Matrix33 H) {
  double* h = &H.xx;
  if (H.zz != 0)
    for (int i = 0; i < 9; ++i) h[i] /= H.zz;
  return H;
}
}  // namespace

struct ImageTrack {
  const Kyr_Image* reference;
  const Kyr_Image* target;
  Kyr_Camera referenceCamera, targetCamera;
  int levelCount;
  std::vector<ImageTrackRegion*> regions;
};

struct ImageTrackRegion {
  TrackRegionParams params;
  int status = TRACK_REGION_OK;
  Kyr_Matrix33 homography{};  // reference pixels to target pixels
  TrackLevels levels;
  double bestScore = -1;
  double gain = 1, offset = 0;
  double rmsResidual = 0;
};

ImageTrack* pTrackNew(const Kyr_Image* referenceImage, const Kyr_Camera* referenceCamera, const Kyr_Image* targetImage,
                      const Kyr_Camera* targetCamera, int levelCount, Kyr_Image*) {
  if (!referenceImage || !targetImage || !referenceCamera || !targetCamera || levelCount < 1 || levelCount > 8 ||
      !(referenceCamera->zh == targetCamera->zh)) {
    KYR_ERR_NEW("pTrackNew", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return nullptr;
  }
  auto* track =
      new (std::nothrow) ImageTrack{referenceImage, targetImage, *referenceCamera, *targetCamera, levelCount, {}};
  if (!track) {
    KYR_ERR_NEW("pTrackNew", KYR_ERR_ALLOC, kUnit, "", static_cast<int>(sizeof(ImageTrack)));
    return nullptr;
  }
  ++liveTracks;
  return track;
}

void vTrackFree(ImageTrack* track) {
  if (!track) return;
  for (ImageTrackRegion* region : track->regions) delete region;
  delete track;
  --liveTracks;
}

int iTrackLiveCount() { return liveTracks.load(); }

Kyr_Bool bTrackComputePixelParameters(const Kyr_Image* image, const Kyr_Image* mask, double pixelFraction,
                                      double* gradientThreshold, int* densityCode,
                                      const HaldenCallbackStruct* callbacks) {
  if (!image || !mask || !gradientThreshold || !densityCode || mask->type != KYR_BOOL) {
    KYR_ERR_NEW("bTrackComputePixelParameters", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  Kyr_ImageWindow window{0, 0, 0, 0};
  kyr_image_get_active_subwindow_b(mask, 2, &window);
  if (window.width == 0 || window.height == 0) {
    *gradientThreshold = 0;
    *densityCode = 2;
    return 1;
  }
  std::vector<float> magnitudes;
  if (!bRegionGradientMagnitudes(image, mask, window, callbacks, magnitudes)) {
    KYR_ERR("bTrackComputePixelParameters", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  // Keep the strongest share of the pixels: the threshold is the magnitude at that rank. Large regions also thin
  // the kept pixels by the density code.
  const double fraction = std::clamp(pixelFraction > 0 ? pixelFraction : 0.9, 0.01, 1.0);
  *gradientThreshold = 0;
  if (!magnitudes.empty() && fraction < 1) {
    const size_t rank = static_cast<size_t>((1 - fraction) * (magnitudes.size() - 1));
    std::nth_element(magnitudes.begin(), magnitudes.begin() + rank, magnitudes.end());
    *gradientThreshold = magnitudes[rank];
  }
  *densityCode = magnitudes.size() > 200000 ? 2 : 1;
  return 1;
}

ImageTrackRegion* pTrackRegion(ImageTrack* track, const Kyr_Image* referenceMask, const Kyr_Image* targetMask,
                               const TrackRegionParams& params, const Kyr_Matrix33& startMotion,
                               const HaldenCallbackStruct* callbacks) {
  if (!track || !referenceMask || referenceMask->type != KYR_BOOL || params.scaleRange < 0 ||
      !(params.rotationRange >= 0 && params.rotationRange <= M_PI) || params.smoothingSigma < 0 ||
      params.motionModel < 0 || params.motionModel > 5 || (targetMask && targetMask->type != KYR_BOOL)) {
    KYR_ERR_NEW("pTrackRegion", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return nullptr;
  }
  auto* region = new (std::nothrow) ImageTrackRegion;
  if (!region) {
    KYR_ERR_NEW("pTrackRegion", KYR_ERR_ALLOC, kUnit, "", static_cast<int>(sizeof(ImageTrackRegion)));
    return nullptr;
  }
  region->params = params;
  // The start motion acts on normalised points; the region works in pixels of the two images.
  const Kyr_Matrix33 Kr = calibration(track->referenceCamera), Kt = calibration(track->targetCamera);
  region->homography = normalised(kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(Kt, startMotion), kyr_mat33_invert_s(Kr)));
  if (!bBuildTrackLevels(track->reference, referenceMask, track->target, targetMask, params, track->levelCount,
                         callbacks, region->levels)) {
    delete region;
    KYR_ERR("pTrackRegion", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  region->levels.referenceCalibration = Kr;
  region->levels.targetCalibration = Kt;
  track->regions.push_back(region);
  dumpLevels(region->levels, 0);
  return region;
}

Kyr_Bool bTrackRegionOptimise(ImageTrack* track, int iterations, const HaldenCallbackStruct* callbacks) {
  if (!track) {
    KYR_ERR_NEW("bTrackRegionOptimise", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  ProgressCounter progress;
  progress.total = static_cast<double>(track->regions.size()) * (1 + track->levelCount);
  auto report = [&](double amount) {
    vProgressAdd(&progress, callbacks ? callbacks->reportProgress : nullptr,
                 callbacks ? callbacks->progressUserData : nullptr, amount);
  };
  for (ImageTrackRegion* region : track->regions) {
    if (bHaldenAborted(callbacks)) return 1;
    if (region->status != TRACK_REGION_OK) continue;
    int searchLevel = track->levelCount - 1;
    if (region->params.searchRange >= 0) {
      double score = -1;
      if (!bSearchRegion(region->levels, region->params, callbacks, region->homography, score, searchLevel)) {
        region->status = TRACK_REGION_FAILED;
        continue;
      }
      if (bHaldenAborted(callbacks)) return 1;
      region->bestScore = score;
      if (!(score > 0)) {
        region->status = TRACK_REGION_NO_MATCH;
        continue;
      }
    } else if (!bRegionVisible(region->levels, region->homography, region->params.acceptance)) {
      region->status = TRACK_REGION_HIDDEN;
      continue;
    }
    report(1);
    HomogOptimiseResult fit;
    if (!bTrackHomogOptimise(region->levels, region->params, searchLevel, iterations, callbacks, region->homography,
                             fit, [&] { report(1); })) {
      region->status = TRACK_REGION_FAILED;
      continue;
    }
    region->gain = fit.gain, region->offset = fit.offset, region->rmsResidual = fit.rmsResidual;
    if (cpuLog()->isEnabled(Dlm::Debug)) {
      const Kyr_Matrix33& H = region->homography;
      char line[256];
      std::snprintf(line, sizeof line, "track CPU post-opt: %g %g %g / %g %g %g / %g %g %g, rms %g", H.xx, H.xy, H.xz,
                    H.yx, H.yy, H.yz, H.zx, H.zy, H.zz, fit.rmsResidual);
      cpuLog()->logMessage(Dlm::Debug, line);
    }
  }
  return 1;
}

int iTrackRegionStatus(const ImageTrackRegion* region) { return region ? region->status : TRACK_REGION_FAILED; }

void vTrackRegionGetHomography(const ImageTrackRegion* region, Kyr_Matrix33* homography) {
  *homography = region->homography;
}

void vTrackRegionGetMotion(const ImageTrackRegion* region, Kyr_Matrix33* motion) {
  // The cameras are those of the tracker: the region's images share them.
  *motion = region->levels.motionFromHomography(region->homography);
}
