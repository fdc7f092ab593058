#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "core/base/folders.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "support/app/app_test.h"
#include "ui/window/key_manager.h"
#include "ui/window/key_map.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/lists/lister.h"
#include "widgets/lists/table_widget.h"
#include "widgets/toolkit_host.h"

namespace {

class KeyManagerTest : public AppTest {
 protected:
  /// The first child of `window`, at any depth, that is a T and passes the test.
  template <typename T>
  static T* FindChild(
      HWND window, const std::function<bool(T&)>& test = [](T&) { return true; }) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (T* found = Widget::Find<T>(child); found && test(*found)) return found;
      if (T* deeper = FindChild<T>(child, test)) return deeper;
    }
    return nullptr;
  }
  static PushButton* Button(HWND window, const std::string& text) {
    return FindChild<PushButton>(window, [&](PushButton& button) { return button.caption == text; });
  }
};

TEST_F(KeyManagerTest, RowsSortByActionOrByKeyWithTheUnassignedLast) {
  const std::vector<KeyManagementPanel::ActionInstance> byKey = KeyManagerRows(kKeysMain, "Main", "", 1);
  ASSERT_GT(byKey.size(), 10u);
  bool keyless = false;
  for (size_t i = 0; i < byKey.size(); ++i) {
    if (byKey[i].keyText.empty()) {
      keyless = true;
      if (i > 0 && byKey[i - 1].keyText.empty()) {
        EXPECT_LE(byKey[i - 1].displayName, byKey[i].displayName);
      }
    } else {
      EXPECT_FALSE(keyless) << byKey[i].displayName << " has a key but follows an action without one";
      if (i > 0) {
        EXPECT_LE(byKey[i - 1].keyText, byKey[i].keyText);
      }
    }
  }
  const std::vector<KeyManagementPanel::ActionInstance> byAction = KeyManagerRows(kKeysMain, "Main", "", 0);
  for (size_t i = 1; i < byAction.size(); ++i) EXPECT_LE(byAction[i - 1].displayName, byAction[i].displayName);
  // An action with two keys has two rows.
  KeyboardMap::Instance().AssignKey(kKeyCtl | 'J', "Save", true);
  int saves = 0;
  for (const KeyManagementPanel::ActionInstance& row : KeyManagerRows(kKeysMain, "Main", "Save", 0))
    saves += row.actionName == "Save";
  EXPECT_EQ(saves, 2);
  KeyboardMap::Instance().ResetToFactory();
}

TEST_F(KeyManagerTest, AFilterNarrowsTheCategoriesUnlessItNamesOne) {
  const std::vector<KeyCategory> all = KeyManagerCategories("");
  ASSERT_GE(all.size(), 2u);
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].name, all[i].name);
  EXPECT_TRUE(KeyManagerCategories("no action has this name").empty());
  const std::vector<KeyCategory> tiles = KeyManagerCategories("vovedizove");
  const auto named =
      std::find_if(tiles.begin(), tiles.end(), [](const KeyCategory& c) { return c.name == "VovedIzove"; });
  ASSERT_NE(named, tiles.end());
  // Its own name matches, so every one of its actions shows, "Simul/" taken off.
  const std::vector<KeyManagementPanel::ActionInstance> rows = KeyManagerRows(kKeysTiles, named->name, "vovedizove", 0);
  EXPECT_EQ(rows.size(), KeyManagerRows(kKeysTiles, named->name, "", 0).size());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().displayName.find('/'), std::string::npos);
  // The names matched are the ones the table shows: whole while no category is chosen, else after the last "/".
  const auto hasTiles = [](const std::vector<KeyCategory>& list) {
    return std::ranges::any_of(list, [](const KeyCategory& c) { return c.context == kKeysTiles; });
  };
  EXPECT_TRUE(hasTiles(KeyManagerCategories("Simul/")));
  EXPECT_FALSE(hasTiles(KeyManagerCategories("Simul/", kKeysTiles)));
}

TEST_F(KeyManagerTest, BareEnterAndCapsLockKeepOkDisabledAndOkWritesTheMap) {
  const std::string file = ApplicationFolder() + "/keybd14.ini";
  std::remove(file.c_str());
  bool enterRefused = false, capsRefused = false, keyTaken = false;
  drive::WhenShown("Keyboard Manager", [&](HWND manager) {
    auto* table = FindChild<StaticTableWidget>(manager);
    ASSERT_TRUE(table);
    drive::WhenShown("Save", [&](HWND assignment) {
      PushButton* ok = Button(assignment, "OK");
      ASSERT_TRUE(ok);
      EXPECT_FALSE(ok->IsEnabled());
      drive::Key(VK_RETURN);
      drive::Settle();
      enterRefused = IsWindow(assignment) && !ok->IsEnabled();
      drive::Key(VK_CAPITAL);
      drive::Settle();
      capsRefused = !ok->IsEnabled();
      drive::Key(VK_RETURN, drive::kShift);
      drive::Settle();
      EXPECT_TRUE(ok->IsEnabled()) << "Shift+Enter can be assigned";
      drive::Key('J', drive::kControl);
      drive::Settle();
      keyTaken = ok->IsEnabled();
      drive::Screenshot(assignment, "key_assignment");
      drive::Click(ok->window);
    });
    // The row of Save, among the Main window's actions.
    int row = -1;
    for (int i = 0; i < table->RowCount(); ++i)
      if (table->Cell(0, i).text == "Save") row = i;
    ASSERT_GE(row, 0);
    table->ScrollToRow(row);
    drive::Settle();
    const int unit = table->Unit();
    const POINT at{30, LONG(table->HeaderHeight() + row * unit + table->scroll.y + unit / 2)};
    // The row's menu asks for the key, as a double click does.
    drive::WhenModal([] { drive::ChooseMenuItem(nullptr, {"Change key assignment..."}); });
    drive::Click(table->window, at, drive::Button::Right);
    drive::Settle();
    drive::Screenshot(manager, "key_manager");
    drive::Click(Button(manager, "OK")->window);
  });
  SetLastCommandId(IDM_FILE_SAVE);
  Send(IDM_EDIT_KEYMGR);
  drive::Settle();
  EXPECT_TRUE(enterRefused);
  EXPECT_TRUE(capsRefused);
  EXPECT_TRUE(keyTaken);
  std::ifstream written(file);
  ASSERT_TRUE(written) << "OK writes the map";
  std::stringstream text;
  text << written.rdbuf();
  EXPECT_NE(text.str().find("Ctl+J\tSave"), std::string::npos) << text.str();
  EXPECT_EQ(KeyboardMap::Instance().ActionOf(kKeyCtl | 'J', kKeysMain)->id, IDM_FILE_SAVE);
  KeyboardMap::Instance().ResetToFactory();
}

// The table knows each row by its instance's id.
TEST_F(KeyManagerTest, EachRowOfTheTableHasItsInstancesId) {
  size_t compared = 0;
  drive::WhenShown("Keyboard Manager", [&](HWND manager) {
    auto* panel = Widget::Find<KeyManagementPanel>(manager);
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->table_->rows.size(), panel->rows.size());
    for (size_t row = 0; row < panel->rows.size(); ++row, ++compared)
      EXPECT_EQ(panel->table_->rows[row].id, panel->rows[row].Id()) << row;
    drive::Click(Button(manager, "Cancel")->window);
  });
  Send(IDM_EDIT_KEYMGR);
  drive::Settle();
  EXPECT_GT(compared, 0u);
}

// One category always stays chosen: a click below the last one is ignored.
TEST_F(KeyManagerTest, AClickBelowTheCategoriesKeepsOneChosen) {
  std::vector<int> before, after;
  drive::WhenShown("Keyboard Manager", [&](HWND manager) {
    const struct Closer {
      HWND window;
      ~Closer() { drive::CloseWindow(window); }
    } closer{manager};
    auto* list = FindChild<Lister>(manager);
    ASSERT_TRUE(list);
    // End scrolls by whole rows, which leaves room under the last category.
    list->SetFocus();
    drive::Key(VK_END);
    drive::Settle();
    before = list->SelectedRows();
    const int below = list->Count() * list->Unit() - list->offset.y + 4;
    ASSERT_LT(below, list->Height() - 2);
    drive::Click(list->window, {10, below});
    drive::Settle();
    after = list->SelectedRows();
  });
  Send(IDM_EDIT_KEYMGR);
  drive::Settle();
  EXPECT_EQ(before.size(), 1u);
  EXPECT_EQ(after, before);
}

TEST_F(KeyManagerTest, TheCloseBoxEndsTheRunningManager) {
  bool shown = false;
  drive::WhenShown("Keyboard Manager", [&](HWND manager) {
    shown = true;
    drive::CloseWindow(manager);
  });
  Send(IDM_EDIT_KEYMGR);
  drive::Settle();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(drive::FindTopLevel("Keyboard Manager"));
}

TEST_F(KeyManagerTest, CancelReadsTheSavedMapBack) {
  std::string selectedText;
  bool assigned = false;
  drive::WhenShown("Keyboard Manager", [&](HWND manager) {
    drive::WhenShown("Save", [&](HWND assignment) {
      drive::Key('J', drive::kControl);
      drive::Settle();
      drive::Click(Button(assignment, "OK")->window);
    });
    // The last command's row is selected and in view when the manager opens.
    auto* table = FindChild<StaticTableWidget>(manager);
    const std::vector<int> selected = table ? table->SelectedRows() : std::vector<int>();
    if (selected.size() == 1) {
      selectedText = table->Cell(0, selected[0]).text;
      const int unit = table->Unit();
      drive::WhenModal([] { drive::ChooseMenuItem(nullptr, {"Change key assignment..."}); });
      drive::Click(table->window, {30, LONG(table->HeaderHeight() + selected[0] * unit + table->scroll.y + unit / 2)},
                   drive::Button::Right);
      drive::Settle();
      const KeyAction* action = KeyboardMap::Instance().ActionOf(kKeyCtl | 'J', kKeysMain);
      assigned = action && action->id == IDM_FILE_SAVE;
    }
    drive::Click(Button(manager, "Cancel")->window);
  });
  SetLastCommandId(IDM_FILE_SAVE);
  Send(IDM_EDIT_KEYMGR);
  drive::Settle();
  EXPECT_EQ(selectedText, "Save");
  EXPECT_TRUE(assigned);
  EXPECT_FALSE(KeyboardMap::Instance().ActionOf(kKeyCtl | 'J', kKeysMain)) << "Cancel takes the new key back";
}

}  // namespace

namespace {

// Text typed into the filter box filters nothing until the filter is applied: choosing a category shows the rows of
// the filter in force, as the category list does.
TEST_F(KeyManagerTest, TextNotYetAppliedToTheFilterFiltersNoRows) {
  int shown = -1, unapplied = -1;
  drive::WhenShown("Keyboard Manager", [&](HWND manager) {
    const struct Closer {
      HWND window;
      ~Closer() { drive::CloseWindow(window); }
    } closer{manager};
    auto* list = FindChild<Lister>(manager);
    auto* table = FindChild<StaticTableWidget>(manager);
    auto* filter = FindChild<FilterWidget>(manager);
    ASSERT_TRUE(list && table && filter);
    const auto choose = [&](int row) {
      drive::Click(list->window, {10, row * list->Unit() + list->Unit() / 2 - list->offset.y});
      drive::Settle();
    };
    choose(1);
    choose(0);
    shown = table->RowCount();
    filter->SetText("no action is called this");
    choose(1);
    choose(0);
    unapplied = table->RowCount();
  });
  Send(IDM_EDIT_KEYMGR);
  drive::Settle();
  EXPECT_GT(shown, 0);
  EXPECT_EQ(unapplied, shown);
}

}  // namespace

namespace {

// The assignment panel shows the pressed combination in a read-only field with no native edit, in the panel's font
// made bold and twice as large, at least two units high.
TEST_F(KeyManagerTest, TheAssignmentPanelShowsTheKeyInABigReadOnlyField) {
  std::string shown, className;
  bool nativeEdit = true, bold = false;
  int size = 0, panelSize = 0, height = 0, unit = 0;
  drive::WhenShown("Save", [&](HWND panel) {
    Editor* field = FindChild<Editor>(panel);
    ASSERT_TRUE(field);
    drive::Key('J', drive::kControl);
    drive::Settle();
    drive::Screenshot(panel, "key_assignment");
    shown = field->GetText();
    className = GetClassNameStr(field->window);
    nativeEdit = field->edit.get() != nullptr;
    bold = field->font.flags & FontSpec::kBold;
    size = field->font.size;
    panelSize = Widget::Find(panel)->Font().size;
    height = field->Height();
    unit = field->Unit();
    drive::Click(Button(panel, "Cancel")->window);
  });
  RunKeyAssignment(IDM_FILE_SAVE, kKeysMain);
  EXPECT_NE(shown.find('J'), std::string::npos) << shown;
  EXPECT_EQ(className, "REdit");
  EXPECT_FALSE(nativeEdit);
  EXPECT_TRUE(bold);
  EXPECT_EQ(size, 2 * panelSize);
  EXPECT_GE(height, 2 * unit);
}

}  // namespace
