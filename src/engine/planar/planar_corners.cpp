/*
 * Works with the four corners of a planar tracker: finds where they and points of the plane lie in
 * the image, derives the plane's aspect and grid line counts, and sets up, clears or reorders the
 * stored corners. Corners 0 and 1 form one edge, 2 and 3 the opposite one, with z as the divisor
 * for 3D motion. GetPlanarCorners reads them for a frame, and the aspect and grid calculations
 * work from its ImagePositions.
 */
#include "engine/planar/planar_corners.h"

#include <algorithm>
#include <cmath>

#include "core/os/assertion.h"
#include "core/prefs/ids/planar_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/shot_cache.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_warp.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

// For 3D motion x and y are divided by z: (0.6, 0.3, 2) gives (0.3, 0.15). A z of 0 leaves them as
// they are, which avoids a division by zero.
std::array<MvPoint, 4> PlanarCorners::ImagePositions() const {
  std::array<MvPoint, 4> positions;
  for (int i = 0; i < 4; ++i)
    positions[i] = MvPoint{corners[i].x, corners[i].y} / (is3D && corners[i].z != 0 ? corners[i].z : 1);
  return positions;
}

// Interpolates before dividing, which is what makes the result follow perspective: halfway between
// (0, 0, 1) and (2, 0, 2) lies (1, 0, 1.5), so x is 0.667 and not 0.5, the middle of the two image
// positions.
MvPoint PlanarCorners::PlanePoint(const MvPoint& st) const {
  const Vector point = Lerp(Lerp(corners[0], corners[1], st.x), Lerp(corners[2], corners[3], st.x), st.y);
  if (is3D && point.z == 0) return {};
  return MvPoint{point.x, point.y} / (is3D ? point.z : 1);
}

MvPoint PlanarCorners::PerspectivePoint(const MvPoint& st) const {
  // The planar engine and the transferred corners keep w = 1, whose bilinear centre is the corners' mean and not the
  // diagonals' crossing: the plane is mapped through the projective quad of its image positions instead.
  if (!is3D) return PlanePoint(st);
  const auto quad = ProjectiveQuad(ImagePositions());
  return quad ? PlanarCorners{quad->corner, true}.PlanePoint(st) : PlanePoint(st);
}

PlanarCorners GetPlanarCorners(const MrvI& scene, int tracker, int frame) {
  PlanarCorners result;
  for (int i = 0; i < 4; ++i)
    result.corners[i] = Db(scene).Get<Vector>(TRACKER, tracker, TRACKER_PLANAR_CORNERS + i, frame);
  result.is3D = Db(scene).Get<int>(TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_3D;
  return result;
}

namespace {

enum class AspectAt { Frame, Reference };

// Tries its sources in order: the aspect at frame 0 for a tracker that is not planar, the keyed
// aspect for a known one at the reference frame, the pose, the keyed aspect again when the pose
// gives no answer, and last the mean edge lengths.
double PlaneAspect(const MrvI& scene, int tracker, int frame, AspectAt at) {
  const TrackerAccess& trackers = Trackers(scene);
  if (!trackers.IsTkPlanar(tracker)) return trackers.GetTkAspect(tracker, 0);
  const int motion = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  const bool is3D = motion & PLANAR_3D, knownAspect = motion & PLANAR_KNOWN_ASPECT;
  // A plane of a known aspect keys it as the pattern's aspect.
  if (at == AspectAt::Reference && is3D && knownAspect) return trackers.GetTkAspect(tracker, frame);
  const std::array<MvPoint, 4> p = GetPlanarCorners(scene, tracker, frame).ImagePositions();
  const int shot = trackers.GetTkShot(tracker);
  double imageAspect = shot >= 0 ? Shots(scene).GetShotAspect(shot) : 1;
  // Written as a negation so that NaN is caught along with zero and negative values.
  if (!(imageAspect > 0) || !std::isfinite(imageAspect)) imageAspect = 1;
  if (is3D && trackers.GetTkType(tracker) == TKTYPE_PLANAR) {
    // A plane seen in perspective has the aspect of its pose, not of its foreshortened edges.
    const std::optional<PlanarPose> pose = PlanarPoseFromCorners(p, imageAspect);
    if (pose && (at == AspectAt::Reference || std::isfinite(pose->aspect))) return pose->aspect;
    if (knownAspect) return trackers.GetTkAspect(tracker, frame);
  }
  // Widths are scaled by the image aspect to share the unit of heights: at 1.5, a box 0.8 wide and
  // 0.6 high measures 1.2 by 0.6, an aspect of 2.
  auto length = [&](const MvPoint& a, const MvPoint& b) { return std::hypot((b.x - a.x) * imageAspect, b.y - a.y); };
  const double across = (length(p[0], p[1]) + length(p[2], p[3])) / 2;
  const double down = (length(p[0], p[2]) + length(p[1], p[3])) / 2;
  return across != 0 && down != 0 ? across / down : 1;
}

}  // namespace

double GetPlanarAspect(const MrvI& scene, int tracker, int frame) {
  return PlaneAspect(scene, tracker, frame, AspectAt::Frame);
}

double GetPlanarRefAspect(const MrvI& scene, int tracker) {
  const int reference = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_REFFRAME);
  return PlaneAspect(scene, tracker, reference, AspectAt::Reference);
}

void MakeTrackerPlanar(MrvI& scene, int tracker, const MvPoint& centre, int frame, float halfSize) {
  const TrackerAccess& trackers = Trackers(scene);
  const auto allowed = [&] {
    if (!trackers.IsTkDone(tracker)) return true;
    Windows(scene).WarnLocked();
    return false;
  };
  Scene& db = Db(scene);
  if (allowed()) db.Put(14, TRACKER, tracker, TRACKER_PLANAR_MOTION);  // 2D TRSA
  if (allowed()) db.Put(4, TRACKER, tracker, TRACKER_CHANNEL);         // Luma
  if (allowed()) db.Put(frame, TRACKER, tracker, TRACKER_PLANAR_REFFRAME);
  const int shot = trackers.GetTkShot(tracker);
  // Corners are placed only when none are keyed yet, so an existing pattern keeps its shape.
  if (db.CountOrZero(TRACKER, tracker, TRACKER_PLANAR_CORNER_KEYS) == 0) {
    const float imageAspect = float(shot >= 0 ? Shots(scene).GetShotAspect(shot) : 1);
    // The half-height grows by the image aspect to make the pattern square in the image: at 1.5, a
    // half-size of 0.1 gives offsets of 0.1 across and 0.15 down, and 0.1 × 1.5 = 0.15.
    const float s = halfSize, b = s * imageAspect;
    const MvPoint offsets[4] = {{-s, -b}, {s, -b}, {-s, b}, {s, b}};
    for (int k = 0; k < 4; ++k)
      if (allowed()) SetCornerKey(scene, k, tracker, frame, centre + offsets[k]);
  }
  const bool handHeld = db.GetOr(0, SHOT, shot, SHOT_HANDHELD) == 1;
  const bool zooms = db.GetOr(0, OBJECT, trackers.GetTkObject(tracker), OBJ_LENSMODE) == 2;
  if (allowed())
    db.Put(PrefDouble(handHeld ? Pref::plnrotmaxhh : Pref::plnrotmaxsm), TRACKER, tracker, TRACKER_PLANAR_ROT_RANGE);
  if (allowed())
    db.Put(PrefDouble(zooms ? Pref::plnsclmaxzm : Pref::plnsclmaxfx), TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE);
  if (allowed()) db.Put(PrefDouble(Pref::plnhaspmax), TRACKER, tracker, TRACKER_PLANAR_ASPECT_RANGE);
}

bool ClearPlanarCorners(MrvI& scene, int tracker) {
  if (Trackers(scene).IsTkDone(tracker)) {
    Windows(scene).WarnLocked();
    return false;
  }
  for (int k = 0; k < 4; ++k) Db(scene).Clear(TRACKER, tracker, TRACKER_PLANAR_CORNERS + k);
  return true;
}

void CalcPlanarGridCounts(MrvI& scene, int tracker, int frame) {
  if (!Trackers(scene).IsTkPlanar(tracker)) return;
  const ShotImageSize size = GetShotCache(scene, Trackers(scene).GetTkShot(tracker)).GetImageSize();
  const std::array<MvPoint, 4> image = GetPlanarCorners(scene, tracker, frame).ImagePositions();
  MvPoint pixels[4];
  for (int k = 0; k < 4; ++k) {
    pixels[k] = {std::rint(size.width * (1 + image[k].x) / 2 - 0.5),
                 std::rint(size.height * (1 + image[k].y) / 2 - 0.5)};
  }
  const double d01 = Distance(pixels[0], pixels[1]), d23 = Distance(pixels[2], pixels[3]);
  const double d02 = Distance(pixels[0], pixels[2]), d13 = Distance(pixels[1], pixels[3]);
  const double spacing = PrefDouble(Pref::plnminlinespace);
  const int most = PrefInt(Pref::plnmaxlines);
  // Counts the whole spacings in the mean of two opposite edges, less one for the lines between
  // them. With a spacing of 20 and a limit of 10, edges of 100 and 140 give 6 - 1 = 5 lines, and
  // two edges of 400 are cut to 10.
  const auto lines = [&](double near, double far) {
    const int n = int((near + (far != 0 ? far : near)) / 2 / spacing);
    return n <= 0 ? 0 : n > most ? most : n - 1;
  };
  Db(scene).Put(lines(d01, d23), TRACKER, tracker, TRACKER_PLANAR_GRID_U);
  Db(scene).Put(lines(d02, d13), TRACKER, tracker, TRACKER_PLANAR_GRID_V);
}

// With A, B, C, D as corners 0 to 3, mode 0 leaves C, A, D, B and mode 1 leaves B, D, A, C,
// quarter turns in opposite directions; mode 2 leaves B, A, D, C, a mirror image. The swaps build
// on one another, so their order counts.
void SpinPlanar(MrvI& scene, int tracker, int mode) {
  // Swaps of neighbouring corners, by position within each group of four.
  static constexpr int kSwaps[3][3] = {{1, 2, 0}, {0, 2, 1}, {0, 2, -1}};
  if (mode < 0 || mode > 2) AssertFailed("0");
  // All three groups take the same swaps; otherwise corner keys, search keys and tracked corners
  // would no longer match by number.
  for (const int group : {TRACKER_PLANAR_CORNER_KEYS, TRACKER_PLANAR_SEARCH_KEYS, TRACKER_PLANAR_CORNERS}) {
    for (const int first : kSwaps[mode]) {
      if (first >= 0) Db(scene).Swap(TRACKER, tracker, group + first);
    }
  }
}
