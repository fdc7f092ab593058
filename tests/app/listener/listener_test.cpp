// The command port's words and answers as a client sees them: a real application, real sockets.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "app/listener/command_table.h"
#include "app/listener/listener_client.h"
#include "app/listener/listener_server.h"
#include "app/shell/crash_recovery.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/os/assertion.h"
#include "core/os/file_system.h"
#include "core/os/local_socket.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/window.h"
#include "core/platform/windows/window_record.h"
#include "core/prefs/ids/files_pref_ids.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/secure_prefs.h"
#include "core/prefs/wf_prefs.h"
#include "core/prefs/wf_preset.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/shot_reload.h"
#include "engine/preprocess/prepsets.h"
#include "engine/roto/splines.h"
#include "listener_fixture.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/prepset.h"
#include "scene/items/attributes/shot.h"
#include "script/driver/driver_hooks.h"
#include "script/driver/run_script.h"
#include "script/lang/host.h"
#include "support/core/scoped_pref.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"
#include "support/scene/recorded_messages.h"
#include "ui/window/main_window.h"
#include "ui/window/rooms.h"
#include "ui/window/window_hooks.h"
#include "widgets/controls/push_button.h"
#include "widgets/controls/spinner.h"
#include "widgets/widget.h"

namespace {

TEST_F(ListenerTest, TokensRepliesAndErrors) {
  struct Case {
    const char* line;
    const char* reply;
  };
  const Case cases[] = {
      {"", ""},
      {"DEPTH", "0 "},
      {"15 RETRIEVE1", "15 "},
      {"1.5 RETRIEVE1", "1.500000000000000e+00 "},
      {"1e5 RETRIEVE1 - RETRIEVE1", "1 0 "},
      {R"("a\"b" RETRIEVE1)", R"("a\"b" )"},
      {R"("a\\" RETRIEVE1)", R"("a\\" )"},
      {R"("a\tb" RETRIEVE1)", R"("a\\tb" )"},
      {R"("x""y" DEPTH CLEARSTACK)", "2 "},
      {"depth NOSUCHWORD DEPTH", "BADCMD BADCMD 0 "},
      {"SHOT TRACKER DEPTH RETRIEVE1 RETRIEVE1", "2 2 1 "},
      {"RETRIEVE1 DUPL1", "BADARG BADCMD "},
      {"3 GET3 DEPTH CLEARSTACK", "1 "},
      {"DISCARDCHANGES", "BADCMD "},
      {R"("n" ACCEPT1 DEPTH)", R"(RAISE "Accept with no Begin" 0 )"},
      {"BEGIN BEGIN CANCEL CANCEL", R"(RAISE "Already in Begin" RAISE "Cancel with no Begin" )"},
      {"BEGIN MONDOBEGIN CANCEL", R"(RAISE "MondoBegin within existing MondoBegin or Begin" )"},
      // A plain transaction nests in the client's own whole-tree one, whose step it joins.
      {R"(MONDOBEGIN BEGIN "n" ACCEPT1 "m" MONDOACCEPT1 UNDOCOUNT UNDO UNDOCOUNT REDOCOUNT)", "1 0 1 "},
      {R"(MONDOBEGIN "m" CONTINUE1 BEGIN CANCEL BEGIN MONDOCANCEL "n" ACCEPT1 UNDOCOUNT)",
       R"(RAISE "Already in Begin" RAISE "Accept with no Begin" 0 )"},
      {"BEGIN SUBCANCEL SUBSTART SUBCANCEL CANCEL", R"(RAISE "SubCancel with no SubStart" )"},
      {"MRVERSION", R"("2026.12.6805" )"},
      {"TOPUNDONAME", R"("" )"},
      {R"(".PY" WRITEPERM1 "x.py" WRITEPERM1)", "0 0 "},
      {"LMARESPONSE", "BADARG BADCMD "},
      {R"("Cam/Reset Zoom" FINDACTIONID1 FINDACTIONBYID1)", R"("Cam/Reset Zoom" )"},
      // The camera view's Reset Zoom and the key's are two commands of one name; Unkey is the menu item's.
      {"40515 FINDACTIONBYID1 30020 FINDACTIONBYID1 40203 FINDACTIONBYID1 30051 FINDACTIONBYID1",
       R"x("Cam/Reset Zoom" "Cam/Reset Zoom" "Cam/Unkey" "(unknown)" )x"},
      {R"("Cam/Make Tracker Key" FINDACTIONID1 RETRIEVE1)", "1070 "},
      // A command with several names goes by the first in the table's order: the categories', then each one's own.
      {"1070 FINDACTIONBYID1 1057 FINDACTIONBYID1 40188 FINDACTIONBYID1 40807 FINDACTIONBYID1 1160 FINDACTIONBYID1",
       R"x("Cam/Make Tracker Key" "Track/Play" "Cam/Locked" "Persp/Pins as lines" "Solve/Go!" )x"},
      {R"("No such action" FINDACTIONID1 RETRIEVE1 -5 NTHACTIONNAME1 1 FINDACTIONBYID1)", R"x(-1 "" "(unknown)" )x"},
      // The table ends at 1,110 names; the keys' own commands for playing backwards and the previous object are none.
      {R"(1110 NTHACTIONNAME1 "Previous camera/object" FINDACTIONID1 RETRIEVE1 "Play/Play backwards" FINDACTIONID1)"
       R"( RETRIEVE1)",
       R"x("" -1 -1 )x"},
      {R"("IDM_FILE_CLOSE" WIZFINDBYNAME "NO_SUCH_ID" WIZFINDBYNAME -1 WIZRETRIEVE)", R"(40610 -1 -1 "" )"},
      {"GETLUMESSAPOS 1 2 3 4 0 SETLUMESSAPOS 9 9 9 9 1 SETLUMESSAPOS GETLUMESSAPOS", "0 0 0 0 -1 1 2 3 4 1 "},
      {R"(5 "mine" MENUIDREQ 5 "mine" MENUIDREQ 0 "x" MENUIDREQ)", "48000 48000 0 "},
  };
  AsClient([&] {
    Client client;
    for (const Case& c : cases) EXPECT_EQ(client.Ask(c.line), c.reply) << c.line;
    EXPECT_NE(client.Ask("1109 NTHACTIONNAME1"), R"("" )");
    // Bytes after the line end of a request belong to the next one.
    EXPECT_EQ(client.Ask("DEPTH\nDEPTH"), "0 ");
    EXPECT_EQ(client.ReadReply(), "0 ");
  });
}

TEST_F(ListenerTest, AMainThreadCommandsRaisedTextIsAnsweredAndTheWindowIsFreeOfTheClientAfter) {
  MainWindowState& window = WindowState(scene());
  // Writing the active shot without an output file is refused: what would be its message box is raised instead.
  drive::ModalDismisser dismisser;
  AsClient([&] {
    Client client;
    const std::string reply = client.Ask("0 RENDERSHOT1 DEPTH");
    EXPECT_NE(reply.find(R"(RAISE "Save Sequence: Bad filename or extension")"), std::string::npos) << reply;
  });
  EXPECT_EQ(window.listenerClient, 0);
  EXPECT_FALSE(window.listenerCommandActive);
  EXPECT_EQ(window.listenerRaiseText, "");
  EXPECT_EQ(UiState(scene()).errorText, "");
}

TEST_F(ListenerTest, PreferenceAndHostWordsAtTheirEdges) {
  struct Case {
    const char* line;
    const char* reply;
  };
  const Case cases[] = {
      {"PREF_THREAD GETPTYPE1 85 GETPCOUNT1", "0 0 "},
      {"0 UIPREFID1", "-1 "},
      {R"("UNDOLIMIT" FINDUIPREFVAR1)", "-1 "},
      {"DUPL1", "BADCMD "},
      {"-1 WIZRETRIEVE", R"(-1 "" )"},
      {"MRPLATFORM", R"("MAC64" )"},
      {R"("/no/such/folder" SETCURDIR1)", "0 "},
  };
  AsClient([&] {
    Client client;
    for (const Case& c : cases) EXPECT_EQ(client.Ask(c.line), c.reply) << c.line;
    // Setting no view option changes none.
    const std::string options = client.Ask("GETVF");
    EXPECT_EQ(client.Ask("0 SETVF1 GETVF"), options);
  });
}

// Preferences kept out of the panel are read and written by number like the rest; the Secure ones stay refused.
TEST_F(ListenerTest, HiddenPreferencesAnswerByNumber) {
  const ScopedPref weight(Pref::spinalWeight, 15.0);
  const ScopedPref terminal(Pref::terminalCommand, std::string("gnome-terminal --"));
  const std::string signature = PrefText(Pref::secureSignature);
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("48 GETP1"), "1.500000000000000e+01 ");
    EXPECT_EQ(client.Ask("512 GETP1"), R"("gnome-terminal --" )");
    EXPECT_EQ(client.Ask("48 2.25 SETP2 48 GETP1"), "2.250000000000000e+00 ");
    EXPECT_EQ(client.Ask(R"(512 "xterm -e" SETP2 512 GETP1)"), R"("xterm -e" )");
    EXPECT_EQ(client.Ask(R"(530 "forged" SETP2)"),
              "RAISE \"Secure preferences can only be changed in Edit/Configure AIs.\" ");
  });
  EXPECT_EQ(PrefDouble(Pref::spinalWeight), 2.25);
  EXPECT_EQ(PrefText(Pref::terminalCommand), "xterm -e");
  EXPECT_EQ(PrefText(Pref::secureSignature), signature);
}

// A shot's new aspect reaches its working aspect, and its splines keep their shape: x scales with the aspect.
TEST_F(ListenerTest, ANewShotAspectRescalesTheShotsSplines) {
  MrvI& s = scene();
  s.Begin();
  const double before = s.GetShotAspect(0);
  const int spline = NewSpline(s, 0, {.kind = SplineCreateRequest::Rectangle, .p0 = {-0.5, -0.5}, .p1 = {0.5, 0.5}});
  SetSplineVertex(s, spline, kFirstOutlineVertex, 0, {0.4, 0.2});
  s.Accept("Spline");
  ASSERT_GT(before, 0);
  AsClient([&] { EXPECT_EQ(Client().Ask("0 " + StringPrintf("%.6f", 2 * before) + " SETSHOTASPECT2 DEPTH"), "0 "); });
  EXPECT_NEAR(s.GetShotAspect(0), 2 * before, 1e-6);
  const MvPoint moved = GetSplineVertex(s, spline, kFirstOutlineVertex, 0);
  EXPECT_NEAR(moved.x, 0.8, 1e-6);
  EXPECT_NEAR(moved.y, 0.2, 1e-6);
  EXPECT_EQ(UndoName(), "Change aspect ratio");
}

TEST_F(ListenerTest, ProjectWordsAtTheirEdges) {
  const std::string missing = folder.File("missing.mvi"), named = folder.File("named.txt");
  std::string opened, added, blips, renamed;
  AsClient([&] {
    Client client;
    opened = client.Ask("\"" + missing + "\" OPENMVI1");
    added = client.Ask("\"" + folder.File("nothing.png") + "\" 0.0 ADDSHOT2 OBJECT COUNT1");
    blips = client.Ask("0 5 2 BLIPRANGE3 STOP STOP ISPLAYING");
    renamed = client.Ask("\"" + named + "\" SETMVIFILENAME1 MVIFILENAME");
  });
  EXPECT_TRUE(opened.starts_with("RAISE ")) << opened;
  // The loader's message follows the reply; no camera is left behind.
  EXPECT_TRUE(added.starts_with("0 RAISE ")) << added;
  EXPECT_TRUE(added.ends_with("\" 1 ")) << added;
  EXPECT_EQ(blips, "0 0 ");
  EXPECT_EQ(renamed, "\"" + folder.File("named.mvi") + "\" ");
}

TEST_F(ListenerTest, MenuSearchesByText) {
  std::string found;
  AsClient([&] {
    Client client;
    found = client.Ask(R"(TOPMENU "No such item" MENUIDBYNAME2 RETRIEVE1 TOPMENU "No such item" MENUPOSBYNAME2 )"
                       R"(RETRIEVE1 TOPMENU "File" MENUPOSBYNAME2 RETRIEVE1 DEPTH)");
  });
  EXPECT_EQ(found, "0 -1 0 0 ");
}

TEST_F(ListenerTest, NewMenuItemsGoWhereTheyAreAskedAndANegativePlaceAppends) {
  std::string inner, bar;
  AsClient([&] {
    Client client;
    inner = client.Ask(
        R"(TOPMENU 0 "Probe" NEWSUBMENU3 DUPL1 0 "First" 41001 NEWMENUITEM4 DUPL1 -1 "Last" 41002 NEWMENUITEM4 )"
        R"(DUPL1 0 "Front" 41003 NEWMENUITEM4 DUPL1 "Front" MENUPOSBYNAME2 RETRIEVE1 DUPL1 "First" MENUPOSBYNAME2 )"
        R"(RETRIEVE1 DUPL1 "Last" MENUPOSBYNAME2 RETRIEVE1 MENUCOUNT1 RETRIEVE1 TOPMENU "Probe" MENUPOSBYNAME2 )"
        R"(RETRIEVE1 TOPMENU 0 1 DELETEMENU3 DEPTH)");
    bar = client.Ask(
        R"(TOPMENU MENUCOUNT1 RETRIEVE1 TOPMENU -1 "Tail" NEWSUBMENU3 POP1 TOPMENU "Tail" MENUPOSBYNAME2 RETRIEVE1)");
    client.Ask(R"(TOPMENU TOPMENU "Tail" MENUPOSBYNAME2 1 DELETEMENU3)");
  });
  EXPECT_EQ(inner, "0 1 2 3 0 0 ");
  int before = -1, tail = -2;
  ASSERT_EQ(std::sscanf(bar.c_str(), "%d %d", &before, &tail), 2) << bar;
  EXPECT_EQ(tail, before);
}

TEST_F(ListenerTest, ASpinnerTakesTheValueItIsSet) {
  constexpr int kDialogId = 29990, kSpinnerId = 29991;
  const DialogTemplate layout{kDialogId, "Spinner test", 100, 40, dlg::kPopup, {dlg::Spin(kSpinnerId, {6, 6, 50, 12})}};
  const HWND dialog =
      CreateDialogIndirectParam(nullptr, &layout, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; });
  ASSERT_NE(dialog, nullptr);
  Spinner& spinner = *Spinner::Find(dialog, kSpinnerId);
  spinner.Setup(Spinner::eInteger, false, 0, 11, 20, 1);
  char handle[80];
  std::snprintf(handle, sizeof handle, "\"%llx\" CONVERT2WND1 %d FINDBYID2",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(dialog)), kSpinnerId);
  std::string shown;
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask(std::string(handle) + " 5.0 SETSPINNER2"), "");
    shown = client.Ask(std::string(handle) + " WINDOWNAME1");
  });
  EXPECT_EQ(shown, "\"5\" ");
  EXPECT_EQ(spinner.Value(), 5);
  DestroyWindow(dialog);
}

// A page of the Preferences panel that a client chooses is the page shown at once, as when the user chooses it, where
// the page shown stayed until the search field was typed in.
TEST_F(ListenerTest, APageChosenInThePreferencesIsShownAtOnce) {
  const std::string pages = "POPUPWINDOW \"Boxer\" FINDBYCLASS2 ";
  const std::string folderPage = "POPUPWINDOW \"Browse...\" FINDBYNAME2 TESTNULLWINDOW1";
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("40006 PCLICKMENUID1"), "");
    ASSERT_TRUE(drive::WaitUntil([&] { return client.Ask("POPUPWINDOW WINDOWNAME1") == "\"Preferences\" "; }, 10000));
    const std::string shown = client.Ask(pages + "OPTION1");
    const int count = std::stoi(client.Ask(pages + "OPTIONCOUNT1"));
    // The folder presets page is the last.
    for (const int page : {count - 1, 0, count - 1}) {
      EXPECT_EQ(client.Ask(pages + std::to_string(page) + " SETOPTION2 " + pages + "OPTION1"),
                std::to_string(page) + " ");
      EXPECT_EQ(client.Ask(folderPage), page == 0 ? "1 " : "0 ") << page;
    }
    EXPECT_EQ(client.Ask(pages + shown + "SETOPTION2 POPUPWINDOW \"Cancel\" FINDBYNAME2 CLICKBUTTON1"), "");
    EXPECT_TRUE(drive::WaitUntil([&] { return client.Ask("POPUPWINDOW TESTNULLWINDOW1") == "1 "; }, 10000));
  });
}

// A multi-caption button that a client steps to a caption does what a click of the user's to that caption does.
TEST_F(ListenerTest, AMultiCaptionButtonSetByAClientActsAsClicked) {
  constexpr int kDialogId = 29993, kButtonId = 29994;
  const DialogTemplate layout{kDialogId, "Units test", 100, 40, dlg::kPopup, {}};
  const HWND dialog =
      CreateDialogIndirectParam(nullptr, &layout, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; });
  ASSERT_NE(dialog, nullptr);
  Widget panel(nullptr, dialog);
  panel.deleteWithWindow = false;
  auto* units = panel.Add<PushButton>()->SetItems({"mm", "in"});
  units->SetControlId(kButtonId);
  std::vector<int> heard;
  units->OnClick([&] { heard.push_back(units->currentItem); });
  char handle[80];
  std::snprintf(handle, sizeof handle, "\"%llx\" CONVERT2WND1 %d FINDBYID2",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(dialog)), kButtonId);
  std::string shown;
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask(std::string(handle) + " 1 SETOPTION2"), "");
    shown = client.Ask(std::string(handle) + " OPTION1");
  });
  EXPECT_EQ(shown, "1 ");
  EXPECT_EQ(heard, std::vector<int>{1});
  DestroyWindow(dialog);
}

// A widget is named by its toolkit class, the name that a search by class matches, not by its platform class.
TEST_F(ListenerTest, AWidgetsClassIsTheNameItIsFoundBy) {
  constexpr int kDialogId = 29992;
  const DialogTemplate layout{kDialogId, "Class test", 100, 40, dlg::kPopup, {}};
  const HWND dialog =
      CreateDialogIndirectParam(nullptr, &layout, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; });
  ASSERT_NE(dialog, nullptr);
  Widget strip(nullptr, dialog);
  strip.deleteWithWindow = false;
  strip.SetProperty("class", "Filmstrip");
  ASSERT_EQ(GetClassNameStr(strip.window), "Widget");
  char handle[80], child[80];
  std::snprintf(handle, sizeof handle, "\"%llx\" CONVERT2WND1",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(dialog)));
  std::snprintf(child, sizeof child, "\"%016llx\"",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(strip.window)));
  std::string named, found;
  AsClient([&] {
    Client client;
    named = client.Ask(std::string(handle) + " \"Filmstrip\" FINDBYCLASS2 WINDOWCLASS1");
    found = client.Ask(std::string(handle) + " \"Filmstrip\" FINDBYCLASS2 RETRIEVEWND1");
  });
  EXPECT_EQ(named, "\"Filmstrip\" ");
  EXPECT_EQ(found, std::string(child) + " ");
  DestroyWindow(dialog);
}

// The graph panes of a layout are found by their window classes and by their kinds' keys.
TEST_F(ListenerTest, GraphPanesAreFoundByClassAndByKey) {
  {
    PresetTransaction transaction;
    WFPresetStore& store = PresetStore();
    WFPreset* list =
        store.FindChildOfType(store.Current(WFSRC_SCENE, false), "Viewport Layouts", "Viewport Layouts", false);
    ASSERT_TRUE(list);
    WFPreset& layout = list->NewChild("Graphs", "ViewLayout");
    constexpr double kThirds[3][8] = {
        {0, 0, 1, .34, 0, 0, 1, .34}, {0, .34, 1, .67, 0, .34, 1, .67}, {0, .67, 1, 1, 0, .67, 1, 1}};
    int third = 0;
    for (const char* key : {"trkgrph", "objgrph", "bargrph"})
      layout.AddValue(WFValue::FromComponents(key, WFVT_octet, kThirds[third++]));
    transaction.Accept("Add the graphs layout");
  }
  ShowViewLayout(scene(), "Graphs");
  drive::Settle();
  struct Found {
    std::string byClass, byKey;
  };
  std::vector<Found> found;
  AsClient([&] {
    Client client;
    for (const auto& [windowClass, key] : {std::pair{"TrackerGraph", "trkgrph"}, std::pair{"ObjectGraph", "objgrph"},
                                           std::pair{"BarGraph", "bargrph"}}) {
      found.push_back({client.Ask(std::string("CONTENTWINDOW \"") + windowClass +
                                  "\" FINDBYCLASS2 DUPL1 WINDOWNAME1 "
                                  "WINDOWCLASS1"),
                       client.Ask(std::string("MAINWINDOW \"") + key +
                                  "\" FINDBYNAME2 DUPL1 WINDOWNAME1 "
                                  "WINDOWCLASS1")});
    }
  });
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].byClass, R"("trkgrph" "TrackerGraph" )");
  EXPECT_EQ(found[1].byClass, R"("objgrph" "ObjectGraph" )");
  EXPECT_EQ(found[2].byClass, R"("bargrph" "BarGraph" )");
  for (const Found& each : found) EXPECT_EQ(each.byKey, each.byClass);
}

// Each word's reply sent by itself would wait for the client to acknowledge the one before it.
TEST_F(ListenerTest, ALinesRepliesArriveInOnePiece) {
  AsClient([&] {
    Client client;
    // Past the first exchanges, which the client's side acknowledges at once.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(client.Ask("1 2 RETRIEVE1 RETRIEVE1"), "2 1 ");
    SendAll(client.Socket(), "1 2 3 RETRIEVE1 RETRIEVE1 RETRIEVE1 \"a\" RETRIEVE1 DEPTH\n");
    char buffer[256];
    const long received = ReceiveBytes(client.Socket(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, size_t(std::max(received, 0L))), "3 2 1 \"a\" 0 \r\n");
  });
}

TEST_F(ListenerTest, MadeUpHandlesIndicesAndPanelsAreHarmless) {
  // The active shot's RENDERSHOT1 opens Save Sequence to write at once; its refusal is the client's answer and the
  // dialog ends by itself. The dismisser only keeps a box that shouldn't come from holding the test up.
  drive::ModalDismisser dismisser;
  AsClient([&] {
    Client client;
    const char* lines[] = {
        R"("00000000deadbeef" CONVERT2WND1 ISNULLWINDOW1)",
        R"("00000000deadbeef" CONVERT2MENU1 ISNULLMENU1)",
        "99 PANELWINDOW1 TESTNULLWINDOW1",
        "-7 PANELWINDOW1 TESTNULLWINDOW1",
        "MAINWINDOW 123456 NTHCHILDWINDOW2 TESTNULLWINDOW1",
        "-1 NTHFLOATINGWINDOW1 TESTNULLWINDOW1",
    };
    for (const char* line : lines) EXPECT_EQ(client.Ask(line), "1 ") << line;
    EXPECT_EQ(client.Ask("5 CLICKBUTTON1 DEPTH"), "BADARG 0 ");
    EXPECT_EQ(client.Ask("MAINWINDOW ISCHECKED1 DEPTH"), "WRONGTYPE 0 ");
    EXPECT_EQ(client.Ask("4000 SHOTWIDTH1 -1 1 FRAMEIMAGENAME2 DEPTH"), "BADARG BADARG 0 ");
    EXPECT_EQ(client.Ask("1000 SETACTIVEOBJ1 ACTIVEOBJ"), "BADARG 0 ");
    EXPECT_EQ(client.Ask("9 FLUSHSHOT1 -1 VALIDATE1 0 VALIDATE1 0 PREVALIDATE1 DEPTH"), "BADARG BADARG 0 ");
    EXPECT_EQ(client.Ask("-3 5 COUNT2 99999 COUNT1"), "0 0 ");
    EXPECT_EQ(client.Ask("77 SETCURPANEL1 100000 GETPTYPE1 -4 GETP1 DEPTH"), "BADARG 0 0 ");
    // Every command on one shot checks its index, and pops its arguments whatever it answers.
    const char* shotLines[] = {
        R"(5 "x.png" SETSHOTNAME2)",
        "-1 1.5 ASPECTCHANGING2",
        "7 RENDERSHOT1",
        "3 0 ADJUSTTRACKERS2",
        "-2 RESETBLIPS1",
        "9 0 10 BLIPRANGE3",
        "4 MAXIPEEL1",
    };
    for (const char* line : shotLines) EXPECT_EQ(client.Ask(std::string(line) + " DEPTH"), "BADARG 0 ") << line;
    // The shot has no output file: writing at once is refused, and the refusal raised.
    EXPECT_EQ(client.Ask("0 5 2 BLIPRANGE3 0 RENDERSHOT1 DEPTH"),
              "0 0 RAISE \"Save Sequence: Bad filename or extension\" 0 ");
    // A mesh that isn't there is answered as a file that can't be read, each with its reason.
    EXPECT_EQ(client.Ask(R"("nothing.obj" 12 READOBJ2 "nothing.obj" -2 READXYZ2 "nothing.obj" -1 READOBJ2 )"
                         R"("a.what" -1 READMESH2 DEPTH)"),
              "-1 RAISE \"There is no mesh 12\" -1 RAISE \"There is no mesh -2\" -1 RAISE \"Import failed, the file "
              "can't be read: nothing.obj\" -1 RAISE \"Import failed, not a mesh file that can be read: a.what\" 0 ");
    EXPECT_EQ(client.Ask("7 SETFLOATPANEL1 -1 SETFLOATPANEL1 FLOATPANEL"), "BADARG BADARG 0 ");
    const std::string view = client.Ask("VIEW");
    EXPECT_EQ(client.Ask(R"("No Such Layout" SETROOMWITHVIEW1 VIEW)"), view);
    EXPECT_EQ(client.Ask(R"("No Such Layout" SETVIEW1 VIEW)"), view);
    EXPECT_EQ(client.Ask(R"("nope" VIEWPORTWINDOW1 ISNULLWINDOW1)"), "1 ");
  });
  // The refused render left no dialog behind, and nothing else asked: how long the dialog was up is the machine's.
  EXPECT_FALSE(drive::FindTopLevel("Save Processed Image Sequence"));
  EXPECT_EQ(platform::ModalDepth(), 0);
}

TEST_F(ListenerTest, EveryWordSurvivesArgumentsOutOfRange) {
  // Words that end the session, wait on purpose, or start other programs.
  const std::set<std::string_view> skipped = {"QUIT",         "MSLEEP1",      "SNOOP",        "RUNSCRIPTFILE2",
                                              "RUNIMPORTER3", "RUNEXPORTER3", "MULTIEXPORT",  "LOCK",
                                              "SOFTLOCK",     "SETCURDIR1",   "PLEASEMOVEME", "NEWSCENE",
                                              "RUNSOLVER",    "LMAQUERY",     "SETMCP",       "STARTSNOOPING"};
  drive::ModalDismisser dismisser;
  AsClient([&] {
    Client client;
    for (const ListenerWord& row : ListenerWords()) {
      if (row.kind == ListenerWordKind::Constant || skipped.contains(row.word)) continue;
      std::string line;
      for (const char* arguments : {"-1 -1 -1 -1 -1 -1 -1", "99999 99999 99999 99999 99999 99999 99999",
                                    R"("" "" "" "" "" "" "")", "2147483647 -2147483648 0 1e308 -1e308 0.0 7"})
        line += std::string(arguments) + " " + std::string(row.word) + " CLEARSTACK ";
      ASSERT_NE(client.Ask(line + "CANCEL MONDOCANCEL CANCELP WFPCANCEL"), "<closed>") << row.word;
    }
    EXPECT_EQ(client.Ask("ISLOCKED DEPTH"), "0 0 ");
  });
  EXPECT_TRUE(IsWindow(mainWindow()));
}

TEST_F(ListenerTest, ChangesJoinTheOpenTransactionWhoeverOpenedIt) {
  AsClient([&] {
    Client first, second;
    EXPECT_EQ(first.Ask("BEGIN 0 NEWTRACKER1"), "0 ");
    EXPECT_EQ(second.Ask("BEGIN MONDOBEGIN 0 NEWTRACKER1"),
              R"(RAISE "Already in Begin" RAISE "MondoBegin within existing MondoBegin or Begin" 1 )");
    EXPECT_EQ(second.Ask(R"("x.mov" 1.0 NEWSHOT2 "x.mov" 1.0 ADDSHOT2 DEPTH)"),
              R"(RAISE "Already in Begin" RAISE "Already in Begin" 0 )");
    EXPECT_EQ(first.Ask(R"("Two trackers" ACCEPT1 UNDOCOUNT TOPUNDONAME NUMTRACKER)"), R"(1 "Two trackers" 2 )");
  });
}

TEST_F(ListenerTest, AShotGivenAnotherFileTakesItsLength) {
  synth::ShotOptions options;
  options.width = 64;
  options.height = 48;
  options.frames = 7;
  const std::string first = synth::Shot(options).WriteSequence(folder.Path());
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("0 \"" + first + "\" SETSHOTNAME2 0 SHOTWIDTH1 DEPTH"), "64 0 ");
  });
  EXPECT_EQ(scene().GetShotName(0), first);
  EXPECT_EQ(scene().GetShotEnd(0), 6);
  std::string step;
  ASSERT_TRUE(scene().UndoName(step));
  EXPECT_EQ(step, "Set shot file");
}

// The frame bias is the number the source's first file carries, in fields when interlaced, also when the shot does
// not show its frames by those numbers; the start-frame preference plays no part while there is a shot.
TEST_F(ListenerTest, TheFrameBiasIsTheSourcesFirstFrameNumber) {
  synth::ShotOptions options;
  options.width = 32;
  options.height = 24;
  options.frames = 3;
  const std::string written = synth::Shot(options).WriteSequence(folder.Path());
  const size_t digits = written.rfind("0000");
  ASSERT_NE(digits, std::string::npos);
  const auto numbered = [&](int number) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", number);
    return std::string(written).replace(digits, 4, text);
  };
  for (int i = 2; i >= 0; --i) std::filesystem::rename(numbered(i), numbered(101 + i));
  const std::string first = numbered(101);
  const ScopedPref start(Pref::first1, 7);
  drive::ModalDismisser dismisser;
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("0 \"" + first + "\" SETSHOTNAME2 UIFRAMEBIAS"), "101 ");
  });
  scene().Begin();
  scene().Put(0, SHOT, 0, SHOT_MATCH_FRAME_NUMBERS);
  scene().Put(INTERLACE_EVEN, SHOT, 0, SHOT_INTLC);
  scene().Accept("Interlace");
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("UIFRAMEBIAS"), "202 ");
  });
}

// RENDERSHOT1 writes the shot at once through the Save Sequence dialog, which closes by itself and keeps the shot's
// settings as they were.
TEST_F(ListenerTest, ARenderedShotIsWrittenAtOnce) {
  synth::ShotOptions options;
  options.width = 64;
  options.height = 48;
  options.frames = 3;
  std::filesystem::create_directories(folder.File("footage"));
  const std::string footage = synth::Shot(options).WriteSequence(folder.File("footage"));
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("0 \"" + footage + "\" SETSHOTNAME2 DEPTH"), "0 ");
  });
  scene().Begin();
  scene().PutS(folder.File("out.0000.png"), SHOT, 0, SHOT_RENDER_FILE);
  scene().Accept("output");
  const std::string settings = scene().GetS(SHOT, 0, SHOT_RENDER_SET);
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("0 RENDERSHOT1"), "1 ");
  });
  for (const char* name : {"out.0000.png", "out.0001.png", "out.0002.png"})
    EXPECT_TRUE(FileExists(folder.File(name))) << name;
  EXPECT_FALSE(drive::FindTopLevel("Save Processed Image Sequence"));
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_RENDER_SET), settings);
}

TEST_F(ListenerTest, AShotAddedOrOpenedIsOneUndoStepWithItsCameraActive) {
  synth::ShotOptions options;
  options.width = 64;
  options.height = 48;
  options.frames = 5;
  const std::string first = synth::Shot(options).WriteSequence(folder.Path());
  const int cameras = scene().Count(OBJECT);
  std::string added, undone, opened;
  AsClient([&] {
    Client client;
    added = client.Ask("\"" + first + "\" 2.0 ADDSHOT2 OBJECT COUNT1 ACTIVEOBJ TOPUNDONAME");
    undone = client.Ask("UNDO OBJECT COUNT1 REDO OBJECT COUNT1");
    opened = client.Ask("\"" + first + "\" 1.5 NEWSHOT2 OBJECT COUNT1 ACTIVEOBJ UNDOCOUNT TOPUNDONAME");
  });
  EXPECT_EQ(added, "1 " + std::to_string(cameras + 1) + " " + std::to_string(cameras) + " \"Add Shot\" ");
  EXPECT_EQ(undone, std::to_string(cameras) + " " + std::to_string(cameras + 1) + " ");
  // A new scene of one camera, whose shot is the file with the aspect asked for; its only undo step opened it.
  EXPECT_EQ(opened, "1 1 0 1 \"opened shot\" ");
  EXPECT_EQ(scene().Get<double>(SHOT, 0, SHOT_REFASP), 1.5);
}

// A stereo pair added for a client is one undo step "Add Shot" holding both eyes' cameras; the right eye joins the
// fixup of the shot, and undoing the step takes both cameras away.
TEST_F(ListenerTest, AStereoPairAddedForAClientIsOneStepWithBothEyes) {
  synth::ShotOptions options;
  options.width = 64;
  options.height = 48;
  options.frames = 4;
  std::filesystem::create_directories(folder.File("left"));
  std::filesystem::create_directories(folder.File("right"));
  const std::string left = synth::Shot(options).WriteSequence(folder.File("left"));
  const std::string right = synth::Shot(options).WriteSequence(folder.File("right"));
  const int cameras = scene().Count(OBJECT), undos = scene().UndoCount();
  std::string added, undone;
  AsClient([&] {
    Client client;
    added = client.Ask("\"" + left + "\" \"" + right + "\" 0.0 ADDSTEREO3 OBJECT COUNT1 TOPUNDONAME DEPTH");
    undone = client.Ask("UNDO OBJECT COUNT1 REDO OBJECT COUNT1");
  });
  EXPECT_EQ(added, "1 " + std::to_string(cameras + 2) + " \"Add Shot\" 0 ");
  EXPECT_EQ(undone, std::to_string(cameras) + " " + std::to_string(cameras + 2) + " ");
  EXPECT_EQ(scene().UndoCount(), undos + 1);
  const int leftShot = scene().Count(SHOT) - 2;
  EXPECT_EQ(scene().Get<int>(SHOT, leftShot, SHOT_STEREO), STEREO_LEFT);
  EXPECT_EQ(scene().Get<int>(SHOT, leftShot + 1, SHOT_STEREO), STEREO_RIGHT);
  EXPECT_NE(scene().GetShotName(leftShot + 1).find("/right/"), std::string::npos);
}

// POSTVALIDATE1 only files its record in the client's transaction: the shot's stale frames stay cached until the
// step is redone, when the record drops them.
TEST_F(ListenerTest, APostValidationRecordActsWhenRedoneNotAtOnce) {
  const ScopedPref raw(Pref::rawcache, 0);
  synth::ShotOptions options;
  options.width = 64;
  options.height = 48;
  options.frames = 3;
  const std::string footage = synth::Shot(options).WriteSequence(folder.Path());
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("0 \"" + footage + "\" SETSHOTNAME2 DEPTH"), "0 ");
  });
  BWImage grey;
  GetShotCache(scene(), 0).GetBWImage(1, grey);
  ASSERT_TRUE(GetShotCache(scene(), 0).IsFrameCached(1));
  Client client;
  AsClient([&] { EXPECT_EQ(client.Ask("BEGIN DEPTH"), "0 "); });
  ASSERT_TRUE(scene().IsHolding());
  scene().SetShotExposureKey(0, 0, 2.0);
  AsClient([&] { EXPECT_EQ(client.Ask(R"(0 POSTVALIDATE1 "brighter" ACCEPT1 TOPUNDONAME)"), R"("brighter" )"); });
  // The frames cached before the change are still held, stale, until the step is redone.
  EXPECT_GT(InvalidateShotFrames(scene(), 0, false), 0);
  scene().Undo();
  scene().Redo();
  EXPECT_EQ(InvalidateShotFrames(scene(), 0, false), 0);
  // VALIDATE1 is how a client drops them at once.
  GetShotCache(scene(), 0).GetBWImage(1, grey);
  scene().Begin();
  scene().SetShotExposureKey(0, 0, 3.0);
  scene().Accept("brighter still");
  EXPECT_GT(InvalidateShotFrames(scene(), 0, false), 0);
  AsClient([&] { EXPECT_EQ(client.Ask("0 VALIDATE1 DEPTH"), "0 "); });
  EXPECT_EQ(InvalidateShotFrames(scene(), 0, false), 0);
}

// A point cloud read for a client goes through the options dialog and tells the user what it read, as from the File
// menu; so does a DXF drawing with groups it doesn't know.
TEST_F(ListenerTest, CloudsAndDrawingsSpeakToTheUserAsFromTheMenu) {
  const std::string cloud = folder.File("scan.xyz"), drawing = folder.File("face.dxf");
  ASSERT_TRUE(WriteWholeFile(cloud, "1 2 3\n4 5 6\n"));
  ASSERT_TRUE(WriteWholeFile(drawing,
                             "0\n3DFACE\n5\n2F\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n0\n22\n1\n32\n0\n"
                             "13\n0\n23\n1\n33\n0\n0\nEOF\n"));
  const std::shared_ptr<RecordedMessages> messages = RecordedMessages::InstallIn(scene());
  const int meshes = scene().Count(MESH);
  int asked = 0;
  drive::WhenShown("Lidar Reader Settings", [&](HWND dialog) {
    ++asked;
    drive::Click(GetDlgItem(dialog, IDOK));
  });
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("\"" + cloud + "\" -1 READXYZ2 \"" + drawing + "\" -1 READDXF2"),
              std::to_string(meshes) + " " + std::to_string(meshes + 1) + " ");
  });
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(messages->messages.size(), 2u);
  EXPECT_EQ(messages->messages[0], "Read 2 points. ");
  EXPECT_EQ(messages->messages[1], "1 unrecognized elements");
  EXPECT_EQ(messages->captions, (std::vector<std::string>{"Moravelle", "Moravelle"}));
  EXPECT_EQ(scene().Count(MESH, meshes, MESH_VTX), 2);
}

// A room switch or a save that a command asks for is carried out once the command's interpreter closes.
TEST_F(ListenerTest, ARoomSwitchAndASaveThatACommandAsksForHappen) {
  const int features = RoomManager(&scene()).FindRoomByName("Features");
  ASSERT_GE(features, 0);
  const int target = scene().currentRoom == features ? RoomManager(&scene()).FindRoomByName("Solve") : features;
  ASSERT_GE(target, 0);
  const std::string name = target == features ? "Features" : "Solve";
  ScriptDriverHooks& hooks = GetScriptDriverHooks();
  const ScriptDriverHooks saved = hooks;
  std::atomic<int> saves = 0;
  hooks.postSave = [&](MrvI&) { ++saves; };
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("\"" + name + R"(" "STR" "activeRoom" "SCENE" SETTSLATTRvar)"), "");
    client.Ask(R"(1.0 "DBL" 1 "SaveDeferred" "SCENE" CALLTSLvararg1)");
  });
  EXPECT_TRUE(drive::WaitUntil([&] { return scene().currentRoom == target; }));
  hooks.postSave = saved.postSave;
  EXPECT_EQ(saves, 1);
}

TEST_F(ListenerTest, MeshFilesAndReportsThatClientsFile) {
  const std::string obj = folder.File("tri.obj");
  ASSERT_TRUE(WriteWholeFile(obj, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("BEGIN \"" + obj + "\" -1 READOBJ2 MESH COUNT1 \"Read mesh\" ACCEPT1"), "0 1 ");
    EXPECT_EQ(client.Ask("\"" + obj + "\" 0 READMESH2 MESH COUNT1 UNDO MESH COUNT1"), "0 1 1 ");
    EXPECT_EQ(client.Ask("\"" + obj + "\" -1 READOBJ2 MESH COUNT1 UNDO MESH COUNT1"), "1 2 1 ");
    // The face comes back as a client would send it: 1-based corners, then its three visible edges.
    EXPECT_EQ(client.Ask(R"(2 1 "face" 0 "MESH" GETTSLMESHATTRvar)"), R"("FACE" 1 2 3 7 )");
    EXPECT_EQ(client.Ask(R"("Quads" 0 "MESH" CALLTSLvar)"), R"("LIST" 1 "FACE" 1 2 3 7 )");
    EXPECT_EQ(client.Ask(R"("bug" "model-x" "harness-y" "it broke" AIBUGREPORT4 DEPTH)"), "0 ");
  });
  std::string report;
  for (const FolderEntry& entry : ListFolder(CrashReportFolder(), "event-*.txt"))
    report = ReadWholeFile(MakePath(CrashReportFolder(), entry.name)).value_or("");
  EXPECT_NE(
      report.find("type: AI Bug Report\nvalue: Report Type: bug\nLLModel: model-x\nHarness: harness-y\nDescription: it "
                  "broke\n"),
      std::string::npos)
      << report;
  // While nobody follows the user's actions they are not reported, nor remembered for a crash report.
  const std::vector<std::string> before = CrashBreadcrumbs();
  NotifyUIEvent(40610, mainWindow(), kUIEventStart);
  EXPECT_EQ(CrashBreadcrumbs(), before);
  // With a client following them, an action that starts is remembered by its symbol's name, and the client hears
  // of it with the window, the action's name and the window's class.
  ListenerClient snooper(-1, "pin");
  CommandListener::AddClient(&snooper);
  NotifyUIEvent(40610, mainWindow(), kUIEventStart);
  CommandListener::RemoveClient(&snooper);
  const CrashBreadcrumbRecord started = CrashBreadcrumbRecords().back();
  EXPECT_EQ(started.text, "IDM_FILE_CLOSE");
  EXPECT_EQ(started.type, "user");
  EXPECT_EQ(started.category, "start");
  EXPECT_EQ(started.level, "info");
  const std::optional<ListenerEvent> event = snooper.WaitForEvent();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->value, 40610);
  EXPECT_EQ(event->type, kUIEventStart);
  const char* name = ActionNameById(40610);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(event->text, "main window|" + std::string(name) + "|" + GetClassNameStr(mainWindow()));
  EXPECT_GE(FindAction(name), 0);
  EXPECT_EQ(FindAction("no such action"), -1);
  EXPECT_EQ(ActionNameById(-12345), nullptr);
}

TEST_F(ListenerTest, TrackersByIndexAndName) {
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("0 NEWTRACKER1 NUMTRACKER 0 NUMTRACKER1 UNDOCOUNT"), "0 1 1 1 ");
    EXPECT_EQ(client.Ask("5 FLASHTRACKER1 -1 FLASHTRACKER1 0 FLASHTRACKER1 7 FLASHTRACKER1 FLASHTRACKERS DEPTH"),
              "BADARG BADARG 0 ");
    EXPECT_EQ(client.Ask(R"("tracker1" "TRKCUR" FINDTSLBYNAME2 DEPTH RETRIEVE1 RETRIEVE1)"), R"(2 "TRK" 0 )");
    EXPECT_EQ(client.Ask(R"("TRACKER1" "TRK" FINDIDXBYNAME2 "tracker1" "TRKCUR" FINDIDXBYNAME2)"), "0 0 ");
    EXPECT_EQ(
        client.Ask(R"("Camera01" "CAM" FINDIDXBYNAME2 "Camera01" "MOBJ" FINDIDXBYNAME2 "x" "WHAT" FINDIDXBYNAME2)"),
        "0 -1 -1 ");
    EXPECT_EQ(client.Ask("0 0 NTHTRACKER2 DEPTH POP1 7 NTHTRACKER1 -1 NTHSELTRK1"), "0 1 -1 -1 ");
    // A bad object index is answered once, and stays on the stack as a good one does.
    EXPECT_EQ(client.Ask("9 0 NTHTRACKER2 DEPTH POP1 9 NUMTRACKER1 DEPTH"), "BADARG 1 BADARG 0 ");
    EXPECT_EQ(client.Ask("99 NEWTRACKER1 5 DELETETRACKER1 -2 DELETETRACKER1 NUMTRACKER"), "BADARG BADARG 1 ");
    EXPECT_EQ(client.Ask("0 DELETETRACKER1 NUMTRACKER"), "0 ");
    EXPECT_EQ(client.Ask(R"("OBJ" CREATENEWTSLvar 0 "TRK" CREATENEWTSLvar "LIGHT" CREATENEWTSLvar)"), "1 0 0 ");
    EXPECT_EQ(client.Ask(R"("NOWHERE" CREATENEWTSLvar 0 "NOWHERE" DELETETSL2 DEPTH)"), "BADARG BADARG 0 ");
    EXPECT_EQ(client.Ask(R"(-1 "OBJ" DELETETSL2 9 "OBJ" DELETETSL2 1 "OBJ" DELETETSL2 OBJECT COUNT1)"), "1 0 1 1 ");
    EXPECT_EQ(client.Ask(R"(5 "LIGHT" DELETETSL2 0 "LIGHT" DELETETSL2 LITE COUNT1)"), "BADARG 0 ");
  });
  EXPECT_EQ(state().flashTrackers, std::vector<int>{0});
}

TEST_F(ListenerTest, EveryKindOfItemIsMadeAndDeleted) {
  SetShotLength(10);
  const int splines = scene().CountOrZero(SPLINE), phases = scene().CountOrZero(PHASE);
  std::string made, refused, deleted, named;
  AsClient([&] {
    Client client;
    made = client.Ask(R"("NOTE" CREATENEWTSLvar 3 "PHASE" CREATENEWTSLvar 0 "ADVCNS" CREATENEWTSLvar )"
                      R"(0 "SPLINE" CREATENEWTSLvar 0 "STOREPREP" CREATENEWTSLvar)");
    refused = client.Ask(R"(16 "ADVCNS" CREATENEWTSLvar 5 "SPLINE" CREATENEWTSLvar -1 "PHASE" CREATENEWTSLvar DEPTH)");
    deleted = client.Ask(R"(0 "ADVCNS" DELETETSL2 -1 "SPLINE" DELETETSL2 ADVCNS COUNT1 DEPTH)");
    named = client.Ask(R"("NOTE" CREATENEWTSLvar 0 "NOTE" DELETETSL2 "note2" "NOTE" FINDIDXBYNAME2 )"
                       R"("Note1" "NOTE" FINDIDXBYNAME2 DEPTH)");
  });
  EXPECT_EQ(made, "0 " + std::to_string(phases) + " 0 " + std::to_string(splines) + " 0 ");
  // A note keeps its number when an earlier one goes, and is found by it.
  EXPECT_EQ(named, "1 0 -1 0 ");
  EXPECT_EQ(refused, "BADARG BADARG BADARG 0 ");
  EXPECT_EQ(deleted, "0 0 ");
  EXPECT_EQ(scene().CountOrZero(NOTE), 1);
  EXPECT_EQ(scene().CountOrZero(SPLINE), splines + 1);
  EXPECT_EQ(scene().CountOrZero(PHASE), phases + 1);
  // The preset is named for the user to change, and is the shot's active one.
  EXPECT_EQ(scene().GetS(PREPSET, 0, PREPSET_NAME), "ChangeMyName!");
  EXPECT_EQ(GetActivePrepSet(scene(), 0), 0);
}

TEST_F(ListenerTest, EveryKindOfItemCanBeNamedByAReference) {
  SetShotLength(10);
  std::string made, names, live, presets;
  const WFPreset* user = PresetStore().Source(3);
  ASSERT_TRUE(user && user->Parent());
  const std::string uid = std::to_string(user->Uid()), rootUid = std::to_string(user->Parent()->Uid());
  AsClient([&] {
    Client client;
    made = client.Ask(R"("NOTE" CREATENEWTSLvar 3 "PHASE" CREATENEWTSLvar 0 "ADVCNS" CREATENEWTSLvar )"
                      R"(0 "SPLINE" CREATENEWTSLvar 0 "STOREPREP" CREATENEWTSLvar CLEARSTACK)");
    names =
        client.Ask(R"("nm" 0 "NOTE" GETTSLATTRvar "nm" 0 "STOREPREP" GETTSLATTRvar )"
                   R"("Tail" "STR" "nm" 0 "ADVCNS" SETTSLATTRvar "nm" "Tail" "ADVCNS" FINDTSLBYNAME2 GETTSLATTRvar )"
                   R"("nm" 9 "PHASE" GETTSLATTRvar)");
    live = client.Ask(R"("live" 0 "SHOT" GETTSLATTRvar)");
    presets = client.Ask("\"isSource\" \"" + uid + "\" \"WFPRESET\" GETTSLATTRvar \"parent\" \"" + uid +
                         "\" \"WFPRESET\" GETTSLATTRvar \"isValid\" \"12345\" \"WFPRESET\" GETTSLATTRvar");
  });
  EXPECT_EQ(presets, R"("DBL" 1.000000000000000e+00 "WFPRESET" ")" + rootUid + R"(" "DBL" 0.000000000000000e+00 )");
  EXPECT_EQ(
      names,
      R"("STR" "Note1" "STR" "ChangeMyName!" "STR" "Tail" RAISE "Run-time error, Getting attribute of null object" )");
  EXPECT_EQ(scene().GetS(ADVCNS, 0, 1), "Tail");
  EXPECT_EQ(live, R"("LIVEPREP" 0 )");
}

TEST_F(ListenerTest, TheSessionsScriptSettingsReachTheInterpretersOfItsCommands) {
  std::string before, after;
  AsClient([&] {
    Client client;
    before = client.Ask(R"("recalcSplines" "SCENE" GETTSLATTRvar)");
    after = client.Ask(R"(0 SETTSLRECALC1 "recalcSplines" "SCENE" GETTSLATTRvar)");
  });
  EXPECT_EQ(before, R"("DBL" 1.000000000000000e+00 )");
  EXPECT_EQ(after, R"("DBL" 0.000000000000000e+00 )");
}

TEST_F(ListenerTest, ScriptObjectsReadAndWriteAttributes) {
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask(R"("nm" 0 "OBJ" GETTSLATTRvar)"), R"("STR" "Camera01" )");
    EXPECT_EQ(client.Ask(R"("Hero" "STR" "nm" 0 "OBJ" SETTSLATTRvar "nm" 0 "OBJ" GETTSLATTRvar)"), R"("STR" "Hero" )");
    EXPECT_EQ(client.Ask(R"("nm" 7 "OBJ" GETTSLATTRvar DEPTH)"),
              R"(RAISE "Run-time error, Getting attribute of null object" 0 )");
    // Only an integer names an item; a text or a real names none, and is used up all the same.
    for (const char* index : {R"("0")", "0.0"})
      EXPECT_EQ(client.Ask(R"("nm" )" + std::string(index) + R"( "OBJ" GETTSLATTRvar DEPTH)"),
                R"(RAISE "Run-time error, Getting attribute of null object" 0 )")
          << index;
    EXPECT_EQ(
        client.Ask(R"(1 3 "nm" 0 "OBJ" GETTSLANIMATTRvar)"),
        R"(RAISE "Run-time error, Frame range is incorrect, should be inclusive..exclusive; frame numbers are 0-based." )");
    EXPECT_EQ(client.Ask(R"(2 0 "nm" 0 "OBJ" GETTSLANIMATTRvar)"), R"("STR" "Hero" "Hero" )");
    EXPECT_EQ(client.Ask(R"("nm" "NOWORD" GETTSLATTRvar)"),
              R"(RAISE "Run-time error, Getting attribute of null object" )");
    // A null met inside a longer path raises the command's own words, as one met at the last part does.
    EXPECT_EQ(client.Ask(R"("Hero" "STR" "pos.x" 7 "OBJ" SETTSLATTRvar)"),
              R"(RAISE "Run-time error, Setting attribute on null object" )");
    EXPECT_EQ(client.Ask(R"("Hero" "STR" 1 0 "pos.x" 7 "OBJ" SETTSLANIMATTRvar)"),
              R"(RAISE "Run-time error, Setting attribute on null object" )");
    EXPECT_EQ(client.Ask(R"("pos.Quads" 7 "OBJ" CALLTSLvar)"),
              R"(RAISE "Run-time error, Calling method on null object" )");
    EXPECT_EQ(client.Ask(R"(1.0 "DBL" 1 "pos.Quads" 7 "OBJ" CALLTSLvararg1)"),
              R"(RAISE "Run-time error, Calling method on null object" )");
    EXPECT_EQ(client.Ask(R"("Anim" "STR" 1 0 "nm" 0 "OBJ" SETTSLANIMATTRvar "nm" 0 "OBJ" GETTSLATTRvar)"),
              R"("STR" "Anim" )");
    EXPECT_EQ(client.Ask(R"(2 1 "nm" 0 "OBJ" GETTSLMESHATTRvar)"), R"(RAISE "Run-time error, Not an object list" )");
    EXPECT_EQ(client.Ask(R"("5" "CAM" FINDTSLBYUID2 RETRIEVE1 RETRIEVE1 "7" "NOKIND" FINDTSLBYUID2 DEPTH CLEARSTACK)"),
              R"("OBJ" -1 2 )");
    EXPECT_EQ(client.Ask(R"("Hero" "STR" "nm" 0 "OBJ" SETTSLATTRvar)"), "");
    // A part of a value attribute is written back into the object, as the same assignment in a script is.
    EXPECT_EQ(client.Ask(R"(3.0 "DBL" "pos.x" 0 "OBJ" SETTSLATTRvar "pos.x" 0 "OBJ" GETTSLATTRvar)"),
              R"("DBL" 3.000000000000000e+00 )");
  });
  EXPECT_EQ(scene().GetS(OBJECT, 0, 0), "Hero");
  EXPECT_GT(scene().UndoCount(), 0);
}

TEST_F(ListenerTest, AFailedSaveIsAnAnswerNotADialog) {
  AsClient([&] {
    Client client;
    const std::string path = folder.File("missing/sub/scene.mvi");
    EXPECT_EQ(client.Ask("\"" + path + "\" SETMVIFILENAME1 MARKCHANGED"), "");
    const std::string reply = client.Ask("SAVEFILENOW");
    EXPECT_TRUE(reply.starts_with("0 RAISE \"File could not be written")) << reply;
    EXPECT_EQ(client.Ask("HASCHANGED"), "1 ");
  });
}

// An error that a command would report in a box is the client's answer. Questions are put to the user as for the
// menu, in a box of the program's windows that another connection can answer; and the lock holder, whom the main
// thread serves alone, is answered as the user is: its failure shows and nothing is raised.
TEST_F(ListenerTest, ErrorsAreTheClientsAnswerAndQuestionsTheUsers) {
  std::vector<std::string> shown;
  const drive::MessageBoxAnswerer answerer([&](const std::string& text) {
    shown.push_back(text);
    return std::string("OK");
  });
  AsClient([&] {
    Client client, other;
    EXPECT_EQ(client.Ask("0 \"OBJ\" DELETETSL2"), "0 RAISE \"The last camera can not be deleted\" ");
    EXPECT_EQ(client.Ask("LOCK 0 \"OBJ\" DELETETSL2 UNLOCK"), "0 ");
    std::string asked;
    std::thread newScene([&] { asked = client.Ask("MARKCHANGED NEWSCENE HASCHANGED"); });
    EXPECT_TRUE(drive::WaitUntil([&] { return other.Ask("POPUPWINDOW TESTNULLWINDOW1") == "0 "; }, 10000));
    EXPECT_EQ(other.Ask("POPUPWINDOW \"Scene changed, save file?\" FINDBYNAME2 TESTNULLWINDOW1"), "0 ");
    EXPECT_EQ(other.Ask("POPUPWINDOW \"Cancel\" FINDBYNAME2 CLICKBUTTON1"), "");
    newScene.join();
    EXPECT_EQ(asked, "1 ") << "asked, and cancelled";
    EXPECT_EQ(client.Ask("CLEARCHANGED \"x.mov\" 1.0 NEWSHOT2"),
              "0 RAISE \"Can't open the shot x.mov: there is no such file\" ");
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"The last camera can not be deleted"}));
}

// A question that a posted word leads to stays on the screen, since the client waits for no answer; it is a dialog
// of the window tree, so POPUPWINDOW finds it, the main window waits behind it, and the window words answer it.
TEST_F(ListenerTest, AQuestionAfterAPostedWordIsFoundAndAnsweredThroughThePort) {
  std::atomic<int> desktopBoxes = 0;  // the desktop's own boxes, which the port can't reach, are cancelled here
  const drive::MessageBoxAnswerer answerer([&](const std::string&) { return ++desktopBoxes, std::string("Cancel"); });
  AsClient([&] {
    Client client;
    const auto waitFor = [&](const std::string& line, const std::string& reply) {
      for (int i = 0; i < 500; ++i) {
        if (client.Ask(line) == reply) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return false;
    };
    // New and closing the window ask whether to save; Cancel keeps the scene as it is.
    for (const char* post : {"MARKCHANGED 40001 PCLICKMENUID1", "MARKCHANGED MAINWINDOW 40001 PCLICKMENUID2",
                             "MARKCHANGED MAINWINDOW PCLOSEWINDOW1"}) {
      EXPECT_EQ(client.Ask(post), "") << post;
      ASSERT_TRUE(waitFor("POPUPWINDOW TESTNULLWINDOW1", "0 ")) << post << ": no pop-up found";
      EXPECT_EQ(client.Ask("POPUPWINDOW WINDOWNAME1 MAINWINDOW ISWINDOWENABLED1"), "\"Moravelle\" 0 ") << post;
      for (const char* text : {"Scene changed, save file?", "Yes", "No"})
        EXPECT_EQ(client.Ask(std::string("POPUPWINDOW \"") + text + "\" FINDBYNAME2 TESTNULLWINDOW1"), "0 ") << text;
      EXPECT_EQ(client.Ask("POPUPWINDOW \"Cancel\" FINDBYNAME2 CLICKBUTTON1"), "");
      EXPECT_TRUE(waitFor("POPUPWINDOW TESTNULLWINDOW1 MAINWINDOW ISWINDOWENABLED1", "1 1 ")) << post;
      EXPECT_EQ(client.Ask("HASCHANGED"), "1 ") << post;
    }
    client.Ask("CLEARCHANGED");
  });
  EXPECT_EQ(desktopBoxes.load(), 0);
}

// Neither the missing footage nor a render file that the preferences say to ask for is asked for: the open answers
// as a success, and the log names both files.
TEST_F(ListenerTest, AProjectWhoseFilesAreGoneOpensWithoutAsking) {
  drive::ModalDismisser dismisser;
  const ScopedPref askForOutputs(Pref::askMissingSaveFiles, 2);
  synth::ShotOptions options;
  options.width = 64;
  options.height = 48;
  options.frames = 3;
  std::filesystem::create_directories(folder.File("footage"));
  const std::string footage = synth::Shot(options).WriteSequence(folder.File("footage"));
  const std::string render = "/gone/renders/take.mov";
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("0 \"" + footage + "\" SETSHOTNAME2"), "");
  });
  scene().Begin();
  scene().PutS(render, SHOT, 0, SHOT_RENDER_FILE);
  scene().Accept("Render file");
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("\"" + folder.File("p.mvi") + "\" SETMVIFILENAME1 SAVEFILENOW"), "1 ");
  });
  std::filesystem::remove_all(folder.File("footage"));
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("CLEARCHANGED \"" + folder.File("p.mvi") + "\" OPENMVI1"), "1 ");
  });
  EXPECT_EQ(dismisser.Dismissed(), 0);
  EXPECT_EQ(scene().GetS(SHOT, 0, SHOT_RENDER_FILE), render);
  FlushLog();
  const std::string log = ReadWholeFile(GetLogFilePath()).value_or("");
  for (const std::string& file : {footage, render})
    EXPECT_NE(log.find("Warning: file " + file + " not found, unavailable."), std::string::npos) << file;
}

TEST_F(ListenerTest, QuitWithUnsavedChangesAsksTheUserAsClosingTheWindowDoes) {
  std::vector<std::string> questions;
  std::string answer = "Cancel";
  const auto answerQuestion = [&] {
    drive::WhenModal([&] {
      questions.push_back(drive::MessageBoxText());
      drive::PressMessageBoxButton(answer);
    });
  };
  answerQuestion();
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("MARKCHANGED QUIT"), "");
  });
  ASSERT_TRUE(drive::WaitUntil([&] { return !questions.empty(); }, 10000));
  drive::Settle();
  EXPECT_EQ(questions, std::vector<std::string>{"Scene changed, save file?"});
  // Cancelled, the program stays with its changes.
  ASSERT_TRUE(IsWindow(mainWindow()));
  EXPECT_GT(scene().ChangeCount(), 0);

  answer = "No";
  answerQuestion();
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("QUIT"), "");
  });
  ASSERT_TRUE(drive::WaitUntil([&] { return questions.size() == 2; }, 10000));
  EXPECT_TRUE(drive::WaitUntil([&] { return MainWindowOf(scene()) == nullptr; }, 10000));
}

TEST_F(ListenerTest, TheStackIsBoundedInItemsAndInText) {
  AsClient([&] {
    Client client;
    const std::string full = "RAISE \"The stack is full: it holds at most 65536 items and 67108864 bytes of text\" ";
    std::string ones;
    for (size_t i = 0; i < ListenerClient::kMostStackItems; ++i) ones += "1 ";
    EXPECT_EQ(client.Ask(ones + "2"), full);
    EXPECT_EQ(client.Ask("DEPTH DUPL1"), "65536 " + full);
    EXPECT_EQ(client.Ask("CLEARSTACK DEPTH"), "0 ");
    const std::string text = "\"" + std::string(40 << 20, 't') + "\"";
    EXPECT_EQ(client.Ask(text), "");
    EXPECT_EQ(client.Ask(text + " DEPTH"), full + "1 ");
    EXPECT_EQ(client.Ask("POP1 " + text + " DEPTH"), "1 ");
  });
}

TEST_F(ListenerTest, OnlyScriptsAreSyntaxChecked) {
  AsClient([&] {
    Client client;
    const std::string secret = folder.Write("secret.txt", "password = hunter2 (\n");
    EXPECT_EQ(client.Ask("\"" + secret + "\" TESSELSYNTAXCHECK1"), "\"Only Tessel scripts (.tsl) can be checked\" ");
    // A link named like a script is checked as the file it leads to.
    const std::string link = folder.File("secret.tsl");
    ASSERT_EQ(symlink(secret.c_str(), link.c_str()), 0);
    EXPECT_EQ(client.Ask("\"" + link + "\" TESSELSYNTAXCHECK1"), "\"Only Tessel scripts (.tsl) can be checked\" ");
    const std::string script = folder.Write("bad.tsl", "x = (1 +\n");
    EXPECT_NE(client.Ask("\"" + script + "\" TESSELSYNTAXCHECK1"), "\"\" ");
    EXPECT_EQ(client.Ask("\"" + folder.Write("good.tsl", "x = 1\n") + "\" TESSELSYNTAXCHECK1"), "\"\" ");
  });
}

TEST_F(ListenerTest, PythonScriptsObeyTheSettingForSystem) {
  // A script no one shipped, which a client could have written with an exporter.
  const std::string script = folder.Write("x.py", "import os\nos.system('touch ran')\n");
  {
    const ScopedSystemSetting who(0);
    AsClient([&] {
      Client client;
      EXPECT_EQ(client.Ask("\"" + script + "\" 1 RUNSCRIPTFILE2"),
                "RAISE \"Running python scripts is disabled by the setting for system(); see Edit/Configure AIs.\" ");
    });
  }
  // Allowed, a script that cannot start and says nothing (here no Python may be used) is answered as a failure.
  {
    const ScopedSystemSetting who(2);
    const char* const saved = std::getenv("MORAVELLE_PYTHON_PATH");
    const std::string kept = saved ? saved : "";
    setenv("MORAVELLE_PYTHON_PATH", "(disabled)", 1);
    AsClient([&] {
      Client client;
      EXPECT_EQ(client.Ask("\"" + script + "\" 1 RUNSCRIPTFILE2"), "RAISE \"The script did not complete\" ");
    });
    if (saved)
      setenv("MORAVELLE_PYTHON_PATH", kept.c_str(), 1);
    else
      unsetenv("MORAVELLE_PYTHON_PATH");
  }
  // Each setting, for a built-in script and another, asked for by an AI or not.
  struct Case {
    int setting;
    bool builtIn, forAnAI, allowed;
  };
  for (const Case& c : {Case{0, true, true, true}, Case{0, false, false, false}, Case{1, false, false, true},
                        Case{1, false, true, false}, Case{1, true, true, true}, Case{2, false, true, true}}) {
    const ScopedSystemSetting who(c.setting);
    EXPECT_EQ(MayRunPrograms(c.builtIn, c.forAnAI), c.allowed) << c.setting << c.builtIn << c.forAnAI;
  }
}

}  // namespace
