/*
 * Minimises a sum of robust squared residuals over a set of parameter vectors by the
 * Levenberg-Marquardt method. Observations refer to states by index; each iteration sums their
 * normal equations in parallel pieces, damps and solves them, and keeps the step only if the total
 * cost falls. bSumoOptimise repeats this while adjusting the damping. storedCost carries the cost
 * of the kept parameters between iterations, and costStale makes the next iteration take it
 * afresh. sumoCovariance uses the same equations without damping.
 */
#include "tevra/sumo/sumo.h"

#include <algorithm>
#include <cmath>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/common/threaded_worker.h"

namespace {

constexpr const char* kUnit = "halden/sumo/sumo";

/// Positions of the active states' parameters in the normal equations; -1 for inactive states.
std::vector<int> parameterOffsets(const Sumo& sumo, int& total) {
  // Active states are packed in index order: sizes 3, 2 and 4 with the middle one inactive give
  // offsets 0, -1, 3 and a total of 7.
  std::vector<int> offsets(sumo.states.size(), -1);
  total = 0;
  for (size_t s = 0; s < sumo.states.size(); ++s)
    if (sumo.states[s].active) {
      offsets[s] = total;
      total += static_cast<int>(sumo.states[s].x.size());
    }
  return offsets;
}

/// The robust cost of a squared normalised residual and the weight that down-weights it.
double robustCost(double chi2, double threshold, double* weight) {
  // A threshold of 0 or less switches the robust form off, leaving plain least squares.
  if (threshold <= 0 || chi2 <= threshold) {
    if (weight) *weight = 1;
    return chi2;
  }
  // Beyond the threshold the cost grows with the residual instead of its square. With threshold 4
  // and chi2 16 the cost is 12 and the weight 0.5, which is the slope of the cost in chi2. At chi2
  // = 4 both forms give 4, so there is no jump.
  if (weight) *weight = std::sqrt(threshold / chi2);
  return 2 * std::sqrt(threshold * chi2) - threshold;
}

// One piece of the build: a range of observations summed into its own information.
struct BuildPiece {
  const Sumo* sumo;
  const std::vector<int>* offsets;
  int total;
  size_t first, last;
  // Each piece has sums of its own, so workers write to no common matrix; buildInformation adds
  // them up afterwards.
  std::vector<double> A, b;
  double cost;
  bool ok;
};

// Worker job that linearises a range of observations at the present parameters. A failed
// evaluation ends the piece at once and makes the whole build fail.
Kyr_Bool gbBuildInformation(void* argument) {
  auto& piece = *static_cast<BuildPiece*>(argument);
  const Sumo& sumo = *piece.sumo;
  const int n = piece.total;
  piece.A.assign(static_cast<size_t>(n) * n, 0.0);
  piece.b.assign(n, 0.0);
  piece.cost = 0;
  piece.ok = true;
  std::vector<double> residual;
  std::vector<std::vector<double>> jacobians;
  std::vector<double*> pointers;
  for (size_t o = piece.first; o < piece.last; ++o) {
    const SumoObs& obs = sumo.observations[o];
    residual.assign(obs.size, 0.0);
    jacobians.resize(obs.states.size());
    pointers.assign(obs.states.size(), nullptr);
    for (size_t k = 0; k < obs.states.size(); ++k) {
      const int s = obs.states[k];
      // The Jacobian pointer of an inactive state stays null, which tells the evaluator not to
      // fill it and the loops below to skip it.
      if ((*piece.offsets)[s] < 0) continue;
      // Row-major, one row for each residual and one column for each parameter of the state,
      // zeroed again for every observation.
      jacobians[k].assign(static_cast<size_t>(obs.size) * sumo.states[s].x.size(), 0.0);
      pointers[k] = jacobians[k].data();
    }
    if (!obs.evaluate(sumo, residual.data(), pointers.data())) {
      piece.ok = false;
      return 0;
    }
    double chi2 = 0;
    for (double r : residual) chi2 += r * r;
    const double inverseVariance = 1.0 / (obs.sigma * obs.sigma);
    chi2 *= inverseVariance;
    double weight = 1;
    piece.cost += robustCost(chi2, obs.robustThreshold, &weight);
    const double w = weight * inverseVariance;
    // J^T W J into the blocks of each pair of the observation's states, J^T W r into the vector.
    for (size_t k = 0; k < obs.states.size(); ++k) {
      if (!pointers[k]) continue;
      const int sk = obs.states[k], dk = static_cast<int>(sumo.states[sk].x.size()), ok = (*piece.offsets)[sk];
      for (int i = 0; i < dk; ++i) {
        double g = 0;
        for (int m = 0; m < obs.size; ++m) g += pointers[k][m * dk + i] * residual[m];
        // Subtracted, so that the solution of A * step = b is the step to add to the parameters.
        piece.b[ok + i] -= w * g;
      }
      // Visits both orders of each pair, so the full symmetric matrix is filled. For states of
      // sizes 2 and 3 at offsets 0 and 2, one cross block covers rows 2 to 4 and columns 0 to 1,
      // the other its transpose.
      for (size_t l = 0; l < obs.states.size(); ++l) {
        if (!pointers[l]) continue;
        const int sl = obs.states[l], dl = static_cast<int>(sumo.states[sl].x.size()), ol = (*piece.offsets)[sl];
        for (int i = 0; i < dk; ++i)
          for (int j = 0; j < dl; ++j) {
            double h = 0;
            for (int m = 0; m < obs.size; ++m) h += pointers[k][m * dk + i] * pointers[l][m * dl + j];
            piece.A[static_cast<size_t>(ok + i) * n + ol + j] += w * h;
          }
      }
    }
  }
  return 1;
}

// One piece of a cost computation.
struct CostPiece {
  const Sumo* sumo;
  size_t first, last;
  double cost;
};

// Worker job that sums costs without Jacobians; a single failed observation fails the piece,
// because a partial sum would look like a lower cost.
Kyr_Bool gbComputeResidual(void* argument) {
  auto& piece = *static_cast<CostPiece*>(argument);
  piece.cost = 0;
  for (size_t o = piece.first; o < piece.last; ++o) {
    const double c = dSumoObsComputeResidual(*piece.sumo, piece.sumo->observations[o]);
    if (c == kSumoFailedCost) {
      KYR_ERR("gbComputeResidual", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    piece.cost += c;
  }
  return 1;
}

// Never more pieces than observations, but at least one, so a problem without observations still
// runs a single empty piece and gets sums of the right size.
uint32_t pieceCount(const Sumo& sumo) {
  const uint32_t n = uiHaldenPieceCount(sumo.callbacks);
  return std::max<uint32_t>(1, std::min<uint32_t>(n, static_cast<uint32_t>(sumo.observations.size())));
}

template <typename Piece>
void cutPieces(std::vector<Piece>& pieces, size_t count) {
  const size_t n = pieces.size();
  for (size_t t = 0; t < n; ++t) {
    // Neighbouring pieces share a boundary, so each observation falls in exactly one. Ten
    // observations in 4 pieces are cut at 0, 2, 5, 7 and 10.
    pieces[t].first = count * t / n;
    pieces[t].last = count * (t + 1) / n;
  }
}

/// Cholesky of the n x n matrix in place (lower triangle); false when it is not positive definite.
bool cholesky(std::vector<double>& A, int n) {
  for (int j = 0; j < n; ++j) {
    double d = A[static_cast<size_t>(j) * n + j];
    for (int k = 0; k < j; ++k) d -= A[static_cast<size_t>(j) * n + k] * A[static_cast<size_t>(j) * n + k];
    // Written as a negated comparison so that a NaN pivot is refused too. By then A is partly
    // overwritten and no longer holds the information.
    if (!(d > 0) || !std::isfinite(d)) return false;
    d = std::sqrt(d);
    A[static_cast<size_t>(j) * n + j] = d;
    for (int i = j + 1; i < n; ++i) {
      double s = A[static_cast<size_t>(i) * n + j];
      for (int k = 0; k < j; ++k) s -= A[static_cast<size_t>(i) * n + k] * A[static_cast<size_t>(j) * n + k];
      A[static_cast<size_t>(i) * n + j] = s / d;
    }
  }
  return true;
}

// Solves L L^T x = b in place: x comes in as the right-hand side and leaves as the solution. Only
// the lower triangle is read, as cholesky leaves old values above the diagonal.
void choleskySolve(const std::vector<double>& L, int n, std::vector<double>& x) {
  for (int i = 0; i < n; ++i) {
    double s = x[i];
    for (int k = 0; k < i; ++k) s -= L[static_cast<size_t>(i) * n + k] * x[k];
    x[i] = s / L[static_cast<size_t>(i) * n + i];
  }
  // Back substitution with L^T, read from L by swapping the indices.
  for (int i = n - 1; i >= 0; --i) {
    double s = x[i];
    for (int k = i + 1; k < n; ++k) s -= L[static_cast<size_t>(k) * n + i] * x[k];
    x[i] = s / L[static_cast<size_t>(i) * n + i];
  }
}

/// The information of the active parameters and the cost at the present parameters.
bool buildInformation(Sumo& sumo, const std::vector<int>& offsets, int total, std::vector<double>& A,
                      std::vector<double>& b, double& cost) {
  std::vector<BuildPiece> pieces(pieceCount(sumo));
  cutPieces(pieces, sumo.observations.size());
  for (BuildPiece& piece : pieces) piece.sumo = &sumo, piece.offsets = &offsets, piece.total = total;
  if (!gbThreadedWorkerPoolRunAll(gbBuildInformation, pieces.data(), sizeof(BuildPiece),
                                  static_cast<uint32_t>(pieces.size()), sumo.callbacks)) {
    KYR_ERR("bSumoBuildInformationBlocks", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  A.assign(static_cast<size_t>(total) * total, 0.0);
  b.assign(total, 0.0);
  cost = 0;
  // Summed in piece order after the run, so the rounding does not depend on which worker finishes
  // first.
  for (const BuildPiece& piece : pieces) {
    for (size_t i = 0; i < A.size(); ++i) A[i] += piece.A[i];
    for (int i = 0; i < total; ++i) b[i] += piece.b[i];
    cost += piece.cost;
  }
  return true;
}

// Takes back a rejected step from the copy made at the start of the iteration. The update hook
// gets 1 here and 0 after a step, and runs once the values are back, so it sees the restored
// parameters.
void restore(Sumo& sumo) {
  for (SumoState& state : sumo.states)
    if (state.active) {
      state.x = state.old;
      if (state.update) state.update(state, 1);
    }
}

}  // namespace

int iSumoAddState(Sumo& sumo, std::vector<double> x) {
  SumoState state;
  // Must come before the move on the next line, which empties x.
  state.old = x;
  state.x = std::move(x);
  sumo.states.push_back(std::move(state));
  sumo.costStale = true;
  // The index by which observations name this state.
  return static_cast<int>(sumo.states.size()) - 1;
}

int iSumoAddObservation(Sumo& sumo, SumoObs observation) {
  sumo.observations.push_back(std::move(observation));
  sumo.costStale = true;
  return static_cast<int>(sumo.observations.size()) - 1;
}

double dSumoObsComputeResidual(const Sumo& sumo, const SumoObs& obs) {
  std::vector<double> residual(obs.size, 0.0);
  // All Jacobian pointers are null, so only the residual is asked for, even for active states.
  std::vector<double*> none(obs.states.size(), nullptr);
  if (!obs.evaluate(sumo, residual.data(), none.data())) return kSumoFailedCost;
  double chi2 = 0;
  for (double r : residual) chi2 += r * r;
  const double cost = robustCost(chi2 / (obs.sigma * obs.sigma), obs.robustThreshold, nullptr);
  // An infinite or NaN cost counts as a failed evaluation.
  return std::isfinite(cost) ? cost : kSumoFailedCost;
}

double dSumoComputeResidual(Sumo& sumo) {
  std::vector<CostPiece> pieces(pieceCount(sumo));
  cutPieces(pieces, sumo.observations.size());
  for (CostPiece& piece : pieces) piece.sumo = &sumo;
  if (!gbThreadedWorkerPoolRunAll(gbComputeResidual, pieces.data(), sizeof(CostPiece),
                                  static_cast<uint32_t>(pieces.size()), sumo.callbacks)) {
    KYR_ERR("bSumoComputeResidual", KYR_ERR_FAILED, kUnit, "", 0);
    return kSumoFailedCost;
  }
  double cost = 0;
  for (const CostPiece& piece : pieces) cost += piece.cost;
  return cost;
}

// Returns 0 only when the equations cannot be built; a step that is rejected or cannot be solved
// still returns 1, with accepted at 0. When the factorisation fails, improvement is left
// untouched, so the caller sets it beforehand.
Kyr_Bool bSumoLevMarqIteration(Sumo& sumo, int damping, double lambda, int* accepted, double* improvement) {
  if (accepted) *accepted = 0;
  int total = 0;
  const std::vector<int> offsets = parameterOffsets(sumo, total);
  // Saved before anything changes, since restore relies on it.
  for (SumoState& state : sumo.states) state.old = state.x;
  std::vector<double> A, b;
  double cost = 0;
  if (!buildInformation(sumo, offsets, total, A, b, cost)) {
    KYR_ERR("bSumoLevMarqIterationBranchGen", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  if (sumo.costStale) {
    sumo.storedCost = cost;
    sumo.costStale = false;
  }
  if (total == 0) {
    if (improvement) *improvement = 0;
    return 1;
  }
  if (lambda != 0)
    for (int i = 0; i < total; ++i) {
      double& d = A[static_cast<size_t>(i) * total + i];
      // A diagonal of 4 with lambda 0.5 becomes 4.5 additively and 6 multiplicatively. The
      // multiplicative form leaves a zero diagonal at zero, so a parameter that no observation
      // depends on prevents a step however large lambda gets.
      d = damping == SUMO_DAMP_ADDITIVE ? d + lambda : d * (1 + lambda);
    }
  // A damped information that is not positive definite gives no step; the caller raises the damping.
  if (!cholesky(A, total)) return 1;
  std::vector<double> step = b;
  choleskySolve(A, total, step);

  for (size_t s = 0; s < sumo.states.size(); ++s) {
    SumoState& state = sumo.states[s];
    if (offsets[s] < 0) continue;
    for (size_t i = 0; i < state.x.size(); ++i) {
      double delta = step[offsets[s] + i];
      // The limit and bound vectors may be shorter than the state; parameters past their end are
      // unrestricted.
      const double limit = i < state.stepLimit.size() ? state.stepLimit[i] : 0;
      // The limit is waived near zero: with limit 0.1 and step 0.5, a value of 2 moves to 2.1 but
      // a value of 0 moves to 0.5.
      if (limit > 0 && std::abs(state.x[i]) >= 1e-5) delta = std::clamp(delta, -limit, limit);
      double value = state.x[i] + delta;
      if (i < state.lower.size()) value = std::max(value, state.lower[i]);
      if (i < state.upper.size()) value = std::min(value, state.upper[i]);
      state.x[i] = value;
    }
    // Called after all of the state's parameters have moved and before the new cost is computed.
    if (state.update) state.update(state, 0);
  }
  const double newCost = dSumoComputeResidual(sumo);
  // An equal or NaN cost is rejected as well, so a kept step always lowers the cost.
  if (!(newCost < sumo.storedCost)) {
    restore(sumo);
    if (improvement) *improvement = 0;
    return 1;
  }
  if (improvement) *improvement = sumo.storedCost - newCost;
  sumo.storedCost = newCost;
  if (accepted) *accepted = 1;
  return 1;
}

// Lowers lambda after a kept step and raises it after a rejected one: from 1e-3 with factor 10 it
// goes to 1e-4 or 1e-2. An abort request ends the loop and still returns 1 with the parameters
// reached so far.
Kyr_Bool bSumoOptimise(Sumo& sumo, const SumoOptimiseOptions& options, SumoOptimiseResult* result) {
  SumoOptimiseResult out;
  sumo.costStale = true;
  double lambda = options.lambda;
  bool first = true;
  for (; out.iterations < options.maxIterations; ++out.iterations) {
    if (bHaldenAborted(sumo.callbacks)) break;
    int accepted = 0;
    double improvement = 0;
    if (!bSumoLevMarqIteration(sumo, SUMO_DAMP_MULTIPLICATIVE, lambda, &accepted, &improvement)) {
      KYR_ERR("bSumoOptimise", KYR_ERR_FAILED, kUnit, "", 0);
      if (result) *result = out;
      return 0;
    }
    // A kept first step has already lowered storedCost, so the improvement is added back: 70 after
    // a gain of 30 gives a start of 100.
    if (first) out.startCost = sumo.storedCost + improvement, first = false;
    if (accepted) {
      ++out.keptSteps;
      lambda = std::max(lambda / options.lambdaFactor, 1e-12);
      if (improvement < options.minImprovement || (options.converged && options.converged(sumo))) {
        // Counted by hand, because break skips the loop's own increment.
        ++out.iterations;
        break;
      }
    } else {
      // Zero would stay zero under multiplication, so damping starts from a small value.
      lambda = lambda == 0 ? 1e-6 : lambda * options.lambdaFactor;
      if (lambda > options.maxLambda) {
        out.stalled = true;
        ++out.iterations;
        break;
      }
    }
  }
  out.finalCost = sumo.storedCost;
  if (result) *result = out;
  return 1;
}

// Inverts the undamped information at the present parameters, one unit vector per column. Rows and
// columns follow the packed order of the active states. The result is empty when the build or
// factorisation fails, and also when no state is active.
std::vector<double> sumoCovariance(Sumo& sumo) {
  int total = 0;
  const std::vector<int> offsets = parameterOffsets(sumo, total);
  std::vector<double> A, b;
  double cost = 0;
  if (!buildInformation(sumo, offsets, total, A, b, cost) || !cholesky(A, total)) return {};
  std::vector<double> inverse(static_cast<size_t>(total) * total, 0.0);
  for (int j = 0; j < total; ++j) {
    std::vector<double> column(total, 0.0);
    column[j] = 1;
    choleskySolve(A, total, column);
    for (int i = 0; i < total; ++i) inverse[static_cast<size_t>(i) * total + j] = column[i];
  }
  return inverse;
}
