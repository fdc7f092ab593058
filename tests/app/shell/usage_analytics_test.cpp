#include "app/shell/usage_analytics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/shell/application.h"
#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/strings.h"
#include "core/os/clock.h"
#include "core/os/system_info.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/geoh/geoh_track.h"
#include "support/app/app_test.h"
#include "support/core/local_http_server.h"
#include "support/core/test_folders.h"

namespace {

TEST(UsageAnalyticsRecord, NameTimeTypeSessionAndProperties) {
  EXPECT_EQ(UsageAnalytics::FormatRecord("Event", "2026-12-21T04:10:07+0100", 0x1a2b, {{"Message", "x"}, {"K", ""}},
                                         "MCPBlocked"),
            "Event: 2026-12-21T04:10:07+0100\nType: MCPBlocked\nSessionID: 1a2b\nMessage: x\nK: \n\n");
  EXPECT_EQ(UsageAnalytics::FormatRecord("Shutdown", "t", 1, {}, {}), "Shutdown: t\nSessionID: 1\n\n");
}

class UsageAnalyticsTest : public AppTest {};

TEST_F(UsageAnalyticsTest, ARunLeavesItsMachineToolUsageAndShutdownRecords) {
  const std::string logs = LogsFolder();
  ASSERT_TRUE(WriteWholeFile(logs + "/mcp_tool_usage.txt", " solve : 3\nbad line\nexport:12\n"));
  Restart();  // the tool usage is collected as the program starts
  application.reset();
  const std::string text = ReadWholeFile(logs + "/analytics.txt").value_or("");
  EXPECT_NE(text.find("MachineInfo: "), std::string::npos);
  EXPECT_NE(text.find("MonitorInfo: "), std::string::npos);
  EXPECT_NE(text.find("Monitors: 1\n"), std::string::npos);
  EXPECT_NE(text.find("MoravelleVersion: 2026.12.6805\n"), std::string::npos);
  EXPECT_NE(text.find("MCPUsage: "), std::string::npos);
  EXPECT_NE(text.find("solve: 3\nexport: 12\n"), std::string::npos);
  EXPECT_NE(text.find("Shutdown: "), std::string::npos);
  EXPECT_EQ(ReadWholeFile(logs + "/mcp_tool_usage.txt").value_or("?"), "");
  Restart();
}

// A tracking run held back for folding reaches the records at a flush point: the exit command and the main window's
// close box write it, with its count; a program that ends without passing one leaves it unwritten.
TEST_F(UsageAnalyticsTest, HeldBackTrackingRecordsAreWrittenAtTheExitAndNotAtAnEndWithoutIt) {
  const std::string records = LogsFolder() + "/analytics.txt";
  enum class End { WithoutFlush, ExitCommand, CloseBox };
  for (const End end : {End::WithoutFlush, End::ExitCommand, End::CloseBox}) {
    application.reset();
    std::remove(records.c_str());
    Restart();
    AddGeoHAnalyticsReport({{"Objects", "3"}});
    FlushGeoHAnalytics();  // held back until another run differs from it or a flush point comes
    {
      const drive::ModalDismisser dismisser;
      if (end == End::ExitCommand) Send(IDM_FILE_EXIT);
      if (end == End::CloseBox) SendMessage(mainWindow(), WM_CLOSE, 0, 0);
      drive::Settle();
    }
    application.reset();
    const std::string text = ReadWholeFile(records).value_or("");
    const bool written = end != End::WithoutFlush;
    EXPECT_EQ(text.find("TrackGeoH: ") != std::string::npos, written) << int(end) << "\n" << text;
    if (written) {
      EXPECT_NE(text.find("Objects: 3\nRepeated: 1\n"), std::string::npos) << int(end) << "\n" << text;
    }
  }
  Restart();
}

// The interface language is loaded as the window is made, before its panes and before the record of its monitors.
TEST_F(UsageAnalyticsTest, TheLanguageIsRecordedBeforeTheMonitors) {
  // Language files are found among the user's scripts as the program starts.
  const std::string logs = LogsFolder(), file = ApplicationFolder() + "/scripts/Klingon.csv";
  ASSERT_TRUE(CreateDirectories(ApplicationFolder() + "/scripts"));
  ASSERT_TRUE(WriteWholeFile(file, "0,0,\"header\"\n"));
  SetPref(Pref::ttlanguage, "Klingon");
  std::remove((logs + "/analytics.txt").c_str());
  Restart();
  application.reset();
  const std::string text = ReadWholeFile(logs + "/analytics.txt").value_or("");
  SetPref(Pref::ttlanguage, "");
  std::remove(file.c_str());
  Restart();
  const size_t language = text.find("LanguageSettings: "), monitors = text.find("MonitorInfo: ");
  ASSERT_NE(language, std::string::npos) << text;
  ASSERT_NE(monitors, std::string::npos) << text;
  EXPECT_LT(language, monitors);
}

// A file whose first record is more than a week old is handed over for upload as the program starts; a newer one
// stays and grows.
TEST_F(UsageAnalyticsTest, AFileStartedMoreThanAWeekAgoIsHandedOver) {
  const std::string logs = LogsFolder(), uploading = logs + "/analytics_uploading.txt";
  for (const bool old : {false, true}) {
    std::remove(uploading.c_str());
    SYSTEMTIME today;
    GetSystemTime(&today);
    const std::string first = old ? "2020-01-01T10:00:00+0000"
                                  : StringPrintf("%d-%02d-%02dT%02d:%02d:%02d+0000", today.wYear, today.wMonth,
                                                 today.wDay, today.wHour, today.wMinute, today.wSecond);
    ASSERT_TRUE(WriteWholeFile(logs + "/analytics.txt", "Event: " + first + "\nSessionID: 1\n\n"));
    Restart();
    EXPECT_EQ(FileExists(uploading), old) << first;
  }
}

// The lock is shared with the MCP server program: it is made for the user's mask to open to it, not the user alone.
TEST_F(UsageAnalyticsTest, TheToolUsageLockIsMadeOpenToTheProgramThatSharesIt) {
  const std::string lock = LogsFolder() + "/mcp_tool_usage.lock";
  std::remove(lock.c_str());
  const mode_t mask = umask(022);
  Restart();  // the tool usage is collected as the program starts
  umask(mask);
  struct stat status {};
  ASSERT_EQ(stat(lock.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST(UsageUpload, ConsentAddressAndAnswerDecideWhetherTheFileGoes) {
  TempFolder folder;
  const auto handedOver = [&] { return folder.Write("analytics_uploading.txt", "Event: x\n\n"); };
  // Refused consent deletes it unsent; without an address, or when nothing answers, it stays for the next run.
  std::string path = handedOver();
  EXPECT_TRUE(UsageAnalytics::UploadAnalytics(path, "http://127.0.0.1:1", 0));
  EXPECT_FALSE(FileExists(path));
  path = handedOver();
  EXPECT_FALSE(UsageAnalytics::UploadAnalytics(path, "", 1));
  EXPECT_FALSE(UsageAnalytics::UploadAnalytics(path, "http://127.0.0.1:1", -1));
  EXPECT_TRUE(FileExists(path));
}

// The setting names the server; the records are posted to its usage-collection page.
TEST(UsageUpload, TheFileIsPostedToTheServersUsageCollectionPage) {
  TempFolder folder;
  const std::string path = folder.Write("analytics_uploading.txt", "Event: x\n\n");
  const LocalServer server;
  auto request = server.Answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "user_data=Event%3A+x%0A%0A");
  EXPECT_TRUE(UsageAnalytics::UploadAnalytics(path, server.base + "/", 1));
  EXPECT_TRUE(request.get().starts_with("POST /usage-data-collection.php HTTP/"));
  EXPECT_FALSE(FileExists(path));
}

// With "analytics.txt" not open the tool counts can't be recorded: they stay for the next run.
TEST_F(UsageAnalyticsTest, ToolCountsStayWhenTheRecordsCannotBeWritten) {
  const std::string logs = LogsFolder(), records = logs + "/analytics.txt", usage = logs + "/mcp_tool_usage.txt";
  application.reset();  // closes the records of the run the fixture started
  std::remove(records.c_str());
  ASSERT_TRUE(CreateDirectories(records));
  ASSERT_TRUE(WriteWholeFile(usage, "solve: 3\n"));
  Restart();
  application.reset();
  EXPECT_EQ(ReadWholeFile(usage).value_or(""), "solve: 3\n");
  rmdir(records.c_str());
  Restart();
}

// The machine record's processor and system texts are kept for the run.
TEST_F(UsageAnalyticsTest, TheMachineRecordsProcessorAndSystemTextsAreKept) {
  Restart();
  const UsageAnalytics& analytics = UsageAnalytics::Instance();
  const std::string processor = GetProcessorName();
  EXPECT_EQ(analytics.ProcessorText(), processor.empty() ? "Unknown Apple" : std::string(Trimmed(processor)));
  EXPECT_NE(analytics.OSText().find('.'), std::string::npos);
  const std::string text = ReadWholeFile(LogsFolder() + "/analytics.txt").value_or("");
  EXPECT_NE(text.find("AppleType: " + analytics.ProcessorText() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("OSVersion: " + analytics.OSText() + "\n"), std::string::npos) << text;
}

TEST(UsageAnalyticsRecord, PropertiesAreAddedInOrderAsTextIntegerOrFormattedNumber) {
  AnalyticsProperties properties;
  AnalyticsAddString(properties, "Name", static_cast<const char*>(nullptr));
  AnalyticsAddInt(properties, "Count", -7);
  AnalyticsAddNumber(properties, "Minutes", "%.1f", 2.25);
  AnalyticsAddString(properties, "Name", "again");
  const AnalyticsProperties expected{{"Name", ""}, {"Count", "-7"}, {"Minutes", "2.2"}, {"Name", "again"}};
  EXPECT_EQ(properties, expected);
  AnalyticsFreeProperties(properties);
  EXPECT_TRUE(properties.empty());
}

// "--version" prints once the run is logged and recorded; the records are closed at exit, as in a batch run.
TEST(UsageAnalyticsExit, AVersionRunIsLoggedAndClosesItsRecordsAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The run is a new process of this program, which runs this test again up to it: it finds the folder named here.
  constexpr char kFolder[] = "MORAVELLE_TEST_VERSION_RUN_FOLDER";
  std::optional<TempFolder> made;
  if (!GetEnvironment(kFolder)) setenv(kFolder, made.emplace().Path().c_str(), 1);
  const std::string folderPath = *GetEnvironment(kFolder);
  const std::optional<std::string> kept = GetEnvironment("MORAVELLE_USER_FOLDER");
  setenv("MORAVELLE_USER_FOLDER", folderPath.c_str(), 1);
  EXPECT_EXIT(std::exit(CoreMain(nullptr, nullptr, {"--version"}, 0)), testing::ExitedWithCode(0), "");
  kept ? setenv("MORAVELLE_USER_FOLDER", kept->c_str(), 1) : unsetenv("MORAVELLE_USER_FOLDER");
  unsetenv(kFolder);
  const std::string text = ReadWholeFile(folderPath + "/analytics.txt").value_or("");
  EXPECT_NE(text.find("MachineInfo: "), std::string::npos) << text;
  EXPECT_NE(text.find("Shutdown: "), std::string::npos) << text;
  EXPECT_TRUE(FileExists(folderPath + "/Moravelle.log"));
}

TEST(UsageAnalyticsRecord, ToolUsageTakesTheCountAfterTheLastColon) {
  const AnalyticsProperties counts =
      UsageAnalytics::ParseToolUsage("solve: 3\n  : 2\nexport: abc\nfit:lens : 4\n\nbig: 3000000000\nzeros: +0007\n");
  const AnalyticsProperties expected{{"solve", "3"}, {"fit:lens", "4"}, {"zeros", "7"}};
  EXPECT_EQ(counts, expected);
  // Vertical tabs and form feeds are trimmed too.
  const AnalyticsProperties padded{{"track", "5"}};
  EXPECT_EQ(UsageAnalytics::ParseToolUsage("\v\n\f\n\f track\v:\f 5\v\r\n"), padded);
}

}  // namespace
