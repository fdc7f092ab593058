// What a logger of the planar tracker (the root by default) reports while a test looks: every line from a level up
// (Trace by default), with its level.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tevra/base/logger.h"

namespace tevra_test {

struct Recorder : Dlm::LogReporter {
  std::vector<std::pair<int, std::string>> lines;
  void report(const std::string&, int32_t level, const std::string& text) override { lines.emplace_back(level, text); }
  std::shared_ptr<void> makeToken() override { return nullptr; }
  void reportException(const std::string&, int32_t, const std::string&, const std::shared_ptr<void>&) override {}
  /// Whether a line of the level starts with the text.
  bool has(int level, const std::string& text) const {
    for (const auto& [l, t] : lines)
      if (l == level && t.starts_with(text)) return true;
    return false;
  }
  /// The lines that contain the text, at any level.
  size_t count(const std::string& text) const { return containing(text).size(); }
  std::vector<std::string> containing(const std::string& text) const {
    std::vector<std::string> found;
    for (const auto& line : lines)
      if (line.second.find(text) != std::string::npos) found.push_back(line.second);
    return found;
  }
};

/// Records what the logger reports from the level up while it lives. Messages formatted only for an enabled
/// level are enabled too; an unconfigured manager is configured without a file, so nothing is written.
class RecordedLog {
 public:
  explicit RecordedLog(Dlm::Logger& logger = Dlm::Logger::root(), int level = Dlm::Trace)
      : logger_(logger),
        written_(logger.level(0)),
        reported_(logger.level(1)),
        wasConfigured_(Dlm::LogManager::instance().configured()) {
    // Until it is configured the manager only queues.
    if (!wasConfigured_) Dlm::LogManager::instance().initialise({});
    logger_.setLevel(0, level, false);
    logger_.setLevel(1, level, false);
    Dlm::setLogReporter(&recorder);
  }
  ~RecordedLog() {
    Dlm::setLogReporter(nullptr);
    logger_.setLevel(0, written_, false);
    logger_.setLevel(1, reported_, false);
    if (!wasConfigured_) Dlm::LogManager::instance().restart();
  }
  RecordedLog(const RecordedLog&) = delete;
  RecordedLog& operator=(const RecordedLog&) = delete;
  Recorder recorder;

 private:
  Dlm::Logger& logger_;
  int written_, reported_;
  bool wasConfigured_;
};

}  // namespace tevra_test
