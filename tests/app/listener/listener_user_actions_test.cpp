// The user's keys, clicks, drops and close box while a command port client keeps its transaction open between its
// words.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/listener/window_lookup.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "core/platform/windows/window_record.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/ids/tracking_pref_ids.h"
#include "core/prefs/pref_table.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "engine/frames/open_shot.h"
#include "listener_fixture.h"
#include "scene/db/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_db.h"
#include "support/core/shot_renderer.h"
#include "ui/camera/cam_view.h"

namespace {

constexpr char kWhy[] = "command port client's transaction is open";
constexpr char kRefusedInDialog[] =
    "RAISE \"A dialog is open in the window, and its Cancel would take back this client's changes: try again once it "
    "is closed\" ";

class ListenerUserActionsTest : public ListenerTest {
 protected:
  /// A shot of a few frames in the camera layout, with two selected trackers made by the user and saved.
  CamView& OpenShotWithTrackers() {
    synth::ShotOptions options;
    options.width = 320;
    options.height = 180;
    options.frames = 8;
    const synth::Shot shot(options);
    footage = shot.WriteSequence(folder.Path());
    EXPECT_TRUE(OpenShot(scene(), 0, footage));
    scene().openGLCameraView = false;
    ConfigureUI(scene());
    drive::Settle();
    scene().Begin();
    for (int i = 0; i < 2; ++i) scene().SetTkSelected(scene().NewTracker(0));
    scene().Accept("Create Trackers");
    CamView& view = *FindCamViews(scene()).front();
    view.UpdateMapping();
    return view;
  }

  std::string Ask(Client& client, const std::string& line) {
    std::string reply;
    AsClient([&] { reply = client.Ask(line); });
    return reply;
  }

  std::string StatusText() const { return GetWindowText(state().statusWindow); }

  /// Asks each line, with DEPTH after it, while the user's Workflow Presets Manager is open, and then clicks its
  /// Cancel; `after` is called after each answer, with the line.
  std::vector<std::string> AskWhileThePresetsManagerIsOpen(
      Client& client, const std::vector<std::string>& lines,
      const std::function<void(const std::string&)>& after = [](const std::string&) {}) {
    std::vector<std::string> replies;
    drive::WhenShown("Workflow Presets Manager", [&](HWND panel) {
      for (const std::string& line : lines) {
        replies.push_back(Ask(client, line + " DEPTH"));
        after(line);
      }
      SendMessage(FindDescendantByText(panel, "Cancel", MatchBy::WindowText), BM_CLICK);
    });
    Send(IDM_EDIT_WFPRESETS);
    drive::Settle();
    return replies;
  }

  std::string footage;
};

struct UserAction {
  const char* name;
  std::function<void()> act;
};

// Every road from the window into a new transaction, an undo or the end of the program, taken while a client's
// transaction of each kind is open: the program stays up, says why in the status line or a box, and the client's
// change is there when it accepts it.
TEST_F(ListenerUserActionsTest, TheUsersEditsWaitForNoClientAndEndNeitherTheProgramNorTheClientsChange) {
  CamView& view = OpenShotWithTrackers();
  const HWND camera = view.hwnd;
  const std::string project = folder.File("p.mvi");
  const POINT middle = drive::CenterOf(camera);
  std::vector<std::string> boxes;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    boxes.push_back(text);
    // Yes to saving: the answer that let the close box end the program before.
    return text.find("transaction") != std::string::npos ? "OK" : "Yes";
  });
  const UserAction kActions[] = {
      {"Ctrl+A", [] { drive::Key('A', drive::kControl); }},
      {"Ctrl+I", [] { drive::Key('I', drive::kControl); }},
      {"Ctrl+D", [] { drive::Key('D', drive::kControl); }},
      {"Delete", [] { drive::Key(VK_DELETE); }},
      {"Tab", [] { drive::Key(VK_TAB); }},
      {"Page Down", [] { drive::Key(VK_NEXT); }},
      {"Ctrl+Z", [] { drive::Key('Z', drive::kControl); }},
      {"click in the camera view", [&] { drive::Click(camera, middle); }},
      {"drag in the camera view",
       [&] {
         drive::Drag(camera, middle, {middle.x + 40, middle.y + 25});
       }},
      {"a project dropped", [&] { drive::DropFile(mainWindow(), project); }},
      {"footage dropped", [&] { drive::DropFile(mainWindow(), footage); }},
      {"the close box", [&] { drive::CloseWindow(mainWindow()); }},
  };
  Client client;
  ASSERT_EQ(Ask(client, "\"" + project + "\" SETMVIFILENAME1 SAVEFILENOW"), "1 ");
  const struct {
    const char *open, *accept;
    bool unsaved;
  } kTransactions[] = {{"BEGIN", "\"Client change\" ACCEPT1", true},
                       {"\"Client change\" CONTINUE1", "\"Client change\" ACCEPT1", false},
                       {"MONDOBEGIN", "\"Client change\" MONDOACCEPT1", true}};
  for (const auto& [open, accept, unsaved] : kTransactions) {
    if (!unsaved) {
      ASSERT_EQ(Ask(client, "CLEARCHANGED"), "");
    }
    const int before = scene().Count(TRACKER);
    ASSERT_EQ(Ask(client, std::string(open) + " 0 NEWTRACKER1 NUMTRACKER"),
              std::to_string(before) + " " + std::to_string(before + 1) + " ")
        << open;
    for (const auto& [name, act] : kActions) {
      SCOPED_TRACE(std::string(open) + ": " + name);
      drive::Key(VK_ESCAPE);
      SetWindowText(state().statusWindow, "");
      boxes.clear();
      act();
      drive::Settle();
      drive::ReleaseHeldButtons();
      ASSERT_TRUE(IsWindow(mainWindow()));
      ASSERT_TRUE(Db(scene()).ClientHolds());
      EXPECT_EQ(scene().Count(TRACKER), before + 1);
      // Keys that change nothing here (Tab, Page Down) need no word; the others, undo too, are refused with the
      // reason (Ctrl+Z did nothing and said nothing).
      if (std::string(name) == "Tab" || std::string(name) == "Page Down") continue;
      const bool boxSays = !boxes.empty() && boxes.back().find(kWhy) != std::string::npos;
      EXPECT_TRUE(boxSays || drive::WaitUntil([&] { return StatusText().find(kWhy) != std::string::npos; }, 5000))
          << "status: " << StatusText() << "; boxes: " << boxes.size();
    }
    ASSERT_EQ(Ask(client, std::string(accept) + " NUMTRACKER"), std::to_string(before + 1) + " ") << open;
    std::string top;
    ASSERT_TRUE(scene().UndoName(top));
    EXPECT_EQ(top.substr(0, top.find(" (")), std::string(accept).substr(1, std::string(accept).find('"', 1) - 1));
    EXPECT_FALSE(Db(scene()).IsHolding());
    // Once the client's change is in, the user's keys work again.
    drive::Key('Z', drive::kControl);
    drive::Settle();
    EXPECT_LT(scene().Count(TRACKER), before + 1) << open;
    Send(IDM_EDIT_REDO);
    EXPECT_EQ(scene().Count(TRACKER), before + 1) << open;
  }
}

/// Cancels the client's open BEGINP when the window hasn't come back from the user's action within five seconds: the
/// action waited for the client's lock, which only the client's own line could give back.
class FreezeBreaker {
 public:
  explicit FreezeBreaker(std::function<void()> release)
      : thread_([this, release = std::move(release)] {
          std::unique_lock lock(mutex_);
          if (!back_.wait_for(lock, std::chrono::seconds(5), [this] { return returned_; })) {
            froze_ = true;
            release();
          }
        }) {}
  /// Whether the action stopped the window; call once it has returned.
  bool Froze() {
    {
      const std::lock_guard lock(mutex_);
      returned_ = true;
    }
    back_.notify_one();
    thread_.join();
    return froze_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable back_;
  bool returned_ = false, froze_ = false;
  std::thread thread_;
};

// While a client's BEGINP is open between its lines, the user's preference changes, whole-scene commands, drops and
// close box are refused with the reason at once, where they stopped the window until ACCEPTP or CANCELP (or, for the
// close box, quit with the client's change lost); the user's edits of the scene go on, and the client's change is the
// one accepted.
TEST_F(ListenerUserActionsTest, TheUsersPreferenceChangesDuringAClientsBeginpAreRefusedAndTheWindowGoesOn) {
  OpenShotWithTrackers();
  const std::string project = folder.File("p.mvi");
  std::vector<std::string> boxes;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    boxes.push_back(text);
    return text.find("transaction") != std::string::npos ? "OK" : "Yes";
  });
  Client client;
  ASSERT_EQ(Ask(client, "\"" + project + "\" SETMVIFILENAME1 SAVEFILENOW"), "1 ");
  SetPref(Pref::clickon, 0.0, "Change Preferences");
  SetPref(Pref::autosmooth, 0.0, "Change Preferences");
  UiState(scene()).autosmooth = 0;
  UiState(scene()).group_by_color = 0;
  const int groupColor = PrefBool(Pref::groupColor);
  const std::string clickOn = std::to_string(int(Pref::clickon));
  ASSERT_EQ(Ask(client, "BEGINP " + clickOn + " 1 SETP2"), "");

  const UserAction kRefused[] = {
      {"Edit > Click-on", [&] { Send(IDM_EDIT_CLICKON); }},
      {"Edit > Manage Workflow Presets", [&] { Send(IDM_EDIT_WFPRESETS); }},
      {"Track > Auto-smooth", [&] { Send(IDM_TRACK_AUTOSMOOTH); }},
      {"View > Group by color", [&] { Send(IDM_VIEW_GROUPCOLOR); }},
      {"Ctrl+S", [] { drive::Key('S', drive::kControl); }},
      {"a project dropped", [&] { drive::DropFile(mainWindow(), project); }},
      {"footage dropped", [&] { drive::DropFile(mainWindow(), footage); }},
      {"the close box", [&] { drive::CloseWindow(mainWindow()); }},
  };
  for (const auto& [name, act] : kRefused) {
    SCOPED_TRACE(name);
    SetWindowText(state().statusWindow, "");
    boxes.clear();
    FreezeBreaker breaker([&] { client.Ask("CANCELP"); });
    act();
    drive::Settle();
    ASSERT_FALSE(breaker.Froze());
    ASSERT_TRUE(IsWindow(mainWindow()));
    const bool boxSays = !boxes.empty() && boxes.back().find(kWhy) != std::string::npos;
    EXPECT_TRUE(boxSays || drive::WaitUntil([&] { return StatusText().find(kWhy) != std::string::npos; }, 5000))
        << "status: " << StatusText() << "; boxes: " << boxes.size();
  }
  EXPECT_EQ(UiState(scene()).autosmooth & 1, 0);
  EXPECT_EQ(UiState(scene()).group_by_color & 1, 0);

  // The scene isn't the client's: the user's edits of it go on.
  {
    FreezeBreaker breaker([&] { client.Ask("CANCELP"); });
    const int before = scene().Count(TRACKER);
    drive::Key(VK_DELETE);
    drive::Settle();
    ASSERT_FALSE(breaker.Froze());
    EXPECT_LT(scene().Count(TRACKER), before);
  }

  ASSERT_EQ(Ask(client, "ACCEPTP " + clickOn + " GETP1"), "1.000000000000000e+00 ");
  EXPECT_TRUE(PrefBool(Pref::clickon));
  EXPECT_EQ(PrefBool(Pref::groupColor), groupColor);
  // Once the client's change is in, the user's own work again.
  Send(IDM_EDIT_CLICKON);
  EXPECT_FALSE(PrefBool(Pref::clickon));
}

// The other way round, while the user's presets dialog is open a client's BEGINP and its preference words are refused
// with the reason: before, the user's Cancel of the dialog was refused while the BEGINP was open (and ended the
// program where the dialog's opener met the refusal), and a SETP2 answered as made went with the user's Cancel.
TEST_F(ListenerUserActionsTest, AClientsPreferenceChangesWaitForTheUsersPresetsDialogToClose) {
  SetPref(Pref::clickon, 0.0, "Change Preferences");
  const std::string clickOn = std::to_string(int(Pref::clickon));
  Client client;
  const std::vector<std::string> replies = AskWhileThePresetsManagerIsOpen(
      client, {"BEGINP", clickOn + " 1 SETP2", "0 2 99 SETP3", "5 \"/work/exports\" SETPREFFOLDER2"});
  EXPECT_EQ(replies, std::vector<std::string>(4, kRefusedInDialog + std::string("0 ")));
  EXPECT_FALSE(PresetStore().IsHolding());
  // Once the dialog is closed the client's transaction is its own.
  EXPECT_EQ(Ask(client, "BEGINP " + clickOn + " 1 SETP2 ACCEPTP " + clickOn + " GETP1"), "1.000000000000000e+00 ");
  EXPECT_TRUE(PrefBool(Pref::clickon));
  SetPref(Pref::clickon, 0.0, "Change Preferences");
}

// A client's script reaches the presets through its preset objects, on its reader thread and on the main thread:
// while the user's presets dialog is open what it changes there is taken back and refused with the reason, where the
// user's Cancel then took back the change answered as made. Once the dialog is closed the change is the client's.
TEST_F(ListenerUserActionsTest, AClientsScriptChangesThePresetsOnlyOnceTheUsersPresetsDialogIsClosed) {
  SetPref(Pref::clickon, 0.0, "Change Preferences");
  const PrefTableRow& row = *FindPref(Pref::clickon);
  const std::string group = "\"" + std::to_string(Prefs().Group(row.group)->Uid()) + "\" \"WFPRESET\" ";
  const std::string label = "\"" + std::string(row.label) + "\" ";
  const std::string attribute = "1 \"INT\" " + label + group;
  const std::vector<std::string> words{attribute + "SETTSLATTRvar", attribute + "SETTSLATTRonMAINvar",
                                       label + "\"STR\" 1 \"INT\" 2 \"SetValue\" " + group + "CALLTSLvararg1"};
  Client client;
  const std::vector<std::string> replies = AskWhileThePresetsManagerIsOpen(
      client, words, [](const std::string& word) { EXPECT_FALSE(PrefBool(Pref::clickon)) << word; });
  ASSERT_EQ(replies.size(), words.size());
  for (size_t i = 0; i < replies.size(); ++i)
    EXPECT_TRUE(replies[i].ends_with(kRefusedInDialog + std::string("0 "))) << words[i] << ": " << replies[i];
  EXPECT_FALSE(PrefBool(Pref::clickon));
  EXPECT_FALSE(PresetStore().IsHolding());
  for (const std::string& word : words) {
    SetPref(Pref::clickon, 0.0, "Change Preferences");
    EXPECT_EQ(Ask(client, word + " DEPTH").find("RAISE"), std::string::npos) << word;
    EXPECT_TRUE(PrefBool(Pref::clickon)) << word;
  }
  SetPref(Pref::clickon, 0.0, "Change Preferences");
}

// Preferences > OK while a client's BEGIN is open writes the preferences and closes the panel; the offer to bring
// the shot in line with a changed "Match frame numbers" is refused with the reason, where the panel stayed open with
// the preferences written and its OK seemed to do nothing.
TEST_F(ListenerUserActionsTest, PreferencesOkDuringAClientsBeginClosesThePanelAndLeavesTheShotToLater) {
  OpenShotWithTrackers();
  const drive::MessageBoxAnswerer answer(
      [](const std::string& text) { return text.find("Match Frame Numbers") != std::string::npos ? "Yes" : "OK"; });
  SetPref(Pref::matchFNO, 0.0, "Change Preferences");
  Client client;
  ASSERT_EQ(Ask(client, "BEGIN 0 NEWTRACKER1"), "2 ");
  bool closed = false;
  SetWindowText(state().statusWindow, "");
  InModal(
      "Preferences", [&] { PostMessage(mainWindow(), WM_COMMAND, IDM_EDIT_PREFS); },
      [&](HWND panel) {
        SendMessage(FindDescendantByText(panel, "REdit", MatchBy::ClassName), 0xF14, 0, "Match frame");
        drive::Settle();
        drive::Click(FindDescendantByText(panel, "Match frame numbers", MatchBy::WindowText));
        SendMessage(FindDescendantByText(panel, "OK", MatchBy::WindowText), BM_CLICK);
        drive::Settle();
        closed = platform::NewestModalWindow() != panel;
        if (!closed) SendMessage(FindDescendantByText(panel, "Cancel", MatchBy::WindowText), BM_CLICK);
      });
  EXPECT_TRUE(closed);
  EXPECT_TRUE(PrefBool(Pref::matchFNO));
  EXPECT_TRUE(drive::WaitUntil([&] { return StatusText().find(kWhy) != std::string::npos; }, 5000)) << StatusText();
  EXPECT_EQ(Ask(client, "\"Client change\" ACCEPT1 TOPUNDONAME").substr(0, 14), "\"Client change");
}

// While a client's WFPBEGIN is open between its lines, the user's preference changes and the presets' dialogs are
// refused with the reason, where a menu toggle joined the client's transaction and went with its WFPCANCEL without a
// word, and the Workflow Presets Manager ended the program at a failed check. The other way round, the client's
// WFPBEGIN is refused while the user's presets dialog is open, whose Cancel would take back what it accepted.
TEST_F(ListenerUserActionsTest, TheUsersPreferenceChangesDuringAClientsWfpbeginAreRefusedAndKeptFromItsCancel) {
  OpenShotWithTrackers();
  std::vector<std::string> boxes;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    boxes.push_back(text);
    return "OK";
  });
  SetPref(Pref::clickon, 0.0, "Change Preferences");
  Client client;
  ASSERT_EQ(Ask(client, "WFPBEGIN"), "");
  const UserAction kRefused[] = {
      {"Edit > Click-on", [&] { Send(IDM_EDIT_CLICKON); }},
      {"Edit > Manage Workflow Presets", [&] { Send(IDM_EDIT_WFPRESETS); }},
  };
  for (const auto& [name, act] : kRefused) {
    SCOPED_TRACE(name);
    SetWindowText(state().statusWindow, "");
    boxes.clear();
    act();
    drive::Settle();
    ASSERT_TRUE(IsWindow(mainWindow()));
    const bool boxSays = !boxes.empty() && boxes.back().find(kWhy) != std::string::npos;
    EXPECT_TRUE(boxSays || drive::WaitUntil([&] { return StatusText().find(kWhy) != std::string::npos; }, 5000))
        << "status: " << StatusText() << "; boxes: " << boxes.size();
  }
  ASSERT_EQ(Ask(client, "WFPCANCEL"), "");
  EXPECT_FALSE(PrefBool(Pref::clickon));
  // Once the client's transaction is closed the user's own work again.
  Send(IDM_EDIT_CLICKON);
  EXPECT_TRUE(PrefBool(Pref::clickon));

  bool refused = false;
  drive::WhenShown("Workflow Presets Manager", [&](HWND panel) {
    refused = Ask(client, "WFPBEGIN") ==
              "RAISE \"A dialog is open in the window, and its Cancel would take back this client's changes: try again "
              "once it is closed\" ";
    SendMessage(FindDescendantByText(panel, "Cancel", MatchBy::WindowText), BM_CLICK);
  });
  Send(IDM_EDIT_WFPRESETS);
  drive::Settle();
  EXPECT_TRUE(refused);
  EXPECT_FALSE(PresetStore().IsHolding());
  EXPECT_EQ(Ask(client, "WFPBEGIN \"Client presets\" WFPACCEPT1"), "");
}

// A client that takes the lock inside its own transaction is refused at once with the reason, where it waited for
// ever and every other client's LOCK with it; another client's LOCK is granted once the transaction closes.
TEST_F(ListenerTest, LockInsideTheClientsOwnTransactionIsRefusedAtOnce) {
  const std::string refused =
      "RAISE \"LOCK within this client's own BEGIN or MONDOBEGIN would wait for ever: take the lock before beginning, "
      "or accept or cancel first\" ";
  AsClient([&] {
    Client client, other;
    for (const char* open : {"BEGIN", "MONDOBEGIN", "MONDOBEGIN BEGIN"}) {
      ASSERT_EQ(client.Ask(std::string(open) + " LOCK ISLOCKEDBYME"), refused + "0 ") << open;
      std::string granted;
      std::thread waiting([&] { granted = other.Ask("LOCK ISLOCKEDBYME UNLOCK"); });
      EXPECT_EQ(client.Ask(std::string(open).starts_with("MONDO") ? "MONDOCANCEL" : "CANCEL"), "") << open;
      waiting.join();
      EXPECT_EQ(granted, "1 ") << open;
    }
    // Taken first, the lock holds the transaction inside it.
    EXPECT_EQ(client.Ask("LOCK BEGIN 0 NEWTRACKER1 \"Locked\" ACCEPT1 UNLOCK ISLOCKED"), "0 0 ");
  });
  EXPECT_EQ(scene().Count(TRACKER), 1);
}

}  // namespace
