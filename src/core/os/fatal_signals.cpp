/*
 * Prepares a crash report while the process is healthy and writes it when a fatal signal arrives.
 * StartCrashReportFile fills the static path and text buffers first and installs WriteCrashReport
 * last, because the handler may read them from that moment on. The handler writes straight to a
 * descriptor and then raises the signal again, so the process still ends by it.
 */
#include "core/os/fatal_signals.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/os/assertion.h"

namespace {

// Everything the crash report handler writes is made before any crash, so that it allocates nothing.
char reportPath[4096];
char reportHeading[512];
char reportStopped[128];

void WriteCrashReport(int signal) {
  // The file first comes into being here, so a run without a crash leaves none. Only its owner may
  // read it.
  const int report = open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (report >= 0) {
    WriteSignalSafe(report, reportHeading);
    WriteSignalSafe(report, reportStopped);
    WriteSignalSafe(report, signal);
    WriteSignalSafe(report, "\n\nLast operations, oldest first:\n");
    WriteCrashBreadcrumbs(report);
    WriteSignalSafe(report, "\nStack:\n");
    void* frames[64];
    // Writes the symbols directly to the descriptor; `backtrace_symbols` would return allocated
    // memory.
    backtrace_symbols_fd(frames, backtrace(frames, 64), report);
    close(report);
  }
  // The handler was reset on entry: this ends the process as the signal would have.
  raise(signal);
}

}  // namespace

void InstallFatalSignalHandlers(void (*handler)(int signal)) {
  // The first backtrace loads the unwinder, which allocates: done here, the handler's own call does not.
  void* frame[1];
  backtrace(frame, 1);
  // Static because the system keeps using this memory after the function returns. A separate stack
  // lets the handler run even when the fault is an overflow of the normal one.
  static std::vector<char> alternateStack(1 << 16);
  stack_t stack{};
  stack.ss_sp = alternateStack.data();
  stack.ss_size = alternateStack.size();
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = handler;
  // Without SA_RESETHAND the `raise` that ends WriteCrashReport would call the handler again
  // instead of ending the process.
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
}

void RemoveFatalSignalHandlers() {
  // The `::` is needed since the loop variable hides the function of the same name.
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(signal, SIG_DFL);
}

void TreatFileSizeLimitAsFailedWrite() { signal(SIGXFSZ, SIG_IGN); }

const char* FatalSignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "Segmentation fault";
    case SIGBUS: return "Bus error";
    case SIGILL: return "Illegal instruction";
    case SIGFPE: return "Floating point exception";
    case SIGABRT: return "Aborted";
    default: return "Unknown signal";
  }
}

void WriteSignalSafe(int descriptor, const char* text) {
  if (write(descriptor, text, std::strlen(text)) < 0) return;
}

void WriteSignalSafe(int descriptor, int number) {
  char digits[16];
  int length = 0;
  // Digits come out lowest first and are written backwards: 10 is stored as '0', '1'. Testing
  // after the first digit makes 0 print as "0".
  do digits[length++] = char('0' + number % 10);
  while ((number /= 10) > 0 && length < 15);
  for (int i = length - 1; i >= 0; --i)
    if (write(descriptor, &digits[i], 1) < 0) return;
}

uint64_t ReadMachineTokenFile(const std::string& folder) {
  std::ifstream file(folder + "/machtoken.dat", std::ios::binary);
  uint64_t token = 0;
  // A short file may have filled part of `token` before the read fails, hence the explicit 0.
  if (!file.read(reinterpret_cast<char*>(&token), sizeof token)) return 0;
  return token;
}

std::string StartCrashReportFile(const std::string& folder, const char* filePrefix, const std::string& heading,
                                 const char* stoppedText) {
  std::error_code ignored;  // a folder that can't be made leaves the report unwritten, as a full disk would
  std::filesystem::create_directories(folder, ignored);
  const auto seconds = std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1);
  std::snprintf(reportPath, sizeof reportPath, "%s/%s-crash-%lld-%d.txt", folder.c_str(), filePrefix,
                static_cast<long long>(seconds), int(getpid()));
  // Read back from the buffer, so the answer names the very file the handler will open, even if a
  // long path was cut to 4,095 bytes.
  const std::string path = reportPath;
  // Passing the text through "%s" keeps a percent sign in it literal. Longer headings are cut to
  // 511 bytes, the stopped text to 127.
  std::snprintf(reportHeading, sizeof reportHeading, "%s", heading.c_str());
  std::snprintf(reportStopped, sizeof reportStopped, "%s", stoppedText);
  InstallFatalSignalHandlers(WriteCrashReport);
  return path;
}
