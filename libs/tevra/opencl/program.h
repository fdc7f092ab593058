// Programs built from the kernel sources for the devices of a context, and their named kernels.
//
// A built program's device binaries are kept in a cache folder, one enciphered record per program named by the SHA-1
// of its path, expanded source, build options and device properties: the binary count, their sizes, then the
// binaries. A record that cannot be read or does not match the devices is ignored; the program is built from source
// again and the next source build rewrites the record.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tevra/opencl/context.h"

namespace GPU {

class Kernel {
 public:
  explicit Kernel(std::string name) : name_(std::move(name)) {}
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  cl_kernel kernel() const { return kernel_; }
  const std::string& name() const { return name_; }
  uint64_t workGroupSize() const { return workGroupSize_; }
  /// Reads the work-group size for the context's current device; returns 0; throws when it is 0 or unreadable.
  int getWorkGroupSize(const Context& context);

 private:
  friend class Program;
  cl_kernel kernel_ = nullptr;
  std::string name_;
  uint64_t workGroupSize_ = 0;
};
using KernelPtr = std::shared_ptr<Kernel>;

/// How the last build of a program was served.
enum class BuildOrigin { None, Source, Cache };

class Program {
 public:
  Program(std::string folder, std::string fileName) : folder_(std::move(folder)), fileName_(std::move(fileName)) {}
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  /// Builds for every device of the context, from the cache when it holds a sound binary; throws on failure.
  void build(const Context& context);
  /// Creates the kernel of that name; an existing entry of the name is replaced. Throws on failure.
  void addKernel(KernelPtr kernel);
  KernelPtr kernel(const std::string& name) const;
  cl_program program() const { return program_; }
  BuildOrigin origin() const { return origin_; }
  const std::string& cachePath() const { return cachePath_; }
  std::string path() const;

 private:
  std::string folder_;
  std::string fileName_;
  cl_program program_ = nullptr;
  std::map<std::string, KernelPtr> kernels_;
  BuildOrigin origin_ = BuildOrigin::None;
  std::string cachePath_;
};
using CLProgramPtr = std::shared_ptr<Program>;

CLProgramPtr makeProgram(const std::string& folder, const std::string& fileName);
KernelPtr makeKernel(const std::string& name);

/// The source of a file with its `#include` lines expanded, each file once (at its first place). Throws
/// GPU::CLException "Creating program failed" when a file cannot be read.
std::string loadCLProgram(const std::string& folder, const std::string& fileName, std::vector<std::string>& included);

/// The folder of the compiled-program cache: the engine's caches folder, the product name and "OpenCL/".
std::string programCacheFolder();

/// Makes a program, builds it and adds the named kernels, querying each one's work-group size.
CLProgramPtr buildProgramWithKernels(const Context& context, const std::string& folder, const std::string& fileName,
                                     const std::vector<std::string>& kernelNames);

}  // namespace GPU
