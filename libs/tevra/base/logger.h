// The planar tracker's category loggers. Loggers form a tree by dotted name ("CPUTracker", "GPUTracker.Sub"); each
// holds thresholds for its sinks. The one log manager routes messages: until it is configured it keeps them in a
// queue; once configured it writes them to the engine's log file, when logging is enabled, and keeps nothing.
//
// Every file starts with a header (when logging began, the build date, the version texts) the first time it is
// opened in the process or the manager is configured for it. Each message opens, appends to and closes its file, so
// whatever was logged is on disk. Problems with a file are reported on the standard error stream: a file that could
// not be appended to is written no more in the process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Dlm {

enum LogLevel : int32_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Fatal = 5, Off = 6 };

/// "Trace" ... "Off"; the long form says "Warning" and "Fatal error"; "Unknown LogLevel" otherwise.
const char* logLevelName(int level, bool longForm);

/// The components of a dotted logger name ('.' and NUL separate): empty tokens are dropped, then each is trimmed of
/// blanks, so a token of blanks stays as an empty component ("A. .B" is "A", "" and "B").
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

/// What the log manager is told when it is configured at start.
struct LogSettings {
  std::string sourceName;  ///< the source name, put in every line in parentheses
  std::string logFile;     ///< path of the main log file (made absolute); empty: keep nothing, write nothing
  bool append = true;
  std::string versionFirst, versionSecond;  ///< the header's "Version {} {}." line
  std::string extraHeaderLine;              ///< one more header line when not empty
};

/// A plug-in host that the engine runs inside, asked only for the main log file's header.
class PluginHostInfo {
 public:
  virtual ~PluginHostInfo() = default;
  /// 0 on success.
  virtual int hostId(std::string& id) const = 0;
  /// 0 on success.
  virtual int hostVersion(int32_t& major, int32_t& minor, int32_t& patch) const = 0;
  virtual bool supportsQuery(int32_t code) const = 0;
  virtual int32_t hostType() const = 0;
};
/// The name of a host type 1 to 15; "Unknown" for any other.
const char* pluginHostTypeName(int32_t type);
/// The date this library was built, as the compiler gives it ("Dec 30 2026").
const char* tevraBuildDate();

}  // namespace Dlm

namespace Core {

/// A logger as the log manager sees it: its threshold, its names and its own file.
class LoggerBase {
 public:
  LoggerBase(std::string name, std::string qualifiedName, int32_t level, std::string fileName)
      : level(level), name(std::move(name)), qualifiedName(std::move(qualifiedName)), fileName(std::move(fileName)) {}
  virtual ~LoggerBase() = default;
  LoggerBase(const LoggerBase&) = delete;
  LoggerBase& operator=(const LoggerBase&) = delete;

  virtual bool isEnabled(int level) const = 0;
  virtual void log(int level, std::string_view message, std::string_view detail) = 0;

 protected:
  friend class LogManagerBase;
  /// The file and append flag as the manager reads them when it writes a line; a logger whose rules change them
  /// while others log reads them under its own lock.
  virtual std::string ownFileName() const { return fileName; }
  virtual int32_t appendFlag() const { return append; }

  std::atomic<int32_t> level;  ///< the write threshold; read without a lock
  std::string name;            ///< the last component of the dotted name
  std::string qualifiedName;   ///< the full dotted name, in brackets on every line
  std::string fileName;        ///< when not empty, written instead of the manager's file
  int32_t append = 2;
};

}  // namespace Core

namespace Dlm {

enum class LevelInheritance : int32_t { No = 0, Yes = 1, BelowRoot = 2 };

class LogManager;

/// A logger lives as long as the process. Nothing resets the log manager when one goes: a logger that a caller
/// abandons must not switch off the process's logging.
class Logger final : public Core::LoggerBase {
 public:
  /// The manager that routes every logger's messages (`Dlm::logManager`).
  using LogManager = Dlm::LogManager;
  /// The write, report and fatal thresholds a new logger starts with when it does not follow its parent's.
  static const int32_t defaultLevelThresholds[3];

  static Logger& root();
  /// Holds the lock of the logger tree, which is the root's: every logger's children and the rule sets are read and
  /// changed under it.
  static std::unique_lock<std::recursive_mutex> lockTree();
  /// The logger of the dotted category, made on first use; never null. The name is read as `splitLoggerName` splits
  /// it: blanks around components and empty tokens are ignored, a component of blanks alone is an empty one.
  static Logger* getLogger(std::string_view name, LevelInheritance inheritance = LevelInheritance::BelowRoot);

  /// One comparison with the write threshold, without a lock.
  bool isEnabled(int level) const override { return level >= LoggerBase::level.load(std::memory_order_relaxed); }
  /// The file line carries the message; a reporter is given the details instead when there are any.
  void log(int level, std::string_view message, std::string_view details) override;
  void logMessage(int level, std::string_view text) { log(level, text, {}); }
  void logUnfiltered(std::string_view text) { logMessage(Off, text); }
  /// Logs the text that `text` gives, calling it only when the level would be written, so that a costly text (a
  /// build log) is not made for nothing. An empty function throws std::bad_function_call.
  void logDeferred(int level, const std::function<std::string()>& text) {
    if (isEnabled(level)) logMessage(level, text());
  }
  /// Goes to the exception sink instead of the report sink; written to the file as any message.
  void logException(int level, std::string_view message);
  /// Sink 0 write, 1 report, 2 exception; recursive reaches descendants that inherit.
  void setLevel(int sink, int level, bool recursive);
  int level(int sink) const;

  const std::string& qualifiedName() const { return LoggerBase::qualifiedName; }
  const std::string& id() const { return name; }
  /// The logger's own log file; empty for the main one.
  std::string fileName() const;
  /// 0 the file is emptied when first opened, 1 appended to, 2 not set (appended to).
  int append() const;
  /// Re-resolves this logger and its descendants against the configuration rules.
  void applyConfigRules();
  /// Calls `visit` on each child in id order.
  template <typename Visit>
  void forEachChild(Visit&& visit) const {
    const auto tree = lockTree();
    for (const auto& [id, child] : children_) visit(*child);
  }

  Logger(std::string id, std::string category, const int32_t thresholds[3]);

 private:
  std::string ownFileName() const override { return fileName(); }
  int32_t appendFlag() const override { return append(); }
  void resolveRules();
  /// Sink 0 is the base's threshold.
  std::atomic<int32_t>& threshold(int sink) { return sink == 0 ? LoggerBase::level : sinkLevels_[sink - 1]; }
  const std::atomic<int32_t>& threshold(int sink) const {
    return sink == 0 ? LoggerBase::level : sinkLevels_[sink - 1];
  }
  std::atomic<int32_t> sinkLevels_[2];  // report, exception; read without a lock
  bool inherit_ = true;
  std::map<std::string, std::unique_ptr<Logger>> children_;  // under the tree's lock
  mutable std::recursive_mutex mutex_;                       // the root's is the tree's lock
};

}  // namespace Dlm

namespace Core {

/// The owner of the log files: configured with a source name, version texts and a file, it makes the file's folder,
/// writes a header and then one stamped, prefixed line (or block of lines) for each message. What is queued before
/// it is configured, and how messages are routed, is the subclass's.
class LogManagerBase {
 public:
  /// Reads the configuration (`loadConfig`), then opens the log file (when given) with a header, writes what was
  /// queued (`flushQueued`) and stops queueing. A later call with the same file, source name and append set while
  /// open, or the same file after it failed, changes nothing; any other call switches to the new settings with a new
  /// header. When the file cannot be reached, its folder made or the file opened, the state is off and queueing
  /// goes on: what was queued before, and what is logged meanwhile, waits for a configuration that succeeds.
  virtual void configure(const Dlm::PluginHostInfo* host, const Dlm::LogSettings& settings, bool append);
  /// Not configured and no longer queueing: messages are dropped until the next configuration, which still writes
  /// what was queued before.
  virtual void reset();
  virtual void log(const LoggerBase& logger, int level, std::string_view message, std::string_view detail) {
    writeMessage(logger, level, message, detail);
  }
  /// Run first by `configure`; the subclass reads its configuration file here.
  virtual void loadConfig() {}
  virtual void writeMessage(const LoggerBase& logger, int level, std::string_view message, std::string_view detail) = 0;
  /// Writes what was queued; run by `configure` once the header is written.
  virtual void flushQueued() = 0;

  /// The text written for one message: every line stamped with the local time, the source name, the logger's
  /// qualified name and, at Error and Fatal, a label; one final line break.
  std::string formatLine(const std::string& qualifiedName, int level, std::string_view message) const;
  /// Writes one message to the logger's own file, or else the main one, giving the file its header first when it
  /// has none in this process; nothing unless configured.
  void writeLine(const LoggerBase& logger, int level, std::string_view message);

 protected:
  LogManagerBase() = default;
  ~LogManagerBase() = default;  // its one instance lives until the process ends
  /// Opens the file (emptied unless appending) and writes the header; false, reported, when it cannot be opened.
  /// Called with `logFileMutex` held.
  bool writeHeader(const Dlm::PluginHostInfo* host, const std::string& path, bool append);
  std::string formatLocked(const std::string& qualifiedName, int level, std::string_view message) const;
  static const std::string& qualifiedNameOf(const LoggerBase& logger) { return logger.qualifiedName; }

  enum State : int32_t { Off = 0, Open = 1, NotConfigured = 2 };

  mutable std::mutex logFileMutex;  ///< every writer's; it also guards the fields below
  std::string linePrefix;           ///< "(" + sourceName + ") "; empty before the first configuration
  std::string logFile;              ///< absolute; empty: keep nothing, write nothing
  std::string sourceName, versionFirst, versionSecond, extraHeaderLine;
  int32_t state = NotConfigured;
  bool queueUntilConfigured = true;
  bool append = true;  ///< the main file's, as last configured
  // Paths compared element by element: each is kept in its lexically normal form.
  std::set<std::string> openedLogFiles;       ///< files given a header in this process
  std::set<std::string> switchedOffLogFiles;  ///< files that could not be appended to
};

}  // namespace Core

namespace Dlm {

/// The engine's one log manager: until it is configured it keeps every message of the loggers in its queue, then
/// replays them by the thresholds in force and routes each later message at once.
class LogManager final : public Core::LogManagerBase {
 public:
  static LogManager& instance();

  /// Reads the configuration file; the root logger's own file, when a rule names one, is the main log file, and its
  /// append flag decides whether that file is appended to. Then configures the base (see `configure`); when that
  /// fails, queueing stops: later messages are dropped and the queue waits, untouched, for one that succeeds.
  void initialise(const LogSettings& settings, const PluginHostInfo* host = nullptr);
  /// Writes what is queued, by the thresholds in force now; nothing unless configured. The queue's lock is held
  /// for the whole replay: a message that finds the manager configured meanwhile is written at once.
  void flushPending();
  /// The state at program start: not configured, queueing on, the queue empty.
  void restart();

  /// A `Dlm::Logger`'s message is routed as its own `log` routes it; any other logger's goes to `logRecord`.
  void log(const Core::LoggerBase& logger, int level, std::string_view message, std::string_view details) override;
  /// A message of a logger that is not a `Dlm::Logger`: written at once (by its `isEnabled`, never reported) when
  /// configured, queued while queueing, dropped otherwise.
  void logRecord(const Core::LoggerBase& logger, int level, std::string_view message, std::string_view details);
  /// The file from "logger.conf" (see `Dlm::loadConfig`).
  void loadConfig() override;

  void dispatch(const Logger& logger, int level, std::string_view message, std::string_view details, bool exception);

  bool configured() const;
  /// Messages that meet the manager unconfigured are kept (until it is configured or reset).
  bool queueing() const;
  /// Configuration failed; nothing is written until a configuration succeeds.
  bool off() const;
  /// What the last configure was told.
  LogSettings settings() const;
  size_t queuedCount() const;

 private:
  struct PendingMessage {
    std::string category;
    int32_t level;
    std::string message;
    std::string details;
    bool exception;
    std::shared_ptr<void> token;
  };
  void writeMessage(const Core::LoggerBase& logger, int level, std::string_view message,
                    std::string_view details) override {
    logRecord(logger, level, message, details);
  }
  void flushQueued() override { flushPending(); }
  /// Reports by the logger's thresholds, then writes.
  void deliver(const Logger& logger, int level, std::string_view message, std::string_view details, bool exception,
               const std::shared_ptr<void>& token);
  // Guards the queue. Taken before the tree's lock and before `logFileMutex`, never after either; recursive, so
  // that a reporter that logs from the replay's thread does not wait on itself.
  mutable std::recursive_mutex pendingMutex_;
  std::vector<PendingMessage> pending_;
};

/// The process's log manager, made at start.
extern LogManager& logManager;

}  // namespace Dlm
