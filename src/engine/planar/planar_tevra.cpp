// Engine-kind planar trackers: each frame is handed to the planar-tracker engine through its flat interface, with
// the reference frame's region as a one-bit matte, and the engine's motion is mapped back onto the corners.
#include <cfloat>
#include <cmath>

#include "core/base/log.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/shot_cache.h"
#include "engine/planar/planar_engine.h"
#include "engine/planar/planar_keys.h"
#include "engine/planar/planar_run.h"
#include "engine/planar/planar_tevra_host.h"
#include "engine/planar/zp_image.h"
#include "engine/roto/roto_layers.h"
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

bool Is3D(const MrvI& scene, int tracker) { return Trackers(scene).IsPlanar3D(tracker); }

/// The engine's motion model for the tracker's motion flags.
int MotionModelOf(int flags) {
  if (flags & 0x71) return 1;  // the 3-D kinds: projective
  if (flags & 8) return 0;     // aspect: affine
  if (flags & 4) return 3;     // rotation: similarity
  if (flags & 2) return 4;     // scale and translation
  return 2;
}

}  // namespace

namespace {

/// True when the quad predicted for the frame comes within 1.5 pixels of the edge of the frame's valid area. The
/// prediction is the coarse match's when there is one.
bool ReachesEdge(MrvI& scene, int tracker, int frame, const PlanarQuad& start, const std::optional<MvPoint>& moved) {
  if (Db(scene).GetOr(0, TRACKER, tracker, TRACKER_CLIFFHANGER)) return false;
  MvPoint predicted;
  if (moved)
    predicted = *moved;
  else if (!GetTkGuessUV(scene, tracker, frame, predicted))
    return false;
  const bool is3D = Is3D(scene, tracker);
  const MvPoint anchor = PlanarPointFromCorners(Trackers(scene).GetPlanarRefPoint(tracker), start, is3D);
  std::array<MvPoint, 4> quad;
  for (int k = 0; k < 4; ++k) {
    const Vector& c = start.corner[k];
    const double w = is3D && c.z != 0 ? c.z : 1;
    quad[k] = {c.x / w - anchor.x + predicted.x, c.y / w - anchor.y + predicted.y};
  }
  // A tracker that may change its aspect may arrive stretched along its u edges, about their midpoints.
  const double aspect = Db(scene).GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION) & PLANAR_ASPECT
                            ? Db(scene).GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ASPECT_RANGE)
                            : 0.0;
  if (aspect != 0)
    for (int k = 0; k < 4; k += 2) {
      const MvPoint half = (quad[k + 1] - quad[k]) * (aspect / 2);
      quad[k] = quad[k] - half, quad[k + 1] = quad[k + 1] + half;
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

/// A corner (normalised frame coordinates) in the normalised coordinates of a W x H buffer whose pixel (0, 0) is
/// the window's, pixel centres where the polygon renderer takes them.
MvPoint InBuffer(const MvPoint& corner, const ZPImage& window, int W, int H) {
  return {(corner.x - ((window.xoff + 0.5) * 2 / window.fwid - 1)) * window.fwid / W - 1,
          (corner.y - ((window.yoff + 0.5) * 2 / window.fhei - 1)) * window.fhei / H - 1};
}

/// The one-bit matte of an alpha plane: on where the byte is not 0.
KyrImagePtr MatteOf(const Kyr_Image* alpha) {
  if (!alpha) return nullptr;
  return KyrImagePtr(
      kyr_image_extract_q(alpha, 0, 0, alpha->height, alpha->width, KYR_FORMAT_GREY, KYR_BOOL, 1, nullptr));
}

/// The engine's motion, which acts on rays of its camera of a W x H buffer, as a homography of pixel offsets from
/// the buffer's centre: D M D^-1 with D = diag(fx, fy, 1), scaled to h22 = 1.
Matrix PixelMotion(const Kyr_Matrix33& motion, int W, int H) {
  Kyr_Camera camera{};
  ptsdk_make_camera(W, H, &camera);
  const double d[3] = {camera.fx, camera.fy, 1};
  const double* m = &motion.xx;
  Matrix out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[3 * i + j] = d[i] * m[3 * i + j] / d[j];
  for (double& h : out) h /= out[8];
  return out;
}

}  // namespace

std::optional<PlanarEngineResult> TevraTrackFrame(PlanarRunContext& context, std::string& why) {
  MrvI& scene = *context.mrvi;
  const int tracker = context.trk;
  const Scene& db = Db(scene);
  if (!context.zref || !context.zcur) {
    why = "no frame";
    return std::nullopt;
  }
  const ZPImage &zref = *context.zref, &zcur = *context.zcur;
  const bool gpu = PrefInt(Pref::tevraGpu) != 0;

  PtsdkTrackParams params{};
  params.channel = 8;
  if (db.GetOr(0, TRACKER, tracker, TRACKER_AUTO_PIX_PERCENT))
    ptsdk_default_pixel_fraction(zref.wid * zref.hei, &params.pixelFraction);
  else
    params.pixelFraction = db.GetOr(90.0, TRACKER, tracker, TRACKER_PIX_PERCENT) / 100;
  params.smoothingSize = std::max(0.0, db.GetOr(0.0, TRACKER, tracker, TRACKER_SMOOTHING_LEVEL));
  params.maxRotation = context.predrot;
  params.maxScaleChange = context.predscale - 1;
  // The engine may move the plane anywhere in the search window: the window itself stands at the prediction.
  params.searchHalfWidth = zcur.wid / 2;
  params.searchHalfHeight = zcur.hei / 2;
  params.motionModel = MotionModelOf(context.motion);

  // Both windows at the search window's size: a larger reference is cut at its right and bottom, a smaller one has
  // no weight beyond its own columns and lines.
  const int W = zcur.wid, H = zcur.hei;
  const ImgPtr fromBuffer = ZPImageToImgBuffer(zref, W, H), toBuffer = ZPImageToImgBuffer(zcur, W, H);
  if (!fromBuffer || !toBuffer) {
    why = "out of memory";
    return std::nullopt;
  }
  // The reference matte is its weight restricted to the tracked quad.
  const std::array<int, 5> order{0, 2, 3, 1, 0};
  std::array<MvPoint, 5> quad;
  for (int k = 0; k < 5; ++k) quad[k] = InBuffer(context.refcorners2d[order[k]], zref, W, H);
  RenderPolygonAlpha(quad, *fromBuffer);

  if (!StartTevraEngine(gpu, why)) {
    LogEngineFailure(scene, tracker, why);
    return std::nullopt;
  }
  const KyrImagePtr fromImage = ImgBufferAsKyrImage(*fromBuffer), toImage = ImgBufferAsKyrImage(*toBuffer);
  const KyrImagePtr fromMatte = MatteOf(ImgBufferAlphaAsKyrImage(*fromBuffer).get());
  const KyrImagePtr toMatte = MatteOf(ImgBufferAlphaAsKyrImage(*toBuffer).get());
  if (!fromImage || !toImage || !fromMatte) {
    why = "out of memory";
    return std::nullopt;
  }
  PtsdkTrackImages images{fromImage.get(), fromMatte.get(), toImage.get(), toMatte.get()};
  PtsdkTrackSupport support{kPtsdkScratchImages, TevraScratchImages(), nullptr};
  Kyr_Matrix33 motion;
  double shift[2] = {0, 0};
  if (ptsdk_track(&images, &params, &support, &motion, shift) != PTSDK_OK) {
    const char* error = ptsdk_last_error();
    why = error ? error : "the engine did not track the frame";
    LogEngineFailure(scene, tracker, why);
    return std::nullopt;
  }

  // Each reference corner as a pixel offset from the reference buffer's centre, moved, and put back into the frame
  // from the search buffer's centre.
  const Matrix M = PixelMotion(motion, W, H);
  PlanarEngineResult result;
  PlanarQuad from;
  for (int k = 0; k < 4; ++k) {
    const MvPoint& c = context.refcorners2d[k];
    from.corner[k] = {c.x, c.y, 1};
    const double px = (1 + c.x) * 0.5 * zref.fwid - 0.5 - zref.xoff - (0.5 * W - 0.5);
    const double py = (1 + c.y) * 0.5 * zref.fhei - 0.5 - zref.yoff - (0.5 * H - 0.5);
    const double w = M[6] * px + M[7] * py + M[8];
    const double qx = (M[0] * px + M[1] * py + M[2]) / w, qy = (M[3] * px + M[4] * py + M[5]) / w;
    result.corners.corner[k] = {2 * (qx + 0.5 * W - 0.5 + zcur.xoff + 0.5) / zcur.fwid - 1,
                                2 * (qy + 0.5 * H - 0.5 + zcur.yoff + 0.5) / zcur.fhei - 1, 1};
  }
  if (std::abs(context.curfrm - context.reffrm) == 1) {
    // Stored at the later frame, from the earlier one.
    result.homographyFrame = std::max(context.curfrm, context.reffrm);
    result.homography = context.curfrm > context.reffrm ? PlanarHomographyFromCorners(from, result.corners)
                                                        : PlanarHomographyFromCorners(result.corners, from);
  }
  return result;
}

std::optional<PlanarEngineResult> RunPlanarTevra(PlanarRunContext& context, int frame, std::string& why, bool coarse) {
  MrvI& scene = *context.mrvi;
  const int tracker = context.trk;
  if (!context.LoadReference(frame) || context.reffrm == frame) {
    why = "no reference";
    return std::nullopt;
  }
  context.curfrm = frame;
  const auto start = SetUpPlanarEngineSearch(context, frame, coarse);
  if (!start) {
    why = "nothing to start from";
    return std::nullopt;
  }
  if (ReachesEdge(scene, tracker, frame, start->start, start->moved)) {
    PlanarEngineResult edge;
    edge.reachedEdge = true;
    return edge;
  }
  if (!context.LoadSearch(frame)) {
    why = "no search window";
    return std::nullopt;
  }
  auto result = TevraTrackFrame(context, why);
  if (!result) return result;
  context.rescorners = result->corners;
  context.respos = PlanarPointFromCorners(Trackers(scene).GetPlanarRefPoint(tracker), result->corners, true);
  context.srchctr = context.respos;
  return result;
}
