// Declarations the kernels of every family share.
#include "tevra/opencl/cl/bundle.h"

// kCLType: cl/CLType.cl as the build embedded it.
#include "tevra/opencl/cl_type_text.h"

namespace GPU {
namespace {

// The window is half open: lt belongs to it and lt + size does not, as insideWindow tests it. A
// window at (2, 2) of size (4, 4) covers columns 2 to 5. The text has no include guard although
// the camera sources reach it through both CameraDefs.cl and Common.cl, so it relies on the loader
// expanding it once.
constexpr std::string_view kWindow = R"CL(#pragma OPENCL FP_CONTRACT OFF
// A window of an image: its offset from the top-left corner and its size, in pixels.
typedef struct {
  int2 lt;
  int2 size;
} CL_ImageWindow;
)CL";

// sampleBilinear uses floor, not a cast, so that x = -0.5 becomes column -1 and is refused instead
// of being cut to column 0. It needs a right and a lower neighbour even at a whole coordinate: in
// an image 640 wide, x = 639 fails because column 640 does not exist. The bounds are tested before
// the four reads, and one masked neighbour rejects the sample, since blending it in would give a
// value that no longer looks masked. On false, *value is left as it was. strip drops z without
// dividing by it.
constexpr std::string_view kCommon = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "Window.cl"
  #include "CLType.cl"
// Linear filtering at pixel coordinates, the border repeated outside the image.
__constant sampler_t kSampler = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_LINEAR;
inline int flat(int2 i, int w) { return i.y * w + i.x; }
inline float3 int2fv3(int2 i, float z) { return (float3)((float)i.x, (float)i.y, z); }
inline float2 strip(float3 p) { return (float2)(p.x, p.y); }
inline bool insideWindow(int2 p, CL_ImageWindow win) {
  const int2 d = p - win.lt;
  return d.x >= 0 && d.y >= 0 && d.x < win.size.x && d.y < win.size.y;
}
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

// The centre is the tap that lies over the pixel being computed, counted from the mask's top-left
// corner. With a 5 by 3 mask and centre (2, 1), the taps for pixel (10, 10) start at (8, 9).
// Weights are stored by rows, so column j of row i is element i * size.x + j.
constexpr std::string_view kMask = R"CL(#pragma OPENCL FP_CONTRACT OFF
// A filter mask: its centre and its size (x columns, y rows).
typedef struct {
  int2 centre;
  int2 size;
} Mask2DLayout;
)CL";

// A float3 takes 16 bytes in OpenCL, so these types are 32, 48 and 64 bytes long. Host data for
// the first two must carry a fourth, unused float in every row, or the rows after the first are
// read from the wrong place.
constexpr std::string_view kMatrixDefs = R"CL(#pragma OPENCL FP_CONTRACT OFF
// Matrices by rows.
typedef struct { float3 rx, ry; } CL_Matrix23_f;
typedef struct { float3 rx, ry, rz; } CL_Matrix33_f;
typedef struct { float4 r[4]; } CL_Matrix44_f;
)CL";

// FP_CONTRACT OFF keeps a product and a sum from being fused into one operation with a single
// rounding, and dot3 and dot4 stand in for the built-in dot, whose rounding may differ between
// devices. The function with T in its name multiplies by the transpose, which undoes the plain
// product when the matrix is a rotation. The 2 by 3 product adds a shift through its third column
// when p.z is 1: rx = (1, 0, 5) takes (2, 3, 1) to x = 7. The 4 by 4 product takes a private
// matrix, while the others read global memory.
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
inline float dot4(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float4 cl_mat44f_multv4_s(const CL_Matrix44_f* a, float4 p) {
  return (float4)(dot4(a->r[0], p), dot4(a->r[1], p), dot4(a->r[2], p), dot4(a->r[3], p));
}
)CL";

// convolveAt clips the mask to the source: weights 1, 2, 1 centred on column 0 leave 2 and 1, and
// the sum is divided by 3. A mask wholly outside gives zeros. Byte output is clamped, then rounded
// by adding a half: 12.7 becomes 13 and 300 becomes 255. downresAndConvolve2D takes its global
// width as the destination's row length, so it must be launched over the whole width. In
// convolve2D and scale the fill window must lie inside the destination window, and for scale
// inside the source window too, since those accesses have no bounds test.
constexpr std::string_view kDownres = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "CLType.cl"
  #include "Window.cl"
  #include "Mask.cl"
// Pixels of `n` channels (1 to 4) of one element type; pixel (x, y) of an image of width W starts at element
// n * (x + W * y). Other channel counts and types read zeros and write nothing.
inline float4 readPixel(__global const uchar* data, int type, int n, int start) {
  float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (n < 1 || n > 4) return (float4)(0.0f);
  for (int c = 0; c < n; ++c) switch (type) {
      case CL_TYPE_UCHAR: v[c] = (float)data[start + c]; break;
      case CL_TYPE_CHAR: v[c] = (float)((__global const char*)data)[start + c]; break;
      case CL_TYPE_USHORT: v[c] = (float)((__global const ushort*)data)[start + c]; break;
      case CL_TYPE_SHORT: v[c] = (float)((__global const short*)data)[start + c]; break;
      case CL_TYPE_FLOAT: v[c] = ((__global const float*)data)[start + c]; break;
      default: return (float4)(0.0f);
    }
  return (float4)(v[0], v[1], v[2], v[3]);
}
inline void writePixel(__global uchar* data, int type, int n, int start, float4 value) {
  const float v[4] = {value.x, value.y, value.z, value.w};
  if (n < 1 || n > 4) return;
  for (int c = 0; c < n; ++c) switch (type) {
      case CL_TYPE_UCHAR: data[start + c] = (uchar)(clamp(v[c], 0.0f, 255.0f) + 0.5f); break;
      case CL_TYPE_CHAR: ((__global char*)data)[start + c] = (char)(clamp(v[c], -128.0f, 127.0f) + 0.5f); break;
      case CL_TYPE_USHORT: ((__global ushort*)data)[start + c] = (ushort)(clamp(v[c], 0.0f, 65535.0f) + 0.5f); break;
      case CL_TYPE_SHORT:
        ((__global short*)data)[start + c] = (short)(clamp(v[c], -32768.0f, 32767.0f) + 0.5f);
        break;
      case CL_TYPE_FLOAT: ((__global float*)data)[start + c] = v[c]; break;
      default: return;
    }
}
// The mask-weighted mean of the source under a mask whose top-left corner is at p; taps outside the source are
// left out and the others renormalised (a weight sum of 0 or less leaves the raw sum).
inline float4 convolveAt(__global const uchar* src, int type, int n, int2 dim, int2 p, __global const float* mask,
                         int2 maskSize) {
  const int2 first = max(p, (int2)(0, 0)), last = min(p + maskSize, dim);
  float4 sum = (float4)(0.0f);
  float weights = 0.0f;
  for (int i = first.y; i < last.y; ++i)
    for (int j = first.x; j < last.x; ++j) {
      const float m = mask[(i - p.y) * maskSize.x + (j - p.x)];
      sum += m * readPixel(src, type, n, n * (j + dim.x * i));
      weights += m;
    }
  return weights > 0.0f ? sum / weights : sum;
}
__kernel void downresAndConvolve2D(__global const uchar* src, __global const float* mask,
                                   __global const Mask2DLayout* maskLayout, __global uchar* dest, int dataType,
                                   int2 factor, int2 srcDim, int numChannels) {
  const int x = get_global_id(0), y = get_global_id(1);
  const int2 p = (int2)(x, y) * factor - maskLayout->centre;
  const float4 value = convolveAt(src, dataType, numChannels, srcDim, p, mask, maskLayout->size);
  writePixel(dest, dataType, numChannels, numChannels * (x + (int)get_global_size(0) * y), value);
}
__kernel void convolve2D(__global const uchar* src, int srcType, __global const CL_ImageWindow* srcWin,
                         __global uchar* dest, int destType, __global const CL_ImageWindow* destWin,
                         __global const CL_ImageWindow* fillWin, int numChannels, __global const float* mask,
                         __global const Mask2DLayout* maskLayout) {
  const int2 f = (int2)(get_global_id(0), get_global_id(1)) + fillWin->lt;
  const int2 p = f - srcWin->lt - maskLayout->centre;
  const float4 value = convolveAt(src, srcType, numChannels, srcWin->size, p, mask, maskLayout->size);
  const int2 o = f - destWin->lt;
  writePixel(dest, destType, numChannels, numChannels * (o.x + destWin->size.x * o.y), value);
}
__kernel void scale(__global const uchar* src, int srcType, __global const CL_ImageWindow* srcWin,
                    __global uchar* dest, int destType, __global const CL_ImageWindow* destWin,
                    __global const CL_ImageWindow* fillWin, int numChannels, float factor) {
  const int2 f = (int2)(get_global_id(0), get_global_id(1)) + fillWin->lt;
  const int2 s = f - srcWin->lt, o = f - destWin->lt;
  const float4 value = readPixel(src, srcType, numChannels, numChannels * (s.x + srcWin->size.x * s.y)) * factor;
  writePixel(dest, destType, numChannels, numChannels * (o.x + destWin->size.x * o.y), value);
}
)CL";

// The host writes these bytes directly, so field order and padding are fixed. The model blocks
// take 96, 32, 32, 16 and 64 bytes, which puts c0 at byte 240 whatever the type, and the whole
// struct is 272 bytes. The __pad16 members make the 16-byte steps explicit that float3 alignment
// asks for. The blocks lie side by side and not in a union, so adding or growing one moves the
// common fields, and the host layout has to move with them.
constexpr std::string_view kCameraDefs = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "MatrixDefs.cl"
  #include "Window.cl"
// Camera models in the layout the host fills: one block per model side by side, then the common fields.
typedef enum {
  CL_LINEAR_CAMERA = 0, CL_RADIAL_DISTORTION_1 = 1, CL_RADIAL_DISTORTION_2 = 2, CL_XY_DISTORTION_4 = 3,
  CL_STMAP_CAMERA = 4, CL_EQUIRECTANGULAR_CAMERA = 5
} CL_CameraType;
typedef struct {
  CL_Matrix33_f rot;
  float3 dir;
  float tanFoV_2;
  int __pad16[3];
  struct { float2 lt, rb; } margin;
} CL_EquirectangularModel;
typedef struct { float K1, thres_R2, thres_dR, outer_a, outer_b; int __pad16[3]; } CL_Radial1Model;
typedef struct { float K1, K2, thres_R2, thres_dR, outer_a, outer_b; int __pad16[2]; } CL_Radial2Model;
typedef struct { float cxx, cxy, cyx, cyy; } CL_XYDist4Model;
typedef struct {
  CL_ImageWindow dirWin, invWin;
  int2 dirSize, invSize;
  int index;
  int __pad16[3];
} CL_STMapModel;
typedef struct {
  struct {
    CL_EquirectangularModel equirectangular;
    CL_Radial1Model radial1;
    CL_Radial2Model radial2;
    CL_XYDist4Model xydist4;
    CL_STMapModel stmap;
  } nonlinear;
  float2 c0;
  float2 f;
  float fy_over_fx;
  float zh;
  int type;
  int __pad16;
} CL_Camera_f;
)CL";

// The two functions undo each other for points whose z is zh, which is the z that projection
// returns. With zh = 1, c0.x = 320 and f.x = 800, column 720 back-projects to (720 - 320) / 800 =
// 0.5, and 320 + 800 * 0.5 gives 720 again. Nothing is tested before the divisions, so p.z, both
// parts of f and X.z must not be 0. A point with negative X.z still gets a pixel, the same one as
// its mirror image through the origin.
constexpr std::string_view kCameraLinear = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "CameraDefs.cl"
  #include "Common.cl"
// Image points are homogeneous (x, y, z) with pixel centres at whole numbers; the linear model maps them to the
// normalised coordinates of an ideal camera and back.
inline float3 cl_linear_backproject(__global const CL_Camera_f* c, float3 p) {
  return (float3)((p.x * c->zh - c->c0.x * p.z) / (c->f.x * p.z), (p.y * c->zh - c->c0.y * p.z) / (c->f.y * p.z),
                  1.0f);
}
inline float3 cl_linear_project(__global const CL_Camera_f* c, float3 X) {
  return (float3)(c->c0.x + c->f.x * X.x / X.z, c->c0.y + c->f.y * X.y / X.z, c->zh);
}
)CL";

// Angles are measured from the middle of the full sphere: with S.x = 4000 and no margins, column
// 3000 lies 1000 to the right, a quarter turn. Going back, the angle is shifted by half a turn,
// wrapped and shifted back, so a longitude of 1.5 pi lands at -0.5 pi. The nextafter step keeps a
// column from rounding up to S.x, one past the end. Projection undoes back-projection step by
// step, which holds only while rot is a rotation, because its transpose serves as the inverse. The
// clamp before asin guards against a quotient rounded just above 1, which would give NaN.
constexpr std::string_view kCameraEquirectangular = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "CameraDefs.cl"
  #include "Common.cl"
  #include "Matrix.cl"
// The image and its margins span 360 degrees of longitude across and 180 degrees of latitude down.
inline float2 cl_equirect_full_size(__global const CL_Camera_f* c) {
  return 2.0f * c->c0 + c->nonlinear.equirectangular.margin.lt + c->nonlinear.equirectangular.margin.rb;
}
inline float2 cl_equirect_angles(__global const CL_Camera_f* c, float2 x) {
  const float2 S = cl_equirect_full_size(c);
  return (float2)(2.0f * M_PI_F, M_PI_F) * (x - S * 0.5f + c->nonlinear.equirectangular.margin.lt) / S;
}
inline float2 cl_equirect_pixel(__global const CL_Camera_f* c, float2 angles) {
  const float2 S = cl_equirect_full_size(c);
  const float twoPi = 2.0f * M_PI_F;
  float2 a = angles + (float2)(M_PI_F, 0.5f * M_PI_F);
  a -= floor(a / twoPi) * twoPi;
  a -= (float2)(M_PI_F, 0.5f * M_PI_F);
  float2 pixel = S * 0.5f - c->nonlinear.equirectangular.margin.lt + S * a / (float2)(twoPi, M_PI_F);
  if (pixel.x >= S.x - 0.5f) pixel.x = nextafter(S.x - 0.5f, 0.0f);
  return pixel;
}
inline float3 cl_equirect_backproject(__global const CL_Camera_f* c, float3 p) {
  const float2 x = (float2)(p.x, p.y) * c->zh / p.z;
  const float2 a = cl_equirect_angles(c, x);
  float3 q = (float3)(sin(a.x) * cos(a.y), sin(a.y), cos(a.x) * cos(a.y));
  q = cl_mat33Tf_multv3_s(&c->nonlinear.equirectangular.rot, q);
  q.z *= c->nonlinear.equirectangular.tanFoV_2;
  return (float3)(q.x / c->f.x * c->zh, q.y / c->f.y * c->zh, q.z);
}
inline float3 cl_equirect_project(__global const CL_Camera_f* c, float3 X) {
  float3 p = (float3)(X.x * c->f.x / c->zh, X.y * c->f.y / c->zh, X.z);
  p.z /= c->nonlinear.equirectangular.tanFoV_2;
  const float3 q = cl_mat33f_multv3_s(&c->nonlinear.equirectangular.rot, p);
  const float n = sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  const float2 angles = (float2)(atan2(q.x, q.z), asin(clamp(q.y / n, -1.0f, 1.0f)));
  const float2 pixel = cl_equirect_pixel(c, angles);
  return (float3)(pixel.x, pixel.y, c->zh);
}
)CL";

// Both functions scale the offset from c0 by a factor d that depends on the squared radius in
// units of f. With K1 = 0.1 and R2 = 0.25, d is 1.025, and an offset of 400 pixels becomes 410.
// Beyond thres_R2, d is outer_a + outer_b / R, so the distorted radius is outer_a * R + outer_b, a
// straight line where the polynomial could turn back. The threshold must not be negative, or the
// centre could reach the division by a zero radius. Whether the two parts meet at the threshold
// depends on the host's coefficients; it is not tested here.
constexpr std::string_view kCameraRadial = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "CameraDefs.cl"
  #include "Common.cl"
  #include "CameraLinear.cl"
// Radial distortion of one or two coefficients inside a radius, a linear outer model beyond it.
inline float2 cl_radial1_add(__global const CL_Camera_f* c, float2 p) {
  const float2 u = (p - c->c0) / c->f;
  const float R2 = u.x * u.x + u.y * u.y;
  const __global CL_Radial1Model* m = &c->nonlinear.radial1;
  const float d = R2 > m->thres_R2 ? m->outer_a + m->outer_b / sqrt(R2) : 1.0f + m->K1 * R2;
  return c->c0 + (p - c->c0) * d;
}
inline float2 cl_radial2_add(__global const CL_Camera_f* c, float2 p) {
  const float2 u = (p - c->c0) / c->f;
  const float R2 = u.x * u.x + u.y * u.y;
  const __global CL_Radial2Model* m = &c->nonlinear.radial2;
  const float d = R2 > m->thres_R2 ? m->outer_a + m->outer_b / sqrt(R2) : 1.0f + R2 * (m->K1 + R2 * m->K2);
  return c->c0 + (p - c->c0) * d;
}
)CL";

// Each axis has its own factor, built from the squares of both normalised coordinates. With cxx =
// 0.1, cxy = 0.2 and v = (0.5, 1), the x factor is 1 + 0.025 + 0.2 = 1.225. There is no outer
// model as in the radial case, so the polynomial applies at any distance from c0.
constexpr std::string_view kCameraAnamorphic = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "CameraDefs.cl"
  #include "Common.cl"
  #include "CameraLinear.cl"
// Distortion of four coefficients, x and y apart.
inline float2 cl_xydist4_add(__global const CL_Camera_f* c, float2 p) {
  const float2 v = (p - c->c0) / c->f;
  const float2 u = v * v;
  const __global CL_XYDist4Model* m = &c->nonlinear.xydist4;
  const float2 d = (float2)(1.0f + m->cxx * u.x + m->cxy * u.y, 1.0f + m->cyx * u.x + m->cyy * u.y);
  return c->c0 + (p - c->c0) * d;
}
)CL";

// The map is centred on c0 and may be larger than the image: with c0.x = 960 and a map 2000 wide,
// image column 0 is map column 40. The layer holds just the window's part of the map, hence the
// subtraction of win.lt before sampling. Outside the window the point is returned undistorted.
// Adding distortion reads the first two channels and removing it the last two, each with its own
// size and window. A stored value of 0.5 means 0.5 * 2 * c0, the image centre. Cameras can share
// one image array, since index picks the layer.
constexpr std::string_view kCameraSTMap = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "CameraDefs.cl"
  #include "Common.cl"
  #include "CameraLinear.cl"
// Distortion read from ST maps (coordinates normalised to the image size) in a layer of an image array.
inline float2 cl_stmap_add(__global const CL_Camera_f* c, float2 p, bool direct, __read_only image2d_array_t stmaps) {
  const __global CL_STMapModel* m = &c->nonlinear.stmap;
  const int2 size = direct ? m->dirSize : m->invSize;
  const CL_ImageWindow win = direct ? m->dirWin : m->invWin;
  float2 q = p + convert_float2(size) * 0.5f - c->c0;
  // The nearest map pixel, halves away from zero, decides whether the map covers the position.
  if (!insideWindow(convert_int2(round(q)), win)) return p;
  q -= convert_float2(win.lt);
  const float4 s = read_imagef(stmaps, kSampler, (float4)(q.x, q.y, (float)m->index, 0.0f));
  return (direct ? (float2)(s.x, s.y) : (float2)(s.z, s.w)) * (2.0f * c->c0);
}
)CL";

// Transfer runs from a pixel of toCamera to the place in fromCamera it comes from, so a warp can
// visit each output pixel and sample the input there. H may be null and then counts as the
// identity. Radial and four-coefficient models are undone by iteration, while an ST map has its
// own inverse channels and needs one lookup. The iteration applies its last step before testing
// it, and after 30 rounds returns what it has, converged or not. Both cameras read the same stmaps
// array through their own index. The degenerate test comes first because f and zh are divisors in
// the equirectangular functions.
constexpr std::string_view kCamera = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "CameraDefs.cl"
  #include "CameraLinear.cl"
  #include "CameraEquirectangular.cl"
  #include "CameraRadial.cl"
  #include "CameraAnamorphic.cl"
  #include "CameraSTMap.cl"
// Each model by its type. Distortion is removed by fixed-point iteration.
inline float2 cl_add_distortion(__global const CL_Camera_f* c, float2 p, bool direct,
                                __read_only image2d_array_t stmaps) {
  switch (c->type) {
    case CL_RADIAL_DISTORTION_1: return cl_radial1_add(c, p);
    case CL_RADIAL_DISTORTION_2: return cl_radial2_add(c, p);
    case CL_XY_DISTORTION_4: return cl_xydist4_add(c, p);
    case CL_STMAP_CAMERA: return cl_stmap_add(c, p, direct, stmaps);
    default: return p;
  }
}
// Distortion removed by repeating q -= add(q) - p until the step is below a hundredth of a pixel (30 at most).
inline float2 cl_remove_distortion(__global const CL_Camera_f* c, float2 p, __read_only image2d_array_t stmaps) {
  float2 q = p;
  for (int i = 0; i < 30; ++i) {
    const float2 delta = cl_add_distortion(c, q, true, stmaps) - p;
    q -= delta;
    if (sqrt(delta.x * delta.x + delta.y * delta.y) < 0.01f) break;
  }
  return q;
}


inline float3 cl_camera_backproject_point_i(__global const CL_Camera_f* c, float3 p,
                                            __read_only image2d_array_t stmaps) {
  switch (c->type) {
    case CL_LINEAR_CAMERA: return cl_linear_backproject(c, p);
    case CL_RADIAL_DISTORTION_1:
    case CL_RADIAL_DISTORTION_2:
    case CL_XY_DISTORTION_4: {
      const float2 u = cl_remove_distortion(c, (float2)(p.x, p.y), stmaps);
      return cl_linear_backproject(c, (float3)(u.x, u.y, p.z));
    }
    case CL_STMAP_CAMERA: {
      const float2 u = cl_stmap_add(c, (float2)(p.x, p.y), false, stmaps);
      return cl_linear_backproject(c, (float3)(u.x, u.y, p.z));
    }
    case CL_EQUIRECTANGULAR_CAMERA: return cl_equirect_backproject(c, p);
    default: return p;
  }
}
inline float3 cl_camera_project_point_i(__global const CL_Camera_f* c, float3 X, __read_only image2d_array_t stmaps) {
  switch (c->type) {
    case CL_LINEAR_CAMERA: return cl_linear_project(c, X);
    case CL_RADIAL_DISTORTION_1:
    case CL_RADIAL_DISTORTION_2:
    case CL_XY_DISTORTION_4:
    case CL_STMAP_CAMERA: {
      const float3 p = cl_linear_project(c, X);
      const float2 d = cl_add_distortion(c, (float2)(p.x, p.y), true, stmaps);
      return (float3)(d.x, d.y, c->zh);
    }
    case CL_EQUIRECTANGULAR_CAMERA: return cl_equirect_project(c, X);
    default: return X;
  }
}
// A pixel of the image seen by `toCamera` carried into the image of `fromCamera`: back-projected, through H when
// given, projected. An equirectangular camera without focal lengths or zh leaves the point where it is.
inline bool cl_camera_degenerate(__global const CL_Camera_f* c) {
  return c->type == CL_EQUIRECTANGULAR_CAMERA && (c->f.x == 0.0f || c->f.y == 0.0f || c->zh == 0.0f);
}
inline float3 cl_camera_transfer_point(__global const CL_Camera_f* fromCamera, __global const CL_Camera_f* toCamera,
                                       __global const CL_Matrix33_f* H, float3 p,
                                       __read_only image2d_array_t stmaps) {
  if (cl_camera_degenerate(fromCamera) || cl_camera_degenerate(toCamera)) return p;
  float3 X = cl_camera_backproject_point_i(toCamera, p, stmaps);
  if (H) X = cl_mat33f_multv3_s(H, X);
  return cl_camera_project_point_i(fromCamera, X, stmaps);
}
)CL";

// The including source must also define TO_REDUCED, and HAS_SCAN for the two scans. In
// reduceBufferOp the global size is rounded up, so the last group may be partly empty: 5 elements
// in a group of 8 join as 0+1 and 2+3, then 0+2, then 0+4, and groupSize keeps the unset places 5
// to 7 from being read. The barriers stand outside the conditions because every item of a group
// must reach them. The first scan turns 1, 2, 3, 4 into 1, 3, 3, 7 and then 1, 3, 6, 10. The
// gather does not test its indices.
constexpr std::string_view kReduceBuffer = R"CL(#pragma OPENCL FP_CONTRACT OFF
  #include "../../Common/CL/CLType.cl"
// Reductions of a buffer to one value a work group, row sums of a 2-D buffer and gathers. The including header
// defines data_type, reduced_type, NON_ZERO_OF(v) and ZERO_OF, and HAS_GATHER where the gather is built.

__kernel void reduceBufferOp(__global const data_type* array, int size, int reduceOp, __global reduced_type* reduced,
                             __local reduced_type* pLocal) {
  const int lid = get_local_id(0), gid = get_global_id(0), group = get_group_id(0);
  const int localSize = get_local_size(0);
  const int groupSize = min(localSize, size - group * localSize);
  if (gid < size) {
    const data_type v = array[gid];
    if (reduceOp == CL_REDUCE_NON_ZERO)
      pLocal[lid] = NON_ZERO_OF(v);
    else
      pLocal[lid] = TO_REDUCED(v);
  }
  barrier(CLK_LOCAL_MEM_FENCE);
  for (int offset = 2; offset <= localSize; offset <<= 1) {
    const int step = offset / 2;
    if (lid % offset == 0 && lid + step < groupSize) {
      const reduced_type a = pLocal[lid], b = pLocal[lid + step];
      if (reduceOp == CL_REDUCE_MIN)
        pLocal[lid] = min(a, b);
      else if (reduceOp == CL_REDUCE_MAX)
        pLocal[lid] = max(a, b);
      else if (reduceOp == CL_REDUCE_SUM || reduceOp == CL_REDUCE_NON_ZERO)
        pLocal[lid] = a + b;
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (lid == 0) reduced[group] = pLocal[0];
}

__kernel void buffer2DSumRow(__global const data_type* pBuf2D, __global data_type* pSum, __local data_type* pLocal,
                             int numColumns) {
  const int lid = get_local_id(0), row = get_group_id(0), localSize = get_local_size(0);
  const int per = (numColumns + localSize - 1) / localSize;
  const int start = min(lid * per, numColumns), end = min(start + per, numColumns);
  data_type sum = ZERO_OF;
  for (int c = start; c < end; ++c) sum += pBuf2D[row * numColumns + c];
  pLocal[lid] = sum;
  barrier(CLK_LOCAL_MEM_FENCE);
  for (int s = 1; s < localSize; s <<= 1) {
    if (lid % (2 * s) == 0 && lid + s < localSize) pLocal[lid] += pLocal[lid + s];
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (lid == 0) pSum[row] = pLocal[0];
}

#ifdef HAS_SCAN
// Inclusive prefix sums of each block of local-size elements, in place; `last` (may be null) takes the sum up to
// the final element within its block.
__kernel void cumulativeSumPartial(__global data_type* a, int size, __local data_type* pLocal,
                                   __global data_type* last) {
  const int lid = get_local_id(0), gid = get_global_id(0), localSize = get_local_size(0);
  pLocal[lid] = gid < size ? a[gid] : ZERO_OF;
  barrier(CLK_LOCAL_MEM_FENCE);
  for (int block = 2; block <= localSize; block <<= 1) {
    const int start = lid / block * block, step = block / 2;
    if (lid - start >= step) pLocal[lid] += pLocal[start + step - 1];
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (gid < size) a[gid] = pLocal[lid];
  if (last && gid == size - 1) *last = pLocal[lid];
}

// Joins runs of blockSize elements scanned one by one: each item owns one run and, stage by stage, adds the end of
// the run just below its half of the group.
__kernel void cumulativeSumPartialBlock(__global data_type* a, int size, int blockSize, __global data_type* last) {
  const int lid = get_local_id(0), localSize = get_local_size(0), group = get_group_id(0);
  const int span = group * localSize * blockSize;
  const int runStart = (group * localSize + lid) * blockSize, runEnd = min(runStart + blockSize, size);
  for (int block = 2; block <= localSize; block <<= 1) {
    const int start = lid / block * block, step = block / 2;
    if (lid - start >= step && runStart < size) {
      const data_type add = a[span + (start + step) * blockSize - 1];
      for (int k = runStart; k < runEnd; ++k) a[k] += add;
    }
    barrier(CLK_GLOBAL_MEM_FENCE);
  }
  if (last && lid == 0 && group == (int)get_num_groups(0) - 1) *last = a[size - 1];
}
#endif

#ifdef HAS_GATHER
__kernel void reduceBuffer(__global const int* reduceIndex, __global const data_type* src,
                           __global reduced_type* reduced) {
  const int i = get_global_id(0);
  reduced[i] = src[reduceIndex[i]];
}
#endif
)CL";

// The tree works in ints while the source stays bytes, so TO_REDUCED casts before anything is
// added. About 8.4 million elements of 255 fit the int sum. ZERO_OF stays a byte because the row
// sum, which uses it, works in data_type. Neither optional macro is set, so this program has just
// the two kernels its row in programRows names.
constexpr std::string_view kReduceBufferUC = R"CL(#pragma OPENCL FP_CONTRACT OFF
#define data_type uchar
#define reduced_type int
#define ZERO_OF ((uchar)0)
#define TO_REDUCED(v) ((int)(v))
#define NON_ZERO_OF(v) ((v) != 0 ? 1 : 0)
  #include "ReduceBuffer.cl"
)CL";

constexpr std::string_view kReduceBufferD = R"CL(#pragma OPENCL FP_CONTRACT OFF
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#define data_type double
#define reduced_type double
#define ZERO_OF 0.0
#define TO_REDUCED(v) (v)
#define NON_ZERO_OF(v) ((v) != 0.0 ? 1.0 : 0.0)
  #include "ReduceBuffer.cl"
)CL";

// This is the one element type with the scan kernels. Input and output types are equal, so the
// program can read its own partial results, and it also takes the later passes of a byte
// reduction. Sums are not widened and must stay within a 32-bit int.
constexpr std::string_view kReduceBufferI = R"CL(#pragma OPENCL FP_CONTRACT OFF
#define data_type int
#define reduced_type int
#define ZERO_OF 0
#define TO_REDUCED(v) (v)
#define NON_ZERO_OF(v) ((v) != 0 ? 1 : 0)
#define HAS_SCAN
  #include "ReduceBuffer.cl"
)CL";

// Minimum, maximum and sum work on each component by itself, so the result need not be an element
// of the buffer: the minimum of (1, 9) and (4, 2) is (1, 2). The non-zero count is by component as
// well, (3, 0) giving (1, 0).
constexpr std::string_view kReduceBufferI2 = R"CL(#pragma OPENCL FP_CONTRACT OFF
#define data_type int2
#define reduced_type int2
#define ZERO_OF ((int2)(0, 0))
#define TO_REDUCED(v) (v)
#define NON_ZERO_OF(v) ((int2)((v).x != 0 ? 1 : 0, (v).y != 0 ? 1 : 0))
  #include "ReduceBuffer.cl"
)CL";

// Counts are floats here and exact only up to 2^24, 16777216; countNonZero takes float buffers to
// the host instead. Float sums are rounded at each join of the tree, so a sum can vary slightly
// with the work-group size. HAS_GATHER adds the reduceBuffer kernel that programRows lists for
// this type.
constexpr std::string_view kReduceBufferF = R"CL(#pragma OPENCL FP_CONTRACT OFF
#define data_type float
#define reduced_type float
#define ZERO_OF 0.0f
#define TO_REDUCED(v) (v)
#define NON_ZERO_OF(v) ((v) != 0.0f ? 1.0f : 0.0f)
#define HAS_GATHER
  #include "ReduceBuffer.cl"
)CL";

// Unlike the int2 version, a non-zero element counts in both components: (0, 5) gives (1, 1), so
// each component ends up holding the number of non-zero elements. Minimum, maximum and sum still
// treat the components apart.
constexpr std::string_view kReduceBufferF2 = R"CL(#pragma OPENCL FP_CONTRACT OFF
#define VECTOR_DATA_TYPE
#define data_type float2
#define reduced_type float2
#define ZERO_OF ((float2)(0.0f, 0.0f))
#define TO_REDUCED(v) (v)
#define NON_ZERO_OF(v) (((v).x != 0.0f || (v).y != 0.0f) ? (float2)(1.0f, 1.0f) : (float2)(0.0f, 0.0f))
#define HAS_GATHER
  #include "ReduceBuffer.cl"
)CL";

// An include is found by its path in this table, so a new source needs a row here as well as its
// text above. ReduceBuffer.cl names CLType.cl through ../../Common/CL, which from its own folder
// leads back to the first row. The rows hold views of string literals and own nothing.
constexpr KernelSourceFile kSources[] = {
    {":/GPU/Common/CL/CLType.cl", kCLType},
    {":/GPU/Common/CL/Window.cl", kWindow},
    {":/GPU/Common/CL/Common.cl", kCommon},
    {":/GPU/Common/CL/MatrixDefs.cl", kMatrixDefs},
    {":/GPU/Common/CL/Matrix.cl", kMatrix},
    {":/GPU/Common/CL/Mask.cl", kMask},
    {":/GPU/Common/CL/downres.cl", kDownres},
    {":/GPU/Common/CL/CameraDefs.cl", kCameraDefs},
    {":/GPU/Common/CL/CameraLinear.cl", kCameraLinear},
    {":/GPU/Common/CL/CameraEquirectangular.cl", kCameraEquirectangular},
    {":/GPU/Common/CL/CameraRadial.cl", kCameraRadial},
    {":/GPU/Common/CL/CameraAnamorphic.cl", kCameraAnamorphic},
    {":/GPU/Common/CL/CameraSTMap.cl", kCameraSTMap},
    {":/GPU/Common/CL/Camera.cl", kCamera},
    {":/GPU/Common/CL/ReduceBuffer.cl", kReduceBuffer},
    {":/GPU/Common/CL/ReduceBufferUC.cl", kReduceBufferUC},
    {":/GPU/Common/CL/ReduceBufferD.cl", kReduceBufferD},
    {":/GPU/Common/CL/ReduceBufferI.cl", kReduceBufferI},
    {":/GPU/Common/CL/ReduceBufferI2.cl", kReduceBufferI2},
    {":/GPU/Common/CL/ReduceBufferF.cl", kReduceBufferF},
    {":/GPU/Common/CL/ReduceBufferF2.cl", kReduceBufferF2},
};

}  // namespace

// The span points at a constant array with static storage, so it stays valid for the whole run and
// nothing is copied.
std::span<const KernelSourceFile> commonKernelSources() { return kSources; }

}  // namespace GPU
