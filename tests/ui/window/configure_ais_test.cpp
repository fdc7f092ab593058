// The Configure-AIs panel as the user clicks it: a tool's box writes our entry into the tool's file and lets AIs in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "core/base/files.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/secure_prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/interface_state.h"
#include "support/app/app_test.h"
#include "support/core/test_folders.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/label.h"

namespace {

// Drives the Configure AIs panel with clicks and keystrokes, then checks the preferences, the
// files and the layout it leaves. Each test hands its steps to drive::WhenShown before sending
// IDM_LAUNCH_CONFIGAI, and the steps end by closing the panel. What has to be checked after that
// is copied into locals the callback captures by reference. Controls are found by their caption or
// by an item they list, so a changed text in the panel breaks the lookup and not only a
// comparison.
class ConfigureAIsTest : public AppTest {};

// Searches depth first: a child is compared before its own descendants, and those before its next
// sibling. The match is exact, the first one wins, and the parent's own text is not compared.
HWND ChildWithText(HWND parent, const std::string& text) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetWindowText(child) == text) return child;
    if (HWND found = ChildWithText(child, text)) return found;
  }
  return nullptr;
}

// Recognises a drop-down by an entry in its list, whichever entry is selected. FindText gives an
// index, so 0, the first entry, counts as found.
Boxer* FindBoxerWith(HWND parent, const std::string& item) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (Boxer* box = Widget::Find<Boxer>(child); box && box->FindText(item) >= 0) return box;
    if (Boxer* found = FindBoxerWith(child, item)) return found;
  }
  return nullptr;
}

/// The panel's direct children that are T, in the order they were made.
template <typename T>
std::vector<T*> ChildrenOf(HWND panel) {
  std::vector<T*> found;
  for (HWND child = GetWindow(panel, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (T* widget = Widget::Find<T>(child)) found.push_back(widget);
  return found;
}

// The window must belong to a widget, because the result of Find is dereferenced at once.
MvRect BoundsOf(HWND window) { return Widget::Find<Widget>(window)->Bounds(); }

TEST_F(ConfigureAIsTest, TickingAToolConnectsItAndAdmitsAIs) {
  TempFolder home;
  // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
  const std::string previousHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.Path().c_str(), 1);
  // Only Cursor gets a file in the temporary home, so one tool has a box to tick and Claude's
  // stays disabled.
  const std::string cursorFile = home.Write(".cursor/mcp.json", "{}");
  // Were the preference 2 already, the check at the end would pass without the click having done
  // anything.
  ASSERT_NE(Prefs().GetIntChecked(Pref::acceptRemoteConnections), 2);

  // Both start at the value that fails the test, so a callback that never runs can't pass.
  bool clicked = false, claudeEnabled = true;
  drive::WhenShown("Configure AIs", [&](HWND panel) {
    const HWND cursor = ChildWithText(panel, "Cursor");
    const HWND claude = ChildWithText(panel, "Claude");
    ASSERT_TRUE(cursor && claude);
    // No file, no box to tick.
    claudeEnabled = IsWindowEnabled(claude);
    // Set up before the click, so that Return reaches the modal box the click brings up.
    drive::WhenModal([] { drive::Key(VK_RETURN); });
    drive::Click(cursor);
    clicked = true;
    drive::CloseWindow(panel);
  });
  Send(IDM_LAUNCH_CONFIGAI);
  setenv("HOME", previousHome.c_str(), 1);

  EXPECT_TRUE(clicked);
  EXPECT_FALSE(claudeEnabled);
  // A file that can't be read becomes an empty string, which fails here as a missing entry.
  EXPECT_NE(ReadWholeFile(cursorFile).value_or("").find("\"Moravelle\""), std::string::npos);
  EXPECT_EQ(Prefs().GetIntChecked(Pref::acceptRemoteConnections), 2);
  // The ticked tool has also become the startup AI.
  EXPECT_EQ(PrefText(Pref::aiExec), "Cursor");
}

TEST_F(ConfigureAIsTest, ABrowsedFileThatIsNoPythonIsNotStored) {
  const std::string before = PrefText(Pref::pythonExec);
  // The name is that of a Python but the content is a shell script printing "no", so a panel that
  // went by the name alone would fail.
  const std::string notPython = folder.Write("python3", "#!/bin/sh\necho no\n");
  // The refusal is a message box, which comes once the file chooser has closed.
  std::optional<drive::ModalDismisser> refusal;
  bool chosen = false;
  drive::WhenShown("Configure AIs", [&](HWND panel) {
    drive::WhenModal([&] {
      chosen = drive::WaitUntil([&] { return drive::ChooseFile(notPython); });
      // Constructed only once the chooser has been answered, so the dismisser meets the refusal
      // and not the chooser.
      refusal.emplace();
    });
    drive::Click(ChildWithText(panel, "Browse"));
    // Read before the reset below destroys the dismisser. It stays 0 if the chooser never came up,
    // and the check for at least one box then fails.
    const int dismissed = refusal ? refusal->Dismissed() : 0;
    refusal.reset();
    EXPECT_GE(dismissed, 1);
    drive::CloseWindow(panel);
  });
  Send(IDM_LAUNCH_CONFIGAI);
  EXPECT_TRUE(chosen);
  EXPECT_EQ(PrefText(Pref::pythonExec), before);
}

TEST_F(ConfigureAIsTest, AChooserThatFailsLeavesThePanelOpenAndThePythonAsItWas) {
  const std::string before = PrefText(Pref::pythonExec);
  bool panelStayed = false;
  drive::WhenShown("Configure AIs", [&](HWND panel) {
    // Throwing from the modal handler stands for a chooser that breaks down while the panel is
    // waiting for it.
    drive::WhenModal([] { throw std::runtime_error("the file chooser failed"); });
    drive::Click(ChildWithText(panel, "Browse"));
    // Has to be read before the panel is closed, after which it would be false in any case.
    panelStayed = IsWindowVisible(panel);
    drive::CloseWindow(panel);
  });
  Send(IDM_LAUNCH_CONFIGAI);
  EXPECT_TRUE(panelStayed);
  EXPECT_EQ(PrefText(Pref::pythonExec), before);
}

TEST_F(ConfigureAIsTest, APermissionAlsoLetsAIsConnectButTakingOneBackChangesNothingElse) {
  {
    PresetTransaction transaction;
    // Connections start refused, so the click has something to change. The secure setter is used
    // because a plain SetInt leaves a broken signature, as the test of broken signatures relies
    // on.
    Prefs().SetSecureInt(Pref::acceptRemoteConnections, 0, false);
    transaction.Accept("Refuse connections");
  }
  std::string shown, firstUndo, secondUndo;
  // -1 is neither of the expected values 0 and 2, so values that were never read fail.
  int afterUntick = -1, acceptAfterUntick = -1;
  drive::WhenShown("Configure AIs", [&](HWND panel) {
    const HWND writeTessel = ChildWithText(panel, "write Tessel scripts");
    const HWND allow = ChildWithText(panel, "Allow AIs to:");
    const HWND accept = ChildWithText(panel, "Accept remote connections from:");
    ASSERT_TRUE(writeTessel && allow && accept);
    // The connections drop-down stands above the heading of the check boxes.
    RECT acceptRect{}, allowRect{};
    GetWindowRect(accept, &acceptRect);
    GetWindowRect(allow, &allowRect);
    EXPECT_LT(acceptRect.top, allowRect.top);
    drive::Click(writeTessel);
    drive::Settle();
    // Index 1 is one step further back than the default: the permission was recorded first and the
    // access after it. Both names are read before the second click, which may record a step of its
    // own.
    firstUndo = PresetStore().UndoName(1).value_or("");
    secondUndo = PresetStore().UndoName().value_or("");
    // The drop-down is found by an entry it lists, while the entry it shows by now is expected to
    // be another one.
    if (const Boxer* box = FindBoxerWith(panel, "Only Python scripts and Lumessa")) shown = box->CurrentItemText();
    drive::Click(writeTessel);
    drive::Settle();
    afterUntick = Prefs().GetIntChecked(Pref::aiWriteTessel);
    acceptAfterUntick = Prefs().GetIntChecked(Pref::acceptRemoteConnections);
    drive::CloseWindow(panel);
  });
  Send(IDM_LAUNCH_CONFIGAI);
  EXPECT_EQ(firstUndo, "Set AI Security Preference");
  EXPECT_EQ(secondUndo, "Enabled MCP access");
  EXPECT_EQ(shown, "AIs, Python scripts and Lumessa");
  EXPECT_EQ(afterUntick, 0);
  // Accepting went from 0 to 2 with the first click and stays 2 after the second, although the
  // permission itself is back at 0.
  EXPECT_EQ(acceptAfterUntick, 2);
}

TEST_F(ConfigureAIsTest, TypedNamesAreStoredWhenTheFieldIsLeftAndAnAbandonedOneIsPutBack) {
  const std::string python = PrefText(Pref::pythonExec);
  std::string restored;
  drive::WhenShown("Configure AIs", [&](HWND panel) {
    // Relies on the field being the label's next sibling, so the order in which the panel makes
    // its controls matters.
    Editor* startup = Widget::Find<Editor>(GetWindow(ChildWithText(panel, "Startup AI:"), GW_HWNDNEXT));
    ASSERT_TRUE(startup);
    drive::Click(startup->window);
    drive::Type("MyAI\t");  // leaving the field ends the edit
    drive::Settle();
    Editor* pythonField = nullptr;
    // The Python field is the first editor that is not the startup one; the loop stops as soon as
    // it is set.
    for (HWND child = GetWindow(panel, GW_CHILD); child && !pythonField; child = GetWindow(child, GW_HWNDNEXT))
      if (Editor* editor = Widget::Find<Editor>(child); editor && editor != startup) pythonField = editor;
    ASSERT_TRUE(pythonField);
    drive::Click(pythonField->window);
    drive::Type("/nowhere/python");
    drive::Key(VK_ESCAPE);
    drive::Settle();
    // Read while the panel is still open, since the field goes away with it.
    restored = pythonField->GetText();
    drive::CloseWindow(panel);
  });
  Send(IDM_LAUNCH_CONFIGAI);
  EXPECT_EQ(PrefText(Pref::aiExec), "MyAI");
  EXPECT_EQ(restored, python);
  EXPECT_EQ(PrefText(Pref::pythonExec), python);
}

TEST_F(ConfigureAIsTest, PermissionsWithABrokenSignatureStartAgainFromNone) {
  {
    PresetTransaction transaction;
    // The plain setter changes the value without renewing the signature over it.
    Prefs().SetInt(Pref::aiWriteTessel, 1);  // as an editor of the preferences file would
    transaction.Accept("Tamper");
  }
  ASSERT_EQ(Prefs().GetIntChecked(Pref::acceptRemoteConnections), 0);
  // Nothing is clicked: opening the panel is enough to put the permissions right.
  drive::WhenShown("Configure AIs", [](HWND panel) { drive::CloseWindow(panel); });
  Send(IDM_LAUNCH_CONFIGAI);
  // The values put back are signed again. The permission fell from 1 to 0, and the connections
  // stay at the 0 they had.
  EXPECT_TRUE(SecurePrefs(Prefs()).Verify());
  EXPECT_EQ(Prefs().GetIntChecked(Pref::aiWriteTessel), 0);
  EXPECT_EQ(Prefs().GetIntChecked(Pref::acceptRemoteConnections), 0);
}

TEST_F(ConfigureAIsTest, ThePanelCanBeWidenedButItsHeightIsFixed) {
  bool shown = false;
  int width = 0, height = 0, unit = 0;
  // -1 marks a limit the panel did not write. The widest size is expected to keep it, which shows
  // that the width has no upper limit of the panel's own.
  MINMAXINFO limits{.ptMinTrackSize = {-1, -1}, .ptMaxTrackSize = {-1, -1}};
  RECT frame{};
  drive::WhenShown("Configure AIs", [&](HWND panel) {
    shown = true;
    Widget* widget = Widget::Find<Widget>(panel);
    ASSERT_TRUE(widget);
    unit = widget->Unit();
    width = widget->Width();
    height = widget->Height();
    SendMessage(panel, WM_GETMINMAXINFO, 0, &limits);
    // Track sizes count the whole window with its frame, so they are compared with the window
    // rectangle and not with the widget's height.
    GetWindowRect(panel, &frame);
    drive::CloseWindow(panel);
  });
  Send(IDM_LAUNCH_CONFIGAI);
  ASSERT_TRUE(shown);
  EXPECT_GE(width, 32 * unit);
  // No taller and no shorter than it opened; any wider, and no narrower than its rows.
  EXPECT_EQ(limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y);
  EXPECT_EQ(limits.ptMaxTrackSize.y, frame.bottom - frame.top);
  EXPECT_EQ(limits.ptMaxTrackSize.x, -1);
  EXPECT_GT(limits.ptMinTrackSize.x, 0);
  EXPECT_LE(limits.ptMinTrackSize.x, frame.right - frame.left);
  EXPECT_GT(height, 0);
}

TEST_F(ConfigureAIsTest, TheColumnsStandSideBySideAboveThePythonRow) {
  // The other checks stand inside the callback, so without this flag the test would pass if the
  // panel never opened.
  bool shown = false;
  drive::WhenShown("Configure AIs", [&](HWND panel) {
    shown = true;
    drive::Screenshot(panel, "configure_ais");
    const Widget* widget = Widget::Find<Widget>(panel);
    // Integer division: a unit of 25 gives a margin of 12.
    const int u = widget->Unit(), margin = u / 2;
    const MvRect client = widget->ClientRect();

    const MvRect startup = BoundsOf(ChildWithText(panel, "Startup AI:"));
    const std::vector<Editor*> editors = ChildrenOf<Editor>(panel);
    // Guards the two indexes below, which depend on the startup field being made before the Python
    // one.
    ASSERT_EQ(editors.size(), 2u);
    const MvRect startupField = editors[0]->Bounds(), pythonField = editors[1]->Bounds();
    EXPECT_EQ(startup.Width(), 14 * u);
    EXPECT_EQ(startupField.Width(), 14 * u);
    EXPECT_EQ(startupField.Height(), u);
    EXPECT_EQ(startupField.left, startup.left);
    // The same as top >= bottom: with a label ending at 40, a field starting at 40 passes and one
    // at 39 fails.
    EXPECT_GT(startupField.top, startup.bottom - 1);

    // Each drop-down under its own label, at least 13 units wide.
    const MvRect acceptLabel = BoundsOf(ChildWithText(panel, "Accept remote connections from:"));
    const Boxer* accept = FindBoxerWith(panel, "Only Python scripts and Lumessa");
    const Boxer* system = FindBoxerWith(panel, "Built-ins only");
    ASSERT_TRUE(accept && system);
    EXPECT_EQ(accept->Bounds().left, acceptLabel.left);
    EXPECT_GE(accept->Bounds().top, acceptLabel.bottom);
    EXPECT_GE(accept->Width(), 13 * u);
    EXPECT_GE(system->Width(), 13 * u);

    // The security column is right of the tools and starts level with them.
    const MvRect security = BoundsOf(ChildWithText(panel, "Security"));
    EXPECT_EQ(security.top, startup.top);
    EXPECT_GT(security.left, startupField.right);
    EXPECT_EQ(acceptLabel.left, security.left);

    // The permission boxes stand one unit in from "Allow AIs to:", one under the other.
    const MvRect allow = BoundsOf(ChildWithText(panel, "Allow AIs to:"));
    const MvRect writeTessel = BoundsOf(ChildWithText(panel, "write Tessel scripts"));
    const MvRect startTessel = BoundsOf(ChildWithText(panel, "start Tessel scripts"));
    const MvRect http = BoundsOf(ChildWithText(panel, "use HTTP networking"));
    EXPECT_EQ(writeTessel.left, allow.left + u);
    EXPECT_GE(writeTessel.top, allow.bottom);
    EXPECT_EQ(startTessel.left, writeTessel.left);
    EXPECT_GT(startTessel.top, writeTessel.top);
    EXPECT_GT(system->Bounds().top, http.bottom);

    // The divider runs from the tops of the columns to the foot of the taller one.
    const MvRect copy = BoundsOf(ChildWithText(panel, "Copy MvMCP command"));
    const int columnsBottom = std::max(copy.bottom, system->Bounds().bottom);
    const MvRect* divider = nullptr;
    // Holds copies of the bounds. It is filled before the divider's pointer is taken into it,
    // since a later push_back could move the elements.
    std::vector<MvRect> rules;
    for (const Separator* rule : ChildrenOf<Separator>(panel)) rules.push_back(rule->Bounds());
    for (const MvRect& rule : rules)
      if (rule.Width() == 1) divider = &rule;
    ASSERT_TRUE(divider);
    EXPECT_EQ(divider->top, startup.top);
    EXPECT_EQ(divider->bottom, columnsBottom);
    EXPECT_GT(divider->left, startupField.right);
    EXPECT_LT(divider->right, security.left);

    // The Python row along the bottom edge, whose margin is half a unit deeper; its heading and a rule above it,
    // below both columns.
    const MvRect browse = BoundsOf(ChildWithText(panel, "Browse"));
    const MvRect pythonLabel = BoundsOf(ChildWithText(panel, "Python executable:"));
    EXPECT_EQ(browse.right, client.right - margin);
    // With a unit of 20 the gap below the button is 10 + 10 = 20, against 10 at its right.
    EXPECT_EQ(browse.bottom, client.bottom - margin - u / 2);
    EXPECT_EQ(pythonField.bottom, browse.bottom);
    EXPECT_EQ(pythonField.Height(), browse.Height());
    EXPECT_EQ(pythonField.left, client.left + margin);
    EXPECT_LE(pythonField.right, browse.left);
    EXPECT_EQ(pythonLabel.left, pythonField.left);
    EXPECT_LE(pythonLabel.bottom, pythonField.top);
    bool ruleAboveLabel = false;
    for (const MvRect& rule : rules)
      if (rule.Height() == 1 && rule.bottom <= pythonLabel.top && rule.top >= columnsBottom) ruleAboveLabel = true;
    EXPECT_TRUE(ruleAboveLabel);
    drive::CloseWindow(panel);
  });
  Send(IDM_LAUNCH_CONFIGAI);
  EXPECT_TRUE(shown);
}

TEST_F(ConfigureAIsTest, APermissionIsNotGrantedWhileAnAIClientsCommandRuns) {
  {
    PresetTransaction transaction;
    Prefs().SetSecureInt(Pref::acceptRemoteConnections, 0, false);
    transaction.Accept("Refuse connections");
  }
  drive::WhenShown("Configure AIs", [&](HWND panel) {
    const HWND writeTessel = ChildWithText(panel, "write Tessel scripts");
    ASSERT_TRUE(writeTessel);
    // Raised only around the click, as if a client's command were running at that moment.
    UiState(scene()).aiRequest = true;
    drive::Click(writeTessel);
    drive::Settle();
    UiState(scene()).aiRequest = false;
    drive::CloseWindow(panel);
  });
  Send(IDM_LAUNCH_CONFIGAI);
  // Cleared again outside the callback, so the flag is down for the checks however the callback
  // ended.
  UiState(scene()).aiRequest = false;
  EXPECT_EQ(Prefs().GetIntChecked(Pref::aiWriteTessel), 0);
  EXPECT_EQ(Prefs().GetIntChecked(Pref::acceptRemoteConnections), 0);
  // The refused click must not leave a value behind that the signature doesn't cover.
  EXPECT_TRUE(SecurePrefs(Prefs()).Verify());
}

TEST_F(ConfigureAIsTest, TheHeadingsAreBoldAndAtLeastARowHigh) {
  bool shown = false;
  drive::WhenShown("Configure AIs", [&](HWND panel) {
    shown = true;
    const int unit = Widget::Find<Widget>(panel)->Unit();
    for (const char* heading : {"Startup AI:", "Security", "Python executable:"}) {
      const Widget* label = Widget::Find<Widget>(ChildWithText(panel, heading));
      ASSERT_TRUE(label) << heading;
      EXPECT_TRUE(label->Font().flags & FontSpec::kBold) << heading;
      EXPECT_GE(label->Height(), unit) << heading;
    }
    // The counter-check: a panel with everything in bold would pass the loop above but fail here.
    const Widget* plain = Widget::Find<Widget>(ChildWithText(panel, "Allow AIs to:"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->Font().flags & FontSpec::kBold);
    drive::CloseWindow(panel);
  });
  Send(IDM_LAUNCH_CONFIGAI);
  EXPECT_TRUE(shown);
}

}  // namespace
