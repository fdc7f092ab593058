// A text document of the installation, or a log, read in a window of the program's own: the Help menu's answer on a
// system that has no program to open it with.
#pragma once

#include <string>

/// Whether the program can show the file itself: a text file (".md", ".txt", ".log").
bool IsShownAsText(const std::string& path);
/// Opens a window that shows the file's text, read-only, titled with its name; the window closes on its own. False,
/// with no window, when the file cannot be read.
bool ShowDocumentWindow(const std::string& path);
