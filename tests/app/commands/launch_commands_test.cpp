// The Script menu's Run script, and the assistant's items of the Launch menu and of its toolbar button.
#include <gtest/gtest.h>

#include <vector>

#include "core/base/files.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/attributes/object.h"
#include "support/app/app_test.h"
#include "support/core/scoped_pref.h"
#include "support/scene/recorded_messages.h"
#include "ui/window/commands.h"
#include "ui/window/usage_events.h"
#include "ui/window/window_hooks.h"
#include "widgets/controls/push_button.h"
#include "widgets/toolkit_host.h"

namespace {

class LaunchCommandsTest : public AppTest {
 protected:
  void TearDown() override {
    WindowHooks().countAssistants = savedCount;
    TheToolkitHost().uiEvent = savedEvent;
    AppTest::TearDown();
  }
  /// Pretends that this many assistants are connected, and keeps the commands reported to them.
  void ConnectAssistants(int count) {
    WindowHooks().countAssistants = [count] { return count; };
    TheToolkitHost().uiEvent = [this](int id, HWND, UIEventType type, const std::string&) {
      // Menu commands only: the button's own press is reported too.
      if (type == UIEventType::Done && (id & 0xFFFF) >= kFirstMenuCommand) reported.push_back(id & 0xFFFF);
    };
  }

  std::function<int()> savedCount = WindowHooks().countAssistants;
  std::function<void(int, HWND, UIEventType, const std::string&)> savedEvent = TheToolkitHost().uiEvent;
  std::vector<int> reported;
};

// Run Script and Tidy Up Scripts are "Menu" usage events.
TEST_F(LaunchCommandsTest, RunScriptRunsTheChosenFileAsOneStep) {
  const std::string path = folder.Path() + "/rename.tsl";
  ASSERT_TRUE(WriteWholeFile(path, "Cam[1].nm = \"renamed\""));
  const std::string before = scene().GetS(OBJECT, 0, OBJ_NAME);
  bool chosen = false;
  std::vector<std::string> events;
  const UsageEventWriter previous =
      SetUsageEventWriter([&](std::string_view type, const UsageEventProperties& properties) {
        for (const auto& [key, value] : properties) events.push_back(std::string(type) + " " + key + "=" + value);
      });
  drive::WhenModal([&] { chosen = drive::ChooseFile(path); });
  Send(IDM_SCRIPT_RUNPYTHON);
  // Tidy Up Scripts shows its window, closed here as it opens.
  drive::WhenModal([] {
    const HWND window = drive::FindTopLevel("Moravelle Script Tidy-Up Requested");
    ASSERT_TRUE(window);
    drive::Click(GetDlgItem(window, IDOK));
  });
  Send(IDM_FILE_TIDYSCRIPTS);
  SetUsageEventWriter(previous);
  EXPECT_EQ(events, (std::vector<std::string>{"Menu Operation=RunScriptDirect", "Menu Operation=TidyUpScripts"}));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(scene().GetS(OBJECT, 0, OBJ_NAME), "renamed");
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(scene().GetS(OBJECT, 0, OBJ_NAME), before);
}

TEST_F(LaunchCommandsTest, AssistantItemsWaitForAnAssistantAndAreReportedToIt) {
  constexpr int kItems[] = {IDM_LUMESSA_LISTEN, IDM_LUMESSA_NOLISTEN, IDM_LUMESSA_TALK,
                            IDM_LUMESSA_NOTALK, IDM_LUMESSA_MINIMIZE, IDM_LUMESSA_EXIT};
  ConnectAssistants(0);
  for (const int id : kItems) EXPECT_FALSE(IsCommandEnabled(scene(), id)) << id;
  ConnectAssistants(1);
  const int steps = scene().UndoCount();
  for (const int id : kItems) {
    EXPECT_TRUE(IsCommandEnabled(scene(), id)) << id;
    Send(id);
  }
  EXPECT_EQ(reported, std::vector<int>(std::begin(kItems), std::end(kItems)));
  EXPECT_EQ(scene().UndoCount(), steps);
}

TEST_F(LaunchCommandsTest, TheAssistantButtonsMenuOffersTheSameItems) {
  ConnectAssistants(1);
  const HWND support = state().supportDialog;
  ASSERT_TRUE(support);
  PushButton* button = PushButton::Find(support, IDC_TB_LUMESSA);
  ASSERT_TRUE(button);
  bool chosen = false;
  drive::WhenModal([&] { chosen = drive::ChooseMenuItem(nullptr, {"Talk"}); });
  drive::Click(button->window, drive::CenterOf(button->window), drive::Button::Right);
  drive::Settle();
  EXPECT_TRUE(chosen);
  EXPECT_EQ(reported, std::vector<int>{IDM_LUMESSA_TALK});
  // The item is only the menu's event: it runs no command, so it doesn't become the command to repeat.
  EXPECT_NE(LastCommandId(), IDM_LUMESSA_TALK);
}

// A port that accepts no connections would refuse the assistant: the launch asks once, and Yes admits it.
TEST_F(LaunchCommandsTest, LaunchingTheAssistantAsksOnceToAcceptItsConnection) {
  ConnectAssistants(0);
  const int before = Prefs().GetIntChecked(Pref::acceptRemoteConnections);
  {
    PresetTransaction transaction;
    Prefs().SetSecureInt(Pref::acceptRemoteConnections, 0, false);
    transaction.Accept("block connections");
  }
  ASSERT_EQ(Prefs().GetIntChecked(Pref::acceptRemoteConnections), 0);
  auto messages = RecordedMessages::InstallIn(scene());
  messages->answers = {app::kAnswerYes};
  Send(IDM_LAUNCH_LUMESSA);
  ASSERT_EQ(messages->messages.size(), 1u);
  EXPECT_NE(messages->messages[0].find("Lumessa"), std::string::npos) << messages->messages[0];
  EXPECT_EQ(Prefs().GetIntChecked(Pref::acceptRemoteConnections), 1);
  PresetTransaction transaction;
  Prefs().SetSecureInt(Pref::acceptRemoteConnections, before, false);
  transaction.Accept("restore connections");
}

// Start AI LLM opens Configure AIs first to have an AI named, and (again) while AIs may not connect.
TEST_F(LaunchCommandsTest, StartingTheAIShowsConfigureAIsToNameAnAIAndWhileAIsMayNotConnect) {
  const int before = Prefs().GetIntChecked(Pref::acceptRemoteConnections);
  auto messages = RecordedMessages::InstallIn(scene());
  const auto panelsShown = [&](const std::string& named, int accept) {
    const ScopedPref ai(Pref::aiExec, named);
    {
      PresetTransaction transaction;
      Prefs().SetSecureInt(Pref::acceptRemoteConnections, accept, false);
      transaction.Accept("connections");
    }
    int panels = 0;
    drive::CloseEachShown("Configure AIs", panels);
    Send(IDM_LAUNCH_AI_LLM);
    drive::Settle();
    drive::ForgetPendingWaits();
    return panels;
  };
  const struct {
    const char* named;
    int accept, panels;
  } kCases[] = {{"no-such-ai-application", 1, 1},
                {"no-such-ai-application", 0, 1},
                {"no-such-ai-application", 2, 0},
                {"", 2, 1},
                {"", 1, 2},
                {"", 0, 2}};
  for (const auto& c : kCases) EXPECT_EQ(panelsShown(c.named, c.accept), c.panels) << c.named << " " << c.accept;
  EXPECT_FALSE(messages->messages.empty()) << "the named AI was looked for";
  PresetTransaction transaction;
  Prefs().SetSecureInt(Pref::acceptRemoteConnections, before, false);
  transaction.Accept("restore connections");
}

}  // namespace

#include <filesystem>

#include "script/objects/scene_thing.h"
#include "support/libs/scoped_env.h"

namespace {

// The console is recorded once for each start, as the launch itself records it.
TEST_F(LaunchCommandsTest, StartingThePythonConsoleIsRecordedOnce) {
  namespace fs = std::filesystem;
  // A stand-in interpreter and terminal that start and end at once.
  fs::create_directories(folder.Path() + "/3.12/bin");
  fs::copy_file("/bin/true", folder.Path() + "/3.12/bin/python3");
  fs::copy_file("/bin/true", folder.Path() + "/3.12/bin/x-terminal-emulator");
  const ScopedEnv python("MORAVELLE_PYTHON_PATH", folder.Path() + "/3.12/bin/python3");
  const char* path = std::getenv("PATH");
  const ScopedEnv programs("PATH", folder.Path() + "/3.12/bin" + (path ? ":" + std::string(path) : ""));
  int records = 0;
  const auto saved = SceneAppCalls().usageRecord;
  SceneAppCalls().usageRecord = [&](const std::string& record, const auto&, const std::string& type) {
    if (record == "Event" && type == "PythonConsole") ++records;
  };
  Send(IDM_SCRIPT_PYTHONCONSOLE);
  SceneAppCalls().usageRecord = saved;
  EXPECT_EQ(records, 1);
}

}  // namespace
