// The order in which the user's rules are saved, so that each reads back after the rules it names, and the trees the
// regression and parser traces print.
#include <filesystem>

#include "engine_fixture.h"
#include "programs/lumessa/engine/printing.h"
#include "programs/lumessa/engine/rule_base.h"

namespace lumessa::testing {
namespace {

class SaveOrderTest : public HouseRulesTest {
 protected:
  /// A rule of the user's answering `word`.
  Rule* Answer(const std::string& word) {
    Reply("answer \"" + word + "\" with \"" + word + " said\"");
    return world->ruleBase->FindByName(
        world->Intern("rule" + std::to_string(world->ruleBase->HighestNumber()), WK::RuleName));
  }
  /// Gives the rule an `auxdata` that names the other rules.
  void Names(Rule* rule, std::initializer_list<Rule*> named) {
    ValuePtr list = RuleValue::List();
    list->Push(RuleValue::Word(world->Intern("see", WK::Word)));
    for (Rule* other : named) list->Push(RuleValue::Word(other->name.get()));
    rule->auxdata = std::move(list);
  }
};

// Each rule is written after the rules its auxdata names; rules that keep naming each other, or themselves, are
// reported as circular and written last, in rule-id order.
TEST_F(SaveOrderTest, RulesFollowTheRulesTheyNameAndCircularOnesComeLast) {
  Rule* alpha = Answer("alpha");
  Rule* beta = Answer("beta");
  Rule* gamma = Answer("gamma");
  Rule* delta = Answer("delta");
  Rule* echo = Answer("echo");
  ASSERT_TRUE(alpha && beta && gamma && delta && echo);
  Names(alpha, {beta});
  Names(gamma, {delta});
  Names(delta, {gamma});
  Names(echo, {echo});
  const std::string circular =
      "3 circular rules: " + gamma->NameText() + " " + delta->NameText() + " " + echo->NameText();
  const std::string said = Type(*world, "save your rules");
  EXPECT_NE(said.find("tossed 4 of 5\ntossed 3 of 4\ntossed 3 of 3\n" + circular + "\n"), std::string::npos) << said;
  // Printed as the pass ends, and shown again from the warning list after the sentence.
  EXPECT_NE(said.rfind(circular), said.find(circular)) << said;

  const std::string text = ReadText(user.File("lumessa_my_rules.lma"));
  std::vector<size_t> at;
  for (const char* word : {"beta", "alpha", "gamma", "delta", "echo"})
    at.push_back(text.find(std::string("define \"") + word + "\""));
  for (size_t i = 0; i < at.size(); ++i) ASSERT_NE(at[i], std::string::npos) << i << "\n" << text;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
}

TEST_F(SaveOrderTest, RulesNamingNoneKeepTheirOrderAndNoRulesPrintNothing) {
  EXPECT_EQ(Type(*world, "save your rules").find("tossed"), std::string::npos);
  Answer("one");
  Answer("two");
  const std::string said = Type(*world, "save your rules");
  EXPECT_NE(said.find("tossed 0 of 2\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("circular"), std::string::npos) << said;
  const std::string text = ReadText(user.File("lumessa_my_rules.lma"));
  EXPECT_LT(text.find("define \"one\""), text.find("define \"two\"")) << text;
}

// The regression trace prints the sentence's tree with every rule call as "ruleXXX", then its result.
TEST_F(HouseRulesTest, TheRegressionTraceDumpsTheTreeWithoutRuleNumbers) {
  Reply("answer \"hello\" with \"hello there\"");
  Reply("regress 1");
  const std::string said = Type(*world, "hello");
  Reply("regress 0");
  // The answer is said, not returned: the sentence has no result.
  EXPECT_NE(said.find("Input: hello\nruleXXX (LLbsnark)   _sentence =>\n   hello\n(null result)\n"), std::string::npos)
      << said;
}

TEST_F(HouseRulesTest, EveryKindOfNodeIsDumpedIndentedByDepth) {
  RCLWorld& w = *world;
  Reply("answer \"hello\" with \"hello there\"");
  RuleAtom* hello = w.Intern("rule" + std::to_string(w.ruleBase->HighestNumber()), WK::RuleName);
  ValuePtr root = RuleValue::Make(ValueType::ProcCall, w.Intern("LLsum", WK::Proc));
  root->kind = NonterminalAtom(w, "number");
  root->Push(RuleValue::Word(NumberAtom(w, 2.5)));
  root->Push(RuleValue::Word(StringAtom(w, "two words")));
  root->Push(RuleValue::Make(ValueType::Word));
  ValuePtr call = RuleValue::Make(ValueType::RuleCall, hello);
  call->kind = NonterminalAtom(w, "string");
  call->Push(RuleValue::Make(ValueType::RuleCall, w.Intern("rule999999", WK::RuleName)));
  root->Push(std::move(call));
  root->Push(RuleValue::Error("went wrong"));
  ValuePtr back = RuleValue::Make(ValueType::Return);
  back->Push(RuleValue::Word(w.Intern("done", WK::Word)));
  root->Push(std::move(back));
  root->Push(RuleValue::Make(ValueType::Goto, w.Intern("step2", WK::Word)));
  root->Push(RuleValue::Make(ValueType::Break));
  root->Push(RuleValue::Make(ValueType::Continue));
  console.Take();
  DumpXTree(w, root.get(), 1, false);
  EXPECT_EQ(console.Take(),
            "   Call to LLsum nonterm _number\n"
            "      2.5\n"
            "      \"two words\"\n"
            "      (no display name?)\n"
            "      " +
                hello->name +
                " (LLbsnark)   _string      ruleNT: _sentence =>\n"
                "         rule999999 ((missing rule))   (no nonterminal?) =>\n"
                "      Error exception: went wrong\n"
                "\n"
                "      RETURN\n"
                "         done\n"
                "      GOTO step2\n"
                "      BREAK\n"
                "      CONTINUE\n");
  DumpXTree(w, root->Child(3), 0, true);
  EXPECT_EQ(console.Take(),
            "ruleXXX (LLbsnark)   _string      ruleNT: _sentence =>\n"
            "   ruleXXX ((missing rule))   (no nonterminal?) =>\n");
}

}  // namespace
}  // namespace lumessa::testing
