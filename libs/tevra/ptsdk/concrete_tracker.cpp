#include "tevra/ptsdk/concrete_tracker.h"
#include "tevra/opencl/engine_devices.h"
#include "tevra/opencl/kernel_sources.h"

#include <cmath>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "tevra/base/logger.h"
#include "tevra/base/logger_config.h"
#include "tevra/base/product.h"
#include "tevra/base/settings.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/image/field_doubling.h"
#include "tevra/stabilise/homography_root.h"
#include "tevra/track/image_track.h"

namespace PTSDK {

namespace {

constexpr const char* kSource = "APIs/RuruzoDoruzor/src/ConcreteTracker";
#define TRACKER_ERROR(message) TrackerError(message, kSource, __LINE__)

// The pixel parameters' search: from a checkerboard and a threshold of a tenth of the input's range, lowered by a
// hundredth, until the selected pixels cover more than 80 % of the region's window.
constexpr int kInitialDensityCode = 2;
constexpr double kInitialThreshold = 0.1;
constexpr double kThresholdStep = 0.01;
constexpr double kCoverageFraction = 0.8;

// The pools, the device choice and tracks are kept apart: tracks share the lock, changes take it alone.
std::shared_mutex& stateLock() {
  static std::shared_mutex lock;
  return lock;
}
// OpenCL tracks share one device tracker and run one at a time.
std::mutex& gpuTrackLock() {
  static std::mutex lock;
  return lock;
}

GpuTrackingFactory& gpuFactory() {
  static GpuTrackingFactory factory = nullptr;
  return factory;
}

// Thread ids handed to the CPU tracking functions, mapped to the host's handles.
struct ThreadIds {
  std::mutex mutex;
  std::map<int32_t, void*> handles;
  int32_t next = 0;
};
ThreadIds& threadIds() {
  static ThreadIds* ids = new ThreadIds;  // kept to the end: the pool's threads outlive every static object
  return *ids;
}

// The host's threads run an entry without a result; the CPU functions' entry gives one (0, or -1 after an exception),
// which the thread's end has no one to tell.
struct ThreadStart {
  int (*entry)(void*);
  void* argument;
};
void runThreadStart(void* start) {
  const std::unique_ptr<ThreadStart> s(static_cast<ThreadStart*>(start));
  s->entry(s->argument);
}

bool bridgeStartThread(void* pool, int32_t* id, int (*entry)(void*), void* argument) {
  if (!pool || !id || !entry) return false;
  void* handle = nullptr;
  auto* start = new ThreadStart{entry, argument};
  if (!static_cast<ThreadPool*>(pool)->startThread(&handle, runThreadStart, start)) {
    delete start;
    return false;
  }
  ThreadIds& ids = threadIds();
  std::lock_guard lock(ids.mutex);
  *id = ids.next++;
  ids.handles[*id] = handle;
  return true;
}

bool bridgeJoinThread(void* pool, int32_t id) {
  if (!pool) return false;
  ThreadIds& ids = threadIds();
  std::lock_guard lock(ids.mutex);
  const auto found = ids.handles.find(id);
  if (found == ids.handles.end()) return false;
  if (!static_cast<ThreadPool*>(pool)->joinThread(found->second)) return false;
  ids.handles.erase(found);
  return true;
}

bool bridgeCreateSemaphore(void* pool, void** handle, int64_t initial, int64_t maximum) {
  return pool && static_cast<SemaphorePool*>(pool)->createSemaphore(handle, initial, maximum);
}
bool bridgeWaitSemaphore(void* pool, void* handle) {
  return pool && static_cast<SemaphorePool*>(pool)->waitSemaphore(handle);
}
bool bridgeSignalSemaphore(void* pool, void* handle) {
  return pool && static_cast<SemaphorePool*>(pool)->signalSemaphore(handle);
}
bool bridgeDestroySemaphore(void* pool, void* handle) {
  return pool && static_cast<SemaphorePool*>(pool)->destroySemaphore(handle);
}
// The pool's count, but at least 1: a negative answer would otherwise become a huge unsigned count, and
// uiHaldenPieceCount turns 0 into 1 anyway.
uint32_t bridgeProcessorCount(void* pool) {
  if (!pool) return 0;
  const int32_t count = static_cast<ThreadPool*>(pool)->processorCount();
  return count > 0 ? static_cast<uint32_t>(count) : 1;
}
void bridgeReportProgress(void* reporter, int percent) {
  if (reporter) static_cast<StatusReporter*>(reporter)->report(percent);
}
int bridgeIsCancelled(void* reporter) { return reporter && static_cast<StatusReporter*>(reporter)->cancelled(); }

HaldenCallbackStruct callbacksFor(const TrackerPools& pools, StatusReporter* reporter) {
  HaldenCallbackStruct c;
  c.progressUserData = reporter;
  c.reportProgress = bridgeReportProgress;
  c.checkAbort = bridgeIsCancelled;
  c.startThread = bridgeStartThread;
  c.joinThread = bridgeJoinThread;
  c.threadUserData = pools.threadPool.get();
  c.createSemaphore = bridgeCreateSemaphore;
  c.waitSemaphore = bridgeWaitSemaphore;
  c.signalSemaphore = bridgeSignalSemaphore;
  c.destroySemaphore = bridgeDestroySemaphore;
  c.semaphoreUserData = pools.semaphorePool.get();
  c.processorCount = bridgeProcessorCount;
  c.processorCountUserData = pools.threadPool.get();
  return c;
}

/// The number of pyramid levels for a region of `count` pixels in a window of the given size.
int levelsFor(int count, const Kyr_ImageWindow& window) {
  const int side = static_cast<int>(std::max(window.width, window.height));
  const int q = side > 0 ? count / side : 0;
  return q < 5 ? 1 : q < 20 ? 2 : q < 200 ? 3 : 4;
}

/// The pixel shift of the window's centre under the motion; (0, 0) when the camera cannot map it.
void computeCentreShift(const Kyr_Camera& camera, const Kyr_ImageWindow& window, const Kyr_Matrix33& motion,
                        double* shift) {
  shift[0] = shift[1] = 0;
  const double cx = window.c0 + window.width * 0.5, cy = window.r0 + window.height * 0.5;
  Kyr_Vector3 point{cx, cy, camera.zh}, ray;
  if (!camera.point_backproject(&camera, &point, &ray, nullptr, nullptr)) return;
  const Kyr_Vector3 moved = kyr_mat33_multv3_s(motion, ray);
  Kyr_Vector3 seen;
  if (camera.point_project(&camera, &moved, &seen, nullptr, nullptr, nullptr, nullptr))
    shift[0] = seen.x - cx, shift[1] = seen.y - cy;
}

/// Configures the engine's log once: its messages go to the engine's log file when logging is enabled, and are
/// never kept in memory unbounded.
void configureLogging() {
  // The log manager reads logger.conf itself, twice: a faulty file's message is logged twice.
  Dlm::LogSettings settings;
  settings.sourceName = "Tevra";
  settings.versionFirst = Dlm::productDisplayName(Dlm::currentProductId());
  settings.versionSecond = "3";
  settings.logFile = Settings::loggingEnabled() ? Settings::errorLogFile() : std::string();
  Dlm::logManager.initialise(settings);
  Dlm::logInitialConfiguration();
}

}  // namespace

void setGpuTrackingFactory(GpuTrackingFactory factory) {
  std::unique_lock lock(stateLock());
  gpuFactory() = factory;
}

void setDefaultGpuTrackingFactory(GpuTrackingFactory factory) {
  std::unique_lock lock(stateLock());
  if (!gpuFactory()) gpuFactory() = factory;
}

Tracker& Tracker::instance() {
  // Made once, also when the first calls come from several threads at once; never destroyed.
  static ConcreteTracker* tracker = new ConcreteTracker;
  return *tracker;
}

TrackerPrivate& trackerPrivate() { return static_cast<ConcreteTracker&>(Tracker::instance()); }

ConcreteTracker::ConcreteTracker() {
  GPU::registerKernelSources();
  // Before anything reads the settings, whose first read brings them to the product's current layout.
  Dlm::setProductId(Dlm::builtInProductId(), false);
  GPU::installEngineDevices();
  configureLogging();
}

ConcreteTracker::~ConcreteTracker() {
  try {
    vThreadedWorkerPoolFree();
  } catch (...) {
  }
  GPU::unregisterKernelSources();
  // Then the GPU tracker, the semaphore pool and the thread pool, in that order.
  gpuTracker_.reset();
  pools_.semaphorePool.reset();
  pools_.threadPool.reset();
}

bool ConcreteTracker::initialise(const TrackerPools& pools) {
  std::unique_lock lock(stateLock());
  if (pools_.threadPool || pools_.semaphorePool || !pools.threadPool || !pools.semaphorePool) return false;
  pools_ = pools;
  return true;
}

double ConcreteTracker::defaultPixelFraction(int area) const {
  if (area <= 0) return -1.0;
  if (area <= 50000) return 0.9;
  if (area <= 80000) return 0.5;
  if (area <= 300000) return 0.3;
  return 0.2;
}

bool ConcreteTracker::decomposeMotion(const Kyr_Matrix33& motion, HomographyDecomposition& decomposition,
                                      double angle) const {
  return decomposeHomography(motion, decomposition, angle);
}

bool ConcreteTracker::makeCamera(int width, int height, Kyr_Camera* camera) const {
  const double w = width, h = height;
  if (!kyr_camera_build_linear(camera, w * 0.5, 25.0, 25.0, w * 0.5, h * 0.5)) return false;
  kyr_camera_internalize(camera);
  return true;
}

bool ConcreteTracker::adjustDrift(Kyr_Matrix33* motions, unsigned first, unsigned last,
                                  const Kyr_Matrix33* driftHomography) {
  const Kyr_Matrix33 A = motions[first], B = motions[last];
  const Kyr_Matrix33 M = kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(*driftHomography, A), kyr_mat33_invert_s(B));
  Matrix33GeneralRoot root;
  if (!bMatrix33GeneralRootInit(&M, 8, &root)) throw TRACKER_ERROR("Motion adjustment failed");
  const unsigned from = std::min(first, last) + 1, to = std::max(first, last);
  for (unsigned i = from; i <= to && i > 0; ++i) {
    const double t = (static_cast<double>(i) - first) / (static_cast<double>(last) - first);
    Kyr_Matrix33 R;
    if (!bMatrix33GeneralRoot(&root, &R, t)) {
      vMatrix33GeneralRootFree(&root);
      throw TRACKER_ERROR("Motion adjustment failed");
    }
    motions[i] = kyr_mat33_rmult33_s(R, motions[i]);
  }
  vMatrix33GeneralRootFree(&root);
  return true;
}

bool ConcreteTracker::useDevice(PtsdkDeviceAddress address) {
  std::unique_lock lock(stateLock());
  if (!gpuFactory()) return false;
  std::shared_ptr<GpuTracking> tracker = gpuFactory()(address);  // may throw: the previous choice stays
  if (!tracker) return false;
  gpuTracker_ = std::move(tracker);
  return true;
}

void ConcreteTracker::releaseDevice(PtsdkDeviceAddress) {
  std::unique_lock lock(stateLock());
  gpuTracker_.reset();
}

bool ConcreteTracker::track(const Kyr_Image* fromImage, const Kyr_Image* fromMask, const Kyr_Image* toImage,
                            const Kyr_Image* toMask, const PtsdkTrackParams& params, TrackerSupport& support,
                            Kyr_Matrix33* motion, double* centreShift) {
  std::shared_lock lock(stateLock());
  if (!fromImage) throw TRACKER_ERROR("Invalid input image");
  if (!toImage) throw TRACKER_ERROR("Invalid output image");
  if (!fromMask) throw TRACKER_ERROR("Invalid input mask");
  if (fromMask->type != KYR_BOOL) throw TRACKER_ERROR("Input mask type should be KYR_BOOL");
  if (toMask && toMask->type != KYR_BOOL)
    throw TRACKER_ERROR("Invalid output mask. Mask should be NULL or mask type should be KYR_BOOL");
  if (!pools_.semaphorePool) throw TRACKER_ERROR("Invalid semaphore pool/suite");
  if (!pools_.threadPool) throw TRACKER_ERROR("Invalid thread pool/suite");
  Kyr_Image* const* scratch = support.scratchImages();
  for (int i = 0; i < kPtsdkScratchImages; ++i)
    if (!scratch[i]) throw TRACKER_ERROR("All temporary buffers should be initialized");
  // The region's levels read a mask at every pixel of its image: a smaller mask would be read past its end.
  if (fromMask->width != fromImage->width || fromMask->height != fromImage->height ||
      (toMask && (toMask->width != toImage->width || toMask->height != toImage->height)))
    throw TRACKER_ERROR("Masks should have the size of their images");

  if (params.fieldImages) {
    if (!bDoubleHeightImage(fromImage, fromMask, scratch[13], scratch[14]) ||
        !bDoubleHeightImage(toImage, toMask, scratch[15], toMask ? scratch[16] : nullptr))
      throw TRACKER_ERROR("Failed to expand fields to double height");
    fromImage = scratch[13], fromMask = scratch[14], toImage = scratch[15];
    toMask = toMask ? scratch[16] : nullptr;
  }

  Kyr_Camera camera{};
  makeCamera(static_cast<int>(fromImage->width), static_cast<int>(fromImage->height), &camera);
  *motion = kyr_mat33_ident_s();
  Kyr_ImageWindow window{0, 0, 0, 0};
  kyr_image_get_active_subwindow_b(fromMask, 2, &window);

  if (gpuTracker_) {
    std::lock_guard gpu(gpuTrackLock());
    gpuTracker_->track(fromImage, fromMask, toImage, toMask, camera, params, motion);
  } else {
    return trackOnCpu(fromImage, fromMask, toImage, toMask, params, support, camera, window, motion, centreShift);
  }
  if (centreShift) computeCentreShift(camera, window, *motion, centreShift);
  return true;
}

bool ConcreteTracker::trackOnCpu(const Kyr_Image* fromImage, const Kyr_Image* fromMask, const Kyr_Image* toImage,
                                 const Kyr_Image* toMask, const PtsdkTrackParams& params, TrackerSupport& support,
                                 const Kyr_Camera& camera, const Kyr_ImageWindow& window, Kyr_Matrix33* motion,
                                 double* centreShift) {
  const HaldenCallbackStruct callbacks = callbacksFor(pools_, support.statusReporter());
  if (centreShift) centreShift[0] = centreShift[1] = 0;
  const int count = kyr_image_get_pixel_count(fromMask, 1, &window);
  if (count <= 0) return true;
  Kyr_Image* const* scratch = support.scratchImages();
  ImageTrack* tracker = pTrackNew(fromImage, &camera, toImage, &camera, levelsFor(count, window), scratch[0]);
  if (!tracker) throw TRACKER_ERROR("Failed to create the tracker");
  struct Freeing {
    ImageTrack* tracker;
    ~Freeing() { vTrackFree(tracker); }
  } freeing{tracker};
  if (bHaldenAborted(&callbacks)) return true;

  TrackRegionParams region;
  int densityCode = 0;
  double threshold = 0;
  // Scratch image 0 is shared: the tracker handle forms the search's chamfer maps in it after this.
  if (!bTrackComputePixelParameters(fromImage, fromMask, kInitialDensityCode, &threshold, &densityCode, scratch[0],
                                    kInitialThreshold, kThresholdStep, params.pixelFraction, kCoverageFraction,
                                    scratch[1], &callbacks))
    throw TRACKER_ERROR("Failed to compute pixel parameters");
  // The threshold is a share of the input's full range; the tracker's levels hold grey levels 0 to 255.
  region.gradientThreshold = threshold * 255;
  region.densityCode = densityCode;
  region.smoothingSigma = params.smoothingSize;
  region.rotationRange = params.maxRotation;
  region.scaleRange = params.maxScaleChange;
  region.searchRange = params.initialMotion ? -1 : 40;
  region.borderRows = params.searchHalfHeight;
  region.borderColumns = params.searchHalfWidth;
  region.motionModel = params.motionModel;
  region.minCorrelationScore = 0.0;
  region.peakSharpness = 0.0;
  region.iterationLimit = 0;
  // No prior factors are given: the pixel matching starts at gain 1.0 and offset 0.0.
  region.priorFactors[0] = 1.0, region.priorFactors[1] = 0.0;
  // A weak hold on each level's start motion: a corner moving a tenth of the region costs one unit.
  region.priorSigma = 0.1;
  // The pixel noise is a share of the input's full range too (the finer one on request); a block past 5 times its
  // pixels in squared normalised residual weighs 100^2 times less.
  region.pixelSigma = (params.fineFactor ? 0.01 : 0.02) * 255;
  region.robustSigma = 100;
  region.robustThreshold = 5;
  *motion = params.initialMotion ? *params.initialMotion : kyr_mat33_ident_s();
  // How the region tracker's arguments are given here, where its options are named fields:
  // - rotation step 5.0 and acceptance 0.3 are the TrackRegionParams defaults; the minimum correlation score and
  //   the peak sharpness threshold are 0.0 (any positive score, no sharpness test);
  // - no start information (the first null) leaves priorInformation empty;
  // - the iteration count limit 0 leaves the pixel matching's iterations at the count given to
  //   bTrackRegionOptimise below; the residual offset 0.0 has no field, as no offset is ever subtracted from a
  //   residual;
  // - smoothing size 3 is smoothingPasses' default, block size 4 is blockSize's default;
  // - the matcher tolerance 0.1 is priorSigma: the matcher holds each level's start with that share of the region;
  // - the three matcher weights are pixelSigma (the fine or coarse factor of the full range), robustSigma 100 and
  //   robustThreshold 5.
  // Scratch images 1 to 6 are the region's working images; 7, 8 and 9 its second pyramid level and 10 and 11 its
  // third, as the number of levels has them.
  TrackRegionWorkImages work;
  work.correlation = scratch[1], work.templ = scratch[2];
  std::copy(scratch + 3, scratch + 7, work.smoothing);
  const int levels = levelsFor(count, window);
  if (levels >= 2) work.levels[0][0] = scratch[7], work.levels[1][0] = scratch[8], work.levels[2][0] = scratch[9];
  if (levels >= 3) work.levels[0][1] = scratch[10], work.levels[1][1] = scratch[11];
  // The region is defined in the input image itself, with the frame camera: its levels are the reference's.
  ImageTrackRegion* tracked =
      pTrackRegion(tracker, fromMask, fromMask, fromImage, &camera, toMask, region, *motion, &callbacks, &work);
  if (!tracked || iTrackRegionStatus(tracked) != TRACK_REGION_OK) {
    *motion = kyr_mat33_ident_s();
    throw TRACKER_ERROR("Failed to track region");
  }
  if (bHaldenAborted(&callbacks)) return true;
  if (!bTrackRegionOptimise(tracker, 10, &callbacks, kTrackOptimiseLambda, kTrackOptimiseLambdaFactor))
    throw TRACKER_ERROR("Failed to optimise tracker result");
  if (bHaldenAborted(&callbacks)) return true;
  // A search that finds no match, or a target mask that hides the region, is not an optimiser failure: it is left in
  // the region's status, and the region's motion is then not a found one.
  if (iTrackRegionStatus(tracked) != TRACK_REGION_OK) {
    *motion = kyr_mat33_ident_s();
    throw TRACKER_ERROR("Failed to track region");
  }
  vTrackRegionGetMotion(tracked, motion);
  if (centreShift) computeCentreShift(camera, window, *motion, centreShift);
  // A last chance to stop; the track is complete either way.
  bHaldenAborted(&callbacks);
  return true;
}

}  // namespace PTSDK
