// The device camera models in C, operation for operation as the kernels compute them, for tests that compare the
// two bit for bit.
#pragma once

#include <array>

#include "tevra/opencl/structure_buffers.h"

namespace tevra_test {

struct Float2 {
  float x, y;
};

/// A camera's distortion added to an image point.
Float2 AddDistortion(const GPU::CL::CL_Camera_f& c, Float2 p);
/// A pixel seen by `to` carried into the image of `from`: back-projected, through H when given, projected.
std::array<float, 3> Transfer(const GPU::CL::CL_Camera_f& from, const GPU::CL::CL_Camera_f& to,
                              const GPU::CL::CL_Matrix33_f* H, std::array<float, 3> p);

}  // namespace tevra_test
