// The documents installed with the program, which both Help menus open.
#pragma once

#include <span>
#include <string>

/// The documentation files, by document number 0 to 11.
std::span<const char* const> DocumentationFiles();
/// Where document `document` lies: the support folder's "Documentation", the licence in the support folder itself; a
/// name that begins with '/' stands as it is. The user manual, where its PDF is not installed, is the user guide's text
/// when that is. Empty for a number outside the list.
std::string DocumentationPath(int document);
/// Opens the document with the system's default application, or shows it in a window of the program's own; a number
/// outside the list opens nothing.
void OpenDocumentation(int document);
/// Opens a file or folder with the system's default application. Where no program opens it, a text file is shown in a
/// window of the program's own, and anything else is named in a message. A path that names nothing opens nothing.
void OpenOrShow(const std::string& path);
