// The base of everything a Tessel script touches: syntax nodes, values, built-in functions and scene objects.
//
// Evaluation never throws. An operation that meets a bad operand reports through the interpreter and returns its
// neutral result; the script then stops at the next statement. An interpreter and its objects belong to one thread at
// a time, and no object outlives its interpreter.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/math/transform.h"

class TslInterp;
class TslRef;
struct TslCall;

enum TslKind {
  KIND_STATEMENT,
  KIND_STRING,
  KIND_NUMBER,
  KIND_OBJECT,
  KIND_LIST,
  KIND_FUNCTION,
  KIND_TOKEN,
  KIND_OPERATOR,
  KIND_TRANSFORM,
  KIND_VECTOR,
  KIND_POINT,
};

/// A counted reference to a script object; empty stands for the script's null. The count is in the object, so a plain
/// pointer converts at any time: `return new MrvTrkThing(interp, index);` or `return this;`.
class TslPtr {
 public:
  TslPtr() = default;
  TslPtr(TslRef* object);
  TslPtr(const TslPtr& other) : TslPtr(other.object_) {}
  TslPtr(TslPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  TslPtr& operator=(TslPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~TslPtr();

  TslRef* Get() const { return object_; }
  TslRef* operator->() const { return object_; }
  TslRef& operator*() const { return *object_; }
  explicit operator bool() const { return object_; }
  bool Is(TslKind kind) const;
  /// The object, when it is a T.
  template <class T>
  T* As() const {
    return dynamic_cast<T*>(object_);
  }

 private:
  TslRef* object_ = nullptr;
};

class TslRef {
 public:
  explicit TslRef(TslInterp& owner, int sourceLine = 0);
  TslRef(const TslRef& other) : TslRef(other.interp, other.line) {}
  virtual ~TslRef();

  void AddRef() { ++refCount_; }
  void Release() {
    if (--refCount_ <= 0) Destroy();
  }
  int RefCount() const { return refCount_; }

  /// The name that `typeof` gives.
  virtual const char* TypeName() const = 0;
  virtual TslKind ValueKind() const { return KIND_OBJECT; }
  /// The grammar's terminal code of a token the lexer made: a keyword's or operator's code, a name's, a string's or
  /// a number's. 0 for anything else.
  virtual int TokenType() const { return 0; }
  /// A node's value. Values and objects give themselves.
  virtual TslPtr Resolve() { return this; }
  /// An independent copy. What never changes, or only stands for something else, gives itself.
  virtual TslPtr Clone() { return this; }

  /// The text of a string, a number ("%.10lg") or a truth ("true" or "false"), the caller's own copy; nothing for null
  /// and, after an error report, for anything else.
  virtual std::optional<std::string> ToCString();
  std::string ToString() { return ToCString().value_or(""); }
  virtual double ToDouble();
  /// Orders this against a value of the same TypeName: negative, zero or positive.
  virtual double Compare(TslRef& other);
  /// A short label for debugging: the type name, unless a class tells more, such as which item it stands for.
  virtual std::string Description() { return TypeName(); }
  /// The numbers of a point (u, v), a vector (x, y, z) or a transform (rows A, B, C, P), copied into `out` when it is
  /// not null; returns how many there are, 0 for any other value.
  virtual int GetCoords(double* /*out*/) { return 0; }
  /// Prints the label and the address, indented by three blanks a level, then below it the elements of a script list
  /// or the children of a node, a missing one as "(null)".
  void Dump(std::FILE* file, int depth = 0);
  /// The nodes that a syntax node holds, in their order; a missing one is null.
  virtual std::vector<TslPtr> ChildNodes() const { return {}; }

  /// Stores into the place this node stands for. False makes the caller report "Can't assign to this object".
  virtual bool Assign(const TslPtr& /*value*/) { return false; }

  // In the three setters `value` may be null, and `owner` is the expression that this object came from: a type that
  // behaves as a value assigns a changed copy to it.
  virtual TslPtr GetAttribute(std::string_view name, int line);
  virtual bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner);
  virtual int ElementCount();
  /// Indices count from 1 and come from the script unchecked.
  virtual TslPtr Element(int index, int line);
  virtual bool SetElement(int index, const TslPtr& value, TslRef& owner);
  virtual TslPtr LookupKey(std::string_view key, int line);
  virtual bool SetKey(std::string_view key, const TslPtr& value, TslRef& owner);

  /// The `new` operator.
  virtual TslPtr NewElement();
  /// The `delete` operator; scene items go after the run.
  virtual bool MarkForDelete() { return false; }
  virtual bool IsMarkedForDelete() { return false; }

  /// A function runs itself; an object runs its member `name`, which for an operator is the operator's text.
  virtual TslPtr FunEval(std::string_view name, const TslCall& call);
  /// Whether a call passes its argument expressions instead of their values.
  virtual bool TakesUnevaluatedArgs() { return false; }

  /// Reports a run-time error at this object's own line.
  std::nullptr_t Error(std::string_view message) const;

  TslInterp& interp;
  /// Counts lines across included files (see DecodeSourceLine). 0 stands for the statement that is running.
  const int line;

 private:
  void Destroy();

  int refCount_ = 0;
};

/// In the class of a script type that answers its own attributes, read and set, and its own member calls.
#define MV_TSL_OWN_MEMBERS                                                               \
  TslPtr GetAttribute(std::string_view name, int line) override;                         \
  bool SetAttribute(std::string_view name, const TslPtr& value, TslRef& owner) override; \
  TslPtr FunEval(std::string_view name, const TslCall& call) override

/// In the class of a script type that counts, reads and adds its own elements.
#define MV_TSL_OWN_ELEMENTS                     \
  int ElementCount() override;                  \
  TslPtr Element(int index, int line) override; \
  TslPtr NewElement() override

inline TslPtr::TslPtr(TslRef* object) : object_(object) {
  if (object_) object_->AddRef();
}
inline TslPtr::~TslPtr() {
  if (object_) object_->Release();
}
inline bool TslPtr::Is(TslKind kind) const { return object_ && object_->ValueKind() == kind; }

/// How scripts' numbers become integers: to nearest, halves to even; NaN and the out-of-range give INT_MIN.
int TslInteger(double number);
/// Likewise, toward zero.
int TslTruncate(double number);

TslPtr NewDoubleThing(TslInterp& interp, double value, int line = 0);
/// The truth is kept as the number given: 0 is false, anything else true.
TslPtr NewBooleanThing(TslInterp& interp, int truth, int line = 0);
/// Strings end at their first NUL.
TslPtr NewStringThing(TslInterp& interp, std::string text, int line = 0);
TslPtr NewPointThing(TslInterp& interp, const MvPoint& point, int line = 0);
TslPtr NewVectorThing(TslInterp& interp, const Vector& vector, int line = 0);
TslPtr NewTransformThing(TslInterp& interp, const Transform& transform, int line = 0);

/// The coordinates of a value of that kind; nothing for any other.
std::optional<MvPoint> AsPoint(const TslPtr& value);
std::optional<Vector> AsVector(const TslPtr& value);
std::optional<Transform> AsTransform(const TslPtr& value);

/// The part of a transform that one of these names means, or null without a report: trans, rowA, rowB, rowC, rowP, vec,
/// x, y, z, ax to pz, and in degrees by the script's rotOrder ang, rx, ry, rz.
TslPtr TransformPart(TslInterp& interp, const Transform& transform, std::string_view name, int line);

/// The arguments of one call. Readers take any index, and give a zero or empty value for a missing or null argument.
struct TslCall {
  TslInterp& interp;
  std::span<const TslPtr> args;
  int line = 0;

  int Count() const { return int(args.size()); }
  const TslPtr& operator[](int i) const;
  bool Has(int i) const { return bool((*this)[i]); }
  /// Whether the arguments are just those of a signature, a letter each: n number, s string, p point, v vector,
  /// t transform, l list, o object, f function, a anything but null, ? anything. Those after a | may be left out.
  bool Matches(std::string_view signature) const;

  double Number(int i) const { return Has(i) ? args[i]->ToDouble() : 0; }
  int Int(int i) const { return TslInteger(Number(i)); }
  std::string Text(int i) const { return Has(i) ? args[i]->ToString() : ""; }
  /// The text of an argument, or nothing when it is missing or has no text form (which the value reports).
  std::optional<std::string> TextForm(int i) const { return Has(i) ? args[i]->ToCString() : std::nullopt; }
  MvPoint PointAt(int i) const { return AsPoint((*this)[i]).value_or(MvPoint{}); }
  Vector VectorAt(int i) const { return AsVector((*this)[i]).value_or(Vector{}); }
  Transform TransformAt(int i) const { return AsTransform((*this)[i]).value_or(Transform{}); }

  TslPtr Result(double value) const { return NewDoubleThing(interp, value, line); }
  TslPtr Result(std::string text) const { return NewStringThing(interp, std::move(text), line); }
  TslPtr Result(const MvPoint& point) const { return NewPointThing(interp, point, line); }
  TslPtr Result(const Vector& vector) const { return NewVectorThing(interp, vector, line); }
  TslPtr Result(const Transform& transform) const { return NewTransformThing(interp, transform, line); }

  /// Reports a run-time error at the call's line.
  std::nullptr_t Error(std::string_view message) const;
  /// The report for an unknown member, or one whose arguments don't fit.
  std::nullptr_t NoSuchMember() const { return Error("Call, but not a function, or no member functions"); }
};

/// A global function, for DefineBuiltIns.
struct TslBuiltIn {
  const char* name;
  const char* typeName;
  TslPtr (*run)(const TslCall& call);
  bool takesUnevaluatedArgs = false;
  /// What `Description` says, where it tells more than the type name.
  const char* description = nullptr;
};

/// Enters functions into the interpreter's names. The table must outlive the interpreter.
void DefineBuiltIns(TslInterp& interp, std::span<const TslBuiltIn> table);

/// The expression `object.name`, whose Resolve reads and whose Assign writes. With `indirect`, `object.$name`.
TslPtr NewAttribThing(TslInterp& interp, TslPtr object, std::string name, int line = 0, bool indirect = false);
/// The expression `container[index]`, likewise.
TslPtr NewSubscriptThing(TslInterp& interp, TslPtr container, TslPtr index, int line = 0);
