// The windows that show a scene, as the scene asks them to follow its changes. The window layer installs its own
// when the program starts; a program without windows has none, and then every request does nothing and a scene that
// was given no user interface asks and warns through the unattended one.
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
  /// The user interface of every scene that is given none, asked for each time such a scene asks or warns.
  virtual app::IUserInterface& UserInterface() = 0;
};

/// Makes `windows` (null for none) the windows of every scene, and returns those it replaces. The window layer calls it
/// once, as the program starts.
SceneWindows* InstallSceneWindows(SceneWindows* windows);
