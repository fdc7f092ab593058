// What a client of the command port may start and grant: outside programs obey the setting for system() on the
// port's every road, and the permissions are the user's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/os/file_system.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/messages.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/secure_prefs.h"
#include "core/prefs/wf_prefs.h"
#include "listener_fixture.h"
#include "script/driver/run_script.h"
#include "script/lang/interp.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"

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
