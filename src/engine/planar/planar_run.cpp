#include "engine/planar/planar_run.h"

#include <cfloat>
#include <cmath>
#include <mutex>

#include "core/os/assertion.h"
#include "core/prefs/ids/planar_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/planar/planar_coarse.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_engine.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_mask_shapes.h"
#include "engine/planar/planar_masks.h"
#include "engine/planar/planar_pose.h"
#include "engine/planar/planar_run_internal.h"
#include "engine/planar/planar_warp.h"
#include "engine/tracking/track_editing.h"
#include "engine/tracking/track_guess.h"
#include "engine/tracking/track_match.h"
#include "engine/tracking/track_step.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/planar_motion.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_windows.h"
#include "scene/items/scene_work.h"
#include "scene/items/tracker_access.h"
#include "scene/items/tracker_lists.h"

using namespace planar_run_internal;

namespace {

constexpr int kKeyed = 15, kTracked = 7, kNotTracked = 1;

}  // namespace

std::optional<PlanarSetUp> planar_run_internal::SetUpPlanarStep(const MrvI& scene, int tracker, int frame,
                                                                const PlanarRunContext* given) {
  const TrackerAccess& trackers = Trackers(scene);
  PlanarSetUp setUp;
  setUp.refFrame = given && given->usefixref ? given->fixref : PlanarRefKey(scene, tracker, frame);
  setUp.start = GetTkGuessFrame(scene, tracker, frame);
  auto refQuad = setUp.refFrame >= 0 ? PlanarKeyQuad(scene, tracker, setUp.refFrame) : std::nullopt;
  // An engine-kind tracker tracks from the frame before when that is tracked: its stored corners are the reference.
  if (!refQuad && setUp.refFrame >= 0 && (trackers.GetTkType(tracker) == TKTYPE_TEVRA || (given && given->usefixref)) &&
      (trackers.GetTkStatus(tracker, setUp.refFrame) & TK_VALID))
    refQuad = StoredPlanarQuad(scene, tracker, setUp.refFrame);
  if (!refQuad || setUp.start < 0) return std::nullopt;
  // The reference frame must hold a tracked position of its own.
  if (!(trackers.GetTkStatus(tracker, setUp.refFrame) & TK_VALID)) return std::nullopt;
  setUp.refQuad = *refQuad;
  setUp.startQuad = setUp.start == setUp.refFrame ? *refQuad : StoredPlanarQuad(scene, tracker, setUp.start);
  if (given && given->usepred)
    setUp.predicted = given->predpos;
  else if (!GetTkGuessUV(scene, tracker, frame, setUp.predicted)) {
    // Without a prediction only a search key at the frame says where to look.
    if (!IsSearchKeyed(scene, 0, tracker, frame)) return std::nullopt;
    setUp.predicted = Position(scene, tracker, setUp.startQuad);
  }
  setUp.searchSize = trackers.GetTkSearchSize(tracker, frame);

  if (IsSearchKeyed(scene, 0, tracker, frame)) {
    MvPoint keyLow{DBL_MAX, DBL_MAX}, keyHigh{-DBL_MAX, -DBL_MAX};
    for (int k = 0; k < 4; ++k) {
      const MvPoint p = GetSearchKey(scene, k, tracker, frame);
      setUp.searchCorners[k] = p;
      keyLow = {std::min(keyLow.x, p.x), std::min(keyLow.y, p.y)};
      keyHigh = {std::max(keyHigh.x, p.x), std::max(keyHigh.y, p.y)};
    }
    const auto [centre, size] = Is3D(scene, tracker)
                                    ? PlanarKeyedCentres3D(scene, tracker, setUp.startQuad, keyLow, keyHigh)
                                    : PlanarKeyedCentres(scene, tracker, setUp.startQuad, keyLow, keyHigh);
    setUp.predicted = centre, setUp.searchSize = size;
  } else {
    // The area the step's search cuts from the frame: every candidate the grid can reach, widened by the search size.
    PlanarSearchOptions options = PlanarOptionsOf(scene, tracker, frame);
    options.searchSize = setUp.searchSize;
    options.motion = SearchBoxMotion(scene, tracker, options.motion);
    const auto [low, high] = PlanarSearchBox(setUp.startQuad, setUp.predicted, options);
    setUp.searchCorners = {low, MvPoint{high.x, low.y}, MvPoint{low.x, high.y}, high};
  }
  return setUp;
}

namespace {

/// The field-of-view term that a 3-D search holds (or starts its zoom from): the reference pose's, unless the motion
/// zooms; with a known field of view the camera's seed key at the frame; else the camera's solved one there.
double HeldTanHalfFov(const MrvI& scene, int tracker, int frame, const PlanarQuad& refQuad) {
  if (const auto camera = CameraTanHalfFov(scene, tracker, frame)) return *camera;
  if (Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_ZOOM) return 0;
  PlanarCorners corners;
  corners.is3D = true;
  for (int k = 0; k < 4; ++k) corners.corners[k] = refQuad.corner[k];
  const auto pose = PlanarPoseFromCorners(corners.ImagePositions(), ShotAspect(scene, tracker));
  return pose ? pose->tanHalfFov : 0;
}

}  // namespace

namespace {

/// Makes the frame a key when it lies the automatic key interval or further from the nearest key: the tracked
/// position with the keyed status, and the corners' image points as corner keys. Called under the tracker lock.
bool KeyIfDue(MrvI& scene, int tracker, int frame, const PlanarQuad& corners, MvPoint position, bool is3D,
              int* keyCounter) {
  const int interval = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_AUTOKEY);
  if (interval == 0 || std::abs(frame - NearestPlanarKeyFrame(scene, tracker, frame)) < interval) return false;
  Trackers(scene).SetTkPos(tracker, frame, kKeyed, position, false, 0);
  for (int k = 0; k < 4; ++k) SetCornerKey(scene, k, tracker, frame, PlanarCornerKeyPoint(corners.corner[k], is3D));
  if (keyCounter) ++*keyCounter;
  return true;
}

/// Where the plane's reference point lies at the frame by the coarse match of its box from the start frame
/// (planar_coarse.h), searched about the step's prediction over the reach of the tracker's motion profile. None when
/// that reach is no wider than the step's own search, or the match finds nothing.
std::optional<MvPoint> CoarsePlanarPrediction(MrvI& scene, int tracker, int frame, const PlanarSetUp& setUp,
                                              TrackChannel channel) {
  const ShotCache& cache = GetShotCache(scene, Trackers(scene).GetTkShot(tracker));
  const ShotImageSize size = cache.GetImageSize();
  if (size.width <= 0 || size.height <= 0) return std::nullopt;
  const MvPoint reach = PlanarMotionReach(scene, tracker);
  if (reach.x <= setUp.searchSize.x / 2 && reach.y <= setUp.searchSize.y / 2) return std::nullopt;
  const MvPoint half{size.width / 2.0, size.height / 2.0};
  const auto toPixel = [&](const MvPoint& p) { return MvPoint{(p.x + 1) * half.x - 0.5, (p.y + 1) * half.y - 0.5}; };
  double left = DBL_MAX, top = DBL_MAX, right = -DBL_MAX, bottom = -DBL_MAX;
  PlanarCorners corners;
  corners.is3D = Is3D(scene, tracker);
  for (int k = 0; k < 4; ++k) corners.corners[k] = setUp.startQuad.corner[k];
  for (const MvPoint& corner : corners.ImagePositions()) {
    const MvPoint p = toPixel(corner);
    if (!Finite(p)) return std::nullopt;
    left = std::min(left, p.x), top = std::min(top, p.y), right = std::max(right, p.x), bottom = std::max(bottom, p.y);
  }
  // Pixels whose centres lie inside the quad's box; a box as large as the frame leaves nothing to move it by.
  const auto clamped = [](double value, int limit) { return int(std::clamp(value, -1.0, double(limit) + 1)); };
  CoarseShiftOptions options;
  options.box = {clamped(std::ceil(left), size.width), clamped(std::ceil(top), size.height),
                 clamped(std::floor(right) + 1, size.width), clamped(std::floor(bottom) + 1, size.height)};
  const MvPoint start = Position(scene, tracker, setUp.startQuad);
  options.guess = {(setUp.predicted.x - start.x) * half.x, (setUp.predicted.y - start.y) * half.y};
  options.reach = {int(std::lrint(reach.x * half.x)), int(std::lrint(reach.y * half.y))};
  options.channel = channel;
  const TrackImage from = ShotTrackImage(scene, Trackers(scene).GetTkShot(tracker), setUp.start);
  const TrackImage to = ShotTrackImage(scene, Trackers(scene).GetTkShot(tracker), frame);
  const auto shift = FindCoarseShift(from.Pixels(), to.Pixels(), {size.width, size.height}, options);
  if (!shift) return std::nullopt;
  return MvPoint{start.x + shift->x / half.x, start.y + shift->y / half.y};
}

}  // namespace

namespace {

/// The engine's coarsest level and its smoothing read pixels beyond where the plane may lie: its search window leaves
/// it that room, (1 << 3) + 2 pixels and three times the smoothing, on every side. A plane that reached the window's
/// edge would otherwise be matched bent.
void WidenForEngine(PlanarRunContext& context) {
  if (context.imwid <= 0 || context.imhei <= 0) return;
  const double smoothing = Db(*context.mrvi).GetOr(0.0, TRACKER, context.trk, TRACKER_SMOOTHING_LEVEL);
  const double room = (1 << 3) + 2 + std::ceil(3 * std::max(0.0, smoothing));
  const double dx = 2 * room / context.imwid, dy = 2 * room / context.imhei;
  context.srchbox = {context.srchbox[0] - dx, context.srchbox[1] - dy, context.srchbox[2] + dx,
                     context.srchbox[3] + dy};
}

}  // namespace

bool SetUpPlanarEngineSearch(PlanarRunContext& context, int frame) {
  MrvI& scene = *context.mrvi;
  const int tracker = context.trk;
  const auto setUp = SetUpPlanarStep(scene, tracker, frame, &context);
  if (!setUp) return false;
  const Scene& db = Db(scene);
  context.startfrm = setUp->start, context.startcorners = setUp->startQuad;
  // The engine's 3-D model turns and sizes the plane whatever the motion bits ask.
  const bool threeD = context.is3d != 0;
  context.predrot =
      (context.motion & PLANAR_ROTATE) || threeD ? db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ROT_RANGE) : 0.0;
  context.predscale =
      (context.motion & PLANAR_SCALE) || threeD ? 1 + db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE) : 1.0;
  context.predasp = context.motion & PLANAR_ASPECT ? db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ASPECT_RANGE) : 0.0;
  const MvPoint start = Position(scene, tracker, setUp->startQuad);
  const std::array<MvPoint, 4> offsets = OffsetsFrom(setUp->startQuad, threeD, start);
  std::copy(offsets.begin(), offsets.end(), context.cornoff.begin());
  context.srchsize = setUp->searchSize;
  if (IsSearchKeyed(scene, 0, tracker, frame)) {
    const std::array<MvPoint, 4>& keys = setUp->searchCorners;
    context.regionon = 1;
    context.region = {keys[0], keys[1], keys[3], keys[2], keys[0]};
    MvPoint low{DBL_MAX, DBL_MAX}, high{-DBL_MAX, -DBL_MAX};
    for (const MvPoint& p : keys)
      low = {std::min(low.x, p.x), std::min(low.y, p.y)}, high = {std::max(high.x, p.x), std::max(high.y, p.y)};
    context.srchctr = setUp->predicted;
    context.srchbox = {low.x, low.y, high.x, high.y};
    WidenForEngine(context);
    return true;
  }
  context.regionon = 0;
  context.srchctr = setUp->predicted;
  // Filmed footage can carry a small plane further than the search reaches: the window then stands where the plane's
  // box matches best.
  if (!context.usepred)
    if (const auto moved = CoarsePlanarPrediction(scene, tracker, frame, *setUp, TrackChannel(context.channel)))
      context.srchctr = *moved;
  // The 2-D set-up, also for the engine's 3-D model: the start corners about their reference point at the window's
  // centre, spread over the rotation, scale and aspect ranges; the window is the region the camera view shows.
  PlanarSearchOptions options = PlanarOptionsOf(scene, tracker, frame);
  options.motion = SearchBoxMotion(scene, tracker, options.motion);
  options.searchSize = context.srchsize;
  options.rotationRange = context.predrot, options.scaleRange = context.predscale - 1;
  options.aspectRange = context.predasp;
  const auto [low, high] = PlanarSearchBoxAbout(context.cornoff, context.srchctr, options);
  context.srchbox = {low.x, low.y, high.x, high.y};
  WidenForEngine(context);
  return true;
}

namespace {

/// The search options of the own search at a frame: the tracker's, with the step's search size and a keyed search
/// region at the frame as the region its candidates must lie in.
PlanarSearchOptions StepSearchOptions(const MrvI& scene, int tracker, int frame, const PlanarSetUp& setUp) {
  PlanarSearchOptions options = PlanarOptionsOf(scene, tracker, frame);
  options.searchSize = setUp.searchSize;
  if (IsSearchKeyed(scene, 0, tracker, frame)) {
    const std::array<MvPoint, 4>& keys = setUp.searchCorners;
    options.allowedRegion = std::array<MvPoint, 4>{keys[0], keys[1], keys[3], keys[2]};
  }
  return options;
}

/// Sets up a 2-D tracker's search at a frame: the options, and the reference frame loaded and warped to the plane
/// with the in-plane shapes and the automatic mask taking weight out of it. False when no search is possible.
bool SetUpPlanarSearch2D(PlanarRunContext& context, int frame, const PlanarSetUp& setUp, PlanarSearchOptions& options) {
  options = StepSearchOptions(*context.mrvi, context.trk, frame, setUp);
  if (!context.LoadReference(frame)) return false;
  context.startfrm = setUp.start, context.startcorners = setUp.startQuad;
  return context.WarpReference();
}

/// The same for a 3-D tracker, whose options also carry the field of view and the plane's aspect that the search
/// holds; `pose` is the reference pose under that field of view.
bool SetUpPlanarSearch3D(PlanarRunContext& context, int frame, const PlanarSetUp& setUp, PlanarSearchOptions& options,
                         PlanarPose& pose) {
  MrvI& scene = *context.mrvi;
  const int tracker = context.trk;
  options = StepSearchOptions(scene, tracker, frame, setUp);
  options.tanHalfFov = HeldTanHalfFov(scene, tracker, frame, setUp.refQuad);
  if (!context.LoadReference(frame)) return false;
  const std::array<MvPoint, 4>& positions = context.refcorners2d;
  pose = context.refpose;
  // A known aspect is the pattern's at the frame; otherwise the search holds the reference pose's, whatever the
  // corners it starts from imply. The reference corners fix the aspect only together with a field of view: under
  // another held one (the camera's, or any where those corners show no perspective and stand in 90 degrees) the
  // reference pose is the one that fits those corners under it.
  if (!(options.motion & PLANAR_KNOWN_ASPECT) && options.tanHalfFov > 0 &&
      std::abs(options.tanHalfFov / pose.tanHalfFov - 1) > 1e-9) {
    PlanarPose underHeld = pose;
    std::array<MvPoint, 4> refitted = positions;
    if (RefitPlanarPose(refitted, underHeld, 2 * std::atan(options.tanHalfFov), 0, options.aspect)) pose = underHeld;
  }
  options.planeAspect =
      (options.motion & PLANAR_KNOWN_ASPECT) ? Trackers(scene).GetTkAspect(tracker, frame) : pose.aspect;
  context.startfrm = setUp.start, context.startcorners = setUp.startQuad;
  return context.WarpReference();
}

/// The search of a set-up step: each frame is read over a window, the reference around its corners, the current
/// frame over what the search may touch, both with room for the smoothing kernels.
std::optional<PlanarSearchResult> SearchPlanarStep(PlanarRunContext& context, int frame, const PlanarSetUp& setUp,
                                                   const PlanarSearchOptions& options) {
  MrvI& scene = *context.mrvi;
  const int tracker = context.trk;
  const PlanarQuad& startQuad = setUp.startQuad;
  const MvPoint predicted = setUp.predicted;
  // A keyed region bounds the search; else the candidates the search can reach at the prediction do.
  std::optional<std::array<MvPoint, 2>> keyedBox;
  if (options.allowedRegion) {
    keyedBox = {MvPoint{DBL_MAX, DBL_MAX}, MvPoint{-DBL_MAX, -DBL_MAX}};
    for (const MvPoint& p : *options.allowedRegion)
      *keyedBox = {MvPoint{std::min((*keyedBox)[0].x, p.x), std::min((*keyedBox)[0].y, p.y)},
                   MvPoint{std::max((*keyedBox)[1].x, p.x), std::max((*keyedBox)[1].y, p.y)}};
  }
  const auto searchFrom = [&](const MvPoint& from) -> std::optional<PlanarSearchResult> {
    const std::array<MvPoint, 2> box = options.allowedRegion ? *keyedBox : PlanarSearchBox(startQuad, from, options);
    context.srchbox = {box[0].x, box[0].y, box[1].x, box[1].y};
    if (!context.LoadSearch(frame)) return std::nullopt;
    const PlanarImage current = context.Current();
    const PlanarReference& prepared = *context.warped;
    return SearchPlanar(prepared, current, ReducedSearchImage(prepared, current), startQuad, from, options);
  };
  std::optional<PlanarSearchResult> found;
  // The grid about the prediction spans a few pixels, while filmed footage can carry a small plane tens of pixels a
  // frame and turn its motion about: so, without a search key, the plane's box is first found again translated only
  // within the reach of the motion profile (planar_coarse.h), and the search starts there.
  const std::optional<MvPoint> moved =
      options.allowedRegion ? std::nullopt
                            : CoarsePlanarPrediction(scene, tracker, frame, setUp, ChannelOf(scene, tracker));
  if (moved) {
    found = searchFrom(*moved);
    // Where the two starts lie apart, the plane may match better at the prediction: the coarse match sees only the
    // box, not the masks of the plane and the frame.
    const MvPoint apart = *moved - predicted;
    if (std::abs(apart.x) > options.searchSize.x / 2 || std::abs(apart.y) > options.searchSize.y / 2) {
      const auto there = searchFrom(predicted);
      if (there && (!found || there->error < found->error)) found = there;
    }
  } else {
    found = searchFrom(predicted);
  }
  return found;
}

/// Takes a search's result into the context: `rescorners` and `respos`, and its error. False without a result or
/// when its position or error is not finite.
bool TakePlanarResult(PlanarRunContext& context, const std::optional<PlanarSearchResult>& found, double& error) {
  if (!found) return false;
  const MvPoint position = Position(*context.mrvi, context.trk, found->corners);
  if (!Finite(position) || !std::isfinite(found->error)) return false;
  context.rescorners = found->corners, context.respos = position;
  error = found->error;
  return true;
}

/// A 2-D tracker's own search at a frame: on success `rescorners` and `respos` hold the result, `srchctr` and
/// `cornoff` the quad that the last refinement pass started from, and `error` the match error on the scale of white.
bool RunPlanar2D(PlanarRunContext& context, int frame, const PlanarSetUp& setUp, double& error) {
  PlanarSearchOptions options;
  if (!SetUpPlanarSearch2D(context, frame, setUp, options)) return false;
  const std::optional<PlanarSearchResult> found = SearchPlanarStep(context, frame, setUp, options);
  if (!TakePlanarResult(context, found, error)) return false;
  context.srchctr = Position(*context.mrvi, context.trk, found->passStart);
  const std::array<MvPoint, 4> offsets = OffsetsFrom(found->passStart, false, context.srchctr);
  std::copy(offsets.begin(), offsets.end(), context.cornoff.begin());
  return true;
}

/// A 3-D tracker's own search at a frame, over the plane's pose: on success `rescorners` holds the homogeneous
/// corners of the result pose, `respos` its reference point, and `error` the match error on the scale of white.
bool RunPlanar3D(PlanarRunContext& context, int frame, const PlanarSetUp& setUp, double& error) {
  PlanarSearchOptions options;
  PlanarPose reference;
  if (!SetUpPlanarSearch3D(context, frame, setUp, options, reference)) return false;
  return TakePlanarResult(context, SearchPlanarStep(context, frame, setUp, options), error);
}

/// A 3-D plane is tracked from its key's rectangle under the field of view that the camera holds now; a key frame
/// stored under another one (before a solve, say) takes that rectangle too, so that it shows what its frames hold.
/// Under the tracker lock.
void KeepKeyFrameInLine(MrvI& scene, int tracker, const PlanarSetUp& setUp) {
  if (!Is3D(scene, tracker) || Trackers(scene).GetTkType(tracker) != TKTYPE_PLANAR) return;
  if (!PlanarKeyQuad(scene, tracker, setUp.refFrame)) return;
  const PlanarQuad stored = StoredPlanarQuad(scene, tracker, setUp.refFrame);
  bool same = true;
  for (int k = 0; k < 4; ++k) same = same && Length(stored.corner[k] - setUp.refQuad.corner[k]) < 1e-12;
  if (same) return;
  Trackers(scene).SetTkPos(tracker, setUp.refFrame, kKeyed, Position(scene, tracker, setUp.refQuad), false, 0);
  PutPlanarCorners(scene, tracker, setUp.refFrame, setUp.refQuad);
}

int TrackPlanarFrame(MrvI& scene, int tracker, int frame, int* keyCounter) {
  TrackerAccess& trackers = Trackers(scene);
  const bool is3D = Is3D(scene, tracker);
  // Every frame that is tracked, by search or by the engine, adds its analytics record once, whatever comes of it.
  bool attempted = false, recorded = false;
  const auto record = [&] {
    if (recorded) return;
    recorded = true;
    RecordPlanarStep(scene, tracker);
  };
  auto notTracked = [&] {
    if (attempted) record();
    std::lock_guard lock(Trackers(scene).trackerLock);
    Trackers(scene).SetTkPos(tracker, frame, kNotTracked, {0, 0});
    return kNotTracked;
  };
  if (!trackers.TkEnabled(tracker, frame)) return notTracked();

  if (const auto key = PlanarKeyQuad(scene, tracker, frame)) {
    std::lock_guard lock(trackers.trackerLock);
    trackers.SetTkPos(tracker, frame, kKeyed, Position(scene, tracker, *key), false, 0);
    PutPlanarCorners(scene, tracker, frame, *key);
    return kKeyed;
  }

  attempted = true;
  PlanarRunContext context;
  context.Init(scene, tracker);
  const auto setUp = SetUpPlanarStep(scene, tracker, frame, &context);
  if (!setUp) return notTracked();
  if (trackers.GetTkType(tracker) == TKTYPE_TEVRA) {
    double error = 0;
    bool edge = false;
    PlanarHomographyRecord step;
    const bool tracked = RunPlanarTevra(context, frame, error, &edge, step);
    // The engine's step from the frame before is kept whatever comes of the frame.
    if (step.valid) {
      std::lock_guard lock(trackers.trackerLock);
      Db(scene).PutRaw(DT_DBL, step.homography.data(), sizeof step.homography,
                       Address(TRACKER, tracker, TRACKER_HOMOGRAPHY, step.frame));
    }
    // Every few frames the path is checked against a direct track from further back and bent onto it.
    DriftResult drift;
    if (tracked) drift = DriftToNextKey(scene, tracker, frame, context.reffrm, context.rescorners, error);
    context.Release();
    if (!drift.valid || drift.mainFrame != frame) drift = DriftResult();
    record();
    if (edge) {
      {
        std::lock_guard lock(trackers.trackerLock);
        trackers.SetTkEnabled(tracker, frame, false);
      }
      return notTracked();
    }
    if (!tracked) return notTracked();
    const PlanarQuad& corners = drift.valid ? drift.main.corners : context.rescorners;
    const MvPoint position = drift.valid ? drift.main.position : Position(scene, tracker, corners);
    if (!Finite(position) || !std::isfinite(error)) return notTracked();
    int status = kTracked;
    {
      std::lock_guard lock(trackers.trackerLock);
      PutPlanarCorners(scene, tracker, frame, corners);
      if (KeyIfDue(scene, tracker, frame, corners, position, is3D, keyCounter))
        status = kKeyed;
      else
        trackers.SetTkPos(tracker, frame, kTracked, position, false, error);
    }
    // The corrected frames become tracked with this frame's figure; the frame itself stays tracked even where it was
    // made a key.
    if (drift.valid) {
      ApplyDriftResult(scene, tracker, drift, error);
      status = kTracked;
    }
    return status;
  }

  double error = 0;
  const bool tracked = RunPlanarSearch(context, frame, *setUp, error);
  record();
  if (!tracked) return notTracked();
  const PlanarQuad corners = context.rescorners;
  const MvPoint position = context.respos;
  context.Release();

  std::lock_guard lock(trackers.trackerLock);
  PutPlanarCorners(scene, tracker, frame, corners);
  KeepKeyFrameInLine(scene, tracker, *setUp);
  if (KeyIfDue(scene, tracker, frame, corners, position, is3D, keyCounter)) return kKeyed;
  trackers.SetTkPos(tracker, frame, kTracked, position, false, error);
  return kTracked;
}

}  // namespace

bool planar_run_internal::RunPlanarSearch(PlanarRunContext& context, int frame, const PlanarSetUp& setUp,
                                          double& error) {
  return Is3D(*context.mrvi, context.trk) ? RunPlanar3D(context, frame, setUp, error)
                                          : RunPlanar2D(context, frame, setUp, error);
}

int RunPlanarAtFrame(MrvI& scene, int tracker, int frame, int* keyCounter) {
  if (Db(scene).GetOr(0, TRACKER, tracker, TRACKER_DONE)) return Trackers(scene).GetTkStatus(tracker, frame);
  const int status = TrackPlanarFrame(scene, tracker, frame, keyCounter);
  // A zero-weighted tracker's 3-D position follows its new track; the solve runs outside the tracker lock.
  if (Trackers(scene).IsTkZWT(tracker)) RecalcTrackerZWT(scene, tracker);
  return status;
}
