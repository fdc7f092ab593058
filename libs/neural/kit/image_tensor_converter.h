// Moving pixels between host images and image tensors on the backend. The host only copies bytes; every change of
// layout, type, channel format or size runs on the backend as a small conversion model ("imgcvt/...").
//
// Image tensors have four dimensions: [batch, height, width, channels] for HWC, [batch, channels, height, width] for
// CHW. A description is an Image whose rectangle and format say what a tensor holds; its pixels are not touched.
#pragma once

#include "neural/kit/model_context.h"
#include "neural/kit/tiled_execution.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ML {

/// Every element of a float32 or float16 tensor from single-precision `values`, as many as the tensor holds.
void setTensorFloats(BackendTensor& tensor, const float* values);
/// Every element of a float32 or float16 tensor into single-precision `values`, as many as the tensor holds.
void getTensorFloats(BackendTensor& tensor, float* values);

/// Resizes an image tensor into another of the same layout, format and type with the backend's resize model.
class ImageTensorResizer {
 public:
  explicit ImageTensorResizer(std::shared_ptr<ModelContext> context);
  void resize(Ptr<Image> sourceDescription, std::shared_ptr<BackendTensor> source, Ptr<Image> destinationDescription,
              std::shared_ptr<BackendTensor> destination);
  std::shared_ptr<BackendModel> getImgResizer(Image::MemoryLayout layout, DataType type);

 private:
  std::shared_ptr<ModelContext> context_;
  std::unordered_map<std::string, std::shared_ptr<BackendModel>> resizerCache_;
  std::vector<int64_t> lastSizes_{-1, -1, -1, -1};
  std::shared_ptr<BackendTensor> sizesTensor_;
};

class ImageTensorConverter {
 public:
  explicit ImageTensorConverter(std::shared_ptr<ModelContext> context);

  static std::vector<int64_t> getTensorShapeFromImageProperties(uint64_t width, uint64_t height,
                                                                Image::ChannelFormat format, Image::MemoryLayout layout,
                                                                int64_t batch);
  /// Copies `image` into `tensor`, whose contents `description` describes, converting on the way.
  void imageToTensor(Ptr<Image> image, Ptr<Image> description, std::shared_ptr<BackendTensor> tensor);
  /// Copies `tensor`, described by `description`, into `image`, converting on the way.
  void tensorToImage(Ptr<Image> description, std::shared_ptr<BackendTensor> tensor, Ptr<Image> image);
  void tensorToTensor(Ptr<Image> sourceDescription, std::shared_ptr<BackendTensor> source,
                      Ptr<Image> destinationDescription, std::shared_ptr<BackendTensor> destination);
  /// Copies one image into another of other size or format, through the backend.
  void imageToImage(Ptr<Image> source, Ptr<Image> destination);
  static void verifyImageFormatMatchesTensorShape(Ptr<Image> description, const std::shared_ptr<BackendTensor>& tensor);
  std::shared_ptr<BackendModel> getImgConverter(Ptr<Image> source, Ptr<Image> destination);
  static std::string imageFormatString(Ptr<Image> image);

 private:
  Ptr<Image> scratchImage(const Ptr<Image>& image, int64_t batch);

  ImageTensorResizer resizer_;
  std::shared_ptr<ModelContext> context_;
  std::unordered_map<std::string, std::shared_ptr<BackendModel>> converterCache_;
  MultiTensor conversionPool_;
  MultiTensor copyPool_;
  std::vector<uint8_t> scratch_;
  MultiTensor intermediatePool_;
};

/// Converts a float image tensor from one gamma to another, in place.
class ImageTensorGammaConverter {
 public:
  explicit ImageTensorGammaConverter(std::shared_ptr<ModelContext> context) : context_(std::move(context)) {}
  void setUp(Ptr<Image>& description, int slotCount, int batch);
  void convert(std::shared_ptr<BackendTensor> tensor, float firstGamma, float secondGamma, int slot);

 private:
  std::shared_ptr<ModelContext> context_;
  DataType dataType_ = DataType::F32;
  std::shared_ptr<BackendModel> model_;
  int64_t elementCount_ = 0;
  std::vector<std::shared_ptr<BackendTensor>> scratchTensors_, firstGammaTensors_, secondGammaTensors_;
};

/// The minimum and maximum value of an image tensor.
class ImageStatsFinder {
 public:
  explicit ImageStatsFinder(std::shared_ptr<ModelContext> context) : context_(std::move(context)) {}
  void setUp(DataType type);
  void getStats(std::shared_ptr<BackendTensor> tensor, float* minimum, float* maximum);

 private:
  std::shared_ptr<ModelContext> context_;
  DataType dataType_ = DataType::F32;
  std::shared_ptr<BackendModel> model_;
  std::shared_ptr<BackendTensor> statsTensor_;
};

/// A running value range over the tiles of a frame, and the mapping into and out of the range a network expects.
class ImageTensorHDRNormalizer {
 public:
  explicit ImageTensorHDRNormalizer(std::shared_ptr<ModelContext> context);
  void setUp(Ptr<Image> description);
  void scanTile(std::shared_ptr<BackendTensor> tile);
  void updateStats(float minimum, float maximum);
  void normalize(int frames, std::shared_ptr<BackendTensor> source, std::shared_ptr<BackendTensor> destination);
  void denormalize(int frames, std::shared_ptr<BackendTensor> source, std::shared_ptr<BackendTensor> destination);
  void setParams();
  std::shared_ptr<BackendModel> getNormalizer(int frames);
  std::shared_ptr<BackendModel> getDenormalizer(int frames);
  std::string getNormalizerSfx(int frames) const;

  float runningMin = 0;
  float runningMax = 1;
  float smallRangeParam = 1;
  float logRangeFloor = 1;
  bool needsNormalization = false;
  std::vector<float> params{1, 1, 0, 1};

 private:
  std::shared_ptr<ModelContext> context_;
  DataType dataType_ = DataType::F32;
  int height_ = 0, width_ = 0;
  std::unordered_map<std::string, std::shared_ptr<BackendModel>> normalizerCache_, denormalizerCache_;
  std::shared_ptr<BackendTensor> paramsTensor_;
  std::unique_ptr<ImageStatsFinder> statsFinder_;
};

/// Resamples an up-resolved tile into its place in the output by the tile's offsets, a centre and a scale.
class ImageUpresSampler {
 public:
  explicit ImageUpresSampler(std::shared_ptr<ModelContext> context) : context_(std::move(context)) {}
  void setUp(int frames, int height, int width, DataType type);
  void run(std::shared_ptr<BackendTensor> source, std::shared_ptr<BackendTensor> destination,
           const TiledExecution::Tile& tile, float scale, int xCenter, int yCenter);
  void assertInitialized() const;

 private:
  std::shared_ptr<ModelContext> context_;
  bool initialized_ = false;
  std::shared_ptr<BackendModel> model_;
  std::vector<float> params_;
  std::shared_ptr<BackendTensor> paramsTensor_;
  bool packedParams_ = false;
};

/// Two tensors of one shape that successive steps use in turn as input and output.
class AlternatingTensors {
 public:
  AlternatingTensors(std::shared_ptr<ModelContext> context, std::shared_ptr<BackendTensor> t0 = nullptr,
                     std::shared_ptr<BackendTensor> t1 = nullptr);
  void setUp(std::vector<int64_t> shape, DataType type);
  void assertInitialized() const;
  std::shared_ptr<BackendTensor> current() const;
  std::shared_ptr<BackendTensor> other() const;
  void swap();

 private:
  std::shared_ptr<ModelContext> context_;
  bool initialized_ = false;
  int index_ = 0;
  std::shared_ptr<BackendTensor> tensor0_, tensor1_;
};

}  // namespace ML

namespace YOLO7 {
class Detector;
struct Detection;
}  // namespace YOLO7

namespace RAFT {
struct TempState;
}  // namespace RAFT

namespace ML {

/// The state shared by every model object of one model context.
class ModelCommon {
 public:
  explicit ModelCommon(std::shared_ptr<ModelContext> context);
  ~ModelCommon();
  /// The converter's operations, charged to the account "common/imageConverter".
  void imageToTensor(Ptr<Image> image, Ptr<Image> description, std::shared_ptr<BackendTensor> tensor);
  void tensorToImage(Ptr<Image> description, std::shared_ptr<BackendTensor> tensor, Ptr<Image> image);
  void imageToImage(Ptr<Image> source, Ptr<Image> destination);
  void resizeImageTensor(Ptr<Image> sourceDescription, std::shared_ptr<BackendTensor> source,
                         Ptr<Image> destinationDescription, std::shared_ptr<BackendTensor> destination);
  const std::shared_ptr<ModelContext>& context() const { return context_; }
  ImageTensorConverter& converter() { return converter_; }
  /// One face detector a name for every model of the context, made on first use; only "fd0" exists.
  std::shared_ptr<YOLO7::Detector> getDetector(const std::string& name);
  /// The faces of the whole image, in its coordinates, each with `frame`. The caller holds the backend lock.
  std::vector<YOLO7::Detection> runDetector(const std::string& name, Ptr<Image> image, int frame);
  /// The optical-flow network's tensors for one size, shared by every flow model of the context and charged to the
  /// account "common/raft:HxW". The caller holds the backend lock.
  std::shared_ptr<RAFT::TempState> get_RAFT_tempState(DataType type, int height, int width);

 private:
  std::shared_ptr<ModelContext> context_;
  ImageTensorConverter converter_;
  // Members go in reverse order: the detectors first, then the flow states, the converter and the context share.
  std::unordered_map<std::string, std::shared_ptr<RAFT::TempState>> raftTempStates_;
  std::unordered_map<std::string, std::shared_ptr<YOLO7::Detector>> detectors_;
};

}  // namespace ML
