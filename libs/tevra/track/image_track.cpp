#include "tevra/track/image_track.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/base/image_dumper.h"
#include "tevra/base/logger.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/stabilise/homography_root.h"
#include "tevra/track/constraint_points.h"
#include "tevra/track/homog_optimise.h"
#include "tevra/track/track_levels.h"

namespace {
constexpr const char* kUnit = "halden/track/image_track";
std::atomic<int> liveTracks{0};

// The tracker's log channel, fetched when the program starts.
Dlm::Logger* const cpuTrackerLog = Dlm::Logger::getLogger("CPUTracker", Dlm::LevelInheritance::BelowRoot);
Dlm::Logger* cpuLog() { return cpuTrackerLog; }

/// The linear camera's calibration from normalised rays (x, y, 1) to the levels' pixels (u, v, 1): the image point
/// (fx x + x0, fy y + y0, zh) with its zh read as 1, since its pixel is (p.x, p.y).
Kyr_Matrix33 calibration(const Kyr_Camera& camera) {
  return {camera.fx, 0, camera.x0, 0, camera.fy, camera.y0, 0, 0, 1};
}

/// The part of a level over a window of level-0 pixels (the region's window or the search window, the window's
/// pixels at the level being 2^level of its own), as a grey image of its values in `pixelType` or a binary image of
/// its valid pixels; pixels of the window that the level does not hold are 0. The levels hold grey 0 to 255: an
/// 8-bit image takes them rounded and clamped, a 16-bit one scaled by 257. Null when the image cannot be made.
Kyr_Image* levelImage(const TrackImageLevel& level, const TrackSearchWindow& window, bool validity,
                      uint32_t pixelType = KYR_FLOAT) {
  const int s = level.scale;
  const int width = window.width / s, height = window.height / s;
  if (width <= 0 || height <= 0) return nullptr;
  const uint32_t type = validity ? KYR_BOOL : pixelType == KYR_UCHAR || pixelType == KYR_USHORT ? pixelType : KYR_FLOAT;
  Kyr_Image* image =
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, type, height, width,
                         kyr_image_min_stride(KYR_FORMAT_GREY, type, width, 4), 1, nullptr, 0, nullptr, 0);
  if (!image) return nullptr;
  kyr_image_fill_zero(image);
  // The window's pixel (x, y) is the level's pixel whose centre lies nearest the window pixel's centre.
  const auto at = [s](double x0, int start, int i) {
    return static_cast<int>(std::floor((start + (i + 0.5) * s - x0) / s));
  };
  for (int y = 0; y < height; ++y) {
    const int ly = at(level.y0, window.y0, y);
    if (ly < 0 || ly >= level.height) continue;
    unsigned char* row = kyr_image_row(image, y);
    for (int x = 0; x < width; ++x) {
      const int lx = at(level.x0, window.x0, x);
      if (lx < 0 || lx >= level.width) continue;
      if (validity) {
        if (level.validAt(lx, ly)) kyr_image_bit_fill_row(image, y, x, 1, 1);
      } else if (type == KYR_UCHAR) {
        row[x] = static_cast<unsigned char>(std::clamp(std::lround(level.at(lx, ly)), 0l, 255l));
      } else if (type == KYR_USHORT) {
        reinterpret_cast<uint16_t*>(row)[x] =
            static_cast<uint16_t>(std::clamp(std::lround(level.at(lx, ly) * 257.0), 0l, 65535l));
      } else {
        reinterpret_cast<float*>(row)[x] = level.at(lx, ly);
      }
    }
  }
  return image;
}

}  // namespace

std::string sTrackDumpName(const std::string& image, int level, int frame, int drift) {
  // "%1%2_%3-%4": a drift track labels its dumps by every fifth frame.
  return image + (drift ? "_drift" : "") + "_" + std::to_string(level) + "-" +
         std::to_string(drift ? frame / 5 : frame);
}

namespace {
/// A window of level-0 pixels of an image in the frame of levels whose origin there is `origin`.
TrackSearchWindow inFrame(const TrackSearchWindow& w, const double origin[2]) {
  return {w.x0 - static_cast<int>(origin[0]), w.y0 - static_cast<int>(origin[1]), w.width, w.height};
}

/// The pixel type of a level's dump: that of the image its level 0 was cut from, or under smoothing that of the
/// image level 0 was smoothed into (float when none was given). 8-bit and 16-bit words stay as they are (the 10- and
/// 12-bit words being 16-bit ones); every other type is float.
uint32_t dumpPixelType(const Kyr_Image* source, const Kyr_Image* smoothedInto, double sigma) {
  const Kyr_Image* image = sigma > 0 ? smoothedInto : source;
  const uint32_t type = image ? image->type : KYR_FLOAT;
  if (type == KYR_UINT10 || type == KYR_UINT12) return KYR_USHORT;
  return type == KYR_UCHAR || type == KYR_USHORT ? type : KYR_FLOAT;
}

/// Writes every level of the region's reference (its window) and target (the search window) into the dump folder,
/// when one is set, each image level in the pixel type its level 0 came in (`referenceType`, `targetType`).
void dumpLevels(const TrackLevels& levels, int frame, int drift, uint32_t referenceType, uint32_t targetType) {
  const Dlm::ImageDumper& dumper = Dlm::cpuTrackDumper();
  if (!dumper.enabled()) return;
  const TrackSearchWindow regionWindow = inFrame(levels.regionImageWindow, levels.regionOrigin),
                          searchWindow = inFrame(levels.searchWindow, levels.searchOrigin);
  const std::vector<TrackImageLevel>& region = levels.regionLevels();
  for (size_t k = 0; k < region.size() && k < levels.target.size(); ++k) {
    const std::pair<const char*, Kyr_Image*> images[] = {
        {"ref_image_level", levelImage(region[k], regionWindow, false, referenceType)},
        {"ref_mask_level", levelImage(region[k], regionWindow, true)},
        {"tgt_image_level", levelImage(levels.target[k], searchWindow, false, targetType)},
        {"tgt_mask_level", levelImage(levels.target[k], searchWindow, true)}};
    for (const auto& [name, image] : images) {
      dumper.dump(sTrackDumpName(name, static_cast<int>(k), frame, drift), image);
      if (image) kyr_image_free_va(image, nullptr);
    }
  }
}

/// The search's images at its level, each placed in the frame of the reference image at that level: the reference
/// level's region part with its validity and the chamfer weights of its samples at the reference origin, the target
/// level's search window with its validity and the correlation surface at the search window's origin, each at its own
/// size and cut at the frame's edges; named by the tracker's frame and drift flag.
void dumpSearch(const Kyr_Image* reference, const TrackLevels& levels, int level, const SearchSurface& surface,
                int frame, int drift) {
  const Dlm::ImageDumper& dumper = Dlm::cpuOptimiserDumper();
  if (!dumper.enabled() || surface.width == 0) return;
  const Dlm::PixelRegion canvas{0, 0, static_cast<int>(reference->width >> level),
                                static_cast<int>(reference->height >> level)};
  const TrackImageLevel& ref = levels.reference[level];
  const TrackImageLevel& tgt = levels.target[level];
  const auto placed = [level](const TrackSearchWindow& at, const Kyr_Image* image) {
    return Dlm::PixelRegion{at.x0 >> level, at.y0 >> level, image ? static_cast<int>(image->width) : 0,
                            image ? static_cast<int>(image->height) : 0};
  };
  // The chamfer weights over the reference level, as an image to take the region's part of.
  TrackImageLevel weights = ref;
  for (size_t i = 0; i < weights.pixels.size() && i < surface.chamfer.size(); ++i)
    weights.pixels[i] = surface.chamfer[i];
  const TrackSearchWindow referenceWindow = inFrame(levels.regionWindow, levels.referenceOrigin),
                          regionWindow = inFrame(levels.regionImageWindow, levels.regionOrigin),
                          searchWindow = inFrame(levels.searchWindow, levels.searchOrigin);
  Kyr_Image* chamfer = levelImage(weights, referenceWindow, false);
  Kyr_Image* chamferWords = nullptr;
  if (chamfer) {
    chamferWords = kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_USHORT, chamfer->height, chamfer->width,
                                      kyr_image_min_stride(KYR_FORMAT_GREY, KYR_USHORT, chamfer->width, 4), 1, nullptr,
                                      0, nullptr, 0);
    for (uint64_t y = 0; chamferWords && y < chamfer->height; ++y)
      for (uint64_t x = 0; x < chamfer->width; ++x)
        reinterpret_cast<uint16_t*>(kyr_image_row(chamferWords, y))[x] =
            static_cast<uint16_t>(reinterpret_cast<const float*>(kyr_image_row(chamfer, y))[x]);
    kyr_image_free_va(chamfer, nullptr);
  }
  Kyr_Image* scores =
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_FLOAT, surface.height, surface.width,
                         kyr_image_min_stride(KYR_FORMAT_GREY, KYR_FLOAT, surface.width, 4), 1, nullptr, 0, nullptr, 0);
  for (int y = 0; scores && y < surface.height; ++y)
    std::copy_n(surface.scores.data() + static_cast<size_t>(y) * surface.width, surface.width,
                reinterpret_cast<float*>(kyr_image_row(scores, y)));
  struct Placed {
    const char* name;
    Kyr_Image* image;
    const TrackSearchWindow& origin;
  };
  const TrackImageLevel& region = levels.regionLevels()[level];
  const Placed images[] = {{"opt_ref_image_level", levelImage(region, regionWindow, false), levels.regionWindow},
                           {"opt_ref_mask_level", levelImage(region, regionWindow, true), levels.regionWindow},
                           {"opt_tgt_image_level", levelImage(tgt, searchWindow, false), levels.searchWindow},
                           {"opt_tgt_mask_level", levelImage(tgt, searchWindow, true), levels.searchWindow},
                           {"opt_chamfer_level", chamferWords, levels.regionWindow},
                           {"opt_correlate_level", scores, levels.searchWindow}};
  for (const Placed& p : images) {
    if (!p.image) continue;
    dumper.dumpRegion(sTrackDumpName(p.name, level, frame, drift), p.image, placed(p.origin, p.image), canvas);
    kyr_image_free_va(p.image, nullptr);
  }
}

/// Takes a homography in pixels into the region's motion kind. A pixel homography of the rotation kind is K R K^-1,
/// no rotation matrix itself, so it is left for the pixel matching, which starts that kind at the nearest rotation.
bool correctPixelHomography(Kyr_Matrix33& H, int motion) {
  return motion == HOMOG_MOTION_ROTATION || bCorrectHomography(H, motion, nullptr);
}

/// A homography between image points (third coordinate zr on the region's side, zt on the target's) as one between
/// pixels (u, v, 1), and back: Dt^-1 H Dr and Dt H Dr^-1 with D = diag(1, 1, z).
Kyr_Matrix33 homographyInPixels(const Kyr_Matrix33& H, double zt, double zr) {
  return {H.xx, H.xy, H.xz * zr, H.yx, H.yy, H.yz * zr, H.zx / zt, H.zy / zt, H.zz * zr / zt};
}
Kyr_Matrix33 homographyOfImagePoints(const Kyr_Matrix33& H, double zt, double zr) {
  return {H.xx, H.xy, H.xz / zr, H.yx, H.yy, H.yz / zr, H.zx * zt, H.zy * zt, H.zz * zt / zr};
}

Kyr_Matrix33 normalised(Kyr_Matrix33 H) {
  double* h = &H.xx;
  if (H.zz != 0)
    for (int i = 0; i < 9; ++i) h[i] /= H.zz;
  return H;
}
}  // namespace

bool bCorrectHomography(Kyr_Matrix33& H, int motion, double* divisor) {
  if (divisor) *divisor = 1;
  if (motion < HOMOG_MOTION_AFFINE || motion > HOMOG_MOTION_ROTATION) {
    KYR_ERR_NEW("bCorrectHomography", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
    return false;
  }
  if (motion == HOMOG_MOTION_PROJECTIVE) return true;
  if (motion == HOMOG_MOTION_ROTATION) {
    // The nearest rotation: U V' of H = U S V'.
    Kyr_Matrix33 U, Vt;
    Kyr_Vector3 S;
    if (!kyr_mat33_svd(&H, &U, &S, &Vt)) {
      KYR_ERR("bCorrectHomography", KYR_ERR_FAILED, kUnit, "", 0);
      return false;
    }
    H = kyr_mat33_rmult33_s(U, Vt);
    return true;
  }
  const double s = H.zz;
  if (s == 0) {
    KYR_ERR_NEW("bCorrectHomography", KYR_ERR_DIVISION_BY_ZERO, kUnit, "", 0);
    return false;
  }
  const double tx = H.xz / s, ty = H.yz / s;
  switch (motion) {
    case HOMOG_MOTION_AFFINE: H = {H.xx / s, H.xy / s, tx, H.yx / s, H.yy / s, ty, 0, 0, 1}; break;
    case HOMOG_MOTION_TRANSLATION: H = {1, 0, tx, 0, 1, ty, 0, 0, 1}; break;
    case HOMOG_MOTION_TRANS_ROT_SCALE: {
      const double a = (H.xx + H.yy) / (2 * s), b = (H.yx - H.xy) / (2 * s);
      H = {a, -b, tx, b, a, ty, 0, 0, 1};
      break;
    }
    case HOMOG_MOTION_TRANS_SCALE: {
      const double c = (H.xx / s + H.yy / s) * 0.5;
      H = {c, 0, tx, 0, c, ty, 0, 0, 1};
      break;
    }
  }
  if (divisor) *divisor = s;
  return true;
}

namespace {
/// The parameters of a kind's information matrix.
int kindSize(int motion) {
  static constexpr int sizes[6] = {6, 9, 2, 4, 3, 9};
  return sizes[motion];
}

/// A camera's matrix divided by its zh (undivided when zh is 0), as the elements of its lower-triangular transpose.
struct CalibFactor {
  double xx, yy, zx, zy, zz;
};

CalibFactor calibFactor(const Kyr_Camera& camera) {
  const double d = camera.zh != 0 ? camera.zh : 1;
  return {camera.fx / d, camera.fy / d, camera.x0 / d, camera.y0 / d, camera.zh != 0 ? 1 : camera.zh};
}

/// The factor of K^-1.
CalibFactor inverted(const CalibFactor& l) {
  return {1 / l.xx, 1 / l.yy, -l.zx / (l.xx * l.zz), -l.zy / (l.yy * l.zz), 1 / l.zz};
}

/// K H.
Kyr_Matrix33 calibLeft(const CalibFactor& k, const Kyr_Matrix33& H) {
  return {k.xx * H.xx + k.zx * H.zx,
          k.xx * H.xy + k.zx * H.zy,
          k.xx * H.xz + k.zx * H.zz,
          k.yy * H.yx + k.zy * H.zx,
          k.yy * H.yy + k.zy * H.zy,
          k.yy * H.yz + k.zy * H.zz,
          k.zz * H.zx,
          k.zz * H.zy,
          k.zz * H.zz};
}

/// K^-1 H, by back substitution.
Kyr_Matrix33 calibLeftSolve(const CalibFactor& k, const Kyr_Matrix33& H) {
  Kyr_Matrix33 Y;
  Y.zx = H.zx / k.zz, Y.zy = H.zy / k.zz, Y.zz = H.zz / k.zz;
  Y.xx = (H.xx - k.zx * Y.zx) / k.xx, Y.xy = (H.xy - k.zx * Y.zy) / k.xx, Y.xz = (H.xz - k.zx * Y.zz) / k.xx;
  Y.yx = (H.yx - k.zy * Y.zx) / k.yy, Y.yy = (H.yy - k.zy * Y.zy) / k.yy, Y.yz = (H.yz - k.zy * Y.zz) / k.yy;
  return Y;
}

/// H K.
Kyr_Matrix33 calibRight(const Kyr_Matrix33& H, const CalibFactor& k) {
  const auto row = [&](double a, double b, double c, double* out) {
    out[0] = a * k.xx, out[1] = b * k.yy, out[2] = a * k.zx + b * k.zy + c * k.zz;
  };
  Kyr_Matrix33 X;
  row(H.xx, H.xy, H.xz, &X.xx), row(H.yx, H.yy, H.yz, &X.yx), row(H.zx, H.zy, H.zz, &X.zx);
  return X;
}

/// H K^-1, by forward substitution along each row.
Kyr_Matrix33 calibRightSolve(const Kyr_Matrix33& H, const CalibFactor& k) {
  const auto row = [&](double a, double b, double c, double* out) {
    out[0] = a / k.xx, out[1] = b / k.yy, out[2] = (c - out[0] * k.zx - out[1] * k.zy) / k.zz;
  };
  Kyr_Matrix33 X;
  row(H.xx, H.xy, H.xz, &X.xx), row(H.yx, H.yy, H.yz, &X.yx), row(H.zx, H.zy, H.zz, &X.zx);
  return X;
}

/// M <- J M J' for J of rows x columns (row-major) and M of columns x columns; false when M is of another size.
bool transformInformation(std::vector<double>& M, const std::vector<double>& J, int rows, int columns) {
  if (M.size() != static_cast<size_t>(columns) * columns) return false;
  std::vector<double> JM(static_cast<size_t>(rows) * columns, 0.0), R(static_cast<size_t>(rows) * rows, 0.0);
  for (int i = 0; i < rows; ++i)
    for (int k = 0; k < columns; ++k)
      for (int j = 0; j < columns; ++j) JM[i * columns + j] += J[i * columns + k] * M[k * columns + j];
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < rows; ++j) {
      double sum = 0;
      for (int k = 0; k < columns; ++k) sum += JM[i * columns + k] * J[j * columns + k];
      R[i * rows + j] = sum;
    }
  // The product of a symmetric matrix is kept exactly symmetric.
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < i; ++j) R[j * rows + i] = R[i * rows + j];
  M = std::move(R);
  return true;
}

/// The similarity's (a, b) and the translation-scale's s from the diagonal and off-diagonal of the linear part.
void projectLinearPart(Kyr_Matrix33& H, int motion) {
  if (motion == HOMOG_MOTION_TRANS_SCALE) {
    H.xx = H.yy = (H.xx + H.yy) / 2;
    H.xy = H.yx = 0;
  } else if (motion == HOMOG_MOTION_TRANS_ROT_SCALE) {
    const double a = (H.xx + H.yy) / 2, b = (H.yx - H.xy) / 2;
    H.xx = H.yy = a, H.xy = -b, H.yx = b;
  }
}
}  // namespace

bool bTrackApplyCalibToHomography(Kyr_Matrix33& H, std::vector<double>* information, int motion, const Kyr_Camera& A,
                                  const Kyr_Camera& B, bool forward) {
  constexpr const char* kName = "bTrackApplyCalibToHomography";
  if (motion < HOMOG_MOTION_AFFINE || motion > HOMOG_MOTION_ROTATION) {
    KYR_ERR_NEW(kName, KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
    return false;
  }
  CalibFactor a = calibFactor(A), b = calibFactor(B);
  // The matrices solved with (and, for the information, both) must be regular: a zero zh leaves K singular.
  const auto singular = [](const CalibFactor& k) { return k.xx == 0 || k.yy == 0 || k.zz == 0; };
  if (((forward || information) && singular(b)) || ((!forward || information) && singular(a))) {
    KYR_ERR_NEW(kName, KYR_ERR_DIVISION_BY_ZERO, kUnit, "", 0);
    return false;
  }
  const bool reduced = motion == HOMOG_MOTION_TRANS_ROT_SCALE || motion == HOMOG_MOTION_TRANS_SCALE;
  // The information's size before and after: the reduced kinds travel as affine parameters in the pixel frame.
  const int inSize = reduced && !forward ? 6 : kindSize(motion), outSize = reduced && forward ? 6 : kindSize(motion);
  if (information && information->size() != static_cast<size_t>(inSize) * inSize) {
    KYR_ERR_NEW(kName, KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return false;
  }
  if (forward) {
    H = calibRightSolve(calibLeft(a, H), b);
    projectLinearPart(H, motion);
    a = inverted(a);
  } else {
    H = calibRight(calibLeftSolve(a, H), b);
    b = inverted(b);
  }
  if (!information) return true;
  std::vector<double> J(static_cast<size_t>(outSize) * inSize, 0.0);
  const auto at = [&](int row, int column) -> double& { return J[static_cast<size_t>(row) * inSize + column]; };
  // P = [a.xx 0 a.zx; 0 a.yy a.zy; 0 0 a.zz], Q = [b.xx 0 0; 0 b.yy 0; b.zx b.zy b.zz].
  const double P[3][3] = {{a.xx, 0, a.zx}, {0, a.yy, a.zy}, {0, 0, a.zz}};
  const double Q[3][3] = {{b.xx, 0, 0}, {0, b.yy, 0}, {b.zx, b.zy, b.zz}};
  switch (motion) {
    case HOMOG_MOTION_PROJECTIVE:
    case HOMOG_MOTION_ROTATION:
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l) at(3 * i + k, 3 * j + l) = P[i][j] * Q[k][l];
      break;
    case HOMOG_MOTION_AFFINE:
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) at(k, l) = a.xx * Q[k][l], at(3 + k, 3 + l) = a.yy * Q[k][l];
      break;
    case HOMOG_MOTION_TRANSLATION: at(0, 0) = a.xx * b.zz, at(1, 1) = a.yy * b.zz; break;
    case HOMOG_MOTION_TRANS_ROT_SCALE:
      if (forward) {
        at(0, 0) = a.xx * b.xx;
        at(1, 2) = -a.xx * b.yy;
        at(2, 0) = a.xx * b.zx, at(2, 1) = a.xx * b.zz, at(2, 2) = -a.xx * b.zy;
        at(3, 2) = a.yy * b.xx;
        at(4, 0) = a.yy * b.yy;
        at(5, 0) = a.yy * b.zy, at(5, 2) = a.yy * b.zx, at(5, 3) = a.yy * b.zz;
      } else {
        at(0, 0) = 0.5 * a.xx * b.xx, at(0, 4) = 0.5 * a.yy * b.yy;
        at(1, 0) = a.xx * b.zx, at(1, 1) = a.xx * b.zy, at(1, 2) = a.xx * b.zz;
        at(2, 1) = -0.5 * a.xx * b.yy, at(2, 3) = 0.5 * a.yy * b.xx;
        at(3, 3) = a.yy * b.zx, at(3, 4) = a.yy * b.zy, at(3, 5) = a.yy * b.zz;
      }
      break;
    case HOMOG_MOTION_TRANS_SCALE:
      if (forward) {
        at(0, 0) = a.xx * b.xx;
        at(2, 0) = a.xx * b.zx, at(2, 1) = a.xx * b.zz;
        at(4, 0) = a.yy * b.yy;
        at(5, 0) = a.yy * b.zy, at(5, 2) = a.yy * b.zz;
      } else {
        at(0, 0) = 0.5 * a.xx * b.xx, at(0, 4) = 0.5 * a.yy * b.yy;
        at(1, 0) = a.xx * b.zx, at(1, 1) = a.xx * b.zy, at(1, 2) = a.xx * b.zz;
        at(2, 3) = a.yy * b.zx, at(2, 4) = a.yy * b.zy, at(2, 5) = a.yy * b.zz;
      }
      break;
  }
  transformInformation(*information, J, outSize, inSize);
  if (reduced && !forward)
    for (int d : {0, 1, 3, 4})
      if (d < outSize) (*information)[static_cast<size_t>(d) * outSize + d] = 1e9;
  return true;
}

bool bTrackApplyOffsetsToHomography(Kyr_Matrix33& H, std::vector<double>* information, int motion,
                                    const double firstOffset[2], const double secondOffset[2], bool forward,
                                    double firstZh, double secondZh) {
  constexpr const char* kName = "bTrackApplyOffsetsToHomography";
  if (motion < HOMOG_MOTION_AFFINE || motion > HOMOG_MOTION_ROTATION) {
    KYR_ERR_NEW(kName, KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
    return false;
  }
  // An information matrix over the reduced kinds may arrive as affine parameters (after a forward calibration).
  const bool asAffine = (motion == HOMOG_MOTION_TRANS_ROT_SCALE || motion == HOMOG_MOTION_TRANS_SCALE) && information &&
                        information->size() == 36;
  const int kind = asAffine ? HOMOG_MOTION_AFFINE : motion, n = kindSize(kind);
  if (information && information->size() != static_cast<size_t>(n) * n) {
    KYR_ERR_NEW(kName, KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return false;
  }
  const double sign = forward ? 1 : -1;
  const double d = -sign * firstOffset[0] / firstZh, e = -sign * firstOffset[1] / firstZh;
  const double f = sign * secondOffset[0] / secondZh, g = sign * secondOffset[1] / secondZh;
  // T(d, e) H T(f, g): rows gain d, e times the third row; the third column gains f, g times the first two.
  Kyr_Matrix33 M = H;
  M.xx += d * H.zx, M.xy += d * H.zy, M.xz += d * H.zz;
  M.yx += e * H.zx, M.yy += e * H.zy, M.yz += e * H.zz;
  H = M;
  H.xz += f * M.xx + g * M.xy, H.yz += f * M.yx + g * M.yy, H.zz += f * M.zx + g * M.zy;
  if (!information || kind == HOMOG_MOTION_TRANSLATION) return true;
  std::vector<double> J(static_cast<size_t>(n) * n, 0.0);
  const auto at = [&](int row, int column) -> double& { return J[static_cast<size_t>(row) * n + column]; };
  for (int i = 0; i < n; ++i) at(i, i) = 1;
  switch (kind) {
    case HOMOG_MOTION_AFFINE: at(2, 0) = -f, at(2, 1) = -g, at(5, 3) = -f, at(5, 4) = -g; break;
    case HOMOG_MOTION_TRANS_ROT_SCALE: at(1, 0) = -f, at(1, 2) = g, at(3, 0) = -g, at(3, 2) = -f; break;
    case HOMOG_MOTION_TRANS_SCALE: at(1, 0) = -f, at(2, 0) = -g; break;
    default:
      at(2, 0) = -f, at(2, 1) = -g, at(5, 3) = -f, at(5, 4) = -g, at(8, 6) = -f, at(8, 7) = -g;
      at(0, 6) = -d, at(1, 7) = -d, at(2, 6) = d * f, at(2, 7) = d * g, at(2, 8) = -d;
      at(3, 6) = -e, at(4, 7) = -e, at(5, 6) = e * f, at(5, 7) = e * g, at(5, 8) = -e;
      break;
  }
  transformInformation(*information, J, n, n);
  return true;
}

struct ImageTrack {
  const Kyr_Image* reference;
  const Kyr_Image* target;
  Kyr_Camera referenceCamera, targetCamera;
  int levelCount;
  std::vector<ImageTrackRegion*> regions;
  std::vector<std::unique_ptr<TrackConstraintPoint>> points;
  std::vector<std::unique_ptr<TrackAngleConstraint>> angles;
  double angleMinSquaredLength = 1;
  int frame = 0;              ///< only labels the log and the debug dumps
  int drift = 0;              ///< only names the debug dumps
  int lowestLevel = 0;        ///< the finest level refined
  double progressStart = 0;   ///< the share of the progress counted as done when the optimisation starts
  double progressWeight = 1;  ///< one region's search, in search units
  int activeChannel = 1;      ///< nonzero: a colour region is tracked in its channel of the largest variance
  bool verboseLog = true;
  Kyr_Image* scratch = nullptr;  ///< the caller's work image for the search's chamfer maps, or null
};

struct ImageTrackRegion {
  TrackRegionParams params;
  int status = TRACK_REGION_OK;
  /// The region's window to the search window (the levels' working frame) while `windowFrame` is set, from
  /// pTrackRegion to the end of the optimisation; reference pixels to target pixels of the whole images after it.
  Kyr_Matrix33 homography{};
  bool windowFrame = false;
  Kyr_Camera camera{};    ///< the region camera: of the image the region is defined in
  Kyr_Matrix33 motion{};  ///< the homography in the cameras' normalised coordinates
  TrackLevels levels;
  double bestScore = std::numeric_limits<double>::max();  ///< until the search sets it
  SearchOffset foundOffset;                               ///< the search's shift of the region, level-0 target pixels
  double gain = 1, offset = 0;
  HomogOptimiseResult finest;  ///< the pixel matching's results at the finest level
  TrackRegionWorkImages work;  ///< the caller's images the region works in
};

ImageTrack* pTrackNew(const Kyr_Image* referenceImage, const Kyr_Camera* referenceCamera, const Kyr_Image* targetImage,
                      const Kyr_Camera* targetCamera, int levelCount, Kyr_Image* scratchImage) {
  if (!referenceImage || !targetImage || !referenceCamera || !targetCamera || levelCount < 1 || levelCount > 8 ||
      !(referenceCamera->zh == targetCamera->zh)) {
    KYR_ERR_NEW("pTrackNew", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return nullptr;
  }
  auto* track = new (std::nothrow)
      ImageTrack{referenceImage, targetImage, *referenceCamera, *targetCamera, levelCount, {}, {}, {}, 1};
  if (!track) {
    KYR_ERR_NEW("pTrackNew", KYR_ERR_NO_MEMORY, kUnit, "", static_cast<int>(sizeof(ImageTrack)));
    return nullptr;
  }
  track->scratch = scratchImage;
  ++liveTracks;
  return track;
}

namespace {
/// The region's homography between image points of the whole images (third coordinate zh): out of the working
/// frame, the window offsets undone, when it is held there.
bool imagePointHomography(const ImageTrack& track, const ImageTrackRegion& region, Kyr_Matrix33& H) {
  const double zt = track.targetCamera.zh, zr = region.camera.zh;
  H = homographyOfImagePoints(region.homography, zt, zr);
  return !region.windowFrame ||
         bTrackApplyOffsetsToHomography(H, nullptr, region.params.motionModel, region.levels.searchOrigin,
                                        region.levels.regionOrigin, false, zt, zr);
}

/// Carries the region's homography back to the cameras' normalised coordinates: from the target's image points to
/// the region camera's, read at h22 = 1. A camera that cannot be undone leaves the motion as it was and answers
/// false.
bool updateMotion(const ImageTrack& track, ImageTrackRegion& region) {
  Kyr_Matrix33 H;
  if (!imagePointHomography(track, region, H) ||
      !bTrackApplyCalibToHomography(H, nullptr, region.params.motionModel, track.targetCamera, region.camera, false))
    return false;
  region.motion = normalised(H);
  return true;
}

/// Takes the region's homography from the whole images' pixels into the working frame of its levels.
bool enterWindowFrame(const ImageTrack& track, ImageTrackRegion& region) {
  if (region.windowFrame) return true;
  const double zt = track.targetCamera.zh, zr = region.camera.zh;
  Kyr_Matrix33 H = homographyOfImagePoints(region.homography, zt, zr);
  if (!bTrackApplyOffsetsToHomography(H, nullptr, region.params.motionModel, region.levels.searchOrigin,
                                      region.levels.regionOrigin, true, zt, zr))
    return false;
  region.homography = normalised(homographyInPixels(H, zt, zr));
  region.windowFrame = true;
  return true;
}

/// Takes the region's homography out of the working frame into the whole images' pixels, read at h22 = 1.
bool leaveWindowFrame(const ImageTrack& track, ImageTrackRegion& region) {
  Kyr_Matrix33 H;
  if (!region.windowFrame) return true;
  if (!imagePointHomography(track, region, H)) return false;
  region.homography = normalised(homographyInPixels(H, track.targetCamera.zh, region.camera.zh));
  region.windowFrame = false;
  return true;
}
}  // namespace

void vTrackRegionFree(ImageTrackRegion* region) { delete region; }

void vTrackFree(ImageTrack* track) {
  if (!track) return;
  for (ImageTrackRegion* region : track->regions) vTrackRegionFree(region);
  delete track;
  --liveTracks;
}

int iTrackLiveCount() { return liveTracks.load(); }

ImageTrackRegion* pTrackRegion(ImageTrack* track, const Kyr_Image* referenceMask, const Kyr_Image* regionMask,
                               const Kyr_Image* regionImage, const Kyr_Camera* regionCamera,
                               const Kyr_Image* targetMask, const TrackRegionParams& params,
                               const Kyr_Matrix33& startMotion, const HaldenCallbackStruct* callbacks,
                               const TrackRegionWorkImages* work) {
  if (!track || !referenceMask || referenceMask->type != KYR_BOOL || !regionMask || regionMask->type != KYR_BOOL ||
      !regionImage || !regionCamera || params.scaleRange < 0 ||
      !(params.rotationRange >= 0 && params.rotationRange <= M_PI) || params.smoothingSigma < 0 ||
      params.motionModel < 0 || params.motionModel > 5 || (targetMask && targetMask->type != KYR_BOOL) ||
      !(params.priorSigma >= 0) || !(params.pixelSigma > 0) ||
      (!params.priorInformation.empty() &&
       params.priorInformation.size() != static_cast<size_t>(homogParameterCount(params.motionModel)) *
                                             static_cast<size_t>(homogParameterCount(params.motionModel)))) {
    KYR_ERR_NEW("pTrackRegion", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return nullptr;
  }
  auto* region = new (std::nothrow) ImageTrackRegion;
  if (!region) {
    KYR_ERR_NEW("pTrackRegion", KYR_ERR_NO_MEMORY, kUnit, "", static_cast<int>(sizeof(ImageTrackRegion)));
    return nullptr;
  }
  region->params = params;
  region->camera = *regionCamera;
  if (work) region->work = *work;
  // The region is extracted from the tracker's reference image first, then, when it is defined in another image,
  // from that image with its own camera and mask: the first of them to fail is the failure reported, before the
  // search window is placed (code 23 when it misses the target). Smoothing and pyramids follow.
  const bool colour = track->activeChannel == 0;
  const bool ownRegionImage = regionImage != track->reference;
  ReferenceExtraction reference;
  RegionExtraction extraction;
  bool missedTarget = false;
  if (!bExtractReferenceLevel(track->reference, referenceMask, track->target, &track->referenceCamera,
                              &track->targetCamera, callbacks, colour, reference) ||
      (ownRegionImage && !bExtractRegionLevel(regionImage, regionMask, regionCamera, callbacks, colour, extraction)) ||
      !bBuildSearchLevels(reference, track->target, targetMask, &track->referenceCamera, &track->targetCamera, params,
                          track->levelCount, callbacks, region->levels, &missedTarget, &region->work)) {
    delete region;
    // A search window that misses the target is this function's own failure, recorded as such (code 23).
    if (!missedTarget) KYR_ERR("pTrackRegion", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  const auto failed = [region] {
    delete region;
    KYR_ERR("pTrackRegion", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  };
  // A region defined in another image has levels of its own, with its own window there: the region origin.
  TrackLevels& levels = region->levels;
  if (ownRegionImage && !bFinishRegionLevels(extraction, params, track->levelCount, callbacks, levels, &region->work))
    return failed();
  // The warps of the search take their equirectangular variant from the region's camera.
  levels.equirectangular = regionCamera->type == KYR_EQUIRECTANGULAR_CAMERA;
  // The start motion is taken into the kind first, in the frame it is given in. Its information is over its
  // parameters as given; normalising the motion scales them by 1/h22.
  Kyr_Matrix33 given = startMotion;
  double divisor = 1;
  if (!bCorrectHomography(given, params.motionModel, &divisor)) return failed();
  vLogHomographyDecomposition(*cpuLog(), "Input homography", given, track->frame);
  // The start motion acts on normalised points; the region works in the pixels of its working frame. The cameras'
  // matrices carry it into the frame of image points (third coordinate zh), from the region camera to the target's,
  // whose pixels it is matched in; the window offsets then move it from the whole images to the region's window and
  // the search window, where the levels lie. The information, given over the normalised motion and read there by
  // the priors, needs no conversion beyond the divisor.
  Kyr_Matrix33 imagePoints = given;
  const double regionOrigin[2] = {static_cast<double>(levels.regionImageWindow.x0),
                                  static_cast<double>(levels.regionImageWindow.y0)};
  const double searchOrigin[2] = {static_cast<double>(levels.searchWindow.x0),
                                  static_cast<double>(levels.searchWindow.y0)};
  const double zt = track->targetCamera.zh, zr = regionCamera->zh;
  if (!bTrackApplyCalibToHomography(imagePoints, nullptr, params.motionModel, track->targetCamera, *regionCamera,
                                    true) ||
      !bTrackApplyOffsetsToHomography(imagePoints, nullptr, params.motionModel, searchOrigin, regionOrigin, true, zt,
                                      zr))
    return failed();
  region->homography = normalised(homographyInPixels(imagePoints, zt, zr));
  // Cameras that differ can take a motion of the kind out of it in pixels: it is taken back at its nearest.
  if (!correctPixelHomography(region->homography, params.motionModel)) return failed();
  for (double& w : region->params.priorInformation) w *= divisor * divisor;
  levels.referenceCalibration = calibration(*regionCamera);
  levels.targetCalibration = calibration(track->targetCamera);
  levels.zh = track->referenceCamera.zh;
  levels.toWindowFrame();
  region->windowFrame = true;
  updateMotion(*track, *region);
  // The newest region comes first: the optimisation meets the regions newest first.
  track->regions.insert(track->regions.begin(), region);
  if (Dlm::cpuTrackDumper().enabled()) {
    // Level 0 is the image's own pixels, or those smoothed into the caller's image: the target's window into the
    // second smoothing image (which a shared pyramid's reference levels are cut from), the reference region into the
    // third, a region of another image into one of its own.
    const double sigma = params.smoothingSigma;
    const uint32_t targetType = dumpPixelType(track->target, region->work.smoothing[1], sigma);
    const uint32_t referenceType = !levels.region.empty() ? dumpPixelType(regionImage, nullptr, sigma)
                                   : levels.sharedPyramid
                                       ? targetType
                                       : dumpPixelType(track->reference, region->work.smoothing[2], sigma);
    dumpLevels(region->levels, track->frame, track->drift, referenceType, targetType);
  }
  return region;
}

ImageTrackRegion* pTrackRegion(ImageTrack* track, const Kyr_Image* referenceMask, const Kyr_Image* targetMask,
                               const TrackRegionParams& params, const Kyr_Matrix33& startMotion,
                               const HaldenCallbackStruct* callbacks, const TrackRegionWorkImages* work) {
  if (!track) {
    KYR_ERR_NEW("pTrackRegion", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return nullptr;
  }
  return pTrackRegion(track, referenceMask, referenceMask, track->reference, &track->referenceCamera, targetMask,
                      params, startMotion, callbacks, work);
}

namespace {
/// A failure of the search leaves no region the caller may use: all of them are marked failed.
Kyr_Bool searchFailed(ImageTrack& track) {
  KYR_ERR("bTrackRegionOptimise", KYR_ERR_FAILED, kUnit, "", 0);
  KYR_ERR("bTrackOptimise", KYR_ERR_FAILED, kUnit, "", 0);
  for (ImageTrackRegion* region : track.regions) region->status = TRACK_REGION_FAILED;
  return 0;
}
}  // namespace

namespace {
/// The progress record of one optimisation: a search unit (0.3 sqrt of the largest search window margin product) a
/// region, and each level's iterations at their level weight.
struct OptimiseProgress {
  ProgressCounter counter;
  double unit = 0;
  const HaldenCallbackStruct* callbacks = nullptr;

  OptimiseProgress(const ImageTrack& track, int iterations, const HaldenCallbackStruct* suite) : callbacks(suite) {
    double area = 0;
    for (const ImageTrackRegion* region : track.regions)
      if (region->params.searchRange != -1)
        area = std::max(area, static_cast<double>(region->params.borderColumns) * region->params.borderRows);
    unit = 0.3 * std::sqrt(area);
    counter.total = static_cast<double>(track.regions.size()) * unit;
    for (int k = track.lowestLevel; k < track.levelCount; ++k) counter.total += dLevelProgressWeight(k) * iterations;
    counter.done = counter.total * track.progressStart;
  }
  void add(double amount) {
    if (amount != 0)
      vProgressAdd(&counter, callbacks ? callbacks->reportProgress : nullptr,
                   callbacks ? callbacks->progressUserData : nullptr, amount);
  }
};

}  // namespace

Kyr_Bool bTrackScaleProjective(Kyr_Matrix33& H) {
  const double* h = &H.xx;
  double sum = 0;
  for (int i = 0; i < 9; ++i) sum += h[i] * h[i];
  const double D = std::sqrt(std::sqrt(sum));
  if (D == 0) {
    KYR_ERR_NEW("pTrackOptimise", KYR_ERR_DIVISION_BY_ZERO, kUnit, "", 0);
    return 0;
  }
  double* m = &H.xx;
  for (int i = 0; i < 9; ++i) m[i] /= D;
  return 1;
}

Kyr_Bool bTrackRegionOptimise(ImageTrack* track, int iterations, const HaldenCallbackStruct* callbacks, double lambda,
                              double lambdaFactor) {
  if (!track) {
    KYR_ERR_NEW("bTrackRegionOptimise", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  // However the optimisation ends, every region's motion follows its homography.
  struct MotionsFollow {
    ImageTrack& track;
    bool on = true;  ///< off once a region could not be carried back: its failure stays the trace's newest entry
    ~MotionsFollow() {
      if (on)
        for (ImageTrackRegion* region : track.regions) leaveWindowFrame(track, *region), updateMotion(track, *region);
    }
  } motionsFollow{*track};
  // A tracker optimised again starts from the homographies the last optimisation left in the images' pixels.
  for (ImageTrackRegion* region : track->regions)
    if (!enterWindowFrame(*track, *region)) {
      KYR_ERR("bTrackRegionOptimise", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
  OptimiseProgress progress(*track, iterations, callbacks);
  const double regionStep = track->progressWeight * progress.unit;
  const bool manyRegions = track->regions.size() >= 6;
  std::vector<HomogRegionFit> fits;
  for (ImageTrackRegion* region : track->regions) {
    if (bHaldenAborted(callbacks)) return 1;
    if (region->status != TRACK_REGION_OK) continue;
    int searchLevel = track->levelCount - 1;
    if (region->params.searchRange >= 0) {
      double score = -1;
      bool stepped = false;
      SearchSurface surface;
      const bool dumping = Dlm::cpuOptimiserDumper().enabled();
      // A search over rotations and scales counts as failed until one of them scores: a stop asked meanwhile
      // leaves the region failed.
      const SearchSteps steps = searchStepsFor(
          region->levels, region->params, warpLevelFor(searchLevelFor(region->levels, region->params.searchRange)));
      if (steps.rotation != 0 || steps.scale != 0) region->status = TRACK_REGION_FAILED;
      if (!bSearchRegion(region->levels, region->params, callbacks, {regionStep, &progress.counter}, region->homography,
                         score, region->foundOffset, searchLevel, stepped, dumping ? &surface : nullptr, track->scratch,
                         &region->work))
        return searchFailed(*track);
      if (dumping) dumpSearch(track->reference, region->levels, searchLevel, surface, track->frame, track->drift);
      if (bHaldenAborted(callbacks)) return 1;
      // The search's rotations and scales are tried whatever the kind: its result is taken back into the kind.
      if (!correctPixelHomography(region->homography, region->params.motionModel)) return searchFailed(*track);
      // Only a match is kept as the region's best score: without one it stays at the largest double.
      if (score > 0) region->bestScore = score, region->status = TRACK_REGION_OK;
      if (!(score > 0)) {
        region->status = stepped ? TRACK_REGION_FAILED : TRACK_REGION_NO_MATCH;
        if (manyRegions) progress.add(regionStep);
        continue;
      }
    } else {
      // Without a target mask every pixel of the search window counts as seen.
      bool visible = true;
      if (region->levels.targetMasked &&
          !bRegionVisible(region->levels, region->homography, region->params.acceptance, callbacks, visible)) {
        // A warp stopped by the host is no failure.
        if (bHaldenAborted(callbacks)) return 1;
        return searchFailed(*track);
      }
      if (!visible) {
        if (bHaldenAborted(callbacks)) return 1;
        region->status = TRACK_REGION_HIDDEN;
      }
      if (!manyRegions && callbacks) progress.add(regionStep);
    }
    if (manyRegions) progress.add(regionStep);
    if (region->status != TRACK_REGION_OK) continue;
    HomogRegionFit fit;
    fit.region = region;
    fit.levels = &region->levels;
    fit.params = &region->params;
    fit.homography = region->homography;
    fit.result.gain = region->params.priorFactors[0], fit.result.offset = region->params.priorFactors[1];
    fits.push_back(fit);
  }
  if (fits.empty() || bHaldenAborted(callbacks)) return 1;
  // Every region found is refined in one problem with the constraint points and angles that tie them.
  std::vector<TrackConstraintPoint*> points;
  std::vector<TrackAngleConstraint*> angles;
  for (const auto& point : track->points) points.push_back(point.get());
  for (const auto& angle : track->angles) angles.push_back(angle.get());
  // Every region is refined over all the tracker's levels, from the coarsest down to the lowest.
  HomogOptimiseOptions options;
  options.levelCount = track->levelCount;
  options.finestLevel = track->lowestLevel;
  options.iterations = iterations;
  for (const HomogRegionFit& fit : fits)
    if (fit.params->iterationLimit > 0) options.iterations = std::min(options.iterations, fit.params->iterationLimit);
  options.lambda = lambda;
  options.lambdaFactor = lambdaFactor;
  options.progressWeight = track->progressWeight;
  options.progress = &progress.counter;
  options.verboseLog = track->verboseLog;
  options.logId = track->frame;
  if (!bTrackHomogOptimiseJoint(fits, points, angles, track->angleMinSquaredLength, options, callbacks)) {
    for (const HomogRegionFit& fit : fits) fit.region->status = TRACK_REGION_FAILED;
    KYR_ERR("bTrackOptimise", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  if (bHaldenAborted(callbacks)) return 1;
  for (const HomogRegionFit& fit : fits) {
    ImageTrackRegion* region = fit.region;
    region->homography = fit.homography;
    region->gain = fit.result.gain, region->offset = fit.result.offset;
    region->finest = fit.result;
    // The fitted homography leaves the working frame (the window offsets undone) and goes back to the cameras'
    // coordinates, the frame the start motion came in.
    if (!leaveWindowFrame(*track, *region) || !updateMotion(*track, *region)) {
      region->status = TRACK_REGION_FAILED;
      motionsFollow.on = false;
      KYR_ERR("pTrackOptimise", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    vLogHomographyDecomposition(*cpuLog(), "track CPU post-opt", region->motion, track->frame);
    // The motion information is over the motion read at h22 = 1 (vTrackRegionGetMotion), which this scale leaves
    // unchanged, so it is not rescaled.
    if (region->params.motionModel == HOMOG_MOTION_PROJECTIVE && !bTrackScaleProjective(region->homography)) {
      region->status = TRACK_REGION_FAILED;
      return 0;
    }
    if (!correctPixelHomography(region->homography, region->params.motionModel)) {
      region->status = TRACK_REGION_FAILED;
      KYR_ERR("bTrackOptimise", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    if (fit.result.status != TRACK_REGION_OK) region->status = fit.result.status;
  }
  return 1;
}

TrackConstraintPoint* pTrackConstraintPoint(ImageTrack* track, ImageTrackRegion* const* regions, int regionCount,
                                            double referenceX, double referenceY,
                                            const TrackPointMatrix& referenceMatrix, const double* target,
                                            const TrackPointMatrix* targetMatrix) {
  const auto positiveDefinite = [](const TrackPointMatrix& m) {
    return m.xx > 0 && m.xx * m.yy - m.xy * m.xy > 0 && std::isfinite(m.xx + m.xy + m.yy);
  };
  bool ok = track && regions && regionCount > 0 && std::isfinite(referenceX) && std::isfinite(referenceY) &&
            positiveDefinite(referenceMatrix) &&
            (!target ||
             (targetMatrix && positiveDefinite(*targetMatrix) && std::isfinite(target[0]) && std::isfinite(target[1])));
  for (int i = 0; ok && i < regionCount; ++i)
    ok = std::find(track->regions.begin(), track->regions.end(), regions[i]) != track->regions.end();
  if (!ok) {
    KYR_ERR_NEW("pTrackConstraintPoint", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return nullptr;
  }
  auto point = std::make_unique<TrackConstraintPoint>();
  point->track = track;
  point->regions.assign(regions, regions + regionCount);
  point->referenceX = referenceX, point->referenceY = referenceY;
  point->referenceMatrix = referenceMatrix;
  point->twoImages = target != nullptr;
  if (target) {
    point->targetX = target[0], point->targetY = target[1];
    point->targetMatrix = *targetMatrix;
  }
  track->points.push_back(std::move(point));
  return track->points.back().get();
}

TrackAngleConstraint* pTrackAngleConstraint(ImageTrack* track, TrackConstraintPoint* apex, TrackConstraintPoint* first,
                                            TrackConstraintPoint* second, double angle, double information) {
  TrackConstraintPoint* const points[3] = {apex, first, second};
  bool ok = track && std::isfinite(angle) && information > 0 && std::isfinite(information);
  for (TrackConstraintPoint* point : points) ok = ok && point && point->track == track && !point->twoImages;
  if (!ok) {
    KYR_ERR_NEW("pTrackAngleConstraint", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return nullptr;
  }
  auto constraint = std::make_unique<TrackAngleConstraint>();
  std::copy(points, points + 3, constraint->points);
  constraint->angle = angle, constraint->information = information;
  track->angles.push_back(std::move(constraint));
  return track->angles.back().get();
}

void vTrackSetActiveChannel(ImageTrack* track, int activeChannel) {
  if (track) track->activeChannel = activeChannel;
}

void vTrackSetAngleMinSquaredLength(ImageTrack* track, double squaredLength) {
  if (track) track->angleMinSquaredLength = squaredLength;
}

void vTrackConstraintPointGetTarget(const TrackConstraintPoint* point, double* x, double* y,
                                    TrackPointMatrix* information) {
  if (x) *x = point->targetX;
  if (y) *y = point->targetY;
  if (information) *information = point->targetMatrix;
}

int iTrackRegionStatus(const ImageTrackRegion* region) { return region ? region->status : TRACK_REGION_FAILED; }

void vTrackRegionGetHomography(const ImageTrackRegion* region, Kyr_Matrix33* homography) {
  *homography = region->homography;
}

void vTrackRegionGetMotion(const ImageTrackRegion* region, Kyr_Matrix33* motion) { *motion = region->motion; }

const Kyr_Image* pTrackRegionUsedPixels(const ImageTrackRegion* region) {
  return region ? region->finest.usedPixels.get() : nullptr;
}

void vTrackRegionGetResiduals(const ImageTrackRegion* region, double* rmsResidual, double* outlierFraction) {
  if (rmsResidual) *rmsResidual = region->finest.rmsResidual;
  if (outlierFraction) *outlierFraction = region->finest.outlierFraction;
}

int iTrackRegionMotionInformation(const ImageTrackRegion* region, double* matrix) {
  const HomogOptimiseResult& finest = region->finest;
  if (matrix) std::copy(finest.motionInformation.begin(), finest.motionInformation.end(), matrix);
  return finest.informationSize;
}

void vTrackSetFrame(ImageTrack* track, int frame, int drift) {
  if (track) track->frame = frame, track->drift = drift;
}

void vTrackSetVerboseLog(ImageTrack* track, int verbose) {
  if (track) track->verboseLog = verbose != 0;
}
