// The overlay by which a roto or flex panel holds the camera view's mouse. It names its panel and nothing more: the
// panel's tool rows in the camera view act while it is installed, and the panel installs it when it opens and when it
// becomes the current panel again. The two panels' window procedures also share how they open and run a command.
#pragma once

#include <memory>
#include <string_view>

#include "core/platform/types.h"
#include "ui/camera/cam_mouse_overlay.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"

class MrvI;

class PanelOverlay : public CamMouseOverlay {
 public:
  PanelOverlay(MrvI& scene, HWND panel) : scene(scene), panel(panel) {}
  MrvI& scene;
  const HWND panel;
};

/// The installed overlay when it is of the kind `Overlay`, else null.
template <class Overlay>
const Overlay* InstalledOverlay(const MrvI& scene) {
  if (!MainWindowOf(scene)) return nullptr;
  return dynamic_cast<const Overlay*>(WindowState(const_cast<MrvI&>(scene)).camMouseOverlay.get());
}

/// A new overlay for the panel takes the place of whatever overlay was installed.
template <class Overlay>
void InstallOverlay(MrvI& scene, HWND panel) {
  if (MainWindowOf(scene)) WindowState(scene).camMouseOverlay = std::make_shared<Overlay>(scene, panel);
}

/// Removes the panel's own overlay; another panel's stays, and so does one that a newer panel of the kind installed.
template <class Overlay>
void RemoveOverlay(MrvI& scene, HWND panel) {
  const Overlay* overlay = InstalledOverlay<Overlay>(scene);
  if (overlay && overlay->panel == panel) WindowState(scene).camMouseOverlay.reset();
}

/// The first message of an overlay panel: the scene (the message's parameter) goes into the window's user data, the
/// panel takes its saved place, and `open` sets up its controls.
void InitOverlayPanel(HWND panel, LPARAM lParam, int dialogId, void (*open)(MrvI&, HWND));
/// A command of an overlay panel, run by `run` between the UI-event reports of its start and end; the
/// keyboard-shortcut manager offers it afterwards as the command given last.
void RunOverlayPanelCommand(MrvI& scene, HWND panel, WPARAM wParam, void (*run)(MrvI&, HWND, int id, int code));
