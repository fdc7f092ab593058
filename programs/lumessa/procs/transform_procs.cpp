// Transforms: a 3x3 matrix by rows and a position, carrying row vectors (v * M + p); built from vectors, said,
// composed ("first A, then B"), inverted, turned about an axis and taken apart into position and pan, tilt and roll.
// Angles are in degrees. As with vectors, arguments are read by position among the evaluated children, from 0.
#include <cmath>

#include "core/base/strings.h"
#include "programs/lumessa/engine/geometry_atoms.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadianExact = 57.29577951308232;

double NumberOf(RuleAtom* atom) { return atom ? atom->number : 0; }
char FirstLetter(RuleAtom* atom) { return atom && !atom->name.empty() ? atom->name[0] : 0; }

Transform TransformAt(RCLWorld& w, RuleValue& call, int i) { return ReadTransformAtom(w, Item(call, i)); }
ValuePtr TransformValue(RCLWorld& w, const Transform& t) { return RuleValue::Word(MakeTransformAtom(w, t)); }
ValuePtr VectorValue(RCLWorld& w, const Vector& v) { return RuleValue::Word(MakeVectorAtom(w, v.x, v.y, v.z)); }
ValuePtr NumberValue(RCLWorld& w, double x) { return RuleValue::Word(NumberAtom(w, x)); }

/// The turn about the axis named by the word's first letter; false for another letter. The negated sines are sign
/// changes, so an angle of 0 leaves a negative zero in their places.
bool AxisRotation(char axis, double degrees, Transform& r) {
  const double radians = degrees * kRadiansPerDegree;
  const double s = std::sin(radians), c = std::cos(radians);
  switch (axis) {
    case 'x': r = Transform::FromRows({1, 0, 0}, {0, c, s}, {0, -s, c}); return true;
    case 'y': r = Transform::FromRows({c, 0, -s}, {0, 1, 0}, {s, 0, c}); return true;
    case 'z': r = Transform::FromRows({c, s, 0}, {-s, c, 0}, {0, 0, 1}); return true;
    default: return false;
  }
}

/// Pan, tilt and roll in degrees, for M = Ry(roll) * Rx(tilt) * Rz(pan). Near the poles of the tilt, where the roll
/// can't be told from the pan, the roll is 0.
Vector PanTiltRoll(const Transform& t) {
  const double m00 = t.row[0].x, m01 = t.row[0].y, m02 = t.row[0].z;
  const double m10 = t.row[1].x, m11 = t.row[1].y, m12 = t.row[1].z;
  const double m22 = t.row[2].z;
  const double h = std::sqrt(m10 * m10 + m11 * m11);
  double pan, tilt, roll;
  if (std::fabs(h) < 1e-8) {
    pan = std::atan2(m01, m00);
    tilt = std::atan2(m12, 0.0);
    roll = 0;
  } else {
    pan = std::atan2(-m10, m11);
    tilt = std::atan2(m12, h);
    roll = std::atan2(-m02, m22);
  }
  return {pan * kDegreesPerRadianExact, tilt * kDegreesPerRadianExact, roll * kDegreesPerRadianExact};
}

/// The adjugate times 1 / det, expanded along the third row; a determinant of exactly 0 gives a factor of 0, so the
/// matrix is zeros and the position negated zeros.
Transform Inverse(const Transform& t) {
  double a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = t.row[i][j];
  // The cofactors in their cyclic form, which carries the sign without a negation.
  double cofactor[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      cofactor[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
    }
  const double det = a[2][0] * cofactor[2][0] + a[2][1] * cofactor[2][1] + a[2][2] * cofactor[2][2];
  const double f = det == 0 ? 0 : 1 / det;
  Transform inverse;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inverse.row[i][j] = cofactor[j][i] * f;
  for (int j = 0; j < 3; ++j)
    inverse.t[j] = -(t.t.x * inverse.row[0][j] + t.t.y * inverse.row[1][j] + t.t.z * inverse.row[2][j]);
  return inverse;
}

ValuePtr XFsay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const Transform t = TransformAt(w, call, 1);
  w.showList.Add("the transform:");
  for (const Vector& row : t.row) w.showList.Add(StringPrintf("[%lg, %lg, %lg],", row.x, row.y, row.z));
  w.showList.Add(StringPrintf("[%lg, %lg, %lg] (position)", t.t.x, t.t.y, t.t.z));
  if (w.speechOn)
    w.sayList.Add(StringPrintf("the transform [%lg %lg %lg], [%lg %lg %lg], [%lg %lg %lg], position [%lg %lg %lg]",
                               t.row[0].x, t.row[0].y, t.row[0].z, t.row[1].x, t.row[1].y, t.row[1].z, t.row[2].x,
                               t.row[2].y, t.row[2].z, t.t.x, t.t.y, t.t.z));
  return nullptr;
}

ValuePtr XFbuild(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return TransformValue(w, Transform::FromRows(ReadVectorAtom(Item(call, 2)), ReadVectorAtom(Item(call, 4)),
                                               ReadVectorAtom(Item(call, 6)), ReadVectorAtom(Item(call, 8))));
}

ValuePtr XFoffset(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Transform t = TransformAt(w, call, 0);
  t.t = t.t + ReadVectorAtom(LastItem(call));
  return TransformValue(w, t);
}
ValuePtr XFsettrans(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Transform t = TransformAt(w, call, 0);
  t.t = ReadVectorAtom(LastItem(call));
  return TransformValue(w, t);
}
ValuePtr XFsuboffset(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Transform t = TransformAt(w, call, 0);
  t.t = t.t - ReadVectorAtom(LastItem(call));
  return TransformValue(w, t);
}

ValuePtr XFmult(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return TransformValue(w, TransformAt(w, call, call.Count() - 1) * TransformAt(w, call, 0));
}

ValuePtr XFmultvec(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const Vector v = ReadVectorAtom(Item(call, 0));
  const Transform t = TransformAt(w, call, call.Count() - 1);
  Vector out;
  for (int j = 0; j < 3; ++j) out[j] = ((v.x * t.row[0][j] + v.y * t.row[1][j]) + v.z * t.row[2][j]) + t.t[j];
  return VectorValue(w, out);
}

ValuePtr XFinverse(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return TransformValue(w, Inverse(TransformAt(w, call, call.Count() - 1)));
}

ValuePtr XFidentity(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return TransformValue(w, Transform{}); }

ValuePtr XFrotated(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* by = Item(call, 2);
  const double angle = NumberOf(by && by->name == "by" ? Item(call, 3) : by);
  Transform rotation;
  if (!AxisRotation(FirstLetter(LastItem(call)), angle, rotation)) return RuleValue::Error("unknown rotation axis");
  return TransformValue(w, rotation * TransformAt(w, call, 0));
}

ValuePtr XFrotation(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Transform rotation;
  if (!AxisRotation(FirstLetter(LastItem(call)), NumberOf(Item(call, 2)), rotation))
    return RuleValue::Error("unknown rotation axis");
  return TransformValue(w, rotation);
}

ValuePtr XFposvec(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return VectorValue(w, TransformAt(w, call, 0).t); }

ValuePtr XFcoord(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const Vector p = TransformAt(w, call, 0).t;
  switch (FirstLetter(Item(call, 3))) {
    case 'x': return NumberValue(w, p.x);
    case 'y': return NumberValue(w, p.y);
    case 'z': return NumberValue(w, p.z);
    default: return RuleValue::Error("unknown vector component");
  }
}

ValuePtr XFrotvec(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return VectorValue(w, PanTiltRoll(TransformAt(w, call, 0)));
}

ValuePtr XFrotang(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const Vector angles = PanTiltRoll(TransformAt(w, call, 0));
  switch (FirstLetter(Item(call, 3))) {
    case 'p': return NumberValue(w, angles.x);
    case 't': return NumberValue(w, angles.y);
    case 'r': return NumberValue(w, angles.z);
    default: return RuleValue::Error("unknown rotation angle");
  }
}

constexpr ProcEntry kProcs[] = {
    {"XFsay", XFsay},           {"XFbuild", XFbuild},         {"XFoffset", XFoffset},
    {"XFsettrans", XFsettrans}, {"XFsuboffset", XFsuboffset}, {"XFmult", XFmult},
    {"XFmultvec", XFmultvec},   {"XFinverse", XFinverse},     {"XFidentity", XFidentity},
    {"XFrotated", XFrotated},   {"XFrotation", XFrotation},   {"XFposvec", XFposvec},
    {"XFcoord", XFcoord},       {"XFrotvec", XFrotvec},       {"XFrotang", XFrotang},
};

}  // namespace

ProcTopic TransformProcs() { return {kProcs}; }

}  // namespace lumessa
