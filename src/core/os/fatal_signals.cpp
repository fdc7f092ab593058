#include "core/os/fatal_signals.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <vector>

void InstallFatalSignalHandlers(void (*handler)(int signal)) {
  // The first backtrace loads the unwinder, which allocates: done here, the handler's own call does not.
  void* frame[1];
  backtrace(frame, 1);
  static std::vector<char> alternateStack(1 << 16);
  stack_t stack{};
  stack.ss_sp = alternateStack.data();
  stack.ss_size = alternateStack.size();
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
}

void RemoveFatalSignalHandlers() {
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
  do digits[length++] = char('0' + number % 10);
  while ((number /= 10) > 0 && length < 15);
  for (int i = length - 1; i >= 0; --i)
    if (write(descriptor, &digits[i], 1) < 0) return;
}
