// The device side of the homography refinement: the robust normal equations of the features and the linear
// illumination fit. Both reduce inside work groups on the device and sum the groups' columns with the buffer
// utilities, so that at most 80 numbers come back per call.
#include <algorithm>
#include <cmath>

#include "tevra/base/logger.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/structure_buffers.h"
#include "tevra/opencl/tracker/gpu_tracker.h"
#include "tevra/opencl/tracker/tracker_kernels.h"

namespace GPU {
namespace {

constexpr const char* kJacobianFunction =
    "double GPU::OptimizationKernels::computeJacobianRobustResidualIllum(CLBuffer *, CLBuffer *, CLBuffer *, "
    "CLBuffer *, float, const QSize &, IImage2DCPtr, CLBuffer2DPtr, GPU::CL::CLWindowBuf::Ptr, BufferHomography *, "
    "Vector2 &, CLBuffer2D *, CLBuffer2D *, CLBuffer2D *, CLBuffer *, CLBuffer *, TrackModel, "
    "GPU::CL_IlluminationModel, bool)";
constexpr const char* kIlluminationFunction =
    "Vector2 GPU::OptimizationKernels::computeIlluminationFromHomography(int, const Kyr_Matrix33_f &, CLBufferArray "
    "&, CLBufferArray &, CLBuffer2DArray &, const KyrCameraArray &, QVector<IImage2DPtr> &, "
    "std::vector<CL::CLWindowBuf::Ptr> &)";

size_t powerOfTwoAbove(size_t n) {
  size_t p = 1;
  while (p <= n) p *= 2;
  return p;
}

/// Sets one argument; a failure throws "Failed to set kernel argument".
template <typename T>
void setKernelArgument(cl_kernel kernel, cl_uint index, const T& value, const char* function) {
  const cl_int status = clSetKernelArg(kernel, index, sizeof value, &value);
  if (status != CL_SUCCESS)
    throw CLException(function, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to set kernel argument");
}
void setLocal(cl_kernel kernel, cl_uint index, size_t bytes, const char* function) {
  const cl_int status = clSetKernelArg(kernel, index, bytes, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(function, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to set kernel argument");
}
void enqueue1D(const Context& context, cl_kernel kernel, size_t global, size_t local, const char* function) {
  const cl_int status =
      clEnqueueNDRangeKernel(context.queue(), kernel, 1, nullptr, &global, &local, 0, nullptr, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(function, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to enqueue kernel to command queue");
}

cl_int2 pairOf(int i, int j) {
  cl_int2 pair;
  pair.s[0] = i, pair.s[1] = j;
  return pair;
}

}  // namespace

OptimizationKernels::OptimizationKernels(DeviceKernelInfo deviceInfo, GPUContextPtr context,
                                         IBufferUtilsPtr bufferUtils)
    : KernelFamily(std::move(context), "OptimizationKernels"),
      deviceInfo_(deviceInfo),
      bufferUtils_(std::move(bufferUtils)) {
  addProgram(kTrackerKernelFolder, "optimize__kernelsF.cl", {"buildJacobian", "computeLinearRegressionForIllumWG"});
  if (this->context()->hasDeviceExtension("cl_khr_fp64") && this->context()->hasPlatformExtension("cl_khr_fp64")) {
    try {
      addProgram(kTrackerKernelFolder, "optimize__kernelsD.cl", {"computeLinearRegressionForIllumWG", "buildJacobian"},
                 "D.");
      doubleProgram_ = programs().back();
    } catch (const CLException& exception) {
      if (exception.code() != CL_BUILD_PROGRAM_FAILURE) throw;
      Dlm::Logger::getLogger("GPUTracker")->logDeferred(Dlm::Debug, [&] {
        return "Compilation of double-kernels failed. Log: " + exception.context();
      });
    }
  }
}

void OptimizationKernels::allocateResultBuffers() {
  floatSums_ = std::make_shared<CLBuffer>(kSumCount, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context());
  doubleSums_ = std::make_shared<CLBuffer>(kSumCount, CL_TYPE_DOUBLE, CLBuffer::BUF_READ_WRITE, context());
}

std::vector<cl_int2> OptimizationKernels::productTable(int model, CL_IlluminationModel illumination, int& length) {
  const int nm = motionParameterCount(model), ni = illumination == CL_ILLUMINATION_LINEAR ? 2 : 0, n = nm + ni;
  std::vector<cl_int2> table;
  for (int i = 0; i < nm; ++i)
    for (int j = 0; j <= i; ++j) table.push_back(pairOf(i, j));
  if (ni) {
    for (int j = 0; j < nm; ++j) table.push_back(pairOf(nm, j));
    for (int j = 0; j < nm; ++j) table.push_back(pairOf(nm + 1, j));
    table.push_back(pairOf(nm, nm)), table.push_back(pairOf(nm + 1, nm)), table.push_back(pairOf(nm + 1, nm + 1));
  }
  for (int j = 0; j < n; ++j) table.push_back(pairOf(j, n));
  table.push_back(pairOf(n + 1, n + 1));
  length = static_cast<int>(table.size());
  table.resize((table.size() + 7) / 8 * 8, pairOf(0, 0));
  return table;
}

double OptimizationKernels::computeJacobianRobustResidualIllum(
    const CLBuffer& referenceValues, const CLBuffer& referencePositions, const CLBuffer& targetPositions,
    const CLBuffer& targetPoints, float zh, std::array<int, 2> frameSize, const IImage2D& patch,
    const CLBuffer* patchBuffer, const CLBufferBase& window, std::array<double, 2> illumination,
    NormalEquations& equations, int model, CL_IlluminationModel illuminationModel, bool doublePrecision) {
  if (!floatSums_ || !doubleSums_)
    throw Exception(kJacobianFunction, __LINE__, Translation::translated("Tracker", "Calculation error"),
                    "Result buffers are not allocated", kTrackingError);
  const bool useDouble = doublePrecision && hasDoublePrecision();
  const Kernel& jacobian = kernel(useDouble ? "D.buildJacobian" : "buildJacobian");
  const int nm = motionParameterCount(model);
  const bool linear = illuminationModel == CL_ILLUMINATION_LINEAR;
  int length = 0;
  const std::vector<cl_int2> table = productTable(model, illuminationModel, length);
  const size_t n = referencePositions.count();
  if (n == 0)
    throw Exception(kJacobianFunction, __LINE__, Translation::translated("Tracker", "Calculation error"), "No features",
                    kTrackingError);
  const size_t bytesPerItem = useDouble ? 64 : 32;
  const size_t local = std::min({powerOfTwoAbove(n), static_cast<size_t>(jacobian.workGroupSize()),
                                 floorPow2Items(deviceInfo_.localMemSize / (bytesPerItem + 4), 1)});
  const size_t global = local * ((n + local - 1) / local), groups = global / local;
  const CL_Type sumType = useDouble ? CL_TYPE_DOUBLE : CL_TYPE_FLOAT;
  CLBuffer2D partial(table.size(), groups, sumType, CLBuffer::BUF_READ_WRITE, context());
  CLBuffer tableBuffer(table.size(), CL_TYPE_INT2, CLBuffer::BUF_READ_WRITE, context());
  if (const int status = tableBuffer.upload(table.data()); status != CL_SUCCESS)
    throw CLException(kJacobianFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to write buffer object");

  const cl_kernel k = jacobian.kernel();
  const cl_mem patchMemory = const_cast<IImage2D&>(patch).handle();
  const cl_mem patchBufferMemory = patchBuffer ? patchBuffer->memory() : nullptr;
  cl_int2 size;
  size.s[0] = frameSize[0], size.s[1] = frameSize[1];
  cl_float2 light;
  light.s[0] = static_cast<float>(illumination[0]), light.s[1] = static_cast<float>(illumination[1]);
  cl_uint index = 0;
  setKernelArgument(k, index++, referenceValues.memory(), kJacobianFunction);
  setKernelArgument(k, index++, referencePositions.memory(), kJacobianFunction);
  setKernelArgument(k, index++, targetPositions.memory(), kJacobianFunction);
  setKernelArgument(k, index++, targetPoints.memory(), kJacobianFunction);
  setKernelArgument(k, index++, patchMemory, kJacobianFunction);
  setKernelArgument(k, index++, patchBufferMemory, kJacobianFunction);
  setKernelArgument(k, index++, window.memory(), kJacobianFunction);
  setKernelArgument(k, index++, size, kJacobianFunction);
  setKernelArgument(k, index++, zh, kJacobianFunction);
  setKernelArgument(k, index++, partial.memory(), kJacobianFunction);
  setLocal(k, index++, (bytesPerItem + 4) * local, kJacobianFunction);
  setKernelArgument(k, index++, static_cast<cl_uint>(n), kJacobianFunction);
  setKernelArgument(k, index++, light, kJacobianFunction);
  setKernelArgument(k, index++, static_cast<cl_int>(model), kJacobianFunction);
  setKernelArgument(k, index++, static_cast<cl_int>(illuminationModel), kJacobianFunction);
  setKernelArgument(k, index++, tableBuffer.memory(), kJacobianFunction);
  setKernelArgument(k, index++, static_cast<cl_int>(length), kJacobianFunction);
  enqueue1D(*context(), k, global, local, kJacobianFunction);

  std::vector<float> s(kSumCount);
  bufferUtils_->sumBuffer2DRow(&partial, useDouble ? doubleSums_.get() : floatSums_.get());
  if (useDouble) {
    const std::vector<double> d = doubleSums_->read<double>();
    if (d.size() < kSumCount)
      throw CLException(kJacobianFunction, __LINE__, CL_OUT_OF_RESOURCES,
                        Translation::translated("CLException", "OpenCL error"), "Failed to read buffer object");
    std::transform(d.begin(), d.begin() + kSumCount, s.begin(), [](double v) { return static_cast<float>(v); });
  } else if (const int status = floatSums_->download(s.data()); status != CL_SUCCESS) {
    throw CLException(kJacobianFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to read buffer object");
  }

  // Unpacked in the order of the product table; a block the caller does not size is passed over.
  size_t p = 0;
  const bool valid = nm > 0;
  if (valid) {
    const bool write = equations.motion.size() == size_t(nm * nm);
    for (int i = 0; i < nm; ++i)
      for (int j = 0; j <= i; ++j, ++p)
        if (write) equations.motion[i * nm + j] = equations.motion[j * nm + i] = s[p];
  }
  if (linear) {
    if (valid) {
      const bool write = equations.illuminationMotion.size() == size_t(2 * nm);
      for (int j = 0; j < 2 * nm; ++j, ++p)
        if (write) equations.illuminationMotion[j] = s[p];
    }
    if (equations.illumination.size() == 4) {
      equations.illumination[0] = s[p];
      equations.illumination[1] = equations.illumination[2] = s[p + 1];
      equations.illumination[3] = s[p + 2];
    }
    p += 3;
  }
  if (valid) {
    if (equations.motionGradient.size() == size_t(nm))
      for (int j = 0; j < nm; ++j) equations.motionGradient[j] = -s[p + j];
    p += nm;
  }
  if (linear && equations.illuminationGradient.size() == 2) {
    equations.illuminationGradient[0] = -s[p];
    equations.illuminationGradient[1] = -s[p + 1];
  }
  return s[length - 1];
}

std::array<double, 2> OptimizationKernels::computeIlluminationFromHomography(
    const Kyr_Matrix33_f& h, const CLBuffer* referencePositions, const CLBuffer* referenceValues,
    std::array<int, 2> frameSize, float zh, const IImage2D& patch, const CLBufferBase& window) {
  if (!referencePositions || !referenceValues) return {1, 0};
  if (!floatSums_)
    throw Exception(kIlluminationFunction, __LINE__, Translation::translated("Tracker", "Calculation error"),
                    "Result buffers are not allocated", kTrackingError);
  const Kernel& regression = kernel("computeLinearRegressionForIllumWG");
  const size_t n = referencePositions->count();
  const size_t local =
      std::min(floorPow2Items(deviceInfo_.localMemSize / 32, 1), static_cast<size_t>(regression.workGroupSize()));
  const size_t groups = local ? (n + local - 1) / local : 0;
  CLBuffer2D partial(5, groups, CL_TYPE_FLOAT, CLBuffer::BUF_READ_WRITE, context());
  const CL::CLMat33Buf::Ptr homography = CL::clHomographyBuffer(h, context());
  const cl_kernel k = regression.kernel();
  cl_int2 size;
  size.s[0] = frameSize[0], size.s[1] = frameSize[1];
  const cl_mem patchMemory = const_cast<IImage2D&>(patch).handle();
  // The argument settings are not checked here: a bad one makes the launch fail.
  cl_uint index = 0;
  const auto set = [&](const auto& value) { clSetKernelArg(k, index++, sizeof value, &value); };
  set(referenceValues->memory()), set(referencePositions->memory()), set(patchMemory), set(window.memory());
  set(homography->memory()), set(size), set(zh);
  clSetKernelArg(k, index++, 28 * local, nullptr);
  clSetKernelArg(k, index++, 4 * local, nullptr);
  set(partial.memory()), set(static_cast<cl_uint>(n));
  enqueue1D(*context(), k, groups * local, local, kIlluminationFunction);
  bufferUtils_->sumBuffer2DRow(&partial, floatSums_.get());
  std::vector<float> s(kSumCount);
  if (const int status = floatSums_->download(s.data()); status != CL_SUCCESS)
    throw CLException(kIlluminationFunction, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to read buffer object");
  const double count = s[4];
  if (count <= 0) return {1, 0};
  const double mT = s[0] / count, mR = s[1] / count, mRT = s[2] / count, mTT = s[3] / count;
  // Lines through the origin fit when the two means are close; a full line otherwise. All-dark targets keep the
  // identity.
  if (std::abs(mT - mR) / std::max(mT, mR) > 0.1) {
    const double spread = mTT - mT * mT;
    if (spread == 0) return {1, mR - mT};
    const double a = (mRT - mT * mR) / spread;
    return {a, mR - a * mT};
  }
  if (mTT == 0) return {1, 0};
  return {mRT / mTT, 0};
}

}  // namespace GPU
