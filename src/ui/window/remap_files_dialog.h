#pragma once

#include <string>
#include <vector>

struct MissingFile;

/// Lets the user locate the files, and updates the records of those found. False when the user cancels.
bool RunRemapFilesDialog(std::vector<MissingFile>& files, const std::string& projectPath);
