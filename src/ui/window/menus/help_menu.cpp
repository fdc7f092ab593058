// The Help menu: the documents that are installed, the logs, and About.

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/window_command_ids.h"
#include "ui/window/first_run.h"
#include "ui/window/language_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/menus/built_in_commands.h"
#include "ui/window/scene_window.h"
#include "ui/window/update_check.h"

class MrvI;

namespace {

void ShowAbout(MrvI& scene) {
  const std::string text = GetVersionText() +
                           "\n\nRecovers the motion of cameras and objects from filmed footage."
                           "\n\nUser data: " +
                           ApplicationFolder();
  MessageBox(MainWindowOf(scene), text, "About Moravelle", MB_OK | MB_ICONINFORMATION);
}

/// A document of the support folder's "docs", which opens when it is installed.
Command Document(int id, const char* file) {
  const auto path = [file] { return SupportFolder() + "/docs/" + file; };
  return {id, [path](MrvI&) { OpenWithDefaultApp(path()); }, [path](MrvI&) { return FileExists(path()); }};
}

}  // namespace

void RegisterHelpCommands() {
  RegisterCommands({
      {IDM_HELP_ABOUT, ShowAbout},
      {IDM_HELP_CHECKNOW, [](MrvI& scene) { CheckForUpdates(UpdateChecker::Instance(), scene, true); }},
      {IDM_FILE_NEWLANG, [](MrvI& scene) { SaveLanguageTemplate(MainWindowOf(scene)); }},
      Document(IDM_HELP_MANUAL, "Moravelle User Manual.pdf"),
      Document(IDM_HELP_PLANAR, "Planar Tracking.pdf"),
      Document(IDM_HELP_GEOH, "Geometric Hierarchy Tracking.pdf"),
      Document(IDM_HELP_ANAMORPHIC, "Anamorphic Shots Guide.pdf"),
      Document(IDM_HELP_CALIBRATION, "Camera Calibration.pdf"),
      Document(IDM_HELP_AIS, "Using AIs.pdf"),
      Document(IDM_HELP_PHASES, "Phases.pdf"),
      Document(IDM_HELP_LUMESSA, "Lumessa.pdf"),
      Document(IDM_HELP_TESSEL, "Tessel.pdf"),
      Document(IDM_HELP_PYTHON, "MvPy Python.pdf"),
      Document(IDM_HELP_CHANGES, "Recent Changes.txt"),
      Document(IDM_HELP_RELEASENOTES, "Release Notes.pdf"),
  });
}
