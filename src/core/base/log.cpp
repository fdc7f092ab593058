#include "core/base/log.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/os/system_info.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kFlushDelay(2);
constexpr std::chrono::seconds kStatusHoldTime(3);

std::unique_ptr<Loggia> installedLog;

std::mutex sinkMutex;
std::function<void(const std::string&)> statusLineSink;

std::string statusLineText;

void SendToStatusLine(std::string_view text) {
  std::unique_lock lock(sinkMutex);
  const auto sink = statusLineSink;
  if (sink) statusLineText = text;
  lock.unlock();
  if (sink) sink(std::string(text));
}

}  // namespace

class Loggia::Writer {
 public:
  explicit Writer(const std::string& path) : file_(path, std::ios::app | std::ios::binary) {
    if (!file_) throw std::runtime_error("Failed to open log file: " + path);
    flusher_ = std::thread(&Writer::FlushThread, this);
  }

  void Write(std::string_view text, LogLevel level) {
    const std::lock_guard lock(mutex_);
    if (!lastText_.empty() && text == lastText_) {
      ++repeats_;
    } else {
      WriteRepeats();
      lastText_ = text;
      WriteLine(text, level);
    }
    lastWrite_ = Clock::now();
    if (!std::exchange(pending_, true)) wake_.notify_one();
  }

  bool LastMessageIsFresh() {
    const std::lock_guard lock(mutex_);
    return lastWrite_ && Clock::now() - *lastWrite_ < kStatusHoldTime;
  }

  void Flush() {
    const std::lock_guard lock(mutex_);
    FlushLocked();
  }

  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      if (std::exchange(stop_, true)) return;
    }
    wake_.notify_one();
    flusher_.join();
    const std::lock_guard lock(mutex_);
    FlushLocked();
    file_.close();
  }

 private:
  void WriteLine(std::string_view text, LogLevel level) {
    if (text.empty()) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    file_ << stamp << (level == LogLevel::Error ? "[ERROR] " : "[INFO] ") << text << (text.ends_with('\n') ? "" : "\n");
  }

  void WriteRepeats() {
    if (repeats_ > 0) WriteLine(StringPrintf("(repeated %d more times)\n", repeats_), LogLevel::Info);
    repeats_ = 0;
  }

  void FlushLocked() {
    WriteRepeats();
    file_.flush();
    lastText_.clear();
    pending_ = false;
  }

  void FlushThread() {
    SetThreadDescription("log_flush");
    std::unique_lock lock(mutex_);
    while (!stop_) {
      wake_.wait(lock, [this] { return pending_ || stop_; });
      wake_.wait_for(lock, kFlushDelay, [this] { return stop_; });
      FlushLocked();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::ofstream file_;
  std::string lastText_;
  int repeats_ = 0;
  std::optional<Clock::time_point> lastWrite_;
  bool pending_ = false;
  bool stop_ = false;
  std::thread flusher_;
};

Loggia::Loggia(const std::string& path) : writer_(std::make_unique<Writer>(path)) {}

Loggia::~Loggia() { Stop(); }

void Loggia::Install(std::unique_ptr<Loggia> log) { installedLog = std::move(log); }

Loggia& Loggia::Instance() {
  if (!installedLog) throw std::logic_error("Global Loggia not initialised");
  return *installedLog;
}

void Loggia::Log(std::string_view text, LogLevel level) {
  writer_->Write(text, level);
  SendToStatusLine(text);
}

void Loggia::LogQuiet(std::string_view text) { writer_->Write(text, LogLevel::Info); }

void Loggia::LogError(std::string_view text) {
  writer_->Write(text, LogLevel::Error);
  Flush();
  SendToStatusLine(text);
}

void Loggia::ShowStatus(std::string_view text) {
  if (!writer_->LastMessageIsFresh()) SendToStatusLine(text);
}

void Loggia::Flush() { writer_->Flush(); }

void Loggia::Stop() { writer_->Stop(); }

void LogInfo(std::string_view text) { installedLog ? installedLog->Log(text) : SendToStatusLine(text); }

void LogError(std::string_view text) { installedLog ? installedLog->LogError(text) : SendToStatusLine(text); }

void ShowStatus(std::string_view text) { installedLog ? installedLog->ShowStatus(text) : SendToStatusLine(text); }

void LogQuietText(std::string_view text) {
  if (installedLog) installedLog->LogQuiet(text);
}

void FlushLog() {
  if (installedLog) installedLog->Flush();
}

void LogInfof(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogInfo(StringVPrintf(format, arguments));
  va_end(arguments);
}

void LogErrorf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogError(StringVPrintf(format, arguments));
  va_end(arguments);
}

void LogQuietf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogQuietText(StringVPrintf(format, arguments));
  va_end(arguments);
}

void SetStatusLineSink(std::function<void(const std::string& text)> sink) {
  const std::lock_guard lock(sinkMutex);
  statusLineSink = std::move(sink);
  statusLineText.clear();
}

std::optional<std::string> StatusLineText() {
  const std::lock_guard lock(sinkMutex);
  if (!statusLineSink) return std::nullopt;
  return statusLineText;
}

std::string GetLogFilePath() { return MakePath(LogsFolder(), "Moravelle.log"); }
