// The steps of a procedure by name and position, forgetting and changing steps with the references renumbered, and the
// results of earlier commands and steps.
#include "engine_fixture.h"
#include "programs/lumessa/engine/procedures.h"
#include "programs/lumessa/engine/rule.h"

namespace lumessa::testing {
namespace {

// Builds the steps of a procedure as trees and reads their references back, so that renumbering
// can be checked on exact numbers without depending on how a sentence is parsed.
class StepsAndResultsTest : public HouseRulesTest {
 protected:
  /// A step that refers to step n, as the parser makes "step n".
  ValuePtr Reference(int n) {
    RCLWorld& w = *world;
    // Looks the grammar's rule up by its pattern, the word step followed by any number, so the
    // test does not depend on the rule's number.
    Rule* stepRule =
        w.ruleBase->FindMatch(Rule(nullptr, AtomList{w.Intern("step", WK::Word), w.Wk(WK::AnyNumber)}, nullptr));
    // An ASSERT can't be used in a function that returns a value, so a missing rule is reported
    // here and the next line still has to cope with null.
    EXPECT_NE(stepRule, nullptr);
    ValuePtr node = RuleValue::Make(ValueType::RuleCall, stepRule ? stepRule->name.get() : nullptr);
    node->Push(RuleValue::Word(w.Intern("step", WK::Word)));
    node->Push(RuleValue::Word(NumberAtom(w, n)));
    // A step is a list whose first child is the call, and the call's children are the word and the
    // number. References relies on this shape.
    ValuePtr step = RuleValue::List();
    step->Push(std::move(node));
    return step;
  }
  /// The step numbers the procedure's steps refer to, in order.
  std::vector<int> References(const Rule& procedure) {
    std::vector<int> numbers;
    // Reads the first call in each step and nothing behind it, so it fits steps shaped as
    // Reference makes them.
    for (const ValuePtr& step : procedure.auxdata->children)
      numbers.push_back(int(step->Child(0)->Child(1)->head->number));
    return numbers;
  }
};

TEST_F(StepsAndResultsTest, StepsAreNamedFromTheInsertionPoint) {
  Reply("learn how to \"count up\"");
  for (const char* step : {"say `one`", "say `two`", "say `three`"}) EXPECT_EQ(Reply(step), "added") << step;
  EXPECT_EQ(Reply("finish recording"),
            "finished recording procedure for " + world->blockRule.get()->NameText() + " to \"count up\"");
  // rfind with position 0 can match only at the start, so this tests that the reply begins with
  // "editing".
  EXPECT_EQ(Reply("edit the procedure \"count up\"").rfind("editing", 0), 0u);
  ASSERT_EQ(world->blockStep, 3);  // after the last of three
  // The sentences run in this order on one insertion point. With three steps before it the current
  // step is 4, so the previous two are 2 and 3 and no next ones exist. Going back 2 makes step 2
  // current; going back 5 more would pass the start, so it is refused and the point stays. The
  // next five steps are then cut to 2 and 3, the current one included.
  struct Case {
    const char* sentence;
    const char* reply;
  } cases[] = {
      {"what are all steps", "step 1 step 2 step 3"},
      {"what is the current step", "step 4"},
      {"what is the previous step", "step 3"},
      {"what is the next step", "step 5"},  // not checked against the number of steps
      {"what is the last step", "step 3"},
      {"what is the step before the last", "step 2"},
      {"what is 3 rd step from the end", "step 1"},
      {"what are previous 2 steps", "step 2 step 3"},
      {"what are next 2 steps", "none"},
      {"what is 2 steps back", "step 2"},
      {"what is step 2 's number", "2"},
      {"what is step 2.5", "step number must be an integer"},
      {"what are steps 1 through 3", "step 1 step 2 step 3"},
      {"go back 2 steps", "ok."},
      {"what is the current step", "step 2"},
      {"go back 5 steps", "trying to `go to` bad step number"},
      {"what are next 5 steps", "step 2 step 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(c.sentence), c.reply) << c.sentence;
  EXPECT_EQ(Reply("finish editing"),
            "finished recording procedure for " + world->blockRule.get()->NameText() + " to count up");
  // Finishing closes the procedure, so step names have nothing to refer to any more.
  EXPECT_EQ(Reply("what is the current step"), "no procedure being run or open for editing");
  EXPECT_EQ(Reply("what are all steps"), "no procedure being run or open for editing");
}

TEST_F(StepsAndResultsTest, ForgettingStepsRenumbersTheReferencesOfTheOthers) {
  Reply("learn how to \"tidy\"");
  Rule* procedure = world->blockRule.get();
  ASSERT_NE(procedure, nullptr);
  // Step 1 refers to step 3, step 2 to step 5, step 3 to step 2, step 4 to step 1 and step 5 to
  // step 4.
  for (int n : {3, 5, 2, 1, 4}) procedure->auxdata->Push(Reference(n));
  world->blockMode = kEditingProcedure;
  world->blockStep = 3;
  // Steps 2 and 4 go (2 twice, 0 and 6 are complained of): 1, 3, 5 become 1, 2, 3; a reference to the deleted step 2
  // goes to the step after it.
  ValuePtr numbers = RuleValue::List();
  // The repeated 2 must not delete a second step, and the numbers outside 1 to 5 must not stop the
  // valid ones from being handled.
  for (int n : {2, 4, 2, 0, 6}) numbers->Push(RuleValue::Word(NumberAtom(*world, n)));
  ValuePtr call = RuleValue::List();
  call->Push(RuleValue::Word(world->Intern("forget", WK::Word)));
  call->Push(std::move(numbers));
  // The procedure is called directly with a hand-made argument tree, so the list can hold
  // duplicates and bad numbers in a chosen order.
  RuleAtom* forget = world->dict->Find("STEPforget", world->Wk(WK::Proc));
  ASSERT_TRUE(forget && forget->proc);
  // Emptied so that the count below covers this call alone.
  world->warnings.Clear();
  EXPECT_EQ(forget->proc(nullptr, *call, nullptr, *world), nullptr);
  // Old steps 1, 3 and 5 remain, with references 3, 2 and 4. The 3 becomes 2; the 2 was deleted,
  // so it moves on to old step 3, now 2; the 4 was deleted, so it moves on to old step 5, now 3.
  EXPECT_EQ(References(*procedure), (std::vector<int>{2, 2, 3}));
  // One warning each for 0 and 6, and none for the second 2.
  EXPECT_EQ(world->warnings.Count(), 2);
  // Three steps stood before the insertion point and one of them, step 2, is gone, so the point
  // moves back by one.
  EXPECT_EQ(world->blockStep, 2);

  // Changing references: with one number a step of one reference gets it; with two only the first number changes.
  world->blockStep = 0;
  // With no steps before the insertion point, step 1 is the current one, and a sentence that names
  // no step changes that one. The new number is not checked against the three steps there are.
  EXPECT_EQ(Reply("change the step reference to 7"), "ok.");
  EXPECT_EQ(References(*procedure), (std::vector<int>{7, 2, 3}));
  // Step 2 refers to step 2 and not to 9, so no reference matches and the list stays as it is.
  EXPECT_EQ(Reply("change the step references of step 2 from 9 to 1"), "nothing to change");
  EXPECT_EQ(Reply("change the step references of step 3 from 3 to 1"), "ok.");
  EXPECT_EQ(References(*procedure), (std::vector<int>{7, 2, 1}));
  EXPECT_EQ(Reply("change the step references of step 9 from 3 to 1"), "bad step number to change");
  // The call belongs to the temporary list that Reference returns, which is gone after this
  // statement, so a copy is pushed.
  procedure->auxdata->Child(0)->Push(Reference(4)->Child(0)->Copy());  // step 1 now refers to two steps
  EXPECT_EQ(Reply("change the step reference to 5"), "more than one change");
  EXPECT_EQ(int(procedure->auxdata->Child(0)->Child(0)->Child(1)->head->number), 7);  // unchanged
}

TEST_F(StepsAndResultsTest, ResultsOfEarlierCommandsAndStepsAreFetched) {
  // Runs a sentence and gives the number it was entered under, as text ready to be put into a
  // later sentence.
  auto numbered = [&](const std::string& sentence) {
    Reply(sentence);
    return std::to_string(world->sentenceNumber);
  };
  // Declarators are initialised from left to right, so the sum runs before the product.
  const std::string sum = numbered("what is 2 plus 3"), product = numbered("what is 10 times 4");
  const std::string failed = numbered("what is 1 divided by 0");  // an error leaves no result
  // The order matters, since each question is itself a command with a result. The first "last
  // result" follows a failed command and finds nothing. After 7 plus 1 gives 8, asking for the
  // last result gives 8 again, so the second to last is the addition itself.
  struct Case {
    std::string sentence;
    std::string reply;
  } cases[] = {
      {"what is result " + sum, "5"},
      {"what is the number in result " + product + " plus 1", "41"},
      {"what is the string in result " + product, "Can't convert result to the desired type"},
      {"what is result " + failed, "no result available for that command"},
      {"what is result 99999", "no result available for that command"},
      {"what is last result", "no result available for that command"},  // the command before failed
      {"what is 7 plus 1", "8"},
      {"what is last result", "8"},
      {"what is 2 nd to last result", "8"},
      {"what is result 2.5", "result number must be an integer"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(c.sentence), c.reply) << c.sentence;

  // In a running procedure the results are those of its steps, numbered as the steps are.
  Reply("learn how to \"chain\"");
  for (const char* step : {"say 6 plus 1", "say the number in last result times 2", "say the number in last result",
                           "say the number in result 1"})
    EXPECT_EQ(Reply(step), "added") << step;
  Reply("finish recording");
  // Step 1 says 7, step 2 doubles it to 14, step 3 repeats the 14 of step 2, and step 4 goes back
  // to the 7 of step 1.
  EXPECT_EQ(Reply("chain"), "7 14 14 7");
  Reply("learn how to \"too early\"");
  Reply("say the number in last result");
  Reply("finish recording");
  // The first step has no step before it, and the results of earlier commands are not used in its
  // place.
  EXPECT_EQ(Reply("too early"), "no results available for this step at all");
}

TEST_F(StepsAndResultsTest, AProcedureWhoseStepsReturnOneKindProducesIt) {
  Reply("learn how to \"the answer\"");
  Reply("return 6 times 7");
  const std::string finished = Reply("finish recording");
  EXPECT_NE(finished.find(" that produces a number"), std::string::npos) << finished;
  // The common type of the return steps lets the procedure stand where a number is expected: 42
  // plus 1.
  EXPECT_EQ(Reply("what is the answer plus 1"), "43");
  Reply("learn how to \"the muddle\"");
  Reply("return 1");
  Reply("return `one`");
  EXPECT_EQ(Reply("finish recording"), "all return values must have the same type, please fix (now editing)");
  // A number and a string don't agree, so the procedure is not finished but stays open for the
  // user to correct.
  EXPECT_EQ(world->blockMode, kEditingProcedure);
}

TEST_F(StepsAndResultsTest, ACommandRunAgainIsEnteredUnderItsOwnNumberBeforeTheSentenceThatRanIt) {
  Reply("what is 2 plus 2");
  const int32_t asked = world->sentenceNumber;
  Reply("run command " + std::to_string(asked));
  // The outer sentence takes its number when it starts, before the command it runs again. If the
  // question was 10, the runner is 11 and the rerun 12, and the history ends with 12, 11. Its
  // entries are therefore not in number order.
  const int32_t runner = asked + 1, rerun = asked + 2;
  ASSERT_GE(world->history.size(), 2u);
  EXPECT_EQ(world->history[world->history.size() - 2].number, rerun);
  EXPECT_EQ(world->history.back().number, runner);  // the number it got when it started
  EXPECT_EQ(Reply("show command " + std::to_string(runner)), "run command " + std::to_string(asked));
}

TEST_F(StepsAndResultsTest, AReadingOfAnAmbiguousSentenceIsChosenByNumber) {
  // No ambiguous sentence has been typed yet, so there are no readings to choose from.
  EXPECT_EQ(Reply("interpretation 1"), "no such interpretation");
  Reply("let \"greet\" mean say `hi`");
  Reply("let \"greet\" mean say `hello`");
  EXPECT_NE(Reply("greet").find("I can take this several different ways."), std::string::npos);
  // Both readings are asked for after one ambiguous sentence, so running the first must leave the
  // second available.
  const std::string first = Reply("interpretation 1"), second = Reply("2 nd reading");
  // The order in which the readings are numbered is left open; what counts is that the two numbers
  // give different readings.
  EXPECT_TRUE((first == "`hi`" && second == "`hello`") || (first == "`hello`" && second == "`hi`"))
      << first << " / " << second;
  EXPECT_EQ(Reply("interpretation 3"), "no such interpretation");
  // Readings are numbered from 1, so 0 is refused just as a number past the last one is.
  EXPECT_EQ(Reply("interpretation 0"), "no such interpretation");
  EXPECT_EQ(Reply("interpretation 1.5"), "interpretation number must be an integer");
}

}  // namespace
}  // namespace lumessa::testing
