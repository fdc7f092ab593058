// The chat window, the assistant's main window: a transcript list, a one-line input field and a Send button. It is
// also the hub of the shell: it starts the engine thread and the shell's timers, turns typed input into engine events
// and carries out what the engine queues for the interface (transcript lines, minimise, restore, end the program,
// set the input line, move the window). Main thread only, except `PrintLines`, which any thread may call.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/platform/types.h"
#include "widgets/dialogs/dialog_helpers.h"

namespace lumessa {

class RCLWorld;

inline constexpr int IDD_CHAT = 101;
inline constexpr int IDC_CHAT_INPUT = 1001, IDC_CHAT_TRANSCRIPT = 1002;  // Send is IDOK

/// The private messages of the shell's windows.
inline constexpr UINT kMsgQueueReady = 0x42C;  ///< lParam: the `ConsoleLines` that became non-empty
inline constexpr UINT kMsgSaveList = 0x42E;    ///< wParam non-zero: the console's list; lParam: the path (a char*)
inline constexpr UINT kMsgOpenConsole = 0x42F;
inline constexpr UINT kMsgStartupEvent = 0xEAB;

/// The shell timers of the chat window.
inline constexpr UINT_PTR kTickTimer = 42, kSpeechTimer = 128, kEngageTimer = 129;

/// Where the chat window opens and how; both coordinates 0 is no position.
struct ChatPlacement {
  int x = 0, y = 0;
  bool minimized = false;
};

/// One chat window's record, owned by the window from WM_INITDIALOG to WM_DESTROY.
struct ChatWindowState {
  explicit ChatWindowState(RCLWorld& world) : world(world) {}

  AnchorRecord transcriptAnchor{IDC_CHAT_TRANSCRIPT, kAnchorBottom | kAnchorRight};
  AnchorRecord inputAnchor{IDC_CHAT_INPUT, kAnchorBottom | kAnchorRight | kAnchorTop};
  AnchorRecord buttonAnchor{IDOK, kAnchorBottom | kAnchorRight | kAnchorTop | kAnchorLeft};
  RCLWorld& world;
  /// Starts the engine thread; called once the window is up.
  std::function<void()> startEngine;
  /// Whether the main program that keeps this assistant has gone, which ends the application loop. Asked at each
  /// engage check.
  std::function<bool()> programGone;
};

/// Creates the chat window for the world, which starts the engine thread. Null when it cannot be made.
HWND OpenChatWindow(std::unique_ptr<ChatWindowState> state, ChatPlacement placement);
/// The chat window while it exists, else null.
HWND ChatWindow();

INT_PTR ChatWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ChatEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// Sends the input line's text to the engine; "halt" alone also raises the halt request.
void SubmitChatInput(ChatWindowState& state, HWND window);
/// Tells the engine where the window stands while the main program is connected; `showKind` -1 asks the window.
void ReportChatGeometry(ChatWindowState& state, HWND window, int showKind);
/// The lines of a text (a final newline dropped, empty lines kept) as transcript lines of the chat output queue.
void PrintLines(const std::string& text);

/// Writes every line of the console's list (`console`) or of the transcript to the file, one a line; a window that
/// is not open gives an empty file, a file that can't be written is skipped.
void SaveWindowLines(bool console, const std::string& path);

}  // namespace lumessa
