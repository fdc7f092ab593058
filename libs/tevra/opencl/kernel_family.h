// The common shape of a kernel family: programs built at construction from the kernel sources, kernels looked up
// by name, arguments set in order and one launch on the context's current queue. Families that agree with a C
// version of themselves keep that version beside the kernel, so that tests compare the two bit for bit.
#pragma once

#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "tevra/opencl/buffer.h"
#include "tevra/opencl/errors.h"
#include "tevra/opencl/program.h"

namespace GPU {

/// Device limits that size work groups, read once per context.
struct DeviceKernelInfo {
  uint64_t globalMemSize = 0;
  uint64_t localMemSize = 0;
  std::array<uint64_t, 3> maxWorkItemSizes{};
};
DeviceKernelInfo readDeviceKernelInfo(const Context& context);

/// Local memory, in a launch's argument list.
struct LocalMemory {
  size_t bytes;
};

class KernelFamily {
 public:
  /// `translationContext` is where the family's "Calculation error" is translated.
  KernelFamily(GPUContextPtr context, std::string familyName, std::string translationContext = "Tracker");
  virtual ~KernelFamily() = default;

  const GPUContextPtr& context() const { return context_; }
  /// Builds a program and adds its kernels under their names, each preceded by `prefix` (for programs that share
  /// kernel names).
  void addProgram(const std::string& folder, const std::string& fileName, const std::vector<std::string>& names,
                  const std::string& prefix = {});
  const Kernel& kernel(const std::string& name) const;
  const std::vector<CLProgramPtr>& programs() const { return programs_; }

  /// How an operation reports a failed launch: `Checked` tests every argument it sets and raises "OpenCL error"
  /// with "Failed to set kernel argument" or "Failed to enqueue kernel to command queue"; `Unchecked` leaves the
  /// arguments to the enqueue, which raises "Calculation error" / "Enqueue kernel onto command queue failed".
  enum class LaunchCheck { Checked, Unchecked };

  /// Sets the arguments in order and launches over `global` items (1 or 2 dimensions), `local` 0 for the
  /// driver's choice. Throws "Calculation error" / "Enqueue kernel onto command queue failed".
  template <typename... Args>
  void launch(const std::string& name, std::array<size_t, 2> global, std::array<size_t, 2> local,
              const Args&... args) const {
    const Kernel& k = kernel(name);
    cl_uint index = 0;
    (check(setArgument(k, index++, args)), ...);
    enqueue(k, global, local);
  }

  /// The same, its failures raised under the operation's `function` signature text in the way `check` names.
  template <typename... Args>
  void launchAs(const std::string& function, LaunchCheck check, const std::string& name, std::array<size_t, 2> global,
                std::array<size_t, 2> local, const Args&... args) const {
    const Kernel& k = kernel(name);
    cl_uint index = 0;
    if (check == LaunchCheck::Checked)
      (checkArgument(function, setArgument(k, index++, args)), ...);
    else
      ((void)setArgument(k, index++, args), ...);
    enqueueAs(function, check, k, global, local);
  }

 private:
  template <typename T>
  cl_int setArgument(const Kernel& k, cl_uint index, const T& value) const {
    if constexpr (std::is_same_v<T, LocalMemory>) {
      return clSetKernelArg(k.kernel(), index, value.bytes, nullptr);
    } else if constexpr (std::is_base_of_v<CLBufferBase, T>) {
      const cl_mem memory = value.memory();
      return clSetKernelArg(k.kernel(), index, sizeof memory, &memory);
    } else {
      return clSetKernelArg(k.kernel(), index, sizeof value, &value);
    }
  }
  static void checkArgument(const std::string& function, cl_int status);
  void enqueueAs(const std::string& function, LaunchCheck check, const Kernel& k, std::array<size_t, 2> global,
                 std::array<size_t, 2> local) const;
  void check(cl_int status) const;
  void enqueue(const Kernel& k, std::array<size_t, 2> global, std::array<size_t, 2> local) const;

  GPUContextPtr context_;
  std::string familyName_;
  std::string translationContext_;
  std::vector<CLProgramPtr> programs_;
  std::vector<std::pair<std::string, KernelPtr>> kernels_;
};

/// Rounds `count` up to a multiple of `group`.
inline size_t roundUp(size_t count, size_t group) { return group ? (count + group - 1) / group * group : count; }

}  // namespace GPU
