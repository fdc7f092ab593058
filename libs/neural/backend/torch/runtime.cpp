/*
 * Wraps the two spans as one-dimensional float32 LibTorch tensors over the caller's own memory and
 * returns their dot product as a plain float; spans of different lengths throw
 * std::invalid_argument before any tensor is made.
 */
#include "neural/backend/runtime.h"

#include <torch/torch.h>

#include <stdexcept>

namespace neural::backend {

float Dot(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size()) throw std::invalid_argument("vectors of different lengths");
  const auto length = static_cast<int64_t>(a.size());
  // from_blob neither copies nor frees: the spans outlive the tensors.
  const auto options = torch::TensorOptions().dtype(torch::kFloat32);
  const torch::Tensor left = torch::from_blob(const_cast<float*>(a.data()), {length}, options);
  const torch::Tensor right = torch::from_blob(const_cast<float*>(b.data()), {length}, options);
  return torch::dot(left, right).item<float>();
}

}  // namespace neural::backend
