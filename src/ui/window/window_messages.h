// The application's own window messages.
#pragma once

#include "core/platform/types.h"

// To views and panels.
/// A perspective view: drop its OpenGL buffer of the mesh that wParam names.
inline constexpr UINT kMsgDropMeshGL = 0xF2C;
/// Panels and floating windows: show the scene as it now is. wParam holds the REDRAW_ flags.
inline constexpr UINT kMsgRefresh = 0xFAD;
/// Floating windows, just before kMsgRefresh: redraw.
inline constexpr UINT kMsgRedrawFloating = 0xF23;
/// The pane area (which passes it on) and floating windows: release OpenGL resources.
inline constexpr UINT kMsgFlushGL = 0xF09;
/// A panel became the current one: install its camera-view mouse overlay.
inline constexpr UINT kMsgPanelActivated = 0xF0F;
/// A view that a panel's template holds, such as the tracker monitor: show the scene that lParam points to.
inline constexpr UINT kMsgSetScene = 0xF2A;
/// A window with a view-state entry: call VuCache::SaveViewState and write its settings, or read them again.
inline constexpr UINT WM_SAVEVIEWSTATE = 0xF1B, WM_RESTOREVIEWSTATE = 0xF1C;

// To the main window. Texts in lParam are `const char*`, which must outlive a posted message.
inline constexpr UINT kMsgPlaybackStep = 0x488;     ///< wParam 0: advance by lParam frames; 1: playback has ended
inline constexpr UINT kMsgListenerCommand = 0xF12;  ///< see MainWindowHooks::messages
inline constexpr UINT kMsgListenerHold = 0xF13;     ///< likewise
inline constexpr UINT kMsgDropFocus = 0xF15;
inline constexpr UINT kMsgAssistantsChanged = 0xF16;
inline constexpr UINT kMsgRunSolver = 0xF17;  ///< see MainWindowHooks::messages
inline constexpr UINT kMsgShowMessage = 0xF18;
inline constexpr UINT kMsgImportMesh = 0xF19;
inline constexpr UINT kMsgRunScript = 0xF1A;
inline constexpr UINT kMsgAskLanguage = 0xF1E;
inline constexpr UINT kMsgUpdateMenus = 0xF20;  ///< answers the menu bar
inline constexpr UINT kMsgUpdateTitle = 0xF21;
inline constexpr UINT kMsgChangeRoom = 0xF22;  ///< wParam is the room
inline constexpr UINT kMsgRedrawAll = 0xF24;
/// To the view named by NoteSelectionReadout: show the pointer readout again, for the selection has changed.
inline constexpr UINT kMsgRefreshReadout = 0xF2B;
inline constexpr UINT kMsgAskUndoBranching = 0xF25;
inline constexpr UINT kMsgOpenFile = 0xF26;  ///< frees lParam, which strdup made
/// Opens the footage lParam names as a new scene's shot: a shot named on the command line is opened this way once the
/// event loop runs, after the window has been shown.
inline constexpr UINT kMsgOpenShot = 0xF27;
inline constexpr UINT kMsgOpenAdvancedLens = 0xF28;  ///< see MainWindowHooks::messages
inline constexpr UINT kMsgGetMenu = 0xF29;
/// A failed check on another thread: the main window runs the check's handling with the report text (a `const char*`
/// in lParam) and answers 1 once it has.
inline constexpr UINT WM_ASSERT_ON_MAIN = 3871;

// To the support bar; wParam is the control id of one of its buttons.
inline constexpr UINT kMsgButtonLatch = 0x420, kMsgButtonColor = 0x421, kMsgButtonText = 0x422;

/// The command port's event kinds beside those of UIEventType, for ReportWindowEvent.
enum class WindowEvent { Last = -1, Moved = 7, Minimized = 8, Quitting = 9, Restored = 12, PlaybackEnded = 16 };
void ReportWindowEvent(HWND window, WindowEvent event);
