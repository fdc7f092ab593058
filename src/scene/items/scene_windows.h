// The windows that show a scene, as the scene asks them to follow its changes. The window layer installs its own
// when the program starts; a program without windows has none, and then every request does nothing and a scene that
// was given no user interface asks and warns through the unattended one.
#pragma once

#include <memory>
#include <utility>
#include "scene/items/mixin.h"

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

/// What the scene asks of the windows that show it and of its user. Code outside the scene reaches it as
/// Windows(scene) and includes this header, not the whole scene.
class WindowAccess : public SceneMixin<WindowAccess> {
 public:
  /// A lightweight scene is scratch space that no window shows.
  WindowAccess(bool lightweight, std::shared_ptr<app::IUserInterface> ui)
      : lightweight_(lightweight), ui_(std::move(ui)) {}

  bool IsLightweight() const { return lightweight_; }
  /// The adapter it was given or, when it was given none, the one of the windows that show scenes, looked up as the
  /// scene asks: a scene made before the windows were set up still asks through them.
  app::IUserInterface& UserInterface() const;
  /// Returns the adapter that was in use; null when it had been given none.
  std::shared_ptr<app::IUserInterface> ExchangeUserInterface(std::shared_ptr<app::IUserInterface> ui) {
    return std::exchange(ui_, std::move(ui));
  }
  /// Tells the user that an edit was refused. Safe on any thread.
  void WarnLocked() const;
  /// Whether the lock flag at the address is set, with the warning if so.
  bool RefusesEdit(const Address& lockFlag) const;

  /// Makes every view and panel show the scene as it now is; `flags` are REDRAW_ bits.
  void RedrawAll(int flags = 0);
  void FlushGLCaches();
  void BroadcastPanelRefresh();
  /// Opens the notes editor on a note (an index; -1 for the note it last showed, or the first), or brings it forward.
  void OpenNoteEditor(int note = -1);
  /// Makes an open notes editor show the scene's current note again; nothing when it is closed.
  void UpdateNotePanel();

 private:
  friend class FocusAccess;
  // The toolbar's frame number, and whatever follows the active object.
  void ShowCurrentFrame();
  void ShowActiveObject();

  bool lightweight_;
  std::shared_ptr<app::IUserInterface> ui_;  // Null when given none.
};

WindowAccess& Windows(MrvI& scene);
const WindowAccess& Windows(const MrvI& scene);
