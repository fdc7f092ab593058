// Records the kernels read from device buffers: 3 x 3 float matrices, image windows and camera models, in the
// device's layout (a float2 or int2 is 8 bytes, a float3 16 with one unused float). The builders convert host
// records, upload them and return the buffer, one element per record.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "kyrrel/camera/camera.h"
#include "kyrrel/image/image.h"
#include "tevra/opencl/buffer.h"

namespace GPU::CL {

/// Device camera model codes.
enum CL_CameraType : int32_t {
  CL_LINEAR_CAMERA = 0,
  CL_RADIAL_DISTORTION_1 = 1,
  CL_RADIAL_DISTORTION_2 = 2,
  CL_XY_DISTORTION_4 = 3,
  CL_STMAP_CAMERA = 4,
  CL_EQUIRECTANGULAR_CAMERA = 5,
};

struct alignas(16) CL_Float3 {
  float x = 0, y = 0, z = 0, unused = 0;
};

/// A 3 x 3 matrix by rows.
struct CL_Matrix33_f {
  CL_Float3 rx, ry, rz;
};

struct CL_ImageWindow {
  int32_t lt[2] = {};    ///< offset from the image's top-left corner (x, y)
  int32_t size[2] = {};  ///< width, height
};

struct alignas(16) CL_Camera_f {
  // One block per model side by side; only the one of `type` means anything.
  struct Equirectangular {
    CL_Matrix33_f rot;
    CL_Float3 dir;
    float tanFoV_2 = 0;
    int32_t pad[3] = {};
    float marginLt[2] = {}, marginRb[2] = {};
  } equirectangular;
  struct Radial1 {
    float K1 = 0, thres_R2 = 0, thres_dR = 0, outer_a = 0, outer_b = 0;
    int32_t pad[3] = {};
  } radial1;
  struct Radial2 {
    float K1 = 0, K2 = 0, thres_R2 = 0, thres_dR = 0, outer_a = 0, outer_b = 0;
    int32_t pad[2] = {};
  } radial2;
  struct XyDist4 {
    float cxx = 0, cxy = 0, cyx = 0, cyy = 0;
  } xydist4;
  struct StMap {
    CL_ImageWindow dirWin, invWin;
    int32_t dirSize[2] = {}, invSize[2] = {};
    int32_t index = 0;
    int32_t pad[3] = {};
  } stmap;
  float c0[2] = {};
  float f[2] = {};
  float fy_over_fx = 0;
  float zh = 0;
  int32_t type = CL_LINEAR_CAMERA;
  int32_t pad = 0;
};

static_assert(sizeof(CL_Matrix33_f) == 48 && sizeof(CL_ImageWindow) == 16 && sizeof(CL_Camera_f) == 272);
static_assert(offsetof(CL_Camera_f, radial1) == 96 && offsetof(CL_Camera_f, radial2) == 128 &&
              offsetof(CL_Camera_f, xydist4) == 160 && offsetof(CL_Camera_f, stmap) == 176 &&
              offsetof(CL_Camera_f, c0) == 240 && offsetof(CL_Camera_f, zh) == 260 &&
              offsetof(CL_Camera_f, type) == 264);

/// Host forms of the device records.
CL_Matrix33_f toDevice(const Kyr_Matrix33& m);
CL_ImageWindow toDevice(const Kyr_ImageWindow& w);
/// `windows`, when given, hold the direct and inverse ST-map windows of this camera; `index` is its place in its
/// buffer. Kinds the device does not model become linear cameras with the same common fields.
CL_Camera_f toDevice(const Kyr_Camera& camera, const Kyr_ImageWindow* windows = nullptr, int index = 0);

/// Buffers of the device records, one element a record.
using CLMat33Buf = CLBufferBaseT<CL_Matrix33_f>;
using CLCamBuf = CLBufferBaseT<CL_Camera_f>;
using CLWindowBuf = CLBufferBaseT<CL_ImageWindow>;

/// Uploaded buffers of the records, one a record in list order; throw CLException when the upload fails. An empty
/// list makes no buffer and throws "Cannot create buffer", as a failed creation does.
CLMat33Buf::Ptr clHomographyBuffer(const std::vector<Kyr_Matrix33>& matrices, const GPUContextPtr& context);
CLMat33Buf::Ptr clHomographyBuffer(const Kyr_Matrix33_f& matrix, const GPUContextPtr& context);
/// `windows`, when given, hold two windows a camera (direct, then inverse ST map).
CLCamBuf::Ptr clCameraBuffer(const std::vector<Kyr_Camera>& cameras, const std::vector<Kyr_ImageWindow>* windows,
                             const GPUContextPtr& context);
/// One camera's buffer.
CLCamBuf::Ptr clCameraBuffer(Kyr_Camera camera, const std::vector<Kyr_ImageWindow>* windows,
                             const GPUContextPtr& context);
/// `first`, when given, precedes the list.
CLWindowBuf::Ptr clWindowBuffer(const std::vector<Kyr_ImageWindow>& windows, const Kyr_ImageWindow* first,
                                const GPUContextPtr& context);
/// One window's buffer.
CLWindowBuf::Ptr clWindowBuffer(const Kyr_ImageWindow* window, const GPUContextPtr& context);

}  // namespace GPU::CL
