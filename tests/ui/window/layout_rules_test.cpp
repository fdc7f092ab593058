// The rules of the window layout file, the time bar's scrolling, playback stepping and old room records.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/base/xml.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/ids/window_control_ids.h"
#include "core/platform/window.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/mrvi.h"
#include "scene/project/project_hooks.h"
#include "support/app/app_test.h"
#include "support/core/test_folders.h"
#include "support/windows/window_driver.h"
#include "ui/window/action_ids.h"
#include "ui/window/commands.h"
#include "ui/window/key_map.h"
#include "ui/window/language_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/pane_area.h"
#include "ui/window/playback.h"
#include "ui/window/room_editor.h"
#include "ui/window/rooms.h"
#include "ui/window/time_bar.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_layout.h"
#include "widgets/controls/boxer.h"

namespace {

// Adds nothing to AppTest: scene(), state(), folder, Send and SetShotLength all come from that
// base. Tests that change playback state or swap a hook put it back at their end.
class LayoutRulesTest : public AppTest {};

// Each expression is worked out once for the width and once for the height of the same rectangle,
// which is why the cases carry two results.
TEST_F(LayoutRulesTest, SizeExpressions) {
  LayoutContext context(scene(), nullptr);
  const RECT area{0, 0, 500, 300};
  const SIZE toolbar = context.LayoutPaneSize("toolbar");
  // The last two cases compare against this measured size. Were it zero, "toolbar?playbar" and
  // "toolbar~playbar" would give the same width and prove nothing.
  ASSERT_GT(toolbar.cx, 0);
  struct Case {
    const char* expression;
    RECT rect;
    LONG width, height;
  };
  // "this" is the side of the rectangle, so "this-20" gives 500 - 20 = 480 and 300 - 20 = 280.
  // "this%50" of 501 by 301 is 250.5 by 150.5, cut down to 250 by 150. A bare "50%" gives 0, and
  // an unknown pane counts as 0, so "nosuchpane+7" is 7. "a?b" gives a when pane b exists, "a~b"
  // gives 0 then.
  const Case cases[] = {
      {"this-20", area, 480, 280},
      {"50%", area, 0, 0},
      {"this%50", {0, 0, 501, 301}, 250, 150},
      {"12~timebar", area, 0, 0},  // the time bar exists
      {"12?timebar", area, 12, 12},
      {"12 + 3", area, 15, 15},
      {"nosuchpane+7", area, 7, 7},
      {"toolbar?playbar", area, toolbar.cx, toolbar.cy},
      {"toolbar~playbar", area, 0, 0},
  };
  for (const Case& c : cases) {
    const SIZE size = context.LayoutExtent(c.expression, c.rect);
    EXPECT_EQ(size.cx, c.width) << c.expression;
    EXPECT_EQ(size.cy, c.height) << c.expression;
  }
}

TEST_F(LayoutRulesTest, ConditionsAndSplits) {
  LayoutContext context(scene(), nullptr);
  XmlNode narrow;
  ASSERT_TRUE(narrow.Parse(R"(<Layout minwidth="1200" panel="maybe"/>)"));
  // The minimum width is inclusive: 1199 fails and exactly 1200 fits. The unrecognised panel value
  // "maybe" does not keep the layout from fitting.
  EXPECT_FALSE(context.LayoutFits(narrow, {0, 0, 1199, 800}));
  EXPECT_TRUE(context.LayoutFits(narrow, {0, 0, 1200, 800}));
  XmlNode wider;
  ASSERT_TRUE(wider.Parse(R"(<Layout widerthan="this" by="1"/>)"));
  // With "this" the area is compared with itself, so it can't be wider by even one pixel and the
  // condition fails.
  EXPECT_FALSE(context.LayoutFits(wider, {0, 0, 100, 100}));

  // A split of 30 % with a gutter of 4 on a 1000-wide area puts the content pane at 303.
  XmlNode document;
  ASSERT_TRUE(document.Parse(R"(<L><Layout><split side="left" frac="30" gutter="4">
      <empty/><window name="content"/></split></Layout></L>)"));
  // This rectangle has two roles: it is the area that Run divides, and through the pointer given
  // to the context it receives the place of the pane named "content".
  RECT content{0, 0, 1000, 500};
  LayoutContext measuring(scene(), &content);
  ASSERT_TRUE(measuring.Run(document, content));
  // Neither the bare 30 % (300) nor 30 % plus the whole gutter (304), so a change in how the
  // gutter is shared out shows up here.
  EXPECT_EQ(content.left, 303);
  EXPECT_EQ(content.right, 1000);
}

TEST_F(LayoutRulesTest, SwapAndTheRightPanelPreferencePutTheSecondChildFirst) {
  struct Case {
    const char* attributes;
    bool rightPan;
    LONG left, right;  // where the content pane, the first child, goes
  };
  // The split gives 100 pixels to its first child, the content pane. With swap the second child
  // takes those 100 on the left and the content gets 100 to 1000. With rightpan and the preference
  // on, the content keeps its 100 pixels but at the right edge, 900 to 1000, whether or not swap
  // is given too. With the preference off, rightpan changes nothing.
  const Case cases[] = {
      {"", false, 0, 100},
      {R"(swap="yes")", false, 100, 1000},
      {R"(rightpan="yes")", false, 0, 100},
      {R"(rightpan="yes")", true, 900, 1000},
      {R"(swap="yes" rightpan="yes")", true, 900, 1000},
  };
  for (const Case& c : cases) {
    SetPref(Pref::rightPan, c.rightPan ? 1 : 0);
    XmlNode document;
    ASSERT_TRUE(document.Parse(std::string(R"(<L><Layout><split side="left" pixels="100" )") + c.attributes +
                               R"(><window name="content"/><empty/></split></Layout></L>)"));
    RECT content{0, 0, 1000, 500};
    LayoutContext measuring(scene(), &content);
    ASSERT_TRUE(measuring.Run(document, content));
    EXPECT_EQ(content.left, c.left) << c.attributes << " " << c.rightPan;
    EXPECT_EQ(content.right, c.right) << c.attributes << " " << c.rightPan;
  }
}

TEST_F(LayoutRulesTest, ReadingTheLayoutFileTellsEachTroubleOnce) {
  std::vector<std::string> told;
  // Answers every message box with OK and keeps its text, so that the reload does not wait for a
  // user and the test can compare exactly what was told, in order.
  drive::MessageBoxAnswerer answerer([&told](const std::string& text) {
    told.push_back(text);
    return "OK";
  });
  // One layout pass. The user's copy is listed before the system's, so it wins when both can be
  // read. The reload must succeed even with no readable copy, since a built-in or an earlier
  // document then serves.
  const auto reload = [&] {
    told.clear();
    const std::string copies[] = {folder.File("user.xml"), folder.File("system.xml")};
    EXPECT_TRUE(ReloadWindowLayout(scene(), copies));
    return told;
  };
  // Sets the file's time back by the given minutes. The versions of user.xml are dated 20, 10 and
  // 5 minutes ago, so each is plainly newer than the one before it however fast the test runs.
  const auto write = [&](const char* name, std::string_view text, int minutesAgo) {
    const std::string path = folder.Write(name, text);
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
  };
  const auto rootOf = [this] { return state().layoutDocument->ToText(); };
  using Texts = std::vector<std::string>;
  const std::string userBroken = "User's winlayout did not read ok, falling back to system's.";
  const std::string keeping = "Could not read winlayout, keeping the existing one.";

  // With no copy and no document the built-in layout is told and used.
  state().layoutDocument.reset();
  EXPECT_EQ(reload(), Texts{"No window layout could be read; the built-in one is used."});
  ASSERT_TRUE(state().layoutDocument);
  // There are still no copies on disk, but a document is now loaded, so the second pass has
  // nothing to tell.
  EXPECT_EQ(reload(), Texts{});

  // A broken user copy beside a good system copy is told once, not at every layout.
  write("system.xml", "<L><Layout name=\"system\"/></L>", 30);
  write("user.xml", "<L><Layout", 20);
  EXPECT_EQ(reload(), Texts{userBroken});
  EXPECT_NE(rootOf().find("system"), std::string::npos);
  // The broken file is unchanged since the last pass, so its trouble is not told again and the
  // system's layout stays in use.
  EXPECT_EQ(reload(), Texts{});
  EXPECT_EQ(reload(), Texts{});
  EXPECT_NE(rootOf().find("system"), std::string::npos);

  // Mended, it is read at the next layout.
  write("user.xml", "<L><Layout name=\"user\"/></L>", 10);
  EXPECT_EQ(reload(), Texts{});
  EXPECT_NE(rootOf().find("user"), std::string::npos);

  // Both copies gone: the layout read stays, and that is told once.
  std::filesystem::remove(folder.File("user.xml"));
  std::filesystem::remove(folder.File("system.xml"));
  EXPECT_EQ(reload(), Texts{keeping});
  EXPECT_EQ(reload(), Texts{});
  EXPECT_NE(rootOf().find("user"), std::string::npos);

  // A user copy that breaks with no system copy to fall back on.
  write("user.xml", "<L", 5);
  // One pass tells both troubles in this order: first that the user's copy is broken, then that
  // nothing could replace it. The document read earlier from the mended user copy is still the one
  // in use afterwards.
  EXPECT_EQ(reload(), (Texts{userBroken, keeping}));
  EXPECT_EQ(reload(), Texts{});
  EXPECT_NE(rootOf().find("user"), std::string::npos);
}

TEST_F(LayoutRulesTest, TheShippedLayoutIsTheBuiltInOne) {
  XmlNode shipped, builtIn;
  ASSERT_TRUE(shipped.ReadFile(TestSourceFolder() + "/resources/winlayout14.xml"));
  ASSERT_TRUE(builtIn.Parse(BuiltInWindowLayout()));
  // Both are parsed and written out again before comparing, so differences that parsing drops
  // don't count. Whoever edits winlayout14.xml has to change BuiltInWindowLayout to match.
  EXPECT_EQ(shipped.ToText(), builtIn.ToText());
}

TEST_F(LayoutRulesTest, ScrollingTheTimeBarToAFrame) {
  MainWindowState& s = state();
  ASSERT_TRUE(s.timeBarWindow);
  MoveWindow(s.timeBarWindow, 0, 0, 500, 30, false);
  // At 10 pixels per frame, frame 80 begins at pixel 800. A fraction of 0.5 puts it at the middle
  // of the 500-wide bar: 800 - 550 = 250. With -1 the end of its cell, 810, lands on 810 - 311 =
  // 499, just inside the right edge.
  const struct {
    double fraction;
    int offset;
  } cases[] = {{0.5, -550}, {-1, -311}};
  for (const auto& c : cases) {
    // Each case starts unscrolled with frame 80 out of view. Left where the first case put it, the
    // frame would be in view and the second case would ask for no scrolling.
    s.timeBarPixelsPerFrame = 10;
    s.timeBarOffset = 0;
    EXPECT_EQ(ScrollTimeBarToFrame(scene(), 80, c.fraction), c.offset) << c.fraction;
  }
  s.timeBarOffset = 0;
  // Frame 20 stands at pixel 200. The fraction is not applied to a visible frame; centring it
  // would have taken an offset of 50.
  EXPECT_EQ(ScrollTimeBarToFrame(scene(), 20, 0.5), 0);  // already in view
}

TEST_F(LayoutRulesTest, PlaybackStepsWrapBounceAndStop) {
  SetShotLength(30);
  MainWindowState& s = state();
  struct Case {
    int from, step;
    bool pingPong, tracking;
    int to;
    bool reversed, stopped;
  };
  // The playback range is 10 to 20. A step past an end goes to the opposite end and drops the
  // excess: 11 - 3 = 8 becomes 20, not 19. When tracking, playback stops at the end instead of
  // wrapping; with ping-pong the frame stays on 20 and the rate turns negative.
  const Case cases[] = {
      {20, 1, false, false, 10, false, false},
      {20, 1, false, true, 20, false, true},
      {20, 1, true, false, 20, true, false},
      {11, -3, false, false, 20, false, false},
      {15, 2, false, false, 17, false, false},
      // While tracking a late step still moves one frame, so that no frame goes untracked.
      {15, 3, false, true, 16, false, false},
      {15, -3, false, true, 14, false, false},
  };
  for (const Case& c : cases) {
    scene().playStart = 10, scene().playEnd = 20;
    scene().pingPong = c.pingPong;
    // A ping-pong case leaves the rate negative, so it is set again for each case. The steps of -3
    // run backward at this positive rate: the direction of a step comes from its own sign.
    scene().pbrate = 1;
    s.trackWhilePlaying = c.tracking;
    s.playState = PlayState::Playing;
    scene().SetFrame(c.from);
    PlaybackStep(scene(), c.step);
    EXPECT_EQ(scene().CurrentFrame(), c.to) << c.from << " + " << c.step;
    EXPECT_EQ(scene().pbrate < 0, c.reversed) << c.from << " + " << c.step;
    EXPECT_EQ(s.playState != PlayState::Playing, c.stopped) << c.from << " + " << c.step;
  }
  s.playState = PlayState::Stopped;
  s.trackWhilePlaying = false;
}

TEST_F(LayoutRulesTest, StepCommandsTrackOnlyInThePlayingDirection) {
  SetShotLength(30);
  MainWindowState& s = state();
  // The hook belongs to the application, while its replacement below writes to a local vector. The
  // saved one must be back in place before that vector goes away.
  const auto saved = WindowHooks().runTrackers;
  std::vector<bool> runs;  // backward, for each run
  WindowHooks().runTrackers = [&](MrvI&, bool backward) {
    runs.push_back(backward);
    return true;
  };
  s.trackWhilePlaying = true;
  struct Case {
    int command;
    double rate;
    bool tracks;
  };
  const Case cases[] = {
      // A stopped rate plays forward.
      {IDC_PB_BACK1, -1, true}, {IDC_PB_BACK1, 0, false}, {IDC_PB_BACK1, 2, false},
      {IDC_PB_FWD1, 1, true},   {IDC_PB_FWD1, 0, true},   {IDC_PB_FWD1, -0.5, false},
  };
  for (const Case& c : cases) {
    runs.clear();
    scene().SetFrame(10);
    scene().pbrate = c.rate;
    DoMenuCommand(scene(), c.command);
    // One command starts at most one tracker run. Back with a negative rate and forward with a
    // rate of zero or more each start one; a step against the playing direction starts none.
    ASSERT_EQ(runs.size(), c.tracks ? 1u : 0u) << c.command << " at rate " << c.rate;
    if (c.tracks) {
      EXPECT_EQ(runs[0], c.command == IDC_PB_BACK1);
    }
    // The frame moves by one from 10 whether or not the trackers ran.
    EXPECT_EQ(scene().CurrentFrame(), c.command == IDC_PB_BACK1 ? 9 : 11);
  }
  s.trackWhilePlaying = false;
  scene().pbrate = 1;
  WindowHooks().runTrackers = saved;
}

TEST_F(LayoutRulesTest, AStepDuringATransactionStopsPlayback) {
  SetShotLength(30);
  scene().playStart = 0, scene().playEnd = 29;
  scene().SetFrame(5);
  state().playState = PlayState::Playing;
  // An open transaction stands for an edit in progress. The step must then leave the frame at 5
  // and end playback rather than change the scene in the middle of it.
  scene().Begin();
  PlaybackStep(scene(), 1);
  // Closes the transaction before the checks, so that a failed expectation does not leave it open.
  scene().Cancel();
  EXPECT_EQ(scene().CurrentFrame(), 5);
  EXPECT_NE(state().playState, PlayState::Playing);
  state().playState = PlayState::Stopped;
}

TEST(RoomSpecTest, OldRoomTexts) {
  // Each field is ended by a tab: name, view, tooltip, an empty launch, a field not checked here,
  // then panel 5, flags 1 and second panel -2. The text ends there, so icon_id keeps its default
  // of -1.
  const RoomSpec room = RoomSpec::ParseOldText("A\tQuad\ttip\t\t0\t5\t1\t-2\t");
  EXPECT_EQ(room.RoomName, "A");
  EXPECT_EQ(room.viewconfig, "Quad");
  EXPECT_EQ(room.tooltip, "tip");
  EXPECT_EQ(room.launch, "");
  EXPECT_EQ(room.panel_id, 5);
  EXPECT_EQ(room.flags, 1);
  EXPECT_EQ(room.panel_2nd, -2);
  EXPECT_EQ(room.icon_id, -1);

  // The old launch name "Image Preparation" is translated while reading, so old records still
  // reach the entry under its present name.
  EXPECT_EQ(RoomSpec::ParseOldText("B\tCamera\t\tImage Preparation\t").launch, "Image Preprocessor");
  // A field without its closing tab ends the record; what was read stays.
  const RoomSpec cut = RoomSpec::ParseOldText("C\tCamera\ttip");
  EXPECT_EQ(cut.RoomName, "C");
  EXPECT_EQ(cut.viewconfig, "Camera");
  EXPECT_EQ(cut.tooltip, "");
}

TEST(RoomManagerTest, WithoutAListTheFactoryRoomsAnswer) {
  RoomManager rooms(nullptr, WFSRC_BUILTIN);
  EXPECT_EQ(rooms.Count(), 13);
  // An index past the end answers with the first room instead of failing, so callers can't take a
  // returned room as proof that their index was good.
  EXPECT_EQ(rooms.GetRoom(20).RoomName, "Summary");
  EXPECT_EQ(rooms.FindRoomByPanel(PANEL_SOLVER), 8);
  EXPECT_EQ(rooms.FindRoomByName("Graphs"), 6);
  // -1 is the answer for "no such room". Test for it before using the result as an index, since
  // GetRoom would quietly hand back the first room.
  EXPECT_EQ(rooms.FindRoomByPanel(-1), -1);
  EXPECT_TRUE(rooms.IsBuiltIn(0));
}

}  // namespace

namespace {

TEST_F(LayoutRulesTest, RoomListsReorderAndDeleteAsTheTabMenuSays) {
  {
    // The factory list is written by a manager of its own, which is gone before the next one is
    // made. The manager under test therefore starts from the reset list of 13 rooms.
    RoomManager rooms(&scene());
    rooms.ReloadFromFactory();
  }
  RoomManager rooms(&scene());
  ASSERT_EQ(rooms.Count(), 13);
  scene().currentRoom = 2;  // "Features"
  // The scene keeps its current room as an index, and a swap shifts the rooms under it. "Features"
  // goes from 2 to 3 and currentRoom must follow, or the user would find "Trackers" selected.
  rooms.SwapTabs(2, 3);
  EXPECT_EQ(rooms.GetRoom(3).RoomName, "Features");
  EXPECT_EQ(rooms.GetRoom(2).RoomName, "Trackers");
  EXPECT_EQ(scene().currentRoom, 3);  // found again by its name
  rooms.SwapTabs(3, 6);               // not neighbours
  EXPECT_EQ(rooms.GetRoom(3).RoomName, "Features");
  rooms.DoTabCommand(IDM_TOPTAB_MOVELEFT, 0);  // the first can't move left
  EXPECT_EQ(rooms.GetRoom(0).RoomName, "Summary");

  RoomSpec mine;
  mine.RoomName = "Mine";
  mine.viewconfig = "Quad";
  // An index equal to Count() appends: the new room becomes number 13 of now 14. A lower index
  // replaces the room that is there.
  rooms.UpdateRoom(rooms.Count(), mine);
  ASSERT_EQ(rooms.Count(), 14);
  EXPECT_FALSE(rooms.IsBuiltIn(13));
  // Deleting a built-in room is ignored without a message; "Mine" at 13 can go.
  rooms.DeleteRoom(0);  // built in: stays
  EXPECT_EQ(rooms.Count(), 14);
  rooms.DeleteRoom(13);
  EXPECT_EQ(rooms.Count(), 13);
}

TEST_F(LayoutRulesTest, EditingABuiltInRoomKeepsItsPanelAndTheDialogOpensWhereItWasClosed) {
  {
    RoomManager rooms(&scene());
    rooms.ReloadFromFactory();
  }
  const int graphs = RoomManager(&scene()).FindRoomByName("Graphs");
  ASSERT_GE(graphs, 0);
  POINT closedAt{}, openedAt{};
  // The dialog runs its own message loop and RunEditRoomDialog returns when it closes, so what is
  // to be done inside it has to be arranged beforehand.
  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Edit Room Tab");
    ASSERT_TRUE(dialog);
    // For a built-in room the panel and launch fields are locked, which is what lets panel_id come
    // through the edit unchanged as -2.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_EDRM_PANEL)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_EDRM_LAUNCH)));
    EXPECT_FALSE(IsDlgButtonChecked(dialog, IDC_EDRM_TBAR));
    CheckDlgButton(dialog, IDC_EDRM_TBAR, 1);
    // A layout name typed over the list is taken as it stands.
    Boxer::Find(dialog, IDC_EDRM_VIEW)->text = "Typed Layout";
    // Moves the dialog away from where it first opened. The frame is then read back from the
    // window, so the later comparison does not rely on getting exactly 140, 120.
    SetWindowPos(dialog, nullptr, 140, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    drive::Settle();
    RECT frame{};
    GetWindowRect(dialog, &frame);
    closedAt = {frame.left, frame.top};
    SendMessage(dialog, WM_COMMAND, IDOK);
  });
  EXPECT_TRUE(RunEditRoomDialog(scene(), graphs, false));
  const RoomSpec edited = RoomManager(&scene()).GetRoom(graphs);
  // The box works the other way round from the flag: with it checked, bit 0 of flags is clear.
  EXPECT_EQ(edited.flags & 1, 0);
  EXPECT_EQ(edited.panel_id, -2);
  EXPECT_EQ(edited.viewconfig, "Typed Layout");

  drive::WhenModal([&] {
    const HWND dialog = drive::FindTopLevel("Edit Room Tab");
    ASSERT_TRUE(dialog);
    RECT frame{};
    GetWindowRect(dialog, &frame);
    openedAt = {frame.left, frame.top};
    SendMessage(dialog, WM_COMMAND, IDCANCEL);
  });
  // Cancel returns false. The place remembered comes from the first closing with OK, and this
  // second dialog records where it opened before it is dismissed.
  EXPECT_FALSE(RunEditRoomDialog(scene(), graphs, false));
  EXPECT_EQ(openedAt.x, closedAt.x);
  EXPECT_EQ(openedAt.y, closedAt.y);
}

// A source given the factory preferences gets the factory rooms with them. Reset Preferences replaces the user's
// preferences by the built-in ones and leaves the rooms, which are no preferences, to the room tabs' own reset.
TEST_F(LayoutRulesTest, TheFactoryPreferencesBringBackTheFactoryRoomsAndResetPreferencesLeavesThem) {
  // Resets the user's source to the 13 factory rooms and appends one. The manager has no scene, so
  // it works on the stored list alone.
  const auto addMine = [] {
    RoomManager rooms(nullptr, WFSRC_USER);
    rooms.ReloadFromFactory();
    RoomSpec mine;
    mine.RoomName = "Mine";
    rooms.UpdateRoom(rooms.Count(), mine);
  };
  addMine();
  ASSERT_EQ(RoomManager(nullptr, WFSRC_USER).Count(), 14);
  SetPref(Pref::trail, 33);
  // The reset command asks in a message box, so the OK has to be arranged before the command is
  // sent.
  drive::WhenModal([] { EXPECT_TRUE(drive::PressMessageBoxButton("OK")); });
  Send(IDM_EDIT_RESETPREFS);
  // The preference goes from 33 back to its built-in 15 while the room count stays at 14, which
  // shows that the command did run and spared the rooms.
  EXPECT_EQ(PrefInt(Pref::trail), 15);
  EXPECT_EQ(RoomManager(nullptr, WFSRC_USER).Count(), 14);

  WritePreferenceDefaults(WFSRC_USER);
  EXPECT_EQ(RoomManager(nullptr, WFSRC_USER).Count(), 13);
  EXPECT_EQ(RoomManager(nullptr, WFSRC_USER).GetRoom(0).RoomName, "Summary");
}

}  // namespace

namespace {

TEST(PlaybackRatesTest, TheRateHasTheDirectionsSign) {
  // A step every quarter second for three seconds: the text is due once two seconds have passed, at 2.25 s, over the
  // nine steps since the first.
  for (const int step : {1, -1, 3}) {
    // A fresh counter for each step size, since the rates build up over successive calls.
    PlaybackRates rates;
    std::string shown;
    for (int i = 0; i <= 12; ++i) {
      // The time is passed in, so the test needs no waiting and gives the same figures on a slow
      // machine. Add returns an empty text until a new one is due.
      const std::string text = rates.Add(step, PlaybackRates::Clock::time_point() + std::chrono::milliseconds(250 * i));
      if (!text.empty()) shown = text;
    }
    char expected[96];
    // Nine steps in 2.25 s make 4 refreshes a second. A step of 3 gives 27 / 2.25 = 12.0 fps and a
    // step of -1 gives -4.0 fps, while the refresh rate stays positive.
    std::snprintf(expected, sizeof expected, "Playback rate: %.1f fps, Refresh rate: 4.0 Hz", 4.0 * step);
    EXPECT_EQ(shown, expected) << step;
  }
}

TEST_F(LayoutRulesTest, PlaybackRunsUntilItIsStopped) {
  SetShotLength(30);
  scene().playStart = 0, scene().playEnd = 29;
  scene().pbrate = kEveryFrameRate;
  scene().SetFrame(0);
  Send(IDC_PB_PLAY);
  EXPECT_EQ(state().playState, PlayState::Playing);
  // Playback advances with the application's messages, so the test waits for a frame to be reached
  // rather than for a fixed time.
  ASSERT_TRUE(drive::WaitUntil([this] { return scene().CurrentFrame() >= 5; }));
  Send(IDC_PB_PLAY);  // the same button stops it
  ASSERT_TRUE(drive::WaitUntil([this] { return state().playState == PlayState::Stopped; }));
  const int stoppedAt = scene().CurrentFrame();
  drive::Settle();
  // After stopping, pending work is let through and the frame must not move: no late step may
  // arrive once the state is Stopped.
  EXPECT_EQ(scene().CurrentFrame(), stoppedAt);
}

TEST_F(LayoutRulesTest, ChoosingALayoutShowsItsPanes) {
  Send(IDK_LAYOUT_QUAD);
  EXPECT_EQ(scene().current_view_name, "Quad");
  // The same pane area is used again after the change to the Camera layout: a new layout replaces
  // the panes in it, not the area itself.
  PaneArea* area = PaneArea::Of(scene());
  ASSERT_TRUE(area);
  ASSERT_EQ(area->Panes().size(), 4u);
  for (const PaneArea::Pane& pane : area->Panes()) EXPECT_TRUE(IsWindowVisible(pane.window));
  drive::Screenshot(nullptr, "quad_layout");
  Send(IDK_LAYOUT_CAMERA);
  EXPECT_EQ(area->Panes().size(), 1u);
}

}  // namespace

namespace {

TEST_F(LayoutRulesTest, TheTimeBarMenuSetsTheShotRangeAsOneUndoStep) {
  SetShotLength(40);
  const HWND bar = state().timeBarWindow;
  ASSERT_TRUE(bar);
  const int shot = scene().ActiveShot();
  ASSERT_EQ(scene().GetShotStart(shot), 0);
  TimeBar* timeBar = Widget::Find<TimeBar>(bar);
  ASSERT_TRUE(timeBar);
  // Two pixels right of frame 10's left edge, so that rounding can't make the click fall on frame
  // 9.
  const POINT atFrame10{int(timeBar->X(10)) + 2, GetClientRect(bar).bottom / 2};
  bool chosen = false;
  // The context menu is modal, so the choice is arranged before the right click that opens it. The
  // flag tells when it has been made.
  drive::WhenModal([&chosen] { chosen = drive::ChooseMenuItem(nullptr, {"Set shot start at click"}); });
  drive::Click(bar, atFrame10, drive::Button::Right);
  ASSERT_TRUE(drive::WaitUntil([&chosen] { return chosen; }));
  drive::Settle();
  EXPECT_EQ(scene().GetShotStart(shot), 10);
  // The playback range may not begin before the shot does, so the new shot start pushes it along.
  EXPECT_GE(scene().playStart, 10);
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(scene().GetShotStart(shot), 0);
}

// A field-rate shot shows two frames for each of the footage's, so its full length and the furthest shot end reach
// twice the frame count; only "Set shot range to playback" moves the current frame into the playback range.
TEST_F(LayoutRulesTest, TheShotsFullLengthCountsTheFieldsOfAFieldRateShot) {
  SetShotLength(40);
  const int shot = scene().ActiveShot();
  TimeBar* timeBar = Widget::Find<TimeBar>(state().timeBarWindow);
  ASSERT_TRUE(timeBar);
  // With 40 frames of footage, interlace values 1 and 2 give 80 shown frames, the last being 79.
  // Values 0 and 3 count as full frames and end at 39.
  for (const auto& [interlace, last] : {std::pair{0, 39}, {1, 79}, {2, 79}, {3, 39}}) {
    scene().Begin();
    scene().Put(interlace, SHOT, shot, SHOT_INTLC);
    // The shot is cut to end at 20 so that the command has something to lengthen. The scene's
    // changes are made between Begin and Accept.
    scene().SetShotEnd(shot, 20);
    scene().Accept("Interlace");
    scene().playStart = 5, scene().playEnd = 10;
    // Frame 15 lies outside the playback range of 5 to 10, so a command that pulled the frame into
    // the range would be caught by the check after it.
    scene().SetFrame(15);
    Send(IDM_TBAR_WHOLESHOT);
    EXPECT_EQ(scene().GetShotEnd(shot), last) << interlace;
    EXPECT_EQ(scene().CurrentFrame(), 15) << interlace;
    // Stays -1, and fails the check below, if the menu does not offer the item.
    int furthest = -1;
    // The click is taken at frame 200, far past either length, so the new end is held at the last
    // frame the shot can show. The shot is cut to 20 again first, because the command before has
    // already put it at full length.
    for (const MenuItem& item : timeBar->GetActions({int(std::lround(timeBar->X(200))) + 1, 0})) {
      if (item.id != IDM_TBAR_ENDSHOTATCLICK) continue;
      scene().Begin();
      scene().SetShotEnd(shot, 20);
      scene().Accept("Shorter");
      item.action();
      furthest = scene().GetShotEnd(shot);
    }
    EXPECT_EQ(furthest, last) << interlace;
  }
  scene().SetFrame(15);
  Send(IDM_TBAR_SETSHOTPLAYBACK);
  EXPECT_EQ(scene().CurrentFrame(), 5);
}

TEST_F(LayoutRulesTest, TheTimeBarBackgroundChoicesAreUsageEvents) {
  std::vector<std::string> heard;
  // The hook writes to this test's own vector, so it is cleared again before the vector goes out
  // of scope.
  GetProjectHooks().writeUsageRecord = [&](const std::string& name, const ProjectHooks::Properties& properties) {
    for (const auto& [key, value] : properties) heard.push_back(name + " " + key + "=" + value);
  };
  Send(IDM_VIEW_TBTKCOUNT);
  EXPECT_EQ(scene().timeBarBackground, 1);
  Send(IDM_VIEW_TBCACHE);
  EXPECT_EQ(scene().timeBarBackground, 0);
  GetProjectHooks().writeUsageRecord = nullptr;
  EXPECT_EQ(heard, (std::vector<std::string>{"Menu Operation=TimebarCount", "Menu Operation=TimebarCache"}));
}

TEST_F(LayoutRulesTest, TheTimeBarMenuSavesAndRestoresPlaybackRanges) {
  SetShotLength(40);
  TimeBar* timeBar = Widget::Find<TimeBar>(state().timeBarWindow);
  ASSERT_TRUE(timeBar);
  int labelled = 0, separators = 0;
  const MenuItems items = timeBar->GetActions({0, 0});
  // A separator is an item without text. They stand between groups, so 10 of them make 11 groups;
  // adding a menu entry means updating these counts.
  for (const MenuItem& item : items) (item.text.empty() ? separators : labelled) += 1;
  EXPECT_EQ(labelled, 34);
  EXPECT_EQ(separators, 10) << "eleven groups";
  // Only the background in use is checked.
  for (const MenuItem& item : items) EXPECT_EQ(item.checked, item.id == IDM_VIEW_TBCACHE) << item.text;

  const auto range = [this] { return std::pair(scene().playStart, scene().playEnd); };
  // The range 5 to 20 goes into slot 2 and is then overwritten directly, without a command. The
  // previous range can thus have come from the save alone.
  scene().playStart = 5, scene().playEnd = 20;
  Send(IDM_TBAR_SAVE2);
  scene().playStart = 0, scene().playEnd = 39;
  // Saving also makes the range the previous one; a range never saved is the whole shot.
  Send(IDM_TBAR_PBPRIOR);
  EXPECT_EQ(range(), std::pair(5, 20));
  Send(IDM_TBAR_RESTORE3);
  EXPECT_EQ(range(), std::pair(0, 39));
  scene().SetFrame(30);
  Send(IDM_TBAR_PBPRIOR);
  EXPECT_EQ(range(), std::pair(5, 20));
  // Frame 30 is past the restored range of 5 to 20, so it is moved to 5.
  EXPECT_EQ(scene().CurrentFrame(), 5) << "the frame moves into the range, at the end playback starts from";
}

TEST_F(LayoutRulesTest, TheTimeBarMenuGreysTheMovesThatWouldStayOnTheCurrentFrame) {
  SetShotLength(40);
  TimeBar* timeBar = Widget::Find<TimeBar>(state().timeBarWindow);
  ASSERT_TRUE(timeBar);
  // The actions are built anew for every question because their enabled state depends on the
  // current frame. An item that is missing counts as disabled.
  const auto enabled = [&](int id) {
    const MenuItems items = timeBar->GetActions({0, 0});
    const MenuItem* item = FindMenuAction(items, id);
    return item && item->enabled;
  };
  // The playback range equals the whole shot here, so on frame 0 both moves to a start are grey
  // and on 39 both moves to an end are. Frame 20 leaves all four enabled.
  scene().playStart = 0, scene().playEnd = 39;
  struct Case {
    int frame;
    bool rewind, toEnd, playbackStart, playbackEnd;
  };
  for (const Case c :
       {Case{0, false, true, false, true}, Case{39, true, false, true, false}, Case{20, true, true, true, true}}) {
    scene().SetFrame(c.frame);
    EXPECT_EQ(enabled(IDM_VIEW_REWIND), c.rewind) << c.frame;
    EXPECT_EQ(enabled(IDM_VIEW_TOEND), c.toEnd) << c.frame;
    EXPECT_EQ(enabled(IDM_TBAR_GOTOPBSTART), c.playbackStart) << c.frame;
    EXPECT_EQ(enabled(IDM_TBAR_GOTOPBEND), c.playbackEnd) << c.frame;
  }
  // The main window's own Rewind stays enabled on the first frame.
  scene().SetFrame(0);
  EXPECT_TRUE(IsCommandEnabled(scene(), IDM_VIEW_REWIND));
}

TEST_F(LayoutRulesTest, TheTimeBarMenuSetsTheSolverRangeAsOneUndoStepAndKeysReachIt) {
  SetShotLength(40);
  const int object = scene().GetWorkingObject();
  scene().SetFrame(7);
  Send(IDM_TBAR_SETBEGCURR);
  EXPECT_EQ(scene().Get<int>(OBJECT, object, OBJ_STARTF), 7);
  // Setting the first frame by hand also turns the automatic choice off; otherwise the 7 just
  // stored would not be a fixed start.
  EXPECT_EQ(scene().Get<int>(OBJECT, object, OBJ_AUTOBEG), 0);
  scene().SetFrame(12);
  Send(IDM_TBAR_GOTOBEG);
  EXPECT_EQ(scene().CurrentFrame(), 7);
  EXPECT_FALSE(IsCommandEnabled(scene(), IDM_TBAR_GOTOBEG));
  Send(IDM_EDIT_UNDO);
  // One undo brings the automatic start back. The move to frame 7 in between changed the current
  // frame and left no undo step of its own.
  EXPECT_EQ(scene().Get<int>(OBJECT, object, OBJ_AUTOBEG), 1);
  EXPECT_EQ(KeyboardMap::ActionDisplayName(IDM_TBAR_SAVE1, kKeysMain), "TimeBar/Save playback as #1");
}

}  // namespace

namespace {

TEST_F(LayoutRulesTest, DraggingTheTimeBar) {
  SetShotLength(40);
  const HWND bar = state().timeBarWindow;
  TimeBar* timeBar = Widget::Find<TimeBar>(bar);
  ASSERT_TRUE(timeBar);
  const int shot = scene().ActiveShot();
  const int middle = GetClientRect(bar).bottom / 2;
  // The middle of a frame's cell.
  const auto at = [&](int frame, int y) {
    // Half way between the left edges of two neighbouring frames, the point furthest from both,
    // where rounding to whole pixels can't change the frame.
    return POINT{int(std::lround((timeBar->X(frame) + timeBar->X(frame + 1)) / 2)), y};
  };
  // X(40) is the right edge of the last frame, 39. Two pixels inside it is near enough to take
  // hold of the shot's end.
  const POINT shotEnd{int(std::lround(timeBar->X(40))) - 2, middle};

  // A plain drag moves the current frame.
  drive::Drag(bar, at(5, middle), at(12, middle));
  EXPECT_EQ(scene().CurrentFrame(), 12);

  // Shift drags the end of the shot, as one undo step.
  const int undoSteps = scene().UndoCount();
  drive::Drag(bar, shotEnd, POINT{int(std::lround(timeBar->X(30))) + 1, middle}, drive::Button::Left, drive::kShift);
  // The end is inclusive. Dropping the edge where frame 30 begins leaves 29 as the last frame, and
  // the playback end is drawn in with it.
  EXPECT_EQ(scene().GetShotEnd(shot), 29);
  EXPECT_EQ(scene().playEnd, 29);
  EXPECT_EQ(scene().UndoCount(), undoSteps + 1);
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(scene().GetShotEnd(shot), 39);

  // Without Control the end stops at the footage's last frame; with it the shot grows to reach the pointer. The
  // bar first shows a longer span than the shot, so that there is room past its end.
  state().timeBarPixelsPerFrame /= 2;
  // The scale has just been halved, so the position of the shot's end has to be worked out again.
  const POINT end{int(std::lround(timeBar->X(40))) - 2, middle};
  drive::Drag(bar, end, at(45, middle), drive::Button::Left, drive::kShift);
  EXPECT_EQ(scene().GetShotEnd(shot), 39);
  state().timeBarPixelsPerFrame /= 2;
  drive::Drag(bar, POINT{int(std::lround(timeBar->X(40))) - 2, middle}, at(46, middle), drive::Button::Left,
              drive::kShift | drive::kControl);
  // Dropped within frame 46, the edge falls before that frame, so 45 is the last one and the frame
  // count becomes 45 + 1 = 46. One undo takes back the added frames as well.
  EXPECT_EQ(scene().GetShotEnd(shot), 45);
  EXPECT_EQ(scene().Get<int>(SHOT, shot, SHOT_FRAMECNT), 46);
  Send(IDM_EDIT_UNDO);
  EXPECT_EQ(scene().Get<int>(SHOT, shot, SHOT_FRAMECNT), 40);
}

}  // namespace

namespace {

// A shot edge that stood on the current frame takes the frame along, outward too; the start pushes the playback end
// ahead of it and the end pulls the playback start back.
TEST_F(LayoutRulesTest, DraggedShotEdgesCarryTheFrameThatStoodOnThemAndPushThePlaybackRange) {
  SetShotLength(40);
  const HWND bar = state().timeBarWindow;
  TimeBar* timeBar = Widget::Find<TimeBar>(bar);
  ASSERT_TRUE(timeBar);
  const int shot = scene().ActiveShot();
  const int middle = GetClientRect(bar).bottom / 2;
  // The left edge of a frame plus a nudge of a pixel or two. Positive nudges drop just inside the
  // frame; -2 takes hold of an end from its inner side.
  const auto px = [&](int frame, int nudge) { return POINT{int(std::lround(timeBar->X(frame))) + nudge, middle}; };
  const auto shiftDrag = [&](POINT from, POINT to) {
    drive::Drag(bar, from, to, drive::Button::Left, drive::kShift);
    drive::Settle();
  };
  const double scale = state().timeBarPixelsPerFrame;
  scene().playStart = 0, scene().playEnd = 5;
  scene().SetFrame(0);
  shiftDrag(px(0, 0), px(10, 1));
  EXPECT_EQ(scene().GetShotStart(shot), 10);
  // The playback range 0 to 5 lies wholly before the new start, so both of its ends are pushed to
  // 10 and it shrinks to one frame instead of turning inside out.
  EXPECT_EQ(std::pair(scene().playStart, scene().playEnd), std::pair(10, 10));
  EXPECT_EQ(scene().CurrentFrame(), 10);
  shiftDrag(px(10, 0), px(5, 1));
  EXPECT_EQ(scene().GetShotStart(shot), 5);
  EXPECT_EQ(scene().CurrentFrame(), 5) << "the frame stood on the start";

  scene().playStart = 35, scene().playEnd = 39;
  scene().SetFrame(39);
  shiftDrag(px(40, -2), px(30, 1));
  EXPECT_EQ(scene().GetShotEnd(shot), 29);
  // The mirror case: the range 35 to 39 lies past the new end of 29, so both ends are pulled back
  // to it.
  EXPECT_EQ(std::pair(scene().playStart, scene().playEnd), std::pair(29, 29));
  EXPECT_EQ(scene().CurrentFrame(), 29);
  shiftDrag(px(30, -2), px(35, 1));
  EXPECT_EQ(scene().GetShotEnd(shot), 34);
  EXPECT_EQ(scene().CurrentFrame(), 34) << "the frame stood on the end";
  EXPECT_DOUBLE_EQ(state().timeBarPixelsPerFrame, scale) << "the releases keep the bar's zoom";
}

// Over the current frame and the playback marks' hot spots (2 pixels inside the marks, top third only) the cursor is
// the horizontal size arrow, within 4 pixels at the interface's own scale.
TEST_F(LayoutRulesTest, TheTimeBarsCursorShowsWhatAPressWouldDrag) {
  SetShotLength(40);
  const HWND bar = state().timeBarWindow;
  TimeBar* timeBar = Widget::Find<TimeBar>(bar);
  ASSERT_TRUE(timeBar);
  // The distances below are in pixels at a scale of one. On a scaled interface they would not
  // hold, so the test ends here rather than report wrong misses.
  ASSERT_EQ(timeBar->Scaled(20), 20);
  scene().playStart = 10, scene().playEnd = 20;
  scene().SetFrame(30);
  const int height = GetClientRect(bar).bottom;
  // CursorAt takes no position: it looks at the real mouse pointer, which therefore has to be
  // moved there in screen coordinates first.
  const auto cursorAt = [&](double x, int y) {
    POINT screen{int(std::lround(x)), y};
    ClientToScreen(bar, &screen);
    SetCursorPos(screen.x, screen.y);
    return timeBar->CursorAt();
  };
  // The playback end is inclusive, so the mark for 20 stands at the left edge of frame 21.
  const double start = timeBar->X(10), end = timeBar->X(21), frame = timeBar->X(30);
  // The hot spot is centred on start + 2 and reaches 4 pixels to both sides: +4 and -4 still show
  // the size arrow, +5 does not.
  EXPECT_EQ(cursorAt(start + 2 + 4, 2), CursorShape::SizeWE);
  EXPECT_EQ(cursorAt(start + 2 - 4, 2), CursorShape::SizeWE);
  EXPECT_EQ(cursorAt(start + 2 + 5, 2), CursorShape::Arrow);
  EXPECT_EQ(cursorAt(start + 2, height - 2), CursorShape::Arrow) << "below the top third";
  EXPECT_EQ(cursorAt(end - 2 - 4, 2), CursorShape::SizeWE);
  EXPECT_EQ(cursorAt(end - 2 + 5, 2), CursorShape::Arrow);
  // The current frame can be taken hold of at the bottom of the bar too, unlike the playback
  // marks, and its reach is counted from the frame's own edge with no 2-pixel shift.
  EXPECT_EQ(cursorAt(frame + 4, height - 2), CursorShape::SizeWE);
  EXPECT_EQ(cursorAt(frame - 5, height - 2), CursorShape::Arrow);
}

TEST(LanguageTest, SentencesAndNames) {
  struct Case {
    const char* text;
    const char* sentence;
    const char* rest;
  };
  // A space after the full stop belongs to neither part. Without a stop the text is cut after its
  // first space, which stays with the first part; a single word is taken whole. The Japanese stop
  // needs no space after it.
  const Case cases[] = {
      {"Translate menus. Translate script names.", "Translate menus.", "Translate script names."},
      {"no stop here", "no ", "stop here"},
      {"alone", "alone", ""},
      {"一つ。二つ", "一つ。", "二つ"},
  };
  for (const Case& c : cases) {
    std::string text = c.text, sentence;
    // The first argument is changed too: it goes in as the whole text and comes out as the rest,
    // so a caller can loop until it is empty.
    SplitFirstSentence(text, sentence);
    EXPECT_EQ(sentence, c.sentence) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
  EXPECT_EQ(LanguageDisplayName("German"), "Deutsch (German)");
  // A name is doubled up only where the language's own name is known and differs; here the given
  // name comes back as it is, as it does for an unknown language.
  EXPECT_EQ(LanguageDisplayName("Filipino"), "Filipino");
  EXPECT_EQ(LanguageDisplayName("Klingon"), "Klingon");
  EXPECT_EQ(ListInterfaceLanguages().front(), "English");
}

TEST(LanguageTest, TheSuggestedLanguageIsTheTagsOwn) {
  // English speakers elsewhere are suggested English: the country map is only for the dialog's explanation.
  const std::pair<const char*, const char*> cases[] = {
      {"en-US", "English"},   {"en-IN", "English"},    {"en-GB", "English"}, {"fr-FR", "French"},
      {"de.UTF-8", "German"}, {"pt-BR", "Portuguese"}, {"xx-YY", ""},        {"", ""},
  };
  // The language part of the tag decides, whether a country or an encoding such as ".UTF-8"
  // follows it. An unknown language or an empty tag gives an empty name, so callers must be ready
  // for no suggestion.
  for (const auto& [tag, name] : cases) EXPECT_EQ(SuggestedLanguageName(tag), name) << tag;
}

}  // namespace
