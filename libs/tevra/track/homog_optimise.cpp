#include "tevra/track/homog_optimise.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/sumo/sumo.h"

namespace {

constexpr const char* kUnit = "halden/track/homog_optimise";
// Grey levels of one pixel's noise, and the normalised squared residual a pixel may reach before it is
// down-weighted.
constexpr double kPixelSigma = 4.0;
constexpr double kRobustChi2 = 9.0;

struct Pixel {
  double ux, uy;  // centred, scaled reference position
  float value;    // reference grey
};

// What every block observation of one level reads.
struct LevelFit {
  const TrackImageLevel* target;
  Kyr_Matrix33 toTarget;  // H0 N^-1: centred, scaled coordinates after A(x) to target pixels
  int motion;
  int motionState, lightState;
};

bool evaluateBlock(const LevelFit& fit, const std::vector<Pixel>& pixels, const Sumo& sumo, double* residual,
                   double* const* jacobians) {
  const SumoState& motionState = sumo.states[fit.motionState];
  const SumoState& light = sumo.states[fit.lightState];
  const int n = static_cast<int>(motionState.x.size());
  const Kyr_Matrix33 A = homogFromParameters(fit.motion, motionState.x.data());
  const Kyr_Matrix33& M = fit.toTarget;
  const double gain = light.x[0], offset = light.x[1];
  double derivative[3 * 8];
  for (size_t i = 0; i < pixels.size(); ++i) {
    const Pixel& p = pixels[i];
    const double hx = A.xx * p.ux + A.xy * p.uy + A.xz, hy = A.yx * p.ux + A.yy * p.uy + A.yz,
                 hw = A.zx * p.ux + A.zy * p.uy + A.zz;
    const double qx = M.xx * hx + M.xy * hy + M.xz * hw, qy = M.yx * hx + M.yy * hy + M.yz * hw,
                 qw = M.zx * hx + M.zy * hy + M.zz * hw;
    if (qw == 0) return false;
    const double tx = qx / qw, ty = qy / qw;
    float t = 0, gx = 0, gy = 0;
    // A pixel that falls off the valid target counts as matched, so that it pulls nowhere.
    const bool seen = fit.target->sampleGradient(tx, ty, t, gx, gy);
    residual[i] = seen ? gain * t + offset - p.value : 0;
    if (jacobians[0]) {
      double* row = jacobians[0] + i * n;
      if (!seen) {
        std::fill(row, row + n, 0.0);
      } else {
        homogParameterDerivative(fit.motion, motionState.x.data(), p.ux, p.uy, derivative);
        // d(target position)/d(h) = [[1, 0, -tx], [0, 1, -ty]] M / qw, then times the image gradient.
        double dh[3];
        for (int c = 0; c < 3; ++c) {
          const double mx = (&M.xx)[c] - tx * (&M.zx)[c], my = (&M.yx)[c] - ty * (&M.zx)[c];
          dh[c] = gain * (gx * mx + gy * my) / qw;
        }
        for (int j = 0; j < n; ++j)
          row[j] = dh[0] * derivative[j] + dh[1] * derivative[n + j] + dh[2] * derivative[2 * n + j];
      }
    }
    if (jacobians[1]) {
      jacobians[1][i * 2] = seen ? t : 0;
      jacobians[1][i * 2 + 1] = seen ? 1 : 0;
    }
  }
  return true;
}

/// The strong-gradient valid pixels of a reference level, grouped by blocks of `blockSize` level pixels.
std::vector<std::vector<Pixel>> selectBlocks(const TrackLevels& levels, const TrackImageLevel& ref,
                                             const TrackRegionParams& params, int blockSize) {
  const int bw = (ref.width + blockSize - 1) / blockSize, bh = (ref.height + blockSize - 1) / blockSize;
  std::vector<std::vector<Pixel>> blocks(static_cast<size_t>(bw) * bh);
  const double threshold = params.gradientThreshold;
  const int density = std::max(1, params.densityCode);
  size_t strong = 0, counted = 0;
  for (int pass = 0; pass < 2 && strong < 64; ++pass) {
    for (auto& block : blocks) block.clear();
    strong = counted = 0;
    for (int y = 1; y + 1 < ref.height; ++y)
      for (int x = 1; x + 1 < ref.width; ++x) {
        if (!ref.validAt(x, y) || !ref.validAt(x - 1, y) || !ref.validAt(x + 1, y) || !ref.validAt(x, y - 1) ||
            !ref.validAt(x, y + 1))
          continue;
        const double gx = 0.5 * (ref.at(x + 1, y) - ref.at(x - 1, y)), gy = 0.5 * (ref.at(x, y + 1) - ref.at(x, y - 1));
        // The second pass, for a level too smooth for the threshold, takes every textured pixel.
        if (pass == 0 ? std::hypot(gx, gy) < threshold : std::hypot(gx, gy) <= 1e-3) continue;
        if (counted++ % density) continue;
        const double px = ref.centreX(x), py = ref.centreY(y);
        blocks[static_cast<size_t>(y / blockSize) * bw + x / blockSize].push_back(
            {(px - levels.centreX) / levels.halfSize, (py - levels.centreY) / levels.halfSize, ref.at(x, y)});
        ++strong;
      }
  }
  std::erase_if(blocks, [](const std::vector<Pixel>& b) { return b.empty(); });
  return blocks;
}

/// The largest distance any corner of the region moves between the state's old and new parameters, level-0 pixels.
double cornerTravel(const LevelFit& fit, const SumoState& state) {
  const Kyr_Matrix33 before = kyr_mat33_rmult33_s(fit.toTarget, homogFromParameters(fit.motion, state.old.data()));
  const Kyr_Matrix33 after = kyr_mat33_rmult33_s(fit.toTarget, homogFromParameters(fit.motion, state.x.data()));
  double worst = 0;
  for (int c = 0; c < 4; ++c) {
    const double ux = c % 2 ? 1 : -1, uy = c / 2 ? 1 : -1;
    auto map = [&](const Kyr_Matrix33& H, double& x, double& y) {
      const double w = H.zx * ux + H.zy * uy + H.zz;
      x = (H.xx * ux + H.xy * uy + H.xz) / w, y = (H.yx * ux + H.yy * uy + H.yz) / w;
    };
    double x0, y0, x1, y1;
    map(before, x0, y0), map(after, x1, y1);
    worst = std::max(worst, std::hypot(x1 - x0, y1 - y0));
  }
  return worst;
}

}  // namespace

int homogParameterCount(int motion) {
  switch (motion) {
    case HOMOG_AFFINE: return 6;
    case HOMOG_PROJECTIVE: return 8;
    case HOMOG_TRANSLATION: return 2;
    case HOMOG_SIMILARITY: return 4;
    case HOMOG_SCALE_TRANSLATION: return 3;
    case HOMOG_ROTATION: return 3;
    default: return 0;
  }
}

Kyr_Matrix33 homogFromParameters(int motion, const double* x) {
  switch (motion) {
    case HOMOG_AFFINE: return {1 + x[0], x[1], x[2], x[3], 1 + x[4], x[5], 0, 0, 1};
    case HOMOG_PROJECTIVE: return {1 + x[0], x[1], x[2], x[3], 1 + x[4], x[5], x[6], x[7], 1};
    case HOMOG_TRANSLATION: return {1, 0, x[0], 0, 1, x[1], 0, 0, 1};
    case HOMOG_SIMILARITY: return {1 + x[2], -x[3], x[0], x[3], 1 + x[2], x[1], 0, 0, 1};
    case HOMOG_SCALE_TRANSLATION: return {1 + x[2], 0, x[0], 0, 1 + x[2], x[1], 0, 0, 1};
    case HOMOG_ROTATION: {
      const double c = std::cos(x[2]), s = std::sin(x[2]);
      return {c, -s, x[0], s, c, x[1], 0, 0, 1};
    }
    default: return kyr_mat33_ident_s();
  }
}

void homogParameterDerivative(int motion, const double* x, double ux, double uy, double* d) {
  const int n = homogParameterCount(motion);
  std::fill(d, d + 3 * n, 0.0);
  auto set = [&](int row, int column, double value) { d[row * n + column] = value; };
  switch (motion) {
    case HOMOG_AFFINE:
    case HOMOG_PROJECTIVE:
      set(0, 0, ux), set(0, 1, uy), set(0, 2, 1), set(1, 3, ux), set(1, 4, uy), set(1, 5, 1);
      if (motion == HOMOG_PROJECTIVE) set(2, 6, ux), set(2, 7, uy);
      break;
    case HOMOG_TRANSLATION: set(0, 0, 1), set(1, 1, 1); break;
    case HOMOG_SIMILARITY:
      set(0, 0, 1), set(1, 1, 1), set(0, 2, ux), set(1, 2, uy), set(0, 3, -uy), set(1, 3, ux);
      break;
    case HOMOG_SCALE_TRANSLATION: set(0, 0, 1), set(1, 1, 1), set(0, 2, ux), set(1, 2, uy); break;
    case HOMOG_ROTATION: {
      const double c = std::cos(x[2]), s = std::sin(x[2]);
      set(0, 0, 1), set(1, 1, 1), set(0, 2, -s * ux - c * uy), set(1, 2, c * ux - s * uy);
      break;
    }
    default: break;
  }
}

Kyr_Bool bTrackHomogOptimise(const TrackLevels& levels, const TrackRegionParams& params, int startLevel, int iterations,
                             const HaldenCallbackStruct* callbacks, Kyr_Matrix33& homography,
                             HomogOptimiseResult& result, const std::function<void()>& levelDone) {
  const int motion = params.motionModel;
  const int n = homogParameterCount(motion);
  if (n == 0) {
    KYR_ERR_NEW("bTrackHomogOptimise", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  // N: level-0 pixels to the region's centred coordinates scaled by its half size, so the parameters are alike in
  // size.
  const double h = levels.halfSize;
  const Kyr_Matrix33 N{1 / h, 0, -levels.centreX / h, 0, 1 / h, -levels.centreY / h, 0, 0, 1};
  const Kyr_Matrix33 Ninv{h, 0, levels.centreX, 0, h, levels.centreY, 0, 0, 1};
  double gain = result.gain, offset = result.offset;
  startLevel = std::clamp(startLevel, 0, static_cast<int>(levels.reference.size()) - 1);
  for (int level = startLevel; level >= 0; --level) {
    if (bHaldenAborted(callbacks)) return 1;
    const TrackImageLevel& ref = levels.reference[level];
    const int blockSize = std::max(1, params.blockSize >> level);
    auto blocks = std::make_shared<std::vector<std::vector<Pixel>>>(selectBlocks(levels, ref, params, blockSize));
    if (blocks->empty()) continue;

    LevelFit fit{&levels.target[level], kyr_mat33_rmult33_s(homography, Ninv), motion, 0, 1};
    Sumo sumo;
    sumo.callbacks = callbacks;
    fit.motionState = iSumoAddState(sumo, std::vector<double>(n, 0.0));
    fit.lightState = iSumoAddState(sumo, {gain, offset});
    for (const std::vector<Pixel>& block : *blocks) {
      SumoObs obs;
      obs.size = static_cast<int>(block.size());
      obs.states = {fit.motionState, fit.lightState};
      obs.sigma = kPixelSigma;
      obs.robustThreshold = kRobustChi2 * block.size();
      const std::vector<Pixel>* pixels = &block;
      obs.evaluate = [fit, pixels, blocks](const Sumo& s, double* residual, double* const* jacobians) {
        return evaluateBlock(fit, *pixels, s, residual, jacobians);
      };
      iSumoAddObservation(sumo, std::move(obs));
    }
    SumoOptimiseOptions options;
    options.maxIterations = std::max(1, iterations) * 3;
    const double tolerance = params.convergence * ref.scale;
    options.converged = [&fit, tolerance](const Sumo& s) {
      return cornerTravel(fit, s.states[fit.motionState]) < tolerance;
    };
    SumoOptimiseResult run;
    if (!bSumoOptimise(sumo, options, &run)) {
      KYR_ERR("bTrackHomogOptimise", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    const Kyr_Matrix33 A = homogFromParameters(motion, sumo.states[fit.motionState].x.data());
    homography = kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(fit.toTarget, A), N);
    if (homography.zz != 0) {
      const double z = homography.zz;
      for (double* e = &homography.xx; e != &homography.xx + 9; ++e) *e /= z;
    }
    gain = sumo.states[fit.lightState].x[0], offset = sumo.states[fit.lightState].x[1];
    size_t pixelCount = 0;
    for (const auto& block : *blocks) pixelCount += block.size();
    result.rmsResidual = std::sqrt(run.finalCost * kPixelSigma * kPixelSigma / std::max<size_t>(1, pixelCount));
    ++result.levelsRun;
    if (levelDone) levelDone();
  }
  result.gain = gain, result.offset = offset;
  return 1;
}
