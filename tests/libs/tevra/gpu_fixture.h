// The processor's OpenCL device and one common backend over it, shared by the GPU toolbox tests, and small
// helpers to move values to and from device buffers.
#pragma once

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "tevra/opencl/common_backend.h"
#include "tevra/opencl/kernel_family.h"

namespace tevra_test {

GPU::GPUContextPtr ProcessorContext();
GPU::CommonBackendCL& Backend();
/// The processor device's limits, read once, as the GPU tracker hands them to its kernel families.
const GPU::DeviceKernelInfo& ProcessorLimits();

template <typename T>
GPU::CLBufferPtr UploadBuffer(const std::vector<T>& values, GPU::CL_Type type) {
  auto buffer = std::make_shared<GPU::CLBuffer>(values.size() * sizeof(T) / GPU::clTypeSizeBytes(type), type,
                                                GPU::CLBuffer::BUF_READ_WRITE, ProcessorContext());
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

/// The row sums of the buffer utilities in their order: `local` items each sum a run of columns, then the items
/// are added pairwise.
template <typename T>
std::vector<T> RowSumsInKernelOrder(const std::vector<T>& in, size_t rows, size_t columns, size_t local) {
  const size_t per = (columns + local - 1) / local;
  std::vector<T> out(rows);
  for (size_t r = 0; r < rows; ++r) {
    std::vector<T> slot(local);
    for (size_t lid = 0; lid < local; ++lid) {
      T sum = 0;
      const size_t start = std::min(lid * per, columns), end = std::min(start + per, columns);
      for (size_t col = start; col < end; ++col) sum += in[r * columns + col];
      slot[lid] = sum;
    }
    for (size_t s = 1; s < local; s *= 2)
      for (size_t lid = 0; lid + s < local; lid += 2 * s) slot[lid] += slot[lid + s];
    out[r] = slot[0];
  }
  return out;
}

std::vector<float> RandomFloats(size_t n, float low, float high, unsigned seed);
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed, int percentSet = 100);

}  // namespace tevra_test
