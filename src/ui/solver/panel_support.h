// What the solver folder's panels share: each keeps its scene in the window's user data, changes the scene in undo
// steps of one name, and after its own initialisation handles refreshes and commands alike.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <source_location>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/scene_windows.h"
#include "ui/solver/coordinate_pick.h"
#include "ui/window/floating_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

inline MrvI* PanelScene(HWND panel) { return reinterpret_cast<MrvI*>(GetWindowLongPtr(panel, GWLP_USERDATA)); }

/// Runs `change` as one undo step and refreshes every view. The step is marked as begun where the caller stands.
template <typename Change>
void UndoStep(MrvI& scene, const char* name, Change change,
              std::source_location where = std::source_location::current()) {
  Db(scene).Begin(where);
  change();
  Db(scene).Accept(name);
  Windows(scene).RedrawAll();
}

using PanelRefresh = void (*)(MrvI& scene, HWND panel, int flags);
using PanelCommand = void (*)(MrvI& scene, HWND panel, int id, int code);
/// kMsgRefresh with its flags, and WM_COMMAND reported to the command port around the command, which then is the
/// application's last command.
inline INT_PTR HandlePanelMessage(HWND panel, UINT message, WPARAM wParam, PanelRefresh refresh, PanelCommand command) {
  MrvI* scene = PanelScene(panel);
  if (!scene) return 0;
  if (message == kMsgRefresh) {
    refresh(*scene, panel, int(wParam));
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  {
    const UIEventScope report(LOWORD(wParam), panel);
    command(*scene, panel, LOWORD(wParam), HIWORD(wParam));
  }
  SetLastCommandId(LOWORD(wParam));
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
  if (step > 0 && RefuseCoordinateSetup(scene)) return ShowCoordinateStep(scene, panel, id);
  if (CoordinateStep(step) == CoordinateStep::Origin) PickCoordinateTracker(scene, -1);
  Windows(scene).RedrawAll();
}

/// The working object, kept within the scene's objects.
inline int WorkingObject(MrvI& scene) {
  return std::clamp(Focus(scene).GetWorkingObject(), 0, std::max(Db(scene).Count(OBJECT) - 1, 0));
}

/// How a right-click deletes a spinner's keys: Ctrl every key, Shift those from the frame on, both together both,
/// otherwise the key at the frame.
inline int DeletionMode() { return (IsKeyDown(VK_CONTROL) ? 8 : 0) | (IsKeyDown(VK_SHIFT) ? 4 : 0); }

/// The interface state keeps the id of the spinner being dragged from its press until the drag is accepted or
/// cancelled.
inline void SpinnerDragBegins(MrvI& scene, const Spinner& spinner) {
  UiState(scene).draggedSpinner = GetDlgCtrlID(spinner.window);
}
inline void SpinnerDragEnds(MrvI& scene) { UiState(scene).draggedSpinner = 0; }

/// What a spinner's undo step does besides writing its value, each inside the open transaction: `begin` when the step
/// opens (a press, or a value given at once), `changed` after each write, `end` before the accept and `cancel` before
/// the cancel.
struct UndoSpinnerHooks {
  std::function<void()> begin, changed, end, cancel;
};

/// A spinner whose drag is one undo step: each value it passes replaces the one before, written by `write` and
/// accepted under `name()`. A typed value or an arrow step is a step of its own, begun, changed and ended at once. A
/// right-click calls `remove` when there is one.
inline void ConnectUndoSpinner(MrvI& scene, Spinner* spinner, std::function<void(double)> write,
                               std::function<const char*()> name, std::function<void()> remove = {},
                               UndoSpinnerHooks hooks = {}) {
  if (!spinner) return;
  spinner->rightClickResets = false;
  // Open while a drag or a typed change is under way.
  auto open = std::make_shared<bool>(false);
  const auto call = [](const std::function<void()>& hook) {
    if (hook) hook();
  };
  Connect(spinner, &Spinner::Pressed, [&scene, open, spinner, hooks, call] {
    SpinnerDragBegins(scene, *spinner);
    if (!*open) {
      Db(scene).Begin();
      *open = true;
      call(hooks.begin);
    }
    Windows(scene).RedrawAll();
  });
  Connect(spinner, &Spinner::ValueChanged, [&scene, open, write, name, hooks, call](double value, bool dragging) {
    const bool wasOpen = *open;
    if (wasOpen) Db(scene).Cancel();
    Db(scene).Begin();
    *open = true;
    if (!wasOpen) call(hooks.begin);
    write(value);
    call(hooks.changed);
    if (!dragging) {
      call(hooks.end);
      Db(scene).Accept(name());
      *open = false;
    }
    Windows(scene).RedrawAll();
  });
  Connect(spinner, &Spinner::Released, [&scene, open, name, hooks, call] {
    if (*open) {
      call(hooks.end);
      Db(scene).Accept(name());
    }
    *open = false;
    SpinnerDragEnds(scene);
    Windows(scene).RedrawAll();
  });
  Connect(spinner, &Spinner::Cancelled, [&scene, open, hooks, call] {
    if (*open) {
      call(hooks.cancel);
      Db(scene).Cancel();
    }
    *open = false;
    SpinnerDragEnds(scene);
    Windows(scene).RedrawAll();
  });
  if (!remove) return;
  Connect(spinner, &Spinner::KeyRightClicked, remove);
  Connect(spinner, &Spinner::RightClicked, remove);
}
