// Start-up, the message loop, displays, sounds and the desktop's services.
#pragma once

#include <functional>
#include <vector>

#include "core/platform/types.h"

/// Connects to the display and registers the built-in classes; the calling thread becomes the main
/// thread. Answers 0. With no display it says so in one line on standard error and answers 1.
/// Calling it again does nothing.
int InitApplication(TextArg applicationName = "Moravelle");
bool IsApplicationInitialised();
/// Destroys every window and closes the display. Threads waiting in SendMessage are released.
void ShutDownApplication();

bool RunMessageLoop();
/// Ends the loop, and every modal loop inside it. Any thread.
void QuitMessageLoop();
/// Handles what is pending without waiting; mouse and key events only when `includeInput`.
void PumpMessages(bool includeInput = true);
/// Runs a nested loop until `done` answers true; it is asked after every event.
void RunLoopUntil(const std::function<bool()>& done);
bool IsModalSessionActive();

/// Runs the function on the main thread and waits for it. Any thread.
void CallOnMainThread(const std::function<void()>& function);
/// Runs the function later, in order with posted messages. Any thread.
void PostToMainThread(std::function<void()> function);
/// Calls the function once, on the main thread, when the loop next has nothing to do. Any thread.
bool AddIdleObserver(std::function<void()> function);

std::string GetPreferredLanguage();  ///< Such as "en-US"; empty when unknown.
/// The operating system's name and version as the desktop shows them, in UTF-8, such as "Debian GNU/Linux 12
/// (bookworm)". Needs no display.
std::string GetOperatingSystemName();
void HideApplication();

/// The colours of dialogs, menus and standard controls.
struct InterfaceColors {
  COLORREF background = RGB(45, 46, 50);
  COLORREF text = RGB(220, 222, 226);
  COLORREF field = RGB(28, 29, 32);
  COLORREF accent = RGB(58, 124, 200);
  bool operator==(const InterfaceColors&) const = default;
};
const InterfaceColors& GetInterfaceColors();
void SetInterfaceColors(const InterfaceColors& colors);

inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
                     SM_CYMENU = 15, SM_CYSMCAPTION = 51, SM_CMONITORS = 80;

int GetSystemMetrics(int index);
void GetWorkAreaAtPoint(POINT point, RECT* area);
void GetDisplayRectAtPoint(POINT point, RECT* bounds);
bool GetDisplayUnionRect(RECT* bounds, bool allDisplays);
/// The bounds of every display, the main one first; none without a display.
std::vector<RECT> GetDisplayRects();

inline constexpr UINT SND_ASYNC = 1, SND_FILENAME = 0x20000;
/// Plays a sound file without waiting.
bool PlaySound(TextArg path, void* module = nullptr, UINT flags = 0);
bool MessageBeep(UINT type = 0);
/// Opens a file, folder or URL with its default application. Answers 1000, or 0 on failure.
int ShellExecute(HWND, TextArg verb, TextArg file, TextArg parameters = {}, TextArg folder = {}, int show = 0);
std::string LocalizedDisplayName(TextArg path);
