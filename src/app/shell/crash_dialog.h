// The question a failed check puts before the program stops: save the scene for crash recovery first, or just stop.
#pragma once

#include <string>

#include "core/platform/types.h"

/// "Sorry, imminent crash detected:" and the failed check's text, then the question.
std::string ImminentCrashText(const std::string& checkText);

/// Runs the imminent-crash dialog over `owner` (null before the main window exists) with `message` as its text, and
/// answers the button that ended it: IDYES for "Save First", IDNO for "Just Stop", IDCANCEL for the close box; -1
/// when the dialog could not be made.
INT_PTR AskImminentCrash(HWND owner, const std::string& message);

/// The dialog's procedure; its parameter is the message, a C string.
INT_PTR ImminentCrashDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
