// A local, append-only record of how the program is used: "analytics.txt" in the logs folder, blank-line-separated
// records of a name, a time stamp, the session id and properties. Nothing leaves the machine unless an upload address
// is set.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using AnalyticsProperties = std::vector<std::pair<std::string, std::string>>;

// The operations that build a record's properties, in the order they are written; a key may come twice.
/// A null value is taken as empty.
void AnalyticsAddString(AnalyticsProperties& properties, std::string_view key, const char* value);
inline void AnalyticsAddString(AnalyticsProperties& properties, std::string_view key, std::string_view value) {
  properties.emplace_back(key, value);
}
/// Written with "%d".
void AnalyticsAddInt(AnalyticsProperties& properties, std::string_view key, int32_t value);
/// Written with a printf `format` that takes one double, such as "%.1f".
void AnalyticsAddNumber(AnalyticsProperties& properties, std::string_view key, const char* format, double value);
/// Empties the list and gives its storage back.
void AnalyticsFreeProperties(AnalyticsProperties& properties);

class UsageAnalytics {
 public:
  static UsageAnalytics& Instance();

  /// Draws the session id and logs the start line.
  void LogSessionStart();
  /// Hands an old or large file over for upload, opens the file and writes the machine and tool-usage records.
  void Start();
  /// The tool-usage and "Shutdown" records; closes the file.
  void Shutdown();

  /// Whether the record was written: not when the file is not open.
  bool WriteRecord(std::string_view name, const AnalyticsProperties& properties, std::string_view type = {});
  /// An "Event" record of that type, with one property when a key is given.
  void LogEvent(std::string_view type, std::string_view key = {}, std::string_view value = {});

  uint64_t UserId() const { return userId_; }
  uint64_t SessionId() const { return sessionId_; }
  /// The processor and operating-system texts of the machine record, empty before `Start`.
  const std::string& ProcessorText() const { return processorText_; }
  const std::string& OSText() const { return osText_; }

  /// Sends a handed-over file to the usage-collection page of the server at `address` (scheme and host), and deletes it
  /// once the address has answered; with consent refused (0) it is deleted unsent. Without an address, or when it can't
  /// be read or sent, the file stays for the next run. Returns whether the file is gone.
  static bool UploadAnalytics(const std::string& path, const std::string& address, int consent);

  /// The tool-usage log's valid lines, "name: count" each, with the count after the last colon; invalid lines are
  /// logged and left out.
  static AnalyticsProperties ParseToolUsage(const std::string& text);

  /// The record text, as it is written.
  static std::string FormatRecord(std::string_view name, std::string_view time, uint64_t session,
                                  const AnalyticsProperties& properties, std::string_view type);

 private:
  void WriteMachineInfo();
  void log_mcp_usage();

  std::recursive_mutex mutex_;
  int file_ = -1;
  uint64_t userId_ = 0, sessionId_ = 0;
  std::string processorText_, osText_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<bool> shutDown_ = false;
};
