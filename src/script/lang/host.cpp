/*
 * Decides where scripts and their includes are found and what a running script may do outside the
 * interpreter. The folder functions feed the include search, which tries user scripts, then extra
 * folders from last to first, then system scripts. The built-in check compares a file's text with
 * the copy compiled into the program, and its result reaches the permission checks through the
 * interpreter. Refusals share one reporter that logs, notifies a callback and can stop the script.
 */
#include "script/lang/host.h"

#include <algorithm>
#include <filesystem>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/language/language.h"
#include "core/platform/common_dialogs.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/pref_id.h"
#include "core/prefs/prefs.h"
#include "core/prefs/secure_prefs.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/scene_db.h"
#include "scene/project/path_tokens.h"
#include "script/lang/interp.h"
#include "widgets/dialogs/dialog_helpers.h"

std::function<void(const std::string& message)> onAIBlocked;
std::function<void(const std::string& text)> onSystemScriptError;
std::function<void(MrvI& scene, int object, int type)> changeObjectLensType;
std::function<void(MrvI& scene, int shot, int type)> changeShotLensType;

namespace {

// The preference holds these as numbers, 0 to 2 in this order, so reordering them would change
// what a saved setting permits.
enum class SystemCallers { BuiltInScripts, NonAIScripts, Everyone };

/// Extra folder `i`, counted from 1 in the order MORAVELLE_SCRIPT_PATH gives them.
const std::string& ExtraFolder(int i) { return ExtraScriptFolders()[size_t(i - 1)]; }

/// `folder` + `rest` when that file exists.
bool TakeIfThere(std::string& path, const std::string& folder, const std::string& rest) {
  if (!FileExists(folder + rest)) return false;
  path = folder + rest;
  return true;
}

}  // namespace

std::string OwnScriptsFolder() { return BundleParentFolder() + "/scripts"; }

std::string SystemScriptsFolder(MrvI* scene) {
  std::string chosen = PrefFolder(PREF_FOLDER_SCRIPT);
  // Expands `chosen` in place; an unset preference or a folder that can't be resolved falls back
  // to the one beside the program. Trailing slashes are then cut, because callers append "/" to
  // the result and compare prefixes with it.
  if (chosen.empty() || !ResolveFolderPath(scene, chosen)) return OwnScriptsFolder();
  while (chosen.size() > 1 && chosen.ends_with('/')) chosen.pop_back();
  return chosen;
}

std::string UserScriptsFolder() { return ApplicationFolder() + "/scripts"; }

std::vector<std::string>& ExtraScriptFolders() {
  static std::vector<std::string> folders;
  return folders;
}

bool IsBuiltInScriptPath(const std::string& path, const std::optional<std::string_view>& text) {
  std::error_code noFile, noFolder;
  const std::string folder = std::filesystem::canonical(OwnScriptsFolder(), noFolder);
  if (noFolder) return false;
  // A relative path is one below the folder, such as Exporters/a.tsl.
  const std::filesystem::path given(path);
  // Resolving links and ".." on both sides makes the prefix test below meaningful. A file that
  // doesn't exist sets noFile and counts as not built in.
  const std::string file = std::filesystem::canonical(given.is_relative() ? folder / given : given, noFile);
  if (noFile || !file.starts_with(folder + "/")) return false;
  const std::string_view relative = std::string_view(file).substr(folder.size() + 1);
  const auto shipped = std::ranges::find(BuiltInScripts(), relative, &BuiltInScript::path);
  if (shipped == BuiltInScripts().end()) return false;
  // Text already read is compared itself, not the file again, so a later change on disk can't
  // alter the verdict on what was read.
  if (text) return *text == shipped->text;
  const std::optional<std::string> onDisk = ReadWholeFile(file);
  return onDisk && *onDisk == shipped->text;
}

int RerootIncludePath(std::string& path, int count, const std::string& prefix, const std::string& lastFolder) {
  if (!path.starts_with(prefix)) return 0;
  const std::string rest = path.substr(prefix.size());
  // The rest must start with a separator: with prefix /u/scripts, the path /u/scripts2/a.tsl
  // leaves "2/a.tsl" and is turned away.
  if (!rest.starts_with('/') && !rest.starts_with('\\')) return 0;
  for (int i = count; i >= 1; --i)
    if (TakeIfThere(path, ExtraFolder(i), rest)) return 1;
  return TakeIfThere(path, lastFolder, rest) ? 1 : 0;
}

bool FindIncludeInScriptFolders(MrvI* scene, std::string& path) {
  const std::string system = SystemScriptsFolder(scene);
  const int extras = int(ExtraScriptFolders().size());
  if (path.starts_with("$/")) {
    // Keeps the slash: "$/lib/a.tsl" gives "/lib/a.tsl", ready to append to a folder.
    const std::string rest = path.substr(1);
    if (TakeIfThere(path, UserScriptsFolder(), rest)) return true;
    for (int i = extras; i >= 1; --i)
      if (TakeIfThere(path, ExtraFolder(i), rest)) return true;
    return TakeIfThere(path, system, rest);
  }
  // A file included from a script of a folder that overrides others is looked for at the same place in those.
  if (RerootIncludePath(path, extras, UserScriptsFolder(), system)) return true;
  // Passing i - 1 limits the search to folders of lower rank: with three extras, a path below the
  // second is tried in the first and then in the system folder.
  for (int i = extras; i >= 1; --i)
    if (RerootIncludePath(path, i - 1, ExtraFolder(i), system)) return true;
  return false;
}

std::string ResolveIncludePath(MrvI* scene, const std::string& name, const std::string& includer) {
  if (name.starts_with('/') || name.starts_with('\\') || (name.size() > 1 && name[1] == ':')) return name;
  std::string path = name.starts_with("$/") ? name : SplitPathAtLastDot(includer).folder + name;
  // The result isn't tested: when the search fails, `path` stays the unfound candidate, so a
  // returned path need not exist.
  if (name.starts_with("$/") || !FileExists(path)) FindIncludeInScriptFolders(scene, path);
  return path;
}

namespace {

constexpr char kEnableHint[] = "To enable this function, see Edit/Configure AIs.";
const TipTable kBlockedTexts{kEnableHint};

}  // namespace

void ReportAIBlocked(std::string_view message, TslInterp* interp, int line) {
  const std::string hint = kBlockedTexts.Lookup(kEnableHint);
  const std::string text = std::string(message) + " " + (hint.empty() ? kEnableHint : hint);
  LogInfo(text);
  if (onAIBlocked) onAIBlocked(std::string(message));
  if (interp) interp->RunTimeError(text, line);
}

bool MayRunPrograms(bool builtIn, bool forAnAI) {
  switch (SystemCallers(PrefInt(Pref::whatCanRunSystem))) {
    case SystemCallers::Everyone: return true;
    case SystemCallers::NonAIScripts:
      if (!forAnAI) return true;
      // An AI's request under this setting isn't refused outright; it still passes for a built-in
      // script. A stored number outside the enum matches no case and ends at the refusal below.
      [[fallthrough]];
    case SystemCallers::BuiltInScripts: return builtIn;
  }
  return false;
}

bool MayCallSystem(const TslInterp& interp) {
  // Without a scene there is no AI request to see, so the run counts as not made for an AI.
  return MayRunPrograms(interp.IsBuiltIn(), interp.scene && UiState(*interp.scene).aiRequest);
}

bool MayWriteFile(TslInterp& interp, const std::string& path) {
  if (!interp.scene || !UiState(*interp.scene).aiRequest) return true;
  const std::optional<std::string> refusal = AiWriteRefusal(path);
  if (refusal) ReportAIBlocked(*refusal, &interp);
  return !refusal;
}

int SceneAxisSetting(const TslInterp& interp) {
  return interp.scene ? Db(*interp.scene).Get<int>(SCENE, SCENE_AXES) : 0;
}

const char* ShowScriptBox(const std::string& text, const std::string& title, ScriptBox kind) {
  const UINT style = kind == ScriptBox::YesNoCancel ? MB_YESNOCANCEL | MB_ICONQUESTION
                     : kind == ScriptBox::Warning   ? MB_ICONEXCLAMATION
                                                    : MB_ICONINFORMATION;
  const int answer = MessageBox(GetDialogParent(), text, title, style);
  // A box with just an OK button answers neither IDYES nor IDNO, so Information and Warning give
  // "cancel".
  return answer == IDYES ? "yes" : answer == IDNO ? "no" : "cancel";
}
