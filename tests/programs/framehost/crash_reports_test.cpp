/*
 * Checks the identity and the report that the frame host leaves when it crashes. A token read from
 * the user folder becomes the hexadecimal id in the report's heading, and a crash writes that
 * heading with the signal's number into a file. Each test works in a folder of its own.
 */
#include "programs/framehost/crash_reports.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Empties the folder first, so that a token or report from an earlier run can't satisfy a test.
std::string Folder(const std::string& name) {
  const std::string folder = testing::TempDir() + "/" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

// The token is the file's first eight bytes; without all eight it is 0.
TEST(FrameHostCrashReports, TheIdentityComesFromTheMachineToken) {
  const std::string folder = Folder("framehost_token");
  EXPECT_EQ(framehost::ReadMachineToken(folder), 0u);
  std::ofstream(folder + "/machtoken.dat", std::ios::binary) << std::string("\x01\x02\x03", 3);
  EXPECT_EQ(framehost::ReadMachineToken(folder), 0u);
  // The token is little-endian, so the first byte, 0xef, is the lowest; the ninth is ignored.
  std::ofstream(folder + "/machtoken.dat", std::ios::binary) << std::string("\xef\xcd\xab\x89\x67\x45\x23\x01\xff", 9);
  EXPECT_EQ(framehost::ReadMachineToken(folder), 0x0123456789abcdefu);
  EXPECT_EQ(framehost::CrashReportHeading(0x1a2b),
            "release: moravelle@2612.6805_r7e0ror0u\nid: 1a2b\nusername: user_1a2b\nsessionID: 1a2b\n");
}

// An abort, as after a failed check that the user chose to halt on, leaves a report in "sentry".
TEST(FrameHostCrashReports, AnAbortIsRecorded) {
  const std::string folder = Folder("framehost_abort");
  // The explicit length keeps the NUL bytes, which would otherwise end the string after one byte.
  std::ofstream(folder + "/machtoken.dat", std::ios::binary) << std::string("\x2a\0\0\0\0\0\0\0", 8);
  // The statement runs in a child process, which must still die of SIGABRT once its report is
  // written; the parent then reads the file.
  EXPECT_EXIT(
      {
        framehost::StartCrashReporting(folder);
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "");
  std::string report;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/sentry")) {
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    report = text.str();
  }
  EXPECT_NE(report.find("username: user_2a\nsessionID: 2a\n"), std::string::npos) << report;
  EXPECT_NE(report.find("stopped on signal 6"), std::string::npos) << report;
}
