// Declarations the kernels of every family share.
#include "tevra/opencl/cl/bundle.h"

namespace GPU {
namespace {

constexpr std::string_view kCLType = R"CL(#pragma OPENCL FP_CONTRACT OFF
#ifndef CL_TYPE_DEFINED
#define CL_TYPE_DEFINED
typedef enum {
  CL_TYPE_UCHAR = 0, CL_TYPE_UINT = 1, CL_TYPE_BOOL = 2, CL_TYPE_SHORT = 3, CL_TYPE_USHORT = 4, CL_TYPE_INT = 5,
  CL_TYPE_FLOAT = 6, CL_TYPE_FLOAT2 = 7, CL_TYPE_FLOAT4 = 8, CL_TYPE_HALF2 = 9, CL_TYPE_INT2 = 10,
  CL_TYPE_INT4 = 11, CL_TYPE_UINT4 = 12, CL_TYPE_DOUBLE = 13
} CL_Type;
typedef enum {
  CL_TRACK_AFFINE = 0, CL_TRACK_PROJECTIVE = 1, CL_TRACK_TRANSLATION = 2, CL_TRACK_TRS = 3, CL_TRACK_TS = 4
} CL_TrackModel;
typedef enum { CL_ILLUMINATION_CONSTANT = 0, CL_ILLUMINATION_LINEAR = 1 } CL_IlluminationModel;
#define float2from(a, b) ((float2)((a), (b)))
#define float3from(a, b, c) ((float3)((a), (b), (c)))
#define float4from(a, b, c, d) ((float4)((a), (b), (c), (d)))
#define int2from(a, b) ((int2)((a), (b)))
#define int3from(a, b, c) ((int3)((a), (b), (c)))
#endif
)CL";

constexpr std::string_view kWindow = R"CL(#pragma OPENCL FP_CONTRACT OFF
// A window of an image: its offset from the top-left corner and its size, in pixels.
typedef struct {
  int2 lt;
  int2 size;
} CL_ImageWindow;
)CL";

constexpr std::string_view kCommon = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "Window.cl"
  #include "CLType.cl"
// Pixels outside a mask in a smoothed level.
#define MASKED_PIXEL (-1.01f)
inline int getPixelIndex(int x, int y, int width) { return y * width + x; }
inline bool insideImage(int x, int y, int2 size) { return x >= 0 && y >= 0 && x < size.x && y < size.y; }
// Bilinear sample of a float image; false when any of the four pixels is outside or masked.
inline bool sampleBilinear(__global const float* image, int2 size, float x, float y, float* value) {
  const float fx = floor(x), fy = floor(y);
  const int x0 = (int)fx, y0 = (int)fy;
  if (x0 < 0 || y0 < 0 || x0 + 1 >= size.x || y0 + 1 >= size.y) return false;
  const float ax = x - fx, ay = y - fy;
  const float p00 = image[getPixelIndex(x0, y0, size.x)], p10 = image[getPixelIndex(x0 + 1, y0, size.x)];
  const float p01 = image[getPixelIndex(x0, y0 + 1, size.x)], p11 = image[getPixelIndex(x0 + 1, y0 + 1, size.x)];
  if (p00 <= MASKED_PIXEL || p10 <= MASKED_PIXEL || p01 <= MASKED_PIXEL || p11 <= MASKED_PIXEL) return false;
  const float top = p00 + ax * (p10 - p00);
  const float bottom = p01 + ax * (p11 - p01);
  *value = top + ay * (bottom - top);
  return true;
}
)CL";

constexpr std::string_view kMatrixDefs = R"CL(#pragma OPENCL FP_CONTRACT OFF
// Matrices by rows.
typedef struct { float3 rx, ry; } CL_Matrix23_f;
typedef struct { float3 rx, ry, rz; } CL_Matrix33_f;
typedef struct { float4 r[4]; } CL_Matrix44_f;
)CL";

constexpr std::string_view kMatrix = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "MatrixDefs.cl"
  #include "Common.cl"
// Products written out term by term, so that every device rounds them alike.
inline float dot3(float3 a, float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float3 cl_mat33f_multv3_s(__global const CL_Matrix33_f* a, float3 p) {
  return (float3)(dot3(a->rx, p), dot3(a->ry, p), dot3(a->rz, p));
}
inline float3 cl_mat33Tf_multv3_s(__global const CL_Matrix33_f* a, float3 p) {
  return (float3)(a->rx.x * p.x + a->ry.x * p.y + a->rz.x * p.z, a->rx.y * p.x + a->ry.y * p.y + a->rz.y * p.z,
                  a->rx.z * p.x + a->ry.z * p.y + a->rz.z * p.z);
}
inline float2 cl_mat23f_multv3_s(__global const CL_Matrix23_f* a, float3 p) {
  return (float2)(dot3(a->rx, p), dot3(a->ry, p));
}
)CL";

constexpr std::string_view kDownres = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "CLType.cl"
  #include "Window.cl"
// A filter mask: its centre and size.
typedef struct { int2 centre; int2 size; } Mask2DLayout;
// One pass of a separable convolution inside a window; samples outside the window take its nearest edge pixel.
// `step` is (1, 0) along rows and (0, 1) along columns. Pixels outside the window are left as they are.
__kernel void convolveWindow(__global const float* source, __global float* destination, int2 size,
                             CL_ImageWindow window, __global const float* weights, int radius, int2 step,
                             float scale) {
  const int x = window.lt.x + get_global_id(0), y = window.lt.y + get_global_id(1);
  if (get_global_id(0) >= window.size.x || get_global_id(1) >= window.size.y) return;
  float sum = 0.0f;
  for (int k = -radius; k <= radius; ++k) {
    const int sx = clamp(x + k * step.x, window.lt.x, window.lt.x + window.size.x - 1);
    const int sy = clamp(y + k * step.y, window.lt.y, window.lt.y + window.size.y - 1);
    sum += weights[k + radius] * source[sy * size.x + sx];
  }
  destination[y * size.x + x] = sum * scale;
}
)CL";

constexpr KernelSourceFile kSources[] = {
    {":/GPU/Common/CL/CLType.cl", kCLType}, {":/GPU/Common/CL/Window.cl", kWindow},
    {":/GPU/Common/CL/Common.cl", kCommon}, {":/GPU/Common/CL/MatrixDefs.cl", kMatrixDefs},
    {":/GPU/Common/CL/Matrix.cl", kMatrix}, {":/GPU/Common/CL/downres.cl", kDownres},
};

}  // namespace

std::span<const KernelSourceFile> commonKernelSources() { return kSources; }

}  // namespace GPU
