#pragma once

#include <string>
#include <vector>

struct RemapRequest;

/// The folder that "Locate Missing Files" searches for a project file's missing files: the one it lies in ("." for a
/// bare name).
std::string ProjectFolder(const std::string& projectPath);
/// Lets the user locate the files, searching `projectFolder` and its subfolders, and updates the records of those
/// found. False when the user cancels.
bool RunRemapFilesDialog(std::vector<RemapRequest>& files, const std::string& projectFolder);
