// What the first-run panel stores as the Python executable, and how it shows a language before it is chosen.
#include "ui/window/first_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "core/base/files.h"
#include "core/base/folders.h"
#include "core/base/paths.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "core/os/system_info.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/interface_language.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "script/driver/launchers.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "support/libs/scoped_env.h"
#include "support/windows/window_driver.h"
#include "ui/window/language_dialog.h"
#include "widgets/controls/boxer.h"
#include "widgets/controls/check_box.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/push_button.h"
#include "widgets/dialogs/modal_window.h"

namespace {

class FirstRunPanelTest : public AppTest {};

template <class T>
T* FindWidget(HWND window, const std::function<bool(T&)>& wanted) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (T* widget = Widget::Find<T>(child); widget && wanted(*widget)) return widget;
    if (T* inner = FindWidget<T>(child, wanted)) return inner;
  }
  return nullptr;
}

constexpr char kReports[] = "Send crash reports and usage statistics, when an address for them is set";
constexpr char kGermanReports[] = "Absturzberichte und Nutzungsstatistik senden";

TEST_F(FirstRunPanelTest, APreviewHoldsOneInstalledLanguageFoundByNameInAnyCase) {
  struct ForgetLanguages {
    ForgetLanguages() { ClearLanguageFiles(); }
    ~ForgetLanguages() { ClearLanguageFiles(); }
  } const forget;
  EXPECT_EQ(LoadLanguagePreview("German"), nullptr);  // none installed
  ASSERT_TRUE(AddLanguageFile(
      folder.Write("German.csv", std::to_string(LanguageHash(kReports)) + ",0,\"" + kGermanReports + "\"\n")));
  ASSERT_TRUE(AddLanguageFile(folder.File("Gone.csv")));
  EXPECT_EQ(LoadLanguagePreview(""), nullptr);
  EXPECT_EQ(LoadLanguagePreview("Klingon"), nullptr);
  EXPECT_EQ(LoadLanguagePreview("Gone"), nullptr);  // listed, but its file cannot be read
  const auto preview = LoadLanguagePreview("gERMAN");
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->TextFor(kReports, 0, kReports), kGermanReports);
  // The program's own table is not touched by a preview.
  EXPECT_EQ(InterfaceLanguage().TextFor(kReports, 0, kReports), kReports);
}

TEST_F(FirstRunPanelTest, ThePanelShowsItsTextsInTheLanguageBeingChosenAndKeepsIt) {
  struct ForgetLanguages {
    ForgetLanguages() { ClearLanguageFiles(); }
    ~ForgetLanguages() { ClearLanguageFiles(); }
  } const forget;
  ASSERT_TRUE(AddLanguageFile(
      folder.Write("German.csv", std::to_string(LanguageHash(kReports)) + ",0,\"" + kGermanReports + "\"\n")));
  const ScopedPref language(Pref::ttlanguage, std::string("English"));
  std::string before, during;
  drive::WhenShown("Welcome to Moravelle", [&](HWND panel) {
    const auto reports = [&] {
      CheckBox* box = FindWidget<CheckBox>(panel, [](CheckBox& b) { return b.caption.starts_with("Absturz"); });
      return box ? box->caption : std::string(kReports);
    };
    before = reports();
    Boxer* chooser = FindWidget<Boxer>(panel, [](Boxer& b) { return b.FindText("English") >= 0; });
    EXPECT_TRUE(chooser);
    if (chooser) chooser->SetCurrentIndex(chooser->FindText(LanguageDisplayName("German")));
    drive::Settle();
    during = reports();
    drive::Click(Widget::Find<ModalWindow>(panel)->defaultButton->window);
  });
  FirstRunPanel panel;
  int applied = 0;
  Connect(&panel, &FirstRunPanel::prefMayHaveChanged, [&] { ++applied; });
  panel.Run();
  EXPECT_EQ(applied, 1) << "whoever follows the preferences hears of the stored choices";
  EXPECT_EQ(before, kReports);
  EXPECT_EQ(during, kGermanReports);
  EXPECT_EQ(PrefText(Pref::ttlanguage), "German");
}

// OK settles the Maya-navigation question that a 3-D view would otherwise ask at its first press.
TEST_F(FirstRunPanelTest, ThePanelTurnsOnMayaNavigation) {
  const ScopedPref navigation(Pref::mayaNav, -1);
  drive::WhenShown("Welcome to Moravelle",
                   [](HWND panel) { drive::Click(Widget::Find<ModalWindow>(panel)->defaultButton->window); });
  FirstRunPanel().Run();
  EXPECT_EQ(PrefInt(Pref::mayaNav), 1);
}

// The panel opens offering the interpreter that a search of this machine finds, and OK stores it.
TEST_F(FirstRunPanelTest, ThePanelOffersAFoundPythonAndStoresIt) {
  const std::string python = folder.Write("real/3.12/bin/python3", std::string("\x7F"
                                                                               "ELF\x02\x01\x01",
                                                                               7));
  std::filesystem::permissions(python, std::filesystem::perms::owner_all);
  const ScopedEnv path("PATH", folder.File("real/3.12/bin"));
  const ScopedPref stored(Pref::pythonExec, std::string("python3"));
  std::string offered;
  drive::WhenShown("Welcome to Moravelle", [&](HWND panel) {
    Editor* editor = FindWidget<Editor>(panel, [](Editor&) { return true; });
    ASSERT_TRUE(editor);
    offered = editor->GetText();
    drive::Click(Widget::Find<ModalWindow>(panel)->defaultButton->window);
  });
  FirstRunPanel().Run();
  EXPECT_EQ(offered, python);
  EXPECT_EQ(PrefText(Pref::pythonExec), python);
}

// An unusable interpreter in the environment and a found one the user agrees to: a script runs under the found one,
// which is stored.
TEST_F(FirstRunPanelTest, AScriptRunsUnderTheFoundPythonTheUserAgreedTo) {
  const std::string python = folder.File("3.12/bin/python3");
  std::filesystem::create_directories(folder.File("3.12/bin"));
  std::filesystem::copy_file(std::filesystem::canonical("/bin/sh"), python);
  const ScopedEnv environment("MORAVELLE_PYTHON_PATH", "/no/such/python3");
  const ScopedEnv path("PATH", folder.File("3.12/bin") + ":/usr/bin:/bin");
  const ScopedPref stored(Pref::pythonExec, std::string("/no/such/python3"));
  PresetTransaction transaction;
  Prefs().SetSecureInt(Pref::whatCanRunSystem, 1, false);
  transaction.Accept("Set what can run programs");
  const drive::MessageBoxAnswerer yes(
      [](const std::string& text) { return text.starts_with("Moravelle located a python installation") ? "Yes" : ""; });
  const std::string script = folder.Write("tool.py", "# ; Tool\necho ran > \"$(dirname \"$0\")/ran\"\n");
  std::string result;
  EXPECT_TRUE(RunPythonScript(scene(), script, &result)) << result;
  EXPECT_TRUE(drive::WaitUntil([&] { return folder.Read("ran") == "ran\n"; }, 10000));
  EXPECT_EQ(PrefText(Pref::pythonExec), python);
}

TEST_F(FirstRunPanelTest, AFirstRunOffersTheSettingsOfTheNewestOlderInstallation) {
  // An older release's data folder beside where this release's would be, holding a user whose updates are on.
  SetPref(Pref::checkUpdates, 2, "Updates on");
  std::string error;
  ASSERT_TRUE(PresetStore().SaveSource(WFSRC_USER, error)) << error;
  const std::string older = folder.File("Quillon/Moravelle 2025");
  ASSERT_TRUE(EnsureFolder(older).size());
  ASSERT_TRUE(
      CopyFile(MakePath(ApplicationFolder(), "user_presets", "json"), MakePath(older, "user_presets", "json"), false));
  EnsureFolder(folder.File("Quillon/Moravelle 2019"));
  SetPref(Pref::checkUpdates, 0, "Updates off");

  const std::string userFolder = *GetEnvironment("MORAVELLE_USER_FOLDER");
  unsetenv("MORAVELLE_USER_FOLDER");
  setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
  EXPECT_EQ(OlderApplicationFolders(), (std::vector<std::string>{older, folder.File("Quillon/Moravelle 2019")}));
  std::string asked;
  bool imported = false;
  {
    const drive::MessageBoxAnswerer answerer([&](const std::string& text) { return asked = text, "Yes"; });
    imported = ImportOlderSettings();
  }
  unsetenv("XDG_DATA_HOME");
  setenv("MORAVELLE_USER_FOLDER", userFolder.c_str(), 1);
  EXPECT_TRUE(imported);
  // The settings before the import can't be brought back by undo.
  EXPECT_EQ(PresetStore().UndoCount(), 0);
  EXPECT_NE(asked.find("Import them?"), std::string::npos);
  EXPECT_NE(asked.find(older), std::string::npos);
  EXPECT_EQ(PrefInt(Pref::checkUpdates), 2);
  EXPECT_TRUE(OlderApplicationFolders().empty());  // a chosen user folder has no older ones
}

// The shipped setting is a bare name, looked for along PATH; a path names the file itself. An interpreter is judged
// by its file: a version manager's launcher script along PATH is none.
TEST(FirstRunTest, ThePythonSettingMayBeANameAlongPathOrAPath) {
  const TempFolder folder;
  const auto executable = [&](const std::string& name, std::string_view bytes) {
    const std::string path = folder.Write(name, bytes);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  };
  const std::string elf(
      "\x7F"
      "ELF\x02\x01\x01",
      7);
  const std::string python = executable("real/3.12/bin/python3", elf);
  executable("shim/python3", "#!/bin/sh\nexec python3 \"$@\"\n");
  {
    const ScopedEnv path("PATH", folder.File("real/3.12/bin"));
    EXPECT_TRUE(IsAcceptedPythonSetting(""));
    EXPECT_TRUE(IsAcceptedPythonSetting("python3"));
    EXPECT_TRUE(IsAcceptedPythonSetting(python));
    EXPECT_FALSE(IsAcceptedPythonSetting("no-such-python-here"));
    EXPECT_FALSE(IsAcceptedPythonSetting("/no/such/folder/python3"));
    // An executable image that no name, folder or lib folder beside it makes a Python.
    EXPECT_FALSE(IsAcceptedPythonSetting(executable("other/bin/sh", elf)));
  }
  const ScopedEnv path("PATH", folder.File("shim") + ":" + folder.File("real/3.12/bin"));
  EXPECT_FALSE(IsAcceptedPythonSetting("python3"));
  EXPECT_FALSE(IsAcceptedPythonSetting(folder.File("shim/python3")));
}

}  // namespace
