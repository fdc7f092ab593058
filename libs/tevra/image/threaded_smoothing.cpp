/*
 * Blurs an image with a separable Gaussian in two passes: along the rows from source into
 * temporary, then along the columns from temporary into destination. pgiThreadedSmoothImage checks
 * the arguments, reshapes both targets and cuts each pass into one band per processor, and runPass
 * hands the bands to the pool and gathers their results. A column band reads every row of
 * temporary, so the second pass must not start before the first has finished. One mask serves both
 * passes and is freed after the last wait.
 */
#include "tevra/image/threaded_smoothing.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "kyrrel/filter/filter.h"
#include "kyrrel/linalg/kyr_err.h"
#include "tevra/common/threaded_worker.h"

namespace {

constexpr const char* kUnit = "halden/image/threaded_smoothing";

// The pointers are borrowed and must stay valid until the job has been waited for. `first` and
// `count` are rows when `horizontal` is set, columns otherwise.
struct SmoothingWindowJob {
  const HaldenCallbackStruct* callbacks;
  const Kyr_Image* source;
  Kyr_Image* destination;
  bool horizontal;
  const Kyr_Mask1D* mask;
  uint64_t first, count;
};

/// One band of whole rows (or whole columns), in chunks between which the host may stop the work.
Kyr_Bool gbApplySmoothingToWindow(void* argument) {
  const auto& job = *static_cast<SmoothingWindowJob*>(argument);
  if (job.count < 1) return 1;
  // At least 10 lines a chunk, about twenty chunks for a large band: a count of 1000 gives chunks
  // of 50, while 219 gives 219 / 20 = 10, so chunks of 10 and a last one of 9.
  const uint64_t chunk = job.count / 20 >= 11 ? job.count / 20 : 10;
  for (uint64_t c = job.first; c < job.first + job.count; c += chunk) {
    const uint64_t m = std::min(chunk, job.first + job.count - c);
    const int32_t r0 = job.horizontal ? static_cast<int32_t>(c) : 0, c0 = job.horizontal ? 0 : static_cast<int32_t>(c);
    const uint64_t height = job.horizontal ? m : job.source->height, width = job.horizontal ? job.source->width : m;
    // `out` is freed below without being copied back, so this relies on the extract sharing the
    // pixels of its parent image.
    Kyr_Image* in =
        kyr_image_extract_q(job.source, r0, c0, height, width, job.source->format, job.source->type, 0, nullptr);
    Kyr_Image* out = kyr_image_extract_q(job.destination, r0, c0, height, width, job.destination->format,
                                         job.destination->type, 0, nullptr);
    const bool ok = in && out &&
                    (job.horizontal ? kyr_image_convolve1Dx_q(in, KYR_CHANNEL_ALL, KYR_EDGE_REPEAT, job.mask, out)
                                    : kyr_image_convolve1Dy_q(in, KYR_CHANNEL_ALL, KYR_EDGE_REPEAT, job.mask, out));
    kyr_image_free_va(in, out, nullptr);
    if (!ok) {
      KYR_ERR("gbApplySmoothingToWindow", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    // A stop by the host is not a failure: the band is left partly done and still reports 1, so a
    // non-null result does not prove that the smoothing ran to its end.
    if (bHaldenAborted(job.callbacks)) return 1;
  }
  return 1;
}

/// Starts the n jobs in order, then waits for each in order: false at the first job that cannot be started or that
/// reports failure. Every job started is waited for before it returns, so that the jobs and their mask can go.
bool runPass(SmoothingWindowJob* jobs, ThreadedWorkerHandle* handles, uint32_t n,
             const HaldenCallbackStruct* callbacks) {
  bool ok = true;
  for (uint32_t i = 0; i < n && ok; ++i) {
    handles[i] = pThreadedWorkerPoolStart(gbApplySmoothingToWindow, &jobs[i], callbacks);
    ok = static_cast<bool>(handles[i]);
  }
  for (uint32_t i = 0; i < n; ++i)
    if (handles[i] && !gbThreadedWorkerPoolWaitUntilCompleted(handles[i])) ok = false;
  return ok;
}

}  // namespace

Kyr_Image* pgiThreadedSmoothImage(const HaldenCallbackStruct* callbacks, const Kyr_Image* source,
                                  Kyr_Image* destination, Kyr_Image* temporary, double sigma) {
  // Written as a negation so that a NaN sigma is refused too; `sigma <= 0` would let it through.
  if (!source || !destination || !temporary || !(sigma > 0)) {
    KYR_ERR_NEW("pgiThreadedSmoothImage", KYR_ERR_ILLEGAL_ARG, kUnit, "", 0);
    return nullptr;
  }
  const uint64_t stride = kyr_image_min_stride(source->format, source->type, source->width, 4);
  if (!kyr_image_set_format_type_dims(temporary, source->format, source->type, source->height, source->width, stride,
                                      1) ||
      !kyr_image_set_format_type_dims(destination, source->format, source->type, source->height, source->width, stride,
                                      1)) {
    KYR_ERR("pgiThreadedSmoothImage", KYR_ERR_NO_MEMORY, kUnit, "", 0);
    return nullptr;
  }
  // The host's own answer: a host that offers no processors gets the reshaped destination back, unsmoothed.
  const uint32_t n =
      callbacks && callbacks->processorCount ? callbacks->processorCount(callbacks->processorCountUserData) : 1;
  // The job records outlive their handles, whose release waits for the job.
  const std::unique_ptr<SmoothingWindowJob[]> jobs(new (std::nothrow) SmoothingWindowJob[n]);
  const std::unique_ptr<ThreadedWorkerHandle[]> handles(jobs ? new (std::nothrow) ThreadedWorkerHandle[n] : nullptr);
  if (!jobs || !handles) {
    KYR_ERR_NEW("pgiThreadedSmoothImage", KYR_ERR_NO_MEMORY, kUnit, "", 0);
    return nullptr;
  }
  // The tap count is odd by construction, which gives the mask a centre: sigma 1.5 makes 2 * 6 + 1
  // = 13 taps, and sigma 0.2 just one.
  Kyr_Mask1D* mask = kyr_gauss_mask_new(KYR_FLOAT, sigma, 2 * static_cast<int32_t>(4 * sigma) + 1, 1.0, nullptr);
  if (!mask) {
    KYR_ERR("pgiThreadedSmoothImage", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  if (n == 0) {
    kyr_mask1D_free(mask);
    return destination;
  }
  // Each band ends where the next begins, so rounding loses no line: 10 rows over 4 jobs start at
  // 0, 2, 5 and 7. With more jobs than lines some bands are empty, and those return at once.
  const uint64_t H = source->height, W = source->width;
  for (uint32_t i = 0; i < n; ++i)
    jobs[i] = {callbacks, source, temporary, true, mask, H * i / n, H * (i + 1) / n - H * i / n};
  bool ok = runPass(jobs.get(), handles.get(), n, callbacks);
  // The records can be reused because runPass has waited for every job that read them.
  for (uint32_t i = 0; i < n && ok; ++i)
    jobs[i] = {callbacks, temporary, destination, false, mask, W * i / n, W * (i + 1) / n - W * i / n};
  ok = ok && runPass(jobs.get(), handles.get(), n, callbacks);
  kyr_mask1D_free(mask);
  if (!ok) {
    KYR_ERR("pgiThreadedSmoothImage", KYR_ERR_FAILED, kUnit, "", 0);
    return nullptr;
  }
  return destination;
}
