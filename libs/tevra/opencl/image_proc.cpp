/*
 * Shrinks images with a Gaussian or sinc mask, and convolves, blurs and scales host-matte buffers.
 * The base class picks the CPU routine or the device, prepares the mask on the host and hands it
 * to the virtual downresAndConvolve2D, which uploads, runs the kernel and copies the rows back.
 * The matte operations share one frame: setupProcKernel sets the common arguments, the operation
 * adds its own, and enqueueProcKernel runs the kernel and waits. Device errors in a reduction end
 * in the base class, while those of the matte operations reach the caller.
 */
#include "tevra/opencl/image_proc.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/base/translation.h"
#include "tevra/image/down_resolution.h"
#include "tevra/image/pixel_channels.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/kernel_call.h"
#include "tevra/opencl/structure_buffers.h"
#include "tevra/opencl/type_mapping.h"

namespace GPU {
namespace {

constexpr const char* kUnit = "GPU/Common/ImageProcBase";
constexpr const char* kDownResFunction =
    "virtual void GPU::ImageProcCL::downresAndConvolve2D(const Kyr_Image *, Kyr_Image *, QPoint, QPoint, Kyr_Matrix_f "
    "*) const";
constexpr const char* kConvolveFunction =
    "virtual void GPU::ImageProcCL::convolve2D(CL_Host_Matte &, CL_Host_Matte &, CL_Host_Matte &, const "
    "Kyr_ImageWindow &) const";
constexpr const char* kScaleFunction =
    "virtual void GPU::ImageProcCL::scale(CL_Host_Matte &, CL_Host_Matte &, const Kyr_ImageWindow &, float) const";

/// The device record of a filter mask: its centre, then its size (columns, rows).
struct MaskLayout {
  int32_t centre[2];
  int32_t size[2];
};
// The record is uploaded as raw bytes, so padding would shift what the kernel reads.
static_assert(sizeof(MaskLayout) == 16);

// The operation's name is passed in so that a failed upload is reported under it. The caller holds
// the returned buffer until its kernel is enqueued.
CLBufferPtr layoutBuffer(const MaskLayout& layout, const GPUContextPtr& context, const char* function) {
  auto buffer = std::make_shared<CLBuffer>(sizeof layout, CL_TYPE_UCHAR, CLBuffer::BUF_READ_ONLY, context);
  const int status = buffer->upload(&layout);
  if (status != CL_SUCCESS)
    throw CLException(function, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to write buffer object");
  return buffer;
}

/// A mask record over `values`, read row by row by the kernel.
Kyr_Matrix_f maskOver(std::vector<float>& values, uint64_t rows, uint64_t columns) {
  // The matrix borrows the vector's storage, so the vector must outlive it and keep its size.
  return Kyr_Matrix_f{rows, columns, values.data(), values.size() * sizeof(float), 0, 0};
}

}  // namespace

// Halving goes to the CPU routine, and so does a Gaussian unless both sides divide exactly: 1080 x
// 1920 to 540 x 960 runs on the device, while a height of 500 leaves 1080 % 500 = 80 and does not.
// An unknown type sets the error trace and returns null.
Kyr_Image* ImageProcBase::pgiDownResImage(const Kyr_Image* source, int height, int width, int type,
                                          Kyr_Image* destination, float parameter) {
  Kyr_Image* made = nullptr;
  if (!checkDownResDestination(source, height, width, destination, made, kUnit)) return nullptr;
  Kyr_Image* result = nullptr;
  const bool whole = source->height % height == 0 && source->width % width == 0;
  if (type == DOWNRES_HALVE || (type == DOWNRES_GAUSSIAN && !whole)) {
    result = ::pgiDownResImage(source, height, width, type, destination, parameter);
  } else if (type == DOWNRES_GAUSSIAN) {
    gaussianOnDevice(*source, *destination, parameter);
    result = destination;
  } else if (type == DOWNRES_SINC) {
    sincOnDevice(*source, *destination, parameter);
    result = destination;
  } else {
    KYR_ERR_NEW("pgiDownResImage", KYR_ERR_ILLEGAL_TYPE, kUnit, "", 0);
  }
  // A destination made here for a reduction that failed is not the caller's to free.
  if (!result && made) kyr_image_free_va(made, nullptr);
  return result;
}

// Combines two one-dimensional masks into one and runs it over the source. Each axis has its own
// factor and sigma, so the reduction may differ across and down. Both factors must be whole, which
// the caller has checked: the steps are integer divisions.
void ImageProcBase::gaussianOnDevice(const Kyr_Image& source, Kyr_Image& destination, float parameter) {
  const int SW = static_cast<int>(source.width), SH = static_cast<int>(source.height);
  const int DW = static_cast<int>(destination.width), DH = static_cast<int>(destination.height);
  // An axis that keeps its size needs one tap. Otherwise the mask spans about four sigmas to each
  // side: 1920 to 960 with a parameter of 0.5 gives sigma 1920 * 0.5 / 960 = 1, trunc(4.5) = 4 and
  // 2 * 4 + 1 = 9 taps.
  const auto taps = [](int S, int D, float sigma) {
    return S == D ? 1 : 2 * static_cast<int>(std::trunc(4.0 * sigma + 0.5)) + 1;
  };
  const float fx = static_cast<float>(SW) * parameter / static_cast<float>(DW);
  const float fy = static_cast<float>(SH) * parameter / static_cast<float>(DH);
  const int g = taps(SW, DW, fx), l = taps(SH, DH, fy);
  // Comes before the masks are made, so that the early return below leaves defined pixels.
  kyr_image_fill_zero(&destination);
  // Whole factors: each direction's outputs share one mask, over the first taps of its weights.
  std::vector<float> horizontalWeights(static_cast<size_t>(g) * DW), verticalWeights(static_cast<size_t>(l) * DH);
  Kyr_Mask1D** horizontal = apCreateMasks(g, DW, SW, horizontalWeights.data(), SW == DW ? 0.f : fx);
  Kyr_Mask1D** vertical = apCreateMasks(l, DH, SH, verticalWeights.data(), SH == DH ? 0.f : fy);
  if (!horizontal || !vertical) {
    vFreeMaskArray(horizontal, DW);
    vFreeMaskArray(vertical, DH);
    return;
  }
  const auto* across = static_cast<const float*>(horizontal[0]->coefficients);
  const auto* down = static_cast<const float*>(vertical[0]->coefficients);
  std::vector<float> values(static_cast<size_t>(g) * l);
  // Outer product, row by row: with g = 9, row 2 and column 3 land at 2 * 9 + 3 = 21. It has to be
  // complete before the masks are freed.
  for (int r = 0; r < l; ++r)
    for (int c = 0; c < g; ++c) values[static_cast<size_t>(r) * g + c] = down[r] * across[c];
  vFreeMaskArray(horizontal, DW);
  vFreeMaskArray(vertical, DH);
  const Kyr_Matrix_f mask = maskOver(values, l, g);
  try {
    downresAndConvolve2D(&source, &destination, {SW / DW, SH / DH}, {g, l}, &mask);
  } catch (const std::exception&) {
    // The device path reports nothing: the destination keeps what was written, at least its zeros.
  }
}

// The image to reduce is either the source itself or a separate one, and only the separate one is
// freed here. One factor, taken from the heights, and a square mask serve both axes.
void ImageProcBase::sincOnDevice(const Kyr_Image& source, Kyr_Image& destination, float parameter) {
  const Kyr_Image* used = pgiResampledSincImage(&source, &destination);
  if (!used) return;
  Kyr_Image* cut = used != &source ? const_cast<Kyr_Image*>(used) : nullptr;
  const int F = static_cast<int>(used->height / destination.height);
  // The mask is symmetric, so it reads the same by rows as by columns.
  Kyr_Matrix_f* mask = pResampledSincMask(used, &destination, parameter);
  if (mask) {
    const int c = static_cast<int>(mask->rows);
    kyr_image_fill_zero(&destination);
    try {
      downresAndConvolve2D(used, &destination, {F, F}, {c, c}, mask);
    } catch (const std::exception&) {
    }
    // Placed after the catch so that the mask is released when the device step throws, too.
    kyr_matf_free(mask);
  }
  if (cut) kyr_image_free_va(cut, nullptr);
}

// The parameter has been moved into the base by now, so the body builds from the inherited
// `context`.
ImageProcCL::ImageProcCL(GPUContextPtr gpuContext, const std::string& sourceFolder) : UtilsBase(std::move(gpuContext)) {
  program_ =
      buildProgramWithKernels(*context, sourceFolder, "downres.cl", {"downresAndConvolve2D", "convolve2D", "scale"});
}

// Runs one work item per destination pixel and reads the output into a host vector first, so an
// exception leaves the destination as it was. Both images must share channel count and element
// type, because both buffers are sized from the source's.
void ImageProcCL::downresAndConvolve2D(const Kyr_Image* source, Kyr_Image* destination, std::array<int, 2> factor,
                                       std::array<int, 2> maskSize, const Kyr_Matrix_f* mask) const {
  const int channels = channelCount(source->format);
  const CL_Type type = clTypeFromKyrType(source->type);
  const size_t element = clTypeSizeBytes(type);
  const size_t destinationRow = destination->width * channels * element;
  CLBuffer output(destination->height * destination->width * channels, type, CLBuffer::BUF_WRITE_ONLY, context);
  CLBuffer input(source->height * source->width * channels, type, CLBuffer::BUF_READ_ONLY, context);
  cl_int status = input.uploadImage(*source);
  if (status != CL_SUCCESS)
    throw CLException(kDownResFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to write buffer object");
  // The count comes from maskSize, not from the matrix, so the two must agree: 9 x 9 reads 81
  // floats from mask->data.
  const size_t taps = static_cast<size_t>(maskSize[0]) * maskSize[1];
  CLBuffer weights(taps, CL_TYPE_FLOAT, CLBuffer::BUF_READ_ONLY, context);
  status = weights.upload(mask->data);
  if (status != CL_SUCCESS)
    throw CLException(kDownResFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to write buffer object");
  // The halves are integer divisions: 9 taps with a factor of 2 give the centre 4 - 1 = 3, and
  // with a factor of 1 it stays at the middle tap, 4.
  const MaskLayout layout{{maskSize[0] / 2 - factor[0] / 2, maskSize[1] / 2 - factor[1] / 2},
                          {maskSize[0], maskSize[1]}};
  const CLBufferPtr layoutData = layoutBuffer(layout, context, kDownResFunction);

  KernelCall(*program_, "downresAndConvolve2D", kDownResFunction)
      .memory(input.memory())
      .memory(weights.memory())
      .memory(layoutData->memory())
      .memory(output.memory())
      .value(static_cast<cl_int>(type))
      .value(cl_int2{{factor[0], factor[1]}})
      .value(cl_int2{{static_cast<cl_int>(source->width), static_cast<cl_int>(source->height)}})
      .value(static_cast<cl_int>(channels))
      .enqueue(*context, destination->width, destination->height);
  // The kernel must have finished before its output is read back.
  finishQueue(*context, kDownResFunction);
  std::vector<uint8_t> result(output.bytes());
  status = output.download(result.data());
  if (status != CL_SUCCESS)
    throw CLException(kDownResFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to read buffer object");
  // The device rows are packed; they go into the destination a row at a time at its own stride, because a
  // destination with padded rows would get every row after the first at the wrong place from one block copy.
  for (uint64_t row = 0; row < destination->height; ++row)
    std::memcpy(destination->pix_data + row * destination->stride, result.data() + row * destinationRow,
                destinationRow);
}

namespace {

constexpr const char* kSetupFunction =
    "int setupProcKernel(CL_Host_Matte &, CL_Host_Matte &, const Kyr_ImageWindow &, const GPUContextPtr &, cl_kernel, "
    "size_t *, CL::CLWindowBuf::Ptr &, CL::CLWindowBuf::Ptr &, CL::CLWindowBuf::Ptr &)";
constexpr const char* kEnqueueFunction = "void enqueueProcKernel(const GPUContextPtr &, cl_kernel, size_t *)";

/// Sets the arguments every image-processing kernel starts with: the source, the destination and the filled window.
void setupProcKernel(KernelCall& call, CL_Host_Matte& source, CL_Host_Matte& destination, const Kyr_ImageWindow& fill,
                     const GPUContextPtr& context, std::vector<CL::CLWindowBuf::Ptr>& windows) {
  call.as(kSetupFunction);
  // Handed back to the caller because OpenCL does not retain a memory object set as a kernel
  // argument: the buffers must live until the kernel is enqueued.
  windows = {CL::clWindowBuffer(&source.window, context), CL::clWindowBuffer(&destination.window, context),
             CL::clWindowBuffer(&fill, context)};
  // The order must match the kernel's leading parameters; an operation's own arguments follow
  // these eight.
  call.memory(source.buffer->memory())
      .value(static_cast<cl_int>(source.buffer->type()))
      .memory(windows[0]->memory())
      .memory(destination.buffer->memory())
      .value(static_cast<cl_int>(destination.buffer->type()))
      .memory(windows[1]->memory())
      .memory(windows[2]->memory())
      .value(cl_int{1});
}

// The range carries only the window's size, 64 x 32 giving 2048 work items; its position reaches
// the kernel through the third window buffer.
void enqueueProcKernel(KernelCall& call, const GPUContextPtr& context, const Kyr_ImageWindow& fill) {
  call.as(kEnqueueFunction).enqueue(*context, fill.width, fill.height);
  finishQueue(*context, kEnqueueFunction);
}

}  // namespace

// The mask's window supplies its size and the integer middle is the centre: 5 columns by 3 rows
// give (2, 1).
void ImageProcCL::convolve2D(CL_Host_Matte& source, CL_Host_Matte& destination, CL_Host_Matte& mask,
                             const Kyr_ImageWindow& fill) const {
  KernelCall call(*program_, "convolve2D", kConvolveFunction);
  std::vector<CL::CLWindowBuf::Ptr> windows;
  setupProcKernel(call, source, destination, fill, context, windows);
  const int32_t columns = static_cast<int32_t>(mask.window.width), rows = static_cast<int32_t>(mask.window.height);
  const CLBufferPtr layout =
      layoutBuffer(MaskLayout{{columns / 2, rows / 2}, {columns, rows}}, context, kConvolveFunction);
  call.as(kConvolveFunction).memory(mask.buffer->memory()).memory(layout->memory());
  enqueueProcKernel(call, context, fill);
}

// Adds one argument of its own, which has to come after the shared ones.
void ImageProcCL::scale(CL_Host_Matte& source, CL_Host_Matte& destination, const Kyr_ImageWindow& fill,
                        float factor) const {
  KernelCall call(*program_, "scale", kScaleFunction);
  std::vector<CL::CLWindowBuf::Ptr> windows;
  setupProcKernel(call, source, destination, fill, context, windows);
  call.as(kScaleFunction).value(factor);
  enqueueProcKernel(call, context, fill);
}

// Computes the first half and writes each value to both ends: size 5 with sigma 1 gives 0.135,
// 0.607, 1, 0.607, 0.135. For an even size the last step puts 1 on both middle taps, so size 4
// gives 0.135, 1, 1, 0.135.
std::vector<float> gaussianBlurWeights(int size, float sigma) {
  // Checked before the cast, which would turn a negative size into a huge count.
  if (size < 0) throw std::length_error("vector");
  std::vector<float> weights(static_cast<size_t>(size));
  const int half = size / 2;
  // The second bound matters for size 0, where half is 0 but there is no element to write.
  for (int k = 0; k <= half && k < size; ++k) {
    const int d = (k - half) * (k - half);
    const float v = std::exp(-static_cast<float>(d) / (2.0f * sigma * sigma));
    weights[k] = v;
    weights[size - 1 - k] = v;
  }
  return weights;
}

// The weights come first because a negative size throws there, ahead of the casts below. The local
// mask buffer may go on return, since convolve2D waits for its kernel.
void ImageProcCL::gaussianBlur(CL_Host_Matte& source, CL_Host_Matte& destination, const Kyr_ImageWindow& fill, int size,
                               float sigma) {
  const std::vector<float> weights = gaussianBlurWeights(size, sigma);
  std::vector<float> values(static_cast<size_t>(size) * size);
  for (int r = 0; r < size; ++r)
    for (int c = 0; c < size; ++c) values[static_cast<size_t>(r) * size + c] = weights[r] * weights[c];
  CL_Host_Matte mask;
  mask.window = {0, 0, static_cast<uint32_t>(size), static_cast<uint32_t>(size)};
  mask.buffer = std::make_shared<CLBuffer>(values.size(), CL_TYPE_FLOAT, CLBuffer::BUF_READ_ONLY, context);
  mask.index = 0;
  const int status = mask.buffer->upload(values.data());
  if (status != CL_SUCCESS)
    throw CLException(
        "virtual void GPU::ImageProcCL::gaussianBlur(CL_Host_Matte &, CL_Host_Matte &, const "
        "Kyr_ImageWindow &, int, float)",
        __LINE__, status, Translation::translated("CLException", "OpenCL error"), "Failed to write buffer object");
  convolve2D(source, destination, mask, fill);
}

}  // namespace GPU
