// Notifications of the main program run the event rules that name them.
#include <algorithm>

#include "engine_fixture.h"
#include "programs/lumessa/shell/console_lines.h"

namespace lumessa::testing {
namespace {

class EventRulesTest : public EngineTest {
 protected:
  /// Handles a notification as the snoop link posts it; answers what was printed.
  std::string Notify(RCLWorld& world, int32_t type, int32_t value, const std::string& text) {
    console.Take();
    world.queue->PostUnique(type, "0000000000010550", value, text.c_str(), false);
    HandleMessage(world, world.queue->Take(0));
    return console.Take();
  }
};

TEST_F(EventRulesTest, AMenuCommandRunsTheRulesOfItsNameItsNumberAndMenusInGeneral) {
  auto world = Start();
  Type(*world, "answer \"process menu event\" with \"menu chosen\".");
  Type(*world, "answer \"process menu 40001 event\" with \"command forty thousand one\".");
  Type(*world, "answer \"process control event\" with \"control used\".");
  const std::string said = Notify(*world, kEventMenu, 40001, "Moravelle|Open|");
  EXPECT_NE(said.find("menu chosen"), std::string::npos) << said;
  EXPECT_NE(said.find("command forty thousand one"), std::string::npos) << said;
  EXPECT_EQ(said.find("control used"), std::string::npos) << said;
  EXPECT_EQ(world->lastMenuId, 40001);

  const std::string other = Notify(*world, kEventMenu, 40002, "Moravelle|Save|");
  EXPECT_NE(other.find("menu chosen"), std::string::npos) << other;
  EXPECT_EQ(other.find("forty thousand"), std::string::npos) << other;
}

TEST_F(EventRulesTest, TheAssistantButtonsMenuMinimisesAndEndsTheAssistant) {
  UseHouseRules();
  auto world = Start();
  // "Minimize Lumessa" and "Exit Lumessa" of the microphone button's menu; another command asks for neither.
  const struct {
    int32_t command;
    uint32_t asked;
  } cases[] = {{40534, kLineMinimize}, {40535, kLineEndProgram}};
  for (const auto& c : cases) {
    console.commands.clear();
    Notify(*world, kEventMenu, c.command, "Moravelle||");
    EXPECT_NE(std::ranges::find(console.commands, c.asked), console.commands.end()) << c.command;
  }
  world = Start();
  console.commands.clear();
  Notify(*world, kEventMenu, 40001, "Moravelle|Open|");
  EXPECT_TRUE(console.commands.empty());
}

TEST_F(EventRulesTest, AMenuRuleNamesTheCommandByItsWholeName) {
  auto world = Start();
  // A rule that fails shows its error, so that it is seen to run.
  auto rule = std::make_unique<Rule>(NonterminalAtom(*world, "sentence"),
                                     AtomList{world->Intern("process", WK::Word), world->Intern("menu", WK::Word),
                                              StringAtom(*world, "Moravelle|Open|"), world->Intern("event", WK::Word)},
                                     world->Intern("FRMcur", WK::Proc));
  rule->SetName(world->Intern("rule9000", WK::RuleName), -1);
  world->ruleBase->Add(std::move(rule));
  EXPECT_NE(Notify(*world, kEventMenu, 40001, "Moravelle|Open|").find("No Moravelle instance available"),
            std::string::npos);
  EXPECT_EQ(Notify(*world, kEventMenu, 40002, "Moravelle|Save|").find("No Moravelle instance available"),
            std::string::npos);
}

TEST_F(EventRulesTest, AWindowOpenedRunsItsRulesAndNothingElse) {
  auto world = Start();
  Type(*world, "answer \"process window opened event\" with \"window up\".");
  EXPECT_NE(Notify(*world, kEventWindowOpened, 0x8e, "Computing Blips").find("window up"), std::string::npos);
  EXPECT_EQ(Notify(*world, kEventWindowClosed, 0x8e, "Computing Blips").find("window up"), std::string::npos);
  // Events without rules say nothing beyond the notification's own diagnostic line.
  const std::string quiet = Notify(*world, kEventControl, 1057, "Panel|Go|Butt");
  EXPECT_EQ(quiet, "snoop 36 0000000000010550 00000421 `Panel|Go|Butt`\n");
}

TEST_F(EventRulesTest, OnlyAnErrorOfAnEventRuleIsShownAndTheRulesRunWhileTheAssistantStops) {
  auto world = Start();
  // The first answers its first word, the second fails.
  Type(*world, "define \"process window closed event\" is a sentence do `LLarg1`.");
  Type(*world, "define \"process window closed event\" is a sentence do `FRMcur`.");
  world->running = false;
  const std::string said = Notify(*world, kEventWindowClosed, 0x8e, "Computing Blips");
  EXPECT_EQ(said.find("]: process"), std::string::npos) << said;
  EXPECT_NE(said.find("No Moravelle instance available"), std::string::npos) << said;
}

}  // namespace
}  // namespace lumessa::testing
