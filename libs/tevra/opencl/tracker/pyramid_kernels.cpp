#include "tevra/opencl/tracker/pyramid_kernels.h"

#include <algorithm>
#include <tuple>

#include "tevra/base/translation.h"
#include "tevra/opencl/gpu_dumps.h"
#include "tevra/opencl/tracker/gpu_tracker.h"
#include "tevra/opencl/tracker/level_conversions.h"

namespace GPU {
namespace {

// Every level is smoothed by a Gaussian of kSmoothingTaps taps and this sigma over its window and this margin.
constexpr float kSmoothingSigma = 1.0f;
constexpr int kSmoothingMargin = 4;
// Smoothed levels hold values on the 0-1 scale.
constexpr float kToUnitScale = 1.0f / 255.0f;

void dumpLevel(const std::string& name, const CLBuffer& buffer, LevelSize size) {
  const Kyr_ImageWindow whole = wholeWindowOf(size);
  dumpBufferWindow(gpuTrackDumper(), name, buffer, whole, whole, 0);
}

void checkHalving(cl_int status, const char* detail) {
  if (status != CL_SUCCESS)
    throw CLException(
        "void GPU::PyramidKernels::halfSizeImageMask(CLBuffer2D *, CLBuffer2DMask *, CLBuffer2D *, CLBuffer2DMask *)",
        __LINE__, status, Translation::translated("CLException", "OpenCL error"), detail);
}

}  // namespace

const Dlm::ImageDumper& gpuTrackDumper() {
  static const Dlm::ImageDumper dumper("TEVRA_GPU_TRACK_DUMP", false);
  return dumper;
}

CLBuffer2DPtr patchAsBuffer(const IImage2D& patch, const GPUContextPtr& context) {
  return std::make_shared<CLBuffer2D>(patch, context);
}

PyramidKernels::PyramidKernels(GPUContextPtr context, ICommonBackendPtr backend,
                               std::shared_ptr<const BufferKernelsF> bufferKernels)
    : KernelFamily(std::move(context), "PyramidKernels", "PyramidKernels"),
      backend_(std::move(backend)),
      bufferKernels_(std::move(bufferKernels)) {
  addProgram(kTrackerKernelFolder, "ImageProcKernelsF.cl", {"maskImage", "halveImage"});
  addProgram(kTrackerKernelFolder, "ImageProcKernelsUC.cl", {"halveImage", "halveMask"}, "UC.");
}

void PyramidKernels::halfSizeImageMask(const CLBuffer& sourceImage, const CLBuffer& sourceMask, LevelSize sourceSize,
                                       CLBuffer& destinationImage, CLBuffer& destinationMask,
                                       LevelSize destinationSize) const {
  if (destinationSize.pixels() == 0) return;
  if (sourceImage.count() < sourceSize.pixels() || sourceMask.count() < sourceSize.pixels() ||
      destinationImage.count() < destinationSize.pixels() || destinationMask.count() < destinationSize.pixels() ||
      sourceImage.type() != destinationImage.type())
    checkHalving(CL_INVALID_BUFFER_SIZE, "Failed to set kernel argument");
  const std::array<size_t, 2> range{size_t(destinationSize.width), size_t(destinationSize.height)};
  const Kernel& image = kernel(sourceImage.type() == CL_TYPE_UCHAR ? "UC.halveImage" : "halveImage");
  const Kernel& mask = kernel("UC.halveMask");
  for (const auto& [k, source, destination] :
       {std::tuple{&image, &sourceImage, &destinationImage}, std::tuple{&mask, &sourceMask, &destinationMask}}) {
    const cl_mem from = source->memory(), to = destination->memory();
    const cl_int2 fromSize = int2Of(sourceSize), toSize = int2Of(destinationSize);
    checkHalving(clSetKernelArg(k->kernel(), 0, sizeof from, &from), "Failed to set kernel argument");
    checkHalving(clSetKernelArg(k->kernel(), 1, sizeof fromSize, &fromSize), "Failed to set kernel argument");
    checkHalving(clSetKernelArg(k->kernel(), 2, sizeof to, &to), "Failed to set kernel argument");
    checkHalving(clSetKernelArg(k->kernel(), 3, sizeof toSize, &toSize), "Failed to set kernel argument");
    checkHalving(
        clEnqueueNDRangeKernel(context()->queue(), k->kernel(), 2, nullptr, range.data(), nullptr, 0, nullptr, nullptr),
        "Failed to enqueue kernel to command queue");
  }
}

void PyramidKernels::maskingImage(CLBuffer& image, const CLBuffer& mask) const {
  static constexpr const char* kFunction =
      "void GPU::PyramidKernels::maskingImage(CLBuffer2D *, CLBuffer2DMask *, const cl_command_queue)";
  if (image.count() == 0) return;
  if (mask.count() < image.count())
    throw CLException(kFunction, __LINE__, CL_INVALID_BUFFER_SIZE,
                      Translation::translated("PyramidKernels", "Calculation error"),
                      "Enqueue kernel onto command queue failed");
  launchAs(kFunction, LaunchCheck::Unchecked, "maskImage", {image.count(), 0}, {0, 0}, image, mask,
           static_cast<cl_int>(image.count()));
}

void PyramidKernels::smoothPyramid(const PyramidLevels& levels, int levelCount) const {
  const bool dumping = gpuTrackDumper().enabled();
  IImageProc& proc = *backend_->imageProc();
  const int count = std::min<int>({levelCount, int(levels.sizes.size()), int(levels.images.size()),
                                   int(levels.smoothed.size()), int(levels.windows.size())});
  for (int i = 0; i < count; ++i) {
    const LevelSize size = levels.sizes[i];
    const Window whole{0, 0, size.width, size.height};
    const Window working = expandWindow(levels.windows[i], whole, kSmoothingMargin, kSmoothingMargin);
    // With dumps on the level is zero outside its working window, so that the dump shows only what was smoothed.
    if (dumping) bufferKernels_->fillBufferF(*levels.smoothed[i], 0.0f);
    if (working.width <= 0 || working.height <= 0) continue;
    CL_Host_Matte source{kyrWindowOf(whole), levels.images[i], {}, -1};
    CL_Host_Matte destination{kyrWindowOf(whole), levels.smoothed[i], {}, -1};
    proc.gaussianBlur(source, destination, kyrWindowOf(working), kSmoothingTaps, kSmoothingSigma);
    proc.scale(destination, destination, kyrWindowOf(working), kToUnitScale);
  }
}

void PyramidKernels::buildImagePyramids(bool targetMatte, int levelCount, PyramidLevels& reference,
                                        PyramidLevels& target, TargetPatches& patches, bool drift,
                                        const int* frameCounter) const {
  for (PyramidLevels* side : {&reference, &target}) {
    const int count =
        std::min<int>({levelCount, int(side->sizes.size()), int(side->images.size()), int(side->masks.size())});
    if (count < 2 || side->windows.size() < 2) continue;
    for (int i = 1; i < count; ++i)
      halfSizeImageMask(*side->images[i - 1], *side->masks[i - 1], side->sizes[i - 1], *side->images[i],
                        *side->masks[i], side->sizes[i]);
  }
  smoothPyramid(reference, levelCount);
  smoothPyramid(target, levelCount);
  const int targetLevels = std::min<int>({levelCount, int(target.smoothed.size()), int(target.masks.size())});
  if (targetMatte)
    for (int i = 0; i < targetLevels; ++i) maskingImage(*target.smoothed[i], *target.masks[i]);

  const bool dumping = gpuTrackDumper().enabled();
  const size_t entries = std::min<size_t>(patches.patches.size(), target.smoothed.size());
  patches.windowBuffers.resize(patches.patches.size());
  patches.windows.resize(patches.patches.size());
  IImageUtils& imageUtils = *backend_->imageUtils();
  for (size_t i = 0; i < entries && i < target.windows.size(); ++i) {
    patches.patches[i].reset();
    patches.windows[i] = kyrWindowOf(target.windows[i]);
    patches.patches[i] = bufferKernels_->createImagePatch(patches.windows[i], *target.smoothed[i], target.sizes[i],
                                                          patches.windowBuffers[i], imageUtils);
    if (!dumping || int(i) >= levelCount) continue;
    const auto name = [&](const char* item) { return gpuTrackDumpName(item, frameCounter, int(i), drift); };
    dumpLevel(name("ref_image_level"), *reference.images[i], reference.sizes[i]);
    dumpLevel(name("tgt_image_level"), *target.images[i], target.sizes[i]);
    dumpLevel(name("ref_mask_level"), *reference.masks[i], reference.sizes[i]);
    dumpLevel(name("tgt_mask_level"), *target.masks[i], target.sizes[i]);
    dumpLevel(name("ref_smooth_level"), *reference.smoothed[i], reference.sizes[i]);
    dumpLevel(name("tgt_smooth_level"), *target.smoothed[i], target.sizes[i]);
    dumpImage(gpuTrackDumper(), name("tgt_gradient_level"), *patches.patches[i], imageUtils, patches.windows[i],
              wholeWindowOf(reference.sizes[i]));
  }
}

}  // namespace GPU
