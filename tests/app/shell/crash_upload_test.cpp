// The upload consent held by the crash reporter, and what it lets go to the crash-report service.
#include "app/shell/crash_recovery.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

#include "core/base/config.h"
#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/os/assertion.h"
#include "core/os/file_system.h"
#include "core/platform/breadcrumbs.h"
#include "core/platform/ids/resource_symbols.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/apply_preferences.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"

namespace {

/// A service on a loopback port that answers every request with 200 and keeps the bodies' bytes.
class ReportService {
 public:
  ReportService() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ReportService() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/report"; }
  int requests() const { return requests_; }
  std::string received() const { return received_; }

 private:
  void Serve() {
    for (int client; (client = accept(listener_, nullptr, nullptr)) >= 0;) {
      std::string request;
      char buffer[4096];
      // Reads the head and as much of the body as its length says.
      size_t need = std::string::npos;
      for (ssize_t got; request.size() < need && (got = read(client, buffer, sizeof buffer)) > 0;) {
        request.append(buffer, size_t(got));
        if (const size_t end = request.find("\r\n\r\n"); end != std::string::npos && need == std::string::npos) {
          const size_t at = request.find("Content-Length: ");
          need = end + 4 + (at != std::string::npos && at < end ? std::stoul(request.substr(at + 16)) : 0);
        }
      }
      received_ += request;
      ++requests_;
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!write(client, reply.data(), reply.size());
      close(client);
    }
  }
  int listener_ = -1, port_ = 0;
  std::atomic<int> requests_ = 0;
  std::string received_;
  std::thread thread_;
};

class CrashUploadTest : public AppTest {};

TEST_F(CrashUploadTest, ReportsGoOnlyWhileTheConsentIsGivenAndAskKeepsTheConsentHeld) {
  ReportService service;
  const std::string report = MakePath(CrashReportFolder(), "crash-1-1.txt");
  CreateDirectories(CrashReportFolder());
  ASSERT_TRUE(WriteWholeFile(report, "signal 11 (Segmentation fault)\n"));
  // The start-up applied this folder's "No"; a reporter that never heard an answer holds none.
  EXPECT_EQ(HeldReportConsent(), ReportConsent::Revoked);
  ASSERT_TRUE(DeleteFile(MakePath(CrashReportFolder(), "user-consent")));
  const auto applied = [](int preference) {
    const ScopedPref consent(Pref::uploadConsent, preference);
    ApplyUploadConsent();
    return HeldReportConsent();
  };
  EXPECT_EQ(applied(-1), ReportConsent::Unknown);
  EXPECT_EQ(UploadCrashReports(service.Url()), 0) << "never asked, never agreed";
  EXPECT_EQ(applied(0), ReportConsent::Revoked);
  EXPECT_EQ(applied(-1), ReportConsent::Revoked) << "(Ask) leaves the earlier answer";
  EXPECT_EQ(UploadCrashReports(service.Url()), 0);
  EXPECT_EQ(service.requests(), 0);
  EXPECT_TRUE(FileExists(report));

  EXPECT_EQ(applied(1), ReportConsent::Given);
  EXPECT_EQ(applied(-1), ReportConsent::Given);
  EXPECT_EQ(UploadCrashReports(""), 0) << "no address, nothing sent";
  EXPECT_TRUE(FileExists(report));
  EXPECT_EQ(UploadCrashReports(service.Url()), 1);
  EXPECT_EQ(service.requests(), 1);
  EXPECT_NE(service.received().find("signal 11 (Segmentation fault)"), std::string::npos);
  EXPECT_FALSE(FileExists(report));
}

// A report goes as one form with the usage file and the redacted scene that it took with it, which go with it.
TEST_F(CrashUploadTest, AReportTakesItsAttachmentsAlong) {
  ReportService service;
  const ScopedPref consent(Pref::uploadConsent, 1);
  ApplyUploadConsent();
  CreateDirectories(CrashReportFolder());
  const std::string report = MakePath(CrashReportFolder(), "crash-2-2.txt");
  ASSERT_TRUE(WriteWholeFile(report, "signal 6 (Aborted)\n"));
  ASSERT_TRUE(WriteWholeFile(report + ".analytics", "Event\ttype\tShutdown\n"));
  ASSERT_TRUE(WriteWholeFile(report + ".redacted", std::string("MVI\0scene", 9)));
  EXPECT_EQ(UploadCrashReports(service.Url()), 1);
  const std::string body = service.received();
  EXPECT_NE(body.find("Content-Type: multipart/form-data; boundary="), std::string::npos);
  for (const char* part : {"name=\"report\"; filename=\"crash-2-2.txt\"", "signal 6 (Aborted)",
                           "filename=\"analytics.txt\"", "Event\ttype\tShutdown", "filename=\"redacted_crash.mvi\""})
    EXPECT_NE(body.find(part), std::string::npos) << part;
  EXPECT_NE(body.find(std::string("MVI\0scene", 9)), std::string::npos);
  for (const std::string& gone : {report, report + ".analytics", report + ".redacted"}) EXPECT_FALSE(FileExists(gone));

  // An event copies them as they are when it is sent.
  ASSERT_TRUE(WriteWholeFile(MakePath(LogsFolder(), "analytics.txt"), "usage so far\n"));
  const std::string event = SendCrashReportEvent("AI Bug Report", "it went wrong");
  ASSERT_FALSE(event.empty());
  EXPECT_EQ(ReadWholeFile(event + ".analytics"), "usage so far\n");
  EXPECT_FALSE(FileExists(event + ".redacted")) << "no redacted scene was written";

  // The event names itself, when and where it was sent, then its one exception's type and value.
  const std::string text = ReadWholeFile(event).value_or("");
  const std::regex head(
      "^event_id: [0-9a-f]{32}\ntimestamp: (\\d{4})-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\nplatform: Linux\n"
      "type: AI Bug Report\nvalue: it went wrong\n");
  std::smatch found;
  ASSERT_TRUE(std::regex_search(text, found, head)) << text;
  std::tm utc{};
  const std::time_t now = std::time(nullptr);
  gmtime_r(&now, &utc);
  EXPECT_NEAR(std::stoi(found[1]), utc.tm_year + 1900, 1);
  const std::string other = ReadWholeFile(SendCrashReportEvent("AI Bug Report", "again")).value_or("");
  EXPECT_NE(other.substr(0, 42), text.substr(0, 42)) << "each event has its own identifier";
}

/// The deployment's crash-report address until the end of the scope.
class ScopedReportAddress {
 public:
  explicit ScopedReportAddress(const std::string& address) : saved_(GlobalConfig()) {
    GlobalConfig() = {};
    ParseConfigText(GlobalConfig(), "config 'glob'\ncrsh \"" + address + "\"\n");
  }
  ~ScopedReportAddress() { GlobalConfig() = saved_; }

 private:
  const ConfigTable saved_;
};

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A report filed during the run (an AI client's, a script's error) goes at once with the files it took along, once
// the user agreed and the deployment gives an address; otherwise it waits in the report folder for a later upload.
TEST_F(CrashUploadTest, AnEventGoesAtOnceWithTheConsentAndAnAddress) {
  ReportService service;
  const ScopedReportAddress address(service.Url());
  EXPECT_EQ(CrashReportAddress(), service.Url());
  ASSERT_TRUE(WriteWholeFile(MakePath(LogsFolder(), "analytics.txt"), "usage so far\n"));
  std::string withheld;
  {
    const ScopedPref consent(Pref::uploadConsent, 0);
    ApplyUploadConsent();
    withheld = SendCrashReportEvent("AI Bug Report", "kept back");
    FinishCrashReportSends();
  }
  EXPECT_EQ(service.requests(), 0) << "no consent, nothing sent";
  EXPECT_TRUE(FileExists(withheld));
  EXPECT_TRUE(FileExists(withheld + ".analytics"));

  const ScopedPref consent(Pref::uploadConsent, 1);
  ApplyUploadConsent();
  const std::string event = SendCrashReportEvent("AI Bug Report", "sent at once");
  FinishCrashReportSends();
  ASSERT_EQ(service.requests(), 1);
  std::string body = service.received();
  for (const std::string& part : {"name=\"report\"; filename=\"" + FileNameOf(event) + "\"",
                                  std::string("type: AI Bug Report\nvalue: sent at once\n"),
                                  std::string("filename=\"analytics.txt\""), std::string("usage so far\n")})
    EXPECT_EQ(Occurrences(body, part), 1u) << part;
  EXPECT_EQ(body.find("kept back"), std::string::npos) << "only the new report goes at once";
  for (const std::string& gone : {event, event + ".analytics"}) EXPECT_FALSE(FileExists(gone)) << gone;
  EXPECT_TRUE(FileExists(withheld)) << "an earlier report waits for the next upload";

  // With the start-up upload running alongside, each report goes once.
  const std::string another = SendCrashReportEvent("AI Bug Report", "once only");
  std::thread startUp([&] { UploadCrashReports(service.Url()); });
  startUp.join();
  FinishCrashReportSends();
  EXPECT_EQ(service.requests(), 3);
  body = service.received();
  EXPECT_EQ(Occurrences(body, "value: once only\n"), 1u);
  EXPECT_EQ(Occurrences(body, "value: kept back\n"), 1u);
  for (const std::string& gone : {withheld, another}) EXPECT_FALSE(FileExists(gone)) << gone;

  // A service that does not take the report leaves it for the next start.
  const ScopedReportAddress nobody("http://127.0.0.1:1/report");
  const std::string refused = SendCrashReportEvent("AI Bug Report", "nobody there");
  FinishCrashReportSends();
  EXPECT_TRUE(FileExists(refused));
  EXPECT_TRUE(FileExists(refused + ".analytics"));
  EXPECT_EQ(service.requests(), 3);
}

// Once the crash reporter is set up, applying the preferences again (the preferences panel's OK, Pref.Reload, the
// command port, Reset Preferences) hands the consent preference to it: no new start is needed.
TEST_F(CrashUploadTest, ApplyingThePreferencesAppliesTheConsent) {
  SetUpCrashReporter();
  for (const auto& [preference, held] : {std::pair{0, ReportConsent::Revoked},
                                         {1, ReportConsent::Given},
                                         {-1, ReportConsent::Given},
                                         {0, ReportConsent::Revoked}}) {
    const ScopedPref consent(Pref::uploadConsent, preference);
    ApplyPreferences();
    EXPECT_EQ(HeldReportConsent(), held) << preference;
  }
  CloseCrashReporter();
}

// A user breadcrumb is filed as type "user", level "info", under its category ("unknown" when none is given), and
// its message names the id by its symbol, or by its number when it has none.
TEST(CrashBreadcrumbs, UserActionsAreNamedByTheirIds) {
  AddUserBreadcrumb("click", IDM_FILE_SAVE);
  AddUserBreadcrumb("", 54321);
  AddUserBreadcrumb(std::string("opening_") + "Tidy Up", 54322);
  const std::vector<CrashBreadcrumbRecord> crumbs = CrashBreadcrumbRecords();
  ASSERT_GE(crumbs.size(), 3u);
  const auto named = std::ranges::find(ResourceSymbols(), IDM_FILE_SAVE, &ResourceSymbol::value);
  ASSERT_NE(named, ResourceSymbols().end());
  const auto filed = [](const CrashBreadcrumbRecord& c) {
    return c.text + "|" + c.type + "|" + c.category + "|" + c.level;
  };
  EXPECT_EQ(filed(crumbs[crumbs.size() - 3]), std::string(named->name) + "|user|click|info");
  EXPECT_EQ(filed(crumbs[crumbs.size() - 2]), "id 54321|user|unknown|info");
  EXPECT_EQ(filed(crumbs.back()), "id 54322|user|opening_Tidy Up|info");
}

TEST(CrashBreadcrumbs, AFailedChecksBreadcrumbIsMarkedAsAnError) {
  AddCrashBreadcrumb("Begin() at here");
  AddCrashBreadcrumb("x > 0 \rFile f.cpp Line 3", true);
  const std::vector<std::string> crumbs = CrashBreadcrumbs();
  ASSERT_GE(crumbs.size(), 2u);
  EXPECT_EQ(crumbs[crumbs.size() - 2], "Begin() at here");
  EXPECT_EQ(crumbs.back(), "[error] x > 0 \rFile f.cpp Line 3");
}

}  // namespace
