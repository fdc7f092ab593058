#include "tevra/base/logger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>

#include "tevra/base/logger_config.h"

namespace Dlm {

const int32_t Logger::defaultLevelThresholds[3] = {Info, Error, Fatal};

std::vector<std::string> splitLoggerName(std::string_view name) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(std::string_view(".\0", 2), start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    // Only what is empty at the split is dropped: a token of blanks stays, as an empty component.
    if (!part.empty()) {
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

void makeParentFolders(const std::string& path) {
  const size_t slash = path.rfind('/');
  for (size_t at = path.find('/', 1); slash != std::string::npos && at != std::string::npos && at <= slash;
       at = path.find('/', at + 1))
    ::mkdir(path.substr(0, at).c_str(), 0700);
}

const char* logLevelName(int level, bool longForm) {
  switch (level) {
    case Trace: return "Trace";
    case Debug: return "Debug";
    case Info: return "Info";
    case Warn: return longForm ? "Warning" : "Warn";
    case Error: return "Error";
    case Fatal: return longForm ? "Fatal error" : "Fatal";
    case Off: return "Off";
    default: return "Unknown LogLevel";
  }
}

Logger::Logger(std::string id, std::string category, const int32_t thresholds[3])
    : LoggerBase(std::move(id), std::move(category), thresholds[0], "") {
  for (int i = 0; i < 3; ++i) threshold(i).store(thresholds[i]);
  resolveRules();
}

std::unique_lock<std::recursive_mutex> Logger::lockTree() { return std::unique_lock(root().mutex_); }

void Logger::resolveRules() {
  std::lock_guard lock(mutex_);
  int levels[3] = {threshold(0).load(), threshold(1).load(), threshold(2).load()};
  const std::string& category = LoggerBase::qualifiedName;
  resolveConfigRules(configRules(WriteSink), category, levels[0], LoggerBase::fileName, LoggerBase::append);
  resolveConfigRules(configRules(ReportSink), category, levels[1], LoggerBase::fileName, LoggerBase::append);
  resolveConfigRules(configRules(ExceptionSink), category, levels[2], LoggerBase::fileName, LoggerBase::append);
  for (int i = 0; i < 3; ++i) threshold(i).store(levels[i]);
}

void Logger::applyConfigRules() {
  const auto tree = lockTree();
  resolveRules();
  for (auto& [id, child] : children_) child->applyConfigRules();
}

std::string Logger::fileName() const {
  std::lock_guard lock(mutex_);
  return LoggerBase::fileName;
}

int Logger::append() const {
  std::lock_guard lock(mutex_);
  return LoggerBase::append;
}

Logger& Logger::root() {
  static Logger* instance = new Logger("", "", defaultLevelThresholds);  // never destroyed: callers keep pointers
  return *instance;
}

Logger* Logger::getLogger(std::string_view name, LevelInheritance inheritance) {
  Logger& top = root();
  const std::vector<std::string> parts = splitLoggerName(name);
  if (parts.empty()) return &top;
  const auto tree = lockTree();
  Logger* current = &top;
  std::string prefix;
  for (const std::string& part : parts) {
    prefix += prefix.empty() ? part : "." + part;
    auto found = current->children_.find(part);
    if (found == current->children_.end()) {
      const bool follows =
          inheritance == LevelInheritance::Yes || (inheritance == LevelInheritance::BelowRoot && current != &top);
      const int32_t parents[3] = {current->threshold(0).load(), current->threshold(1).load(),
                                  current->threshold(2).load()};
      auto child = std::make_unique<Logger>(part, prefix, follows ? parents : defaultLevelThresholds);
      child->inherit_ = follows;
      found = current->children_.emplace(part, std::move(child)).first;
    }
    current = found->second.get();
  }
  return current;
}

int Logger::level(int sink) const { return threshold(std::clamp(sink, 0, 2)).load(std::memory_order_relaxed); }

void Logger::log(int level, std::string_view message, std::string_view details) {
  LogManager::instance().dispatch(*this, level, message, details, false);
}
void Logger::logException(int level, std::string_view message) {
  LogManager::instance().dispatch(*this, level, message, {}, true);
}

namespace {
std::atomic<LogReporter*> reporter{nullptr};
}  // namespace

LogReporter* logReporter() { return reporter.load(); }
void setLogReporter(LogReporter* r) { reporter.store(r); }

void Logger::setLevel(int sink, int level, bool recursive) {
  if (sink < 0 || sink > 2) return;
  const auto tree = lockTree();
  threshold(sink).store(level);
  if (!recursive) return;
  for (auto& [id, child] : children_)
    if (child->inherit_) child->setLevel(sink, level, true);
}

LogManager& LogManager::instance() {
  static LogManager* manager = new LogManager;
  return *manager;
}

// Made during the program's static initialisation; a logger used before it is made reaches the same manager
// through `instance`.
LogManager& logManager = LogManager::instance();

namespace {

std::string absolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char here[4096];
  if (!::getcwd(here, sizeof here)) return path;
  return std::string(here) + "/" + path;
}

/// A log file's path as the sets of opened and switched-off files hold it: "/a//b.log" and "/a/./b.log" are
/// "/a/b.log".
std::string pathKey(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

std::string parentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string(slash == 0 ? "/" : ".") : path.substr(0, slash);
}

bool isFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

const char* pluginHostTypeName(int32_t type) {
  static const char* const names[15] = {"Test host",
                                        "Test host (console)",
                                        "Compositing host",
                                        "Compositing host (nodes)",
                                        "Compositing host (layers)",
                                        "Editing host",
                                        "Editing host (colour)",
                                        "Editing host (finishing)",
                                        "Effects host",
                                        "Effects host (motion)",
                                        "Effects host (3-D)",
                                        "Effects host (paint)",
                                        "Effects host (broadcast)",
                                        "Effects host (stereo)",
                                        "Effects host (other)"};
  return type >= 1 && type <= 15 ? names[type - 1] : "Unknown";
}

}  // namespace Dlm

namespace Core {

using Dlm::Error;
using Dlm::Fatal;
using Dlm::Info;
using Dlm::logLevelName;

void LogManagerBase::configure(const Dlm::PluginHostInfo* host, const Dlm::LogSettings& settings, bool appendFile) {
  loadConfig();
  const std::string path = Dlm::absolutePath(settings.logFile);
  {
    std::lock_guard lock(logFileMutex);
    if (!path.empty() && path == logFile) {
      if (appendFile && state == Open && settings.sourceName == sourceName) return;
      if (state == Off) return;  // stays off: the same file would fail again; queueing goes on
    }
    state = Open;
    sourceName = settings.sourceName;
    versionFirst = settings.versionFirst;
    versionSecond = settings.versionSecond;
    extraHeaderLine = settings.extraHeaderLine;
    linePrefix = "(" + sourceName + ") ";
    logFile = path;
    append = appendFile;
    if (!path.empty()) {
      struct stat status {};
      if (::stat(path.c_str(), &status) != 0) {
        // A part of the path that is a plain file (ENOTDIR) counts as missing too: making the folders says why.
        if (errno != ENOENT && errno != ENOTDIR) {
          std::fprintf(stderr, "Cannot access logging filepath '%s': %s\n", path.c_str(), std::strerror(errno));
          state = Off;
        } else {
          const std::string folder = Dlm::parentFolder(path);
          Dlm::makeParentFolders(path);
          if (!Dlm::isFolder(folder)) {
            std::fprintf(stderr, "Failed to create directory %s\n", folder.c_str());
            state = Off;
          }
        }
      }
      if (state == Open && !writeHeader(host, path, appendFile)) state = Off;
    }
    // When off, messages go on being queued for a configuration that succeeds; once open, queueing stops.
    if (state == Off) return;
    queueUntilConfigured = false;
  }
  flushQueued();
}

void LogManagerBase::reset() {
  std::lock_guard lock(logFileMutex);
  state = NotConfigured;
  queueUntilConfigured = false;
}

std::string LogManagerBase::formatLine(const std::string& qualifiedName, int level, std::string_view message) const {
  std::lock_guard lock(logFileMutex);
  return formatLocked(qualifiedName, level, message);
}

std::string LogManagerBase::formatLocked(const std::string& qualifiedName, int level, std::string_view message) const {
  // The stamp has room for 16 characters: a locale whose month names make it longer gives no stamp at all.
  char stamp[17] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local) || std::strftime(stamp, sizeof stamp, "%b %d %H:%M:%S ", &local) == 0) stamp[0] = 0;
  std::string prefix = stamp;
  prefix += linePrefix;  // empty before the first configuration
  if (!qualifiedName.empty()) prefix += "[" + qualifiedName + "] ";
  if (level == Error) prefix += std::string(logLevelName(Error, true)) + ": ";
  if (level == Fatal) prefix += std::string(logLevelName(Fatal, true)) + ": ";
  while (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  std::string line = prefix;
  for (char c : message) {
    line += c;
    if (c == '\n') line += prefix;
  }
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

bool LogManagerBase::writeHeader(const Dlm::PluginHostInfo* host, const std::string& path, bool appendFile) {
  std::FILE* file = std::fopen(path.c_str(), appendFile ? "a" : "w");
  if (!file) {
    std::fprintf(stderr, "Failed to open log file %s\n", path.c_str());
    return false;
  }
  std::string header;
  if (appendFile) header += '\n';  // apart from what the file held before
  const auto line = [&](const std::string& text) { header += formatLocked("", Info, text); };
  const std::time_t now = std::time(nullptr);
  char when[64] = "";
  if (!ctime_r(&now, when)) when[0] = 0;
  line(std::string("Commenced logging at ") + when);
  if (host) {
    std::string id;
    if (host->hostId(id) != 0) id.clear();
    line("Plugin host id: '" + id + "'");
    int32_t major = 0, minor = 0, patch = 0;
    if (host->hostVersion(major, minor, patch) == 0)
      line("Plugin host version: '" + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(patch) + "'");
    if (host->supportsQuery(32)) line(std::string("Plugin host type: ") + Dlm::pluginHostTypeName(host->hostType()));
  }
  line(std::string("Build Date ") + Dlm::tevraBuildDate());
  line("Version " + versionFirst + " " + versionSecond + ".");
  if (!extraHeaderLine.empty()) line(extraHeaderLine);
  std::fwrite(header.data(), 1, header.size(), file);
  std::fclose(file);
  openedLogFiles.insert(Dlm::pathKey(path));
  return true;
}

void LogManagerBase::writeLine(const LoggerBase& logger, int level, std::string_view message) {
  const std::string own = logger.ownFileName();
  const int ownAppend = logger.appendFlag();
  std::string path;
  {
    std::lock_guard lock(logFileMutex);
    if (state != Open) return;
    // A logger's own file, else the main one; nothing without either.
    path = own.empty() ? logFile : own;
    if (path.empty() || switchedOffLogFiles.count(Dlm::pathKey(path))) return;
    if (!openedLogFiles.count(Dlm::pathKey(path))) {
      // No folder is made for a logger's own file: one in a missing folder is reported by the header each time.
      if (!writeHeader(nullptr, path, own.empty() ? append : ownAppend != 0)) return;
    }
  }
  // Opening and closing the file need not hold up other threads' messages; the line itself is written whole under
  // the lock, so lines never interleave.
  std::FILE* file = std::fopen(path.c_str(), "a");
  {
    std::lock_guard lock(logFileMutex);
    if (!file) {
      switchedOffLogFiles.insert(Dlm::pathKey(path));
      std::fprintf(stderr, "Unable to write to log file '%s'\nSwitching off error log.\n", path.c_str());
      return;
    }
    const std::string line = formatLocked(logger.qualifiedName, level, message);
    std::fwrite(line.data(), 1, line.size(), file);
    std::fflush(file);
  }
  std::fclose(file);
}

}  // namespace Core

namespace Dlm {

void LogManager::loadConfig() { Dlm::loadConfig(); }

void LogManager::initialise(const LogSettings& given, const PluginHostInfo* host) {
  // The configuration file is read here and once more by the base's configure, its first step.
  loadConfig();
  LogSettings settings = given;
  // The root logger's own file, when a rule names one, is the main log file.
  if (const std::string rootFile = Logger::root().fileName(); !rootFile.empty()) settings.logFile = rootFile;
  // The root's flag decides (not given counts as appending), so that a rule for the root can start the main file
  // afresh whether or not it names one.
  const bool appendFile = Logger::root().append() != 0;
  configure(host, settings, appendFile);
  flushPending();
  // Queueing ends here whether the configuration succeeded or failed: after a failure later messages are dropped,
  // and what was queued before stays for an `initialise` that succeeds.
  std::lock_guard lock(logFileMutex);
  queueUntilConfigured = false;
}

void LogManager::flushPending() {
  if (!configured()) return;
  // The queue's lock is held for the whole replay, taken before the tree's (through getLogger): a message that
  // another thread logs meanwhile finds the manager configured and is written at once. The thresholds in force now
  // decide what is reported and written.
  std::lock_guard lock(pendingMutex_);
  {
    std::lock_guard fileLock(logFileMutex);
    queueUntilConfigured = false;
  }
  std::vector<PendingMessage> replay;
  replay.swap(pending_);
  for (size_t i = 0; i < replay.size(); ++i) {
    if (!configured()) {
      // Reset meanwhile: what is left stays queued, ahead of anything queued since.
      pending_.insert(pending_.begin(), std::make_move_iterator(replay.begin() + static_cast<std::ptrdiff_t>(i)),
                      std::make_move_iterator(replay.end()));
      return;
    }
    const PendingMessage& message = replay[i];
    deliver(*Logger::getLogger(message.category), message.level, message.message, message.details, message.exception,
            message.token);
  }
}

void LogManager::restart() {
  std::lock_guard queue(pendingMutex_);
  std::lock_guard lock(logFileMutex);
  state = NotConfigured;
  queueUntilConfigured = true;
  pending_.clear();
}

void LogManager::deliver(const Logger& logger, int level, std::string_view message, std::string_view details,
                         bool exception, const std::shared_ptr<void>& token) {
  if (LogReporter* r = logReporter(); r && level <= Fatal) {
    const std::string text(details.empty() ? message : details);
    if (exception) {
      if (level >= logger.level(2)) r->reportException(logger.qualifiedName(), level, text, token);
    } else if (level >= logger.level(1)) {
      r->report(logger.qualifiedName(), level, text);
    }
  }
  if (logger.isEnabled(level)) writeLine(logger, level, message);
}

void LogManager::dispatch(const Logger& logger, int level, std::string_view message, std::string_view details,
                          bool exception) {
  if (configured()) {
    deliver(logger, level, message, details, exception, nullptr);
    return;
  }
  // An exception's token is made where it is logged, before any lock.
  std::shared_ptr<void> token;
  LogReporter* r = logReporter();
  if (exception && r && queueing()) token = r->makeToken();
  std::unique_lock queue(pendingMutex_);
  // Configured meanwhile: the replay has taken the queue, or waits for it.
  if (configured()) {
    queue.unlock();
    deliver(logger, level, message, details, exception, nullptr);
    return;
  }
  // Every message is kept, whatever its level: the thresholds in force at the replay decide.
  if (queueing())
    pending_.push_back(
        {logger.qualifiedName(), level, std::string(message), std::string(details), exception, std::move(token)});
}

void LogManager::log(const Core::LoggerBase& logger, int level, std::string_view message, std::string_view details) {
  if (const auto* own = dynamic_cast<const Logger*>(&logger)) {
    dispatch(*own, level, message, details, false);
    return;
  }
  logRecord(logger, level, message, details);
}

void LogManager::logRecord(const Core::LoggerBase& logger, int level, std::string_view message,
                           std::string_view details) {
  if (!configured()) {
    std::unique_lock queue(pendingMutex_);
    if (!configured()) {
      if (queueing())
        pending_.push_back(
            {qualifiedNameOf(logger), level, std::string(message), std::string(details), false, nullptr});
      return;
    }
  }
  if (logger.isEnabled(level)) writeLine(logger, level, message);
}

bool LogManager::configured() const {
  std::lock_guard lock(logFileMutex);
  return state == Open;
}
bool LogManager::queueing() const {
  std::lock_guard lock(logFileMutex);
  return queueUntilConfigured;
}
bool LogManager::off() const {
  std::lock_guard lock(logFileMutex);
  return state == Off;
}
LogSettings LogManager::settings() const {
  std::lock_guard lock(logFileMutex);
  LogSettings settings;
  settings.sourceName = sourceName;
  settings.logFile = logFile;
  settings.append = append;
  settings.versionFirst = versionFirst;
  settings.versionSecond = versionSecond;
  settings.extraHeaderLine = extraHeaderLine;
  return settings;
}
size_t LogManager::queuedCount() const {
  std::lock_guard lock(pendingMutex_);
  return pending_.size();
}

}  // namespace Dlm
