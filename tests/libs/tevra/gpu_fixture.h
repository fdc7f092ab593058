// The processor's OpenCL device and one common backend over it, shared by the GPU toolbox tests, and small
// helpers to move values to and from device buffers.
#pragma once

#include <cstring>
#include <random>
#include <vector>

#include "tevra/opencl/common_backend.h"

namespace tevra_test {

GPU::GPUContextPtr ProcessorContext();
GPU::CommonBackendCL& Backend();

template <typename T>
GPU::CLBufferPtr UploadBuffer(const std::vector<T>& values, GPU::CL_Type type) {
  auto buffer = std::make_shared<GPU::CLBuffer>(values.size() * sizeof(T) / GPU::elementSize(type), type,
                                                GPU::kReadWrite, ProcessorContext());
  buffer->upload(values.data());
  return buffer;
}

/// A host matte of width x height elements of `type` holding `values`.
template <typename T>
GPU::CL_Host_Matte Matte(int width, int height, GPU::CL_Type type, const std::vector<T>& values,
                         Kyr_ImageWindow window = {}) {
  GPU::CL_Host_Matte matte;
  matte.window = window.width ? window : Kyr_ImageWindow{0, 0, uint32_t(width), uint32_t(height)};
  matte.buffer = UploadBuffer(values, type);
  return matte;
}

template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

std::vector<float> RandomFloats(size_t n, float low, float high, unsigned seed);
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed, int percentSet = 100);

}  // namespace tevra_test
