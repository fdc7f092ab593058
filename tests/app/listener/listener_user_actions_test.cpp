// The user's keys, clicks, drops and close box while a command port client keeps its transaction open between its
// words.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "listener_fixture.h"
#include "scene/db/scene.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_db.h"
#include "support/core/shot_renderer.h"
#include "ui/camera/cam_view.h"

namespace {

constexpr char kWhy[] = "command port client's transaction is open";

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
      // Keys that change nothing here (Tab, Page Down) need no word, and undo is greyed in the menu while any
      // transaction is open; the others are refused with the reason.
      if (std::string(name) == "Tab" || std::string(name) == "Page Down" || std::string(name) == "Ctrl+Z") continue;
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
