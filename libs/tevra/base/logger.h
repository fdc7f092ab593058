// The planar tracker's category loggers. Loggers form a tree by dotted name ("CPUTracker", "GPUTracker.Sub"); each
// holds thresholds for its sinks. The one log manager routes messages: until it is configured it keeps them in a
// queue of bounded size (the oldest are dropped past it); once configured it writes them to the engine's log file,
// when logging is enabled, and keeps nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Dlm {

enum LogLevel : int32_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Fatal = 5, Off = 6 };

/// "Trace" ... "Off"; the long form says "Warning" and "Fatal error"; "Unknown LogLevel" otherwise.
const char* logLevelName(int level, bool longForm);

/// The trimmed, non-empty components of a dotted logger name ('.' and NUL separate).
std::vector<std::string> splitLoggerName(std::string_view name);

/// Makes each missing folder above the file's path.
void makeParentFolders(const std::string& path);

/// Receives the report and exception sinks: messages at or above a logger's report threshold, and exceptions at or
/// above its exception threshold (levels up to Fatal only). The host provides one; without it both sinks do nothing.
class LogReporter {
 public:
  virtual ~LogReporter() = default;
  virtual void report(const std::string& category, int32_t level, const std::string& text) = 0;
  /// A token that follows an exception from where it was logged to where it is reported.
  virtual std::shared_ptr<void> makeToken() = 0;
  virtual void reportException(const std::string& category, int32_t level, const std::string& text,
                               const std::shared_ptr<void>& token) = 0;
};

/// The process's reporter; null unless the host set one.
LogReporter* logReporter();
/// Sets the reporter (null for none). It must outlive every message logged while it is set.
void setLogReporter(LogReporter* reporter);

enum class LevelInheritance : int32_t { No = 0, Yes = 1, BelowRoot = 2 };

class Logger {
 public:
  static Logger& root();
  /// The logger of the dotted category, made on first use; never null. Blanks around components and empty
  /// components are ignored.
  static Logger* getLogger(std::string_view name, LevelInheritance inheritance = LevelInheritance::BelowRoot);

  bool isEnabled(int level) const;
  void logMessage(int level, std::string_view text);
  void logUnfiltered(std::string_view text) { logMessage(Off, text); }
  /// Goes to the exception sink instead of the report sink; written to the file as any message.
  void logException(int level, std::string_view message);
  /// Sink 0 write, 1 report, 2 exception; recursive reaches descendants that inherit.
  void setLevel(int sink, int level, bool recursive);
  int level(int sink) const;

  const std::string& category() const { return category_; }
  const std::string& id() const { return id_; }
  /// The logger's own log file; empty for the main one.
  std::string fileName() const;
  /// 0 the file is emptied when first opened, 1 appended to, 2 not set (appended to).
  int append() const;
  /// Re-resolves this logger and its descendants against the configuration rules.
  void applyConfigRules();
  /// Calls `visit` on each child in id order.
  template <typename Visit>
  void forEachChild(Visit&& visit) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, child] : children_) visit(*child);
  }

  Logger(std::string id, std::string category, const int32_t thresholds[3]);

 private:
  void resolveRules();
  std::string id_, category_;
  int32_t levels_[3];
  std::string fileName_;
  int32_t append_ = 2;
  bool inherit_ = true;
  std::map<std::string, std::unique_ptr<Logger>> children_;
  mutable std::mutex mutex_;
};

/// What the log manager is told when it is configured at start.
struct LogSettings {
  std::string lineTag;  ///< put in every line, in brackets
  std::string logFile;  ///< absolute path of the main log file; empty: keep nothing, write nothing
  bool append = true;
  size_t queueLimit = 1000;  ///< messages kept while not configured
};

class LogManager {
 public:
  static LogManager& instance();

  /// Opens the log file (when given), writes what was queued and stops queueing. Safe to call again: a later call
  /// switches to the new settings.
  void configure(const LogSettings& settings);
  /// Back to the start state: not configured, queueing on, the queue empty.
  void reset();

  void dispatch(const Logger& logger, int level, std::string_view message, bool exception = false);

  bool configured() const;
  /// What the last configure was told.
  LogSettings settings() const;
  size_t queuedCount() const;
  size_t droppedCount() const;
  size_t queueLimit() const;

 private:
  struct Pending {
    std::string category;
    int32_t level;
    std::string message;
    bool exception;
    std::shared_ptr<void> token;
  };
  /// Reports by the logger's thresholds, then writes.
  void deliver(const Logger& logger, int level, std::string_view message, bool exception,
               const std::shared_ptr<void>& token);
  void writeLine(const Logger& logger, int level, std::string_view message);
  bool openOnce(const std::string& path, bool append);
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;  // files emptied or appended to already in this process
  bool configured_ = false;
  LogSettings settings_;
  std::vector<Pending> pending_;
  size_t pendingStart_ = 0;
  size_t dropped_ = 0;
  bool fileFailed_ = false;
};

}  // namespace Dlm
