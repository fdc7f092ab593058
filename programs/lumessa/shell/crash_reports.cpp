/*
 * Supplies the shared crash report code with the assistant's folder, name, header and stop
 * message.
 */
#include "programs/lumessa/shell/crash_reports.h"

#include "core/base/strings.h"
#include "core/os/fatal_signals.h"

namespace lumessa {

uint64_t ReadUserIdentity(const std::string& userFolder) { return ReadMachineTokenFile(userFolder); }

std::string StartCrashReporting(const std::string& userFolder) {
  // The cast matches %llx, as uint64_t is unsigned long on some platforms; one value fills both
  // fields.
  const auto identity = static_cast<unsigned long long>(ReadUserIdentity(userFolder));
  return StartCrashReportFile(
      userFolder + "/sentry", "lumessa",
      StringPrintf("Release %s\nUser user_%llx, session %llx\n", kCrashRelease, identity, identity),
      "Lumessa stopped on signal ");
}

}  // namespace lumessa
