// The GPU tracker's correlation search: for every displacement of a search window one work group correlates the
// reference pixels (a list of points, or a mask over a rectangle) with the new frame moved by it, and a second
// kernel finds the best. The score is the cosine of the two intensity vectors, not mean-centred. Frames are 8-bit
// or float, one value per pixel, row by row; masks are bytes of the frame's size, a pixel usable from 1.
#pragma once

#include <array>

#include "kyrrel/image/image.h"
#include "tevra/opencl/common_backend.h"
#include "tevra/opencl/kernel_family.h"
#include "tevra/opencl/tracker/level_types.h"

namespace GPU {

class CorrelationKernels : public KernelFamily {
 public:
  /// The backend's matte utilities count a reference mask; without a backend only `correlateAtPoints` works.
  CorrelationKernels(DeviceKernelInfo deviceInfo, GPUContextPtr context, ICommonBackendPtr backend = {});
  /// For every displacement of `search` (its top-left the first, its size the count per axis), the cosine between
  /// the reference frame at the points (truncated to pixels) and the frame moved by it, into `correlation`; 0
  /// where fewer than the points times `minimumUsage` land on the frame's mask. Frames are 8-bit or float of
  /// one size.
  void correlateAtPoints(const CLBuffer& reference, const CLBuffer& points, const CLBuffer& frame,
                         const CLBuffer& frameMask, LevelSize size, const Kyr_ImageWindow& search, float minimumUsage,
                         CLBuffer& correlation) const;
  /// The same over the pixels of `rectangle` that the reference mask admits; the minimum usage is counted
  /// against the mask's nonzero pixels over the whole mask.
  void correlateWithMask(const CLBuffer& reference, const CLBuffer& referenceMask, const Kyr_ImageWindow& rectangle,
                         const Kyr_ImageWindow& search, const CLBuffer& frame, float minimumUsage,
                         const CLBuffer& frameMask, LevelSize size, CLBuffer& correlation) const;
  /// The largest positive correlation (0 when none) and the displacement where it first occurs.
  float getBestCorrelation(std::array<double, 2>& position, const CLBuffer& correlation,
                           const Kyr_ImageWindow& search) const;

 private:
  void correlationImage(const CLBuffer& reference, const CLBuffer* referenceMask, const Kyr_ImageWindow& rectangle,
                        const Kyr_ImageWindow& search, const CLBuffer& frame, const CLBuffer& frameMask, LevelSize size,
                        CLBuffer& correlation, const CLBuffer* points, uint32_t pointCount, float minimumUsage) const;
  /// The device limits the tracker read when it made its context.
  DeviceKernelInfo deviceInfo_;
  ICommonBackendPtr backend_;
};

}  // namespace GPU
