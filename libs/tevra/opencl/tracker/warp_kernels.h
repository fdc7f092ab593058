// Images and masks of a track moved between geometries on the device: by a homography, through the two planes of
// an ST map, and without a camera's lens distortion. Coordinates are pixels of the full image, the origin at the
// top-left pixel; a homography maps an output pixel to the input position it samples.
#pragma once

#include <memory>

#include "tevra/opencl/tracker/tracker_kernels.h"

namespace GPU {

class WarpKernels : public KernelFamily {
 public:
  /// The backend's image and matte utilities remove lens distortion; without one only the homography warps work.
  WarpKernels(DeviceKernelInfo deviceInfo, GPUContextPtr context, ICommonBackendPtr backend = {},
              std::shared_ptr<const BufferKernelsF> bufferKernels = {});

  /// How many pixels of the window are inside the mask and land, carried by `homography` about the window's
  /// centre and rounded to the nearest pixel, inside the mask's frame and inside the mask. Waits for the count.
  int warpMaskAndOverlap(const CLBuffer& mask, LevelSize size, const Kyr_ImageWindow& window,
                         const Kyr_Matrix33_f& homography) const;
  /// The window's pixels of `output` and `outputMask` (both of the source's size; every other pixel 0): each
  /// samples the source bilinearly where the homography carries it, and the source mask at the nearest pixel. A
  /// position whose 2 x 2 block leaves the image gives 1 (8-bit) or 0 (float) with mask 0. `outputWindow`
  /// receives the window's corners carried back by the inverse homography, clipped to the frame.
  void warpImageMask(const CLBuffer& source, const CLBuffer& sourceMask, LevelSize size, const Kyr_ImageWindow& window,
                     const Kyr_Matrix33_f& homography, CLBuffer& output, CLBuffer& outputMask,
                     Kyr_ImageWindow& outputWindow) const;
  /// A float image (0-255) and its mask of `size` with the camera's lens distortion removed: each output pixel
  /// seen by the linear camera of the same focal lengths, centre and zh samples the source where the camera sees
  /// it (bilinearly, edges repeated; the mask by the nearest pixel, 0 outside). Without a source mask the whole
  /// frame counts as inside.
  void warpImageMaskCameraProjection(const CLBufferPtr& source, const CLBuffer* sourceMask, LevelSize size,
                                     const Kyr_Camera& camera, const CLBufferPtr& destination,
                                     CLBuffer& destinationMask) const;
  /// Each pixel of `size` takes the source pixel that the centred ST map points at; its mask the source mask's
  /// byte there (without a source mask, 1 wherever the map points inside the frame).
  void warpImageMaskSTmapProjection(const CLBuffer& source, const CLBuffer* sourceMask, LevelSize size,
                                    const CLBuffer& mapX, const CLBuffer& mapY, LevelSize mapSize,
                                    CLBuffer& destination, CLBuffer& destinationMask) const;

 private:
  /// The device limits the tracker read when it made its context.
  DeviceKernelInfo deviceInfo_;
  ICommonBackendPtr backend_;
  std::shared_ptr<const BufferKernelsF> bufferKernels_;
  size_t overlapGroupSize_ = 0;
};

/// The output window of warpImageMask: the window's corners carried by the inverse homography's first two rows
/// (no division), truncated and clipped to the frame; empty when the homography cannot be inverted.
Kyr_ImageWindow warpedWindow(const Kyr_ImageWindow& window, LevelSize size, const Kyr_Matrix33_f& homography);

}  // namespace GPU
