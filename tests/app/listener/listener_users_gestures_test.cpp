// A command port client's words while the user's dialog or drag is open in the window: each word that would change
// the scene is refused with the reason, so that the client's changes neither join the user's step nor go with its
// Cancel, and the user's step ends as the user left it.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "listener_fixture.h"
#include "scene/db/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "scene/items/scene_db.h"
#include "support/core/shot_renderer.h"
#include "ui/camera/cam_view.h"
#include "ui/window/main_window.h"

namespace {

class ListenerUsersGesturesTest : public ListenerTest {
 protected:
  /// A shot at one window pixel per image pixel in the camera layout, with one tracker, selected, made by the user.
  CamView& OpenShotWithTracker() {
    synth::ShotOptions options;
    options.width = 960;
    options.height = 540;
    options.frames = 4;
    const synth::Shot shot(options);
    EXPECT_TRUE(OpenShot(scene(), 0, shot.WriteSequence(folder.Path())));
    scene().openGLCameraView = false;
    ConfigureUI(scene());
    drive::Settle();
    CamView& view = *FindCamViews(scene()).front();
    scene().primaryPanel = PANEL_TRACKER;
    view.ZoomPreset(3);
    scene().Begin();
    tracker = CreateTrackerAt(view, {0.05, 0.1});
    scene().Accept("Create Tracker");
    scene().RedrawAll();
    view.UpdateMapping();
    RedrawWindow(view.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    drive::Settle();
    return view;
  }

  std::string Ask(Client& client, const std::string& line) {
    std::string reply;
    AsClient([&] { reply = client.Ask(line); });
    return reply;
  }

  std::string TopUndo() const {
    std::string name;
    scene().UndoName(name);
    return name;
  }

  int tracker = -1;
};

struct RefusedLine {
  const char* line;
  const char* reply;  ///< What the line answers, its refusal first.
};

// While the user's Scene Settings dialog is open, a client's transaction, its own steps, its undo, its menu clicks and
// its whole-scene words are refused: before, a BEGIN held across the dialog's Cancel or OK ended the program at a
// failed check, and a tracker the client made there was taken back with the user's Cancel, though the client had been
// told it was made.
TEST_F(ListenerUsersGesturesTest, AClientsChangesWaitForTheUsersDialogToClose) {
  OpenShotWithTracker();
  const std::string dialogOpen =
      "RAISE \"A dialog is open in the window, and its Cancel would take back this client's changes: try again once it "
      "is closed\" ";
  const RefusedLine kLines[] = {
      {"BEGIN NUMTRACKER", "1 "},
      {"\"Client change\" CONTINUE1", ""},
      {"MONDOBEGIN", ""},
      {"0 NEWTRACKER1 NUMTRACKER", "1 "},
      {"UNDO UNDOCOUNT", "0 "},
      {"REDO", ""},
      {"FLUSHUNDO", ""},
      {"41211 CLICKMENUID1 NUMSELTRK", "1 "},  // Edit > Select All, which joined the dialog's step
      {"41211 PCLICKMENUID1", ""},
  };
  const char* const kWholeScene[] = {"NEWSCENE", "QUIT"};
  Client client;
  for (const int button : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
    InModal(
        "Scene Settings", [&] { Send(IDM_EDIT_SETTINGS); },
        [&](HWND dialog) {
          for (const auto& [line, reply] : kLines) EXPECT_EQ(Ask(client, line), dialogOpen + reply) << line;
          for (const char* line : kWholeScene) EXPECT_EQ(Ask(client, line), "RAISE \"Already in Begin\" ") << line;
          drive::Click(GetDlgItem(dialog, button));
        });
    ASSERT_TRUE(IsWindow(mainWindow()));
    EXPECT_FALSE(Db(scene()).IsHolding());
    EXPECT_EQ(scene().Count(TRACKER), 1);
    EXPECT_EQ(TopUndo(), "Create Tracker");
  }
  // Once the dialog is closed the client's words work again, as steps of their own.
  EXPECT_EQ(Ask(client, "BEGIN 0 NEWTRACKER1 \"Client change\" ACCEPT1 NUMTRACKER"), "1 2 ");
  EXPECT_EQ(TopUndo().substr(0, 13), "Client change");
}

// While the user drags a tracker in the camera view, a client's words that would change the scene are refused with
// the reason, also a menu command it clicks: before, a tracker it made or deleted was taken back by the drag's next
// move without a word, its undo was skipped without a word, and its click on Edit > Select All ended the program at
// a failed check. The drag is the user's own step.
TEST_F(ListenerUsersGesturesTest, AClientsChangesWaitForTheUsersDragToEnd) {
  CamView& view = OpenShotWithTracker();
  const int frame = scene().CurrentFrame();
  const MvPoint key = scene().GetTkUV(tracker, frame);
  const MvPoint at = view.ToWindow(key) - MvPoint{0.5, 0.5};
  const POINT from{int(std::lround(at.x)), int(std::lround(at.y))};
  const std::string dragOpen =
      "The scene is being changed in the window (a drag or an edit is open), so it can't be changed otherwise now. Try "
      "again once that change is done.";
  const RefusedLine kLines[] = {
      {"0 NEWTRACKER1 NUMTRACKER", "1 "},
      {"0 DELETETRACKER1 NUMTRACKER", "1 "},
      {"UNDO NUMTRACKER", "1 "},
      {"41211 CLICKMENUID1 NUMSELTRK", "1 "},  // Edit > Select All, as the menu runs it
  };
  Client client;
  drive::MouseDown(view.hwnd, from);
  drive::MouseMove(view.hwnd, {from.x + 40, from.y + 20});
  for (const auto& [line, reply] : kLines) {
    const std::string answer = Ask(client, line);
    EXPECT_TRUE(answer.starts_with("RAISE \"") && answer.find(dragOpen) != std::string::npos &&
                answer.ends_with(std::string("\" ") + reply))
        << line << ": " << answer;
    drive::MouseMove(view.hwnd, {from.x + 60, from.y + 30});
  }
  EXPECT_EQ(Ask(client, "BEGIN"), "RAISE \"Already in Begin\" ");
  drive::MouseUp(view.hwnd, {from.x + 60, from.y + 30});
  ASSERT_TRUE(IsWindow(mainWindow()));
  EXPECT_EQ(scene().Count(TRACKER), 1);
  EXPECT_NE(scene().GetTkUV(tracker, frame), key);
  EXPECT_EQ(TopUndo(), "Move Tracker");
  // The user's undo takes back the drag and nothing else; the client's words work again.
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(scene().GetTkUV(tracker, frame), key);
  EXPECT_EQ(scene().Count(TRACKER), 1);
  EXPECT_EQ(Ask(client, "0 NEWTRACKER1 NUMTRACKER"), "1 2 ");
}

// A key of the user's, a menu command and a client's posted click that come during the user's own drag are refused
// with the reason in the status line, where Ctrl+A or a posted Edit > Select All ended the program at a failed check;
// the drag goes on to its end as the user's step.
TEST_F(ListenerUsersGesturesTest, CommandsThatComeDuringTheUsersDragWaitForItToEnd) {
  CamView& view = OpenShotWithTracker();
  const int frame = scene().CurrentFrame();
  const MvPoint key = scene().GetTkUV(tracker, frame);
  const MvPoint at = view.ToWindow(key) - MvPoint{0.5, 0.5};
  const POINT from{int(std::lround(at.x)), int(std::lround(at.y))};
  Client client;
  const struct {
    const char* name;
    std::function<void()> act;
  } kCommands[] = {
      {"Ctrl+A", [] { drive::Key('A', drive::kControl); }},
      {"Edit > Select All", [&] { Send(IDM_EDIT_SELALL); }},
      {"a posted Edit > Select All", [&] { EXPECT_EQ(Ask(client, "41211 PCLICKMENUID1"), ""); }},
  };
  for (const auto& [name, act] : kCommands) {
    SCOPED_TRACE(name);
    const std::string before = TopUndo();
    drive::MouseDown(view.hwnd, from);
    drive::MouseMove(view.hwnd, {from.x + 40, from.y + 20});
    SetWindowText(state().statusWindow, "");
    act();
    drive::Settle();
    ASSERT_TRUE(IsWindow(mainWindow()));
    EXPECT_TRUE(drive::WaitUntil(
        [&] {
          return GetWindowText(state().statusWindow).find("The scene is being changed in the window") !=
                 std::string::npos;
        },
        5000));
    drive::MouseMove(view.hwnd, {from.x + 60, from.y + 30});
    drive::MouseUp(view.hwnd, {from.x + 60, from.y + 30});
    EXPECT_EQ(TopUndo(), "Move Tracker");
    Send(IDM_EDIT_UNDO);
    EXPECT_EQ(TopUndo(), before);
    EXPECT_EQ(scene().GetTkUV(tracker, frame), key);
  }
}

}  // namespace
