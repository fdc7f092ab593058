// The GPU tracker's sample points, its features, chosen on every pyramid level of the reference: squared
// gradients, features by pixel blocks or as lists of pixels, a threshold searched so that a wanted share of the
// matte survives, and the compaction of each level's features to the valid ones.
//
// A feature is a pixel of a level: its (x, y) as floats and its smoothed value. Per level the features lie in an
// xy buffer (float2) and a value buffer (float) of equal length; a dummy entry is (0, 0) with value -1, and an
// entry is valid exactly when its value is above -1. Levels are numbered from 0, the finest.
#pragma once

#include <cstdlib>
#include <vector>

#include "kyrrel/image/image.h"
#include "tevra/base/translation.h"
#include "tevra/opencl/buffer_utils.h"
#include "tevra/opencl/kernel_family.h"
#include "tevra/opencl/tracker/level_types.h"

namespace GPU {

class BufferKernelsF;

/// Per-level arrays, level 0 the finest.
using CLBufferArray = std::vector<CLBufferPtr>;
using KyrImageWindowArray = std::vector<Kyr_ImageWindow>;
using UintArray = std::vector<uint32_t>;
using ReduceIndexArray = std::vector<std::vector<int32_t>>;

/// How `extractFeaturesPyramid` takes the features of a level.
enum FeatureSelectionMode : int32_t {
  /// Every block of the window gives its features on the device, dummies where a block is unusable.
  FeatureSelectionBlocks = 0,
  /// Candidate pixels are marked on the device, gathered into lists on the host and their values read back.
  FeatureSelectionPixels = 1,
};

/// The window intersected with the mask's frame and grown to whole blocks of `block` pixels, centred on the
/// request; throws "Calculation error" / "Sub-window expansion failed" when no block fits.
Kyr_ImageWindow expandToBlocks(const Kyr_ImageWindow& window, LevelSize mask, uint32_t block, const char* function);

/// The integer window of float2 positions: their smallest coordinates rounded down and their largest rounded up,
/// (0, 0, 0, 0) for an empty buffer. Reduced on the device where its reduction kernel takes groups of 64 or more.
Kyr_ImageWindow featureBoundingWindow(const CLBuffer& positions, IBufferUtils& utils);

class GradientKernels : public KernelFamily {
 public:
  GradientKernels(DeviceKernelInfo deviceInfo, GPUContextPtr context, IBufferUtilsPtr bufferUtils = {});
  /// 1 + dx^2 + dy^2 of an 8-bit or float level (0-255) over a window, 1 on the level's border; the rest of the
  /// buffer is zero unless the window is the whole level.
  void computeGrad2(CLBuffer& grad2, const CLBuffer& image, const CLBuffer& mask, LevelSize size, Window window) const;
  /// `computeGrad2` for the first `count` levels, each dumped as "ref_grad2_level" when GPU dumps are on; an
  /// OpenCL failure finishes the queue before it is thrown on.
  void computeGrad2Pyramid(const CLBufferArray& grad2, const CLBufferArray& images, const CLBufferArray& masks,
                           const std::vector<LevelSize>& sizes, const KyrImageWindowArray& windows, uint32_t count,
                           bool drift, const int* frame) const;

  /// Writes one slot per window pixel: the masked pixels whose squared gradient reaches a threshold, chosen so
  /// that about `fraction` of them survive while they span at least `minimumSpread` of the region's extent, and
  /// dummies ((0, 0), -1) elsewhere. Returns the threshold.
  uint32_t selectFeaturesXYVFromSmooth(const CLBuffer& grad2, const CLBuffer& smooth, const CLBuffer& mask,
                                       LevelSize size, Window window, double fraction, double minimumSpread,
                                       CLBuffer& xy, CLBuffer& values) const;

  /// Block features of a smoothed level over a window already grown to whole blocks of `block` (1, 2 or 3)
  /// pixels: per block the pair of pixels across its stronger diagonal (and the centre of a 3 x 3 block), in
  /// slots id, L + id (and 2L + id) with L the number of blocks.
  void extractFeaturesXYVFromSmooth(const CLBuffer& smooth, const CLBuffer& mask, LevelSize size,
                                    const Kyr_ImageWindow& window, CLBuffer& xy, CLBuffer& values,
                                    uint32_t block) const;
  /// Appends the columns and rows of a level's candidate pixels inside `window` and returns how many were
  /// appended, raised to a multiple of 4 by repeating entries drawn at random.
  uint32_t extractFeaturesXYFromSmooth(const CLBuffer& smooth, const CLBuffer& mask, LevelSize size,
                                       const Kyr_ImageWindow& window, uint32_t block, UintArray& columns,
                                       UintArray& rows) const;
  /// Writes the pixels of the lists into the xy buffer (which must be shared) and their smoothed values into the
  /// value buffer; both hold exactly as many entries as the lists.
  void getFeaturesFromXY(const CLBuffer& smooth, LevelSize size, const UintArray& columns, const UintArray& rows,
                         CLBuffer& values, CLBuffer& xy) const;
  /// Empties the four arrays and gives every level below `count` a new xy and value buffer holding its block or
  /// pixel-list features: single pixels on the coarsest level, 2 x 2 blocks on the next and 3 x 3 (mode 0) or
  /// 2 x 2 (mode 1) blocks on the finer ones.
  void extractFeaturesPyramid(FeatureSelectionMode mode, CLBufferArray& xy, CLBufferArray& transformed,
                              CLBufferArray& points, CLBufferArray& values, const CLBufferArray& masks,
                              const KyrImageWindowArray& windows, const CLBufferArray& smoothed,
                              const std::vector<LevelSize>& sizes, uint32_t count) const;

  /// Replaces the feature buffers by buffers of their valid entries (value above -1), in order; both become
  /// empty when none is valid. Returns the number kept; `kept`, when given, receives their indices in the buffers
  /// before the compaction.
  size_t reduceValidFeatures(CLBufferPtr& xy, CLBufferPtr& values, const BufferKernelsF& bufferKernels,
                             std::vector<int32_t>* kept = nullptr) const;
  /// `reduceValidFeatures` for every level; it also gives each level with features new buffers for their
  /// transformed positions (float2) and homogeneous points (float3), and keeps the indices when GPU dumps are on.
  void reduceValidFeatures(CLBufferArray& xy, CLBufferArray& values, CLBufferArray& transformed, CLBufferArray& points,
                           ReduceIndexArray& indices, const BufferKernelsF& bufferKernels) const;
  /// A new buffer holding source[index[i]] for i below `count`.
  CLBufferPtr reduceArray(size_t count, CL_Type type, const CLBuffer& source, const CLBuffer& index) const;

 private:
  struct Selection {
    float count = 0, maxX = 0, maxY = 0, minX = 1e6f, minY = 1e6f, total = 0;
  };
  Selection passStatistics(const CLBuffer& grad2, const CLBuffer& mask, LevelSize size, Window window,
                           uint32_t threshold) const;
  /// A launch whose failure names the operation that made it; its argument settings are left to the enqueue.
  template <typename... Args>
  void launchAs(const char* function, const std::string& name, std::array<size_t, 2> global,
                std::array<size_t, 2> local, const Args&... args) const {
    KernelFamily::launchAs(function, LaunchCheck::Unchecked, name, global, local, args...);
  }
  void check(int status, const char* detail) const {
    if (status != CL_SUCCESS)
      throw CLException("GPU::GradientKernels", __LINE__, status,
                        Translation::translated("CLException", "OpenCL error"), detail);
  }
  /// The device limits the tracker read when it made its context.
  DeviceKernelInfo deviceInfo_;
  IBufferUtilsPtr bufferUtils_;
};

}  // namespace GPU
