// The families of results, meanings, procedures and events where the main program is involved, against a listener
// of the test's own: values read through the port are fetched again as results, stand behind a defined phrase, and
// are read by an event rule when the program reports an event.
#include "host_fixture.h"

namespace lumessa::testing {
namespace {

class PortFamiliesTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    UseHouseRules();
  }
  int Reads(ScriptedListener& listener) {
    int n = 0;
    for (const std::string& line : listener.Lines()) n += line.find("\"rmserr\"") != std::string::npos;
    return n;
  }
};

TEST_F(PortFamiliesTest, ValuesReadThroughThePortAreResultsMeaningsAndEventAnswers) {
  ScriptedListener listener(AnswerOneCamera);
  Connect(listener);
  struct Case {
    const char* sentence;
    const char* reply;
  } cases[] = {
      {"what is the solve error of camera 1", "0.25 hpix"},
      {"what is last result", "0.25"},
      {"what is the number in 2 nd to last result times 4", "1"},
      {"let \"the camera error\" mean the solve error of camera 1", nullptr},
      {"what is the camera error", "0.25"},
      {"learn how to \"report errors\"", nullptr},
      {"what is the solve error of camera 1", "added"},
      {"say the number in last result times 2", "added"},
      {"finish recording", nullptr},
      {"report errors", "0.5"},
      // A parameter of a meta-object kind is what "it" names in the steps.
      {"learn how to \"check a camera\"", nullptr},
      {"what is the solve error of it", "added"},
      {"say the number in last result times 4", "added"},
      {"finish recording", nullptr},
      {"check camera 1", "1"},
  };
  for (const Case& c : cases) {
    const std::string reply = Reply(*world, c.sentence);
    if (c.reply) {
      EXPECT_EQ(reply, c.reply) << c.sentence;
    }
  }
  // The results were fetched from the history, not asked of the program again.
  EXPECT_EQ(Reads(listener), 4);

  // An event the program reports runs a rule that reads it; what the rule answers goes unsaid.
  Reply(*world, "let \"process solve completed event\" mean the solve error of camera 1");
  console.Take();
  world->queue->PostUnique(14, nullptr, 0, nullptr, false);
  HandleMessage(*world, world->queue->Take(0));
  EXPECT_EQ(console.Take().find("0.25"), std::string::npos);
  EXPECT_EQ(Reads(listener), 5);
}

}  // namespace
}  // namespace lumessa::testing
