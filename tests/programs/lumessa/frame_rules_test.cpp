// The sentences about frames and playback reach the main program: frame lists, a value at a frame, a sentence at each
// frame of a list, the playback state and rate, and playing in a direction. A program that quits in the middle of a
// question gives no answer.
#include <algorithm>

#include "host_fixture.h"
#include "programs/lumessa/engine/proc_table.h"
#include "support/libs/bin_folder.h"

namespace lumessa::testing {
namespace {

class FrameRulesTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteText(program.File("lumessa_house_rules.lma"), ReadText(BinFolder() + "/lumessa_house_rules.lma"));
  }
  std::string Answer(const std::string& line) {
    const std::string said = Type(*world, line);
    const size_t at = said.rfind("]: ");
    return at == std::string::npos ? said : said.substr(at + 3, said.find('\n', at) - at - 3);
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }
};

/// Whether a line sent to the program holds the word.
bool Asks(const std::string& line, const std::string& word) {
  return (" " + line + " ").find(" " + word + " ") != std::string::npos;
}

/// A program that is playing forward at 2.5 frames a step and stands at frame 7.
std::string PlayingProgram(const std::string& line) {
  if (Asks(line, "ISPLAYING")) return "1";
  if (Asks(line, "PBRATE")) return "2.5";
  if (Asks(line, "FRAME")) return "7";
  return "";
}

TEST_F(FrameRulesTest, PlaybackIsAskedAboutSetAndPlayedInADirection) {
  ScriptedListener listener(PlayingProgram);
  Connect(listener);
  EXPECT_EQ(Answer("tell me whether it is playing"), "yes");
  EXPECT_EQ(Answer("tell me whether playback is stopped"), "no");
  EXPECT_EQ(Answer("what is the playback rate"), "2.5");
  EXPECT_EQ(Answer("set the playback rate to 4"), "ok.");
  EXPECT_EQ(Count(Joined(listener.Lines()), "SETPBRATE1"), 1u);
  // Forward at a positive rate keeps it; backward turns it round.
  Answer("play it forward");
  EXPECT_EQ(Count(Joined(listener.Lines()), "SETPBRATE1"), 1u);
  Answer("play it backward");
  const std::string sent = Joined(listener.Lines());
  EXPECT_EQ(Count(sent, "SETPBRATE1"), 2u) << sent;
  EXPECT_NE(sent.find("-2.5"), std::string::npos) << sent;
  // "play back" plays without a direction.
  Answer("play back");
  EXPECT_EQ(Count(Joined(listener.Lines()), "SETPBRATE1"), 2u);
  const std::vector<std::string> lines = listener.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return Asks(line, "PLAY"); }), 3);
}

TEST_F(FrameRulesTest, FramesAreListedTakenAsNumbersAndVisitedWithASentenceEach) {
  ScriptedListener listener(PlayingProgram);
  Connect(listener);
  EXPECT_EQ(Answer("what is frame 3 as number"), "3");
  EXPECT_EQ(Answer("for each frame in frames 2 through 4 say the current frame"), "frame 2 frame 3 frame 4");
  EXPECT_EQ(Answer("at frames 5 through 6 then say the current frame"), "frame 5 frame 6");
  const std::string sent = Joined(listener.Lines());
  EXPECT_NE(sent.find("5 SETTSLFRAME1"), std::string::npos) << sent;
  EXPECT_NE(sent.find("6 SETTSLFRAME1"), std::string::npos) << sent;
  EXPECT_EQ(Answer("what is the playback rate at frame 9"), "2.5");
  const std::string asked = Joined(listener.Lines());
  EXPECT_LT(asked.find("9 SETTSLFRAME1"), asked.rfind("PBRATE")) << asked;
  EXPECT_TRUE(world->session->frames.empty());
}

TEST_F(FrameRulesTest, ASingleFrameGivenForAListRunsNothingAndIsBoundAsTheFrames) {
  ScriptedListener listener(PlayingProgram);
  Connect(listener);
  ValuePtr call = RuleValue::List();
  call->Push(RuleValue::Word(world->Intern("at", WK::Word)));
  call->Push(RuleValue::Word(FrameAtom(*world, 4)));
  call->Push(RuleValue::Word(world->Intern("then", WK::Word)));
  call->Push(RuleValue::Word(world->Intern("nothing", WK::Word)));
  ValuePtr result = world->Intern("$FRMsent2", WK::Proc)->proc(nullptr, *call, nullptr, *world);
  EXPECT_EQ(result, nullptr) << (result ? result->text : "");
  EXPECT_EQ(Joined(listener.Lines()).find("SETTSLFRAME1"), std::string::npos);
}

TEST_F(FrameRulesTest, FramesThatGiveNoValueRunNothingAndGiveNoValue) {
  ScriptedListener listener(PlayingProgram);
  Connect(listener);
  ValuePtr call = RuleValue::List();
  call->Push(RuleValue::Word(world->Intern("at", WK::Word)));
  // The first argument of nothing is no value.
  call->Push(RuleValue::Make(ValueType::ProcCall, world->Intern("LLarg1", WK::Proc)));
  call->Push(RuleValue::Word(world->Intern("then", WK::Word)));
  call->Push(RuleValue::Word(world->Intern("nothing", WK::Word)));
  ValuePtr result = world->Intern("$FRMsent2", WK::Proc)->proc(nullptr, *call, nullptr, *world);
  EXPECT_EQ(result, nullptr) << (result ? result->text : "");
  EXPECT_EQ(Joined(listener.Lines()).find("SETTSLFRAME1"), std::string::npos);
}

TEST_F(FrameRulesTest, AProgramThatQuitsDuringAQuestionGivesNoAnswer) {
  struct Case {
    const char* question;
    const char* sentence;
  };
  for (const Case& c :
       {Case{"ISPLAYING", "tell me whether it is playing"}, Case{"ISPLAYING", "tell me whether playback is stopped"},
        Case{"PBRATE", "what is the playback rate"}, Case{"FRAME", "what is the current frame"}}) {
    const std::string question = c.question;
    ScriptedListener listener([question](const std::string& line) -> std::string {
      return Asks(line, question) ? ScriptedListener::kHangUp : "";
    });
    Connect(listener);
    EXPECT_EQ(Answer(c.sentence), "No Moravelle instance available") << c.sentence;
  }
}

}  // namespace
}  // namespace lumessa::testing
