#include "programs/framehost/fatal_check.h"

#include <cstdlib>

#include "core/os/assertion.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"

std::string_view ProductSourceFolder() {
  constexpr std::string_view kThisFile = __FILE__, kBelowFolder = "programs/framehost/fatal_check.cpp";
  return kThisFile.ends_with(kBelowFolder) ? kThisFile.substr(0, kThisFile.size() - kBelowFolder.size())
                                           : std::string_view();
}

std::string ImminentCrashMessage(std::string_view checkText) {
  return "Sorry, imminent crash detected:\r" + std::string(checkText) + "\r\rOK to halt? CANCEL to continue.";
}

void ImminentCrash(const char* expression, const char* file, int line) {
  const std::string message = ImminentCrashMessage(FailedCheckText(expression, file, line, ProductSourceFolder()));
  // The host has no window until a check fails; the thread that meets the check shows the box, and closes the
  // display again on the way on, since the display's objects must end on the thread that made them.
  InitApplication();
  if (MessageBox(nullptr, message, "Moravelle: Imminent Crash", MB_OKCANCEL | MB_ICONSTOP) != IDCANCEL) std::abort();
  ShutDownApplication();
}
