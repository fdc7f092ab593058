// The runtime that evaluates models for the machine-learning kit. LibTorch's headers are included only in torch/:
// they cost about 15 s and 1 GB of memory a file to compile.
#pragma once

#include <span>

namespace neural::backend {

/// The dot product of two vectors of equal length, evaluated by the runtime: what a caller tries first to learn
/// that the runtime loads and runs here.
float Dot(std::span<const float> a, std::span<const float> b);

}  // namespace neural::backend
