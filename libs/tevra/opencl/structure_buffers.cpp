/*
 * Converts the engine's matrices, image windows and cameras into the float and 32-bit records that
 * the kernels read, and uploads them as read-only buffers. The toDevice overloads convert one
 * value each; the buffer functions gather the results in a vector and pass it to one shared
 * template that allocates, copies and uploads. Records are copied byte for byte, so their layout
 * has to match the kernels' declarations. List order is kept, which lets a kernel address a record
 * by its position.
 */
#include "tevra/opencl/structure_buffers.h"

#include <cmath>
#include <cstring>

#include "tevra/base/matrix_utilities.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/errors.h"

namespace GPU::CL {
namespace {

/// Writes the records into a new buffer's host copy and uploads it; an empty list is refused by the buffer's
/// creation, as a buffer of no bytes is.
template <typename Record>
typename CLBufferBaseT<Record>::Ptr uploaded(const std::vector<Record>& records, const GPUContextPtr& context,
                                             const char* function) {
  // The record count fixes the buffer's size, so the copy below fills it exactly. The function
  // argument names the public caller in the exception; if the upload fails, the buffer is freed
  // with its last pointer.
  auto buffer = std::make_shared<CLBufferBaseT<Record>>(records.size(), CLBufferBase::BUF_READ_ONLY,
                                                        CLBufferBase::BUF_NOT_SHARED, context);
  std::memcpy(buffer->hostData(false), records.data(), records.size() * sizeof(Record));
  if (const int status = buffer->upload(); status != CL_SUCCESS)
    throw CLException(function, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to write buffer object");
  return buffer;
}

// An OpenCL float3 takes up the space of four floats, so the fourth is written as 0 to keep the
// following fields in place.
CL_Float3 float3(double x, double y, double z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0};
}

}  // namespace

// Goes row by row. With the padding, the second row starts at the fifth float, not the fourth.
CL_Matrix33_f toDevice(const Kyr_Matrix33& m) {
  return {float3(m.xx, m.xy, m.xz), float3(m.yx, m.yy, m.yz), float3(m.zx, m.zy, m.zz)};
}

// Horizontal comes first in both pairs: c0 = 16, r0 = 8 and a 1920 by 1080 window give lt {16, 8}
// and size {1920, 1080}. Width and height must fit a signed 32-bit integer.
CL_ImageWindow toDevice(const Kyr_ImageWindow& w) {
  CL_ImageWindow out;
  out.lt[0] = w.c0, out.lt[1] = w.r0;
  out.size[0] = static_cast<int32_t>(w.width), out.size[1] = static_cast<int32_t>(w.height);
  return out;
}

// Fills the fields shared by all camera types, then the type tag and the parameters of that type.
// windows is null or points to two windows; they and index matter for ST-map cameras alone.
CL_Camera_f toDevice(const Kyr_Camera& camera, const Kyr_ImageWindow* windows, int index) {
  static_assert(sizeof(Kyr_ImageWindow) == sizeof(CL_ImageWindow));
  CL_Camera_f out;
  out.c0[0] = static_cast<float>(camera.x0), out.c0[1] = static_cast<float>(camera.y0);
  out.f[0] = static_cast<float>(camera.fx), out.f[1] = static_cast<float>(camera.fy);
  out.fy_over_fx = static_cast<float>(camera.fy_over_fx);
  out.zh = static_cast<float>(camera.zh);
  const auto& model = camera.nonlinear;
  // The explicit cast is needed because brace initialization does not accept a double where a
  // float is expected.
  auto f = [](double v) { return static_cast<float>(v); };
  switch (camera.type) {
    case KYR_RADIAL_DISTORTION_1: {
      const auto& r = model.radial1;
      out.type = CL_RADIAL_DISTORTION_1;
      // Values are assigned by position, so their order must follow the fields of the device
      // record. The closing {} sets the last member to zero.
      out.radial1 = {f(r.K1), f(r.thres_R2), f(r.thres_dR), f(r.outer_a), f(r.outer_b), {}};
      break;
    }
    case KYR_RADIAL_DISTORTION_2: {
      const auto& r = model.radial2;
      out.type = CL_RADIAL_DISTORTION_2;
      out.radial2 = {f(r.K1), f(r.K2), f(r.thres_R2), f(r.thres_dR), f(r.outer_a), f(r.outer_b), {}};
      break;
    }
    case KYR_XY_DISTORTION_4: {
      const auto& d = model.xydist4;
      out.type = CL_XY_DISTORTION_4;
      out.xydist4 = {f(d.cxx), f(d.cxy), f(d.cyx), f(d.cyy)};
      break;
    }
    case KYR_STMAP_CAMERA: {
      out.type = CL_STMAP_CAMERA;
      // Either map may be null, and its size is then not written.
      if (const Kyr_Image* map = model.stmap.dir_map)
        out.stmap.dirSize[0] = static_cast<int32_t>(map->width),
        out.stmap.dirSize[1] = static_cast<int32_t>(map->height);
      if (const Kyr_Image* map = model.stmap.inv_map)
        out.stmap.invSize[0] = static_cast<int32_t>(map->width),
        out.stmap.invSize[1] = static_cast<int32_t>(map->height);
      // The first window belongs to dir_map, the second to inv_map. The index is the camera's
      // place in the uploaded list, and is set together with the windows.
      if (windows) {
        out.stmap.index = index;
        out.stmap.dirWin = toDevice(windows[0]), out.stmap.invWin = toDevice(windows[1]);
      }
      break;
    }
    case KYR_EQUIRECTANGULAR_CAMERA: {
      const auto& e = model.equirectangular;
      out.type = CL_EQUIRECTANGULAR_CAMERA;
      out.equirectangular.marginLt[0] = f(e.margin_lt[0]), out.equirectangular.marginLt[1] = f(e.margin_lt[1]);
      out.equirectangular.marginRb[0] = f(e.margin_rb[0]), out.equirectangular.marginRb[1] = f(e.margin_rb[1]);
      const double a = e.longitude, b = e.latitude;
      // Rotation from longitude a and latitude b, in radians, worked out in double and rounded
      // once at the end. Both at 0 give the identity; a = π/2 with b = 0 gives the rows (0, 0, 1),
      // (0, 1, 0), (-1, 0, 0).
      out.equirectangular.rot = {float3(std::cos(a), -std::sin(a) * std::sin(b), std::sin(a) * std::cos(b)),
                                 float3(0, std::cos(b), std::sin(b)),
                                 float3(-std::sin(a), -std::cos(a) * std::sin(b), std::cos(a) * std::cos(b))};
      Kyr_Vector3 dir;
      kyr_camera_equirect_direction_p(&dir, a, b);
      out.equirectangular.dir = float3(dir.x, dir.y, dir.z);
      // The tangent of half the field of view, computed here once instead of in the kernel: a
      // field of π/2 gives 1.
      out.equirectangular.tanFoV_2 = f(std::tan(e.fov * 0.5));
      break;
    }
    default: break;  // linear, and the kinds the device does not model
  }
  return out;
}

CLMat33Buf::Ptr clHomographyBuffer(const std::vector<Kyr_Matrix33>& matrices, const GPUContextPtr& context) {
  std::vector<CL_Matrix33_f> records;
  for (const Kyr_Matrix33& m : matrices) records.push_back(toDevice(m));
  return uploaded(records, context, "CLMat33Buf::Ptr GPU::CL::clHomographyBuffer(const Matrix33Vec &, GPU::Context *)");
}

// Wraps the one matrix in a list, so single and multiple matrices share the same conversion.
CLMat33Buf::Ptr clHomographyBuffer(const Kyr_Matrix33_f& m, const GPUContextPtr& context) {
  return clHomographyBuffer({Dlm::matrix33FromFloat(m)}, context);
}

CLCamBuf::Ptr clCameraBuffer(const std::vector<Kyr_Camera>& cameras, const std::vector<Kyr_ImageWindow>* windows,
                             const GPUContextPtr& context) {
  const char* function = "CLCamBuf::Ptr GPU::CL::clCameraBuffer(const CameraVec &, const WindowVec *, GPU::Context *)";
  // Two windows a camera, or none: a short list would be read past its end.
  if (windows && windows->size() < 2 * cameras.size())
    throw CLException(function, __LINE__, CL_INVALID_VALUE, Translation::translated("CLException", "OpenCL error"),
                      "Too few ST-map windows");
  std::vector<CL_Camera_f> records;
  // Camera i takes windows 2i and 2i + 1, so camera 3 uses entries 6 and 7.
  for (size_t i = 0; i < cameras.size(); ++i)
    records.push_back(toDevice(cameras[i], windows ? &(*windows)[2 * i] : nullptr, static_cast<int>(i)));
  return uploaded(records, context, function);
}

// The camera gets index 0, being the sole record, and the first two windows of the list are used.
CLCamBuf::Ptr clCameraBuffer(Kyr_Camera camera, const std::vector<Kyr_ImageWindow>* windows,
                             const GPUContextPtr& context) {
  const char* function = "CLCamBuf::Ptr GPU::CL::clCameraBuffer(Kyr_Camera, const WindowVec *, GPU::Context *)";
  if (windows && windows->size() < 2)
    throw CLException(function, __LINE__, CL_INVALID_VALUE, Translation::translated("CLException", "OpenCL error"),
                      "Too few ST-map windows");
  return uploaded(std::vector<CL_Camera_f>{toDevice(camera, windows ? windows->data() : nullptr, 0)}, context,
                  function);
}

// A given first window becomes record 0 and moves the others up by one, so windows[0] is then
// record 1. Kernel indices have to allow for that.
CLWindowBuf::Ptr clWindowBuffer(const std::vector<Kyr_ImageWindow>& windows, const Kyr_ImageWindow* first,
                                const GPUContextPtr& context) {
  std::vector<CL_ImageWindow> records;
  if (first) records.push_back(toDevice(*first));
  for (const Kyr_ImageWindow& w : windows) records.push_back(toDevice(w));
  return uploaded(
      records, context,
      "CLWindowBuf::Ptr GPU::CL::clWindowBuffer(const WindowVec &, const Kyr_ImageWindow *, GPU::Context *)");
}

// The window is required here, unlike the optional first window above, and must not be null.
CLWindowBuf::Ptr clWindowBuffer(const Kyr_ImageWindow* window, const GPUContextPtr& context) {
  return uploaded(std::vector<CL_ImageWindow>{toDevice(*window)}, context,
                  "CLWindowBuf::Ptr GPU::CL::clWindowBuffer(const Kyr_ImageWindow *, GPU::Context *)");
}

}  // namespace GPU::CL
