// The sparse least-squares optimiser ("sumo"). The unknowns are state vectors (one parameter block each: a
// homography, a gain and an offset, a point), the data are observations (a measurement that depends on a few states
// through a function of the caller), and every Levenberg-Marquardt step solves the damped normal equations of the
// whole problem by a block-sparse Cholesky elimination.
//
// The information matrix is kept by blocks: each state holds its diagonal block A and vector b, each pair of states
// that share an observation (or become coupled while eliminating) one off-diagonal block M, above the diagonal (its
// row state has the lower index). States live in a tree of branches: the root, and branches hung under single states.
// States are numbered leaves first (a state after all states of its child branch), and eliminated in increasing
// index, so eliminating a state only couples states nearer the root: the independent regions of a track hanging from
// their motion states are solved without fill-in between them.
//
// Each block also has a prior (A0, b0, M0) holding the frozen linearised contributions of eliminated observations;
// every iteration starts its working blocks from the prior. Matrices are small dense row-major blocks.
//
// Failures are recorded in the vision library's error trace (source unit halden/sumo) and return false, null or
// kSumoFailedCost. Nothing here locks: worker jobs write disjoint data (see each function).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "kyrrel/linalg/numerics.h"
#include "tevra/common/halden_callbacks.h"

/// The failure value of every cost computation.
inline constexpr double kSumoFailedCost = std::numeric_limits<double>::max();
/// The index of a state that has not been numbered, and "no upper limit" in index ranges.
inline constexpr uint32_t kSumoNoIndex = 0xFFFFFFFFu;
/// The parameterisation code of a state that has none (sumo_homography.h lists the codes of homographies).
inline constexpr uint32_t kSumoCodeUnset = 0x7FFFFFFFu;

/// A dense block, row by row.
struct SumoMatrix {
  int rows = 0, cols = 0;
  std::vector<double> v;

  SumoMatrix() = default;
  SumoMatrix(int r, int c) { resize(r, c); }
  /// Reshapes to r x c of zeros.
  void resize(int r, int c) {
    rows = r, cols = c;
    v.assign(static_cast<size_t>(r) * c, 0.0);
  }
  double& operator()(int r, int c) { return v[static_cast<size_t>(r) * cols + c]; }
  double operator()(int r, int c) const { return v[static_cast<size_t>(r) * cols + c]; }
  bool allZero() const;
};

enum SumoObsKind : uint32_t {
  SUMO_OBS_EXPLICIT = 0,         ///< z = h(x); W is the information of z
  SUMO_OBS_EXPLICIT_ROBUST = 1,  ///< the same, down-weighted past its threshold
  SUMO_OBS_IMPLICIT = 2,         ///< f(x, z) = 0; the stored matrix is the covariance of z
  SUMO_OBS_IMPLICIT_ROBUST = 3,
};

/// The damping mode of an iteration: 0 multiplies the diagonal by (1 + lambda), any other mode adds lambda.
enum SumoDamping { SUMO_DAMP_MULTIPLICATIVE = 0, SUMO_DAMP_ADDITIVE = 1 };

/// How a parameter's increment is limited: mode 0 to |limit|, mode 1 to |limit| times the parameter's size.
struct SumoStepLimit {
  double limit = 0;
  int mode = 0;
};

struct Sumo;
struct SumoObs;
struct SumoBranch;
struct SumoOffdiag;

/// The evaluation of an observation. `value`, when not null, receives h(x) (explicit kinds) or f(x, z) (implicit);
/// for every non-null `jacobians[i]` the derivative by the observation's i-th state (rows: the value, columns: the
/// state's parameters); `dfdz`, when not null (implicit kinds only), df/dz. The function sizes its outputs. False when
/// it cannot be evaluated.
using SumoObsFunction = std::function<bool(const Sumo& sumo, const SumoObs& observation, std::vector<double>* value,
                                           SumoMatrix* const* jacobians, SumoMatrix* dfdz)>;

/// One worker thread's share of a state's information, added into the blocks once every worker is done.
struct SumoThreadInfo {
  SumoMatrix A;
  std::vector<double> b;
};

struct SumoStateVector {
  std::vector<double> x;           ///< the parameters
  uint32_t code = kSumoCodeUnset;  ///< what the parameters mean
  /// What some parameterisations read (another state, or fixed elements); released by `userRelease`, when set, at
  /// a reset.
  const void* user = nullptr;
  std::function<void(const void*)> userRelease;
  std::vector<double> old;    ///< the parameters before the last step, put back when it is undone
  SumoMatrix A0, A;           ///< prior and working information blocks; A holds its Cholesky factor after a solve
  bool factorised = false;    ///< A holds its Cholesky factor (set by the elimination, cleared by a rebuild)
  std::vector<double> b0, b;  ///< prior and working information vectors; b holds the increment after a solve
  SumoMatrix covariance;      ///< filled by a covariance pass
  bool covarianceDone = false;
  SumoOffdiag* rowHead = nullptr;     ///< blocks whose row state this is, by increasing column index
  SumoOffdiag* columnHead = nullptr;  ///< blocks whose column state this is, by decreasing row index
  uint32_t index = kSumoNoIndex;
  bool active = false;                           ///< an inactive state takes part in nothing
  std::vector<SumoObs*> observations;            ///< ordinary observations, oldest first
  std::vector<SumoObs*> eliminatedObservations;  ///< oldest first
  /// Called right after the parameters changed: reason 0 a step, 1 a restore. False is a failure.
  std::function<bool(Sumo& sumo, int reason, SumoStateVector& state)> update;
  double finiteDifferenceStep = 1e-7;
  std::vector<SumoThreadInfo> accumulators;  ///< one a worker slot
  SumoBranch* branch = nullptr;              ///< the branch whose list holds the state
  SumoBranch* child = nullptr;               ///< the branch hung under it, if any
  std::vector<SumoStepLimit> stepLimits;     ///< empty: none; else one a parameter
  /// The blocks of eliminated states that depend on this one (their row state is the eliminated state).
  std::vector<SumoOffdiag*> relations;
  /// On the problem's eliminated-state list: out of the tree, its A holding its covariance given its neighbours, its
  /// row list the blocks of its neighbours (their M the gain of its conditional mean), its index the order in which
  /// it was eliminated.
  bool listed = false;

  int dimension() const { return static_cast<int>(x.size()); }
};

/// A list of states and a node of the elimination tree.
struct SumoBranch {
  std::vector<SumoStateVector*> states;
  int32_t firstIndex = 0;        ///< the lowest index of the branch's subtree at the last numbering
  int32_t lastActiveIndex = -1;  ///< the index of the branch's own last active state; -1 none
  uint32_t kind = 2;             ///< 1 grown from a state, 2 the root
  SumoStateVector* parent = nullptr;
};

/// The coupling block of two states: rows those of `row` (the lower index), columns those of `column`.
struct SumoOffdiag {
  SumoMatrix M0, M, K;  ///< prior, working (transformed in place while solving) and covariance blocks
  std::vector<SumoMatrix> accumulators;
  SumoStateVector* row = nullptr;
  SumoStateVector* column = nullptr;
  SumoOffdiag* rowPrevious = nullptr;
  SumoOffdiag* rowNext = nullptr;
  SumoOffdiag* columnNext = nullptr;
  SumoOffdiag* columnPrevious = nullptr;
};

struct SumoObs {
  uint32_t kind = SUMO_OBS_EXPLICIT;
  std::vector<SumoStateVector*> states;  ///< in the order the function expects
  std::vector<double> z;                 ///< the measurement
  SumoObsFunction function;
  SumoMatrix W;  ///< explicit kinds: the information of z (empty when diagonal); implicit kinds: its covariance
  std::vector<double> weightDiagonal;  ///< the information of z of an explicit kind whose W is diagonal
  double robustFactor = 0, robustThreshold = 0;
  double robustOffset = 0;       ///< (1 - 1/a) t, so that the robust cost is continuous at the threshold
  double scale = 1;              ///< multiplies the cost and every information contribution
  bool numericJacobian = false;  ///< the optimiser differentiates the function by central differences
  bool diagonalWeight = false;   ///< explicit with no off-diagonal weight: only its diagonal is kept
  bool outlier = false;          ///< past its threshold at the last evaluation (robust kinds)
  bool eliminated = false;
  bool keepLinearisationPoint = false;  ///< elimination keeps a copy of every state's parameters
  std::vector<std::vector<double>> linearisationPoints;
};

/// Scratch space of one thread: grows to the largest observation seen, never shrinks.
struct Workspace {
  std::vector<double> value;
  std::vector<SumoMatrix> jacobians, weighted;
  std::vector<SumoMatrix*> selected;
  SumoMatrix dfdz, weight, scratch;
  std::vector<double> vector;
};

struct Sumo {
  /// `callbacks` (null: everything on the caller's thread) give the workers and fix the thread count.
  explicit Sumo(const HaldenCallbackStruct* callbacks = nullptr);
  ~Sumo();
  Sumo(const Sumo&) = delete;
  Sumo& operator=(const Sumo&) = delete;

  SumoBranch* root = nullptr;
  std::vector<std::unique_ptr<SumoBranch>> branches;  ///< owns the root and every branch
  std::vector<std::unique_ptr<SumoStateVector>> stateStore;
  std::vector<std::unique_ptr<SumoObs>> observationStore;
  std::vector<SumoObs*> observations;  ///< ordinary, oldest first
  std::vector<SumoObs*> eliminated;    ///< oldest first
  /// States taken out of the tree by bSumoStateVectorEliminate, newest first.
  std::vector<SumoStateVector*> eliminatedStates;
  double storedResidual = 0;  ///< the cost at the last accepted position
  bool residualStale = true;
  const SumoBranch* storedBranch = nullptr;  ///< the branch the stored residual was computed for
  bool indicesValid = true;
  bool covarianceAvailable = false;
  bool stepMade = false;     ///< the last iteration solved for an increment (its damped information was definite)
  uint32_t threadCount = 0;  ///< the host's processor count when formed; 0 without callbacks
  const HaldenCallbackStruct* callbacks = nullptr;
};

// --- Data model -----------------------------------------------------------------------------------------------------

/// A new empty branch under `state` (its previous child branch, if any, is no longer reached).
SumoBranch* pSumoBranchNewFromState(Sumo& sumo, SumoStateVector* state);
/// A new inactive state of `dimension` parameters at the end of `branch` (null: the root).
SumoStateVector* pSumoStateVectorNew(Sumo& sumo, SumoBranch* branch, int dimension);
/// Activates the state with zero priors, resetting an active one first; copies `initial` into x when given.
Kyr_Bool bSumoStateVectorInit(Sumo& sumo, SumoStateVector* state, const double* initial);
/// Deactivates an active state: its off-diagonal blocks are released and its update function cleared.
Kyr_Bool bSumoStateVectorReset(Sumo& sumo, SumoStateVector* state);

/// Observation builders; every state must be listed once (code 7). `W` is the information of z (for the implicit
/// kind, its inverse is kept as the covariance of z); null W is the identity.
SumoObs* pSumoObsH(Sumo& sumo, std::vector<double> z, const SumoMatrix* W, SumoObsFunction h,
                   std::vector<SumoStateVector*> states);
SumoObs* pSumoObsHRobust(Sumo& sumo, std::vector<double> z, const SumoMatrix* W, SumoObsFunction h,
                         std::vector<SumoStateVector*> states, double robustFactor, double robustThreshold);
SumoObs* pSumoObsF(Sumo& sumo, std::vector<double> z, const SumoMatrix* W, SumoObsFunction f,
                   std::vector<SumoStateVector*> states);

/// The number of ordinary observations of the state.
uint32_t uiSumoStateObsCount(const SumoStateVector* state);
/// True when every state of the observation is active.
bool bSumoObsEligible(const SumoObs& observation);

/// Numbers every active state, leaves first; inactive states take numbers from a separate counter.
Kyr_Bool bSumoSetStateIndices(Sumo& sumo);
/// The lowest index of the branch's subtree, or -1 when it has no active state.
int32_t iSumoBranchFirstIndex(const SumoBranch* branch);
Kyr_Bool bSumoBranchIndexRange(const SumoBranch* branch, int32_t* first, int32_t* last);

/// Takes an active state out of the problem at its present linearisation: its ordinary observations are folded into
/// the priors, it moves to the mean of its prior given its neighbours, its prior is folded into theirs (the Schur
/// complement, with the blocks that couples) and it joins the eliminated-state list. Every later accepted step carries
/// it along with its neighbours, and a covariance pass given it as the end state gives its covariance, as though it
/// were still solved for. Fails (code 7) for a state that is inactive, listed already or has an active child state,
/// and (code 17) when its prior is not positive definite.
Kyr_Bool bSumoStateVectorEliminate(Sumo& sumo, Workspace& workspace, SumoStateVector* state);

// --- Off-diagonal blocks --------------------------------------------------------------------------------------------

/// Finds the block of (a, b), a the lower index; with `create`, makes and links it when absent. `insert`, an unlinked
/// block, gives a and b itself and is linked in its place when the pair has no block yet (the pair's block is the
/// result either way). `hint`, a block of a's row list or of b's column list, only shortens the walk. The result is
/// null when absent and neither created nor inserted, and for a state of dimension 0. Fails (code 1) when the block
/// cannot be made, leaving the lists as they were.
Kyr_Bool bSumoOffdiagSearchGen(Sumo& sumo, SumoStateVector* a, SumoStateVector* b, bool create, SumoOffdiag* insert,
                               SumoOffdiag* hint, SumoOffdiag** result);
/// Makes every block the branch's observations need (numbering first if needed), so that threaded builds only find
/// blocks; gives the branch's index range (0 and kSumoNoIndex for the root).
Kyr_Bool bSumoCreateOffdiagBlocksBranch(Sumo& sumo, SumoBranch* branch, uint32_t* first, uint32_t* last);

// --- Information blocks ---------------------------------------------------------------------------------------------

/// Evaluates one observation and adds (`add`) or subtracts its information (J^T W J, J^T W r and the cross blocks)
/// for the states whose index lies in [first, last] (first = kSumoNoIndex: every state) into the prior or working
/// set, or into the worker slot `slot` (-1: none).
Kyr_Bool bSumoObsEvaluate(Sumo& sumo, Workspace& workspace, SumoObs& observation, bool wantVector, bool usePrior,
                          bool add, uint32_t first, uint32_t last, int slot);
/// Calls the observation's function for its value only, into the workspace's value (kind not 0 to 3: code 12).
Kyr_Bool bEvaluateObsNoJacobians(SumoObs& observation, const Sumo& sumo, Workspace& workspace);
/// The working set of an active state (its child branch first) or of every state of a branch's subtree := the
/// priors, with the worker slots cleared; blocks only while their column index is at most `limit`.
Kyr_Bool bSumoResetInfoState(Sumo& sumo, SumoStateVector* state, uint32_t limit);
Kyr_Bool bSumoResetInfoBranch(Sumo& sumo, SumoBranch* branch, uint32_t limit);
/// Adds every worker slot of an active state (its child branch first), or of a branch's subtree, into the prior
/// (`usePrior`) or working set, blocks while their column index is at most `limit`; nothing without workers.
void vMergeThreadInfoState(Sumo& sumo, SumoStateVector* state, uint32_t limit, bool usePrior);
void bMergeThreadInfoBranch(Sumo& sumo, SumoBranch* branch, uint32_t limit, bool usePrior);
/// Rebuilds the working information of the branch's subtree from the priors and its observations.
Kyr_Bool bSumoBuildInformationBlocksBranch(Sumo& sumo, SumoBranch* branch, bool wantVector, uint32_t first,
                                           uint32_t last);
/// Adds the information of the observations a sub-branch owns (each at its lowest-numbered state of [first, last])
/// into the working set; with `callbacks` the index range is cut into one piece a worker.
Kyr_Bool bEvaluateObsBranch(Sumo& sumo, SumoBranch* branch, uint32_t first, uint32_t last,
                            const HaldenCallbackStruct* callbacks);
/// One piece of that walk: the observations owned by the states whose index lies in [pieceStart, pieceEnd], over
/// a branch's subtree or over the states `firstState` to `lastState` of one branch (and their child branches).
Kyr_Bool sbEvaluateObsBranch(Sumo& sumo, Workspace& workspace, SumoBranch* branch, uint32_t first, uint32_t last,
                             uint32_t pieceStart, uint32_t pieceEnd, int slot);
Kyr_Bool bEvaluateObsStateRange(Sumo& sumo, Workspace& workspace, SumoStateVector* firstState,
                                SumoStateVector* lastState, uint32_t first, uint32_t last, uint32_t pieceStart,
                                uint32_t pieceEnd, int slot);
/// Folds the observation's present linearised information into the priors for good and moves it to the eliminated
/// lists.
Kyr_Bool bSumoObsEliminate(Sumo& sumo, Workspace& workspace, SumoObs& observation);
/// Eliminates every ordinary observation, newest first, for which `select` is true.
Kyr_Bool bSumoObsEliminateSelected(Sumo& sumo, Workspace& workspace, const std::function<bool(const SumoObs&)>& select,
                                   const HaldenCallbackStruct* callbacks);
/// Takes the observation out of the problem's list its eliminated flag names and out of its states' matching lists
/// (code 1 when a state does not list it).
Kyr_Bool bDetachObservation(Sumo& sumo, SumoObs& observation);
/// Moves the priors' information vectors with an accepted step (b0 -= A0 delta and the blocks' shares), while
/// every active state's working vector still holds its increment (code 7 for blocks of mismatched sizes).
Kyr_Bool sbAdjustInformationVectorBranch(Workspace& workspace, SumoBranch* branch, uint32_t first, uint32_t last);
Kyr_Bool sbAdjustInformationVectorBranch(SumoBranch* branch, uint32_t first, uint32_t last);

// --- Costs and the iteration ----------------------------------------------------------------------------------------

/// The cost of one observation (scaled, robust), or kSumoFailedCost.
double dSumoObsComputeResidual(const Sumo& sumo, Workspace& workspace, SumoObs& observation);
/// The cost of every eligible ordinary observation, and of the eliminated ones when asked. With `callbacks` (those
/// the problem was formed with) each worker sums one chunk of each list; kSumoFailedCost when a cost fails.
double bSumoComputeResidual(Sumo& sumo, bool includeEliminated, const HaldenCallbackStruct* callbacks);
/// The cost of the observations a branch's subtree owns; the root: bSumoComputeResidual without eliminated ones.
/// With `callbacks` worker t sums the states whose index modulo the thread count is t.
double dSumoComputeResidualBranch(Sumo& sumo, const SumoBranch* branch, const HaldenCallbackStruct* callbacks);

/// One damped step of the branch's subtree (`update` true), or a covariance pass (false) after which every state's
/// covariance and every stored block's K hold the blocks of the inverse information. `first` and `last` are the
/// range bSumoCreateOffdiagBlocksBranch gave. `accepted`: 1 when the step lowered the cost and was kept, 0 when it
/// was undone or the damped information was not positive definite (no step; the return is still true).
/// `improvement`: the cost saved by a kept step, 0 for an undone one. `endState`, a state of the eliminated-state
/// list, extends a covariance pass to the listed states from the newest up to it. `callbacks`: those the problem
/// was formed with, or null.
Kyr_Bool bSumoLevMarqIterationBranchGen(Sumo& sumo, SumoBranch* branch, SumoStateVector* endState, bool update,
                                        int damping, uint32_t first, double lambda, uint32_t last, int* accepted,
                                        double* improvement, const HaldenCallbackStruct* callbacks);
