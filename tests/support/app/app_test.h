// The whole application, in the test's own process, with a user folder of its own and no start-up questions.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/application.h"
#include "scene/items/mrvi.h"
#include "support/core/python_along_path.h"
#include "support/core/test_folders.h"
#include "support/windows/window_driver.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"

/// Each case starts with the main window showing an empty scene. Drive it with the `drive` functions.
class AppTest : public WindowTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Shuts the application down and starts it again in the same user folder, as with these arguments.
  void Restart(const std::vector<std::string>& arguments = {});
  /// Whether Restart opens the window as a user's full-screen start does (over the work area).
  bool fullScreenStart = false;
  /// The program's scripts and AI tools find Python 3 along PATH, as on a user's machine.
  PythonAlongPath pythonAlongPath;

  MrvI& scene() const { return application->Scene(); }
  HWND mainWindow() const { return MainWindowOf(scene()); }
  MainWindowState& state() const { return WindowState(scene()); }

  /// Issues a menu command, key action or button id as the main window would get it, and handles what follows.
  void Send(int command);
  /// Enters the room of a PANEL_ kind and returns the panel's window.
  HWND OpenPanel(int kind);
  /// Gives the active shot that many frames, without footage, as one undo step.
  void SetShotLength(int frames);
  /// The name of the step that undo would take back (or `depth` steps below it), empty when there is none.
  std::string UndoName(int depth = 0) const;
  /// Runs `open`, which shows a modal window titled `title`, and `inside` on that window from its loop. `inside` must
  /// end the window.
  void InModal(const std::string& title, const std::function<void()>& open, const std::function<void(HWND)>& inside);
  /// Redraws every view of the scene and paints `window` now.
  void Redraw(HWND window);

  TempFolder userFolder, folder;  ///< The second is for the case's own files.
  std::unique_ptr<Application> application;
};
