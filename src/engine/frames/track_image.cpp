#include "engine/frames/track_image.h"

#include <algorithm>

#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"

namespace {

/// Values of SHOT_SUPVFILT.
constexpr int kFilterLanczos2 = 1, kFilterLanczos3 = 2, kFilterMitchell = 3;

}  // namespace

ResampleKernel GetShotInterpolation(const MrvI& scene, int shot) {
  switch (Db(scene).Get<int>(SHOT, shot, SHOT_SUPVFILT)) {
    case kFilterLanczos2: return ResampleKernel::Lanczos2;
    case kFilterLanczos3: return ResampleKernel::Lanczos3;
    case kFilterMitchell: return ResampleKernel::Mitchell;
    // 0 is bilinear. A kind above 3 is no kind this program writes, but it can come from a damaged or foreign scene
    // file: it tracks as bilinear rather than asserting, which would end the session over a stored value.
    default: return ResampleKernel::Linear;
  }
}

ResamplingMethod GetShotResampling(const MrvI& scene, int shot) {
  const int factor = Db(scene).Get<int>(SHOT, shot, SHOT_HIREZ);
  if (factor != 4 && factor != 8) return {};
  return {factor, GetShotInterpolation(scene, shot)};
}

void GetHiRezRegion(const ShotCache& cache, int frame, const ImgRect& rect, ResamplingMethod method,
                    ShotRegion16& out) {
  const ShotImageSize size = cache.GetImageSize();
  ReadMagnifiedRegion({cache.GetImage(frame), cache.FieldParity(frame)}, {size.width, size.height}, rect, method, out);
}

void GetShotTrackImage(MrvI& scene, int shot, int frame, const ImgRect& rect, ShotRegion16& out) {
  GetHiRezRegion(GetShotCache(scene, shot), frame, rect, GetShotResampling(scene, shot), out);
}
