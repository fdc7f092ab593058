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

bool Is3D(const MrvI& scene, int tracker) { return Trackers(scene).IsPlanar3D(tracker); }

/// The engine's motion model for the tracker's motion flags.
int MotionModelOf(int flags) {
  if (flags & 0x71) return 1;  // the 3-D kinds: projective
  if (flags & 8) return 0;     // aspect: affine
  if (flags & 4) return 3;     // rotation: similarity
  if (flags & 2) return 4;     // scale and translation
  return 2;
}

/// Marks the engine's matte in the window's weight plane: 1 for the pixels whose weight is at least a half and, with
/// a quad, whose centres lie inside it, else 0.
void MarkMatte(const PlanarImage& image, const PlanarQuad* quad, bool is3D, ZPImage& window) {
  // Only the quad's bounding box can hold pixels of it.
  int x0 = 0, y0 = 0, x1 = image.wid, y1 = image.hei;
  if (quad) {
    double left = DBL_MAX, right = -DBL_MAX, top = DBL_MAX, bottom = -DBL_MAX;
    for (const Vector& c : quad->corner) {
      const double w = is3D && c.z != 0 ? c.z : 1;
      const double x = (c.x / w + 1) * image.wid / 2, y = (c.y / w + 1) * image.hei / 2;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
    x0 = std::clamp(static_cast<int>(std::floor(left)), 0, image.wid);
    x1 = std::clamp(static_cast<int>(std::ceil(right)) + 1, x0, image.wid);
    y0 = std::clamp(static_cast<int>(std::floor(top)), 0, image.hei);
    y1 = std::clamp(static_cast<int>(std::ceil(bottom)) + 1, y0, image.hei);
  }
  for (int y = 0; y < image.hei; ++y) {
    float* marks = window.Row(0, y);
    std::fill(marks, marks + window.cstride, 0.f);
    if (y < y0 || y >= y1) continue;
    const float* weight = image.Row(0, y);
    for (int x = x0; x < x1; ++x) {
      bool on = weight[x] >= 0.5f;
      if (on && quad) {
        const MvPoint p{2 * (x + 0.5) / image.wid - 1, 2 * (y + 0.5) / image.hei - 1};
        const MvPoint uv = PlanarUVFromPoint(p, *quad, is3D);
        on = uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1;
      }
      if (on) marks[x] = 1;
    }
  }
}

/// A frame as the engine takes it: the planar image's colour planes, with its matte as the weight plane, made an
/// 8-bit buffer with an alpha plane (`ZPImageToImgBuffer`), whose pixels the engine reads in place; the one-bit matte
/// is the alpha plane's non-zero pixels. The buffer outlives the images made over it.
struct EngineFrameImages {
  ImgPtr buffer;
  KyrImagePtr pixels;
  KyrImagePtr matte;
};

bool EngineImagesOf(const PlanarImage& image, const PlanarQuad* quad, bool is3D, EngineFrameImages& out) {
  const int colours = image.nchan <= 2 ? 1 : 3;
  const ZPImagePtr window = NewZPImage(image.wid, image.hei, colours + 1);
  if (!window) return false;
  window->scale = window->maxval = image.scale > 0 ? image.scale : 1.f;
  for (int c = 1; c <= colours; ++c)
    for (int y = 0; y < image.hei; ++y) {
      float* row = window->Row(c, y);
      std::copy_n(image.Row(c, y), image.wid, row);
      std::fill(row + image.wid, row + window->cstride, 0.f);
    }
  MarkMatte(image, quad, is3D, *window);
  out.buffer = ZPImageToImgBuffer(*window, image.wid, image.hei);
  if (!out.buffer) return false;
  out.pixels = ImgBufferAsKyrImage(*out.buffer);
  if (!out.pixels) return false;
  const KyrImagePtr alpha = ImgBufferAlphaAsKyrImage(*out.buffer);
  if (!alpha) return false;
  out.matte.reset(kyr_image_extract_q(alpha.get(), 0, 0, uint64_t(image.hei), uint64_t(image.wid), KYR_FORMAT_GREY,
                                      KYR_BOOL, 1, nullptr));
  return out.matte != nullptr;
}

/// The pixel homography of the engine's motion (which acts on (p - centre) / 25) in normalised frame coordinates.
/// The engine's camera of a frame and the frame's normalised coordinates: pixels = S normalised, rays = Kinv pixels.
struct EngineFrame {
  Matrix K, Kinv, S, Sinv;
};
EngineFrame EngineFrameOf(int width, int height) {
  Kyr_Camera camera{};
  ptsdk_make_camera(width, height, &camera);
  // Normalised frame coordinates to pixels: (u + 1) W / 2, pixel centres at half-integers.
  return {{camera.fx, 0, camera.x0, 0, camera.fy, camera.y0, 0, 0, 1},
          {1 / camera.fx, 0, -camera.x0 / camera.fx, 0, 1 / camera.fy, -camera.y0 / camera.fy, 0, 0, 1},
          {width / 2.0, 0, width / 2.0, 0, height / 2.0, height / 2.0, 0, 0, 1},
          {2.0 / width, 0, -1, 0, 2.0 / height, -1, 0, 0, 1}};
}

Matrix NormalisedHomography(const Kyr_Matrix33& motion, int width, int height) {
  const EngineFrame f = EngineFrameOf(width, height);
  const Matrix M{motion.xx, motion.xy, motion.xz, motion.yx, motion.yy, motion.yz, motion.zx, motion.zy, motion.zz};
  Matrix H = MultiplyHomographies(
      MultiplyHomographies(f.Sinv, MultiplyHomographies(MultiplyHomographies(f.K, M), f.Kinv)), f.S);
  for (double& h : H) h /= H[8];
  return H;
}

/// The engine's motion of a homography of normalised frame coordinates: the inverse of `NormalisedHomography`.
Kyr_Matrix33 EngineMotion(const Matrix& H, int width, int height) {
  const EngineFrame f = EngineFrameOf(width, height);
  Matrix M = MultiplyHomographies(
      MultiplyHomographies(f.Kinv, MultiplyHomographies(MultiplyHomographies(f.S, H), f.Sinv)), f.K);
  for (double& m : M) m /= M[8];
  return {M[0], M[1], M[2], M[3], M[4], M[5], M[6], M[7], M[8]};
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

std::optional<PlanarEngineResult> TevraTrackFrame(MrvI& scene, int tracker, int reference, int frame,
                                                  const PlanarQuad& referenceQuad, std::string& why,
                                                  const std::array<double, 9>* known,
                                                  const std::array<double, 9>* start) {
  Scene& db = Db(scene);
  const bool gpu = PrefInt(Pref::tevraGpu) != 0;
  if (!StartTevraEngine(gpu, why)) {
    LogEngineFailure(scene, tracker, why);
    return std::nullopt;
  }
  const PlanarImage from = PlanarTrackingImage(scene, tracker, reference);
  const PlanarImage to = PlanarTrackingImage(scene, tracker, frame);
  if (from.Empty() || to.Empty() || from.wid != to.wid || from.hei != to.hei) {
    why = "no frame";
    return std::nullopt;
  }
  const bool is3D = Is3D(scene, tracker);
  EngineFrameImages fromImages, toImages;
  if (!EngineImagesOf(from, &referenceQuad, is3D, fromImages) || !EngineImagesOf(to, nullptr, is3D, toImages)) {
    why = "out of memory";
    return std::nullopt;
  }
  const KyrImagePtr &fromMatte = fromImages.matte, &toMatte = toImages.matte;

  const int width = from.wid, height = from.hei;
  const MvPoint searchSize = Trackers(scene).GetTkSearchSize(tracker, frame);
  PtsdkTrackParams params{};
  params.channel = KYR_CHANNEL_ALL_COLOUR;
  if (db.GetOr(0, TRACKER, tracker, TRACKER_AUTO_PIX_PERCENT)) {
    Kyr_ImageWindow window{0, 0, 0, 0};
    kyr_image_get_active_subwindow_b(fromMatte.get(), 2, &window);
    ptsdk_default_pixel_fraction(static_cast<int32_t>(window.width * window.height), &params.pixelFraction);
  } else {
    params.pixelFraction = db.GetOr(90.0, TRACKER, tracker, TRACKER_PIX_PERCENT) / 100;
  }
  params.smoothingSize = std::max(0.0, db.GetOr(0.0, TRACKER, tracker, TRACKER_SMOOTHING_LEVEL));
  params.maxRotation = std::clamp(db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_ROT_RANGE), 0.0, M_PI);
  params.maxScaleChange = std::max(0.0, db.GetOr(0.0, TRACKER, tracker, TRACKER_PLANAR_SCALE_RANGE));
  params.searchHalfWidth = std::max(4, static_cast<int>(searchSize.x / 2 * width / 2));
  params.searchHalfHeight = std::max(4, static_cast<int>(searchSize.y / 2 * height / 2));
  params.motionModel = MotionModelOf(db.GetOr(0, TRACKER, tracker, TRACKER_PLANAR_MOTION));
  // The OpenCL engine refines a known relation in its drift mode; the processor's engine searches afresh.
  Kyr_Matrix33 knownMotion;
  if (known && gpu) {
    knownMotion = EngineMotion(*known, width, height);
    params.initialMotion = &knownMotion;
  } else if (start) {
    knownMotion = EngineMotion(*start, width, height);
    params.initialMotion = &knownMotion;
  }

  PtsdkTrackImages images{fromImages.pixels.get(), fromMatte.get(), toImages.pixels.get(), toMatte.get()};
  const PtsdkTrackSupport* support = TevraTrackSupport();
  Kyr_Matrix33 motion;
  double shift[2] = {0, 0};
  if (!support || ptsdk_track(&images, &params, support, &motion, shift) != PtsdkResult::Ok) {
    const char* error = support ? ptsdk_last_error() : nullptr;
    why = error ? error : "the engine did not track the frame";
    NoteTevraError(why);
    LogEngineFailure(scene, tracker, why);
    return std::nullopt;
  }
  const Matrix H = NormalisedHomography(motion, width, height);
  PlanarEngineResult result;
  // The engine's corners are image points, w = 1, for 3-D trackers too.
  result.corners = PlanarTransformCorners(H, referenceQuad);
  if (std::abs(frame - reference) == 1) {
    // Stored at the later frame, from the earlier one.
    const PlanarQuad from = PlanarTransformCorners(kIdentity, referenceQuad);
    result.homographyFrame = std::max(frame, reference);
    result.homography = frame > reference ? PlanarHomographyFromCorners(from, result.corners)
                                          : PlanarHomographyFromCorners(result.corners, from);
  }
  return result;
}

std::optional<PlanarEngineResult> RunPlanarTevra(MrvI& scene, const PlanarEngineRequest& request, std::string& why) {
  if (request.reference < 0 || request.reference == request.frame) {
    why = "no reference";
    return std::nullopt;
  }
  if (ReachesEdge(scene, request.tracker, request.frame, request.start, request.moved)) {
    PlanarEngineResult edge;
    edge.reachedEdge = true;
    return edge;
  }
  const PlanarQuad referenceQuad = PlanarQuadAt(scene, request.tracker, request.reference);
  return TevraTrackPredicted(scene, request.tracker, request.reference, request.frame, referenceQuad, request.start,
                             request.moved, why);
}

std::optional<PlanarEngineResult> TevraTrackPredicted(MrvI& scene, int tracker, int reference, int frame,
                                                      const PlanarQuad& referenceQuad, const PlanarQuad& start,
                                                      const std::optional<MvPoint>& moved, std::string& why) {
  const MvPoint from = PlanarPointFromCorners(Trackers(scene).GetPlanarRefPoint(tracker), start, Is3D(scene, tracker));
  const MvPoint reach = Trackers(scene).GetTkSearchSize(tracker, frame) / 2;
  if (!moved || (std::abs(moved->x - from.x) <= reach.x && std::abs(moved->y - from.y) <= reach.y))
    return TevraTrackFrame(scene, tracker, reference, frame, referenceQuad, why);
  // From the reference to the start frame, then across to the prediction.
  const std::array<double, 9> across = {1, 0, moved->x - from.x, 0, 1, moved->y - from.y, 0, 0, 1};
  const std::array<double, 9> relation = MultiplyHomographies(across, PlanarHomographyFromCorners(referenceQuad, start));
  return TevraTrackFrame(scene, tracker, reference, frame, referenceQuad, why, nullptr, &relation);
}
