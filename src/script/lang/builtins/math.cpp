// Angles are in degrees.

#include <cmath>
#include <mutex>

#include "core/base/random.h"
#include "script/lang/builtins/builtins.h"
#include "script/lang/value.h"

namespace {

using Call = const TslCall&;

constexpr char kBadCount[] = "bad math call argument count";
// Pi / 180, for turning a script's degrees into the radians the C library takes: sin(30) is
// std::sin(0.5236), 0.5.
constexpr double kRadiansPerDegree = 0.017453292519943295;

/// All scripts draw from one sequence, which is the same each time the program runs.
TslPtr Random(Call call) {
  if (call.Count()) return call.Error(kBadCount);
  // Both are static, so the seed is used once, at the first call, and later calls carry the
  // sequence on.
  static RRand48 generator(696590393);
  static std::mutex mutex;
  // Drawing moves the shared generator on, so it is held until the number has been taken.
  const std::lock_guard lock(mutex);
  return call.Result(generator.NextUniform());
}

// The function is a template argument, so each instance is a plain function that fits the table.
// Arguments after the first are ignored; none, or a null first one, is an error.
template <auto kFunction>
TslPtr OfOne(Call call) {
  return call.Has(0) ? call.Result(kFunction(call.Number(0))) : call.Error(kBadCount);
}

// A wrong count is reported but does not end the call: the second number is taken as 0, even when
// three were given. So pow(5) complains and still gives pow(5, 0), 1.
TslPtr OfTwo(Call call, const char* complaint, double (*function)(double, double)) {
  if (!call.Has(0)) return call.Error(kBadCount);
  const double x = call.Number(0);
  if (call.Count() != 2) call.Error(complaint);
  return call.Result(function(x, call.Count() == 2 ? call.Number(1) : 0));
}

// Serves both atan and atan2: the argument count decides, not the name. One argument gives -90 to
// 90 degrees; two are y, then x, and give the full circle, so (1, -1) is 135. With too many, the
// error is reported and the result is 0.
TslPtr ArcTangent(Call call) {
  if (!call.Has(0) || call.Count() > 2) {
    call.Error(kBadCount);
    return call.Has(0) ? call.Result(0) : nullptr;
  }
  const double y = call.Number(0);
  return call.Result((call.Count() == 2 ? std::atan2(y, call.Number(1)) : std::atan(y)) * kDegreesPerRadian);
}

TslPtr Power(Call call) { return OfTwo(call, "pow needs exactly 2 args", std::pow); }

// If either number is a NaN the comparison is false and the first argument is returned, unlike
// std::fmin, which prefers the number.
TslPtr Smaller(Call call) {
  return OfTwo(call, "fmin needs exactly 2 args", [](double x, double y) { return y < x ? y : x; });
}

TslPtr Larger(Call call) {
  return OfTwo(call, "fmax needs exactly 2 args", [](double x, double y) { return y > x ? y : x; });
}

constexpr TslBuiltIn kMathBuiltIns[] = {
    {"abs", "MathLib", OfOne<[](double x) { return std::abs(x); }>, false, "MathLib 0"},
    {"fabs", "MathLib", OfOne<[](double x) { return std::abs(x); }>, false, "MathLib 0"},
    {"sqrt", "MathLib", OfOne<[](double x) { return std::sqrt(x); }>, false, "MathLib 1"},
    {"sin", "MathLib", OfOne<[](double x) { return std::sin(x * kRadiansPerDegree); }>, false, "MathLib 2"},
    {"cos", "MathLib", OfOne<[](double x) { return std::cos(x * kRadiansPerDegree); }>, false, "MathLib 3"},
    {"tan", "MathLib", OfOne<[](double x) { return std::tan(x * kRadiansPerDegree); }>, false, "MathLib 4"},
    {"atan", "MathLib", ArcTangent, false, "MathLib 5"},
    {"atan2", "MathLib", ArcTangent, false, "MathLib 5"},
    {"log", "MathLib", OfOne<[](double x) { return std::log(x); }>, false, "MathLib 6"},
    {"exp", "MathLib", OfOne<[](double x) { return std::exp(x); }>, false, "MathLib 7"},
    {"pow", "MathLib", Power, false, "MathLib 8"},
    {"floor", "MathLib", OfOne<[](double x) { return std::floor(x); }>, false, "MathLib 9"},
    {"ceil", "MathLib", OfOne<[](double x) { return std::ceil(x); }>, false, "MathLib 10"},
    {"round", "MathLib", OfOne<TslInteger>, false, "MathLib 11"},
    {"fmin", "MathLib", Smaller, false, "MathLib 12"},
    {"fmax", "MathLib", Larger, false, "MathLib 13"},
    {"random", "MathLib", Random, false, "MathLib 14"},
};

}  // namespace

void RegisterMathBuiltIns(TslInterp& interp) { DefineBuiltIns(interp, kMathBuiltIns); }
