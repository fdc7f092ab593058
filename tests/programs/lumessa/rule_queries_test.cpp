// Questions the assistant answers about its own rules: lists by phrase, meaning, creator and state, and a rule's
// precedence read back as a number.
#include "engine_fixture.h"
#include "programs/lumessa/engine/printing.h"
#include "programs/lumessa/engine/rule_base.h"

namespace lumessa::testing {
namespace {

// Each test starts a world, adds rules with numbers from 90001 up and asks the query procedures
// about them directly. The started world has rules of its own, so checks on long lists look for a
// particular rule instead of comparing the whole list.
class RuleQueries : public EngineTest {
 protected:
  void SetUp() override {
    // The base class has to be set up before Start is called.
    EngineTest::SetUp();
    world = Start();
  }

  /// Calls a procedure; each inner vector is one argument: a single word, or a list of words.
  ValuePtr Call(const char* proc, std::vector<std::vector<RuleAtom*>> arguments, Rule* invoking = nullptr) {
    ValuePtr call = RuleValue::List();
    for (const std::vector<RuleAtom*>& argument : arguments) {
      // One word is passed bare, while an empty vector still becomes an empty list. A list of one
      // can't be written this way, which is why some tests give the same name twice.
      if (argument.size() == 1) {
        call->Push(RuleValue::Word(argument[0]));
        continue;
      }
      ValuePtr list = RuleValue::List();
      for (RuleAtom* word : argument) list->Push(RuleValue::Word(word));
      call->Push(std::move(list));
    }
    return world->Intern(proc, WK::Proc)->proc(invoking, *call, nullptr, *world);
  }
  RuleAtom* Word(const char* text) { return world->Intern(text, WK::Word); }
  // The number is given along with the name, and the procedure stays null. A number must not be
  // reused within a test, because a rule of the same name replaces the earlier one.
  Rule* AddRule(int number, std::vector<RuleAtom*> pattern, int64_t creator = 0) {
    AtomList atoms;
    for (RuleAtom* atom : pattern) atoms.Append(atom);
    auto rule = std::make_unique<Rule>(NonterminalAtom(*world, "sentence"), atoms, nullptr);
    rule->SetName(world->Intern("rule" + std::to_string(number), WK::RuleName), number);
    rule->creator = creator;
    return world->ruleBase->Add(std::move(rule));
  }
  // A null list reads as no names and a child without a head as an empty string, so a failed query
  // shows up as a mismatch instead of a crash.
  static std::vector<std::string> Names(const ValuePtr& list) {
    std::vector<std::string> names;
    if (list)
      for (const ValuePtr& child : list->children) names.push_back(child->head ? child->head->name : "");
    return names;
  }
  // Compares name texts, so the rule must still exist when this is called.
  static bool Lists(const ValuePtr& list, const Rule* rule) {
    const std::vector<std::string> names = Names(list);
    return std::find(names.begin(), names.end(), rule->name->name) != names.end();
  }

  std::unique_ptr<RCLWorld> world;
};

TEST_F(RuleQueries, AHiddenRuleIsListedOnlyAsHiddenButStillFoundByName) {
  RuleAtom* zorp = Word("zorpquux");
  RuleAtom* quux = Word("quuxzorp");
  // Both rules have the same pattern, so whether they are active is what decides which of them a
  // phrase query returns.
  Rule* shown = AddRule(90001, {zorp, quux});
  Rule* hidden = AddRule(90002, {zorp, quux});
  world->ruleBase->Deactivate(hidden);

  EXPECT_FALSE(Lists(Call("LLallrlz", {}), hidden));
  EXPECT_TRUE(Lists(Call("LLallrlz", {}), shown));
  EXPECT_TRUE(Lists(Call("LLhidrlz", {}), hidden));
  EXPECT_FALSE(Lists(Call("LLhidrlz", {}), shown));
  const std::vector<std::string> complete = Names(Call("LLcmplrlz", {}));
  ASSERT_FALSE(complete.empty());
  EXPECT_EQ(complete.back(), "rule90002") << "hidden rules follow the active ones";
  // The phrase is the third argument, and the two words before it just fill the positions ahead of
  // it. Both queries see active rules alone, so the hidden twin is missing from their answers.
  EXPECT_EQ(Names(Call("LLrlzfor", {{Word("a")}, {Word("b")}, {zorp, quux}})), std::vector<std::string>{"rule90001"});
  EXPECT_EQ(Names(Call("LLrlzabt", {{Word("a")}, {Word("b")}, {zorp, quux}})), std::vector<std::string>{"rule90001"});

  // Asking by name reaches the hidden rule too, unlike asking by phrase.
  ValuePtr nonterm = Call("LLrulnt", {{Word("a")}, {Word("b")}, {hidden->name.get()}});
  ASSERT_NE(nonterm, nullptr);
  EXPECT_EQ(nonterm->type, ValueType::Word);
  EXPECT_EQ(nonterm->head.get(), NonterminalAtom(*world, "sentence"));
  // A rule without a precedence pair reads as no tag and the value 0, printed as %22.16le would.
  ValuePtr value = Call("LLprecof", {{Word("precedence")}, {Word("value")}, {hidden->name.get()}});
  ASSERT_NE(value, nullptr);
  ASSERT_NE(value->head, nullptr);
  EXPECT_EQ(value->head->name, "0.0000000000000000e+00");
  EXPECT_EQ(value->head->number, 0.0);
  // A name that belongs to no rule gives an error value, which keeps it apart from the valid
  // answer 0 above.
  EXPECT_EQ(Call("LLprecof", {{Word("precedence")}, {Word("value")}, {Word("rule99999")}})->text, "can't find rule");
}

TEST_F(RuleQueries, AnEmptyRunIsInEveryPatternSoOnlyOneRuleCanAnswerIt) {
  // The empty vector arrives as an empty list of words. No pattern can fail to contain it, so the
  // count equals the number of active rules.
  EXPECT_EQ(Call("LLrlzabt", {{Word("a")}, {Word("b")}, {}})->Count(), world->ruleBase->ActiveCount());
  // With fewer than two active rules the single-rule query below would have no reason to complain
  // of more than one match.
  ASSERT_GE(world->ruleBase->ActiveCount(), 2);
  EXPECT_EQ(Call("LLrulabt", {{Word("a")}, {Word("b")}, {}})->text, "more than one matching rule");
  EXPECT_EQ(Call("LLrulabt", {{Word("a")}, {Word("b")}, {Word("nowhere"), Word("toBeFound")}})->text,
            "no matching rule");
}

// The two rules differ just in their second atom, a number in one and a word in the other. Each
// wildcard therefore picks out one of them, and any_string picks neither.
TEST_F(RuleQueries, MeaningWildcardsMatchTheKindOfTheStoredAtom) {
  RuleAtom* lift = Word("liftoff");
  Rule* withNumber = AddRule(90011, {Word("one")});
  withNumber->auxdata = RuleValue::List();
  withNumber->auxdata->Push(RuleValue::Word(lift));
  withNumber->auxdata->Push(RuleValue::Word(NumberAtom(*world, 3)));
  Rule* withWord = AddRule(90012, {Word("two")});
  withWord->auxdata = RuleValue::List();
  withWord->auxdata->Push(RuleValue::Word(lift));
  withWord->auxdata->Push(RuleValue::Word(Word("later")));

  EXPECT_EQ(Names(Call("LLrlzmean", {{Word("a")}, {Word("b")}, {lift, Word("any_number")}})),
            std::vector<std::string>{"rule90011"});
  EXPECT_EQ(Names(Call("LLrlzmean", {{Word("a")}, {Word("b")}, {lift, Word("any_word")}})),
            std::vector<std::string>{"rule90012"});
  EXPECT_TRUE(Names(Call("LLrlzmean", {{Word("a")}, {Word("b")}, {lift, Word("any_string")}})).empty());

  // A kind in a meaning reads as its article and its name.
  Rule* withKind = AddRule(90013, {Word("three")});
  withKind->auxdata = RuleValue::List();
  withKind->auxdata->Push(RuleValue::Word(lift));
  withKind->auxdata->Push(RuleValue::Word(NonterminalAtom(*world, "rocket")));
  // Three query words match two stored atoms, since the kind rocket is spelled out as "a" and
  // "rocket" before the comparison.
  EXPECT_EQ(Names(Call("LLrlzmean", {{Word("a")}, {Word("b")}, {lift, Word("a"), Word("rocket")}})),
            std::vector<std::string>{"rule90013"});
}

TEST_F(RuleQueries, AKindWhoseSingularIsGivenAsAListIsAPluralWithSome) {
  // The singular's fact holds a list whose first element is the singular kind.
  auto fact = std::make_unique<Rule>(
      world->Wk(WK::ntNonterminal),
      AtomList{world->Wk(WK::the), Word("singular"), world->Wk(WK::of), NonterminalAtom(*world, "rockets")},
      world->Wk(WK::LLgetval));
  fact->auxdata = RuleValue::List();
  fact->auxdata->Push(RuleValue::Word(NonterminalAtom(*world, "rocket")));
  fact->SetName(world->Intern("rule90031", WK::RuleName), 90031);
  ASSERT_TRUE(world->ruleBase->Add(std::move(fact)));
  const AtomRef rockets(NonterminalAtom(*world, "rockets")), orbit(NonterminalAtom(*world, "orbit"));
  std::string text;
  AppendArticleName(*world, rockets.get(), text);
  EXPECT_EQ(text, "some rockets");
  // AppendArticleName adds to the text it is given, so without this the second result would follow
  // "some rockets".
  text.clear();
  AppendArticleName(*world, orbit.get(), text);
  // No singular is recorded for orbit, so it is treated as singular itself, and its first letter
  // makes the article "an".
  EXPECT_EQ(text, "an orbit");
}

TEST_F(RuleQueries, AMeaningIsComparedAsTheWordsThatDescribeIt) {
  // A nonterminal in the meaning reads as its article and name; a returned value reads as an unknown type.
  RuleAtom* lift = Word("liftoff");
  Rule* withKind = AddRule(90013, {Word("three")});
  withKind->auxdata = RuleValue::List();
  withKind->auxdata->Push(RuleValue::Word(lift));
  withKind->auxdata->Push(RuleValue::Word(NonterminalAtom(*world, "sentence")));
  Rule* withReturn = AddRule(90014, {Word("four")});
  withReturn->auxdata = RuleValue::List();
  withReturn->auxdata->Push(RuleValue::Word(lift));
  // The word is wrapped in a returned value. The description doesn't look inside, so asking for
  // "later" finds nothing, and the rule answers to ERROR:unknown_type instead.
  ValuePtr returned = RuleValue::Make(ValueType::Return);
  returned->Push(RuleValue::Word(Word("later")));
  withReturn->auxdata->Push(std::move(returned));

  EXPECT_EQ(Names(Call("LLrlzmean", {{Word("a")}, {Word("b")}, {lift, Word("a"), Word("sentence")}})),
            std::vector<std::string>{"rule90013"});
  EXPECT_TRUE(Names(Call("LLrlzmean", {{Word("a")}, {Word("b")}, {lift, Word("later")}})).empty());
  EXPECT_EQ(Names(Call("LLrlzmean", {{Word("a")}, {Word("b")}, {lift, Word("ERROR:unknown_type")}})),
            std::vector<std::string>{"rule90014"});
}

TEST_F(RuleQueries, CreatorListsFollowTheFirstWordOfTheAskingPattern) {
  // Three creators for three groups: 0 is listed under ground, the user's own token under my, and
  // another number, 4242, under house.
  Rule* ground = AddRule(90021, {Word("g1")}, 0);
  Rule* house = AddRule(90022, {Word("h1")}, 4242);
  Rule* mine = AddRule(90023, {Word("m1")}, world->UserToken());
  // If the user's token happened to be 4242, the house rule would also be the user's own and the
  // groups below would overlap.
  ASSERT_NE(world->UserToken(), 4242);
  struct Case {
    const char* firstWord;
    const Rule* listed;
    std::vector<const Rule*> notListed;
  };
  for (const Case& c : {Case{"ground", ground, {house, mine}}, Case{"house", house, {ground, mine}},
                        Case{"my", mine, {ground, house}}}) {
    // This rule is never added to the rule base. It is passed as the invoking rule so that LLmyrlz
    // can read the first word of its pattern and choose the group from it.
    Rule asking(nullptr, AtomList{Word(c.firstWord), Word("rules")}, nullptr);
    ValuePtr list = Call("LLmyrlz", {}, &asking);
    EXPECT_TRUE(Lists(list, c.listed)) << c.firstWord;
    for (const Rule* other : c.notListed) EXPECT_FALSE(Lists(list, other)) << c.firstWord;
  }
  // Without an invoking rule the fourth argument selects the creator, here the number 4242 written
  // as a word.
  ValuePtr byNumber = Call("LLmyrlz", {{Word("a")}, {Word("b")}, {Word("c")}, {Word("4242")}});
  EXPECT_EQ(Names(byNumber), std::vector<std::string>{"rule90022"});
}

TEST_F(RuleQueries, AnArchiveHoldsTheNamedRulesThatExist) {
  Rule* kept = AddRule(90031, {Word("archivedword"), Word("phrase")});
  const std::string path = user.File("chosen.lma");
  // The second name belongs to no rule. It is passed over without failing the call, so the archive
  // ends up with the one sentence of the rule that exists.
  ValuePtr result = Call("LLarchrlz", {{Word("archive")},
                                       {kept->name.get(), world->Intern("rule99991", WK::RuleName)},
                                       {Word("to")},
                                       {world->Intern(path, WK::String)}});
  EXPECT_EQ(result, nullptr);
  const std::string text = ReadText(path);
  // The definition must start at position 0, so nothing, such as a header, may come before it in
  // the archive.
  EXPECT_EQ(text.find("define \"archivedword phrase\" is a sentence"), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one rule, one sentence: " << text;
  ValuePtr refused = Call("LLarchrlz", {{Word("archive")},
                                        {kept->name.get(), kept->name.get()},
                                        {Word("to")},
                                        {world->Intern(user.File("no/such/folder/x.lma"), WK::String)}});
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->text, "couldn't open output file");
}

TEST_F(RuleQueries, RulesAreFoundByNumberAndDefinedOnlyWithAKnownProcedure) {
  Rule* three = AddRule(90041, {Word("numbered"), Word("rule")});
  const std::string name = three->name->name;
  ValuePtr found = Call("LLrulnum", {{Word("rule")}, {NumberAtom(*world, 90041)}});
  EXPECT_EQ(found->head.get(), three->name.get());
  // A fraction is refused before any search, with a message different from the one for a whole
  // number that no rule has.
  EXPECT_EQ(Call("LLrulnum", {{Word("rule")}, {NumberAtom(*world, 12.5)}})->text, "rule number must be an integer");
  EXPECT_EQ(Call("LLrulnum", {{Word("rule")}, {NumberAtom(*world, 99912)}})->text, "no such rule number");
  // The warnings are compared as a complete list below, so those left from earlier have to go
  // first.
  world->warnings.Clear();
  // Asking for several numbers doesn't stop at a bad one: 90041 is returned, while 4.5 and 99913
  // each leave a warning, in the order given.
  ValuePtr some = Call(
      "LLrlznum", {{Word("rules")}, {NumberAtom(*world, 90041), NumberAtom(*world, 4.5), NumberAtom(*world, 99913)}});
  EXPECT_EQ(Names(some), std::vector<std::string>{name});
  EXPECT_EQ(world->warnings.Texts(),
            (std::vector<std::string>{"rule number must be an integer", "no such rule number"}));

  // Taken before the refused call, to show that the unknown procedure name is noticed before a
  // rule is added.
  const int before = world->ruleBase->ActiveCount();
  ValuePtr refused = Call("LLaddrul", {{Word("add")},
                                       {Word("never"), Word("made")},
                                       {Word("as")},
                                       {NonterminalAtom(*world, "sentence")},
                                       {Word("doing")},
                                       {Word("NoSuchProcedure")}});
  EXPECT_EQ(refused->text, "unknown procedure name");
  EXPECT_EQ(world->ruleBase->ActiveCount(), before);

  // The copying form of a selection order takes the source's selection pair, not its precedence.
  Rule* source = AddRule(90042, {Word("source"), Word("rule")});
  // The two pairs have different tags and values, prec with 1 and sel with 7, so copying the wrong
  // one would show.
  source->SetPrecedence(world->Intern("prec", WK::String), 1);
  source->SetSelectOver(world->Intern("sel", WK::String), 7);
  Call("LLselover", {{Word("give")},
                     {Word("the")},
                     {Word("rules")},
                     {three->name.get(), three->name.get()},
                     {Word("the")},
                     {Word("order")},
                     {Word("of")},
                     {source->name.get()}});
  ASSERT_TRUE(three->selectOver.has_value());
  EXPECT_EQ(three->selectOver->value, 7);
  EXPECT_EQ(three->selectOver->tag.get(), world->Intern("sel", WK::String));
  EXPECT_FALSE(three->precedence.has_value());
}

}  // namespace
}  // namespace lumessa::testing

namespace lumessa::testing {
namespace {

// A substitution is itself a rule, "input substitution for" followed by the words to replace, with
// the replacement in its auxdata. The tests add such rules, run a text through RunSentences and
// read the words it leaves behind.
class InputSubstitution : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    world = Start();
  }
  // Without data the auxdata stays unset, which is not the same as an empty list.
  Rule* Substitute(std::vector<const char*> words, std::vector<const char*> replacement, bool withData = true) {
    AtomList pattern{W("input"), W("substitution"), W("for")};
    for (const char* word : words) pattern.Append(W(word));
    Rule* rule = NewRule(*world, NonterminalAtom(*world, "sentence"), pattern, world->Wk(WK::LLarg1));
    if (withData) {
      rule->auxdata = RuleValue::List();
      for (const char* word : replacement) rule->auxdata->Push(RuleValue::Word(W(word)));
    }
    return rule;
  }
  std::string Substituted(const std::string& text) {
    AtomList words;
    TokenizeText(*world, text, words);
    // RunSentences rewrites the word list it is given, so the loop below joins the words as they
    // are after substitution.
    RunSentences(*world, words);
    std::string out;
    for (RuleAtom* word : words) out += (out.empty() ? "" : " ") + word->name;
    return out;
  }
  RuleAtom* W(const char* text) { return world->Intern(text, WK::Word); }
  std::unique_ptr<RCLWorld> world;
};

TEST_F(InputSubstitution, TheLongestThenNewestSubstitutionReplacesTheWords) {
  Substitute({"gonna"}, {"going", "to"});
  Substitute({"wanna"}, {}, false);
  EXPECT_EQ(Substituted("gonna be late"), "going to be late");
  EXPECT_EQ(Substituted("wanna go"), "wanna go") << "a substitution without data is ignored";
  // Both rules fit at "gonna". The two-word one wins over the one-word one, so "be" is consumed as
  // well and comes back out of the replacement.
  Substitute({"gonna", "be"}, {"will", "be"});
  EXPECT_EQ(Substituted("gonna be late"), "will be late");
  // Just one word is left at "gonna", so the two-word rule can't apply and the shorter one takes
  // over.
  EXPECT_EQ(Substituted("i gonna"), "i going to") << "a longer rule than the rest of the input doesn't match";
  // Same words as the "will be" rule and so equally long: age decides between the two, and the
  // earlier rule stays in the rule base unused for this input.
  Substitute({"gonna", "be"}, {"shall", "be"});
  EXPECT_EQ(Substituted("gonna be late"), "shall be late") << "of equally long ones the newer applies";
}

}  // namespace
}  // namespace lumessa::testing
