// The link to the command listener against a listener of the test's own: the handshake, the reading of replies, and
// the time limits that keep a silent main program from freezing the assistant.
#include "programs/lumessa/link/lumessa_link.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/assistant_proof.h"
#include "core/os/local_socket.h"
#include "engine_fixture.h"
#include "fake_listener.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/procs/control_procs.h"

namespace lumessa {
namespace {

TEST(LumessaLink, TheHandshakeAnswersAChallengeAboveTheSignedRange) {
  // A challenge whose top bit is set: read as a signed number it would be cut and the proof would fail.
  const uint64_t challenge = 18446744073709551557ull;
  std::string pin, version, query, response;
  {
    FakeListener listener([&](int socket) {
      pin = ReadLine(socket);
      version = ReadLine(socket);
      SendAll(socket, "\"2027.1\" \r\n");
      query = ReadLine(socket);
      SendAll(socket, "\"" + std::to_string(challenge) + "\" \r\n");
      response = ReadLine(socket);
      SendAll(socket, Unquoted(response) == AssistantAnswer(challenge) ? "\r\n" : "BADCMD \r\n");
    });
    LumessaLink link;
    EXPECT_EQ(LumessaConnect(link, listener.port(), "s3cret"), 1);
  }
  EXPECT_EQ(pin, "s3cret");
  EXPECT_EQ(version, "MRVERSION ");
  EXPECT_EQ(query, "\"" + std::to_string(InstanceNumber()) + "\" LMAQUERY ");
  EXPECT_EQ(response, "\"" + AssistantAnswer(challenge) + "\" LMARESPONSE ");
  EXPECT_EQ(MainVersionText(), "2027.1");
}

TEST(LumessaLink, AVersionWhoseThirdNumberIsBelowAThousandSetsTheVersionFlag) {
  struct Case {
    const char* version;
    bool flag;
  };
  for (const Case& c : {Case{"2026.12.6805", false}, Case{"2026.12.1000", false}, Case{"2026.12.999", true},
                        Case{"2026.12.5", true}, Case{"2026.12", true}, Case{"", true}})
    EXPECT_EQ(VersionFlagFor(c.version), c.flag) << c.version;
}

/// Connects with `version` as the first version text of a fresh process, then asks for a copy of the console.
int CopiesTheConsoleAfterConnectingTo(const std::string& version) {
  FakeListener listener([&](int socket) {
    ReadLine(socket);
    ReadLine(socket);
    SendAll(socket, "\"" + version + "\" \r\n");
    ReadLine(socket);
  });
  LumessaLink link;
  LumessaConnect(link, listener.port(), "");
  testing::ScratchFolder folder;
  RCLWorld world(WorldFolders{folder.path(), folder.path()});
  bool copied = false;
  Shell().copyLines = [&](bool, const std::string&) { copied = true; };
  ValuePtr call = RuleValue::List();
  call->Push(RuleValue::Word(world.Intern("copy", WK::Word)));
  call->Push(RuleValue::Word(world.Intern("transcript.txt", WK::String)));
  for (const ProcEntry& entry : ControlProcs().procs)
    if (std::string_view(entry.name) == "LLwcopy") entry.proc(nullptr, *call, nullptr, world);
  return copied ? 1 : 0;
}

TEST(LumessaLink, TheConsoleIsNotCopiedWhileTheVersionFlagIsSet) {
  // The first version text counts for the whole process, so each case runs in one of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(CopiesTheConsoleAfterConnectingTo("2026.12.5")), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(CopiesTheConsoleAfterConnectingTo("2026.12.6805")), ::testing::ExitedWithCode(1), "");
}

TEST(LumessaLink, ARefusedResponseOrAWrongReplyFailsTheHandshake) {
  FakeListener listener([&](int socket) {
    ReadLine(socket);
    ReadLine(socket);
    SendAll(socket, "12 \r\n");  // not a quoted version
  });
  LumessaLink link;
  EXPECT_EQ(LumessaConnect(link, listener.port(), ""), 0);
}

TEST(LumessaLink, RepliesAreReadIntoTypedValues) {
  const std::string reply = std::string("12 -3 +7 2.5 .5 1.0e-3 2e10 _x BADCMD \"a\\\"b\\\\c\\bd\\ne\\tf\"\"next\" ") +
                            std::string(2000, 'w') + "\n";
  FakeListener listener([&](int socket) {
    ReadLine(socket);  // PIN
    ReadLine(socket);  // the command
    SendAll(socket, reply);
  });
  LumessaLink link;
  ASSERT_EQ(LumessaConnect(link, listener.port(), ""), 0) << "no version reply: the link stays open";
  ASSERT_TRUE(link.IsOpen());
  // The version exchange read the whole reply above.
  const std::vector<ReplyValue>& v = link.replies;
  ASSERT_EQ(v.size(), 12u);
  EXPECT_EQ(v[0].kind, ReplyValue::kInteger);
  EXPECT_EQ(v[0].integer, 12);
  EXPECT_EQ(v[1].integer, -3);
  EXPECT_EQ(v[2].integer, 7);
  EXPECT_EQ(v[3].kind, ReplyValue::kNumber);
  EXPECT_EQ(v[3].number, 2.5);
  EXPECT_EQ(v[4].number, 0.5);
  EXPECT_EQ(v[5].number, 1e-3);
  EXPECT_EQ(v[6].kind, ReplyValue::kNumber) << "an exponent without a full stop is still a number";
  EXPECT_EQ(v[6].number, 2e10);
  EXPECT_EQ(v[7].kind, ReplyValue::kInteger);
  EXPECT_EQ(v[7].integer, 0);
  EXPECT_EQ(v[8].kind, ReplyValue::kWord);
  EXPECT_EQ(v[8].text, "BADCMD");
  EXPECT_EQ(v[9].kind, ReplyValue::kString);
  EXPECT_EQ(v[9].text, "a\"b\\c\bd\ne\\tf");
  EXPECT_EQ(v[10].text, "next");
  EXPECT_EQ(v[11].text.size(), 1024u) << "a long token keeps its first 1,024 characters";
}

// A backspace takes back the last character stored, the opening quote too: what follows it is then a token of its own.
TEST(LumessaLink, ABackspaceDeletesTheLastStoredCharacterEvenAQuotedTokensOpeningQuote) {
  FakeListener listener([&](int socket) {
    ReadLine(socket);
    ReadLine(socket);
    SendAll(socket, "\"\bab \"xy\bz\" 7\b8\n");
  });
  LumessaLink link;
  ASSERT_EQ(LumessaConnect(link, listener.port(), ""), 0);
  const std::vector<ReplyValue>& v = link.replies;
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].kind, ReplyValue::kWord);
  EXPECT_EQ(v[0].text, "ab");
  EXPECT_EQ(v[1].kind, ReplyValue::kString);
  EXPECT_EQ(v[1].text, "xz");
  EXPECT_EQ(v[2].integer, 8);
}

TEST(LumessaLink, AWholeNumberBeyondThirtyTwoBitsIsReadAsANumber) {
  FakeListener listener([&](int socket) {
    ReadLine(socket);
    ReadLine(socket);
    SendAll(socket, "3000000000 -2147483648 12x\n");
  });
  LumessaLink link;
  ASSERT_EQ(LumessaConnect(link, listener.port(), ""), 0);
  const std::vector<ReplyValue>& v = link.replies;
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].kind, ReplyValue::kNumber);
  EXPECT_EQ(v[0].number, 3e9);
  EXPECT_EQ(v[1].kind, ReplyValue::kInteger);
  EXPECT_EQ(v[1].integer, INT32_MIN);
  EXPECT_EQ(v[2].kind, ReplyValue::kInteger);
  EXPECT_EQ(v[2].integer, 12);
}

TEST(LumessaLink, WordsAndStringsAreCutToTheirLimits) {
  std::string word, text;
  FakeListener listener([&](int socket) {
    ReadLine(socket);
    ReadLine(socket);
    SendAll(socket, "5 \r\n");  // not a version: the handshake fails, the link stays open
    const std::string line = ReadLine(socket);
    const size_t split = line.find('"');
    word = line.substr(0, split);
    text = line.substr(split);
    SendAll(socket, "\r\n");
  });
  LumessaLink link;
  ASSERT_EQ(LumessaConnect(link, listener.port(), ""), 0);
  link.SendWord(std::string(2000, 'w'));
  link.SendString(std::string(1500, 'x'));
  link.ClearReplies();
  EXPECT_EQ(link.Exchange(), 0) << "an empty reply line";
  EXPECT_EQ(word, std::string(1023, 'w') + " ");
  EXPECT_EQ(text, "\"" + std::string(1017, 'x') + "\" ");
}

TEST(LumessaLink, APostedLineLeavesAtOnceAndTheNextExchangeDropsItsReply) {
  std::vector<std::string> lines;
  FakeListener listener([&](int socket) {
    AnswerHandshake(socket);
    // Nothing is answered until the third line has come: a post that waited for its reply would never get it.
    for (int i = 0; i < 3; ++i) lines.push_back(ReadLine(socket));
    SendAll(socket, "7 \r\n\"posted\" 8 \r\n42 \"mine\" \r\n");
    ReadLine(socket);
  });
  LumessaLink link;
  ASSERT_EQ(LumessaConnect(link, listener.port(), ""), 1);
  link.SendWord("CLOSEWINDOW1");
  link.Post();
  link.SendWord("CLICKBUTTON1");
  link.Post();
  EXPECT_EQ(link.Unread(), 2);
  link.SendWord("WINDOWID1");
  link.ClearReplies();
  ASSERT_EQ(link.Exchange(), 2) << "only the values of the line's own reply";
  EXPECT_EQ(link.replies[0].integer, 42);
  EXPECT_EQ(link.replies[1].text, "mine");
  EXPECT_EQ(link.Unread(), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"CLOSEWINDOW1 ", "CLICKBUTTON1 ", "WINDOWID1 "}));
}

TEST(LumessaLink, ASilentMainProgramEndsTheExchangeAtItsTimeLimit) {
  std::atomic<bool> release = false;
  FakeListener listener([&](int) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  LumessaLink link;
  link.SetLimits({.connectMs = 5000, .sendMs = 5000, .replyMs = 300});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LumessaConnect(link, listener.port(), ""), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 30) << "the exchange gave up";
  EXPECT_FALSE(link.IsOpen()) << "a link that timed out is closed";
  EXPECT_EQ(link.Exchange(), 0) << "a closed link answers at once";
  release = true;
}

TEST(LumessaLink, RaisingTheCancelFlagEndsAWaitAtOnce) {
  std::atomic<bool> release = false;
  FakeListener listener([&](int) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  std::atomic<int> cancel = 0;
  LumessaLink link;
  link.SetCancelFlag(&cancel);  // the reply limit stays long: only the flag can end the wait
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = 1;
  });
  EXPECT_EQ(LumessaConnect(link, listener.port(), ""), 0);
  stopper.join();
  EXPECT_FALSE(link.IsOpen());
  release = true;
}

// A refused connection is told on standard output; a socket that can't be made at all fails quietly.
TEST(LumessaLink, NothingListeningFailsTheConnect) {
  const int unused = ListenOnLoopback(0, 1);
  const int port = SocketPort(unused);
  CloseSocket(unused);
  LumessaLink link;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(LumessaConnect(link, port, ""), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Connect failed with error: " + std::to_string(ECONNREFUSED) + "\n");
  EXPECT_FALSE(link.IsOpen());

  // No descriptor left for the socket: the lowest free one is at the limit.
  const int next = dup(0);
  ASSERT_GE(next, 0);
  close(next);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit tight{rlim_t(next), limit.rlim_max};
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const int connected = LumessaConnect(link, port, "");
  setrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(link.IsOpen());
}

}  // namespace
}  // namespace lumessa
