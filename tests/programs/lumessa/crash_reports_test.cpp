#include "programs/lumessa/shell/crash_reports.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "core/os/assertion.h"
#include "engine_fixture.h"

namespace lumessa {
namespace {

using testing::ReadText;
using testing::ScratchFolder;
using testing::WriteText;

TEST(CrashReports, AFatalSignalLeavesAReportWithTheUserTheLastOperationsAndTheStack) {
  ScratchFolder user;
  const uint64_t identity = 0x1234abcdULL;
  WriteText(user.File("machtoken.dat"), std::string(reinterpret_cast<const char*>(&identity), 8) + "12345678");
  EXPECT_EQ(ReadUserIdentity(user.path()), identity);

  std::string path;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StartCrashReporting(user.path());
    AddCrashBreadcrumb("typed: quit lumessa");
    raise(SIGSEGV);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));  // the report doesn't swallow the crash
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const auto reports = std::filesystem::directory_iterator(user.File("sentry"));
  std::vector<std::string> texts;
  for (const auto& entry : reports) texts.push_back(ReadText(entry.path().string()));
  ASSERT_EQ(texts.size(), 1u);
  const std::string& report = texts[0];
  EXPECT_NE(report.find("Release moravelle@2612.6805_r7e0ror0u"), std::string::npos) << report;
  EXPECT_NE(report.find("User user_1234abcd"), std::string::npos) << report;
  EXPECT_NE(report.find("Lumessa stopped on signal 11\n"), std::string::npos) << report;
  EXPECT_NE(report.find("typed: quit lumessa"), std::string::npos) << report;
  EXPECT_NE(report.find("Stack:"), std::string::npos) << report;
}

TEST(CrashReports, WithoutAnIdentityFileTheUserIsZero) {
  ScratchFolder user;
  EXPECT_EQ(ReadUserIdentity(user.path()), 0u);
  WriteText(user.File("machtoken.dat"), "short");
  EXPECT_EQ(ReadUserIdentity(user.path()), 0u);
}

}  // namespace
}  // namespace lumessa
