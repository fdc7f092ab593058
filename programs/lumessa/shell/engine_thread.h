// The engine's own thread: it takes one event at a time from the world's queue and handles it while the world runs.
#pragma once

#include <functional>
#include <thread>

namespace lumessa {

class RCLWorld;

/// The thread body: handles events while `running` is set, then sets `done`.
void EngineThreadMain(RCLWorld& world);

/// Runs the engine on a thread of its own and stops it within a time limit.
class EngineThread {
 public:
  explicit EngineThread(RCLWorld& world);
  /// Stops with the default limit; a thread that doesn't stop in time is left behind (detached).
  ~EngineThread();
  EngineThread(const EngineThread&) = delete;

  /// Clears `running`, raises the halt request, cancels link waits, wakes the queue and waits up to `timeoutMs` for
  /// the thread to end. True when it ended; false leaves it detached, and the world must then outlive the process.
  /// `whileWaiting` runs again and again as it waits, on the calling thread.
  bool Stop(int timeoutMs = 10000, const std::function<void()>& whileWaiting = {});
  /// Refuses new events and lets the engine handle what is queued, for up to `timeoutMs`; then stops it as Stop does.
  bool Finish(int timeoutMs, const std::function<void()>& whileWaiting = {}, int stopTimeoutMs = 10000);
  bool Finished() const;

 private:
  RCLWorld& world_;
  std::thread thread_;
  bool stopped_ = false;
};

}  // namespace lumessa
