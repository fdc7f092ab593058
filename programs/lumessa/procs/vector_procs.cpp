// Vectors and points: made from numbers, said, compared, taken apart and combined. The values are words whose atoms
// carry the numbers (engine/geometry_atoms.h). Arguments are read by position among the evaluated children, counted
// from 0 as the rules' patterns place them; nothing checks their kinds, so a text of another form reads as zeros.
#include <cmath>

#include "core/base/strings.h"
#include "programs/lumessa/engine/geometry_atoms.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

double NumberOf(RuleAtom* atom) { return atom ? atom->number : 0; }
bool IsNumber(RCLWorld& w, RuleAtom* atom) { return atom && atom->In(w.Wk(WK::Number)); }
/// A component word is judged by its first character.
char FirstLetter(RuleAtom* atom) { return atom && !atom->name.empty() ? atom->name[0] : 0; }

Vector VectorAt(RuleValue& call, int i) { return ReadVectorAtom(Item(call, i)); }
MvPoint PointAt(RCLWorld& w, RuleValue& call, int i) {
  const auto p = ReadPointAtom(w, Item(call, i));
  return {p[0], p[1]};
}
ValuePtr VectorValue(RCLWorld& w, const Vector& v) { return RuleValue::Word(MakeVectorAtom(w, v.x, v.y, v.z)); }
ValuePtr PointValue(RCLWorld& w, const MvPoint& p) { return RuleValue::Word(MakePointAtom(w, p.x, p.y)); }
ValuePtr NumberValue(RCLWorld& w, double x) { return RuleValue::Word(NumberAtom(w, x)); }

/// The numbers among the children, in order, as many as wanted; 0 for those missing.
std::array<double, 3> LeadingNumbers(RCLWorld& w, RuleValue& call) {
  std::array<double, 3> numbers{0, 0, 0};
  size_t found = 0;
  for (int i = 0; i < call.Count() && found < numbers.size(); ++i)
    if (RuleAtom* atom = Item(call, i); IsNumber(w, atom)) numbers[found++] = atom->number;
  return numbers;
}

ValuePtr VECnew(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const auto n = LeadingNumbers(w, call);
  return VectorValue(w, {n[0], n[1], n[2]});
}
ValuePtr PNTnew(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const auto n = LeadingNumbers(w, call);
  return PointValue(w, {n[0], n[1]});
}

ValuePtr VECsay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const Vector v = VectorAt(call, 1);
  w.showList.Add(StringPrintf("the vector %lg, %lg, %lg", v.x, v.y, v.z));
  if (w.speechOn) w.sayList.Add(StringPrintf("the vector %lg %lg %lg", v.x, v.y, v.z));
  return nullptr;
}
ValuePtr PNTsay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const MvPoint p = PointAt(w, call, 1);
  w.showList.Add(StringPrintf("the point %lg, %lg", p.x, p.y));
  if (w.speechOn) w.sayList.Add(StringPrintf("the point %lg %lg", p.x, p.y));
  return nullptr;
}

/// Equal values are one atom: the test is identity, so a vector never equals a point.
ValuePtr SameAtom(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* a = Item(call, 0);
  return RuleValue::Word(w.Wk(a && a == LastItem(call) ? WK::yes : WK::no));
}

/// "the x of V" (child 0 the word "the") or "V 's x".
struct ComponentForm {
  int value, word;
};
ComponentForm Component(RCLWorld& w, RuleValue& call) {
  if (Item(call, 0) == w.Wk(WK::the)) return {call.Count() - 1, 1};
  return {0, 3};
}

ValuePtr VECcomp(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const ComponentForm form = Component(w, call);
  const Vector v = VectorAt(call, form.value);
  switch (FirstLetter(Item(call, form.word))) {
    case 'x': return NumberValue(w, v.x);
    case 'y': return NumberValue(w, v.y);
    case 'z': return NumberValue(w, v.z);
    case 'l': return NumberValue(w, std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z));
    default: return RuleValue::Error("unknown vector component");
  }
}
ValuePtr PNTcomp(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const ComponentForm form = Component(w, call);
  const MvPoint p = PointAt(w, call, form.value);
  switch (FirstLetter(Item(call, form.word))) {
    case 'u':
    case 'x': return NumberValue(w, p.x);
    case 'v':
    case 'y': return NumberValue(w, p.y);
    case 'l': return NumberValue(w, std::sqrt(p.x * p.x + p.y * p.y));
    default: return RuleValue::Error("unknown point component");
  }
}

/// "V times k" or "k times V": the factor is the last number of the two, the value the other one.
struct Scaling {
  int value = -1;  // the child holding the vector or point, or -1 for the zero value
  double factor = 1;
};
Scaling ScalingOf(RCLWorld& w, RuleValue& call) {
  const int last = call.Count() - 1;
  const bool lastIsNumber = IsNumber(w, Item(call, last)), firstIsNumber = IsNumber(w, Item(call, 0));
  Scaling s;
  s.factor = lastIsNumber ? Item(call, last)->number : firstIsNumber ? Item(call, 0)->number : 1;
  s.value = !lastIsNumber ? last : !firstIsNumber ? 0 : -1;
  return s;
}
ValuePtr VECmul(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const Scaling s = ScalingOf(w, call);
  const Vector v = s.value < 0 ? Vector{0, 0, 0} : VectorAt(call, s.value);
  return VectorValue(w, {v.x * s.factor, v.y * s.factor, v.z * s.factor});
}
ValuePtr PNTmul(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const Scaling s = ScalingOf(w, call);
  const MvPoint p = s.value < 0 ? MvPoint{0, 0} : PointAt(w, call, s.value);
  return PointValue(w, {p.x * s.factor, p.y * s.factor});
}

// Division multiplies by the reciprocal, so that a vector divided by 5 is the one multiplied by 0.2.
ValuePtr VECdiv(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const double divisor = NumberOf(LastItem(call));
  if (divisor == 0) return RuleValue::Error("divide by zero");
  const double f = 1 / divisor;
  const Vector v = VectorAt(call, 0);
  return VectorValue(w, {v.x * f, v.y * f, v.z * f});
}
ValuePtr PNTdiv(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const double divisor = NumberOf(LastItem(call));
  if (divisor == 0) return RuleValue::Error("divide by zero");
  const double f = 1 / divisor;
  const MvPoint p = PointAt(w, call, 0);
  return PointValue(w, {p.x * f, p.y * f});
}

ValuePtr VECadd(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const Vector a = VectorAt(call, 0), b = VectorAt(call, 2);
  return VectorValue(w, {a.x + b.x, a.y + b.y, a.z + b.z});
}
ValuePtr VECsub(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const Vector a = VectorAt(call, 0), b = VectorAt(call, 2);
  return VectorValue(w, {a.x - b.x, a.y - b.y, a.z - b.z});
}
ValuePtr VECneg(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const Vector v = VectorAt(call, 1);
  return VectorValue(w, {-v.x, -v.y, -v.z});
}
ValuePtr VECnorm(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const Vector v = VectorAt(call, 1);
  const double length = std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
  const double f = length == 0 ? 0 : 1 / length;
  return VectorValue(w, {v.x * f, v.y * f, v.z * f});
}
ValuePtr VECrepl(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Vector v = VectorAt(call, 0);
  const double x = NumberOf(LastItem(call));
  switch (FirstLetter(Item(call, 2))) {
    case 'x': v.x = x; break;
    case 'y': v.y = x; break;
    case 'z': v.z = x; break;
    default: break;
  }
  return VectorValue(w, v);
}
ValuePtr VECdot(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const Vector a = VectorAt(call, 0), b = VectorAt(call, 2);
  return NumberValue(w, (a.x * b.x + a.y * b.y) + a.z * b.z);
}
ValuePtr VECcross(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const Vector a = VectorAt(call, 0), b = VectorAt(call, 2);
  return VectorValue(w, {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x});
}

ValuePtr PNTadd(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return PointValue(w, PointAt(w, call, 0) + PointAt(w, call, 2));
}
ValuePtr PNTsub(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return PointValue(w, PointAt(w, call, 0) - PointAt(w, call, 2));
}
ValuePtr PNTneg(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return PointValue(w, -PointAt(w, call, 1)); }
ValuePtr PNTrepl(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  MvPoint p = PointAt(w, call, 0);
  const double x = NumberOf(LastItem(call));
  switch (FirstLetter(Item(call, 2))) {
    case 'u':
    case 'x': p.x = x; break;
    case 'v':
    case 'y': p.y = x; break;
    default: break;
  }
  return PointValue(w, p);
}

constexpr ProcEntry kProcs[] = {
    {"VECnew", VECnew},   {"PNTnew", PNTnew},   {"VECsay", VECsay},   {"PNTsay", PNTsay},     {"VECcmp", SameAtom},
    {"PNTcmp", SameAtom}, {"VECcomp", VECcomp}, {"PNTcomp", PNTcomp}, {"VECmul", VECmul},     {"PNTmul", PNTmul},
    {"VECdiv", VECdiv},   {"PNTdiv", PNTdiv},   {"VECadd", VECadd},   {"VECsub", VECsub},     {"VECneg", VECneg},
    {"VECnorm", VECnorm}, {"VECrepl", VECrepl}, {"VECdot", VECdot},   {"VECcross", VECcross}, {"PNTadd", PNTadd},
    {"PNTsub", PNTsub},   {"PNTneg", PNTneg},   {"PNTrepl", PNTrepl},
};

}  // namespace

ProcTopic VectorProcs() { return {kProcs}; }

}  // namespace lumessa
