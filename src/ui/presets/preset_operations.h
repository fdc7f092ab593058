// What the preset folder view does to the preset store, apart from its widgets: placing dragged or pasted presets,
// deleting, locking, creating, renaming, cutting, and the libraries' file operations. Each change is one preset-store
// undo step; none asks the user anything.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class MrvI;
class WFPreset;

using PresetUids = std::set<int64_t>;

// Terms of the preset tree.
bool IsLibrary(const WFPreset& preset);
bool IsProject(const WFPreset& preset);
/// Some ancestor is a project.
bool IsInsideProject(const WFPreset& preset);
/// The master root, the four fixed libraries, and their "Current" settings' own children and preferences.
bool IsProtected(const WFPreset& preset);
/// A link's target when it has one, else the preset itself.
WFPreset* LinkResolved(WFPreset* preset);
/// The position of the preset's library among the root's children; 0 for the root, -1 when unknown.
int LibraryIndex(const WFPreset& preset);
/// "/" and the names from the library down, "/" and "\" in a name escaped by "\".
std::string PresetPathText(const WFPreset& preset);

/// The preset's name, or when a child of `parent` has it, the first free "Name (Copy #n)".
std::string MakeCopyName(const std::string& name, const WFPreset& parent);

/// Drops presets onto `target` at `index` (-1 appends): copies, links with `control`, self-contained copies with
/// both; a move within the dragged presets' own folder without modifiers, or elsewhere with `shift`. Returns the
/// uids of the placed presets.
PresetUids DropPresets(const std::vector<WFPreset*>& dragged, WFPreset& target, int index, bool shift, bool control);
/// Pastes preset text: mode 0 copies, 1 links, 2 self-contained copies. Nothing for text that holds no presets.
PresetUids PastePresets(const std::string& text, WFPreset& target, int mode);
/// Whether the text holds at least one preset.
bool HoldsPresets(const std::string& text);

/// Removes those that are not locked, protected or libraries; false when none could go.
bool DeletePresets(const std::vector<WFPreset*>& presets);
/// Finds or makes the project of that name in `parent` and fills it from `source`.
WFPreset* CreateProjectPreset(const WFPreset& source, WFPreset& parent, const std::string& name,
                              const std::string& shortName, const std::string& description);
/// Fills the project from the scene's settings and, `alsoUser`, points the user's settings at it.
bool UpdatePresetFromScene(WFPreset& project, bool alsoUser);
/// Writes the presets, or the whole library when the first is one, beside the file and renames it over; the reason
/// when that failed.
std::string SaveSelectionToFile(const std::vector<WFPreset*>& presets, const std::string& path);

/// The lock state that toggling the first preset's gives the whole selection.
bool LockToggledState(const WFPreset& first);
void LockPresets(const std::vector<WFPreset*>& presets, bool locked);
WFPreset* CreateFolder(WFPreset& parent, const std::string& name, const std::string& description);
/// False when nothing changed.
bool RenamePreset(WFPreset& preset, const std::string& name, const std::string& shortName,
                  const std::string& description);
/// Removes each whose parent is not locked.
void CutPresets(const std::vector<WFPreset*>& presets);
/// False when any is not a library or did not save.
bool SaveLibraries(const std::vector<WFPreset*>& presets);
/// The error texts; the reloads are kept unless every library failed.
std::vector<std::string> ReloadLibraries(const std::vector<WFPreset*>& presets);
void UnloadLibraries(const std::vector<WFPreset*>& presets);
/// Loads a project into the user's settings and, `intoScene`, the scene's, as one step. Returns what writing back or
/// reopening the libraries reported (already logged; the load stands).
std::string LoadProjectPreset(MrvI& scene, WFPreset& project, bool intoScene);
