// A local minimum of a function of one variable by Brent's method: golden-section steps combined with parabolic
// interpolation, in single precision.
#pragma once

#include <functional>

/// The abscissa of a minimum of `f` searched from `a` towards `b`. The search starts at b and works in the first
/// golden section [a, a + 0.382·(b − a)], widening to b when the first step downhill shows the way; at most 100
/// evaluations after the first. An empty `f` throws std::bad_function_call.
float BrentMinimize(const std::function<float(float)>& f, float a, float b);
