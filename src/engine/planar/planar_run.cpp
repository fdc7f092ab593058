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

namespace {

constexpr int kKeyed = 15, kTracked = 7, kNotTracked = 1;

bool Is3D(const MrvI& scene, int tracker) {
  return (Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_3D) != 0;
}

double ShotAspect(const MrvI& scene, int tracker) {
  const double aspect = Db(scene).GetOr(1.0, SHOT, Trackers(scene).GetTkShot(tracker), SHOT_ASPECT);
  return aspect > 0 ? aspect : 1.0;
}

/// The frame by the channel, its weight taken out wherever the frame's alpha, the planars in front or the roto
/// splines hide the tracker's plane.
PlanarImage FrameImage(MrvI& scene, int tracker, int frame, TrackChannel channel) {
  const TrackImage image = ShotTrackImage(scene, Trackers(scene).GetTkShot(tracker), frame);
  const FramePixels& pixels = image.Pixels();
  if (!pixels.image) return {};
  PlanarImage planar = ExtractPlanarImage(*pixels.image, channel);
  if (const auto mask = PlanarFrameMask(scene, tracker, frame, pixels.image.get())) MultiplyMask(planar, *mask);
  return planar;
}

/// A frame window as the frame stores it, its weight taken out where the frame's alpha, the planars in front or the
/// roto splines hide the plane, and the full intensity of its frame.
struct MaskedWindow {
  ZPImagePtr image;
  float white = 1;
};

/// The frame over frame columns and lines `rect` (inclusive, cut to the frame): the window a tracking step reads.
/// `rect` is given the frame's size; no image without a frame or when nothing of the window lies in it.
MaskedWindow FrameWindowSamples(MrvI& scene, int tracker, int frame, TrackChannel channel,
                                const std::function<PlanarRect(int width, int height)>& windowOf) {
  const TrackImage image = ShotTrackImage(scene, Trackers(scene).GetTkShot(tracker), frame);
  const FramePixels& pixels = image.Pixels();
  if (!pixels.image) return {};
  const PlanarRect rect = windowOf(pixels.image->Width(), pixels.image->Height());
  ImgRect cut{rect.x0, rect.y0, rect.x1 + 1, rect.y1 + 1};
  MaskedWindow window;
  window.image = ExtractPlanarImage(*pixels.image, int(channel), cut);
  if (!window.image) return {};
  const bool floating = pixels.image->Depth() == kDepthHalf || pixels.image->Depth() == kDepthFloat;
  if (floating && channel != TrackChannel::Alpha) window.white = pixels.image->FloatScale();
  ZPImage& zp = *window.image;
  const FrameWindow area{
      zp.xoff, zp.yoff, zp.xoff + zp.wid, zp.yoff + zp.hei, pixels.image->Width(), pixels.image->Height()};
  if (const auto mask = PlanarFrameMask(scene, tracker, frame, pixels.image.get(), area)) {
    const ZPImagePtr weight = ZPImageFromPlane(*mask);
    if (!weight) return {};
    // A window without a weight plane gets the mask as one; one that has it is weighted by the mask.
    if (zp.nchan == 1 || zp.nchan == 3)
      window.image = ZPImageAddMask(zp, *weight);
    else
      MultiplyZPWeight(zp, *weight);
  }
  return window;
}

/// The frame's pixel aspect: the image aspect times its height over its width.
double PixelAspect(double aspect, int width, int height) { return width > 0 ? aspect * height / width : 1; }

TrackChannel ChannelOf(const MrvI& scene, int tracker) {
  return static_cast<TrackChannel>(std::clamp(Db(scene).GetOr(0, TRACKER, tracker, TRACKER_CHANNEL), 0, 5));
}

AutoMaskOptions AutoMaskOptionsOf(const MrvI& scene, int tracker) {
  AutoMaskOptions options;
  options.difference = Db(scene).GetOr(0.12, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK_DIFF);
  options.coverage = Db(scene).GetOr(0.5, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK_COVER);
  options.spread = Db(scene).GetOr(0.02, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK_SPREAD);
  return options;
}

/// Where a tracking step starts: the reference key and its quad, the quad it starts from and the predicted position
/// of the reference point, and the search size. A keyed search region at the frame moves the prediction to its centre
/// and sets the size to what it leaves around the plane.
struct PlanarSetUp {
  int refFrame = -1, start = -1;
  PlanarQuad refQuad, startQuad;
  MvPoint predicted, searchSize;
  std::array<MvPoint, 4> searchCorners;
};

MvPoint Position(const MrvI& scene, int tracker, const PlanarQuad& quad);

}  // namespace

namespace {

/// Where the origin of corner offsets `offsets` may lie for the quad they make, transformed by scale `sigma`, turn
/// `theta` (in square pixels) and stretch `e`, to lie inside the box `keyLow` .. `keyHigh`: the points that lay its low
/// side on the box's low side and its high side on the box's high one, added to `box`.
void AddKeyedCentre(std::array<MvPoint, 2>& box, const std::array<MvPoint, 4>& offsets, double sigma, double theta,
                    double e, double aspect, const MvPoint& keyLow, const MvPoint& keyHigh) {
  MvPoint m{DBL_MAX, DBL_MAX}, M{-DBL_MAX, -DBL_MAX};
  for (const MvPoint& p : PlanarCandidateCorners(offsets, {0, 0}, theta, sigma, e, aspect)) {
    m = {std::min(m.x, p.x), std::min(m.y, p.y)};
    M = {std::max(M.x, p.x), std::max(M.y, p.y)};
  }
  for (const MvPoint& p : {keyLow - m, keyHigh - M}) {
    box[0] = {std::min(box[0].x, p.x), std::min(box[0].y, p.y)};
    box[1] = {std::max(box[1].x, p.x), std::max(box[1].y, p.y)};
  }
}

/// The same for one scale over every turn and stretch of the ranges.
void AddKeyedCentres(std::array<MvPoint, 2>& box, const std::array<MvPoint, 4>& offsets, double sigma,
                     const std::vector<double>& turns, const std::vector<double>& stretches, double aspect,
                     const MvPoint& keyLow, const MvPoint& keyHigh) {
  for (const double t : turns)
    for (const double e : stretches) AddKeyedCentre(box, offsets, sigma, t, e, aspect, keyLow, keyHigh);
}

/// The same for a plane in 3-D, which the search turns and sizes but never stretches.
void AddKeyedCentre3D(std::array<MvPoint, 2>& box, const std::array<MvPoint, 4>& offsets, double sigma, double theta,
                      double aspect, const MvPoint& keyLow, const MvPoint& keyHigh) {
  AddKeyedCentre(box, offsets, sigma, theta, 1, aspect, keyLow, keyHigh);
}

std::array<MvPoint, 4> OffsetsFrom(const PlanarQuad& quad, bool is3D, const MvPoint& origin) {
  PlanarCorners corners;
  corners.is3D = is3D;
  for (int k = 0; k < 4; ++k) corners.corners[k] = quad.corner[k];
  std::array<MvPoint, 4> offsets = corners.ImagePositions();
  for (MvPoint& p : offsets) p = p - origin;
  return offsets;
}

}  // namespace

std::pair<MvPoint, MvPoint> PlanarKeyedCentres(const MrvI& scene, int tracker, const PlanarQuad& start,
                                               const MvPoint& keyLow, const MvPoint& keyHigh) {
  const Scene& db = Db(scene);
  const int motion = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  const double scale = (motion & PLANAR_SCALE) ? 1 + db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE) : 1;
  const double turn = (motion & PLANAR_ROTATE) ? db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ROT_RANGE) : 0;
  const double stretch = (motion & PLANAR_ASPECT) ? db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ASPECT_RANGE) : 0;
  std::array<MvPoint, 4> offsets;
  const MvPoint origin = Position(scene, tracker, start);
  for (int k = 0; k < 4; ++k) offsets[k] = MvPoint{start.corner[k].x, start.corner[k].y} - origin;
  std::vector<double> scales{1}, turns{0}, stretches{1};
  if (scale != 1) scales.insert(scales.end(), {1 / scale, scale});
  if (turn != 0) turns.insert(turns.end(), {turn, -turn});
  if (stretch != 0) stretches.insert(stretches.end(), {1 + stretch, 1 / (1 + stretch)});
  std::array<MvPoint, 2> box{MvPoint{1e30, 1e30}, MvPoint{-1e30, -1e30}};
  const double aspect = ShotAspect(scene, tracker);
  for (const double s : scales) AddKeyedCentres(box, offsets, s, turns, stretches, aspect, keyLow, keyHigh);
  return {(box[0] + box[1]) / 2, box[1] - box[0]};
}

std::pair<MvPoint, MvPoint> PlanarKeyedCentres3D(const MrvI& scene, int tracker, const PlanarQuad& start,
                                                 const MvPoint& keyLow, const MvPoint& keyHigh) {
  const Scene& db = Db(scene);
  const double aspect = ShotAspect(scene, tracker);
  const double scale = 1 + db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE);
  const double turn = db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ROT_RANGE);
  // The plane turns and sizes about its own position, which its pose at the start gives.
  const std::array<MvPoint, 4> positions = OffsetsFrom(start, true, {0, 0});
  const std::optional<PlanarPose> pose = PlanarPoseFromCorners(positions, aspect);
  const MvPoint plane = pose ? MvPoint{pose->cx, aspect * pose->cy} : Position(scene, tracker, start);
  const std::array<MvPoint, 4> offsets = OffsetsFrom(start, true, plane);
  std::array<MvPoint, 2> box{MvPoint{1e30, 1e30}, MvPoint{-1e30, -1e30}};
  AddKeyedCentre3D(box, offsets, 1, 0, aspect, keyLow, keyHigh);
  if (scale != 1) {
    AddKeyedCentre3D(box, offsets, scale, 0, aspect, keyLow, keyHigh);
    AddKeyedCentre3D(box, offsets, 1 / scale, 0, aspect, keyLow, keyHigh);
  }
  if (turn != 0)
    for (const double theta : {turn, -turn}) {
      AddKeyedCentre3D(box, offsets, 1, theta, aspect, keyLow, keyHigh);
      if (scale != 1) {
        AddKeyedCentre3D(box, offsets, scale, theta, aspect, keyLow, keyHigh);
        AddKeyedCentre3D(box, offsets, 1 / scale, theta, aspect, keyLow, keyHigh);
      }
    }
  // The search moves the reference point: the plane keeps its offset from it.
  const MvPoint centre = (box[0] + box[1]) / 2 - plane + Position(scene, tracker, start);
  return {centre, box[1] - box[0]};
}

namespace {

std::optional<PlanarSetUp> SetUpPlanarStep(const MrvI& scene, int tracker, int frame,
                                           const PlanarRunContext* given = nullptr) {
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
    const auto [low, high] = PlanarSearchBox(setUp.startQuad, setUp.predicted, options);
    setUp.searchCorners = {low, MvPoint{high.x, low.y}, MvPoint{low.x, high.y}, high};
  }
  return setUp;
}

}  // namespace

void PlanarRunContext::Init(MrvI& scene, int tracker) {
  // Everything but the result, which is valid only after a task has succeeded.
  const PlanarQuad result = rescorners;
  *this = PlanarRunContext();
  rescorners = result;
  mrvi = &scene, trk = tracker;
  const Scene& db = Db(scene);
  tktype = Trackers(scene).GetTkType(tracker);
  motion = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  is3d = (motion & PLANAR_3D) != 0;
  camobj = Objects(scene).GetObjCamera(Trackers(scene).GetTkObject(tracker));
  shot = camobj >= 0 ? Objects(scene).GetObjShot(camobj) : -1;
  if (shot >= 0) {
    const ShotImageSize size = GetShotCache(scene, shot).GetImageSize();
    imwid = size.width, imhei = size.height;
  }
  aspect = ShotAspect(scene, tracker);
  invasp = 1 / aspect;
  pixasp = PixelAspect(aspect, imwid, imhei);
  channel = int(ChannelOf(scene, tracker));
  lighting = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_LIGHTING);
  detail = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_DETAIL);
  automask = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK);
  alphamask = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_ALPHA);
  inplane = Trackers(scene).GetPlanarRefPoint(tracker);
}

bool PlanarRunContext::LoadReference(int frame) {
  MrvI& scene = *mrvi;
  curfrm = frame;
  const TrackerAccess& trackers = Trackers(scene);
  reffrm = usefixref ? fixref : PlanarRefKey(scene, trk, frame);
  if (reffrm < 0) return false;
  refpos = trackers.GetTkUV(trk, reffrm);
  // The reference frame must hold a tracked position of its own.
  if (!(trackers.GetTkStatus(trk, reffrm) & TK_VALID)) return false;
  // A key's corners; a frame tracked from (an engine-kind tracker's frame before, or a given reference) its stored
  // ones.
  auto quad = PlanarKeyQuad(scene, trk, reffrm);
  if (!quad && (usefixref || tktype == TKTYPE_TEVRA)) quad = StoredPlanarQuad(scene, trk, reffrm);
  if (!quad) return false;
  refcorners = *quad;
  for (int k = 0; k < 4; ++k)
    refcorners2d[k] = PlanarPointFromCorners({double(k % 2), double(k / 2)}, refcorners, true);
  if (is3d && tktype != TKTYPE_TEVRA) {
    // A 3-D reference must be the picture of a rectangle: without its pose there is nothing to track from.
    const std::optional<PlanarPose> pose = PlanarPoseFromCorners(refcorners2d, aspect);
    if (!pose) return false;
    refpose = *pose;
  }
  MaskedWindow window = FrameWindowSamples(scene, trk, reffrm, TrackChannel(channel), [&](int width, int height) {
    return PlanarReferenceWindow(refcorners, is3d, width, height, PixelAspect(aspect, width, height));
  });
  zref = std::move(window.image), refwhite = window.white;
  return zref != nullptr;
}

bool PlanarRunContext::WarpReference() {
  if (warped) return true;
  MrvI& scene = *mrvi;
  const PlanarImage reference = Reference();
  if (reference.Empty()) return false;
  const double pixelAspect = PixelAspect(aspect, reference.FrameWidth(), reference.FrameHeight());
  PlanarReference prepared = MakePlanarReference(reference, refcorners, is3d, nullptr, aspect, pixelAspect);
  // The masks of each stage are made at its own size: the in-plane shapes rendered there, the automatic mask from
  // the two frames warped there.
  const bool blurred = prepared.reduction.Blurred();
  const int rw = prepared.reduced.wid, rh = prepared.reduced.hei;
  MaskBox shapesBox, reducedBox;
  std::optional<PlanarImage> mask = InPlaneMaskImage(scene, trk, prepared.full.wid, prepared.full.hei, &shapesBox);
  std::optional<PlanarImage> reducedMask;
  if (blurred) reducedMask = InPlaneMaskImage(scene, trk, rw, rh, &reducedBox);
  // In-plane shapes that reach nothing of the plane leave nothing to match.
  if (shapesBox.Empty() || (blurred && reducedBox.Empty())) return false;
  const auto multiplyInto = [](std::optional<PlanarImage>& into, PlanarImage more) {
    if (into)
      MultiplyMask(*into, more);
    else
      into = std::move(more);
  };
  if (automask) {
    if (auto full = MakeAutoMask(*this, curfrm, prepared.full.wid, prepared.full.hei)) multiplyInto(mask, *full);
    if (blurred)
      if (auto small = MakeAutoMask(*this, curfrm, rw, rh)) multiplyInto(reducedMask, *small);
  }
  if (mask || reducedMask)
    prepared = MakePlanarReference(reference, refcorners, is3d, mask ? &*mask : nullptr, aspect, pixelAspect,
                                   reducedMask ? &*reducedMask : nullptr);
  reduced = blurred ? 1 : 0;
  warped = std::move(prepared);
  return true;
}

bool PlanarRunContext::LoadSearch(int frame) {
  curfrm = frame;
  if (!WarpReference()) return false;
  const std::array<MvPoint, 2> box{MvPoint{srchbox[0], srchbox[1]}, MvPoint{srchbox[2], srchbox[3]}};
  MaskedWindow window = FrameWindowSamples(*mrvi, trk, frame, TrackChannel(channel), [&](int width, int height) {
    return PlanarSearchWindow(box, width, height, warped->reduction, PixelAspect(aspect, width, height));
  });
  zcur = std::move(window.image), curwhite = window.white;
  return zcur != nullptr;
}

void PlanarRunContext::Release() {
  warped.reset();
  zref.reset();
  zcur.reset();
}

PlanarImage PlanarRunContext::Reference() const { return zref ? PlanarImageFromZP(*zref, refwhite) : PlanarImage(); }
PlanarImage PlanarRunContext::Current() const { return zcur ? PlanarImageFromZP(*zcur, curwhite) : PlanarImage(); }

namespace {

MvPoint Position(const MrvI& scene, int tracker, const PlanarQuad& quad) {
  return PlanarPointFromCorners(Trackers(scene).GetPlanarRefPoint(tracker), quad, Is3D(scene, tracker));
}

bool Finite(const MvPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

/// The frame columns and lines of the corners' image positions, bounds inclusive.
MaskBox CornerPixelBox(const PlanarQuad& quad, bool is3D, int frameWidth, int frameHeight) {
  constexpr double kFar = MaskBox::kFar;
  MaskBox box;
  PlanarCorners corners;
  corners.is3D = is3D;
  for (int k = 0; k < 4; ++k) corners.corners[k] = quad.corner[k];
  for (const MvPoint& p : corners.ImagePositions()) {
    const int col = int(std::clamp(std::nearbyint((1 + p.x) * 0.5 * frameWidth - 0.5), -kFar, kFar));
    const int row = int(std::clamp(std::nearbyint((1 + p.y) * 0.5 * frameHeight - 0.5), -kFar, kFar));
    box.x0 = std::min(box.x0, col), box.x1 = std::max(box.x1, col);
    box.y0 = std::min(box.y0, row), box.y1 = std::max(box.y1, row);
  }
  return box;
}

/// The field of view of a keyed camera-object list at a frame (its last entry beyond its end), none unkeyed.
std::optional<double> CameraFov(const MrvI& scene, int camera, int attribute, int frame) {
  const int count = camera >= 0 ? Db(scene).CountOrZero(OBJECT, camera, attribute) : 0;
  if (count == 0) return std::nullopt;
  const FOVKey key = Db(scene).Get<FOVKey>(OBJECT, camera, attribute, std::clamp(frame, 0, count - 1));
  if (key.status == KEY_NONE || !(key.fov > 0)) return std::nullopt;
  return key.fov;
}

/// The field-of-view term that a 3-D search holds (or starts its zoom from): the reference pose's, unless the motion
/// zooms; with a known field of view the camera's seed key at the frame; else the camera's solved one there.
double HeldTanHalfFov(const MrvI& scene, int tracker, int frame, const PlanarQuad& refQuad) {
  const int motion = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  const int camera = Objects(scene).GetObjCamera(Trackers(scene).GetTkObject(tracker));
  double held = 0;
  if (!(motion & PLANAR_ZOOM)) {
    PlanarCorners corners;
    corners.is3D = true;
    for (int k = 0; k < 4; ++k) corners.corners[k] = refQuad.corner[k];
    if (const auto pose = PlanarPoseFromCorners(corners.ImagePositions(), ShotAspect(scene, tracker)))
      held = pose->tanHalfFov;
  }
  if (motion & PLANAR_KNOWN_FOV)
    if (const auto seed = CameraFov(scene, camera, OBJ_FOVSEED, frame)) return std::tan(*seed / 2);
  if (const auto solved = CameraFov(scene, camera, OBJ_FOVHIST, frame)) return std::tan(*solved / 2);
  return held;
}

}  // namespace

PlanarFovAspect GetPlanarFovAspect(const MrvI& scene, int tracker, int frame, double imageAspect) {
  PlanarFovAspect result;
  const int motion = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  if (motion & PLANAR_KNOWN_FOV) {
    // The seed list's entry at the frame, keyed or not, or its last one beyond it.
    const int camera = Objects(scene).GetObjCamera(Trackers(scene).GetTkObject(tracker));
    const int count = camera >= 0 ? Db(scene).CountOrZero(OBJECT, camera, OBJ_FOVSEED) : 0;
    if (count > 0) result.fov = Db(scene).Get<FOVKey>(OBJECT, camera, OBJ_FOVSEED, std::clamp(frame, 0, count - 1)).fov;
  }
  if (motion & PLANAR_KNOWN_ASPECT) result.aspect = Trackers(scene).GetTkAspect(tracker, frame);
  const int reference = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_REFFRAME);
  if (frame != reference && (result.fov == 0 || result.aspect == 0)) {
    PlanarPose pose;
    const int status =
        PlanarPoseFromCorners(GetPlanarCorners(scene, tracker, reference).ImagePositions(), pose, imageAspect);
    if (status != 0) {
      // Corners without perspective give the fitter's stand-in of 90 degrees, which is no field of view.
      if (result.fov == 0 && status > 0) result.fov = 2 * std::atan(1 / (1 / pose.tanHalfFov));
      if (result.aspect == 0) result.aspect = pose.aspect;
    }
  }
  return result;
}

PlanarSearchOptions PlanarOptionsOf(const MrvI& scene, int tracker, int frame) {
  const Scene& db = Db(scene);
  PlanarSearchOptions options;
  options.motion = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION);
  options.uniformLighting = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_LIGHTING) == 1;
  options.detail = db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_DETAIL);
  options.rotationRange = db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ROT_RANGE);
  options.scaleRange = db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE);
  options.aspectRange = db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ASPECT_RANGE);
  options.searchSize = Trackers(scene).GetTkSearchSize(tracker, frame);
  options.aspect = ShotAspect(scene, tracker);
  options.inPlane = Trackers(scene).GetPlanarRefPoint(tracker);
  options.positionStep = PrefDouble(Pref::plnposstep);
  options.rotationStep = PrefDouble(Pref::plnrotstep);
  options.scaleStep = PrefDouble(Pref::plnsclstep);
  options.minPositionSteps = PrefDouble(Pref::plnposallow);
  options.minRotationSteps = PrefDouble(Pref::plnrotallow);
  options.minScaleSteps = PrefDouble(Pref::plnsclallow);
  return options;
}

std::optional<PlanarQuad> PlanarKeyQuad(const MrvI& scene, int tracker, int frame) {
  std::array<MvPoint, 4> keys;
  for (int k = 0; k < 4; ++k) {
    if (!IsCornerKeyed(scene, k, tracker, frame)) return std::nullopt;
    keys[k] = GetCornerKey(scene, k, tracker, frame);
  }
  const bool is3D = Is3D(scene, tracker) && Db(scene).GetOr(0, TRACKER, tracker, TRACKER_TYPE) == TKTYPE_PLANAR;
  // A 3-D key is the projection of the rectangle that fits it; keys that no rectangle fits stay plain image points,
  // so that the key's position is their bilinear point.
  if (is3D) {
    const double aspect = ShotAspect(scene, tracker);
    if (const auto pose = PlanarPoseFromCorners(keys, aspect)) {
      if (const auto quad = ProjectiveQuad(PlanarCornersFromPose(*pose, aspect))) return quad;
    }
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
  for (int k = 0; k < 4; ++k) Db(scene).Put(quad.corner[k], TRACKER, tracker, TRACKER_PLANAR_CORNERS + k, frame);
}

std::array<double, 9> GetPlanarHomography(const MrvI& scene, int tracker, int frame) {
  std::array<double, 9> h{};
  h.back() = DBL_MAX;
  if (frame >= 0 && frame < Db(scene).CountOrZero(TRACKER, tracker, TRACKER_HOMOGRAPHY))
    Db(scene).GetRaw(DT_DBL, h.data(), sizeof h, Address(TRACKER, tracker, TRACKER_HOMOGRAPHY, frame));
  return h;
}

PlanarImage PlanarTrackingImage(MrvI& scene, int tracker, int frame) {
  return FrameImage(scene, tracker, frame, ChannelOf(scene, tracker));
}

namespace {

// The scene's average colour of a planar tracker.
std::optional<Vector> GetTkPlanarAverageColor(const MrvI& scene, int tracker, int frame) {
  if (!(Trackers(scene).GetTkStatus(tracker, frame) & 4)) return std::nullopt;
  return AveragePlanarColor(const_cast<MrvI&>(scene), tracker, frame);  // fetching a frame fills the shot cache only
}

const bool kInstalled = (InstalledSceneWork().planarAverageColor = GetTkPlanarAverageColor, true);

}  // namespace

bool RebuildPlanarFromKeys(MrvI& scene, int tracker, int frame, double imageAspect, std::optional<int> reference) {
  const int governing = NearestPlanarKeyFrame(scene, tracker, frame);
  if (governing < 0) return true;
  const bool is3D = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_3D;
  ClearTkTrack(scene, tracker);
  for (int k = 0; k < 4; ++k) Db(scene).Clear(TRACKER, tracker, TRACKER_PLANAR_CORNERS + k);
  const MvPoint st = Trackers(scene).GetPlanarRefPoint(tracker);
  // Corner 0's key frames are the corner keys' frames.
  std::vector<int> keyFrames;
  for (const GenKey& key : Db(scene).List<GenKey>(TRACKER, tracker, TRACKER_PLANAR_CORNER_KEYS))
    keyFrames.push_back(key.frame);
  bool feasible = true;
  for (const int keyFrame : keyFrames) {
    std::array<MvPoint, 4> keys;
    for (int k = 0; k < 4; ++k) keys[k] = GetCornerKey(scene, k, tracker, keyFrame);
    std::optional<PlanarQuad> fitted;
    if (is3D)
      if (const auto pose = PlanarPoseFromCorners(keys, imageAspect))
        fitted = ProjectiveQuad(PlanarCornersFromPose(*pose, imageAspect));
    if (is3D && keyFrame == governing && !fitted) feasible = false;
    PlanarQuad quad;
    for (int k = 0; k < 4; ++k) quad.corner[k] = fitted ? fitted->corner[k] : Vector{keys[k].x, keys[k].y, 1};
    const PlanarCorners corners{{quad.corner[0], quad.corner[1], quad.corner[2], quad.corner[3]}, true};
    std::lock_guard lock(Trackers(scene).trackerLock);
    Trackers(scene).SetTkPos(tracker, keyFrame, TK_TRACKED | TK_ENABLED | TK_VALID | TK_KEYED, corners.PlanePoint(st),
                             false, 0);
    PutPlanarCorners(scene, tracker, keyFrame, quad);
  }
  const int first = reference.value_or(governing);
  RunTrackerAtFrame(scene, tracker, first);
  if (frame != first) RunTrackerAtFrame(scene, tracker, frame);
  return feasible;
}

void PlanarToTrack(MrvI& scene, int tracker, int first, int last) {
  if (tracker < 0) return;
  TrackerAccess& trackers = Trackers(scene);
  if (trackers.IsTkDone(tracker)) {
    Windows(scene).WarnLocked();
    return;
  }
  const int frames = Db(scene).CountOrZero(TRACKER, tracker, TRACKER_HIST);
  if (last == -1 || last > frames - 1) last = frames - 1;
  first = std::max(first, 0);
  const MvPoint st = trackers.GetPlanarRefPoint(tracker);
  for (int frame = first; frame <= last; ++frame) {
    MvPoint moved;
    {
      std::lock_guard lock(trackers.trackerLock);
      MvPoint position;
      double fom = 0;
      const int status = trackers.GetTkPos(tracker, frame, position, &fom, true);
      if (!(status & 4)) continue;
      moved = GetPlanarCorners(scene, tracker, frame).PlanePoint(st);
      if (!Finite(moved)) continue;
      trackers.SetTkPos(tracker, frame, status, moved, true, fom);
    }
    if (trackers.FindTkKey(tracker, frame) >= 0 || IsCornerKeyed(scene, 0, tracker, frame))
      trackers.SetTkKey(tracker, frame, moved);
  }
}

std::pair<std::vector<double>, std::vector<double>> AutoMaskPrefilter(int naturalWidth, int naturalHeight, int w,
                                                                      int h) {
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
  const int seen = GetTkGuessFrame(scene, context.trk, frame);
  if (seen < 0 || seen == reference) return std::nullopt;
  const bool colour = context.automask == 2;
  const auto a = WarpFrameForAutoMask(context, reference, w, h, colour);
  if (!a) return std::nullopt;
  const auto b = WarpFrameForAutoMask(context, seen, w, h, colour);
  if (!b || a->wid != b->wid || a->hei != b->hei || a->nchan != b->nchan) return std::nullopt;
  return MakeAutoMask(*a, *b, AutoMaskOptionsOf(scene, context.trk));
}

std::optional<std::array<MvPoint, 4>> GetSearchCorners(const MrvI& scene, int tracker, int frame) {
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
  const FrameWindow area{image.xoff, image.yoff, image.xoff + image.wid, image.yoff + image.hei,
                         frameWidth, frameHeight};
  if (const auto mask = PlanarFrameMask(scene, tracker, frame, pixels.image.get(), area)) MultiplyMask(image, *mask);
  PlanarImage pattern = WarpPlanarImage(image, quad, is3D, w, h, {0, 0, w - 1, h - 1});
  if (pattern.Empty()) return std::nullopt;
  if (Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_AUTOMASK)) {
    PlanarRunContext context;
    context.Init(scene, tracker);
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
  if (const auto shapes = InPlaneMaskImage(scene, tracker, pattern->wid, pattern->hei)) MultiplyMask(*pattern, *shapes);
  double sum[3] = {0, 0, 0}, weight = 0;
  for (int y = 0; y < pattern->hei; ++y)
    for (int x = 0; x < pattern->wid; ++x) {
      const float m = pattern->At(0, x, y);
      weight += m;
      for (int c = 1; c < pattern->nchan; ++c) sum[c - 1] += m * pattern->At(c, x, y);
    }
  if (weight == 0) return Vector();
  const double scale = weight * pattern->scale;
  if (pattern->nchan == 2) return Vector(sum[0], sum[0], sum[0]) / scale;
  return Vector(sum[0], sum[1], sum[2]) / scale;
}

MvPoint PlanarCornerKeyPoint(const Vector& corner, bool is3D) {
  if (is3D && corner.z != 0) return {corner.x / corner.z, corner.y / corner.z};
  return {corner.x, corner.y};
}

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
  PlanarSearchOptions options = PlanarOptionsOf(scene, tracker, frame);
  options.searchSize = context.srchsize;
  options.rotationRange = context.predrot, options.scaleRange = context.predscale - 1;
  options.aspectRange = context.predasp;
  const auto [low, high] = PlanarSearchBox(setUp->startQuad, context.srchctr, options);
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
  const bool tracked = is3D ? RunPlanar3D(context, frame, *setUp, error) : RunPlanar2D(context, frame, *setUp, error);
  record();
  if (!tracked) return notTracked();
  const PlanarQuad corners = context.rescorners;
  const MvPoint position = context.respos;
  context.Release();

  std::lock_guard lock(trackers.trackerLock);
  PutPlanarCorners(scene, tracker, frame, corners);
  if (KeyIfDue(scene, tracker, frame, corners, position, is3D, keyCounter)) return kKeyed;
  trackers.SetTkPos(tracker, frame, kTracked, position, false, error);
  return kTracked;
}

}  // namespace

int RunPlanarAtFrame(MrvI& scene, int tracker, int frame, int* keyCounter) {
  if (Db(scene).GetOr(0, TRACKER, tracker, TRACKER_DONE)) return Trackers(scene).GetTkStatus(tracker, frame);
  const int status = TrackPlanarFrame(scene, tracker, frame, keyCounter);
  // A zero-weighted tracker's 3-D position follows its new track; the solve runs outside the tracker lock.
  if (Trackers(scene).IsTkZWT(tracker)) RecalcTrackerZWT(scene, tracker);
  return status;
}
