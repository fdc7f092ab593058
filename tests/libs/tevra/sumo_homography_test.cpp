/*
 * Checks how homographies are held as parameter vectors in Sumo states: resets and reads, the
 * unit-norm observation, state set-up, and the tracker motion kinds built on top of them. A
 * state's code selects the meaning and number of its parameters, so the usual path is to set or
 * initialise the code, reset from a matrix, compare the parameters with hand-worked values, and
 * read the matrix back. Matrices are row by row, with nine entries for a homography and six for
 * the top two rows of an affine map. Tests that inspect error codes declare a TraceOn before the
 * first failing call and then read the trace records. States are created through the Sumo of the
 * test, which must outlive their use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kyrrel/linalg/kyr_err.h"
#include "sumo_loop.h"
#include "test_host.h"
#include "tevra/sumo/sumo_homography.h"
#include "tevra/track/homog_optimise.h"

namespace {

using tevra_test::TraceOn;

/// The code and function name of the record where the latest failure began.
int OriginCode(std::string* function = nullptr) {
  int code = 0;
  const char* name = nullptr;
  // The count is used as the index, which picks the record at the far end of the trace from record
  // 1. A failure passed up through several functions leaves its first cause there, so the code is
  // that of the innermost function that reported it.
  kyr_err_get_error(kyr_err_get_error_count(), &name, &code, nullptr, nullptr, nullptr, nullptr);
  if (function) *function = name ? name : "";
  return code;
}

// Writes the code and parameters straight into the state instead of going through an init
// function. This lets a test pair a code with a parameter count that does not belong to it, which
// the reset and refusal tests rely on.
SumoStateVector* StateWithCode(Sumo& sumo, uint32_t code, std::vector<double> x = {}) {
  SumoStateVector* state = pSumoStateVectorNew(sumo, nullptr, static_cast<int>(x.size()));
  state->code = code;
  state->x = std::move(x);
  return state;
}

// Compares only as many elements as want holds, so six values check an affine read and nine a full
// one. The size of got is not checked here; it must hold at least that many.
void ExpectMatrix(const double* got, const std::vector<double>& want, double tolerance = 1e-12) {
  for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "element " << k;
}

/// a b, both 3 x 3 row by row, multiplied out here rather than by the code under test.
std::vector<double> Product(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> c(9, 0.0);
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col)
      for (int k = 0; k < 3; ++k) c[r * 3 + col] += a[r * 3 + k] * b[k * 3 + col];
  return c;
}

// Builds R = Rx Rz Ry independently of the library. The signs are part of the convention: Rx
// carries +sin above the diagonal, while Rz carries -sin there. Changing either sign, or the order
// of the products, changes the angles a reset is expected to find.
std::vector<double> RotationXZY(double tx, double ty, double tz) {
  const std::vector<double> Rx{1, 0, 0, 0, std::cos(tx), std::sin(tx), 0, -std::sin(tx), std::cos(tx)};
  const std::vector<double> Rz{std::cos(tz), -std::sin(tz), 0, std::sin(tz), std::cos(tz), 0, 0, 0, 1};
  const std::vector<double> Ry{std::cos(ty), 0, std::sin(ty), 0, 1, 0, -std::sin(ty), 0, std::cos(ty)};
  return Product(Product(Rx, Rz), Ry);
}

// A known H reset into each parameterisation gives the hand-worked parameters, and reads back as the H the code
// stands for.
TEST(TevraSumoHomography, ResetGivesTheCodesParametersAndReadGivesTheirHomography) {
  // Twice the identity has norm sqrt(12) = 2 sqrt(3), so dividing by the norm turns each 2 into 1
  // / sqrt(3).
  const double r3 = 1 / std::sqrt(3.0);
  const std::vector<double> twoI{2, 0, 0, 0, 2, 0, 0, 0, 2};
  const std::vector<double> h8two{2, 4, 6, 8, 10, 12, 14, 16, 2};
  const std::vector<double> h0four{4, 1, 2, 3, 8, 5, 6, 7, 0};
  // Where the two lists differ, the code either leaves out an implied entry or drops what it
  // cannot hold. FIXED_FIRST + 4 divides by entry 4, which is 8, so 4 becomes 0.5, and the
  // resulting 1 at that place is not stored. The uniform scale takes the mean of the diagonal, (2
  // + 4) / 2 = 3, and the translation ignores its linear part. The rotation with scale orders its
  // parameters a, tx, b, ty for the rows (a, -b, tx) and (b, a, ty).
  struct Case {
    uint32_t code;
    std::vector<double> H, parameters, readBack;
  } cases[] = {
      {SUMO_HOMOG_FULL, twoI, {r3, 0, 0, 0, r3, 0, 0, 0, r3}, {r3, 0, 0, 0, r3, 0, 0, 0, r3}},
      {SUMO_HOMOG_FIXED_LAST, h8two, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8, 1}},
      {SUMO_HOMOG_FIXED_FIRST,
       h0four,
       {0.25, 0.5, 0.75, 2, 1.25, 1.5, 1.75, 0},
       {1, 0.25, 0.5, 0.75, 2, 1.25, 1.5, 1.75, 0}},
      {SUMO_HOMOG_FIXED_FIRST + 4,
       h0four,
       {0.5, 0.125, 0.25, 0.375, 0.625, 0.75, 0.875, 0},
       {0.5, 0.125, 0.25, 0.375, 1, 0.625, 0.75, 0.875, 0}},
      {SUMO_AFFINE, {1, 2, 3, 4, 5, 6, 0, 0, 1}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {SUMO_AFFINE_TRANSLATION, {3, 1, 5, 1, 3, 7, 0, 0, 1}, {5, 7}, {1, 0, 5, 0, 1, 7}},
      {SUMO_AFFINE_TRANS_SCALE, {2, 1, 5, 1, 4, 7, 0, 0, 1}, {3, 5, 7}, {3, 0, 5, 0, 3, 7}},
      {SUMO_AFFINE_TRANS_ROT_SCALE, {1, -2, 5, 2, 1, 7, 0, 0, 1}, {1, 5, 2, 7}, {1, -2, 5, 2, 1, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Sumo sumo;
    // Starts with a single parameter, a count that none of the codes in the table uses, so the
    // reset has to resize the vector itself.
    SumoStateVector* state = StateWithCode(sumo, c.code, {0});
    // Relies on the affine codes being numbered from SUMO_AFFINE upwards, above the homography
    // codes in this table, including FIXED_FIRST plus its offset.
    const bool affine = c.code >= SUMO_AFFINE;
    ASSERT_TRUE(affine ? bSumoAffHomog33Reset(state, c.H.data()) : bSumoHomog33Reset(state, c.H.data()));
    ASSERT_EQ(state->x.size(), c.parameters.size());
    ExpectMatrix(state->x.data(), c.parameters);
    double read[9];
    ASSERT_TRUE(affine ? bSumoAffHomog33Read(state, read) : bSumoHomog33Read(state, read));
    ExpectMatrix(read, c.readBack);
    float single[9];
    ASSERT_TRUE(affine ? bSumoAffHomog33FRead(state, single) : bSumoHomog33FRead(state, single));
    // The float read must equal the double result rounded once to single precision, to within the
    // few units in the last place that EXPECT_FLOAT_EQ allows.
    for (size_t k = 0; k < c.readBack.size(); ++k) EXPECT_FLOAT_EQ(single[k], static_cast<float>(c.readBack[k]));
    // The general affine and the full homography also read as 3 x 3 through the other function.
    if (c.code == SUMO_AFFINE) {
      ASSERT_TRUE(bSumoHomog33Read(state, read));
      ExpectMatrix(read, {1, 2, 3, 4, 5, 6, 0, 0, 1});
    }
  }
}

TEST(TevraSumoHomography, TheRotationCodeHoldsTheAnglesOfRxRzRy) {
  const double angles[3] = {0.3, -0.2, 0.5};
  const std::vector<double> R = RotationXZY(angles[0], angles[1], angles[2]);
  Sumo sumo;
  // The state starts with no parameters; the reset supplies the three angles in the order x, y, z,
  // although the matrices are multiplied in the order x, z, y.
  SumoStateVector* state = StateWithCode(sumo, SUMO_HOMOG_ROTATION);
  ASSERT_TRUE(bSumoHomog33Reset(state, R.data()));
  ExpectMatrix(state->x.data(), {angles[0], angles[1], angles[2]});
  double read[9];
  ASSERT_TRUE(bSumoHomog33Read(state, read));
  ExpectMatrix(read, R);
  // At thetaZ = pi/2 only thetaX + thetaY is defined: the decomposition still gives a rotation that rebuilds R.
  const std::vector<double> locked = RotationXZY(0.4, 0.3, M_PI / 2);
  ASSERT_TRUE(bSumoHomog33Reset(state, locked.data()));
  // Only the sum is checked, 0.4 + 0.3 = 0.7, because many pairs of angles give the same matrix
  // here. The tolerance is looser than elsewhere, as the cosine of thetaZ is close to zero and
  // rounding weighs more.
  EXPECT_NEAR(state->x[0] + state->x[1], 0.7, 1e-9);
  ASSERT_TRUE(bSumoHomog33Read(state, read));
  ExpectMatrix(read, locked, 1e-9);
}

TEST(TevraSumoHomography, ParameterlessCodesReadTheirReference) {
  Sumo sumo;
  // With no user pointer the constant reads as the identity. What user points to depends on the
  // code: nine doubles for this constant, six for the affine constant, and another state for a
  // reference. A mismatch between code and pointer would be read as the wrong type.
  SumoStateVector* constant = StateWithCode(sumo, SUMO_HOMOG_CONSTANT);
  double read[9];
  ASSERT_TRUE(bSumoHomog33Read(constant, read));
  ExpectMatrix(read, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  const double fixed[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  constant->user = fixed;
  ASSERT_TRUE(bSumoHomog33Read(constant, read));
  ExpectMatrix(read, {9, 8, 7, 6, 5, 4, 3, 2, 1});
  // A referencing state reads through to the state it names, and through a chain of them.
  SumoStateVector* reference = StateWithCode(sumo, SUMO_HOMOG_REFERENCE);
  reference->user = constant;
  SumoStateVector* second = StateWithCode(sumo, SUMO_HOMOG_REFERENCE);
  second->user = reference;
  ASSERT_TRUE(bSumoHomog33Read(second, read));
  ExpectMatrix(read, {9, 8, 7, 6, 5, 4, 3, 2, 1});

  SumoStateVector* affine = StateWithCode(sumo, SUMO_AFFINE_CONSTANT);
  ASSERT_TRUE(bSumoAffHomog33Read(affine, read));
  ExpectMatrix(read, {1, 0, 0, 0, 1, 0});
  const double rows[6] = {2, 0, 3, 0, 2, 4};
  affine->user = rows;
  // The affine constant holds just two rows, so the 3 x 3 read has to add the last row 0 0 1.
  ASSERT_TRUE(bSumoHomog33Read(affine, read));
  ExpectMatrix(read, {2, 0, 3, 0, 2, 4, 0, 0, 1});
}

// Each refusal leaves the parameters as they were and names the function and the code in the trace.
TEST(TevraSumoHomography, RefusedCodesAndZeroDivisorsFailWithTheirCodes) {
  const TraceOn trace;
  Sumo sumo;
  // Only the last entry matters in this H: FIXED_LAST divides by it, and it is zero.
  double H[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
  double read[9];
  SumoMatrix J;
  std::string function;
  SumoStateVector* lastFixed = StateWithCode(sumo, SUMO_HOMOG_FIXED_LAST, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_FALSE(bSumoHomog33Reset(lastFixed, H));
  EXPECT_EQ(OriginCode(&function), KYR_ERR_DIVISION_BY_ZERO);
  EXPECT_EQ(function, "bSumoHomog33Reset");
  ExpectMatrix(lastFixed->x.data(), {1, 2, 3, 4, 5, 6, 7, 8});
  // A zero matrix has norm zero and so cannot be brought to unit norm. The full code reports this
  // as a general failure, not as the division by zero of the fixed-entry code above.
  const double zero[9] = {};
  SumoStateVector* full = StateWithCode(sumo, SUMO_HOMOG_FULL, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  EXPECT_FALSE(bSumoHomog33Reset(full, zero));
  EXPECT_EQ(OriginCode(), KYR_ERR_FAILED);

  // Lambdas without captures convert to a plain function pointer, which lets one table hold calls
  // with different signatures. The !! turns the library's Kyr_Bool into the bool that the pointer
  // type returns.
  struct Refusal {
    uint32_t code;
    bool (*call)(SumoStateVector*, double*, SumoMatrix&);
  } refusals[] = {
      {SUMO_AFFINE_TRANSLATION, [](SumoStateVector* s, double* h, SumoMatrix&) { return !!bSumoHomog33Read(s, h); }},
      {SUMO_HOMOG_FULL, [](SumoStateVector* s, double* h, SumoMatrix&) { return !!bSumoAffHomog33Read(s, h); }},
      {SUMO_HOMOG_CONSTANT, [](SumoStateVector* s, double* h, SumoMatrix&) { return !!bSumoHomog33Reset(s, h); }},
      {SUMO_HOMOG_REFERENCE, [](SumoStateVector* s, double* h, SumoMatrix&) { return !!bSumoHomog33Reset(s, h); }},
      {SUMO_AFFINE_CONSTANT, [](SumoStateVector* s, double* h, SumoMatrix&) { return !!bSumoAffHomog33Reset(s, h); }},
      {SUMO_AFFINE, [](SumoStateVector* s, double* h, SumoMatrix&) { return !!bSumoHomog33Reset(s, h); }},
      {SUMO_HOMOG_ROTATION,
       [](SumoStateVector* s, double* h, SumoMatrix& j) { return !!bSumoHomog33FillJacobian1(j, h, s->code, 1); }},
      {SUMO_AFFINE,
       [](SumoStateVector* s, double* h, SumoMatrix& j) { return !!bSumoHomog33FillJacobian1(j, h, s->code, 1); }},
      {kSumoCodeUnset, [](SumoStateVector* s, double* h, SumoMatrix&) { return !!bSumoHomog33Read(s, h); }},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.code);
    // Nine parameters are enough for any code in the table, so a refusal comes from the code and
    // not from a short vector. The size check below then shows that a refused reset did not resize
    // them.
    SumoStateVector* state = StateWithCode(sumo, refusal.code, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_FALSE(refusal.call(state, read, J));
    EXPECT_EQ(OriginCode(), KYR_ERR_ILLEGAL_TYPE);
    EXPECT_EQ(state->x.size(), 9u);
  }
  // A referencing state with nothing to read through fails as a failed call.
  EXPECT_FALSE(bSumoHomog33Read(StateWithCode(sumo, SUMO_HOMOG_REFERENCE), read));
}

// The unit-norm observation: h = sum h_k^2 with J = 2 H against central differences, its cost 1000 (1 - sum)^2.
TEST(TevraSumoHomography, TheUnitNormObservationMatchesItsWorkedCostAndDerivative) {
  Sumo sumo;
  Workspace workspace;
  const double H[9] = {1, 2, 2, 0, 0, 0, 0, 0, 0};  // norm 3
  // Created with no parameters; the initialisation must size the state to nine as well as set its
  // code, activate it and add the observation.
  SumoStateVector* state = pSumoStateVectorNew(sumo, nullptr, 0);
  ASSERT_TRUE(bSumoHomog33InitFull(sumo, workspace, state, H));
  EXPECT_TRUE(state->active);
  EXPECT_EQ(state->code, SUMO_HOMOG_FULL);
  ASSERT_EQ(sumo.observations.size(), 1u);
  SumoObs& unitNorm = *sumo.observations[0];
  EXPECT_EQ(unitNorm.kind, SUMO_OBS_EXPLICIT);
  ASSERT_EQ(unitNorm.states.size(), 1u);
  EXPECT_EQ(unitNorm.z, std::vector<double>{1});
  ExpectMatrix(state->x.data(), {1.0 / 3, 2.0 / 3, 2.0 / 3, 0, 0, 0, 0, 0, 0});
  EXPECT_NEAR(dSumoObsComputeResidual(sumo, workspace, unitNorm), 0, 1e-12);
  // Twice the unit-norm H: sum 4, cost 1000 (1 - 4)^2.
  for (double& e : state->x) e *= 2;
  EXPECT_NEAR(dSumoObsComputeResidual(sumo, workspace, unitNorm), 9000, 1e-9);

  // The cast gives both list elements the same type, which a braced list in a range-for needs. The
  // second code stores eight parameters and leaves one entry fixed at 1; that entry adds only a
  // constant to the sum, so each derivative is still twice the parameter.
  for (const uint32_t code : {static_cast<uint32_t>(SUMO_HOMOG_FULL), SUMO_HOMOG_FIXED_FIRST + 2u}) {
    SCOPED_TRACE(code);
    // The observation evaluates its state as it stands at the time of the call, so the code and
    // parameters can be swapped here without creating a new observation.
    state->code = code;
    state->x = {0.3, -0.7, 0.2, 0.5, 1.1, -0.4, 0.9, 0.6, 0.8};
    if (code != SUMO_HOMOG_FULL) state->x.pop_back();
    SumoMatrix J;
    SumoMatrix* jacobians[1] = {&J};
    std::vector<double> value;
    ASSERT_TRUE(bSumoHomog33ScaleH(sumo, unitNorm, &value, jacobians, nullptr));
    ASSERT_EQ(J.rows, 1);
    ASSERT_EQ(J.cols, static_cast<int>(state->x.size()));
    for (size_t i = 0; i < state->x.size(); ++i) {
      // The old value is saved and put back exactly, since adding and subtracting the step would
      // leave rounding behind for the next parameter. The sum is quadratic, so the central
      // difference has no truncation error: for -0.7 it gives -1.4 up to rounding, which is why
      // 1e-6 is tolerance enough.
      const double step = 1e-6, at = state->x[i];
      std::vector<double> up, down;
      state->x[i] = at + step;
      bSumoHomog33ScaleH(sumo, unitNorm, &up, nullptr, nullptr);
      state->x[i] = at - step;
      bSumoHomog33ScaleH(sumo, unitNorm, &down, nullptr, nullptr);
      state->x[i] = at;
      EXPECT_NEAR(J(0, static_cast<int>(i)), 2 * at, 1e-12);
      EXPECT_NEAR((up[0] - down[0]) / (2 * step), 2 * at, 1e-6) << "parameter " << i;
    }
  }
}

TEST(TevraSumoHomography, InitSetsTheCodeAndActivatesOnlyWhenTheResetSucceeds) {
  const TraceOn trace;
  Sumo sumo;
  Workspace workspace;
  const double zero[9] = {};
  // The same state goes through both failed initialisations and then a successful one, so a
  // failure must leave it inactive and add no observation, yet still usable.
  SumoStateVector* state = pSumoStateVectorNew(sumo, nullptr, 9);
  EXPECT_FALSE(bSumoHomog33InitFull(sumo, workspace, state, zero));
  EXPECT_FALSE(state->active);
  EXPECT_TRUE(sumo.observations.empty());
  const double H[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // H itself is valid here, so the failure is due to the kind 2 alone.
  EXPECT_FALSE(bSumoHomog33InitKind(sumo, workspace, state, H, 2));
  EXPECT_EQ(OriginCode(), KYR_ERR_FAILED);
  EXPECT_FALSE(state->active);

  // Rotation: no observation, three angles, and the parameter blocks take the new size.
  const std::vector<double> R = RotationXZY(0.1, 0.2, -0.3);
  ASSERT_TRUE(bSumoHomog33InitKind(sumo, workspace, state, R.data(), kSumoHomogKindRotation));
  EXPECT_EQ(state->code, SUMO_HOMOG_ROTATION);
  EXPECT_TRUE(state->active);
  EXPECT_TRUE(sumo.observations.empty());
  // The state was created for nine parameters; blocks left at that size would no longer match its
  // three angles.
  EXPECT_EQ(state->A0.rows, 3);
  EXPECT_EQ(state->A.rows, 3);

  // The four affine initialisers share one signature and differ in the code and the parameter
  // count they leave behind. Each starts from a state of one parameter, a count none of them
  // keeps, so the resize is tested too.
  struct AffineInit {
    Kyr_Bool (*init)(Sumo&, SumoStateVector*, const double*);
    uint32_t code;
    size_t parameters;
  } inits[] = {{bSumoAffHomog33Init, SUMO_AFFINE, 6},
               {bSumoAffHomog33InitTranslation, SUMO_AFFINE_TRANSLATION, 2},
               {bSumoAffHomog33InitTransScale, SUMO_AFFINE_TRANS_SCALE, 3},
               {bSumoAffHomog33InitTransRotScale, SUMO_AFFINE_TRANS_ROT_SCALE, 4}};
  for (const AffineInit& init : inits) {
    SumoStateVector* affine = pSumoStateVectorNew(sumo, nullptr, 1);
    ASSERT_TRUE(init.init(sumo, affine, H));
    EXPECT_EQ(affine->code, init.code);
    EXPECT_TRUE(affine->active);
    EXPECT_EQ(affine->x.size(), init.parameters);
  }
}

// The optimiser holds a full homography at unit norm while a measurement fixes its direction.
TEST(TevraSumoHomography, OptimisingAFullHomographyKeepsItAtUnitNorm) {
  // The measured point does not change when H is multiplied by a factor, since x / w and y / w
  // cancel it. Only the unit-norm observation added by the initialisation settles the scale;
  // without it the norm check at the end would have nothing to hold it.
  Sumo sumo;
  Workspace workspace;
  const double start[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  SumoStateVector* state = pSumoStateVectorNew(sumo, nullptr, 9);
  ASSERT_TRUE(bSumoHomog33InitFull(sumo, workspace, state, start));
  // The mapped point of (1, 1) is to be (3, 2): x' / w' and y' / w' of H (1, 1, 1).
  ASSERT_TRUE(
      pSumoObsH(sumo, {3, 2}, nullptr,
                [state](const Sumo&, const SumoObs&, std::vector<double>* value, SumoMatrix* const* J, SumoMatrix*) {
                  // The parameters are read through the captured pointer at every evaluation, so
                  // the callback follows the optimiser's steps. Copying them at creation would
                  // freeze the residual at the start.
                  const std::vector<double>& h = state->x;
                  // The point is (1, 1, 1), so each mapped coordinate is simply the sum of its
                  // row. The identity start therefore maps it to (1, 1), away from the target (3,
                  // 2).
                  const double x = h[0] + h[1] + h[2], y = h[3] + h[4] + h[5], w = h[6] + h[7] + h[8];
                  if (value) *value = {x / w, y / w};
                  // Value and Jacobian are filled only if asked for. Columns 0 to 2 affect x
                  // alone, 3 to 5 affect y alone, and 6 to 8 affect both through w, by the
                  // quotient rule. As the point is all ones, the three derivatives within a row of
                  // H are equal.
                  if (J[0]) {
                    J[0]->resize(2, 9);
                    for (int c = 0; c < 3; ++c) {
                      (*J[0])(0, c) = 1 / w, (*J[0])(1, 3 + c) = 1 / w;
                      (*J[0])(0, 6 + c) = -x / (w * w), (*J[0])(1, 6 + c) = -y / (w * w);
                    }
                  }
                  return true;
                },
                {state}));
  ASSERT_TRUE(tevra_test::IterateToMinimum(sumo));
  double H[9], norm = 0;
  ASSERT_TRUE(bSumoHomog33Read(state, H));
  for (double h : H) norm += h * h;
  // The norm is held by a heavily weighted observation, not a hard constraint, so it is compared
  // with a tolerance.
  EXPECT_NEAR(norm, 1, 1e-6);
  const double w = H[6] + H[7] + H[8];
  EXPECT_NEAR((H[0] + H[1] + H[2]) / w, 3, 1e-6);
  EXPECT_NEAR((H[3] + H[4] + H[5]) / w, 2, 1e-6);
}

// The tracker's motion kinds reach the optimiser's parameterisations: each starts at the given warp, reads it back
// through its code, and its warp derivative matches central differences.
TEST(TevraSumoHomography, EachTrackerMotionKindIsHeldInItsParameterisation) {
  // Each matrix already has the form of its motion kind, so reading it back must lose nothing. For
  // example, the rotation with scale has equal diagonal entries and off-diagonal entries of
  // opposite sign.
  struct Kind {
    int motion;
    uint32_t code;
    Kyr_Matrix33 A;
  } kinds[] = {
      {HOMOG_MOTION_AFFINE, SUMO_AFFINE, {1.1, 0.2, 0.3, -0.1, 0.9, 0.4, 0, 0, 1}},
      {HOMOG_MOTION_PROJECTIVE, SUMO_HOMOG_FULL, {1.1, 0.2, 0.3, -0.1, 0.9, 0.4, 0.05, -0.02, 1}},
      {HOMOG_MOTION_TRANSLATION, SUMO_AFFINE_TRANSLATION, {1, 0, 0.3, 0, 1, -0.4, 0, 0, 1}},
      {HOMOG_MOTION_TRANS_ROT_SCALE, SUMO_AFFINE_TRANS_ROT_SCALE, {1.2, -0.3, 0.3, 0.3, 1.2, -0.4, 0, 0, 1}},
      {HOMOG_MOTION_TRANS_SCALE, SUMO_AFFINE_TRANS_SCALE, {1.2, 0, 0.3, 0, 1.2, -0.4, 0, 0, 1}},
      {HOMOG_MOTION_ROTATION, SUMO_HOMOG_ROTATION, {}},
  };
  const std::vector<double> R = RotationXZY(0.1, 0.2, -0.3);
  // The rotation is the sixth entry, so index 5 must follow any reordering of the table. The copy
  // treats the matrix members from xx on as nine consecutive doubles, row by row, as do the
  // element loops below.
  std::copy(R.begin(), R.end(), &kinds[5].A.xx);
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.motion);
    Sumo sumo;
    Workspace workspace;
    SumoStateVector* state = pSumoStateVectorNew(sumo, nullptr, homogParameterCount(kind.motion));
    ASSERT_TRUE(bHomogMotionInit(sumo, workspace, state, kind.motion, kind.A));
    EXPECT_EQ(state->code, kind.code);
    EXPECT_EQ(homogMotionCode(kind.motion), kind.code);
    ASSERT_EQ(state->dimension(), homogParameterCount(kind.motion));
    // Only the projective kind needs the extra unit-norm observation; the other kinds have no free
    // scale to fix.
    EXPECT_EQ(sumo.observations.size(), kind.motion == HOMOG_MOTION_PROJECTIVE ? 1u : 0u);
    Kyr_Matrix33 read;
    ASSERT_TRUE(bPixelMatchMatRead(*state, kind.motion, read));
    // The full homography is held at unit norm: compare up to scale.
    const double scale = kind.motion == HOMOG_MOTION_PROJECTIVE ? kind.A.zz / read.zz : 1;
    for (int k = 0; k < 9; ++k) EXPECT_NEAR((&read.xx)[k] * scale, (&kind.A.xx)[k], 1e-6) << "element " << k;

    const int n = state->dimension();
    const double ux = 0.7, uy = -0.4;
    double derivative[3 * kHomogMaxParameters];
    // The result is the derivative of the homogeneous product A (ux, uy, 1), before any division
    // by w. It is stored as three rows of n columns, so the entry for row r and parameter j is at
    // r * n + j; with the two translation parameters, row 1 and parameter 1 land at index 3.
    homogParameterDerivative(kind.motion, state->x.data(), ux, uy, derivative);
    for (int j = 0; j < n; ++j) {
      std::vector<double> up = state->x, down = state->x;
      up[j] += 1e-6, down[j] -= 1e-6;
      const Kyr_Matrix33 a = homogFromParameters(kind.motion, up.data()),
                         b = homogFromParameters(kind.motion, down.data());
      // The difference of the two matrices is applied to the point (ux, uy, 1). The parameters are
      // 2e-6 apart, which is the divisor used below.
      const double d[3] = {(a.xx - b.xx) * ux + (a.xy - b.xy) * uy + (a.xz - b.xz),
                           (a.yx - b.yx) * ux + (a.yy - b.yy) * uy + (a.yz - b.yz),
                           (a.zx - b.zx) * ux + (a.zy - b.zy) * uy + (a.zz - b.zz)};
      for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(derivative[row * n + j], d[row] / 2e-6, 1e-6) << "row " << row << " parameter " << j;
    }
  }
}

// An unknown motion kind is an illegal kind (code 12) to the state's set-up; a state that is not of its kind's
// homography type cannot be read (the trace cleared, code 1), and a translation state reads as its shift.
TEST(TevraSumoHomography, MotionStatesRefuseWhatTheyCannotHold) {
  const TraceOn trace;
  // Reads record 1, the outer end of the trace, unlike OriginCode, which reads the record at the
  // count. This shows what the function called by the test reported, not what a function beneath
  // it did.
  auto lastRecord = [](std::string& name) {
    const char* function = nullptr;
    int code = 0;
    kyr_err_get_error(1, &function, &code, nullptr, nullptr, nullptr, nullptr);
    name = function ? function : "";
    return code;
  };
  Sumo sumo;
  Workspace workspace;
  SumoStateVector* state = pSumoStateVectorNew(sumo, nullptr, 2);
  std::string name;
  EXPECT_FALSE(bHomogMotionInit(sumo, workspace, state, 9, kyr_mat33_ident_s()));
  EXPECT_EQ(lastRecord(name), KYR_ERR_ILLEGAL_TYPE);
  EXPECT_EQ(name, "bMotionInit");

  // A homography outside an affine kind's form, by as little as a scale of 1.0000001, is a mismatch (code 7).
  struct Outside {
    int motion;
    Kyr_Matrix33 A;
  };
  const double nan = std::nan("");
  // The set-up refuses what bSumoAffHomog33Reset would silently project, such as unequal diagonal
  // entries averaged into one scale. A last entry of 2 fails for the translation because dividing
  // by it leaves a diagonal of 0.5, and a last entry of 0 cannot be divided by. NaN must count as
  // outside the form even though every ordered comparison with it is false. The last matrix is a
  // valid rotation with scale, but its kind has no parameter for the rotation.
  const Outside outside[] = {{HOMOG_MOTION_TRANSLATION, {1.0000001, 0, 3, 0, 1.0000001, -2, 0, 0, 1}},
                             {HOMOG_MOTION_TRANSLATION, {1, 0, 3, 0, 1, -2, 0, 0, 2}},
                             {HOMOG_MOTION_AFFINE, {1, 0.2, 3, 0, 1, -2, 0.001, 0, 1}},
                             {HOMOG_MOTION_AFFINE, {1, 0, 3, 0, 1, -2, 0, 0, 0}},
                             {HOMOG_MOTION_AFFINE, {1, 0, 3, 0, 1, -2, nan, 0, 1}},
                             {HOMOG_MOTION_TRANS_ROT_SCALE, {1, -0.2, 3, 0.25, 1, -2, 0, 0, 1}},
                             {HOMOG_MOTION_TRANS_ROT_SCALE, {1, -0.2, 3, 0.2, 1.1, -2, 0, 0, 1}},
                             {HOMOG_MOTION_TRANS_SCALE, {1.5, 0.1, 3, -0.1, 1.5, -2, 0, 0, 1}}};
  for (const Outside& o : outside) {
    SumoStateVector* s = pSumoStateVectorNew(sumo, nullptr, homogParameterCount(o.motion));
    EXPECT_FALSE(bHomogMotionInit(sumo, workspace, s, o.motion, o.A)) << o.motion;
    EXPECT_EQ(lastRecord(name), KYR_ERR_MISMATCH) << o.motion;
    EXPECT_EQ(name, "bMotionInit");
  }
  // The affine kinds start from H / h22: a similarity given with h22 = 2 holds its halved entries.
  SumoStateVector* similar = pSumoStateVectorNew(sumo, nullptr, 4);
  ASSERT_TRUE(
      bHomogMotionInit(sumo, workspace, similar, HOMOG_MOTION_TRANS_ROT_SCALE, {2, -0.4, 6, 0.4, 2, -4, 0, 0, 2}));
  // Halving gives the rows (1, -0.2, 3) and (0.2, 1, -2), stored as a, tx, b, ty. Exact equality
  // holds because dividing a double by 2 loses no bits here.
  EXPECT_EQ(similar->x, (std::vector<double>{1, 3, 0.2, -2}));

  const double plain[2] = {3, -2};
  // Initialised as a plain vector, the state has the right two values for a translation but not
  // the homography code, so its size alone must not make it readable.
  ASSERT_TRUE(bSumoStateVectorInit(sumo, state, plain));
  // Plants an older record with the same code as the expected failure. Only the function name and
  // the count of 1 below can then show that the read cleared the trace before adding its own
  // record.
  KYR_ERR_NEW("earlier", KYR_ERR_FAILED, "test", "", 0);
  Kyr_Matrix33 read;
  EXPECT_FALSE(bPixelMatchMatRead(*state, HOMOG_MOTION_TRANSLATION, read));
  EXPECT_EQ(lastRecord(name), KYR_ERR_FAILED);
  EXPECT_EQ(name, "bPixelMatchMatRead");
  EXPECT_EQ(kyr_err_get_error_count(), 1);

  SumoStateVector* shift = pSumoStateVectorNew(sumo, nullptr, 2);
  ASSERT_TRUE(bHomogMotionInit(sumo, workspace, shift, HOMOG_MOTION_TRANSLATION, {1, 0, 3, 0, 1, -2, 0, 0, 1}));
  ASSERT_TRUE(bPixelMatchMatRead(*shift, HOMOG_MOTION_TRANSLATION, read));
  const Kyr_Matrix33 expected{1, 0, 3, 0, 1, -2, 0, 0, 1};
  // Compared exactly: the shift is stored and returned unchanged, and the other entries are the
  // constants 0 and 1.
  for (int k = 0; k < 9; ++k) EXPECT_EQ((&read.xx)[k], (&expected.xx)[k]) << k;
}

}  // namespace
