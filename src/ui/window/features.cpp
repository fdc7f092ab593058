/*
 * Collects registration functions from Feature objects as they are constructed, and runs them
 * after the built-in commands each time RegisterFeatures is called.
 */
#include "ui/window/features.h"

#include <vector>

#include "ui/window/menus/built_in_commands.h"
#include "ui/window/time_bar.h"

namespace {

// A static inside a function is constructed on first use, so Feature objects in other source files
// can register during static initialization, whose order across files is not fixed.
std::vector<void (*)()>& Registrations() {
  static std::vector<void (*)()> registrations;
  return registrations;
}

}  // namespace

Feature::Feature(void (*registration)()) { Registrations().push_back(registration); }

void RegisterFeatures() {
  InstallToolkitHooks();
  for (const auto builtIn :
       {RegisterFileCommands, RegisterEditCommands, RegisterViewCommands, RegisterTrackOptions, RegisterWindowCommands,
        RegisterPlaybackCommands, RegisterHelpCommands, RegisterTimeBarCommands})
    builtIn();
  for (const auto registration : Registrations()) registration();
}
