/*
 * Hands queued lines to the voice one at a time from its own thread, woken by the queue's callback
 * or a timeout.
 */
#include "programs/lumessa/shell/speech_queue.h"

#include <chrono>

#include "programs/lumessa/speech/speech.h"

namespace lumessa {

SpeechQueueRunner::SpeechQueueRunner()
    : queue_([this] {
        std::lock_guard guard(lock_);
        woken_ = true;
        wake_.notify_all();
      }) {
  SetSpeechQueue(&queue_);
  thread_ = std::thread([this] { Run(); });
}

SpeechQueueRunner::~SpeechQueueRunner() {
  SetSpeechQueue(nullptr);
  {
    std::lock_guard guard(lock_);
    ending_ = true;
    wake_.notify_all();
  }
  thread_.join();
  // Comes after the join, so that Run can't start another line behind the stop.
  speech::StopSpeaking();
}

void SpeechQueueRunner::Run() {
  std::unique_lock guard(lock_);
  for (;;) {
    // While a line is being spoken, the next waits for it; otherwise the oldest line starts.
    wake_.wait_for(guard, std::chrono::milliseconds(kSpeechStepMs), [&] { return ending_ || woken_; });
    if (ending_) return;
    // No line is lost by this: one that finds the voice busy is looked at again after the 250 ms
    // timeout.
    woken_ = false;
    if (speech::IsSpeaking()) continue;
    guard.unlock();
    for (std::optional<ConsoleLine> line = queue_.Take(); line; line = queue_.Take()) {
      if (line->code != kLineSpeak || !line->text) continue;
      speech::Speak(*line->text);
      // Another Speak now would replace this text, so later lines stay queued.
      break;
    }
    guard.lock();
  }
}

}  // namespace lumessa
