/*
 * Runs the event loop on its own thread and ends it in one of two ways: Finish closes the queue
 * and lets the loop drain it, while Stop also clears the running flag, so the loop ends after the
 * event in hand. Both then poll the done flag, which the loop sets last.
 */
#include "programs/lumessa/shell/engine_thread.h"

#include <chrono>

#include "programs/lumessa/engine/messages.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {

void EngineThreadMain(RCLWorld& world) {
  while (world.running) {
    EventPtr event = world.queue->Take();
    if (!event) break;  // closed and drained
    HandleMessage(world, std::move(event));
  }
  world.done = 1;
  world.done.notify_all();
}

EngineThread::EngineThread(RCLWorld& world) : world_(world), thread_([&world] { EngineThreadMain(world); }) {}

EngineThread::~EngineThread() {
  if (!stopped_) Stop();
}

bool EngineThread::Finished() const { return world_.done.load() != 0; }

namespace {
bool WaitFor(const std::atomic<int>& done, int timeoutMs, const std::function<void()>& whileWaiting) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done.load() && std::chrono::steady_clock::now() < deadline) {
    // Runs on the caller's thread about every 10 ms, so a slow callback can overrun the limit.
    if (whileWaiting) whileWaiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done.load() != 0;
}
}  // namespace

bool EngineThread::Finish(int timeoutMs, const std::function<void()>& whileWaiting, int stopTimeoutMs) {
  if (stopped_) return Finished();
  world_.queue->Close();
  if (WaitFor(world_.done, timeoutMs, whileWaiting)) {
    stopped_ = true;
    thread_.join();
    return true;
  }
  // The two limits add up: the whole call may wait for timeoutMs plus stopTimeoutMs.
  return Stop(stopTimeoutMs, whileWaiting);
}

bool EngineThread::Stop(int timeoutMs, const std::function<void()>& whileWaiting) {
  if (stopped_) return Finished();
  stopped_ = true;
  world_.running = 0;
  world_.stopping = 1;
  world_.haltRequested = 1;
  // Wakes a loop that is waiting on an empty queue and would not look at the running flag.
  world_.queue->Close();
  // The engine may be waiting on the main program: the link sees `stopping` within a slice of its wait.
  if (WaitFor(world_.done, timeoutMs, whileWaiting)) {
    thread_.join();
    return true;
  }
  // Destroying a std::thread that is still joinable would terminate the process.
  thread_.detach();
  return false;
}

}  // namespace lumessa
