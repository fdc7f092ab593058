// The windows that show a scene, as the scene asks them to follow its changes. The window layer installs its own
// when the program starts; a program without windows has none, and then every request does nothing and a new scene
// asks and warns through the unattended user interface.
#pragma once

#include <memory>

class MrvI;
namespace app {
class IUserInterface;
}

class SceneWindows {
 public:
  virtual ~SceneWindows() = default;

  /// Makes every view and panel show the scene as it now is; `flags` are REDRAW_ bits.
  virtual void RedrawAll(MrvI& scene, int flags) = 0;
  virtual void FlushGLCaches(MrvI& scene) = 0;
  virtual void BroadcastPanelRefresh(MrvI& scene) = 0;
  /// The toolbar's frame number, and whatever follows the current frame.
  virtual void ShowCurrentFrame(MrvI& scene) = 0;
  /// Whatever follows the active object.
  virtual void ShowActiveObject(MrvI& scene) = 0;
  /// Opens the notes editor on a note (an index; -1 for the note it last showed, or the first), or brings it forward.
  virtual void OpenNoteEditor(MrvI& scene, int note) = 0;
  /// Makes an open notes editor show the scene's current note again.
  virtual void UpdateNotePanel(MrvI& scene) = 0;
  /// The user interface of a scene that is given none.
  virtual std::shared_ptr<app::IUserInterface> MakeUserInterface() = 0;
};

/// Makes `windows` the windows of every scene, for the rest of the process. Called once, before any scene is made.
void InstallSceneWindows(SceneWindows& windows);
