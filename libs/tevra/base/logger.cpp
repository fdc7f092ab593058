#include "tevra/base/logger.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

#include "tevra/base/logger_config.h"

namespace Dlm {

namespace {
constexpr int32_t kDefaultThresholds[3] = {Info, Error, Fatal};

}  // namespace

std::vector<std::string> splitLoggerName(std::string_view name) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of(std::string_view(".\0", 2), start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) parts.emplace_back(part);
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
    : id_(std::move(id)), category_(std::move(category)) {
  for (int i = 0; i < 3; ++i) levels_[i] = thresholds[i];
  resolveRules();
}

void Logger::resolveRules() {
  std::lock_guard lock(mutex_);
  resolveConfigRules(configRules(WriteSink), category_, levels_[0], fileName_, append_);
  resolveConfigRules(configRules(ReportSink), category_, levels_[1], fileName_, append_);
  resolveConfigRules(configRules(ExceptionSink), category_, levels_[2], fileName_, append_);
}

void Logger::applyConfigRules() {
  resolveRules();
  std::lock_guard lock(mutex_);
  for (auto& [id, child] : children_) child->applyConfigRules();
}

std::string Logger::fileName() const {
  std::lock_guard lock(mutex_);
  return fileName_;
}

int Logger::append() const {
  std::lock_guard lock(mutex_);
  return append_;
}

Logger& Logger::root() {
  static Logger* instance = new Logger("", "", kDefaultThresholds);  // never destroyed: callers keep pointers
  return *instance;
}

Logger* Logger::getLogger(std::string_view name, LevelInheritance inheritance) {
  Logger& top = root();
  const std::vector<std::string> parts = splitLoggerName(name);
  if (parts.empty()) return &top;
  std::lock_guard lock(top.mutex_);
  Logger* current = &top;
  std::string prefix;
  for (const std::string& part : parts) {
    prefix += prefix.empty() ? part : "." + part;
    auto found = current->children_.find(part);
    if (found == current->children_.end()) {
      const bool follows =
          inheritance == LevelInheritance::Yes || (inheritance == LevelInheritance::BelowRoot && current != &top);
      auto child = std::make_unique<Logger>(part, prefix, follows ? current->levels_ : kDefaultThresholds);
      child->inherit_ = follows;
      found = current->children_.emplace(part, std::move(child)).first;
    }
    current = found->second.get();
  }
  return current;
}

bool Logger::isEnabled(int level) const {
  std::lock_guard lock(mutex_);
  return level >= levels_[0];
}

int Logger::level(int sink) const {
  std::lock_guard lock(mutex_);
  return levels_[std::clamp(sink, 0, 2)];
}

void Logger::logMessage(int level, std::string_view text) { LogManager::instance().dispatch(*this, level, text); }
void Logger::logException(int level, std::string_view message) {
  LogManager::instance().dispatch(*this, level, message, true);
}

namespace {
std::atomic<LogReporter*> reporter{nullptr};
}  // namespace

LogReporter* logReporter() { return reporter.load(); }
void setLogReporter(LogReporter* r) { reporter.store(r); }

void Logger::setLevel(int sink, int level, bool recursive) {
  if (sink < 0 || sink > 2) return;
  std::lock_guard lock(mutex_);
  levels_[sink] = level;
  if (!recursive) return;
  for (auto& [id, child] : children_)
    if (child->inherit_) child->setLevel(sink, level, true);
}

LogManager& LogManager::instance() {
  static LogManager* manager = new LogManager;
  return *manager;
}

void LogManager::configure(const LogSettings& settings) {
  std::vector<Pending> replay;
  {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    configured_ = true;
    fileFailed_ = false;
    opened_.clear();
    replay.assign(pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_), pending_.end());
    pending_.clear();
    pending_.shrink_to_fit();
    pendingStart_ = 0;
  }
  // The thresholds in force now decide what is reported and written.
  for (const Pending& message : replay)
    deliver(*Logger::getLogger(message.category), message.level, message.message, message.exception, message.token);
}

void LogManager::reset() {
  std::lock_guard lock(mutex_);
  configured_ = false;
  pending_.clear();
  pendingStart_ = 0;
}

void LogManager::deliver(const Logger& logger, int level, std::string_view message, bool exception,
                         const std::shared_ptr<void>& token) {
  if (LogReporter* r = logReporter(); r && level <= Fatal) {
    const std::string text(message);
    if (exception) {
      if (level >= logger.level(2)) r->reportException(logger.category(), level, text, token);
    } else if (level >= logger.level(1)) {
      r->report(logger.category(), level, text);
    }
  }
  if (logger.isEnabled(level)) writeLine(logger, level, message);
}

void LogManager::dispatch(const Logger& logger, int level, std::string_view message, bool exception) {
  // An exception's token is made where it is logged, before any lock.
  std::shared_ptr<void> token;
  LogReporter* r = logReporter();
  if (exception && r && !configured()) token = r->makeToken();
  {
    std::lock_guard lock(mutex_);
    if (!configured_) {
      // Bounded: past the limit the oldest message goes, so an unconfigured engine never grows without end.
      if (settings_.queueLimit == 0) {
        ++dropped_;
        return;
      }
      if (pending_.size() - pendingStart_ >= settings_.queueLimit) {
        ++pendingStart_;
        ++dropped_;
        if (pendingStart_ * 2 >= pending_.size()) {
          pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_));
          pendingStart_ = 0;
        }
      }
      pending_.push_back({logger.category(), level, std::string(message), exception, std::move(token)});
      return;
    }
  }
  deliver(logger, level, message, exception, token);
}

bool LogManager::openOnce(const std::string& path, bool append) {
  if (std::find(opened_.begin(), opened_.end(), path) != opened_.end()) return true;
  makeParentFolders(path);
  std::FILE* file = std::fopen(path.c_str(), append ? "a" : "w");
  if (!file) return false;
  std::fclose(file);
  opened_.push_back(path);
  return true;
}

void LogManager::writeLine(const Logger& logger, int level, std::string_view message) {
  const std::string own = logger.fileName();
  const int append = logger.append();
  std::lock_guard lock(mutex_);
  // A logger's own file, else the main one; nothing without either.
  const std::string& path = own.empty() ? settings_.logFile : own;
  if (path.empty() || (fileFailed_ && path == settings_.logFile)) return;
  const bool appending = own.empty() ? settings_.append : append != 0;
  std::FILE* file = openOnce(path, appending) ? std::fopen(path.c_str(), "a") : nullptr;
  if (!file) {
    if (path == settings_.logFile) {
      std::fprintf(stderr, "Unable to write to log file '%s'\nSwitching off error log.\n", path.c_str());
      fileFailed_ = true;
    }
    return;
  }
  char stamp[64] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%b %d %H:%M:%S ", &local);
  std::string prefix = stamp;
  if (!settings_.lineTag.empty()) prefix += "(" + settings_.lineTag + ") ";
  if (!logger.category().empty()) prefix += "[" + logger.category() + "] ";
  if (level == Error) prefix += "Error: ";
  if (level == Fatal) prefix += "Fatal error: ";
  std::string_view text = message;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string line = prefix;
  for (char c : text) {
    line += c;
    if (c == '\n') line += prefix;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

bool LogManager::configured() const {
  std::lock_guard lock(mutex_);
  return configured_;
}
LogSettings LogManager::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}
size_t LogManager::queuedCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size() - pendingStart_;
}
size_t LogManager::droppedCount() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}
size_t LogManager::queueLimit() const {
  std::lock_guard lock(mutex_);
  return settings_.queueLimit;
}

}  // namespace Dlm
