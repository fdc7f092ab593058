// The C runtime's path and text helpers. In paths both '/' and '\\' separate folders.
#pragma once

#include <string>
#include <string_view>

/// The folder, then the file name, then the extension; an empty piece is left out and the drive is not used. A
/// separator goes between folder and name unless the folder ends in '/' (a final '\\' becomes '/'), and a '.' before
/// an extension that lacks one.
void _makepath(std::string* destination, std::string_view drive, std::string_view folder, std::string_view fileName,
               std::string_view extension);
/// A second character ':' makes the first two the drive. The folder runs to the last separator, with it; the
/// extension starts at the last '.' after that; the file name lies between. Each output may be null. No piece is
/// cut short.
void _splitpath(std::string_view path, std::string* drive, std::string* folder, std::string* fileName,
                std::string* extension);

/// -1, 0 or 1, comparing the upper-case forms of the bytes (taken as signed) up to the end of `a`.
int _stricmp(const char* a, const char* b);
