// Homography parameterisations of the optimiser's states. A state's mapping is always a 3 x 3 homography H (row by
// row, h0 ... h8, so h2 and h5 are the translations); its parameterisation code says which parameters stand for it,
// from the full nine elements held at unit norm down to a pure translation. These functions set a state's
// parameters from a given H (reset), read H back (or the top two rows of an affine one), give the one-row Jacobian
// of the unit-norm constraint and add that constraint as an observation.
//
// Failures are recorded in the vision library's error trace (units halden/sumo/sumo_homog33 and
// halden/sumo/sumo_affhomog33): code 1 for a failed call, 12 for a code a function does not take, 18 for a zero fixed
// element. A reset that fails leaves the parameters as they were, and an Init whose reset fails leaves the state
// inactive.
#pragma once

#include <cstdint>

#include "kyrrel/linalg/fixed_matrix.h"
#include "tevra/sumo/sumo.h"

/// Parameterisation codes.
enum SumoHomogCode : uint32_t {
  SUMO_HOMOG_REFERENCE = 62,           ///< no parameters: the H of the state `user` points to
  SUMO_HOMOG_FULL = 4097,              ///< nine parameters h0 ... h8, held at unit Frobenius norm by an observation
  SUMO_HOMOG_CONSTANT = 4098,          ///< no parameters: the nine doubles at `user`, the identity when null
  SUMO_HOMOG_FIXED_FIRST = 4099,       ///< to 4107: element (code - 4099) is 1, the other eight are the parameters
  SUMO_HOMOG_FIXED_LAST = 4107,        ///< h8 = 1: the usual eight-parameter homography
  SUMO_HOMOG_ROTATION = 4108,          ///< (thetaX, thetaY, thetaZ): H = Rx Rz Ry
  SUMO_AFFINE = 4353,                  ///< six parameters: the top two rows
  SUMO_AFFINE_CONSTANT = 4354,         ///< no parameters: the six doubles at `user`, identity rows when null
  SUMO_AFFINE_TRANSLATION = 4355,      ///< (tx, ty)
  SUMO_AFFINE_TRANS_SCALE = 4356,      ///< (s, tx, ty): [s 0 tx; 0 s ty]
  SUMO_AFFINE_TRANS_ROT_SCALE = 4357,  ///< (a, tx, b, ty): [a -b tx; b a ty]
};

/// The kinds `bSumoHomog33Init` takes.
inline constexpr int kSumoHomogKindFull = 1;
inline constexpr int kSumoHomogKindRotation = 5;

/// The information of the unit-norm observation of a full homography.
inline constexpr double kSumoHomogUnitNormWeight = 1000;

/// R = Rx(thetaX) Rz(thetaZ) Ry(thetaY), with Rx = [1 0 0; 0 c s; 0 -s c], Rz = [c -s 0; s c 0; 0 0 1] and
/// Ry = [c 0 s; 0 1 0; -s 0 c].
void vRotationFromAngles(Kyr_Matrix33& destination, double thetaX, double thetaY, double thetaZ);
/// The angles for which vRotationFromAngles gives back the rotation R. thetaY is found from the first row (turned
/// by pi, and by a further pi when the first choice leaves thetaZ or thetaX outside +-pi/2); with R00 and R02 both
/// near 0, thetaZ = +-pi/2 (the sign of -R01) and thetaY = 0. Gives the last angle found. R's elements are read
/// through the checked accessor.
double dAnglesFromRotation(const Kyr_Matrix33& R, double* thetaX, double* thetaY, double* thetaZ);

/// H of parameters `p` under `code` without a state (what bSumoHomog33Read gives for a state holding them). False
/// for a code whose H is not read as 3 x 3; records nothing.
bool sumoHomog33FromParameters(uint32_t code, const void* user, const double* p, double H[9]);
/// The top two rows of parameters `p` under an affine code (4353 to 4357); false for another code.
bool sumoAffHomog33FromParameters(uint32_t code, const void* user, const double* p, double A[6]);

/// Kind 1: code 4097 with the unit-norm observation; kind 5: code 4108; any other kind fails with code 1. Sets the
/// code, resets the state from H and activates it. The observation's z and W pass through `workspace`.
Kyr_Bool bSumoHomog33Init(Sumo& sumo, Workspace& workspace, SumoStateVector* state, const double H[9], int kind);
Kyr_Bool bSumoHomog33InitFull(Sumo& sumo, Workspace& workspace, SumoStateVector* state, const double H[9]);
Kyr_Bool bSumoHomog33InitKind(Sumo& sumo, Workspace& workspace, SumoStateVector* state, const double H[9], int kind);
/// Sets the parameters from H (codes 4097 and 4099 to 4108); the parameter vector takes the code's size.
Kyr_Bool bSumoHomog33Reset(SumoStateVector* state, const double H[9]);
/// H of the state (codes 62, 4097 to 4108, 4353 and 4354).
Kyr_Bool bSumoHomog33Read(const SumoStateVector* state, double H[9]);
Kyr_Bool bSumoHomog33FRead(const SumoStateVector* state, float H[9]);
/// The unit-norm observation's function: h = sum of the squared elements of its only state's H, J = 2 H (one row).
bool bSumoHomog33ScaleH(const Sumo& sumo, const SumoObs& observation, std::vector<double>* value,
                        SumoMatrix* const* jacobians, SumoMatrix* dfdz);
/// The one-row derivative of sum h_k^2 / 2 by the parameters: 1 x 9 (4097), 1 x 8 (4099 to 4107, the free elements in
/// index order) or 1 x 0 (62, 4098), times `scale`.
Kyr_Bool bSumoHomog33FillJacobian1(SumoMatrix& J, const double H[9], uint32_t code, double scale);

/// Code 4353, 4355, 4356 or 4357, reset from H, activate.
Kyr_Bool bSumoAffHomog33Init(Sumo& sumo, SumoStateVector* state, const double H[9]);
Kyr_Bool bSumoAffHomog33InitTranslation(Sumo& sumo, SumoStateVector* state, const double H[9]);
Kyr_Bool bSumoAffHomog33InitTransScale(Sumo& sumo, SumoStateVector* state, const double H[9]);
Kyr_Bool bSumoAffHomog33InitTransRotScale(Sumo& sumo, SumoStateVector* state, const double H[9]);
/// Sets the parameters from H (codes 4353, 4355, 4356, 4357).
Kyr_Bool bSumoAffHomog33Reset(SumoStateVector* state, const double H[9]);
/// The top two rows (a00 a01 a02 a10 a11 a12) of the state's H (codes 4353 to 4357).
Kyr_Bool bSumoAffHomog33Read(const SumoStateVector* state, double A[6]);
Kyr_Bool bSumoAffHomog33FRead(const SumoStateVector* state, float A[6]);
