// What the language asks of the application around it.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class MrvI;
class TslInterp;

/// The scripts folder beside the program, where the installation puts its own scripts and "scriptlist.txt".
std::string OwnScriptsFolder();
/// The Scripts folder preference, its path tokens expanded (those of `scene`'s project, shot and files only with a
/// scene), when it is set and that folder exists or can be made; else the scripts folder beside the program.
std::string SystemScriptsFolder(MrvI* scene);
std::string UserScriptsFolder();
/// From MORAVELLE_SCRIPT_PATH and the command line; a later folder overrides an earlier one.
std::vector<std::string>& ExtraScriptFolders();

/// A script that ships with the program, as it was built into it.
struct BuiltInScript {
  std::string_view path;  ///< Relative to the scripts folder, such as "Exporters/fbx.tsl".
  std::string_view text;
};
std::span<const BuiltInScript> BuiltInScripts();

/// Whether the file that `path` opens, links followed, lies inside the application's own scripts folder and holds,
/// or (given `text`) was read as, the text that shipped there. Scripts can write into that folder, so its place alone
/// proves nothing.
bool IsBuiltInScriptPath(const std::string& path, const std::optional<std::string_view>& text = std::nullopt);

/// The file that an INCLUDE of `name` in the script `includer` means: an absolute path as it is; "$/rest" looked for
/// in the script folders; anything else beside the includer, or where FindIncludeInScriptFolders finds it when it is
/// not there.
std::string ResolveIncludePath(MrvI* scene, const std::string& name, const std::string& includer);
/// Looks for an include in the script folders and replaces `path` by the first existing file; false, with `path`
/// unchanged, when there is none. "$/rest" is tried below the user scripts folder, the extra folders from last to first
/// and the system scripts folder; another path, when it lies below one of these folders, below the folders after it.
bool FindIncludeInScriptFolders(MrvI* scene, std::string& path);
/// When `path` is `prefix` followed by a separator and a rest: the rest below extra folders `count` down to 1, then
/// below `lastFolder`; the first existing file replaces `path` and the answer is 1. Otherwise 0.
int RerootIncludePath(std::string& path, int count, const std::string& prefix, const std::string& lastFolder);

/// Reports a refused connection or AI request: logs the message and the hint where to allow it ("To enable this
/// function, see Edit/Configure AIs.", translated) as an information line, tells onAIBlocked of the message alone, and
/// when an interpreter is given stops its script with that text as a run-time error at `line` (0: the statement's).
void ReportAIBlocked(std::string_view message, TslInterp* interp = nullptr, int line = 0);
/// Set by the command listener, which keeps the usage record of refusals ("MCPBlocked").
extern std::function<void(const std::string& message)> onAIBlocked;
/// Told of a run-time error that lies wholly in the system scripts, the program's own fault: the shell files it as a
/// crash-report event "Tessel::ExecError" with the error's text.
extern std::function<void(const std::string& text)> onSystemScriptError;

/// Changes a camera or moving object's lens type for a script. The lens windows set it, so that undoing the change
/// restores their layout too and an open lens window takes the new type's form; unset, only the scene changes.
extern std::function<void(MrvI& scene, int object, int type)> changeObjectLensType;
/// The same for a shot's lens type, the image preprocessor's: its window sets it, so that an open window's lens page
/// takes the new type's form, also when the change is undone; unset, only the scene changes.
extern std::function<void(MrvI& scene, int shot, int type)> changeShotLensType;

/// Whether the "What can run system( )?" setting lets a script run programs: through system(), or, for a Python
/// script, by being started at all. `builtIn` is whether the script ships with the program as it shipped;
/// `forAnAI` whether an AI client asked for the run.
bool MayRunPrograms(bool builtIn, bool forAnAI);
bool MayCallSystem(const TslInterp& interp);
/// Whether a script may write the file: a run that an AI client asked for obeys the AI write permissions. Reports a
/// refusal as ReportAIBlocked does.
bool MayWriteFile(TslInterp& interp, const std::string& path);

/// The scene's axis setting; 0 without a scene.
int SceneAxisSetting(const TslInterp& interp);

enum class ScriptBox { Information, Warning, YesNoCancel };
/// Shows a message box. Gives "yes", "no" or "cancel".
const char* ShowScriptBox(const std::string& text, const std::string& title, ScriptBox kind);
