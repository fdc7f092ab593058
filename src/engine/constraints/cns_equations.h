// The equations of geometric constraints. A kind fills one equation per relation it enforces (one residual, or three
// for a vector relation), adding the derivatives of the residual by each unknown it depends on, and commits it to the
// adjuster's rows. The same code measures the error when the rows build nothing.
//
// An unknown is three consecutive columns (a position, a direction, a rotation increment, a size) and the length its
// columns are measured in: the world size for positions, 1 for directions and rotations. A column of -1 is a quantity
// held fixed. A rotation increment d turns a vector v carried by the rotation into v + d x v.
#pragma once

#include <vector>

#include "core/math/matrix3.h"

class ConstraintRows;
class CnsTrace;
struct CrankTracker;

struct CnsUnknown {
  int column = -1;
  double unit = 1;
  /// A unit direction that each step renormalises moves only across itself: its slopes are taken across `along`.
  bool unitDirection = false;
  Vector along;
};
/// A direction of unit length, renormalised after each step.
inline CnsUnknown UnitDirectionUnknown(int column, const Vector& direction) { return {column, 1, true, direction}; }
/// A tracker's position columns; none for a pegged tracker, whose position constraints leave as it is.
CnsUnknown TrackerUnknown(const CrankTracker& tracker);

/// Derivative of v / |v| by v; zero for a zero vector.
Matrix3 NormalizeJacobian(const Vector& v);

/// One residual r: the row asks r = 0 at weight w.
class CnsEqn {
 public:
  CnsEqn(ConstraintRows& rows, double weight) : rows_(rows), weight_(weight) {}
  /// Every equation is committed before it goes: one that was not is a fault of its kind.
  ~CnsEqn();
  CnsEqn(const CnsEqn&) = delete;

  /// r += x (A.B).
  void AddDot(const Vector& A, CnsUnknown a, const Vector& B, CnsUnknown b, double x = 1);
  /// r += (P - Q).n
  void AddOffsetDot(const Vector& P, CnsUnknown a, const Vector& Q, CnsUnknown b, const Vector& n, CnsUnknown c);
  /// r = |v|^2 - 1, replacing what it held.
  void SetUnitLength(const Vector& v, CnsUnknown index);
  /// r += |A - B| / (x |U - V|) - 1.
  void AddDistanceRatio(const Vector& A, CnsUnknown a, const Vector& B, CnsUnknown b, const Vector& U, double x,
                        CnsUnknown c, const Vector& V, CnsUnknown d);
  /// r += cosine of the angle between the lines AB and UV.
  void AddLineCosine(const Vector& A, CnsUnknown a, const Vector& B, CnsUnknown b, const Vector& U, CnsUnknown c,
                     const Vector& V, CnsUnknown d);
  /// r += x (e1.e2), e1 and e2 the directions of two child constraints (CnsTrace::AxisAndJacobian).
  void AddAxisDot(const CnsTrace& X1, const CnsTrace& X2, double x);
  /// r += (P - O).k, k the pose's second axis, which turns with `c`: P's height over the plane through O of the
  /// pose's first and third axes. O's unknown is `b`.
  void AddPlaneHeight(const Vector& P, CnsUnknown a, CnsUnknown b, const Transform& pose, CnsUnknown c, Vector O);
  /// r += a scalar with its gradient by one unknown.
  void AddTerm(double value, CnsUnknown unknown, const Vector& gradient);

  double Value() const { return value_; }
  void Commit();
  /// Commits a row whose slopes steer the step rather than follow it, such as those by a direction's full length
  /// when each step renormalises the direction.
  void CommitSteering();

 private:
  void Slope(CnsUnknown unknown, const Vector& gradient);

  ConstraintRows& rows_;
  double weight_;
  bool committed_ = false;
  double value_ = 0;
  struct Term {
    int column;
    Vector slope;
  };
  std::vector<Term> terms_;
};

/// Three residuals, one row each.
class CnsEqn3 {
 public:
  CnsEqn3(ConstraintRows& rows, double weight) : rows_(rows), weight_(weight) {}
  ~CnsEqn3();
  CnsEqn3(const CnsEqn3&) = delete;

  /// r += P + x Q.
  void AddPointPlusScaled(const Vector& P, CnsUnknown a, const Vector& Q, CnsUnknown b, double x);
  /// r += alpha e1 + c2 e2 for the directions of two child constraints, c2 = beta when they point apart, else -beta.
  void AddAxisSum(const CnsTrace& X1, const CnsTrace& X2, double alpha, double beta);
  /// r += (I - n n')(P - Q), with n of unit length.
  void AddLineOffset(const Vector& P, CnsUnknown a, const Vector& n, CnsUnknown b, const Vector& Q, CnsUnknown c);
  /// The same with n = v / |v| (0 for a zero v); v's slopes pass through the normalisation.
  void AddLineOffsetFree(const Vector& P, CnsUnknown a, const Vector& v, CnsUnknown b, const Vector& Q, CnsUnknown c);
  /// r += A - (x B + E).
  void AddPointMinusLine(const Vector& A, CnsUnknown a, const Vector& B, CnsUnknown b, const Vector& E, double x,
                         CnsUnknown c);
  /// r += (L * S) R + t - P, with R the pose's rotation rows; `turn` is its rotation unknown, `size` of S.
  void AddBoxCorner(const Vector& P, CnsUnknown a, const Vector& L, const Transform& pose, CnsUnknown move,
                    CnsUnknown turn, const Vector& S, CnsUnknown size);
  /// r += s (v R) + t - P; the scale is the first column of `scale`.
  void AddScaledLocalPoint(const Vector& P, CnsUnknown a, const Vector& v, const Transform& pose, CnsUnknown move,
                           CnsUnknown turn, double s, CnsUnknown scale);
  /// Point P on the circle of radius `radius` about Q in the plane of the pose's first two axes; the radius is the
  /// first column of `radiusUnknown`.
  void AddCirclePoint(const Vector& P, CnsUnknown a, const Vector& Q, CnsUnknown b, const Transform& pose,
                      CnsUnknown turn, double radius, CnsUnknown radiusUnknown);
  /// The same on the cylinder about the axis through Q along the pose's third axis: the distance along it is free.
  void AddCylinderPoint(const Vector& P, CnsUnknown a, const Vector& Q, CnsUnknown b, const Transform& pose,
                        CnsUnknown turn, double radius, CnsUnknown radiusUnknown);
  /// r += (0, l.y, l.z) for P's local coordinates l about O in the pose's frame, which turns with `c`: P held on the
  /// line through O along the pose's first axis. O's unknown is `b`.
  void AddAxisLinePoint(const Vector& P, CnsUnknown a, CnsUnknown b, const Transform& pose, CnsUnknown c, Vector O);
  /// r += u_1 + t u_2 for the unit directions of the lines AB and UV, t = 1 when they point apart, else -1.
  void AddParallelLines(const Vector& A, CnsUnknown a, const Vector& B, CnsUnknown b, const Vector& U, CnsUnknown c,
                        const Vector& V, CnsUnknown d);
  /// r += X / |X| - T, X = f H + (1 - f) k S: a far direction T between the directions S (scaled by k) and H.
  void AddFarBlend(const Vector& T, CnsUnknown a, const Vector& S, CnsUnknown b, const Vector& H, double f,
                   CnsUnknown c, double k, CnsUnknown e);
  /// r += a vector with its Jacobian by one unknown.
  void AddTerm(const Vector& value, CnsUnknown unknown, const Matrix3& jacobian);

  const Vector& Value() const { return value_; }
  void Commit();

 private:
  void Slope(CnsUnknown unknown, const Matrix3& jacobian);
  void AddRoundPoint(const Vector& P, CnsUnknown a, const Vector& Q, CnsUnknown b, const Transform& pose,
                     CnsUnknown turn, double radius, CnsUnknown radiusUnknown, bool cylinder);

  ConstraintRows& rows_;
  double weight_;
  bool committed_ = false;
  Vector value_;
  struct Term {
    int column;
    Matrix3 slope;
  };
  std::vector<Term> terms_;
};
