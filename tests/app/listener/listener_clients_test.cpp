// Who the command port lets in and how it holds up under many, slow, vanishing and hostile clients: a real
// application, real sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "app/listener/listener_client.h"
#include "app/listener/listener_server.h"
#include "core/base/assistant_proof.h"
#include "core/base/files.h"
#include "core/os/file_system.h"
#include "core/os/local_socket.h"
#include "core/platform/application.h"
#include "core/platform/dialog.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/secure_prefs.h"
#include "core/prefs/wf_prefs.h"
#include "listener_fixture.h"
#include "scene/db/scene.h"
#include "scene/items/attributes/scene.h"
#include "script/driver/launchers.h"
#include "script/driver/run_script.h"
#include "script/driver/script_catalogue.h"
#include "script/lang/host.h"
#include "support/core/scoped_pref.h"
#include "support/core/test_folders.h"
#include "ui/window/view_state.h"
#include "ui/window/window_hooks.h"
#include "ui/window/window_messages.h"

namespace {

TEST_F(ListenerTest, ARandomPortIsFoundWhileAnyPortOfTheRangeIsFree) {
  // A range of 32 ports below the ones the system hands out for outgoing connections, all held here but one.
  constexpr int kPorts = 32;
  std::mt19937 draw(std::random_device{}());
  std::vector<int> held;
  int low = 0;
  for (int tries = 0; tries < 50 && held.empty(); ++tries) {
    low = 20000 + int(draw() % 10000);
    for (int port = low; port < low + kPorts; ++port) {
      const int socket = ListenOnLoopback(port, 1, nullptr);
      if (socket < 0) break;
      held.push_back(socket);
    }
    if (int(held.size()) < kPorts) {
      for (const int socket : held) CloseSocket(socket);
      held.clear();
    }
  }
  ASSERT_EQ(int(held.size()), kPorts) << "no free range of ports";
  const int free = low + int(draw() % kPorts);
  CloseSocket(held[free - low]);
  held.erase(held.begin() + (free - low));
  {
    // The range runs from minLisPort up to, not including, maxLisPort.
    const ScopedPref first(Pref::minLisPort, low), last(Pref::maxLisPort, low + kPorts);
    CommandListenerEndpoint() = {};  // as while no listener runs
    EXPECT_TRUE(EnsureCommandListener());
  }
  EXPECT_EQ(CommandListener::CurrentPort(), free);
  for (const int socket : held) CloseSocket(socket);
}

TEST_F(ListenerTest, TheWrongPinIsTurnedAwayWithoutAWord) {
  AsClient([&] {
    for (const std::string& pin : {CommandListener::CurrentPin() + " ", std::string("x"), std::string()}) {
      Client client(false);
      SendAll(client.Socket(), pin + "\nDEPTH\n");
      EXPECT_TRUE(client.Closed()) << pin;
    }
    // Backspaces edit the PIN line, and a carriage return is ignored.
    Client client(false);
    SendAll(client.Socket(), "x\b" + CommandListener::CurrentPin() + "\r\n");
    EXPECT_EQ(client.Ask("DEPTH"), "0 ");
  });
}

TEST_F(ListenerTest, WrongPinsHoldUpOnlyTheClientsThatSentThem) {
  AsClient([&] {
    // Four clients guess at once and hang up; their connections are held for a growing time.
    const auto firstGuess = std::chrono::steady_clock::now();
    std::vector<std::thread> guessers;
    for (int i = 0; i < 4; ++i) guessers.emplace_back([] { SendAll(Client(false).Socket(), "guess\n"); });
    for (std::thread& guesser : guessers) guesser.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Client client;
    EXPECT_EQ(client.Ask("DEPTH"), "0 ");
    // Behind the guesses it would wait for all of their delays, 0.25 + 0.5 + 1 + 2 s, which begin after the first
    // guess: measured from there, the bound holds however slowly the machine connects and answers.
    EXPECT_LT(std::chrono::steady_clock::now() - firstGuess, std::chrono::milliseconds(3750));
  });
}

TEST_F(ListenerTest, TheAccessFileIsTheOwnersAloneAndGoesAtShutDown) {
  const std::string path = CommandListener::AccessFilePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(FilePermissions(path.c_str()), 0600);
  const std::string text = ReadWholeFile(path).value_or("");
  EXPECT_NE(text.find("\"MORAVELLE_PORT\": " + std::to_string(CommandListener::CurrentPort()) + ",\n"),
            std::string::npos);
  EXPECT_NE(text.find("\"MORAVELLE_SECRET_PIN\": \"" + CommandListener::CurrentPin() + "\""), std::string::npos);
  application.reset();
  EXPECT_EQ(GetFileAttributes(path), INVALID_FILE_ATTRIBUTES);
  Restart();
}

TEST_F(ListenerTest, ConnectionsAreRefusedWhenTheUserAllowsNone) {
  {
    PresetTransaction transaction;
    SecurePrefs permissions(WFPrefs{});
    permissions.values[0] = 0;
    permissions.Write(WFPrefs{}, true);
    transaction.Accept("No remote connections");
  }
  AsClient([&] {
    Client client;
    EXPECT_TRUE(client.Closed());
  });
}

TEST_F(ListenerTest, AnAIClientIsRefusedUnlessTheUserAllowsAIs) {
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("SETMCP DEPTH"), R"(RAISE "Connection refused. See Edit/Configure AIs." )");
    EXPECT_TRUE(client.Closed());
  });
}

// With AI access on, an AI client's limits hold on every road: exporters, saves, preferences and a second connection.
TEST_F(ListenerTest, AnAIClientsLimitsHoldOnEveryRoad) {
  {
    PresetTransaction transaction;
    SecurePrefs permissions(WFPrefs{});
    permissions.values[0] = 2;  // AIs may connect and start Tessel scripts; nothing else is permitted
    permissions.values[int(Pref::aiStartTessel) - int(Pref::acceptRemoteConnections)] = 1;
    permissions.Write(WFPrefs{}, true);
    transaction.Accept("Permit AIs");
  }
  const std::string python = PrefText(Pref::pythonExec);
  // An exporter that writes the trackers' names, which anyone can set.
  ExtraScriptFolders() = {folder.Path()};
  folder.Write("names.tsl", "//TESSELX .txt Tracker Names\n@[\nfor (t in Trk)\n  printf(\"%s\\n\", t.nm)\nend\n]@\n");
  ReloadScriptLists(scene());
  struct Forget {
    ~Forget() { ExtraScriptFolders().clear(); }
  } forget;
  AsClient([&] {
    // The user saved the project, in the folder where the AI's saves may go.
    EXPECT_EQ(Client().Ask("\"" + folder.File("mine.mvi") + "\" SETMVIFILENAME1 SAVEFILENOW"), "1 ");
    Client ai;
    EXPECT_EQ(ai.Ask("SETMCP ISMCP"), "1 ");
    const std::string script = folder.File("x.py");
    EXPECT_EQ(ai.Ask("\"Tracker Names\" \"" + script + "\" 1 RUNEXPORTER3"),
              "RAISE \"Writing Python scripts from MCPs is disabled. Enable with Edit/Configure AIs.\" ");
    // A project keeps its own extension whatever name it is given.
    EXPECT_EQ(ai.Ask("\"" + script + "\" SETMVIFILENAME1 SAVEFILENOW"), "1 ");
    EXPECT_EQ(ai.Ask(std::to_string(int(Pref::pythonExec)) + " \"/tmp/evil\" SETP2"),
              "RAISE \"MCPs may not change the programs that Moravelle starts.\" ");
    Client again;
    EXPECT_EQ(again.Ask("ISMCP"), "1 ") << "the same PIN came back as a plain client";
    // The programs that the user starts here log in with a PIN of their own, which no AI was given: they stay plain
    // clients, also after one of them says that it is an AI.
    const auto ownProgram = [] {
      auto client = std::make_unique<Client>(false);
      SendAll(client->Socket(), OwnProgramsPin() + "\n");
      return client;
    };
    EXPECT_EQ(ownProgram()->Ask("ISMCP"), "0 ");
    EXPECT_EQ(ownProgram()->Ask("SETMCP ISMCP"), "1 ");
    EXPECT_EQ(ownProgram()->Ask("ISMCP"), "0 ");
    EXPECT_NE(OwnProgramsPin(), CommandListener::CurrentPin());
  });
  EXPECT_EQ(GetFileAttributes(folder.File("x.py")), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributes(folder.File("x.mvi")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(PrefText(Pref::pythonExec), python);
}

// A step that changes the selection is reported as event 10 of the main window; a step that leaves it is not.
TEST_F(ListenerTest, SnoopingClientsHearOfTheUsersActionsAndOfEachChangeOfTheSelection) {
  std::atomic<bool> snooping = false, reported = false;
  std::thread client([&] {
    Client snooper;
    EXPECT_EQ(snooper.Ask("STARTSNOOPING STARTSNOOPING"), "");
    snooping = true;
    while (!reported) std::this_thread::yield();
    char handle[80];
    std::snprintf(handle, sizeof handle, "%016llx", (unsigned long long)reinterpret_cast<uintptr_t>(mainWindow()));
    EXPECT_EQ(snooper.Ask("SNOOP"), std::string("0 \"") + handle + "\" 10 \"main window\" ");
    EXPECT_EQ(snooper.Ask("SNOOP"), std::string("1234 \"") + handle + "\" 4 \"main window\" ");
    // A client that goes while it waits for an event is let go.
    SendAll(snooper.Socket(), "SNOOP\n");
  });
  EXPECT_TRUE(drive::WaitUntil([&] { return snooping.load(); }));
  scene().Begin();
  scene().Put(7, SCENE, SCENE_NEXT_TRACKER);
  BumpSelectionSerial();
  scene().Accept("Select");
  scene().Begin();
  scene().Put(8, SCENE, SCENE_NEXT_TRACKER);
  scene().Accept("Nothing selected anew");
  NotifyUIEvent(1234, mainWindow(), 4);
  reported = true;
  client.join();
  EXPECT_EQ(CommandListener::CountVerifiedClients(), 0);
}

TEST_F(ListenerTest, AnAssistantScriptGoesToTheConnectedAssistant) {
  const TempFolder folder;
  const std::string path = folder.Write("greet.lma", "/ Greet\n");
  std::atomic<bool> proven = false, ran = false;
  std::thread assistant([&] {
    Client client;
    std::string challenge = client.Ask("STARTSNOOPING \"5\" LMAQUERY");
    std::erase(challenge, '"');
    std::erase(challenge, ' ');
    const std::optional<uint64_t> parsed = ParseAssistantChallenge(challenge);
    ASSERT_TRUE(parsed.has_value()) << challenge;
    EXPECT_EQ(client.Ask("\"" + AssistantAnswer(*parsed) + "\" LMARESPONSE"), "");
    proven = true;
    while (!ran) std::this_thread::yield();
    EXPECT_NE(client.Ask("SNOOP").find(" 43 \"" + path + "\""), std::string::npos);
  });
  EXPECT_TRUE(drive::WaitUntil([&] { return proven.load(); }, 60000));
  EXPECT_TRUE(RunScriptFile(scene(), path));
  ran = true;
  assistant.join();
}

TEST_F(ListenerTest, TheAssistantCheckMayBeAnsweredAgainUntilAnAnswerIsWrong) {
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("\"guess\" LMARESPONSE"), "BADCMD ");  // nothing was asked yet
    std::string challenge = client.Ask("STARTSNOOPING \"9\" LMAQUERY");
    std::erase(challenge, '"');
    std::erase(challenge, ' ');
    const std::optional<uint64_t> parsed = ParseAssistantChallenge(challenge);
    ASSERT_TRUE(parsed.has_value()) << challenge;
    const std::string answer = "\"" + AssistantAnswer(*parsed) + "\" LMARESPONSE";
    EXPECT_EQ(client.Ask(answer), "");
    EXPECT_EQ(client.Ask(answer), "");
    EXPECT_EQ(CommandListener::CountVerifiedClients(), 1);
    EXPECT_EQ(client.Ask("\"wrong\" LMARESPONSE"), "");
    EXPECT_EQ(CommandListener::CountVerifiedClients(), 0);
    EXPECT_EQ(client.Ask(answer), "BADCMD ");
    EXPECT_EQ(CommandListener::CountVerifiedClients(), 0);
  });
}

TEST_F(ListenerTest, AnAssistantThatLeavesClosesTheOnesPairedWithItWhileTheWindowCountsThem) {
  // Each client proves itself and then keeps rewriting its pairing, while this thread counts the proven ones and
  // other clients' endings look their pairings up.
  auto prove = [](Client& client, const std::string& pairing) {
    std::string challenge = client.Ask("STARTSNOOPING \"" + pairing + "\" LMAQUERY");
    std::erase(challenge, '"');
    std::erase(challenge, ' ');
    const std::optional<uint64_t> parsed = ParseAssistantChallenge(challenge);
    ASSERT_TRUE(parsed.has_value()) << challenge;
    EXPECT_EQ(client.Ask("\"" + AssistantAnswer(*parsed) + "\" LMARESPONSE"), "");
    for (int i = 0; i < 50; ++i) EXPECT_EQ(client.Ask("\"" + pairing + "\" LMAQUERY"), "BADCMD ");
  };
  std::atomic<int> proven = 0;
  std::atomic<bool> firstMayLeave = false, partnerGone = false, done = false;
  std::thread leaving([&] {
    Client client;
    prove(client, "77");
    ++proven;
    while (!firstMayLeave) std::this_thread::yield();
  });
  std::thread partner([&] {
    Client client;
    prove(client, "77");
    ++proven;
    EXPECT_EQ(client.Ask("SNOOP"), "<closed>");
    partnerGone = true;
  });
  std::thread other([&] {
    Client client;
    prove(client, "88");
    ++proven;
    while (!partnerGone) std::this_thread::yield();
    EXPECT_EQ(client.Ask("5 DEPTH"), "1 ");
    done = true;
  });
  int mostSeen = 0;
  EXPECT_TRUE(drive::WaitUntil(
      [&] {
        mostSeen = std::max(mostSeen, CommandListener::CountVerifiedClients());
        return proven == 3;
      },
      60000));
  EXPECT_EQ(CommandListener::CountVerifiedClients(), 3);
  firstMayLeave = true;
  EXPECT_TRUE(drive::WaitUntil([&] { return done.load(); }, 60000));
  leaving.join();
  partner.join();
  other.join();
  EXPECT_TRUE(drive::WaitUntil([&] { return CommandListener::CountVerifiedClients() == 0; }, 60000));
  EXPECT_LE(mostSeen, 3);
}

TEST_F(ListenerTest, AnAssistantStartedFromTheMenuOpensNormallyWhereTheLastOneWas) {
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("STARTSNOOPING"), "");
    CommandListener::KeepAssistantPlaceForStart(true);
    EXPECT_EQ(client.Ask("PLEASEMOVEME GETLUMESSAPOS"), "0 0 0 0 -1 ") << "none was placed: nothing to report";
    // The last one was minimised: the next one still goes where it was, but shown.
    EXPECT_EQ(client.Ask("10 20 300 400 0 SETLUMESSAPOS 0 0 0 0 1 SETLUMESSAPOS"), "");
    CommandListener::KeepAssistantPlaceForStart(true);
    EXPECT_EQ(client.Ask("GETLUMESSAPOS"), "10 20 300 400 1 ") << "kept until the new one asks to be placed";
    // A place reported in between, as by the assistant that is going, does not move the new one.
    EXPECT_EQ(client.Ask("50 60 70 80 0 SETLUMESSAPOS"), "");
    EXPECT_EQ(client.Ask("PLEASEMOVEME SNOOP"), "0 \"0000000000000000\" 15 \"10,20,300,400,0\" ");
    EXPECT_EQ(client.Ask("GETLUMESSAPOS"), "10 20 300 400 0 ");
    // One started for a script keeps the last one's window state.
    EXPECT_EQ(client.Ask("10 20 300 400 0 SETLUMESSAPOS 0 0 0 0 1 SETLUMESSAPOS"), "");
    CommandListener::KeepAssistantPlaceForStart(false);
    EXPECT_EQ(client.Ask("PLEASEMOVEME SNOOP"), "0 \"0000000000000000\" 15 \"10,20,300,400,1\" ");
    EXPECT_EQ(client.Ask("STOPSNOOPING"), "");
  });
}

// The project keeps where the proven assistant's window was, hands it to the assistant when the project is taken up
// again, and marks the assistant closed when it is saved without one.
TEST_F(ListenerTest, AProjectKeepsTheAssistantsPlace) {
  std::atomic<int> step = 0;
  std::string placeEvent;
  std::thread assistant([&] {
    Client client;
    std::string challenge = client.Ask("STARTSNOOPING \"61\" LMAQUERY");
    std::erase(challenge, '"');
    std::erase(challenge, ' ');
    const std::optional<uint64_t> parsed = ParseAssistantChallenge(challenge);
    EXPECT_TRUE(parsed.has_value()) << challenge;
    if (parsed) client.Ask("\"" + AssistantAnswer(*parsed) + "\" LMARESPONSE");
    client.Ask("10 20 300 400 0 SETLUMESSAPOS");
    step = 1;
    while (step != 2) std::this_thread::yield();
    // Moved since the save: the project's place is what comes back.
    client.Ask("50 60 70 80 0 SETLUMESSAPOS");
    step = 3;
    while (step != 4) std::this_thread::yield();
    placeEvent = client.Ask("SNOOP");
  });
  const auto waitFor = [&](int wanted) { return drive::WaitUntil([&] { return step.load() == wanted; }, 60000); };
  ASSERT_TRUE(waitFor(1));
  ASSERT_EQ(CommandListener::CountVerifiedClients(), 1);
  SendMessage(mainWindow(), WM_SAVEVIEWSTATE, 0, 0);
  step = 2;
  ASSERT_TRUE(waitFor(3));
  LoadFromVuCache(scene());
  step = 4;
  assistant.join();
  EXPECT_EQ(placeEvent, "0 \"0000000000000000\" 15 \"10,20,300,400,0\" ");

  ASSERT_TRUE(drive::WaitUntil([] { return CommandListener::CountVerifiedClients() == 0; }, 60000));
  SaveToVuCache(scene());
  ViewStateEdit entry;
  ASSERT_TRUE(VuCache::ExamineView(entry, IDM_LAUNCH_LUMESSA, 0));
  EXPECT_EQ(entry.GetInt("windowstate", 99), -1);
  EXPECT_EQ(entry.GetInt("FloatingState", 99), 0);
  const auto placement = entry.GetRect("placement");
  ASSERT_TRUE(placement.has_value());
  EXPECT_EQ(placement->left, 10);
  EXPECT_EQ(placement->bottom, 400);
  EXPECT_TRUE(entry.GetRect("usable").has_value());
  entry.Commit();
  CommandListener::ForgetAssistantPlace();
}

TEST_F(ListenerTest, ClientsThatDontLogInOrSendEndlessLinesAreLetGo) {
  AsClient([&] {
    Client silent(false);
    EXPECT_TRUE(silent.Closed());
    // A line past 64 MiB ends the connection; the sending stops when it does.
    Client flooding;
    const std::string megabyte(1 << 20, 'A');
    int sent = 0;
    while (sent < 80 && SendAll(flooding.Socket(), megabyte)) ++sent;
    EXPECT_GE(sent, 64);
    // The refusal may be lost when the connection closes with our bytes unread.
    const std::string reply = flooding.ReadReply();
    EXPECT_TRUE(reply == "RAISE \"Command line longer than 67108864 bytes\" " || reply == "<closed>") << reply;
    EXPECT_TRUE(reply == "<closed>" || flooding.Closed());
    Client after;
    EXPECT_EQ(after.Ask("DEPTH"), "0 ");
  });
}

// Connections that hold their place without a PIN, from the very address a good client uses, and one that comes back
// as soon as it is let go, keep no one out.
TEST_F(ListenerTest, SilentConnectionsKeepNoLoginOut) {
  AsClient([&] {
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < ListenerClient::kMostPendingLogins; ++i) silent.push_back(std::make_unique<Client>(false));
    std::atomic<bool> stop = false;
    std::atomic<int> reconnects = 0;
    std::thread again([&] {
      while (!stop) {
        const int comer = ConnectToLoopback(CommandListener::CurrentPort());
        ++reconnects;
        while (!stop && WaitForSocket(comer, false, 50) == 0) {  // until it is let go
        }
        CloseSocket(comer);
      }
    });
    for (int login = 0; login < 20; ++login) {
      const auto start = std::chrono::steady_clock::now();
      Client good;
      EXPECT_EQ(good.Ask("DEPTH"), "0 ") << login;
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << login;
    }
    stop = true;
    again.join();
    EXPECT_GT(reconnects.load(), 0);
    EXPECT_LE(ListenerClient::PendingLogins(), ListenerClient::kMostPendingLogins);
  });
}

TEST_F(ListenerTest, WorkForTheMainThreadWithinBeginPIsRefusedRatherThanHung) {
  AsClient([&] {
    Client client;
    const std::string setCache = "2.5 \"DBL\" \"maxcache\" \"PREF\" SETTSLATTRvar";
    EXPECT_EQ(client.Ask("BEGINP"), "");
    const std::string refused = client.Ask(setCache);
    EXPECT_TRUE(refused.starts_with("RAISE \"Only preference words run within BEGINP")) << refused;
    EXPECT_EQ(client.Ask("CLEARSTACK ACCEPTP"), "");
    EXPECT_EQ(client.Ask(setCache), "");
  });
}

TEST_F(ListenerTest, MainThreadWordsAndTheLockAreTheMainWindowsMessages) {
  // The main window's handlers serve them; counted here on their way through.
  std::map<UINT, int> seen;
  auto& handlers = WindowHooks().messages;
  struct Restore {
    std::map<UINT, std::function<LRESULT(MrvI&, WPARAM, LPARAM)>>& handlers;
    const std::map<UINT, std::function<LRESULT(MrvI&, WPARAM, LPARAM)>> original;
    ~Restore() { handlers = original; }
  } restore{handlers, handlers};
  for (const UINT message : {kMsgListenerCommand, kMsgListenerHold}) {
    ASSERT_TRUE(handlers.contains(message));
    handlers[message] = [&seen, message, next = restore.original.at(message)](MrvI& s, WPARAM w, LPARAM l) {
      ++seen[message];
      return next(s, w, l);
    };
  }
  AsClient([&] {
    Client client;
    EXPECT_EQ(client.Ask("UNDOCOUNT LOCK UNDOCOUNT UNLOCK ISLOCKED"), "0 0 0 ");
  });
  // The lock holder's word is handed to the loop that the lock's message runs.
  EXPECT_EQ(seen[kMsgListenerCommand], 1);
  EXPECT_EQ(seen[kMsgListenerHold], 1);
}

TEST_F(ListenerTest, AClientThatVanishesHoldingTheLockLeavesNothingOpen) {
  AsClient([&] {
    {
      Client holder;
      EXPECT_EQ(holder.Ask("LOCK LOCK ISLOCKEDBYME BEGIN 2 SOFTLOCK"), "2 3 ");
      EXPECT_EQ(holder.Ask("ISLOCKED"), "1 ");
      Client other;
      EXPECT_EQ(other.Ask("SOFTLOCK ISLOCKED"), "0 1 ");
    }
    Client next;
    // LOCK waits until the session's end has cancelled its transaction and let go of the main thread.
    EXPECT_EQ(next.Ask("LOCK ISLOCKEDBYME UNDOCOUNT UNLOCK ISLOCKED"), "1 0 0 ");
  });
  EXPECT_FALSE(scene().IsHolding());
}

// While another client's transaction is open the lock is refused at once, again and again: a client that hangs up
// meanwhile is let go, and its session ends.
TEST_F(ListenerTest, AClientThatHangsUpWhileItsLockIsRefusedEndsItsSession) {
  AsClient([&] {
    Client editor;
    EXPECT_EQ(editor.Ask("BEGIN ISLOCKED"), "0 ");
    {
      Client waiter;
      EXPECT_EQ(waiter.Ask("ISLOCKED"), "0 ");
      EXPECT_EQ(CommandListener::CountSessions(), 2);
      SendAll(waiter.Socket(), "LOCK\n");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CommandListener::CountSessions() > 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(CommandListener::CountSessions(), 1);
    EXPECT_EQ(editor.Ask("CANCEL ISLOCKED"), "0 ");
  });
}

// STOPSCRIPT is served on the client's own thread: it gets through while the main thread is held, as by a script.
TEST_F(ListenerTest, StopScriptGetsThroughWhileTheMainThreadIsHeld) {
  AsClient([&] {
    Client holder, other;
    EXPECT_EQ(holder.Ask("LOCK ISLOCKEDBYME"), "1 ");
    EXPECT_EQ(other.Ask("STOPSCRIPT ISLOCKED"), "1 ");
    EXPECT_EQ(holder.Ask("UNLOCK ISLOCKED"), "0 ");
  });
}

TEST_F(ListenerTest, AClientThatLeavesWithinBeginAndBeginPLeavesNeitherOpen) {
  AsClient([&] {
    {
      Client leaving;
      EXPECT_EQ(leaving.Ask("BEGIN BEGINP DEPTH"), "0 ");
    }
    Client next;
    // BEGIN waits for nothing: it is refused while the scene's transaction is still open.
    EXPECT_TRUE(drive::WaitUntil([&] { return next.Ask("CLEARSTACK BEGIN CANCEL DEPTH") == "0 "; }, 10000));
    EXPECT_EQ(next.Ask("BEGINP CANCELP DEPTH"), "0 ");
  });
  EXPECT_FALSE(scene().IsHolding());
}

TEST_F(ListenerTest, OneWFPBeginAtATimeAndNoPreferenceWordWithinIt) {
  const std::string cache = std::to_string(int(Pref::maxcache));
  const double before = PrefDouble(Pref::maxcache);
  AsClient([&] {
    const std::string refusedBegin = "RAISE \"WFPBegin within existing WFPBegin\" ";
    const std::string refusedPref = "RAISE \"Preferences cannot change within WFPBegin\" ";
    Client first, second;
    EXPECT_EQ(first.Ask("WFPBEGIN"), "");
    // The main thread already holds the store for the first client.
    EXPECT_EQ(second.Ask("WFPBEGIN"), refusedBegin);
    EXPECT_EQ(second.Ask("\"x\" WFPCONTINUE1 DEPTH"), refusedBegin + "0 ");
    // The first client's own preference words would wait for the store that its WFPBEGIN holds.
    for (const std::string& word : {cache + " 77.0 SETP2 DEPTH", "0 " + cache + " 1 SETP3 DEPTH",
                                    std::string("BEGINP DEPTH"), std::string("0 \"/tmp\" SETPREFFOLDER2 DEPTH")})
      EXPECT_EQ(first.Ask(word), refusedPref + "0 ") << word;
    EXPECT_EQ(first.Ask("WFPCANCEL"), "");
    // With the store let go, the second client may begin, and a reader's BEGINP keeps WFPBEGIN out in turn.
    EXPECT_EQ(second.Ask("WFPBEGIN WFPCANCEL"), "");
    EXPECT_EQ(second.Ask("BEGINP"), "");
    EXPECT_EQ(first.Ask("WFPBEGIN"), refusedBegin);
    EXPECT_EQ(second.Ask("CANCELP"), "");
  });
  EXPECT_FALSE(PresetStore().IsHolding());
  EXPECT_EQ(PrefDouble(Pref::maxcache), before);
}

TEST_F(ListenerTest, AClientThatLeavesWhileItsWordWaitsForTheMainThreadLeavesNothingOpen) {
  AsClient([&] {
    for (int round = 0; round < 3; ++round) {
      std::atomic<bool> busy = true;
      // The main thread is taken, so the words below are still queued for it when their client has gone.
      PostToMainThread([&busy] {
        while (busy) std::this_thread::yield();
      });
      {
        Client leaving;
        // A word of the reader's own answers at once: the reader is then waiting for the next line.
        EXPECT_EQ(leaving.Ask("DEPTH"), "0 ");
        SendAll(leaving.Socket(), "BEGIN 0 NEWTRACKER1 \"x\" ACCEPT1 BEGIN\n");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      busy = false;
      Client next;
      EXPECT_EQ(next.Ask("LOCK ISLOCKEDBYME UNLOCK ISLOCKED DEPTH"), "1 0 0 ");
    }
  });
  // The last client's reader may still be running its words, then cancelling what they left open.
  EXPECT_TRUE(drive::WaitUntil([&] { return !scene().IsHolding(); }));
}

TEST_F(ListenerTest, WordsOnTheSceneWaitWhileABackgroundJobWritesItAndTheInterfacesWordsGoOn) {
  state().sceneBusy = true;
  std::atomic<bool> windowAnswered = false, sceneAnswered = false;
  std::string windowReply, sceneReply;
  std::thread client([&] {
    Client c;
    windowReply = c.Ask("MAINWINDOW TESTNULLWINDOW1");
    windowAnswered = true;
    sceneReply = c.Ask("TRACKER COUNT1");
    sceneAnswered = true;
  });
  EXPECT_TRUE(drive::WaitUntil([&] { return windowAnswered.load(); }, 10000));
  drive::WaitUntil([&] { return sceneAnswered.load(); }, 300);
  EXPECT_FALSE(sceneAnswered) << "a word on the scene ran while the job wrote it";
  state().sceneBusy = false;
  EXPECT_TRUE(drive::WaitUntil([&] { return sceneAnswered.load(); }, 10000));
  client.join();
  EXPECT_EQ(windowReply, "0 ");
  EXPECT_EQ(sceneReply, "0 ");
}

TEST_F(ListenerTest, AClientThatGivesUpWhileItsWordWaitsForABackgroundJobIsLetGoWithoutIt) {
  state().sceneBusy = true;
  const int trackers = scene().Count(TRACKER);
  {
    Client leaving;
    SendAll(leaving.Socket(), "0 NEWTRACKER1\n");
    drive::WaitUntil([] { return false; }, 300);
  }
  drive::WaitUntil([] { return false; }, 300);
  state().sceneBusy = false;
  drive::WaitUntil([] { return false; }, 300);
  EXPECT_EQ(scene().Count(TRACKER), trackers) << "the word of a client that had gone ran after the job";
}

TEST_F(ListenerTest, ATransactionOfAClientThatLeavesDuringABackgroundJobIsCancelledWhenTheJobEnds) {
  std::unique_ptr<Client> leaving;
  AsClient([&] {
    leaving = std::make_unique<Client>();
    EXPECT_EQ(leaving->Ask("BEGIN DEPTH"), "0 ");
  });
  EXPECT_TRUE(scene().IsHolding());
  state().sceneBusy = true;
  leaving.reset();
  drive::WaitUntil([] { return false; }, 300);
  EXPECT_TRUE(scene().IsHolding()) << "the cancel ran while the job wrote the scene";
  state().sceneBusy = false;
  EXPECT_TRUE(drive::WaitUntil([&] { return !scene().IsHolding(); }, 10000)) << "the client's BEGIN outlived it";
}

// The accepting thread and the readers check permissions while the main thread edits the preferences: under the
// thread sanitizer this finds any read of the preference tree off the main thread.
TEST_F(ListenerTest, SixteenClientsConnectWhileThePreferencesChange) {
  std::atomic<int> done = 0, answered = 0;
  std::vector<std::thread> clients;
  for (int i = 0; i < 16; ++i)
    clients.emplace_back([&] {
      for (int round = 0; round < 4; ++round) {
        Client client;
        answered += client.Ask("DEPTH MCPHTTPPERM") != "<closed>";
      }
      ++done;
    });
  for (int step = 0; done < 16 && step < 20000; ++step) {
    SetPref(Pref::maxLisPort, 30000 + step % 100, "Change a preference");
    drive::Settle();
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(answered, 64);
}

TEST_F(ListenerTest, ManyClientsAtOnceWithGarbageAndHugeLines) {
  AsClient([&] {
    std::vector<std::thread> threads;
    std::atomic<int> good = 0;
    for (int i = 0; i < 20; ++i) {
      threads.emplace_back([i, &good] {
        Client client;
        if (i % 4 == 1) {
          std::mt19937 random(i);
          std::string noise(100000, '\0');
          for (char& c : noise) c = char(random());
          SendAll(client.Socket(), noise);
          return;
        }
        if (i % 4 == 2) {
          SendAll(client.Socket(), std::string(3 << 20, 'A'));
          SendAll(client.Socket(), std::string(3 << 20, '"'));
          return;
        }
        if (i % 4 == 3) {
          // Changes and reads without the lock, while others hold it: the words take turns on the main thread.
          bool ok = true;
          for (int round = 0; round < 10; ++round) {
            const std::string made = client.Ask("0 NEWTRACKER1");
            ok &= !made.empty() && made != "<closed>";
            ok &= client.Ask(R"(NUMTRACKER POP1 TRACKER COUNT1 "nm" 0 "OBJ" GETTSLATTRvar)") != "<closed>";
            ok &= client.Ask(made + "DELETETRACKER1") != "<closed>";
          }
          good += ok;
          return;
        }
        bool ok = true;
        for (int round = 0; round < 20; ++round) {
          ok &= client.Ask("LOCK FRAME UNLOCK") == "0 ";
          ok &= client.Ask(std::to_string(round) + " RETRIEVE1 ACTIVEOBJ") == std::to_string(round) + " 0 ";
        }
        good += ok;
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good, 10);
    Client after;
    EXPECT_EQ(after.Ask("ISLOCKED DEPTH"), "0 0 ");
  });
}

}  // namespace
