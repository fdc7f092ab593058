// The GPU tracker's feature and correlation kernels: squared gradients, features by blocks, pixel lists or a
// gradient threshold, their compaction, and the correlation search with its best pick. The tests compare each
// with a C version of itself.
#include "tevra/opencl/cl/bundle.h"

namespace GPU {
namespace {

// Contraction is off so that a product and a sum round separately, as in plain C; a fused
// multiply-add could shift results and flip the ties tested with ==. Multi-pixel block kernels
// write one plane of L = global size slots per chosen pixel, so 2x2 outputs need 2 * L entries and
// 3x3 outputs 3 * L. The XYV kernels need a fully masked block, and their 3x3 form tries dC and dD
// only if dA equals dB: with dA=5, dB=3, dC=9 it takes the dA pair, while the XY form takes the
// largest, dC. Block ids aren't range-checked, so the global size must cover whole blocks only.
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
// Block features. Item id covers the block of `BLOCK` pixels whose top-left is (c0, r0) + BLOCK * (id mod
// blocksPerRow, id div blocksPerRow); pixel rc of a block lies in its row r and column c. A chosen pixel is written
// as its position with its smoothed value, the dummy ((0, 0), -1) where a block is unusable; a chosen pixel at the
// flat index 0 counts as none.
inline void writeFeature(__global float2* xy, __global float* values, uint slot, uint index, uint width,
                         __global const float* smooth) {
  xy[slot] = (float2)((float)(index % width), (float)(index / width));
  values[slot] = smooth[index];
}
inline void writeDummy(__global float2* xy, __global float* values, uint slot) {
  xy[slot] = (float2)(0.0f, 0.0f);
  values[slot] = -1.0f;
}
inline void writeBlockFeature(__global float2* xy, __global float* values, uint slot, uint index, uint width,
                              __global const float* smooth) {
  if (index == 0)
    writeDummy(xy, values, slot);
  else
    writeFeature(xy, values, slot, index, width, smooth);
}
__kernel void extractFeaturesXYVFromSmooth1x1(__global const float* smooth, __global const uchar* mask,
                                              __global float2* xy, __global float* values, uint width, uint c0,
                                              uint r0, uint blocksPerRow) {
  const uint id = get_global_id(0);
  const uint i = (r0 + id / blocksPerRow) * width + c0 + id % blocksPerRow;
  if (mask[i])
    writeFeature(xy, values, id, i, width, smooth);
  else
    writeDummy(xy, values, id);
}
__kernel void extractFeaturesXYVFromSmooth2x2(__global const float* smooth, __global const uchar* mask,
                                              __global float2* xy, __global float* values, uint width, uint c0,
                                              uint r0, uint blocksPerRow) {
  const uint id = get_global_id(0), L = get_global_size(0);
  const uint i00 = (r0 + 2 * (id / blocksPerRow)) * width + c0 + 2 * (id % blocksPerRow);
  const uint i01 = i00 + 1, i10 = i00 + width, i11 = i10 + 1;
  if (!(mask[i00] && mask[i01] && mask[i10] && mask[i11])) {
    writeDummy(xy, values, id);
    writeDummy(xy, values, L + id);
    return;
  }
  const float d1 = fabs(smooth[i00] - smooth[i11]), d2 = fabs(smooth[i01] - smooth[i10]);
  const bool main = d1 > d2 || (d1 == d2 && (id & 1));
  writeBlockFeature(xy, values, id, main ? i00 : i01, width, smooth);
  writeBlockFeature(xy, values, L + id, main ? i11 : i10, width, smooth);
}
__kernel void extractFeaturesXYVFromSmooth3x3(__global const float* smooth, __global const uchar* mask,
                                              __global float2* xy, __global float* values, uint width, uint c0,
                                              uint r0, uint blocksPerRow) {
  const uint id = get_global_id(0), L = get_global_size(0);
  const uint i00 = (r0 + 3 * (id / blocksPerRow)) * width + c0 + 3 * (id % blocksPerRow);
  uint i[3][3];
  bool usable = true;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      i[r][c] = i00 + r * width + c;
      usable = usable && mask[i[r][c]];
    }
  if (!usable) {
    writeDummy(xy, values, id);
    writeDummy(xy, values, L + id);
    writeDummy(xy, values, 2 * L + id);
    return;
  }
  const float dA = fabs(smooth[i[0][0]] - smooth[i[2][2]]), dB = fabs(smooth[i[0][2]] - smooth[i[2][0]]);
  const float dC = fabs(smooth[i[1][0]] - smooth[i[1][2]]), dD = fabs(smooth[i[0][1]] - smooth[i[2][1]]);
  const uint pairs[4][2] = {{i[0][0], i[2][2]}, {i[0][2], i[2][0]}, {i[1][0], i[1][2]}, {i[0][1], i[2][1]}};
  const int pick = dA > dB ? 0 : dA < dB ? 1 : dC > dD ? 2 : dC < dD ? 3 : (int)(id % 4);
  writeBlockFeature(xy, values, id, pairs[pick][0], width, smooth);
  writeBlockFeature(xy, values, L + id, pairs[pick][1], width, smooth);
  writeBlockFeature(xy, values, 2 * L + id, i[1][1], width, smooth);
}
// Candidate pixels of a pixel list as flat indices, 0 meaning none; blocks as for the block features.
__kernel void extractFeaturesXYFromSmooth2x2(__global const float* smooth, __global const uchar* mask,
                                             __global uint* selection, uint width, uint c0, uint r0,
                                             uint blocksPerRow) {
  const uint id = get_global_id(0), L = get_global_size(0);
  const uint i00 = (r0 + 2 * (id / blocksPerRow)) * width + c0 + 2 * (id % blocksPerRow);
  const uint i01 = i00 + 1, i10 = i00 + width, i11 = i10 + 1;
  uint first = 0, second = 0;
  if (mask[i00] || mask[i01] || mask[i10] || mask[i11]) {
    const bool main = fabs(smooth[i00] - smooth[i11]) > fabs(smooth[i01] - smooth[i10]);
    first = main ? i00 : i01, second = main ? i11 : i10;
  }
  selection[id] = first;
  selection[L + id] = second;
}
__kernel void extractFeaturesXYFromSmooth3x3(__global const float* smooth, __global const uchar* mask,
                                             __global uint* selection, uint width, uint c0, uint r0,
                                             uint blocksPerRow) {
  const uint id = get_global_id(0), L = get_global_size(0);
  const uint i00 = (r0 + 3 * (id / blocksPerRow)) * width + c0 + 3 * (id % blocksPerRow);
  uint i[3][3];
  int border = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      i[r][c] = i00 + r * width + c;
      if ((r != 1 || c != 1) && mask[i[r][c]]) ++border;
    }
  uint first = 0, second = 0;
  if (border > 2) {
    const float d[4] = {fabs(smooth[i[0][0]] - smooth[i[2][2]]), fabs(smooth[i[0][2]] - smooth[i[2][0]]),
                        fabs(smooth[i[1][0]] - smooth[i[1][2]]), fabs(smooth[i[0][1]] - smooth[i[2][1]])};
    const uint pairs[4][2] = {{i[0][0], i[2][2]}, {i[0][2], i[2][0]}, {i[1][0], i[1][2]}, {i[0][1], i[2][1]}};
    int pick = 0;
    for (int k = 1; k < 4; ++k)
      if (d[k] > d[pick]) pick = k;
    first = pairs[pick][0], second = pairs[pick][1];
  }
  selection[id] = first;
  selection[L + id] = second;
  selection[2 * L + id] = mask[i[1][1]] ? i[1][1] : 0u;
}
// The smoothed value at each listed pixel, its coordinates rounded down.
__kernel void getFeatureValueFromXY(__global const float* smooth, __global const float2* xy, __global float* values,
                                    uint width) {
  const uint i = get_global_id(0);
  values[i] = smooth[width * (uint)floor(xy[i].y) + (uint)floor(xy[i].x)];
}
// 1 for a valid feature (value above -1), else 0.
__kernel void computeBinaryInlierFlags(__global const float* values, __global int* flags) {
  const int i = get_global_id(0);
  flags[i] = values[i] > -1.0f ? 1 : 0;
}
)CL";

// Group k tests search->lt + (k mod size.x, k div size.x): with lt (-2, -2) and size.x 5, k=7
// gives (0, -1). Item t sums pixels t, t + w, t + 2w and so on, then halving steps fold the sums
// into sums[0], which needs a power-of-two group size or some items are dropped. A non-null
// referenceMask selects the rectangle and leaves points unread, yet pointCount still sets the
// usage limit: 100 points at 0.5 need 50 counted pixels, and exactly 50 passes. The zero checks on
// s.x and s.z prevent a division by zero. No mean is subtracted, so brightness offsets affect the
// score.
constexpr std::string_view kCorrelation = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "../../Common/CL/Window.cl"
  #include "../../Common/CL/Common.cl"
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

// PIXEL has to be defined before the include, because the included text keeps its kernel inside
// #ifdef PIXEL and yields no kernel without it. Here the reference and the frame are both read as
// float, so the host must bind float buffers for both. The uchar variant defines a kernel of the
// same name, xCorrelateImageXY_WG_1D, so the two sources must be built as separate programs, and
// the caller picks the pixel type by picking the program. A change to the shared kernel's
// arguments reaches both variants at once.
constexpr std::string_view kCorrelationF = R"CL(#pragma OPENCL FP_CONTRACT OFF
#define PIXEL float
  #include "image_correlation__kernels.cl"
)CL";

// The best-pick kernel is here and not in the float variant, though it reads float correlations
// whichever pixel type produced them. Items at or past n load 0 instead of reading beyond the
// buffer, so the global size may be rounded up to whole groups. Halving needs a power-of-two group
// size. Ties go to the upper half at each step, which isn't the same as the highest index: for
// 0.5, 0.9, 0.9, 0.2 the first step leaves 0.9 from index 2 and 0.9 from index 1, and the second
// picks index 1. One result per group remains, so a further pass must compare the groups.
constexpr std::string_view kCorrelationUC = R"CL(#pragma OPENCL FP_CONTRACT OFF
#define PIXEL uchar
  #include "image_correlation__kernels.cl"
// Per work group the largest correlation and its index; equal values take the element of the upper half.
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

// Each entry pairs a path with the kernel text to be found under it. The F and UC texts include
// image_correlation__kernels.cl by its bare file name, which matches the last part of the second
// entry's path, so renaming that entry means changing both include lines too. That second entry is
// there to be included: built alone, without PIXEL defined, it contributes no correlation kernel.
// The ../../Common/CL/ includes are written relative to the :/GPU/Tracker/CL/ directory, so moving
// entries to another depth would break them as well. The entries hold views of string literals, so
// no text is copied.
constexpr KernelSourceFile kSources[] = {
    {":/GPU/Tracker/CL/image_gradient__kernels.cl", kGradient},
    {":/GPU/Tracker/CL/image_correlation__kernels.cl", kCorrelation},
    {":/GPU/Tracker/CL/image_correlation__kernelsF.cl", kCorrelationF},
    {":/GPU/Tracker/CL/image_correlation__kernelsUC.cl", kCorrelationUC},
};

}  // namespace

// The span refers to a constexpr array with static storage, so it stays valid for the whole run,
// and callers neither own nor free anything. Because the array is a compile-time constant, the
// function can be called even while other static objects are being initialized. The table and the
// source strings sit in an unnamed namespace, which makes this function their only way out of the
// file. The span takes its length from the array, so a new kernel source needs just a new table
// entry and no change here.
std::span<const KernelSourceFile> featureKernelSources() { return kSources; }

}  // namespace GPU
