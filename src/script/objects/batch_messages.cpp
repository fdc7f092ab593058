/*
 * Keeps one process-wide message sink behind a mutex.
 */
#include "script/objects/batch_messages.h"

#include <mutex>

namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}
BatchMessageSink& Sink() {
  static BatchMessageSink sink;
  return sink;
}

}  // namespace

void SetBatchMessageSink(BatchMessageSink sink) {
  std::lock_guard hold(SinkLock());
  Sink() = std::move(sink);
}

bool SendBatchMessage(const std::string& text) {
  // Copied under the lock but called outside it, so a sink may itself call SetBatchMessageSink
  // without deadlock.
  BatchMessageSink sink;
  {
    std::lock_guard hold(SinkLock());
    sink = Sink();
  }
  if (!sink) return false;
  sink(text);
  return true;
}
