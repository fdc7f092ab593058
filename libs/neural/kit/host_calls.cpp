/*
 * Reports input fetches from the host, and first pixel reads of the fetched images, made while the
 * backend lock is held. CheckedHost runs check() before it fetches, and wraps a fetched image in
 * CheckedImage so that reading its pixels is checked too. check() takes the mode from the setting
 * or a ScopedCheckMode, names the holder through RenderingModel or the memory scope, then warns or
 * fails.
 */
#include "neural/kit/host_calls.h"

#include "neural/backend/api/ml_exception.h"
#include "neural/kit/log.h"
#include "neural/kit/memory_ledger.h"
#include "neural/kit/model_context.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>

namespace HostCalls {
namespace {

/// The host's image with its first pixel read checked.
class CheckedImage : public ML::Image, public ML::ReferenceImp {
 public:
  explicit CheckedImage(ML::Ptr<ML::Image> image) : image_(std::move(image)) {}
  Rect getRect() const override { return image_->getRect(); }
  ML::DataType getDataType() const override { return image_->getDataType(); }
  ChannelFormat getChannelFormat() const override { return image_->getChannelFormat(); }
  MemoryLayout getMemoryLayout() const override { return image_->getMemoryLayout(); }
  const void* getData() const override {
    firstRead();
    // image_ gives a non-const image even in this const method, so the cast is what picks the
    // read-only getData.
    return static_cast<const ML::Image&>(*image_).getData();
  }
  void* getData() override {
    firstRead();
    return image_->getData();
  }
  void setData(void* data) override { image_->setData(data); }
  int32_t getRowBytes() const override { return image_->getRowBytes(); }
  int32_t getChannelBytes() const override { return image_->getChannelBytes(); }

 private:
  void firstRead() const {
    if (read_) return;
    // In fail mode this throws before read_ is set, so a repeated read is checked again.
    check("reads an input image's pixels for the first time (getData)");
    read_ = true;
  }
  ML::Ptr<ML::Image> image_;
  mutable bool read_ = false;
};

}  // namespace

namespace {
/// A test's mode in place of the setting's, or -1.
std::atomic<int> g_testMode = -1;
}  // namespace

// The comparison is case-sensitive: "off" gives 1.
int checkModeOf(const char* value) {
  if (!value) return 0;
  const std::string text = value;
  if (text == "0" || text == "OFF") return 0;
  return text == "fail" ? 2 : 1;
}

int checkMode() {
  static const int mode = checkModeOf(std::getenv("QLN_ML_CHECK_HOST_CALLS"));
  const int test = g_testMode.load();
  // A test's 0 counts too, so a test can switch the check off when the setting says "fail".
  return test >= 0 ? test : mode;
}

ScopedCheckMode::ScopedCheckMode(int mode) : previous_(g_testMode.exchange(mode)) {}
ScopedCheckMode::~ScopedCheckMode() { g_testMode = previous_; }

void check(const char* what) {
  if (ML::BackendMutex::depth() <= 0 || checkMode() == 0) return;
  std::string holder = RenderingModel::slot();
  if (holder.empty()) holder = ML::MemoryScope::current();
  if (holder.empty()) holder = "unscoped";
  const std::string message = holder + ": " + what +
                              " while holding the backend lock. If the host renders an upstream node of ours to "
                              "serve it, the render deadlocks";
  if (checkMode() == 2) ML::Util::fail(message);
  static std::mutex m;
  static std::set<std::string> reported;
  std::lock_guard lock(m);
  // insert tells whether the message is new; the lock covers threads that report at the same time.
  if (reported.insert(message).second) g_logWarning(message);
}

// The name is kept per thread, so the object must be destroyed on the thread that made it.
RenderingModel::RenderingModel(std::string modelType) : previous_(std::exchange(slot(), std::move(modelType))) {}
RenderingModel::~RenderingModel() { slot() = std::move(previous_); }
std::string& RenderingModel::slot() {
  thread_local std::string name;
  return name;
}

ML::Result<ML::Ptr<ML::Image>> CheckedHost::getInputImage(void* ctx, int32_t frame, ML::Image::Rect region,
                                                          ML::Plugin::Layer layer) {
  check("fetches an input image (getInputImage)");
  auto result = host_.getInputImage(ctx, frame, region, layer);
  // A failed or null result goes back as it came, since a wrapper around null would have no image
  // to forward to.
  if (result.status == ML::OK && result.value) result.value = ML::Ptr<ML::Image>(new CheckedImage(result.value));
  return result;
}

ML::Result<ML::Ptr<ML::Buffer>> CheckedHost::getInputBuffer(void* ctx, int32_t frame, ML::Plugin::BufferLayer layer) {
  check("fetches an input buffer (getInputBuffer)");
  return host_.getInputBuffer(ctx, frame, layer);
}

}  // namespace HostCalls
