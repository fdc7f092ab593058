// The session's command lines, replies, locks and transactions, against a listener of the test's own.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "host_fixture.h"
#include "programs/lumessa/link/snoop.h"

namespace lumessa::testing {
namespace {

using Clock = std::chrono::steady_clock;

// BeginStep and AddOperation send nothing by themselves: the step's name travels with ACCEPT1, so
// it can be made up at Unlock, once the operations are known. One operation gives its own text;
// any other number gives a count, so none reads "0 operations" and three read "3 operations".
TEST_F(HostTest, TransactionsAreNamedFromTheirOperations) {
  struct Case {
    std::vector<std::string> operations;
    std::string name;
  };
  const Case cases[] = {
      {{}, "Lumessa: 0 operations"},
      {{"Set camera.nm"}, "Lumessa: Set camera.nm"},
      {{"a", "b", "c"}, "Lumessa: 3 operations"},
  };
  for (const Case& c : cases) {
    // A fresh listener and world for each case, so Lines() holds the two lines of that case alone.
    ScriptedListener listener([](const std::string&) { return ""; });
    Connect(listener);
    LumessaSession& session = *world->session;
    session.BeginStep();
    for (const std::string& operation : c.operations) session.AddOperation(operation);
    EXPECT_EQ(session.Unlock(), kUnlocked);
    const std::vector<std::string> lines = listener.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "LOCK BEGIN \"" + c.name + "\" ACCEPT1 REDRAW ");
    EXPECT_EQ(lines[1], "UNLOCK ");
    // Names are counted from this list, so operations left in it would be counted again in the
    // next step's name.
    EXPECT_TRUE(session.operations.empty());
  }
}

// BeginPending returns kPendingBegin both times, but the second call finds the transaction open
// and adds nothing to the line. Unlock has to accept what is pending before it frees the program.
// ACCEPTP carries no name, unlike the ACCEPT1 of an edit.
TEST_F(HostTest, UnlockAcceptsAPreferenceTransactionFirst) {
  ScriptedListener listener([](const std::string&) { return ""; });
  Connect(listener);
  LumessaSession& session = *world->session;
  EXPECT_EQ(session.BeginPending(), kPendingBegin);
  EXPECT_EQ(session.BeginPending(), kPendingBegin);  // a second change sends BEGINP no more
  session.Unlock();
  const std::vector<std::string> lines = listener.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "LOCK BEGINP ACCEPTP REDRAW ");
  EXPECT_EQ(lines[1], "UNLOCK ");
}

// The two kinds of transaction follow one another and don't nest: opening one accepts the other
// first. Three lines therefore end in an accept. The third is named "0 operations" because
// accepting the first step used up "Set x.y". LOCK stands in the first line alone, as the lock is
// held until UNLOCK.
TEST_F(HostTest, APreferenceChangeAfterAnEditAcceptsTheEditFirst) {
  ScriptedListener listener([](const std::string&) { return ""; });
  Connect(listener);
  LumessaSession& session = *world->session;
  session.BeginStep();
  session.AddOperation("Set x.y");
  session.BeginPending();
  session.BeginStep();  // accepts the preferences again before BEGIN
  session.Unlock();
  const std::vector<std::string> lines = listener.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "LOCK BEGIN \"Lumessa: Set x.y\" ACCEPT1 REDRAW ");
  EXPECT_EQ(lines[1], "BEGINP ACCEPTP REDRAW ");
  EXPECT_EQ(lines[2], "BEGIN \"Lumessa: 0 operations\" ACCEPT1 REDRAW ");
  EXPECT_EQ(lines[3], "UNLOCK ");
}

// A reader takes one value whatever its type, so a wrong guess costs that value but keeps the
// later ones in step. Here 7 is peeked at and then read, "text" gives 0, 2.5 is read as it is, and
// WORD gives an empty string because it isn't quoted.
TEST_F(HostTest, ReadersTakeConsecutiveValuesOfOneReply) {
  ScriptedListener listener([](const std::string&) { return "7 \"text\" 2.5 WORD"; });
  Connect(listener);
  LumessaSession& session = *world->session;
  session.SendWord("FRAME");
  EXPECT_EQ(session.PeekType(), ReplyValue::kInteger);
  EXPECT_EQ(session.NextInt(), 7);
  EXPECT_EQ(session.NextInt(), 0);  // a string read as an integer gives 0 and moves on
  EXPECT_EQ(session.NextDouble(), 2.5);
  EXPECT_EQ(session.NextString(), "");  // a word
  EXPECT_EQ(session.NextInt(), 0);      // none left: 0, the position stays
  EXPECT_EQ(session.Remaining(), 0);
  // Neither peeking nor reading past the end asks the program again.
  EXPECT_EQ(listener.Lines().size(), 1u);
}

// The listener puts the camera in shot 3. That answer is needed before "3 PREVALIDATE1" can be
// written, which makes two lines the least possible: the question, then the prevalidation with the
// cancel. A second question from the repeated Prevalidate would make a third line.
TEST_F(HostTest, AShotIsPrevalidatedOncePerTransactionAndCancelValidatesNothing) {
  ScriptedListener listener([](const std::string& line) {
    return line.find("GETTSLATTRvar") != std::string::npos ? std::string("\"SHOT\" 3") : std::string();
  });
  Connect(listener);
  LumessaSession& session = *world->session;
  RuleAtom* camera = world->dict->Intern("camera 42", NamespaceAtom(*world, "camera"));
  camera->integer = 42;
  session.BeginStep();
  session.Prevalidate(camera);
  session.Prevalidate(camera);
  session.Cancel();
  const std::vector<std::string> lines = listener.Lines();
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  EXPECT_EQ(lines.size(), 2u) << all;
  EXPECT_NE(all.find("3 PREVALIDATE1"), std::string::npos) << all;
  // The search for a second PREVALIDATE1 starts one character after the first. With none at all,
  // npos + 1 wraps to 0 and this check passes, so it relies on the one before it to show that the
  // first is there.
  EXPECT_EQ(all.find("PREVALIDATE1", all.find("PREVALIDATE1") + 1), std::string::npos) << all;
  EXPECT_EQ(all.find("POSTVALIDATE1"), std::string::npos) << all;
  EXPECT_NE(all.find("CANCEL REDRAW"), std::string::npos) << all;
}

// While a frame is pushed, CurrentFrame returns it without a question. The single line shows this:
// the push (5) and the pop (-1) are held back and go out in front of the FRAME question, which is
// asked once the stack is empty and brings 12.
TEST_F(HostTest, FramesAnswerFromTheStackUntilTheyArePopped) {
  ScriptedListener listener([](const std::string& line) { return line.ends_with(" FRAME ") ? "12" : ""; });
  Connect(listener);
  LumessaSession& session = *world->session;
  session.PushFrame(5);
  EXPECT_EQ(session.CurrentFrame(), 5);
  session.PopFrame();
  EXPECT_EQ(session.CurrentFrame(), 12);
  const std::vector<std::string> lines = listener.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "5 SETTSLFRAME1 -1 SETTSLFRAME1 LOCK FRAME ");
}

TEST_F(HostTest, AnAdjectiveAtAFrameIsEvaluatedWithThatFrameSet) {
  ScriptedListener listener([](const std::string& line) { return line.ends_with(" FRAME ") ? "12" : ""; });
  UseHouseRules();
  Connect(listener);
  RuleAtom* adjective = world->Intern("$FRMadj1", WK::Proc);
  ASSERT_NE(adjective->proc, nullptr);
  // The house rules reach it from a phrase: an adjective, "at", a frame.
  Rule* phrase = nullptr;
  // There is no break, so if several active rules use this procedure the last one is checked.
  for (int i = 0; i < world->ruleBase->ActiveCount(); ++i)
    if (world->ruleBase->ActiveAt(i)->proc.get() == adjective) phrase = world->ruleBase->ActiveAt(i);
  ASSERT_NE(phrase, nullptr);
  ASSERT_EQ(phrase->pattern.Count(), 3);
  EXPECT_EQ(phrase->pattern[2], NonterminalAtom(*world, "frame"));
  // Runs the procedure directly on a node made of these children, without the parser, so that both
  // child layouts can be tried, including the one with four that the phrase checked above doesn't
  // produce.
  auto call = [&](std::vector<ValuePtr> children) {
    ValuePtr node = RuleValue::Make(ValueType::ProcCall, adjective);
    for (ValuePtr& child : children) node->Push(std::move(child));
    return adjective->proc(nullptr, *node, nullptr, *world);
  };
  auto word = [&](const char* text) { return RuleValue::Word(world->Intern(text, WK::Word)); };
  // Passed as a call that hasn't run yet. The adjective has to evaluate it after pushing its
  // frame; evaluated beforehand, it would give the listener's 12 instead of 7 or 2.
  auto currentFrame = [&] { return RuleValue::Make(ValueType::ProcCall, world->Intern("FRMcur", WK::Proc)); };
  auto number = [&](double x) { return RuleValue::Word(NumberAtom(*world, x)); };

  // Four children: the phrase is the 2nd, the frame the 4th; the frame is taken to the nearest integer.
  std::vector<ValuePtr> four;
  four.push_back(word("the"));
  four.push_back(currentFrame());
  four.push_back(word("at"));
  four.push_back(number(6.6));
  ValuePtr atSeven = call(std::move(four));
  ASSERT_NE(atSeven, nullptr);
  ASSERT_NE(atSeven->head, nullptr);
  EXPECT_EQ(atSeven->head->number, 7);
  // Three: the phrase is the 1st and the frame the 3rd.
  std::vector<ValuePtr> three;
  three.push_back(currentFrame());
  three.push_back(word("at"));
  three.push_back(number(2));
  EXPECT_EQ(call(std::move(three))->head->number, 2);
  EXPECT_TRUE(world->session->frames.empty()) << "every frame pushed is popped";
  // An error of the frame comes back and nothing is pushed.
  std::vector<ValuePtr> failing;
  failing.push_back(currentFrame());
  failing.push_back(word("at"));
  failing.push_back(RuleValue::Error("no such frame"));
  ValuePtr error = call(std::move(failing));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text, "no such frame");
  // A question of the program sends what was held and waits for the answer, so the listener has every line.
  EXPECT_EQ(world->session->CurrentFrame(), 12);
  std::string all;
  for (const std::string& line : listener.Lines()) all += line;
  // Each push is followed by its -1 before the next frame is set: 7, -1, 2, -1.
  EXPECT_NE(all.find("7 SETTSLFRAME1 -1 SETTSLFRAME1 2 SETTSLFRAME1 -1 SETTSLFRAME1"), std::string::npos) << all;
}

// The test holds the mutex, so the listener reads the command and then blocks in its answer. In
// this test it is the reply limit that ends the wait.
TEST_F(HostTest, AProgramThatStopsAnsweringEndsTheWaitAtTheLimitOrAtAHalt) {
  std::mutex hold;
  hold.lock();
  // The listener takes the line and never answers until the test ends, as a stopped program does.
  ScriptedListener listener([&](const std::string&) {
    std::lock_guard wait(hold);
    return std::string();
  });
  Connect(listener);
  LumessaSession& session = *world->session;
  // Set after Connect, so the handshake isn't bound by these limits. The listener does read the
  // line, which leaves replyMs as the limit that runs out.
  session.link->SetLimits({.connectMs = 5000, .sendMs = 5000, .replyMs = 1500});
  Clock::time_point start = Clock::now();
  session.SendWord("FRAME");
  EXPECT_EQ(session.NextInt(), 0);
  // The bound is 100 ms under the limit of 1500, so a timer that fires slightly early doesn't fail
  // the test.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1400));
  // The link is closed and not used again: a reply that came late would otherwise be read as the
  // answer to the next command.
  EXPECT_FALSE(session.link->IsOpen());
  EXPECT_EQ(session.CheckLink(), 0);
  // Must come before the listener is destroyed. Shutting down its socket doesn't wake a thread
  // that is blocked on this mutex.
  hold.unlock();
}

// The same silent listener, but the limits are left alone and a second thread raises the world's
// halt flag after 200 ms, while NextInt is waiting. The link keeps a pointer to that flag, so the
// world has to outlive its use.
TEST_F(HostTest, AHaltEndsAWaitForTheProgram) {
  std::mutex hold;
  hold.lock();
  ScriptedListener listener([&](const std::string&) {
    std::lock_guard wait(hold);
    return std::string();
  });
  Connect(listener);
  LumessaSession& session = *world->session;
  session.link->SetHaltFlag(&world->haltRequested);
  std::thread halter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    world->haltRequested = 1;
  });
  // Taken after the other thread has started, so the time measured may be a little under 200 ms;
  // just the upper bound is checked.
  const Clock::time_point start = Clock::now();
  session.SendWord("FRAME");
  session.NextInt();
  halter.join();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5000));
  EXPECT_FALSE(session.link->IsOpen());
  hold.unlock();
}

// A report of type 2 becomes a control or a menu event by its number: 39999 is a control, 40001 a
// menu, and a number with higher bits set, (3 << 16) | 40960 = 237568, is passed on whole. The
// same menu report with type 1 gives no event. Types 7 and 10 are marked as replacing, and type 43
// moves its text into the name.
TEST(SnoopTest, ReportsBecomeEngineEvents) {
  struct Case {
    SnoopReport report;
    std::optional<SnoopPost> post;
  };
  const Case cases[] = {
      {{1057, "00000000000000ab", 2, "w|i|t"}, SnoopPost{kEventControl, "00000000000000ab", 1057, "w|i|t", false}},
      {{40001, "00000000000000ab", 2, "w|File|Open"}, SnoopPost{kEventMenu, "00000000000000ab", 40001, "w|File|Open"}},
      {{(3 << 16) | 40960, "0a", 2, ""}, SnoopPost{kEventMenu, "0a", (3 << 16) | 40960, ""}},
      {{39999, "0a", 2, ""}, SnoopPost{kEventControl, "0a", 39999, ""}},
      {{40001, "0a", 1, "w|File|Open"}, std::nullopt},
      {{5, "0b", 7, "moved"}, SnoopPost{7, "0b", 5, "moved", true}},
      {{5, "0b", 10, "x"}, SnoopPost{10, "0b", 5, "x", true}},
      {{0, "0c", 43, "/tmp/rules.lma"}, SnoopPost{43, "/tmp/rules.lma", 0, "", false}},
      {{9, "0d", 4, "Panel"}, SnoopPost{4, "0d", 9, "Panel", false}},
  };
  for (const Case& c : cases) {
    const std::optional<SnoopPost> post = MapSnoopReport(c.report);
    ASSERT_EQ(post.has_value(), c.post.has_value()) << c.report.type;
    // The assertion has shown that both sides have a value or both lack one, so past this line
    // both can be dereferenced.
    if (!post) continue;
    EXPECT_EQ(post->type, c.post->type);
    EXPECT_EQ(post->name, c.post->name);
    EXPECT_EQ(post->value, c.post->value);
    EXPECT_EQ(post->text, c.post->text);
    EXPECT_EQ(post->replace, c.post->replace);
  }
}

// Destroying the world must end its thread from either wait. In the first pass the listener falls
// silent after one line of the handshake; in the second it completes the handshake, answers one
// line and falls silent on the next.
TEST(SnoopTest, ASessionDestroyedWhileItsSnoopThreadConnectsOrWaitsEndsTheThread) {
  // The listener stops answering in the handshake, or once the thread waits for its first event, until the test ends.
  for (const bool snooping : {false, true}) {
    // Declared before the listener, whose thread uses them by reference, so that they outlive it.
    std::mutex lock;
    std::condition_variable changed;
    bool waiting = false, finished = false;
    FakeListener listener([&](int socket) {
      if (snooping) {
        AnswerHandshake(socket);
        ReadLine(socket);
        SendAll(socket, "\r\n");
      }
      ReadLine(socket);
      std::unique_lock guard(lock);
      waiting = true;
      changed.notify_all();
      // Waiting releases the lock, so the test can see `waiting`. The 20 seconds are well above
      // the 5 allowed below, so the listener's own end can't pass for a quick shutdown, and they
      // free this thread if a failed assertion leaves the test before `finished` is set.
      changed.wait_for(guard, std::chrono::seconds(20), [&] { return finished; });
    });
    // Has to be set before the thread starts, which is given the session but no address.
    HostAddress() = {listener.port(), ""};
    ScratchFolder folder;
    auto world = std::make_unique<RCLWorld>(WorldFolders{folder.path(), folder.path()});
    StartSnoopThread(*world->session);
    {
      std::unique_lock guard(lock);
      // Without this wait the world could be destroyed before the thread has reached the point
      // under test. The predicate also covers a notification sent before the wait began.
      ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return waiting; })) << snooping;
    }
    const Clock::time_point start = Clock::now();
    world.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << snooping;
    // Checked straight after the reset: the destructor must have waited for the thread, not merely
    // told it to stop.
    EXPECT_EQ(RunningSnoopThreads(), 0) << snooping;
    // The last local declared, so it is released first, before the listener is destroyed; the
    // listener's thread needs this lock to leave its wait.
    std::lock_guard guard(lock);
    finished = true;
    changed.notify_all();
  }
}

// The repeated tries are seen through the time they take together, at least 3.7 seconds before
// Connect gives up and returns 0.
TEST(ConnectTest, AClosedPortIsTriedElevenTimesOverAboutFourSeconds) {
  ScratchFolder folder;
  RCLWorld world(WorldFolders{folder.path(), folder.path()});
  int port = 0;
  {
    // Port 0 lets the system choose a free port. Closing the socket again leaves a number on which
    // nothing listens, unless another program takes it in the meantime.
    const int socket = ListenOnLoopback(0, 1);
    port = SocketPort(socket);
    CloseSocket(socket);
  }
  HostAddress() = {port, ""};
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(world.session->Connect(), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3700));
  // A failed Connect leaves no link object behind, so the session looks as it did before the call.
  EXPECT_EQ(world.session->link, nullptr);
}

}  // namespace
}  // namespace lumessa::testing
