// The kernels of the image and matte toolboxes.
#include "tevra/opencl/cl/bundle.h"

namespace GPU {
namespace {

constexpr std::string_view kImageUtils = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "../../Common/CL/Common.cl"
  #include "../../Common/CL/Camera.cl"
// Buffers are dense rows as wide as the work grid; float4 pixels are colour and alpha (or weight).
__constant sampler_t kPixelSampler = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
inline int gridIndex() { return (int)(get_global_id(1) * get_global_size(0) + get_global_id(0)); }

__kernel void setAlphaB(__global float4* image, __global const uchar* alpha, uchar invertAlpha) {
  const int i = gridIndex();
  float a = (float)alpha[i] / 255.0f;
  if (invertAlpha) a = 1.0f - a;
  image[i].w = a;
}
__kernel void getAlphaB(__global const float4* image, __global uchar* alpha) {
  const int i = gridIndex();
  alpha[i] = (uchar)(clamp(image[i].w, 0.0f, 1.0f) * 255.0f);
}
__kernel void blendB(__global const float4* src, __global float4* dest) {
  const int i = gridIndex();
  const float4 s = src[i], d = dest[i];
  float4 r = s * s.w + d * d.w;
  r.w = s.w + d.w;
  dest[i] = r;
}
__kernel void blendRGBA(__global const float4* src, __global const float4* blendWeightsA, __global float4* dest,
                        __global float4* blendWeightsB) {
  const int i = gridIndex();
  dest[i] = src[i] * blendWeightsA[i].w + dest[i] * blendWeightsB[i].w;
  blendWeightsB[i].w += blendWeightsA[i].w;
}
// The 2 x 2 block of the source under a destination pixel: alpha the mean over the block, colour the mean over
// the pixels with positive alpha.
__kernel void downsampleAlphaB(__global const float4* src, __global float4* dest, int2 srcDim) {
  const int x = get_global_id(0), y = get_global_id(1);
  float4 colour = (float4)(0.0f);
  float alpha = 0.0f;
  int all = 0, weighted = 0;
  for (int r = 2 * y; r <= 2 * y + 1 && r < srcDim.y; ++r)
    for (int c = 2 * x; c <= 2 * x + 1 && c < srcDim.x; ++c) {
      const float4 J = src[r * srcDim.x + c];
      alpha += J.w;
      ++all;
      if (J.w > 0.0f) {
        colour += J;
        ++weighted;
      }
    }
  float4 I = weighted > 0 ? colour / (float)weighted : (float4)(0.0f);
  I.w = all > 0 ? alpha / (float)all : 0.0f;
  dest[y * (int)get_global_size(0) + x] = I;
}
// Bilinear doubling, colour from the pixels with positive alpha; only pixels that already carry alpha change.
__kernel void upsampleAlphaB(__global const float4* src, __global float4* dest, int2 srcDim) {
  const int x = get_global_id(0), y = get_global_id(1);
  const float px = (float)x * 0.5f, py = (float)y * 0.5f;
  float4 colour = (float4)(0.0f);
  float alpha = 0.0f, weights = 0.0f, colourWeights = 0.0f;
  for (int r = y / 2; r <= y / 2 + 1 && r < srcDim.y; ++r)
    for (int c = x / 2; c <= x / 2 + 1 && c < srcDim.x; ++c) {
      const float w = (1.0f - fabs((float)r - py)) * (1.0f - fabs((float)c - px));
      const float4 J = src[r * srcDim.x + c];
      alpha += J.w * w;
      weights += w;
      if (J.w > 0.0f) {
        colour += J * w;
        colourWeights += w;
      }
    }
  const float a = weights > 0.0f ? alpha / weights : 0.0f;
  float4 I = colourWeights > 0.0f ? colour / colourWeights : (float4)(0.0f);
  I.w = a;
  const int i = y * (int)get_global_size(0) + x;
  if (dest[i].w > 0.0f && a > 0.0f) dest[i] = I;
}

inline float4 readElement(__global const uchar* buffer, int type, int i) {
  switch (type) {
    case CL_TYPE_UCHAR: return (float4)((float)buffer[i]);
    case CL_TYPE_CHAR: return (float4)((float)((__global const char*)buffer)[i]);
    case CL_TYPE_USHORT: return (float4)((float)((__global const ushort*)buffer)[i]);
    case CL_TYPE_SHORT: return (float4)((float)((__global const short*)buffer)[i]);
    case CL_TYPE_FLOAT: return (float4)(((__global const float*)buffer)[i]);
    case CL_TYPE_UCHAR4: return convert_float4(((__global const uchar4*)buffer)[i]);
    case CL_TYPE_FLOAT4: return ((__global const float4*)buffer)[i];
    default: return (float4)(0.0f);
  }
}
inline void writeElement(__global uchar* buffer, int type, int i, float4 v) {
  switch (type) {
    case CL_TYPE_UCHAR: buffer[i] = (uchar)v.x; break;
    case CL_TYPE_CHAR: ((__global char*)buffer)[i] = (char)v.x; break;
    case CL_TYPE_USHORT: ((__global ushort*)buffer)[i] = (ushort)v.x; break;
    case CL_TYPE_SHORT: ((__global short*)buffer)[i] = (short)v.x; break;
    case CL_TYPE_FLOAT: ((__global float*)buffer)[i] = v.x; break;
    case CL_TYPE_UCHAR4: ((__global uchar4*)buffer)[i] = convert_uchar4(v); break;
    case CL_TYPE_FLOAT4: ((__global float4*)buffer)[i] = v; break;
    default: break;
  }
}
inline bool signedChannels(int channelType) { return channelType >= CL_CHANNEL_SIGNED_INT8 && channelType <= CL_CHANNEL_SIGNED_INT32; }
inline bool unsignedChannels(int channelType) {
  return channelType >= CL_CHANNEL_UNSIGNED_INT8 && channelType <= CL_CHANNEL_UNSIGNED_INT32;
}
inline void writePixel(__write_only image2d_t image, int2 p, int channelType, float4 v) {
  if (signedChannels(channelType))
    write_imagei(image, p, convert_int4(v));
  else if (unsignedChannels(channelType))
    write_imageui(image, p, convert_uint4(v));
  else
    write_imagef(image, p, v);
}

__kernel void copyBufferToImage(__global const uchar* buffer, int bufferType, __write_only image2d_t image,
                                int channelDataType) {
  const int2 p = (int2)(get_global_id(0), get_global_id(1));
  writePixel(image, p, channelDataType, readElement(buffer, bufferType, gridIndex()));
}
__kernel void copyImageToBuffer(__read_only image2d_t image, int bufferType, __global uchar* buffer,
                                int channelDataType) {
  const int2 p = (int2)(get_global_id(0), get_global_id(1));
  float4 v = (float4)(0.0f);
  if (signedChannels(channelDataType))
    v = convert_float4(read_imagei(image, kPixelSampler, p));
  else if (unsignedChannels(channelDataType))
    v = convert_float4(read_imageui(image, kPixelSampler, p));
  else if (channelDataType <= CL_CHANNEL_FLOAT)
    v = read_imagef(image, kPixelSampler, p);
  writeElement(buffer, bufferType, gridIndex(), v);
}
// Each destination pixel, carried through the cameras and H, samples the source bilinearly (edges repeated).
__kernel void warpImage(__read_only image2d_t src, __read_only image2d_array_t stmaps,
                        __global const CL_Camera_f* srcCamera, __global const CL_Camera_f* destCamera,
                        __global const CL_Matrix33_f* H, __write_only image2d_t dest, int srcChannelType,
                        int destChannelType) {
  const int2 pos = (int2)(get_global_id(0), get_global_id(1));
  const float3 p = cl_camera_transfer_point(srcCamera, destCamera, H, int2fv3(pos, destCamera->zh), stmaps);
  const float2 at = (float2)(p.x + 0.5f, p.y + 0.5f);
  float4 v;
  if (signedChannels(srcChannelType))
    v = convert_float4(read_imagei(src, kSampler, at));
  else if (unsignedChannels(srcChannelType))
    v = convert_float4(read_imageui(src, kSampler, at));
  else
    v = read_imagef(src, kSampler, at);
  writePixel(dest, pos, destChannelType, v);
}
__kernel void scaleBuffer(__global uchar* buffer, int bufferType, float4 scale) {
  const int i = get_global_id(0);
  switch (bufferType) {
    case CL_TYPE_UCHAR: buffer[i] = (uchar)((float)buffer[i] * scale.x); break;
    case CL_TYPE_CHAR: ((__global char*)buffer)[i] = (char)((float)((__global char*)buffer)[i] * scale.x); break;
    case CL_TYPE_USHORT:
      ((__global ushort*)buffer)[i] = (ushort)((float)((__global ushort*)buffer)[i] * scale.x);
      break;
    case CL_TYPE_SHORT: ((__global short*)buffer)[i] = (short)((float)((__global short*)buffer)[i] * scale.x); break;
    case CL_TYPE_FLOAT: ((__global float*)buffer)[i] = ((__global float*)buffer)[i] * scale.x; break;
    case CL_TYPE_FLOAT4: ((__global float4*)buffer)[i] = ((__global float4*)buffer)[i] * scale; break;
    case CL_TYPE_UCHAR4: ((__global uchar4*)buffer)[i] = ((__global uchar4*)buffer)[i] * convert_uchar4(scale); break;
    default: break;
  }
}
)CL";

// Two masks meet by shifting between window origins: with A at left 10 and B at left 12, column 0
// of A is column -2 of B, outside it. There B counts as 0, so AND clears A while OR and SUBTRACT
// leave it. dilateMatte reads neighbours, so src and dest must be different buffers; the sign of
// dilateSize.x alone picks the filter, and (0, 3) takes the minimum. activeSubwindow needs a
// power-of-two group size for its tree and 2 int2 of local memory per item. A group without set
// pixels returns INT_MAX and INT_MIN, which change nothing in a later min and max.
constexpr std::string_view kMatteUtils = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "../../Common/CL/Common.cl"
  #include "../../Common/CL/CLType.cl"
  #include "../../Common/CL/Camera.cl"
// Masks are bytes, 0 outside and 255 inside, each placed in image coordinates by a window.
__kernel void convertImageRGBA2RED(__global const uchar4* rgba, __global uchar* r) {
  const int i = get_global_id(0);
  r[i] = rgba[i].x;
}
inline void matteLogicalOp(__global uchar* A, __global const uchar* B, __global const CL_ImageWindow* ABwins, int op) {
  const CL_ImageWindow a = ABwins[0], b = ABwins[1];
  const int2 ia = (int2)(get_global_id(0), get_global_id(1));
  const int2 ib = ia + a.lt - b.lt;
  const int i = flat(ia, a.size.x);
  const bool inside = ib.x >= 0 && ib.y >= 0 && ib.x < b.size.x && ib.y < b.size.y;
  if (!inside) {
    if (op == CL_LOGICAL_AND) A[i] = 0;
    return;
  }
  const uchar va = A[i], vb = B[flat(ib, b.size.x)];
  switch (op) {
    case CL_LOGICAL_SUBTRACT: A[i] = va > vb ? (uchar)(va - vb) : (uchar)0; break;
    case CL_LOGICAL_OR: A[i] = max(va, vb); break;
    case CL_LOGICAL_AND: A[i] = min(va, vb); break;
    default: break;
  }
}
__kernel void subtractMattes(__global uchar* A, __global const uchar* B, __global const CL_ImageWindow* ABwins) {
  matteLogicalOp(A, B, ABwins, CL_LOGICAL_SUBTRACT);
}
__kernel void logicalOR(__global uchar* A, __global const uchar* B, __global const CL_ImageWindow* ABwins) {
  matteLogicalOp(A, B, ABwins, CL_LOGICAL_OR);
}
__kernel void logicalAND(__global uchar* A, __global const uchar* B, __global const CL_ImageWindow* ABwins) {
  matteLogicalOp(A, B, ABwins, CL_LOGICAL_AND);
}
__kernel void logicalNOT(__global uchar* A) {
  const int i = get_global_id(1) * get_global_size(0) + get_global_id(0);
  A[i] = (uchar)(255 - A[i]);
}
__kernel void fillMatte(__global uchar* dest, uchar c) {
  dest[get_global_id(1) * get_global_size(0) + get_global_id(0)] = c;
}
__kernel void copyMatte(__global const uchar* src, __global uchar* dest, __global const CL_ImageWindow* srcDestWins) {
  const CL_ImageWindow s = srcDestWins[0], d = srcDestWins[1];
  const int2 is = (int2)(get_global_id(0), get_global_id(1));
  const int2 id = is + s.lt - d.lt;
  if (id.x >= 0 && id.y >= 0 && id.x < d.size.x && id.y < d.size.y) dest[flat(id, d.size.x)] = src[flat(is, s.size.x)];
}
// A max (dilateSize.x > 0) or min filter over a box of half-sizes |dilateSize|, clipped to the mask.
__kernel void dilateMatte(__global const uchar* src, __global uchar* dest, int2 dilateSize) {
  const int x = get_global_id(0), y = get_global_id(1);
  const int width = get_global_size(0), height = get_global_size(1);
  const int hx = abs(dilateSize.x), hy = abs(dilateSize.y);
  const bool grow = dilateSize.x > 0;
  uchar v = src[y * width + x];
  for (int r = max(y - hy, 0); r <= min(y + hy, height - 1); ++r)
    for (int c = max(x - hx, 0); c <= min(x + hx, width - 1); ++c) v = grow ? max(v, src[r * width + c]) : min(v, src[r * width + c]);
  dest[y * width + x] = v;
}
// Per work group the bounding box of the set pixels: left-top and right-bottom, reduced as a tree in local memory.
__kernel void activeSubwindow(__global const uchar* src, int2 size, __local int2* pLocal, __global int2* lt,
                              __global int2* rb) {
  const int g = get_global_id(0), l = get_local_id(0), L = get_local_size(0);
  if (g < size.x * size.y && src[g] != 0) {
    const int2 p = (int2)(g % size.x, g / size.x);
    pLocal[2 * l] = p;
    pLocal[2 * l + 1] = p;
  } else {
    pLocal[2 * l] = (int2)(INT_MAX, INT_MAX);
    pLocal[2 * l + 1] = (int2)(INT_MIN, INT_MIN);
  }
  barrier(CLK_LOCAL_MEM_FENCE);
  for (int offset = 2; offset <= L; offset *= 2) {
    if (l % offset == 0) {
      const int o = l + offset / 2;
      pLocal[2 * l] = min(pLocal[2 * l], pLocal[2 * o]);
      pLocal[2 * l + 1] = max(pLocal[2 * l + 1], pLocal[2 * o + 1]);
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (l == 0) {
    lt[get_group_id(0)] = pLocal[0];
    rb[get_group_id(0)] = pLocal[1];
  }
}
// Each destination pixel, carried through the cameras and H, takes the nearest source pixel; 0 outside the source.
__kernel void warpMatte(__global const uchar* src, __read_only image2d_array_t stmaps,
                        __global const CL_Camera_f* cameras, __global const CL_ImageWindow* windows,
                        __global const CL_Matrix33_f* H, __global uchar* dest) {
  const CL_ImageWindow s = windows[0], d = windows[1];
  const int2 pos = (int2)(get_global_id(0), get_global_id(1));
  const float3 p = cl_camera_transfer_point(&cameras[0], &cameras[1], H, int2fv3(pos + d.lt, cameras[1].zh), stmaps);
  int2 k = convert_int2(round((float2)(p.x, p.y)));
  if (cameras[0].type == CL_EQUIRECTANGULAR_CAMERA) k.x = clamp(k.x, 0, (int)(2.0f * cameras[0].c0.x) - 1);
  dest[flat(pos, d.size.x)] = insideWindow(k, s) ? src[flat(k - s.lt, s.size.x)] : (uchar)0;
}
)CL";

// Each entry pairs a path with its text. The paths matter as much as the texts: the kernels'
// include lines are relative, and from :/GPU/Common/CL/ the step ../../Common/CL/Camera.cl climbs
// to :/GPU and comes back down to :/GPU/Common/CL/Camera.cl. Moving an entry to a directory of
// another depth would make those lines point elsewhere. The texts are string literals and the
// table is a constant, so both exist before any run-time initialisation and last until the program
// ends. The unnamed namespace lets tracker_sources.cpp use the name kSources for a table of its
// own.
constexpr KernelSourceFile kSources[] = {
    {":/GPU/Common/CL/ImageUtils.cl", kImageUtils},
    {":/GPU/Common/CL/MatteUtils.cl", kMatteUtils},
};

}  // namespace

// Returns a view of the constant table and copies nothing, so repeated calls yield the same
// addresses. kernelSourceBundle depends on that: it takes begin() from one call and end() from
// another, which form a valid range only while both calls refer to one array. Building a fresh
// container here on each call would break it. A new text in this table reaches the bundle without
// any change to this function, since the span takes its length from the array.
std::span<const KernelSourceFile> imagingKernelSources() { return kSources; }

}  // namespace GPU
