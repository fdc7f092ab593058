// A script dialog's rows, caption, buttons and range checks as its window shows them.
#include <gtest/gtest.h>

#include <functional>

#include "core/language/community_language.h"
#include "core/platform/dialog.h"
#include "core/platform/gdi.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/interface_language.h"
#include "core/prefs/preset_store.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "script/objects/dialog_object.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/scene/scripted_scene.h"
#include "support/windows/window_driver.h"
#include "widgets/paint/font.h"
#include "widgets/widget.h"

namespace {

// Runs short scripts that open a modal dialog and inspects the live window while the script waits
// in it. RunTool arms a callback, starts the script and returns its error text, empty on success;
// the callback finds the window by caption, hands it to the test and presses OK. Tests reach a row
// through its item number added to the first label or first item control id, and scripts report
// values back by renaming the first camera. The preset store is shared by the whole process, so
// the fixture destroys it after each case.
class ScriptDialogRows : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    RegisterToolkitClasses();
  }
  ~ScriptDialogRows() override { DestroyPresetStore(); }

  /// Runs the tool; `inDialog` sees the dialog of that caption, and leaves it with OK.
  std::string RunTool(const std::string& script, const char* caption, const std::function<void(HWND)>& inDialog) {
    // Armed before the script starts, because the run below does not return until its dialog has
    // closed.
    drive::WhenModal([&] {
      const HWND dialog = drive::FindTopLevel(caption);
      EXPECT_TRUE(dialog) << caption;
      // Escape closes whatever modal window did appear, so a wrong caption fails the test instead
      // of leaving the run waiting.
      if (!dialog) return drive::Key(VK_ESCAPE);
      inDialog(dialog);
      // The callback may already have closed the dialog, so it is looked up again before OK is
      // sent.
      if (drive::FindTopLevel(caption)) SendMessage(dialog, WM_COMMAND, IDOK);
    });
    std::string result;
    ::RunTool(session.scene, folder.Write("rows.tsl", script), "Rows", "", {.result = &result});
    return result;
  }

  // Declared before the session, so the folder is destroyed after it.
  TempFolder folder;
  ScriptedScene session;
};

TEST_F(ScriptDialogRows, APairedItemHasNoLabelOfItsOwnAndAReversedRangeStillConfirms) {
  // Each paired item shares the row before it, whose label stands for both.
  constexpr char kScript[] = R"(//TESSELT Rows
d = NewDialog("rows", "Rows")
d.Int("n", "N", 10, 7, 5)
d.String("s", "S", "one")
d.String("t", "T", "two")
d.SetPaired("t", 1)
d.Info("i", "I", "info")
d.SetPaired("i", 1)
d.Path("p", "P")
d.SetPaired("p", 1)
d.EditableChoice("e", "E", "x")
d.SetPaired("e", 1)
d.Float("f", "F", 0, 1, 2)
d.Show()
Cam[1].nm = sprintf("%g %g", d.n, d.f)
)";
  std::vector<int> labels;
  std::string corrected, shown;
  const std::string result = RunTool(kScript, "Rows", [&](HWND dialog) {
    // Items count from 0 in the order the script adds them: n, s, t, i, p, e, f. SetPaired takes
    // no number, so 2 to 5 are the paired ones and only 0, 1 and 6 have a label control.
    for (int item = 0; item < 7; ++item) {
      if (GetDlgItem(dialog, kFirstLabelControl + item)) labels.push_back(item);
    }
    // Minimum 10 above maximum 5: the shown 7 is raised to 10 and then held to 5, which the next OK keeps.
    drive::WhenModal([&] {
      corrected = drive::MessageBoxText();
      drive::PressMessageBoxButton("OK");
    });
    // The message box opens inside this call, which is why its handler is armed first. The call
    // returns once the box is dismissed, so the text read next is the corrected one.
    SendMessage(dialog, WM_COMMAND, IDOK);
    shown = GetWindowText(GetDlgItem(dialog, kFirstItemControl));
  });
  EXPECT_EQ(labels, (std::vector<int>{0, 1, 6}));
  // Only n is counted: f holds 1, within 0 to 2.
  EXPECT_EQ(corrected, "Error: 1 values were out of range and have been corrected");
  EXPECT_EQ(shown, "5");
  EXPECT_EQ(result, "");
  EXPECT_EQ(session.scene.GetObjName(0), "5 1");
}

// A label longer than the label column widens the dialog rather than being cut; its control stands right of it.
TEST_F(ScriptDialogRows, ALongLabelIsShownWholeBesideItsControl) {
  constexpr char kScript[] = R"(//TESSELT Rows
d = NewDialog("rows", "Rows")
d.Check("clean", "Remove the cube, camera and light of Blender's start-up scene", 1)
d.Int("n", "N", 0, 1, 9)
d.Show()
)";
  RECT label{}, check{}, number{}, ok{}, client{};
  int needed = 0;
  RunTool(kScript, "Rows", [&](HWND dialog) {
    const HWND text = GetDlgItem(dialog, kFirstLabelControl);
    needed = MeasureText(GetPreferenceFont(), GetWindowText(text)).cx;
    // Both frames and the client area are relative to the dialog, so their edges can be compared
    // directly.
    const auto frame = [](HWND control) { return GetRectInParent(control); };
    label = frame(text);
    check = frame(GetDlgItem(dialog, kFirstItemControl));
    number = frame(GetDlgItem(dialog, kFirstItemControl + 1));
    ok = frame(GetDlgItem(dialog, IDOK));
    client = GetClientRect(dialog);
  });
  EXPECT_GE(label.right - label.left, needed);
  EXPECT_GE(check.left, label.right);
  // The short label's control starts at the same x, so the long label moves the whole column and
  // not just its own row.
  EXPECT_EQ(number.left, check.left);
  EXPECT_GE(ok.left, number.right);
  EXPECT_LE(ok.right, client.right);
}

TEST_F(ScriptDialogRows, AnExportersCaptionSaysSettingsBeforeAndAfterItsSettingsAreKept) {
  folder.Write("scripts/caption.tsl",
               "//TESSELX .txt Caption\n@[d = NewDialog(\"c\") d.Int(\"n\", \"N\", 0, 1, 9) d.Show()]@");
  ExtraScriptFolders() = {folder.File("scripts")};
  ReloadScriptLists(session.scene);
  // The lists are already filled, and clearing the folders keeps a later reload from searching
  // this test's temporary one.
  ExtraScriptFolders().clear();
  std::vector<bool> found;
  for (int run = 0; run < 2; ++run) {
    drive::WhenModal([&] {
      const HWND dialog = drive::FindTopLevel("Caption Settings");
      found.push_back(dialog != nullptr);
      if (!dialog) return drive::Key(VK_ESCAPE);
      SendMessage(dialog, WM_COMMAND, IDOK);
    });
    std::string result;
    RunExporter(session.scene,
                {.exporter = FindScriptByTitle(Scripts().exporters, "Caption"), .outputFile = folder.File("c.txt")},
                {.result = &result});
  }
  // The second run finds the settings the first one kept, under the script's name.
  EXPECT_EQ(found, (std::vector<bool>{true, true}));
}

TEST_F(ScriptDialogRows, TheCommunityLanguageNamesTheButtonsButNotTheItems) {
  const DialogTemplate* settings = DialogTemplate::Find(151);
  ASSERT_TRUE(settings);
  DialogTexts texts{settings->id, settings->title, {}};
  for (const DialogItem& item : settings->items) texts.controls.push_back({item.className, item.id, item.text});
  CtpLanguage language = CtpLanguage::Template({}, {&texts, 1});
  language.language = "Testish";
  // Guards the index into the first dialog below.
  ASSERT_FALSE(language.dialogs.empty());
  // Marks each text, for example OK becomes <OK>, so a translated button can be told from an
  // untranslated one.
  for (CtpDialogItem& item : language.dialogs[0].items) item.to = "<" + item.from + ">";
  // A translator's entry that would match an item's label by its text must leave the label alone.
  language.dialogs[0].items.push_back({0, "Textr", "Count", "Nombre"});
  const std::string path = folder.File("testish.xml");
  ASSERT_TRUE(language.WriteFile(path));
  ASSERT_TRUE(AddLanguageFile(path));
  const ScopedPref chosen(Pref::language, std::string("Testish"));
  const ScopedPref menus(Pref::ttMenus, 1);
  // Loading goes by the language preference, so the file must be added and the preference set
  // before this.
  ASSERT_TRUE(LoadCommunityLanguage(nullptr));

  std::vector<std::string> buttons;
  std::string label;
  RunTool("//TESSELT Rows\nd = NewDialog(\"r\", \"Rows\")\nd.Int(\"count\", \"Count\", 0, 1, 9)\nd.Show()\n", "Rows",
          [&](HWND dialog) {
            // In order: OK, Cancel, Defaults, Load Preset and Save Preset.
            for (const int id : {IDOK, IDCANCEL, 6, 2566, 2567})
              buttons.push_back(GetWindowText(GetDlgItem(dialog, id)));
            label = GetWindowText(GetDlgItem(dialog, kFirstLabelControl));
          });
  // The preference still names Testish until the test ends, so the file is forgotten before
  // loading again; otherwise the translation could carry over into later tests.
  ClearLanguageFiles();
  LoadCommunityLanguage(nullptr);
  EXPECT_EQ(buttons, (std::vector<std::string>{"<OK>", "<Cancel>", "<Defaults>", "<Load Preset>", "<Save Preset>"}));
  EXPECT_EQ(label, "Count");
}

}  // namespace
