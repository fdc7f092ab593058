#include "engine/planar/planar_run.h"

#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_masks.h"
#include "engine/planar/planar_run_internal.h"
#include "engine/tracking/track_match.h"
#include "scene/items/object_access.h"

using namespace planar_run_internal;

namespace {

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
  // The corners stored at the reference frame (a key frame stores its key's corners when it is keyed), and their
  // image positions.
  refcorners = StoredPlanarQuad(scene, trk, reffrm);
  refcorners2d = GetPlanarCorners(scene, trk, reffrm).ImagePositions();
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
