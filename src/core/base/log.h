// The application log. Any thread may write. Lines logged while no log is open reach only the status line.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/strings.h"

enum class LogLevel { Info = 0, Error = 1 };

/// Logs and shows the text in the status line.
void LogInfo(std::string_view text);
void LogInfof(const char* format, ...) MV_PRINTF(1, 2);
/// Logs at the error level, shows the text in the status line and flushes the file.
void LogError(std::string_view text);
void LogErrorf(const char* format, ...) MV_PRINTF(1, 2);
/// Logs without touching the status line.
void LogQuietText(std::string_view text);
void LogQuietf(const char* format, ...) MV_PRINTF(1, 2);
/// Shows a transient text in the status line, unless something was logged in the last three seconds.
void ShowStatus(std::string_view text);
void FlushLog();

/// Installs what shows texts in the status line. It is called on the logging thread with no lock held.
void SetStatusLineSink(std::function<void(const std::string& text)> sink);
/// The text last sent to the status line; nothing while there is no status line.
std::optional<std::string> StatusLineText();

/// "Moravelle.log" in the logs folder.
std::string GetLogFilePath();

/// A log file: time-stamped lines, consecutive repeats folded into a count, flushed within two seconds.
class Loggia {
 public:
  /// Opens the file for appending; throws std::runtime_error when it cannot.
  explicit Loggia(const std::string& path = GetLogFilePath());
  ~Loggia();

  /// Makes `log` the one that the functions above write to; null closes it. Not while other threads log.
  static void Install(std::unique_ptr<Loggia> log);
  /// Throws std::logic_error when none is installed.
  static Loggia& Instance();

  void Log(std::string_view text, LogLevel level = LogLevel::Info);
  void LogQuiet(std::string_view text);
  void LogError(std::string_view text);
  void ShowStatus(std::string_view text);
  void Flush();
  /// Flushes and closes the file; later lines are dropped.
  void Stop();

 private:
  class Writer;
  std::unique_ptr<Writer> writer_;
};
