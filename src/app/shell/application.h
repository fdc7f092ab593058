// Start-up and shut-down.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/command_line.h"
#include "core/base/rstring.h"
#include "core/platform/types.h"
#include "core/prefs/pref_table.h"

class MrvI;
class ParallelServer;
class ScenePresetBinding;

/// The steps of start-up that other folders provide, each set in its registration (ui/window/features.h).
struct ShellHooks {
  /// Once the scene exists: finds the scripts, and gives them their folders and arguments.
  std::function<void(MrvI&, const CommandLine&)> loadScripts;
  /// Then, by name: lens presets, colour maps, custom meshes. "Find new scripts" runs all of these again.
  std::vector<std::pair<std::string, std::function<void(MrvI&)>>> loadResources;
  /// Takes the place of the main window with -b.
  std::function<void(MrvI&)> runBatchProcessor;
  /// Once the main window exists; with no address, on a random port.
  std::function<void(MrvI&, const std::vector<ListenerAddress>&)> startListeners;
  /// As soon as the main event loop has returned, before the main window or anything else is torn down.
  std::vector<std::function<void()>> eventLoopEnded;
  /// After the main window has gone and before the scene does, last added first.
  std::vector<std::function<void(MrvI&)>> shutDown;
  /// After a failed check: writes the copy of the scene that goes with a crash report.
  std::function<void(MrvI&, const std::string& path)> saveRedactedScene;
};
ShellHooks& GetShellHooks();

/// Runs the steps of an interactive session. A std::exception that escapes them is logged as an error and ends the
/// program as a failed check does, which offers to save the scene first.
void RunGuardingExceptions(const std::function<void()>& steps);

/// Thrown when the folders or the log can't be set up.
struct StartUpFolderError : std::runtime_error {
  explicit StartUpFolderError(const std::exception& cause);
};

/// The running program; one at a time. The display must be connected.
class Application {
 public:
  /// Sets up the folders, the log, the preferences, the features and an empty scene; throws StartUpFolderError when
  /// the folders or the log can't be. When the user declines the end-user agreement it stops there (Declined).
  explicit Application(CommandLine commandLine);
  Application(const Application&) = delete;
  ~Application();

  bool Declined() const { return declined_; }
  /// On a first run that brought no older settings over: the first-run panel, whose choices apply at once, and the
  /// stored upload consent handed to the crash reporter. Batch runs too.
  void RunFirstRun();
  /// The crash reporter's consent, and the upload of earlier runs' reports.
  void Greet();
  /// Opens the command line's file or a recovered scene, then the main window and the command port.
  void OpenMainWindow();

  MrvI& Scene() const { return *scene_; }

 private:
  void LoadScriptsAndResources();
  void ShutDownInterface();
  static void SavePresetsAtQuit(MrvI& scene);

  CommandLine commandLine_;
  bool interactive_ = false;
  bool firstRunPanelDue_ = false;
  bool declined_ = false;
  std::unique_ptr<ParallelServer> workers_;
  std::unique_ptr<MrvI> scene_;
  std::unique_ptr<ScenePresetBinding> presets_;
};

/// The whole run; returns the exit status. `instance` is stored for window classes and windows; the previous instance
/// and the show command are accepted and ignored.
int CoreMain(HINSTANCE instance, HINSTANCE previous, const std::vector<RString>& arguments, int showCommand);

/// Stores the answers to every start-up question in the user's presets, and admits Python clients to the command port,
/// and AI clients too when `admitAis` (every other permission as shipped).
void PrepareUnattendedUserFolder(bool admitAis = false);

/// What the factory preferences need of the main display; the default one where there is no display.
DisplayTraits MainDisplayTraits();
