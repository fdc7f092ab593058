#pragma once

// Starting, opening and saving the project in a scene. Main thread, with no transaction open. Nothing here redraws.

#include <optional>
#include <string>
#include <string_view>

#include "core/prefs/pref_id.h"
#include "scene/db/data_type.h"

class MrvI;

/// An empty document with its scene settings and no history, not even a camera: for scratch scenes.
void ClearScene(MrvI& scene);
/// An untitled, unchanged document with one camera, which is active and whose index is returned. Unless the scene is
/// lightweight, the scene's presets start afresh too.
int NewScene(MrvI& scene);

/// Flags of LoadProject.
constexpr int kLoadFillOnly = 1;  ///< Leaves windows and presets alone, as for the source of a merge.
constexpr int kLoadQuietly = 2;   ///< Logs failures and notices in place of showing them.

/// Offers to save the old project, then reads, upgrades and re-maps the new one. True when the scene is usable
/// afterwards: the project, its recovery copy or, after a failure that the user was told of, a new untitled scene.
bool LoadProject(MrvI& scene, const std::string& path, int flags = 0);

struct LoadedProject {
  double version = 0;
  Ruid id = 0;
};
/// What the project opened last said of itself.
const LoadedProject& LastLoadedProject();

/// Call after opening a project. New ids must exceed those in it, so when it was saved under a clock that is ahead
/// of ours this waits, for up to a minute. False, after telling the user, when it is further ahead: the program must
/// then quit.
[[nodiscard]] bool CheckSceneClock(MrvI& scene);

enum class SaveMode {
  Save,         ///< To `save_file`, stepping its version if the preferences say so; asks for a name when untitled.
  SaveAs,       ///< Always asks.
  SaveCopy,     ///< Always asks, and the scene stays changed. The caller restores `save_file`.
  BatchSetUp,   ///< To `save_file`, and the scene stays changed.
  BatchResult,  ///< The same without a backup or the interface's state.
};
/// False when the user cancels or the file can't be written; the previous file is then as it was.
bool SaveProject(MrvI& scene, SaveMode mode = SaveMode::Save);

/// Whether the output file is the user's: set on this machine (it is not one that the opened project named), chosen
/// by the user on this machine (in a chooser, or in the dialog that writes it), or in the user's own output folder of
/// that kind. A project keeps the files its renders, preview movies and UV maps went to, but they are the choice of
/// whoever saved it: a file that is not the user's is written only once asked for.
bool IsUsersOwnOutput(MrvI& scene, const std::string& path, PrefFolderIndex folder);
/// An output written with no dialog that could show it (no main window, a batch run, a script's render where no dialog
/// can open) writes only a file that is the user's, as `IsUsersOwnOutput` tells. True, with the reason and where to
/// choose the file logged and put into a client's answer, when `path` is refused; `what` names the file ("render
/// file"), `where` the dialog that chooses it ("Shot > Save Sequence").
bool RefusedSentOutput(MrvI& scene, const std::string& path, PrefFolderIndex folder, std::string_view what,
                       std::string_view where);
/// The reason alone, for a caller that reports it its own way; nothing when the output may be written.
std::optional<std::string> SentOutputRefusal(MrvI& scene, const std::string& path, PrefFolderIndex folder,
                                             std::string_view what, std::string_view where);

/// An AI client's output (an export, a render, a preview movie, a UV map), like its save, goes only into the folder
/// of the project as the user (or a client that is no AI) last opened or saved it, or a folder within it: a name that
/// the AI gives would otherwise overwrite any file of the user's, anywhere, without a question. True, with the
/// reason logged and put into the client's answer, when `path` is refused; `what` names the outputs ("exports").
bool RefusedAiOutput(MrvI& scene, const std::string& path, std::string_view what);
/// The reason alone, for a caller that reports it its own way; nothing when the output may be written.
std::optional<std::string> AiOutputRefusal(const MrvI& scene, const std::string& path, std::string_view what);

/// Steps `save_file` to its next free version, deleting an old one if the preferences limit their number.
void IncrementFileName(MrvI& scene);

/// Call before discarding the scene. False when the user cancels or the save fails.
bool AskSaveChanges(MrvI& scene);
/// How "Scene changed, save file?" was answered: `Kept` when there was nothing to save or it was saved, `Discarded`
/// for No (the scene is then marked unchanged), `Cancelled` when the user cancels or the save fails.
enum class SaveChangesAnswer { Kept, Discarded, Cancelled };
SaveChangesAnswer AskToSaveChanges(MrvI& scene);
