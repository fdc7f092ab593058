// The Help menu.

#include "core/platform/common_dialogs.h"
#include "scene/items/mrvi.h"
#include "ui/window/main_window.h"
#include "ui/window/menus/built_in_commands.h"

namespace {

void ShowAbout(MrvI& scene) {
  const std::string text = "Moravelle " + GetVersionText() + "\n\nCamera and object motion from filmed footage.";
  MessageBox(scene.mainWindow, text, "About Moravelle", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

void RegisterHelpCommands() { RegisterCommands({{IDM_HELP_ABOUT, ShowAbout}}); }
