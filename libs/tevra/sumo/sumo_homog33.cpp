// Full, fixed-element, constant, referenced and rotation homography states, and the unit-norm observation.
#include <algorithm>
#include <cmath>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/base/matrix_utilities.h"
#include "tevra/sumo/sumo_homography.h"

namespace {

// Converts between a state's parameter vector and its 3 x 3 homography, in both directions, with
// the parameterisation code choosing the branch each time. Reset turns H into parameters and Read
// turns parameters back into H through sumoHomog33FromParameters, so the two must agree on element
// order and on which element is left out. The Init functions set the code first, then reset, then
// activate the state, and for a full homography they also add the observation that holds its free
// scale. That observation calls back into Read and the one-row Jacobian during optimisation.
constexpr const char* kUnit = "halden/sumo/sumo_homog33";

constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

bool isFixedElementCode(uint32_t code) { return code >= SUMO_HOMOG_FIXED_FIRST && code <= SUMO_HOMOG_FIXED_LAST; }

/// The element a fixed-element code holds at 1.
int fixedElement(uint32_t code) { return static_cast<int>(code - SUMO_HOMOG_FIXED_FIRST); }

// Relies on the nine doubles of the matrix lying contiguously from xx, row by row.
void copyMatrix(const Kyr_Matrix33& m, double H[9]) { std::copy(&m.xx, &m.xx + 9, H); }

}  // namespace

void vRotationFromAngles(Kyr_Matrix33& R, double thetaX, double thetaY, double thetaZ) {
  const double cx = std::cos(thetaX), sx = std::sin(thetaX), cy = std::cos(thetaY), sy = std::sin(thetaY),
               cz = std::cos(thetaZ), sz = std::sin(thetaZ);
  // Rz Ry first, then Rx from the left.
  const double zy[9] = {cz * cy, -sz, cz * sy, sz * cy, cz, sz * sy, -sy, 0, cy};
  // Rx leaves the first row alone, so R00 and R02 depend on thetaZ and thetaY only;
  // dAnglesFromRotation starts from that.
  R.xx = zy[0], R.xy = zy[1], R.xz = zy[2];
  R.yx = cx * zy[3] + sx * zy[6], R.yy = cx * zy[4] + sx * zy[7], R.yz = cx * zy[5] + sx * zy[8];
  R.zx = -sx * zy[3] + cx * zy[6], R.zy = -sx * zy[4] + cx * zy[7], R.zz = -sx * zy[5] + cx * zy[8];
}

namespace {
/// Within (-pi, pi]: one turn off when above pi.
double wrapAngle(double angle) { return angle > M_PI ? angle - 2 * M_PI : angle; }

/// M = R Ry(thetaY)'.
Kyr_Matrix33 withoutY(const Kyr_Matrix33& R, double thetaY) {
  // Since R = Rx Rz Ry, multiplying by the transpose of Ry from the right leaves Rx Rz = [cz, -sz,
  // 0; cx sz, cx cz, sx; -sx sz, -sx cz, cx], from which the other two angles can be read
  // directly.
  Kyr_Matrix33 Ry;
  vRotationFromAngles(Ry, 0, thetaY, 0);
  return kyr_mat33_rmult33_s(R, Dlm::transposeMatrix33(Ry));
}
}  // namespace

double dAnglesFromRotation(const Kyr_Matrix33& R, double* thetaX, double* thetaY, double* thetaZ) {
  // R = [cz cy, -sz, cz sy; cx sz cy - sx sy, cx cz, cx sz sy + sx cy; -sx sz cy - cx sy, -sx cz, cx cy - sx sz sy].
  const auto r = [&R](int row, int column) { return Dlm::matrix33Element(R, row, column); };
  if (std::fabs(r(0, 0)) + std::fabs(r(0, 2)) < 1e-12) {
    // sz = +-1: only thetaX + thetaY is defined and thetaY = 0 leaves R = Rx Rz. The sign of sz is read from R01 = -sz
    // (thetaZ = -pi/2 when sz = -1: a fixed +pi/2 would give back another rotation), and then
    // R12 = sx, R10 = sz cx.
    const double sz = r(0, 1) > 0 ? -1.0 : 1.0;
    *thetaZ = sz * M_PI / 2, *thetaY = 0;
    *thetaX = std::atan2(r(1, 2), sz * r(1, 0));
    return *thetaX;
  }
  // atan2 plus pi lies in [0, 2 pi], so one turn taken off is enough. For the identity this first
  // choice is y = pi, giving M = diag(-1, 1, -1) and a thetaZ of size pi, which is refused below;
  // the second choice then gives three zero angles.
  double y = wrapAngle(std::atan2(r(0, 2), r(0, 0)) + M_PI);
  Kyr_Matrix33 M = withoutY(R, y);
  double z = std::atan2(-M.xy, M.xx);
  *thetaY = y, *thetaZ = z;
  if (std::fabs(z) <= M_PI / 2) {
    *thetaX = std::atan2(Dlm::matrix33Element(M, 1, 2), Dlm::matrix33Element(M, 2, 2));
    if (std::fabs(*thetaX) <= M_PI / 2) return *thetaX;
  }
  // The further half turn flips the sign of M.xx, which brings thetaZ into +-pi/2. Both outputs
  // are overwritten, so nothing of the first choice remains in them.
  y = wrapAngle(y + M_PI);
  M = withoutY(R, y);
  z = std::atan2(-M.xy, M.xx);
  *thetaY = y, *thetaZ = z;
  if (std::fabs(z) > M_PI / 2) return z;
  *thetaX = std::atan2(Dlm::matrix33Element(M, 1, 2), Dlm::matrix33Element(M, 2, 2));
  return *thetaX;
}

// Does not check the length of p: the caller must supply as many doubles as the code has
// parameters, as bSumoHomog33Read does. H is not written when the code is refused.
bool sumoHomog33FromParameters(uint32_t code, const void* user, const double* p, double H[9]) {
  if (code == SUMO_HOMOG_FULL) {
    std::copy(p, p + 9, H);
  } else if (code == SUMO_HOMOG_CONSTANT) {
    const double* elements = user ? static_cast<const double*>(user) : kIdentity;
    std::copy(elements, elements + 9, H);
  } else if (isFixedElementCode(code)) {
    const int fixed = fixedElement(code);
    // j advances only on free elements. With code 4101 the fixed index is 2, so H becomes p0, p1,
    // 1, p2 and so on up to p7 in H[8].
    for (int k = 0, j = 0; k < 9; ++k) H[k] = k == fixed ? 1.0 : p[j++];
  } else if (code == SUMO_HOMOG_ROTATION) {
    Kyr_Matrix33 R;
    vRotationFromAngles(R, p[0], p[1], p[2]);
    copyMatrix(R, H);
  } else if (code == SUMO_AFFINE) {
    std::copy(p, p + 6, H);
    H[6] = 0, H[7] = 0, H[8] = 1;
  } else if (code == SUMO_AFFINE_CONSTANT) {
    // Only the first six doubles are read, so the identity array serves here too: its first six
    // are 1 0 0 0 1 0.
    const double* rows = user ? static_cast<const double*>(user) : kIdentity;
    std::copy(rows, rows + 6, H);
    H[6] = 0, H[7] = 0, H[8] = 1;
  } else {
    return false;
  }
  return true;
}

Kyr_Bool bSumoHomog33Reset(SumoStateVector* state, const double H[9]) {
  // A null state gets a stand-alone code here, so that its own code is not read through the null
  // pointer.
  const uint32_t code = state ? state->code : kSumoCodeUnset;
  if (code == SUMO_HOMOG_FULL) {
    double norm = 0;
    for (int k = 0; k < 9; ++k) norm += H[k] * H[k];
    norm = std::sqrt(norm);
    // Written as a negation so that a NaN norm is refused along with zero. The test comes before
    // the resize because bSumoHomog33Init puts back only the code on failure, not the parameters.
    if (!(norm > 0)) {
      KYR_ERR_NEW("bSumoHomog33Reset", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    state->x.resize(9);
    for (int k = 0; k < 9; ++k) state->x[k] = H[k] / norm;
  } else if (isFixedElementCode(code)) {
    const int fixed = fixedElement(code);
    if (H[fixed] == 0) {
      KYR_ERR_NEW("bSumoHomog33Reset", KYR_ERR_DIVISION_BY_ZERO, kUnit, "", 0);
      return 0;
    }
    state->x.resize(8);
    for (int k = 0, j = 0; k < 9; ++k)
      if (k != fixed) state->x[j++] = H[k] / H[fixed];
  } else if (code == SUMO_HOMOG_ROTATION) {
    const Kyr_Matrix33 R{H[0], H[1], H[2], H[3], H[4], H[5], H[6], H[7], H[8]};
    double angles[3];
    dAnglesFromRotation(R, &angles[0], &angles[1], &angles[2]);
    state->x.assign(angles, angles + 3);
  } else {
    KYR_ERR_NEW("bSumoHomog33Reset", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
    return 0;
  }
  return 1;
}

Kyr_Bool bSumoHomog33Read(const SumoStateVector* state, double H[9]) {
  if (!state) {
    KYR_ERR_NEW("bSumoHomog33Read", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return 0;
  }
  if (state->code == SUMO_HOMOG_REFERENCE) {
    // The referenced state may itself be a reference; the chain has to end in a state of another
    // code for the recursion to stop.
    if (!state->user || !bSumoHomog33Read(static_cast<const SumoStateVector*>(state->user), H)) {
      KYR_ERR("bSumoHomog33Read", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    return 1;
  }
  // Least number of parameters the conversion will read. Zero covers both the constant codes,
  // which read none, and codes that sumoHomog33FromParameters then refuses.
  const size_t needed = state->code == SUMO_HOMOG_FULL       ? 9
                        : isFixedElementCode(state->code)    ? 8
                        : state->code == SUMO_HOMOG_ROTATION ? 3
                        : state->code == SUMO_AFFINE         ? 6
                                                             : 0;
  if (state->x.size() < needed || !sumoHomog33FromParameters(state->code, state->user, state->x.data(), H)) {
    KYR_ERR_NEW("bSumoHomog33Read", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
    return 0;
  }
  return 1;
}

Kyr_Bool bSumoHomog33FRead(const SumoStateVector* state, float H[9]) {
  // Read in double and narrowed afterwards, so a failed read leaves the caller's floats unchanged.
  double elements[9];
  if (!bSumoHomog33Read(state, elements)) {
    KYR_ERR("bSumoHomog33FRead", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  for (int k = 0; k < 9; ++k) H[k] = static_cast<float>(elements[k]);
  return 1;
}

Kyr_Bool bSumoHomog33FillJacobian1(SumoMatrix& J, const double H[9], uint32_t code, double scale) {
  if (code == SUMO_HOMOG_FULL) {
    J.resize(1, 9);
    for (int k = 0; k < 9; ++k) J(0, k) = H[k];
  } else if (isFixedElementCode(code)) {
    const int fixed = fixedElement(code);
    // The fixed element is a constant and gets no column; the others keep the order in which Reset
    // stores them.
    J.resize(1, 8);
    for (int k = 0, j = 0; k < 9; ++k)
      if (k != fixed) J(0, j++) = H[k];
  } else if (code == SUMO_HOMOG_REFERENCE || code == SUMO_HOMOG_CONSTANT) {
    J.resize(1, 0);
  } else {
    KYR_ERR_NEW("bSumoHomog33FillJacobian1", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
    return 0;
  }
  if (scale != 1)
    for (double& e : J.v) e *= scale;
  return 1;
}

bool bSumoHomog33ScaleH(const Sumo&, const SumoObs& observation, std::vector<double>* value,
                        SumoMatrix* const* jacobians, SumoMatrix*) {
  // An empty state list becomes a null state, which bSumoHomog33Read refuses, so state is known to
  // be non-null wherever its code is read below.
  const SumoStateVector* state = observation.states.empty() ? nullptr : observation.states[0];
  double H[9];
  if (!bSumoHomog33Read(state, H)) {
    KYR_ERR("bSumoHomog33ScaleH", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  if (value) {
    double sum = 0;
    for (double h : H) sum += h * h;
    value->assign(1, sum);
  }
  // Value and Jacobian are each optional. Scale 2 turns the derivative of half the sum into that
  // of the sum itself, for example 1.2 for an element of 0.6.
  if (jacobians && jacobians[0] && !bSumoHomog33FillJacobian1(*jacobians[0], H, state->code, 2)) {
    KYR_ERR("bSumoHomog33ScaleH", KYR_ERR_FAILED, kUnit, "", 0);
    return false;
  }
  return true;
}

Kyr_Bool bSumoHomog33Init(Sumo& sumo, Workspace& workspace, SumoStateVector* state, const double H[9], int kind) {
  if (!state || (kind != kSumoHomogKindFull && kind != kSumoHomogKindRotation)) {
    KYR_ERR_NEW("bSumoHomog33Init", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  const uint32_t previous = state->code;
  // The code has to be set before the reset, which chooses its branch by it.
  state->code = kind == kSumoHomogKindFull ? SUMO_HOMOG_FULL : SUMO_HOMOG_ROTATION;
  if (!bSumoHomog33Reset(state, H)) {
    state->code = previous;
    KYR_ERR("bSumoHomog33Init", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  if (!bSumoStateVectorInit(sumo, state, nullptr)) {
    KYR_ERR("bSumoHomog33Init", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  if (kind != kSumoHomogKindFull) return 1;
  // The nine elements are defined only up to scale: hold them at unit norm, cost 1000 (1 - sum h_k^2)^2.
  workspace.value.assign(1, 1.0);
  workspace.weight.resize(1, 1);
  // Reset has just scaled H to unit norm, so the residual 1 - sum starts at 0 up to rounding and
  // the constraint pulls only once the elements drift.
  workspace.weight(0, 0) = kSumoHomogUnitNormWeight;
  if (!pSumoObsH(sumo, workspace.value, &workspace.weight, bSumoHomog33ScaleH, {state})) {
    KYR_ERR("bSumoHomog33Init", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  return 1;
}

Kyr_Bool bSumoHomog33InitFull(Sumo& sumo, Workspace& workspace, SumoStateVector* state, const double H[9]) {
  // Adds only the fixed kind and an error record under its own name.
  if (!bSumoHomog33Init(sumo, workspace, state, H, kSumoHomogKindFull)) {
    KYR_ERR("bSumoHomog33InitFull", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  return 1;
}

Kyr_Bool bSumoHomog33InitKind(Sumo& sumo, Workspace& workspace, SumoStateVector* state, const double H[9], int kind) {
  if (!bSumoHomog33Init(sumo, workspace, state, H, kind)) {
    KYR_ERR("bSumoHomog33InitKind", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  return 1;
}
