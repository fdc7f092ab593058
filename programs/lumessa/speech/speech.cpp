#include "programs/lumessa/speech/speech.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "programs/lumessa/shell/console_lines.h"
#include "programs/lumessa/speech/word_stop.h"

namespace lumessa::speech {
namespace {

/// A 16-bit mono WAV file whose header is brought up to date after every block, so that it is whole at any time.
class WavWriter {
 public:
  bool Open(const std::string& path, int sampleRate) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    rate_ = sampleRate;
    samples_ = 0;
    if (file_) WriteHeader();
    return file_ != nullptr;
  }
  void Append(const short* samples, int count) {
    if (!file_ || count <= 0) return;
    std::fseek(file_, 0, SEEK_END);
    std::fwrite(samples, sizeof(short), size_t(count), file_);
    samples_ += uint32_t(count);
    WriteHeader();
  }
  void Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }

 private:
  void Put32(uint32_t v) { std::fwrite(&v, 4, 1, file_); }
  void Put16(uint16_t v) { std::fwrite(&v, 2, 1, file_); }
  void WriteHeader() {
    std::fseek(file_, 0, SEEK_SET);
    const uint32_t bytes = samples_ * 2;
    std::fwrite("RIFF", 1, 4, file_);
    Put32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, file_);
    Put32(16);
    Put16(1);  // PCM
    Put16(1);  // mono
    Put32(uint32_t(rate_));
    Put32(uint32_t(rate_) * 2);
    Put16(2);
    Put16(16);
    std::fwrite("data", 1, 4, file_);
    Put32(bytes);
    std::fflush(file_);
  }

  std::FILE* file_ = nullptr;
  int rate_ = 22050;
  uint32_t samples_ = 0;
};

class Speaker {
 public:
  ~Speaker() { ShutDown(); }

  bool Speak(std::string_view text) {
    std::unique_lock guard(lock_);
    if (!StartLocked()) return false;
    pending_ = std::string(text);
    if (busy_) abort_ = true;  // the new text replaces the one being spoken
    wake_.notify_all();
    return true;
  }
  bool IsSpeaking() {
    std::lock_guard guard(lock_);
    return busy_ || pending_.has_value();
  }
  /// Drops a text not started yet; the one being spoken ends at its next word.
  void Stop() {
    std::lock_guard guard(lock_);
    pending_.reset();
    if (busy_) wordStop_.Ask();
  }
  bool SetCapture(const std::string& path) {
    std::unique_lock guard(lock_);
    // Waits for the text being spoken to end, so that no text is split between two files.
    pending_.reset();
    abort_ = true;
    idle_.wait(guard, [&] { return !busy_; });
    capturePath_ = path;
    if (!initialised_) return true;
    // The synthesizer keeps the output it was started with: a synthesizer that plays can't be captured later.
    if (!synchronous_) return path.empty();
    wav_.Close();
    capturing_ = !path.empty() && wav_.Open(path, rate_);
    return capturing_ || path.empty();
  }
  int Spoken() const { return spoken_.load(); }
  void ShutDown() {
    std::unique_lock guard(lock_);
    ending_ = true;
    pending_.reset();
    abort_ = true;
    wake_.notify_all();
    guard.unlock();
    if (thread_.joinable()) thread_.join();
    guard.lock();
    ending_ = false;
    wav_.Close();
    capturing_ = false;
  }

  // Called by the synthesizer, on the speech thread, with each block of samples and the events in it; 1 stops the
  // text.
  int Samples(short* samples, int count, const espeak_EVENT* events) {
    for (const espeak_EVENT* event = events; event && event->type != espeakEVENT_LIST_TERMINATED; ++event)
      if (event->type == espeakEVENT_WORD || event->type == espeakEVENT_SENTENCE || event->type == espeakEVENT_END)
        wordStop_.AddWordStart(event->audio_position);
    bool stop = false;
    const int keep = wordStop_.Keep(count, &stop);
    // Silence past the word's start, in case the block is still to be played.
    if (stop && samples) std::fill(samples + keep, samples + count, short(0));
    if (capturing_) wav_.Append(samples, keep);
    return abort_.load() || stop ? 1 : 0;
  }

 private:
  bool StartLocked() {
    if (ending_) return false;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    return true;
  }
  /// The synthesizer is made once, with the output asked for then, and lives until the process ends (taking it down
  /// and up again is not reliable).
  bool StartSynthesizerLocked() {
    if (initialised_) return true;
    synchronous_ = !capturePath_.empty();
    // Both outputs are synchronous: the synthesis returns when the text is made (captured) or heard (played), so the
    // speech thread knows when the next text may start.
    rate_ = espeak_Initialize(synchronous_ ? AUDIO_OUTPUT_SYNCHRONOUS : AUDIO_OUTPUT_SYNCH_PLAYBACK, 200, nullptr, 0);
    if (rate_ <= 0) return false;
    espeak_SetSynthCallback(&Speaker::Callback);
    espeak_SetVoiceByName("en");
    capturing_ = synchronous_ && wav_.Open(capturePath_, rate_);
    initialised_ = true;
    return true;
  }
  void Run() {
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait(guard, [&] { return ending_ || pending_.has_value(); });
      if (ending_) return;
      const std::string text = std::move(*pending_);
      pending_.reset();
      if (!StartSynthesizerLocked()) continue;
      busy_ = true;
      abort_ = false;
      wordStop_.Start(rate_);
      guard.unlock();
      const espeak_ERROR result =
          espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
      guard.lock();
      if (result == EE_OK && !abort_ && !wordStop_.Asked()) ++spoken_;
      busy_ = false;
      idle_.notify_all();
    }
  }
  static int Callback(short* samples, int count, espeak_EVENT*);

  std::mutex lock_;
  std::condition_variable wake_, idle_;
  std::thread thread_;
  std::optional<std::string> pending_;
  std::string capturePath_;
  WavWriter wav_;
  bool busy_ = false, ending_ = false, initialised_ = false, synchronous_ = false, capturing_ = false;
  int rate_ = 22050;
  std::atomic<bool> abort_ = false;
  WordStop wordStop_;
  std::atomic<int> spoken_ = 0;
};

Speaker& TheSpeaker() {
  static Speaker speaker;
  return speaker;
}

int Speaker::Callback(short* samples, int count, espeak_EVENT* events) {
  return TheSpeaker().Samples(samples, count, events);
}

}  // namespace

bool Speak(std::string_view text) { return TheSpeaker().Speak(text); }
bool IsSpeaking() { return TheSpeaker().IsSpeaking(); }
void StopSpeaking() {
  if (ConsoleLines* queue = SpeechQueue()) queue->Clear();
  TheSpeaker().Stop();
}
bool SetSpeechCapture(const std::string& wavPath) { return TheSpeaker().SetCapture(wavPath); }
int SpokenCount() { return TheSpeaker().Spoken(); }
void ShutDownSpeech() { TheSpeaker().ShutDown(); }

}  // namespace lumessa::speech
