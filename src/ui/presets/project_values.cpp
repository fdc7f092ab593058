/*
 * Resolves the "Current" presets, keeps a preset's record of its source project up to date, and
 * copies one complete preset into another. The copy merges: children are matched by name and type,
 * and those of the target without a match stay. Two kinds of child get special handling, the
 * preferences and the library list, and which rule applies depends on whether either side is
 * Scene/Current or User/Current, compared by address. The copy and the setter write straight away
 * and rely on the caller's transaction, while the refresh opens one itself when the thread holds
 * none.
 */
#include "ui/presets/project_values.h"

#include "core/base/log.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"

namespace {

constexpr char kPreferencesType[] = "Preferences", kFolderPreferencesType[] = "Folder Preferences",
               kLibraryListType[] = "SourceLibraryList";

WFPreset* LastChildOfType(WFPreset& preset, std::string_view type) {
  const int child = preset.FindLastChildOfType(type);
  return child < 0 ? nullptr : &preset.Child(child);
}

/// The preferences that the folder preferences are taken from.
WFPreset* SourcePreferences(const WFPreset& from, WFPreset* sceneCurrent, WFPreset* userCurrent) {
  // Scene/Current takes no folder preferences in a copy, so when it is the source User/Current
  // stands in for it.
  if (&from == sceneCurrent)
    return userCurrent ? PresetStore().FindChildOfType(userCurrent, kPreferencesType, kPreferencesType) : nullptr;
  return LastChildOfType(const_cast<WFPreset&>(from), kPreferencesType);
}

}  // namespace

WFPreset* CurrentPreset(int source, bool create) {
  WFPresetStore& store = PresetStore();
  return store.FindChild(store.Source(source), "Current", "CompletePreset", !create);
}

void SetProjectValues(WFPreset& target, const WFPreset& project, const std::string& shortName) {
  target.SetStringValue(kProjectName, project.Name());
  target.SetStringValue(kProjectPath, project.GetPath());
  target.SetI64Value(kProjectUid, project.Uid());
  target.SetStringValue(kShortProjectName, shortName);
}

ProjectInfo RefreshProjectInfo(WFPreset& preset) {
  WFPresetStore& store = PresetStore();
  const std::optional<std::string> path = preset.GetStringValue(kProjectPath);
  const std::optional<int64_t> uid = preset.GetI64Value(kProjectUid);
  WFPreset* project = path ? store.FindByPath(*path) : nullptr;
  // The path wins over the uid. For a moved project the old path finds nothing, the uid finds it,
  // and the path is then rewritten below.
  if (!project && uid) project = store.FindByUid(*uid);
  if (!project) return ProjectInfo::NotFound;
  // A missing value compares as empty or 0, so it counts as changed unless the project's own value
  // is that too.
  const bool nameSame = preset.GetStringValue(kProjectName).value_or("") == project->Name();
  const bool pathSame = path.value_or("") == project->GetPath();
  const bool uidSame = uid.value_or(0) == project->Uid();
  if (nameSame && pathSame && uidSame) return ProjectInfo::Unchanged;
  // A transaction already held by this thread is left open for its owner to accept.
  const bool own = !store.IsHeldByThisThread();
  if (own) store.Begin();
  if (!nameSame) preset.SetStringValue(kProjectName, project->Name());
  if (!pathSame) preset.SetStringValue(kProjectPath, project->GetPath());
  if (!uidSame) preset.SetI64Value(kProjectUid, project->Uid());
  if (own) store.Accept("Update project source info");
  return ProjectInfo::Updated;
}

std::string ShortNameOf(const WFPreset& project) {
  const std::string shortName = project.GetStringValue(kShortProjectName).value_or("");
  return shortName.empty() ? project.Name() : shortName;
}

void CopyPresetContents(const WFPreset& from, WFPreset& to) {
  if (&from == &to) return;
  WFPreset* sceneCurrent = CurrentPreset(WFSRC_SCENE);
  WFPreset* userCurrent = CurrentPreset(WFSRC_USER);
  // The folder preferences, which the scene never takes: they say where this machine keeps its files.
  WFPreset* folders = nullptr;
  WFPreset* destinationPreferences = nullptr;
  if (&to != sceneCurrent) {
    WFPreset* preferences = SourcePreferences(from, sceneCurrent, userCurrent);
    folders = preferences ? LastChildOfType(*preferences, kFolderPreferencesType) : nullptr;
    if (folders) {
      destinationPreferences = LastChildOfType(to, kPreferencesType);
      if (!destinationPreferences) destinationPreferences = &to.NewChild(kPreferencesType, kPreferencesType);
      // Copying Scene/Current to User/Current can make source and destination the same node.
      // Removing it would destroy what is to be cloned, so it stays and the later add is skipped.
      if (WFPreset* old = LastChildOfType(*destinationPreferences, kFolderPreferencesType); old == folders) {
        folders = nullptr;
      } else if (old) {
        destinationPreferences->RemoveChild(old->IndexInParent());
      }
    }
  }
  for (int child = 0; child < from.ChildCount(); ++child) {
    const WFPreset& kid = from.Child(child);
    if (kid.Type() == kPreferencesType || (&to == userCurrent && kid.Type() == kLibraryListType)) continue;
    WFPresetPtr copy = kid.Clone(CloneMode::Deep);
    // The first match is replaced in place. If the source has two children of equal name and type,
    // the second replaces the copy of the first.
    int same = -1;
    for (int index = 0; index < to.ChildCount() && same < 0; ++index)
      if (to.Child(index).Name() == kid.Name() && to.Child(index).Type() == kid.Type()) same = index;
    if (same >= 0)
      to.ReplaceChild(same, std::move(copy));
    else
      to.AddChild(std::move(copy));
  }
  // Added after the loop, which skips preferences and so leaves this destination node in place.
  if (folders) destinationPreferences->AddChild(folders->Clone(CloneMode::Deep));
  if (&to == sceneCurrent) {
    if (const int list = to.FindLastChildOfType(kLibraryListType); list >= 0) to.RemoveChild(list);
  } else if (&from == sceneCurrent && &to != userCurrent && userCurrent) {
    // The scene has no library list of its own to save, so a project saved from it gets
    // User/Current's.
    WFPreset* libraries = PresetStore().FindChildOfType(userCurrent, "Current Sources", kLibraryListType);
    if (libraries) {
      WFPresetPtr copy = libraries->Clone(CloneMode::Deep);
      if (const int list = to.FindLastChildOfType(kLibraryListType); list >= 0)
        to.ReplaceChild(list, std::move(copy));
      else
        to.AddChild(std::move(copy), 0);
    }
  }
}
