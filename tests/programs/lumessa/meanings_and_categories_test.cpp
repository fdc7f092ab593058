// Phrases defined to mean a statement, with parameters and computed parts; context categories, their items, and the
// rules that apply only while the user works on one of them.
#include "engine_fixture.h"
#include "programs/lumessa/engine/categories.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"

// What a sentence that isn't understood is answered.
const std::string kSorry = std::string(lumessa::kNotUnderstood);

namespace lumessa::testing {
namespace {

using MeaningsTest = HouseRulesTest;
using CategoriesTest = HouseRulesTest;

TEST_F(MeaningsTest, APhraseMeansAStatementWithItsParametersBound) {
  struct Case {
    const char* sentence;
    const char* reply;
  } cases[] = {
      {"let \"double a number\" mean the number times 2", ""},
      {"what is double 21", "42"},
      {"what is double double 5", "20"},  // nested meanings each bind their own parameter
      {"let \"greet a string\" mean say the string", ""},
      {"greet `hello`", "`hello`"},
      {"what is double ( 1 divided by 0 )", "divide by zero"},  // the parameter's error, before the meaning runs
  };
  for (const Case& c : cases) {
    const std::string reply = Reply(c.sentence);
    if (*c.reply)
      EXPECT_EQ(reply, c.reply) << c.sentence;
    else
      EXPECT_EQ(reply.rfind("rule", 0), 0u) << c.sentence << ": " << reply;  // the new rule's name
  }
  // The scope of the meaning is gone afterwards: the outer sentence sees its own values.
  EXPECT_TRUE(world->savedResolvers.empty());
  // A meaning of a number is a number phrase; a meaning of a sentence a sentence.
  Rule* doubled = world->ruleBase->FindMatch(
      Rule(nullptr, AtomList{world->Intern("double", WK::Word), NonterminalAtom(*world, "number")}, nullptr));
  ASSERT_NE(doubled, nullptr);
  EXPECT_EQ(doubled->nonterm.get(), NonterminalAtom(*world, "number"));
  EXPECT_EQ(doubled->proc.get(), world->Wk(WK::EXmeans));
}

TEST_F(MeaningsTest, APartMarkedPreEvaluateIsComputedOnceWhenDefined) {
  Rule* random = world->ruleBase->FindMatch(
      Rule(nullptr, AtomList{world->Intern("random", WK::Word), world->Intern("number", WK::Word)}, nullptr));
  ASSERT_NE(random, nullptr);
  Reply("let \"lucky\" mean random number");
  Rule* lucky = world->ruleBase->FindMatch(Rule(nullptr, AtomList{world->Intern("lucky", WK::Word)}, nullptr));
  ASSERT_NE(lucky, nullptr);
  EXPECT_EQ(lucky->auxdata->type, ValueType::RuleCall);  // kept as a call: a new number each time
  random->marks.Append(world->Wk(WK::PreEvaluate));
  Reply("let \"fixed\" mean random number");
  Rule* fixed = world->ruleBase->FindMatch(Rule(nullptr, AtomList{world->Intern("fixed", WK::Word)}, nullptr));
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->auxdata->type, ValueType::Word);  // the number drawn when it was defined
  const std::string first = Reply("what is fixed");
  EXPECT_EQ(Reply("what is fixed"), first);
}

TEST_F(MeaningsTest, AParameterMarkedNoEvalIsEvaluatedAtEachUse) {
  Reply("let \"twice a number\" mean the number plus the number");
  Rule* twice = world->ruleBase->FindMatch(
      Rule(nullptr, AtomList{world->Intern("twice", WK::Word), NonterminalAtom(*world, "number")}, nullptr));
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(Reply("what is twice 4"), "8");
  twice->marks.Append(world->Wk(WK::NoEval2));
  EXPECT_TRUE(RuleHasNoEvalMark(*world, *twice, 1));
  EXPECT_FALSE(RuleHasNoEvalMark(*world, *twice, 0));
  EXPECT_EQ(Reply("what is twice 4"), "8");
  // A parameter that the meaning never uses shows the difference: its error stops the sentence only when it is
  // evaluated before the meaning runs.
  EXPECT_EQ(Reply("let \"ignore a number\" mean 3 plus 4").rfind("rule", 0), 0u);
  Rule* ignore = world->ruleBase->FindMatch(
      Rule(nullptr, AtomList{world->Intern("ignore", WK::Word), NonterminalAtom(*world, "number")}, nullptr));
  ASSERT_NE(ignore, nullptr);
  EXPECT_EQ(Reply("what is ignore ( 1 divided by 0 )"), "divide by zero");
  ignore->marks.Append(world->Wk(WK::NoEval2));
  EXPECT_EQ(Reply("what is ignore ( 1 divided by 0 )"), "7");
  // Beyond the sixteen well-known marks the mark is looked up by its text.
  twice->marks.Append(world->Intern("NoEval17", WK::String));
  EXPECT_TRUE(RuleHasNoEvalMark(*world, *twice, 16));
  EXPECT_FALSE(RuleHasNoEvalMark(*world, *twice, 17));
}

TEST_F(CategoriesTest, ARuleAppliesOnlyWhileItsItemIsWorkedOn) {
  EXPECT_EQ(Reply("declare the context category project").rfind("rule", 0), 0u);
  EXPECT_EQ(Reply("say my project"), "none");
  Reply("add to project item \"alpha\"");
  Reply("add to project item \"big beta\"");
  Reply("answer \"what is the plan\" with \"ship alpha\"");
  Rule* plan =
      world->ruleBase->FindMatch(Rule(nullptr,
                                      AtomList{world->Intern("what", WK::Word), world->Intern("is", WK::Word),
                                               world->Intern("the", WK::Word), world->Intern("plan", WK::Word)},
                                      nullptr));
  ASSERT_NE(plan, nullptr);
  const std::string name = plan->NameText();
  const std::string number = name.substr(4);
  EXPECT_EQ(Reply("rule " + number + " applies while working on alpha"), name);
  struct Case {
    const char* sentence;
    const char* reply;
  } cases[] = {
      {"what is the plan", kSorry.c_str()},
      {"i am working on alpha", "ok."},
      {"what is the plan", "ship alpha"},
      {"say my project", "alpha"},
      {"i am working on big beta", "ok."},
      {"say my project", "big beta"},
      {"what is the plan", kSorry.c_str()},
      {"i am working on alpha", "ok."},
      {"i am not working on my project", "ok."},
      {"what is the plan", kSorry.c_str()},
      {"say my project", "none"},
      {"i am not working on my garden", "not defined as a context category"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(c.sentence), c.reply) << c.sentence;
  EXPECT_EQ(Reply("rule " + number + " applies while the project i am working on"),
            "you haven't said which you are working on now");
  // An item of a category that was never declared has its rule and atom, but can't be chosen.
  Reply("add to garden item \"roses\"");
  EXPECT_EQ(Reply("i am working on roses"), "not defined as a context category");
}

TEST_F(CategoriesTest, RulesDefinedAfterANewRulesContextApplyOnlyWhileItHolds) {
  Reply("declare the context category project");
  Reply("add to project item \"alpha\"");
  EXPECT_EQ(Reply("new rules apply while working on alpha"), "ok.");
  Reply("answer \"what is the plan\" with \"ship alpha\"");
  EXPECT_EQ(Reply("what is the plan"), kSorry) << "not worked on yet";
  EXPECT_EQ(Reply("i am working on alpha"), "ok.");
  EXPECT_EQ(Reply("what is the plan"), "ship alpha");
}

TEST_F(CategoriesTest, ItemsOfTwoCategoriesWithTheSameWordsAreDifferentItems) {
  Reply("declare the context category project");
  Reply("declare the context category client");
  Reply("add to project item \"acme\"");
  Rule* projectItem = world->ruleBase->FindMatch(
      Rule(NonterminalAtom(*world, "categoryitem"), AtomList{world->Intern("acme", WK::Word)}, nullptr));
  ASSERT_NE(projectItem, nullptr);
  RuleAtom* projectAcme = projectItem->auxdata->head.get();
  Reply("add to client item \"acme\"");
  Rule* clientItem = world->ruleBase->FindMatch(
      Rule(NonterminalAtom(*world, "categoryitem"), AtomList{world->Intern("acme", WK::Word)}, nullptr));
  ASSERT_NE(clientItem, projectItem);
  RuleAtom* clientAcme = clientItem->auxdata->head.get();
  ASSERT_NE(projectAcme, clientAcme);
  ASSERT_TRUE(SetCategoryItem(*world, "client", clientAcme));
  EXPECT_EQ(GetCategoryItem(*world, "client"), clientAcme);
  EXPECT_EQ(GetCategoryItem(*world, "project"), nullptr);
  EXPECT_FALSE(SetCategoryItem(*world, "garden", clientAcme));
  // The working-on context of the project's item doesn't hold while only the client's is chosen.
  ValuePtr context = RuleValue::Make(ValueType::ProcCall, world->dict->Find("eCTXthis", world->Wk(WK::Proc)));
  context->Push(RuleValue::Word(world->Intern("working", WK::Word)));
  context->Push(RuleValue::Word(world->Intern("on", WK::Word)));
  context->Push(RuleValue::Word(projectAcme));
  ValuePtr subject;
  RuleAtom* evaluator = world->dict->Find("eCTXthis", world->Wk(WK::Proc));
  EXPECT_EQ(evaluator->proc(nullptr, *context, &subject, *world)->head.get(), world->Wk(WK::no));
  context->children[2] = RuleValue::Word(clientAcme);
  EXPECT_EQ(evaluator->proc(nullptr, *context, &subject, *world)->head.get(), world->Wk(WK::yes));
  context->children.pop_back();
  EXPECT_EQ(evaluator->proc(nullptr, *context, &subject, *world)->text, "unknown context item");

  // Context expressions: calls with as many children, pairwise the same; one that has a child more or less differs
  // either way round; two missing nodes are not equal.
  EXPECT_FALSE(SameContextExpression(nullptr, nullptr));
  ValuePtr longer = context->Copy();
  EXPECT_TRUE(SameContextExpression(context.get(), longer.get()));
  longer->Push(RuleValue::Word(clientAcme));
  EXPECT_FALSE(SameContextExpression(context.get(), longer.get()));
  EXPECT_FALSE(SameContextExpression(longer.get(), context.get()));
  ValuePtr list = RuleValue::List(), otherList = RuleValue::List();
  EXPECT_FALSE(SameContextExpression(list.get(), otherList.get()));
  ValuePtr outer = RuleValue::Make(ValueType::ProcCall, world->dict->Find("eCTXnot", world->Wk(WK::Proc)));
  outer->Push(RuleValue::Word(world->Intern("not", WK::Word)));
  outer->Push(context->Copy());
  EXPECT_EQ(FindContextSubexpression(outer.get(), context.get()), outer->Child(1));
}

}  // namespace
}  // namespace lumessa::testing
