// The GPU tracker's kernels. Each has a C version of itself in reference_kernels.cpp, written operation for
// operation in the same order, so that a device without fused operations gives the same bits as the processor.
#include "tevra/opencl/cl/bundle.h"

#include <vector>

namespace GPU {
namespace {

constexpr std::string_view kImageProc = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "../../Common/CL/Common.cl"
// Item (x, y) averages the 2 x 2 source pixels from (2x, 2y), repeating the last column or row of an odd size.
__kernel void halveImage(__global const PIXEL* source, int2 sourceSize, __global PIXEL* destination,
                         int2 destinationSize) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= destinationSize.x || y >= destinationSize.y) return;
  const int sx = 2 * x, sy = 2 * y;
  const int ox = sx + 1 < sourceSize.x ? 1 : 0, oy = sy + 1 < sourceSize.y ? 1 : 0;
  const float sum = (float)source[getPixelIndex(sx, sy, sourceSize.x)] +
                    (float)source[getPixelIndex(sx + ox, sy, sourceSize.x)] +
                    (float)source[getPixelIndex(sx, sy + oy, sourceSize.x)] +
                    (float)source[getPixelIndex(sx + ox, sy + oy, sourceSize.x)];
  destination[getPixelIndex(x, y, destinationSize.x)] = (PIXEL)(sum / 4.0f);
}
__kernel void maskImage(__global float* image, __global const uchar* mask, int count) {
  const int i = get_global_id(0);
  if (i < count && mask[i] == 0) image[i] = MASKED_PIXEL;
}
)CL";

constexpr std::string_view kImageProcF = R"CL(#pragma OPENCL FP_CONTRACT OFF
#define PIXEL float
  #include "ImageProcKernels.cl"
)CL";

constexpr std::string_view kImageProcUC = R"CL(#pragma OPENCL FP_CONTRACT OFF
#define PIXEL uchar
  #include "ImageProcKernels.cl"
// 255 where any of the 2 x 2 source bytes is set.
__kernel void halveMask(__global const uchar* source, int2 sourceSize, __global uchar* destination,
                        int2 destinationSize) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= destinationSize.x || y >= destinationSize.y) return;
  const int sx = 2 * x, sy = 2 * y;
  const int ox = sx + 1 < sourceSize.x ? 1 : 0, oy = sy + 1 < sourceSize.y ? 1 : 0;
  const bool any = source[getPixelIndex(sx, sy, sourceSize.x)] || source[getPixelIndex(sx + ox, sy, sourceSize.x)] ||
                   source[getPixelIndex(sx, sy + oy, sourceSize.x)] ||
                   source[getPixelIndex(sx + ox, sy + oy, sourceSize.x)];
  destination[getPixelIndex(x, y, destinationSize.x)] = any ? 255 : 0;
}
)CL";

constexpr std::string_view kBufferKernels = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "../../Common/CL/Matrix.cl"
// One channel of interleaved pixels as float on the 0-255 scale; channel -1 is the mean of the first three.
__kernel void selectChannelUC(__global const uchar* source, int channels, int channel, __global float* destination,
                              int count) {
  const int i = get_global_id(0);
  if (i >= count) return;
  __global const uchar* pixel = source + i * channels;
  destination[i] = channel >= 0 ? (float)pixel[channel]
                                : ((float)pixel[0] + (float)pixel[1] + (float)pixel[2]) / 3.0f;
}
__kernel void selectChannelUS(__global const ushort* source, int channels, int channel, __global float* destination,
                              int count) {
  const int i = get_global_id(0);
  if (i >= count) return;
  __global const ushort* pixel = source + i * channels;
  const float value = channel >= 0 ? (float)pixel[channel]
                                   : ((float)pixel[0] + (float)pixel[1] + (float)pixel[2]) / 3.0f;
  destination[i] = value / 257.0f;
}
__kernel void selectChannelF(__global const float* source, int channels, int channel, __global float* destination,
                             int count) {
  const int i = get_global_id(0);
  if (i >= count) return;
  __global const float* pixel = source + i * channels;
  const float value = channel >= 0 ? pixel[channel] : (pixel[0] + pixel[1] + pixel[2]) / 3.0f;
  destination[i] = value * 255.0f;
}
// 255 where a matte byte is set.
__kernel void convertMask(__global const uchar* matte, __global uchar* mask, int count) {
  const int i = get_global_id(0);
  if (i < count) mask[i] = matte[i] ? 255 : 0;
}
// 255 where a bit of a binary matte is set: each row its own run of 32-bit words, bit x of a row in word x / 32 at
// position x % 32.
__kernel void convertBitMask(__global const uint* words, int wordsPerRow, int width, __global uchar* mask,
                             int count) {
  const int i = get_global_id(0);
  if (i >= count) return;
  const int y = i / width, x = i % width;
  mask[i] = (words[y * wordsPerRow + (x >> 5)] >> (x & 31)) & 1u ? 255 : 0;
}
// Feature positions of a level mapped through a homography of internal coordinates: a level pixel p stands for
// the full-resolution pixel (p + 0.5) * scale - 0.5, which is (u, v, zh) about the principal point.
__kernel void transformFeatures(__global const float2* positions, int count, __global const CL_Matrix33_f* homography,
                                float4 camera, float scale, __global float2* transformed) {
  const int i = get_global_id(0);
  if (i >= count) return;
  const float2 p = positions[i];
  const float3 u = (float3)((p.x + 0.5f) * scale - 0.5f - camera.x, (p.y + 0.5f) * scale - 0.5f - camera.y,
                            camera.z);
  const float3 q = cl_mat33f_multv3_s(homography, u);
  const float x = camera.z * q.x / q.z + camera.x, y = camera.z * q.y / q.z + camera.y;
  transformed[i] = (float2)((x + 0.5f) / scale - 0.5f, (y + 0.5f) / scale - 0.5f);
}
)CL";

constexpr std::string_view kGradient = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "../../Common/CL/Common.cl"
// Squared gradient of a smoothed level (0-1 scale) in 8-bit levels squared, by central differences; 0 where any
// pixel of the 3 x 3 neighbourhood is outside the image or the mask.
__kernel void squaredGradient(__global const float* image, __global const uchar* mask, int2 size,
                              __global uint* gradient) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= size.x || y >= size.y) return;
  uint result = 0;
  if (x > 0 && y > 0 && x + 1 < size.x && y + 1 < size.y) {
    bool inside = true;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) inside = inside && mask[getPixelIndex(x + dx, y + dy, size.x)] != 0;
    if (inside) {
      const float gx = (image[getPixelIndex(x + 1, y, size.x)] - image[getPixelIndex(x - 1, y, size.x)]) * 127.5f;
      const float gy = (image[getPixelIndex(x, y + 1, size.x)] - image[getPixelIndex(x, y - 1, size.x)]) * 127.5f;
      result = convert_uint_sat(gx * gx + gy * gy);
    }
  }
  gradient[getPixelIndex(x, y, size.x)] = result;
}
// Marks the pixels of a window whose squared gradient reaches the threshold: 1 selected, 0 not.
__kernel void selectFeatures(__global const uint* gradient, int2 size, CL_ImageWindow window, uint threshold,
                             __global uchar* selected) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= size.x || y >= size.y) return;
  const bool inside = x >= window.lt.x && y >= window.lt.y && x < window.lt.x + window.size.x &&
                      y < window.lt.y + window.size.y;
  const uint g = gradient[getPixelIndex(x, y, size.x)];
  selected[getPixelIndex(x, y, size.x)] = inside && g > 0 && g >= threshold ? 1 : 0;
}
)CL";

constexpr std::string_view kCorrelation = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "../../Common/CL/Window.cl"
  #include "../../Common/CL/Common.cl"
// The mean absolute difference between the features and the target level moved by one offset of the correlation
// window, after the mean difference (a change of lighting) is taken out. The target is sampled bilinearly at the
// features' positions, which turned features leave between pixels; offsets that see fewer than `least` features
// inside the target's image and mask score `unseen`.
__kernel void correlateFeatures(__global const float2* positions, __global const float* values, int count,
                                __global const float* target, int2 size, int2 firstOffset, int2 windowSize, int least,
                                float unseen, __global float* scores) {
  const int ox = get_global_id(0), oy = get_global_id(1);
  if (ox >= windowSize.x || oy >= windowSize.y) return;
  const float dx = (float)(firstOffset.x + ox), dy = (float)(firstOffset.y + oy);
  float shift = 0.0f;
  int seen = 0;
  for (int i = 0; i < count; ++i) {
    float t;
    if (!sampleBilinear(target, size, positions[i].x + dx, positions[i].y + dy, &t)) continue;
    shift += t - values[i];
    ++seen;
  }
  if (seen < least || seen == 0) {
    scores[getPixelIndex(ox, oy, windowSize.x)] = unseen;
    return;
  }
  shift = shift / (float)seen;
  float sum = 0.0f;
  for (int i = 0; i < count; ++i) {
    float t;
    if (!sampleBilinear(target, size, positions[i].x + dx, positions[i].y + dy, &t)) continue;
    sum += fabs(t - values[i] - shift);
  }
  scores[getPixelIndex(ox, oy, windowSize.x)] = sum / (float)seen;
}
)CL";

constexpr std::string_view kCorrelationF = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "image_correlation__kernels.cl"
)CL";

constexpr std::string_view kWarp = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "../../Common/CL/Matrix.cl"
// Each destination pixel maps through the homography (destination to source pixels) and takes the bilinear
// source value when the four source pixels are inside the image and the mask; otherwise 0 with its mask unset.
__kernel void warpImageMask(__global const float* source, __global const uchar* sourceMask, int2 sourceSize,
                            __global const CL_Matrix33_f* homography, __global float* destination,
                            __global uchar* destinationMask, int2 destinationSize) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (x >= destinationSize.x || y >= destinationSize.y) return;
  const float3 q = cl_mat33f_multv3_s(homography, (float3)((float)x, (float)y, 1.0f));
  const int i = getPixelIndex(x, y, destinationSize.x);
  destination[i] = 0.0f;
  destinationMask[i] = 0;
  if (q.z <= 0.0f) return;
  const float sx = q.x / q.z, sy = q.y / q.z;
  const float fx = floor(sx), fy = floor(sy);
  const int x0 = (int)fx, y0 = (int)fy;
  if (sx < 0.0f || sy < 0.0f || x0 + 1 >= sourceSize.x || y0 + 1 >= sourceSize.y) return;
  const int w = sourceSize.x;
  if (!sourceMask[y0 * w + x0] || !sourceMask[y0 * w + x0 + 1] || !sourceMask[(y0 + 1) * w + x0] ||
      !sourceMask[(y0 + 1) * w + x0 + 1])
    return;
  const float ax = sx - fx, ay = sy - fy;
  const float top = source[y0 * w + x0] + ax * (source[y0 * w + x0 + 1] - source[y0 * w + x0]);
  const float bottom = source[(y0 + 1) * w + x0] + ax * (source[(y0 + 1) * w + x0 + 1] - source[(y0 + 1) * w + x0]);
  destination[i] = top + ay * (bottom - top);
  destinationMask[i] = 255;
}
// Marks the mask pixels of a window that a homography of internal coordinates carries inside the image: pixel
// (x, y) stands for its centre (x + 0.5, y + 0.5), that is (u, v, zh) about the principal point.
__kernel void warpMaskAndOverlap(__global const uchar* mask, int2 size, int4 window,
                                 __global const CL_Matrix33_f* homography, float4 camera, __global uchar* landed) {
  const int gx = get_global_id(0), gy = get_global_id(1);
  if (gx >= window.z || gy >= window.w) return;
  const int x = window.x + gx, y = window.y + gy, i = gy * window.z + gx;
  landed[i] = 0;
  if (!mask[getPixelIndex(x, y, size.x)]) return;
  const float3 q = cl_mat33f_multv3_s(
      homography, (float3)((float)x + 0.5f - camera.x, (float)y + 0.5f - camera.y, camera.z));
  if (q.z <= 0.0f) return;
  const float px = camera.z * q.x / q.z + camera.x, py = camera.z * q.y / q.z + camera.y;
  if (px >= 0.0f && py >= 0.0f && px < (float)size.x && py < (float)size.y) landed[i] = 1;
}
)CL";

constexpr std::string_view kOptimize = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "../../Common/CL/Matrix.cl"
// One row of the Gauss-Newton system per feature. The feature's level pixel p stands for the full-resolution
// pixel X = (p + 0.5) * scale - 0.5, that is (u, v, zh) about the principal point; the homography H maps it to
// q = H (u, v, zh), seen at zh q.xy / q.z. With T the target level sampled there and (a, b) the illumination, the
// residual is a T + b - R. The row holds: valid (1 or 0), the residual, T, and the derivatives of the residual by
// the nine entries of H, row by row.
#define ROW 12
__kernel void residualRows(__global const float2* positions, __global const float* values, int count,
                           __global const CL_Matrix33_f* homography, float4 camera, float scale,
                           __global const float* target, int2 size, float2 illumination, __global REAL* rows) {
  const int i = get_global_id(0);
  if (i >= count) return;
  __global REAL* row = rows + i * ROW;
  for (int k = 0; k < ROW; ++k) row[k] = 0;
  const float2 p = positions[i];
  const float3 u = (float3)((p.x + 0.5f) * scale - 0.5f - camera.x, (p.y + 0.5f) * scale - 0.5f - camera.y,
                            camera.z);
  const float3 q = cl_mat33f_multv3_s(homography, u);
  if (q.z <= 0.0f) return;
  const float sx = q.x / q.z, sy = q.y / q.z;
  const float x = (camera.z * sx + camera.x + 0.5f) / scale - 0.5f;
  const float y = (camera.z * sy + camera.y + 0.5f) / scale - 0.5f;
  float t, left, right, up, down;
  if (!sampleBilinear(target, size, x, y, &t) || !sampleBilinear(target, size, x - 1.0f, y, &left) ||
      !sampleBilinear(target, size, x + 1.0f, y, &right) || !sampleBilinear(target, size, x, y - 1.0f, &up) ||
      !sampleBilinear(target, size, x, y + 1.0f, &down))
    return;
  const float gx = (right - left) * 0.5f, gy = (down - up) * 0.5f;
  // d(level x)/d(sx) = zh / scale; d(sx)/dH row 0 = u / q.z, row 2 = -sx u / q.z.
  const float k = camera.z / scale;
  const float ax = illumination.x * gx * k / q.z, ay = illumination.x * gy * k / q.z;
  row[0] = 1;
  row[1] = (REAL)(illumination.x * t + illumination.y - values[i]);
  row[2] = (REAL)t;
  row[3] = (REAL)(ax * u.x);
  row[4] = (REAL)(ax * u.y);
  row[5] = (REAL)(ax * u.z);
  row[6] = (REAL)(ay * u.x);
  row[7] = (REAL)(ay * u.y);
  row[8] = (REAL)(ay * u.z);
  const float w = -(ax * sx + ay * sy);
  row[9] = (REAL)(w * u.x);
  row[10] = (REAL)(w * u.y);
  row[11] = (REAL)(w * u.z);
}
)CL";

constexpr std::string_view kOptimizeF = R"CL(#pragma OPENCL FP_CONTRACT OFF
#define REAL float
  #include "optimize__kernels.cl"
)CL";

constexpr KernelSourceFile kSources[] = {
    {":/GPU/Tracker/CL/ImageProcKernels.cl", kImageProc},
    {":/GPU/Tracker/CL/ImageProcKernelsF.cl", kImageProcF},
    {":/GPU/Tracker/CL/ImageProcKernelsUC.cl", kImageProcUC},
    {":/GPU/Tracker/CL/buffer__kernelsF.cl", kBufferKernels},
    {":/GPU/Tracker/CL/image_gradient__kernels.cl", kGradient},
    {":/GPU/Tracker/CL/image_correlation__kernels.cl", kCorrelation},
    {":/GPU/Tracker/CL/image_correlation__kernelsF.cl", kCorrelationF},
    {":/GPU/Tracker/CL/image_warp__kernels.cl", kWarp},
    {":/GPU/Tracker/CL/optimize__kernels.cl", kOptimize},
    {":/GPU/Tracker/CL/optimize__kernelsF.cl", kOptimizeF},
};

}  // namespace

std::span<const KernelSourceFile> trackerKernelSources() { return kSources; }

std::span<const KernelSourceFile> kernelSourceBundle() {
  static const std::vector<KernelSourceFile> all = [] {
    std::vector<KernelSourceFile> files(commonKernelSources().begin(), commonKernelSources().end());
    files.insert(files.end(), imagingKernelSources().begin(), imagingKernelSources().end());
    files.insert(files.end(), trackerKernelSources().begin(), trackerKernelSources().end());
    return files;
  }();
  return all;
}

}  // namespace GPU
