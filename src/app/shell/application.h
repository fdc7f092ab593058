// Start-up and shut-down.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/command_line.h"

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

/// The running program; one at a time. The display must be connected.
class Application {
 public:
  /// Sets up the folders, the log, the preferences, the features and an empty scene. Throws a std::exception when the
  /// folders or the log can't be.
  explicit Application(CommandLine commandLine);
  Application(const Application&) = delete;
  ~Application();

  /// The agreement and the first-run panel, where they are due. False when the user declines.
  bool Greet();
  /// Opens the command line's file or a recovered scene, then the main window and the command port.
  void OpenMainWindow();

  MrvI& Scene() const { return *scene_; }

 private:
  void LoadScriptsAndResources();
  void ShutDownInterface();

  CommandLine commandLine_;
  bool interactive_ = false;
  bool firstRunPanelDue_ = false;
  std::unique_ptr<ParallelServer> workers_;
  std::unique_ptr<MrvI> scene_;
  std::unique_ptr<ScenePresetBinding> presets_;
};

/// The whole run; returns the exit status.
int CoreMain(const std::vector<std::string>& arguments);

/// Stores the answers to every start-up question in the user's presets, and admits Python clients to the command port.
void PrepareUnattendedUserFolder();
