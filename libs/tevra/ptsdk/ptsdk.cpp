/*
 * Flat entry points through which a host drives the one tracker object. Each call that does work
 * runs inside ptsdkGuarded, checks its pointers, wraps the host's callback tables in the engine's
 * pool, reporter and support interfaces, and forwards to the tracker, so exceptions come back as
 * result codes with a text for the calling thread. ptsdk_initialise has to succeed before
 * ptsdk_track can, because tracking refuses to run without the pools set there.
 */
#include "tevra/ptsdk/ptsdk.h"

#include <exception>
#include <string>

#include "tevra/ptsdk/guarded.h"
#include "tevra/ptsdk/tracker.h"

namespace PTSDK {

/// The host's thread services as the engine's pool.
class ThreadPoolImpl final : public ThreadPool {
 public:
  // Only the pointer is kept, so the host's table must stay valid as long as the tracker holds the
  // pools, not just during ptsdk_initialise.
  explicit ThreadPoolImpl(const PtsdkHostCallbacks* host) : host_(host) {}
  bool startThread(void** handle, void (*entry)(void*), void* argument) override {
    return host_->startThread(handle, entry, argument);
  }
  bool joinThread(void* handle) override { return host_->joinThread(handle); }
  int32_t processorCount() override { return host_->processorCount(); }

 private:
  const PtsdkHostCallbacks* host_;
};

/// The host's semaphores as the engine's pool.
class SemaphorePoolImpl final : public SemaphorePool {
 public:
  explicit SemaphorePoolImpl(const PtsdkHostCallbacks* host) : host_(host) {}
  bool createSemaphore(void** handle, int64_t initial, int64_t maximum) override {
    return host_->createSemaphore(handle, initial, maximum);
  }
  bool waitSemaphore(void* handle) override { return host_->waitSemaphore(handle); }
  bool signalSemaphore(void* handle) override { return host_->signalSemaphore(handle); }
  bool destroySemaphore(void* handle) override { return host_->destroySemaphore(handle); }

 private:
  const PtsdkHostCallbacks* host_;
};

}  // namespace PTSDK

namespace {

class StatusReporterImpl final : public PTSDK::StatusReporter {
 public:
  explicit StatusReporterImpl(const PtsdkStatusCallbacks* table) : table_(table) {}
  void report(int32_t percent) override {
    // Both the table and each of its entries are optional; without a cancelled entry a track is
    // never seen as cancelled.
    if (table_ && table_->report) table_->report(percent);
  }
  bool cancelled() override { return table_ && table_->cancelled && table_->cancelled(); }
  bool present() const { return table_ != nullptr; }

 private:
  const PtsdkStatusCallbacks* table_;
};

class TrackerSupportImpl final : public PTSDK::TrackerSupport {
 public:
  explicit TrackerSupportImpl(const PtsdkTrackSupport& host) : reporter_(host.statusReporter) {
    // Surplus images are ignored, and missing ones stay null: a host lending 5 leaves slot 5
    // onwards empty, which the tracker then refuses with an exception.
    const uint64_t count = std::min<uint64_t>(host.scratchImageCount, kPtsdkScratchImages);
    for (uint64_t i = 0; i < count; ++i) images_[i] = host.scratchImages[i];
  }
  Kyr_Image* const* scratchImages() const override { return images_; }
  // Null without a host table, so the tracker's progress and abort bridges skip the reporter
  // altogether.
  PTSDK::StatusReporter* statusReporter() override { return reporter_.present() ? &reporter_ : nullptr; }

 private:
  Kyr_Image* images_[kPtsdkScratchImages] = {};
  StatusReporterImpl reporter_;
};

}  // namespace

// The pointer refers to the calling thread's own text, which the next guarded call on that thread
// clears, so a host must copy it before calling again. Null can also follow a failure that sets no
// text.
const char* ptsdk_last_error() {
  const std::string& text = ptsdkLastError();
  return text.empty() ? nullptr : text.c_str();
}

PtsdkResult ptsdk_initialise(const PtsdkHostCallbacks* callbacks) {
  return ptsdkGuarded([&] {
    // The pools call these entries without testing them, so all seven must be present here.
    if (!callbacks || !callbacks->startThread || !callbacks->joinThread || !callbacks->processorCount ||
        !callbacks->createSemaphore || !callbacks->waitSemaphore || !callbacks->signalSemaphore ||
        !callbacks->destroySemaphore)
      return ptsdkFail(PtsdkResult::InvalidArgument, "All callbacks should be initialised");
    PTSDK::TrackerPools pools{std::make_shared<PTSDK::ThreadPoolImpl>(callbacks),
                              std::make_shared<PTSDK::SemaphorePoolImpl>(callbacks)};
    if (!PTSDK::Tracker::instance().initialise(pools))
      return ptsdkFail(PtsdkResult::AlreadyInitialised, "The tracker is already initialised");
    return PtsdkResult::Ok;
  });
}

PtsdkResult ptsdk_default_pixel_fraction(int32_t area, double* fraction) {
  return ptsdkGuarded([&] {
    // An area of 60000 gives 0.5. An area of 0 or less gives -1, which is still stored but
    // returned as InvalidArgument.
    const double answer = PTSDK::Tracker::instance().defaultPixelFraction(area);
    // A null `fraction` is refused (1, no text) rather than written through: storing the answer unconditionally
    // would crash the host on a missing pointer.
    if (fraction) *fraction = answer;
    return fraction && answer >= 0 ? PtsdkResult::Ok : PtsdkResult::InvalidArgument;
  });
}

PtsdkResult ptsdk_track(const PtsdkTrackImages* images, const PtsdkTrackParams* params,
                        const PtsdkTrackSupport* support, Kyr_Matrix33* motion, double* centreShift) {
  return ptsdkGuarded([&] {
    if (!images || !params || !support || !motion || !support->scratchImages)
      return ptsdkFail(PtsdkResult::InvalidArgument, "All parameters should be specified");
    TrackerSupportImpl lent(*support);
    // The track writes to this local pair, copied back only on success, so a failure leaves the
    // host's centreShift as it was. The motion has no such copy and may already be overwritten
    // when a track fails.
    double shift[2] = {0, 0};
    if (centreShift) shift[0] = centreShift[0], shift[1] = centreShift[1];
    struct Job {
      const PtsdkTrackImages* images;
      const PtsdkTrackParams* params;
      TrackerSupportImpl* lent;
      Kyr_Matrix33* motion;
      double* shift;
      bool ok = false;
    } job{images, params, &lent, motion, centreShift ? shift : nullptr};
    // Captures nothing, so it converts to the plain function pointer runJob takes; its state
    // travels through the data pointer. The job lives on this stack frame, so runJob has to finish
    // it before returning.
    const auto run = [](void* data) {
      Job& j = *static_cast<Job*>(data);
      j.ok = PTSDK::Tracker::instance().track(j.images->fromImage, j.images->fromMask, j.images->toImage,
                                              j.images->toMask, *j.params, *j.lent, j.motion, j.shift);
      return j.ok;
    };
    // The host's job runner answers only whether it ran the job; the track's own answer is the job's.
    if (support->runJob)
      support->runJob(support, run, &job);
    else
      run(&job);
    // Still false if the host never ran the job, which is then reported as TrackerFailure without
    // a text.
    const bool ok = job.ok;
    if (ok && centreShift) centreShift[0] = shift[0], centreShift[1] = shift[1];
    return ok ? PtsdkResult::Ok : PtsdkResult::TrackerFailure;
  });
}

PtsdkResult ptsdk_make_camera(int32_t width, int32_t height, Kyr_Camera* camera) {
  return ptsdkGuarded([&] {
    if (!camera) return ptsdkFail(PtsdkResult::InvalidArgument, "Camera shouldn't be NULL");
    return PTSDK::Tracker::instance().makeCamera(width, height, camera) ? PtsdkResult::Ok
                                                                        : PtsdkResult::InvalidArgument;
  });
}

PtsdkResult ptsdk_adjust_drift(Kyr_Matrix33* motions, uint32_t first, uint32_t last,
                               const Kyr_Matrix33* driftHomography) {
  return ptsdkGuarded([&] {
    if (!driftHomography) return ptsdkFail(PtsdkResult::InvalidArgument, "driftHomography should be specified");
    // Refused rather than read through: a missing array would otherwise be dereferenced by the adjustment.
    if (!motions) return ptsdkFail(PtsdkResult::InvalidArgument, "motions should be specified");
    // No array length is passed: motions must hold at least max(first, last) + 1 entries. A
    // correction whose root cannot be formed throws and comes back as TrackerFailure.
    return PTSDK::Tracker::instance().adjustDrift(motions, first, last, driftHomography) ? PtsdkResult::Ok
                                                                                         : PtsdkResult::InvalidArgument;
  });
}
