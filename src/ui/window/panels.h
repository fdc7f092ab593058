// The control panels, by PANEL_ kind, and where they live: docked in the main window or in floating carriers.
//
// A panel is a child window of its host, usually a dialog of style dlg::kPanel, and keeps the size it was made with. It
// gets kMsgRefresh after every change. One that is replaced from inside its own handler is hidden at once but destroyed
// only when the handler has returned, perhaps after its successor was made: so a panel never clears shared state on
// WM_DESTROY. The carrier keeps MainWindowState::panelWindows and reports the closing to the command port.
#pragma once

#include <functional>

#include "core/platform/types.h"

class MrvI;

/// The values of InterfaceState::float_panel.
inline constexpr int FLOAT_NONE = 0, FLOAT_ONE = 1, FLOAT_MANY = 2;
/// As the secondary panel: show the primary in a carrier of its own, and leave the other panels.
inline constexpr int kPanelAlone = -99;

using PanelFactory = std::function<HWND(MrvI&, HWND host)>;
/// Also enables the panel's room and its item of the Window menu.
void RegisterPanel(int kind, PanelFactory create);
bool IsPanelAvailable(int kind);
/// Empty for an unknown kind.
const char* PanelTitle(int kind);

/// A negative primary clears the panels; one that isn't available changes nothing.
void SetPanel(MrvI& scene, int primary, int secondary = -1);
void ClearPanels(MrvI& scene);
/// Takes the panel of a kind away, and its carrier with it when the panel is the carrier's first.
void ClosePanel(MrvI& scene, int kind);
void SetFloatMode(MrvI& scene, int mode);
/// The menu's command: opens or closes the panel when all float, and otherwise enters its room.
void ChoosePanel(MrvI& scene, int kind);

/// A spinner notification (WM_SPINNER_NOTIFY's wParam) that a panel's own controls declined: a drag is one undo step,
/// opened at its start and accepted at its end; an abandoned drag is taken back and the panel refreshed.
void PanelSpinnerNotify(MrvI& scene, HWND panel, WPARAM notification);
