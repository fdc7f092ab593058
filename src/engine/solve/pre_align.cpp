// Pre-alignment: one similarity x -> c * (x * R) + T puts an object's whole solution into the coordinates that its
// locks, links and path locks ask for. Candidate orientations are refined in parallel by a bounded minimiser; polarity
// hints reject the mirror solutions that the residuals cannot tell apart.
#include "engine/solve/pre_align.h"

#include <algorithm>
#include <cmath>

#include "core/base/parallel.h"
#include "core/math/matrix.h"
#include "core/math/varmet.h"
#include "core/os/assertion.h"
#include "core/os/clock.h"
#include "engine/bundle/crank_model.h"
#include "engine/bundle/gauge.h"
#include "engine/bundle/solution_transform.h"
#include "engine/phases/phase.h"

namespace {

// Score of a candidate that breaks a polarity hint, and the starting score of an empty Similarity.
// Comparisons are strict, so a rejected candidate cannot replace an empty one.
constexpr double kRejected = 1.2e30;
// A bit set in a `missing` mask marks a part that the constraints leave open; the search then
// holds that part at its start.
constexpr int kMissingScale = kFreeScale, kMissingOrientation = kFreeOrientation, kMissingPosition = kFreeOrigin;
// Stands in lockMask for a distance constraint. As a negative number it has the axis bits 1 and 2
// set, so it must be sorted out before any axis bit is tested.
constexpr int kDistanceRef = -2;
constexpr double kDegrees = kPi / 180;

// One positional constraint. `position` is in the solution's coordinates. `target` is a fixed
// place in the wanted coordinates, unless `linked` is set: then it is a second solved point, which
// the similarity moves too.
struct AlignRef {
  Vector position, target;
  double distance = 0;
  int lockMask = 0;
  bool linked = false, far = false;
  int polarity = 0;
  // A world-space lock of a moving object: the residual is c * b + a . (R * (t + cT)) - g.
  bool objInWld = false;
  Vector a;
  double b = 0, g = 0;
};

// The sign wanted for the coordinates of an unlinked tracker. It adds nothing to the residuals and
// can only reject a finished candidate.
struct PolarityHint {
  Vector position;
  bool far = false;
  int polarity = 0;
};

// Wanted angles for one frame's rotation. The locks are bits 3 to 5 of the path lock mask, one for
// each angle.
struct RotationRef {
  Matrix3 rotation;
  Vector angles;
  int locks = 0;
  bool objectConvention = false;
};

// What the search knows about the constraints. The workers share it by const reference, so it has
// to be complete before the task is run, and it must outlive the task.
struct PreAlignContext {
  CrankModel* model = nullptr;
  bool vr360 = false;
  int missing = 0;
  double worldSize = 1, invWorldSize = 1, sizeRatio = 1;
  std::vector<AlignRef> refs;
  std::vector<RotationRef> rotRefs;
  std::vector<PolarityHint> hints;
  Vector solvedCentroid, targetCentroid;
  double scale = 0;
  int hintMask = 0;
  /// From the trackers held on an XY plane to the camera, in the solution's frame; zero when there is none.
  Vector cameraSide;
};

// Turns and scales about the solved centroid, then shifts. `translation` is what is added beyond
// the target centroid, so it is not yet the shift of the whole solution; PreAlignObject works that
// out at the end.
struct Similarity {
  Transform rotation;
  double scale = 1;
  Vector translation;
  double score = kRejected;
};

/// A turn about x by a, then about y by b, then about z by c, for row vectors.
Transform EulerRotation(const Vector& e) {
  const double ca = std::cos(e.x), sa = std::sin(e.x), cb = std::cos(e.y), sb = std::sin(e.y), cc = std::cos(e.z),
               sc = std::sin(e.z);
  return Transform::FromRows({cb * cc, cb * sc, -sb}, {sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb},
                             {ca * sb * cc + sa * sc, ca * sb * sc - sa * cc, ca * cb});
}

// Bits 0 to 2 ask for a positive x, y or z and bits 4 to 6 for a negative one; with both set the
// positive one counts. Zero passes either way. Mask 4 turns down z = -0.1, mask 64 turns down z =
// 0.1.
bool BreaksPolarity(const Vector& p, int mask) {
  for (int k = 0; k < 3; ++k) {
    if (mask & 1 << k) {
      if (p[k] < 0) return true;
    } else if ((mask & 16 << k) && p[k] > 0) {
      return true;
    }
  }
  return false;
}

// The object whose coordinates this one hangs on: its link target, or else the one other object
// that its linked trackers share. Trackers linked to two different objects give no host, -1.
int HostObject(const CrankModel& model, const CrankObject& object) {
  if (object.linkTarget >= 0) return object.linkTarget;
  int host = -1;
  for (const auto& t : object.trackers) {
    if (t->linkObject < 0 || t->linkObject == object.object) continue;
    if (host >= 0 && host != t->linkObject) return -1;
    host = t->linkObject;
  }
  return host < std::ssize(model.obj) ? host : -1;
}

// A pair whose interocular distance is known, on every frame or on the frames its list flags, ties the distance
// between the two cameras' positions on those frames.
void CollectInterocularRefs(PreAlignContext& context, const CrankObject& object, const CrankObject& partner) {
  // The rig settings of a pair are read from the left eye's lens, whichever eye is passed first.
  const CrankObject& left = object.stereo == CRSTEREO_LEFT ? object : partner;
  const StereoRig& rig = left.lens->rig;
  const StereoRig::Mode mode = rig.mode[StereoRig::kDistance];
  if (mode != StereoRig::Mode::Known && mode != StereoRig::Mode::Varying) return;
  const std::vector<double>& distances = rig.value[StereoRig::kDistance];
  for (int f = 0; f < object.nframe; ++f) {
    if (!object.ValidAt(f) || !partner.ValidAt(f) || f >= int(distances.size())) continue;
    if (mode == StereoRig::Mode::Varying && (f >= int(rig.flags.size()) || !(rig.flags[f] & 1))) continue;
    context.refs.push_back({.position = object.pos[f],
                            .target = partner.pos[f],
                            .distance = distances[f],
                            .lockMask = kDistanceRef,
                            .linked = true});
  }
}

// Turns an object's locks and links into residual entries. Links to trackers of `excluded`, the
// other eye of a stereo pair, are left out. An indirect object's locks count even when the
// constraints do not define the axes.
void CollectAlignRefs(PreAlignContext& context, const CrankObject& object, int excluded) {
  const CrankModel& model = *context.model;
  const bool constrained = model.ConstraintsDefineAxes() || object.mode == CrankObject::Mode::Indirect;
  for (const auto& t : object.trackers) {
    if (!t->solved) continue;
    const bool unlinked = !t->linkTracker;
    if (t->polar && unlinked && model.ConstraintsDefineAxes()) {
      context.hintMask |= t->polar;
      context.hints.push_back({t->pos, t->far, t->polar});
    }
    if ((t->axisLock & CrankTracker::kAllAxes) && unlinked && constrained)
      context.refs.push_back({.position = t->pos, .target = t->lockPos, .lockMask = t->axisLock, .far = t->far});
    if (!t->linkTracker || !t->linkTracker->solved || t->linkObject == excluded || !constrained) continue;
    if (t->linkObject == object.object) {
      // A link distance gets its own entry only while some axis is still free: with all three axes
      // locked together the offset is already settled.
      if (t->linkDistance > 0 && (t->axisLock & CrankTracker::kAllAxes) != CrankTracker::kAllAxes &&
          model.ConstraintsDefineAxes()) {
        context.refs.push_back({.position = t->pos,
                                .target = t->linkTracker->pos,
                                .distance = t->linkDistance,
                                .lockMask = kDistanceRef,
                                .linked = true,
                                .far = t->far});
      }
      context.hintMask |= t->polar;
      // Pushed even when no axis is locked: such an entry adds no residual, but it still carries
      // the polarity and takes part in the solved centroid.
      context.refs.push_back({.position = t->pos,
                              .target = t->linkTracker->pos,
                              .lockMask = t->axisLock,
                              .linked = true,
                              .far = t->far,
                              .polarity = t->polar});
    } else {
      // The tracker on the other object is taken as a fixed place, so this one is drawn to it on
      // all three axes.
      context.refs.push_back(
          {.position = t->pos, .target = t->linkTracker->pos, .lockMask = CrankTracker::kAllAxes, .far = t->far});
    }
  }
  if (!object.pathIsLocked.empty() && model.ConstraintsDefineAxes()) {
    const bool inWorld = object.kind == CrankObject::Kind::InWorld;
    for (int i = 0; i < object.nframe; ++i) {
      if (!object.ValidAt(i)) continue;
      const int locks = object.pathIsLocked[i];
      if (!inWorld) {
        if ((locks & CrankObject::kPositionLocks) && !object.pathLock.empty())
          context.refs.push_back({.position = object.pos[i],
                                  .target = object.pathLock[i],
                                  .lockMask = locks & CrankObject::kPositionLocks});
        if ((locks & CrankObject::kAngleLocks) && !object.rotateLock.empty())
          context.rotRefs.push_back({object.rot[i], object.rotateLock[i], locks & CrankObject::kAngleLocks, false});
        continue;
      }
      const CrankObject& camera = object.Camera();
      // Takes the object's rotation relative to its camera. The residual built from m and mp is
      // zero when the camera's position less the moved offset equals the locked coordinate; g
      // holds the constant part of that, the camera's position minus the lock.
      const Matrix3 m = camera.rot[i].Transposed() * object.rot[i];
      const Vector mp = m * object.pos[i];
      for (int k = 0; k < 3 && !object.pathLock.empty(); ++k) {
        if (!(locks & 1 << k)) continue;
        AlignRef ref;
        ref.objInWld = true;
        ref.a = m[k];
        ref.b = mp[k];
        ref.g = camera.pos[i][k] - object.pathLock[i][k];
        context.refs.push_back(ref);
      }
      if ((locks & CrankObject::kAngleLocks) && !object.rotateLock.empty())
        context.rotRefs.push_back({m, object.rotateLock[i], locks & CrankObject::kAngleLocks, true});
    }
  }
  // A roll lock has no target of its own: the empty angles ask for zero roll on the valid frames.
  if (object.rollLock) {
    for (int i = 0; i < object.nframe; ++i) {
      if (object.ValidAt(i)) context.rotRefs.push_back({object.rot[i], {}, CrankObject::kRollLock, false});
    }
  }
}

// Minimises the alignment error over the parts that are not missing. The parameters are packed as
// three angles, three shifts and the logarithm of a scale factor, and missing parts take no slot.
// With nothing missing the shifts start at 3 and the scale is at 6, seven in all; without
// orientation they start at 0 and 3, four in all.
class OptimAlign : public VarMet {
 public:
  OptimAlign(const PreAlignContext& context, int missing, const Transform& start, double startScale)
      : context_(context), missing_(missing), start_(start), startScale_(startScale) {
    int n = 0;
    if (!(missing & kMissingOrientation)) n += 3;
    translation_ = n;
    if (!(missing & kMissingPosition)) n += 3;
    logScale_ = n;
    if (!(missing & kMissingScale)) n += 1;
    count_ = n;
  }

  int Count() const { return count_; }
  double LowerLimit(int i) override { return -Limit(i); }
  double UpperLimit(int i) override { return Limit(i); }
  int DifferenceKind(int) override { return kCentral; }
  int MaxIterations() override { return 100; }
  double DiffStep() override { return 1e-7; }

  Similarity Current() const {
    Similarity s;
    // The small turn comes after the starting orientation, as the right factor of the product acts
    // first. Optimising a turn from the start keeps the angles near zero, away from the poles of
    // the Euler angles.
    s.rotation = missing_ & kMissingOrientation ? start_ : EulerRotation({params[0], params[1], params[2]}) * start_;
    if (!(missing_ & kMissingPosition))
      s.translation = {params[translation_], params[translation_ + 1], params[translation_ + 2]};
    // Going through the exponential keeps the scale's sign: no parameter value can make a positive
    // start negative.
    s.scale = missing_ & kMissingScale ? startScale_ : startScale_ * std::exp(params[logScale_]);
    return s;
  }

  // The root mean square of the residuals, 0 when there are none. Lengths are divided by the world
  // size so that they can be summed with angle differences and do not depend on the scene's units.
  double Objective() override {
    const Similarity s = Current();
    double sum = 0;
    int residuals = 0;
    const auto add = [&](double r) {
      sum += r * r;
      ++residuals;
    };
    const auto map = [&](const Vector& p, bool far) {
      // A far point is a direction, and a 360 camera's constraints are treated the same way: only
      // the rotation acts on them.
      if (far || context_.vr360) return TransformDirection(p, s.rotation);
      return context_.targetCentroid + TransformDirection(p - context_.solvedCentroid, s.rotation) * s.scale +
             s.translation;
    };
    for (const AlignRef& ref : context_.refs) {
      if (ref.objInWld) {
        if (context_.vr360) continue;
        // The path's update (p·R + t, rotation·R) moves the object's origin, seen from its camera, by rotation·R·t:
        // R acts on the shift as on a column.
        const Vector moved = Matrix3::RowsOf(s.rotation) * (s.translation + context_.targetCentroid);
        add((s.scale * ref.b + Dot(ref.a, moved) - ref.g) * context_.invWorldSize);
        continue;
      }
      // Both ends of a link move with the solution, so their difference is compared; a lock's
      // target stays where it is.
      const Vector p = map(ref.position, ref.far), q = ref.linked ? map(ref.target, ref.far) : ref.target;
      if (ref.lockMask == kDistanceRef) {
        add((Distance(p, q) - ref.distance) * context_.invWorldSize);
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        if (ref.lockMask & 1 << k) add((p[k] - q[k]) * context_.invWorldSize);
      }
    }
    for (const RotationRef& ref : context_.rotRefs) {
      const Vector angles = RotationToAngles(ref.rotation * Matrix3::RowsOf(s.rotation), ref.objectConvention);
      for (int k = 0; k < 3; ++k) {
        if (ref.locks & 8 << k) add(angles[k] - ref.angles[k]);
      }
    }
    return residuals ? std::sqrt(sum / residuals) : 0;
  }

 private:
  // The two offsets also serve as the borders between the kinds of parameter. A turn may go 45
  // degrees either way from its start, which is why the search needs many starts. A log of 10
  // allows a scale factor of about 22000 up or down.
  double Limit(int i) const {
    if (i < translation_) return kPi / 4;
    if (i < logScale_) return context_.worldSize;
    return 10;
  }

  const PreAlignContext& context_;
  int missing_;
  Transform start_;
  double startScale_;
  int translation_ = 0, logScale_ = 0, count_ = 0;
};

// Starts from the rotation and scale in `result` and overwrites them with what it finds; the
// translation there is output only. With nothing to optimise it just scores the start. The
// polarity is tested on the refined result, so a start on the wrong side may still be refined into
// a valid one.
double RefineCandidate(const PreAlignContext& context, Similarity& result, int missing) {
  OptimAlign met(context, missing, result.rotation, result.scale);
  if (met.Count() > 0) {
    met.Init(met.Count());
    met.Minimize();
  }
  const double score = met.Objective();
  const Similarity found = met.Current();
  // Written before the polarity tests, so `result` has changed even when kRejected is returned.
  result.rotation = found.rotation;
  result.scale = found.scale;
  result.translation = found.translation;
  const auto map = [&](const Vector& p, bool far) {
    if (far) return TransformDirection(p, found.rotation);
    return context.targetCentroid + TransformDirection(p - context.solvedCentroid, found.rotation) * found.scale +
           found.translation;
  };
  for (const AlignRef& ref : context.refs) {
    if (ref.objInWld || ref.polarity == 0) continue;
    const Vector p = map(ref.position, ref.far);
    // For a link the hint is about the offset from the linked tracker, otherwise about the
    // position itself.
    if (BreaksPolarity(ref.linked ? p - map(ref.target, ref.far) : p, ref.polarity)) return kRejected;
  }
  for (const PolarityHint& hint : context.hints) {
    if (BreaksPolarity(map(hint.position, hint.far), hint.polarity)) return kRejected;
  }
  return score;
}

// The three Euler angles of every starting orientation of the full search.
std::vector<Vector> FullTable() {
  // The grid gives 12 * 9 * 12 = 1296 triples, and the two loops after it add 16 and 8, 1320 in
  // all.
  std::vector<Vector> table;
  for (int a = -165; a <= 165; a += 30)
    for (int b = -80; b <= 80; b += 20)
      for (int c = -165; c <= 165; c += 30) table.push_back(Vector{double(a), double(b), double(c)} * kDegrees);
  // The grid has no right-angle turns about x and z, so the axis-aligned orientations are added
  // here.
  for (int c = 0; c < 360; c += 90)
    for (int a = 0; a < 360; a += 90) table.push_back(Vector{double(a), 0, double(c)} * kDegrees);
  // At 90 degrees about y the turns about x and z act about the same axis, so varying one of them
  // is enough.
  for (const int b : {-90, 90})
    for (int c = 0; c < 360; c += 90) table.push_back(Vector{0, double(b), double(c)} * kDegrees);
  return table;
}

bool IsIdentityTransform(const Transform& x) {
  // In a rotation a diagonal of ones forces the other entries to nearly zero, so they need no
  // test. It would not hold for a general matrix.
  return x.row[0].x >= 0.999999999 && x.row[1].y >= 0.999999999 && x.row[2].z >= 0.999999999 &&
         std::abs(x.t.x) < 1e-9 && std::abs(x.t.y) < 1e-9 && std::abs(x.t.z) < 1e-9;
}

// The rows are the unit direction of a line and two directions across it.
Transform LineFrame(const Vector& direction) {
  const Vector u = Normalized(direction);
  // Crossing with whichever of y and z the line leans on less keeps the product away from zero.
  // For u = (0, 1, 0) the z axis is taken, giving v = (1, 0, 0). The direction itself must not be
  // zero.
  const Vector v = Normalized(Cross(u, std::abs(u.y) > std::abs(u.z) ? Vector{0, 0, 1} : Vector{0, 1, 0}));
  return Transform::FromRows(u, v, Cross(u, v));
}

// From the trackers locked on the Z axis alone (held on a plane parallel to XY) to the camera's mean position.
Vector CameraSideOfPlane(const PreAlignContext& context, const CrankObject& camera) {
  Vector plane, eye;
  int onPlane = 0, frames = 0;
  for (const AlignRef& ref : context.refs) {
    // Only a lock of z and nothing else among the axes places a tracker on such a plane.
    if (ref.linked || ref.far || ref.objInWld || ref.lockMask < 0 || (ref.lockMask & CrankTracker::kAllAxes) != 4)
      continue;
    plane += ref.position;
    ++onPlane;
  }
  for (int f = 0; f < camera.nframe; ++f) {
    if (!camera.ValidAt(f)) continue;
    eye += camera.pos[f];
    ++frames;
  }
  // Zero tells UpHint that there is no plane to judge by.
  if (onPlane == 0 || frames == 0) return {};
  return eye / frames - plane / onPlane;
}

// Moves the aligned object together with its stereo partner and the objects hosted directly on it,
// so that they keep their places relative to each other. All get the same change and scale.
void ApplyAlignment(PreAlignContext& context, int aligned, const Transform& change, double scale) {
  CrankModel& model = *context.model;
  const auto move = [&](CrankObject& o) {
    // The nominal size follows the solution only when no constraint fixes the scale.
    if (context.missing & kMissingScale) o.worldSize *= scale;
    TransformObjectSolution(o, change, scale);
  };
  CrankObject& object = *model.obj[aligned];
  for (const auto& other : model.obj) {
    if (other->object == aligned) continue;
    const bool partner = other->stereo != CrankObject::Eye::None && other->partner == aligned;
    if (partner || HostObject(model, *other) == aligned) move(*other);
  }
  if (object.stereo != CrankObject::Eye::None) {
    CrankObject* left = object.stereo == CRSTEREO_LEFT ? &object : object.Partner();
    // The interocular distance is a length of the solution as well. It is kept once, with the left
    // eye, so it is scaled once for the pair.
    if (left && left->lens->rig.mode[StereoRig::kDistance] == StereoRig::Mode::Fixed)
      left->lens->rig.averages[StereoRig::kDistance] *= scale;
  }
  move(object);
}

}  // namespace

// Finds the rotation, and on request the scale, that best lays the source points on the target
// points in the least-squares sense, in closed form by the unit quaternion method. The points must
// be paired, at least three of them. A null `scale` asks for a rotation only. On false the outputs
// are untouched.
bool AbsoluteOrientation(std::span<const Vector> source, std::span<const Vector> target, Vector& sourceCentre,
                         Matrix3& rotation, double* scale, Vector& targetCentre) {
  const size_t np = source.size();
  if (!(np == target.size() && np >= 3)) AssertFailed("np == reflst.Count() && np >= 3");
  const double n = static_cast<double>(np);
  // The outputs are set only on success: a caller falls back to a search about the centres it had.
  Vector sCentre, tCentre;
  for (size_t i = 0; i < np; ++i) {
    sCentre += source[i] / n;
    tCentre += target[i] / n;
  }
  std::vector<Vector> s(np), t(np);
  double ss = 0, tt = 0;
  for (size_t i = 0; i < np; ++i) {
    s[i] = source[i] - sCentre;
    t[i] = target[i] - tCentre;
    ss += LengthSquared(s[i]);
    tt += LengthSquared(t[i]);
  }
  // The ratio of the spreads about the centres, which needs no rotation: squared sums of 4 and 36
  // give 3. Source points that all coincide have no spread and get 1.
  const double found = ss > 0 ? std::sqrt(tt / ss) : 1;
  if (scale) {
    for (Vector& p : s) p = p * found;
  }
  double m[3][3] = {};
  // Sums the products of source and target coordinates; the matrix k below is built from these
  // nine sums alone.
  for (size_t i = 0; i < s.size(); ++i)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) m[a][b] += s[i][a] * t[i][b];
  const double xx = m[0][0], xy = m[0][1], xz = m[0][2], yx = m[1][0], yy = m[1][1], yz = m[1][2], zx = m[2][0],
               zy = m[2][1], zz = m[2][2];
  Matrix k{{xx + yy + zz, yz - zy, zx - xz, xy - yx},
           {yz - zy, xx - yy - zz, xy + yx, zx + xz},
           {zx - xz, xy + yx, -xx + yy - zz, yz + zy},
           {xy - yx, zx + xz, yz + zy, -xx - yy + zz}};
  Matrix d, v;
  // The eigenvector with the largest eigenvalue is the quaternion of the best rotation.
  if (!JacobiEigen(k, d, v)) return false;
  int best = -1;
  for (int i = 0; i < 4; ++i) {
    // The diagonal of k sums to zero, so its largest eigenvalue is not negative and passes the
    // limit of -1. Values that are not numbers fail the comparison, which leads to the false
    // below.
    if (d[i] > -1 && (best < 0 || d[i] > d[best])) best = i;
  }
  if (best < 0) return false;
  const double q0 = v(0, best), q1 = v(1, best), q2 = v(2, best), q3 = v(3, best);
  // Laid out for row vectors: a quaternion of (0.707, 0, 0, 0.707) gives the first row (0, 1, 0),
  // so x turns to y. The eigenvector's sign does not matter, since the terms are products of two
  // components.
  rotation = {{{q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 + q0 * q3), 2 * (q1 * q3 - q0 * q2)},
               {2 * (q1 * q2 - q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 + q0 * q1)},
               {2 * (q1 * q3 + q0 * q2), 2 * (q2 * q3 - q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3}}};
  sourceCentre = sCentre;
  targetCentre = tCentre;
  if (scale) *scale = found;
  return true;
}

// Refines each candidate orientation into a similarity and keeps the best one of each worker, and when no hint
// constrains the search also the best one that breaks the up-hint, in case no other is found.
struct PreAlignTask final : ParallelTask {
  PreAlignTask(const PreAlignContext& context, std::vector<Vector> candidates, const Transform& base, int missing,
               int workers)
      : context(context),
        candidates(std::move(candidates)),
        base(base),
        baseIsIdentity(IsIdentityTransform(base)),
        scale(context.scale),
        missing(missing),
        hintMask(context.hintMask),
        workers(workers),
        best(workers),
        bestUnhinted(hintMask == 0 ? workers : 0) {}

  // Works through a range of candidates with local results and merges them into its worker's slots
  // at the end. Each worker has slots of its own, so no lock is needed.
  void Run(int first, int count, int worker) override {
    Similarity own, ownUnhinted;
    for (int k = first; k < first + count; ++k) {
      Transform rotation = EulerRotation(candidates[k]);
      if (!baseIsIdentity) rotation = base * rotation;
      // Without hints, starts that are upside down are dropped before the costly refinement.
      if (hintMask == 0 && UpHint(rotation) < 0) continue;
      Similarity candidate{rotation, scale == 0 ? 1 : scale, {}, kRejected};
      // With a known starting scale the other parts are refined first at that scale, and the scale
      // is freed only in the second pass, from a better orientation.
      if (!(missing & kMissingScale) && scale != 0) {
        if (RefineCandidate(context, candidate, missing | kMissingScale) >= kRejected) {
          // The failed pass has overwritten both values, so the second pass is given the original
          // start again.
          candidate.rotation = rotation;
          candidate.scale = scale;
        }
      }
      candidate.score = RefineCandidate(context, candidate, missing);
      if (candidate.scale <= 0) continue;
      if (hintMask != 0) {
        if (candidate.score < own.score) own = candidate;
        continue;
      }
      // Kept whichever way up the refinement ended; the next test takes only results that are
      // still upright.
      if (candidate.score < ownUnhinted.score) ownUnhinted = candidate;
      if (candidate.score < own.score && UpHint(candidate.rotation) >= 0) own = candidate;
    }
    // Compared with the slot, not just stored, because one worker can be given several ranges.
    if (own.score < best[worker].score) best[worker] = own;
    if (!bestUnhinted.empty() && ownUnhinted.score < bestUnhinted[worker].score) bestUnhinted[worker] = ownUnhinted;
  }

  // Which of two mirror solutions is upright. With trackers held on an XY plane ("On XY Plane" of a three-point
  // set-up) the camera must come out above that plane: the up-hint (0, 0, 1) against the rotation's third column asks
  // only that the new Z not turn against the old one, which a ground already lying in the old XZ plane leaves to a
  // tilt of a few hundredths. Without such trackers the up-hint decides.
  double UpHint(const Transform& rotation) const {
    if (LengthSquared(context.cameraSide) > 0) return TransformDirection(context.cameraSide, rotation).z;
    return rotation.row[2].z;
  }

  const PreAlignContext& context;
  std::vector<Vector> candidates;  ///< Euler triples
  Transform base;                  ///< applied after each candidate
  bool baseIsIdentity;
  double scale;  ///< the starting scale; 0 for none
  int missing;   ///< the parts that are not optimised
  int hintMask;
  int workers;
  std::vector<Similarity> best, bestUnhinted;
};

// Gathers the constraints, chooses pivots and starting orientations, runs the search and applies
// the winner to the model. True also when there was nothing to align; false when no candidate
// survives, and then the solution has not been moved.
bool PreAlignObject(CrankModel& model, int index, int /*kind*/) {
  Stopwatch clock;
  clock.Restart();
  CrankObject* object = model.obj[index].get();
  if (object->stereo != CrankObject::Eye::None && object->Partner()) {
    const CrankObject& left = object->stereo == CRSTEREO_LEFT ? *object : *object->Partner();
    // Bit 1 of the dominance is ignored: 0 and 2 keep the left eye as the one to align, 1 and 3
    // the right. The other eye is moved along by ApplyAlignment.
    const int dominance = left.lens->rig.dominance & ~2;
    if ((object->stereo == CRSTEREO_LEFT && dominance != 0) ||
        (object->stereo == CrankObject::Eye::Right && dominance != 1))
      object = object->Partner();
  }
  const char* name = object->name.c_str();
  model.preAlignError = 0;
  PreAlignContext context;
  context.model = &model;
  context.vr360 = object->lens->vr360;
  context.worldSize = object->worldSize > 0 ? object->worldSize : 1;
  context.invWorldSize = 1 / context.worldSize;
  const double requested = model.phase ? model.phase->GetObjWorldSize(object->object) : 0;
  // The solved size over the requested one: 50 against 100 gives 0.5, and scaling by its inverse,
  // 2, restores the request. It is 1 when no size is asked for.
  context.sizeRatio = requested > 0 ? context.worldSize / requested : 1;
  context.missing = model.CheckDetermination(*object, kEveryFrame);
  if (CrankObject* partner = object->stereo != CrankObject::Eye::None ? object->Partner() : nullptr) {
    // Both eyes add their constraints, since one similarity has to serve the pair.
    CollectAlignRefs(context, *object, partner->object);
    CollectAlignRefs(context, *partner, object->object);
    CollectInterocularRefs(context, *object, *partner);
  } else {
    CollectAlignRefs(context, *object, -1);
  }
  const bool inWorld = object->kind == CrankObject::Kind::InWorld;
  if (object->IsCamera() && !context.vr360) context.cameraSide = CameraSideOfPlane(context, *object);
  // Turning about the middle of the constrained points keeps a change of rotation from swinging
  // them far away, so rotation and shift can be optimised together more easily.
  if (!context.vr360 && !inWorld) {
    Vector sum, targets;
    int count = 0;
    int axisCount[3] = {};
    for (const AlignRef& ref : context.refs) {
      if (ref.far || ref.objInWld) continue;
      sum += ref.position;
      ++count;
      if (ref.linked) {
        sum += ref.target;
        ++count;
        continue;
      }
      for (int k = 0; k < 3; ++k) {
        if (ref.lockMask > 0 && (ref.lockMask & 1 << k)) {
          targets[k] += ref.target[k];
          ++axisCount[k];
        }
      }
    }
    if (count > 0) context.solvedCentroid = sum / count;
    // Averaged axis by axis, as a lock may hold only some: x locks at 2 and 4 give 3, and an axis
    // that nothing locks gives 0.
    for (int k = 0; k < 3; ++k) context.targetCentroid[k] = axisCount[k] ? targets[k] / axisCount[k] : 0;
  }
  for (AlignRef& ref : context.refs) {
    if (!ref.far || ref.objInWld) continue;
    // Brought to the world size so that, once the residual is divided by it, the difference is one
    // of unit directions. A target with only some axes locked is left alone, as its free
    // coordinates mean nothing.
    ref.position = Normalized(ref.position) * context.worldSize;
    if (ref.linked || (ref.lockMask & CrankTracker::kAllAxes) == CrankTracker::kAllAxes)
      ref.target = Normalized(ref.target) * context.worldSize;
  }
  // A camera that the run places once solved is told of no constraints to set up: the placement sets them.
  if (model.ConstraintsDefineAxes() && !object->placedAfterwards) {
    if ((context.missing & kMissingPosition) && !context.vr360)
      SolverLogf(model, "%s: Please set up position (origin) constraints. Camera position used temporarily.", name);
    if (context.missing & kMissingOrientation)
      SolverLogf(model, "%s: Please set up orientation constraints. Camera orientation used temporarily.", name);
    if (context.missing & kMissingScale)
      SolverLogf(model, "%s: Please set up a size (scale) constraint. Using a semi-arbitrary size.", name);
  }
  // A 360 camera is searched for orientation only. The original mask stays in the context, where
  // ApplyAlignment reads it.
  const int search = context.vr360 ? context.missing | kMissingScale | kMissingPosition : context.missing;
  if (search == (kMissingScale | kMissingOrientation | kMissingPosition)) {
    // Nothing to align to: only a world size far from the one asked for is brought back to it.
    if (std::abs(context.sizeRatio - 1) > 0.1)
      ApplyAlignment(context, object->object, Transform{}, 1 / context.sizeRatio);
    return true;
  }

  std::vector<Vector> fullLocks, fullTargets;
  double logSum = 0;
  int distances = 0;
  for (const AlignRef& ref : context.refs) {
    if (!ref.linked && !ref.far && !ref.objInWld && ref.lockMask >= 1 && ref.lockMask <= 15 &&
        (ref.lockMask & CrankTracker::kAllAxes) == CrankTracker::kAllAxes) {
      fullLocks.push_back(ref.position);
      fullTargets.push_back(ref.target);
    }
    if (ref.lockMask == kDistanceRef && ref.linked && !ref.far && !ref.objInWld) {
      const double now = Distance(ref.position, ref.target);
      if (now > 0 && ref.distance > 0) {
        // Summing logarithms makes the result a geometric mean: wanted-to-solved ratios of 2 and 8
        // give 4.
        logSum += std::log(ref.distance / now);
        ++distances;
      }
    }
  }
  Transform base;
  std::vector<Vector> table;
  bool scaleFound = false;
  const int nf = static_cast<int>(fullLocks.size());
  if (nf >= 3) {
    // Any value but zero switches off the up-hint tests in the task: three full locks settle which
    // way is up. It has to be set before the task is built, because the task copies it.
    context.hintMask = -1;
    Matrix3 rotation;
    double scale = 1;
    if (AbsoluteOrientation(fullLocks, fullTargets, context.solvedCentroid, rotation, &scale, context.targetCentroid)) {
      base = rotation.AsRows();
      context.scale = scale;
      scaleFound = true;
      // The closed-form rotation is in `base`, so a single start without a further turn is enough.
      table = {Vector{}};
    } else {
      table = FullTable();
      // On failure the centroids found earlier are still in place, and the unturned start is tried
      // along with the full table.
      table.insert(table.begin(), Vector{});
    }
  } else if (nf == 2 && Distance(fullLocks[0], fullLocks[1]) > 0 && Distance(fullTargets[0], fullTargets[1]) > 0) {
    // Takes the solved line to the x axis and from there to the target line.
    base = LineFrame(fullTargets[1] - fullTargets[0]) * Transform::Invert(LineFrame(fullLocks[1] - fullLocks[0]));
    context.solvedCentroid = (fullLocks[0] + fullLocks[1]) / 2;
    context.targetCentroid = (fullTargets[0] + fullTargets[1]) / 2;
    const double ratio = Distance(fullTargets[0], fullTargets[1]) / Distance(fullLocks[0], fullLocks[1]);
    // The pair's own ratio counts as one more measurement beside the distance constraints.
    context.scale = distances > 0 ? std::exp((std::log(ratio) + logSum) / (distances + 1)) : ratio;
    scaleFound = true;
    for (int theta = 0; theta < 360; theta += 10) {
      table.push_back(Vector{theta * kDegrees, 0, 0});
      table.push_back(Vector{theta * kDegrees, 0, kPi});
    }
  } else {
    if (nf >= 1) {
      // Pivoting on the one full lock means that a pure turn or scaling about it cannot move that
      // point off its target.
      context.solvedCentroid = fullLocks[0];
      context.targetCentroid = fullTargets[0];
    }
    if (distances > 0) {
      context.scale = std::exp(logSum / distances);
      scaleFound = true;
    }
    table = FullTable();
  }
  if (context.missing & kMissingOrientation) table = {Vector{}};
  // When the scale is neither optimised nor measured, it is set to bring the solution to the
  // requested size.
  if ((search & kMissingScale) && !context.vr360 && !scaleFound) context.scale = 1 / context.sizeRatio;

  const int workers = std::max(1, ParallelSlotCount());
  PreAlignTask task(context, std::move(table), base, search, workers);
  const int count = static_cast<int>(task.candidates.size());
  const int threads = GetParallelThreadCount();
  if (threads > 0 && count > 1) {
    // The share is the number of candidates over eight per thread, rounded up, so that threads
    // with quick candidates can take more: 1320 candidates on 8 threads give 21.
    RunParallel(task, count, std::max(1, (count + 8 * threads - 1) / (8 * threads)));
  } else {
    task.Run(0, count, 0);
  }
  const std::vector<Similarity>&best = task.best, &unhinted = task.bestUnhinted;
  Similarity winner;
  for (const Similarity& s : best) {
    if (s.score < winner.score) winner = s;
  }
  // The limit lies just below kRejected, so this means that no upright result was found. Only then
  // are the others considered.
  if (winner.score > 1.188e30) {
    for (const Similarity& s : unhinted) {
      if (s.score < winner.score) winner = s;
    }
  }
  if (winner.score > 1e20) {
    SolverLogf(model, "%s: *** Alignment failed, polarity hints probably conflict!", name);
    return false;
  }
  Transform change = winner.rotation;
  // Folds the two centroids into one shift, as the change is applied about the origin. With no
  // turn, a scale of 2, a solved centroid of x = 1 and a target of x = 5, the shift is 5 - 2 = 3,
  // and 1 goes to 2 + 3 = 5.
  change.t = winner.translation + context.targetCentroid -
             TransformDirection(context.solvedCentroid, winner.rotation) * winner.scale;
  ApplyAlignment(context, object->object, change, winner.scale);
  model.preAlignError = winner.score;
  SolverLogf(model, "%s: Pre-alignment error %lg (%.1lf msec)", name, winner.score, clock.Elapsed() * 1000);
  return true;
}
