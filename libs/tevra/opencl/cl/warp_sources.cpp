// The warp kernels of the GPU tracker. Each has a C version of itself in the tests, written operation for
// operation in the same order, so that a device without fused operations gives the same bits as the processor.
#include "tevra/opencl/cl/bundle.h"

namespace GPU {
namespace {

constexpr std::string_view kWarp = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "../../Common/CL/Matrix.cl"
// Item i of a window's warp: its output index, and where the homography carries it: the bilinear weights, the
// first pixel of the 2 x 2 block below and right of it and the nearest pixel. -1 for an item past the window, 0
// when the block leaves the frame, 1 inside.
inline int warpedItem(__global const CL_ImageWindow* window, __global const CL_ImageWindow* frame,
                      __global const CL_Matrix33_f* homography, int* output, float* fx, float* fy, int* block,
                      int* nearest) {
  const int i = get_global_id(0);
  const int2 ws = window->size, fs = frame->size;
  if (i >= ws.x * ws.y) return -1;
  const int x = i % ws.x + window->lt.x, y = i / ws.x + window->lt.y;
  *output = y * fs.x + x;
  const float3 p = cl_mat33f_multv3_s(homography, (float3)((float)x, (float)y, 1.0f));
  const float u = p.x / p.z, v = p.y / p.z;
  const float bx = floor(u), by = floor(v);
  // Compared before any conversion: a pixel on the homography's vanishing line (a third coordinate of 0) or
  // carried beyond the integers is outside the frame, never an index.
  if (!(bx >= 0.0f && bx + 1.0f < (float)fs.x && by >= 0.0f && by + 1.0f < (float)fs.y)) return 0;
  const int x0 = (int)bx, y0 = (int)by;
  *fx = u - bx, *fy = v - by;
  *block = y0 * fs.x + x0;
  *nearest = (int)round(v) * fs.x + (int)round(u);
  return 1;
}
inline float bilinear(float i00, float i10, float i01, float i11, float fx, float fy) {
  return (1.0f - fx) * (1.0f - fy) * i00 + fx * (1.0f - fy) * i10 + (1.0f - fx) * fy * i01 + fx * fy * i11;
}
// One item a pixel of the window; the output is of the frame's size, its other pixels the caller's. Outside the
// frame an 8-bit output takes 1 and a float one 0, both with mask 0.
__kernel void warpImageMaskHomography(__global const uchar* source, __global const uchar* sourceMask,
                                      __global const CL_ImageWindow* window, __global const CL_ImageWindow* frame,
                                      __global const CL_Matrix33_f* homography, __global uchar* output,
                                      __global uchar* outputMask) {
  int o, s, nearest;
  float fx, fy;
  const int state = warpedItem(window, frame, homography, &o, &fx, &fy, &s, &nearest);
  if (state < 0) return;
  const int w = frame->size.x;
  const float value = state ? bilinear((float)source[s], (float)source[s + 1], (float)source[s + w],
                                       (float)source[s + w + 1], fx, fy) : 1.0f;
  output[o] = value > 255.0f ? 255 : value < 0.0f ? 0 : (uchar)round(value);
  outputMask[o] = state ? sourceMask[nearest] : 0;
}
__kernel void warpImageMaskHomographyFloat(__global const float* source, __global const uchar* sourceMask,
                                           __global const CL_ImageWindow* window, __global const CL_ImageWindow* frame,
                                           __global const CL_Matrix33_f* homography, __global float* output,
                                           __global uchar* outputMask) {
  int o, s, nearest;
  float fx, fy;
  const int state = warpedItem(window, frame, homography, &o, &fx, &fy, &s, &nearest);
  if (state < 0) return;
  const int w = frame->size.x;
  output[o] = state ? bilinear(source[s], source[s + 1], source[s + w], source[s + w + 1], fx, fy) : 0.0f;
  outputMask[o] = state ? sourceMask[nearest] : 0;
}
// Each pixel of the image takes the source pixel that the ST map, centred on the image, points at (its values are
// fractions of the map's size), converted to float by the source's pixel size; outside, 0.00392 with mask 0.
__kernel void warpImageMaskSTmapProjection(__global const uchar* source, __global const uchar* sourceMask,
                                           __global const float* mapX, __global const float* mapY, int mapWidth,
                                           int mapHeight, __global float* destination, __global uchar* destinationMask,
                                           int pixelSize) {
  const int x = get_global_id(0), y = get_global_id(1);
  const int W = get_global_size(0), H = get_global_size(1);
  const int xs = x + mapWidth / 2 - W / 2, ys = y + mapHeight / 2 - H / 2;
  if (xs < 0 || ys < 0 || xs >= mapWidth || ys >= mapHeight) return;
  const int s = ys * mapWidth + xs;
  const int u = (int)(mapX[s] * (float)mapWidth), v = (int)(mapY[s] * (float)mapHeight);
  const int i = y * W + x;
  if (u < 0 || v < 0 || u >= W || v >= H) {
    destination[i] = 0.00392f;
    destinationMask[i] = 0;
    return;
  }
  const int j = v * W + u;
  switch (pixelSize) {
    case 1: destination[i] = (float)source[j] / 255.0f; break;
    case 2: destination[i] = (float)((__global const ushort*)source)[j] / 65535.0f; break;
    case 4: destination[i] = ((__global const float*)source)[j]; break;
    default: break;
  }
  destinationMask[i] = sourceMask[j];
}
// Counts the mask pixels of a window whose image under the homography, about the window's centre and rounded to
// the nearest pixel, lies inside the frame and the mask; each work group writes its sum.
__kernel void warpMaskHomographyOverlap(__global const uchar* mask, __global const CL_ImageWindow* window,
                                        __global const CL_ImageWindow* frame,
                                        __global const CL_Matrix33_f* homography, __global uint* result,
                                        __local uint* counts, uint n) {
  const uint id = get_global_id(0), lid = get_local_id(0);
  uint count = 0;
  if (id < n) {
    const int2 ws = window->size, fs = frame->size, lt = window->lt;
    const int dx = (int)id % ws.x, dy = (int)id / ws.x;
    const int2 centre = ws / 2;
    const float3 p = cl_mat33f_multv3_s(homography, (float3)((float)(dx - centre.x), (float)(dy - centre.y), 1.0f));
    if (p.z != 0.0f) {
      const float qx = p.x / p.z + (float)centre.x, qy = p.y / p.z + (float)centre.y;
      const int ix = (int)round(qx) + lt.x, iy = (int)round(qy) + lt.y;
      const int ox = lt.x + dx, oy = lt.y + dy;
      if (ix >= 0 && iy >= 0 && ix < fs.x && iy < fs.y && mask[oy * fs.x + ox] != 0 && mask[iy * fs.x + ix] != 0)
        count = 1;
    }
  }
  counts[lid] = count;
  barrier(CLK_LOCAL_MEM_FENCE);
  for (uint offset = get_local_size(0) / 2; offset > 0; offset /= 2) {
    if (lid < offset) counts[lid] += counts[lid + offset];
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (lid == 0) result[get_group_id(0)] = counts[0];
}
)CL";

// One path holds the text of all four kernels, so the two homography warps can share warpedItem
// and bilinear. The 8-bit one limits its value to 0 to 255 before the conversion to uchar, because
// an out-of-range conversion has no defined result. The overlap count maps its pixels itself, as
// it works about the window's centre: in a 5 x 5 window the centre is (2, 2), and the identity
// takes pixel (4, 1) to (2, -1) and back to (4, 1). The path counts as well: seen from its folder,
// the include in the text leads to :/GPU/Common/CL/Matrix.cl.
constexpr KernelSourceFile kSources[] = {{":/GPU/Tracker/CL/image_warp__kernels.cl", kWarp}};

}  // namespace

// The span refers to the constant table above and copies nothing. The table and the literals its
// views point at have static storage, so the result stays valid for the whole run and the caller
// has nothing to free. Both are constants fixed at compile time, so the function also works while
// the static objects of other files are still being set up. The span takes its length from the
// array: a further source file is one more entry in kSources, and this function stays as it is.
std::span<const KernelSourceFile> warpKernelSources() { return kSources; }

}  // namespace GPU
