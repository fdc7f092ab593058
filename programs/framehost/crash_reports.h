// The frame host's crash reports: a fatal signal (an abort after a failed check among them) leaves a report in the
// application folder's "sentry" folder, headed with the release and the installation's identity.
#pragma once

#include <cstdint>
#include <string>

namespace framehost {

/// The frame hosts' own build text, which their reports give as the release; the main program has its own version.
inline constexpr char kFrameHostBuildText[] = "2612.6805_r7e0ror0u";

/// The first eight bytes of "machtoken.dat" in `appDataFolder`; 0 when the file is missing or shorter.
uint64_t ReadMachineToken(const std::string& appDataFolder);

/// The heading a report starts with: release "moravelle@" and the frame host's build text, user id, user name and
/// session.
std::string CrashReportHeading(uint64_t token);

/// From here on a fatal signal writes a report into appDataFolder + "/sentry" before the process ends. Returns the
/// report's path.
std::string StartCrashReporting(const std::string& appDataFolder);
/// Fatal signals end the process as they would without reports.
void StopCrashReporting();

}  // namespace framehost
