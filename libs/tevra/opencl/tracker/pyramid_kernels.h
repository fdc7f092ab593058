// The image and mask pyramids of a track on the device: each level halves the one above it, every level is
// smoothed about its window, the target's pixels outside its matte are marked, and the target's smoothed levels
// are cut into float4 patches for sampling. Level 0 is the full resolution; level i + 1 has the sizes the tracker
// chose for it (half of level i, rounded down or up).
#pragma once

#include <memory>
#include <vector>

#include "tevra/base/image_dumper.h"
#include "tevra/opencl/tracker/tracker_kernels.h"

namespace GPU {

/// The dumps of the levels and features of every track, into the folder that TEVRA_GPU_TRACK_DUMP names when the
/// process first asks.
const Dlm::ImageDumper& gpuTrackDumper();

/// A smoothed float level holds this where a masked target lies outside its mask.
inline constexpr float kMaskedPixel = -1.01f;

/// Every level is smoothed by a Gaussian of this many taps: a smoothed pixel reads the pixels up to half of them
/// (rounded down) away in each direction.
inline constexpr int kSmoothingTaps = 7;

/// The levels of one image of a track, one entry a level; every buffer exists at its level's size and level 0 of
/// the images and masks holds the input. Images are 8-bit or float on the 0-255 scale, masks one byte a pixel
/// (nonzero inside), smoothed levels float on the 0-1 scale.
struct PyramidLevels {
  std::vector<LevelSize> sizes;
  std::vector<CLBufferPtr> images, masks, smoothed;
  std::vector<Window> windows;
};

/// The target's smoothed levels cut into device patches: one entry a level, each with its window as a device
/// record. An entry that exists is replaced by each build.
struct TargetPatches {
  std::vector<IImage2DPtr> patches;
  std::vector<CL::CLWindowBuf::Ptr> windowBuffers;
  std::vector<Kyr_ImageWindow> windows;
};

/// A float4 patch image as a buffer of its pixels, row by row: the form in which some devices read patches
/// faster than by sampling. Throws GPU::CLException when the copy cannot be enqueued.
CLBuffer2DPtr patchAsBuffer(const IImage2D& patch, const GPUContextPtr& context);

class PyramidKernels : public KernelFamily {
 public:
  PyramidKernels(GPUContextPtr context, ICommonBackendPtr backend, std::shared_ptr<const BufferKernelsF> bufferKernels);

  /// The half-size image and mask of a level: each destination pixel averages the 2 x 2 source block at twice its
  /// position (the last column or row of an odd size with itself), an 8-bit image dropping the fraction; the mask
  /// is 255 where any byte of the block is set. The destination sizes are the caller's.
  void halfSizeImageMask(const CLBuffer& sourceImage, const CLBuffer& sourceMask, LevelSize sourceSize,
                         CLBuffer& destinationImage, CLBuffer& destinationMask, LevelSize destinationSize) const;
  /// Sets every pixel of a float image whose mask byte is 0 to kMaskedPixel.
  void maskingImage(CLBuffer& image, const CLBuffer& mask) const;
  /// Smooths the first `levelCount` levels: a Gaussian of 7 taps and sigma 1 over each window grown by 4 pixels
  /// (clipped to the level), scaled to 0-1. Outside that the smoothed level keeps what it held, or 0 while the
  /// tracker's debug dumps are on.
  void smoothPyramid(const PyramidLevels& levels, int levelCount) const;
  /// Halves the reference and the target down to `levelCount` levels (a side whose window list holds fewer than
  /// two windows is not halved), smooths both, marks the target's pixels outside its mask when the target has a
  /// matte, and cuts a patch of each target window for every entry of `patches`. `frameCounter` names the debug
  /// dumps, divided by 5 in drift mode.
  void buildImagePyramids(bool targetMatte, int levelCount, PyramidLevels& reference, PyramidLevels& target,
                          TargetPatches& patches, bool drift, const int* frameCounter) const;

 private:
  ICommonBackendPtr backend_;
  std::shared_ptr<const BufferKernelsF> bufferKernels_;
};

}  // namespace GPU
