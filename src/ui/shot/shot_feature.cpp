// The shot dialogs take their place in the shot-opening flow: the file chooser and the settings dialogs.

#include <optional>
#include <string>

#include "core/platform/common_dialogs.h"
#include "engine/frames/open_shot.h"
#include "engine/frames/shot_info.h"
#include "scene/items/mrvi.h"
#include "ui/shot/shot_dialog.h"
#include "ui/window/features.h"
#include "ui/window/window_hooks.h"

namespace {

std::optional<std::string> ChooseFootage(MrvI& scene, const ShotFileQuestion& question) {
  FileDialogOptions options{.owner = scene.mainWindow, .title = question.title, .path = question.proposal};
  for (const auto& [description, patterns] : question.filters) options.filters.push_back({description, patterns});
  const std::vector<std::string> chosen = GetOpenFileName(options);
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

ShotDialogResult RunShotSettings(ShotInfo& info, bool full) {
  return ShotDialogResult(RunShotDialog(info.scene, info, info.scene.mainWindow, !full));
}

void RegisterShotInterface() {
  ShotHooks& hooks = GetShotHooks();
  hooks.chooseFile = ChooseFootage;
  hooks.runShotDialog = RunShotSettings;
  // File > New ends with the shot settings, as a new shot's footage is seldom what it claims.
  WindowHooks().openShotFile = [](MrvI& scene, const std::string& path) {
    return OpenShot(scene, scene.ActiveShot(), path, {.settings = {}, .showSettings = true});
  };
}

}  // namespace

const Feature kShotFeature(RegisterShotInterface);
