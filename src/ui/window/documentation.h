// The documents installed with the program, which both Help menus open.
#pragma once

#include <span>
#include <string>

/// The documentation files, by document number 0 to 11.
std::span<const char* const> DocumentationFiles();
/// Where document `document` lies: the support folder's "Documentation", the licence in the support folder itself; a
/// name that begins with '/' stands as it is. Empty for a number outside the list.
std::string DocumentationPath(int document);
/// Opens the document with the system's default application; a number outside the list opens nothing.
void OpenDocumentation(int document);
