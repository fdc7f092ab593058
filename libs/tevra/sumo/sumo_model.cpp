// The optimiser's records: forming the problem, its branches, states and observations, and numbering the states.
#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/sumo/sumo.h"
#include "tevra/sumo/sumo_internal.h"

namespace {

constexpr const char* kUnit = "halden/sumo/sumo_model";

/// Numbers a branch's subtree from `next`: each state after its child branch. Inactive states count separately.
uint32_t setStateVectorIndices(SumoBranch* branch, uint32_t next, uint32_t& inactiveCounter) {
  // firstIndex takes the next free number before anything below is walked, so it is set even for a
  // branch without active states, where lastActiveIndex stays -1. With all active, a branch of s0,
  // s1 and s2, where s1 has a child branch of c0 and c1, gets s0 = 0, c0 = 1, c1 = 2, s1 = 3, s2 =
  // 4.
  branch->firstIndex = static_cast<int32_t>(next);
  branch->lastActiveIndex = -1;
  for (SumoStateVector* state : branch->states) {
    // The child is walked even when the state itself is inactive, so active states below an
    // inactive parent still get numbers.
    if (state->child) next = setStateVectorIndices(state->child, next, inactiveCounter);
    if (state->active) {
      state->index = next;
      branch->lastActiveIndex = static_cast<int32_t>(next);
      ++next;
    } else {
      // This number comes from a separate run and can equal an active state's, so index names a
      // place in the problem only together with active.
      state->index = inactiveCounter++;
    }
  }
  return next;
}

// Checks, builds and links one observation; a failing step returns null before any list has gained
// an entry. W is the weight of z, or null for the identity. The store in sumo owns the result,
// while the states and sumo.observations hold plain pointers to it.
SumoObs* buildObservation(Sumo& sumo, uint32_t kind, std::vector<double> z, const SumoMatrix* W, SumoObsFunction f,
                          std::vector<SumoStateVector*> states) {
  // A state may appear once, but null entries may repeat: {a, null, null} passes and {a, b, a} is
  // refused.
  for (size_t i = 0; i < states.size(); ++i)
    for (size_t j = i + 1; j < states.size(); ++j)
      if (states[i] == states[j] && states[i]) {
        KYR_ERR_NEW("pSumoObsBuild", KYR_ERR_MISMATCH, kUnit, "", 0);
        return nullptr;
      }
  // An eliminated state is out of the problem: nothing observes it any more.
  for (const SumoStateVector* state : states)
    if (state && state->listed) {
      KYR_ERR_NEW("pSumoObsBuild", KYR_ERR_MISMATCH, kUnit, "eliminated state", 0);
      return nullptr;
    }
  const int m = static_cast<int>(z.size());
  if ((W && (W->rows != m || W->cols != m)) || !f) {
    KYR_ERR_NEW("pSumoObsBuild", KYR_ERR_MISMATCH, kUnit, "", 0);
    return nullptr;
  }
  const auto noMemory = [](size_t bytes) {
    KYR_ERR_NEW("pSumoObsBuild", KYR_ERR_NO_MEMORY, kUnit, "",
                static_cast<int>(std::min<size_t>(bytes, std::numeric_limits<int>::max())));
    return nullptr;
  };
  const size_t weightBytes = static_cast<size_t>(m) * m * sizeof(double);
  std::unique_ptr<SumoObs> observation;
  try {
    observation = std::make_unique<SumoObs>();
  } catch (const std::bad_alloc&) {
    return noMemory(sizeof(SumoObs));
  }
  observation->kind = kind;
  observation->z = std::move(z);
  // The weight block, and one more entry in every list the observation joins: once these are had, linking it
  // cannot fail half way.
  try {
    if (W) {
      observation->W = *W;
    } else {
      // Only the diagonal is written, so the identity depends on resize leaving the other entries
      // zero.
      observation->W.resize(m, m);
      for (int i = 0; i < m; ++i) observation->W(i, i) = 1;
    }
    observation->function = std::move(f);
    for (SumoStateVector* state : states)
      if (state) sumo_internal::makeRoomForOne(state->observations);
    sumo_internal::makeRoomForOne(sumo.observations);
    sumo_internal::makeRoomForOne(sumo.observationStore);
  } catch (const std::bad_alloc&) {
    return noMemory(weightBytes);
  }
  // The implicit kinds keep the covariance of z.
  bool inverted = true;
  // Done before anything is linked, so a matrix that cannot be inverted leaves no entry behind in
  // the states or in sumo.
  try {
    if (kind == SUMO_OBS_IMPLICIT || kind == SUMO_OBS_IMPLICIT_ROBUST)
      inverted = sumo_internal::invertSymmetric(observation->W);
  } catch (const std::bad_alloc&) {
    return noMemory(weightBytes);
  }
  if (!inverted) {
    KYR_ERR_NEW("pSumoObsF", KYR_ERR_NOT_POS_DEF, kUnit, "", 0);
    return nullptr;
  }
  // An explicit weight without off-diagonal entries (the pixel blocks') is kept as its diagonal.
  observation->diagonalWeight = kind == SUMO_OBS_EXPLICIT || kind == SUMO_OBS_EXPLICIT_ROBUST;
  for (int i = 0; i < m && observation->diagonalWeight; ++i)
    for (int j = 0; j < m; ++j)
      if (i != j && observation->W(i, j) != 0) observation->diagonalWeight = false;
  if (observation->diagonalWeight) {
    try {
      observation->weightDiagonal.resize(m);
    } catch (const std::bad_alloc&) {
      return noMemory(m * sizeof(double));
    }
    for (int i = 0; i < m; ++i) observation->weightDiagonal[i] = observation->W(i, i);
    // From here on the weight lives in weightDiagonal alone and W is empty, so a reader has to
    // test diagonalWeight before using W.
    observation->W = SumoMatrix();
  }
  // The appends use the room reserved above. The plain pointer stays good when the unique_ptr
  // moves into the store, because the observation itself does not move.
  for (SumoStateVector* state : states)
    if (state) state->observations.push_back(observation.get());
  observation->states = std::move(states);
  SumoObs* result = observation.get();
  sumo.observations.push_back(result);
  sumo.observationStore.push_back(std::move(observation));
  sumo.residualStale = true;
  return result;
}

}  // namespace

// An empty matrix counts as all zero, and a NaN entry makes the answer false.
bool SumoMatrix::allZero() const {
  return std::all_of(v.begin(), v.end(), [](double e) { return e == 0; });
}

// Without a host callback threadCount is 0. The root branch gets kind 2, where
// pSumoBranchNewFromState uses kind 1; root stays valid as branches grows, since the vector moves
// only the owning pointers.
Sumo::Sumo(const HaldenCallbackStruct* hostCallbacks) : callbacks(hostCallbacks) {
  threadCount = hostCallbacks && hostCallbacks->processorCount
                    ? hostCallbacks->processorCount(hostCallbacks->processorCountUserData)
                    : 0;
  auto branch = std::make_unique<SumoBranch>();
  branch->kind = 2;
  root = branch.get();
  branches.push_back(std::move(branch));
}

// User data and row lists are released here, before the stores destroy the states. The exchange
// clears rowHead before the call is entered, so the state no longer points at blocks being freed.
Sumo::~Sumo() {
  for (auto& state : stateStore) {
    if (state->userRelease) state->userRelease(state->user);
    sumo_internal::vSumoOffdiagListFree(*this, std::exchange(state->rowHead, nullptr));
  }
}

// Hangs a new, empty branch below a state. Room in sumo.branches is taken before state->child is
// set, so running out of memory cannot leave the state pointing at a destroyed branch.
SumoBranch* pSumoBranchNewFromState(Sumo& sumo, SumoStateVector* state) {
  if (!state) {
    KYR_ERR_NEW("pSumoBranchNewFromState", KYR_ERR_ILLEGAL_ARG, kUnit, "SUMO branch", 0);
    return nullptr;
  }
  std::unique_ptr<SumoBranch> branch;
  try {
    branch = std::make_unique<SumoBranch>();
    sumo_internal::makeRoomForOne(sumo.branches);
  } catch (const std::bad_alloc&) {
    KYR_ERR_NEW("pSumoBranchNewFromState", KYR_ERR_NO_MEMORY, kUnit, "SUMO branch",
                static_cast<int>(sizeof(SumoBranch)));
    return nullptr;
  }
  branch->kind = 1;
  branch->firstIndex = -1;
  branch->parent = state;
  state->child = branch.get();
  sumo.indicesValid = false;
  sumo.branches.push_back(std::move(branch));
  return sumo.branches.back().get();
}

// Forms a state of the given dimension, 0 included, in the branch or, for null, in the root.
// Storage comes first and linking last, so a failure leaves the branch's list as it was.
// stateStore owns the state; bSumoStateVectorInit makes it active.
SumoStateVector* pSumoStateVectorNew(Sumo& sumo, SumoBranch* branch, int dimension) {
  if (dimension < 0) {
    KYR_ERR_NEW("pSumoStateVectorNew", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return nullptr;
  }
  if (!branch) branch = sumo.root;
  std::unique_ptr<SumoStateVector> state;
  try {
    state = std::make_unique<SumoStateVector>();
  } catch (const std::bad_alloc&) {
    KYR_ERR_NEW("pSumoStateVectorNew", KYR_ERR_NO_MEMORY, kUnit, "", static_cast<int>(sizeof(SumoStateVector)));
    return nullptr;
  }
  // Its vectors and blocks, the worker slots' too, and a place in the branch's list and the store.
  const size_t n = static_cast<size_t>(dimension), slots = sumo_internal::slotCount(sumo);
  try {
    state->x.assign(n, 0.0);
    state->old = state->x;
    state->A0.resize(dimension, dimension);
    state->A.resize(dimension, dimension);
    state->b0.assign(n, 0.0);
    state->b.assign(n, 0.0);
    state->covariance.resize(dimension, dimension);
    state->accumulators.resize(slots);
    for (SumoThreadInfo& slot : state->accumulators) {
      slot.A.resize(dimension, dimension);
      slot.b.assign(n, 0.0);
    }
    sumo_internal::makeRoomForOne(branch->states);
    sumo_internal::makeRoomForOne(sumo.stateStore);
  } catch (const std::bad_alloc&) {
    // The vectors are x, old, b0, b and one per slot; the matrices are A0, A, covariance and one
    // per slot. For n = 8 and 2 slots that is 6 * 8 + 5 * 64 = 368 doubles, plus the two slot
    // records.
    const size_t bytes = ((4 + slots) * n + (3 + slots) * n * n) * sizeof(double) + slots * sizeof(SumoThreadInfo);
    KYR_ERR_NEW("pSumoStateVectorNew", KYR_ERR_NO_MEMORY, kUnit, "",
                static_cast<int>(std::min<size_t>(bytes, std::numeric_limits<int>::max())));
    return nullptr;
  }
  state->branch = branch;
  branch->states.push_back(state.get());
  sumo.stateStore.push_back(std::move(state));
  return sumo.stateStore.back().get();
}

// Takes an active state out of the problem without destroying it. Observations naming it then fail
// bSumoObsEligible until bSumoStateVectorInit makes it active again.
Kyr_Bool bSumoStateVectorReset(Sumo& sumo, SumoStateVector* state) {
  if (!state) {
    KYR_ERR_NEW("bSumoStateVectorReset", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  // An inactive state counts as already reset, so a repeated call succeeds without running
  // userRelease again.
  if (!state->active) return 1;
  if (state->userRelease) state->userRelease(state->user);
  state->user = nullptr;
  state->userRelease = nullptr;
  sumo_internal::unlinkAndFreeBlocks(sumo, state);
  state->covarianceDone = false;
  state->update = nullptr;
  state->relations.clear();
  state->active = false;
  sumo.indicesValid = false;
  return 1;
}

// initial, when given, must hold dimension() values; null keeps the present x. An active state is
// reset first, which drops its user data, relations and blocks.
Kyr_Bool bSumoStateVectorInit(Sumo& sumo, SumoStateVector* state, const double* initial) {
  if (!state) {
    KYR_ERR_NEW("bSumoStateVectorInit", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  if (state->active && !bSumoStateVectorReset(sumo, state)) {
    KYR_ERR("bSumoStateVectorInit", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  const int n = state->dimension();
  if (initial) std::copy(initial, initial + n, state->x.begin());
  state->old = state->x;
  state->A0.resize(n, n);
  state->b0.assign(n, 0.0);
  // A reset from a homography may have given the parameters another size than the state was formed with.
  if (state->A.rows != n) {
    state->A.resize(n, n);
    state->b.assign(n, 0.0);
    state->covariance.resize(n, n);
    for (SumoThreadInfo& slot : state->accumulators) {
      slot.A.resize(n, n);
      slot.b.assign(n, 0.0);
    }
  }
  state->active = true;
  sumo.indicesValid = false;
  return 1;
}

SumoObs* pSumoObsH(Sumo& sumo, std::vector<double> z, const SumoMatrix* W, SumoObsFunction h,
                   std::vector<SumoStateVector*> states) {
  SumoObs* observation = buildObservation(sumo, SUMO_OBS_EXPLICIT, std::move(z), W, std::move(h), std::move(states));
  if (!observation) KYR_ERR("pSumoObsH", KYR_ERR_FAILED, kUnit, "", 0);
  return observation;
}

SumoObs* pSumoObsHRobust(Sumo& sumo, std::vector<double> z, const SumoMatrix* W, SumoObsFunction h,
                         std::vector<SumoStateVector*> states, double robustFactor, double robustThreshold) {
  // The negated comparison refuses NaN along with zero and negative factors; the factor is a
  // divisor below.
  if (!(robustFactor > 0)) {
    KYR_ERR_NEW("pSumoObsHRobust", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return nullptr;
  }
  SumoObs* observation =
      buildObservation(sumo, SUMO_OBS_EXPLICIT_ROBUST, std::move(z), W, std::move(h), std::move(states));
  if (!observation) {
    KYR_ERR("pSumoObsHRobust", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  observation->robustFactor = robustFactor;
  observation->robustThreshold = robustThreshold;
  // With this offset the line e / robustFactor + robustOffset meets e at the threshold: factor 4
  // and threshold 8 give 6, and 8 / 4 + 6 = 8.
  observation->robustOffset = (1 - 1 / robustFactor) * robustThreshold;
  return observation;
}

// W is the weight of z here too; buildObservation stores its inverse for this kind, so a matrix
// that cannot be inverted makes the call fail.
SumoObs* pSumoObsF(Sumo& sumo, std::vector<double> z, const SumoMatrix* W, SumoObsFunction f,
                   std::vector<SumoStateVector*> states) {
  SumoObs* observation = buildObservation(sumo, SUMO_OBS_IMPLICIT, std::move(z), W, std::move(f), std::move(states));
  if (!observation) KYR_ERR("pSumoObsF", KYR_ERR_FAILED, kUnit, "", 0);
  return observation;
}

uint32_t uiSumoStateObsCount(const SumoStateVector* state) { return static_cast<uint32_t>(state->observations.size()); }

// A null entry makes the observation ineligible, while an empty state list passes.
bool bSumoObsEligible(const SumoObs& observation) {
  return std::all_of(observation.states.begin(), observation.states.end(),
                     [](const SumoStateVector* s) { return s && s->active; });
}

Kyr_Bool bSumoSetStateIndices(Sumo& sumo) {
  uint32_t inactive = 0;
  setStateVectorIndices(sumo.root, 0, inactive);
  sumo.indicesValid = true;
  return 1;
}

// Needs current indices. A child's states are numbered before their parent, so the first active
// state's child is asked first, and -1 from it means the state's own index is the answer. Inactive
// states are passed over together with their child branches, unlike in setStateVectorIndices.
int32_t iSumoBranchFirstIndex(const SumoBranch* branch) {
  for (const SumoStateVector* state : branch->states)
    if (state->active) {
      if (state->child) {
        const int32_t first = iSumoBranchFirstIndex(state->child);
        if (first != -1) return first;
      }
      return static_cast<int32_t>(state->index);
    }
  return -1;
}

// Either output may be null, and both are -1 without an active state. The last active state is
// numbered after its own child's states, so a branch of one state above c0 and c1 gives 0 to 2.
Kyr_Bool bSumoBranchIndexRange(const SumoBranch* branch, int32_t* first, int32_t* last) {
  if (first) *first = iSumoBranchFirstIndex(branch);
  if (last) {
    *last = -1;
    for (auto it = branch->states.rbegin(); it != branch->states.rend(); ++it)
      if ((*it)->active) {
        *last = static_cast<int32_t>((*it)->index);
        break;
      }
  }
  return 1;
}
