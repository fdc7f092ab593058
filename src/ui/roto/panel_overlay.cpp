/*
 * Runs a fixed sequence around work the caller passes in as a function pointer, once for setting
 * up a panel and once for each command.
 */
#include "ui/roto/panel_overlay.h"

#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/toolkit_host.h"

void InitOverlayPanel(HWND panel, LPARAM lParam, int dialogId, void (*open)(MrvI&, HWND)) {
  SetWindowLongPtr(panel, GWLP_USERDATA, lParam);
  open_adjust(panel, dialogId);
  open(*reinterpret_cast<MrvI*>(lParam), panel);
}

void RunOverlayPanelCommand(MrvI& scene, HWND panel, WPARAM wParam, void (*run)(MrvI&, HWND, int id, int code)) {
  ReportUIEvent(LOWORD(wParam), panel, UIEventType::Started);
  run(scene, panel, LOWORD(wParam), HIWORD(wParam));
  ReportUIEvent(LOWORD(wParam), panel, UIEventType::Done);
  // The shortcut manager's own command is left out, so opening it doesn't replace the command it
  // is to offer.
  if (LOWORD(wParam) != IDM_EDIT_KEYMGR) SetLastCommandId(LOWORD(wParam));
}
