// Derivatives by central differences, against which analytic ones are checked.
#pragma once

/// The derivative at 0 of `at`, a function of a step that returns a double, an MvPoint or a Vector.
template <typename Function>
auto CentralDifference(Function&& at, double step = 1e-6) {
  return (at(step) - at(-step)) * (1 / (2 * step));
}
