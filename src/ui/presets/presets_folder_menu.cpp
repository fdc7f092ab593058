// The preset folder view's popup menu and what its entries do.
#include <algorithm>

#include "core/language/language.h"
#include "core/platform/application.h"
#include "core/platform/common_dialogs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "ui/presets/folder_view_texts.h"
#include "ui/presets/presets_folder_view.h"
#include "ui/presets/project_values.h"
#include "ui/window/main_window.h"
#include "widgets/dialogs/dialog_helpers.h"
#include "widgets/dialogs/message.h"
#include "widgets/dialogs/multi_input_dialog.h"
#include "widgets/list_text.h"

namespace {

/// Counts over the selected presets, links replaced by their targets.
struct Selection {
  // Nodes without a preset are skipped, so `presets` can be shorter than the node list, and the
  // counts must be compared with its size rather than with the number of nodes.
  explicit Selection(const TreeWidget::Nodes& nodes) {
    for (const TreeWidget::NodePtr& node : nodes) {
      WFPreset* preset = LinkResolved(PresetOf(node));
      if (!preset) continue;
      presets.push_back(preset);
      locked += preset->IsLocked();
      // Counts locks that can really be toggled. A folder with its own lock inside a locked
      // library adds to `locked` but not here, since clearing its lock would leave it locked by
      // the library. A library has only the root above it and needs no such test.
      directlyLocked += preset->HasOwnLock() && (IsLibrary(*preset) || !preset->Parent()->IsLocked());
      // The root is counted with the built-in presets, which keeps the Lock entry disabled for it.
      builtIn += preset->IsRoot() || preset->SourceIndex() == WFSRC_BUILTIN;
      libraries += IsLibrary(*preset);
      // Positions from WFSRC_OTHER on belong to libraries that may be unloaded; the fixed ones
      // come before it.
      loadedLibraries += IsLibrary(*preset) && preset->IndexInParent() >= WFSRC_OTHER;
      protectedCount += IsProtected(*preset);
    }
  }
  WFPreset* Single() const { return presets.size() == 1 ? presets.front() : nullptr; }
  // The second test is needed because an empty selection would otherwise pass with 0 equal to 0.
  bool AllLibraries() const { return libraries == int(presets.size()) && !presets.empty(); }

  std::vector<WFPreset*> presets;
  int locked = 0, directlyLocked = 0, builtIn = 0, libraries = 0, loadedLibraries = 0, protectedCount = 0;
};

// Unlike Selection, this keeps links as links, so cutting a link removes the link and not its
// target. Operations that mean the target, such as LockPresets, resolve it themselves.
std::vector<WFPreset*> OwnPresets(const TreeWidget::Nodes& nodes) {
  std::vector<WFPreset*> presets;
  for (const TreeWidget::NodePtr& node : nodes)
    if (WFPreset* preset = PresetOf(node)) presets.push_back(preset);
  return presets;
}

void Failure(const std::string& title, const std::string& text) {
  ShowMessage(MessageIconKind::Exclamation, title, text);
}

}  // namespace

// Whether an entry is enabled is decided here, once, from the counts; the work happens later in
// the captured actions. These hold plain preset pointers, so the selected presets must still exist
// when an entry is chosen. Several actions dereference `single` without a test and rely on being
// disabled when it is null. `single` is a link's target, while the nodes still lead to the links
// themselves.
MenuItems WorkflowPresetsFolderView::PopupMenuItems(const TreeWidget::Nodes& nodes) {
  const Selection selection(nodes);
  WFPreset* single = selection.Single();
  WFPreset* first = selection.presets.empty() ? nullptr : selection.presets.front();
  const bool singleProject = single && IsProject(*single);
  // Both wrappers capture by value, because the entries run after this function has returned.
  const auto action = [this](std::function<void()> run) { return [this, run] { RunAction(run); }; };
  MenuItems items;

  if (singleProject) {
    // The scene's own settings get no Load entry, as they are what a load would write to. The
    // project the scene already uses has the entry, but disabled.
    if (single->SourceIndex() != WFSRC_SCENE)
      items.push_back(MenuItem(FolderViewText("Load"), action([this, single] {
                                 WFPreset* user = CurrentPreset(WFSRC_USER);
                                 // Without both current presets there is nothing to load into: ask nothing.
                                 if (!user || !CurrentPreset(WFSRC_SCENE)) return;
                                 const int answer = ShowMessage(
                                     MessageIconKind::Question, "Moravelle",
                                     single == user ? "OK to restore the Scene's settings to match the current "
                                                      "User-level defaults?"
                                                    : "Would you like to update the current .mvi file's "
                                                      "Scene/Current settings to correspond to the newly-loaded "
                                                      "defaults?",
                                     kMessageYes | kMessageNo | kMessageCancel, kMessageYes);
                                 // Yes loads into the user's and the scene's settings, No into the
                                 // user's alone. Any other answer, such as closing the box, loads
                                 // nothing.
                                 if (answer != kMessageYes && answer != kMessageNo) return;
                                 LoadProjectPreset(scene, *single, answer == kMessageYes);
                                 // The interface is set up again after the load, because the
                                 // settings it is built from may have changed.
                                 ConfigureUI(scene);
                               }))
                          .Enabled(single != sceneProject));
    // The row's own preset, not the link's target: the duplicate of a link is placed beside the
    // link and is offered a name derived from the link's.
    WFPreset* own = PresetOf(nodes.front());
    items.push_back(MenuItem(FolderViewText("Duplicate..."), action([this, own] {
                               const MultiInputResult answer = MultiInputDialog::Ask(
                                   FolderViewText("Duplicate Project"),
                                   {{FolderViewText("Name"), MakeCopyName(own->Name(), *own->Parent()), {}, 1, true},
                                    {FolderViewText("Short name"), own->GetStringValue(kShortProjectName).value_or("")},
                                    {FolderViewText("Description"), own->Description(), {}, 4}});
                               // CreateProjectPreset fills an existing project of the given name,
                               // so an unchanged name would find the source itself and copy it
                               // onto itself.
                               if (!answer.accepted || answer.values[0] == own->Name()) return;
                               if (WFPreset* made = CreateProjectPreset(*own, *own->Parent(), answer.values[0],
                                                                        answer.values[1], answer.values[2]))
                                 ShowPreset(made);
                             }))
                        // The project a link points to decides, as for every other entry.
                        .Enabled(own->Parent() && single->Parent() && !single->Parent()->IsLocked()));
    items.push_back({});
  }

  // Either nothing is locked and the selection can be locked, or at least one preset has a lock of
  // its own to clear. A selection locked only through its ancestors satisfies neither, so the
  // entry is disabled.
  const bool lockable = selection.builtIn == 0 && (selection.directlyLocked > 0 || selection.locked == 0);
  items.push_back(MenuItem(FolderViewText("Lock"), action([this, first, nodes] {
                             if (!first || first->IsRoot()) return;
                             // The new state comes from the first preset alone and is applied to
                             // all of them, so a mixed selection ends up uniform.
                             LockPresets(OwnPresets(nodes), LockToggledState(*first));
                           }))
                      .Checked(first && first->IsLocked())
                      .Enabled(lockable && first));

  // Projects and their contents get no Create entry, so this menu can't put folders or further
  // projects inside a project.
  if (!(single && (IsProject(*single) || IsInsideProject(*single)))) {
    const bool creatable = single && selection.locked == 0;
    MenuItems create{
        MenuItem(FolderViewText("Folder"), action([this, single] {
                   const MultiInputResult answer = MultiInputDialog::Ask(
                       FolderViewText("Create Folder"),
                       {{FolderViewText("Name"), "", {}, 1, true}, {FolderViewText("Description"), "", {}, 4}});
                   if (!answer.accepted) return;
                   if (WFPreset* folder = CreateFolder(*single, answer.values[0], answer.values[1])) ShowPreset(folder);
                 }))
            .Enabled(creatable),
        MenuItem(FolderViewText("Project"), action([this, single] {
                   const MultiInputResult answer = MultiInputDialog::Ask(FolderViewText("Create Project"),
                                                                         {{FolderViewText("Name"), "", {}, 1, true},
                                                                          {FolderViewText("Short name")},
                                                                          {FolderViewText("Description"), "", {}, 4}});
                   // Looked up after the dialog has closed; a new project starts with the user's
                   // current settings as its contents.
                   WFPreset* user = CurrentPreset(WFSRC_USER);
                   if (!answer.accepted || !user) return;
                   if (WFPreset* made =
                           CreateProjectPreset(*user, *single, answer.values[0], answer.values[1], answer.values[2]))
                     ShowPreset(made);
                 }))
            .Enabled(creatable),
    };
    // The submenu is disabled together with its entries, which need exactly one unlocked preset as
    // the parent.
    items.push_back(MenuItem(FolderViewText("Create"), std::move(create)).Enabled(creatable));
  }

  // The rename dialog is titled with the row as the tree shows it: a link by its target's name and library.
  const std::string rowText = single && !nodes.empty() ? nodes.front()->text : "";
  items.push_back(
      MenuItem(
          FolderViewText("Rename..."), action([this, single, rowText] {
            const bool project = IsProject(*single);
            std::vector<MultiInputDialog::Prompt> prompts{{FolderViewText("Name"), single->Name(), {}, 1, true}};
            if (project)
              prompts.push_back({FolderViewText("Short name"), single->GetStringValue(kShortProjectName).value_or("")});
            prompts.push_back({FolderViewText("Description"), single->Description(), {}, 4});
            const MultiInputResult answer = MultiInputDialog::Ask(rowText, prompts);
            if (!answer.accepted) return;
            // The description is the last prompt in both layouts: value 2 for a project, value 1
            // otherwise. It is therefore read from the back, while value 1 is a short name only
            // for a project.
            RenamePreset(*single, answer.values[0], project ? answer.values[1] : "", answer.values.back());
          }))
          .Enabled(single && selection.protectedCount == 0 && selection.locked == 0 && !IsInsideProject(*single)));
  items.push_back({});
  items.push_back(MenuItem(FolderViewText("Cut"), action([this, nodes] {
                             // The presets are removed only once the clipboard has them; after a
                             // failed copy, cutting would lose them.
                             if (CopySelectionToClipboard(nodes)) CutPresets(OwnPresets(nodes));
                           }))
                      .Enabled(selection.libraries == 0 && selection.locked == 0 && selection.protectedCount == 0));
  items.push_back(MenuItem(FolderViewText("Copy"), action([this, nodes] { CopySelectionToClipboard(nodes); })));
  // The clipboard text is parsed last, so this is skipped when the selection rules out pasting
  // anyway.
  const bool pastable = single && selection.locked == 0 && HoldsPresets(GetClipboardText());
  const TreeWidget::NodePtr target = nodes.empty() ? nullptr : nodes.front();
  MenuItems paste;
  // The numbers are the modes PastePresets expects, so a label and its number must be changed
  // together.
  for (const auto& [mode, label] : {std::pair{0, "Copies"}, {1, "Links"}, {2, "Self-contained"}})
    paste.push_back(
        MenuItem(FolderViewText(label), action([this, target, mode] { PasteFromClipboard(target, mode); })));
  items.push_back(MenuItem(FolderViewText("Paste"), std::move(paste)).Enabled(pastable));
  items.push_back({});

  // Shared by the library menu and the ordinary one. It keeps its own copy of the nodes and works
  // on the presets they lead to when it runs.
  const auto saveToFile = action([this, nodes] {
    // With no presets chosen there is nothing to save: ask for no file.
    if (OwnPresets(nodes).empty()) return;
    std::string path;
    if (!ChooseFileName(true, path, {{"JSON file", "*.json"}}, FolderViewText("Save selected preset(s) to file"),
                        window))
      return;
    // SaveSelectionToFile answers an empty text on success, so any text at all means failure.
    if (!SaveSelectionToFile(OwnPresets(nodes), path).empty())
      Failure("Moravelle", FolderViewText("FAILURE saving source presets"));
  });
  // One library in the selection is enough for this shorter menu, which returns before Delete is
  // added. If other presets are selected too, Save, Reload and Unload are shown disabled.
  if (selection.libraries > 0) {
    items.push_back(MenuItem(FolderViewText("Save"), action([nodes] {
                               if (!SaveLibraries(OwnPresets(nodes)))
                                 Failure("Moravelle", FolderViewText("FAILURE saving source presets"));
                             }))
                        .Enabled(selection.AllLibraries()));
    // Restricted to a single preset because SaveSelectionToFile writes just the first one's
    // library when that is a library.
    items.push_back(MenuItem(FolderViewText("Save to file..."), saveToFile).Enabled(single != nullptr));
    items.push_back(MenuItem(FolderViewText("Reload"), action([nodes] {
                               const std::vector<std::string> errors = ReloadLibraries(OwnPresets(nodes));
                               // One message is shown however many libraries failed, with the
                               // first error as its text.
                               if (!errors.empty()) Failure(FolderViewText("FAILURE reloading source"), errors.front());
                             }))
                        .Enabled(selection.AllLibraries()));
    items.push_back(
        MenuItem(FolderViewText("Unload"), action([nodes] {
                   Message confirm;
                   confirm.SetTitle(FolderViewText("Unload preset library"));
                   confirm.text = FolderViewText(
                       "This will unload the source library, possibly affecting other presets that might refer to "
                       "preferences in it. It won't delete the file itself.");
                   confirm.captions = {FolderViewText("Unload"), FolderViewText("Cancel")};
                   confirm.icon = Message::IconFor(MessageIconKind::Question);
                   // Exec answers the position of the chosen caption, so 0 is "Unload" and the
                   // captions must keep their order.
                   if (confirm.Exec() == 0) UnloadLibraries(OwnPresets(nodes));
                 }))
            .Enabled(selection.loadedLibraries == int(selection.presets.size()) && !selection.presets.empty()));
    return items;
  }
  WFPreset* sceneCurrent = CurrentPreset(WFSRC_SCENE);
  // Compared by address: the entry appears only when the scene's current settings are the sole
  // selection.
  if (single && single == sceneCurrent) {
    // A null project means whichever project the scene uses when the entry runs; the other entries
    // carry a fixed one. The question names the chosen project, since the update replaces its
    // contents.
    const auto update = [this](WFPreset* project) {
      return [this, project] {
        RunAction([this, project] {
          WFPreset* chosen = project ? project : sceneProject;
          // Without both current presets there is nothing to update from: ask nothing.
          if (!chosen || !CurrentPreset(WFSRC_USER) || !CurrentPreset(WFSRC_SCENE)) return;
          const int answer = MessageBox(GetDialogParent(),
                                        "About to update the preset (" + chosen->Name() +
                                            ") from the current Scene settings. Update the User/Current area also?",
                                        "Moravelle", MB_YESNOCANCEL | MB_ICONQUESTION);
          // Yes updates the project and the user's settings, No the project only.
          if (answer != IDCANCEL) UpdatePresetFromScene(*chosen, answer == IDYES);
        });
      };
    };
    MenuItems projects{MenuItem(sceneCurrent->GetStringValue(kProjectPath).value_or(""), update(nullptr))
                           .Enabled(sceneProject != nullptr)};
    std::vector<WFPreset*> all;
    // This must be the same type name that IsProject tests for.
    PresetStore().Root().CollectOfType("CompletePreset", all);
    if (all.size() > 1) {
      projects.push_back({});
      // Offers projects from the additionally loaded libraries only. Links are left out, and so is
      // the scene's own project, which is the first entry already. Locked projects are listed but
      // disabled.
      for (WFPreset* project : all)
        if (project->SourceIndex() >= WFSRC_OTHER && !project->IsLink() && !project->IsRoot() &&
            project != sceneProject)
          projects.push_back(MenuItem(PresetPathText(*project), update(project)).Enabled(!project->IsLocked()));
    }
    items.push_back(MenuItem(FolderViewText("Save to project"), std::move(projects)));
  }
  items.push_back(MenuItem(FolderViewText("Save to file..."), saveToFile));
  // Selected libraries never reach this point, so only locked and protected presets need to be
  // ruled out here.
  items.push_back(MenuItem(FolderViewText("Delete"), action([this, nodes] { DeleteNodes(nodes); }))
                      .Enabled(selection.protectedCount == 0 && selection.locked == 0));
  return items;
}

// The menu's commands all pass through here, which makes it the one place for work needed around
// each of them.
void WorkflowPresetsFolderView::RunAction(const std::function<void()>& run) { run(); }
