// Angles are in degrees.

#include <cmath>
#include <mutex>

#include "core/base/random.h"
#include "script/lang/builtins/builtins.h"
#include "script/lang/value.h"

namespace {

using Call = const TslCall&;

constexpr char kBadCount[] = "bad math call argument count";
constexpr double kRadiansPerDegree = 0.017453292519943295;

/// All scripts draw from one sequence, which is the same each time the program runs.
TslPtr Random(Call call) {
  if (call.Count()) return call.Error(kBadCount);
  static RRand48 generator(696590393);
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  return call.Result(generator.NextUniform());
}

template <auto kFunction>
TslPtr OfOne(Call call) {
  return call.Has(0) ? call.Result(kFunction(call.Number(0))) : call.Error(kBadCount);
}

TslPtr OfTwo(Call call, const char* complaint, double (*function)(double, double)) {
  if (!call.Has(0)) return call.Error(kBadCount);
  const double x = call.Number(0);
  if (call.Count() != 2) call.Error(complaint);
  return call.Result(function(x, call.Count() == 2 ? call.Number(1) : 0));
}

TslPtr ArcTangent(Call call) {
  if (!call.Has(0) || call.Count() > 2) {
    call.Error(kBadCount);
    return call.Has(0) ? call.Result(0) : nullptr;
  }
  const double y = call.Number(0);
  return call.Result((call.Count() == 2 ? std::atan2(y, call.Number(1)) : std::atan(y)) * kDegreesPerRadian);
}

TslPtr Power(Call call) { return OfTwo(call, "pow needs exactly 2 args", std::pow); }

TslPtr Smaller(Call call) {
  return OfTwo(call, "fmin needs exactly 2 args", [](double x, double y) { return y < x ? y : x; });
}

TslPtr Larger(Call call) {
  return OfTwo(call, "fmax needs exactly 2 args", [](double x, double y) { return y > x ? y : x; });
}

constexpr TslBuiltIn kMathBuiltIns[] = {
    {"abs", "MathLib", OfOne<[](double x) { return std::abs(x); }>},
    {"fabs", "MathLib", OfOne<[](double x) { return std::abs(x); }>},
    {"sqrt", "MathLib", OfOne<[](double x) { return std::sqrt(x); }>},
    {"sin", "MathLib", OfOne<[](double x) { return std::sin(x * kRadiansPerDegree); }>},
    {"cos", "MathLib", OfOne<[](double x) { return std::cos(x * kRadiansPerDegree); }>},
    {"tan", "MathLib", OfOne<[](double x) { return std::tan(x * kRadiansPerDegree); }>},
    {"atan", "MathLib", ArcTangent},
    {"atan2", "MathLib", ArcTangent},
    {"log", "MathLib", OfOne<[](double x) { return std::log(x); }>},
    {"exp", "MathLib", OfOne<[](double x) { return std::exp(x); }>},
    {"pow", "MathLib", Power},
    {"floor", "MathLib", OfOne<[](double x) { return std::floor(x); }>},
    {"ceil", "MathLib", OfOne<[](double x) { return std::ceil(x); }>},
    {"round", "MathLib", OfOne<TslInteger>},
    {"fmin", "MathLib", Smaller},
    {"fmax", "MathLib", Larger},
    {"random", "MathLib", Random},
};

}  // namespace

void RegisterMathBuiltIns(TslInterp& interp) { DefineBuiltIns(interp, kMathBuiltIns); }
