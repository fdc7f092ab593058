// The planar tracker's flat interface: the only way the application reaches the engine. No exception crosses it;
// every entry point returns a `PtsdkResult` and leaves a failure text that only the calling thread sees
// (`ptsdk_last_error`). The caller owns every record passed in; the engine keeps only the host callback table.
//
// A tracked motion is a 3x3 matrix acting on the camera-normalised coordinates of the linear camera that
// `ptsdk_make_camera` builds for the image size: pixel (x, y) stands for ((x - w/2) / 25, (y - h/2) / 25, 1).
#pragma once

#include <cstdint>

#include "kyrrel/camera/camera.h"
#include "kyrrel/image/image.h"
#include "kyrrel/image/image_extract.h"

enum class PtsdkResult : int32_t {
  Ok = 0,
  InvalidArgument = 1,
  UnclassifiedError = 2,  ///< something other than a standard exception was thrown ("Unknown error")
  TrackerFailure = 3,
  StdException = 4,
  AlreadyInitialised = 6,
};

/// The host's thread and semaphore services, lent once for the rest of the process (the table must outlive it).
/// Handles are opaque to the engine.
struct PtsdkHostCallbacks {
  bool (*startThread)(void** handle, void (*entry)(void*), void* argument);
  bool (*joinThread)(void* handle);
  int32_t (*processorCount)();  ///< at least 1: the number of processors the engine may keep busy
  bool (*createSemaphore)(void** handle, int64_t initial, int64_t maximum);
  bool (*waitSemaphore)(void* handle);
  bool (*signalSemaphore)(void* handle);  ///< false, changing nothing, at the maximum
  bool (*destroySemaphore)(void* handle);
};

struct PtsdkTrackImages {
  const Kyr_Image* fromImage;
  const Kyr_Image* fromMask;  ///< KYR_BOOL mask of the region in fromImage
  const Kyr_Image* toImage;
  const Kyr_Image* toMask;  ///< KYR_BOOL or null
};

struct PtsdkTrackParams {
  bool fieldImages;                   ///< the images are single video fields, expanded to double height first
  Kyr_ImageChannelType channel;       ///< image channel for the OpenCL tracker (the application passes 8)
  double pixelFraction;               ///< share of the region's pixels used (see ptsdk_default_pixel_fraction)
  double smoothingSize;               ///< 0: none
  double maxRotation;                 ///< radians a frame, 0 to pi
  double maxScaleChange;              ///< relative, at least 0
  int32_t searchHalfWidth;            ///< pixels
  int32_t searchHalfHeight;           ///< pixels
  int32_t motionModel;                ///< 0 to 4 (HomogMotion)
  const Kyr_Matrix33* initialMotion;  ///< null: identity
  bool fineFactor;                    ///< true: the region tracker's factor 0.01, else 0.02
};

struct PtsdkStatusCallbacks {
  void (*report)(int32_t percent);  ///< 0 to 99
  bool (*cancelled)();              ///< true asks the running step to stop; called from worker threads too
};

inline constexpr int kPtsdkScratchImages = 17;

struct PtsdkTrackSupport {
  uint64_t scratchImageCount;
  Kyr_Image* const* scratchImages;  ///< the engine uses the first 17
  const PtsdkStatusCallbacks* statusReporter;
  /// Runs a job of the track for the host, on the calling thread or wherever the host likes, with this record as
  /// its context; the job's own answer is left in its data. Null: the engine runs the job itself.
  bool (*runJob)(const PtsdkTrackSupport* context, bool (*job)(void*), void* data);
  /// Further host entries the engine may call between steps; each may be null.
  bool (*idle[6])();
};

/// A device's place in the OpenCL core's lists.
struct PtsdkDeviceAddress {
  int32_t platform = -1;
  int32_t device = -1;
};

struct PtsdkGpuPlatform;

struct PtsdkGpuDevice {
  const char* name;
  const char* driverVersion;
  const char* version;
  const char* vendor;
  uint64_t globalMemorySize;
  uint64_t localMemorySize;
  uint32_t maxComputeUnits;
  uint64_t maxWorkGroupSize;
  int32_t workItemDimensions;
  int32_t maxClockFrequency;  ///< MHz
  const PtsdkGpuPlatform* platform;
  int32_t trackingSupport;  ///< 1 usable with reservations, 2 fully usable
};

struct PtsdkGpuPlatform {
  const char* name;
  const char* profile;
  const char* version;
  const char* vendor;
  const char* extensions;
  uint64_t deviceCount;
  const PtsdkGpuDevice* const* devices;
};

/// The calling thread's failure text of its last call, or null when that call succeeded.
const char* ptsdk_last_error();
PtsdkResult ptsdk_initialise(const PtsdkHostCallbacks* callbacks);
PtsdkResult ptsdk_default_pixel_fraction(int32_t area, double* fraction);
PtsdkResult ptsdk_track(const PtsdkTrackImages* images, const PtsdkTrackParams* params,
                        const PtsdkTrackSupport* support, Kyr_Matrix33* motion, double* centreShift);
PtsdkResult ptsdk_make_camera(int32_t width, int32_t height, Kyr_Camera* camera);
/// Spreads `driftHomography` over motions[first+1 .. last] so that motions[last] ends as drift x motions[first].
PtsdkResult ptsdk_adjust_drift(Kyr_Matrix33* motions, uint32_t first, uint32_t last,
                               const Kyr_Matrix33* driftHomography);
PtsdkResult ptsdk_gpu_device_count(uint64_t* count);
PtsdkResult ptsdk_gpu_device_info(uint64_t index, const PtsdkGpuDevice** device);
PtsdkResult ptsdk_use_gpu_device(uint64_t index);
PtsdkResult ptsdk_use_cpu(uint64_t index);
