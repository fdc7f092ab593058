// What the planar tracker's root logger reports while a test looks: every line from Trace up, with its level.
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
  size_t count(const std::string& text) const {
    size_t n = 0;
    for (const auto& line : lines) n += line.second.find(text) != std::string::npos;
    return n;
  }
};

/// Records what the root logger reports from Trace up while it lives. Messages formatted only for an enabled
/// level are enabled too; an unconfigured manager is configured without a file, so nothing is written.
class RecordedLog {
 public:
  RecordedLog()
      : written_(Dlm::Logger::root().level(0)),
        reported_(Dlm::Logger::root().level(1)),
        wasConfigured_(Dlm::LogManager::instance().configured()) {
    // Until it is configured the manager only queues.
    if (!wasConfigured_) Dlm::LogManager::instance().configure({});
    Dlm::Logger::root().setLevel(0, Dlm::Trace, false);
    Dlm::Logger::root().setLevel(1, Dlm::Trace, false);
    Dlm::setLogReporter(&recorder);
  }
  ~RecordedLog() {
    Dlm::setLogReporter(nullptr);
    Dlm::Logger::root().setLevel(0, written_, false);
    Dlm::Logger::root().setLevel(1, reported_, false);
    if (!wasConfigured_) Dlm::LogManager::instance().reset();
  }
  RecordedLog(const RecordedLog&) = delete;
  RecordedLog& operator=(const RecordedLog&) = delete;
  Recorder recorder;

 private:
  int written_, reported_;
  bool wasConfigured_;
};

}  // namespace tevra_test
