/*
 * Appends usage records to a text file in the logs folder through one shared object, and passes
 * older files to a delayed upload. Start sets an old or large file aside, opens the current one,
 * then records the machine and the pending tool counts; Shutdown records the counts again and the
 * run's length, then closes the file. Records pass through WriteRecord, which holds mutex_ and
 * fails while file_ is -1. LogSessionStart has to run before Start, or the machine record carries
 * zero for both ids. The upload waits on a detached thread and looks at shutDown_ before it sends.
 */
#include "app/shell/usage_analytics.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "app/shell/version_line.h"
#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/http.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/base/unique_id.h"
#include "core/base/user_id.h"
#include "core/base/version.h"
#include "core/os/clock.h"
#include "core/os/file_system.h"
#include "core/os/system_info.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/solve/solve_stats.h"
#include "ui/window/first_run.h"

namespace {

// The comparison in Start is strict, so a file of exactly 1,048,576 bytes stays in use.
constexpr size_t kHandOverSize = 1 << 20;
constexpr int kUploadDelayMs = 42000;
constexpr char kAnalyticsFile[] = "analytics.txt", kUploadingFile[] = "analytics_uploading.txt";
constexpr char kToolUsageFile[] = "mcp_tool_usage.txt", kToolUsageLock[] = "mcp_tool_usage.lock";
/// Where on the usage-collection server the records go.
constexpr char kUploadPath[] = "/usage-data-collection.php";
/// What a tool-usage line and its parts are trimmed of.
constexpr std::string_view kToolUsageBlanks = " \t\n\v\f\r";

// The result is a view into the argument and lasts no longer than that text. " a b \r" gives "a
// b"; text of nothing but blanks gives an empty view.
std::string_view TrimToolUsage(std::string_view text) {
  const size_t first = text.find_first_not_of(kToolUsageBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kToolUsageBlanks) - first + 1);
}

// Gives, for example, "2026-12-28T16:59:03+0100". ReadFirstRecordTime parses this layout up to the
// seconds, so the two have to change together.
std::string LocalTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return text;
}

/// The time of the file's first record, or nothing.
/// The time of the file's first record that has one, taken as UTC (the zone offset is ignored).
std::optional<FILETIME> ReadFirstRecordTime(const std::string& path) {
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return std::nullopt;
  // Only the first line of a record is tried, so a property whose value looks like a time isn't
  // taken for the record's own.
  bool recordStart = true;
  size_t at = 0;
  while (at < text->size()) {
    // A last line without a newline makes find return npos; the minimum turns that into the end of
    // the text, and the step past it ends the loop.
    const size_t end = std::min(text->find('\n', at), text->size());
    const std::string line = text->substr(at, end - at);
    int year, month, day, hour, minute, second;
    // sscanf doesn't count the skipped name, so "Shutdown: 2026-12-28T16:59:03+0100" gives exactly
    // 6.
    if (recordStart &&
        std::sscanf(line.c_str(), "%*[^:]: %d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second) == 6) {
      // The zero in third place is the day of the week, which SystemTimeToFileTime ignores.
      const SYSTEMTIME time{uint16_t(year),   uint16_t(month),  0, uint16_t(day), uint16_t(hour),
                            uint16_t(minute), uint16_t(second), 0};
      FILETIME first;
      SystemTimeToFileTime(&time, &first);
      return first;
    }
    // A blank line closes a record, so the line after it starts the next one. The test for '\r'
    // does the same for text with CRLF line ends.
    recordStart = line.empty() || line[0] == '\r';
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

// A string literal picks this overload, as the string_view one would need a conversion.
void AnalyticsAddString(AnalyticsProperties& properties, std::string_view key, const char* value) {
  properties.emplace_back(key, value ? value : "");
}

void AnalyticsAddInt(AnalyticsProperties& properties, std::string_view key, int32_t value) {
  properties.emplace_back(key, StringPrintf("%d", value));
}

void AnalyticsAddNumber(AnalyticsProperties& properties, std::string_view key, const char* format, double value) {
  properties.emplace_back(key, StringPrintf(format, value));
}

// Swapping with a temporary releases the storage, where clear() would keep the capacity.
void AnalyticsFreeProperties(AnalyticsProperties& properties) { AnalyticsProperties().swap(properties); }

// The object is never deleted, so it is still there for the exit handler and for the detached
// upload thread, which both use it late in the run.
UsageAnalytics& UsageAnalytics::Instance() {
  static UsageAnalytics* analytics = new UsageAnalytics;
  return *analytics;
}

// The empty line at the end is what separates records, and ReadFirstRecordTime relies on it. The
// session id is in hexadecimal without leading zeros: 255 gives "SessionID: ff".
std::string UsageAnalytics::FormatRecord(std::string_view name, std::string_view time, uint64_t session,
                                         const AnalyticsProperties& properties, std::string_view type) {
  std::string record = std::string(name) + ": " + std::string(time) + "\n";
  if (!type.empty()) record += "Type: " + std::string(type) + "\n";
  record += StringPrintf("SessionID: %llx\n", static_cast<unsigned long long>(session));
  for (const auto& [key, value] : properties) record += key + ": " + value + "\n";
  return record + "\n";
}

// The record goes out in a single write under the lock, so records from several threads don't mix.
// A short write counts as a failure; log_mcp_usage keeps its counts when this returns false.
bool UsageAnalytics::WriteRecord(std::string_view name, const AnalyticsProperties& properties, std::string_view type) {
  std::lock_guard lock(mutex_);
  if (file_ < 0) return false;
  const std::string record = FormatRecord(name, LocalTimeStamp(), sessionId_, properties, type);
  return write(file_, record.data(), record.size()) == ssize_t(record.size());
}

void UsageAnalytics::LogEvent(std::string_view type, std::string_view key, std::string_view value) {
  AnalyticsProperties properties;
  if (!key.empty()) AnalyticsAddString(properties, key, value);
  WriteRecord("Event", properties, type);
}

void UsageAnalytics::LogSessionStart() {
  sessionId_ = uint64_t(NewUniqueId());
  userId_ = uint64_t(GetUserId());
  LogQuietf("Starting Moravelle %s Build %d.\nUserID: %llx\nSessionID: %llx\n", kReleaseName, 6805,
            static_cast<unsigned long long>(userId_), static_cast<unsigned long long>(sessionId_));
}

// The hand-over has to come before the file is opened: a descriptor opened earlier would follow
// the moved file, and new records would land in the one awaiting upload.
void UsageAnalytics::Start() {
  const std::string path = MakePath(LogsFolder(), kAnalyticsFile);
  if (const std::optional<std::string> text = ReadWholeFile(path); text && !text->empty()) {
    // A week in FILETIME's 100-nanosecond units.
    constexpr int64_t kWeek = 6'048'000'000'000;
    SYSTEMTIME today;
    GetSystemTime(&today);
    FILETIME now;
    SystemTimeToFileTime(&today, &now);
    const std::optional<FILETIME> first = ReadFirstRecordTime(path);
    // Without a readable record time the age is unknown, and the size alone decides.
    const bool old = first && now.Ticks() - first->Ticks() > kWeek;
    // Handed over for an upload, which waits for an address to be set; nothing is sent without one.
    if (text->size() > kHandOverSize || old) MoveFile(path, MakePath(LogsFolder(), kUploadingFile));
  }
  // This also finds a file that an earlier run left unsent, not just one moved a moment ago.
  if (const std::string uploading = MakePath(LogsFolder(), kUploadingFile); FileExists(uploading)) {
    // Sent a while after start-up, so that it takes nothing from the start; a run that ends sooner leaves it.
    std::thread([this, uploading, address = UploadAddress()] {
      std::this_thread::sleep_for(std::chrono::milliseconds(kUploadDelayMs));
      // The consent is read after the wait, so a change made in the first 42 seconds of the run
      // still counts, whereas the address is the one from the start.
      if (!shutDown_) UploadAnalytics(uploading, address, PrefInt(Pref::uploadConsent));
    }).detach();
  }
  {
    std::lock_guard lock(mutex_);
    // If this fails, file_ stays negative and each later WriteRecord returns false; the program
    // runs on without a record.
    file_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0664);
  }
  // A run that ends without closing the file, as a batch run does, closes it with its "Shutdown" record at exit.
  static const bool closesAtExit = std::atexit([] { Instance().Shutdown(); }) == 0;
  static_cast<void>(closesAtExit);
  // Shutdown measures the run's length from here.
  start_ = std::chrono::steady_clock::now();
  WriteMachineInfo();
  log_mcp_usage();
}

// Consent is tested before the address, so a refusal deletes the file even when no address is set.
bool UsageAnalytics::UploadAnalytics(const std::string& path, const std::string& address, int consent) {
  if (consent == 0) return DeleteFile(path);
  if (address.empty()) return false;
  const std::optional<std::string> text = ReadWholeFile(path);
  if (!text) return false;
  std::string body = "user_data=";
  FormEncodeAppend(*text, body);
  // The setting names the server; the page on it is the program's own.
  std::string url = address;
  while (url.ends_with('/')) url.pop_back();
  url += kUploadPath;
  HttpRequest request(
      HttpOptions{.url = std::move(url), .headers = {{"User-Agent", "MoravelleUpdate/1.0"}}, .body = std::move(body)});
  // Wait blocks until the request is over, which is why Start calls this from a thread of its own.
  const HttpReply& reply = request.Wait();
  if (!reply.ok) {
    // A reply with no error text is logged by its status number instead.
    LogQuietText("Usage data not sent: " + (reply.error.empty() ? std::to_string(reply.status) : reply.error));
    return false;
  }
  return DeleteFile(path);
}

void UsageAnalytics::WriteMachineInfo() {
  // The platform's processor name stands in for the "machdep.cpu.brand_string" that another system's sysctl gives.
  const std::string processor = GetProcessorName();
  OSVERSIONINFO system;
  GetVersionEx(&system);
  MEMORYSTATUSEX status;
  GlobalMemoryStatusEx(&status);
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // Total memory in GiB, rounded to one decimal when written: 16 GiB plus the added 655360 bytes
  // is about 16.0006 and gives "16.0".
  const double memory = double(status.ullTotalPhys + 655360) / double(1ull << 30);
  std::string compiled = VersionLine();
  // Depends on the wording of VersionLine: what follows "compiled " is kept, then the closing
  // ".\n" is cut, leaving "Dec 28 2026 16:59:03". Change both together.
  compiled = compiled.substr(compiled.find("compiled ") + 9);
  if (compiled.ends_with(".\n")) compiled.resize(compiled.size() - 2);
  AnalyticsProperties properties;
  AnalyticsAddString(properties, "Machine", "Mactel64");
  AnalyticsAddInt(properties, "Threads", int32_t(info.dwNumberOfProcessors));
  processorText_ = processor.empty() ? "Unknown Apple" : std::string(Trimmed(processor));
  osText_ = StringPrintf("%d.%d.%d %s", system.dwMajorVersion, system.dwMinorVersion, system.dwBuildNumber,
                         system.szCSDVersion);
  AnalyticsAddString(properties, "AppleType", processorText_);
  AnalyticsAddNumber(properties, "RAM-GB", "%.1lf", memory);
  AnalyticsAddString(properties, "OSVersion", osText_);
  AnalyticsAddString(properties, "ID", StringPrintf("%llx", static_cast<unsigned long long>(userId_)));
  AnalyticsAddString(properties, "MoravelleMarketing", kReleaseName);
  AnalyticsAddString(properties, "MoravelleVersion", kVersionText);
  AnalyticsAddString(properties, "Compiled", compiled);
  WriteRecord("MachineInfo", properties);
  AnalyticsFreeProperties(properties);
}

// Repeated names aren't added up: each valid line gives a property of its own, in the log's order.
AnalyticsProperties UsageAnalytics::ParseToolUsage(const std::string& text) {
  AnalyticsProperties counts;
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // Blank lines are counted too, so the number in a log message matches the line in the file.
    ++number;
    const std::string_view trimmed = TrimToolUsage(line);
    if (trimmed.empty()) continue;
    const auto ignore = [&] {
      LogQuietText("log_mcp_usage: ignoring invalid usage data on line " + std::to_string(number) + ": " + line);
    };
    // The count follows the last colon, so a tool's name may hold colons of its own.
    const size_t colon = trimmed.rfind(':');
    if (colon == std::string_view::npos) {
      ignore();
      continue;
    }
    const std::string name(TrimToolUsage(trimmed.substr(0, colon)));
    std::string_view digits = TrimToolUsage(trimmed.substr(colon + 1));
    if (digits.starts_with('+')) digits.remove_prefix(1);
    uint64_t value = 0;
    bool valid = !digits.empty();
    for (const char c : digits) {
      // Tests for overflow before it happens: value * 10 + digit fits just when value is at most
      // (UINT64_MAX - digit) / 10. 18446744073709551615 passes, and the same number ending in 6 is
      // refused.
      if (c < '0' || c > '9' || value > (UINT64_MAX - uint64_t(c - '0')) / 10) {
        valid = false;
        break;
      }
      value = value * 10 + uint64_t(c - '0');
    }
    if (!valid) {
      LogQuietText("log_mcp_usage: invalid usage data on line " + std::to_string(number) + ": " + line);
      ignore();
      continue;
    }
    // Taken as a signed 32-bit count: what reads as negative is not a count.
    const int32_t count = int32_t(uint32_t(value));
    // "Tool: 3000000000" becomes -1294967296 and is ignored, while a count of 0 is kept.
    if (name.empty() || count < 0) {
      ignore();
      continue;
    }
    AnalyticsAddInt(counts, name, count);
  }
  return counts;
}

// The lock is held from before the reading until after the emptying. Otherwise a line appended in
// between would be wiped without having been recorded.
void UsageAnalytics::log_mcp_usage() {
  const std::string usage = MakePath(LogsFolder(), kToolUsageFile);
  const std::string lockPath = MakePath(LogsFolder(), kToolUsageLock);
  CreateDirectories(LogsFolder());
  // The MCP server program, which appends to the log, takes the same lock: the file is made open to it too.
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock < 0) {
    LogQuietText(std::string("log_mcp_usage: cannot open lock file: ") + std::strerror(errno));
    return;
  }
  int locked;
  // A signal can interrupt the wait for the lock; that is no failure, so the call is repeated.
  while ((locked = flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    LogQuietText(std::string("log_mcp_usage: cannot lock file: ") + std::strerror(errno));
    close(lock);
    return;
  }
  if (FILE* file = std::fopen(usage.c_str(), "rb")) {
    std::string text;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    // What was read before an error still counts.
    if (std::ferror(file)) LogQuietText("log_mcp_usage: error while reading " + usage);
    std::fclose(file);
    // The counts are emptied only once their record is written; otherwise they stay for the next run.
    if (const AnalyticsProperties counts = ParseToolUsage(text); !counts.empty() && WriteRecord("MCPUsage", counts)) {
      // Opening with "w" is what empties the file, so it is closed again at once.
      if (FILE* emptied = std::fopen(usage.c_str(), "w"))
        std::fclose(emptied);
      else
        LogQuietText("log_mcp_usage: cannot empty " + usage + ": " + std::strerror(errno));
    }
  } else if (FileExists(usage)) {
    // A log that doesn't exist is the ordinary case of no tool use and passes silently; one that
    // exists but can't be opened is reported.
    LogQuietText("log_mcp_usage: cannot open " + usage);
  }
  flock(lock, LOCK_UN);
  close(lock);
}

// May run twice, once by a direct call and again from the exit handler; the second call finds the
// file closed and returns. The flag is set before that test, so an upload still waiting is dropped
// either way.
void UsageAnalytics::Shutdown() {
  shutDown_ = true;
  {
    // Once closed, there is nothing to close: the tool-usage counts stay for the next run.
    std::lock_guard lock(mutex_);
    if (file_ < 0) return;
  }
  // Has to come while the file is still open, or WriteRecord would fail and the counts would stay
  // behind.
  log_mcp_usage();
  const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count() / 60;
  AnalyticsProperties properties;
  AnalyticsAddNumber(properties, "DurationMin", "%.1f", minutes);
  AnalyticsAddInt(properties, "Solves", int32_t(RecordedSolveCount()));
  WriteRecord("Shutdown", properties);
  AnalyticsFreeProperties(properties);
  std::lock_guard lock(mutex_);
  // Tested again because the lock was released since the first look, and another call may have
  // closed the file meanwhile.
  if (file_ >= 0) close(std::exchange(file_, -1));
}
