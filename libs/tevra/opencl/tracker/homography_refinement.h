// The host side of the GPU tracker's Levenberg-Marquardt refinement of a homography: the Gaussian prior that
// keeps the motion parameters near their start (the homography observation), the damping of the normal matrix,
// its Cholesky solve in doubles, and the two measures of a found motion. Homographies act on level pixels taken
// about the level's centre (integer halves) with zh as the third coordinate.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "kyrrel/camera/camera.h"
#include "kyrrel/image/image.h"
#include "kyrrel/linalg/fixed_matrix.h"
#include "tevra/base/vector.h"

namespace GPU {

/// The constants of one refinement; drift mode refines a known keyframe relation and is far more cautious.
struct RefinementConstants {
  int maximumAcceptedSteps = 10;
  double improvementThreshold = 1e-9;
  double startingLambda = 1.0;
  double largestLambda = 1e6;
  double smallestLambda = 1e-6;
  bool multiplicativeDamping = true;  ///< diagonal x (1 + lambda), else diagonal + lambda
  double priorScale = 0.1;
  int rejectionsThatEndALevel = 5;  ///< more than this many in a row end a level
};
RefinementConstants refinementConstants(bool driftMode);

/// The prior of the parameters of `h` (the tracker's model numbering) at a level of height a and width b:
/// the start parameters, their weights, the projective cross weights, the information diagonal and the cross
/// information. False when the sizes of `jacobian` and the model disagree. Throws "Wrong tracking mode" for an
/// unknown model.
struct HomographyPrior {
  std::vector<double> start, weights, cross, information, crossInformation;
};
bool computeJacobianHomographyObs(int model, double a, double b, double zh, const Kyr_Matrix33& h,
                                  const std::vector<double>& jacobian, double priorScale, HomographyPrior& prior);

/// The model's parameters of `h`, in the order of the kernels (column by column); throws for an unknown model.
std::vector<double> homographyParameters(int model, const Kyr_Matrix33& h);

/// Weights the residual r in place and returns its cost; the projective model adds the cross terms of r[8].
/// Throws "Homography vector sizes imcompatible" when r and the weights differ in size.
double homographyResidual(int model, Dlm::Vector& r, const std::vector<double>& weights,
                          const std::vector<double>& cross);

/// A square matrix of order n (row by row) with its diagonal damped; false when the size is not n x n.
bool incrementDiagonal(const std::vector<double>& matrix, int n, double lambda, bool multiplicative,
                       std::vector<double>& result);

/// Solves the damped system by its Cholesky factor; false, with the vision library's error code (17 for a matrix
/// that is not positive definite), on failure or when the solution holds a NaN.
bool kyrSolveLinearSystem(const std::vector<double>& damped, const std::vector<float>& gradient,
                          std::vector<float>& solution, int& errorCode);

/// The largest corner displacement of `window` between h1 and h2, over the longer vertical side of the window
/// mapped by h1. `level` is the level's frame, whose integer centre the homographies act about.
double homographyDifference(const Kyr_Matrix33& h1, const Kyr_Matrix33& h2, const Kyr_ImageWindow& window,
                            const Kyr_ImageWindow& level, double zh);
/// The largest absolute x and y displacements of the window's corners between h1 and h2.
std::array<double, 2> maxMotionBetweenHomography(const Kyr_Matrix33& h1, const Kyr_Matrix33& h2,
                                                 const Kyr_ImageWindow& window, const Kyr_ImageWindow& level,
                                                 double zh);

/// How far a drift refinement pulls its prior towards the identity: TEVRA_TRACK_FIX_BLEND as a number, read once
/// a process; 0 (no pull) when it is unset or not a number.
double trackFixBlend();

/// Replaces rotation, scale, shear and perspective of `prior` (normalised first) by identity b + prior (1 - b):
/// rotation along the shorter way round, scale geometrically. The translations stay. False, with the prior left
/// as it was, when the prior cannot be decomposed.
bool blendTowardsIdentity(Kyr_Matrix33& prior, double b);

/// At debug level of the GPU tracker's log: "<frame>: <label> = " and the translation, scale, rotation and shear of
/// `internal` taken into the camera's image pixels. Nothing when debug messages are off or it cannot be split.
void logHomographyDecomposition(const std::string& label, const Kyr_Matrix33& internal, const Kyr_Camera& camera,
                                int frame);
/// True when the GPU tracker's log takes debug messages, so that their texts need be made at all.
bool refinementLogEnabled();

/// The label of the decomposition logged after a step of a drift refinement: "match-improve Level=..." for an
/// evaluation that was kept, "match-Not-improve Level=..." for a rejected one.
std::string refinementStepLabel(bool improved, int level, int step, bool finish, double lambda, double error,
                                double improvement);

}  // namespace GPU
