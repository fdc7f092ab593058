// Engine-kind planar trackers: each frame's search window is handed to the planar-tracker engine through its flat
// interface together with the reference window, whose tracked quad is a one-bit matte, and the engine's motion is
// mapped back onto the corners.
#include <cfloat>
#include <cmath>

#include "core/base/log.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/shot_cache.h"
#include "engine/planar/planar_corners.h"
#include "engine/planar/planar_engine.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_run.h"
#include "engine/planar/planar_sampler.h"
#include "engine/planar/planar_tevra_host.h"
#include "engine/planar/zp_image.h"
#include "engine/roto/roto_masks.h"
#include "engine/tracking/track_guess.h"
#include "kyrrel/camera/homog33_fit.h"
#include "kyrrel/image/image.h"
#include "kyrrel/image/image_extract.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"
#include "tevra/ptsdk/ptsdk.h"

namespace {

using Matrix = std::array<double, 9>;
constexpr Matrix kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

/// The engine's motion model for the tracker's motion flags.
int MotionModelOf(int flags) {
  if (flags & 0x71) return 1;  // the 3-D kinds: projective
  if (flags & 8) return 0;     // aspect: affine
  if (flags & 4) return 3;     // rotation: similarity
  if (flags & 2) return 4;     // scale and translation
  return 2;
}

}  // namespace

PlanarQuad PlanarCarryCorners(const std::array<double, 9>& H, const PlanarQuad& quad, bool is3D) {
  if (!is3D) return PlanarTransformCorners(H, quad);
  PlanarQuad out;
  double sum = 0;
  for (int k = 0; k < 4; ++k) {
    const Vector& c = quad.corner[k];
    out.corner[k] = {H[0] * c.x + H[1] * c.y + H[2] * c.z, H[3] * c.x + H[4] * c.y + H[5] * c.z,
                     H[6] * c.x + H[7] * c.y + H[8] * c.z};
    sum += out.corner[k].z;
  }
  if (std::abs(sum) > 1e-8)
    for (Vector& c : out.corner) c = c * (4 / sum);
  return out;
}

namespace {

/// True when the quad predicted for the frame comes within 1.5 pixels of the edge of the frame's valid area: the
/// corners at the frame the step starts from, moved to the tracker's prediction about their reference point (and
/// stretched along their u edges as far as the aspect range lets them); without either, a box of nothing at the
/// frame's centre. Sets `srchctr` and `cornoff` to the predicted quad.
bool ReachesEdge(PlanarRunContext& context, int frame) {
  MrvI& scene = *context.mrvi;
  const int tracker = context.trk;
  std::array<MvPoint, 4> quad{};
  const int start = GetTkGuessFrame(scene, tracker, frame);
  MvPoint predicted;
  if (start >= 0) {
    const PlanarCorners stored = GetPlanarCorners(scene, tracker, start);
    PlanarQuad startQuad;
    for (int k = 0; k < 4; ++k) startQuad.corner[k] = stored.corners[k];
    const std::array<MvPoint, 4> corners = stored.ImagePositions();
    const MvPoint anchor = PlanarPointFromCorners(context.inplane, startQuad, stored.is3D);
    for (int k = 0; k < 4; ++k) context.cornoff[k] = corners[k] - anchor;
    if (GetTkGuessUV(scene, tracker, frame, predicted)) {
      context.srchctr = predicted;
      for (int k = 0; k < 4; ++k) quad[k] = predicted + context.cornoff[k];
      if (context.predasp != 0)
        for (int k = 0; k < 4; k += 2) {
          const MvPoint half = (quad[k + 1] - quad[k]) * (context.predasp / 2);
          quad[k] = quad[k] - half, quad[k + 1] = quad[k + 1] + half;
        }
    }
  }
  double left = DBL_MAX, right = -DBL_MAX, top = DBL_MAX, bottom = -DBL_MAX;
  for (const MvPoint& p : quad)
    left = std::min(left, p.x), right = std::max(right, p.x), top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  ShotCache& cache = GetShotCache(scene, Trackers(scene).GetTkShot(tracker));
  const ShotImageSize size = cache.GetImageSize();
  if (size.width <= 0 || size.height <= 0) return false;
  const MvRectD valid = cache.GetNormROI(frame);
  const double mx = 3.0 / size.width, my = 3.0 / size.height;
  return valid.left + mx > left || right > valid.right - mx || valid.top + my > top || bottom > valid.bottom - my;
}

bool Finite(const MvPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

std::array<double, 9> MultiplyHomographies(const std::array<double, 9>& a, const std::array<double, 9>& b) {
  std::array<double, 9> m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[3 * i + j] += a[3 * i + k] * b[3 * k + j];
  return m;
}

std::optional<std::array<double, 9>> InvertHomography(const std::array<double, 9>& m) {
  const double A = m[4] * m[8] - m[5] * m[7], B = m[5] * m[6] - m[3] * m[8], C = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * A + m[1] * B + m[2] * C;
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  return std::array<double, 9>{A / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
                               B / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                               C / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

PlanarQuad PlanarQuadAt(const MrvI& scene, int tracker, int frame) {
  if (const auto key = PlanarKeyQuad(scene, tracker, frame)) return *key;
  return StoredPlanarQuad(scene, tracker, frame);
}

std::array<double, 9> PlanarHomographyFromCorners(const PlanarQuad& from, const PlanarQuad& to) {
  Kyr_SymEigen system;
  Matrix out{1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (!kyr_symeigen_form_data(&system, 9, nullptr, 0)) return out;
  int equations = 0;
  for (int k = 0; k < 4; ++k) {
    const Kyr_Vector3 X{from.corner[k].x, from.corner[k].y, from.corner[k].z};
    const Kyr_Vector3 x{to.corner[k].x, to.corner[k].y, to.corner[k].z};
    kyr_homog33_increment_p(&system, &X, &x, 1.0, &equations);
  }
  Kyr_Matrix33 H;
  if (kyr_homog33_solve(&system, equations, &H) && H.zz != 0) {
    const double* h = &H.xx;
    for (int i = 0; i < 9; ++i) out[i] = h[i] / H.zz;
  }
  kyr_symeigen_free(&system);
  return out;
}

PlanarQuad PlanarTransformCorners(const std::array<double, 9>& H, const PlanarQuad& corners) {
  PlanarQuad out;
  for (int k = 0; k < 4; ++k) {
    const Vector& c = corners.corner[k];
    Vector p{H[0] * c.x + H[1] * c.y + H[2] * c.z, H[3] * c.x + H[4] * c.y + H[5] * c.z,
             H[6] * c.x + H[7] * c.y + H[8] * c.z};
    if (std::abs(p.z) > 1e-8) p = {p.x / p.z, p.y / p.z, 1};
    out.corner[k] = p;
  }
  return out;
}

std::array<MvPoint, 4> PlanarCornersToPixels(const PlanarQuad& corners, int width, int height) {
  std::array<MvPoint, 4> out;
  for (int k = 0; k < 4; ++k) {
    const Vector& c = corners.corner[k];
    const double w = c.z != 0 ? c.z : 1;
    out[k] = {(c.x / w + 1) * 0.5 * width - 0.5, (c.y / w + 1) * 0.5 * height - 0.5};
  }
  return out;
}

double MaxCornerDistance(const std::array<MvPoint, 4>& a, const std::array<MvPoint, 4>& b) {
  double worst = 0;
  for (int k = 0; k < 4; ++k) worst = std::max(worst, std::hypot(a[k].x - b[k].x, a[k].y - b[k].y));
  return worst;
}

namespace {

/// The engine's own reason, such as an OpenCL failure that asks for the log, goes to the log; the frame is then
/// left untracked. Without the frame's number, a run that fails on every frame logs one folded line.
void LogEngineFailure(const MrvI& scene, int tracker, const std::string& why) {
  LogError("Tevra tracking of " + Trackers(scene).GetTkName(tracker) + " failed: " + why);
}

}  // namespace

namespace {

/// The pixel fraction, the smoothing, the ranges, the search reach and the motion model of an engine track.
PtsdkTrackParams TrackParamsOf(const PlanarRunContext& context) {
  const Scene& db = Db(*context.mrvi);
  const int tracker = context.trk;
  PtsdkTrackParams params{};
  params.fieldImages = false;
  params.channel = KYR_CHANNEL_ALL_COLOUR;
  if (db.GetOr(0, TRACKER, tracker, TRACKER_AUTO_PIX_PERCENT))
    ptsdk_default_pixel_fraction(context.zref->wid * context.zref->hei, &params.pixelFraction);
  else
    params.pixelFraction = db.GetOr(90.0, TRACKER, tracker, TRACKER_PIX_PERCENT) / 100;
  params.smoothingSize = db.GetOr(0.0, TRACKER, tracker, TRACKER_SMOOTHING_LEVEL);
  params.maxRotation = context.predrot;
  params.maxScaleChange = context.predscale - 1;
  // The window stands at the prediction: the engine may find the plane anywhere in it.
  params.searchHalfWidth = context.zcur->wid / 2;
  params.searchHalfHeight = context.zcur->hei / 2;
  params.motionModel = MotionModelOf(context.motion);
  params.initialMotion = nullptr;
  params.fineFactor = false;
  return params;
}

/// The one-bit matte of an alpha plane: on where the byte is not 0.
KyrImagePtr MatteOf(const KyrImagePtr& alpha) {
  if (!alpha) return nullptr;
  return KyrImagePtr(
      kyr_image_extract_q(alpha.get(), 0, 0, alpha->height, alpha->width, KYR_FORMAT_GREY, KYR_BOOL, 1, nullptr));
}

}  // namespace

void TevraTrackFrame(TevraFrameResult& result, PlanarRunContext& context, PlanarHomographyRecord& record) {
  record.valid = false;
  result.merit = TevraFrameResult::kFailed;
  MrvI& scene = *context.mrvi;
  const int tracker = context.trk;
  const bool gpu = PrefInt(Pref::tevraGpu) != 0;
  if (!context.zref || !context.zcur) return;
  const ZPImage &zref = *context.zref, &zcur = *context.zcur;
  // Started before it is first asked anything, so that it makes its settings, caches and log among the program's own
  // folders.
  std::string why;
  if (!StartTevraEngine(gpu, why)) {
    LogEngineFailure(scene, tracker, why);
    return;
  }
  const PtsdkTrackParams params = TrackParamsOf(context);

  // Both windows at the search window's size: a larger reference is cut at its right and bottom, a smaller one has
  // no weight beyond its own columns and lines.
  const int W = zcur.wid, H = zcur.hei;
  const ImgPtr fromBuffer = ZPImageToImgBuffer(zref, W, H), toBuffer = ZPImageToImgBuffer(zcur, W, H);
  if (!fromBuffer || !toBuffer) {
    LogEngineFailure(scene, tracker, "no frame buffer");
    return;
  }
  // The reference matte is its weight restricted to the tracked quad, corners 0, 2, 3, 1 around it.
  constexpr std::array<int, 5> kOrder{0, 2, 3, 1, 0};
  std::array<MvPoint, 5> polygon;
  for (int k = 0; k < 5; ++k) {
    const MvPoint& c = context.refcorners2d[kOrder[k]];
    polygon[k] = {(c.x - ((zref.xoff + 0.5) * 2 / zref.fwid - 1)) * zref.fwid / W - 1,
                  (c.y - ((zref.yoff + 0.5) * 2 / zref.fhei - 1)) * zref.fhei / H - 1};
  }
  RenderPolygonAlpha(polygon, *fromBuffer);

  const KyrImagePtr fromImage = ImgBufferAsKyrImage(*fromBuffer), toImage = ImgBufferAsKyrImage(*toBuffer);
  const KyrImagePtr fromMatte = MatteOf(ImgBufferAlphaAsKyrImage(*fromBuffer));
  const KyrImagePtr toMatte = MatteOf(ImgBufferAlphaAsKyrImage(*toBuffer));
  if (!fromImage || !toImage || !fromMatte) {
    LogEngineFailure(scene, tracker, "out of memory");
    return;
  }
  PtsdkTrackImages images{fromImage.get(), fromMatte.get(), toImage.get(), toMatte.get()};
  const PtsdkTrackSupport* support = TevraTrackSupport();
  Kyr_Matrix33 motion;
  double shift[2] = {0, 0};
  if (!support || ptsdk_track(&images, &params, support, &motion, shift) != PtsdkResult::Ok) {
    const char* error = support ? ptsdk_last_error() : nullptr;
    why = error ? error : "the engine did not track the frame";
    NoteTevraError(why);
    LogEngineFailure(scene, tracker, why);
    return;
  }

  // The engine's motion acts on rays of its camera of a W x H buffer: as a homography of pixel offsets from the
  // buffer's centre it is D M D^-1, D = diag(fx, fy, 1), scaled to h22 = 1.
  Kyr_Camera camera{};
  ptsdk_make_camera(W, H, &camera);
  const double d[3] = {camera.fx, camera.fy, 1};
  const double* m = &motion.xx;
  Matrix M;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M[3 * i + j] = d[i] * m[3 * i + j] / d[j];
  for (double& h : M) h /= M[8];
  // Each reference corner as a pixel offset from the reference buffer's centre, moved, and put back into the frame
  // from the search buffer's centre.
  PlanarQuad reference;
  for (int k = 0; k < 4; ++k) {
    const MvPoint& c = context.refcorners2d[k];
    reference.corner[k] = {c.x, c.y, 1};
    const double px = (1 + c.x) * 0.5 * zref.fwid - 0.5 - zref.xoff - (0.5 * W - 0.5);
    const double py = (1 + c.y) * 0.5 * zref.fhei - 0.5 - zref.yoff - (0.5 * H - 0.5);
    const double w = M[6] * px + M[7] * py + M[8];
    const double qx = (M[0] * px + M[1] * py + M[2]) / w, qy = (M[3] * px + M[4] * py + M[5]) / w;
    result.corners.corner[k] = {2 * (qx + 0.5 * W - 0.5 + zcur.xoff + 0.5) / zcur.fwid - 1,
                                2 * (qy + 0.5 * H - 0.5 + zcur.yoff + 0.5) / zcur.fhei - 1, 1};
  }
  result.merit = 0;
  if (std::abs(context.curfrm - context.reffrm) == 1) {
    // Stored at the later frame, from the earlier one.
    record.valid = true;
    record.frame = std::max(context.curfrm, context.reffrm);
    record.homography = context.curfrm > context.reffrm ? PlanarHomographyFromCorners(reference, result.corners)
                                                        : PlanarHomographyFromCorners(result.corners, reference);
  }
}

bool RunPlanarTevra(PlanarRunContext& context, int frame, double& error, bool* edge, PlanarHomographyRecord& record) {
  if (edge) *edge = false;
  record.valid = false;
  if (!context.LoadReference(frame)) return false;
  context.curfrm = frame;
  if (!SetUpPlanarEngineSearch(context, frame)) return false;
  MrvI& scene = *context.mrvi;
  const int tracker = context.trk;
  // The search centre the set-up chose (a coarse match's, say) is where the engine starts.
  const MvPoint searchCentre = context.srchctr;
  if (!Db(scene).GetOr(0, TRACKER, tracker, TRACKER_CLIFFHANGER) && ReachesEdge(context, frame)) {
    if (edge) *edge = true;
    return false;
  }
  context.srchctr = searchCentre;
  if (!context.LoadSearch(frame)) return false;
  // The engine alone samples the search window; a sampler of it checks its channels.
  const PlanarImage current = context.Current();
  ZPSampler sampler = ZPSamplerFromImage(current);
  ChooseZPSampleRoutine(sampler);

  TevraFrameResult result;
  TevraTrackFrame(result, context, record);
  if (!(result.merit < TevraFrameResult::kFailed)) return false;
  const MvPoint p = PlanarPointFromCorners(context.inplane, result.corners, context.is3d != 0);
  context.srchctr = Finite(p) ? p : MvPoint{0, 0};
  for (int k = 0; k < 4; ++k) {
    const Vector& c = result.corners.corner[k];
    const double w = context.is3d && c.z != 0 ? c.z : 1;
    context.cornoff[k] = MvPoint{c.x / w, c.y / w} - context.srchctr;
  }
  context.rescorners = result.corners;
  context.respos = context.srchctr;
  const float scale = context.warped ? context.warped->full.scale : 255.f;
  error = result.merit / (scale > 0 ? scale : 255.f);
  return true;
}
