// The GPU tracker's kernels. Each has a C version of itself in reference_kernels.cpp, written operation for
// operation in the same order, so that a device without fused operations gives the same bits as the processor.
#include "tevra/opencl/cl/bundle.h"

#include <vector>

namespace GPU {
namespace {

// A template in effect: PIXEL has no definition here, so the text builds only through a wrapper
// that defines it first. For a source 5 wide and a destination 3 wide, item x = 2 has sx = 4 and
// sx + 1 = 5 is past the end, so ox is 0 and column 4 counts twice. The divisor can therefore stay
// 4 at odd edges. The destination may be at most half the source rounded up, or sx itself leaves
// the row. The early return lets the work range be larger than the destination. maskImage works on
// floats whatever PIXEL is.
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

// The float build of the shared text. The define has to stand before the include, because PIXEL is
// replaced as the kernels' lines are read. Here the cast back to PIXEL loses nothing, so a block
// of 10, 11, 11 and 11 keeps its mean of 10.75. The byte build defines halveImage and maskImage
// under the same names, so the two texts cannot be joined in one source and have to be built as
// separate programs.
constexpr std::string_view kImageProcF = R"CL(#pragma OPENCL FP_CONTRACT OFF
#define PIXEL float
  #include "ImageProcKernels.cl"
)CL";

// The byte build of the shared text, in which the cast to PIXEL drops the fraction: 10, 11, 11 and
// 11 sum to 43 and give 10, not 11. That is why masks have a kernel of their own. Averaging a
// block with a single 255 would give 63, and one with a single 1 would give 0 and lose the pixel.
// halveMask takes the logical OR instead and writes exactly 0 or 255, so a set pixel survives each
// halving, while the area it stands for grows. Odd sizes repeat the last column or row as in
// halveImage.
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

// The reduction in computeVarianceFromRGBWG needs a power-of-two group size, 6 floats of local
// memory per item and 6 floats of partial per group; with 4 groups, g^2 (row 3) of group 1 lands
// at 3 * 4 + 1 = 13. getSubWindowMask only updates result, so the caller must first set the count
// to 0, the maxima low and the minima high; an empty mask leaves those values. computeReduceIndex
// turns flags 0 1 1 0 1 with prefix sums 0 1 2 2 3 into indices 1, 2, 4. In
// bufferKyrMaskToUcharLittleEndian, width 40 with 2 words a row uses 8 bits of the second word.
constexpr std::string_view kBufferKernels = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "../../Common/CL/Matrix.cl"
// One channel of interleaved 8-bit pixels as bytes.
__kernel void selectChannelFromRGB8Bit(__global const uchar* source, int channels, int channel,
                                       __global uchar* destination, int count) {
  const int i = get_global_id(0);
  if (i >= count) return;
  __global const uchar* pixel = source + i * channels;
  destination[i] = pixel[channel];
}
// One channel of interleaved 16-bit pixels, kept 16-bit.
__kernel void selectChannelFromRGB16Bit(__global const ushort* source, int channels, int channel,
                                        __global ushort* destination, int count) {
  const int i = get_global_id(0);
  if (i >= count) return;
  __global const ushort* pixel = source + i * channels;
  destination[i] = pixel[channel];
}
// One channel of interleaved float pixels, kept float.
__kernel void selectChannelFromRGB32BitF(__global const float* source, int channels, int channel,
                                         __global float* destination, int count) {
  const int i = get_global_id(0);
  if (i >= count) return;
  __global const float* pixel = source + i * channels;
  destination[i] = pixel[channel];
}
// The channel statistics of interleaved pixels: each group's sums of r, r^2, g, g^2, b and b^2 over the first
// three of each pixel's `channels` values (read by their element size: 1 byte, 2 unsigned 16-bit, 4 float) into
// rows 0 to 5 of its column of `partial`. Items beyond n add zeros; the group sums by pairwise addition.
__kernel void computeVarianceFromRGBWG(__global const uchar* source, __local float* sums, __global float* partial,
                                       uint n, int channels, int elementSize) {
  const uint id = get_global_id(0);
  const int lid = get_local_id(0), groupSize = get_local_size(0), group = get_group_id(0);
  const int groups = get_num_groups(0);
  for (int c = 0; c < 3; ++c) {
    float v = 0.0f;
    if (id < n) {
      const uint k = id * channels + c;
      v = elementSize == 4   ? ((__global const float*)source)[k]
          : elementSize == 2 ? (float)((__global const ushort*)source)[k]
                             : (float)source[k];
    }
    sums[2 * c * groupSize + lid] = v;
    sums[(2 * c + 1) * groupSize + lid] = v * v;
  }
  barrier(CLK_LOCAL_MEM_FENCE);
  for (int step = 2; step <= groupSize; step <<= 1) {
    if (lid % step == 0)
      for (int j = 0; j < 6; ++j) sums[j * groupSize + lid] += sums[j * groupSize + lid + step / 2];
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (lid == 0)
    for (int j = 0; j < 6; ++j) partial[j * groups + group] = sums[j * groupSize];
}
// 255 where a matte byte is set.
__kernel void convertMask(__global const uchar* matte, __global uchar* mask, int count) {
  const int i = get_global_id(0);
  if (i < count) mask[i] = matte[i] ? 255 : 0;
}
// The two coordinate planes of an ST map held as RGB floats: red is x, green is y.
__kernel void extractSTmapXYfromRGB(__global const float* rgb, __global float* mapX, __global float* mapY) {
  const int k = get_global_id(1) * get_global_size(0) + get_global_id(0);
  mapX[k] = rgb[3 * k];
  mapY[k] = rgb[3 * k + 1];
}
// 255 where a bit of a binary matte is set, from the matte's rows as they lie in memory (`wordsPerRow` 32-bit words
// a row, its stride): item k takes word k % wordsPerRow of row k / wordsPerRow, its bytes in memory order and
// their bits from the least significant; bits past the mask's width are ignored.
__kernel void bufferKyrMaskToUcharLittleEndian(__global const uchar* packed, __global uchar* mask, uint width,
                                                int wordsPerRow) {
  const int k = get_global_id(0);
  const int row = k / wordsPerRow, column = k % wordsPerRow;
  __global const uchar* word = packed + (size_t)row * wordsPerRow * 4 + column * 4;
  for (int i = 0; i < 32; ++i) {
    const uint x = 32 * column + i;
    if (x < width) mask[(size_t)row * width + x] = (word[i >> 3] >> (i & 7)) & 1u ? 255 : 0;
  }
}
// The set pixels of a byte mask as a count and their largest and smallest column and row, each by atomics into
// result[0] to result[4]; the row length is the range's width.
__kernel void getSubWindowMask(__global const uchar* mask, __global int* result) {
  const int x = get_global_id(0), y = get_global_id(1);
  if (mask[y * get_global_size(0) + x] == 0) return;
  atomic_inc(&result[0]);
  atomic_max(&result[1], x);
  atomic_min(&result[2], x);
  atomic_max(&result[3], y);
  atomic_min(&result[4], y);
}
// 16-bit values to 8-bit by integer division by 256.
__kernel void bufferIntensityFrom16Bit(__global const ushort* source, __global uchar* destination) {
  const int i = get_global_id(0);
  destination[i] = (uchar)(source[i] / 256);
}
// Feature positions of a level carried by H about the level's centre (integer halves) at zh: the homogeneous
// point T = H (p - c, zh) and its position zh T.xy / T.z + c.
__kernel void transformFeatures(__global const float2* positions, int2 frameSize, float zh,
                                __global const CL_Matrix33_f* homography, __global float2* transformed,
                                __global float4* points) {
  const int i = get_global_id(0);
  const float2 centre = convert_float2(frameSize / 2);
  const float2 p = positions[i] - centre;
  const float3 T = cl_mat33f_multv3_s(homography, (float3)(p.x, p.y, zh));
  points[i] = (float4)(T, 0.0f);
  const float k = zh / T.z;
  transformed[i] = (float2)(T.x * k, T.y * k) + centre;
}
// The float4 patch (x and y gradient, value, validity) of a window of a float level whose invalid pixels are -1
// or below. Inside the window the gradients are central differences; on its border the neighbours are clamped to
// the level and the difference is taken over their distance. The fixed test wants the pixel and its four
// neighbours valid, the older one only the pixel.
inline void imagePatchPixel(__global const float* b, __write_only image2d_t patch,
                            __global const CL_ImageWindow* window, int2 size, bool fixed) {
  const int u = get_global_id(0), v = get_global_id(1);
  const int2 ws = window->size;
  if (u >= ws.x || v >= ws.y) return;
  const int bx = u + window->lt.x, by = v + window->lt.y;
  const int i = by * size.x + bx;
  int left = i - 1, right = i + 1, up = i - size.x, down = i + size.x;
  float gx, gy;
  if (u > 0 && u < ws.x - 1 && v > 0 && v < ws.y - 1) {
    gx = (b[right] - b[left]) / 2.0f;
    gy = (b[down] - b[up]) / 2.0f;
  } else {
    const int l = max(0, bx - 1), r = min(size.x - 1, bx + 1), t = max(0, by - 1), d = min(size.y - 1, by + 1);
    left = by * size.x + l, right = by * size.x + r, up = t * size.x + bx, down = d * size.x + bx;
    gx = r > l ? (b[right] - b[left]) / (float)(r - l) : 0.0f;
    gy = d > t ? (b[down] - b[up]) / (float)(d - t) : 0.0f;
  }
  const bool valid = fixed ? b[i] > -1.0f && b[left] > -1.0f && b[right] > -1.0f && b[up] > -1.0f && b[down] > -1.0f
                           : b[i] >= -1.0f;
  write_imagef(patch, (int2)(u, v), (float4)(gx, gy, b[i], valid ? 1.0f : 0.0f));
}
// The indices of the flagged elements, packed in increasing order, from the flags' inclusive prefix sums.
__kernel void computeReduceIndex(__global const int* flags, __global const int* prefix, __global int* indices) {
  const int i = get_global_id(0);
  if (flags[i] != 0) indices[prefix[i] - 1] = i;
}
__kernel void imageGradientMaskFromBuffer(__global const float* b, __write_only image2d_t patch,
                                          __global const CL_ImageWindow* window, int2 size) {
  imagePatchPixel(b, patch, window, size, true);
}
// One value a pixel to float on the 0-255 scale, by the source's element size: bytes as they are, 16-bit
// divided by 257, float (0-1) times 255. 65535 / 257 is 255, so every type shares the scale that the 8-bit path
// and the tracker's thresholds use (a division by 255 would put full-scale 16-bit white at 257); bytes are
// converted here too, as grey 8-bit images tracked in float take this path.
__kernel void bufferToFloat(__global const uchar* source, __global float* destination, int elementSize) {
  const int i = get_global_id(0);
  switch (elementSize) {
    case 1: destination[i] = (float)source[i]; break;
    case 2: destination[i] = (float)((__global const ushort*)source)[i] / 257.0f; break;
    case 4: destination[i] = ((__global const float*)source)[i] * 255.0f; break;
    default: break;
  }
}
__kernel void fillBuffer_uc(__global uchar* buffer, uchar value) { buffer[get_global_id(0)] = value; }
__kernel void fillBuffer_float(__global float* buffer, float value) { buffer[get_global_id(0)] = value; }
__kernel void imageGradientMaskFromBuffer_Unfixed(__global const float* b, __write_only image2d_t patch,
                                                  __global const CL_ImageWindow* window, int2 size) {
  imagePatchPixel(b, patch, window, size, false);
}
)CL";

// buildJacobian always handles table entries in eights: a length of 20 reads 24 pairs and writes
// 24 rows, so table and partial must be padded to a multiple of 8. The group size must be a power
// of two, with 8 REAL of local memory per item. Nine motion and two illumination parameters put
// the residual at J[11] and the root distance at J[12], which fills MAX_PARAMETERS. Rejected
// features leave J zero and add nothing. A residual of 0.06 has chi^2 = 9, beyond 5, so its
// distance is 9 / 10000 + 4.9995 = 5.0004; at exactly 5 both branches agree.
constexpr std::string_view kOptimize = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "../../Common/CL/Matrix.cl"
// The robust image residual of the homography refinement. A feature at reference level pixel p is seen in the
// target at a precomputed position x (level pixels) inside a float4 patch (x and y gradient, value, validity)
// whose top-left lies at `window->lt`. Its residual is r = a T + b - R under the illumination (a, b), weighted
// robustly: an inlier (chi^2 = r^2 / sigma^2 up to 5) has weight 1 / sigma, an outlier 1 / (100 sigma) and a
// distance that joins the inlier's continuously.
#define ROBUST_SIGMA 0.02f
#define OUTLIER_SCALE 100.0f
#define OUTLIER_THRESHOLD 5.0f
#define MAX_PARAMETERS 13
// The patch image at a window position, read bilinearly (corners at the floor, clamped to the patch's edge).
// Rejected outside the level or next to an invalid pixel.
inline bool samplePatchImage(__read_only image2d_t patch, float2 x, int2 frameSize, float4* value) {
  if (x.x < 0.0f || x.y < 0.0f || x.x >= (float)(frameSize.x - 1) || x.y >= (float)(frameSize.y - 1)) return false;
  const sampler_t nearest = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
  const float fx = floor(x.x), fy = floor(x.y);
  const int x0 = (int)fx, y0 = (int)fy;
  const float a = x.x - fx, b = x.y - fy;
  const float w00 = (1.0f - a) * (1.0f - b), w10 = a * (1.0f - b), w01 = (1.0f - a) * b, w11 = a * b;
  const float4 t00 = read_imagef(patch, nearest, (int2)(x0, y0));
  const float4 t10 = read_imagef(patch, nearest, (int2)(x0 + 1, y0));
  const float4 t01 = read_imagef(patch, nearest, (int2)(x0, y0 + 1));
  const float4 t11 = read_imagef(patch, nearest, (int2)(x0 + 1, y0 + 1));
  *value = w00 * t00 + w10 * t10 + w01 * t01 + w11 * t11;
  return fabs((*value).w - 1.0f) <= 0.000001f;
}
// The same patch as a buffer of the window's size; every corner must be valid.
inline bool samplePatchBuffer(__global const float4* patch, float2 x, int2 size, float4* value) {
  const int2 f = convert_int2(x);
  if (x.x < 0.0f || x.y < 0.0f || f.x < 0 || f.y < 0 || f.x >= size.x - 1 || f.y >= size.y - 1) return false;
  const float a = x.x - (float)f.x, b = x.y - (float)f.y;
  const int i = f.y * size.x + f.x;
  const float4 t00 = patch[i], t10 = patch[i + 1], t01 = patch[i + size.x], t11 = patch[i + size.x + 1];
  if (t00.w != 1.0f || t10.w != 1.0f || t01.w != 1.0f || t11.w != 1.0f) return false;
  const float w00 = (1.0f - a) * (1.0f - b), w10 = a * (1.0f - b), w01 = (1.0f - a) * b, w11 = a * b;
  *value = w00 * t00 + w10 * t10 + w01 * t01 + w11 * t11;
  return true;
}
inline int motionParameterCount(int model) {
  switch (model) {
    case CL_TRACK_AFFINE: return 6;
    case CL_TRACK_PROJECTIVE: return 9;
    case CL_TRACK_TRANSLATION: return 2;
    case CL_TRACK_TRANSROTSCALE: return 4;
    case CL_TRACK_TRANSSCALE: return 3;
    default: return 0;
  }
}
// Per feature the derivative vector J (motion, illumination, weighted residual, square root of the robust
// distance); the products J[i] J[j] named by the table are summed over each work group, eight at a time, into
// the group's column of `partial` (row k at k * groups + group).
__kernel void buildJacobian(__global const float* referenceValues, __global const float2* referencePositions,
                            __global const float2* targetPositions, __global const float4* targetPoints,
                            __read_only image2d_t patch, __global const float4* patchBuffer,
                            __global const CL_ImageWindow* window, int2 frameSize, float zh,
                            __global REAL* partial, __local REAL* slots, uint n, float2 illumination, int model,
                            int illuminationModel, __global const int2* table, int length) {
  const uint id = get_global_id(0);
  const int lid = get_local_id(0), groupSize = get_local_size(0), group = get_group_id(0);
  const int groups = get_num_groups(0);
  const int nm = motionParameterCount(model), ni = illuminationModel == CL_ILLUMINATION_LINEAR ? 2 : 0;
  const int np = nm + ni;
  REAL J[MAX_PARAMETERS];
  for (int k = 0; k < MAX_PARAMETERS; ++k) J[k] = (REAL)0;
  if (id < n) {
    const float2 x = targetPositions[id] - convert_float2(window->lt);
    float4 t;
    const bool kept = patchBuffer ? samplePatchBuffer(patchBuffer, x, window->size, &t)
                                  : samplePatchImage(patch, x, frameSize, &t);
    if (kept) {
      const float gx = t.x, gy = t.y, it = t.z;
      const float r = illumination.x * it + illumination.y - referenceValues[id];
      const float2 pIn = referencePositions[id] - convert_float2(frameSize / 2);
      const float chi2 = r * r / (ROBUST_SIGMA * ROBUST_SIGMA);
      float variance = ROBUST_SIGMA * ROBUST_SIGMA, distance = chi2;
      if (chi2 > OUTLIER_THRESHOLD) {
        variance = ROBUST_SIGMA * ROBUST_SIGMA * (OUTLIER_SCALE * OUTLIER_SCALE);
        distance = chi2 / (OUTLIER_SCALE * OUTLIER_SCALE) +
                   OUTLIER_THRESHOLD * (1.0f - 1.0f / (OUTLIER_SCALE * OUTLIER_SCALE));
      }
      const float s = sqrt(1.0f / variance);
      float factor = 1.0f, gz = 0.0f;
      if (model == CL_TRACK_PROJECTIVE) {
        const float4 T = targetPoints[id];
        factor = zh / T.z;
        gz = -(T.x * gx + T.y * gy) / T.z;
      }
      const float k = s * illumination.x * factor;
      const float qx = pIn.x * k, qy = pIn.y * k, qz = zh * k;
      switch (model) {
        case CL_TRACK_TRANSLATION: J[0] = (REAL)(qz * gx), J[1] = (REAL)(qz * gy); break;
        case CL_TRACK_TRANSSCALE:
          J[0] = (REAL)(qx * gx + qy * gy), J[1] = (REAL)(qz * gx), J[2] = (REAL)(qz * gy);
          break;
        case CL_TRACK_TRANSROTSCALE:
          J[0] = (REAL)(qx * gx + qy * gy), J[1] = (REAL)(qx * gy - qy * gx);
          J[2] = (REAL)(qz * gx), J[3] = (REAL)(qz * gy);
          break;
        case CL_TRACK_AFFINE:
          J[0] = (REAL)(qx * gx), J[1] = (REAL)(qx * gy), J[2] = (REAL)(qy * gx), J[3] = (REAL)(qy * gy);
          J[4] = (REAL)(qz * gx), J[5] = (REAL)(qz * gy);
          break;
        case CL_TRACK_PROJECTIVE:
          J[0] = (REAL)(qx * gx), J[1] = (REAL)(qx * gy), J[2] = (REAL)(qx * gz);
          J[3] = (REAL)(qy * gx), J[4] = (REAL)(qy * gy), J[5] = (REAL)(qy * gz);
          J[6] = (REAL)(qz * gx), J[7] = (REAL)(qz * gy), J[8] = (REAL)(qz * gz);
          break;
        default: break;
      }
      if (ni) J[nm] = (REAL)(it * s), J[nm + 1] = (REAL)s;
      J[np] = (REAL)(r * s);
      J[np + 1] = (REAL)sqrt(distance);
    }
  }
  for (int base = 0; length - base > 0; base += 8) {
    __local REAL* slot = slots + 8 * lid;
    for (int k = 0; k < 8; ++k) {
      const int2 pair = table[base + k];
      slot[k] = J[pair.x] * J[pair.y];
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int step = 2; step <= groupSize; step <<= 1) {
      if (lid % step == 0)
        for (int k = 0; k < 8; ++k) slot[k] += slot[8 * (step / 2) + k];
      barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (lid == 0)
      for (int k = 0; k < 8; ++k) partial[(base + k) * groups + group] = slot[k];
    barrier(CLK_LOCAL_MEM_FENCE);
  }
}
// Per work group the sums of T, R, R T and T^2 and the count of the features whose target, mapped by H about
// the level's centre at zh, falls on valid patch pixels (rows 0 to 4 of the group's column).
__kernel void computeLinearRegressionForIllumWG(__global const float* referenceValues,
                                                __global const float2* referencePositions,
                                                __read_only image2d_t patch, __global const CL_ImageWindow* window,
                                                __global const CL_Matrix33_f* homography, int2 frameSize, float zh,
                                                __local float4* sums, __local int* counts, __global float* partial,
                                                uint n) {
  const uint id = get_global_id(0);
  const int lid = get_local_id(0), groupSize = get_local_size(0), group = get_group_id(0);
  const int groups = get_num_groups(0);
  float4 v = (float4)(0.0f);
  int c = 0;
  if (id < n) {
    const float2 centre = convert_float2(frameSize / 2);
    const float2 pIn = referencePositions[id] - centre;
    const float3 P = cl_mat33f_multv3_s(homography, (float3)(pIn.x, pIn.y, zh));
    const float k = zh / P.z;
    const float2 x = (float2)(P.x * k, P.y * k) + centre - convert_float2(window->lt);
    float4 t;
    if (samplePatchImage(patch, x, frameSize, &t)) {
      const float reference = referenceValues[id];
      v = (float4)(t.z, reference, reference * t.z, t.z * t.z);
      c = 1;
    }
  }
  sums[lid] = v;
  counts[lid] = c;
  barrier(CLK_LOCAL_MEM_FENCE);
  for (int step = 2; step <= groupSize; step <<= 1) {
    if (lid % step == 0) {
      sums[lid] += sums[lid + step / 2];
      counts[lid] += counts[lid + step / 2];
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (lid == 0) {
    partial[group] = sums[0].x;
    partial[groups + group] = sums[0].y;
    partial[2 * groups + group] = sums[0].z;
    partial[3 * groups + group] = sums[0].w;
    partial[4 * groups + group] = (float)counts[0];
  }
}
)CL";

// Single-precision build of the shared optimiser text, where REAL sets the type of J, its
// products, the local slots and the partial sums. The caller's buffers must match: a group of 64
// items needs 8 * 64 * 4 = 2048 bytes of slots. The sampling, the residual and the robust weight
// are written as float whatever REAL is, and so is the whole of computeLinearRegressionForIllumWG.
constexpr std::string_view kOptimizeF = R"CL(#pragma OPENCL FP_CONTRACT OFF
#define REAL float
  #include "optimize__kernels.cl"
)CL";

// Double-precision build of the same text. The extension has to be enabled before the include,
// since double appears in the kernel's parameters as soon as REAL is replaced, and a device
// without cl_khr_fp64 needs the float build instead. Elements are 8 bytes, so slots for 64 items
// take 4096 bytes and partial doubles too; buffers sized for the float build would be overrun. The
// gain lies in the products and their sums over many features: each entry of J is still computed
// in float and only then widened.
constexpr std::string_view kOptimizeD = R"CL(#pragma OPENCL FP_CONTRACT OFF
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#define REAL double
  #include "optimize__kernels.cl"
)CL";

// The unsuffixed ImageProcKernels.cl and optimize__kernels.cl are listed although they lack PIXEL
// and REAL, because their wrappers include them by bare name and so expect them in the same
// directory. Renaming one means changing the include line in both of its wrappers.
// buffer__kernelsF.cl has no such base and is complete with its include. The step ../../Common/CL/
// leads from :/GPU/Tracker/CL/ to :/GPU/Common/CL/, so these kernels share the directory in which
// the imaging sources are registered. The order of the entries carries no dependency within this
// table.
constexpr KernelSourceFile kSources[] = {
    {":/GPU/Tracker/CL/ImageProcKernels.cl", kImageProc},     {":/GPU/Tracker/CL/ImageProcKernelsF.cl", kImageProcF},
    {":/GPU/Tracker/CL/ImageProcKernelsUC.cl", kImageProcUC}, {":/GPU/Tracker/CL/buffer__kernelsF.cl", kBufferKernels},
    {":/GPU/Tracker/CL/optimize__kernels.cl", kOptimize},     {":/GPU/Tracker/CL/optimize__kernelsF.cl", kOptimizeF},
    {":/GPU/Tracker/CL/optimize__kernelsD.cl", kOptimizeD},
};

}  // namespace

// A view of the constant table above, with the same contract as imagingKernelSources: each call
// refers to the same array, so iterators from separate calls can be combined. Nothing is allocated
// or computed, and the result stays valid for the whole run of the program.
std::span<const KernelSourceFile> trackerKernelSources() { return kSources; }

// Joins the tables of the separate source files into one contiguous list, so that a search for a
// path, or for a file that a kernel includes, has a single place to look. Paths are not compared
// on the way in: if two tables held the same path, both entries would stay in the list, and which
// one counted would depend on how the reader searches. A new table of kernels becomes part of the
// bundle only when it gets its own insert here.
std::span<const KernelSourceFile> kernelSourceBundle() {
  // Built on the first call and kept. C++ initialises a local static once even when several
  // threads arrive together; the others wait until the lambda has returned. If an allocation
  // throws, the static counts as not initialised and the next call tries again. Being const, the
  // vector never grows afterwards, and the returned spans rely on this, since a reallocation would
  // leave earlier ones pointing at freed memory.
  static const std::vector<KernelSourceFile> all = [] {
    // The common sources come first and start the vector; the other tables follow in the order of
    // the inserts, so the list has a fixed order from run to run. The range is made of begin() and
    // end() from two calls, which is valid only because the accessor is expected to give the same
    // array each time. The entries are copied, but the kernel texts behind their string views are
    // not.
    std::vector<KernelSourceFile> files(commonKernelSources().begin(), commonKernelSources().end());
    // files.end() is asked for afresh in each insert, as an insert may move the vector's storage
    // and make earlier iterators useless. Appending leaves the entries already present in their
    // order, and an empty table would add nothing and do no harm.
    files.insert(files.end(), imagingKernelSources().begin(), imagingKernelSources().end());
    // Calls the accessor of this same file rather than naming kSources, so that all tables enter
    // the bundle by the same route. With the 2 imaging entries already in and C common ones before
    // them, the tracker's 7 take positions C + 2 to C + 8.
    files.insert(files.end(), trackerKernelSources().begin(), trackerKernelSources().end());
    files.insert(files.end(), featureKernelSources().begin(), featureKernelSources().end());
    files.insert(files.end(), warpKernelSources().begin(), warpKernelSources().end());
    // The local vector becomes the static itself or is moved into it, so the entries are not
    // copied a second time here. From this point the list is read-only.
    return files;
  }();
  // The span is a pointer and a length into the static vector, so callers own nothing and must not
  // free it. It stays valid until static objects are destroyed at program exit; code that runs
  // later than that, such as the destructor of a static object completed before the first call,
  // must not read it.
  return all;
}

}  // namespace GPU
