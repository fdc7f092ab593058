// Where the installed files and the user's files are. No folder ends in a separator.
//
// The per-user folders are all MORAVELLE_USER_FOLDER when that is set, else "Quillon/Moravelle 2027" under the XDG
// data, state and cache folders. The getters work before SetUpAppFolders too, but then nothing has been created.
#pragma once

#include <string>
#include <vector>

/// Creates the per-user folders and the LUTs folder. Throws a std::exception that says what failed.
void SetUpAppFolders();

/// The executable, or its application bundle.
std::string BundlePath();
/// The folder of the programs; it holds "scripts", "Custom Meshes" and "support".
std::string BundleParentFolder();
/// "support" beside the program: config.txt and the built-in presets.
std::string SupportFolder();
/// The installation's resources: the interface icons (in "icons") and the camera database. They are installed into
/// the support folder.
std::string GetResourcesFolder();

/// Per-user data.
std::string ApplicationFolder();
/// The per-user data folders of earlier releases that exist, newest first; none with MORAVELLE_USER_FOLDER.
std::vector<std::string> OlderApplicationFolders();
std::string LogsFolder();
std::string CachesFolder();
std::string GetLutsFolder();
/// Found from the home folder on first use and kept for the run. Never created here.
std::string GetDocumentsFolder();

/// Creates the folder when nothing is at the path, and returns the path. Throws on failure.
std::string EnsureFolder(const std::string& path);
