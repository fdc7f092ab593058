// What the frame host does on a failed internal check: it asks whether to halt.
#pragma once

#include <string>
#include <string_view>

/// The folder that holds the program's sources, which the check's text names its files below; it ends with a '/'.
std::string_view ProductSourceFolder();

/// "Sorry, imminent crash detected:\r", the check's text, then the question.
std::string ImminentCrashMessage(std::string_view checkText);

/// Puts the failed check to the user in a box of its own, with OK and Cancel. Cancel returns and the host goes on
/// after the check; any other answer ends the process at once. Without a display the box can't be shown: the
/// message goes to standard error and the host goes on, as on Cancel.
void ImminentCrash(const char* expression, const char* file, int line);
