// Project values: the four values by which User/Current (the defaults for new scenes) and Scene/Current (the open
// scene's settings) record the project preset they came from, and the Project Preference Selector, which loads a
// project into them, saves the scene's settings back to it or as a new one, and edits the short names.
#pragma once

#include <string>

class MrvI;
class WFPreset;

inline constexpr char kProjectName[] = "Project Name", kProjectPath[] = "Project Path", kProjectUid[] = "Project UID",
                      kShortProjectName[] = "Short Project Name";

/// The "Current" complete preset of a source; `create` needs this thread's preset transaction.
WFPreset* CurrentPreset(int source, bool create = false);

/// Inside an open preset transaction.
void SetProjectValues(WFPreset& target, const WFPreset& project, const std::string& shortName);

enum class ProjectInfo { NotFound = 0, Unchanged = 1, Updated = 2 };
/// Finds the project that the preset's values name, by path and else by uid, and rewrites the values that no longer
/// match: a project given another name or moved is followed.
ProjectInfo RefreshProjectInfo(WFPreset& preset);

/// Copies one complete preset's children into another: everything but the program preferences, with the folder
/// preferences; the scene keeps no library list, and User/Current keeps its own. Inside an open preset transaction.
void CopyPresetContents(const WFPreset& from, WFPreset& to);

/// The short name a project goes by: its non-empty "Short Project Name", else its name.
std::string ShortNameOf(const WFPreset& project);

/// Copies a project into User/Current (unless it is User/Current) and, `intoScene`, into Scene/Current, pointing their
/// project values at it; then writes the libraries back and reopens those that User/Current lists. Inside this
/// thread's preset transaction. The libraries' errors are logged as one line, and added to `errors` when given; the
/// load stands regardless.
void LoadProject(MrvI& scene, WFPreset& project, bool intoScene, std::string* errors = nullptr);

/// Runs the Project Preference Selector.
void RunProjectSelector(MrvI& scene);
