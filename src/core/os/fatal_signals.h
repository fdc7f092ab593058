// The signals that end a process with a fault, caught for a crash report.
#pragma once

#include <cstdint>
#include <string>

/// Calls `handler` on an alternate stack of its own when this thread or another faults (segmentation, bus and
/// illegal-instruction faults, arithmetic errors, aborts). The handler is reset on entry, so that raising the signal
/// again from it ends the process as the signal would have. Signal-safe code only in the handler.
void InstallFatalSignalHandlers(void (*handler)(int signal));
/// Gives those signals their default action again.
void RemoveFatalSignalHandlers();

/// A write past the file-size limit fails with EFBIG, as a full disk's does, in place of ending the process with
/// SIGXFSZ and losing what is unsaved.
void TreatFileSizeLimitAsFailedWrite();

/// The name of a fatal signal ("Segmentation fault", "Aborted"), from a fixed table: `strsignal` may allocate and
/// translate, which a handler reached from inside the allocator must not. "Unknown signal" for any other number.
const char* FatalSignalName(int signal);

/// Writes a text to a file descriptor, in a signal handler as well.
void WriteSignalSafe(int descriptor, const char* text);
/// Writes a non-negative number in decimal, in a signal handler as well.
void WriteSignalSafe(int descriptor, int number);

/// The first eight bytes of "machtoken.dat" in `folder`, in the machine's byte order; 0 when the file is missing or
/// shorter.
uint64_t ReadMachineTokenFile(const std::string& folder);

/// Makes `folder` when it is missing and prepares this run's report file there, named
/// "<filePrefix>-crash-<seconds>-<pid>.txt". From here on a fatal signal writes into it `heading`, `stoppedText` with
/// the signal's number, the last operations and the stack, then ends the process as the signal would have. Answers the
/// report's path.
std::string StartCrashReportFile(const std::string& folder, const char* filePrefix, const std::string& heading,
                                 const char* stoppedText);
