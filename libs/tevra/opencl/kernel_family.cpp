#include "tevra/opencl/kernel_family.h"

namespace GPU {

DeviceKernelInfo readDeviceKernelInfo(const Context& context) {
  const DeviceInfo device(context.device(), true);
  DeviceKernelInfo info{device.globalMemSize, device.localMemSize, {}};
  for (size_t i = 0; i < info.maxWorkItemSizes.size() && i < device.maxWorkItemSizes.size(); ++i)
    info.maxWorkItemSizes[i] = device.maxWorkItemSizes[i];
  return info;
}

KernelFamily::KernelFamily(GPUContextPtr context, std::string familyName)
    : context_(std::move(context)), familyName_(std::move(familyName)) {}

void KernelFamily::addProgram(const std::string& folder, const std::string& fileName,
                              const std::vector<std::string>& names, const std::string& prefix) {
  CLProgramPtr program = buildProgramWithKernels(*context_, folder, fileName, names);
  for (const std::string& name : names) kernels_.emplace_back(prefix + name, program->kernel(name));
  programs_.push_back(std::move(program));
}

const Kernel& KernelFamily::kernel(const std::string& name) const {
  for (const auto& [kernelName, kernel] : kernels_)
    if (kernelName == name) return *kernel;
  throw Exception(familyName_ + "::kernel", 0, "Calculation error", "Unknown kernel " + name, kOperationError);
}

void KernelFamily::check(cl_int status) const {
  if (status != CL_SUCCESS)
    throw CLException(familyName_ + "::launch", 0, status, "OpenCL error", "Failed to set kernel argument");
}

void KernelFamily::enqueue(const Kernel& k, std::array<size_t, 2> global, std::array<size_t, 2> local) const {
  const cl_uint dimensions = global[1] > 0 ? 2 : 1;
  const bool chosen = local[0] > 0;
  const cl_int status = clEnqueueNDRangeKernel(context_->queue(), k.kernel(), dimensions, nullptr, global.data(),
                                               chosen ? local.data() : nullptr, 0, nullptr, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(familyName_ + "::" + k.name(), 0, status, "Calculation error",
                      "Enqueue kernel onto command queue failed");
}

}  // namespace GPU
