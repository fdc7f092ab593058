// The GPU tracker's feature and correlation kernels: squared gradients, features by blocks, pixel lists or a
// gradient threshold, their compaction, and the correlation search with its best pick. The tests compare each
// with a C version of itself.
#include "tevra/opencl/cl/bundle.h"

namespace GPU {
namespace {

constexpr std::string_view kGradient = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "../../Common/CL/Common.cl"
// 1 + dx^2 + dy^2 by central differences for the pixels of a window; 1 on the image's border.
__kernel void grad2ImageWithWindow(__global const uchar* image, __global const uchar* mask, __global uint* grad2,
                                   uint width, uint height, uint c0, uint r0, uint windowWidth) {
  const uint i = get_global_id(0);
  const uint x = i % windowWidth + c0, y = i / windowWidth + r0;
  uint out = 1;
  if (x > 0 && x < width - 1 && y > 0 && y < height - 1) {
    const int dx = (int)image[y * width + x + 1] - (int)image[y * width + x - 1];
    const int dy = (int)image[(y + 1) * width + x] - (int)image[(y - 1) * width + x];
    out = (uint)(1 + dx * dx + dy * dy);
  }
  grad2[y * width + x] = out;
}
__kernel void grad2ImageWithWindowFloat(__global const float* image, __global const uchar* mask,
                                        __global uint* grad2, uint width, uint height, uint c0, uint r0,
                                        uint windowWidth) {
  const uint i = get_global_id(0);
  const uint x = i % windowWidth + c0, y = i / windowWidth + r0;
  uint out = 1;
  if (x > 0 && x < width - 1 && y > 0 && y < height - 1) {
    const float dx = image[y * width + x + 1] - image[y * width + x - 1];
    const float dy = image[(y + 1) * width + x] - image[(y - 1) * width + x];
    out = 1 + (uint)floor(dx * dx + dy * dy);
  }
  grad2[y * width + x] = out;
}
// Per work group, of the masked window pixels whose squared gradient reaches the threshold: their count, largest
// x and y, smallest x and y and the sum of their squared gradients (rows 0 to 5 of the group's column).
__kernel void computeGrad2Threshold(__global const uint* grad2, __global const uchar* mask, __global float* stats,
                                    __local float* local_, uint n, uint windowWidth, uint width, uint c0, uint r0,
                                    uint threshold) {
  const uint id = get_global_id(0);
  const int lid = get_local_id(0), size = get_local_size(0), group = get_group_id(0), groups = get_num_groups(0);
  float v[6] = {0.0f, 0.0f, 0.0f, 1000000.0f, 1000000.0f, 0.0f};
  if (id < n) {
    const uint x = c0 + id % windowWidth, y = r0 + id / windowWidth, i = y * width + x;
    if (mask[i] && grad2[i] >= threshold) {
      v[0] = 1.0f, v[1] = (float)x, v[2] = (float)y, v[3] = (float)x, v[4] = (float)y, v[5] = (float)grad2[i];
    }
  }
  for (int k = 0; k < 6; ++k) local_[k * size + lid] = v[k];
  barrier(CLK_LOCAL_MEM_FENCE);
  for (int step = 2; step <= size; step <<= 1) {
    if (lid % step == 0) {
      const int other = lid + step / 2;
      local_[lid] += local_[other];
      local_[size + lid] = fmax(local_[size + lid], local_[size + other]);
      local_[2 * size + lid] = fmax(local_[2 * size + lid], local_[2 * size + other]);
      local_[3 * size + lid] = fmin(local_[3 * size + lid], local_[3 * size + other]);
      local_[4 * size + lid] = fmin(local_[4 * size + lid], local_[4 * size + other]);
      local_[5 * size + lid] += local_[5 * size + other];
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (lid == 0)
    for (int k = 0; k < 6; ++k) stats[k * groups + group] = local_[k * size];
}
// Slot gy * window width + gx: the window pixel with its smoothed value when masked and at the threshold, else
// the dummy (0, 0) with value -1.
__kernel void selectFeaturesXYVFromSmoothThreshold(__global const uint* grad2, __global const float* smooth,
                                                   __global const uchar* mask, __global float2* xy,
                                                   __global float* values, uint width, uint c0, uint r0,
                                                   uint threshold) {
  const uint gx = get_global_id(0), gy = get_global_id(1);
  const uint slot = gy * get_global_size(0) + gx;
  const uint x = gx + c0, y = gy + r0, i = y * width + x;
  if (mask[i] && grad2[i] >= threshold) {
    xy[slot] = (float2)((float)x, (float)y);
    values[slot] = smooth[i];
  } else {
    xy[slot] = (float2)(0.0f, 0.0f);
    values[slot] = -1.0f;
  }
}
// 1 for a valid feature (value above -1), else 0.
__kernel void computeBinaryInlierFlags(__global const float* values, __global int* flags) {
  const int i = get_global_id(0);
  flags[i] = values[i] > -1.0f ? 1 : 0;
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
#ifdef PIXEL
// One work group per displacement of the search window: the cosine between the reference pixels (a list of
// points, or a masked rectangle) and the new frame's pixels moved by the displacement, 0 when fewer than
// `points * minimumUsage` pixels count or either side is all zero. Both frames have the new frame's row length.
__kernel void xCorrelateImageXY_WG_1D(__global const PIXEL* reference, __global const uchar* referenceMask,
                                      __global const float2* points, uint pointCount, __local float4* sums,
                                      __global const PIXEL* frame, __global const uchar* frameMask,
                                      __global float* correlation, int2 frameSize,
                                      __global const CL_ImageWindow* rectangle,
                                      __global const CL_ImageWindow* search, float minimumUsage) {
  const int k = get_group_id(0), t = get_local_id(0), w = get_local_size(0);
  const int2 d = search->lt + (int2)(k % search->size.x, k / search->size.x);
  const uint count = referenceMask ? (uint)(rectangle->size.x * rectangle->size.y) : pointCount;
  float4 acc = (float4)(0.0f);
  for (uint i = t; i < count; i += w) {
    int2 p;
    if (referenceMask)
      p = rectangle->lt + (int2)(i % rectangle->size.x, i / rectangle->size.x);
    else
      p = convert_int2(points[i]);
    const int2 q = p + d;
    if (p.x < 0 || p.y < 0 || p.x >= frameSize.x || p.y >= frameSize.y || q.x < 0 || q.y < 0 ||
        q.x >= frameSize.x || q.y >= frameSize.y)
      continue;
    if (frameMask[q.y * frameSize.x + q.x] < 1) continue;
    if (referenceMask && referenceMask[p.y * frameSize.x + p.x] < 1) continue;
    const float r = (float)reference[p.y * frameSize.x + p.x], v = (float)frame[q.y * frameSize.x + q.x];
    acc += (float4)(r * r, r * v, v * v, 1.0f);
  }
  sums[t] = acc;
  barrier(CLK_LOCAL_MEM_FENCE);
  for (int offset = w / 2; offset > 0; offset >>= 1) {
    if (t < offset) sums[t] += sums[t + offset];
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (t == 0) {
    const float4 s = sums[0];
    correlation[k] = s.z == 0.0f || s.x == 0.0f || s.w < (float)pointCount * minimumUsage
                         ? 0.0f
                         : s.y / sqrt(s.x * s.z);
  }
}
#endif
)CL";

constexpr std::string_view kCorrelationF = R"CL(#pragma OPENCL FP_CONTRACT OFF
#define PIXEL float
  #include "image_correlation__kernels.cl"
)CL";

constexpr std::string_view kCorrelationUC = R"CL(#pragma OPENCL FP_CONTRACT OFF
#define PIXEL uchar
  #include "image_correlation__kernels.cl"
// Per work group the largest correlation and its index; equal values keep the element of the lower half.
__kernel void computeMaximumCorrWG(__global const float* correlation, uint n, __local float* values,
                                   __local uint* indices, __global float* groupMaxima, __global uint* groupIndices) {
  const uint id = get_global_id(0);
  const int lid = get_local_id(0), size = get_local_size(0);
  values[lid] = id < n ? correlation[id] : 0.0f;
  indices[lid] = id;
  barrier(CLK_LOCAL_MEM_FENCE);
  for (int offset = size / 2; offset > 0; offset >>= 1) {
    if (lid < offset && !(values[lid] > values[lid + offset])) {
      values[lid] = values[lid + offset];
      indices[lid] = indices[lid + offset];
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (lid == 0) {
    groupMaxima[get_group_id(0)] = values[0];
    groupIndices[get_group_id(0)] = indices[0];
  }
}
)CL";

constexpr KernelSourceFile kSources[] = {
    {":/GPU/Tracker/CL/image_gradient__kernels.cl", kGradient},
    {":/GPU/Tracker/CL/image_correlation__kernels.cl", kCorrelation},
    {":/GPU/Tracker/CL/image_correlation__kernelsF.cl", kCorrelationF},
    {":/GPU/Tracker/CL/image_correlation__kernelsUC.cl", kCorrelationUC},
};

}  // namespace

std::span<const KernelSourceFile> featureKernelSources() { return kSources; }

}  // namespace GPU
