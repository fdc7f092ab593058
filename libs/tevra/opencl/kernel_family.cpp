/*
 * Keeps named kernels from one or more programs and launches them on the context's current queue.
 * Programs must be added first; the launch templates then find a kernel by name, set its arguments
 * and come here to enqueue. The two enqueue paths submit identically and differ only in how they
 * report a failure. Neither waits, so a launch that returns has been submitted, not completed.
 */
#include "tevra/opencl/kernel_family.h"

#include "tevra/base/translation.h"

namespace GPU {

DeviceKernelInfo readDeviceKernelInfo(const Context& context) {
  constexpr const char* function = "DeviceKernelInfo GPU::readDeviceKernelInfo(Context &)";
  DeviceKernelInfo info;
  struct Query {
    cl_device_info name;
    void* value;
    size_t size;
    const char* detail;
  };
  // The work-item sizes are read into exactly three entries, so a device of more dimensions fails here.
  const Query queries[] = {
      {CL_DEVICE_GLOBAL_MEM_SIZE, &info.globalMemSize, sizeof info.globalMemSize, "No global memory available"},
      {CL_DEVICE_LOCAL_MEM_SIZE, &info.localMemSize, sizeof info.localMemSize, "No local memory available"},
      {CL_DEVICE_MAX_WORK_ITEM_SIZES, info.maxWorkItemSizes.data(), sizeof info.maxWorkItemSizes,
       "No work item sizes available"},
  };
  // The first failing query ends the read, so a caller gets the complete limits or an exception,
  // not a partly filled record.
  for (const Query& query : queries)
    if (const cl_int status = clGetDeviceInfo(context.device(), query.name, query.size, query.value, nullptr);
        status != CL_SUCCESS)
      throw CLException(function, __LINE__, status, "GPU initialization error", query.detail);
  return info;
}

KernelFamily::KernelFamily(GPUContextPtr context, std::string familyName, std::string translationContext)
    : context_(std::move(context)),
      familyName_(std::move(familyName)),
      translationContext_(std::move(translationContext)) {}

void KernelFamily::addProgram(const std::string& folder, const std::string& fileName,
                              const std::vector<std::string>& names, const std::string& prefix) {
  // Building comes before either list changes, so a failed build leaves the family as it was.
  CLProgramPtr program = buildProgramWithKernels(*context_, folder, fileName, names);
  // The prefix exists only in this list: with "left." the program's "blur" is looked up as
  // "left.blur".
  for (const std::string& name : names) kernels_.emplace_back(prefix + name, program->kernel(name));
  programs_.push_back(std::move(program));
}

const Kernel& KernelFamily::kernel(const std::string& name) const {
  // The first match wins, so a name added twice keeps resolving to the earlier kernel unless a
  // prefix tells them apart.
  for (const auto& [kernelName, kernel] : kernels_)
    if (kernelName == name) return *kernel;
  throw Exception(familyName_ + "::kernel", __LINE__, Translation::translated(translationContext_, "Calculation error"),
                  "Unknown kernel " + name, kOperationError);
}

// Runs after each argument of a launch, so a bad one stops it before the enqueue; values already
// set stay on the kernel until overwritten.
void KernelFamily::check(cl_int status) const {
  if (status != CL_SUCCESS)
    throw CLException(familyName_ + "::launch", __LINE__, status,
                      Translation::translated("CLException", "OpenCL error"), "Failed to set kernel argument");
}

// Arguments are state of the shared kernel object even though launching is const, so threads
// launching the same kernel must take turns.
void KernelFamily::enqueue(const Kernel& k, std::array<size_t, 2> global, std::array<size_t, 2> local) const {
  // A second extent of 0 means one dimension: {1024, 0} runs 1024 items, {64, 48} runs 3072.
  const cl_uint dimensions = global[1] > 0 ? 2 : 1;
  // Only the first entry is tested, so a chosen two-dimensional group needs both entries non-zero.
  const bool chosen = local[0] > 0;
  const cl_int status = clEnqueueNDRangeKernel(context_->queue(), k.kernel(), dimensions, nullptr, global.data(),
                                               chosen ? local.data() : nullptr, 0, nullptr, nullptr);
  if (status != CL_SUCCESS)
    throw CLException(familyName_ + "::" + k.name(), __LINE__, status,
                      Translation::translated(translationContext_, "Calculation error"),
                      "Enqueue kernel onto command queue failed");
}

void KernelFamily::checkArgument(const std::string& function, cl_int status) {
  if (status != CL_SUCCESS)
    throw CLException(function, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to set kernel argument");
}

void KernelFamily::enqueueAs(const std::string& function, LaunchCheck check, const Kernel& k,
                             std::array<size_t, 2> global, std::array<size_t, 2> local) const {
  const cl_uint dimensions = global[1] > 0 ? 2 : 1;
  const bool chosen = local[0] > 0;
  const cl_int status = clEnqueueNDRangeKernel(context_->queue(), k.kernel(), dimensions, nullptr, global.data(),
                                               chosen ? local.data() : nullptr, 0, nullptr, nullptr);
  if (status == CL_SUCCESS) return;
  // The checked wording is shared by all families; only the unchecked one is translated in the
  // family's own context.
  if (check == LaunchCheck::Checked)
    throw CLException(function, __LINE__, status, Translation::translated("CLException", "OpenCL error"),
                      "Failed to enqueue kernel to command queue");
  throw CLException(function, __LINE__, status, Translation::translated(translationContext_, "Calculation error"),
                    "Enqueue kernel onto command queue failed");
}

}  // namespace GPU
