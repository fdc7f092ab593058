/*
 * Turns constraint points and the angles between them into observations of the optimiser for one
 * level of the tracked regions. A point marked in two images ties a region's motion to the
 * measured pair; a point marked in one image gets a state of its own, which angle constraints then
 * observe. The builder wraps each residual function in a lambda that the observation stores for
 * later evaluation. The lambdas of the point observations hold plain pointers to HomogRegionLevel
 * records, so those must outlive the observations.
 */
#include "tevra/track/constraint_points.h"

#include <algorithm>
#include <cmath>

#include "kyrrel/linalg/kyr_err.h"
#include "tevra/track/homog_optimise.h"

namespace {

constexpr const char* kUnit = "halden/track/homog_track";

SumoMatrix pointMatrix(const TrackPointMatrix& m) {
  SumoMatrix W(2, 2);
  W(0, 0) = m.xx, W(0, 1) = W(1, 0) = m.xy, W(1, 1) = m.yy;
  return W;
}

}  // namespace

// Shifts the point by the reference origin, then applies N, the current motion, toTarget, the
// homogeneous division and the search origin, in that order. Only N's first two rows are used, so
// its last is taken as (0, 0, 1). On false no output has been written. byMotion becomes 2 by the
// motion's parameter count and byPoint 2 by 2; either may be null.
bool bProjectThroughRegion(const HomogRegionLevel& region, double px, double py, double* tx, double* ty,
                           SumoMatrix* byMotion, SumoMatrix* byPoint) {
  const std::vector<double>& x = region.motionState->x;
  const Kyr_Matrix33& N = region.N;
  px -= region.referenceOrigin[0], py -= region.referenceOrigin[1];
  const double ux = N.xx * px + N.xy * py + N.xz, uy = N.yx * px + N.yy * py + N.yz;
  const Kyr_Matrix33 A = homogFromParameters(region.motion, x.data());
  const double h[3] = {A.xx * ux + A.xy * uy + A.xz, A.yx * ux + A.yy * uy + A.yz, A.zx * ux + A.zy * uy + A.zz};
  const Kyr_Matrix33& M = region.toTarget;
  const double qx = M.xx * h[0] + M.xy * h[1] + M.xz * h[2], qy = M.yx * h[0] + M.yy * h[1] + M.yz * h[2],
               qw = M.zx * h[0] + M.zy * h[1] + M.zz * h[2];
  if (qw == 0 || !std::isfinite(qw)) return false;
  const double wx = qx / qw, wy = qy / qw;
  *tx = wx + region.searchOrigin[0], *ty = wy + region.searchOrigin[1];
  // d(target)/d(h) = [[1, 0, -wx], [0, 1, -wy]] M / qw.
  double D[2][3];
  for (int c = 0; c < 3; ++c) {
    // Indexing from the first entry of a row relies on the matrix storing its entries row by row
    // without gaps.
    D[0][c] = ((&M.xx)[c] - wx * (&M.zx)[c]) / qw;
    D[1][c] = ((&M.yx)[c] - wy * (&M.zx)[c]) / qw;
  }
  if (byMotion) {
    const int n = homogParameterCount(region.motion);
    // Holds three rows of n entries, one row per component of h, which is why the sum below reads
    // j, n + j and 2 * n + j.
    double dh[3 * kHomogMaxParameters];
    homogParameterDerivative(region.motion, x.data(), ux, uy, dh);
    byMotion->resize(2, n);
    for (int r = 0; r < 2; ++r)
      for (int j = 0; j < n; ++j) (*byMotion)(r, j) = D[r][0] * dh[j] + D[r][1] * dh[n + j] + D[r][2] * dh[2 * n + j];
  }
  if (byPoint) {
    // d(h)/d(p) = A's first two columns times N's linear part.
    const double Ap[3][2] = {{A.xx, A.xy}, {A.yx, A.yy}, {A.zx, A.zy}};
    // The origins are constants and drop out of this derivative.
    byPoint->resize(2, 2);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) {
        double s = 0;
        for (int k = 0; k < 3; ++k)
          s += D[r][k] * (Ap[k][0] * (c == 0 ? N.xx : N.xy) + Ap[k][1] * (c == 0 ? N.yx : N.yy));
        (*byPoint)(r, c) = s;
      }
  }
  return true;
}

// The residual is the projected reference position minus the measured target, with z = (reference
// x, y, target x, y). A projection of (101.5, 40) against a target of (100, 42) gives (1.5, -2).
// By z the derivative is the 2 by 2 point block followed by minus the identity.
bool bConstraintPointTwoImagesF(const HomogRegionLevel& region, const Sumo&, const SumoObs& observation,
                                std::vector<double>* value, SumoMatrix* const* jacobians, SumoMatrix* dfdz) {
  const std::vector<double>& z = observation.z;
  double tx, ty;
  SumoMatrix byPoint;
  if (!bProjectThroughRegion(region, z[0], z[1], &tx, &ty, jacobians[0], dfdz ? &byPoint : nullptr)) {
    KYR_ERR_NEW("bConstraintPointTwoImagesF", KYR_ERR_DIVISION_BY_ZERO, kUnit, "", 0);
    return false;
  }
  if (value) *value = {tx - z[2], ty - z[3]};
  if (dfdz) {
    dfdz->resize(2, 4);
    for (int r = 0; r < 2; ++r) {
      (*dfdz)(r, 0) = byPoint(r, 0), (*dfdz)(r, 1) = byPoint(r, 1);
      (*dfdz)(r, 2 + r) = -1;
    }
  }
  return true;
}

// Here the target position is the second state instead of a measurement. z is the reference
// position alone, so the projection's derivative by the point is already the whole dfdz. The
// states must be given as motion, then point.
bool bConstraintPointOneImageF(const HomogRegionLevel& region, const Sumo&, const SumoObs& observation,
                               std::vector<double>* value, SumoMatrix* const* jacobians, SumoMatrix* dfdz) {
  const std::vector<double>& z = observation.z;
  const std::vector<double>& point = observation.states[1]->x;
  double tx, ty;
  if (!bProjectThroughRegion(region, z[0], z[1], &tx, &ty, jacobians[0], dfdz)) {
    KYR_ERR_NEW("bConstraintPointOneImageF", KYR_ERR_DIVISION_BY_ZERO, kUnit, "", 0);
    return false;
  }
  if (value) *value = {tx - point[0], ty - point[1]};
  if (jacobians[1]) {
    jacobians[1]->resize(2, 2);
    (*jacobians[1])(0, 0) = (*jacobians[1])(1, 1) = -1;
  }
  return true;
}

// The angle at states[0], measured from the arm to states[2] round to the arm to states[1]. Arms
// of (0, 1) to states[1] and (1, 0) to states[2] give atan2(1, 0), about 1.571.
bool bAngleConstraintH(double minSquaredLength, const Sumo&, const SumoObs& observation, std::vector<double>* value,
                       SumoMatrix* const* jacobians) {
  const std::vector<double>& p0 = observation.states[0]->x;
  const std::vector<double>& p1 = observation.states[1]->x;
  const std::vector<double>& p2 = observation.states[2]->x;
  const double ux = p1[0] - p0[0], uy = p1[1] - p0[1], vx = p2[0] - p0[0], vy = p2[1] - p0[1];
  const double uu = ux * ux + uy * uy, vv = vx * vx + vy * vy;
  // An arm at or below the limit gives no usable direction. The measured angle is then returned as
  // the prediction, so the two agree, and the Jacobians are only resized; the rows, which may hold
  // infinities for a zero arm, are not copied.
  const bool degenerate = minSquaredLength >= uu || minSquaredLength >= vv;
  if (value) *value = {degenerate ? observation.z[0] : std::atan2(uy * vx - ux * vy, ux * vx + uy * vy)};
  const double rows[3][2] = {{uy / uu - vy / vv, vx / vv - ux / uu}, {-uy / uu, ux / uu}, {vy / vv, -vx / vv}};
  for (int k = 0; k < 3; ++k)
    if (jacobians[k]) {
      jacobians[k]->resize(1, 2);
      if (!degenerate) (*jacobians[k])(0, 0) = rows[k][0], (*jacobians[k])(0, 1) = rows[k][1];
    }
  return true;
}

// pointStates comes back parallel to points, with null for two-image points and those left out of
// the level. A failure returns 0 without taking back what was already added to sumo.
Kyr_Bool bBuildConstraintPointObservations(Sumo& sumo, const std::vector<TrackConstraintPoint*>& points,
                                           const std::vector<TrackAngleConstraint*>& angles,
                                           const std::vector<ImageTrackRegion*>& regions,
                                           const std::vector<const HomogRegionLevel*>& regionLevels,
                                           double angleMinSquaredLength, double levelScale,
                                           std::vector<SumoStateVector*>& pointStates) {
  auto fail = [] {
    KYR_ERR("bBuildConstraintPointObservations", KYR_ERR_FAILED, kUnit, "", 0);
    return static_cast<Kyr_Bool>(0);
  };
  pointStates.assign(points.size(), nullptr);
  for (size_t p = 0; p < points.size(); ++p) {
    const TrackConstraintPoint& point = *points[p];
    std::vector<const HomogRegionLevel*> taking;
    for (auto region = point.regions.rbegin(); region != point.regions.rend(); ++region) {
      // regions and regionLevels run in parallel, so a region's position finds its level; a null
      // level means that the region takes no part.
      const auto at = std::find(regions.begin(), regions.end(), *region);
      if (at != regions.end() && regionLevels[at - regions.begin()])
        taking.push_back(regionLevels[at - regions.begin()]);
    }
    // A one-image point none of whose regions takes part has nothing to place it: it stays out of this level, and so
    // do its angle constraints. Kept: a state that only an angle (or nothing) observes would leave the level's damped
    // information singular, so that no region of the level could move.
    if (taking.empty()) continue;
    const SumoMatrix referenceW = pointMatrix(point.referenceMatrix);
    if (point.twoImages) {
      SumoMatrix W(4, 4);
      const SumoMatrix targetW = pointMatrix(point.targetMatrix);
      // Reference and target weights fill the two diagonal blocks, in the order of z below; the
      // blocks between them are not written, so the two positions are uncorrelated.
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) W(r, c) = referenceW(r, c), W(2 + r, 2 + c) = targetW(r, c);
      for (const HomogRegionLevel* level : taking) {
        const auto f = [level](const Sumo& s, const SumoObs& o, std::vector<double>* v, SumoMatrix* const* J,
                               SumoMatrix* dz) { return bConstraintPointTwoImagesF(*level, s, o, v, J, dz); };
        if (!pSumoObsF(sumo, {point.referenceX, point.referenceY, point.targetX, point.targetY}, &W, f,
                       {level->motionState}))
          return fail();
      }
      continue;
    }
    SumoStateVector* state = pSumoStateVectorNew(sumo, nullptr, 2);
    if (!state) return fail();
    // The start: the mean of the reference position's projections through its regions.
    double start[2] = {0, 0};
    for (const HomogRegionLevel* level : taking) {
      const auto f = [level](const Sumo& s, const SumoObs& o, std::vector<double>* v, SumoMatrix* const* J,
                             SumoMatrix* dz) { return bConstraintPointOneImageF(*level, s, o, v, J, dz); };
      // The state order matters: bConstraintPointOneImageF reads the point from the second entry.
      if (!pSumoObsF(sumo, {point.referenceX, point.referenceY}, &referenceW, f, {level->motionState, state}))
        return fail();
      double tx, ty;
      if (!bProjectThroughRegion(*level, point.referenceX, point.referenceY, &tx, &ty, nullptr, nullptr)) {
        KYR_ERR_NEW("bConstraintPointInit", KYR_ERR_DIVISION_BY_ZERO, kUnit, "", 0);
        KYR_ERR("bBuildConstraintPointObservations", KYR_ERR_FAILED, kUnit, "", 0);
        return 0;
      }
      // Each projection adds its share of the mean: x values of 10 and 14 from two regions give 5
      // + 7 = 12.
      start[0] += tx / taking.size(), start[1] += ty / taking.size();
    }
    if (!bSumoStateVectorInit(sumo, state, start)) {
      KYR_ERR("bConstraintPointInit", KYR_ERR_FAILED, kUnit, "", 0);
      return fail();
    }
    pointStates[p] = state;
  }
  for (const TrackAngleConstraint* angle : angles) {
    SumoStateVector* states[3];
    bool present = true;
    for (int k = 0; k < 3; ++k) {
      const auto at = std::find(points.begin(), points.end(), angle->points[k]);
      // An angle on an unlisted or two-image point is an error, whereas a one-image point left out
      // of this level only causes the angle to be skipped below.
      if (at == points.end() || angle->points[k]->twoImages) {
        KYR_ERR_NEW("bMatchImages", KYR_ERR_FAILED, kUnit, "", 0);
        return 0;
      }
      states[k] = pointStates[at - points.begin()];
      present = present && states[k];
    }
    if (!present) continue;  // a point of it is out of this level
    SumoMatrix W(1, 1);
    W(0, 0) = angle->information;
    // The point states hold level-0 pixels; an arm is too short to give a direction when it is no longer than
    // sqrt(angleMinSquaredLength) pixels of this level.
    const double minSquaredLength = angleMinSquaredLength * levelScale * levelScale;
    // With angleMinSquaredLength = 25 and levelScale = 4 the limit is 400, so an arm must be
    // longer than 20 level-0 pixels, which is 5 at this level. It is captured by value and
    // outlasts this loop.
    const auto h = [minSquaredLength](const Sumo& s, const SumoObs& o, std::vector<double>* v, SumoMatrix* const* J,
                                      SumoMatrix*) { return bAngleConstraintH(minSquaredLength, s, o, v, J); };
    if (!pSumoObsH(sumo, {angle->angle}, &W, h, {states[0], states[1], states[2]})) {
      KYR_ERR("bMatchImages", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
  }
  return 1;
}
