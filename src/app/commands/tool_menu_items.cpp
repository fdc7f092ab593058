// Menu items that start one of the program's tool scripts by its title. An item is greyed while no tool of that title
// is installed.

#include <string_view>

#include "core/platform/ids/window_command_ids.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "ui/window/commands.h"
#include "ui/window/features.h"

namespace {

struct ToolItem {
  int id;
  std::string_view title;
};

constexpr ToolItem kToolItems[] = {
    {IDM_TRACK_ERRATIC, "Find Erratic Trackers script"}, {IDM_TRACK_APRILTAGS, "AprilTags Detector Script"},
    {IDM_SHOT_ADDRENDERCAM, "Add Render Camera script"}, {IDM_FILE_TAGMGR, "Project Tag Manager"},
    {IDM_SHOT_RECTIFYGRID, "Rectify Lens Grid script"},  {IDM_SHOT_LENSMASTER, "Lens Master Calibration"},
};

void RegisterToolMenuItems() {
  std::vector<Command> commands;
  for (const ToolItem& item : kToolItems) {
    commands.push_back({item.id, [title = item.title](MrvI& scene) { RunToolByTitle(scene, title); },
                        [title = item.title](MrvI&) { return FindScriptByTitle(Scripts().menuScripts, title) >= 0; }});
  }
  RegisterCommands(commands);
}
const Feature kToolMenuItemsFeature(RegisterToolMenuItems);

}  // namespace
