// Small pieces shared by the estimators.
#pragma once

#include <memory>
#include <optional>

#include "core/base/random.h"
#include "engine/bundle/crank_model.h"
#include "engine/lens/solver_lens.h"

/// The lens of a frame, to take observations back to ideal image points. Frames whose lens values are the same share
/// one evaluator, since building its inverse tables costs far more than using them.
class FrameUndistorter {
 public:
  FrameUndistorter(const CrankLens& lens, int frame);
  /// Lens values of the caller's own, with the aspect and the focal value that `Ideal` takes by default.
  FrameUndistorter(const LensParams& params, double aspect, double focal);
  /// The ideal point of an observation, at the focal value given (the frame's when 0).
  MvPoint Ideal(const MvPoint& observed, double focal = 0) const;

 private:
  std::shared_ptr<const SolverLens> lens_;
  double focal_;
  bool distorted_;
};

/// The axes that hold a tracker at its lock position in this solve. Locks are in force only as the constraint rows
/// apply them: with Constrain on, or in an object solved Indirectly; otherwise the solve has coordinates of its own,
/// in which a lock position, such as one that an earlier placement left, may lie anywhere, even behind the cameras. A
/// linked tracker follows its link instead.
int LockedAxes(const CrankTracker& tracker);

/// The lens values of a frame with the radial coefficients and the centre that the solve calculates set to none: what
/// the lens holds for them is only where the solve starts from, so a seed does without them.
LensParams SeedLensParams(const CrankLens& lens, int frame);

/// A camera's view ray of an ideal image point: looking down -Z with Y up, unit length.
Vector ViewRay(const MvPoint& ideal, double focal, double aspect);

/// Two views' estimate of a point, the first camera at the origin looking down -Z and the second at `origin`: the
/// midpoint of the closest points of the rays u and v (not unit), or 100 (u + v) when that lies behind the first
/// camera; a far point is the mean of the unit rays.
Vector TriangulateRays(const Vector& u, const Vector& v, const Vector& origin, bool far);

/// The orthonormal matrix nearest a 3 x 3 map (U V^T of its singular value decomposition); none when the
/// decomposition fails. It may be a reflection: callers check its determinant.
std::optional<Matrix3> NearestRotation(const Matrix3& m);

/// Scales the object's whole solution about the origin: frame positions and near trackers. Far trackers keep
/// their distance.
void ScaleSolution(CrankObject& object, double scale);

/// Frames shown to the user are shot frames plus the shot's display offset.
int DisplayFrame(const CrankObject& object, int frame, int displayOffset);

/// The estimators' own generator. It is seeded with this once, when the program starts, and draws on over the whole
/// run: each run of the program perturbs the same way, and a solve draws on from where the solves before it left the
/// generator. Whoever compares solves made one after another in one process seeds it again before each.
inline constexpr int32_t kEstimateRandomSeed = static_cast<int32_t>(0x8329572Au);
RRand48& EstimateRandom();
