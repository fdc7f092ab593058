// The sparse least-squares optimiser ("sumo"): states (parameter vectors) linked by observations (residual
// vectors with their derivatives by each state they read), minimised by Levenberg-Marquardt.
//
// The cost of an observation is its squared residual over sigma squared, robustly down-weighted past its threshold
// (the Huber cost 2 sqrt(t chi2) - t). Every iteration builds the information blocks (J^T W J per pair of states)
// and information vectors of all observations in parallel pieces through the worker pool, damps the diagonal,
// solves by Cholesky, limits the step, keeps it only when it lowers the cost and otherwise restores the parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "kyrrel/linalg/numerics.h"
#include "tevra/common/halden_callbacks.h"

/// The failure value of every cost computation.
inline constexpr double kSumoFailedCost = std::numeric_limits<double>::max();

struct SumoState {
  std::vector<double> x;      ///< the parameters
  std::vector<double> old;    ///< the parameters before the last step
  std::vector<double> lower;  ///< bounds; empty: none
  std::vector<double> upper;
  std::vector<double> stepLimit;  ///< largest |step| of each parameter; empty or 0: none
  bool active = true;             ///< an inactive state is read by observations but not changed
  /// Called after the parameters changed (reason 0 a step, 1 a restore).
  std::function<void(SumoState&, int reason)> update;
};

struct Sumo;

/// Fills `residual` (the observation's size) and, for each of its states whose entry of `jacobians` is not null,
/// the derivative (size x state dimension, row by row). False when it cannot be evaluated.
using SumoEvaluate = std::function<bool(const Sumo& sumo, double* residual, double* const* jacobians)>;

struct SumoObs {
  int size = 0;
  std::vector<int> states;  ///< indices into Sumo::states
  SumoEvaluate evaluate;
  double sigma = 1;
  double robustThreshold = 0;  ///< chi2 past which the cost grows linearly; 0: never
};

struct Sumo {
  std::vector<SumoState> states;
  std::vector<SumoObs> observations;
  const HaldenCallbackStruct* callbacks = nullptr;  ///< the host's workers; null runs on the caller's thread
  // The cost before the next step, kept while no observation or parameter changes outside the iterations.
  double storedCost = 0;
  bool costStale = true;
};

enum SumoDamping { SUMO_DAMP_MULTIPLICATIVE = 0, SUMO_DAMP_ADDITIVE = 1 };

/// Adds a state of `dimension` parameters; its index.
int iSumoAddState(Sumo& sumo, std::vector<double> x);
int iSumoAddObservation(Sumo& sumo, SumoObs observation);

/// The cost of one observation, or kSumoFailedCost.
double dSumoObsComputeResidual(const Sumo& sumo, const SumoObs& observation);
/// The cost of every observation, or kSumoFailedCost.
double dSumoComputeResidual(Sumo& sumo);

/// One damped step. `accepted` is 1 when the step lowered the cost and was kept; 0 when it was undone or could not
/// be made (the damped information is not positive definite). `improvement` is the cost saved by a kept step.
/// False only when the information cannot be built.
Kyr_Bool bSumoLevMarqIteration(Sumo& sumo, int damping, double lambda, int* accepted, double* improvement);

struct SumoOptimiseOptions {
  int maxIterations = 50;
  double lambda = 1e-3;       ///< starting damping, multiplicative
  double lambdaFactor = 10;   ///< divides lambda after a kept step, multiplies it after an undone one
  double maxLambda = 1e12;    ///< past it the optimiser gives up: no step lowers the cost
  double minImprovement = 0;  ///< a kept step saving less ends the run
  /// Also ends the run: the kept step's largest parameter change, when given.
  std::function<bool(const Sumo&)> converged;
};

struct SumoOptimiseResult {
  int iterations = 0;
  int keptSteps = 0;
  double startCost = 0, finalCost = 0;
  bool stalled = false;  ///< ended because no step lowered the cost any more
};

/// Iterates until converged, stalled, the iteration limit, or the host asks to stop.
Kyr_Bool bSumoOptimise(Sumo& sumo, const SumoOptimiseOptions& options, SumoOptimiseResult* result);

/// The inverse of the undamped information of the active parameters (their covariance), row by row; empty when
/// it is singular.
std::vector<double> sumoCovariance(Sumo& sumo);
