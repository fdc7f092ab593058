// The evaluator: calls, stopping results, and the kinds and memory of rule results.
#include "programs/lumessa/engine/eval.h"

#include "engine_fixture.h"

namespace lumessa::testing {
namespace {

class EvalTest : public ::testing::Test {
 protected:
  EvalTest() : world(WorldFolders{folder.path(), folder.path()}) {}
  ValuePtr Call(const char* proc) { return RuleValue::Make(ValueType::ProcCall, world.Intern(proc, WK::Proc)); }
  ValuePtr Eval(const ValuePtr& node) { return EvalXtree(node.get(), nullptr, world); }

  ConsoleCapture console;
  ScratchFolder folder;
  RCLWorld world;
};

TEST_F(EvalTest, StoppingResultsStopTheArgumentsOfOrdinaryProceduresOnly) {
  ValuePtr call = Call("LLphrs1");
  call->Push(RuleValue::Error("first"));
  call->Push(Call("noSuchProcedure"));
  EXPECT_EQ(Eval(call)->text, "first");
  ValuePtr captured = Call("$BLDparse");  // receives its children unevaluated
  captured->Push(RuleValue::Error("kept"));
  EXPECT_EQ(Eval(captured), nullptr);
  EXPECT_EQ(Eval(Call("noSuchProcedure"))->text, "no executable procedure noSuchProcedure for call");
  EXPECT_EQ(Eval(RuleValue::Make(ValueType::Return))->text, "can't eval this xtree type");
  EXPECT_EQ(Eval(RuleValue::Make(ValueType::RuleCall, world.Intern("rule77", WK::RuleName)))->text,
            "can't find rule to execute");
}

TEST_F(EvalTest, AListIsCopiedNotEvaluated) {
  ValuePtr list = RuleValue::List();
  list->Push(Call("LLphrs0"));
  list->Push(nullptr);
  ValuePtr result = Eval(list);
  ASSERT_EQ(result->Count(), 2);
  EXPECT_EQ(result->Child(0)->type, ValueType::ProcCall);
  EXPECT_EQ(result->Child(1), nullptr);
}

TEST_F(EvalTest, RuleResultsTakeTheirKindAndAreRememberedUnlessMarked) {
  RuleAtom* colour = NonterminalAtom(world, "colour");
  Rule* rule = NewRule(world, colour, {world.Intern("red", WK::Word)}, world.Wk(WK::LLarg1));
  ValuePtr call = RuleValue::Make(ValueType::RuleCall, rule->name.get());
  call->SetKind(colour);
  call->Push(RuleValue::Word(world.Intern("red", WK::Word)));
  ValuePtr result = Eval(call);
  EXPECT_EQ(result->kind.get(), colour);
  ASSERT_NE(world.resolver->Lookup(colour, nullptr, 0), nullptr);
  EXPECT_EQ(world.resolver->Lookup(colour, nullptr, 0)->head->name, "red");

  RuleAtom* shade = NonterminalAtom(world, "shade");
  Rule* unstored = NewRule(world, shade, {world.Intern("blue", WK::Word)}, world.Wk(WK::LLarg1));
  unstored->marks.Append(world.Wk(WK::RTTUnstored));
  ValuePtr other = RuleValue::Make(ValueType::RuleCall, unstored->name.get());
  other->Push(RuleValue::Word(world.Intern("blue", WK::Word)));
  EXPECT_EQ(Eval(other)->kind.get(), nullptr);
  EXPECT_EQ(world.resolver->Lookup(shade, nullptr, 0), nullptr);
}

}  // namespace
}  // namespace lumessa::testing
