// Down-resolution of vision-library images by whole factors on the device (a Gaussian or a windowed sinc), and the
// convolution and scaling of single-channel host-matte buffers inside a window. Every operation waits for its own
// kernel, so its result is complete when it returns.
#pragma once

#include <array>
#include <memory>

#include "kyrrel/linalg/matrix.h"
#include "tevra/opencl/image_utils.h"

namespace GPU {

class IImageProc {
 public:
  virtual ~IImageProc() = default;
  /// The CPU routine's contract (image/down_resolution.h): the destination (made when null) or null with the
  /// vision library's error trace set.
  virtual Kyr_Image* pgiDownResImage(const Kyr_Image* source, int height, int width, int type, Kyr_Image* destination,
                                     float parameter) = 0;
  /// Each fill-window pixel of the destination becomes the mask-weighted mean of the source around it, taps
  /// outside the source window left out and the rest renormalised.
  virtual void convolve2D(CL_Host_Matte& source, CL_Host_Matte& destination, CL_Host_Matte& mask,
                          const Kyr_ImageWindow& fill) const = 0;
  /// convolve2D with an n x n Gaussian of `sigma` (not normalised; the convolution renormalises).
  virtual void gaussianBlur(CL_Host_Matte& source, CL_Host_Matte& destination, const Kyr_ImageWindow& fill, int size,
                            float sigma) = 0;
  virtual void scale(CL_Host_Matte& source, CL_Host_Matte& destination, const Kyr_ImageWindow& fill,
                     float factor) const = 0;
  /// destination(x, y) = the mask-weighted mean of the source around (x, y) * factor; `maskSize` is (columns,
  /// rows) and the mask is read row by row.
  virtual void downresAndConvolve2D(const Kyr_Image* source, Kyr_Image* destination, std::array<int, 2> factor,
                                    std::array<int, 2> maskSize, const Kyr_Matrix_f* mask) const = 0;
};
using IImageProcPtr = std::shared_ptr<IImageProc>;

/// Chooses between the device paths and the CPU routine.
class ImageProcBase : public IImageProc {
 public:
  Kyr_Image* pgiDownResImage(const Kyr_Image* source, int height, int width, int type, Kyr_Image* destination,
                             float parameter) override;

 private:
  void gaussianOnDevice(const Kyr_Image& source, Kyr_Image& destination, float parameter);
  void sincOnDevice(const Kyr_Image& source, Kyr_Image& destination, float parameter);
};

class ImageProcCL final : public ImageProcBase, public UtilsBase {
 public:
  /// Builds "downres.cl" from `sourceFolder`; failures propagate.
  ImageProcCL(GPUContextPtr context, const std::string& sourceFolder);

  void convolve2D(CL_Host_Matte& source, CL_Host_Matte& destination, CL_Host_Matte& mask,
                  const Kyr_ImageWindow& fill) const override;
  void gaussianBlur(CL_Host_Matte& source, CL_Host_Matte& destination, const Kyr_ImageWindow& fill, int size,
                    float sigma) override;
  void scale(CL_Host_Matte& source, CL_Host_Matte& destination, const Kyr_ImageWindow& fill,
             float factor) const override;
  void downresAndConvolve2D(const Kyr_Image* source, Kyr_Image* destination, std::array<int, 2> factor,
                            std::array<int, 2> maskSize, const Kyr_Matrix_f* mask) const override;

 private:
  CLProgramPtr program_;
};

/// The n weights of the blur: exp(-(k - n/2)^2 / (2 sigma^2)), mirrored about the middle.
std::vector<float> gaussianBlurWeights(int size, float sigma);

}  // namespace GPU
