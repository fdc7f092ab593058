/*
 * Warps the part of a frame under a planar tracker's stored corners onto an upright w x h image
 * and derives patterns, auto masks and an average colour from it. The corners give a pixel box,
 * the box a padded window of the frame, and the window is warped through the quad.
 * BuildPlanarPattern applies the frame mask before that warp and the auto mask after it, because a
 * mask must have the size of the image it multiplies. AveragePlanarColor weighs the pattern's
 * colours by plane 0 and reaches the scene layer through a hook set during static initialisation.
 */
#include "engine/planar/planar_run.h"

#include <cmath>

#include "core/os/assertion.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_masks.h"
#include "engine/planar/planar_run_internal.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_match.h"
#include "scene/items/scene_work.h"

using namespace planar_run_internal;

namespace {

AutoMaskOptions AutoMaskOptionsOf(const MrvI& scene, int tracker) {
  AutoMaskOptions options;
  options.difference = Db(scene).GetOr(0.12, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK_DIFF);
  options.coverage = Db(scene).GetOr(0.5, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK_COVER);
  options.spread = Db(scene).GetOr(0.02, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK_SPREAD);
  return options;
}

/// The frame columns and lines of the corners' image positions, bounds inclusive.
MaskBox CornerPixelBox(const PlanarQuad& quad, bool is3D, int frameWidth, int frameHeight) {
  constexpr double kFar = MaskBox::kFar;
  // Starts inverted, so the first corner sets all four bounds. Nothing here clips to the frame: a
  // plane partly outside it gives negative columns or rows, or ones past the last.
  MaskBox box;
  PlanarCorners corners;
  corners.is3D = is3D;
  for (int k = 0; k < 4; ++k) corners.corners[k] = quad.corner[k];
  for (const MvPoint& p : corners.ImagePositions()) {
    // Inverts the pixel centre x = (2 * col + 1) / frameWidth - 1: at width 100, x = 0.21 gives
    // 1.21 * 50 - 0.5 = 60. The clamp must come before the cast, since a corner near the horizon
    // can exceed the range of int, and its limit of 2^30 leaves callers room to add margins.
    const int col = int(std::clamp(std::nearbyint((1 + p.x) * 0.5 * frameWidth - 0.5), -kFar, kFar));
    const int row = int(std::clamp(std::nearbyint((1 + p.y) * 0.5 * frameHeight - 0.5), -kFar, kFar));
    box.x0 = std::min(box.x0, col), box.x1 = std::max(box.x1, col);
    box.y0 = std::min(box.y0, row), box.y1 = std::max(box.y1, row);
  }
  return box;
}

}  // namespace

std::pair<std::vector<double>, std::vector<double>> AutoMaskPrefilter(int naturalWidth, int naturalHeight, int w,
                                                                      int h) {
  // A shrink of 1.2 in one direction turns on both kernels: 1000 x 500 into 500 x 500 gives
  // shrinks of 2 and 1, hence kernel arguments of 1.3 and 0.65. Two empty kernels tell the caller
  // to skip the blur.
  const double shrinkX = double(naturalWidth) / w, shrinkY = double(naturalHeight) / h;
  std::vector<double> kh, kv;
  if (shrinkX >= 1.2 || shrinkY >= 1.2)
    kh = MakeGaussianKernel(0.65 * shrinkX), kv = MakeGaussianKernel(0.65 * shrinkY);
  // A kernel of half-width 0 in either direction leaves the frame unfiltered.
  if (kh.size() == 1 || kv.size() == 1) kh.clear(), kv.clear();
  return {kh, kv};
}

std::optional<PlanarImage> WarpFrameForAutoMask(const PlanarRunContext& context, int frame, int w, int h, bool colour) {
  MrvI& scene = *context.mrvi;
  if (w <= 0 || h <= 0 || context.shot < 0) return std::nullopt;
  const bool is3D = context.is3d != 0;
  const PlanarQuad quad = StoredPlanarQuad(scene, context.trk, frame);
  const TrackImage image = ShotTrackImage(scene, context.shot, frame);
  const FramePixels& pixels = image.Pixels();
  if (!pixels.image) return std::nullopt;
  const int frameWidth = pixels.image->Width(), frameHeight = pixels.image->Height();
  // A plane that is larger in the frame than in the image is blurred first, so that the warp does not alias.
  int naturalWidth = 0, naturalHeight = 0;
  PlanarCanonicalSize(frameWidth, frameHeight, quad, is3D, naturalWidth, naturalHeight, context.aspect);
  const auto [kh, kv] = AutoMaskPrefilter(naturalWidth, naturalHeight, w, h);
  // The kernels are one-sided, so their size less one is the reach in pixels. The window grows by
  // it so that pixels near the corners are blurred from frame data and not from a cut edge.
  const int reachX = kh.empty() ? 0 : int(kh.size()) - 1, reachY = kv.empty() ? 0 : int(kv.size()) - 1;
  // The corners' pixel box with room for the kernels and the sampler.
  const MaskBox box = CornerPixelBox(quad, is3D, frameWidth, frameHeight);
  const TrackChannel channel = colour ? TrackChannel::RGB : TrackChannel(context.channel);
  PlanarImage window = ExtractPlanarImage(*pixels.image, channel, box.x0 - (reachX + 4), box.y0 - (reachY + 4),
                                          box.x1 + reachX + 3, box.y1 + reachY + 3);
  if (window.Empty()) return std::nullopt;
  if (!kh.empty()) {
    window = FilterPlanarImage(window, kh, kv);
    if (window.Empty()) return std::nullopt;
  }
  PlanarImage warped = WarpPlanarImage(window, quad, is3D, w, h, {0, 0, w - 1, h - 1});
  if (warped.Empty()) return std::nullopt;
  return warped;
}

std::optional<PlanarImage> MakeAutoMask(const PlanarRunContext& context, int frame, int w, int h) {
  const MrvI& scene = *context.mrvi;
  const int reference = Db(scene).GetOr(0, TRACKER, context.trk, TRACKER_PLANAR_REFFRAME);
  if (reference < 0) return std::nullopt;
  // The reference frame is compared with the guess frame for `frame`, not with `frame` itself.
  // When the two coincide the images would be the same, so no mask is made.
  const int seen = GetTkGuessFrame(scene, context.trk, frame);
  if (seen < 0 || seen == reference) return std::nullopt;
  const bool colour = context.automask == 2;
  // Both frames are warped through their own corners to the same w x h, so one pixel position
  // means the same spot of the plane in each.
  const auto a = WarpFrameForAutoMask(context, reference, w, h, colour);
  if (!a) return std::nullopt;
  const auto b = WarpFrameForAutoMask(context, seen, w, h, colour);
  if (!b || a->wid != b->wid || a->hei != b->hei || a->nchan != b->nchan) return std::nullopt;
  return MakeAutoMask(*a, *b, AutoMaskOptionsOf(scene, context.trk));
}

std::optional<std::array<MvPoint, 4>> GetSearchCorners(const MrvI& scene, int tracker, int frame) {
  // The key of corner 0 decides for all four corners; without it the corners come from the set-up
  // of a tracking step.
  if (IsSearchKeyed(scene, 0, tracker, frame)) {
    std::array<MvPoint, 4> keys;
    for (int k = 0; k < 4; ++k) keys[k] = GetSearchKey(scene, k, tracker, frame);
    return keys;
  }
  const auto setUp = SetUpPlanarStep(scene, tracker, frame);
  if (!setUp) return std::nullopt;
  return setUp->searchCorners;
}

std::optional<PlanarImage> BuildPlanarPattern(MrvI& scene, int tracker, int frame, int w, int h, bool colour) {
  const TrackChannel channel = colour ? TrackChannel::RGB : ChannelOf(scene, tracker);
  const TrackImage frameImage = ShotTrackImage(scene, Trackers(scene).GetTkShot(tracker), frame);
  const FramePixels& pixels = frameImage.Pixels();
  if (!pixels.image) return std::nullopt;
  const int frameWidth = pixels.image->Width(), frameHeight = pixels.image->Height();
  const bool is3D = Is3D(scene, tracker);
  const PlanarQuad quad = StoredPlanarQuad(scene, tracker, frame);
  // A 0 in either size replaces both, so a width given with a height of 0 is not kept.
  if (w == 0 || h == 0) {
    PlanarCanonicalSize(frameWidth, frameHeight, quad, is3D, w, h, ShotAspect(scene, tracker));
    // A single row or column leaves the warp no step between samples, and corners near the horizon give a size
    // no buffer holds.
    w = std::clamp(w, 2, 4096), h = std::clamp(h, 2, 4096);
  }
  if (w < 0 || h < 0) return std::nullopt;
  // Only the corners' window, 4 pixels wider on every side, is read and masked.
  const MaskBox box = CornerPixelBox(quad, is3D, frameWidth, frameHeight);
  PlanarImage image = ExtractPlanarImage(*pixels.image, channel, box.x0 - 4, box.y0 - 4, box.x1 + 4, box.y1 + 4);
  if (image.Empty()) return std::nullopt;
  // Size and offset are read back from the extracted image, not from the box, because MultiplyMask
  // needs both images to be of one size.
  const FrameWindow area{image.xoff, image.yoff, image.xoff + image.wid, image.yoff + image.hei,
                         frameWidth, frameHeight};
  if (const auto mask = PlanarFrameMask(scene, tracker, frame, pixels.image.get(), area)) MultiplyMask(image, *mask);
  PlanarImage pattern = WarpPlanarImage(image, quad, is3D, w, h, {0, 0, w - 1, h - 1});
  if (pattern.Empty()) return std::nullopt;
  if (Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK)) {
    PlanarRunContext context;
    context.Init(scene, tracker);
    // No auto mask is a normal outcome, for instance at the reference frame, and leaves the
    // pattern as it is.
    if (const auto mask = MakeAutoMask(context, frame, w, h)) MultiplyMask(pattern, *mask);
    context.Release();
  }
  return pattern;
}

std::optional<Vector> AveragePlanarColor(MrvI& scene, int tracker, int frame) {
  std::optional<PlanarImage> pattern = BuildPlanarPattern(scene, tracker, frame, 0, 0, true);
  if (!pattern) return std::nullopt;
  // A warp gives weight and grey or weight and RGB.
  if (pattern->nchan != 2 && pattern->nchan != 4) AssertFailed("0");
  // The in-plane shapes are applied here and not in BuildPlanarPattern, at whatever size the
  // pattern came out.
  if (const auto shapes = InPlaneMaskImage(scene, tracker, pattern->wid, pattern->hei)) MultiplyMask(*pattern, *shapes);
  double sum[3] = {0, 0, 0}, weight = 0;
  for (int y = 0; y < pattern->hei; ++y)
    for (int x = 0; x < pattern->wid; ++x) {
      const float m = pattern->At(0, x, y);
      weight += m;
      for (int c = 1; c < pattern->nchan; ++c) sum[c - 1] += m * pattern->At(c, x, y);
    }
  // A fully masked pattern yields a default Vector, not nullopt, which is kept for a pattern that
  // could not be built.
  if (weight == 0) return Vector();
  // Divides by the weights and by the image's value scale together: values 100 and 40 with weights
  // 1 and 0.5 sum to 120, and at a scale of 255 that gives 120 / (1.5 * 255), about 0.31.
  const double scale = weight * pattern->scale;
  if (pattern->nchan == 2) return Vector(sum[0], sum[0], sum[0]) / scale;
  return Vector(sum[0], sum[1], sum[2]) / scale;
}

MvPoint PlanarCornerKeyPoint(const Vector& corner, bool is3D) {
  if (is3D && corner.z != 0) return {corner.x / corner.z, corner.y / corner.z};
  return {corner.x, corner.y};
}

namespace {

// The scene's average colour of a planar tracker.
std::optional<Vector> GetTkPlanarAverageColor(const MrvI& scene, int tracker, int frame) {
  if (!(Trackers(scene).GetTkStatus(tracker, frame) & 4)) return std::nullopt;
  return AveragePlanarColor(const_cast<MrvI&>(scene), tracker, frame);  // fetching a frame fills the shot cache only
}

// The comma expression stores the function in the hook; the bool exists only so that this runs
// during static initialisation.
const bool kInstalled = (InstalledSceneWork().planarAverageColor = GetTkPlanarAverageColor, true);

}  // namespace
