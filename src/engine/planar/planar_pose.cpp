/*
 * Converts between a rectangle's four image corners and a pose: centre, three turns, height,
 * aspect and the tangent of half the field of view. The closed form goes from corners to pose and
 * its inverse back; the solvers start from the closed form or a given pose and adjust it when an
 * apex, a field of view or an aspect is imposed. Throughout, y is divided by the image aspect so
 * that both axes share the unit of x, and the centre lies at a depth equal to the focal length.
 * GetPlanarPose finally gives such a pose a world size and places it in camera, object or world
 * space.
 */
#include "engine/planar/planar_pose.h"

#include <cmath>
#include <numbers>

#include "core/math/nonlin.h"
#include "engine/planar/planar_corners.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"

// A rectangle's corners lie on the rays p0, alpha p1, beta p2 and their parallelogram's fourth, which must point along
// p3. That fixes alpha and beta, and the focal length is the one that makes the two sides perpendicular.
int PlanarPoseFromCorners(const std::array<MvPoint, 4>& corners, PlanarPose& pose, double imageAspect) {
  // Returns 1 when the corners fix the focal length, -1 when they leave it open and 1 is assumed,
  // and 0 when there is no usable pose. Callers therefore compare with 0 and do not test the sign.
  constexpr double kNegligible = 1e-8;
  Vector p[4];
  for (int i = 0; i < 4; ++i) p[i] = {corners[i].x, corners[i].y / imageAspect, 1};
  const auto withLast = [&](int a, int b) { return Dot(p[a], Cross(p[b], p[3])); };
  const double d = withLast(1, 2);
  // Corners 1, 2 and 3 on one line make d zero. Alpha and beta then stay 0, g becomes 1 and q is
  // minus the squared distance of corner 0 from the image centre, so the call ends with 0.
  const double alpha = d != 0 ? withLast(0, 2) / d : 0, beta = d != 0 ? withLast(1, 0) / d : 0;
  // The product of the depth changes along the two sides. With one side parallel to the image it
  // vanishes and perspective says nothing about the focal length: corners at -0.5 and 0.5 on both
  // axes give alpha = beta = 1 and g = 0.
  const double g = (alpha - 1) * (beta - 1);
  int status = -1;
  double focal = 1, e = 1;
  if (std::abs(g) >= kNegligible) {
    const double q =
        -((alpha * p[1].x - p[0].x) * (beta * p[2].x - p[0].x) + (alpha * p[1].y - p[0].y) * (beta * p[2].y - p[0].y)) /
        g;
    if (q < 0) {
      // No real focal length: a flat stand-in placed, turned and sized like the outline.
      const auto length = [&](int a, int b) { return std::hypot(p[b].x - p[a].x, p[b].y - p[a].y); };
      pose.cx = (p[0].x + p[1].x + p[2].x + p[3].x) / 4;
      pose.cy = (p[0].y + p[1].y + p[2].y + p[3].y) / 4;
      pose.ax = pose.ay = 0;
      // The turn is the direction from the centre to the middle of corners 1 and 3, the end of the
      // across side. The pose is filled although the status is 0, so a caller that reads it must
      // know that it is no solution.
      pose.az = std::atan2((p[1].y + p[3].y) / 2 - pose.cy, (p[1].x + p[3].x) / 2 - pose.cx);
      pose.height = (length(0, 2) + length(1, 3)) / 2;
      pose.aspect = (length(0, 1) + length(2, 3)) / 2 / pose.height;
      pose.tanHalfFov = 1;
      return 0;
    }
    focal = std::sqrt(q), e = 1 / focal, status = 1;
  }
  // The sides in space with corner 0 at depth 1. Multiplying x and y by e turns image positions
  // into ray slopes, which makes the two vectors perpendicular when the focal length was solved.
  const Vector across(e * (alpha * p[1].x - p[0].x), e * (alpha * p[1].y - p[0].y), alpha - 1);
  const Vector down(e * (beta * p[2].x - p[0].x), e * (beta * p[2].y - p[0].y), beta - 1);
  // Written as a negated comparison so that NaN is rejected along with zero length, before
  // anything is normalised.
  if (!(Dot(across, across) > 0) || !(Dot(down, down) > 0)) return 0;
  const Vector u = Normalized(across), v = Normalized(down);
  // (alpha + beta) / 2 is the centre's depth when corner 0 has depth 1. This scale moves the
  // centre to depth `focal`, where its x and y in space equal its image position, so cx and cy
  // serve as both.
  const double s = focal / ((alpha + beta) / 2);
  double level = std::hypot(u.x, u.y);
  // When the across side points straight along the view axis, ax and az turn about the same line
  // and only their combination is known. ax is set to 0 and az takes the whole turn from the down
  // side.
  const bool upright = level < kNegligible;
  if (upright) level = 0;
  pose.cx = s * (p[0].x * e + (across.x + down.x) / 2);
  pose.cy = s * (p[0].y * e + (across.y + down.y) / 2);
  pose.ax = upright ? 0 : std::atan2(v.z, u.x * v.y - v.x * u.y);
  pose.ay = std::atan2(-u.z, level);
  pose.az = upright ? std::atan2(-v.x, v.y) : std::atan2(u.y, u.x);
  pose.height = s * Length(down);
  pose.aspect = Length(across) / Length(down);
  pose.tanHalfFov = e;
  // A sum is finite only if every term is, so one test covers seven values; a focal length of 0,
  // for example, makes e infinite.
  const double sum = pose.cx + pose.cy + pose.ax + pose.ay + pose.az + pose.aspect + pose.tanHalfFov;
  return std::isfinite(sum) ? status : 0;
}

std::optional<PlanarPose> PlanarPoseFromCorners(const std::array<MvPoint, 4>& corners, double imageAspect) {
  PlanarPose pose;
  if (PlanarPoseFromCorners(corners, pose, imageAspect) == 0) return std::nullopt;
  return pose;
}

// The inverse of the closed form. Bit 0 of the corner index picks the across side and bit 1 the
// down side, so the order is 0 and 1 on one edge, 2 and 3 on the opposite one. `points` may be
// null.
void PlanarCornersFromPose(const PlanarPose& pose, std::array<Vector, 4>& homogeneous, std::array<MvPoint, 4>* points,
                           double imageAspect) {
  const double s1 = std::sin(pose.ax), c1 = std::cos(pose.ax), s2 = std::sin(pose.ay), c2 = std::cos(pose.ay),
               s3 = std::sin(pose.az), c3 = std::cos(pose.az);
  const Vector across = Vector(c2 * c3, c2 * s3, -s2) * (pose.height * pose.aspect / 2);
  const Vector down = Vector(s1 * s2 * c3 - c1 * s3, s1 * s2 * s3 + c1 * c3, s1 * c2) * (pose.height / 2);
  for (int i = 0; i < 4; ++i) {
    const Vector point =
        Vector(pose.cx, pose.cy, 1 / pose.tanHalfFov) + (i & 1 ? across : -across) + (i & 2 ? down : -down);
    // z is depth over focal length, so it is 1 for a corner level with the centre. It is kept
    // undivided so that callers can see a corner behind the camera.
    homogeneous[i] = {point.x, imageAspect * point.y, point.z * pose.tanHalfFov};
    if (points) {
      // A corner at or behind the camera is not divided, which would mirror it or divide by zero;
      // its point is then only a placeholder.
      const double w = homogeneous[i].z > 0 ? homogeneous[i].z : 1;
      (*points)[i] = MvPoint{homogeneous[i].x, homogeneous[i].y} / w;
    }
  }
}

std::array<MvPoint, 4> PlanarCornersFromPose(const PlanarPose& pose, double imageAspect) {
  std::array<Vector, 4> homogeneous;
  std::array<MvPoint, 4> corners;
  PlanarCornersFromPose(pose, homogeneous, &corners, imageAspect);
  return corners;
}

MvPoint PlanarApexPoint(const PlanarPose& pose, double imageAspect, MvPoint* centre) {
  const double s1 = std::sin(pose.ax), c1 = std::cos(pose.ax), s2 = std::sin(pose.ay), c2 = std::cos(pose.ay),
               s3 = std::sin(pose.az), c3 = std::cos(pose.az);
  const Vector normal(c1 * s2 * c3 + s1 * s3, c1 * s2 * s3 - s1 * c3, c1 * c2);
  // 0.35 of the side of a square with the rectangle's area: height 2 and aspect 4 give width 8,
  // area 16, side 4 and a distance of 1.4.
  const double distance = 0.35 * pose.height * std::sqrt(pose.aspect);
  const double focal = 1 / pose.tanHalfFov;
  // Needs no division, because the centre lies at the focal depth.
  if (centre) *centre = {pose.cx, imageAspect * pose.cy};
  const double z = (focal - distance * normal.z) * pose.tanHalfFov;
  // The apex is taken against the normal, which for a plane facing the camera is towards it. With
  // a tangent of 1, cx = 0.2 and distance 0.35, z is 0.65 and the apex is seen at x = 0.31.
  return {(pose.cx - distance * normal.x) / z, imageAspect * (pose.cy - distance * normal.y) / z};
}

namespace {

// Indexed like the parameters: cx, cy, ax, ay, az, height, aspect, tangent. The limits of az go
// beyond half a turn, so a solve that starts near it can pass over. ZSetFOVNonLin uses only the
// first six.
constexpr double kPoseLower[8] = {-2,   -2,   -std::numbers::pi / 2, -std::numbers::pi / 2, -1.5 * std::numbers::pi, 0,
                                  0.01, 0.001};
constexpr double kPoseUpper[8] = {2,   2, std::numbers::pi / 2, std::numbers::pi / 2, 1.5 * std::numbers::pi, 2.5,
                                  100, 10};

/// Residuals 2k and 2k + 1: corner k of `pose` less the target's, across and (in x units) down.
void CornerResiduals(const PlanarPose& pose, const std::array<MvPoint, 4>& targets, double a, double* resid,
                     std::array<MvPoint, 4>& fitted) {
  std::array<Vector, 4> homogeneous;
  PlanarCornersFromPose(pose, homogeneous, &fitted, a);
  for (int k = 0; k < 4; ++k) {
    resid[2 * k] = fitted[k].x - targets[k].x;
    // Dividing by the aspect makes a miss down count like the same miss across; at 16:9 a y error
    // of 0.16 becomes 0.09.
    resid[2 * k + 1] = (fitted[k].y - targets[k].y) / a;
  }
}

/// The eight pose values fitted to four corners and, when asked, an apex; targets for the aspect and the field of
/// view pull with a weight that the caller raises from solve to solve.
class ZMoveApexNonLin final : public NonLin {
 public:
  ZMoveApexNonLin(const std::array<MvPoint, 4>& corners, std::optional<MvPoint> apex, double imageAspect)
      : corners_(corners), apex_(apex), a_(imageAspect) {}

  // Slots 0 to 7 are the corners, 8 and 9 the apex, 10 and 11 the pulls. Unused slots are written
  // as 0, so the count of 12 given to Init holds for every combination. The factor 10 makes an
  // apex miss of 0.01 count like a corner miss of 0.1.
  void Residuals() override {
    const PlanarPose pose = Pose();
    CornerResiduals(pose, corners_, a_, resid.Data(), fitted);
    const MvPoint apex = apex_ ? PlanarApexPoint(pose, a_) : MvPoint{};
    resid[8] = apex_ ? (apex.x - apex_->x) * 10 : 0;
    resid[9] = apex_ ? (apex.y - apex_->y) / a_ * 10 : 0;
    resid[10] = aspectTarget > 0 ? (pose.aspect - aspectTarget) * weight : 0;
    resid[11] = tanTarget > 0 ? (pose.tanHalfFov - tanTarget) * weight : 0;
  }
  double LowerLimit(int i) override { return kPoseLower[i]; }
  double UpperLimit(int i) override { return kPoseUpper[i]; }
  int DiffMode(int i) override { return held[i] ? kHeld : kCentral; }
  int MaxIterations() override { return 120; }
  double DiffStep() override { return 0.00001; }
  double SvdThreshold() override { return 0.001; }

  // The order here, in SetPose, in the limit tables and in `held` must agree; FitApex relies on 6
  // being the aspect and 7 the tangent.
  PlanarPose Pose() const { return {x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]}; }
  void SetPose(const PlanarPose& pose) {
    const double values[8] = {pose.cx, pose.cy, pose.ax, pose.ay, pose.az, pose.height, pose.aspect, pose.tanHalfFov};
    for (int i = 0; i < 8; ++i) x[i] = values[i];
  }

  double aspectTarget = 0, tanTarget = 0, weight = 1;
  bool held[8] = {};
  // The corners of the pose evaluated last, which need not be the pose in x.
  std::array<MvPoint, 4> fitted;

 private:
  std::array<MvPoint, 4> corners_;
  std::optional<MvPoint> apex_;
  double a_;
};

bool FitApex(std::optional<MvPoint> target, std::array<MvPoint, 4>& corners, PlanarPose& pose, double fov,
             double aspect, double imageAspect) {
  // For `fov` and `aspect` alike, a positive value is a target, a negative one holds what `pose`
  // has and 0 leaves it free. The given corners are the targets of the fit and are overwritten on
  // success and on failure.
  ZMoveApexNonLin fit(corners, target, imageAspect);
  fit.Init(8, 12);
  if (aspect > 0) fit.aspectTarget = aspect;
  if (aspect < 0) fit.aspectTarget = pose.aspect, fit.held[6] = true;
  if (fov > 0) fit.tanTarget = std::tan(fov / 2);
  if (fov < 0) fit.tanTarget = pose.tanHalfFov, fit.held[7] = true;
  fit.SetPose(pose);
  // Steps of about the square root of 10: an aspect error of 0.01 counts 0.003 in the first solve
  // and 1 in the last, so the corners lead at first and the targets win gradually.
  for (const double weight :
       {0.3162269901520244, 1.0, 3.162285418835551, 10.000049070179935, 31.623009362270015, 100.0009814060066}) {
    fit.weight = weight;
    fit.Solve();
  }
  const auto failed = [&] {
    const PlanarPose refit = fit.Pose();
    // Negated so that NaN counts as failure too.
    return !(refit.aspect >= 0 && refit.tanHalfFov >= 0);
  };
  if (failed()) {
    // On failure the pose stays as given and the corners are reset to match it, so the two still
    // agree when the caller gets false.
    corners = PlanarCornersFromPose(pose, imageAspect);
    return false;
  }
  // The pull leaves a small remainder even at weight 100. The wanted values are now set exactly
  // and held, and one more solve lets the other parameters absorb the change.
  if (fov > 0 || aspect > 0) {
    if (aspect > 0) fit.x[6] = aspect, fit.held[6] = true;
    if (fov > 0) fit.x[7] = std::tan(fov / 2), fit.held[7] = true;
    fit.Solve();
    if (failed()) {
      corners = PlanarCornersFromPose(pose, imageAspect);
      return false;
    }
  }
  pose = fit.Pose();
  corners = PlanarCornersFromPose(pose, imageAspect);
  return true;
}

}  // namespace

bool MovePlanarApex(const MvPoint& target, std::array<MvPoint, 4>& corners, PlanarPose& pose, double fov, double aspect,
                    double imageAspect) {
  return FitApex(target, corners, pose, fov, aspect, imageAspect);
}

namespace {

/// The centre, turns and size fitted to four corners under a field of view and an aspect that the caller sets.
class ZSetFOVNonLin final : public NonLin {
 public:
  ZSetFOVNonLin(const std::array<MvPoint, 4>& corners, double imageAspect) : corners_(corners), a_(imageAspect) {}

  void Residuals() override { CornerResiduals(Pose(), corners_, a_, resid.Data(), fitted); }
  double LowerLimit(int i) override { return kPoseLower[i]; }
  double UpperLimit(int i) override { return kPoseUpper[i]; }
  int DiffMode(int) override { return kCentral; }
  int MaxIterations() override { return 120; }
  double DiffStep() override { return 0.0001; }
  double SvdThreshold() override { return 0.001; }

  PlanarPose Pose() const { return {x[0], x[1], x[2], x[3], x[4], x[5], aspect, tanHalfFov}; }

  // Not solved for: the caller changes these between solves, and Pose combines them with the six
  // parameters.
  double aspect = 1, tanHalfFov = 1;
  std::array<MvPoint, 4> fitted;

 private:
  std::array<MvPoint, 4> corners_;
  double a_;
};

}  // namespace

bool SetPlanarFOVAspect(std::array<MvPoint, 4>& corners, double fov, double aspect, double imageAspect) {
  PlanarPose start;
  if (PlanarPoseFromCorners(corners, start, imageAspect) == 0) return false;
  const double fov0 = 2 * std::atan(start.tanHalfFov), aspect0 = start.aspect;
  // Zero or a negative value keeps what the corners imply at present.
  const double fovTarget = fov > 0 ? fov : fov0, aspectTarget = aspect > 0 ? aspect : aspect0;
  ZSetFOVNonLin fit(corners, imageAspect);
  fit.Init(6, 8);
  const double values[6] = {start.cx, start.cy, start.ax, start.ay, start.az, start.height};
  for (int i = 0; i < 6; ++i) fit.x[i] = values[i];
  // From the present values to the wanted ones in three steps, each solve starting where the last one ended.
  for (const double rest : {2.0 / 3, 1.0 / 3, 0.0}) {
    fit.aspect = aspectTarget + rest * (aspect0 - aspectTarget);
    // From 60 to 30 degrees the solves run at 50, 40 and 30. The angle is interpolated, not its
    // tangent.
    fit.tanHalfFov = std::tan((fovTarget + rest * (fov0 - fovTarget)) / 2);
    fit.Solve();
  }
  // `fitted` belongs to the last x evaluated, so the final x is evaluated once more before the
  // corners are taken. All four may have moved, as the fit only comes as near to the old ones as
  // the new values allow.
  fit.Residuals();
  corners = fit.fitted;
  return true;
}

// The fit of MovePlanarApex without an apex, with the same meaning of sign for `fov` and `aspect`
// and the same overwriting of the corners.
bool RefitPlanarPose(std::array<MvPoint, 4>& corners, PlanarPose& pose, double fov, double aspect, double imageAspect) {
  return FitApex(std::nullopt, corners, pose, fov, aspect, imageAspect);
}

namespace {

/// The offset of one corner that makes the corners imply a field of view, an aspect or both. The weight grows from
/// solve to solve, so that the first solves find the way and the last ones reach the values.
class ZAdjFOVNonLin final : public NonLin {
 public:
  ZAdjFOVNonLin(int k, const std::array<MvPoint, 4>& corners, double imageAspect)
      : k_(k), corners_(corners), a_(imageAspect) {}

  // Solves the pose of the corners with corner k moved by x and compares it with the targets.
  // Positions without a pose get a fixed 10 in both slots, since there is no pose to measure.
  void Residuals() override {
    std::array<MvPoint, 4> moved = corners_;
    moved[k_] = moved[k_] + MvPoint{x[0], x[1]};
    PlanarPose pose;
    if (PlanarPoseFromCorners(moved, pose, a_) == 0) {
      resid[0] = resid[1] = 10;
      return;
    }
    resid[0] = tanTarget ? (pose.tanHalfFov - *tanTarget) * weight : 0;
    resid[1] = aspectTarget ? (pose.aspect - *aspectTarget) * weight : 0;
  }
  // The corner can move by at most 0.1 along each axis, so a distant target may stay out of reach.
  double LowerLimit(int) override { return -0.1; }
  double UpperLimit(int) override { return 0.1; }
  int DiffMode(int) override { return kCentral; }
  int MaxIterations() override { return 120; }
  double DiffStep() override { return 0.0001; }
  double SvdThreshold() override { return 0.001; }

  std::optional<double> tanTarget, aspectTarget;
  double weight = 1;

 private:
  int k_;
  std::array<MvPoint, 4> corners_;
  double a_;
};

}  // namespace

bool AdjustPlanarCornerForFOV(int k, std::array<MvPoint, 4>& corners, double fov, double aspect, double imageAspect) {
  const std::optional<PlanarPose> start = PlanarPoseFromCorners(corners, imageAspect);
  if (!start || k < 0 || k > 3) return false;
  ZAdjFOVNonLin fit(k, corners, imageAspect);
  fit.Init(2, 2);
  // 0 asks for nothing, a negative value keeps the present one: fov = -1 with aspect = 1.5 changes
  // the aspect and holds the field of view.
  if (fov != 0) fit.tanTarget = fov < 0 ? start->tanHalfFov : std::tan(fov / 2);
  if (aspect != 0) fit.aspectTarget = aspect < 0 ? start->aspect : aspect;
  for (const double weight : {0.0316225438428108, 0.09999950930060851, 0.3162269901520244, 1.0, 3.162285418835551,
                              10.000049070179935, 31.623009362270015, 100.0009814060066}) {
    fit.weight = weight;
    fit.Solve();
  }
  // Only corner k changes. True means that the solves ran, not that the targets were met within
  // the limits.
  corners[k] = corners[k] + MvPoint{fit.x[0], fit.x[1]};
  return true;
}

namespace {

/// A plane whose pose solves with every corner in front of the camera.
bool ValidPlane(const std::array<MvPoint, 4>& corners, double a) {
  // A status of -1 passes as well, so a plane facing the camera is valid even though its focal
  // length is assumed.
  PlanarPose pose;
  if (PlanarPoseFromCorners(corners, pose, a) == 0) return false;
  std::array<Vector, 4> homogeneous;
  PlanarCornersFromPose(pose, homogeneous, nullptr, a);
  for (const Vector& corner : homogeneous)
    if (!(corner.z > 0)) return false;
  return true;
}

}  // namespace

bool MakePlanarCornerValid(std::array<MvPoint, 4>& corners, int k, double a) {
  if (ValidPlane(corners, a)) return true;
  const MvPoint start = corners[k];
  std::array<MvPoint, 4> trial = corners;
  double best = 1e10, bx = 0, by = 0;
  bool found = false;
  // Scans a square grid for the valid offset nearest to the start. The centre is passed by value,
  // so it stays put while bx and by change. The cost test comes first because it is cheap and
  // spares a pose solve for offsets no better than the best. The half step in the loop bounds
  // keeps rounding from dropping the last row or column.
  const auto search = [&](double cx, double cy, double reach, double step, double limit) {
    for (double dy = cy - reach; dy <= cy + reach + step / 2; dy += step)
      for (double dx = cx - reach; dx <= cx + reach + step / 2; dx += step) {
        const double cost = dx * dx + dy * dy;
        if (cost >= limit || cost >= best) continue;
        trial[k] = {start.x + dx, start.y + a * dy};
        if (ValidPlane(trial, a)) best = cost, bx = dx, by = dy, found = true;
      }
  };
  // The limit 0.04 is 0.2 squared, which cuts the square of the grid down to a disc of radius 0.2.
  // If nothing in it is valid, the corners are left unchanged.
  search(0, 0, 0.2, 0.002, 0.04);
  if (!found) return false;
  // Each finer pass reaches a little beyond one step of the pass before, 0.003 against 0.002, and
  // `best` carries over, so it can only bring the corner closer to its start.
  search(bx, by, 0.003, 0.0002, 1e10);
  search(bx, by, 0.0003, 0.00002, 1e10);
  corners[k] = {start.x + bx, start.y + a * by};
  return true;
}

// The rows are the unit directions of the across side, the down side and the normal, followed by
// the centre at the focal depth. The size is not included, so the caller scales the translation.
double PlanarPoseTransform(const PlanarPose& pose, Transform& transform) {
  const double s1 = std::sin(pose.ax), c1 = std::cos(pose.ax), s2 = std::sin(pose.ay), c2 = std::cos(pose.ay),
               s3 = std::sin(pose.az), c3 = std::cos(pose.az);
  const double focal = 1 / pose.tanHalfFov;
  transform = Transform::FromRows({c2 * c3, c2 * s3, -s2}, {s1 * s2 * c3 - c1 * s3, s1 * s2 * s3 + c1 * c3, s1 * c2},
                                  {c1 * s2 * c3 + s1 * s3, c1 * s2 * s3 - s1 * c3, c1 * c2}, {pose.cx, pose.cy, focal});
  return focal;
}

std::optional<PlanarPlacement> GetPlanarPose(const MrvI& scene, int tracker, int frame, PlanarPoseFrame in) {
  const ObjectAccess& objects = Objects(scene);
  const Scene& db = Db(scene);
  const TrackerAccess& trackers = Trackers(scene);
  if (!trackers.IsPlanar3D(tracker) || !(trackers.GetTkStatus(tracker, frame) & TK_VALID) ||
      db.Get<int>(TRACKER, tracker, TRACKER_GOTFAR) != 0)
    return std::nullopt;
  const int object = trackers.GetTkObject(tracker), camera = objects.GetObjCamera(object);
  const double imageAspect = Shots(scene).GetShotAspect(objects.GetObjShot(camera));
  // The plane is placed as the camera sees it: where the camera has a solved field of view, the pose is the one that
  // fits the corners under that field of view, not under the one the corners imply by themselves (which a plane
  // tracked before the solve keeps), so that the rectangle lies on its corners through the camera.
  const auto poseAt = [&](int at) {
    // A local copy, because RefitPlanarPose overwrites the corners it is given.
    std::array<MvPoint, 4> corners = GetPlanarCorners(scene, tracker, at).ImagePositions();
    std::optional<PlanarPose> own = PlanarPoseFromCorners(corners, imageAspect);
    if (!own) return own;
    const FOVKey solved = objects.GetObjFOVKey(camera, at, PATH_SOLVED);
    if (solved.status == KEY_NONE || !(solved.fov > 0) || !(solved.fov < std::numbers::pi)) return own;
    // Corners that already agree with the solved field of view skip the costly refit and keep
    // their exact closed-form pose.
    if (std::abs(std::tan(solved.fov / 2) / own->tanHalfFov - 1) <= 1e-9) return own;
    PlanarPose seen = *own;
    if (!RefitPlanarPose(corners, seen, solved.fov, 0, imageAspect)) return own;
    seen.tanHalfFov = std::tan(solved.fov / 2);
    return std::optional(seen);
  };
  const auto ownFovAt = [&](int at) {
    return PlanarPoseFromCorners(GetPlanarCorners(scene, tracker, at).ImagePositions(), imageAspect);
  };

  // The plane's height in world units, from what is known at the reference frame.
  const int reference = db.Get<int>(TRACKER, tracker, TRACKER_PLANAR_REFFRAME);
  // One view cannot tell a small near plane from a large far one, so the height comes from
  // elsewhere. A positive size is the height, a negative one is minus the width, and 0 asks for a
  // derived height.
  const double size = db.Get<double>(TRACKER, tracker, TRACKER_PLANAR_SIZE);
  const std::optional<PlanarPose> atReference = poseAt(reference);
  // Without a pose at the reference frame only a positive size will do: a width needs the aspect,
  // and a derived height needs the depth.
  if (!atReference && !(size > 0)) return std::nullopt;
  double height = size;
  if (atReference) {
    Transform referencePlane;
    PlanarPoseTransform(*atReference, referencePlane);
    const double depth = Length(referencePlane.t);
    // A size of -3 with an aspect of 1.5 becomes a height of 2.
    if (height < 0) height = -height / atReference->aspect;
    const std::optional<Vector> solved = db.Get<int>(TRACKER, tracker, TRACKER_ISSOLVED) != 0
                                             ? trackers.GetTkSolvedWorld(tracker, reference)
                                             : std::nullopt;
    if (solved) {
      const Vector eye = objects.GetObjTransformValue(camera, reference).t;
      // Similar triangles, and this takes precedence over a given size: a solved point 10 units
      // from the camera, with depth 2 and pose height 0.5, gives 10 / 2 * 0.5 = 2.5.
      height = Length(*solved - eye) / depth * atReference->height;
    } else if (height == 0) {
      // With no solved point, the object's world size stands in for the distance to the camera.
      height = objects.GetObjWorldSize(object) / depth * atReference->height;
    }
  }

  const std::optional<PlanarPose> pose = poseAt(frame);
  if (!pose) return std::nullopt;
  PlanarPlacement placement;
  Transform plane;
  PlanarPoseTransform(*pose, plane);
  // Scaling the distance by the same factor as the height leaves the image unchanged; the turns
  // are not touched.
  plane.t = plane.t * (height / pose->height);
  placement.height = height;
  placement.width = height * pose->aspect;
  // The field of view the corners imply by themselves, even when the plane was placed under the
  // solved one. The dereference holds because poseAt returned a pose, which needs the same closed
  // form to succeed on the same corners.
  placement.fov = 2 * std::atan(1 / (1 / ownFovAt(frame)->tanHalfFov));
  // Image-style axes (y down, z ahead) to the camera's own (y up, looking down -z).
  const Transform flip = Transform::FromRows({1, 0, 0}, {0, -1, 0}, {0, 0, -1});
  // The flip is its own inverse and stands on both sides, changing the axes of the plane as well
  // as those of the camera, so the result is still a plain rotation and translation.
  const Transform inCamera = flip * (plane * flip);
  const Transform inWorld = objects.GetObjTransformValue(camera, frame) * inCamera;
  switch (in) {
    case PlanarPoseFrame::Camera: placement.transform = inCamera; break;
    case PlanarPoseFrame::Object:
      // Undoing the object's own placement at this frame expresses the plane relative to the
      // object.
      placement.transform = Transform::Invert(objects.GetObjTransformValue(object, frame)) * inWorld;
      break;
    case PlanarPoseFrame::World: placement.transform = inWorld; break;
  }
  return placement;
}
