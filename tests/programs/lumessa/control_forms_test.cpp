// For-each loops over frames follow the main program's frame, and restore it after each pass.
#include <chrono>

#include "host_fixture.h"
#include "support/libs/bin_folder.h"

namespace lumessa::testing {
namespace {

class ControlFormsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteText(program.File("lumessa_house_rules.lma"), ReadText(BinFolder() + "/lumessa_house_rules.lma"));
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }
};

TEST_F(ControlFormsTest, AForEachOverFramesRunsOncePerFrameAtThatFrame) {
  // The program goes to the frame it is sent and answers it when asked.
  ScriptedListener listener([](const std::string& line) -> std::string {
    if (line.find("SAVEIFCHANGED") != std::string::npos) return "1";
    const size_t set = line.find(" SETFRAME1");
    if (set == std::string::npos || line.find("FRAME", set + 10) == std::string::npos) return "";
    return line.substr(line.rfind(' ', set - 1) + 1, set - line.rfind(' ', set - 1) - 1);
  });
  Connect(listener);
  const std::string said = Type(*world, "for each frame in frames 2 to 4 go to the current frame");
  EXPECT_EQ(said.find("Sorry"), std::string::npos) << said;
  const std::string sent = Joined(listener.Lines());
  // Each pass shows its frame, goes there, and gives the script frame back.
  for (int frame : {2, 3, 4}) {
    EXPECT_NE(sent.find(std::to_string(frame) + " SETTSLFRAME1"), std::string::npos) << sent;
    EXPECT_NE(sent.find(std::to_string(frame) + " SETFRAME1"), std::string::npos) << sent;
  }
  size_t restores = 0;
  for (size_t at = sent.find("-1 SETTSLFRAME1"); at != std::string::npos; at = sent.find("-1 SETTSLFRAME1", at + 1))
    ++restores;
  EXPECT_EQ(restores, 3u) << sent;
  EXPECT_TRUE(world->session->frames.empty());
}

TEST_F(ControlFormsTest, AFrameRangeLongerThanAnyShotIsRefusedAtOnce) {
  ScriptedListener listener([](const std::string&) { return std::string(); });
  Connect(listener);
  const std::string said = Type(*world, "for each frame in frames 0 to 2000000000 go to the current frame");
  EXPECT_NE(said.find("a frame range can hold at most 1000000 frames"), std::string::npos) << said;
}

TEST_F(ControlFormsTest, AForEachOverFramesWithoutTheProgramSaysSoAndLeavesTheScopesAsTheyWere) {
  world = Start();
  const size_t scopes = world->savedResolvers.size();
  EXPECT_NE(
      Type(*world, "for each frame in frames 1 to 3 say the current frame").find("No Moravelle instance available"),
      std::string::npos);
  EXPECT_EQ(world->savedResolvers.size(), scopes);
  EXPECT_NE(Type(*world, "else say frame 1").find("no previous conditional statement"), std::string::npos);
}

}  // namespace
}  // namespace lumessa::testing

namespace lumessa::testing {
namespace {

TEST_F(ControlFormsTest, ARepeatRunsItsSentenceThatManyTimesAndAHaltEndsIt) {
  world = Start();
  auto times = [](const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  // The typed line is echoed once: each pass says the string once more.
  EXPECT_EQ(times(Type(*world, "say `hop` 3 times"), "`hop`"), 4);
  EXPECT_EQ(times(Type(*world, "say `hop` 0 times"), "`hop`"), 1);
  EXPECT_EQ(times(Type(*world, "say `hop` 1 plus 1 times"), "`hop`"), 3);
  EXPECT_NE(Type(*world, "say `hop` 2.5 times").find("count must be an integer"), std::string::npos);
  // A halt asked for before a pass ends the loop there, however large its count.
  world->haltRequested = 1;
  EXPECT_NE(Type(*world, "say `hop` 1000000000 times").find("for loop canceled by request"), std::string::npos);
  EXPECT_EQ(world->haltRequested, 0);
}

}  // namespace
}  // namespace lumessa::testing

namespace lumessa::testing {
namespace {

TEST_F(ControlFormsTest, AWaitKeepsAnsweringAndAHaltCancelsIt) {
  world = Start();
  for (const char* line : {"wait 11 seconds", "wait minus 1 seconds"})
    EXPECT_NE(Type(*world, line).find("can wait at most 10 sec this way; use a timer"), std::string::npos) << line;
  EXPECT_NE(Type(*world, "wait 0 seconds").find("ok."), std::string::npos);

  // A line typed during the pause is answered in it, before the pause says its own "ok".
  console.Take();
  world->queue->Post("wait a half second", kEventInput);
  world->queue->Post("what is 2 plus 2", kEventInput);
  HandleMessage(*world, world->queue->Take(0));
  const std::string during = console.Take();
  const size_t four = during.find("]: 4"), ok = during.rfind("ok.");
  ASSERT_NE(four, std::string::npos) << during;
  ASSERT_NE(ok, std::string::npos) << during;
  EXPECT_LT(four, ok) << during;

  // A halt ends the wait at the next message, which is not run; the request is used up.
  const auto started = std::chrono::steady_clock::now();
  world->queue->Post("wait 10 seconds", kEventInput);
  world->queue->Post("what is 3 plus 3", kEventInput);
  world->haltRequested = 1;
  HandleMessage(*world, world->queue->Take(0));
  const std::string halted = console.Take();
  EXPECT_NE(halted.find("wait canceled by request"), std::string::npos) << halted;
  EXPECT_EQ(halted.find("]: 6"), std::string::npos) << halted;
  EXPECT_EQ(world->haltRequested, 0);
  // Well short of the ten seconds a wait that missed the halt would take, however busy the machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
}

TEST_F(ControlFormsTest, AWaitStartedInsideAnotherHandsTheOuterWakeUpBack) {
  world = Start();
  console.Take();
  // The inner wait is longer: the outer wait's wake-up arrives during it and must reach the outer wait afterwards.
  world->queue->Post("wait a quarter second", kEventInput);
  world->queue->Post("wait a half second", kEventInput);
  HandleMessage(*world, world->queue->Take(0));
  const std::string said = console.Take();
  int oks = 0;
  for (size_t at = said.find("ok."); at != std::string::npos; at = said.find("ok.", at + 1)) ++oks;
  EXPECT_EQ(oks, 2) << said;
  EXPECT_EQ(said.find("canceled"), std::string::npos) << said;
  EXPECT_EQ(world->queue->Take(0), nullptr) << "no wake-up is left over";
}

}  // namespace
}  // namespace lumessa::testing
