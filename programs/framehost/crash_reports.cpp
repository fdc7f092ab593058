/*
 * Binds the shared crash report writer to the frame host: its folder, its file name prefix and a
 * heading built from the machine token.
 */
#include "programs/framehost/crash_reports.h"

#include "core/base/strings.h"
#include "core/os/fatal_signals.h"

namespace framehost {

uint64_t ReadMachineToken(const std::string& appDataFolder) { return ReadMachineTokenFile(appDataFolder); }

std::string CrashReportHeading(uint64_t token) {
  const auto id = static_cast<unsigned long long>(token);
  // The one token serves as id, user name and session, in hexadecimal without leading zeros; a
  // token of 0 gives "user_0".
  return StringPrintf("release: moravelle@%s\nid: %llx\nusername: user_%llx\nsessionID: %llx\n", kFrameHostBuildText,
                      id, id, id);
}

std::string StartCrashReporting(const std::string& appDataFolder) {
  return StartCrashReportFile(appDataFolder + "/sentry", "framehost",
                              CrashReportHeading(ReadMachineToken(appDataFolder)) + "\n",
                              "The frame host stopped on signal ");
}

void StopCrashReporting() { RemoveFatalSignalHandlers(); }

}  // namespace framehost
