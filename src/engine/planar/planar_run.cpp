#include "engine/planar/planar_run.h"

#include <cfloat>
#include <cmath>

#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_engine.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_pose.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_match.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/items/tracker_lists.h"

namespace {

constexpr int kKeyed = 15, kTracked = 7, kNotTracked = 1;

bool Is3D(const MrvI& scene, int tracker) {
  return (scene.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_3D) != 0;
}

double ShotAspect(const MrvI& scene, int tracker) {
  const double aspect = scene.GetOr(1.0, SHOT, scene.GetTkShot(tracker), SHOT_ASPECT);
  return aspect > 0 ? aspect : 1.0;
}

PlanarImage FrameImage(MrvI& scene, int tracker, int frame, TrackChannel channel) {
  const TrackImage image = ShotTrackImage(scene, scene.GetTkShot(tracker), frame);
  const FramePixels& pixels = image.Pixels();
  if (!pixels.image) return {};
  return ExtractPlanarImage(*pixels.image, channel);
}

std::array<double, 9> Multiply(const std::array<double, 9>& a, const std::array<double, 9>& b) {
  std::array<double, 9> m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[3 * i + j] += a[3 * i + k] * b[3 * k + j];
  return m;
}

std::optional<std::array<double, 9>> Invert(const std::array<double, 9>& m) {
  const double A = m[4] * m[8] - m[5] * m[7], B = m[5] * m[6] - m[3] * m[8], C = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * A + m[1] * B + m[2] * C;
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  return std::array<double, 9>{A / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
                               B / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                               C / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

/// The plane's motion from one quad to another, when both are projective images of it.
void PutHomography(MrvI& scene, int tracker, int frame, const PlanarQuad& from, const PlanarQuad& to) {
  const auto inverse = Invert(QuadHomography(from));
  if (!inverse) return;
  const std::array<double, 9> h = Multiply(QuadHomography(to), *inverse);
  scene.PutRaw(DT_DBL, h.data(), sizeof h, Address(TRACKER, tracker, TRACKER_HOMOGRAPHY, frame));
}

/// The quad as a projective image of the plane, for the homography: a 2-D quad's corner 3 is ignored.
PlanarQuad Projective(const PlanarQuad& quad, bool is3D) {
  if (is3D) return quad;
  std::array<MvPoint, 4> p;
  for (int i = 0; i < 4; ++i) p[i] = {quad.corner[i].x, quad.corner[i].y};
  return ProjectiveQuad(p).value_or(quad);
}

MvPoint Position(const MrvI& scene, int tracker, const PlanarQuad& quad) {
  return PlanarPointFromCorners(scene.GetPlanarRefPoint(tracker), quad, Is3D(scene, tracker));
}

bool Finite(const MvPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

/// The frame to start from: the previous one tracked in the tracking direction, or the reference key.
int StartFrame(const MrvI& scene, int tracker, int frame) { return GetTkGuessFrame(scene, tracker, frame); }

}  // namespace

PlanarSearchOptions PlanarOptionsOf(const MrvI& scene, int tracker, int frame) {
  PlanarSearchOptions options;
  options.motion = scene.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  options.uniformLighting = scene.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_LIGHTING) == 1;
  options.detail = scene.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_DETAIL);
  options.rotationRange = scene.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ROT_RANGE);
  options.scaleRange = scene.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE);
  options.aspectRange = scene.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ASPECT_RANGE);
  options.searchSize = scene.GetTkSearchSize(tracker, frame);
  options.aspect = ShotAspect(scene, tracker);
  options.inPlane = scene.GetPlanarRefPoint(tracker);
  return options;
}

std::optional<PlanarQuad> PlanarKeyQuad(const MrvI& scene, int tracker, int frame) {
  std::array<MvPoint, 4> keys;
  for (int k = 0; k < 4; ++k) {
    if (!IsCornerKeyed(scene, k, tracker, frame)) return std::nullopt;
    keys[k] = GetCornerKey(scene, k, tracker, frame);
  }
  const bool is3D = Is3D(scene, tracker) && scene.GetOr(0, TRACKER, tracker, TRACKER_TYPE) == TKTYPE_PLANAR;
  if (is3D) {
    const double aspect = ShotAspect(scene, tracker);
    if (const auto pose = PlanarPoseFromCorners(keys, aspect)) {
      if (const auto quad = ProjectiveQuad(PlanarCornersFromPose(*pose, aspect))) return quad;
    }
    if (const auto quad = ProjectiveQuad(keys)) return quad;
  }
  PlanarQuad quad;
  for (int k = 0; k < 4; ++k) quad.corner[k] = {keys[k].x, keys[k].y, 1};
  return quad;
}

PlanarQuad StoredPlanarQuad(const MrvI& scene, int tracker, int frame) {
  const PlanarCorners corners = GetPlanarCorners(scene, tracker, frame);
  PlanarQuad quad;
  for (int k = 0; k < 4; ++k) {
    quad.corner[k] = corners.corners[k];
    if (!corners.is3D) quad.corner[k].z = 1;
  }
  return quad;
}

void PutPlanarCorners(MrvI& scene, int tracker, int frame, const PlanarQuad& quad) {
  for (int k = 0; k < 4; ++k) scene.Put(quad.corner[k], TRACKER, tracker, TRACKER_PLANAR_CORNERS + k, frame);
}

std::array<double, 9> GetPlanarHomography(const MrvI& scene, int tracker, int frame) {
  std::array<double, 9> h{};
  h.back() = DBL_MAX;
  if (frame >= 0 && frame < scene.CountOrZero(TRACKER, tracker, TRACKER_HOMOGRAPHY))
    scene.GetRaw(DT_DBL, h.data(), sizeof h, Address(TRACKER, tracker, TRACKER_HOMOGRAPHY, frame));
  return h;
}

std::optional<Vector> GetTkPlanarAverageColor(const MrvI& scene, int tracker, int frame) {
  MrvI& writable = const_cast<MrvI&>(scene);  // fetching a frame fills the shot cache only
  if (!(scene.GetTkStatus(tracker, frame) & 4)) return std::nullopt;
  const PlanarImage image = FrameImage(writable, tracker, frame, TrackChannel::RGB);
  if (image.Empty()) return std::nullopt;
  const PlanarQuad quad = StoredPlanarQuad(scene, tracker, frame);
  int w = 0, h = 0;
  PlanarCanonicalSize(image.wid, image.hei, quad, Is3D(scene, tracker), w, h, ShotAspect(scene, tracker));
  w = std::clamp(w, 2, 512), h = std::clamp(h, 2, 512);
  const PlanarImage warped = WarpPlanarImage(image, quad, Is3D(scene, tracker), w, h, {0, 0, w - 1, h - 1});
  double sum[3] = {0, 0, 0}, weight = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double m = warped.At(0, x, y);
      weight += m;
      for (int c = 0; c < 3; ++c) sum[c] += m * warped.At(c + 1, x, y);
    }
  if (weight == 0) return std::nullopt;
  return Vector(sum[0] / weight, sum[1] / weight, sum[2] / weight);
}

int RunPlanarAtFrame(MrvI& scene, int tracker, int frame, int* keyCounter) {
  if (scene.GetOr(0, TRACKER, tracker, TRACKER_DONE)) return scene.GetTkStatus(tracker, frame);
  const bool is3D = Is3D(scene, tracker);
  auto notTracked = [&] {
    std::lock_guard lock(scene.trackerLock);
    scene.SetTkPos(tracker, frame, kNotTracked, {0, 0});
    return kNotTracked;
  };
  if (!scene.TkEnabled(tracker, frame)) return notTracked();

  if (const auto key = PlanarKeyQuad(scene, tracker, frame)) {
    std::lock_guard lock(scene.trackerLock);
    scene.SetTkPos(tracker, frame, kKeyed, Position(scene, tracker, *key), false, 0);
    PutPlanarCorners(scene, tracker, frame, *key);
    return kKeyed;
  }

  const int refFrame = PlanarRefKey(scene, tracker, frame);
  const int start = StartFrame(scene, tracker, frame);
  const auto refQuad = refFrame >= 0 ? PlanarKeyQuad(scene, tracker, refFrame) : std::nullopt;
  if (!refQuad || start < 0) return notTracked();
  const PlanarQuad startQuad = start == refFrame ? *refQuad : StoredPlanarQuad(scene, tracker, start);
  MvPoint predicted;
  if (!GetTkGuessUV(scene, tracker, frame, predicted)) predicted = Position(scene, tracker, startQuad);

  if (scene.GetTkType(tracker) == TKTYPE_TEVRA) {
    std::string why;
    const auto tracked = RunPlanarTevra(scene, {tracker, frame, refFrame, startQuad}, why);
    if (!tracked) return notTracked();
    if (tracked->reachedEdge) {
      std::lock_guard lock(scene.trackerLock);
      scene.SetTkEnabled(tracker, frame, false);
      return notTracked();
    }
    std::lock_guard lock(scene.trackerLock);
    PutPlanarCorners(scene, tracker, frame, tracked->corners);
    if (tracked->homography)
      scene.PutRaw(DT_DBL, tracked->homography->data(), sizeof *tracked->homography,
                   Address(TRACKER, tracker, TRACKER_HOMOGRAPHY, frame));
    scene.SetTkPos(tracker, frame, kTracked, Position(scene, tracker, tracked->corners), false, tracked->error);
    return kTracked;
  }

  const TrackChannel channel =
      static_cast<TrackChannel>(std::clamp(scene.GetOr(0, TRACKER, tracker, TRACKER_CHANNEL), 0, 5));
  const PlanarSearchOptions options = PlanarOptionsOf(scene, tracker, frame);
  const PlanarImage reference = FrameImage(scene, tracker, refFrame, channel);
  const PlanarImage current = FrameImage(scene, tracker, frame, channel);
  if (reference.Empty() || current.Empty()) return notTracked();

  std::optional<PlanarImage> mask;
  if (scene.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK) && start != refFrame) {
    const PlanarReference plain = MakePlanarReference(reference, *refQuad, is3D, nullptr, options.aspect);
    const PlanarImage seenAt = FrameImage(scene, tracker, start, channel);
    if (!seenAt.Empty()) {
      const PlanarImage seen = WarpPlanarImage(seenAt, startQuad, is3D, plain.full.wid, plain.full.hei, plain.fullRect);
      AutoMaskOptions maskOptions;
      maskOptions.difference = scene.GetOr(0.12, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK_DIFF);
      maskOptions.coverage = scene.GetOr(0.5, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK_COVER);
      maskOptions.spread = scene.GetOr(0.02, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK_SPREAD);
      mask = MakeAutoMask(plain.full, seen, maskOptions);
    }
  }
  const PlanarReference prepared =
      MakePlanarReference(reference, *refQuad, is3D, mask ? &*mask : nullptr, options.aspect);
  const auto found = SearchPlanar(prepared, current, BlurPlanarImage(current, 1.0), startQuad, predicted, options);
  if (!found) return notTracked();
  const MvPoint position = Position(scene, tracker, found->corners);
  if (!Finite(position) || !std::isfinite(found->error)) return notTracked();

  std::lock_guard lock(scene.trackerLock);
  const int interval = scene.GetOr(0, TRACKER, tracker, TRACKER_AUTOKEY);
  PutPlanarCorners(scene, tracker, frame, found->corners);
  PutHomography(scene, tracker, frame, Projective(startQuad, is3D), Projective(found->corners, is3D));
  if (interval != 0 && std::abs(frame - NearestPlanarKeyFrame(scene, tracker, frame)) >= interval) {
    scene.SetTkPos(tracker, frame, kKeyed, position, false, 0);
    for (int k = 0; k < 4; ++k)
      SetCornerKey(scene, k, tracker, frame,
                   PlanarPointFromCorners({double(k % 2), double(k / 2)}, found->corners, is3D));
    if (keyCounter) ++*keyCounter;
    return kKeyed;
  }
  scene.SetTkPos(tracker, frame, kTracked, position, false, found->error);
  return kTracked;
}
