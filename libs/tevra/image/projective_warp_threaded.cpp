/*
 * Splits a warp into horizontal bands of the destination window and runs each band as a job on the
 * worker pool. The caller's thread does the optional copy of the base image first, then fills one
 * job record per band, starts the jobs and waits for every one it started. The bands share the
 * input and output images; each has its own row range and pixel count, and the counts are added up
 * after the waits. Without callbacks nothing is split and the warp runs directly on the calling
 * thread.
 */
#include <new>
#include <vector>

#include "kyrrel/image/image_extract.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/common/threaded_worker.h"
#include "tevra/image/field_doubling.h"
#include "tevra/image/projective_warp.h"
#include "tevra/image/projective_warp_internal.h"

using projective_warp_internal::kThreadedUnit;

namespace {

// Initialised as an aggregate further down, so the order of the fields must match that list. The
// images, cameras and homography are borrowed pointers and must outlive the wait on the job.
struct ProjectiveWarpJob {
  const Kyr_Image *base, *selection, *source, *sourceMask;
  const Kyr_Camera *destCamera, *sourceCamera;
  const double* homography;
  ProjectiveWarpOptions options;
  Kyr_Image *dest, *outMask;
  const HaldenCallbackStruct* callbacks;
  // Written by this band alone, so the workers need no lock for it.
  int count;
};

Kyr_Bool bProjectiveWarpJob(void* argument) {
  auto& job = *static_cast<ProjectiveWarpJob*>(argument);
  return bImageProjectiveWarp(job.base, job.selection, job.destCamera, job.source, job.sourceMask, job.sourceCamera,
                              job.homography, &job.options, job.dest, job.outMask, job.callbacks, &job.count, 0);
}

}  // namespace

Kyr_Bool bImageProjectiveWarpThreaded(const Kyr_Image* base, const Kyr_Image* selection, const Kyr_Camera* destCamera,
                                      const Kyr_Image* source, const Kyr_Image* sourceMask,
                                      const Kyr_Camera* sourceCamera, const double* homography,
                                      const ProjectiveWarpOptions* options, Kyr_Image* dest, Kyr_Image* outMask,
                                      const HaldenCallbackStruct* callbacks, int* count, int copyBase) {
  if (copyBase && base && dest && base != dest) {
    if (!kyr_image_extract_q(base, 0, 0, base->height, base->width, dest->format, dest->type, 1, dest)) {
      KYR_ERR("bImageProjectiveWarpThreaded", KYR_ERR_FAILED, kThreadedUnit, "", 0);
      return 0;
    }
    // Must come before the window is taken from dest below, so that the bands are laid out after
    // the offsets are final.
    dest->offset_x = base->offset_x, dest->offset_y = base->offset_y;
  }
  if (!callbacks)
    return bImageProjectiveWarp(base, selection, destCamera, source, sourceMask, sourceCamera, homography, options,
                                dest, outMask, nullptr, count, 0);
  if (!dest) {
    KYR_ERR_NEW("bImageProjectiveWarpThreaded", KYR_ERR_ILLEGAL_ARG, kThreadedUnit, "", 0);
    return 0;
  }
  const ProjectiveWarpOptions o = options ? *options : ProjectiveWarpOptions{};
  Kyr_ImageWindow window = o.window;
  // A width of 0 stands for the whole destination; the height is not tested, so a window with a
  // width but no rows starts no band and succeeds with a count of 0.
  if (window.width == 0) vImageWindowFromImage(window, dest);
  const uint32_t n = uiHaldenPieceCount(callbacks);
  std::vector<ProjectiveWarpJob> jobs;
  std::vector<ThreadedWorkerHandle> handles;
  try {
    jobs.resize(n);
    // Reserving here keeps push_back from allocating, and so from throwing, while workers still
    // hold pointers into jobs.
    handles.reserve(n);
  } catch (const std::bad_alloc&) {
    KYR_ERR_NEW("bImageProjectiveWarpThreaded", KYR_ERR_NO_MEMORY, kThreadedUnit, "", 0);
    return 0;
  }
  // 64 bits wide so that i * h cannot overflow.
  const uint64_t h = window.height;
  for (uint32_t i = 0; i < n; ++i) {
    ProjectiveWarpJob& job = jobs[i];
    job = {base, selection, source, sourceMask, destCamera, sourceCamera, homography, o, dest, outMask, callbacks, 0};
    // Consecutive bands share a boundary, so rows are neither skipped nor done twice: 10 rows in 4
    // bands start at 0, 2, 5 and 7 with heights 2, 3, 2 and 3.
    job.options.window = {window.c0, window.r0 + static_cast<int32_t>(i * h / n), window.width,
                          static_cast<uint32_t>((i + 1) * h / n - i * h / n)};
    job.options.useWindow = 1;
  }
  // Bands without rows have nothing to warp: they are not started.
  std::erase_if(jobs, [](const ProjectiveWarpJob& job) { return job.options.window.height == 0; });
  bool started = true;
  // The workers get the address of an element, so jobs must not change size from here until the
  // waits are over.
  for (ProjectiveWarpJob& job : jobs) {
    handles.push_back(pThreadedWorkerPoolStart(bProjectiveWarpJob, &job, callbacks));
    if (!(started = static_cast<bool>(handles.back()))) break;
  }
  // Every started band is waited for, also after one failed or another could not start.
  unsigned failed = 0;
  for (ThreadedWorkerHandle& handle : handles)
    if (handle && !gbThreadedWorkerPoolWaitUntilCompleted(handle)) ++failed;
  if (count) {
    *count = 0;
    // Bands that never started still hold the 0 they were filled with.
    for (const ProjectiveWarpJob& job : jobs) *count += job.count;
  }
  // One record for each failed band, made once all have finished: a band's own failure starts the trace afresh and
  // would drop a record made while other bands still ran.
  for (unsigned i = 0; i < failed; ++i) KYR_ERR("bImageProjectiveWarpThreaded", KYR_ERR_FAILED, kThreadedUnit, "", 0);
  if (!started) KYR_ERR("bImageProjectiveWarpThreaded", KYR_ERR_FAILED, kThreadedUnit, "", 0);
  return started && failed == 0;
}
