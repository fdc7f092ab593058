// The assistant's sentences about itself, spoken as a user does: ending the program three ways, starting the main
// program, the cloud choice, diagnostic levels, warnings and errors, and the window commands.
#include <algorithm>
#include <filesystem>

#include "host_fixture.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/procs/control_procs.h"

namespace lumessa::testing {
namespace {

bool Has(const std::vector<uint32_t>& codes, uint32_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

/// The stored answer of the condition "using the cloud": its head's name, "(headless)", or "" without one.
std::string StoredCloudAnswer(RCLWorld& w) {
  for (Rule* rule : w.ruleBase->AllRules()) {
    if (rule->nonterm.get() != w.Wk(WK::ntCondition) || rule->pattern.Count() != 3) continue;
    if (rule->pattern[0]->name != "using" || rule->pattern[2]->name != "cloud") continue;
    if (!rule->auxdata) return "";
    return rule->auxdata->head ? rule->auxdata->head->name : "(headless)";
  }
  return "";
}

class ControlSentences : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    UseHouseRules();
    savedAddress = HostAddress();
    savedLaunched = LaunchedMainProgram();
    LaunchedMainProgram() = 0;
  }
  void TearDown() override {
    HostAddress() = savedAddress;
    LaunchedMainProgram() = savedLaunched;
  }
  std::string Reply(const std::string& line) { return EngineTest::Reply(*world, line); }

  ListenerAddress savedAddress;
  int savedLaunched = 0;
};

// Quit asks the main program to quit; exit leaves it running; abort ends at once, without the shutdown event or the
// checkpoint. All three unlock a locked main program and end the assistant.
TEST_F(ControlSentences, TheThreeEndingsDifferInEventQuitAndCheckpoint) {
  struct Case {
    const char* sentence;
    bool event, quit, checkpoint;
  } cases[] = {
      {"quit moravelle", true, true, true},
      {"quit lumessa", true, false, true},
      {"abort lumessa", false, false, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(user.File("lumessa_my_rules.lma"));
    ScriptedListener listener([](const std::string&) { return std::string(); });
    Connect(listener);
    Reply("let \"process lumessa shutdown event\" mean say `going`");
    world->session->Lock();
    world->speechOn = 1;
    console.commands.clear();
    const std::string said = Type(*world, c.sentence);
    EXPECT_EQ(said.find("`going`") != std::string::npos, c.event) << c.sentence << ": " << said;
    const std::vector<std::string> lines = listener.Lines();
    const auto sent = [&](const char* word) {
      return std::any_of(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(word) != std::string::npos; });
    };
    EXPECT_TRUE(sent("UNLOCK")) << c.sentence;
    EXPECT_EQ(sent("QUIT"), c.quit) << c.sentence;
    EXPECT_EQ(world->session->lockState, kUnlocked) << c.sentence;
    EXPECT_EQ(std::filesystem::exists(user.File("lumessa_my_rules.lma")), c.checkpoint) << c.sentence;
    console.Take();
    EXPECT_TRUE(Has(console.commands, kLineEndProgram)) << c.sentence;
    EXPECT_EQ(world->haltRequested, 1) << c.sentence;
    EXPECT_EQ(world->running, 0) << c.sentence;
    EXPECT_EQ(world->speechOn, 0) << c.sentence;
    world.reset();
  }
}

TEST_F(ControlSentences, QuitWithoutTheMainProgramStillSavesAndEnds) {
  world = Start();
  console.commands.clear();
  Type(*world, "quit moravelle");
  console.Take();
  EXPECT_TRUE(std::filesystem::exists(user.File("lumessa_my_rules.lma")));
  EXPECT_TRUE(Has(console.commands, kLineEndProgram));
  EXPECT_EQ(world->running, 0);
}

// Starting the main program is refused while it is connected; otherwise the launch flag is set and the assistant
// connects to the listener at the address it holds.
TEST_F(ControlSentences, StartingTheMainProgramConnectsOrIsRefusedWhileConnected) {
  ScriptedListener connected([](const std::string&) { return std::string(); });
  Connect(connected);
  EXPECT_EQ(Reply("start moravelle"), "moravelle is open, 'click file exit' if desired.");
  EXPECT_EQ(Reply("did you start moravelle"), "no");
  world.reset();

  ScriptedListener started([](const std::string&) { return std::string(); });
  HostAddress() = {started.port(), "pin"};
  world = Start();
  Type(*world, "start moravelle");
  ASSERT_NE(world->session->link, nullptr);
  EXPECT_TRUE(world->session->link->IsOpen());
  EXPECT_EQ(Reply("did you start moravelle"), "yes");
  EXPECT_EQ(HostAddress().port, started.port()) << "a known address is kept";
}

TEST_F(ControlSentences, StartingWithoutAnAddressMakesAPortAndPin) {
  HostAddress() = {};
  world = Start();
  const std::atomic<int> cancelled = 1;  // no connection is waited for
  world->session->linkCancel = &cancelled;
  Type(*world, "start moravelle");
  EXPECT_GT(HostAddress().port, 0);
  ASSERT_EQ(HostAddress().pin.size(), 8u);
  EXPECT_EQ(HostAddress().pin.find_first_not_of("0123456789ABCDEF"), std::string::npos) << HostAddress().pin;
  EXPECT_EQ(Reply("did you start moravelle"), "yes");
  world->session->linkCancel = nullptr;
}

// "check the cloud" explains the choice once and stores "no"; "use the cloud" stores "yes". A stored value without
// a head of its own, as a user's definition may leave, is no choice: the check explains it.
TEST_F(ControlSentences, TheCloudIsExplainedOnceAndTheChoiceStored) {
  world = Start();
  Type(*world, "define \"using the cloud\" is a condition do `LLgetval` auxdata [yes].");
  ASSERT_EQ(StoredCloudAnswer(*world), "(headless)");
  const std::string first = Type(*world, "check the cloud");
  for (const char* line : {"You can enable Lumessa's cloud features, which will upload any ambiguous,",
                           "crashing, or incomprehensible statements, new rules, and usage information for factory",
                           "analysis. The cloud features will then download and install new compatible",
                           "ground rules as they become available. See the lumessa manual for",
                           "more information. To enable the cloud features, say \"use the cloud\". "})
    EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
  EXPECT_EQ(StoredCloudAnswer(*world), "no");
  EXPECT_EQ(Type(*world, "check the cloud").find("cloud features"), std::string::npos);
  Type(*world, "use the cloud");
  EXPECT_EQ(StoredCloudAnswer(*world), "yes");
  EXPECT_EQ(Type(*world, "check the cloud").find("cloud features"), std::string::npos);
}

TEST_F(ControlSentences, TheCloudCheckIsSpokenWhileSpeechIsOnAndAConditionAnswersNo) {
  world = Start();
  RCLWorld& w = *world;
  w.speechOn = 1;
  RuleAtom* cloud = w.Intern("LLcloud", WK::Proc);
  Rule check(NonterminalAtom(w, "sentence"), AtomList{w.Intern("check", WK::Word), w.Wk(WK::the)}, cloud);
  RuleValue call(ValueType::ProcCall, cloud);
  EXPECT_EQ(cloud->proc(&check, call, nullptr, w), nullptr);
  w.speechOn = 0;
  EXPECT_TRUE(w.sayList.Contains(
      "You can enable Lumessa's cloud features, which will upload any ambiguous, crashing, or incomprehensible "
      "statements, new rules, and usage information for factory analysis. The cloud features will then download and "
      "install new compatible ground rules as they become available. See the lumessa manual for more information.  "
      "To enable the cloud features, say quote use the cloud unquote. "));
  EXPECT_EQ(StoredCloudAnswer(w), "no");

  Rule condition(w.Wk(WK::ntCondition), AtomList{w.Intern("use", WK::Word)}, cloud);
  const ValuePtr answer = cloud->proc(&condition, call, nullptr, w);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->head.get(), w.Wk(WK::no));
  EXPECT_EQ(StoredCloudAnswer(w), "no") << "the condition form stores nothing";
}

// Levels are rounded to the nearest whole number, halves to even.
TEST_F(ControlSentences, DiagnosticLevelsRoundHalvesToEven) {
  world = Start();
  struct Case {
    const char* number;
    int level;
  } cases[] = {{"2.5", 2}, {"3.5", 4}, {"0.5", 0}, {"1.4", 1}};
  for (const Case& c : cases) {
    Type(*world, std::string("debug ") + c.number);
    const int debug = world->debugLevel;
    world->debugLevel = 0;
    Type(*world, std::string("regress ") + c.number);
    const int regression = world->regression;
    world->regression = 0;
    EXPECT_EQ(debug, c.level) << c.number;
    EXPECT_EQ(regression, c.level) << c.number;
  }
}

TEST_F(ControlSentences, WarningsErrorsAndTheTypeOfAValue) {
  world = Start();
  Type(*world, "define \"grumble any_string\" is a sentence do `LLwarning`.");
  Type(*world, "define \"fail with any_string\" is a sentence do `LLerror`.");
  EXPECT_NE(Type(*world, "grumble `too loud`").find("too loud"), std::string::npos);
  EXPECT_NE(Type(*world, "fail with `no such thing`").find("no such thing"), std::string::npos);

  RCLWorld& w = *world;
  RuleAtom* typeOf = w.Intern("LLtypeof", WK::Proc);
  RuleValue call(ValueType::ProcCall, typeOf);
  for (const char* word : {"what", "kind", "is"}) call.Push(RuleValue::Word(w.Intern(word, WK::Word)));
  call.Push(RuleValue::Word(NumberAtom(w, 5)));
  const ValuePtr type = typeOf->proc(nullptr, call, nullptr, w);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->type, ValueType::Word);
  EXPECT_EQ(type->head.get(), NonterminalAtom(w, "number"));
}

TEST_F(ControlSentences, WindowCommandsCheckpointAndTheDebugConsole) {
  world = Start();
  int opened = 0;
  Shell().openConsole = [&] { ++opened; };
  console.commands.clear();
  Type(*world, "hide yourself");
  Type(*world, "restore yourself");
  Type(*world, "open the console");
  console.Take();
  Shell().openConsole = nullptr;
  EXPECT_TRUE(Has(console.commands, kLineMinimize));
  EXPECT_TRUE(Has(console.commands, kLineRestore));
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(std::filesystem::exists(user.File("lumessa_my_rules.lma")));
  Type(*world, "save your rules");
  EXPECT_TRUE(std::filesystem::exists(user.File("lumessa_my_rules.lma")));
}

}  // namespace
}  // namespace lumessa::testing
