// The kernel sources compiled into the program, by resource path. Each family of sources lies in its own file
// beside this one as raw text; every source starts with `#pragma OPENCL FP_CONTRACT OFF`, so that a device
// rounds every operation as the processor's C code does. Their `#include` lines are expanded by the program
// loader (program.h), not by the compiler of this program, and are indented to keep them apart from its own.
#pragma once

#include <span>
#include <string_view>

namespace GPU {

struct KernelSourceFile {
  std::string_view path;
  std::string_view text;
};

std::span<const KernelSourceFile> commonKernelSources();
std::span<const KernelSourceFile> trackerKernelSources();
/// The feature and correlation sources of the tracker folder.
std::span<const KernelSourceFile> featureKernelSources();
/// The tracker's warp kernels, in the tracker's folder.
std::span<const KernelSourceFile> warpKernelSources();
/// The image and matte toolboxes' sources, in the common folder.
std::span<const KernelSourceFile> imagingKernelSources();
/// Every source above, in one list.
std::span<const KernelSourceFile> kernelSourceBundle();

}  // namespace GPU
