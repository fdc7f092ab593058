#include "tevra/track/homog_optimise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/base/logger.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/stabilise/homography_root.h"
#include "tevra/sumo/sumo.h"
#include "tevra/sumo/sumo_homography.h"
#include "tevra/track/constraint_points.h"
#include "tevra/track/homog_priors.h"
#include "tevra/track/masked_smoothing.h"

namespace {

constexpr const char* kUnit = "halden/track/homog_track";
// The rotation kind's pixel blocks are differentiated by central differences of this many radians.
constexpr double kRotationDifferenceStep = 1e-6;

using Pixel = HomogPixel;
using Blocks = std::vector<std::vector<Pixel>>;

/// The name a pixel block's evaluation records its failures under: one for each motion kind's warp and Jacobian row,
/// the colour twins ending in RGBH. The rotation kind is read as a homography.
const char* pixelMatchName(int motion, bool colour) {
  switch (motion) {
    case HOMOG_MOTION_AFFINE: return colour ? "bPixelMatchAffineRGBH" : "bPixelMatchAffineH";
    case HOMOG_MOTION_TRANSLATION: return colour ? "bPixelMatchTranslateRGBH" : "bPixelMatchTranslateH";
    case HOMOG_MOTION_TRANS_ROT_SCALE: return "bPixelMatchTransRotScaleH";
    case HOMOG_MOTION_TRANS_SCALE: return "bPixelMatchTransScaleH";
    default: return colour ? "bPixelMatchProjRGBH" : "bPixelMatchProjH";
  }
}

/// h = gain x target(H p) + offset for every value of a block, with its derivatives by the motion and the lighting:
/// one value a pixel on a grey level, its red, green and blue on a colour level, each from its own plane's bilinear
/// cell. A pixel that falls off the valid target predicts its own reference values, so that it pulls nowhere.
/// The states are the observation's: the motion, then the lighting (gain, offset); an observation of the motion
/// alone predicts with gain 1 and offset 0 and has no lighting Jacobian.
bool evaluateBlock(const HomogRegionLevel& fit, const TrackImageLevel& target, const std::vector<Pixel>& pixels,
                   const SumoObs& observation, std::vector<double>* value, SumoMatrix* const* jacobians) {
  const int channels = target.hasColour() ? 3 : 1;
  const char* name = pixelMatchName(fit.motion, channels == 3);
  Kyr_Matrix33 A;
  if (observation.states.empty() || !observation.states[0] ||
      !bPixelMatchMatRead(*observation.states[0], fit.motion, A)) {
    KYR_ERR(name, KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  const std::vector<double>& x = observation.states[0]->x;
  const int n = static_cast<int>(x.size());
  const bool lit = observation.states.size() > 1;
  double gain = 1, offset = 0;
  if (lit) {
    const SumoStateVector* light = observation.states[1];
    if (!light || light->x.size() != 2) {
      KYR_ERR(name, KYR_ERR_FAILED, kUnit, "", 0);
      return false;
    }
    gain = light->x[0], offset = light->x[1];
  }
  SumoMatrix* byMotion = jacobians ? jacobians[0] : nullptr;
  SumoMatrix* byLight = jacobians && lit ? jacobians[1] : nullptr;
  const Kyr_Matrix33& M = fit.toTarget;
  const int m = static_cast<int>(pixels.size()) * channels;
  try {
    if (value) value->resize(m);
    if (byMotion) byMotion->resize(m, n);
    if (byLight) byLight->resize(m, 2);
  } catch (const std::bad_alloc&) {
    KYR_ERR(name, KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  double derivative[3 * kHomogMaxParameters];
  for (size_t i = 0; i < pixels.size(); ++i) {
    const Pixel& p = pixels[i];
    const double hx = A.xx * p.ux + A.xy * p.uy + A.xz, hy = A.yx * p.ux + A.yy * p.uy + A.yz,
                 hw = A.zx * p.ux + A.zy * p.uy + A.zz;
    const double qx = M.xx * hx + M.xy * hy + M.xz * hw, qy = M.yx * hx + M.yy * hy + M.yz * hw,
                 qw = M.zx * hx + M.zy * hy + M.zz * hw;
    // A pixel carried to infinity lies off the target like one carried past its edge.
    const double tx = qw != 0 ? qx / qw : 0, ty = qw != 0 ? qy / qw : 0;
    float t[3] = {}, gx[3] = {}, gy[3] = {};
    const bool seen = qw != 0 && (channels == 1 ? target.sampleGradient(tx, ty, t[0], gx[0], gy[0])
                                                : target.sampleColourGradient(tx, ty, t, gx, gy));
    const int first = static_cast<int>(i) * channels;
    if (value)
      for (int c = 0; c < channels; ++c)
        // Formed in double: the rotation kind is differentiated numerically by steps of 1e-6 radians, whose change
        // of a prediction rounded to single precision would be mostly rounding.
        (*value)[first + c] = seen ? gain * t[c] + offset : channels == 1 ? p.value : p.colour[c];
    if (!seen) continue;
    if (byMotion) {
      homogParameterDerivative(fit.motion, x.data(), p.ux, p.uy, derivative);
      for (int c = 0; c < channels; ++c) {
        // d(target position)/d(h) = [[1, 0, -tx], [0, 1, -ty]] M / qw, then times the channel's gradient.
        double dh[3];
        for (int e = 0; e < 3; ++e) {
          const double mx = (&M.xx)[e] - tx * (&M.zx)[e], my = (&M.yx)[e] - ty * (&M.zx)[e];
          dh[e] = gain * (gx[c] * mx + gy[c] * my) / qw;
        }
        for (int j = 0; j < n; ++j)
          (*byMotion)(first + c, j) = dh[0] * derivative[j] + dh[1] * derivative[n + j] + dh[2] * derivative[2 * n + j];
      }
    }
    if (byLight)
      for (int c = 0; c < channels; ++c) (*byLight)(first + c, 0) = t[c], (*byLight)(first + c, 1) = 1;
  }
  return true;
}

/// The sampling step of a density code at a level: the code is halved a level; 0 and 1 every pixel, 2 a
/// checkerboard (step 2), v >= 3 every floor(sqrt(v + 0.01))-th row and column. A negative code samples every pixel.
int samplingStep(int densityCode, int level) {
  const int v = densityCode >> level;
  if (v <= 1) return 1;
  if (v == 2) return 2;
  return static_cast<int>(std::floor(std::sqrt(v + 0.01)));
}

/// The squared gradient measure of (x, y) along one axis (dx, dy): the half central difference between two valid
/// neighbours, the one-sided difference with one, none (false) without.
/// On a colour level each channel's difference is squared and the largest square taken, a central one counting half.
bool squaredMeasure(const TrackImageLevel& ref, int x, int y, int dx, int dy, double& measure) {
  const int at = dx ? x : y, size = dx ? ref.width : ref.height;
  const bool before = at > 0 && ref.validAt(x - dx, y - dy), after = at + 1 < size && ref.validAt(x + dx, y + dy);
  if (!before && !after) return false;
  const int hx = after ? x + dx : x, hy = after ? y + dy : y, lx = before ? x - dx : x, ly = before ? y - dy : y;
  if (!ref.hasColour()) {
    double d = ref.at(hx, hy) - ref.at(lx, ly);
    if (before && after) d *= 0.5;
    measure = d * d;
    return true;
  }
  measure = 0;
  for (int c = 0; c < 3; ++c) {
    const double d = ref.colourAt(c, hx, hy) - ref.colourAt(c, lx, ly);
    measure = std::max(measure, d * d);
  }
  if (before && after) measure *= 0.5;
  return true;
}

}  // namespace

std::vector<std::vector<HomogPixel>> selectPixelBlocks(const Kyr_Matrix33& N, const TrackImageLevel& ref,
                                                       const TrackRegionParams& params, int level, int blockSize) {
  // A level under 2 pixels a side has no gradient to match.
  if (ref.width < 2 || ref.height < 2) return {};
  const int bw = (ref.width + blockSize - 1) / blockSize, bh = (ref.height + blockSize - 1) / blockSize;
  std::vector<std::vector<Pixel>> blocks(static_cast<size_t>(bw) * bh);
  const double squaredThreshold = params.gradientThreshold * params.gradientThreshold;
  const int step = samplingStep(params.densityCode, level);
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      if (!ref.validAt(x, y)) continue;
      if (step == 2 ? (x + y) % 2 != 0 : step > 2 && (x % step != 0 || y % step != 0)) continue;
      if (squaredThreshold > 0) {
        double gx2, gy2;
        if (!squaredMeasure(ref, x, y, 1, 0, gx2) || !squaredMeasure(ref, x, y, 0, 1, gy2) ||
            squaredThreshold > gx2 + gy2)
          continue;
      }
      const double px = ref.centreX(x), py = ref.centreY(y);
      Pixel pixel{N.xx * px + N.xy * py + N.xz, N.yx * px + N.yy * py + N.yz, ref.at(x, y), x, y};
      if (ref.hasColour())
        for (int c = 0; c < 3; ++c) pixel.colour[c] = ref.colourAt(c, x, y);
      blocks[static_cast<size_t>(y / blockSize) * bw + x / blockSize].push_back(pixel);
    }
  std::erase_if(blocks, [](const std::vector<Pixel>& b) { return b.empty(); });
  return blocks;
}

SumoObs* createPixelObservation(Sumo& sumo, const HomogRegionLevel& fit, const TrackImageLevel& target,
                                const std::vector<HomogPixel>& block, const TrackRegionParams& params) {
  // The colour models hold the affine, projective, translation and rotation kinds only.
  const int channels = target.hasColour() ? 3 : 1;
  if (channels == 3 && (fit.motion == HOMOG_MOTION_TRANS_ROT_SCALE || fit.motion == HOMOG_MOTION_TRANS_SCALE)) {
    KYR_ERR_NEW("createPixelObservation", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return nullptr;
  }
  const int m = static_cast<int>(block.size());
  const double information = 1 / (params.pixelSigma * params.pixelSigma);
  std::vector<double> z(static_cast<size_t>(m) * channels);
  SumoMatrix W(m * channels, m * channels);
  for (int i = 0; i < m; ++i)
    for (int c = 0; c < channels; ++c) {
      const int k = i * channels + c;
      z[k] = channels == 1 ? block[i].value : block[i].colour[c], W(k, k) = information;
    }
  const HomogRegionLevel* level = &fit;
  const TrackImageLevel* image = &target;
  const std::vector<Pixel>* pixels = &block;
  SumoObsFunction evaluate = [level, image, pixels](const Sumo&, const SumoObs& observation, std::vector<double>* value,
                                                    SumoMatrix* const* jacobians, SumoMatrix*) {
    return evaluateBlock(*level, *image, *pixels, observation, value, jacobians);
  };
  // A level fitted without lighting observes the motion alone.
  std::vector<SumoStateVector*> states{fit.motionState};
  if (fit.lightState) states.push_back(fit.lightState);
  // A robust threshold counts the block's pixels, not its values.
  const double robustFactor = params.robustSigma * params.robustSigma;
  SumoObs* observation = robustFactor != 0 ? pSumoObsHRobust(sumo, std::move(z), &W, std::move(evaluate), states,
                                                             robustFactor, params.robustThreshold * m)
                                           : pSumoObsH(sumo, std::move(z), &W, std::move(evaluate), states);
  if (!observation) return nullptr;
  // The rotation's blocks are differentiated by the optimiser.
  observation->numericJacobian = fit.motion == HOMOG_MOTION_ROTATION;
  return observation;
}

int homogParameterCount(int motion) {
  switch (motion) {
    case HOMOG_MOTION_AFFINE: return 6;
    case HOMOG_MOTION_PROJECTIVE: return 9;
    case HOMOG_MOTION_TRANSLATION: return 2;
    case HOMOG_MOTION_TRANS_ROT_SCALE: return 4;
    case HOMOG_MOTION_TRANS_SCALE: return 3;
    case HOMOG_MOTION_ROTATION: return 3;
    default: return 0;
  }
}

uint32_t homogMotionCode(int motion) {
  switch (motion) {
    case HOMOG_MOTION_AFFINE: return SUMO_AFFINE;
    case HOMOG_MOTION_PROJECTIVE: return SUMO_HOMOG_FULL;
    case HOMOG_MOTION_TRANSLATION: return SUMO_AFFINE_TRANSLATION;
    case HOMOG_MOTION_TRANS_ROT_SCALE: return SUMO_AFFINE_TRANS_ROT_SCALE;
    case HOMOG_MOTION_TRANS_SCALE: return SUMO_AFFINE_TRANS_SCALE;
    case HOMOG_MOTION_ROTATION: return SUMO_HOMOG_ROTATION;
    default: return kSumoCodeUnset;
  }
}

Kyr_Matrix33 homogFromParameters(int motion, const double* x) {
  const uint32_t code = homogMotionCode(motion);
  Kyr_Matrix33 A = kyr_mat33_ident_s();
  if (!sumoAffHomog33FromParameters(code, nullptr, x, &A.xx)) sumoHomog33FromParameters(code, nullptr, x, &A.xx);
  return A;
}

void homogParameterDerivative(int motion, const double* x, double ux, double uy, double* d) {
  const int n = homogParameterCount(motion);
  std::fill(d, d + 3 * n, 0.0);
  auto set = [&](int row, int column, double value) { d[row * n + column] = value; };
  switch (motion) {
    case HOMOG_MOTION_AFFINE:
      set(0, 0, ux), set(0, 1, uy), set(0, 2, 1), set(1, 3, ux), set(1, 4, uy), set(1, 5, 1);
      break;
    case HOMOG_MOTION_PROJECTIVE:
      for (int row = 0; row < 3; ++row) set(row, 3 * row, ux), set(row, 3 * row + 1, uy), set(row, 3 * row + 2, 1);
      break;
    case HOMOG_MOTION_TRANSLATION: set(0, 0, 1), set(1, 1, 1); break;
    case HOMOG_MOTION_TRANS_ROT_SCALE:  // (a, tx, b, ty): [a -b tx; b a ty]
      set(0, 0, ux), set(1, 0, uy), set(0, 1, 1), set(0, 2, -uy), set(1, 2, ux), set(1, 3, 1);
      break;
    case HOMOG_MOTION_TRANS_SCALE:  // (s, tx, ty)
      set(0, 0, ux), set(1, 0, uy), set(0, 1, 1), set(1, 2, 1);
      break;
    case HOMOG_MOTION_ROTATION: {
      // R = Rx Rz Ry: each angle's column is the product with that factor differentiated.
      const double cx = std::cos(x[0]), sx = std::sin(x[0]), cy = std::cos(x[1]), sy = std::sin(x[1]),
                   cz = std::cos(x[2]), sz = std::sin(x[2]);
      const Kyr_Matrix33 Rx{1, 0, 0, 0, cx, sx, 0, -sx, cx}, dRx{0, 0, 0, 0, -sx, cx, 0, -cx, -sx};
      const Kyr_Matrix33 Ry{cy, 0, sy, 0, 1, 0, -sy, 0, cy}, dRy{-sy, 0, cy, 0, 0, 0, -cy, 0, -sy};
      const Kyr_Matrix33 Rz{cz, -sz, 0, sz, cz, 0, 0, 0, 1}, dRz{-sz, -cz, 0, cz, -sz, 0, 0, 0, 0};
      const Kyr_Matrix33 byAngle[3] = {kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(dRx, Rz), Ry),
                                       kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(Rx, Rz), dRy),
                                       kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(Rx, dRz), Ry)};
      for (int j = 0; j < 3; ++j) {
        const double* m = &byAngle[j].xx;
        for (int row = 0; row < 3; ++row) set(row, j, m[3 * row] * ux + m[3 * row + 1] * uy + m[3 * row + 2]);
      }
      break;
    }
    default: break;
  }
}

namespace {

/// Whether A is exactly of an affine motion kind's form: a last row (0, 0, h22 != 0), and for the similarity kinds
/// h00 = h11 with h01 = -h10 (rotation and scale) or h01 = h10 = 0 (scale alone); the translation kind is the identity
/// but for its shift. A NaN fails each equality and passes h22 != 0.
bool isOfAffineKind(int motion, const Kyr_Matrix33& A) {
  if (motion == HOMOG_MOTION_TRANSLATION)
    return A.xx == 1 && A.xy == 0 && A.yx == 0 && A.yy == 1 && A.zx == 0 && A.zy == 0 && A.zz == 1;
  if (!(A.zx == 0 && A.zy == 0 && A.zz != 0)) return false;
  switch (motion) {
    case HOMOG_MOTION_TRANS_ROT_SCALE: return A.xx == A.yy && A.xy == -A.yx;
    case HOMOG_MOTION_TRANS_SCALE: return A.xx == A.yy && A.xy == 0 && A.yx == 0;
    default: return true;
  }
}

}  // namespace

Kyr_Bool bHomogMotionInit(Sumo& sumo, Workspace& workspace, SumoStateVector* state, int motion, const Kyr_Matrix33& A) {
  const bool affine = motion == HOMOG_MOTION_AFFINE || motion == HOMOG_MOTION_TRANSLATION ||
                      motion == HOMOG_MOTION_TRANS_ROT_SCALE || motion == HOMOG_MOTION_TRANS_SCALE;
  if (affine && !isOfAffineKind(motion, A)) {
    KYR_ERR_NEW("bMotionInit", KYR_ERR_MISMATCH, kUnit, "", 0);
    return 0;
  }
  // The affine kinds hold the rows of G = A / h22; A itself is left as it is.
  Kyr_Matrix33 G = A;
  if (affine && A.zz != 1)
    for (double* e = &G.xx; e != &G.xx + 9; ++e) *e /= A.zz;
  const double* H = &A.xx;
  switch (motion) {
    case HOMOG_MOTION_AFFINE: return bSumoAffHomog33Init(sumo, state, &G.xx);
    case HOMOG_MOTION_PROJECTIVE: return bSumoHomog33InitFull(sumo, workspace, state, H);
    case HOMOG_MOTION_TRANSLATION: return bSumoAffHomog33InitTranslation(sumo, state, &G.xx);
    case HOMOG_MOTION_TRANS_ROT_SCALE: return bSumoAffHomog33InitTransRotScale(sumo, state, &G.xx);
    case HOMOG_MOTION_TRANS_SCALE: return bSumoAffHomog33InitTransScale(sumo, state, &G.xx);
    case HOMOG_MOTION_ROTATION:
      if (!bSumoHomog33InitKind(sumo, workspace, state, H, kSumoHomogKindRotation)) return 0;
      state->finiteDifferenceStep = kRotationDifferenceStep;
      return 1;
    default: KYR_ERR_NEW("bMotionInit", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0); return 0;
  }
}

Kyr_Bool bPixelMatchMatRead(const SumoStateVector& state, int motion, Kyr_Matrix33& A) {
  // The pixel match reads the warp in single precision, as the target samples are.
  float elements[9];
  const bool affine = motion != HOMOG_MOTION_PROJECTIVE && motion != HOMOG_MOTION_ROTATION;
  if (!(affine ? bSumoAffHomog33FRead(&state, elements) : bSumoHomog33FRead(&state, elements))) {
    KYR_ERR_NEW("bPixelMatchMatRead", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  if (affine) elements[6] = 0, elements[7] = 0, elements[8] = 1;
  std::copy(elements, elements + 9, &A.xx);
  return 1;
}

namespace {

/// One region's share of a level problem: its states, its pixel blocks and where they sample.
struct RegionLevel {
  HomogRegionLevel fit;
  const TrackLevels* levels = nullptr;
  const TrackImageLevel* target = nullptr;
  // The level's images after the masked smoothing, which the blocks and the observations read.
  std::unique_ptr<TrackImageLevel> smoothedReference, smoothedTarget;
  std::unique_ptr<Blocks> blocks;
  std::vector<SumoObs*> pixelObservations;
  size_t pixelCount = 0;
};

/// The rotation nearest to M (its polar factor, by Newton's iteration R := (R + R^-T) / 2 from M at unit
/// determinant), turned further so that it carries the ray `from` onto the ray of M `from` exactly.
Kyr_Matrix33 nearestRotation(const Kyr_Matrix33& M, const double from[3]) {
  const double* m = &M.xx;
  const double det =
      m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (!(std::abs(det) > 0) || !std::isfinite(det)) return kyr_mat33_ident_s();
  Kyr_Matrix33 R = M;
  const double scale = 1 / std::cbrt(det);
  for (double* e = &R.xx; e != &R.xx + 9; ++e) *e *= scale;
  for (int iteration = 0; iteration < 20; ++iteration) {
    const Kyr_Matrix33 inverse = kyr_mat33_invert_s(R);
    const double* v = &inverse.xx;
    double* r = &R.xx;
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column)
        r[3 * row + column] = 0.5 * (r[3 * row + column] + v[3 * column + row]);
  }
  // The rotation taking a = R from onto b = M from, about a x b (Rodrigues).
  auto apply = [](const Kyr_Matrix33& A, const double u[3], double out[3]) {
    const double* e = &A.xx;
    for (int row = 0; row < 3; ++row) out[row] = e[3 * row] * u[0] + e[3 * row + 1] * u[1] + e[3 * row + 2] * u[2];
  };
  double a[3], b[3];
  apply(R, from, a), apply(M, from, b);
  const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]),
               nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  if (!(na > 0) || !(nb > 0)) return R;
  for (int k = 0; k < 3; ++k) a[k] /= na, b[k] /= nb;
  double k[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double s = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]), c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  if (!(s > 1e-15)) return R;
  for (double& e : k) e /= s;
  const Kyr_Matrix33 K{0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0};
  const Kyr_Matrix33 K2 = kyr_mat33_rmult33_s(K, K);
  Kyr_Matrix33 Q = kyr_mat33_ident_s();
  for (int e = 0; e < 9; ++e) (&Q.xx)[e] += s * (&K.xx)[e] + (1 - c) * (&K2.xx)[e];
  return kyr_mat33_rmult33_s(Q, R);
}

/// Clears the valid pixels that lie within `steps` 4-neighbour steps of an invalid one or the border. After that many
/// passes of the masked smoothing the rest hold the same values as an unmasked smoothing would give, so that a
/// reference pixel and the target pixel it lands on were smoothed alike. Kept beyond the inside test of the mask
/// itself: near a mask or crop edge the masked smoothing averages over other neighbours in the one image than in the
/// other, and matching those pixels pulls the regions, and the points they share, off their plane.
void erodeValid(TrackImageLevel& level, int steps) {
  for (int step = 0; step < steps; ++step) {
    const std::vector<uint8_t> was = level.valid;
    const auto at = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < level.width && y < level.height && was[static_cast<size_t>(y) * level.width + x];
    };
    for (int y = 0; y < level.height; ++y)
      for (int x = 0; x < level.width; ++x)
        if (!at(x - 1, y) || !at(x + 1, y) || !at(x, y - 1) || !at(x, y + 1))
          level.valid[static_cast<size_t>(y) * level.width + x] = 0;
  }
}

/// The region's priors at a level (homog_priors.h). The state's homography in region pixels is toTarget A(x) N.
bool addMotionPriors(Sumo& sumo, const HomogRegionFit& region, int level, const RegionLevel& part) {
  const TrackLevels& levels = *region.levels;
  const TrackRegionParams& params = *region.params;
  const HomogRegionLevel& fit = part.fit;
  const int n = homogParameterCount(fit.motion);
  if (!params.priorInformation.empty()) {
    // In the cameras' normalised coordinates: M(x) = Kt^-1 toTarget A(x) N Kr.
    const Kyr_Matrix33 L = kyr_mat33_rmult33_s(kyr_mat33_invert_s(levels.targetCalibration), fit.toTarget);
    const Kyr_Matrix33 R = kyr_mat33_rmult33_s(fit.N, levels.referenceCalibration);
    SumoMatrix W(n, n);
    W.v = params.priorInformation;
    if (!bHomogObs(sumo, fit, L, R, levels.motionFromHomography(region.homography), W)) return false;
  }
  // The rotation kind has no size prior: its state is no homography parameterisation to weigh. Refusing it would
  // fail every rotation track of a caller that always asks for the prior.
  if (params.priorSigma == 0 || fit.motion == HOMOG_MOTION_ROTATION) return true;
  // In the level's frame: the crops' own coordinates divided by zh (level pixels over the level camera's zh).
  const TrackImageLevel &ref = levels.reference[level], &tgt = levels.target[level];
  const double zh = levels.zh;
  const Kyr_Matrix33 fromTarget{1 / zh, 0, -tgt.x0 / zh, 0, 1 / zh, -tgt.y0 / zh, 0, 0, 1};
  const Kyr_Matrix33 toReference{zh, 0, ref.x0, 0, zh, ref.y0, 0, 0, 1};
  const Kyr_Matrix33 L = kyr_mat33_rmult33_s(fromTarget, fit.toTarget);
  const Kyr_Matrix33 R = kyr_mat33_rmult33_s(fit.N, toReference);
  // The start between image points (third coordinate zh), moved to the target and reference windows' origins.
  const Kyr_Matrix33 toImagePoints{1 / zh, 0, 0, 0, 1 / zh, 0, 0, 0, 1}, fromImagePoints{zh, 0, 0, 0, zh, 0, 0, 0, 1};
  Kyr_Matrix33 start = kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(toImagePoints, region.homography), fromImagePoints);
  const double searchOrigin[2] = {tgt.x0, tgt.y0}, regionOrigin[2] = {ref.x0, ref.y0};
  if (!bTrackApplyOffsetsToHomography(start, nullptr, fit.motion, searchOrigin, regionOrigin, true, zh, zh)) {
    KYR_ERR("bAddHomogObs", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  SumoMatrix W;
  // Measured by the template at the level, the region's window halved a level, not by the padded crop.
  const int templateWidth = levels.regionWidth >> level, templateHeight = levels.regionHeight >> level;
  if (!bHomogPriorInformation(fit.motion, start, params.priorSigma, zh / ref.scale, templateWidth, templateHeight, W) ||
      (W.rows > 0 && !bHomogObs(sumo, fit, L, R, start, W))) {
    KYR_ERR("bAddHomogObs", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  return true;
}

/// What gbBuildPixelObservations works on: one region's level, its blocks chosen and its states made.
struct PixelObservationJob {
  Sumo* sumo = nullptr;
  const TrackRegionParams* params = nullptr;
  RegionLevel* part = nullptr;
};

/// One observation a pixel block, in the blocks' order; false (code 1) at the first that cannot be made.
Kyr_Bool gbBuildPixelObservations(void* argument) {
  const PixelObservationJob& job = *static_cast<const PixelObservationJob*>(argument);
  RegionLevel& part = *job.part;
  for (const std::vector<Pixel>& block : *part.blocks) {
    SumoObs* observation = createPixelObservation(*job.sumo, part.fit, *part.target, block, *job.params);
    if (!observation) {
      KYR_ERR("gbBuildPixelObservations", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    part.pixelObservations.push_back(observation);
    part.pixelCount += block.size();
  }
  return 1;
}

/// Builds the region's pixel observations as one job of the worker pool, waited for: the optimiser and its lists are
/// not locked, so nothing else touches them meanwhile.
bool bBuildPixelObservations(Sumo& sumo, const TrackRegionParams& params, const HaldenCallbackStruct* callbacks,
                             RegionLevel& part) {
  PixelObservationJob job{&sumo, &params, &part};
  ThreadedWorkerHandle handle = pThreadedWorkerPoolStart(gbBuildPixelObservations, &job, callbacks);
  if (!handle) {
    KYR_ERR("bBuildPixelObservations", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  if (!gbThreadedWorkerPoolWaitUntilCompleted(handle)) {
    KYR_ERR("bSumoBuildPixelObservations", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  return true;
}

/// The motion and lighting states of a region at a level, its priors, and one robust observation a pixel block.
bool addRegion(Sumo& sumo, HomogRegionFit& region, int level, const HaldenCallbackStruct* callbacks,
               RegionLevel& part) {
  const TrackLevels& levels = *region.levels;
  part.levels = region.levels;
  std::copy_n(levels.referenceOrigin, 2, part.fit.referenceOrigin);
  std::copy_n(levels.searchOrigin, 2, part.fit.searchOrigin);
  // A density code of -1 at the level (arithmetic shift) is refused; other negative codes sample every pixel.
  if ((region.params->densityCode >> level) == -1) {
    KYR_ERR_NEW("bMatchImages", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  part.smoothedReference = std::make_unique<TrackImageLevel>(levels.reference[level]);
  part.smoothedTarget = std::make_unique<TrackImageLevel>(levels.target[level]);
  if (!gbSmoothLevel(*part.smoothedReference, region.params->smoothingPasses, callbacks) ||
      !gbSmoothLevel(*part.smoothedTarget, region.params->smoothingPasses, callbacks))
    return false;
  erodeValid(*part.smoothedReference, region.params->smoothingPasses);
  erodeValid(*part.smoothedTarget, region.params->smoothingPasses);
  const TrackImageLevel& ref = *part.smoothedReference;
  const int motion = region.params->motionModel;
  const double h = levels.halfSize;
  // The motion's frame. The rotation kind turns the camera about its centre: H = Kt R Kr^-1 on normalised camera
  // coordinates, R starting at the rotation nearest the region's present homography. The other kinds act on the
  // region's coordinates, centred and scaled by its half size so that the parameters are alike in size, and start
  // at the identity with the present homography in toTarget. Kept: the state is this motion relative to the present
  // homography, not the homography's own entries, so a homography outside the kind is taken into it beforehand
  // (bCorrectHomography) rather than refused here; and the rotation starts where the search or the coarser level
  // left the region instead of at the identity, which would throw that result away at every level.
  Kyr_Matrix33 start = kyr_mat33_ident_s();
  if (motion == HOMOG_MOTION_ROTATION) {
    part.fit.N = kyr_mat33_invert_s(levels.referenceCalibration);
    part.fit.toTarget = levels.targetCalibration;
    const Kyr_Matrix33 M =
        kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(kyr_mat33_invert_s(levels.targetCalibration), region.homography),
                            levels.referenceCalibration);
    const Kyr_Matrix33& N = part.fit.N;
    const double centre[3] = {N.xx * levels.centreX + N.xy * levels.centreY + N.xz,
                              N.yx * levels.centreX + N.yy * levels.centreY + N.yz, 1};
    start = nearestRotation(M, centre);
  } else {
    part.fit.N = {1 / h, 0, -levels.centreX / h, 0, 1 / h, -levels.centreY / h, 0, 0, 1};
    const Kyr_Matrix33 Ninv{h, 0, levels.centreX, 0, h, levels.centreY, 0, 0, 1};
    part.fit.toTarget = kyr_mat33_rmult33_s(region.homography, Ninv);
  }
  const int blockSize = std::max(1, region.params->blockSize >> level);
  try {
    part.blocks = std::make_unique<Blocks>(selectPixelBlocks(part.fit.N, ref, *region.params, level, blockSize));
  } catch (const std::bad_alloc&) {
    // Counted as the grid's coordinate store: two floats for each of the b^2 points of every block.
    const uint64_t columns = (static_cast<uint64_t>(ref.width) + blockSize - 1) / blockSize,
                   rows = (static_cast<uint64_t>(ref.height) + blockSize - 1) / blockSize;
    const uint64_t bytes = columns * rows * blockSize * blockSize * 2 * sizeof(float);
    KYR_ERR_NEW("bBuildPixelObservations", KYR_ERR_NO_MEMORY, kUnit, "observation array",
                static_cast<int>(std::min<uint64_t>(bytes, std::numeric_limits<int>::max())));
    return false;
  }
  // The blocks are chosen before the states are made: a region without a pixel at the level sits it out, since a
  // state that nothing observes would leave the whole level's damped information singular and no step possible.
  if (part.blocks->empty()) return true;
  part.fit.motion = motion;
  part.target = part.smoothedTarget.get();

  part.fit.motionState = pSumoStateVectorNew(sumo, nullptr, homogParameterCount(motion));
  Workspace workspace;
  if (!part.fit.motionState || !bHomogMotionInit(sumo, workspace, part.fit.motionState, motion, start)) {
    KYR_ERR("bMotionInit", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  if (!addMotionPriors(sumo, region, level, part)) return false;
  SumoBranch* branch = pSumoBranchNewFromState(sumo, part.fit.motionState);
  part.fit.lightState = branch ? pSumoStateVectorNew(sumo, branch, 2) : nullptr;
  const double light[2] = {region.result.gain, region.result.offset};
  if (!part.fit.lightState || !bSumoStateVectorInit(sumo, part.fit.lightState, light)) {
    KYR_ERR("bIllumInit", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  return bBuildPixelObservations(sumo, *region.params, callbacks, part);
}

/// The inverse of a symmetric 2 x 2 block in place; false when it is singular.
bool invert2(SumoMatrix& m) {
  const double a = m(0, 0), b = m(0, 1), d = m(1, 1), det = a * d - b * b;
  if (!(std::abs(det) > 0) || !std::isfinite(det)) return false;
  m(0, 0) = d / det, m(0, 1) = m(1, 0) = -b / det, m(1, 1) = a / det;
  return true;
}

/// The one-image points' positions and their information. A point is tied to the pixels only through the motions
/// of its regions, so folding the pixel observations into priors leaves its own prior without them; its information
/// is therefore taken as the inverse of its covariance in the joint solution.
void readPointTargets(Sumo& sumo, const std::vector<TrackConstraintPoint*>& points,
                      const std::vector<SumoStateVector*>& states) {
  uint32_t first = 0, last = kSumoNoIndex;
  const bool covariance = bSumoCreateOffdiagBlocksBranch(sumo, sumo.root, &first, &last) &&
                          bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, false, SUMO_DAMP_MULTIPLICATIVE,
                                                         first, 0, last, nullptr, nullptr, sumo.callbacks);
  for (size_t p = 0; p < points.size(); ++p) {
    SumoStateVector* state = states[p];
    if (!state) continue;
    TrackConstraintPoint& point = *points[p];
    point.targetX = state->x[0], point.targetY = state->x[1];
    SumoMatrix information = state->covariance;
    if (covariance && invert2(information))
      point.targetMatrix = {information(0, 0), information(0, 1), information(1, 1)};
    else
      point.targetMatrix = {};
  }
}

/// The region's pixel homography as the state now holds it, scaled to h22 = 1.
Kyr_Matrix33 currentHomography(const RegionLevel& part) {
  const Kyr_Matrix33 A = homogFromParameters(part.fit.motion, part.fit.motionState->x.data());
  Kyr_Matrix33 H = kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(part.fit.toTarget, A), part.fit.N);
  if (H.zz != 0) {
    const double z = H.zz;
    for (double* e = &H.xx; e != &H.xx + 9; ++e) *e /= z;
  }
  return H;
}

// The pixel matcher's log channel, fetched when the program starts.
Dlm::Logger* const matcherLog = Dlm::Logger::getLogger("CPUTracker", Dlm::LevelInheritance::BelowRoot);
Dlm::Logger& matchLog() { return *matcherLog; }

std::string formatDouble(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

/// The debug print of a region's present motion between the calibrated cameras (level-0 pixels, so no level scale is
/// undone; the cameras' calibration is).
void logRegionHomography(const RegionLevel& part, const std::string& label, int logId) {
  if (!matchLog().isEnabled(Dlm::Debug)) return;
  const Kyr_Matrix33 H = currentHomography(part);
  vLogHomographyDecomposition(matchLog(), label, part.levels ? part.levels->motionFromHomography(H) : H, logId);
}

/// A binary image the size of the level, its offsets the level's corner in the image (`origin` the levels' frame's
/// origin there), every bit clear.
std::shared_ptr<Kyr_Image> formUsedPixels(const TrackImageLevel& level, const double origin[2]) {
  Kyr_Image* image =
      kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_BOOL, level.height, level.width,
                         kyr_image_min_stride(KYR_FORMAT_GREY, KYR_BOOL, level.width, 4), 1, nullptr, 0, nullptr, 0);
  if (!image || !kyr_image_fill_zero(image)) {
    if (image) kyr_image_free_va(image, nullptr);
    return nullptr;
  }
  image->offset_x = static_cast<int32_t>(level.x0 + origin[0]),
  image->offset_y = static_cast<int32_t>(level.y0 + origin[1]);
  return {image, [](Kyr_Image* used) { kyr_image_free_va(used, nullptr); }};
}

/// The finest level's statistics of one region: which pixels were matched (blocks that are not outliers at the
/// final parameters), their residual, the share of pixels in outlier blocks, and the status they give.
bool readRegionStatistics(const Sumo& sumo, const RegionLevel& part, const TrackRegionParams& params,
                          const TrackImageLevel& reference, HomogOptimiseResult& result) {
  constexpr double kLargest = std::numeric_limits<double>::max();
  result.usedPixels = formUsedPixels(reference, part.levels->referenceOrigin);
  if (!result.usedPixels) {
    KYR_ERR("bMatchImages", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  double sum = 0;
  size_t used = 0, rejected = 0;
  Workspace workspace;
  for (size_t b = 0; b < part.pixelObservations.size(); ++b) {
    SumoObs& observation = *part.pixelObservations[b];
    const double cost = dSumoObsComputeResidual(sumo, workspace, observation);
    const std::vector<Pixel>& pixels = (*part.blocks)[b];
    // Only an outlier is rejected: a block whose cost cannot be formed adds the failure value, which leaves the
    // residual at its largest.
    if (observation.outlier) {
      rejected += pixels.size();
      continue;
    }
    for (const Pixel& pixel : pixels)
      kyr_bit_array_fill_part(&result.usedPixels->bit_rows[pixel.row], static_cast<uint32_t>(pixel.column), 1, 1);
    sum = std::min(kLargest, sum + cost);
    used += pixels.size();
  }
  if (part.pixelObservations.empty() || used <= params.minPixels) {
    result.status = TRACK_REGION_TOO_FEW_PIXELS;
    result.rmsResidual = kLargest;
  } else {
    // In the observations' cost units: squared residuals over the pixel noise.
    result.rmsResidual = std::sqrt(sum / static_cast<double>(used));
  }
  if (used + rejected == 0) {
    result.outlierFraction = kLargest;
  } else {
    result.outlierFraction = static_cast<double>(rejected) / static_cast<double>(used + rejected);
    if (params.maxOutlierFraction != 0 && result.outlierFraction > params.maxOutlierFraction) {
      result.status = TRACK_REGION_FAILED;
      result.outlierFraction = kLargest;
    }
  }
  return true;
}

/// The finest level's read-back: the pixel observations are folded into the states' priors, whose motion block is
/// then the information the pixels give about the motion; then each region's statistics.
bool readFinestLevel(Sumo& sumo, std::vector<HomogRegionFit>& regions, const std::vector<RegionLevel>& parts,
                     int level) {
  std::vector<const SumoObs*> pixelObservations;
  for (const RegionLevel& part : parts)
    pixelObservations.insert(pixelObservations.end(), part.pixelObservations.begin(), part.pixelObservations.end());
  std::sort(pixelObservations.begin(), pixelObservations.end());
  Workspace workspace;
  const auto isPixelMatch = [&](const SumoObs& observation) {
    return (observation.kind == SUMO_OBS_EXPLICIT || observation.kind == SUMO_OBS_EXPLICIT_ROBUST) &&
           std::binary_search(pixelObservations.begin(), pixelObservations.end(), &observation);
  };
  if (!bSumoObsEliminateSelected(sumo, workspace, isPixelMatch, sumo.callbacks)) return false;
  for (size_t r = 0; r < regions.size(); ++r) {
    const RegionLevel& part = parts[r];
    HomogOptimiseResult& result = regions[r].result;
    result.status = TRACK_REGION_OK;
    if (part.fit.motionState) {
      result.informationSize = part.fit.motionState->dimension();
      result.motionInformation = part.fit.motionState->A0.v;
      // Over the parameters of the motion in the cameras' normalised coordinates, the set a prior is given in; the
      // rotation kind, which takes no such prior, keeps its angles.
      const TrackLevels& levels = *regions[r].levels;
      const Kyr_Matrix33 L = kyr_mat33_rmult33_s(kyr_mat33_invert_s(levels.targetCalibration), part.fit.toTarget);
      const Kyr_Matrix33 R = kyr_mat33_rmult33_s(part.fit.N, levels.referenceCalibration);
      std::vector<double> normalised;
      if (part.fit.motion == HOMOG_MOTION_ROTATION) {
      } else if (bHomogInformationToPrior(part.fit.motion, L, R, part.fit.motionState->x, result.motionInformation,
                                          normalised)) {
        result.motionInformation = std::move(normalised);
      } else {
        result.informationSize = 0;
        result.motionInformation.clear();
      }
    } else {
      result.informationSize = 0;
      result.motionInformation.clear();
    }
    const std::vector<TrackImageLevel>& references = regions[r].levels->reference;
    const TrackImageLevel& reference = references[std::min(level, static_cast<int>(references.size()) - 1)];
    if (!readRegionStatistics(sumo, part, *regions[r].params, reference, result)) return false;
  }
  return true;
}

/// The Levenberg-Marquardt iterations of one level: at most options.iterations, each level from the damping given,
/// until a step saves less than kHomogFinishImprovement or a refused one leaves a cost below it. False on a failed
/// step; `aborted` when the host asked to stop.
bool iterateLevel(Sumo& sumo, const HomogOptimiseOptions& options, int level, const HaldenCallbackStruct* callbacks,
                  const RegionLevel* logged, bool& aborted) {
  uint32_t first = 0, last = kSumoNoIndex;
  if (!bSumoCreateOffdiagBlocksBranch(sumo, sumo.root, &first, &last)) return false;
  sumo.residualStale = true;
  const bool logging = options.verboseLog && logged && matchLog().isEnabled(Dlm::Debug);
  const double progressStep = options.progressWeight * dLevelProgressWeight(level);
  double lambda = options.lambda;
  int c = options.iterations - 1;
  while (c >= 0) {
    int accepted = 0;
    double improvement = 0;
    if (!bSumoLevMarqIterationBranchGen(sumo, sumo.root, nullptr, true, SUMO_DAMP_MULTIPLICATIVE, first, lambda, last,
                                        &accepted, &improvement, sumo.callbacks))
      return false;
    const bool finish =
        accepted ? improvement < kHomogFinishImprovement : sumo.storedResidual < kHomogFinishImprovement;
    if (logging)
      logRegionHomography(*logged,
                          std::string(accepted ? "match-improve" : "match-Not-improve") +
                              " Level=" + std::to_string(level) + " (i=" + std::to_string(options.iterations - 1 - c) +
                              "), finish = " + (finish ? "1" : "0") + ", lambda = " + formatDouble(lambda) +
                              ", Sumo.dResidual = " + formatDouble(sumo.storedResidual) +
                              ", dResidualImprovement = " + formatDouble(improvement),
                          options.logId);
    if (finish) break;
    lambda = accepted ? lambda * options.lambdaFactor : lambda / options.lambdaFactor;
    if (callbacks && options.progress)
      vProgressAdd(options.progress, callbacks->reportProgress, callbacks->progressUserData, progressStep);
    if (bHaldenAborted(callbacks)) {
      aborted = true;
      break;
    }
    if (c <= 0) {
      c = -1;
      break;
    }
    --c;
  }
  if (logging)
    logRegionHomography(
        *logged, "match-final Level=" + std::to_string(level) + " (" + std::to_string(options.iterations - 1 - c) + ")",
        options.logId);
  return true;
}

/// One level of the joint fit: the regions that have it, their constraint points and angles, the iterations, and
/// the read-back (at the finest level also the statistics). An aborted level reads nothing back.
bool bMatchImages(std::vector<HomogRegionFit>& regions, const std::vector<TrackConstraintPoint*>& points,
                  const std::vector<TrackAngleConstraint*>& angles, double angleMinSquaredLength,
                  const HomogOptimiseOptions& options, int level, const HaldenCallbackStruct* callbacks,
                  bool& aborted) {
  if (regions.empty()) return true;
  auto fail = [] {
    KYR_ERR("bMatchImages", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  };
  Sumo sumo(callbacks);
  std::vector<RegionLevel> parts(regions.size());
  std::vector<const HomogRegionLevel*> taking(regions.size(), nullptr);
  std::vector<ImageTrackRegion*> names;
  const RegionLevel* logged = nullptr;
  for (size_t r = 0; r < regions.size(); ++r) {
    names.push_back(regions[r].region);
    if (level >= static_cast<int>(regions[r].levels->reference.size())) continue;
    if (!addRegion(sumo, regions[r], level, callbacks, parts[r])) return fail();
    if (parts[r].fit.motionState) taking[r] = &parts[r].fit, logged = &parts[r];
  }
  const bool finest = level == options.finestLevel;
  // No region has a pixel to match at this level; at the finest one that is each region's result.
  if (!logged) return !finest || readFinestLevel(sumo, regions, parts, level) || fail();
  std::vector<SumoStateVector*> pointStates;
  if (!bBuildConstraintPointObservations(sumo, points, angles, names, taking, angleMinSquaredLength,
                                         std::ldexp(1.0, level), pointStates) ||
      !iterateLevel(sumo, options, level, callbacks, logged, aborted))
    return fail();
  if (aborted) return true;
  for (size_t r = 0; r < regions.size(); ++r) {
    const RegionLevel& part = parts[r];
    if (!part.fit.motionState) continue;
    HomogRegionFit& region = regions[r];
    region.homography = currentHomography(part);
    region.result.gain = part.fit.lightState->x[0], region.result.offset = part.fit.lightState->x[1];
    ++region.result.levelsRun;
  }
  if (!finest) return true;
  if (!readFinestLevel(sumo, regions, parts, level)) return fail();
  readPointTargets(sumo, points, pointStates);
  return true;
}

}  // namespace

Kyr_Bool bTrackHomogOptimiseJoint(std::vector<HomogRegionFit>& regions,
                                  const std::vector<TrackConstraintPoint*>& points,
                                  const std::vector<TrackAngleConstraint*>& angles, double angleMinSquaredLength,
                                  const HomogOptimiseOptions& options, const HaldenCallbackStruct* callbacks) {
  // No level to match: nothing is asked of the regions.
  if (options.finestLevel >= options.levelCount) return 1;
  for (HomogRegionFit& region : regions)
    if (homogParameterCount(region.params->motionModel) == 0 || region.levels->reference.empty()) {
      KYR_ERR_NEW("bTrackHomogOptimise", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
      return 0;
    }
  for (int level = options.levelCount - 1; level >= options.finestLevel; --level) {
    bool aborted = false;
    if (!bMatchImages(regions, points, angles, angleMinSquaredLength, options, level, callbacks, aborted)) {
      KYR_ERR("bTrackHomogOptimise", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    if (aborted || bHaldenAborted(callbacks)) return 1;
  }
  return 1;
}

double dLevelProgressWeight(int level) { return 0.6 / std::pow(3.0, level); }

Kyr_Bool bTrackHomogOptimise(const TrackLevels& levels, const TrackRegionParams& params,
                             const HomogOptimiseOptions& options, const HaldenCallbackStruct* callbacks,
                             Kyr_Matrix33& homography, HomogOptimiseResult& result) {
  std::vector<HomogRegionFit> regions(1);
  regions[0].levels = &levels;
  regions[0].params = &params;
  regions[0].homography = homography;
  regions[0].result = result;
  if (!bTrackHomogOptimiseJoint(regions, {}, {}, 0, options, callbacks)) return 0;
  homography = regions[0].homography;
  result = regions[0].result;
  return 1;
}
