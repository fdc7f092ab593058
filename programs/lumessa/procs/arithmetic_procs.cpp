// Arithmetic: the four operations, powers, roots, logarithms, trigonometry in degrees, rounding, 32-bit bit operations,
// ranges of integers and random numbers and colours.
#include <cmath>
#include <cstdio>

#include "core/base/random.h"
#include "core/base/strings.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295, kDegreesPerRadian = 57.29577951308232;

double Number(RuleValue& call, int k) {
  RuleValue* value = call.Child(k);
  return value && value->head ? value->head->number : 0;
}
double Last(RuleValue& call) { return Number(call, call.Count() - 1); }
ValuePtr Result(RCLWorld& w, double x) { return RuleValue::Word(NumberAtom(w, x)); }

/// The signed 32-bit view: nearest, halves to even; out of range, infinite or not a number is INT32_MIN.
int32_t Int32(double x) {
  const double r = std::nearbyint(x);
  return r >= -2147483648.0 && r <= 2147483647.0 ? int32_t(r) : INT32_MIN;
}
int32_t Truncated32(double x) {
  const double t = std::trunc(x);
  return t >= -2147483648.0 && t <= 2147483647.0 ? int32_t(t) : INT32_MIN;
}

ValuePtr EXprint(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string text = StringPrintf("%g", Number(call, 1));
  w.showList.Add(text);
  if (w.speechOn) w.sayList.Add(text);
  return nullptr;
}
ValuePtr EXnum(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) { return RuleValue::Copy(call.Child(0)); }
ValuePtr EXadd(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, Number(c, 0) + Number(c, 2)); }
ValuePtr EXadd2(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, Number(c, 0) + Number(c, 1)); }
ValuePtr EXsub(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, Number(c, 0) - Number(c, 2)); }
ValuePtr EXmul(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, Number(c, 0) * Number(c, 2)); }
ValuePtr EXneg(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, -Last(c)); }
ValuePtr EXdiv(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  const double divisor = Last(c);
  if (divisor == 0) return RuleValue::Error("divide by zero");
  return Result(w, Number(c, 0) / divisor);
}
ValuePtr EXmod(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  const double a = Number(c, 0), b = Number(c, 2);
  return Result(w, a - b * Truncated32(a / b));
}
ValuePtr EXnumrng(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  ValuePtr list = RuleValue::List();
  const int64_t first = Int32(Number(c, 0)), last = Int32(Number(c, 2));
  // A list this long is already more than any rule can use; a longer one would only fill the memory.
  constexpr int64_t kMostNumbers = 1000000;
  if (last - first + 1 > kMostNumbers) return RuleValue::Error("a range can hold at most 1000000 numbers");
  for (int64_t n = first; n <= last; ++n) list->Push(Result(w, double(n)));
  return list;
}
ValuePtr EXsqrt(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  if (Last(c) < 0) return RuleValue::Error("square root of a negative number");
  return Result(w, std::sqrt(Last(c)));
}
ValuePtr EXsqr(Rule* rule, RuleValue& c, ValuePtr*, RCLWorld& w) {
  const bool first = rule && !rule->pattern.Empty() && rule->pattern[0] == NonterminalAtom(w, "number");
  const double x = first ? Number(c, 0) : Last(c);
  return Result(w, x * x);
}
ValuePtr EXpow(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, std::pow(Number(c, 0), Last(c))); }

template <double (*F)(double)>
ValuePtr OfDegrees(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  return Result(w, F(Last(c) * kRadiansPerDegree));
}
template <double (*F)(double)>
ValuePtr SquareOfDegrees(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  const double y = F(Last(c) * kRadiansPerDegree);
  return Result(w, y * y);
}
template <double (*F)(double)>
ValuePtr ToDegrees(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  return Result(w, F(Last(c)) * kDegreesPerRadian);
}
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Atan(double x) { return std::atan(x); }

ValuePtr EXatan2(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  RuleValue* vector = c.Child(c.Count() - 1);
  double x = 0, y = 0, z = 0;
  if (vector && vector->head) std::sscanf(vector->head->name.c_str(), "[%lg,%lg,%lg]", &x, &y, &z);
  return Result(w, std::atan2(y, x) * kDegreesPerRadian);
}
ValuePtr EXlog(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  if (Last(c) < 0) return RuleValue::Error("logarithm of a negative number");
  return Result(w, std::log(Last(c)));
}
ValuePtr EXlog2(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  const double value = Last(c), base = Number(c, 1);
  if (value < 0) return RuleValue::Error("logarithm of a negative number");
  if (base < 0) return RuleValue::Error("negative base for a logarithm");
  return Result(w, std::log(value) / std::log(base));
}
ValuePtr EXexp(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, std::exp(Last(c))); }
ValuePtr MinMax(RCLWorld& w, double a, double b, bool larger) {
  if (std::isnan(a)) return Result(w, b);
  if (std::isnan(b)) return Result(w, a);
  return Result(w, larger ? std::max(a, b) : std::min(a, b));
}
ValuePtr EXmin(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return MinMax(w, Number(c, 2), Number(c, 4), false); }
ValuePtr EXmax(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return MinMax(w, Number(c, 2), Number(c, 4), true); }
ValuePtr EXround(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, Int32(Last(c))); }
ValuePtr EXfloor(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, std::floor(Last(c))); }
ValuePtr EXceil(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, std::ceil(Last(c))); }
ValuePtr EXtruncate(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, std::trunc(Last(c))); }
ValuePtr EXband(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, Int32(Number(c, 0)) & Int32(Last(c))); }
ValuePtr EXbor(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, Int32(Number(c, 0)) | Int32(Last(c))); }
ValuePtr EXbxor(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, Int32(Number(c, 0)) ^ Int32(Last(c))); }
ValuePtr EXbnot(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) { return Result(w, ~Int32(Last(c))); }
ValuePtr EXbleft(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  return Result(w, int32_t(uint32_t(Int32(Number(c, 0))) << (uint32_t(Int32(Last(c))) % 32)));
}
ValuePtr EXbright(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  return Result(w, Int32(Number(c, 0)) >> (uint32_t(Int32(Last(c))) % 32));
}

// The combined congruential generator with a shuffle table of 32, seeded at load.
struct RandomState {
  int32_t s1 = 0, s2 = 0, y = 0;
  int32_t table[32] = {};
  static int32_t Step1(int32_t s) {
    s = 40014 * (s % 53668) - 12211 * (s / 53668);
    return s < 0 ? s + 2147483563 : s;
  }
  static int32_t Step2(int32_t s) {
    s = 40692 * (s % 52774) - 3791 * (s / 52774);
    return s < 0 ? s + 2147483399 : s;
  }
  void Seed(int32_t k) {
    s2 = k;
    int32_t w = k;
    for (int n = 39; n >= 0; --n) table[n % 32] = w = Step1(w);
    s1 = w;
    y = table[0];
  }
  double Draw() {
    s1 = Step1(s1);
    s2 = Step2(s2);
    const int j = y / 67108862;
    y = table[j] - s2;
    table[j] = s1;
    if (y < 1) y += 2147483562;
    return y * 4.656612873077393e-10;
  }
  RandomState() { Seed(843943632); }
};
RandomState gRandom;

ValuePtr EXrand(Rule*, RuleValue& c, ValuePtr*, RCLWorld& w) {
  const int n = c.Count();
  RuleValue* form = c.Child(1);
  const std::string word = form && form->head ? form->head->name : "";
  if (n == 1) {
    // The stamp is drawn as a new rule's id, so it is unique among them.
    const uint64_t stamp = uint64_t(NewRuleId());
    const uint32_t high = uint32_t(stamp >> 32), low = uint32_t(stamp);
    gRandom.Seed(high == low ? RRand48::kDefaultSeed : int32_t(high ^ low));
    return nullptr;
  }
  if (n == 2 && word == "color") {
    const double u1 = gRandom.Draw(), t = 0.5 + 0.5 * gRandom.Draw(), h = 3 * u1;
    double r, g, b;
    if (u1 <= 1.0 / 3)
      r = 1 - h, g = h, b = 0;
    else if (u1 <= 2.0 / 3)
      r = 0, g = 2 - h, b = h - 1;
    else
      r = h - 2, g = 0, b = 3 - h;
    auto byte = [t](double channel) { return int(std::trunc((channel * t + (1 - t)) * 255.999)); };
    return RuleValue::Word(ColorAtom(w, byte(r), byte(g), byte(b)));
  }
  if (n == 2) return Result(w, gRandom.Draw());
  if (word == "integer") {
    const int32_t lo = Int32(Number(c, 3)), hi = Int32(Number(c, 5));
    const int32_t r = Int32((double(hi) - lo + 1) * gRandom.Draw() + lo - 0.5);
    return Result(w, lo > r ? lo : r > hi ? hi : r);
  }
  const double lo = Number(c, 3), hi = Number(c, 5);
  return Result(w, (hi - lo) * gRandom.Draw() + lo);
}

constexpr ProcEntry kProcs[] = {
    {"EXprint", EXprint},
    {"EXnum", EXnum},
    {"EXadd", EXadd},
    {"EXadd2", EXadd2},
    {"EXsub", EXsub},
    {"EXmul", EXmul},
    {"EXneg", EXneg},
    {"EXdiv", EXdiv},
    {"EXdiv2", EXdiv},
    {"EXmod", EXmod},
    {"EXnumrng", EXnumrng},
    {"EXsqrt", EXsqrt},
    {"EXsqr", EXsqr},
    {"EXpow", EXpow},
    {"EXsin", OfDegrees<Sin>},
    {"EXcos", OfDegrees<Cos>},
    {"EXtan", OfDegrees<Tan>},
    {"EXsin2", SquareOfDegrees<Sin>},
    {"EXcos2", SquareOfDegrees<Cos>},
    {"EXtan2", SquareOfDegrees<Tan>},
    {"EXasin", ToDegrees<Asin>},
    {"EXacos", ToDegrees<Acos>},
    {"EXatan", ToDegrees<Atan>},
    {"EXatan2", EXatan2},
    {"EXlog", EXlog},
    {"EXlog2", EXlog2},
    {"EXexp", EXexp},
    {"EXmin", EXmin},
    {"EXmax", EXmax},
    {"EXrand", EXrand},
    {"EXround", EXround},
    {"EXfloor", EXfloor},
    {"EXceil", EXceil},
    {"EXtruncate", EXtruncate},
    {"EXband", EXband},
    {"EXbor", EXbor},
    {"EXbxor", EXbxor},
    {"EXbnot", EXbnot},
    {"EXbleft", EXbleft},
    {"EXbright", EXbright},
};

}  // namespace

ProcTopic ArithmeticProcs() { return {kProcs}; }

}  // namespace lumessa
