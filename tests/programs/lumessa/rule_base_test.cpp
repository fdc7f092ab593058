// Rules by name and by content, weak references to rules, and the resolver's memory of recent values.
#include "programs/lumessa/engine/rule_base.h"

#include "engine_fixture.h"
#include "programs/lumessa/engine/printing.h"
#include "programs/lumessa/engine/rule_text.h"

namespace lumessa::testing {
namespace {

// GoogleTest builds this fixture anew for each test, so atoms, rules and numbers made in one test
// don't reach the next. The world takes the same scratch folder for both of its paths.
class RuleBaseTest : public ::testing::Test {
 protected:
  RuleBaseTest() : world(WorldFolders{folder.path(), folder.path()}) {}
  RuleAtom* W(const char* text) { return world.Intern(text, WK::Word); }
  RuleAtom* Name(const std::string& text) { return world.Intern(text, WK::RuleName); }
  // The rule is named before Add, with -1 in place of a number, and the number then comes from the
  // name's text. Add takes ownership, so the returned pointer is good just as long as the rule
  // base keeps the rule.
  Rule* Named(const std::string& name, RuleAtom* nonterm, AtomList pattern, const char* proc = "LLarg1") {
    auto rule = std::make_unique<Rule>(nonterm, pattern, world.Intern(proc, WK::Proc));
    rule->SetName(Name(name), -1);
    return world.ruleBase->Add(std::move(rule));
  }

  ConsoleCapture console;
  // Has to stay declared above world: members are built in declaration order, and the constructor
  // reads folder.path() to build the world. Destruction runs the other way, so the folder also
  // outlives the world.
  ScratchFolder folder;
  RCLWorld world;
};

// RuleNumberOfName wants "rule" followed by nothing but digits that fit an int32_t. No digits at
// all reads as 0, while a trailing letter, another stem or a value such as 99999999999 gives
// kOddRuleNumber.
TEST_F(RuleBaseTest, NamesGiveNumbers) {
  const struct {
    const char* name;
    int32_t number;
  } cases[] = {{"rule", 0},
               {"rule007", 7},
               {"ruleX", kOddRuleNumber},
               {"rule12x", kOddRuleNumber},
               {"rule99999999999", kOddRuleNumber},
               {"other", kOddRuleNumber}};
  for (const auto& c : cases) EXPECT_EQ(RuleNumberOfName(c.name), c.number) << c.name;
  // Add reads the leading digits and ignores the rest, so this name raises the highest number to
  // 12 although RuleNumberOfName calls it odd. The rule still can't be found by its name
  // afterwards.
  Named("rule12x", NonterminalAtom(world, "n"), {W("a")});
  EXPECT_EQ(world.ruleBase->HighestNumber(), 12) << "the number read the way Add reads it";
  EXPECT_EQ(world.ruleBase->FindByName(Name("rule12x")), nullptr);
}

// After a rule named with the highest number there is, a new rule takes the lowest free number, not one past it
// (which would wrap to a name without a number and collide with the odd-named rules).
TEST_F(RuleBaseTest, ANewRuleAfterTheHighestNumberTakesTheLowestFreeOne) {
  // The expected names below depend on an empty rule base: any rule already present could occupy 3
  // or 4, or shift the lowest free number.
  ASSERT_EQ(world.ruleBase->ActiveCount() + world.ruleBase->InactiveCount(), 0);
  RuleAtom* n = NonterminalAtom(world, "n");
  Rule* highest = Named("rule2147483647", n, {W("a")});
  Named("rule1", n, {W("b")});
  Named("rule2", n, {W("c")});
  // Names without a number use up none of the low ones, so with 1 and 2 taken the lowest free
  // number is still 3.
  Named("odd", n, {W("d")});
  Named("other", n, {W("e")});
  // The second pass shows that a rule made by NewRule counts as taken at once: the first gets 3,
  // the next 4.
  for (const char* expected : {"rule3", "rule4"}) {
    Rule* made = NewRule(world, n, {W("f")}, world.Intern("LLarg1", WK::Proc));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->NameText(), expected);
    EXPECT_EQ(world.ruleBase->FindByName(Name(expected)), made);
  }
  EXPECT_EQ(world.ruleBase->FindByName(Name("rule2147483647")), highest);
}

// The rule handed to FindMatch is a temporary that serves as a query and is never added. A null
// procedure or nonterminal in it matches anything, but the pattern has to agree over its whole
// length.
TEST_F(RuleBaseTest, FindMatchAnswersTheNewestAndCounts) {
  RuleAtom* n = NonterminalAtom(world, "n");
  Rule* first = Named("rule1", n, {W("go")});
  Rule* second = Named("rule2", n, {W("go")});
  Named("rule3", n, {W("go")}, "LLarg2");
  Named("rule4", n, {W("go"), W("on")});
  int count = 0;
  // Two rules fit, rule1 and rule2, and the later one is returned. Then rule3 joins once the
  // procedure is left open, giving 3, while rule4 stays out because of its extra word.
  EXPECT_EQ(world.ruleBase->FindMatch(Rule(n, {W("go")}, world.Intern("LLarg1", WK::Proc)), &count), second);
  EXPECT_EQ(count, 2);
  world.ruleBase->FindMatch(Rule(n, {W("go")}, nullptr), &count);
  EXPECT_EQ(count, 3) << "with the procedure left out";
  world.ruleBase->FindMatch(Rule(nullptr, {W("go")}, nullptr), &count);
  EXPECT_EQ(count, 3) << "any nonterminal; a longer pattern is not a match";
  // The order in which ruid grows agrees with what FindMatch treats as newer.
  EXPECT_LT(first->ruid, second->ruid);
}

TEST_F(RuleBaseTest, ASameNamedRuleReplacesTheOldOneAndWeakReferencesLetGo) {
  Rule* old = Named("rule5", NonterminalAtom(world, "n"), {W("a")});
  old->marks.Append(world.Wk(WK::TopLevelRule));
  // Remove hands back the owning pointer and Add takes it again, so the rule passes through Add
  // with its mark already set and shows up among the top-level rules. The object stays the same,
  // which is why old is still valid here.
  world.ruleBase->Add(world.ruleBase->Remove(old));
  EXPECT_EQ(world.ruleBase->TopLevelRules().First(), old);
  WeakRulePtr pointer;
  pointer.Set(old);
  // Adding a second rule5 destroys the first, so old dangles from this line on and must not be
  // dereferenced. The weak pointer is cleared and the top-level list drops its entry, as the
  // replacement has no such mark.
  Rule* replacement = Named("rule5", NonterminalAtom(world, "n"), {W("b")});
  EXPECT_EQ(pointer.get(), nullptr);
  EXPECT_EQ(world.ruleBase->TopLevelRules().Count(), 0);
  EXPECT_EQ(world.ruleBase->FindByName(Name("rule5")), replacement);
  // Deactivating keeps the rule owned and its name registered. What changes is whether references
  // may use it: RuleNameExists asks for an active rule, FindByName doesn't.
  world.ruleBase->Deactivate(replacement);
  EXPECT_FALSE(world.ruleBase->IsActive(replacement));
  EXPECT_EQ(world.ruleBase->FindByName(Name("rule5")), replacement) << "inactive rules are found by name";
  EXPECT_FALSE(RuleNameExists(world, Name("rule5"))) << "but don't exist for references";
  world.ruleBase->Activate(replacement);
  EXPECT_TRUE(RuleNameExists(world, Name("rule5")));
}

// A rule base that goes destroys its inactive rules first, then its active ones, each in number order.
TEST_F(RuleBaseTest, TheInactiveRulesGoFirst) {
  // RuleGone is called while the dying rule can still give its name, so the order of calls is the
  // order of destruction. The recorder is declared outside the inner block because it has to
  // outlive the rules that notify it.
  struct Recorder : WeakRuleHolder {
    void RuleGone(Rule& rule) override { gone.push_back(rule.NameText()); }
    std::vector<std::string> gone;
  } recorder;
  {
    // A separate rule base, not the world's own, so that the end of this block destroys it while
    // the world and its atoms live on.
    RuleBase base(world);
    for (const char* name : {"rule1", "rule2", "rule3", "rule4"}) {
      auto rule = std::make_unique<Rule>(NonterminalAtom(world, "n"), AtomList{W(name)}, nullptr);
      rule->SetName(Name(name), -1);
      Rule* added = base.Add(std::move(rule));
      added->AddHolder(&recorder);
      // With rules 2 and 4 inactive, plain number order would give 1, 2, 3, 4. The expected 2, 4,
      // 1, 3 can come only from two passes, inactive rules first.
      if (std::string(name) == "rule2" || std::string(name) == "rule4") base.Deactivate(added);
    }
  }
  EXPECT_EQ(recorder.gone, (std::vector<std::string>{"rule2", "rule4", "rule1", "rule3"}));
}

// A context is either a procedure call to evaluate or a plain value. RefreshRuleContexts applies
// the answer by moving the rule between active and inactive, whereas CheckContext just returns it.
TEST_F(RuleBaseTest, ContextsDecideActivity) {
  Rule* rule = Named("rule1", NonterminalAtom(world, "n"), {W("a")});
  auto context = [&](const char* evaluator) {
    return RuleValue::Make(ValueType::ProcCall, world.Intern(evaluator, WK::Proc));
  };
  rule->ctxdata = context("eCTXnever");
  RefreshRuleContexts(world);
  EXPECT_FALSE(world.ruleBase->IsActive(rule));
  rule->ctxdata = context("eCTXalways");
  RefreshRuleContexts(world);
  EXPECT_TRUE(world.ruleBase->IsActive(rule));
  rule->ctxdata = context("noSuchProcedure");
  EXPECT_FALSE(rule->CheckContext(nullptr, world)) << "an error holds no context";
  // A number atom decides by its value: 2 holds and 0 doesn't, with no procedure involved.
  rule->ctxdata = RuleValue::Word(NumberAtom(world, 2));
  EXPECT_TRUE(rule->CheckContext(nullptr, world));
  rule->ctxdata = RuleValue::Word(NumberAtom(world, 0));
  EXPECT_FALSE(rule->CheckContext(nullptr, world));
}

TEST_F(RuleBaseTest, TheResolverRemembersForOneSentenceAndKeepsLoopVariables) {
  Resolver resolver(world);
  RuleAtom* key = NonterminalAtom(world, "object");
  resolver.Store(key, RuleValue::Word(W("first")), 0, 0);
  resolver.Store(key, RuleValue::Word(W("second")), 0, 0);
  resolver.Store(key, RuleValue::Word(W("loop")), kResolverFront, 0);
  // Multi entries pile up under one key and are picked by position counted from 1: 2 gives m2, -1
  // the last one, and 4 is past the end and gives null. Position 0 is the plain lookup, which the
  // front entry wins over the plain and multi values.
  for (const char* word : {"m1", "m2", "m3"}) resolver.Store(key, RuleValue::Word(W(word)), kResolverMulti, 0);
  EXPECT_EQ(resolver.Lookup(key, nullptr, 0)->head->name, "loop");
  EXPECT_EQ(resolver.Lookup(key, nullptr, 2)->head->name, "m2");
  EXPECT_EQ(resolver.Lookup(key, nullptr, -1)->head->name, "m3");
  EXPECT_EQ(resolver.Lookup(key, nullptr, 4), nullptr);
  // The state moves down by four bits at a carry-over, so 0x20 arrives as 2.
  resolver.condState = 0x20;
  auto next = Resolver::CarryOver(resolver, true);
  EXPECT_EQ(next->condState, 2);
  // Two carry-overs stand for two sentences. The plain value is in next but gone from after, while
  // the front entry survives both.
  auto after = Resolver::CarryOver(*next, true);
  int plain = 0;
  for (const Resolver::Entry& entry : next->Entries()) plain += !(entry.flags & (kResolverFront | kResolverMulti));
  EXPECT_EQ(plain, 1) << "the plain value lives on one sentence";
  plain = 0;
  for (const Resolver::Entry& entry : after->Entries()) plain += !(entry.flags & (kResolverFront | kResolverMulti));
  EXPECT_EQ(plain, 0);
  EXPECT_EQ(after->Lookup(key, nullptr, 0)->head->name, "loop");
}

TEST_F(RuleBaseTest, APlainLookupTakesALoneMultiEntryElseTheLastAndEvaluatesLazyOnes) {
  Resolver resolver(world);
  RuleAtom *one = NonterminalAtom(world, "one"), *many = NonterminalAtom(world, "many");
  // A single multi entry beats the plain value stored after it. With two of them, as under the key
  // many, there is no lone candidate and the last entry stored is the answer.
  resolver.Store(one, RuleValue::Word(W("candidate")), kResolverMulti, 0);
  resolver.Store(one, RuleValue::Word(W("later")), 0, 0);
  EXPECT_EQ(resolver.Lookup(one, nullptr, 0)->head->name, "candidate");
  for (const char* word : {"m1", "m2"}) resolver.Store(many, RuleValue::Word(W(word)), kResolverMulti, 0);
  resolver.Store(many, RuleValue::Word(W("after")), 0, 0);
  EXPECT_EQ(resolver.Lookup(many, nullptr, 0)->head->name, "after");
  EXPECT_EQ(resolver.Lookup(many, nullptr, -2)->head->name, "after") << "below -1 reads as a plain lookup";
  // A lazy entry is evaluated at each lookup and stays stored.
  RuleAtom* lazy = NonterminalAtom(world, "lazy");
  // The call adds 2 and 3, so the lookup must give a word whose number is 5 rather than the stored
  // call.
  ValuePtr sum = RuleValue::Make(ValueType::ProcCall, world.Intern("EXadd", WK::Proc));
  sum->Push(RuleValue::Word(NumberAtom(world, 2)));
  sum->Push(RuleValue::Word(W("+")));
  sum->Push(RuleValue::Word(NumberAtom(world, 3)));
  resolver.Store(lazy, std::move(sum), kResolverMulti | kResolverLazy, 0);
  // The second pass would fail if the first lookup had used up the entry.
  for (int pass = 0; pass < 2; ++pass) {
    ValuePtr value = resolver.Lookup(lazy, nullptr, 1);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->head, nullptr);
    EXPECT_EQ(value->head->number, 5);
  }
}

// Spacing depends on the neighbours: an opening quote or bracket clings to the word after it, a
// closing one to the word before it, and an apostrophe joins both sides. A full stop also brings a
// space and a line break, even at the very end.
TEST_F(RuleBaseTest, RuleTextJoinsTokensWithFixedSpacing) {
  const struct {
    std::vector<std::string> words;
    const char* text;
  } cases[] = {
      {{"define", "\"", "switch", "on", "\"", "is"}, "define \"switch on\" is"},
      {{"[", "a", "b", "]", "."}, "[a b]. \n"},
      {{"$", "command", "(", "open", "the", "file", ")"}, "$ command (open the file)"},
      {{"don", "'", "t", ",", "ok", "?"}, "don't, ok?"},
      {{"."}, ". \n"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    AtomList tokens;
    for (const std::string& word : c.words) tokens.Append(W(word.c_str()));
    std::string text;
    TokensToText(world, tokens, text, false);
    EXPECT_EQ(text, c.text);
  }
  // Number and string atoms have their own forms: 0.5 stays short, 1234567 turns into exponent
  // form with sixteen decimals, and a string is wrapped in backquotes so that its inner space
  // doesn't split it.
  AtomList numbers{NumberAtom(world, 0.5), NumberAtom(world, 1234567), world.Intern("Odd tag", WK::String)};
  std::string text;
  TokensToText(world, numbers, text, false);
  EXPECT_EQ(text, "0.5 1.2345670000000000e+06 `Odd tag`");
}

TEST_F(RuleBaseTest, AWordWithoutAHeadPrintsAsNothing) {
  // A damaged world file can hold a word whose head atom is missing; printing its rule must not stop the program.
  ValuePtr list = RuleValue::List();
  list->Push(RuleValue::Word(W("before")));
  list->Push(RuleValue::Word(nullptr));
  list->Push(RuleValue::Word(W("after")));
  AtomList words;
  ValueToWords(world, list.get(), words);
  // The headless word is left out rather than kept as a null entry, so two of the three remain and
  // TokensToText never meets a null atom.
  ASSERT_EQ(words.Count(), 2);
  std::string text;
  TokensToText(world, words, text, false);
  EXPECT_EQ(text, "before after");
}

TEST_F(RuleBaseTest, ADefinitionSentenceReadsAsTheRuleWasWritten) {
  // The pattern mixes cases that print differently: the literal word a gets backquotes, which
  // tells it from the article printed before the kind light, and a string goes between angle
  // brackets.
  Rule* rule = NewRule(world, NonterminalAtom(world, "sentence"),
                       {W("switch"), W("on"), W("a"), W("Hello"), NonterminalAtom(world, "light"),
                        world.Intern("Shown text", WK::String)},
                       world.Wk(WK::LLarg1));
  // The tag is passed first and the value second, but the text has them the other way round:
  // "precedence 2 high".
  rule->SetPrecedence(W("high"), 2);
  rule->marks.Append(world.Intern("Private", WK::String));
  rule->marks.Append(world.Intern("ToValue", WK::String));
  rule->auxdata = RuleValue::List();
  rule->auxdata->Push(RuleValue::Word(W("word1")));
  rule->auxdata->Push(RuleValue::Word(W("word2")));
  // Read from the rule, since NewRule sets the creator and the test doesn't fix its value.
  const std::string creator = std::to_string(rule->creator);
  EXPECT_EQ(RuleDefinitionText(world, *rule),
            "define \"switch on `a` `Hello` a light <`Shown text`>\" is a sentence do `LLarg1` precedence 2 high "
            "marked `Private` marked `ToValue` created by `" +
                creator + "` auxdata [word1 word2]. \n");
  // In this plainer form the capitalised Hello loses its backquotes, but the word a keeps them.
  AtomList plain;
  WritePattern(world, *rule, plain, true);
  std::string text;
  TokensToText(world, plain, text, true);
  EXPECT_EQ(text, "switch on `a` Hello a light <`Shown text`>");

  // A rule call over words, in stored and in reparse form.
  ValuePtr call = RuleValue::Make(ValueType::RuleCall, world.Intern("rule999998", WK::RuleName));
  call->SetKind(NonterminalAtom(world, "command"));
  for (const char* word : {"open", "the", "file"}) call->Push(RuleValue::Word(W(word)));
  for (bool reparse : {false, true}) {
    AtomList tokens;
    WriteXtree(world, call.get(), tokens, reparse);
    std::string written;
    TokensToText(world, tokens, written, false);
    EXPECT_EQ(written, reparse ? "% command (open the file)" : "$ command (open the file)");
  }
}

// The callback should run when a line arrives at an idle queue, not for each line: "one" wakes the
// window, "two" joins a queue that is still waiting, and "three" wakes it again, which makes 2.
TEST(ConsoleLines, ALineTakenWithoutAskingForTheFlagLeavesItForTheDrain) {
  int wakes = 0;
  ConsoleLines lines([&] { ++wakes; });
  lines.Append("one", kLineShow);
  lines.Append("two", kLineShow);
  lines.SetFlag();
  EXPECT_EQ(lines.Take()->text, "one");
  // Starting at -1 makes it visible that Take writes the flag both times: 1 when it collects the
  // flag, then 0 once the flag has been cleared, even though no line is left to return.
  int flag = -1;
  EXPECT_EQ(lines.Take(&flag)->text, "two");
  EXPECT_EQ(flag, 1);
  EXPECT_FALSE(lines.Take(&flag));
  EXPECT_EQ(flag, 0);
  // Drained and cleared, the queue wakes its window again at the next line.
  lines.Append("three", kLineShow);
  EXPECT_EQ(wakes, 2);
}

TEST(ConsolePrintf, TabsAdvanceToMultiplesOfEightAndLongLinesBreak) {
  ConsoleCapture console;
  ConsolePrintf("a\tb\n");
  ConsolePrintf("12345678\tx\n\ty\n");
  // After "a" the column is 1, so the tab adds seven spaces. After eight characters it adds a full
  // eight, and a line break sets the column back to 0.
  EXPECT_EQ(console.Take(), "a       b\n12345678        x\n        y\n");
  const std::string chunk(7000, 'z');
  for (int i = 0; i < 3; ++i) ConsolePrintf("%s", chunk.c_str());
  const std::string lines = console.Take();
  // The three chunks make 21000 characters without a line break. Two full lines of 8190 come out,
  // and the remaining 4620 are held back until the line break printed below.
  EXPECT_EQ(lines, std::string(8190, 'z') + "\n" + std::string(8190, 'z') + "\n");
  ConsolePrintf("\n");
  EXPECT_EQ(console.Take(), std::string(21000 - 2 * 8190, 'z') + "\n");
}

}  // namespace
}  // namespace lumessa::testing
