// The workflow presets manager: its folder view's operations on the store, the drop rules of its trees, its values
// table and the dialog span that Cancel takes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_preset.h"
#include "support/app/app_test.h"
#include "ui/presets/folder_view_texts.h"
#include "ui/presets/preset_operations.h"
#include "ui/presets/presets_folder_view.h"
#include "ui/presets/presets_manager_panel.h"
#include "ui/presets/project_values.h"
#include "widgets/controls/editor.h"
#include "widgets/dialogs/message.h"
#include "widgets/list_text.h"
#include "widgets/paint/font.h"

namespace {

class PresetsManagerTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WFPresetStore& store = PresetStore();
    store.Begin();
    folder = &store.Source(WFSRC_USER)->NewChild("Looks", "");
    grade = &folder->NewChild("Grade", "Grade");
    grade->SetDoubleValue("gain", 1.5);
    grade->SetStringValue("note", "warm");
    other = &store.Source(WFSRC_USER)->NewChild("Other", "");
    store.Accept("Set up");
  }

  WFPreset *folder = nullptr, *grade = nullptr, *other = nullptr;
};

// Translators find the folder view's texts, those of its menu and its actions among the texts registered at start-up.
TEST(PresetsFolderViewTexts, TheViewsMenusAndActionsTextsAreRegistered) {
  const std::vector<const TextOwner*> owners = TextOwner::All();
  for (const char* text : {"Go back", "Originated from", "Duplicate...", "Self-contained", "Unload preset library",
                           "Save to project", "(Copy #%d)"}) {
    EXPECT_TRUE(std::ranges::find(owners, std::string_view(text), &TextOwner::Name) != owners.end()) << text;
    EXPECT_EQ(FolderViewText(text), text) << "no language is loaded";
  }
  EXPECT_EQ(FolderViewText("Not one of its texts"), "Not one of its texts");
}

TEST_F(PresetsManagerTest, CopiesTakeTheFirstFreeCopyName) {
  EXPECT_EQ(MakeCopyName("Fresh", *folder), "Fresh");
  EXPECT_EQ(MakeCopyName("Grade", *folder), "Grade (Copy #1)");
  PresetStore().Begin();
  folder->NewChild("Grade (Copy #1)", "Grade");
  PresetStore().Accept("Copy");
  EXPECT_EQ(MakeCopyName("Grade", *folder), "Grade (Copy #2)");
  EXPECT_EQ(MakeCopyName("Grade (Copy #1)", *folder), "Grade (Copy #2)");
}

TEST_F(PresetsManagerTest, DroppingCopiesMovesOrLinks) {
  // Into another folder: a copy; with Shift the original goes.
  PresetUids placed = DropPresets({grade}, *other, -1, false, false);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(other->ChildCount(), 1);
  EXPECT_EQ(folder->ChildCount(), 1);
  EXPECT_EQ(PresetStore().UndoName(), "Preset moved");
  placed = DropPresets({grade}, *other, -1, true, false);
  EXPECT_EQ(folder->ChildCount(), 0);
  ASSERT_EQ(other->ChildCount(), 2);
  EXPECT_EQ(other->Child(1).Name(), "Grade (Copy #1)");
  // With Control, a link to it.
  placed = DropPresets({&other->Child(0)}, *folder, -1, false, true);
  ASSERT_EQ(folder->ChildCount(), 1);
  EXPECT_TRUE(folder->Child(0).IsLink());
  EXPECT_EQ(folder->Child(0).ResolveLink(), &other->Child(0));
  // Within its own folder, without modifiers, a reorder.
  WFPreset* second = &other->Child(1);
  DropPresets({second}, *other, 0, false, false);
  ASSERT_EQ(other->ChildCount(), 2);
  EXPECT_EQ(other->Child(0).Name(), "Grade (Copy #1)");
  // Within a project too: its own folder comes before a project's replacing a child of the same name.
  PresetStore().Begin();
  WFPreset& project = PresetStore().Source(WFSRC_USER)->NewChild("Shoot", "CompletePreset");
  project.NewChild("Plate", "Grade");
  project.NewChild("Sky", "Grade");
  PresetStore().Accept("Project");
  DropPresets({&project.Child(1)}, project, 0, false, false);
  ASSERT_EQ(project.ChildCount(), 2);
  EXPECT_EQ(project.Child(0).Name(), "Sky");
  EXPECT_EQ(project.Child(1).Name(), "Plate");
}

TEST_F(PresetsManagerTest, MovingAFolderWithItsOwnPresetTakesItOnce) {
  WFPreset* user = PresetStore().Source(WFSRC_USER);
  const int before = user->ChildCount();
  DropPresets({folder, grade}, *other, -1, true, false);
  EXPECT_EQ(user->ChildCount(), before - 1);
  ASSERT_EQ(other->ChildCount(), 2);
  EXPECT_EQ(other->Child(0).Name(), "Looks");
  EXPECT_EQ(other->Child(0).ChildCount(), 1);
}

TEST_F(PresetsManagerTest, DeletingSparesLockedProtectedAndLibraries) {
  WFPreset* user = PresetStore().Source(WFSRC_USER);
  EXPECT_FALSE(DeletePresets({user, CurrentPreset(WFSRC_USER)}));
  LockPresets({other}, true);
  EXPECT_TRUE(other->IsLocked());
  EXPECT_FALSE(LockToggledState(*other));
  EXPECT_TRUE(DeletePresets({grade, other}));
  EXPECT_EQ(folder->ChildCount(), 0);
  EXPECT_GE(user->FindChildByName("Other"), 0);
  EXPECT_EQ(PresetStore().UndoName(), "Preset deleted");
}

// A folder and a preset inside it, selected together, go in one step with the folder: one undo brings the folder
// back with the preset in it, whether they were cut or deleted.
TEST_F(PresetsManagerTest, CuttingOrDeletingAFolderWithItsOwnPresetUndoesWhole) {
  WFPreset* user = PresetStore().Source(WFSRC_USER);
  const std::function<void(const std::vector<WFPreset*>&)> removals[] = {
      CutPresets, [](const std::vector<WFPreset*>& presets) { EXPECT_TRUE(DeletePresets(presets)); }};
  for (size_t k = 0; k < std::size(removals); ++k) {
    SCOPED_TRACE(k == 0 ? "cut" : "delete");
    const int at = user->FindChildByName("Looks");
    ASSERT_GE(at, 0);
    WFPreset& looks = user->Child(at);
    ASSERT_EQ(looks.ChildCount(), 1);
    removals[k]({&looks, &looks.Child(0)});
    EXPECT_LT(user->FindChildByName("Looks"), 0);
    PresetStore().Undo();
    const int back = user->FindChildByName("Looks");
    ASSERT_GE(back, 0);
    ASSERT_EQ(user->Child(back).ChildCount(), 1);
    EXPECT_EQ(user->Child(back).Child(0).Name(), "Grade");
    EXPECT_EQ(user->Child(back).Child(0).GetStringValue("note"), "warm");
  }
}

TEST_F(PresetsManagerTest, ClipboardTextPastesAsCopies) {
  const std::vector<int64_t> uids{grade->Uid()};
  const std::string text = PresetStore().WritePresetsText(PresetLinkMode::Clipboard, WFSRC_UNSPECIFIED, uids);
  EXPECT_TRUE(HoldsPresets(text));
  EXPECT_FALSE(HoldsPresets("not presets"));
  const PresetUids placed = PastePresets(text, *other, 0);
  ASSERT_EQ(placed.size(), 1u);
  ASSERT_EQ(other->ChildCount(), 1);
  EXPECT_EQ(other->Child(0).GetDoubleValue("gain"), 1.5);
  EXPECT_NE(other->Child(0).Uid(), grade->Uid());
  EXPECT_TRUE(PastePresets("nonsense", *other, 0).empty());
}

TEST_F(PresetsManagerTest, RenamingWithoutAChangeMakesNoStep) {
  const int steps = PresetStore().UndoCount();
  EXPECT_FALSE(RenamePreset(*grade, "Grade", "", ""));
  EXPECT_EQ(PresetStore().UndoCount(), steps);
  EXPECT_TRUE(RenamePreset(*grade, "Warm Grade", "", "A warm look"));
  EXPECT_EQ(grade->Description(), "A warm look");
  EXPECT_EQ(PresetStore().UndoName(), "Update preset metadata");
}

TEST_F(PresetsManagerTest, TheTreeDecidesWhereADropGoes) {
  using Tree = WorkflowPresetsTreeWidget;
  const int height = 18;
  // A quarter of 18 is 4: the top four pixels insert before, the bottom three after, the middle goes in.
  for (const auto& [offset, mode] : {std::pair{0, Tree::DropBefore},
                                     {3, Tree::DropBefore},
                                     {4, Tree::DropInto},
                                     {14, Tree::DropInto},
                                     {15, Tree::DropAfter},
                                     {17, Tree::DropAfter}})
    EXPECT_EQ(Tree::DecideDrop(*other, {grade}, offset, height), mode) << offset;
  // Beside a library only into it; into a preset's own parent not at all; nothing onto a locked one.
  EXPECT_EQ(Tree::DecideDrop(*PresetStore().Source(WFSRC_USER), {grade}, 0, height), Tree::DropInto);
  EXPECT_EQ(Tree::DecideDrop(*folder, {grade}, 9, height), Tree::DropNone);
  EXPECT_EQ(Tree::DecideDrop(*grade, {folder}, 0, height), Tree::DropNone);
  LockPresets({other}, true);
  EXPECT_EQ(Tree::DecideDrop(*other, {grade}, 9, height), Tree::DropNone);
}

TEST_F(PresetsManagerTest, ViewStateListsAndTypedNumbers) {
  EXPECT_EQ(UidSetToJson({250, 3, 17}), "[3,17,250]");
  EXPECT_EQ(UidSetToJson({}), "[]");
  EXPECT_EQ(ParseUidSet("[3,17.9,250]"), (std::set<int64_t>{3, 17, 250}));
  for (const char* bad : {"", "{\"a\":1}", "[3,", "7"}) EXPECT_TRUE(ParseUidSet(bad).empty()) << bad;
}

TEST_F(PresetsManagerTest, AnEditedValueTakesTheTextsLeadingNumberOrZeroInOneStepWithoutItsTooltip) {
  PresetStore().Begin();
  grade->SetI64Value("count", 3);
  grade->SetValueTooltip(0, "How strong");
  PresetStore().Accept("Count");
  drive::WhenShown("Workflow Presets Manager", [&](HWND window) {
    auto* panel = dynamic_cast<WorkflowPresetsManagerPanel*>(Widget::Find(window));
    ASSERT_TRUE(panel);
    panel->treeView->ShowPreset(grade);
    ASSERT_EQ(panel->shownPreset, grade);
    EXPECT_EQ(panel->valuesTable->Cell(1, 0).tooltip, "How strong");
    // Types the text over the old one and confirms it.
    const auto edit = [&](int row, const std::string& typed) {
      drive::WhenModal([typed] {
        drive::Screenshot(drive::FindTopLevel("Edit Value"), "edit_value");
        drive::Key(VK_BACK);
        drive::Type(typed + "\n");
      });
      panel->EditValue(1, row);
      drive::Settle();
    };
    struct Case {
      int row;
      std::string typed;
      std::string shown;
    };
    for (const Case& c : std::vector<Case>{{0, "2.25x", "2.25"}, {0, "abc", "0"}, {2, "7.9", "7"}, {1, "2x", "2x"}}) {
      const int steps = PresetStore().UndoCount();
      edit(c.row, c.typed);
      EXPECT_EQ(grade->Value(c.row).FormatText(grade->Value(c.row).Type()), c.shown) << c.typed;
      EXPECT_EQ(panel->valuesTable->Cell(1, c.row).text, c.shown) << c.typed;
      EXPECT_EQ(PresetStore().UndoCount(), steps + 1) << c.typed;
      EXPECT_EQ(PresetStore().UndoName(), "Preset values changed");
    }
    EXPECT_EQ(grade->Value(0).tooltip, "");
    // The same text again changes nothing.
    const int steps = PresetStore().UndoCount();
    edit(1, "2x");
    EXPECT_EQ(PresetStore().UndoCount(), steps);
    drive::Click(panel->cancelButton->window);
  });
  Send(IDM_EDIT_WFPRESETS);
  drive::Settle();
  EXPECT_EQ(grade->Value(0).AsDouble(), 1.5);
}

TEST_F(PresetsManagerTest, ThePanelShowsValuesAndCancelTakesItsChangesBack) {
  drive::WhenShown("Workflow Presets Manager", [&](HWND window) {
    auto* panel = dynamic_cast<WorkflowPresetsManagerPanel*>(Widget::Find(window));
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->valuesTable);
    EXPECT_EQ(panel->valuesTable->emptyText, "No selected preset");
    // The libraries show at the top.
    EXPECT_GE(panel->treeView->tree->rows.size(), size_t(4));
    panel->treeView->ShowPreset(grade);
    EXPECT_EQ(panel->shownPreset, grade);
    ASSERT_EQ(panel->valuesTable->RowCount(), 2);
    EXPECT_EQ(panel->valuesTable->Cell(0, 0).text, "gain");
    drive::Screenshot(window, "presets_manager");
    panel->valuesTable->SetSelected(1, true);
    panel->DeleteValues(true);
    drive::Settle();
    EXPECT_EQ(grade->ValueCount(), 1);
    EXPECT_EQ(panel->valuesTable->RowCount(), 1);
    // Deleting the unselected values with none selected empties the preset in one step of the same name.
    const int steps = PresetStore().UndoCount();
    panel->DeleteValues(false);
    drive::Settle();
    EXPECT_EQ(grade->ValueCount(), 0);
    EXPECT_EQ(PresetStore().UndoCount(), steps + 1);
    EXPECT_EQ(PresetStore().UndoName(), "Delete selected values");
    EXPECT_EQ(panel->valuesTable->RowCount(), 0);
    EXPECT_EQ(panel->valuesTable->emptyText, "");
    panel->SetLayout(true);
    EXPECT_TRUE(panel->secondTreeView);
    EXPECT_FALSE(panel->valuesTable);
    drive::Screenshot(window, "presets_manager_organize");
    panel->SetLayout(false);
    drive::Click(panel->cancelButton->window);
  });
  Send(IDM_EDIT_WFPRESETS);
  drive::Settle();
  EXPECT_EQ(grade->ValueCount(), 2);
}

// A panel moved away from the middle reopens at the corner it was closed at, and again the time after, without
// creeping. (On a desktop whose displays all lie at or right of and below the origin, a saved corner left of or
// above it is first brought onto a display.)
TEST_F(PresetsManagerTest, APanelReopensAtTheCornerItWasClosedAtEachTime) {
  const POINT corner{301, 203};
  std::vector<POINT> opened;
  for (int time = 0; time < 3; ++time) {
    drive::WhenShown("Workflow Presets Manager", [&](HWND window) {
      auto* panel = dynamic_cast<WorkflowPresetsManagerPanel*>(Widget::Find(window));
      ASSERT_TRUE(panel);
      RECT frame{};
      GetWindowRect(window, &frame);
      if (time == 0)
        SetWindowPos(window, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      else
        opened.push_back({frame.left, frame.top});
      drive::Click(panel->okButton->window);
    });
    Send(IDM_EDIT_WFPRESETS);
    drive::Settle();
  }
  ASSERT_EQ(opened.size(), size_t(2));
  for (const POINT& at : opened) {
    EXPECT_EQ(at.x, corner.x);
    EXPECT_EQ(at.y, corner.y);
  }
}

// OK ends the panel's span of steps and Cancel undoes it; the breadcrumbs of a crash report name either with the
// panel's own source line.
TEST_F(PresetsManagerTest, OkAndCancelEndThePanelsSpanWithABreadcrumbNamingThePanelsSource) {
  for (const bool ok : {true, false}) {
    drive::WhenShown("Workflow Presets Manager", [&](HWND window) {
      auto* panel = dynamic_cast<WorkflowPresetsManagerPanel*>(Widget::Find(window));
      ASSERT_TRUE(panel);
      drive::Click((ok ? panel->okButton : panel->cancelButton)->window);
    });
    Send(IDM_EDIT_WFPRESETS);
    drive::Settle();
    EXPECT_FALSE(PresetStore().InDialog());
    const std::string prefix = ok ? "WFP " : "WFPDlgCancel";
    const std::vector<std::string> crumbs = CrashBreadcrumbs();
    const auto last = std::ranges::find_if(crumbs.rbegin(), crumbs.rend(),
                                           [&](const std::string& crumb) { return crumb.starts_with(prefix); });
    ASSERT_NE(last, crumbs.rend()) << prefix;
    EXPECT_NE(last->find("presets_manager_panel.cpp:"), std::string::npos) << *last;
    EXPECT_TRUE(!ok || last->find(": holding 0 dlgstart ") != std::string::npos) << *last;
  }
}

TEST_F(PresetsManagerTest, TheFolderViewsHistoryAndLockMarks) {
  WFPreset* user = PresetStore().Source(WFSRC_USER);
  LockPresets({folder}, true);
  drive::WhenShown("Workflow Presets Manager", [&](HWND window) {
    auto* panel = dynamic_cast<WorkflowPresetsManagerPanel*>(Widget::Find(window));
    ASSERT_TRUE(panel);
    WorkflowPresetsFolderView& view = *panel->treeView;
    const auto go = [&](WFPreset* preset) {
      view.PushHistory(preset->Uid());
      view.SetRootPreset(preset);
    };
    go(user);
    EXPECT_EQ(view.pathField->GetText(), "/User");
    // The locked folder carries the mark once; what it holds is dimmed without it.
    const TreeWidget::NodePtr looks = view.FindNode(folder), graded = view.FindNode(grade);
    ASSERT_TRUE(looks && graded);
    EXPECT_TRUE(looks->text.ends_with(" \xF0\x9F\x94\x92 ")) << looks->text;
    EXPECT_FALSE(looks->enabled);
    EXPECT_EQ(graded->text, "Grade");
    EXPECT_FALSE(graded->enabled);

    // A preset selected under a collapsed folder is still selected after a step, and its values show.
    go(&PresetStore().Root());
    for (auto& item : view.tree->items) item.selected = false;
    const TreeWidget::NodePtr hidden = view.FindNode(grade);
    ASSERT_TRUE(hidden);
    hidden->selected = true;
    go(user);
    EXPECT_EQ(panel->shownPreset, grade);

    go(folder);
    EXPECT_EQ(view.pathField->GetText(), "/User/Looks");
    drive::Screenshot(window, "presets_folder_arrows");
    // The path field sits one spacing above the tree, flush with its right edge, and stops a spacing short of the
    // parent button.
    const MvRect path = view.pathField->Bounds(), tree = view.tree->Bounds(), up = view.parent->Bounds();
    const int spacing = view.Unit() / 2;
    EXPECT_EQ(path.bottom, tree.top - spacing);
    EXPECT_EQ(path.right, tree.right);
    EXPECT_EQ(path.left, up.right + spacing);
    EXPECT_GT(path.Width(), 0);
    drive::Click(view.back->window);
    EXPECT_EQ(view.root, user);
    EXPECT_TRUE(view.forward->IsEnabled());
    // A new step from here drops the way forward.
    go(other);
    EXPECT_FALSE(view.forward->IsEnabled());
    EXPECT_EQ(view.history.back(), other->Uid());
    view.GoToParent(true);
    EXPECT_EQ(view.root, &PresetStore().Root());
    EXPECT_EQ(view.pathField->GetText(), "All presets");
    const size_t steps = view.history.size();
    view.GoToParent(true);
    EXPECT_EQ(view.history.size(), steps);
    drive::Click(panel->cancelButton->window);
  });
  Send(IDM_EDIT_WFPRESETS);
  drive::Settle();
}

TEST_F(PresetsManagerTest, AddedLibrariesStartLockedABadFileIsRefusedAndCancelTakesThemBack) {
  WFPresetStore& store = PresetStore();
  const int sources = store.NSource();
  const std::string bad = AppTest::folder.Write("bad.json", "not presets at all");
  drive::WhenShown("Workflow Presets Manager", [&](HWND window) {
    auto* panel = dynamic_cast<WorkflowPresetsManagerPanel*>(Widget::Find(window));
    ASSERT_TRUE(panel);
    // A file that isn't there yet makes an empty library, chosen as "Create new library..." asks for it.
    drive::WhenModal([&] { EXPECT_TRUE(drive::ChooseFile(AppTest::folder.File("new library.json"))); });
    drive::Click(panel->createLibraryButton->window);
    drive::Settle();
    ASSERT_EQ(store.NSource(), sources + 1);
    WFPreset* made = store.Source(sources);
    EXPECT_EQ(made->Name(), "new library");
    EXPECT_TRUE(made->IsLocked());
    EXPECT_EQ(panel->shownPreset, made);
    EXPECT_TRUE(panel->treeView->GetSelectedPresets().contains(made->Uid()));
    EXPECT_EQ(panel->GetChildToolTip(panel->undoButton, {}).text, "Undo Create new preset source library");

    std::string shown;
    drive::WhenShown("ERROR loading source presets", [&](HWND box) {
      if (auto* message = dynamic_cast<Message*>(Widget::Find(box))) shown = message->text;
      drive::Key(VK_ESCAPE);
    });
    panel->AddLibraryFile(bad);
    drive::Settle();
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(store.NSource(), sources + 1);
    drive::Click(panel->cancelButton->window);
  });
  Send(IDM_EDIT_WFPRESETS);
  drive::Settle();
  EXPECT_EQ(store.NSource(), sources);
}

// The chooser holds 260 bytes with the terminating NUL: a 259-byte path makes a library, a 260-byte one is a cancel.
TEST_F(PresetsManagerTest, ALibraryPathTooLongForTheChooserIsSaidAndMakesNoLibrary) {
  WFPresetStore& store = PresetStore();
  const int sources = store.NSource();
  std::string deep = AppTest::folder.Path();
  while (deep.size() < 160) deep += "/" + std::string(40, 'd');
  std::filesystem::create_directories(deep);
  const auto pathOf = [&](size_t bytes) { return deep + "/" + std::string(bytes - deep.size() - 6, 'n') + ".json"; };
  ASSERT_EQ(pathOf(260).size(), 260u);
  std::vector<std::string> said;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    said.push_back(text);
    return "OK";
  });
  drive::WhenShown("Workflow Presets Manager", [&](HWND window) {
    auto* panel = dynamic_cast<WorkflowPresetsManagerPanel*>(Widget::Find(window));
    ASSERT_TRUE(panel);
    drive::WhenModal([&] { EXPECT_TRUE(drive::ChooseFile(pathOf(260))); });
    drive::Click(panel->createLibraryButton->window);
    drive::Settle();
    EXPECT_EQ(store.NSource(), sources);
    drive::WhenModal([&] { EXPECT_TRUE(drive::ChooseFile(pathOf(259))); });
    drive::Click(panel->createLibraryButton->window);
    drive::Settle();
    ASSERT_EQ(store.NSource(), sources + 1);
    EXPECT_EQ(store.Source(sources)->Name(), std::string(259 - deep.size() - 6, 'n'));
    drive::Click(panel->cancelButton->window);
  });
  Send(IDM_EDIT_WFPRESETS);
  drive::Settle();
  EXPECT_EQ(store.NSource(), sources);
  EXPECT_EQ(said, std::vector<std::string>{"File path too long (max bytes: 260)"});
}

TEST_F(PresetsManagerTest, ALinkToAProjectInALockedFolderOffersNoDuplicate) {
  WFPresetStore& store = PresetStore();
  std::string error;
  store.Begin();
  const int source = store.AddSource("Shared", AppTest::folder.File("shared.json"), error);
  ASSERT_GE(source, WFSRC_OTHER) << error;
  WFPreset& project = store.Source(source)->NewChild("Locked Project", "CompletePreset");
  WFPreset& link = store.Source(WFSRC_USER)->AddChild(WFPreset::MakeLink(project));
  store.Source(source)->SetLocked(true);
  store.Accept("A link to a locked project");
  drive::WhenShown("Workflow Presets Manager", [&](HWND window) {
    auto* panel = dynamic_cast<WorkflowPresetsManagerPanel*>(Widget::Find(window));
    ASSERT_TRUE(panel);
    panel->treeView->ShowPreset(&link);
    const MenuItems items = panel->treeView->PopupMenuItems(panel->treeView->tree->SelectedNodes());
    const auto duplicate = std::ranges::find(items, std::string("Duplicate..."), &MenuItem::text);
    ASSERT_NE(duplicate, items.end());
    EXPECT_FALSE(duplicate->enabled) << "the project the link points to sits in a locked library";
    drive::Click(panel->cancelButton->window);
  });
  Send(IDM_EDIT_WFPRESETS);
  drive::Settle();
}

// Without User/Current, loading a project and saving the scene to one do nothing and ask nothing.
TEST_F(PresetsManagerTest, LoadAndSaveToProjectAskNothingWithoutTheUsersCurrentPreset) {
  WFPresetStore& store = PresetStore();
  ASSERT_TRUE(CurrentPreset(WFSRC_USER, true));
  ASSERT_TRUE(CurrentPreset(WFSRC_SCENE, true));
  store.Begin();
  WFPreset& project = store.Source(WFSRC_USER)->NewChild("Project", "CompletePreset");
  CurrentPreset(WFSRC_SCENE)->SetStringValue(kProjectPath, project.GetPath());
  WFPreset* user = store.Source(WFSRC_USER);
  user->RemoveChild(user->FindChildByName("Current"));
  store.Accept("No current user preset");
  ASSERT_FALSE(CurrentPreset(WFSRC_USER));
  int asked = 0;
  drive::WhenShown("Workflow Presets Manager", [&](HWND window) {
    auto* panel = dynamic_cast<WorkflowPresetsManagerPanel*>(Widget::Find(window));
    ASSERT_TRUE(panel);
    const auto run = [&](WFPreset* shown, const std::string& caption) {
      panel->treeView->ShowPreset(shown);
      const MenuItems items = panel->treeView->PopupMenuItems(panel->treeView->tree->SelectedNodes());
      const auto item = std::ranges::find(items, caption, &MenuItem::text);
      if (item == items.end()) return std::string("no ") + caption;
      const int before = asked;
      drive::WhenModal([&asked] {
        ++asked;
        drive::CloseModal();
      });
      (item->submenu.empty() ? item->action : item->submenu.front().action)();
      drive::Settle();
      return asked != before ? caption + " asked" : std::string();
    };
    EXPECT_EQ(run(&project, "Load"), "");
    EXPECT_EQ(run(CurrentPreset(WFSRC_SCENE), "Save to project"), "");
    drive::Click(panel->cancelButton->window);
  });
  Send(IDM_EDIT_WFPRESETS);
  drive::Settle();
  drive::ForgetPendingWaits();
}

// With nothing selected, "Save to file..." saves nothing and asks for no file (nor shows a failure).
TEST_F(PresetsManagerTest, SavingNoPresetsToAFileAsksNothing) {
  int asked = 0;
  drive::WhenShown("Workflow Presets Manager", [&](HWND window) {
    auto* panel = dynamic_cast<WorkflowPresetsManagerPanel*>(Widget::Find(window));
    ASSERT_TRUE(panel);
    const MenuItems items = panel->treeView->PopupMenuItems({});
    const auto save = std::ranges::find(items, std::string("Save to file..."), &MenuItem::text);
    ASSERT_NE(save, items.end());
    drive::WhenModal([&asked] {
      ++asked;
      drive::CloseModal();
    });
    save->action();
    drive::Settle();
    EXPECT_EQ(asked, 0);
    drive::Click(panel->cancelButton->window);
  });
  Send(IDM_EDIT_WFPRESETS);
  drive::Settle();
  drive::ForgetPendingWaits();
}

// A link to its own folder or to a folder around it shows as a leaf there, so building the tree ends.
TEST_F(PresetsManagerTest, ALinkToAFolderItLiesInIsALeaf) {
  WFPresetStore& store = PresetStore();
  WFPreset* user = store.Source(WFSRC_USER);
  store.Begin();
  WFPreset& self = folder->AddChild(WFPreset::MakeLink(*folder));
  WFPreset& up = folder->AddChild(WFPreset::MakeLink(*user));
  store.Accept("Links to the folders around them");
  drive::WhenShown("Workflow Presets Manager", [&](HWND window) {
    auto* panel = dynamic_cast<WorkflowPresetsManagerPanel*>(Widget::Find(window));
    ASSERT_TRUE(panel);
    WorkflowPresetsFolderView& view = *panel->treeView;
    view.Refresh();
    for (const auto& [link, text] : {std::pair{&self, "Looks (User)"}, std::pair{&up, "User (User)"}}) {
      const TreeWidget::NodePtr node = view.FindNode(link);
      ASSERT_TRUE(node) << text;
      EXPECT_EQ(node->text, text);
      EXPECT_EQ(node->fontWeight, FontSpec::kItalic) << text;
      EXPECT_TRUE(node->children.empty()) << text;
      EXPECT_FALSE(node->expandable) << text;
    }

    // Shown from inside the folder, the link opens it once and stops where it comes back to itself.
    view.PushHistory(folder->Uid());
    view.SetRootPreset(folder);
    const auto top =
        std::ranges::find(view.tree->roots, &self, [](const TreeWidget::NodePtr& node) { return PresetOf(node); });
    ASSERT_NE(top, view.tree->roots.end());
    ASSERT_EQ((*top)->children.size(), 3u);
    EXPECT_EQ(PresetOf((*top)->children[1]), &self);
    EXPECT_TRUE((*top)->children[1]->children.empty());
    EXPECT_FALSE((*top)->children[1]->expandable);
    drive::Click(panel->cancelButton->window);
  });
  Send(IDM_EDIT_WFPRESETS);
  drive::Settle();
}

// Renaming through a link renames its target, in a dialog titled with the link's row: the target's name and library.
TEST_F(PresetsManagerTest, RenamingThroughALinkIsTitledWithItsRow) {
  WFPresetStore& store = PresetStore();
  std::string error;
  store.Begin();
  const int source = store.AddSource("Shared", AppTest::folder.File("shared.json"), error);
  ASSERT_GE(source, WFSRC_OTHER) << error;
  WFPreset& look = store.Source(source)->NewChild("Look", "Grade");
  WFPreset& link = store.Source(WFSRC_USER)->AddChild(WFPreset::MakeLink(look));
  store.Accept("A link to a shared look");
  drive::WhenShown("Workflow Presets Manager", [&](HWND window) {
    auto* panel = dynamic_cast<WorkflowPresetsManagerPanel*>(Widget::Find(window));
    ASSERT_TRUE(panel);
    panel->treeView->ShowPreset(&link);
    const MenuItems items = panel->treeView->PopupMenuItems(panel->treeView->tree->SelectedNodes());
    const auto rename = std::ranges::find(items, std::string("Rename..."), &MenuItem::text);
    ASSERT_NE(rename, items.end());
    ASSERT_TRUE(rename->enabled);
    bool asked = false;
    drive::WhenShown("Look (Shared)", [&](HWND) {
      asked = true;
      drive::Key(VK_ESCAPE);
    });
    rename->action();
    drive::Settle();
    EXPECT_TRUE(asked);
    EXPECT_EQ(look.Name(), "Look");
    drive::Click(panel->cancelButton->window);
  });
  Send(IDM_EDIT_WFPRESETS);
  drive::Settle();
}

TEST_F(PresetsManagerTest, UnloadingALibraryAsksWithItsOwnButtonsAndCancelKeepsIt) {
  WFPresetStore& store = PresetStore();
  std::string error;
  store.Begin();
  const int source = store.AddSource("Shared", AppTest::folder.File("shared.json"), error);
  store.Accept("Add a library");
  ASSERT_GE(source, WFSRC_OTHER) << error;
  WFPreset* library = store.Source(source);
  drive::WhenShown("Workflow Presets Manager", [&](HWND window) {
    auto* panel = dynamic_cast<WorkflowPresetsManagerPanel*>(Widget::Find(window));
    ASSERT_TRUE(panel);
    panel->treeView->ShowPreset(library);
    const MenuItems items = panel->treeView->PopupMenuItems(panel->treeView->tree->SelectedNodes());
    const auto unload = std::ranges::find(items, std::string("Unload"), &MenuItem::text);
    ASSERT_NE(unload, items.end());
    EXPECT_TRUE(unload->enabled);
    std::vector<std::string> captions;
    drive::WhenShown("Unload preset library", [&](HWND box) {
      if (auto* message = dynamic_cast<Message*>(Widget::Find(box))) captions = message->captions;
      drive::Screenshot(box, "unload_library");
      drive::Key(VK_ESCAPE);
    });
    unload->action();
    drive::Settle();
    EXPECT_EQ(captions, (std::vector<std::string>{"Unload", "Cancel"}));
    EXPECT_EQ(store.FindSource("Shared"), source);
    drive::Click(panel->cancelButton->window);
  });
  Send(IDM_EDIT_WFPRESETS);
  drive::Settle();
}

}  // namespace

namespace {

/// The glyph a glyph button renders, in one colour.
template <class Glyph>
std::vector<uint8_t> RenderedArrow(int width, int height, Color ink) {
  typename GlyphButton<Glyph>::Renderer glyph(ink);
  glyph.Render(width, height);
  return glyph.Rasterize(1);
}

// Translators find the manager panel's texts among the texts registered at start-up.
TEST(PresetsTextsTest, TheManagerPanelRegistersItsTexts) {
  const std::vector<const TextOwner*> owners = TextOwner::All();
  for (const char* text : {"Workflow Presets Manager", "Create a new preset library", "ERROR loading source presets",
                           "Delete unselected values"})
    EXPECT_TRUE(std::ranges::any_of(owners, [&](const TextOwner* owner) { return owner->Name() == text; })) << text;
}

}  // namespace

// Alpha is the coverage of an 8 x 8 grid of samples a pixel; the stroke is a sixteenth of the glyph's width thick.
TEST(NavArrowGlyphTest, ArrowsScaleWithTheWidthAndStayCentred) {
  using Arrow = std::vector<uint8_t> (*)(int, int, Color);
  const Arrow left = RenderedArrow<NavLeftArrow>, right = RenderedArrow<NavRightArrow>, up = RenderedArrow<NavUpArrow>;
  struct Case {
    Arrow arrow;
    int width, height, row, column, alpha;
  };
  // 12 pixels wide: a unit is 0.75 px, the shaft ends 3.75 px from the centre, its half-width is 0.375 px, so a pixel
  // along the shaft beside the centre line holds 3 of 8 sample rows: 255 * 24 / 64 = 96.
  const Case cases[] = {
      {left, 12, 12, 5, 8, 96},  {left, 12, 12, 6, 8, 96}, {left, 12, 12, 4, 8, 0},  {left, 12, 12, 5, 10, 0},
      {right, 12, 12, 5, 3, 96}, {right, 12, 12, 5, 1, 0}, {up, 12, 12, 8, 5, 96},   {up, 12, 12, 8, 6, 96},
      {up, 12, 12, 10, 5, 0},    {left, 12, 20, 9, 8, 96}, {left, 12, 20, 9, 10, 0}, {up, 12, 20, 12, 5, 96},
      {up, 12, 20, 15, 5, 0},
  };
  const Color ink{0.2f, 0.6f, 1.0f, 1.0f};
  for (const Case& c : cases) {
    const std::vector<uint8_t> pixels = c.arrow(c.width, c.height, ink);
    ASSERT_EQ(pixels.size(), size_t(c.width * c.height * 4));
    const size_t at = size_t(c.row * c.width + c.column) * 4;
    EXPECT_EQ(pixels[at + 3], c.alpha) << c.height << " " << c.row << "," << c.column;
    if (c.alpha) {
      EXPECT_EQ(pixels[at + 2], 255);  // the one colour given
    }
  }
}
