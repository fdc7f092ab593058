// Points, vectors and transforms. None changes in place: writing a part assigns a new value to where it came from.

#include <cstdio>

#include "core/math/euler.h"
#include "script/lang/interp.h"
#include "script/lang/value.h"

namespace {

// The shared part of the three kinds: a constant value, its kind, and the way to read it out of
// any script object.
template <class Value, TslKind kKind>
class GeometricThing : public TslRef {
 public:
  GeometricThing(TslInterp& interp, const Value& initial, int line) : TslRef(interp, line), value(initial) {}
  TslKind ValueKind() const override { return kKind; }
  // Tells only equal (0) from unequal (1) and gives no order. An object of another kind has no
  // value here, which compares as unequal.
  double Compare(TslRef& other) override { return Of(&other) != value; }

  // The value held by an object of this kind, directly or through variables, or nothing for
  // another kind.
  static std::optional<Value> Of(const TslPtr& object) {
    if (!object.Is(kKind)) return std::nullopt;
    if (const auto* thing = object.As<GeometricThing>()) return thing->value;
    // A variable that names another reports the kind of that one's value.
    const TslPtr named = object->Resolve();
    // An object that resolves to itself has nothing further to follow; without this test the
    // recursion would not end.
    return named.Get() == object.Get() ? std::nullopt : Of(named);
  }

 protected:
  // Constant because several script variables may hold the same object; a write builds a new one
  // and leaves this as it was.
  const Value value;
};

/// Which of the letters a one-letter name is, or -1.
int AxisOf(std::string_view name, std::string_view letters) {
  // A letter that is not found gives npos, which becomes -1 as an int.
  return name.size() == 1 ? int(letters.find(name[0])) : -1;
}

/// The row that "rowA" to "rowP" name, or -1.
int RowOf(std::string_view name) { return name.starts_with("row") ? AxisOf(name.substr(3), "ABCP") : -1; }

/// The number that x, y, z or ax to pz name.
double* FieldOf(Transform& transform, std::string_view name) {
  if (name.empty() || name.size() > 2) return nullptr;
  // A single letter means the translation, row 3: "y" and "py" are both [3][1], while "bx" is
  // [1][0].
  const int row = name.size() == 1 ? 3 : AxisOf(name.substr(0, 1), "abcp");
  const int column = AxisOf(name.substr(name.size() - 1), "xyz");
  return row < 0 || column < 0 ? nullptr : &transform[row][column];
}

Vector AnglesInDegrees(const Transform& transform, RotationOrder order) {
  return TransformToAngles(transform, order) * kDegreesPerRadian;
}

// A null value counts as 0, so assigning null to a coordinate clears it.
double NumberOf(const TslPtr& value) { return value ? value->ToDouble() : 0; }

/// Writing the coordinate that one of `axes` names: a copy of the value with it changed, made by `make`, is assigned to
/// where the value came from. False for another name.
template <class Value>
bool SetCoordinate(TslInterp& interp, const Value& value, std::string_view name, std::string_view axes,
                   const TslPtr& number, TslRef& owner, TslPtr (*make)(TslInterp&, const Value&, int)) {
  const int axis = AxisOf(name, axes);
  if (axis < 0) return false;
  Value changed = value;
  changed[axis] = NumberOf(number);
  // The assignment goes to the owner, the place the value was read from, and its success is the
  // result.
  return owner.Assign(make(interp, changed, owner.line));
}

class PointThing final : public GeometricThing<MvPoint, KIND_POINT> {
 public:
  using GeometricThing::GeometricThing;
  const char* TypeName() const override { return "Point"; }

  std::optional<std::string> ToCString() override {
    char text[64];
    // %lg keeps six significant digits, so the text is not exact: 1234567 becomes 1.23457e+06.
    // Three such numbers take at most 39 characters, which the buffers of this file allow for.
    std::snprintf(text, sizeof text, "{%lg,%lg}", value.x, value.y);
    return text;
  }
  std::string Description() override {
    char text[80];
    std::snprintf(text, sizeof text, "Point %g,%g", value.x, value.y);
    return text;
  }
  // With a null `out` this only tells how many numbers there are, so a caller can ask before
  // making room.
  int GetCoords(double* out) override {
    if (out) out[0] = value.x, out[1] = value.y;
    return 2;
  }

  TslPtr GetAttribute(std::string_view name, int atLine) override {
    if (const int axis = AxisOf(name, "uv"); axis >= 0) return NewDoubleThing(interp, value[axis]);
    if (name == "length") return NewDoubleThing(interp, Length(value));
    if (name == "norm") return NewPointThing(interp, Normalized(value));
    return TslRef::GetAttribute(name, atLine);
  }

  bool SetAttribute(std::string_view name, const TslPtr& number, TslRef& owner) override {
    return SetCoordinate(interp, value, name, "uv", number, owner, NewPointThing);
  }

  // Operators arrive as method names, with the right-hand operand as the only argument. Operand
  // kinds are tested before names, so a known name with the wrong kind ends in NoSuchMember.
  TslPtr FunEval(std::string_view name, const TslCall& call) override {
    if (call.Matches("p")) {
      if (name == "Dot") return call.Result(Dot(value, call.PointAt(0)));
      if (name == "+") return call.Result(value + call.PointAt(0));
      if (name == "-") return call.Result(value - call.PointAt(0));
    } else if (call.Matches("n")) {
      if (name == "*") return call.Result(value * call.Number(0));
      // Multiplies by the reciprocal. A divisor of 0 is not refused: it makes infinities, and NaN
      // from a coordinate that is itself 0.
      if (name == "/") return call.Result(value * (1 / call.Number(0)));
    }
    return call.NoSuchMember();
  }
};

class VectorThing final : public GeometricThing<Vector, KIND_VECTOR> {
 public:
  using GeometricThing::GeometricThing;
  const char* TypeName() const override { return "Vector"; }

  std::optional<std::string> ToCString() override {
    char text[64];
    std::snprintf(text, sizeof text, "{%lg,%lg,%lg}", value.x, value.y, value.z);
    return text;
  }
  std::string Description() override {
    char text[96];
    std::snprintf(text, sizeof text, "Vector %g %g %g", value.x, value.y, value.z);
    return text;
  }
  int GetCoords(double* out) override {
    if (out) out[0] = value.x, out[1] = value.y, out[2] = value.z;
    return 3;
  }

  TslPtr GetAttribute(std::string_view name, int atLine) override {
    if (const int axis = AxisOf(name, "xyz"); axis >= 0) return NewDoubleThing(interp, value[axis], atLine);
    if (name == "length") return NewDoubleThing(interp, Length(value), atLine);
    if (name == "norm") return NewVectorThing(interp, Normalized(value), atLine);
    return TslRef::GetAttribute(name, atLine);
  }

  bool SetAttribute(std::string_view name, const TslPtr& number, TslRef& owner) override {
    return SetCoordinate(interp, value, name, "xyz", number, owner, NewVectorThing);
  }

  TslPtr FunEval(std::string_view name, const TslCall& call) override {
    if (call.Matches("v")) {
      const Vector other = call.VectorAt(0);
      if (name == "+") return call.Result(value + other);
      if (name == "-") return call.Result(value - other);
      // % multiplies component by component: {1,2,3} % {4,5,6} is {4,10,18}.
      if (name == "%") return call.Result(ComponentProduct(value, other));
      if (name == "Dot") return call.Result(Dot(value, other));
      if (name == "Cross") return call.Result(Cross(value, other));
      // Takes both vectors as angles in the interpreter's current rotation order, so the same two
      // can give another result when that setting changes.
      if (name == "Conform") return call.Result(UnwrapAngles(value, other, interp.RotOrder()));
    } else if (call.Matches("n")) {
      if (name == "*") return call.Result(value * call.Number(0));
      if (name == "/") return call.Result(value * (1 / call.Number(0)));
    }
    // Only the vector may stand on the left of a transform; TransformThing has no case for a
    // vector operand.
    if (name == "*" && call.Matches("t")) return call.Result(TransformPoint(value, call.TransformAt(0)));
    if (name == "Norm" && call.Matches("")) return call.Result(Normalized(value));
    return call.NoSuchMember();
  }
};

class TransformThing final : public GeometricThing<Transform, KIND_TRANSFORM> {
 public:
  using GeometricThing::GeometricThing;
  const char* TypeName() const override { return "Transform"; }

  // The translation alone: the rotation does not fit on a line.
  std::string Description() override {
    char text[112];
    std::snprintf(text, sizeof text, "Transform, trans %g,%g,%g", value[3][0], value[3][1], value[3][2]);
    return text;
  }
  int GetCoords(double* out) override {
    // Row by row, three numbers each: out[4] is [1][1], and the translation is out[9] to out[11].
    for (int i = 0; out && i < 12; ++i) out[i] = value[i / 3][i % 3];
    return 12;
  }

  TslPtr GetAttribute(std::string_view name, int atLine) override {
    // The names shared with other callers of TransformPart come first; a null from it means the
    // name is not one of those.
    if (TslPtr part = TransformPart(interp, value, name, atLine)) return part;
    // A call without arguments, made only for its Result, which wraps each type of value and
    // carries the line.
    const TslCall reply{interp, {}, atLine};
    if (name == "inv") return reply.Result(Transform::Invert(value));
    // Transposes the three axis rows and keeps the translation. For a pure rotation that equals
    // the inverse of the rotation part.
    if (name == "flip")
      return reply.Result(Transform::FromRows(value.Column(0), value.Column(1), value.Column(2), value.t));
    if (name == "det") return reply.Result(value.Determinant());
    if (name == "rot") return reply.Result(Transform::FromRows(value[0], value[1], value[2]));
    if (name == "angXYZ") return reply.Result(AnglesInDegrees(value, RotationOrder::XYZ));
    if (name == "angZXY") return reply.Result(AnglesInDegrees(value, RotationOrder::ZXY));
    if (name == "angZYX") return reply.Result(AnglesInDegrees(value, RotationOrder::ZYX));
    if (name == "angYXZ") return reply.Result(AnglesInDegrees(value, RotationOrder::YXZ));
    if (name == "orient") {
      const Vector angles = AnglesInDegrees(value, RotationOrder::YXZ);
      // The angles are given in the order z, x, y: YXZ angles of x 10, y 20 and z 30 read as
      // {30,10,20}. SetAttribute undoes this order, and the two must change together.
      return reply.Result(Vector(angles.z, angles.x, angles.y));
    }
    return TslRef::GetAttribute(name, atLine);
  }

  // Writable are the twelve numbers, the rows rowA to rowP, and orient. Other names, among them
  // vec, ang, rx and trans, can be read but give false here, as does a row or orient given
  // something other than a vector.
  bool SetAttribute(std::string_view name, const TslPtr& part, TslRef& owner) override {
    Transform changed = value;
    const std::optional<Vector> vector = AsVector(part);
    if (double* field = FieldOf(changed, name)) {
      *field = NumberOf(part);
    } else if (vector && RowOf(name) >= 0) {
      changed[RowOf(name)] = *vector;
    } else if (vector && name == "orient") {
      // The matrix is rebuilt from the angles alone, so any scale or shear in the old rows is
      // lost.
      changed = AnglesToTransform(Vector(vector->y, vector->z, vector->x) / kDegreesPerRadian, RotationOrder::YXZ);
      // The rebuilt matrix has replaced the translation too, so it is put back from the old value.
      changed.t = value.t;
    } else {
      return false;
    }
    return owner.Assign(NewTransformThing(interp, changed, owner.line));
  }

  TslPtr FunEval(std::string_view name, const TslCall& call) override {
    // The operands are swapped: a script's a * b is worked out as b * a with the C++ operator.
    // Matrix products depend on order, so exchanging them would change the result.
    if (name == "*" && call.Matches("t")) return call.Result(call.TransformAt(0) * value);
    return call.NoSuchMember();
  }
};

}  // namespace

TslPtr NewPointThing(TslInterp& interp, const MvPoint& point, int line) { return new PointThing(interp, point, line); }

TslPtr NewVectorThing(TslInterp& interp, const Vector& vector, int line) {
  return new VectorThing(interp, vector, line);
}

TslPtr NewTransformThing(TslInterp& interp, const Transform& transform, int line) {
  return new TransformThing(interp, transform, line);
}

std::optional<MvPoint> AsPoint(const TslPtr& value) { return PointThing::Of(value); }

std::optional<Vector> AsVector(const TslPtr& value) { return VectorThing::Of(value); }

std::optional<Transform> AsTransform(const TslPtr& value) { return TransformThing::Of(value); }

// The parts of a transform that can be read by name, or null for a name it does not know, which
// lets the caller try its own names next.
TslPtr TransformPart(TslInterp& interp, const Transform& transform, std::string_view name, int line) {
  // FieldOf needs a transform it could write to, hence the copy.
  Transform fields = transform;
  if (const double* field = FieldOf(fields, name)) return NewDoubleThing(interp, *field, line);
  if (name == "trans") return NewTransformThing(interp, transform, line);
  // "vec" is another name for rowP, the translation.
  if (const int row = name == "vec" ? 3 : RowOf(name); row >= 0) return NewVectorThing(interp, transform[row], line);
  if (name == "ang") return NewVectorThing(interp, AnglesInDegrees(transform, interp.RotOrder()), line);
  // "rx", "ry" and "rz" are single angles in degrees, in the interpreter's rotation order. "rot"
  // also starts with r, but its remaining two letters name no axis, so it falls through to null
  // and GetAttribute answers it.
  if (const int axis = name.starts_with('r') ? AxisOf(name.substr(1), "xyz") : -1; axis >= 0) {
    return NewDoubleThing(interp, AnglesInDegrees(transform, interp.RotOrder())[axis], line);
  }
  return nullptr;
}
