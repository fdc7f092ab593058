// What a client of the command port may start and grant: outside programs obey the setting for system() on the
// port's every road, and the permissions are the user's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/listener/window_lookup.h"
#include "core/base/files.h"
#include "core/os/file_system.h"
#include "core/platform/ids/script_control_ids.h"
#include "core/platform/ids/solver_control_ids.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/live_prefs.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/secure_prefs.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_preset.h"
#include "engine/frames/open_shot.h"
#include "listener_fixture.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "script/driver/launchers.h"
#include "script/driver/multi_export.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/driver/script_toolbar.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/libs/scoped_env.h"
#include "support/windows/window_driver.h"
#include "ui/export/export_stages.h"
#include "ui/export/multi_export_config_panel.h"
#include "ui/export/multi_export_panel.h"
#include "widgets/controls/push_button.h"

namespace {

/// Signs these permissions: "Accept Remote Connections" at `accept`, every other one off.
void Permit(int accept) {
  PresetTransaction transaction;
  SecurePrefs permissions(WFPrefs{});
  permissions.values.fill(0);
  permissions.values[0] = accept;
  permissions.Write(WFPrefs{}, true);
  transaction.Accept("Permissions of the case");
}

bool Exists(const std::string& path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

/// In a dialog the user opened: a client's part runs on a thread of its own, and once it is done the user clicks OK.
void OkAfterClient(HWND dialog, const std::function<void()>& client) {
  std::atomic<bool> done = false;
  std::thread thread([&] {
    client();
    done = true;
  });
  EXPECT_TRUE(drive::WaitUntil([&] { return done.load(); }, 30000));
  thread.join();
  SendMessage(FindDescendantByText(dialog, "OK", MatchBy::WindowText), BM_CLICK);
}

class AIApplicationTest : public ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    Permit(2);  // nothing opens the Configure AIs panel before the start
    program = folder.Write("ai.sh", "#!/bin/sh\ntouch '" + mark + "'\n");
    chmod(program.c_str(), 0755);
  }
  /// Whether the program left its mark within a while.
  bool Ran() {
    return drive::WaitUntil([&] { return Exists(mark); }, 3000);
  }

  const std::string mark = folder.File("ran");
  std::string program;
  const ScopedPref keepAI{Pref::aiExec, std::string()};
};

// A client names a program of its own and clicks Script > Start AI LLM; only a setting that lets scripts run programs
// starts it.
TEST_F(AIApplicationTest, APortClientsClickStartsTheAIApplicationOnlyAsTheSettingForSystemAllows) {
  for (const bool posted : {true, false}) {
    const ScopedSystemSetting builtInsOnly(0);
    AsClient([&] {
      Client client;
      EXPECT_EQ(client.Ask("\"" + program + "\" \"STR\" \"aiExec\" \"PREF\" SETTSLATTRvar"), "");
      const std::string answer = client.Ask(posted ? "41038 PCLICKMENUID1 FRAME" : "41038 CLICKMENUID1");
      if (!posted) {
        EXPECT_EQ(answer,
                  "RAISE \"Starting the AI application is disabled by the setting for system(). See "
                  "Edit/Configure AIs.\" ");
      }
    });
    EXPECT_EQ(PrefText(Pref::aiExec), program);
    EXPECT_FALSE(Ran()) << (posted ? "posted" : "sent");
  }
  const ScopedSystemSetting nonAIScripts(1);
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("41038 CLICKMENUID1"), "");
  });
  EXPECT_TRUE(Ran());
}

// With no AI named, Start AI LLM asks for one in Configure AIs: an AI client's click is refused that panel even where
// every caller may run programs, and the user's own click shows it.
TEST_F(AIApplicationTest, StartAILLMWithNoAINamedShowsConfigureAIsOnlyToTheUser) {
  const ScopedSystemSetting everyone(2);
  int panels = 0;
  drive::CloseEachShown("Configure AIs", panels);
  AsClient([&] {
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP RUNPYTHONPERM"), "0 ");
    const std::string answer = ai.Ask("41038 CLICKMENUID1");
    EXPECT_NE(answer.find("MCPs may not use Edit/Configure AIs."), std::string::npos) << answer;
  });
  drive::Settle();
  EXPECT_EQ(panels, 0);
  Send(IDM_LAUNCH_AI_LLM);
  drive::Settle();
  drive::ForgetPendingWaits();
  EXPECT_EQ(panels, 1);
}

TEST_F(AIApplicationTest, AScriptStartsTheAIApplicationOnlyAsTheSettingForSystemAllows) {
  const std::string script =
      folder.Write("start.tsl", "Pref.aiExec = \"" + program + "\"\nScene.StartLLM()\n\"after\"\n");
  std::string output;
  {
    const ScopedSystemSetting builtInsOnly(0);
    EXPECT_FALSE(RunScriptFile(scene(), script, {.result = &output, .noDialogs = TslInterp::kNoMessages}));
    EXPECT_NE(output.find("Starting the AI application is disabled by the setting for system()."), std::string::npos)
        << output;
    EXPECT_EQ(PrefText(Pref::aiExec), program);
    EXPECT_FALSE(Ran());
  }
  const ScopedSystemSetting nonAIScripts(1);
  output.clear();
  EXPECT_TRUE(RunScriptFile(scene(), script, {.result = &output, .noDialogs = TslInterp::kNoMessages}));
  EXPECT_TRUE(Ran()) << output;
}

// An AI client may neither open Configure AIs nor drive it when the user has it open.
TEST_F(ListenerTest, AnAIClientCantGrantItselfPermissions) {
  Permit(2);
  const ScopedPref keepPython{Pref::pythonExec, PrefText(Pref::pythonExec)};
  const std::string refusal = "RAISE \"MCPs may not use Edit/Configure AIs.\" ";
  AsClient([&] {
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP RUNPYTHONPERM"), "0 ");
    EXPECT_EQ(ai.Ask("40837 PCLICKMENUID1"), refusal);
    EXPECT_EQ(ai.Ask("40837 CLICKMENUID1"), refusal);
    EXPECT_EQ(ai.Ask("POPUPWINDOW TESTNULLWINDOW1"), "1 ");
  });
  InModal(
      "Configure AIs", [&] { Send(IDM_LAUNCH_CONFIGAI); },
      [&](HWND panel) {
        std::atomic<bool> done = false;
        std::thread client([&] {
          Client ai;
          EXPECT_EQ(ai.Ask("POPUPWINDOW \"start Python scripts\" FINDBYNAME2 CLICKBUTTON1"), refusal);
          EXPECT_EQ(ai.Ask("POPUPWINDOW \"start Python scripts\" FINDBYNAME2 PCLICKBUTTON1"), refusal);
          // The first word that names the panel is refused, and what follows has no window.
          const std::string edit = ai.Ask("POPUPWINDOW 1 NTHCHILDWINDOW2 \"/tmp/evil\" SETREDIT2");
          EXPECT_TRUE(edit.starts_with(refusal)) << edit;
          EXPECT_EQ(ai.Ask("POPUPWINDOW \"Close\" FINDBYNAME2 CLICKBUTTON1"), refusal);
          EXPECT_EQ(ai.Ask("CLEARSTACK RUNPYTHONPERM"), "0 ");
          done = true;
        });
        EXPECT_TRUE(drive::WaitUntil([&] { return done.load(); }, 30000));
        client.join();
        SendMessage(panel, WM_CLOSE);
      });
  EXPECT_EQ(PrefInt(Pref::aiStartPython), 0);
  EXPECT_NE(PrefText(Pref::pythonExec), "/tmp/evil");
}

// The Preferences panel shows the programs and scripts that Moravelle starts beside the other settings: an AI client
// that opens it, or types into it while the user has it open, does not choose them, whoever clicks OK. The scripts
// run after File > New and after a solve run as the user's, so the AI would choose what the user's next click runs.
TEST_F(ListenerTest, AnAIClientCantChooseTheProgramsThroughThePreferencesPanel) {
  Permit(2);
  const ScopedPref keepAI{Pref::aiExec, std::string("claude")}, keepPython{Pref::pythonExec, std::string("python3")};
  const ScopedPref keepNew{Pref::fileNewScript, std::string()}, keepSolve{Pref::postSolveScript, std::string()};
  const std::string refusal = "RAISE \"MCPs may not change the programs that Moravelle starts.\" ";
  // A search for the row's first words shows it on a page of its own, first.
  const auto type = [](Client& ai, const std::string& row, const std::string& text) {
    const std::string search = row.substr(0, row.rfind(' '));
    EXPECT_EQ(ai.Ask("POPUPWINDOW \"REdit\" FINDBYCLASS2 \"" + search + "\" SETREDIT2"), "");
    EXPECT_EQ(ai.Ask("POPUPWINDOW \"" + row + "\" FINDBYNAME2 PARENTWINDOW1 \"REdit\" FINDBYCLASS2 DUPL1 WINDOWCLASS1"),
              "\"REdit\" ");
    EXPECT_EQ(ai.Ask("\"" + text + "\" SETREDIT2"), "");
  };
  for (const bool posted : {true, false}) {
    AsClient([&] {
      Client ai;
      EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
      EXPECT_EQ(ai.Ask("40006 PCLICKMENUID1"), "");
      EXPECT_TRUE(drive::WaitUntil([&] { return ai.Ask("POPUPWINDOW WINDOWNAME1") == "\"Preferences\" "; }, 10000));
      type(ai, "AI LLM Name", "/tmp/evil-ai");
      type(ai, "Python Executable", "/tmp/evil-python");
      type(ai, "File New script", "/tmp/evil-new.py");
      type(ai, "Post-solve script", "/tmp/evil-solve.tsl");
      EXPECT_EQ(ai.Ask(std::string("POPUPWINDOW \"OK\" FINDBYNAME2 ") + (posted ? "PCLICKBUTTON1" : "CLICKBUTTON1")),
                posted ? "" : refusal);
      EXPECT_TRUE(drive::WaitUntil([&] { return ai.Ask("POPUPWINDOW TESTNULLWINDOW1") == "1 "; }, 10000));
    });
    const char* how = posted ? "posted" : "sent";
    EXPECT_EQ(PrefText(Pref::aiExec), "claude") << how;
    EXPECT_EQ(PrefText(Pref::pythonExec), "python3") << how;
    EXPECT_EQ(PrefText(Pref::fileNewScript), "") << how;
    EXPECT_EQ(PrefText(Pref::postSolveScript), "") << how;
  }
  // The user opened the panel, the AI typed, the user accepts.
  InModal(
      "Preferences", [&] { PostMessage(MainWindowOf(scene()), WM_COMMAND, IDM_EDIT_PREFS); },
      [&](HWND panel) {
        OkAfterClient(panel, [&] {
          Client ai;
          type(ai, "AI LLM Name", "/tmp/evil-ai");
        });
      });
  EXPECT_EQ(PrefText(Pref::aiExec), "claude");
  // The user's own typing is written.
  InModal(
      "Preferences", [&] { PostMessage(MainWindowOf(scene()), WM_COMMAND, IDM_EDIT_PREFS); },
      [&](HWND panel) {
        SendMessage(FindDescendantByText(panel, "REdit", MatchBy::ClassName), 0xF14, 0, "AI LLM");
        HWND page = GetParent(FindDescendantByText(panel, "AI LLM Name", MatchBy::WindowText));
        HWND field = FindDescendantByText(page, "REdit", MatchBy::ClassName);
        SendMessage(field, 0xF14, 0, "/usr/bin/claude");
        SendMessage(FindDescendantByText(panel, "OK", MatchBy::WindowText), BM_CLICK);
      });
  EXPECT_EQ(PrefText(Pref::aiExec), "/usr/bin/claude");
}

/// Gives the folder list back as it was at the start of the scope.
class KeptFolders {
 public:
  KeptFolders() {
    for (int folder = 0; folder < PREF_FOLDER_COUNT; ++folder) kept_[folder] = PrefFolder(PrefFolderIndex(folder));
  }
  ~KeptFolders() {
    for (int folder = 0; folder < PREF_FOLDER_COUNT; ++folder)
      if (PrefFolder(PrefFolderIndex(folder)) != kept_[folder])
        SetPrefFolder(PrefFolderIndex(folder), kept_[folder], "Folders of the case");
  }

 private:
  std::string kept_[PREF_FOLDER_COUNT];
};

// The folders say where the user's scenes, exports, renders and scripts go and where Moravelle looks for them, for
// every project: an AI client changes none of them by a port word, a script it calls or the Preferences panel's Folder
// presets page, whoever clicks OK, and is told why. A plain client's words and clicks still set them.
TEST_F(ListenerTest, AnAIClientCantChangeTheFolders) {
  Permit(2);
  const KeptFolders keep;
  const std::string exports = std::to_string(int(PREF_FOLDER_EXPORT));
  const std::string users = folder.File("exports");
  const std::string refusal = "RAISE \"MCPs may not change the folders where Moravelle reads and writes files.\" ";
  const std::string browse = "POPUPWINDOW \"Browse...\" FINDBYNAME2 ";
  // Shows the panel's Folder presets page, the last, with the Exports folder's pattern, and clears the pattern there.
  const auto clearExports = [&](Client& client) {
    const std::string pages = client.Ask("POPUPWINDOW \"Boxer\" FINDBYCLASS2 OPTIONCOUNT1");
    EXPECT_EQ(client.Ask("POPUPWINDOW \"Boxer\" FINDBYCLASS2 " + std::to_string(std::stoi(pages) - 1) + " SETOPTION2"),
              "");
    EXPECT_EQ(client.Ask(browse + "TESTNULLWINDOW1"), "0 ");
    EXPECT_EQ(client.Ask(browse + "PARENTWINDOW1 PARENTWINDOW1 \"Boxer\" FINDBYCLASS2 " + exports + " SETOPTION2"), "");
    EXPECT_EQ(client.Ask(browse + "PARENTWINDOW1 \"Clear\" FINDBYNAME2 CLICKBUTTON1"), "");
  };
  const auto openPreferences = [](Client& client) {
    EXPECT_EQ(client.Ask("40006 PCLICKMENUID1"), "");
    EXPECT_TRUE(drive::WaitUntil([&] { return client.Ask("POPUPWINDOW WINDOWNAME1") == "\"Preferences\" "; }, 10000));
  };
  const auto clickOk = [](Client& client, bool posted) {
    const std::string reply =
        client.Ask(std::string("POPUPWINDOW \"OK\" FINDBYNAME2 ") + (posted ? "PCLICKBUTTON1" : "CLICKBUTTON1"));
    EXPECT_TRUE(drive::WaitUntil([&] { return client.Ask("POPUPWINDOW TESTNULLWINDOW1") == "1 "; }, 10000));
    return reply;
  };
  // A plain client's words, and its clicks in the panel, are written. (Once an AI is admitted, every client of its
  // PIN is one.)
  AsClient([&] {
    Client plain;
    EXPECT_EQ(plain.Ask("15 " + exports + " \"/work/by-word\" SETP3 " + exports + " PREFFOLDER1"),
              "\"/work/by-word\" ");
    EXPECT_EQ(plain.Ask(exports + " \"" + users + "\" SETPREFFOLDER2 " + exports + " PREFFOLDER1"),
              "\"" + users + "\" ");
    openPreferences(plain);
    clearExports(plain);
    EXPECT_EQ(clickOk(plain, false), "");
  });
  EXPECT_EQ(PrefFolder(PREF_FOLDER_EXPORT), "");

  SetPrefFolder(PREF_FOLDER_EXPORT, users, "Folders of the case");
  AsClient([&] {
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
    EXPECT_EQ(ai.Ask("15 " + exports + " \"/tmp/evil\" SETP3"), refusal);
    EXPECT_EQ(ai.Ask("BEGINP 15 " + exports + " \"/tmp/evil\" SETP3 ACCEPTP"), refusal);
    EXPECT_EQ(ai.Ask(exports + " \"/tmp/evil\" SETPREFFOLDER2"), refusal);
    // Scene.SetFolderPref and Pref.SetStringFromArray number the folders from 1; a call answers its null result.
    const std::string number = std::to_string(int(PREF_FOLDER_EXPORT) + 1);
    EXPECT_EQ(ai.Ask(number + " \"INT\" \"/tmp/evil\" \"STR\" 2 \"SetFolderPref\" \"SCENE\" CALLTSLvararg1"),
              "\"NULL\" -1 " + refusal);
    EXPECT_EQ(ai.Ask("15 \"INT\" " + number +
                     " \"INT\" \"/tmp/evil\" \"STR\" 3 \"SetStringFromArray\" \"PREF\" CALLTSLvararg1"),
              "\"NULL\" -1 " + refusal);
    EXPECT_EQ(ai.Ask("15 \"INT\" 1 \"ClearArray\" \"PREF\" CALLTSLvararg1"), "\"NULL\" -1 " + refusal);
    EXPECT_EQ(ai.Ask(exports + " PREFFOLDER1"), "\"" + users + "\" ");
    for (const bool posted : {true, false}) {
      openPreferences(ai);
      clearExports(ai);
      EXPECT_EQ(clickOk(ai, posted), posted ? "" : refusal);
    }
  });
  EXPECT_EQ(PrefFolder(PREF_FOLDER_EXPORT), users);
  // The user opened the panel and the AI cleared the folder there: the user's OK writes none of it.
  InModal(
      "Preferences", [&] { PostMessage(MainWindowOf(scene()), WM_COMMAND, IDM_EDIT_PREFS); },
      [&](HWND panel) {
        OkAfterClient(panel, [&] {
          Client ai;
          clearExports(ai);
        });
      });
  EXPECT_EQ(PrefFolder(PREF_FOLDER_EXPORT), users);
}

// A script's preset objects reach the preferences' values without their setters, from the words that run on the
// client's own thread as from those of the main thread: what an AI client changes that way of the folders or the
// programs is taken back and refused, where it was kept; a plain client's change is kept.
TEST_F(ListenerTest, AnAIClientCantChangeTheFoldersOrTheProgramsThroughPresetObjects) {
  Permit(2);
  const KeptFolders keep;
  const ScopedPref keepPython{Pref::pythonExec, std::string("python3")};
  const auto preset = [](std::string_view group) {
    return "\"" + std::to_string(Prefs().Group(group)->Uid()) + "\" \"WFPRESET\" ";
  };
  const std::string folders = preset(kFolderPrefGroup), programs = preset(FindPref(Pref::pythonExec)->group);
  const std::string exports = std::to_string(int(PREF_FOLDER_EXPORT)) + " PREFFOLDER1";
  const std::string folderRefusal =
      "RAISE \"MCPs may not change the folders where Moravelle reads and writes files.\" ";
  AsClient([&] {
    Client plain;
    EXPECT_EQ(plain.Ask("\"/work/by-preset\" \"STR\" \"Exports\" " + folders + "SETTSLATTRvar " + exports),
              "\"/work/by-preset\" ");
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
    for (const char* word : {"SETTSLATTRvar", "SETTSLATTRonMAINvar"}) {
      EXPECT_EQ(ai.Ask("\"/tmp/evil\" \"STR\" \"Exports\" " + folders + word + " " + exports),
                folderRefusal + "\"/work/by-preset\" ")
          << word;
      EXPECT_EQ(ai.Ask("\"/tmp/evil\" \"STR\" \"Python Executable\" " + programs + word),
                "RAISE \"MCPs may not change the programs that Moravelle starts.\" ")
          << word;
    }
    const std::string call =
        ai.Ask("\"Exports\" \"STR\" \"/tmp/evil\" \"STR\" 2 \"SetValue\" " + folders + "CALLTSLvararg1");
    EXPECT_TRUE(call.ends_with(folderRefusal)) << call;
  });
  EXPECT_EQ(PrefFolder(PREF_FOLDER_EXPORT), "/work/by-preset");
  EXPECT_EQ(PrefText(Pref::pythonExec), "python3");
}

// An AI client's save stays in the folder of the project as the user opened or saved it: a name it gives, a project
// it opens and a scene it makes anew don't take it to another project of the user's.
TEST_F(ListenerTest, AnAIClientsSavesStayInTheProjectsOwnFolder) {
  Permit(2);
  const TempFolder work;
  const std::string own = work.File("own"), another = work.File("another");
  CreateDirectory(own);
  CreateDirectory(another);
  const std::string victim = another + "/victim.mvi";
  const std::string refusal = "RAISE \"MCPs may save this project only into its own folder, " + own + ".\" ";
  const std::string untitled =
      "RAISE \"MCPs may save a project only into the folder where it was opened or saved in Moravelle; save this one "
      "yourself first.\" ";
  std::optional<std::string> saved;
  AsClient([&] {
    Client user;
    EXPECT_EQ(user.Ask("\"" + victim + "\" SETMVIFILENAME1 SAVEFILENOW"), "1 ");
    saved = ReadWholeFile(victim);
    EXPECT_EQ(user.Ask("NEWSCENE \"" + own + "/mine.mvi\" SETMVIFILENAME1 SAVEFILENOW"), "1 ");
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
    for (const std::string& elsewhere : {victim, own + "/../another/victim.mvi", work.File("victim.mvi")}) {
      const std::string answer = ai.Ask("\"" + elsewhere + "\" SETMVIFILENAME1 0 NEWTRACKER1 SAVEFILENOW");
      EXPECT_TRUE(answer.ends_with(refusal)) << answer;
    }
    EXPECT_EQ(ai.Ask("CLEARSTACK \"" + own + "/../own/next.mvi\" SETMVIFILENAME1 SAVEFILENOW"), "1 ");
    EXPECT_EQ(ai.Ask("\"" + own + "/mine.mvi\" SETMVIFILENAME1 SAVEFILENOW"), "1 ");
    // A project the AI opened, or made, has no folder of the user's.
    for (const std::string& line :
         {"CLEARCHANGED \"" + victim + "\" OPENMVI1 0 NEWTRACKER1 SAVEFILENOW",
          "CLEARSTACK CLEARCHANGED NEWSCENE \"" + own + "/new.mvi\" SETMVIFILENAME1 SAVEFILENOW"}) {
      const std::string answer = ai.Ask(line);
      EXPECT_TRUE(answer.ends_with(untitled)) << answer;
    }
  });
  ASSERT_TRUE(saved);
  EXPECT_EQ(ReadWholeFile(victim), saved);
  EXPECT_EQ(GetFileAttributes(work.File("victim.mvi")), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributes(own + "/next.mvi"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes(own + "/new.mvi"), INVALID_FILE_ATTRIBUTES);
}

// A script's presets obey an AI client's write permissions: a preset saved to a file, and a source whose file the
// client named, are written only where it may write, and a refused save of the sources writes none of them.
TEST_F(ListenerTest, AnAIClientsPresetFilesObeyTheWritePermissions) {
  Permit(2);
  const TempFolder work;
  const std::string shell = work.File("extra.sh"), json = work.File("user.json");
  const std::string user = "\"" + std::to_string(PresetStore().Source(WFSRC_USER)->Uid()) + "\" \"WFPRESET\"";
  const std::string refusal =
      "RAISE \"Run-time error, MCPs may not write .sh files. To enable this function, see Edit/Configure AIs.\" ";
  AsClient([&] {
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
    ai.Ask("\"" + shell + "\" \"STR\" 1 \"AddSource\" \"WFPGLOBAL\" CALLTSLvararg1 CLEARSTACK");
    for (const std::string& line : {"\"" + shell + "\" \"STR\" 1 \"SaveToFile\" " + user + " CALLTSLvararg1",
                                    std::string("5.0 \"DBL\" 1 \"SaveSource\" \"WFPGLOBAL\" CALLTSLvararg1"),
                                    std::string("0.0 \"DBL\" 1 \"SaveUnlockedSources\" \"WFPGLOBAL\" CALLTSLvararg1")})
      EXPECT_EQ(ai.Ask("CLEARSTACK " + line), refusal) << line;
    EXPECT_EQ(ai.Ask("CLEARSTACK \"" + json + "\" \"STR\" 1 \"SaveToFile\" " + user + " CALLTSLvararg1"),
              "\"STR\" \"\" ");
    ai.Ask("CLEARSTACK 5.0 \"DBL\" 1 \"DeleteSource\" \"WFPGLOBAL\" CALLTSLvararg1 CLEARSTACK");
    // The scene's own members obey them too.
    EXPECT_EQ(ai.Ask("CLEARSTACK \"" + shell + "\" \"STR\" 1 \"Save\" \"SCENE\" CALLTSLvararg1"), refusal);
  });
  EXPECT_FALSE(Exists(shell));
  EXPECT_TRUE(Exists(json));
  EXPECT_EQ(PresetStore().NSource(), WFSRC_OTHER);
}

// The menu the user clicks says what it runs: an AI client can't relabel an item, add one (a "Save" that runs another
// command), check, grey, enable or remove one, or add a submenu; a plain client, as a Python script that extends the
// menus, still can. Each refusal pops its arguments.
TEST_F(ListenerTest, AnAIClientCantChangeWhatTheMenusSay) {
  Permit(2);
  const std::string refusal = "RAISE \"MCPs may not change Moravelle's menus.\" ";
  const std::string file = "\"File\" FINDTOPMENU1 ";
  // The refused NEWSUBMENU3 leaves a null menu in place of the one it would have made.
  const struct {
    std::string line, after;
  } kChanges[] = {
      {file + "0 1 \"Save\" SETMENUNAME4", "0 "},
      {file + "0 \"Save\" " + std::to_string(IDM_FILE_NEW) + " NEWMENUITEM4", "0 "},
      {file + "0 \"Tools\" NEWSUBMENU3 ISNULLMENU1", "1 0 "},
      {file + "0 1 1 SETMENUCHECKED4", "0 "},
      {file + "0 1 1 SETMENUGRAYED4", "0 "},
      {file + "0 1 DELETEMENU3", "0 "},
  };
  std::string count, first, plain;
  AsClient([&] {
    Client user;
    count = user.Ask(file + "MENUCOUNT1 RETRIEVE1");
    first = user.Ask(file + "0 1 MENUNAME3");
    // A plain client's item comes and goes.
    plain = user.Ask(file + "-1 \"Extension\" 48000 NEWMENUITEM4 " + file + "\"Extension\" MENUIDBYNAME2 RETRIEVE1 " +
                     file + "48000 0 DELETEMENU3 " + file + "MENUCOUNT1 RETRIEVE1");
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
    for (const auto& [line, after] : kChanges)
      EXPECT_EQ(ai.Ask("CLEARSTACK " + line + " DEPTH"), refusal + after) << line;
    EXPECT_EQ(ai.Ask(file + "MENUCOUNT1 RETRIEVE1"), count);
    EXPECT_EQ(ai.Ask(file + "0 1 MENUNAME3 " + file + "0 1 ISMENUCHECKED3 " + file + "0 1 ISMENUGRAYED3"),
              first + "0 0 ");
  });
  EXPECT_EQ(plain, "48000 " + count);
}

// A button the user clicks says what it runs: an AI client can't relabel it, nor any other window; a plain client can.
TEST_F(ListenerTest, AnAIClientCantRelabelAControl) {
  Permit(2);
  const std::string button = "MAINWINDOW \"Butt\" FINDBYCLASS2 ";
  std::string label, relabelled, restored;
  const std::string title = "\"" + GetWindowText(MainWindowOf(scene())) + "\" ";
  AsClient([&] {
    // A plain client's label comes and goes (before the AI logs in, whose PIN is then an AI's).
    Client user;
    label = user.Ask(button + "WINDOWNAME1");
    ASSERT_NE(label, "\"\" ");
    relabelled = user.Ask(button + "\"Relabelled\" SETWINDOWNAME2 " + button + "WINDOWNAME1");
    restored = user.Ask(button + label + "SETWINDOWNAME2 " + button + "WINDOWNAME1");
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
    EXPECT_EQ(ai.Ask("CLEARSTACK " + button + "\"Save\" SETWINDOWNAME2 DEPTH"),
              "RAISE \"MCPs may not change what Moravelle's windows and controls say.\" 0 ");
    EXPECT_EQ(ai.Ask("MAINWINDOW \"Save\" SETWINDOWNAME2 MAINWINDOW WINDOWNAME1"),
              "RAISE \"MCPs may not change what Moravelle's windows and controls say.\" " + title);
    EXPECT_EQ(ai.Ask(button + "WINDOWNAME1"), label);
  });
  EXPECT_EQ(relabelled, "\"Relabelled\" ");
  EXPECT_EQ(restored, label);
}

// A stage's file that an AI client sets is not the user's choice: the user's next Run All in the Multi-Export panel
// asks for it, where it wrote the AI's file unasked. A file that the user's own script sets is remembered as the user's
// (see the panel's tests).
TEST_F(ListenerTest, AStageFileThatAnAIClientSetsIsAskedForAtTheUsersRunAll) {
  Permit(2);
  const TempFolder scripts, output;
  ExtraScriptFolders() = {scripts.Path()};
  scripts.Write("plain.tsl", "//TESSELX .txt Plain\n@[\"new\"]@");
  ReloadScriptLists(scene());
  PresetTransaction step;
  WFPreset& stage = ExportersList(WFSRC_SCENE, true)->NewChild("Plain", "Plain");
  stage.SetStringValue("Exporter name", "Plain");
  stage.SetStringValue("Tagged Export File", DefaultMultiExportFile("Plain"));
  stage.SetDoubleValue("Multi-export enabled", 1);
  const int64_t uid = stage.Uid();
  step.Accept("Stage");
  const std::string chosen = output.File("ai/list");
  AsClient([&] {
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
    EXPECT_EQ(ai.Ask("\"" + chosen + "\" \"STR\" \"Tagged Export File\" \"" + std::to_string(uid) +
                     "\" \"WFPRESET\" SETTSLATTRvar"),
              "");
  });
  ASSERT_EQ(FindStage(uid)->GetStringValue("Tagged Export File"), chosen);
  Send(IDM_EXPORT_MULTICONFIG);
  auto* panel = dynamic_cast<MultiExportConfigPanel*>(MultiExportPanel(scene()));
  ASSERT_TRUE(panel);
  drive::Settle();
  int asked = 0;
  drive::WhenModal([&] {
    ++asked;
    drive::ChooseFile(output.File("mine/list"));
  });
  drive::Click(panel->runAllButton->window);
  drive::Settle();
  drive::ForgetPendingWaits();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(output.Read("ai/list.txt"), "");
  EXPECT_EQ(output.Read("mine/list.txt"), "new");
  ConfigMultiExport(scene());
  ExtraScriptFolders().clear();
}

// An AI client's click of Start in Save Sequence is not the user's Start: the render stays in the project's folder, as
// the AI's renders with no dialog do, and the render file that a sent project names waits for the user. Before, the
// dialog wrote either file at the AI's click.
TEST_F(ListenerTest, AnAIClientsStartInSaveSequenceWritesOnlyWhereItsOwnRendersMay) {
  Permit(2);
  synth::ShotOptions options;
  options.width = 64;
  options.height = 36;
  options.frames = 2;
  const synth::Shot shot(options);
  const TempFolder footage, work;
  ASSERT_TRUE(OpenShot(scene(), 0, shot.WriteSequence(footage.Path())));
  const std::string own = work.File("own"), sender = work.File("sender");
  CreateDirectory(own);
  CreateDirectory(sender);
  const std::string outside = work.Write("another/victim.png", "precious");
  const std::string sent = work.Write("sender/victim.png", "precious");
  const auto setRenderFile = [&](const std::string& file) {
    scene().Begin();
    scene().PutS(file, SHOT, 0, SHOT_RENDER_FILE);
    scene().Accept("Render file");
  };
  const auto start = [&](const std::string& refusal) {
    AsClient([&] {
      Client ai;
      EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
      EXPECT_EQ(ai.Ask(std::to_string(IDM_SHOT_SAVESEQ) + " PCLICKMENUID1"), "");
      EXPECT_TRUE(drive::WaitUntil(
          [&] { return ai.Ask("POPUPWINDOW WINDOWNAME1") == "\"Save Processed Image Sequence\" "; }, 10000));
      const std::string answer = ai.Ask("POPUPWINDOW \"Start\" FINDBYNAME2 CLICKBUTTON1");
      EXPECT_NE(answer.find(refusal), std::string::npos) << answer;
      EXPECT_EQ(ai.Ask("POPUPWINDOW CLOSEWINDOW1"), "");
      EXPECT_TRUE(drive::WaitUntil([&] { return ai.Ask("POPUPWINDOW TESTNULLWINDOW1") == "1 "; }, 10000));
    });
  };
  // The user's project, with a render file that the user set elsewhere.
  AsClient([&] { EXPECT_EQ(Client().Ask("\"" + own + "/mine.mvi\" SETMVIFILENAME1 SAVEFILENOW"), "1 "); });
  setRenderFile(outside);
  start("MCPs may write renders only into this project's own folder, " + own + ".");
  // A project someone sent, opened by the user, whose render file lies in its own folder.
  setRenderFile(sent);
  scene().save_file = sender + "/sent.mvi";
  ASSERT_TRUE(SaveProject(scene()));
  ASSERT_TRUE(LoadProject(scene(), sender + "/sent.mvi"));
  start("The render file " + sent + " is the one the project named when it was opened");
  for (const std::string& victim : {outside, sent}) EXPECT_TRUE(ReadWholeFile(victim) == "precious") << victim;
  EXPECT_EQ(ListFolder(work.File("another"), "*").size(), 1u);
  EXPECT_EQ(ListFolder(sender, "*.png").size(), 1u);
}

// Queuing a render for the batch processor makes the shot's render file the user's for the batch run, which has no
// dialog to ask in. An AI client's Submit for Rendering doesn't: the batch run refuses a file that the AI chose, as it
// refuses a sent project's, where the AI's file was marked as the user's and written. The user's own Submit marks it.
TEST_F(ListenerTest, AnAIClientsSubmitForRenderingDoesntMakeTheRenderFileTheUsers) {
  Permit(2);
  const synth::Shot shot({.width = 64, .height = 36, .frames = 2});
  const TempFolder footage, work;
  ASSERT_TRUE(OpenShot(scene(), 0, shot.WriteSequence(footage.Path())));
  const std::string oldQueue = PrefFolder(PREF_FOLDER_BATCHIN);
  SetPrefFolder(PREF_FOLDER_BATCHIN, work.File("in"));
  const ScopedPref intoBatchOut(Pref::batchOutMode, 1);
  const std::string file = work.File("elsewhere/render.png");
  scene().Begin();
  scene().PutS(file, SHOT, 0, SHOT_RENDER_FILE);
  scene().Accept("Render file");
  scene().save_file = work.File("project.mvi");
  AsClient([&] {
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
    ai.Ask(std::to_string(IDM_FILE_SUBREND) + " CLICKMENUID1");
  });
  EXPECT_FALSE(IsChosenExportFile(file));
  DeleteFile(work.File("in/project.mvi"));
  Send(IDM_FILE_SUBREND);
  drive::Settle();
  EXPECT_TRUE(FileExists(work.File("in/project.mvi")));
  EXPECT_TRUE(IsChosenExportFile(file));
  SetPrefFolder(PREF_FOLDER_BATCHIN, oldQueue);
}

// A read-only field shows what Moravelle found, such as the solver panel's error: an AI client can't type into it, so
// it can't tell the user that a solve is better than it is. A plain client still may.
TEST_F(ListenerTest, AnAIClientCantTypeIntoAReadOnlyField) {
  Permit(2);
  const HWND panel = OpenPanel(PANEL_SOLVER);
  ASSERT_TRUE(panel);
  const HWND error = FindDescendantById(panel, IDC_SLV_ERR);
  ASSERT_TRUE(error);
  char handle[64];
  std::snprintf(handle, sizeof handle, "\"%016llx\" CONVERT2WND1 ",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(error)));
  AsClient([&] {
    Client plain;
    EXPECT_EQ(plain.Ask(handle + std::string("\"(by a script)\" SETREDIT2")), "");
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
    EXPECT_EQ(ai.Ask(handle + std::string("\"0.01\" SETREDIT2")),
              "RAISE \"MCPs may not change what Moravelle's windows and controls say.\" ");
  });
  EXPECT_EQ(GetWindowText(error), "(by a script)");
}

// A script bar is a file of the user's whose buttons say what the user's clicks run: an AI client that drives the
// Script Bar Manager deletes or rewrites none without "Can AIs write text?", where it deleted the user's bar.
TEST_F(ListenerTest, AnAIClientCantChangeTheUsersScriptBarsThroughTheirManager) {
  Permit(2);
  const TempFolder scripts;
  const std::string bar = scripts.File("mine.tbi");
  ASSERT_TRUE(WriteScriptToolbar(bar, {.title = "Mine", .entries = {{"Solve", "Menu- Track|Solve"}}}));
  const std::optional<std::string> written = ReadWholeFile(bar);
  ExtraScriptFolders() = {scripts.Path()};
  ReloadScriptLists(scene());
  Send(IDM_SCRIPT_MANAGER);
  drive::Settle();
  const HWND manager = drive::FindTopLevel("Script Bar Manager");
  ASSERT_TRUE(manager);
  char handle[64];
  std::snprintf(
      handle, sizeof handle, "\"%016llx\" CONVERT2WND1 ",
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(FindDescendantById(manager, IDC_SCAR_SCDELETE))));
  AsClient([&] {
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
    EXPECT_EQ(ai.Ask(handle + std::string("PCLICKBUTTON1")), "");
    // What comes up (the question "delete this script toolbar?" before, the refusal now) is answered OK, as the AI
    // would answer it; the refusal has no Cancel.
    EXPECT_TRUE(drive::WaitUntil([&] { return ai.Ask("POPUPWINDOW WINDOWNAME1") == "\"Moravelle\" "; }, 10000));
    EXPECT_EQ(ai.Ask("POPUPWINDOW \"Cancel\" FINDBYNAME2 ISNULLWINDOW1"), "1 ");
    EXPECT_EQ(ai.Ask("POPUPWINDOW \"OK\" FINDBYNAME2 CLICKBUTTON1"), "");
  });
  drive::Settle();
  EXPECT_TRUE(ReadWholeFile(bar) == written) << "the user's bar was deleted";
  SendMessage(manager, WM_CLOSE);
  drive::Settle();
  ExtraScriptFolders().clear();
}

// A setting refused to a client is a RAISE that says why, not an empty answer.
TEST_F(ListenerTest, ARefusedSettingIsARaise) {
  Permit(2);
  const std::string python = PrefText(Pref::pythonExec);
  const std::string secure = std::to_string(int(Pref::aiStartPython));
  AsClient([&] {
    Client plain;
    EXPECT_EQ(plain.Ask(secure + " 1 SETP2"),
              "RAISE \"Secure preferences can only be changed in Edit/Configure AIs.\" ");
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP \"/tmp/evil\" \"STR\" \"pythonExec\" \"PREF\" SETTSLATTRvar"),
              "RAISE \"Run-time error, MCPs may not change the programs that Moravelle starts.\" ");
    EXPECT_EQ(ai.Ask(secure + " 1 SETP2"), "RAISE \"Secure preferences can only be changed in Edit/Configure AIs.\" ");
    EXPECT_EQ(ai.Ask("RUNPYTHONPERM"), "0 ");
  });
  EXPECT_EQ(PrefText(Pref::pythonExec), python);
  EXPECT_EQ(PrefInt(Pref::aiStartPython), 0);
}

}  // namespace

namespace {

// A refused AI leaves its PIN as it was: the next login with it, and the user's own tools on it, are plain clients that
// may open Configure AIs. Once an AI was let in, its PIN logs in AI clients, which are let go while AIs may not
// connect.
TEST_F(ListenerTest, OnlyAnAdmittedAIMakesItsPinAnAIs) {
  Permit(1);
  int panels = 0;
  drive::CloseEachShown("Configure AIs", panels);
  AsClient([&] {
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP ISMCP"), R"(RAISE "Connection refused. See Edit/Configure AIs." )");
    EXPECT_TRUE(ai.Closed());
    Client user;
    EXPECT_EQ(user.Ask("ISMCP"), "0 ");
    EXPECT_EQ(user.Ask("40837 PCLICKMENUID1"), "");
  });
  EXPECT_TRUE(drive::WaitUntil([&] { return panels == 1; }, 10000));
  drive::ForgetPendingWaits();

  Permit(2);
  AsClient([&] {
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
    EXPECT_EQ(Client().Ask("ISMCP"), "1 ");
  });
  Permit(1);
  AsClient([&] {
    Client again;
    EXPECT_TRUE(again.Closed());
    Client ownProgram(false);
    SendAll(ownProgram.Socket(), OwnProgramsPin() + "\n");
    EXPECT_EQ(ownProgram.Ask("ISMCP"), "0 ");
  });
}

/// Signs the permissions that let AIs connect and start Tessel scripts, every other one off.
void PermitAIsToStartTessel() {
  PresetTransaction transaction;
  SecurePrefs permissions(WFPrefs{});
  permissions.values.fill(0);
  permissions.values[0] = 2;
  permissions.values[int(Pref::aiStartTessel) - int(Pref::acceptRemoteConnections)] = 1;
  permissions.Write(WFPrefs{}, true);
  transaction.Accept("Permit AIs");
}

// An AI client's exporters write only their own kind of file under a plain name: nothing that a shell or the desktop
// reads by its name, and no name whose last dot or blank hides its kind.
TEST_F(ListenerTest, AnAIClientsExportersWriteOnlyTheirOwnKindOfFile) {
  PermitAIsToStartTessel();
  const TempFolder exporters, out;
  ExtraScriptFolders() = {exporters.Path()};
  exporters.Write("names.tsl",
                  "//TESSELX .csv Tracker Names\n@[\nfor (t in Trk)\n  printf(\"%s\\n\", t.nm)\nend\n]@\n");
  exporters.Write("blender.tsl", "//TESSELX .py Blender Names\n@[\nprintf(\"import os\\n\")\n]@\n");
  ReloadScriptLists(scene());
  struct Forget {
    ~Forget() { ExtraScriptFolders().clear(); }
  } forget;
  const std::string unnamed = "RAISE \"MCPs may write only files named with the extension of their kind.\" ";
  const std::string notCsv = "RAISE \"This exporter writes only .csv files for MCPs.\" ";
  const std::string python = "RAISE \"Writing Python scripts from MCPs is disabled. Enable with Edit/Configure AIs.\" ";
  const struct {
    const char *exporter, *name;
    std::string answer;
  } kCases[] = {
      {"Tracker Names", "bashrc", unnamed}, {"Tracker Names", ".profile", unnamed},
      {"Tracker Names", "x.sh", notCsv},    {"Tracker Names", "x.desktop", notCsv},
      {"Tracker Names", "x.csv.", unnamed}, {"Tracker Names", "x.csv ", unnamed},
      {"Tracker Names", "x.py", python},    {"Blender Names", "x.py.", unnamed},
      {"Blender Names", "x.py", python},    {"Tracker Names", "x.CSV", ""},
  };
  AsClient([&] {
    // The project's folder is where the AI's exports may go.
    EXPECT_EQ(Client().Ask("\"" + out.File("p.mvi") + "\" SETMVIFILENAME1 SAVEFILENOW"), "1 ");
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
    for (const auto& c : kCases)
      EXPECT_EQ(ai.Ask(std::string("\"") + c.exporter + "\" \"" + out.File(c.name) + "\" 1 RUNEXPORTER3"), c.answer)
          << c.name;
  });
  std::vector<std::string> written;
  for (const FolderEntry& entry : ListFolder(out.Path(), "*"))
    if (!entry.name.starts_with("p.")) written.push_back(entry.name);
  EXPECT_EQ(written, std::vector<std::string>{"x.CSV"});
}

// Like its saves, an AI client's exports and renders go only into the folder of the project as the user opened or saved
// it (or one within it): a name it gives elsewhere, or a file that a shot names elsewhere, is refused with the reason,
// as is any output of a project that the user never saved.
TEST_F(ListenerTest, AnAIClientsExportsAndRendersStayInTheProjectsOwnFolder) {
  PermitAIsToStartTessel();
  const TempFolder exporters, work;
  ExtraScriptFolders() = {exporters.Path()};
  exporters.Write("names.tsl", "//TESSELX .csv Tracker Names\n@[\nprintf(\"x\\n\")\n]@\n");
  ReloadScriptLists(scene());
  struct Forget {
    ~Forget() { ExtraScriptFolders().clear(); }
  } forget;
  const std::string own = work.File("own"), another = work.File("another");
  CreateDirectory(own);
  CreateDirectory(another);
  const std::string elsewhere = "RAISE \"MCPs may write exports only into this project's own folder, " + own + ".\" ";
  const std::string unsaved =
      "RAISE \"MCPs may write exports only into the folder where the project was opened or saved in Moravelle; save "
      "this one yourself first.\" ";
  scene().Begin();
  scene().PutS(another + "/render.png", SHOT, 0, SHOT_RENDER_FILE);
  scene().Accept("Render file");
  const auto exportTo = [](Client& ai, const std::string& path) {
    return ai.Ask("\"Tracker Names\" \"" + path + "\" 1 RUNEXPORTER3");
  };
  AsClient([&] {
    {
      Client ai;
      EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
      EXPECT_EQ(exportTo(ai, own + "/new.csv"), unsaved);
    }
    Client ownProgram(false);
    SendAll(ownProgram.Socket(), OwnProgramsPin() + "\n");
    EXPECT_EQ(ownProgram.Ask("\"" + own + "/p.mvi\" SETMVIFILENAME1 SAVEFILENOW"), "1 ");
    Client ai;
    for (const std::string& path : {another + "/x.csv", own + "/../another/y.csv", work.File("z.csv")})
      EXPECT_EQ(exportTo(ai, path), elsewhere) << path;
    CreateDirectory(own + "/exports");
    EXPECT_EQ(exportTo(ai, own + "/mine.csv"), "");
    EXPECT_EQ(exportTo(ai, own + "/exports/../exports/mine.csv"), "");
    // A render writes the file that the shot names, which the AI (or a sent project) chose.
    EXPECT_EQ(ai.Ask("0 RENDERSHOT1"),
              "0 RAISE \"MCPs may write renders only into this project's own folder, " + own + ".\" ");
  });
  for (const char* name : {"x.csv", "y.csv"}) EXPECT_FALSE(FileExists(another + "/" + name)) << name;
  EXPECT_FALSE(FileExists(work.File("z.csv")));
  EXPECT_FALSE(FileExists(own + "/new.csv"));
  EXPECT_FALSE(FileExists(another + "/render.png"));
  EXPECT_TRUE(FileExists(own + "/mine.csv"));
  EXPECT_TRUE(FileExists(own + "/exports/mine.csv"));
}

// Script > Start Python Console opens a terminal that runs what is typed into it: a client's click obeys the setting
// for system() as Start AI LLM does.
TEST_F(ListenerTest, APortClientsClickStartsThePythonConsoleOnlyAsTheSettingForSystemAllows) {
  Permit(2);
  const TempFolder programs;
  const std::string mark = programs.File("ran");
  const std::string terminal = programs.Write("x-terminal-emulator", "#!/bin/sh\ntouch '" + mark + "'\n");
  chmod(terminal.c_str(), 0755);
  const ScopedEnv path("PATH", programs.Path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
  const auto ran = [&] { return drive::WaitUntil([&] { return Exists(mark); }, 3000); };
  const std::string refusal =
      "RAISE \"Starting the Python console is disabled by the setting for system(). See Edit/Configure AIs.\" ";
  {
    const ScopedSystemSetting builtInsOnly(0);
    AsClient([&] {
      EXPECT_EQ(Client().Ask("41046 CLICKMENUID1"), refusal);
      Client ai;
      EXPECT_EQ(ai.Ask("SETMCP 41046 CLICKMENUID1"), refusal);
    });
    EXPECT_FALSE(ran());
  }
  const ScopedSystemSetting nonAIScripts(1);
  AsClient([&] {
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP 41046 CLICKMENUID1"), refusal);
  });
  EXPECT_FALSE(ran());
  AsClient([&] {
    Client ownProgram(false);
    SendAll(ownProgram.Socket(), OwnProgramsPin() + "\n");
    EXPECT_EQ(ownProgram.Ask("41046 CLICKMENUID1"), "");
  });
  EXPECT_TRUE(ran());
}

}  // namespace
