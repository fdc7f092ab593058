/*
 * These functions carry out the folder view's edits on the preset store. An editing function
 * gathers or checks its input, opens a PresetTransaction, changes the tree and commits once, so a
 * whole selection becomes a single undo step. Drops and pastes build their new presets first and
 * hand them to Place, which settles position and name. Functions that remove several presets ask
 * Store() of each before touching it, because a folder removed earlier in the loop may have taken
 * it along. That check relies on removed presets staying alive while the loop runs.
 */
#include "ui/presets/preset_operations.h"

#include "core/language/language.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "ui/presets/folder_view_texts.h"
#include "ui/presets/project_values.h"

namespace {

// IsProject compares against this text, and CreateProjectPreset passes it to FindChild, so both
// must agree on it.
constexpr char kProjectType[] = "CompletePreset";

/// Places a new preset in `target`: into the dragged presets' own folder (`keepName`) at `index` as it is; else in a
/// project, in place of its child of the same name and type; otherwise at `index` (-1: the end), under a free name.
WFPreset& Place(WFPreset& target, WFPresetPtr preset, int index, bool keepName) {
  // A reorder within one folder places the copy while the original is still there, so looking for
  // a free name here would rename every moved preset.
  if (keepName) return target.AddChild(std::move(preset), index);
  // Inside a project a preset is identified by name and type together, so an incoming one takes
  // over the slot of its counterpart instead of becoming a "(Copy #1)" beside it.
  if (IsProject(target)) {
    for (int child = 0; child < target.ChildCount(); ++child) {
      if (target.Child(child).Name() != preset->Name() || target.Child(child).Type() != preset->Type()) continue;
      target.ReplaceChild(child, std::move(preset));
      return target.Child(child);
    }
    // With no counterpart and no position asked for, which is how PastePresets calls, the preset
    // is appended under its own name. A drop passes a real index and goes on to the renaming
    // below.
    if (index < 0) return target.AddChild(std::move(preset));
  }
  if (!keepName) preset->SetName(MakeCopyName(preset->Name(), target));
  return target.AddChild(std::move(preset), index);
}

}  // namespace

bool IsLibrary(const WFPreset& preset) { return preset.Parent() && preset.Parent()->IsRoot(); }
bool IsProject(const WFPreset& preset) { return preset.Type() == kProjectType; }

// The walk starts at the parent, so a project is not inside itself; only a project further up
// counts.
bool IsInsideProject(const WFPreset& preset) {
  for (const WFPreset* at = preset.Parent(); at; at = at->Parent())
    if (IsProject(*at)) return true;
  return false;
}

bool IsProtected(const WFPreset& preset) { return preset.IsRoot() || preset.IsLiveSetting(); }

// A link whose target can't be found comes back as itself, so the result is null only for a null
// argument.
WFPreset* LinkResolved(WFPreset* preset) {
  if (!preset || !preset->IsLink()) return preset;
  WFPreset* target = preset->ResolveLink();
  return target ? target : preset;
}

int LibraryIndex(const WFPreset& preset) { return preset.SourceIndex(); }
std::string PresetPathText(const WFPreset& preset) { return preset.GetPath(); }

// A name that is already a copy is cut back to its base before counting. With the pattern "(Copy
// #%d)" the prefix is " (Copy #" and the suffix ")". If "Lamp (Copy #1)" is taken, the base is
// "Lamp" and the next candidates are "Lamp (Copy #1)", "Lamp (Copy #2)" and so on until one is
// free.
std::string MakeCopyName(const std::string& name, const WFPreset& parent) {
  const auto taken = [&](const std::string& candidate) { return parent.FindChildByName(candidate) >= 0; };
  if (!taken(name)) return name;
  std::string pattern = FolderViewText("(Copy #%d)");
  // A translation without "%d" would leave no place for the number, and the substr calls below
  // need a valid position.
  if (pattern.find("%d") == std::string::npos) pattern = "(Copy #%d)";
  const size_t hole = pattern.find("%d");
  const std::string prefix = " " + pattern.substr(0, hole), suffix = pattern.substr(hole + 2);
  const size_t cut = name.find(prefix);
  const std::string base = cut == std::string::npos ? name : name.substr(0, cut);
  for (int n = 1;; ++n) {
    const std::string candidate = base + prefix + std::to_string(n) + suffix;
    if (!taken(candidate)) return candidate;
  }
}

PresetUids DropPresets(const std::vector<WFPreset*>& dragged, WFPreset& target, int index, bool shift, bool control) {
  PresetUids placed;
  if (dragged.empty()) return placed;
  // The first dragged preset decides for the whole selection whether this is a reorder in its own
  // folder.
  const bool ownFolder = dragged.front()->Parent() == &target;
  const bool move = ownFolder ? (!shift && !control) : shift;
  // The end is fixed before anything is added; asking for it anew on each pass would reverse the
  // presets.
  if (index < 0) index = target.ChildCount();
  PresetTransaction step;
  // Going backwards with a constant index keeps the dragged order: for A and B dropped at 2, B
  // goes in at 2, then A at 2 pushes B to 3.
  for (auto preset = dragged.rbegin(); preset != dragged.rend(); ++preset) {
    WFPresetPtr made = control && shift ? (*preset)->Clone(CloneMode::FollowLinks)
                       : control        ? WFPreset::MakeLink(**preset)
                                        : (*preset)->Clone(CloneMode::Deep);
    placed.insert(Place(target, std::move(made), index, ownFolder).Uid());
  }
  // Originals go only after all copies are placed, so that removing them can't shift the index
  // used above. A preset that may not be removed stays where it is, and its move ends as a copy.
  if (move) {
    for (WFPreset* preset : dragged) {
      // One that went with a dragged folder is gone from the store already.
      if (!preset->Store() || IsLibrary(*preset) || preset->IsLocked() || IsProtected(*preset) || !preset->Parent())
        continue;
      preset->Parent()->RemoveChild(preset->IndexInParent());
    }
  }
  step.Commit({.kind = PresetChange::Moved, .uid = 0, .name = "Preset moved"});
  return placed;
}

bool HoldsPresets(const std::string& text) {
  WFPresetList presets;
  double version = kPresetVersion;
  std::string error;
  return !text.empty() && WFPresetStore::ReadPresetsText(text, presets, version, error) && !presets.empty();
}

PresetUids PastePresets(const std::string& text, WFPreset& target, int mode) {
  PresetUids placed;
  WFPresetList presets;
  double version = kPresetVersion;
  std::string error;
  if (text.empty() || !WFPresetStore::ReadPresetsText(text, presets, version, error) || presets.empty()) return placed;
  PresetTransaction step;
  // Links skip this step, so MakeLink below sees the presets with the identities the text gave
  // them.
  if (mode == 0 || mode == 2) PresetStore().ReidentifyPresets(presets, mode == 2);
  for (WFPresetPtr& parsed : presets) {
    // Only copies hand over the parsed preset itself. For the other modes the parsed ones are
    // discarded with the local list on return.
    WFPresetPtr made = mode == 0   ? std::move(parsed)
                       : mode == 2 ? parsed->Clone(CloneMode::FollowLinks)
                                   : WFPreset::MakeLink(*parsed);
    placed.insert(Place(target, std::move(made), -1, false).Uid());
  }
  step.Commit({.kind = PresetChange::Added, .uid = 0, .name = "Preset added"});
  return placed;
}

// The selection is filtered before the transaction opens, so a call that can remove nothing
// returns false without starting a step.
bool DeletePresets(const std::vector<WFPreset*>& presets) {
  std::vector<WFPreset*> doomed;
  for (WFPreset* preset : presets)
    if (preset && !preset->IsLocked() && !IsProtected(*preset) && !IsLibrary(*preset) && preset->Parent())
      doomed.push_back(preset);
  if (doomed.empty()) return false;
  PresetTransaction step;
  for (WFPreset* preset : doomed) {
    // One that went with a deleted folder is gone from the store already: removed from that folder again, it would
    // come back with the folder's undo no more.
    if (!preset->Store()) continue;
    preset->Parent()->RemoveChild(preset->IndexInParent());
  }
  step.Commit({.kind = PresetChange::Deleted, .uid = 0, .name = "Preset deleted"});
  return true;
}

WFPreset* CreateProjectPreset(const WFPreset& source, WFPreset& parent, const std::string& name,
                              const std::string& shortName, const std::string& description) {
  PresetTransaction step;
  WFPreset* project = PresetStore().FindChild(&parent, name, kProjectType);
  if (!project) return nullptr;
  // The contents come first so that the description and short name given by the caller win over
  // anything copied. Empty ones are not written.
  CopyPresetContents(source, *project);
  if (!description.empty()) project->SetDescription(description);
  if (!shortName.empty()) project->SetStringValue(kShortProjectName, shortName);
  step.Commit({.kind = PresetChange::Added, .uid = project->Uid(), .name = "Preset added"});
  return project;
}

bool UpdatePresetFromScene(WFPreset& project, bool alsoUser) {
  WFPreset* user = CurrentPreset(WFSRC_USER);
  WFPreset* scene = CurrentPreset(WFSRC_SCENE);
  if (!user || !scene) return false;
  PresetTransaction step;
  // Refreshed before the copy, so that the project receives the current values.
  RefreshProjectInfo(*scene);
  CopyPresetContents(*scene, project);
  std::string shortName = scene->GetStringValue(kShortProjectName).value_or("");
  // A scene without a short name gets the project's name. The contents were copied before this, so
  // the project needs the value set separately below.
  if (shortName.empty()) {
    shortName = project.Name();
    scene->SetStringValue(kShortProjectName, shortName);
  }
  project.SetStringValue(kShortProjectName, shortName);
  if (alsoUser) {
    CopyPresetContents(*scene, *user);
    // This must follow the copy of the scene's contents, which could otherwise overwrite the
    // values that point the user's settings at the project.
    SetProjectValues(*user, project, shortName);
  }
  step.Commit({.kind = PresetChange::Changed, .uid = project.Uid(), .name = "Update project"});
  return true;
}

std::string SaveSelectionToFile(const std::vector<WFPreset*>& presets, const std::string& path) {
  if (presets.empty()) return "nothing to save";
  const WFPreset* first = LinkResolved(presets.front());
  std::vector<int64_t> uids;
  // An empty uid list stands for the whole library, so when the first preset is a library the
  // others are not listed.
  if (!IsLibrary(*first))
    for (WFPreset* preset : presets) uids.push_back(LinkResolved(preset)->Uid());
  std::string error;
  if (!PresetStore().WritePresetFile(PresetLinkMode::Export, LibraryIndex(*first), path, uids, error))
    return error.empty() ? "could not write " + path : error;
  return {};
}

bool LockToggledState(const WFPreset& first) {
  // A lock set on the preset or on an ancestor below the root makes the toggle an unlock; the
  // root's own lock is not looked at.
  for (const WFPreset* at = &first; at && !at->IsRoot(); at = at->Parent())
    if (at->HasOwnLock()) return false;
  return true;
}

void LockPresets(const std::vector<WFPreset*>& presets, bool locked) {
  if (presets.empty()) return;
  PresetTransaction step;
  for (WFPreset* preset : presets) LinkResolved(preset)->SetLocked(locked);
  step.Commit(
      {.kind = locked ? PresetChange::Locked : PresetChange::Unlocked, .uid = LinkResolved(presets.front())->Uid()});
}

WFPreset* CreateFolder(WFPreset& parent, const std::string& name, const std::string& description) {
  if (name.empty()) return nullptr;
  PresetTransaction step;
  auto folder = std::make_unique<WFPreset>(name, parent.Type());
  folder->SetDescription(description);
  WFPreset& made = parent.AddChild(std::move(folder));
  step.Commit({.kind = PresetChange::Added, .uid = made.Uid()});
  return &made;
}

bool RenamePreset(WFPreset& preset, const std::string& name, const std::string& shortName,
                  const std::string& description) {
  const std::string oldShort = preset.GetStringValue(kShortProjectName).value_or("");
  // The short name counts only for projects, as it is not written for other presets.
  if (name == preset.Name() && description == preset.Description() && (!IsProject(preset) || shortName == oldShort))
    return false;
  PresetTransaction step;
  preset.SetName(name);
  preset.SetDescription(description);
  if (IsProject(preset) && !shortName.empty()) preset.SetStringValue(kShortProjectName, shortName);
  step.Commit({.kind = PresetChange::MetadataChanged, .uid = preset.Uid(), .name = "Update preset metadata"});
  return true;
}

void CutPresets(const std::vector<WFPreset*>& presets) {
  PresetTransaction step;
  for (WFPreset* preset : presets) {
    WFPreset* parent = preset->Parent();
    // One that went with a cut folder is gone from the store already, and stays in that folder.
    if (!preset->Store() || !parent || parent->IsLocked()) continue;
    parent->RemoveChild(preset->IndexInParent());
  }
  step.Commit({.kind = PresetChange::Deleted, .uid = 0});
}

// A failure doesn't stop the loop, so the remaining libraries are still saved. An empty selection
// answers true.
bool SaveLibraries(const std::vector<WFPreset*>& presets) {
  int saved = 0;
  for (WFPreset* preset : presets) {
    const WFPreset* library = LinkResolved(preset);
    std::string error;
    if (IsLibrary(*library) && PresetStore().SaveSource(library->IndexInParent(), error)) ++saved;
  }
  return saved == int(presets.size());
}

std::vector<std::string> ReloadLibraries(const std::vector<WFPreset*>& presets) {
  std::vector<std::string> errors;
  PresetTransaction step;
  for (WFPreset* preset : presets) {
    if (!IsLibrary(*preset)) continue;
    std::string error;
    PresetStore().ReloadSource(preset->IndexInParent(), error);
    if (!error.empty()) errors.push_back(error);
  }
  // If two of three libraries fail, the step is committed for the third; if all three fail, it is
  // not.
  if (errors.size() < presets.size()) step.Commit({.kind = PresetChange::SourceReloaded, .uid = 0});
  return errors;
}

void UnloadLibraries(const std::vector<WFPreset*>& presets) {
  PresetTransaction step;
  // Matching by address among the root's children means that a preset which is no library removes
  // nothing. After its removal the pointer is only compared, not followed.
  WFPreset& root = PresetStore().Root();
  for (WFPreset* preset : presets)
    for (int source = 0; source < root.ChildCount(); ++source)
      if (&root.Child(source) == preset) root.RemoveChild(source);
  // Recorded after the removals, so that the unloaded libraries are no longer among the root's
  // children.
  PresetStore().RecordOtherSources();
  step.Commit({.kind = PresetChange::SourceRemoved, .uid = 0});
}

std::string LoadProjectPreset(MrvI& scene, WFPreset& project, bool intoScene) {
  WFPreset* user = CurrentPreset(WFSRC_USER);
  WFPreset* current = CurrentPreset(WFSRC_SCENE);
  if (!user || !current) return {};
  // Opened before LoadProject so that its changes belong to this step, which is committed even
  // when errors were reported.
  PresetTransaction step;
  std::string errors;
  LoadProject(scene, project, intoScene, &errors);
  step.Commit({.kind = PresetChange::Changed, .uid = user->Uid(), .name = "Set project"});
  return errors;
}
