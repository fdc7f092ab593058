#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/lists/lister.h"
#include "widgets/lists/table_widget.h"
#include "widgets/toolkit_host.h"

// The manager's own lists, as its filter, category and sort column make them.
class KeyManagerTest : public AppTest {
 protected:
  using Category = KeyManagementPanel::Category;
  using Instances = std::vector<KeyManagementPanel::ActionInstance>;

  /// The categories for a filter, with the table showing `context` (-1 before any is chosen).
  static std::vector<Category> Categories(const std::string& filter, int context = -1) {
    KeyManagementPanel panel;
    panel.filterText_ = filter;
    panel.context_ = context;
    panel.BuildCategories();
    return panel.categories_;
  }
  /// The table's instances for a category, a filter and a sort column.
  static Instances Rows(int context, const std::string& categoryName, const std::string& filter, int sortColumn) {
    KeyManagementPanel panel;
    panel.context_ = context;
    panel.categoryName_ = categoryName;
    panel.filterText_ = filter;
    panel.sortColumn_ = sortColumn;
    panel.BuildRows();
    return panel.instances_;
  }
  static const Instances& InstancesOf(const KeyManagementPanel& panel) { return panel.instances_; }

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

namespace {

TEST_F(KeyManagerTest, RowsSortByActionOrByKeyWithTheUnassignedLast) {
  const Instances byKey = Rows(kKeysMain, "Main", "", 1);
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
  const Instances byAction = Rows(kKeysMain, "Main", "", 0);
  for (size_t i = 1; i < byAction.size(); ++i) EXPECT_LE(byAction[i - 1].displayName, byAction[i].displayName);
  // An action with two keys has two rows.
  KeyboardMap::Instance().AssignKey(kKeyCtl | 'J', "Save", true);
  int saves = 0;
  for (const KeyManagementPanel::ActionInstance& row : Rows(kKeysMain, "Main", "Save", 0))
    saves += row.actionName == "Save";
  EXPECT_EQ(saves, 2);
  KeyboardMap::Instance().ResetToFactory();
}

TEST_F(KeyManagerTest, AFilterNarrowsTheCategoriesUnlessItNamesOne) {
  const std::vector<Category> all = Categories("");
  ASSERT_GE(all.size(), 2u);
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].name, all[i].name);
  EXPECT_TRUE(Categories("no action has this name").empty());
  const std::vector<Category> tiles = Categories("vovedizove");
  const auto named = std::find_if(tiles.begin(), tiles.end(), [](const Category& c) { return c.name == "VovedIzove"; });
  ASSERT_NE(named, tiles.end());
  // Its own name matches, so every one of its actions shows, "Simul/" taken off.
  const Instances rows = Rows(kKeysTiles, named->name, "vovedizove", 0);
  EXPECT_EQ(rows.size(), Rows(kKeysTiles, named->name, "", 0).size());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().displayName.find('/'), std::string::npos);
  // The names matched are the ones the table shows: whole while no category is chosen, else after the last "/".
  const auto hasTiles = [](const std::vector<Category>& list) {
    return std::ranges::any_of(list, [](const Category& c) { return c.context == kKeysTiles; });
  };
  EXPECT_TRUE(hasTiles(Categories("Simul/")));
  EXPECT_FALSE(hasTiles(Categories("Simul/", kKeysTiles)));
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
      // A modifier held alone is shown by name, and is not yet a key that can be assigned.
      auto* field = FindChild<Editor>(assignment);
      ASSERT_TRUE(field);
      drive::HoldKey(VK_SHIFT, true);
      EXPECT_EQ(field->GetText(), "Shift");
      EXPECT_FALSE(ok->IsEnabled());
      drive::Screenshot(assignment, "key_assignment_shift");
      drive::Key('A', drive::kShift);
      drive::HoldKey(VK_SHIFT, false);
      EXPECT_EQ(field->GetText(), "Shift+A");
      EXPECT_TRUE(ok->IsEnabled());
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
    auto* table = FindChild<StaticTableWidget>(manager);
    ASSERT_TRUE(table);
    const Instances& instances = InstancesOf(*panel);
    ASSERT_EQ(table->rows.size(), instances.size());
    for (size_t row = 0; row < instances.size(); ++row, ++compared)
      EXPECT_EQ(table->rows[row].id, instances[row].Id()) << row;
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

// Sorting by a header, filtering, clearing and the listing, as the user does them with the mouse and keys.
TEST_F(KeyManagerTest, TheHeadersSortTheFilterNarrowsClearRestoresAndListingWritesTheKeys) {
  const std::string listing = ApplicationFolder() + "/keylisting.txt";
  std::remove(listing.c_str());
  std::vector<std::pair<std::string, std::string>> byKey, byAction, filtered;
  int all = 0, cleared = 0;
  std::string clearCaption;
  drive::WhenShown("Keyboard Manager", [&](HWND manager) {
    const struct Closer {
      HWND window;
      ~Closer() { drive::CloseWindow(window); }
    } closer{manager};
    auto* table = FindChild<StaticTableWidget>(manager);
    auto* filter = FindChild<FilterWidget>(manager);
    ASSERT_TRUE(table && filter);
    const auto shown = [&] {
      std::vector<std::pair<std::string, std::string>> cells;
      for (int row = 0; row < table->RowCount(); ++row)
        cells.emplace_back(table->Cell(0, row).text, table->Cell(1, row).text);
      return cells;
    };
    all = table->RowCount();
    const LONG header = table->HeaderHeight() / 2;
    drive::Click(table->window, {LONG(table->columns[0].width + 10), header});
    drive::Settle();
    byKey = shown();
    drive::Screenshot(manager, "key_manager_by_key");
    drive::Click(table->window, {10, header});
    drive::Settle();
    byAction = shown();
    drive::Click(filter->editor->window);
    drive::Type("save\n");
    drive::Settle();
    filtered = shown();
    drive::Screenshot(manager, "key_manager_filtered");
    clearCaption = filter->button->caption;
    drive::Click(filter->button->window);
    drive::Settle();
    cleared = table->RowCount();
    drive::Click(Button(manager, "Listing")->window);
    drive::Settle();
  });
  SetLastCommandId(IDM_FILE_SAVE);
  Send(IDM_EDIT_KEYMGR);
  drive::Settle();

  ASSERT_GT(all, 10);
  ASSERT_EQ(int(byKey.size()), all);
  // By key: the rows with keys first, in key order, then the rest by name.
  const auto keyless = std::ranges::find_if(byKey, [](const auto& row) { return row.second.empty(); });
  ASSERT_NE(keyless, byKey.begin());
  EXPECT_TRUE(std::ranges::is_sorted(byKey.begin(), keyless, {}, [](const auto& row) { return row.second; }));
  EXPECT_TRUE(std::all_of(keyless, byKey.end(), [](const auto& row) { return row.second.empty(); }));
  EXPECT_TRUE(std::ranges::is_sorted(keyless, byKey.end(), {}, [](const auto& row) { return row.first; }));
  EXPECT_TRUE(std::ranges::is_sorted(byAction));
  EXPECT_NE(byAction, byKey);
  // "save" is in every row's name or key, ignoring case, and "Main" does not hold it.
  ASSERT_FALSE(filtered.empty());
  EXPECT_LT(int(filtered.size()), all);
  for (const auto& [name, key] : filtered) {
    std::string both = name + " " + key;
    std::ranges::transform(both, both.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    EXPECT_NE(both.find("save"), std::string::npos) << name;
  }
  EXPECT_EQ(clearCaption, "Clear");
  EXPECT_EQ(cleared, all);
  std::ifstream written(listing);
  ASSERT_TRUE(written) << "Listing writes the keys";
  std::stringstream text;
  text << written.rdbuf();
  EXPECT_EQ(text.str().rfind("Main\n", 0), 0u) << text.str().substr(0, 200);
  EXPECT_NE(text.str().find("\tSave\n"), std::string::npos);
}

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
  KeyAssignmentPanel::Run(IDM_FILE_SAVE, kKeysMain);
  EXPECT_NE(shown.find('J'), std::string::npos) << shown;
  EXPECT_EQ(className, "REdit");
  EXPECT_FALSE(nativeEdit);
  EXPECT_TRUE(bold);
  EXPECT_EQ(size, 2 * panelSize);
  EXPECT_GE(height, 2 * unit);
}

// The add choice comes back as the user left it, whether the panel ends with OK, Cancel or the close box; with no
// key it is the caller that does nothing.
TEST_F(KeyManagerTest, TheAssignmentPanelAnswersItsChoiceAlsoWhenCancelled) {
  struct Case {
    const char* end;
    bool checkAdd;
    std::pair<int, bool> answer;
  };
  const Case cases[] = {{"Cancel", true, {0, true}},
                        {"close box", true, {0, true}},
                        {"Cancel", false, {0, false}},
                        {"OK", true, {kKeyCtl | 'J', true}}};
  for (const Case& c : cases) {
    bool shown = false;
    drive::WhenShown("Save", [&](HWND panel) {
      shown = true;
      CheckBox* add =
          FindChild<CheckBox>(panel, [](CheckBox& box) { return box.caption == "Add a new key assignment"; });
      ASSERT_TRUE(add) << "the choice is offered to an action with a key";
      if (c.checkAdd) drive::Click(add->window);
      drive::Settle();
      if (c.checkAdd && std::string(c.end) == "OK") drive::Screenshot(panel, "key_assignment_add");
      drive::Key('J', drive::kControl);
      drive::Settle();
      if (std::string(c.end) == "close box")
        drive::CloseWindow(panel);
      else
        drive::Click(Button(panel, c.end)->window);
    });
    EXPECT_EQ(KeyAssignmentPanel::Run(IDM_FILE_SAVE, kKeysMain), c.answer) << c.end << (c.checkAdd ? " after Add" : "");
    EXPECT_TRUE(shown);
  }
}

// A click on the choice or on the field leaves the keys with the panel: a modifier held alone still shows by name
// with OK disabled, and Tab is captured as a key rather than moving the focus on.
TEST_F(KeyManagerTest, AfterAClickOnTheChoiceOrTheFieldTheAssignmentPanelStillTakesEveryKey) {
  const char* targets[] = {"Add a new key assignment", "key field"};
  for (const std::string target : targets) {
    std::string held, tab;
    bool okWhileHeld = true, okAfterTab = false, stillOpen = false;
    int code = 0;
    drive::WhenShown("Save", [&](HWND panel) {
      auto* assignment = Widget::Find<KeyAssignmentPanel>(panel);
      Editor* field = FindChild<Editor>(panel);
      PushButton* ok = Button(panel, "OK");
      CheckBox* add =
          FindChild<CheckBox>(panel, [](CheckBox& box) { return box.caption == "Add a new key assignment"; });
      ASSERT_TRUE(assignment && field && ok && add);
      drive::Click(target == "key field" ? field->window : add->window);
      drive::Settle();
      drive::HoldKey(VK_SHIFT, true);
      drive::Settle();
      held = field->GetText();
      okWhileHeld = ok->IsEnabled();
      if (target != "key field") drive::Screenshot(panel, "key_assignment_shift_after_choice");
      drive::HoldKey(VK_SHIFT, false);
      drive::Key(VK_TAB);
      drive::Settle();
      tab = field->GetText();
      code = assignment->Key();
      okAfterTab = ok->IsEnabled();
      if (target != "key field") drive::Screenshot(panel, "key_assignment_tab_after_choice");
      stillOpen = IsWindowVisible(panel);
      drive::Click(Button(panel, "Cancel")->window);
    });
    KeyAssignmentPanel::Run(IDM_FILE_SAVE, kKeysMain);
    EXPECT_EQ(held, "Shift") << target;
    EXPECT_FALSE(okWhileHeld) << target;
    EXPECT_EQ(tab, "Tab") << target;
    EXPECT_EQ(code, 9) << target;
    EXPECT_TRUE(okAfterTab) << target;
    EXPECT_TRUE(stillOpen) << target;
  }
}

}  // namespace
