// Script toolbar files and their floating windows: one button a known entry, and a message for each bad line and
// each entry that names nothing.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "core/os/assertion.h"
#include "core/platform/ids/dialog_ids.h"
#include "core/platform/ids/resource_symbols.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "scene/items/user_interface.h"
#include "script/driver/driver_hooks.h"
#include "script/driver/script_catalogue.h"
#include "script/driver/script_toolbar.h"
#include "script/lang/host.h"
#include "support/core/test_folders.h"
#include "support/core/user_breadcrumbs.h"
#include "support/scene/scripted_scene.h"
#include "support/windows/window_driver.h"
#include "widgets/widget.h"

namespace {

// Checks toolbar files from their text to the finished window. Reading gives a title and pairs of
// a label and a script; the script text is then looked up as a script title or a menu path, and
// the command found becomes the id of a button. The constructor fills the script lists and SetUp
// builds the menu, so both kinds of entry can be found before a test opens a toolbar. The hooks
// and the list of extra folders are globals, and whoever sets one has to reset it.
class RecordingInterface : public app::IUserInterface {
 public:
  int ShowMessage(std::string_view text, std::string_view caption, int, const std::any&) override {
    messages.push_back(std::string(caption) + ": " + std::string(text));
    return app::kAnswerOk;
  }
  bool RemapMissingFiles(std::vector<RemapRequest>&, const std::string&) override { return false; }
  std::vector<std::string> messages;
};

class ScriptToolbarTest : public WindowTest {
 protected:
  ScriptToolbarTest() {
    RegisterToolkitClasses();
    session.scene.ExchangeUserInterface(ui);
    folder.Write("scripts/fix.tsl", "//TESSELT Fix Everything\n");
    // The folder has to be named before the scan, or "Fix Everything" would not be in the lists.
    ExtraScriptFolders() = {folder.Path() + "/scripts"};
    ReloadScriptLists(session.scene);
  }
  void SetUp() override {
    WindowTest::SetUp();
    // A fatal failure in the base SetUp does not end this function, so it is checked before
    // windows are made.
    if (HasFatalFailure()) return;
    menu = CreateMenu();
    const HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 40001, "&Open...\tCtrl+O");
    // The path to this item is correct but its id, 45000, lies outside the accepted ranges, so
    // looking it up gives -1.
    AppendMenu(file, MF_STRING, 45000, "Far Away");
    AppendSubMenu(menu, file, "&File");
    main = drive::MakeHost();
    SetMenu(main, menu);
    GetScriptDriverHooks().mainWindow = [this](MrvI&) { return main; };
  }
  ~ScriptToolbarTest() override {
    // The hook captures this fixture, so it must not stay set once the fixture is gone.
    GetScriptDriverHooks().mainWindow = nullptr;
    ExtraScriptFolders().clear();
  }

  std::vector<HWND> Buttons(HWND toolbar) {
    std::vector<HWND> buttons;
    // The children come in their Z order. The test that indexes them looks at the middle one of
    // three, which is the same from either end.
    for (HWND child = GetWindow(toolbar, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      buttons.push_back(child);
    return buttons;
  }

  ScriptedScene session;
  std::shared_ptr<RecordingInterface> ui = std::make_shared<RecordingInterface>();
  TempFolder folder;
  HMENU menu = nullptr;
  HWND main = nullptr;
};

TEST_F(ScriptToolbarTest, ReadsTheTitleAndButtonsAndSkipsComments) {
  std::vector<std::string> bad;
  ScriptToolbarSpec spec;
  // The spaces before the title and the carriage return after it are dropped. Comment lines and
  // the blank line give neither an entry nor a complaint, and words after the second quoted text
  // are ignored.
  const std::string path = folder.Write("bar.tbi",
                                        "//TOOLBAR   My Bar\r\n"
                                        "\"Run\" \"Export Stuff\"\n"
                                        "#note\n//note\n;note\n\n"
                                        "  \"Two\"   \"File|Open\" trailing words\n"
                                        "\"Only one\"\n"
                                        "\"\" \"Empty label\"\n");
  // A bad line does not fail the read: it goes to the callback as it stands and reading goes on. A
  // line is bad here when it lacks a second text or has an empty label.
  ASSERT_TRUE(ReadScriptToolbar(path, spec, [&](const std::string& line) { bad.push_back(line); }));
  EXPECT_EQ(spec.title, "My Bar");
  ASSERT_EQ(spec.entries.size(), 2u);
  EXPECT_EQ(spec.entries[0].label, "Run");
  EXPECT_EQ(spec.entries[0].script, "Export Stuff");
  EXPECT_EQ(spec.entries[1].script, "File|Open");
  EXPECT_EQ(bad, (std::vector<std::string>{"\"Only one\"", "\"\" \"Empty label\""}));
}

TEST_F(ScriptToolbarTest, FilesWithoutATitleLineAreNoToolbars) {
  // The keyword is matched with its case, a title of blanks counts as none, and the title line
  // cannot be left out even when a proper entry is there.
  for (const char* text : {"//toolbar x\n", "//TOOLBAR\n", "//TOOLBAR \n", "", "\"a\" \"b\"\n"}) {
    ScriptToolbarSpec spec;
    EXPECT_FALSE(ReadScriptToolbar(folder.Write("none.tbi", text), spec, nullptr)) << text;
  }
  ScriptToolbarSpec spec;
  EXPECT_FALSE(ReadScriptToolbar(folder.Path() + "/missing.tbi", spec, nullptr));
}

TEST_F(ScriptToolbarTest, TheTitleEndsAtTheFirstLineBreakOfEitherKind) {
  // Blanks, tabs and carriage returns before the title are skipped, and the title then runs to the
  // next carriage return or line feed. So "//TOOLBAR \rX\n" gives "X", while the blank at the end
  // of "Two words " is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"//TOOLBAR a\rb\n", "a"},        {"//TOOLBAR \rX\n", "X"},  {"//TOOLBAR  \t\r Two words \r\n", "Two words "},
      {"//TOOLBAR unended", "unended"}, {"//TOOLBAR a\nb\n", "a"},
  };
  for (const auto& [text, title] : cases) {
    ScriptToolbarSpec spec;
    ASSERT_TRUE(ReadScriptToolbar(folder.Write("t.tbi", text), spec, nullptr)) << text;
    EXPECT_EQ(spec.title, title);
  }
  ScriptToolbarSpec spec;
  // Skipping the blank and both carriage returns leads straight to the line feed, so no title is
  // left.
  EXPECT_FALSE(ReadScriptToolbar(folder.Write("t.tbi", "//TOOLBAR \r\r\n"), spec, nullptr));
}

TEST_F(ScriptToolbarTest, AWrittenToolbarReadsBackTheSame) {
  // "x y" names no script, but reading and writing do not look scripts up, so it comes through
  // unchanged.
  const ScriptToolbarSpec spec{"Round Trip", {{"A", "Fix Everything"}, {"B", "File|Open"}, {"C", "x y"}}};
  const std::string path = folder.Path() + "/round.tbi";
  ASSERT_TRUE(WriteScriptToolbar(path, spec));
  ScriptToolbarSpec read;
  ASSERT_TRUE(ReadScriptToolbar(path, read, nullptr));
  EXPECT_EQ(read.title, spec.title);
  ASSERT_EQ(read.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(read.entries[i].label, spec.entries[i].label);
    EXPECT_EQ(read.entries[i].script, spec.entries[i].script);
  }
  // A toolbar without a name cannot be read back.
  ASSERT_TRUE(WriteScriptToolbar(path, {"", {{"A", "B"}}}));
  EXPECT_FALSE(ReadScriptToolbar(path, read, nullptr));
}

TEST_F(ScriptToolbarTest, MenuPathsFindCommandsOfTheAcceptedRangesOnly) {
  // The path needs the dots of the label but neither its ampersand nor its shortcut. The label
  // alone, without its menu, finds nothing.
  EXPECT_EQ(FindMenuCommand("File|Open...", menu), 40001);
  EXPECT_EQ(FindMenuCommand("Open...", menu), -1);
  EXPECT_EQ(FindMenuCommand("File|Far Away", menu), -1);
  // A script's command is 54000 plus its index in the menu scripts, so the script at index 2 would
  // give 54002.
  EXPECT_EQ(ScriptToolbarCommand("Fix Everything", menu),
            54000 + FindScriptByTitle(Scripts().menuScripts, "Fix Everything"));
}

TEST_F(ScriptToolbarTest, ThreeEntriesGiveThreeButtonsOfThirtyPixels) {
  // Two entries run the same script; a repeated target still gets its own button.
  const std::string path = folder.Write("three.tbi",
                                        "//TOOLBAR Three\n\"Fix\" \"Fix Everything\"\n\"Open\" \"File|Open...\"\n"
                                        "\"Again\" \"Fix Everything\"\n");
  const HWND toolbar = OpenScriptToolbar(path, session.scene, main);
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(GetWindowText(toolbar), "Three");
  // It was prepared as the toolbar's template, which leaves its breadcrumb.
  const auto named = std::ranges::find(ResourceSymbols(), IDD_TSLTOOLBAR, &ResourceSymbol::value);
  ASSERT_NE(named, ResourceSymbols().end());
  EXPECT_TRUE(HasUserBreadcrumb("open_adjust", named->name));
  const std::vector<HWND> buttons = Buttons(toolbar);
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(GetWindowText(buttons[1]), "Open");
  // An entry that names a menu item gives its button the id of that item.
  EXPECT_EQ(GetDlgCtrlID(buttons[1]), 40001);
  const RECT client = GetClientRect(toolbar);
  // Three buttons of 30 pixels make 90; the client area is measured because the frame and caption
  // come on top.
  EXPECT_EQ(client.bottom - client.top, 90);
  EXPECT_TRUE(ui->messages.empty());
  // It paints itself: the background only, under the buttons.
  EXPECT_EQ(SendMessage(toolbar, WM_PAINT, 0, 0), 1);
  DestroyWindow(toolbar);
}

// The placement hook is handed the size that holds the buttons and makes the one move itself, before the toolbar
// is shown.
TEST_F(ScriptToolbarTest, ThePlacementHookIsGivenTheSizeBeforeTheToolbarIsShown) {
  SIZE given{};
  // It starts as true so that the test fails if the hook is not called for the opening.
  bool shownBefore = true;
  int clientHeightBefore = -1;
  GetScriptDriverHooks().toolbarWindow = [&](MrvI&, HWND window, const std::string&, bool open, SIZE size) {
    // The hook is told of opening and closing through this flag, and placement concerns the
    // opening alone.
    if (!open) return;
    given = size;
    shownBefore = IsWindowVisible(window);
    clientHeightBefore = GetClientRect(window).bottom;
    // With the hook set, moving and showing the window is the hook's work.
    MoveWindow(window, 10, 20, size.cx, size.cy, true);
    ShowWindow(window, SW_SHOW);
  };
  const HWND toolbar = OpenScriptToolbar(folder.Write("two.tbi",
                                                      "//TOOLBAR Two\n\"A\" \"Fix Everything\"\n"
                                                      "\"B\" \"Fix Everything\"\n"),
                                         session.scene, main);
  // The hook refers to locals of this test, so it is cleared before they go, and before the window
  // is destroyed.
  GetScriptDriverHooks().toolbarWindow = nullptr;
  ASSERT_NE(toolbar, nullptr);
  EXPECT_FALSE(shownBefore);
  // Two buttons need 60 pixels, so a different height here shows that the size had not been
  // applied yet.
  EXPECT_NE(clientHeightBefore, 60);
  RECT frame;
  GetWindowRect(toolbar, &frame);
  // The hook is given the outer size, frame included, which is what MoveWindow takes; the client
  // area then comes to 60.
  EXPECT_EQ(given.cx, frame.right - frame.left);
  EXPECT_EQ(given.cy, frame.bottom - frame.top);
  EXPECT_EQ(GetClientRect(toolbar).bottom, 60);
  EXPECT_EQ(frame.left, 10);
  EXPECT_TRUE(IsWindowVisible(toolbar));
  DestroyWindow(toolbar);
}

TEST_F(ScriptToolbarTest, BadLinesAndUnknownScriptsAreReportedOnceEach) {
  // "nonsense here" fails as a line, "No Such Script" matches no title, and "File|Far Away" exists
  // in the menu but with an id that is not accepted.
  const std::string path = folder.Write("bad.tbi",
                                        "//TOOLBAR Bad\n\"Fix\" \"Fix Everything\"\nnonsense here\n"
                                        "\"Gone\" \"No Such Script\"\n\"Far\" \"File|Far Away\"\n");
  const HWND toolbar = OpenScriptToolbar(path, session.scene, main);
  ASSERT_NE(toolbar, nullptr);
  // Entries that cannot be found are left out, and the toolbar still opens with the rest.
  EXPECT_EQ(Buttons(toolbar).size(), 1u);
  EXPECT_EQ(ui->messages,
            (std::vector<std::string>{"Unknown toolbar line: nonsense here", "Script not found: No Such Script",
                                      "Script not found: File|Far Away"}));
  DestroyWindow(toolbar);
  // Without a title the file is no toolbar, so no window is made.
  EXPECT_EQ(OpenScriptToolbar(folder.Write("no.tbi", "//TOOLBAR\n"), session.scene, main), nullptr);
}

TEST_F(ScriptToolbarTest, TheSaveStateMessageKeepsTheOpenToolbarsState) {
  std::vector<HWND> saved;
  GetScriptDriverHooks().saveDialogView = [&](HWND window) { saved.push_back(window); };
  // A toolbar with a title and no entries still opens.
  const HWND toolbar = OpenScriptToolbar(folder.Write("s.tbi", "//TOOLBAR Kept\n"), session.scene, main);
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(SendMessage(toolbar, 0xF1B, 0, 0), 0);
  // The hook is called once, with the toolbar's own window.
  EXPECT_EQ(saved, std::vector<HWND>{toolbar});
  DestroyWindow(toolbar);
  GetScriptDriverHooks().saveDialogView = nullptr;
}

}  // namespace
