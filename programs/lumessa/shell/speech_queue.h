// The speech queue of a shell without a chat window: the engine appends the lines to speak (code 10) and a thread of
// the shell speaks them one after the other, starting each at most 250 ms after the one before has ended.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "programs/lumessa/shell/console_lines.h"

namespace lumessa {

/// The period at which a speaking line is looked at.
inline constexpr int kSpeechStepMs = 250;

class SpeechQueueRunner {
 public:
  /// Makes the queue and installs it as the process's speech queue.
  SpeechQueueRunner();
  /// Uninstalls the queue, stops the thread and the speech.
  ~SpeechQueueRunner();
  SpeechQueueRunner(const SpeechQueueRunner&) = delete;

  ConsoleLines& Queue() { return queue_; }

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable wake_;
  bool woken_ = false, ending_ = false;
  ConsoleLines queue_;
  std::thread thread_;
};

}  // namespace lumessa
