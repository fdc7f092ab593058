// The homography a GPU refinement works on: a 3 x 3 float matrix held on the host, and a nine-float device
// buffer holding it column by column (h00, h10, h20, h01, ...) as the kernels read it. Each step adds an increment
// under the parameterisation of a motion model.
#pragma once

#include <array>
#include <vector>

#include "kyrrel/linalg/fixed_matrix.h"
#include "tevra/opencl/buffer.h"

namespace GPU {

class BufferHomography : public CLBuffer {
 public:
  /// Motion models with their parameters, in order.
  enum Model : int32_t {
    kAffine = 0,                    ///< h00, h10, h01, h11, h02, h12
    kProjective = 1,                ///< all nine, column by column
    kTranslation = 2,               ///< h02, h12
    kTranslationScale = 3,          ///< s, h02, h12
    kTranslationRotationScale = 4,  ///< a, b, h02, h12 (h00 = h11 = a, h10 = -h01 = b)
  };

  explicit BufferHomography(const GPUContextPtr& context);

  /// The model's parameter count; 0 for a code above 4.
  static int parameterCount(int model);
  /// The tracker's model numbering (3 translation-rotation-scale, 4 translation-scale) in this class's.
  static int modelFromTrackModel(int trackModel);

  void setModel(int model) { model_ = model; }
  int model() const { return model_; }

  /// H = h, and the buffer's host copy becomes h column by column, so that `upload()` sends it. Nothing is
  /// uploaded.
  void setMatrix(const Kyr_Matrix33_f& h);
  const Kyr_Matrix33_f& matrix() const { return H_; }
  /// The buffer's host copy, the nine floats `upload()` sends; H column by column before it is written first.
  std::array<float, 9> hostCopy();

  /// Adds an increment of the model's parameter count to H. A projective step leaves H divided by its new h22
  /// while the host copy keeps the sum (the same transformation). False, with nothing changed, for a model above 4
  /// or an increment of another length.
  bool update(const std::vector<float>& delta);
  /// The same with an increment in a float buffer's host copy, downloaded by the caller; false when it has none.
  bool update(const CLBuffer& delta);
  /// The model's parameters; the two copies of each similarity parameter are averaged. False, with nothing
  /// written, for a model above 4 or a vector of another size.
  bool getParameters(std::vector<double>& parameters) const;

 private:
  void copyToHost();
  Kyr_Matrix33_f H_{1, 0, 0, 0, 1, 0, 0, 0, 1};
  int model_ = kAffine;
};

}  // namespace GPU
