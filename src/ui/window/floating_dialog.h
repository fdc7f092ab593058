// What a floating dialog of any panel family does alike: it opens where it was last closed, joins the main window's
// floating windows, reports its commands to the command port and saves its placement when it closes.
#pragma once

#include <algorithm>
#include <functional>

#include "core/platform/window.h"
#include "ui/window/main_window.h"
#include "ui/window/view_state.h"
#include "ui/window/window_messages.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

/// A floating dialog's opening: it goes back where it was last closed, keeping its size, and joins the floating
/// windows. `placementKey` is the command that opens it; `instance` tells apart dialogs of one kind open at once, and
/// `restore` reads the dialog's own settings from its entry.
inline void OpenFloatingDialog(MrvI& scene, HWND dialog, int placementKey, int instance = 0,
                               const std::function<void(const ViewStateEdit&)>& restore = {}) {
  {
    ViewStateEdit edit;
    VuCache::OpenView(edit, placementKey, instance, true, dialog);
    if (const auto placement = edit.GetRect("placement"); placement && placement->left < placement->right)
      SetWindowPos(dialog, nullptr, placement->left, placement->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    if (restore) restore(edit);
  }
  auto& list = WindowState(scene).floatingWindows;
  std::erase(list, dialog);
  list.push_back(dialog);
}

/// A floating dialog's closing: its placement is saved, it leaves the floating windows, forgets its scene and clears
/// `slot`, its handle.
inline void CloseFloatingDialog(MrvI& scene, HWND dialog, int templateId, HWND& slot) {
  VuCache::CloseView(dialog);
  ReportUIEvent(templateId, dialog, UIEventType::DialogClosed);
  std::erase(WindowState(scene).floatingWindows, dialog);
  if (slot == dialog) slot = nullptr;
  SetWindowLongPtr(dialog, GWLP_USERDATA, 0);
}

/// What every floating dialog here handles alike: a command, reported to the command port and followed by a refresh,
/// the refresh request, saving its placement, closing and its destruction.
inline INT_PTR HandleFloatingDialogMessage(MrvI& scene, HWND dialog, UINT message, WPARAM wParam, int templateId,
                                           HWND& slot, void (*refresh)(MrvI&, HWND),
                                           const std::function<void(int id, int code)>& command) {
  switch (message) {
    case WM_COMMAND: {
      const UIEventScope report(LOWORD(wParam), dialog);
      command(LOWORD(wParam), HIWORD(wParam));
      refresh(scene, dialog);
      return 1;
    }
    case kMsgRefresh: refresh(scene, dialog); return 1;
    case WM_SAVEVIEWSTATE: {
      ViewStateEdit edit;
      VuCache::SaveViewState(edit, dialog);
      return 1;
    }
    case WM_CLOSE: DestroyWindow(dialog); return 1;
    case WM_DESTROY: CloseFloatingDialog(scene, dialog, templateId, slot); return 0;
    default: return ThemedDialogMessage(dialog, message, wParam);
  }
}
