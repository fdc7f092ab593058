// What the solver folder's panels share: each keeps its scene in the window's user data, changes the scene in undo
// steps of one name, and after its own initialisation handles refreshes and commands alike.
#pragma once

#include "core/platform/window.h"
#include "scene/items/mrvi.h"
#include "ui/solver/coordinate_pick.h"
#include "ui/window/main_window.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/push_button.h"
#include "widgets/toolkit_host.h"

inline MrvI* PanelScene(HWND panel) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(panel, GWLP_USERDATA)); }

/// Runs `change` as one undo step and refreshes every view.
template <typename Change>
void UndoStep(MrvI& scene, const char* name, Change change) {
  scene.Begin();
  change();
  scene.Accept(name);
  scene.RedrawAll();
}

using PanelRefresh = void (*)(MrvI& scene, HWND panel, int flags);
using PanelCommand = void (*)(MrvI& scene, HWND panel, int id, int code);
/// kMsgRefresh with its flags, and WM_COMMAND reported to the command port around the command.
inline INT_PTR HandlePanelMessage(HWND panel, UINT message, WPARAM wParam, PanelRefresh refresh, PanelCommand command) {
  MrvI* scene = PanelScene(panel);
  if (!scene) return 0;
  if (message == kMsgRefresh) {
    refresh(*scene, panel, int(wParam));
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  const UIEventScope report(LOWORD(wParam), panel);
  command(*scene, panel, LOWORD(wParam), HIWORD(wParam));
  return 1;
}

/// A three-point set-up button shows the step as its choice, highlighted while a set-up runs.
inline void ShowCoordinateStep(MrvI& scene, HWND panel, int id) {
  if (auto* button = PushButton::Find(panel, id)) {
    const int step = int(CoordSetupStep(scene));
    button->SetCurrentItem(step);
    button->SetChecked(step > 0);
  }
}

/// The button's click: its new choice is the step, and the origin step starts a set-up.
inline void StepCoordinateSetup(MrvI& scene, HWND panel, int id) {
  auto* button = PushButton::Find(panel, id);
  const int step = button ? button->currentItem : 0;
  CoordSetupStep(scene) = CoordinateStep(step);
  if (button) button->SetChecked(step > 0);
  if (CoordinateStep(step) == CoordinateStep::Origin) PickCoordinateTracker(scene, -1);
  scene.RedrawAll();
}

/// A floating dialog's closing: it leaves the floating windows, forgets its scene and clears `slot`, its handle.
inline void CloseFloatingDialog(MrvI& scene, HWND dialog, int templateId, HWND& slot) {
  ReportUIEvent(templateId, dialog, UIEventType::DialogClosed);
  std::erase(WindowState(scene).floatingWindows, dialog);
  if (slot == dialog) slot = nullptr;
  SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
}
