// Affine homography states: the general affine, a constant one, translation, translation-scale and
// translation-rotation-scale. Their H has the third row 0 0 1; the top two rows are read as a 2 x 3 matrix.
#include <algorithm>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/sumo/sumo_homography.h"

namespace {

// Converts between the parameters of an affine state and the top two rows of its matrix, with the
// state's code choosing the layout in both directions. The init functions share one path: the code
// is set, bSumoAffHomog33Reset projects H onto the parameters, and bSumoStateVectorInit then
// activates the state. The read functions go back through affineRows, whose layout must match the
// one the reset writes, so the two switches have to change together.
constexpr const char* kUnit = "halden/sumo/sumo_affhomog33";

constexpr double kIdentityRows[6] = {1, 0, 0, 0, 1, 0};

/// The number of parameters of an affine code, or -1 for a code that is not one.
int affineParameterCount(uint32_t code) {
  switch (code) {
    case SUMO_AFFINE: return 6;
    case SUMO_AFFINE_CONSTANT: return 0;
    case SUMO_AFFINE_TRANSLATION: return 2;
    case SUMO_AFFINE_TRANS_SCALE: return 3;
    case SUMO_AFFINE_TRANS_ROT_SCALE: return 4;
    default: return -1;
  }
}

/// The top two rows of the parameters `p` under an affine code.
void affineRows(uint32_t code, const void* user, const double* p, double A[6]) {
  switch (code) {
    case SUMO_AFFINE: std::copy(p, p + 6, A); break;
    case SUMO_AFFINE_CONSTANT: {
      const double* rows = user ? static_cast<const double*>(user) : kIdentityRows;
      std::copy(rows, rows + 6, A);
      break;
    }
    case SUMO_AFFINE_TRANSLATION: A[0] = 1, A[1] = 0, A[2] = p[0], A[3] = 0, A[4] = 1, A[5] = p[1]; break;
    case SUMO_AFFINE_TRANS_SCALE: A[0] = p[0], A[1] = 0, A[2] = p[1], A[3] = 0, A[4] = p[0], A[5] = p[2]; break;
    // With a = p[0] and b = p[2] the rows are a -b tx and b a ty, so the linear part is a rotation
    // times a scale whatever values a step gives a and b.
    case SUMO_AFFINE_TRANS_ROT_SCALE:
      A[0] = p[0], A[1] = -p[2], A[2] = p[1], A[3] = p[2], A[4] = p[0], A[5] = p[3];
      break;
    // A stays unwritten here, so callers first test the code with affineParameterCount.
    default: break;
  }
}

/// Sets the code, resets from H and activates; the state keeps its code and stays inactive when the reset fails.
Kyr_Bool initAffine(const char* name, Sumo& sumo, SumoStateVector* state, const double H[9], uint32_t code) {
  if (!state) {
    KYR_ERR_NEW(name, KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  const uint32_t previous = state->code;
  state->code = code;
  // The reset reads the code and sets the length of x, hence its place between the two; the
  // activation gets no initial value and so keeps this x.
  if (!bSumoAffHomog33Reset(state, H)) {
    state->code = previous;
    KYR_ERR(name, KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  if (!bSumoStateVectorInit(sumo, state, nullptr)) {
    KYR_ERR(name, KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  return 1;
}

}  // namespace

bool sumoAffHomog33FromParameters(uint32_t code, const void* user, const double* p, double A[6]) {
  if (affineParameterCount(code) < 0) return false;
  affineRows(code, user, p, A);
  return true;
}

Kyr_Bool bSumoAffHomog33Reset(SumoStateVector* state, const double H[9]) {
  // A null state takes the unset code and ends in the default case, as does a constant one, which
  // has no parameters to set.
  const uint32_t code = state ? state->code : kSumoCodeUnset;
  switch (code) {
    case SUMO_AFFINE: state->x.assign(H, H + 6); break;
    case SUMO_AFFINE_TRANSLATION: state->x = {H[2], H[5]}; break;
    case SUMO_AFFINE_TRANS_SCALE: state->x = {(H[0] + H[4]) / 2, H[2], H[5]}; break;
    // Averaging the paired entries gives the nearest matrix of this form: rows 2 -1 5 and 3 4 6
    // become x = {3, 5, 2, 6}, read back as 3 -2 5 and 2 3 6.
    case SUMO_AFFINE_TRANS_ROT_SCALE: state->x = {(H[0] + H[4]) / 2, H[2], (H[3] - H[1]) / 2, H[5]}; break;
    default: KYR_ERR_NEW("bSumoAffHomog33Reset", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0); return 0;
  }
  return 1;
}

Kyr_Bool bSumoAffHomog33Read(const SumoStateVector* state, double A[6]) {
  const int count = state ? affineParameterCount(state->code) : -1;
  // A short x is refused because affineRows would read past its end; a constant state needs no
  // parameters and passes with an empty x.
  if (count < 0 || state->x.size() < static_cast<size_t>(count)) {
    KYR_ERR_NEW("bSumoAffHomog33Read", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
    return 0;
  }
  affineRows(state->code, state->user, state->x.data(), A);
  return 1;
}

Kyr_Bool bSumoAffHomog33FRead(const SumoStateVector* state, float A[6]) {
  double rows[6];
  if (!bSumoAffHomog33Read(state, rows)) {
    KYR_ERR("bSumoAffHomog33FRead", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  for (int k = 0; k < 6; ++k) A[k] = static_cast<float>(rows[k]);
  return 1;
}

Kyr_Bool bSumoAffHomog33Init(Sumo& sumo, SumoStateVector* state, const double H[9]) {
  return initAffine("bSumoAffHomog33Init", sumo, state, H, SUMO_AFFINE);
}

Kyr_Bool bSumoAffHomog33InitTranslation(Sumo& sumo, SumoStateVector* state, const double H[9]) {
  return initAffine("bSumoAffHomog33InitTranslation", sumo, state, H, SUMO_AFFINE_TRANSLATION);
}

Kyr_Bool bSumoAffHomog33InitTransScale(Sumo& sumo, SumoStateVector* state, const double H[9]) {
  return initAffine("bSumoAffHomog33InitTransScale", sumo, state, H, SUMO_AFFINE_TRANS_SCALE);
}

Kyr_Bool bSumoAffHomog33InitTransRotScale(Sumo& sumo, SumoStateVector* state, const double H[9]) {
  return initAffine("bSumoAffHomog33InitTransRotScale", sumo, state, H, SUMO_AFFINE_TRANS_ROT_SCALE);
}
