// The GPU tracker's kernel families over the kernel sources of ":/GPU/Tracker/CL" and ":/GPU/Common/CL". Images
// are float or 8-bit buffers of width x height pixels, row by row; masks are bytes, nonzero inside; smoothed
// levels are float on the 0-1 scale with -1.01 where a masked target is outside its mask.
#pragma once

#include <array>
#include <vector>

#include "kyrrel/image/image.h"
#include "tevra/opencl/buffer_utils.h"
#include "tevra/opencl/common_backend.h"
#include "tevra/opencl/kernel_family.h"
#include "tevra/opencl/structure_buffers.h"
#include "tevra/opencl/tracker/correlation_kernels.h"
#include "tevra/opencl/tracker/gradient_kernels.h"
#include "tevra/opencl/tracker/level_types.h"

namespace GPU {

inline constexpr const char* kTrackerKernelFolder = ":/GPU/Tracker/CL";
inline constexpr const char* kCommonKernelFolder = ":/GPU/Common/CL";

/// The nine entries of a homography, row by row, as the kernels read them.
using Matrix9f = std::array<float, 9>;

/// The colour channel (0 red, 1 green, 2 blue) of largest variance, from the sums of r, r^2, g, g^2, b and b^2 over
/// n pixels: v = sum of squares - (sum)^2 / n in single precision; red unless green is larger than both red's and
/// 0, blue unless not larger than the best before it.
int largestVarianceChannel(const std::array<float, 6>& sums, size_t n);

class BufferKernelsF : public KernelFamily {
 public:
  /// The channel statistics sum their groups with `bufferUtils`; without one, the family makes its own when first
  /// needed.
  BufferKernelsF(DeviceKernelInfo deviceInfo, GPUContextPtr context, IBufferUtilsPtr bufferUtils = {});
  /// Interleaved pixels of `channels` (8-bit, 16-bit or float) to float 0-255.
  void selectChannel(const CLBuffer& source, CL_Type type, int channels, int channel, CLBuffer& destination) const;
  /// One channel of interleaved 8-bit pixels into a byte buffer.
  void selectChannelBytes(const CLBuffer& source, int channels, int channel, CLBuffer& destination) const;
  /// The sums of r, r^2, g, g^2, b and b^2 over the first three of each pixel's `channels` interleaved values.
  std::array<float, 6> channelSums(const CLBuffer& source, CL_Type type, int channels, size_t pixels) const;
  /// The channel of interleaved colour pixels that a channel choice (`Kyr_ImageChannelType`) takes: red, green and
  /// blue (1 to 3) take channel 0, 1 or 2; any other choice the channel of largest variance over the pixels.
  int chosenChannel(const CLBuffer& source, CL_Type type, int channels, int choice) const;
  /// The chosen channel of interleaved colour pixels into `destination`, one value a pixel: as bytes into a byte
  /// destination (8-bit pixels only), else as float on the 0-255 scale. The destination takes over the source's
  /// image hash. The pixel count is the source's elements over `channels`, the type given with it: the source is
  /// a packed upload whose buffer type is its element type.
  void selectChannelFromRGB(const CLBuffer& source, CL_Type type, int channels, int choice,
                            CLBuffer& destination) const;
  void convertMask(const CLBuffer& matte, CLBuffer& mask) const;
  /// A binary or 8-bit matte of the mask's size into the mask: 255 where set. Throws "Track matte is not
  /// supported" for any other pixel type.
  void convertKyrMask(const Kyr_Image& matte, CLBuffer& mask) const;
  /// A device byte mask (255 where set) of a binary or 8-bit matte; throws as convertKyrMask for another type.
  CLBufferPtr createMaskBuffer(const Kyr_Image& matte) const;
  /// One value a pixel, 8-bit, 16-bit or float, to float on the 0-255 scale (16-bit divided by 257, float times
  /// 255); the destination holds as many elements as the source and takes over its image hash.
  void convertToFloat(const CLBuffer& source, CLBuffer& destination) const;
  /// Every element of a byte or float buffer set to the value.
  void fillBuffer(CLBuffer& buffer, uint8_t value) const;
  void fillBufferF(CLBuffer& buffer, float value) const;
  /// The x and y planes of an ST-map camera's direct map (RGB floats) into float buffers of the map's size; false
  /// for another camera, no map, or a map of another layout.
  bool readSTmap(const Kyr_Camera& camera, CLBuffer& mapX, CLBuffer& mapY) const;

  /// The float4 patch (x and y gradient, value, validity) of `window` of a float level whose invalid pixels are
  /// -1 or below; the window must lie inside the level. `windowBuffer` receives the window as a device record.
  IImage2DPtr createImagePatch(const Kyr_ImageWindow& window, const CLBuffer& level, LevelSize size,
                               CL::CLWindowBuf::Ptr& windowBuffer, IImageUtils& imageUtils) const;
  /// Level positions carried by `h` about the level's centre (integer halves) at zh, as positions and as the
  /// homogeneous points before the division.
  void transformFeatures(const CLBuffer& positions, LevelSize size, float zh, const Kyr_Matrix33_f& h,
                         CLBuffer& transformed, CLBuffer& points) const;
  /// The indices of the first `n` flags that are non-zero, in increasing order from index 0, from the flags'
  /// inclusive prefix sums.
  void computeReduceIndex(const CLBuffer& flags, const CLBuffer& prefix, CLBuffer& indices, size_t n) const;
  /// The number of set bytes of a byte mask of `size`; when any, `window` receives their bounding window.
  int getSubWindowFromMask(const CLBuffer& mask, LevelSize size, Kyr_ImageWindow& window) const;

 private:
  /// The device limits the tracker read when it made its context.
  DeviceKernelInfo deviceInfo_;
  mutable IBufferUtilsPtr bufferUtils_;
  /// Receives the channel statistics.
  CLBufferPtr sums_;
};

/// Throws "Track matte is not supported" for a matte of neither binary nor 8-bit pixels.
void requireTrackMatteType(const Kyr_Image& matte);

/// The window grown by the margins and clipped to the bounding window.
Window expandWindow(Window window, Window bounds, int marginX, int marginY);

/// The blocks of the normal equations of a robust image residual, unpacked on the host: the motion block
/// (Nm x Nm, row by row), the illumination-motion block (2 rows of Nm), the illumination block (2 x 2) and the
/// negative gradients of the motion and illumination parameters. Blocks are written only when sized.
struct NormalEquations {
  std::vector<float> motion, illuminationMotion, illumination, motionGradient, illuminationGradient;
};

/// The device side of the homography refinement. Its sums are accumulated in float, or in double where the device
/// and its platform offer double precision ("optimize__kernelsD.cl").
class OptimizationKernels : public KernelFamily {
 public:
  /// 80 sums: the product table of the largest case (projective with linear illumination, 78) in blocks of 8.
  static constexpr size_t kSumCount = 80;
  OptimizationKernels(DeviceKernelInfo deviceInfo, GPUContextPtr context, IBufferUtilsPtr bufferUtils = {});

  /// Makes the float and double sums buffers afresh; both computations need them.
  void allocateResultBuffers();
  bool hasDoublePrecision() const { return doubleProgram_ != nullptr; }

  /// Index pairs of the per-pixel derivative vector whose products are summed, in the order the unpacking reads
  /// them, padded with (0, 0) to a multiple of 8; `length` receives the unpadded count.
  static std::vector<cl_int2> productTable(int model, CL_IlluminationModel illumination, int& length);

  /// The robust normal equations of the features at their target positions in `patch` (float4: x and y gradient,
  /// value, validity) whose top-left lies at `window`; `patchBuffer`, when given, is the same patch as a float4
  /// buffer. `frameSize` is the level's size. Returns the robust cost.
  double computeJacobianRobustResidualIllum(const CLBuffer& referenceValues, const CLBuffer& referencePositions,
                                            const CLBuffer& targetPositions, const CLBuffer& targetPoints, float zh,
                                            std::array<int, 2> frameSize, const IImage2D& patch,
                                            const CLBuffer* patchBuffer, const CLBufferBase& window,
                                            std::array<double, 2> illumination, NormalEquations& equations, int model,
                                            CL_IlluminationModel illuminationModel, bool doublePrecision);
  /// Gain and offset (reference = a target + b) of the reference features against the patch sampled through the
  /// homography `h` (level pixels about the level's centre, scaled by zh); (1, 0) without features or samples.
  std::array<double, 2> computeIlluminationFromHomography(const Kyr_Matrix33_f& h, const CLBuffer* referencePositions,
                                                          const CLBuffer* referenceValues, std::array<int, 2> frameSize,
                                                          float zh, const IImage2D& patch, const CLBufferBase& window);

 private:
  /// The device limits the tracker read when it made its context.
  DeviceKernelInfo deviceInfo_;
  IBufferUtilsPtr bufferUtils_;
  CLProgramPtr doubleProgram_;
  CLBufferPtr floatSums_, doubleSums_;
};

}  // namespace GPU
