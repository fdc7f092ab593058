// Where a text that is asked to stop ends: at the start of its next word. The synthesizer hands its voice over in
// blocks of samples, each with the words that start in it; a stop asked for mid-word lets the voice run on to the next
// word's start (or the text's end) and keeps nothing after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

namespace lumessa::speech {

class WordStop {
 public:
  /// A new text, whose voice starts at sample 0.
  void Start(int sampleRate) {
    rate_ = sampleRate;
    samples_ = 0;
    starts_.clear();
    asked_ = false;
  }
  /// Asked from any thread.
  void Ask() { asked_ = true; }
  bool Asked() const { return asked_.load(); }

  /// A word of the block about to be kept starts `milliseconds` into the text's voice.
  void AddWordStart(int milliseconds) { starts_.push_back(int64_t(milliseconds) * rate_ / 1000); }

  /// How many of a block's `count` samples to keep; `*stop` is set when the text ends with them. The words given
  /// since the last block start in this one or later.
  int Keep(int count, bool* stop) {
    *stop = false;
    const int64_t end = samples_ + count;
    int keep = count;
    if (asked_)
      for (const int64_t start : starts_)
        if (start < end) {
          // Milliseconds are coarser than samples: a start given with this block lies in it.
          keep = start > samples_ ? int(start - samples_) : 0;
          *stop = true;
          break;
        }
    samples_ += keep;
    while (!starts_.empty() && starts_.front() < end) starts_.pop_front();
    return keep;
  }

 private:
  int rate_ = 22050;
  int64_t samples_ = 0;
  std::deque<int64_t> starts_;
  std::atomic<bool> asked_ = false;
};

}  // namespace lumessa::speech
