// Recorded procedures: steps recorded in order or inserted with the later step numbers moved, and a procedure with a
// parameter replayed for another shot.
#include "programs/lumessa/engine/procedures.h"
#include "host_fixture.h"
#include "programs/lumessa/engine/rule.h"
#include "support/libs/bin_folder.h"

namespace lumessa::testing {
namespace {

class ProceduresTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteText(program.File("lumessa_house_rules.lma"), ReadText(BinFolder() + "/lumessa_house_rules.lma"));
  }
  static int Count(const std::vector<std::string>& lines, const std::string& text) {
    int count = 0;
    for (const std::string& line : lines) count += line.find(text) != std::string::npos;
    return count;
  }
};

TEST_F(ProceduresTest, AProcedureWithAParameterIsReplayedOnAnotherShot) {
  ScriptedListener listener([](const std::string& line) {
    return line.find("SAVEIFCHANGED") != std::string::npos || line.find("NEWSHOT2") != std::string::npos ? "1" : "";
  });
  Connect(listener);
  const std::string learning = Type(*world, "learn how to \"prepare a string\"");
  EXPECT_NE(learning.find("recording procedure for \"prepare a string\""), std::string::npos) << learning;
  EXPECT_NE(Type(*world, "open the shot the string").find("added"), std::string::npos);
  EXPECT_NE(Type(*world, "save the scene").find("added"), std::string::npos);
  const std::string finished = Type(*world, "finish recording");
  EXPECT_NE(finished.find("to \"prepare a string\""), std::string::npos) << finished;
  EXPECT_EQ(Count(listener.Lines(), "NEWSHOT2"), 0);  // recorded, not carried out

  for (const char* shot : {"/shots/a/frame.0000.png", "/shots/b/frame.0000.png"}) {
    const std::string said = Type(*world, std::string("prepare `") + shot + "`");
    EXPECT_EQ(said.find("Sorry"), std::string::npos) << said;
    EXPECT_EQ(Count(listener.Lines(), std::string("\"") + shot + "\""), 1) << shot;
  }
  EXPECT_EQ(world->blockMode, kNoProcedure);
  EXPECT_EQ(world->blockRule.get(), nullptr);
}

TEST_F(ProceduresTest, InsertingAStepMovesTheReferencesToLaterSteps) {
  world = Start();
  RCLWorld& w = *world;
  // Four steps that refer to steps 1, 2, 5 and 9, made with the rule "step N".
  Type(w, "define \"step any_number\" is a step do `STEPnum`.");
  Rule* stepRule =
      w.ruleBase->FindMatch(Rule(nullptr, AtomList{w.Intern("step", WK::Word), w.Wk(WK::AnyNumber)}, nullptr));
  ASSERT_NE(stepRule, nullptr);
  auto reference = [&](int n) {
    ValuePtr node = RuleValue::Make(ValueType::RuleCall, stepRule->name.get());
    node->Push(RuleValue::Word(w.Intern("step", WK::Word)));
    node->Push(RuleValue::Word(NumberAtom(w, n)));
    return node;
  };
  Type(w, "learn how to \"count\"");
  Rule* procedure = w.blockRule.get();
  ASSERT_NE(procedure, nullptr);
  for (int n : {1, 2, 5, 9}) {
    ValuePtr step = RuleValue::List();
    step->Push(reference(n));
    procedure->auxdata->Push(std::move(step));
  }
  w.blockStep = 1;  // insert before step 2
  ValuePtr inserted = RuleValue::List();
  inserted->Push(reference(2));
  RecordStep(w, inserted.get());
  std::vector<int> numbers;
  for (const ValuePtr& step : procedure->auxdata->children)
    numbers.push_back(int(step->Child(0)->Child(1)->head->number));
  // 2 moves on; 5 (just after the last of four) stays; 9 becomes 5 too; the new step keeps the 2 it was given.
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 5, 5}));
  EXPECT_EQ(w.blockStep, 2);
}

// A procedure that forgets itself ends its run there, and what follows is answered as usual.
TEST_F(ProceduresTest, AProcedureThatForgetsItselfEndsItsRun) {
  world = Start();
  RCLWorld& w = *world;
  Type(w, "learn how to \"zap widget\"");
  Type(w, "forget the current procedure");
  Type(w, "what is 2 plus 3");
  Type(w, "finish recording");
  ASSERT_EQ(w.blockMode, kNoProcedure);
  // The reply alone: the line's echo carries the command number, which may hold a 5.
  const std::string said = Reply(w, "zap widget");
  EXPECT_EQ(said.find("5"), std::string::npos) << said;  // the step after the forgetting does not run
  EXPECT_EQ(w.blockMode, kNoProcedure);
  EXPECT_NE(Type(w, "what is 2 plus 3").find("5"), std::string::npos);
}

TEST_F(ProceduresTest, AParameterIsReadInTheRunOfTheProcedureItIsGivenTo) {
  world = Start();
  RCLWorld& w = *world;
  Type(w, "define \"the rulename\" is a rulename do `MetaAmb1`.");
  Type(w, "learn how to \"note a rulename\"");
  Rule* procedure = w.blockRule.get();
  ASSERT_NE(procedure, nullptr);
  const std::string name = procedure->name->name;
  Type(w, "print the rulename");
  Type(w, "finish recording");
  ASSERT_EQ(w.blockMode, kNoProcedure);
  const std::string said = Type(w, "note the current procedure");
  EXPECT_NE(said.find(name), std::string::npos) << said;
  EXPECT_EQ(w.blockRule.get(), nullptr);
}

TEST_F(ProceduresTest, ProceduresAreEditedByNameAndLeftWithNothingReturned) {
  world = Start();
  RCLWorld& w = *world;
  Type(w, "learn how to \"count down\"");
  Rule* procedure = w.blockRule.get();
  ASSERT_NE(procedure, nullptr);
  const std::string name = procedure->name->name;
  Type(w, "echo one");
  Type(w, "return nothing");
  Type(w, "echo two");
  Type(w, "finish recording");
  ASSERT_EQ(w.blockRule.get(), nullptr);
  const std::string ran = Type(w, "count down");
  EXPECT_NE(ran.find("one"), std::string::npos) << ran;
  EXPECT_EQ(ran.find("two"), std::string::npos) << "the steps after \"return nothing\" are not run: " << ran;
  EXPECT_NE(Type(w, "return nothing").find("not running, can't return"), std::string::npos);

  const std::string editing = Type(w, "edit rule " + name.substr(4));
  EXPECT_EQ(w.blockRule.get(), procedure) << editing;
  Type(w, "record steps");
  Type(w, "echo three");
  Type(w, "finish recording");
  Type(w, "finish recording");
  ASSERT_EQ(w.blockRule.get(), nullptr);
  ASSERT_EQ(procedure->auxdata->Count(), 4);

  // A value given back as it stands makes the procedure one that produces a value.
  Type(w, "learn how to \"seven\"");
  Rule* seven = w.blockRule.get();
  ASSERT_NE(seven, nullptr);
  EXPECT_NE(Type(w, "return immediately 7").find("added"), std::string::npos);
  EXPECT_NE(Type(w, "finish recording").find("that produces a metavalue"), std::string::npos);
}

}  // namespace
}  // namespace lumessa::testing
