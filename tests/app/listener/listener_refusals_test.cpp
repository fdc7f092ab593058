// What the command port refuses rather than leaving its client, the scene or the program in a state it can't get out
// of: whole-scene words inside a transaction, clients that stop reading or hang up, choosers that nobody can reach.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "app/listener/listener_client.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/os/local_socket.h"
#include "core/platform/application.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/ids/solver_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "listener_fixture.h"
#include "scene/db/scene.h"
#include "script/driver/launchers.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/core/scoped_pref.h"
#include "ui/window/commands.h"

namespace {

void Rename(MrvI& scene, const char* name) {
  Db(scene).Begin();
  scene.SetObjName(0, name);
  Db(scene).Accept("Rename");
}

// Each of these replaces, loads, saves or closes the scene, or runs over all of it, and makes undo steps of its own:
// inside an open transaction, whoever opened it, it is refused with its items popped, and nothing changes.
TEST_F(ListenerTest, WholeSceneWordsAreRefusedWithinATransaction) {
  Rename(scene(), "Kept");
  const std::string script = folder.Write("s.tsl", "//TESSEL\n"), project = folder.File("p.mvi");
  const std::string words[] = {
      "NEWSCENE",
      "\"" + folder.File("x.png") + "\" 0.0 NEWSHOT2",
      "\"a.png\" \"b.png\" 0.0 NEWSTEREO3",
      "\"x.png\" 0.0 ADDSHOT2",
      "\"a.png\" \"b.png\" 0.0 ADDSTEREO3",
      "\"" + project + "\" OPENMVI1",
      "\"" + project + "\" 1 MERGEMVI2",
      "SAVEIFCHANGED",
      "SAVEFILENOW",
      "QUIT",
      "0 RUNSOLVER",
      "\"" + script + "\" 1 RUNSCRIPTFILE2",
      "\"FBX\" \"" + folder.File("o.fbx") + "\" 1 RUNEXPORTER3",
      "\"Mesh\" \"" + folder.File("m.obj") + "\" 1 RUNIMPORTER3",
      "MULTIEXPORT",
      // The menu's commands that do the same, clicked or posted.
      "40610 CLICKMENUID1",
      "MAINWINDOW 40003 CLICKMENUID2",
      "40001 PCLICKMENUID1",
      "MAINWINDOW 41200 PCLICKMENUID2",
      "52000 CLICKMENUID1",
  };
  const std::string refused = "RAISE \"Already in Begin\" 0 ";
  AsClient([&] {
    Client client, other;
    ASSERT_EQ(client.Ask("\"" + project + "\" SETMVIFILENAME1 SAVEFILENOW"), "1 ");
    // A preset transaction too: the new, opened or merged scene would flush the presets' history under it.
    const struct {
      const char *open, *opened, *cancel;
    } kTransactions[] = {{"BEGIN 0 NEWTRACKER1 DEPTH", "0 0 ", "CANCEL"},
                         {"MONDOBEGIN 0 NEWTRACKER1 DEPTH", "0 0 ", "MONDOCANCEL"},
                         {"WFPBEGIN DEPTH", "0 ", "WFPCANCEL"}};
    for (const auto& [open, opened, cancel] : kTransactions) {
      ASSERT_EQ(client.Ask(open), opened) << open;
      for (const std::string& word : words) {
        EXPECT_EQ(client.Ask("MARKCHANGED " + word + " DEPTH"), refused) << open << ": " << word;
        EXPECT_EQ(other.Ask(word + " DEPTH"), refused) << "another client's " << open << ": " << word;
      }
      EXPECT_EQ(client.Ask(cancel), "");
    }
    EXPECT_EQ(client.Ask("NUMTRACKER CLEARCHANGED"), "0 ");
  });
  EXPECT_FALSE(Db(scene()).IsHolding());
  EXPECT_EQ(scene().GetObjName(0), "Kept");
  EXPECT_TRUE(IsWindow(mainWindow()));
}

// The user's menu, keys and start screen reach the same commands between a client's words. While the client's
// transaction is open each is refused with a message that says why: the program goes on, the scene and its file stay
// as they were and the client's transaction with them. Once it is closed they run again.
TEST_F(ListenerTest, TheUsersWholeSceneCommandsAreRefusedWhileAClientsTransactionIsOpen) {
  Rename(scene(), "Kept");
  TempFolder scripts;
  scripts.Write("export.tsl", "//TESSELX .txt Plain Text\n@[\"exported \" Cam[1].nm]@");
  scripts.Write("import.tsl", "//TESSELI .txt Name Reader\nCam[1].nm = \"imported\"");
  scripts.Write("rename.tsl", "//TESSELT Rename Camera\nCam[1].nm = \"renamed\"");
  ExtraScriptFolders() = {scripts.Path()};
  Send(IDM_FILE_LOOKSCRIPT);
  ExtraScriptFolders().clear();
  const std::string project = folder.File("p.mvi");
  Client client;
  const auto ask = [&](const std::string& line) {
    std::string reply;
    AsClient([&] { reply = client.Ask(line); });
    return reply;
  };
  ASSERT_EQ(ask("\"" + project + "\" SETMVIFILENAME1 SAVEFILENOW"), "1 ");
  std::filesystem::remove(project);
  const int commands[] = {IDM_FILE_SAVE,
                          IDM_FILE_CLOSE,
                          IDM_FILE_NEW,
                          IDM_FILE_OPEN,
                          IDM_FILE_SAVEAS,
                          IDM_FILE_SAVECOPY,
                          IDM_FILE_SAVENEXT,
                          IDM_IMP_SHOT,
                          IDM_FILE_MERGE,
                          IDM_FILE_EXIT,
                          kExporterCommands + FindScriptByTitle(Scripts().exporters, "Plain Text"),
                          kImporterCommands + FindScriptByTitle(Scripts().importers, "Name Reader"),
                          kToolScriptCommands + FindScriptByTitle(Scripts().menuScripts, "Rename Camera")};
  std::vector<std::string> boxes;
  const drive::MessageBoxAnswerer answer([&](const std::string& text) {
    boxes.push_back(text);
    return text.find("transaction") != std::string::npos ? "OK" : "No";
  });
  const struct {
    const char *open, *opened, *trackers, *cancel;
  } kTransactions[] = {{"BEGIN 0 NEWTRACKER1 DEPTH", "0 0 ", "1 ", "CANCEL"},
                       {"MONDOBEGIN 0 NEWTRACKER1 DEPTH", "0 0 ", "1 ", "MONDOCANCEL"},
                       {"WFPBEGIN DEPTH", "0 ", "0 ", "WFPCANCEL"}};
  for (const auto& [open, opened, trackers, cancel] : kTransactions) {
    ASSERT_EQ(ask(open), opened) << open;
    for (const int id : commands) {
      ASSERT_TRUE(IsCommandEnabled(scene(), id)) << id;
      boxes.clear();
      Send(id);
      ASSERT_TRUE(IsWindow(mainWindow())) << open << ": " << id;
      ASSERT_EQ(boxes.size(), 1u) << open << ": " << id;
      EXPECT_NE(boxes[0].find("command port client's transaction is open"), std::string::npos) << boxes[0];
    }
    EXPECT_EQ(ask("NUMTRACKER"), trackers) << open;
    EXPECT_EQ(ask(cancel), "");
  }
  EXPECT_EQ(scene().GetObjName(0), "Kept");
  EXPECT_EQ(ask("NUMTRACKER"), "0 ");
  EXPECT_FALSE(std::filesystem::exists(project));
  boxes.clear();
  Send(IDM_FILE_SAVE);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(std::filesystem::exists(project));
}

// A client whose transaction is open and that then stops taking its replies, or hangs up in the middle of a long
// sleep, is let go and its transaction cancelled, so that other clients can open theirs.
TEST_F(ListenerTest, AClientThatStopsReadingOrHangsUpLeavesNoTransactionOpen) {
  const std::string busy = "MondoBegin within existing MondoBegin or Begin";
  AsClient([&] {
    Client other;
    {
      Client stalled;
      ASSERT_EQ(stalled.Ask("BEGIN DEPTH"), "0 ");
      EXPECT_EQ(other.Ask("MONDOBEGIN"), "RAISE \"" + busy + "\" ");
      // Lines whose replies are a mebibyte each, never read: the reader's sends fill every buffer and then stall.
      std::atomic<bool> sending = true;
      std::thread flood([&] {
        const std::string line = "\"" + std::string(1 << 20, 'x') + "\" RETRIEVE1\n";
        for (int i = 0; i < 256 && sending; ++i)
          if (!SendAll(stalled.Socket(), line)) break;
      });
      const bool cancelled = drive::WaitUntil([&] { return other.Ask("MONDOBEGIN") == ""; }, 30000);
      sending = false;
      ShutDownSocket(stalled.Socket());
      flood.join();
      ASSERT_TRUE(cancelled) << "the stalled client's transaction is still open";
      EXPECT_EQ(other.Ask("MONDOCANCEL"), "");
    }
    {
      Client sleeping;
      SendAll(sleeping.Socket(), "BEGIN 60000 MSLEEP1\n");
      // Its BEGIN is open once the scene holds, as asked on the main thread that owns it; a loaded machine may take a
      // while to get there.
      ASSERT_TRUE(drive::WaitUntil([&] {
        std::promise<bool> holding;
        PostToMainThread([&] { holding.set_value(Db(scene()).IsHolding()); });
        return holding.get_future().get();
      })) << "the sleeping client's BEGIN never opened";
      // The sleep is the client's own: the main thread answers meanwhile.
      const auto asked = std::chrono::steady_clock::now();
      EXPECT_EQ(other.Ask("MONDOBEGIN"), "RAISE \"" + busy + "\" ");
      EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    }
    EXPECT_TRUE(drive::WaitUntil([&] { return other.Ask("MONDOBEGIN") == ""; }, 10000));
    EXPECT_EQ(other.Ask("MONDOCANCEL"), "");
  });
  EXPECT_FALSE(Db(scene()).IsHolding());
}

// A chooser that a word would open is the desktop's, out of every client's reach: the word answers its question
// instead and goes on as if it was dismissed.
TEST_F(ListenerTest, ChoosersThatAWordWouldOpenAreItsAnswer) {
  drive::ModalDismisser dismisser;
  Rename(scene(), "Kept");
  AsClient([&] {
    Client client;
    const std::string opened = client.Ask("CLEARCHANGED \"\" OPENMVI1");
    EXPECT_TRUE(opened.starts_with("0 RAISE \"") && opened.find("a file to open is asked for") != std::string::npos)
        << opened;
    for (const char* line :
         {"\"\" 0.0 NEWSHOT2", "\"\" \"\" 0.0 NEWSTEREO3", "\"\" 0.0 ADDSHOT2", "\"\" \"\" 0.0 ADDSTEREO3"}) {
      const std::string reply = client.Ask(std::string("CLEARCHANGED ") + line + " DEPTH");
      EXPECT_TRUE(reply.starts_with("0 RAISE \"") && reply.find("a file to open is asked for") != std::string::npos &&
                  reply.ends_with("\" 0 "))
          << line << ": " << reply;
    }
    const std::string saved = client.Ask("CLEARCHANGED NEWSCENE SAVEFILENOW");
    EXPECT_TRUE(saved.starts_with("0 RAISE \"") && saved.find("a file to save is asked for") != std::string::npos)
        << saved;
    EXPECT_EQ(client.Ask("OBJECT COUNT1"), "1 ");
  });
  EXPECT_EQ(dismisser.Dismissed(), 0);
}

// The question that saving a scene with a large mesh asks is a box of the program's windows: while the saving client
// waits, another connection finds it with POPUPWINDOW and answers it, and the save goes on with that answer.
TEST_F(ListenerTest, TheMeshSavingQuestionIsAnsweredThroughThePort) {
  const ScopedPref everyMeshIsLarge(Pref::meshDeDupeMin, 0.0);
  const std::string obj = folder.File("tri.obj"), project = folder.File("mesh.mvi");
  ASSERT_TRUE(WriteWholeFile(obj, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
  AsClient([&] {
    Client saver, answerer;
    ASSERT_EQ(saver.Ask("\"" + obj + "\" -1 READOBJ2 \"" + project + "\" SETMVIFILENAME1"), "0 ");
    std::string saved;
    std::thread save([&] { saved = saver.Ask("SAVEFILENOW"); });
    const bool shown = drive::WaitUntil([&] { return answerer.Ask("POPUPWINDOW TESTNULLWINDOW1") == "0 "; }, 10000);
    EXPECT_TRUE(shown) << "no pop-up found";
    if (shown) {
      EXPECT_EQ(answerer.Ask("POPUPWINDOW WINDOWNAME1"), "\"Moravelle File Save\" ");
      EXPECT_EQ(answerer.Ask("POPUPWINDOW \"No\" FINDBYNAME2 CLICKBUTTON1"), "");
    }
    save.join();
    EXPECT_EQ(saved, "1 ");
  });
  EXPECT_NE(GetFileAttributes(project), INVALID_FILE_ATTRIBUTES);
}

// Tokens that the program can't take as they come are answered, and what follows them on the line and after it runs.
TEST_F(ListenerTest, NumbersAndStringsPastWhatTheyCanHoldAreAnswered) {
  const ScopedPref ask(Pref::autoplace, -1);
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("2147483647 -2147483648 1e3 - RETRIEVE1 RETRIEVE1 RETRIEVE1 RETRIEVE1"),
              "0 1 -2147483648 2147483647 ");
    EXPECT_EQ(client.Ask("3000000000 -99999999999999999999 RETRIEVE1 RETRIEVE1"),
              "RAISE \"Integer out of range: 3000000000\" RAISE \"Integer out of range: -99999999999999999999\" "
              "-2147483648 2147483647 ");
    // A quote left open ends with its line, instead of taking every later line into the string.
    EXPECT_EQ(client.Ask("1 \"stray"), "RAISE \"Unterminated string: the line ended before its closing quote\" ");
    EXPECT_EQ(client.Ask("DEPTH POP1 \"a\\nb\" RETRIEVE1"), "1 \"a\\nb\" ");
    // A choice takes only its own values.
    EXPECT_EQ(
        client.Ask(R"(33 "INT" "autoplace" "PREF" SETTSLATTRvar "autoplace" "PREF" GETTSLATTRvar)"),
        "RAISE \"Run-time error, not one of the values of preference autoplace\" \"DBL\" -1.000000000000000e+00 ");
    EXPECT_EQ(client.Ask(R"(1 "INT" "autoplace" "PREF" SETTSLATTRvar "autoplace" "PREF" GETTSLATTRvar)"),
              "\"DBL\" 1.000000000000000e+00 ");
  });
}

// A mesh file that can't be read answers -1 with its reason: a missing file, a file of no mesh kind, a face naming a
// vertex the file doesn't have, a mesh that isn't there. No mesh is left behind.
TEST_F(ListenerTest, AMeshThatCantBeReadIsAnsweredWithItsReason) {
  const std::string missing = folder.File("missing.obj"), text = folder.Write("notes.txt", "v 0 0 0\n");
  const std::string bad =
      folder.Write("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 999999999 1 2\nf -99999 1 2\n");
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("\"" + missing + "\" -1 READOBJ2"),
              "-1 RAISE \"Import failed, the file can't be read: " + missing + "\" ");
    EXPECT_EQ(client.Ask("\"" + text + "\" -1 READMESH2"),
              "-1 RAISE \"Import failed, not a mesh file that can be read: " + text + "\" ");
    EXPECT_EQ(
        client.Ask("\"" + bad + "\" -1 READOBJ2"),
        "-1 RAISE \"Import failed, mesh is unchanged: the face on line 5 names vertex 999999999, and 3 are listed "
        "before it\\n" +
            bad + "\" ");
    EXPECT_EQ(client.Ask("\"" + bad + "\" 7 READOBJ2"), "-1 RAISE \"There is no mesh 7\" ");
    EXPECT_EQ(client.Ask("MESH COUNT1"), "0 ");
  });
}

// A second instance asked for a port that another has says so where the user looks, and listens on a random port
// instead, whose access file tells the local tools of it.
TEST_F(ListenerTest, APortThatIsTakenIsSaidAndARandomOneTakesItsPlace) {
  const int holder = ListenOnLoopback(0, 1, nullptr);
  ASSERT_GE(holder, 0);
  const int taken = SocketPort(holder);
  Restart({"-port", std::to_string(taken), "-pin", "second_instance"});
  EXPECT_NE(CommandListener::CurrentPort(), 0);
  EXPECT_NE(CommandListener::CurrentPort(), taken);
  EXPECT_FALSE(CommandListener::AccessFilePath().empty());
  EXPECT_NE(CommandListener::CurrentPin(), "second_instance");
  const std::string said =
      "The command port can't listen on port " + std::to_string(taken) + ": Address already in use";
  EXPECT_TRUE(drive::WaitUntil([&] { return StatusLineText().value_or("").starts_with(said); }, 5000))
      << StatusLineText().value_or("");
  CloseSocket(holder);
}

// The port drawn at random when none was asked for may be held by another program (another instance, say): it is
// passed over for the next without a word, where the status line said that the command port couldn't listen on it,
// which a port asked for would be, and a user read it as a port of theirs that clients couldn't reach.
TEST_F(ListenerTest, ARandomPortThatIsTakenIsPassedOverWithoutAWord) {
  const int holder = ListenOnLoopback(0, 1, nullptr);
  ASSERT_GE(holder, 0);
  const int taken = SocketPort(holder);
  {
    // The range is the held port and the one after it, which must be free for this case.
    const int next = ListenOnLoopback(taken + 1, 1, nullptr);
    if (next < 0) {
      CloseSocket(holder);
      GTEST_SKIP() << "the port after " << taken << " is in use";
    }
    CloseSocket(next);
  }
  const ScopedPref low(Pref::minLisPort, taken), high(Pref::maxLisPort, taken + 2);
  // Each start draws the held port first half of the time.
  for (int start = 0; start < 8; ++start) {
    Restart();
    EXPECT_EQ(CommandListener::CurrentPort(), taken + 1);
    EXPECT_EQ(StatusLineText().value_or("").find("can't listen"), std::string::npos) << StatusLineText().value_or("");
  }
  // With every port of the range held, that is said once.
  SetPref(Pref::maxLisPort, taken + 1);
  Restart();
  EXPECT_EQ(CommandListener::CurrentPort(), 0);
  EXPECT_EQ(StatusLineText().value_or(""),
            "The command port can't listen on any port from " + std::to_string(taken) + " to " + std::to_string(taken) +
                ": all are taken. Moravelle's own tools and AIs can't reach this Moravelle.");
  CloseSocket(holder);
}

// A save onto a full disk says that the disk is full, after the usual guesses.
TEST_F(ListenerTest, ASaveOntoAFullDiskSaysWhy) {
  const std::string disk = folder.File("disk");
  std::filesystem::create_directories(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "no small disk to fill here";
  {
    // Filled to the last block.
    FILE* filler = std::fopen((disk + "/filler").c_str(), "wb");
    const std::string block(4096, 'x');
    while (filler && std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    if (filler) std::fclose(filler);
  }
  AsClient([&] {
    Client client;
    const std::string reply = client.Ask("\"" + disk + "/scene.mvi\" SETMVIFILENAME1 SAVEFILENOW");
    EXPECT_TRUE(
        reply.starts_with("0 RAISE \"File could not be written(3x), please re-save!\rFile name or path may have "
                          "non-ASCII characters.\rOr possible network problem: turn off auto-save?\rError: "))
        << reply;
    EXPECT_NE(reply.find("No space left on device"), std::string::npos) << reply;
  });
  umount(disk.c_str());
}

}  // namespace
