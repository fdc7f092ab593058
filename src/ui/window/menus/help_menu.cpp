// The Help menu: the documents that are installed, the logs, and About.

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/ids/window_command_ids.h"
#include "ui/window/documentation.h"
#include "ui/window/first_run.h"
#include "ui/window/language_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/menus/built_in_commands.h"
#include "ui/window/scene_window.h"
#include "ui/window/update_check.h"

// Fills the Help menu's command table and hands it to RegisterCommands in a single call. Document
// entries pair an action with a test that looks for the file on disk, while About, the update
// check and the language template carry an action alone.
class MrvI;

namespace {

void ShowAbout(MrvI& scene) {
  const std::string text = GetVersionText() +
                           "\n\nRecovers the motion of cameras and objects from filmed footage."
                           "\n\nUser data: " +
                           ApplicationFolder();
  MessageBox(MainWindowOf(scene), text, "About Moravelle", MB_OK | MB_ICONINFORMATION);
}

/// A document of the documentation list, which opens when it is installed.
Command Document(int id, int document) {
  // Both functions keep their own copy of the index and look the path up when they are called, so
  // a document that appears on disk later is found without registering again.
  return {id, [document](MrvI&) { OpenDocumentation(document); },
          [document](MrvI&) { return FileExists(DocumentationPath(document)); }};
}

/// The release notes are not one of the listed documents.
Command ReleaseNotes(int id) {
  // The path is a function and not a string, so that the support folder is asked for at each use
  // and not once at registration. The action and the test share it and so cannot name different
  // files.
  const auto path = [] { return SupportFolder() + "/Documentation/Release Notes.pdf"; };
  return {id, [path](MrvI&) { OpenOrShow(path()); }, [path](MrvI&) { return FileExists(path()); }};
}

}  // namespace

void RegisterHelpCommands() {
  // The second argument of Document is the index in the documentation list and has nothing to do
  // with the order here: the manual is 0, the Python entry 5.
  RegisterCommands({
      {IDM_HELP_ABOUT, ShowAbout},
      {IDM_HELP_CHECKNOW,
       [](MrvI& scene) { CheckForUpdates(UpdateChecker::Instance(), WindowState(scene).supportDialog, true); }},
      {IDM_FILE_NEWLANG, [](MrvI& scene) { SaveLanguageTemplate(MainWindowOf(scene)); }},
      Document(IDM_HELP_MANUAL, 0),
      Document(IDM_HELP_PLANAR, 4),
      Document(IDM_HELP_GEOH, 8),
      Document(IDM_HELP_ANAMORPHIC, 10),
      Document(IDM_HELP_CALIBRATION, 9),
      Document(IDM_HELP_AIS, 11),
      Document(IDM_HELP_PHASES, 2),
      Document(IDM_HELP_LUMESSA, 7),
      Document(IDM_HELP_TESSEL, 1),
      Document(IDM_HELP_PYTHON, 5),
      Document(IDM_HELP_CHANGES, 6),
      ReleaseNotes(IDM_HELP_RELEASENOTES),
  });
}
