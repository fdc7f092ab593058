#include "tevra/opencl/tracker/gpu_tracker.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kyrrel/linalg/bit_array.h"
#include "tevra/base/image_dumper.h"
#include "tevra/image/pixel_channels.h"
#include "tevra/opencl/gpu_dumps.h"
#include "tevra/opencl/tracker/tracker_kernels.h"

namespace GPU {
namespace {

constexpr int kMaxLevels = 4;
constexpr int kIterationsPerLevel = 30;
// Huber threshold of the residual, on the 0-1 scale of the smoothed levels.
constexpr double kRobustThreshold = 0.05;
// Steps below this many level pixels at the region's corners end a level.
constexpr double kConvergedStep = 0.005;
// A result that keeps fewer of the features inside the target than this share is lost.
constexpr double kLeastSeenShare = 0.3;
// A refinement that moves the region's corners by more than this share of its height from where the search
// started has lost it (a drift refinement starts from a known relation and may move less).
constexpr double kLargestRelativeChange = 0.33;
constexpr double kLargestDriftChange = 0.1;
// A matte whose pixel count divided by its window's longer side is below this is too thin to track.
constexpr double kLeastMatteThickness = 5;
// In drift mode the prior must keep this share of the matte inside the target.
constexpr double kLeastDriftOverlap = 0.8;
// Drift refinement starts from a known relation: it uses this share of the features.
constexpr double kDriftPixelFraction = 0.9;

/// The free parameters of a model as combinations of the nine entries (row by row) of the homography.
struct ModelParameters {
  int count = 0;
  /// For each parameter, its weight on each entry.
  std::array<std::array<double, 9>, 8> basis{};
};

ModelParameters parametersOf(int model) {
  ModelParameters m;
  auto add = [&](std::initializer_list<std::pair<int, double>> entries) {
    for (auto [entry, weight] : entries) m.basis[m.count][entry] = weight;
    ++m.count;
  };
  switch (model) {
    case kTrackAffine:
      for (int e : {0, 1, 2, 3, 4, 5}) add({{e, 1}});
      break;
    case kTrackProjective:
      for (int e = 0; e < 8; ++e) add({{e, 1}});
      break;
    case kTrackTranslation: add({{2, 1}}), add({{5, 1}}); break;
    case kTrackTranslationRotationScale:
      add({{0, 1}, {4, 1}}), add({{3, 1}, {1, -1}}), add({{2, 1}}), add({{5, 1}});
      break;
    case kTrackTranslationScale: add({{0, 1}, {4, 1}}), add({{2, 1}}), add({{5, 1}}); break;
    default:
      throw Exception("GPU::Tracker::trackCommon", 0, "Wrong tracking mode", "Invalid TrackModel value",
                      kTrackingError);
  }
  return m;
}

/// Solves the symmetric system in place by Gaussian elimination with partial pivoting; false when singular.
bool solve(std::vector<double>& a, std::vector<double>& b, int n) {
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(a[r * n + c]) > std::abs(a[pivot * n + c])) pivot = r;
    if (std::abs(a[pivot * n + c]) < 1e-300) return false;
    if (pivot != c) {
      for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[pivot * n + k]);
      std::swap(b[c], b[pivot]);
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= a[r * n + k] * b[k];
    b[r] = s / a[r * n + r];
  }
  return true;
}

using Matrix = std::array<double, 9>;

Matrix fromKyr(const Kyr_Matrix33& m) { return {m.xx, m.xy, m.xz, m.yx, m.yy, m.yz, m.zx, m.zy, m.zz}; }
Kyr_Matrix33 toKyr(const Matrix& m) { return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]}; }
Matrix normalised(Matrix m) {
  if (m[8] != 0)
    for (double& e : m) e /= m[8];
  return m;
}
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix c{};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) c[r * 3 + j] += a[r * 3 + k] * b[k * 3 + j];
  return c;
}

/// Maps a full-resolution pixel through an internal homography.
std::array<double, 2> mapPixel(const Matrix& h, const InternalCamera& camera, double x, double y) {
  const double u = x - camera.cx, v = y - camera.cy, z = camera.zh;
  const double qx = h[0] * u + h[1] * v + h[2] * z, qy = h[3] * u + h[4] * v + h[5] * z;
  const double qz = h[6] * u + h[7] * v + h[8] * z;
  return {z * qx / qz + camera.cx, z * qy / qz + camera.cy};
}

/// The largest displacement between two homographies at the corners of a window, in full-resolution pixels.
double cornerDistance(const Matrix& a, const Matrix& b, const InternalCamera& camera, const Window& w) {
  double worst = 0;
  for (int c = 0; c < 4; ++c) {
    const double x = w.c0 + (c % 2) * w.width, y = w.r0 + (c / 2) * w.height;
    const auto p = mapPixel(a, camera, x, y), q = mapPixel(b, camera, x, y);
    worst = std::max(worst, std::hypot(p[0] - q[0], p[1] - q[1]));
  }
  return worst;
}

/// One channel of an image's rows packed without padding, in the image's pixel type.
struct PackedImage {
  std::vector<uint8_t> bytes;
  CL_Type type = CL_TYPE_UCHAR;
  int channels = 1;
};

/// Interleaved channels of a format; grey with alpha is read through its grey channel.
int channelCount(uint32_t format) { return format == KYR_FORMAT_GREY_ALPHA ? 2 : iPixelChannels(format); }

PackedImage pack(const Kyr_Image& image) {
  PackedImage packed;
  packed.channels = channelCount(image.format);
  size_t bytesPerSample = 1;
  switch (image.type) {
    case KYR_UCHAR: packed.type = CL_TYPE_UCHAR; break;
    case KYR_USHORT: packed.type = CL_TYPE_USHORT, bytesPerSample = 2; break;
    case KYR_FLOAT: packed.type = CL_TYPE_FLOAT, bytesPerSample = 4; break;
    default: packed.channels = 0;
  }
  if (packed.channels == 0)
    throw Exception("GPU::Tracker::writeToBufferFromImage", 0, "Calculation error", "Unsupported image format",
                    kTrackingError);
  const size_t row = image.width * packed.channels * bytesPerSample;
  packed.bytes.resize(row * image.height);
  for (uint64_t y = 0; y < image.height; ++y) std::copy_n(kyr_image_row(&image, y), row, packed.bytes.data() + y * row);
  return packed;
}

struct Level {
  LevelSize size;
  CLBufferPtr referenceImage, referenceMask, referenceSmoothed, targetImage, targetMask, targetSmoothed, gradient,
      selected;
  Window window;  ///< the reference matte's window at this level
  std::vector<cl_float2> positions;
  std::vector<float> values;
  CLBufferPtr positionBuffer, valueBuffer, rows;
  float scale = 1;  ///< full-resolution pixels per level pixel
};

/// The dumps of the levels and features of every track, into the folder that TEVRA_GPU_TRACK_DUMP names.
const Dlm::ImageDumper& gpuTrackDumper() {
  static const Dlm::ImageDumper dumper("TEVRA_GPU_TRACK_DUMP", false);
  return dumper;
}

/// Writes a level buffer as a one-channel image of the level.
void dumpLevelBuffer(const std::string& name, const CLBuffer& buffer, LevelSize size) {
  const Kyr_ImageWindow whole{0, 0, static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height)};
  dumpBufferWindow(gpuTrackDumper(), name, buffer, whole, whole, 0);
}

/// The lens models whose distortion is removed on the device before tracking; the others are tracked as they are.
bool undistortsLens(const Kyr_Camera& camera) {
  switch (camera.type) {
    case KYR_RADIAL_DISTORTION_1:
    case KYR_RADIAL_DISTORTION_2:
    case KYR_XY_DISTORTION_4: return true;
    default: return false;
  }
}

class Tracker final : public ITracker {
 public:
  Tracker(int levelCount, int trackModel, int motionMode, int platformIndex, int deviceIndex)
      : trackModel_(trackModel), motionMode_(motionMode), levelCount_(std::clamp(levelCount, 1, kMaxLevels)) {
    context_ = std::make_shared<Context>(0, platformIndex, deviceIndex);
    backend_ = std::make_shared<CommonBackendCL>(context_);
    buffers_ = std::make_unique<BufferKernelsF>(context_);
    pyramid_ = std::make_unique<PyramidKernels>(context_, backend_);
    warp_ = std::make_unique<WarpKernels>(context_, backend_);
    gradient_ = std::make_unique<GradientKernels>(context_);
    correlation_ = std::make_unique<CorrelationKernels>(context_);
    optimisation_ = std::make_unique<OptimizationKernels>(context_);
    homography_ = std::make_shared<CLBuffer>(12, CL_TYPE_FLOAT, kReadOnly, context_);
  }

  void setTrackModel(int model) override { trackModel_ = model; }
  void setSearchMargins(int x, int y) override { marginX_ = std::max(x, 0), marginY_ = std::max(y, 0); }
  void setMotionMode(int mode) override { motionMode_ = mode; }
  void setMaxRotation(double radians) override { maxRotation_ = radians; }
  void setMaxScale(double percent) override { maxScale_ = percent; }
  void setFixedIllumination(int fixed) override { fixedIllumination_ = fixed != 0; }
  void setNoMotionPrior(int none) override { noMotionPrior_ = none != 0; }
  void setNoImageTerm(int none) override { noImageTerm_ = none != 0; }
  void setPixelFraction(double fraction) override { pixelFraction_ = std::clamp(fraction, 0.0, 1.0); }
  void setMinLevelSize(int size) override { minLevelSize_ = size; }
  void clearPriorHomography() override {
    motion_ = identity();
    priorSet_ = false;
  }
  void setDriftMode(int drift) override { driftMode_ = drift != 0; }
  void setPriorHomography(const Kyr_Matrix33& internal) override {
    prior_ = normalised(fromKyr(internal));
    priorSet_ = true;
  }
  void setPriorHomographyFromImage(const Kyr_Matrix33& image, const Kyr_Camera& camera) override {
    setPriorHomography(imageToInternal(image, camera));
  }
  bool track(const Kyr_Image& reference, const Kyr_Image* referenceMatte, const Kyr_Image& target,
             const Kyr_Image* targetMatte, const Kyr_Camera& camera, int channel) override;
  Kyr_Matrix33 getMotion() const override { return toKyr(motion_); }
  Kyr_Matrix33 getImageHomography(const Kyr_Camera& camera) const override {
    return internalToImage(toKyr(motion_), camera);
  }
  std::array<double, 2> getIllumination() const override { return illumination_; }
  std::array<double, 2> getMotionExtent() const override { return motionExtent_; }
  int getStatus() const override { return status_; }
  std::string getDeviceName() const override { return context_ ? context_->deviceName() : "No device"; }

 private:
  static Matrix identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }
  void buildLevels(int width, int height);
  void upload(const Kyr_Image& image, int channel, CLBuffer& destination);
  void uploadMask(const Kyr_Image* matte, CLBuffer& mask);
  /// Makes new map planes of the camera's map size unless they hold this very map; true when they were made.
  bool needReloadSTMap(const Kyr_Camera& camera);
  /// Reads the camera's ST map into the map planes unless they hold it already.
  void loadStMaps(const Kyr_Camera& camera);
  void buildPyramid(bool reference, bool masked);
  bool selectFeatures(Level& level, int least);
  void correlationSearch(Matrix& h);
  void refine(Level& level, Matrix& h, std::array<double, 2>& light, double& seenShare);
  double evaluate(Level& level, const Matrix& h, const std::array<double, 2>& light, std::vector<float>& rows);
  void writeHomography(const Matrix& h);
  void dumpLevels() const;

  int trackModel_, motionMode_, levelCount_;
  bool fixedIllumination_ = true, noMotionPrior_ = true, noImageTerm_ = true, priorSet_ = false, driftMode_ = false;
  int marginX_ = 64, marginY_ = 64, minLevelSize_ = 100, status_ = kTrackOk;
  double pixelFraction_ = 1, maxRotation_ = 0, maxScale_ = 0;
  Matrix motion_ = identity(), prior_ = identity();
  std::array<double, 2> illumination_{1, 0}, motionExtent_{0, 0};
  InternalCamera camera_;
  GPUContextPtr context_;
  ICommonBackendPtr backend_;
  std::unique_ptr<BufferKernelsF> buffers_;
  std::unique_ptr<PyramidKernels> pyramid_;
  std::unique_ptr<WarpKernels> warp_;
  std::unique_ptr<GradientKernels> gradient_;
  std::unique_ptr<CorrelationKernels> correlation_;
  std::unique_ptr<OptimizationKernels> optimisation_;
  CLBufferPtr homography_, rawImage_, rawMatte_, stMapX_, stMapY_;
  LevelSize stMapSize_;
  const Kyr_Image* stMapSource_ = nullptr;
  std::vector<Level> levels_;
  int width_ = 0, height_ = 0;
  int frame_ = 0;  ///< tracks made, for the names of debug dumps
};

void check(int status, const char* detail) {
  if (status != CL_SUCCESS) throw CLException("GPU::Tracker", 0, status, "OpenCL error", detail);
}

void Tracker::buildLevels(int width, int height) {
  if (width == width_ && height == height_ && !levels_.empty()) return;
  levels_.clear();
  width_ = width, height_ = height;
  LevelSize size{width, height};
  float scale = 1;
  for (int l = 0; l < kMaxLevels; ++l) {
    Level level;
    level.size = size;
    level.scale = scale;
    const size_t n = std::max<size_t>(size.pixels(), 1);
    auto make = [&](CL_Type type) { return std::make_shared<CLBuffer>(n, type, kReadWrite, context_); };
    level.referenceImage = make(CL_TYPE_FLOAT), level.targetImage = make(CL_TYPE_FLOAT);
    level.referenceMask = make(CL_TYPE_UCHAR), level.targetMask = make(CL_TYPE_UCHAR);
    level.referenceSmoothed = make(CL_TYPE_FLOAT), level.targetSmoothed = make(CL_TYPE_FLOAT);
    level.gradient = make(CL_TYPE_UINT), level.selected = make(CL_TYPE_UCHAR);
    levels_.push_back(std::move(level));
    size = {std::max(size.width / 2, 1), std::max(size.height / 2, 1)};
    scale *= 2;
  }
}

void Tracker::upload(const Kyr_Image& image, int channel, CLBuffer& destination) {
  const PackedImage packed = pack(image);
  rawImage_ = std::make_shared<CLBuffer>(packed.bytes.size(), CL_TYPE_UCHAR, kReadOnly, context_);
  check(rawImage_->upload(packed.bytes.data()), "Failed to write buffer object");
  // Channels 0 to 3 pick one channel of a colour image; any other value (the application's 8) takes their mean.
  const int picked = packed.channels <= 2 ? 0 : channel >= 0 && channel < std::min(packed.channels, 3) ? channel : -1;
  buffers_->selectChannel(*rawImage_, packed.type, packed.channels, picked, destination);
}

void Tracker::uploadMask(const Kyr_Image* matte, CLBuffer& mask) {
  if (matte)
    buffers_->convertKyrMask(*matte, mask);
  else
    check(mask.fill(255), "Failed to write buffer object");
}

bool Tracker::needReloadSTMap(const Kyr_Camera& camera) {
  const Kyr_Image* map = camera.nonlinear.stmap.dir_map;
  const LevelSize size{map ? static_cast<int>(map->width) : 0, map ? static_cast<int>(map->height) : 0};
  // The planes are made again whenever the camera brings another map, not only when its size changes, so that a
  // map replaced by one of the same size is not undistorted with the old one.
  if (stMapX_ && map == stMapSource_ && size.width == stMapSize_.width && size.height == stMapSize_.height)
    return false;
  const size_t n = std::max<size_t>(size.pixels(), 1);
  stMapX_ = std::make_shared<CLBuffer>(n, CL_TYPE_FLOAT, kReadWrite, context_);
  stMapY_ = std::make_shared<CLBuffer>(n, CL_TYPE_FLOAT, kReadWrite, context_);
  stMapSize_ = size, stMapSource_ = nullptr;
  return true;
}

void Tracker::loadStMaps(const Kyr_Camera& camera) {
  if (!needReloadSTMap(camera)) return;
  if (!buffers_->readSTmap(camera, *stMapX_, *stMapY_))
    throw Exception("bool GPU::Tracker::track", __LINE__, "Calculation error", "Reading ST maps failed",
                    kTrackingError);
  stMapSource_ = camera.nonlinear.stmap.dir_map;
}

void Tracker::buildPyramid(bool reference, bool masked) {
  const bool dumping = gpuTrackDumper().enabled();
  for (int l = 0; l < levelCount_; ++l) {
    Level& level = levels_[l];
    const CLBufferPtr& image = reference ? level.referenceImage : level.targetImage;
    CLBuffer& mask = reference ? *level.referenceMask : *level.targetMask;
    const CLBufferPtr& smoothed = reference ? level.referenceSmoothed : level.targetSmoothed;
    if (l > 0) {
      Level& finer = levels_[l - 1];
      pyramid_->halveImage(reference ? *finer.referenceImage : *finer.targetImage, finer.size, *image, level.size);
      pyramid_->halveMask(reference ? *finer.referenceMask : *finer.targetMask, finer.size, mask, level.size);
    }
    // The reference is read only about its matte; the target wherever the search may carry the features.
    const Window window = reference ? level.window : Window{0, 0, level.size.width, level.size.height};
    pyramid_->smooth(image, level.size, window, smoothed, dumping);
    if (masked) pyramid_->maskImage(*smoothed, mask);
  }
}

bool Tracker::selectFeatures(Level& level, int least) {
  gradient_->squaredGradient(*level.referenceSmoothed, *level.referenceMask, level.size, *level.gradient);
  const std::vector<uint32_t> gradient = level.gradient->read<uint32_t>();
  std::vector<uint32_t> strengths;
  for (uint32_t g : gradient)
    if (g > 0) strengths.push_back(g);
  level.positions.clear(), level.values.clear();
  if (strengths.empty()) return false;
  // The strongest share of the matted pixels; a flat region keeps every pixel with any gradient.
  const size_t keep = std::clamp<size_t>(static_cast<size_t>(std::ceil(pixelFraction_ * strengths.size())),
                                         std::min<size_t>(least, strengths.size()), strengths.size());
  std::nth_element(strengths.begin(), strengths.begin() + (strengths.size() - keep), strengths.end());
  const uint32_t threshold = strengths[strengths.size() - keep];
  gradient_->selectFeatures(*level.gradient, level.size, level.window, threshold, *level.selected);
  const std::vector<uint8_t> selected = level.selected->read<uint8_t>();
  const std::vector<float> smoothed = level.referenceSmoothed->read<float>();
  for (int y = 0; y < level.size.height; ++y)
    for (int x = 0; x < level.size.width; ++x) {
      const size_t i = static_cast<size_t>(y) * level.size.width + x;
      if (!selected[i]) continue;
      cl_float2 p;
      p.s[0] = static_cast<float>(x), p.s[1] = static_cast<float>(y);
      level.positions.push_back(p);
      level.values.push_back(smoothed[i]);
    }
  if (level.positions.empty()) return false;
  level.positionBuffer = std::make_shared<CLBuffer>(level.positions.size(), CL_TYPE_FLOAT2, kReadOnly, context_);
  level.valueBuffer = std::make_shared<CLBuffer>(level.values.size(), CL_TYPE_FLOAT, kReadOnly, context_);
  level.rows = std::make_shared<CLBuffer>(level.values.size() * OptimizationKernels::kRowLength, CL_TYPE_FLOAT,
                                          kWriteOnly, context_);
  check(level.positionBuffer->upload(level.positions.data()), "Failed to write buffer object");
  check(level.valueBuffer->upload(level.values.data()), "Failed to write buffer object");
  return true;
}

void Tracker::dumpLevels() const {
  for (int l = 0; l < levelCount_; ++l) {
    const Level& level = levels_[l];
    const auto name = [&](const char* item) { return gpuTrackDumpName(item, &frame_, l, driftMode_); };
    dumpLevelBuffer(name("ref_image_level"), *level.referenceImage, level.size);
    dumpLevelBuffer(name("tgt_image_level"), *level.targetImage, level.size);
    dumpLevelBuffer(name("ref_mask_level"), *level.referenceMask, level.size);
    dumpLevelBuffer(name("tgt_mask_level"), *level.targetMask, level.size);
    dumpLevelBuffer(name("ref_smooth_level"), *level.referenceSmoothed, level.size);
    dumpLevelBuffer(name("tgt_smooth_level"), *level.targetSmoothed, level.size);
    dumpLevelBuffer(name("ref_grad2_level"), *level.gradient, level.size);
    // The selected features as one row: positions in two channels, values in one.
    if (!level.positionBuffer || level.positions.empty()) break;
    const Kyr_ImageWindow row{0, 0, static_cast<uint32_t>(level.positions.size()), 1};
    dumpBufferWindow(gpuTrackDumper(), name("reduced_xy_level"), *level.positionBuffer, row, row, 0);
    dumpBufferWindow(gpuTrackDumper(), name("reduced_v_level"), *level.valueBuffer, row, row, 0);
  }
}

void Tracker::writeHomography(const Matrix& h) {
  // Rows as float3 triples: x, y, z and one of padding each.
  std::array<float, 12> rows{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) rows[r * 4 + c] = static_cast<float>(h[r * 3 + c]);
  check(homography_->upload(rows.data()), "Failed to write buffer object");
}

void Tracker::correlationSearch(Matrix& h) {
  const int l = levelCount_ - 1;
  Level& level = levels_[l];
  const int count = static_cast<int>(level.positions.size());
  const int scale = 1 << l;
  const std::array<int, 2> size{(marginX_ / scale) * 2 + 1, (marginY_ / scale) * 2 + 1};
  // The search is centred on where the start homography carries the window's centre M.
  const Window& w = levels_[0].window;
  const double mx = w.c0 + w.width * 0.5, my = w.r0 + w.height * 0.5;
  const auto centre = mapPixel(h, camera_, mx, my);
  const int baseX = static_cast<int>(std::lround((centre[0] - mx) / scale));
  const int baseY = static_cast<int>(std::lround((centre[1] - my) / scale));
  const std::array<int, 2> first{baseX - size[0] / 2, baseY - size[1] / 2};

  // Rotations in steps that move a corner of the full-resolution window by about 5 pixels, scales in steps of 2 %.
  const Window& lw = levels_[0].window;
  const int rotationSteps =
      static_cast<int>(std::floor(std::hypot(lw.width, lw.height) * 0.5 * maxRotation_ / 5 + 0.5));
  const double angleStep = rotationSteps > 0 ? maxRotation_ / rotationSteps : 0;
  const int scaleSteps = static_cast<int>(std::floor(maxScale_ / 100 / 0.02 + 0.5));
  const double scaleStep = scaleSteps >= 1 ? maxScale_ / 100 / scaleSteps : 0;

  CLBuffer scores(static_cast<size_t>(size[0]) * size[1], CL_TYPE_FLOAT, kWriteOnly, context_);
  CLBuffer turned(level.positions.size(), CL_TYPE_FLOAT2, kReadOnly, context_);
  std::vector<float> best;
  float bestScore = kUnseenScore;
  int bestIndex = -1;
  double bestFactor = 1, bestAngle = 0;
  std::vector<cl_float2> positions(level.positions.size());
  for (int v = -scaleSteps; v <= scaleSteps; ++v) {
    double factor = 1 + std::abs(v) * scaleStep;
    if (v < 0) factor = 1 / factor;
    for (int r = -rotationSteps; r <= rotationSteps; ++r) {
      const double angle = r * angleStep;
      const CLBuffer* features = level.positionBuffer.get();
      if (v != 0 || r != 0) {
        // The features turned and scaled about M.
        const double c = factor * std::cos(angle), sn = factor * std::sin(angle);
        for (size_t i = 0; i < positions.size(); ++i) {
          const double x = (level.positions[i].s[0] + 0.5) * scale - 0.5 - mx;
          const double y = (level.positions[i].s[1] + 0.5) * scale - 0.5 - my;
          positions[i].s[0] = static_cast<float>((mx + c * x - sn * y + 0.5) / scale - 0.5);
          positions[i].s[1] = static_cast<float>((my + sn * x + c * y + 0.5) / scale - 0.5);
        }
        check(turned.upload(positions.data()), "Failed to write buffer object");
        features = &turned;
      }
      correlation_->correlateFeatures(*features, *level.valueBuffer, count, *level.targetSmoothed, level.size, first,
                                      size, std::max(1, count / 2), scores);
      std::vector<float> s = scores.read<float>();
      const auto least = std::min_element(s.begin(), s.end());
      // Ties keep the candidate nearest no rotation and no scaling, which is searched first among equals.
      if (least == s.end() || *least >= bestScore) continue;
      bestScore = *least, bestIndex = static_cast<int>(least - s.begin());
      bestFactor = factor, bestAngle = angle, best = std::move(s);
    }
  }
  if (bestIndex < 0) return;
  const int bx = bestIndex % size[0], by = bestIndex / size[0];
  // A parabola through the best score and its neighbours places the minimum between pixels.
  auto refineAxis = [&](int at, int limit, auto score) {
    if (at <= 0 || at + 1 >= limit) return 0.0;
    const double a = score(at - 1), b = score(at), c = score(at + 1);
    const double d = a - 2 * b + c;
    return d > 0 && a < kUnseenScore && c < kUnseenScore ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
  };
  const double fx = refineAxis(bx, size[0], [&](int x) { return double(best[by * size[0] + x]); });
  const double fy = refineAxis(by, size[1], [&](int y) { return double(best[y * size[0] + bx]); });
  const double dx = ((first[0] + bx + fx) * scale) - (centre[0] - mx);
  const double dy = ((first[1] + by + fy) * scale) - (centre[1] - my);
  // The turn and scaling about M, in internal coordinates: u' = F R u + (I - F R)(M - c).
  const double c = bestFactor * std::cos(bestAngle), sn = bestFactor * std::sin(bestAngle);
  const double ux = mx - camera_.cx, uy = my - camera_.cy;
  const Matrix turn{c, -sn, (ux - (c * ux - sn * uy)) / camera_.zh, sn, c, (uy - (sn * ux + c * uy)) / camera_.zh, 0,
                    0, 1};
  const Matrix shift{1, 0, dx / camera_.zh, 0, 1, dy / camera_.zh, 0, 0, 1};
  h = normalised(multiply(shift, multiply(h, turn)));
}

/// How far the refinement moved the region: the largest corner displacement between two homographies over the
/// longer of the window's two vertical sides as the first maps them.
double relativeChange(const Matrix& from, const Matrix& to, const InternalCamera& camera, const Window& w) {
  const auto a = mapPixel(from, camera, w.c0, w.r0), b = mapPixel(from, camera, w.c0, w.r0 + w.height);
  const auto c = mapPixel(from, camera, w.c0 + w.width, w.r0);
  const auto d = mapPixel(from, camera, w.c0 + w.width, w.r0 + w.height);
  const double side = std::max(std::hypot(b[0] - a[0], b[1] - a[1]), std::hypot(d[0] - c[0], d[1] - c[1]));
  return side > 0 ? cornerDistance(from, to, camera, w) / side : 0;
}

double Tracker::evaluate(Level& level, const Matrix& h, const std::array<double, 2>& light, std::vector<float>& rows) {
  writeHomography(h);
  optimisation_->residualRows(*level.positionBuffer, *level.valueBuffer, static_cast<int>(level.values.size()),
                              *homography_, camera_, level.scale, *level.targetSmoothed, level.size,
                              {static_cast<float>(light[0]), static_cast<float>(light[1])}, *level.rows);
  rows = level.rows->read<float>();
  double cost = 0;
  size_t seen = 0;
  for (size_t i = 0; i < level.values.size(); ++i) {
    const float* row = rows.data() + i * OptimizationKernels::kRowLength;
    if (row[0] == 0) continue;
    const double r = std::abs(row[1]);
    cost += r <= kRobustThreshold ? 0.5 * r * r : kRobustThreshold * (r - 0.5 * kRobustThreshold);
    ++seen;
  }
  // Features that fall outside the target count as fully wrong, so that a step cannot win by losing them.
  cost += static_cast<double>(level.values.size() - seen) * kRobustThreshold * kRobustThreshold;
  return cost;
}

void Tracker::refine(Level& level, Matrix& h, std::array<double, 2>& light, double& seenShare) {
  const ModelParameters model = parametersOf(trackModel_);
  const int nm = model.count, n = nm + (fixedIllumination_ ? 0 : 2);
  std::vector<float> rows;
  double cost = evaluate(level, h, light, rows);
  double lambda = 1e-3;
  for (int iteration = 0; iteration < kIterationsPerLevel; ++iteration) {
    std::vector<double> a(n * n, 0.0), g(n, 0.0), j(n);
    for (size_t i = 0; i < level.values.size(); ++i) {
      const float* row = rows.data() + i * OptimizationKernels::kRowLength;
      if (row[0] == 0) continue;
      for (int p = 0; p < nm; ++p) {
        double d = 0;
        for (int e = 0; e < 9; ++e) d += model.basis[p][e] * row[3 + e];
        j[p] = d;
      }
      if (!fixedIllumination_) j[nm] = row[2], j[nm + 1] = 1;
      const double r = row[1];
      const double weight = std::abs(r) <= kRobustThreshold ? 1.0 : kRobustThreshold / std::abs(r);
      for (int p = 0; p < n; ++p) {
        g[p] -= weight * j[p] * r;
        for (int q = 0; q <= p; ++q) a[p * n + q] += weight * j[p] * j[q];
      }
    }
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) a[p * n + q] = a[q * n + p];
    bool accepted = false;
    for (int attempt = 0; attempt < 8 && !accepted; ++attempt) {
      std::vector<double> damped = a, step = g;
      for (int p = 0; p < n; ++p) damped[p * n + p] += lambda * std::max(a[p * n + p], 1e-12);
      if (!solve(damped, step, n)) {
        lambda *= 10;
        continue;
      }
      Matrix candidate = h;
      for (int p = 0; p < nm; ++p)
        for (int e = 0; e < 9; ++e) candidate[e] += model.basis[p][e] * step[p];
      std::array<double, 2> candidateLight = light;
      if (!fixedIllumination_) candidateLight = {light[0] + step[nm], light[1] + step[nm + 1]};
      std::vector<float> candidateRows;
      const double candidateCost = evaluate(level, candidate, candidateLight, candidateRows);
      if (candidateCost <= cost) {
        const double moved = cornerDistance(candidate, h, camera_, levels_[0].window) / level.scale;
        h = candidate, light = candidateLight, cost = candidateCost, rows = std::move(candidateRows);
        lambda = std::max(lambda * 0.3, 1e-7);
        accepted = true;
        if (moved < kConvergedStep) iteration = kIterationsPerLevel;
      } else {
        lambda *= 10;
      }
    }
    if (!accepted) break;
  }
  size_t seen = 0;
  for (size_t i = 0; i < level.values.size(); ++i) seen += rows[i * OptimizationKernels::kRowLength] != 0;
  seenShare = level.values.empty() ? 0 : static_cast<double>(seen) / level.values.size();
}

bool Tracker::track(const Kyr_Image& reference, const Kyr_Image* referenceMatte, const Kyr_Image& target,
                    const Kyr_Image* targetMatte, const Kyr_Camera& camera, int channel) {
  status_ = kTrackLost;
  illumination_ = {1, 0};
  motionExtent_ = {0, 0};
  const int width = static_cast<int>(reference.width), height = static_cast<int>(reference.height);
  if (width < 8 || height < 8 || target.width != reference.width || target.height != reference.height ||
      (referenceMatte && (referenceMatte->width != reference.width || referenceMatte->height != reference.height)) ||
      (targetMatte && (targetMatte->width != target.width || targetMatte->height != target.height)))
    throw Exception("bool GPU::Tracker::track", 0, "Calculation error", "Images and mattes differ in size",
                    kTrackingError);
  parametersOf(trackModel_);  // refuses an unknown model before any device work
  // A drift refinement cannot be carried round an equirectangular frame.
  if (driftMode_ && camera.type == KYR_EQUIRECTANGULAR_CAMERA) return false;
  camera_ = {static_cast<float>(camera.x0), static_cast<float>(camera.y0), static_cast<float>(camera.zh)};
  buildLevels(width, height);

  // The images and mattes go to the device as level 0, without the lens's distortion where the camera has one.
  uploadMask(referenceMatte, *levels_[0].referenceMask);
  uploadMask(targetMatte, *levels_[0].targetMask);
  upload(reference, channel, *levels_[0].referenceImage);
  upload(target, channel, *levels_[0].targetImage);
  const bool stMap = camera.type == KYR_STMAP_CAMERA;
  if (stMap) loadStMaps(camera);
  if (undistortsLens(camera) || stMap) {
    for (bool isReference : {true, false}) {
      CLBufferPtr& image = isReference ? levels_[0].referenceImage : levels_[0].targetImage;
      CLBufferPtr& mask = isReference ? levels_[0].referenceMask : levels_[0].targetMask;
      auto plainImage = std::make_shared<CLBuffer>(image->count(), CL_TYPE_FLOAT, kReadWrite, context_);
      auto plainMask = std::make_shared<CLBuffer>(mask->count(), CL_TYPE_UCHAR, kReadWrite, context_);
      if (stMap)
        warp_->warpImageMaskSTmapProjection(*image, mask.get(), levels_[0].size, *stMapX_, *stMapY_, stMapSize_,
                                            *plainImage, *plainMask);
      else
        warp_->warpImageMaskCameraProjection(image, mask.get(), levels_[0].size, camera, plainImage, *plainMask);
      image = plainImage, mask = plainMask;
    }
  }
  const Kyr_ImageWindow whole{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  const MaskCL referenceMask(levels_[0].referenceMask->memory(), whole, true);
  IMatteUtils& mattes = *backend_->matteUtils();
  const uint64_t matted = mattes.countNonZero(referenceMask);
  const Kyr_ImageWindow box = matted ? mattes.activeSubwindow(referenceMask) : Kyr_ImageWindow{0, 0, 0, 0};
  const int count = static_cast<int>(matted), x0 = box.c0, y0 = box.r0;
  const int x1 = x0 + static_cast<int>(box.width) - 1, y1 = y0 + static_cast<int>(box.height) - 1;
  if (count == 0 || count / static_cast<double>(std::max(x1 - x0 + 1, y1 - y0 + 1)) < kLeastMatteThickness) {
    status_ = kMatteTooThin;
    return false;
  }
  int driftLevels = levelCount_;
  if (driftMode_) {
    // The prior must land most of the matte inside the target; the refinement then searches a margin scaled to
    // the matte and uses one level fewer.
    writeHomography(priorSet_ ? prior_ : identity());
    const size_t inside =
        warp_->warpMaskAndOverlap(*levels_[0].referenceMask, levels_[0].size, {x0, y0, x1 - x0 + 1, y1 - y0 + 1},
                                  *homography_, camera_, *backend_->bufferUtils());
    if (kLeastDriftOverlap * count > static_cast<double>(inside)) {
      status_ = kDriftOutside;
      return false;
    }
    const int thickness = count / std::max(x1 - x0 + 1, y1 - y0 + 1);
    setSearchMargins(thickness >> 4, thickness >> 4);
    setPixelFraction(kDriftPixelFraction);
    driftLevels = std::max(1, levelCount_ - 1);
  }
  // The level count shrinks until the coarsest level keeps enough of the region to correlate.
  int usable = levelCount_;
  Window window{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  for (int l = 0; l < levelCount_; ++l) {
    levels_[l].window = window;
    if (l > 0 && window.width * window.height < std::max(minLevelSize_, 8) * std::max(minLevelSize_, 8) / 4 &&
        usable == levelCount_)
      usable = l;
    window = {window.c0 >> 1, window.r0 >> 1, (window.width + 1) / 2, (window.height + 1) / 2};
  }
  buildPyramid(true, false);
  buildPyramid(false, true);
  const int kept = levelCount_;
  levelCount_ = std::min(usable, driftLevels);
  struct Restore {
    int& value;
    int kept;
    ~Restore() { value = kept; }
  } restore{levelCount_, kept};

  for (int l = 0; l < levelCount_; ++l)
    if (!selectFeatures(levels_[l], 16)) {
      status_ = kTrackLost;
      return false;
    }
  if (gpuTrackDumper().enabled()) dumpLevels();
  ++frame_;
  Matrix h = priorSet_ ? prior_ : identity();
  if (motionMode_ == kSearchThenRefine) correlationSearch(h);
  const Matrix start = h;
  std::array<double, 2> light{1, 0};
  double seenShare = 0;
  // A projective refinement starts from an affine one at the coarsest level, which converges from further away.
  if (trackModel_ == kTrackProjective) {
    trackModel_ = kTrackAffine;
    refine(levels_[levelCount_ - 1], h, light, seenShare);
    trackModel_ = kTrackProjective;
  }
  for (int l = levelCount_ - 1; l >= 0; --l) refine(levels_[l], h, light, seenShare);
  motion_ = normalised(h);
  illumination_ = light;
  const double extent = cornerDistance(motion_, identity(), camera_, levels_[0].window);
  motionExtent_ = {2 * std::ceil(extent), 2 * std::ceil(extent)};
  const bool movedTooFar = relativeChange(start, motion_, camera_, levels_[0].window) >
                           (driftMode_ ? kLargestDriftChange : kLargestRelativeChange);
  status_ = seenShare >= kLeastSeenShare && !movedTooFar ? kTrackOk : kTrackLost;
  return status_ == kTrackOk;
}

}  // namespace

int motionParameterCount(int model) {
  switch (model) {
    case kTrackAffine: return 6;
    case kTrackProjective: return 9;
    case kTrackTranslation: return 2;
    case kTrackTranslationRotationScale: return 4;
    case kTrackTranslationScale: return 3;
    default: return 0;
  }
}

std::string gpuTrackDumpName(const char* name, const int* counter, int level, bool drift) {
  const int frame = counter ? (drift ? *counter / 5 : *counter) : 0;
  return std::string(name) + (drift ? "_drift" : "") + "_" + std::to_string(level) + "-" + std::to_string(frame);
}

Kyr_Matrix33 internalToImage(const Kyr_Matrix33& internal, const Kyr_Camera& camera) {
  const double dx = camera.zh / camera.fx, dy = camera.zh / camera.fy;
  const Matrix m = fromKyr(internal);
  // D M D^-1, D = diag(dx, dy, 1).
  const Matrix d{m[0], m[1] * dx / dy, m[2] * dx, m[3] * dy / dx, m[4], m[5] * dy, m[6] / dx, m[7] / dy, m[8]};
  return toKyr(normalised(d));
}

Kyr_Matrix33 imageToInternal(const Kyr_Matrix33& image, const Kyr_Camera& camera) {
  const double dx = camera.zh / camera.fx, dy = camera.zh / camera.fy;
  const Matrix g = fromKyr(image);
  const Matrix d{g[0], g[1] * dy / dx, g[2] / dx, g[3] * dx / dy, g[4], g[5] / dy, g[6] * dx, g[7] * dy, g[8]};
  return toKyr(normalised(d));
}

ITrackerPtr makeTracker(int levelCount, int trackModel, int motionMode, int platformIndex, int deviceIndex) {
  return std::make_shared<Tracker>(levelCount, trackModel, motionMode, platformIndex, deviceIndex);
}

}  // namespace GPU
