#include "programs/lumessa/shell/crash_reports.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "core/base/files.h"
#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "core/os/fatal_signals.h"

namespace lumessa {
namespace {

// Everything the handler writes is made before any crash, so that it allocates nothing.
char reportPath[4096];
char reportHeading[512];

void OnFatalSignal(int signal) {
  const int report = open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (report >= 0) {
    WriteSignalSafe(report, reportHeading);
    WriteSignalSafe(report, "Lumessa stopped on signal ");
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

uint64_t ReadUserIdentity(const std::string& userFolder) {
  std::ifstream file(userFolder + "/machtoken.dat", std::ios::binary);
  uint64_t identity = 0;
  if (!file.read(reinterpret_cast<char*>(&identity), sizeof identity)) return 0;
  return identity;
}

std::string StartCrashReporting(const std::string& userFolder) {
  const std::string folder = userFolder + "/sentry";
  CreateDirectories(folder);
  const auto seconds = std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1);
  const std::string path =
      StringPrintf("%s/lumessa-crash-%lld-%d.txt", folder.c_str(), static_cast<long long>(seconds), int(getpid()));
  std::snprintf(reportPath, sizeof reportPath, "%s", path.c_str());
  const auto identity = static_cast<unsigned long long>(ReadUserIdentity(userFolder));
  std::snprintf(reportHeading, sizeof reportHeading, "Release %s\nUser user_%llx, session %llx\n", kCrashRelease,
                identity, identity);

  InstallFatalSignalHandlers(OnFatalSignal);
  return path;
}

}  // namespace lumessa
