// Context values: built from phrases, evaluated, said back, and attached to rules.
#include "engine_fixture.h"
#include "fake_listener.h"
#include "programs/lumessa/engine/eval.h"

namespace lumessa::testing {
namespace {

// Builds context values by calling the CTX procedures directly, evaluates them to the word yes or
// something else, and checks how they switch rules on and off. The early tests share one world per
// test: a context is made by Context or Call, tested by Holds, or attached to a rule whose
// activity the rule base then reports. One test puts a scripted listener behind the session, so
// the axis mode comes over a link. The last tests reach contexts through typed sentences and
// compare the replies.
class ContextTest : public ::testing::Test {
 protected:
  // One scratch folder serves as both of the world's folders.
  ContextTest() : world(WorldFolders{folder.path(), folder.path()}) {}
  /// Calls a procedure on evaluated arguments.
  ValuePtr Call(const char* proc, std::vector<ValuePtr> arguments) {
    // The procedure sees its arguments as the children of one list, in phrase order, so filler
    // words such as "or" must be passed to keep the operands in their positions. No rule is given,
    // and the list dies when the call returns.
    ValuePtr list = RuleValue::List();
    for (ValuePtr& argument : arguments) list->Push(std::move(argument));
    return world.Intern(proc, WK::Proc)->proc(nullptr, *list, nullptr, world);
  }
  ValuePtr Word(const char* text) { return RuleValue::Word(world.Intern(text, WK::Word)); }
  ValuePtr Context(const char* constructor) { return Call(constructor, {}); }
  // Takes its values by value and moves each one into the vector, because a braced initializer
  // list could only copy them. The fold pushes from left to right, which keeps the argument order.
  template <class... Values>
  std::vector<ValuePtr> Args(Values... values) {
    std::vector<ValuePtr> v;
    (v.push_back(std::move(values)), ...);
    return v;
  }
  // A null result counts as not holding, the same as any word other than yes.
  bool Holds(const ValuePtr& context) {
    const ValuePtr result = EvalXtree(context.get(), nullptr, world);
    return result && result->head.get() == world.Wk(WK::yes);
  }

  ConsoleCapture console;
  // Must stay declared before the world: members are built in declaration order, and the
  // constructor hands this folder's path to the world.
  ScratchFolder folder;
  RCLWorld world;
};

TEST_F(ContextTest, CombinedContextsEvaluateAndSayTheirWords) {
  ValuePtr either = Call("CTXor", Args(Context("CTXwindows"), Word("or"), Context("CTXlinux")));
  EXPECT_TRUE(Holds(either));
  EXPECT_FALSE(Holds(Call("CTXnot", Args(Word("not"), Context("CTXalways")))));
  EXPECT_FALSE(Holds(Call("CTXand", Args(Context("CTXalways"), Word("and"), Context("CTXnever")))));
  EXPECT_TRUE(Holds(Context("CTXme")));
  // The context is copied because the argument list takes over what it is given, while the test
  // still owns the original.
  Call("CTXsay", Args(Word("say"), either->Copy()));
  EXPECT_EQ(world.showList.Texts(), std::vector<std::string>{"windows or linux"});
}

TEST_F(ContextTest, TheAxisModeContextRoundsHalvesToEven) {
  world.axisMode = 2;
  // With mode 2 wanted, 1.5 and 2.5 both round to 2. Rounding halves away from zero would turn 2.5
  // into 3 and fail here.
  for (double mode : {1.5, 2.0, 2.4, 2.5})
    EXPECT_TRUE(Holds(Call("CTXaxismode", Args(Word("axis"), Word("mode"), RuleValue::Word(NumberAtom(world, mode))))))
        << mode;
  // 2.6 rounds to 3 and 3.5 to 4, so neither matches mode 2.
  for (double mode : {2.6, 3.5})
    EXPECT_FALSE(Holds(Call("CTXaxismode", Args(Word("axis"), Word("mode"), RuleValue::Word(NumberAtom(world, mode))))))
        << mode;
}

TEST_F(ContextTest, NewRulesTakeTheContextForNewRulesAndAlwaysClearsIt) {
  // From here each new rule gets this context as it is made, so the first rule is inactive without
  // any refresh.
  Call("CTXnewrules", Args(Context("CTXnever")));
  Rule* hidden = NewRule(world, NonterminalAtom(world, "n"), {world.Intern("a", WK::Word)}, world.Wk(WK::LLarg1));
  EXPECT_FALSE(world.ruleBase->IsActive(hidden));
  Call("CTXnewrules", Args(Context("CTXalways")));
  // An always context is kept as null, so the next rule carries no context data at all.
  EXPECT_EQ(world.newRuleContext, nullptr);
  Rule* shown = NewRule(world, NonterminalAtom(world, "n"), {world.Intern("b", WK::Word)}, world.Wk(WK::LLarg1));
  EXPECT_TRUE(world.ruleBase->IsActive(shown));
  EXPECT_EQ(shown->ctxdata, nullptr);

  // The rules of a context, the hidden ones among them.
  ValuePtr never = Call("CTXrulz", Args(Word("rules"), Word("with"), Context("CTXnever")));
  ASSERT_EQ(never->Count(), 1);
  EXPECT_EQ(never->Child(0)->head.get(), hidden->name.get());
  ValuePtr plain = Call("CTXrulz", Args(Word("rules"), Word("with"), Context("CTXalways")));
  ASSERT_EQ(plain->Count(), 1);
  EXPECT_EQ(plain->Child(0)->head.get(), shown->name.get());
}

TEST_F(ContextTest, RulesOfAContextAreFoundByIdentityOrByContainment) {
  // Makes a rule with one word and attaches the context through the procedure, not by writing the
  // field, so the rule's activity is worked out at once.
  auto make = [&](const char* word, ValuePtr context) {
    Rule* rule = NewRule(world, NonterminalAtom(world, "n"), {world.Intern(word, WK::Word)}, world.Wk(WK::LLarg1));
    ValuePtr reference = RuleValue::Word(rule->name.get());
    Call("CTXsetrules1", Args(std::move(reference), Word("in"), Word("context"), std::move(context)));
    return rule;
  };
  Rule* mine = make("c1", Context("CTXme"));
  Rule* mineOnLinux = make("c2", Call("CTXand", Args(Context("CTXme"), Word("and"), Context("CTXlinux"))));
  Rule* notMine = make("c3", Call("CTXnot", Args(Word("not"), Context("CTXme"))));
  // The words of the phrase without its operand: the same evaluator, but not the same value.
  ValuePtr shorter = Context("CTXme");
  shorter->children.pop_back();
  Rule* cut = make("c4", std::move(shorter));
  Rule* never = make("c5", Context("CTXnever"));
  EXPECT_FALSE(world.ruleBase->IsActive(never)) << "a false context suspends the rule at once";
  // The person context holds in this test, so its negation is false and suspends the rule. The
  // combined context holds as both of its parts do.
  EXPECT_FALSE(world.ruleBase->IsActive(notMine));
  EXPECT_TRUE(world.ruleBase->IsActive(mineOnLinux));

  auto names = [](const ValuePtr& list) {
    std::vector<RuleAtom*> atoms;
    for (const ValuePtr& child : list->children) atoms.push_back(child->head.get());
    return atoms;
  };
  // The same value has as many children as the wanted one: a rule whose context lacks the operand is neither.
  EXPECT_EQ(names(Call("CTXrulz", Args(Word("rules"), Word("about"), Context("CTXme")))),
            (std::vector<RuleAtom*>{mine->name.get(), mineOnLinux->name.get(), notMine->name.get()}));
  // Only the rule whose whole context equals the wanted one is found; the and and not contexts
  // merely contain it.
  EXPECT_EQ(names(Call("CTXrulz", Args(Word("rules"), Word("with"), Context("CTXme")))),
            (std::vector<RuleAtom*>{mine->name.get()}));
  EXPECT_EQ(names(Call("CTXrulz", Args(Word("rules"), Word("with"), Context("CTXnever")))),
            std::vector<RuleAtom*>{never->name.get()})
      << "suspended rules are visited too";
  // Shows that the cut context really was stored, so its rule is absent from the lists above
  // because of the comparison and not because the setting failed.
  EXPECT_NE(cut->ctxdata, nullptr);

  // A single reference where a list is wanted sets nothing.
  EXPECT_EQ(Call("CTXsetrules2", Args(Word("set"), Word("the"), Word("rules"), RuleValue::Word(never->name.get()),
                                      Word("to"), Context("CTXalways"))),
            nullptr);
  EXPECT_FALSE(world.ruleBase->IsActive(never));
  ValuePtr list = RuleValue::List();
  list->Push(RuleValue::Word(never->name.get()));
  Call("CTXsetrules2",
       Args(Word("set"), Word("the"), Word("rules"), std::move(list), Word("to"), Context("CTXalways")));
  EXPECT_TRUE(world.ruleBase->IsActive(never));
  EXPECT_EQ(never->ctxdata, nullptr) << "an always context is stored as none";
}

}  // namespace
}  // namespace lumessa::testing

namespace lumessa::testing {
namespace {

TEST_F(ContextTest, TheAxisModeIsAskedOfTheMainProgramAndRulesFollowIt) {
  // Declared before the listener, whose handler writes to it by reference, so it outlives the
  // listener.
  std::string asked;
  FakeListener listener([&](int socket) {
    AnswerHandshake(socket);
    asked = ReadLine(socket);
    SendAll(socket, "\"DBL\" 2.000000000000000e+00 \r\n");  // script numbers are always DBL
    ReadLine(socket);                                       // UNLOCK
    SendAll(socket, "\r\n");
  });
  world.session->link = std::make_unique<LumessaLink>();
  ASSERT_EQ(LumessaConnect(*world.session->link, listener.port(), ""), 1);
  Rule* rule = NewRule(world, NonterminalAtom(world, "n"), {world.Intern("a", WK::Word)}, world.Wk(WK::LLarg1));
  // Written straight into the field, which evaluates nothing; the refresh below is what suspends
  // the rule, as the world's axis mode does not match 2 yet.
  rule->ctxdata = Call("CTXaxismode", Args(Word("axis"), Word("mode"), RuleValue::Word(NumberAtom(world, 2))));
  RefreshRuleContexts(world);
  EXPECT_FALSE(world.ruleBase->IsActive(rule));
  // Asks for the mode, stores the 2 from the reply and updates the rules itself: the rule becomes
  // active with no further refresh here.
  Call("CTXverifyaxis", {});
  EXPECT_EQ(asked, "LOCK \"axisMode\" \"SCENE\" GETTSLATTRvar ");
  EXPECT_EQ(world.axisMode, 2);
  EXPECT_TRUE(world.ruleBase->IsActive(rule));
  // The question carried a LOCK, so the unlock supplies the second line the handler reads, and the
  // lock state must return to 0.
  world.session->Unlock();
  EXPECT_EQ(world.session->lockState, 0);
}

}  // namespace
}  // namespace lumessa::testing

namespace lumessa::testing {
namespace {

using ContextSentencesTest = HouseRulesTest;

TEST_F(ContextSentencesTest, ContextsAreSaidCombinedAndAskedAbout) {
  // This build runs on Linux; "not" binds tighter than "and", and "and" tighter than "or".
  struct Case {
    const char* context;
    const char* holds;
  };
  // The last two cases tell the bindings apart. "not linux and never" is no, but would be yes if
  // "not" covered the whole phrase. "linux or windows and never" is yes, but would be no if "or"
  // were applied first.
  for (const Case& c :
       {Case{"linux", "yes"}, Case{"windows", "no"}, Case{"macosx", "no"}, Case{"always", "yes"}, Case{"never", "no"},
        Case{"me", "yes"}, Case{"my login", "yes"}, Case{"windows or linux", "yes"}, Case{"not linux", "no"},
        Case{"always and never", "no"}, Case{"not linux and never", "no"}, Case{"linux or windows and never", "yes"}})
    EXPECT_EQ(Reply(std::string("tell me whether it is ") + c.context), c.holds) << c.context;
  EXPECT_EQ(Reply("say windows or not linux"), "windows or not linux");
  // Only the start is compared, as the rest depends on the account running the test.
  EXPECT_EQ(Reply("say my login").rfind("login ", 0), 0u);
  EXPECT_EQ(Reply("say me").rfind("person ", 0), 0u);
  EXPECT_EQ(Reply("say axis mode 2").rfind("axis mode 2", 0), 0u);
  const std::string machine = Reply("say this machine");
  EXPECT_TRUE(machine.rfind("machine ", 0) == 0 || machine == "can't get machine") << machine;
}

TEST_F(ContextSentencesTest, NewRulesTakeTheCurrentContextAndRulesAreListedAndMovedByContext) {
  EXPECT_EQ(Reply("new rules apply while windows"), "ok.");
  EXPECT_EQ(Reply("say the current context"), "windows");
  EXPECT_EQ(Reply("define \"zorp\" is a sentence do `LLphrs0`."), "ok.");
  // Resetting the context affects later rules only; the one just defined keeps windows.
  EXPECT_EQ(Reply("new rules apply while always"), "ok.");
  EXPECT_EQ(Reply("say the current context"), "always");
  EXPECT_EQ(Reply("zorp"), "Sorry, I don't understand. ") << "the rule is for another system";
  const std::string listed = Reply("what are rules with windows");
  ASSERT_EQ(listed.rfind("rule", 0), 0u) << listed;
  EXPECT_EQ(Reply("what are rules about windows"), listed);
  // Swaps the first four letters for "rule " with a blank, so a reply like rule12 would become
  // rule 12, which the sentences below can refer to.
  const std::string reference = "rule " + listed.substr(4);
  EXPECT_EQ(Reply("say the context of " + reference), "windows");
  EXPECT_EQ(Reply("check contexts"), "ok.");
  EXPECT_EQ(Reply("check the contexts of " + reference), "ok.");
  EXPECT_EQ(Reply("make the rules " + reference + " use windows or linux"), "ok.");
  EXPECT_EQ(Reply("say the context of " + reference), "windows or linux");
  EXPECT_EQ(Reply("zorp"), "none") << "the rule applies here now: its empty phrase is said";
  // "with" wants the whole context, "about" a part of it.
  EXPECT_EQ(Reply("what are rules with windows"), "none");
  // The windows context is now one operand of the "or", so a search by containment still finds the
  // same rule.
  EXPECT_EQ(Reply("what are rules about windows"), listed);
}

}  // namespace
}  // namespace lumessa::testing
