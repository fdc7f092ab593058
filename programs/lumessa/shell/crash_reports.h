// Crash reports of the assistant: a fatal signal writes a report into the report folder that the main program uses
// ("sentry" in the user's application folder), with the release, the user's identity, the last operations and the
// stack. Reports stay on this machine.
#pragma once

#include <cstdint>
#include <string>

namespace lumessa {

inline constexpr char kCrashRelease[] = "moravelle@2612.6805_r7e0ror0u";

/// The installation's identifier: the first 8 bytes of "machtoken.dat" in the folder, in the machine's byte order; 0
/// when the file is missing or shorter.
uint64_t ReadUserIdentity(const std::string& userFolder);

/// Makes the report folder when it is missing, prepares this run's report file and installs the signal handlers.
/// Answers the path that a crash will write.
std::string StartCrashReporting(const std::string& userFolder);

}  // namespace lumessa
