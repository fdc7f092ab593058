// What the preset folder view's popup menu entries do to the store, chosen as the user chooses them in the manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "support/app/app_test.h"
#include "ui/presets/preset_operations.h"
#include "ui/presets/presets_folder_view.h"
#include "ui/presets/presets_manager_panel.h"
#include "ui/presets/project_values.h"
#include "widgets/controls/editor.h"
#include "widgets/dialogs/message.h"
#include "widgets/dialogs/multi_input_dialog.h"
#include "widgets/list_text.h"

namespace {

// Drives the folder view's menu inside the manager dialog and checks what the store holds
// afterwards. The fixture puts one project into the user's presets before each test and records
// the store's commits through a listener. Test bodies run within InManager, which opens the dialog
// and leaves it with OK; inside it, Choose finds an entry by its labels and runs its action. An
// entry that asks something needs its answer queued first, with FillFormWhenShown,
// AnswerNextMessage or a drive wait, because the action does not come back until its dialog is
// closed.
class FolderActionsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WFPresetStore& store = PresetStore();
    store.Begin();
    // The tests dereference CurrentPreset for both sources without a check, so a missing one has
    // to stop the test here.
    ASSERT_TRUE(CurrentPreset(WFSRC_USER, true));
    ASSERT_TRUE(CurrentPreset(WFSRC_SCENE, true));
    shows = &store.Source(WFSRC_USER)->NewChild("Shows", "");
    show = &shows->NewChild("Show A", "CompletePreset");
    show->SetStringValue(kShortProjectName, "SA");
    show->NewChild("Rooms", "Rooms").SetStringValue("layout", "show");
    store.Accept("Set up");
    // Connected after the Accept above, so the fixture's own set-up commit is not among those
    // recorded.
    listener = Connect(&store, &WFPresetStore::Modified,
                       [this](const WFPresetStore::Modification& change) { commits.push_back(change); });
  }

  void TearDown() override {
    // The listener's lambda holds `this`, so it has to go before the fixture does.
    PresetStore().RemoveListener(&WFPresetStore::Modified, listener);
    AppTest::TearDown();
  }

  // The undo names of the changes committed since `commits` was last cleared.
  std::vector<std::string> CommittedNames() const {
    std::vector<std::string> names;
    for (const WFPresetStore::Modification& change : commits) names.push_back(change.name);
    return names;
  }

  // Opens the manager, runs `inside` on its folder view, and leaves it with OK so that what was done stays.
  void InManager(const std::function<void(WorkflowPresetsFolderView&)>& inside) {
    // Stays false if the dialog never shows or is not the expected panel. An ASSERT that fails
    // within `inside` returns from `inside` alone, so OK is still clicked and the dialog still
    // ends.
    bool ran = false;
    // Registered before the command is sent, since nothing after Send runs in time to drive the
    // dialog it opens.
    drive::WhenShown("Workflow Presets Manager", [&](HWND window) {
      auto* panel = dynamic_cast<WorkflowPresetsManagerPanel*>(Widget::Find(window));
      ASSERT_TRUE(panel);
      inside(*panel->treeView);
      ran = true;
      drive::Click(panel->okButton->window);
    });
    Send(IDM_EDIT_WFPRESETS);
    drive::Settle();
    // Waits hold references to locals of this function and of the test body; one that never fired
    // must not be left to fire in a later dialog.
    drive::ForgetPendingWaits();
    EXPECT_TRUE(ran);
  }

  // Chooses the entry at `path` (a submenu's label, then its entry) of the menu opened on `presets`.
  static void Choose(WorkflowPresetsFolderView& view, const std::vector<WFPreset*>& presets,
                     const std::vector<std::string>& path) {
    TreeWidget::Nodes nodes;
    for (WFPreset* preset : presets) {
      view.ShowPreset(preset);
      const TreeWidget::NodePtr node = view.FindNode(preset);
      // A failed ASSERT here leaves Choose alone; the calling test goes on to its own checks.
      ASSERT_TRUE(node) << preset->GetPath();
      nodes.push_back(node);
    }
    MenuItems items = view.PopupMenuItems(nodes);
    // Set by each label in turn, so `path` needs at least one label.
    const MenuItem* entry = nullptr;
    for (const std::string& label : path) {
      const auto found = std::ranges::find(items, label, &MenuItem::text);
      ASSERT_NE(found, items.end()) << label;
      ASSERT_TRUE(found->enabled) << label;
      entry = &*found;
      // Compares addresses rather than texts, so a submenu and its entry may share a label. For
      // {"Create", "Folder"} the first pass descends into Create's submenu; the second stops at
      // Folder, leaving `items` alone so that `entry` stays valid.
      if (&label != &path.back()) {
        // The submenu is stored inside `items`, so it is copied out before the assignment destroys
        // the elements it belongs to.
        MenuItems submenu = found->submenu;
        items = std::move(submenu);
      }
    }
    const std::function<void()> action = entry->action;
    action();
    drive::Settle();
  }

  // Fills the form titled `title` when it shows (an empty optional keeps a field's text) and accepts it; notes the
  // texts it opened with.
  static void FillFormWhenShown(const std::string& title, std::vector<std::optional<std::string>> texts,
                                std::vector<std::string>* opened = nullptr) {
    // `texts` is captured by value because the form shows after this function has returned.
    // `opened` is a bare pointer, so its vector must outlive the form.
    drive::WhenShown(title, [texts, opened](HWND window) {
      auto* form = dynamic_cast<MultiInputDialog*>(Widget::Find(window));
      // Closing the form on a mismatch lets the menu action return, so the test fails instead of
      // hanging in the dialog.
      if (!form || form->fields.size() != texts.size()) {
        ADD_FAILURE() << "not the form expected";
        drive::CloseModal();
        return;
      }
      for (size_t i = 0; i < texts.size(); ++i) {
        // Read before the text is replaced, so `opened` gets what the form proposed, in field
        // order.
        if (opened) opened->push_back(form->fields[i].editor->GetText());
        if (texts[i]) form->fields[i].editor->SetText(*texts[i]);
      }
      // Brings OK in line with the texts just set, before it is clicked.
      form->UpdateOkButton();
      drive::Click(form->okButton->window);
    });
  }

  // Answers the next message box with its button captioned `caption`; notes its text.
  static void AnswerNextMessage(const std::string& caption, std::string& text) {
    // `text` is captured by reference and written only when the box is answered, so the caller's
    // string must live until then.
    drive::WhenModal([caption, &text] {
      // The walk starts at the top of the window order, so with several message boxes open the
      // frontmost visible one is answered.
      for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT)) {
        auto* box = IsWindowVisible(window) ? dynamic_cast<Message*>(Widget::Find(window)) : nullptr;
        if (!box) continue;
        text = box->text;
        const auto button = std::ranges::find(box->captions, caption);
        ASSERT_NE(button, box->captions.end()) << caption;
        // Captions and buttons run in parallel: a caption found at index 1 clicks buttons[1].
        drive::Click(box->buttons[size_t(button - box->captions.begin())]->window);
        return;
      }
      ADD_FAILURE() << "no message box";
    });
  }

  // Tells a preset without a child of type Rooms ("none") from one whose child has no layout (an
  // empty string). The child is found by type, whatever its name, and the last one counts.
  static std::string RoomsOf(const WFPreset& preset) {
    const int child = preset.FindLastChildOfType("Rooms");
    return child < 0 ? std::string("none") : preset.Child(child).GetStringValue("layout").value_or("");
  }

  // Both point into the store's tree, which owns the presets; once a test has cut one, its pointer
  // must not be used.
  WFPreset *shows = nullptr, *show = nullptr;
  std::vector<WFPresetStore::Modification> commits;
  int64_t listener = 0;
};

TEST_F(FolderActionsTest, LoadAsksThenSetsTheProjectInTheSettingsTheAnswerNames) {
  const std::string other =
      "Would you like to update the current .mvi file's Scene/Current settings to correspond to the newly-loaded "
      "defaults?";
  const std::string restore = "OK to restore the Scene's settings to match the current User-level defaults?";
  struct Case {
    bool userCurrent;
    const char* answer;
    // Refers to one of the two strings above, which outlive the table.
    const std::string& question;
    const char *userProject, *sceneProject;
  };
  // The cases share one store and build on each other, so their order matters: Cancel leaves both
  // projects empty, No sets the user's, Yes sets the scene's too, and the last case starts from
  // that state.
  const Case cases[] = {
      {false, "Cancel", other, "", ""},
      {false, "No", other, "Show A", ""},
      {false, "Yes", other, "Show A", "Show A"},
      // Loading User/Current itself with No copies nothing but still commits.
      {true, "No", restore, "Show A", "Show A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.userCurrent ? "User/Current, " : "the show, ") + c.answer);
    std::string asked;
    InManager([&](WorkflowPresetsFolderView& view) {
      // Cleared once the manager is open, so commits made while opening it don't count as the
      // load's.
      commits.clear();
      AnswerNextMessage(c.answer, asked);
      Choose(view, {c.userCurrent ? CurrentPreset(WFSRC_USER) : show}, {"Load"});
      const std::vector<std::string> names = CommittedNames();
      if (std::string(c.answer) == "Cancel") {
        EXPECT_TRUE(commits.empty());
      } else {
        // The load commits for User/Current; the interface follows the settings after it.
        ASSERT_FALSE(commits.empty());
        EXPECT_EQ(commits.front().kind, PresetChange::Changed);
        EXPECT_EQ(commits.front().uid, CurrentPreset(WFSRC_USER)->Uid());
        EXPECT_EQ(names.front(), "Set project");
        EXPECT_NE(std::ranges::find(names, "Configure UI"), names.end());
      }
    });
    EXPECT_EQ(asked, c.question);
    // A project name that is absent and one that is empty both compare equal to "".
    EXPECT_EQ(CurrentPreset(WFSRC_USER)->GetStringValue(kProjectName).value_or(""), c.userProject);
    EXPECT_EQ(CurrentPreset(WFSRC_SCENE)->GetStringValue(kProjectName).value_or(""), c.sceneProject);
  }
  // Both took the show's rooms and the same short name.
  for (const int source : {WFSRC_USER, WFSRC_SCENE}) {
    EXPECT_EQ(RoomsOf(*CurrentPreset(source)), "show") << source;
    EXPECT_EQ(CurrentPreset(source)->GetStringValue(kShortProjectName), "SA") << source;
  }
}

TEST_F(FolderActionsTest, CreateAFolderAProjectInItAndDuplicateIt) {
  WFPresetStore& store = PresetStore();
  WFPreset* user = store.Source(WFSRC_USER);
  InManager([&](WorkflowPresetsFolderView& view) {
    FillFormWhenShown("Create Folder", {"Reels", "Cut reels"});
    Choose(view, {user}, {"Create", "Folder"});
    // The lookup gives a negative index when no child has the name, hence the check before
    // Child(at).
    const int at = user->FindChildByName("Reels");
    ASSERT_GE(at, 0);
    WFPreset& reels = user->Child(at);
    EXPECT_EQ(reels.Type(), user->Type()) << "a folder takes its parent's type";
    EXPECT_EQ(reels.Description(), "Cut reels");
    EXPECT_EQ(store.UndoName(), "Preset added");
    // The new folder is shown selected.
    EXPECT_EQ(view.GetSelectedPresets(), PresetUids{reels.Uid()});

    FillFormWhenShown("Create Project", {"Reel 1", "R1", "First reel"});
    Choose(view, {&reels}, {"Create", "Project"});
    ASSERT_EQ(reels.ChildCount(), 1);
    WFPreset& project = reels.Child(0);
    EXPECT_EQ(project.Name(), "Reel 1");
    EXPECT_EQ(project.Type(), "CompletePreset");
    EXPECT_EQ(project.GetStringValue(kShortProjectName), "R1");
    EXPECT_EQ(project.Description(), "First reel");
    EXPECT_EQ(RoomsOf(project), RoomsOf(*CurrentPreset(WFSRC_USER))) << "made from the user settings";

    // Duplicate proposes a copy's name and the project's own texts; keeping the project's name does nothing.
    std::vector<std::string> opened;
    FillFormWhenShown("Duplicate Project", {std::nullopt, std::nullopt, std::nullopt}, &opened);
    Choose(view, {&project}, {"Duplicate..."});
    EXPECT_EQ(opened, (std::vector<std::string>{"Reel 1 (Copy #1)", "R1", "First reel"}));
    ASSERT_EQ(reels.ChildCount(), 2);
    EXPECT_EQ(reels.Child(1).Name(), "Reel 1 (Copy #1)");
    EXPECT_EQ(reels.Child(1).GetStringValue(kShortProjectName), "R1");
    // Types the source's own name over the proposed one. A duplicate made anyway would bring the
    // count to 3.
    FillFormWhenShown("Duplicate Project", {"Reel 1", std::nullopt, std::nullopt});
    Choose(view, {&reels.Child(0)}, {"Duplicate..."});
    EXPECT_EQ(reels.ChildCount(), 2);
  });
}

TEST_F(FolderActionsTest, CutCopiesThenRemovesWhatAnUnlockedParentHolds) {
  WFPresetStore& store = PresetStore();
  WFPreset* user = store.Source(WFSRC_USER);
  store.Begin();
  WFPreset& look = user->NewChild("Look", "Grade");
  WFPreset& link = shows->AddChild(WFPreset::MakeLink(look));
  WFPreset& vault = user->NewChild("Vault", "");
  WFPreset& kept = vault.NewChild("Kept", "Grade");
  store.Accept("Presets to cut");
  InManager([&](WorkflowPresetsFolderView& view) {
    // A link is cut itself; its target stays.
    Choose(view, {show, &link}, {"Cut"});
    EXPECT_TRUE(HoldsPresets(GetClipboardText()));
    // The folder held two children, the project and the link, and both are gone.
    EXPECT_EQ(shows->ChildCount(), 0);
    EXPECT_GE(user->FindChildByName("Look"), 0);
    EXPECT_EQ(store.UndoName(), "Preset deleted");
    // A preset whose folder is locked by the time of the cut stays, and the cut is still one step.
    view.ShowPreset(&kept);
    // The menu is built while the folder is still unlocked and its action is run after the lock.
    // Choose does both in one go, so it can't be used here.
    const TreeWidget::Nodes nodes{view.FindNode(&kept)};
    const MenuItems items = view.PopupMenuItems(nodes);
    const auto cut = std::ranges::find(items, std::string("Cut"), &MenuItem::text);
    ASSERT_NE(cut, items.end());
    LockPresets({&vault}, true);
    // Cleared after locking, so that only the cut's commit is counted.
    commits.clear();
    const std::function<void()> action = cut->action;
    action();
    EXPECT_EQ(vault.ChildCount(), 1);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits.front().kind, PresetChange::Deleted);
    // The commit names no preset, as nothing was removed.
    EXPECT_EQ(commits.front().uid, 0);
  });
}

TEST_F(FolderActionsTest, LibrariesSaveReloadAndUnload) {
  WFPresetStore& store = PresetStore();
  const int sources = store.NSource();
  std::string error;
  store.Begin();
  // Neither file exists yet, so each library starts empty. An index below WFSRC_OTHER means that
  // adding failed, with the reason in `error`.
  const int a = store.AddSource("Studio", folder.File("studio.json"), error);
  const int b = store.AddSource("Stage", folder.File("stage.json"), error);
  ASSERT_GE(a, WFSRC_OTHER) << error;
  ASSERT_GE(b, WFSRC_OTHER) << error;
  WFPreset* studio = store.Source(a);
  WFPreset* stage = store.Source(b);
  studio->SetLocked(false);
  stage->SetLocked(false);
  studio->NewChild("Saved", "Grade");
  stage->NewChild("Staged", "Grade");
  // Puts the libraries into the user's list, so that the check after Unload has entries to miss.
  store.RecordOtherSources();
  store.Accept("Two libraries");

  InManager([&](WorkflowPresetsFolderView& view) {
    Choose(view, {studio, stage}, {"Save"});
    EXPECT_TRUE(std::filesystem::exists(folder.File("studio.json")));
    EXPECT_TRUE(std::filesystem::exists(folder.File("stage.json")));

    // Reloading brings back what the files hold.
    store.Begin();
    studio->NewChild("Unsaved", "Grade");
    store.Accept("An unsaved preset");
    Choose(view, {studio}, {"Reload"});
    // Looked up again by name, because a reload may replace the library's preset and leave the old
    // pointer dangling.
    studio = store.Source(store.FindSource("Studio"));
    EXPECT_LT(studio->FindChildByName("Unsaved"), 0);
    EXPECT_GE(studio->FindChildByName("Saved"), 0);
    EXPECT_EQ(store.UndoName(), "Preset source reloaded");

    // A library whose file has gone bad reports it, and keeps what it held.
    std::filesystem::remove(folder.File("stage.json"));
    folder.Write("stage.json", "not presets at all");
    const std::optional<std::string> before = store.UndoName();
    std::string shown;
    drive::WhenShown("FAILURE reloading source", [&](HWND box) {
      if (auto* message = dynamic_cast<Message*>(Widget::Find(box))) shown = message->text;
      // Sent even if the box is not a Message, so that the reload can return; `shown` then stays
      // empty and the check below fails.
      drive::Key(VK_ESCAPE);
    });
    Choose(view, {stage}, {"Reload"});
    EXPECT_FALSE(shown.empty());
    stage = store.Source(store.FindSource("Stage"));
    EXPECT_GE(stage->FindChildByName("Staged"), 0);
    EXPECT_EQ(store.UndoName(), before);

    // Unloading both removes them and their names from the user's list of libraries; the files stay.
    drive::WhenShown("Unload preset library", [](HWND box) {
      auto* message = dynamic_cast<Message*>(Widget::Find(box));
      ASSERT_TRUE(message);
      // The first button is the one that unloads; Cancel comes after it.
      drive::Click(message->buttons.front()->window);
    });
    Choose(view, {studio, stage}, {"Unload"});
    EXPECT_EQ(store.NSource(), sources);
    EXPECT_LT(store.FindSource("Studio"), 0);
    EXPECT_LT(store.FindSource("Stage"), 0);
    EXPECT_EQ(store.UndoName(), "Preset source removed");
    const WFPreset* list = store.FindByPath("/User/Current/Current Sources");
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->GetStringValue("Studio"));
    EXPECT_FALSE(list->GetStringValue("Stage"));
    EXPECT_TRUE(std::filesystem::exists(folder.File("studio.json")));
  });
}

TEST_F(FolderActionsTest, SaveReportsALibraryThatWontSave) {
  WFPresetStore& store = PresetStore();
  std::string error;
  store.Begin();
  // Adding a library whose file is missing succeeds, but its folder is missing too, so the failure
  // comes only when Save tries to write the file.
  const int source = store.AddSource("Lost", folder.File("no such folder/lost.json"), error);
  ASSERT_GE(source, WFSRC_OTHER) << error;
  // Unlocked so that Save tries to write it.
  store.Source(source)->SetLocked(false);
  store.Accept("A library that can't be written");
  InManager([&](WorkflowPresetsFolderView& view) {
    std::string shown;
    AnswerNextMessage("OK", shown);
    Choose(view, {store.Source(source)}, {"Save"});
    EXPECT_EQ(shown, "FAILURE saving source presets");
  });
  // Locked again, the library is not among the files that the program writes as it quits, where the failure would
  // be said again, in a box of its own.
  store.Begin();
  store.Source(source)->SetLocked(true);
  store.Accept("The library that can't be written, locked");
}

}  // namespace
