#include "programs/framehost/crash_reports.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/base/files.h"
#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "core/os/fatal_signals.h"

namespace framehost {
namespace {

// Everything the handler writes is made before any crash, so that it allocates nothing.
char reportPath[4096];
char reportHeading[512];

void OnFatalSignal(int signal) {
  const int report = open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (report >= 0) {
    WriteSignalSafe(report, reportHeading);
    WriteSignalSafe(report, "The frame host stopped on signal ");
    WriteSignalSafe(report, signal);
    WriteSignalSafe(report, "\n\nLast operations, oldest first:\n");
    WriteCrashBreadcrumbs(report);
    WriteSignalSafe(report, "\nStack:\n");
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), report);
    close(report);
  }
  // The handler was reset on entry: this ends the process as the signal would have.
  raise(signal);
}

}  // namespace

uint64_t ReadMachineToken(const std::string& appDataFolder) {
  std::ifstream file(appDataFolder + "/machtoken.dat", std::ios::binary);
  uint64_t token = 0;
  if (!file.read(reinterpret_cast<char*>(&token), sizeof token)) return 0;
  return token;
}

std::string CrashReportHeading(uint64_t token) {
  const auto id = static_cast<unsigned long long>(token);
  return StringPrintf("release: moravelle@%s\nid: %llx\nusername: user_%llx\nsessionID: %llx\n", kFrameHostBuildText,
                      id, id, id);
}

std::string StartCrashReporting(const std::string& appDataFolder) {
  const std::string folder = appDataFolder + "/sentry";
  CreateDirectories(folder);
  const auto seconds = std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1);
  const std::string path =
      StringPrintf("%s/framehost-crash-%lld-%d.txt", folder.c_str(), static_cast<long long>(seconds), int(getpid()));
  std::snprintf(reportPath, sizeof reportPath, "%s", path.c_str());
  std::snprintf(reportHeading, sizeof reportHeading, "%s\n",
                CrashReportHeading(ReadMachineToken(appDataFolder)).c_str());
  InstallFatalSignalHandlers(OnFatalSignal);
  return path;
}

void StopCrashReporting() { RemoveFatalSignalHandlers(); }

}  // namespace framehost
