// Whether a file could be written in the place of a path, asked before the work that would go into it.
#pragma once

#include <string>

/// Whether WriteFileSafely could put a file at `path`: the name isn't empty, its folder exists and takes new files,
/// and what is there already is a file that may be replaced.
bool CanReplaceFile(const std::string& path);
