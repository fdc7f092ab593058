#include "engine/planar/planar_tevra_host.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/folders.h"
#include "core/language/language.h"
#include "core/platform/gl_view.h"
#include "kyrrel/image/image.h"
#include "tevra/base/settings.h"
#include "tevra/base/share_context.h"
#include "tevra/base/translation.h"
#include "tevra/ptsdk/ptsdk.h"

namespace {

struct PlanarHostSemaphore {
  std::mutex mutex;
  std::condition_variable wake;
  int64_t count = 0, maximum = 0;
};

bool PlanarHostStartThread(void** handle, void (*entry)(void*), void* argument) {
  if (!handle || !entry) return false;
  try {
    *handle = new std::thread(entry, argument);
  } catch (...) {
    return false;
  }
  return true;
}

bool PlanarHostJoinThread(void* handle) {
  auto* thread = static_cast<std::thread*>(handle);
  if (!thread || !thread->joinable() || thread->get_id() == std::this_thread::get_id()) return false;
  thread->join();
  delete thread;
  return true;
}

int32_t PlanarHostProcessorCount() { return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency())); }

bool PlanarHostCreateSemaphore(void** handle, int64_t initial, int64_t maximum) {
  if (!handle || initial < 0 || maximum <= 0 || maximum < initial) return false;
  auto* semaphore = new PlanarHostSemaphore;
  semaphore->count = initial, semaphore->maximum = maximum;
  *handle = semaphore;
  return true;
}

bool PlanarHostWaitSemaphore(void* handle) {
  auto* s = static_cast<PlanarHostSemaphore*>(handle);
  if (!s) return false;
  std::unique_lock lock(s->mutex);
  s->wake.wait(lock, [s] { return s->count > 0; });
  --s->count;
  return true;
}

bool PlanarHostSignalSemaphore(void* handle) {
  auto* s = static_cast<PlanarHostSemaphore*>(handle);
  if (!s) return false;
  {
    std::lock_guard lock(s->mutex);
    if (s->count >= s->maximum) return false;
    ++s->count;
  }
  s->wake.notify_one();
  return true;
}

bool PlanarHostDestroySemaphore(void* handle) {
  if (!handle) return false;
  delete static_cast<PlanarHostSemaphore*>(handle);
  return true;
}

// The engine keeps the table for the rest of the process.
const PtsdkHostCallbacks kHostCallbacks{PlanarHostStartThread,     PlanarHostJoinThread,    PlanarHostProcessorCount,
                                        PlanarHostCreateSemaphore, PlanarHostWaitSemaphore, PlanarHostSignalSemaphore,
                                        PlanarHostDestroySemaphore};

/// Runs a job of the engine's track at once, on the calling thread; the job's own answer stays in its data.
bool PlanarHostRunJob(const PtsdkTrackSupport*, bool (*job)(void*), void* data) {
  if (job) job(data);
  return true;
}

bool PlanarHostIdle() { return true; }

Kyr_Image* NewScratchImage() {
  return kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, KYR_UCHAR, 1, 1,
                            kyr_image_min_stride(KYR_FORMAT_GREY, KYR_UCHAR, 1, 4), 1, nullptr, 0, nullptr, 0);
}

struct PlanarHostSupport {
  PtsdkTrackSupport track{};  // what every track lends the engine
  std::vector<Kyr_Image*> scratch;
  std::string lastError;
  int device = -1;    // the engine's number of the chosen OpenCL device
  int gpuState = -1;  // -1 not set yet, 0 processor, 1 OpenCL

  PlanarHostSupport() {
    for (int i = 0; i < kPtsdkScratchImages; ++i) scratch.push_back(NewScratchImage());
    track.scratchImageCount = kPtsdkScratchImages;
    track.scratchImages = scratch.data();
    track.statusReporter = nullptr;
    track.runJob = PlanarHostRunJob;
    for (auto& entry : track.idle) entry = PlanarHostIdle;
  }
  ~PlanarHostSupport() {
    for (Kyr_Image* image : scratch) kyr_image_free_va(image, nullptr);
  }
};

// One record for the process, made on first use; the engine keeps using it until the process ends, unless its start
// fails, when the record is dropped and the next track makes another.
std::mutex supportLock;
PlanarHostSupport* support = nullptr;
bool engineStarted = false;

/// The device to track on: going through the list, a candidate replaces the one chosen so far when it beats that
/// one's availability or its vendor's rank. A limited device (such as an OpenCL driver that runs on the processor,
/// slower and less exact than the plain processor path, or a driver known to crash while tracking) is a candidate only
/// when the user's setting allows it; without one, tracking stays on the processor path.
int ChooseDevice() {
  uint64_t count = 0;
  if (ptsdk_gpu_device_count(&count) != PtsdkResult::Ok) return -1;
  int chosen = -1, chosenSupport = 0, chosenRank = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const PtsdkGpuDevice* device = nullptr;
    if (ptsdk_gpu_device_info(i, &device) != PtsdkResult::Ok || !device) continue;
    const bool allowed =
        device->trackingSupport == 2 || (device->trackingSupport == 1 && Settings::allowUnsupportedGpuDevices());
    if (!allowed) continue;
    const int rank = GpuVendorRank(device->vendor ? device->vendor : "");
    if (device->trackingSupport > chosenSupport || rank > chosenRank) {
      chosen = static_cast<int>(i);
      chosenSupport = device->trackingSupport, chosenRank = rank;
    }
  }
  return chosen;
}

}  // namespace

int GpuVendorRank(const std::string& vendor) {
  auto starts = [&](const char* prefix) {
    const std::string p = prefix;
    if (vendor.size() < p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(vendor[i])) != std::tolower(static_cast<unsigned char>(p[i])))
        return false;
    return true;
  };
  if (starts("Apple")) return 4;
  if (starts("NVIDIA")) return 3;
  if (starts("AMD") || starts("Advanced Micro Devices")) return 2;
  if (starts("Intel")) return 1;
  return 0;
}

bool StartTevraEngine(bool useGpu, std::string& why) {
  std::lock_guard lock(supportLock);
  if (!support) support = new PlanarHostSupport;
  if (!engineStarted) {
    engineStarted = true;
    // The engine keeps its settings, data, caches and log among the program's own per-user folders: those folders
    // are all MORAVELLE_USER_FOLDER when it is set, and that setting must move every per-user folder of the
    // program, the engine's too.
    Settings::setHostFolders(ApplicationFolder() + "/Tevra.conf", ApplicationFolder() + "/Tevra",
                             CachesFolder() + "/Tevra", LogsFolder());
    // The engine's messages for the user come in the interface language.
    Translation::setHook([](std::string_view, std::string_view text) { return Translate(text); });
    // The engine marks the device that drives the display through the program's OpenGL share context.
    ShareContext::setRunner(RunWithShareGLContext);
    if (ptsdk_initialise(&kHostCallbacks) != PtsdkResult::Ok) {
      // The start is tried once: this track fails, and the next ones go on with a new record.
      const char* error = ptsdk_last_error();
      why = error ? error : "TevraTracker not initialized";
      delete support;
      support = nullptr;
      return false;
    }
  }
  // The choice is made again at each start, since the user's allowance of limited devices may have changed; the
  // devices are not looked at while the processor is wanted.
  const int device = useGpu ? ChooseDevice() : support->device;
  const int wanted = useGpu && device >= 0 ? 1 : 0;
  if (support->device >= 0 && (support->device != device || wanted == 0) && support->gpuState == 1)
    ptsdk_use_cpu(static_cast<uint64_t>(support->device));
  // A failed switch keeps tracking where it was; the state follows the preference all the same.
  if (wanted && (support->gpuState != 1 || support->device != device))
    ptsdk_use_gpu_device(static_cast<uint64_t>(device));
  if (wanted) support->device = device;
  support->gpuState = wanted;
  return true;
}

const PtsdkTrackSupport* TevraTrackSupport() {
  std::lock_guard lock(supportLock);
  return support ? &support->track : nullptr;
}

Kyr_Image* const* TevraScratchImages() {
  const PtsdkTrackSupport* track = TevraTrackSupport();
  return track ? track->scratchImages : nullptr;
}

void NoteTevraError(const std::string& error) {
  std::lock_guard lock(supportLock);
  if (support) support->lastError = error;
}
