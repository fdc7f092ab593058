// Kinds declared in sentences, and the phrases that name things of a kind in part: the n-th, the last, it, them,
// and the things of an earlier command or step.
#include <cstdlib>

#include "engine_fixture.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/events.h"
#include "programs/lumessa/engine/replies.h"
#include "support/libs/bin_folder.h"

// What a sentence that isn't understood is answered.
const std::string kSorry = std::string(lumessa::kNotUnderstood);

namespace lumessa::testing {
namespace {

class DisambiguationTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    WriteText(program.File("lumessa_house_rules.lma"), ReadText(BinFolder() + "/lumessa_house_rules.lma"));
  }
  /// A kind of thing made only of rules: three fruits, and a basket that holds two of them.
  void DeclareFruits(RCLWorld& w) {
    for (const char* line : {
             "declare the metaobject kind a fruit plural a fruits.",
             "define \"all fruits\" is a fruits do `LLgetval` auxdata [{`apple` `fruit`} {`pear` `fruit`} {`plum` "
             "`fruit`}].",
             "define \"the basket\" is a fruits do `LLgetval` auxdata [{`fig` `fruit`} {`kiwi` `fruit`}].",
             "define \"the ripe one\" is a fruit do `LLgetval` auxdata {`pear` `fruit`}.",
         })
      Type(w, line);
  }
  /// What the assistant answered to a line: the text after its prompt.
  std::string Answer(RCLWorld& w, const std::string& line) {
    const std::string said = Type(w, line);
    const size_t at = said.rfind("]: ");
    return at == std::string::npos ? said : said.substr(at + 3, said.find('\n', at) - at - 3);
  }
};

/// The number the assistant gave the line it echoed ("You [Command 12]: ...").
int CommandNumber(const std::string& said) {
  const size_t at = said.find("[Command ");
  return at == std::string::npos ? -1 : std::atoi(said.c_str() + at + 9);
}

TEST_F(DisambiguationTest, NotUnderstoodIsTheApologyFollowedDirectlyByTheHints) {
  std::unique_ptr<RCLWorld> w = Start();
  const BuiltinProc nothing = w->Intern("RLnothing", WK::Proc)->proc;
  ValuePtr call = RuleValue::List();
  EXPECT_EQ(nothing(nullptr, *call, nullptr, *w)->text, "Sorry, I don't understand. ");
  w->parseHints.Add("\"zz\" is not a word I know.");
  w->parseHints.Add("Try again");
  EXPECT_EQ(nothing(nullptr, *call, nullptr, *w)->text,
            "Sorry, I don't understand. \"zz\" is not a word I know.Try again");
}

TEST_F(DisambiguationTest, LoopsRunOncePerThingOfAKindOrOfAListAndLeaveTheListBound) {
  std::unique_ptr<RCLWorld> w = Start();
  DeclareFruits(*w);
  Type(*w, "define \"peel a fruit\" is a sentence do `MetaSay`.");
  EXPECT_EQ(Answer(*w, "for all fruits peel the fruit"), "apple pear plum");
  // A list of things: each in turn is the fruit, and the whole list is "those fruits" afterwards.
  EXPECT_EQ(Answer(*w, "for each of the basket peel the fruit"), "fig kiwi");
  EXPECT_EQ(Answer(*w, "what are those fruits"), "fig kiwi");
  // "each" takes the fruits already spoken of; "all" takes every fruit.
  EXPECT_EQ(Answer(*w, "for each fruit peel the fruit"), "fig kiwi");
  EXPECT_EQ(Answer(*w, "for all fruits peel the fruit"), "apple pear plum");
  // A statement that fails answers "no" and says nothing of its failure.
  EXPECT_EQ(Answer(*w, "tell me whether we can peel the 9th fruit"), "no");
  EXPECT_EQ(Answer(*w, "tell me whether we can peel the 2nd fruit"), "pear yes");
}

TEST_F(DisambiguationTest, AThingNamedAgainWithItselfIsJudgedByThePhraseInside) {
  std::unique_ptr<RCLWorld> w = Start();
  DeclareFruits(*w);
  Type(*w, "define \"peel a fruit\" is a sentence do `MetaSay`.");
  // The wrapper is looked through: the fruit inside decides whether a fruit may stand there.
  EXPECT_EQ(Answer(*w, "peel the 2nd fruit itself"), "pear");
  // A fruit made a meta-object only to be a fruit again is refused: the wrapper is seen through to that step.
  EXPECT_EQ(Answer(*w, "peel the ripe one itself"), kSorry.c_str());
  Type(*w, "declare the metaobject kind a stone plural a stones.");
  Type(*w, "define \"all stones\" is a stones do `LLgetval` auxdata [{`flint` `stone`}].");
  EXPECT_EQ(Answer(*w, "peel the 1st stone itself"), kSorry.c_str()) << "a stone is no fruit";
}

TEST_F(DisambiguationTest, OrdinalsCountInTheKindAndRefuseWhatIsNotThere) {
  auto world = Start();
  DeclareFruits(*world);
  // Nothing is remembered yet: three fruits are too many for "the fruit".
  EXPECT_EQ(Answer(*world, "what is the fruit"), "I don't know which object you are talking about.");
  EXPECT_EQ(Answer(*world, "what is it"), "I don't know what 'it' you are talking about.");
  struct Case {
    const char* line;
    const char* said;
  } cases[] = {
      {"what is the last fruit", "plum"},
      {"what is the 2nd fruit", "pear"},
      {"what is the 1st fruit from the end", "plum"},
      {"what is the 3 rd fruit from the end", "apple"},
      {"what is the 4th fruit", "there aren't that many."},
      {"what is it", "apple"},  // the error in between is not remembered
      {"what are those fruits", "apple pear plum"},
      {"what are them", "apple pear plum"},
      {"what is the 2nd fruit mentioned", "I don't know which object you are talking about."},
  };
  for (const Case& c : cases) EXPECT_EQ(Answer(*world, c.line), c.said) << c.line;
  // A question or exclamation mark belongs to its sentence.
  EXPECT_EQ(Answer(*world, "what is the last fruit ?"), "plum");
  EXPECT_EQ(Answer(*world, "what is the 2nd fruit!"), "pear");
  EXPECT_EQ(Answer(*world, "what is the last fruit? what is the 2nd fruit."), "pear");
}

TEST_F(DisambiguationTest, AnOrdinalFromTheEndWhoseRememberedEntryGivesNothingCountsInTheKind) {
  auto world = Start();
  DeclareFruits(*world);
  // A remembered fruit that gives no value is no answer: the list of fruits is asked instead.
  world->resolver->Store(NonterminalAtom(*world, "fruit"), nullptr, kResolverMulti, 1);
  ValuePtr call = RuleValue::List();
  for (const char* word : {"the", "1", "fruit", "from", "the", "end"})
    call->Push(RuleValue::Word(word[0] == '1' ? NumberAtom(*world, 1) : world->Intern(word, WK::Word)));
  ValuePtr found = world->Intern("MetaAmb9", WK::Proc)->proc(nullptr, *call, nullptr, *world);
  ASSERT_TRUE(found && found->head);
  EXPECT_EQ(found->head->name, "plum");
}

TEST_F(DisambiguationTest, ItKeepsTheKindOfTheThingItStandsFor) {
  auto world = Start();
  DeclareFruits(*world);
  EXPECT_EQ(Answer(*world, "what is the 2nd fruit"), "pear");
  Rule* it = world->ruleBase->FindMatch(Rule(nullptr, AtomList{world->Intern("it", WK::Word)}, nullptr));
  ASSERT_TRUE(it);
  ValuePtr call = RuleValue::Make(ValueType::RuleCall, it->name.get());
  call->SetKind(world->Wk(WK::ntMetaobject));
  ValuePtr pear = EvalXtree(call.get(), nullptr, *world);
  ASSERT_TRUE(pear && pear->head);
  EXPECT_EQ(pear->head->name, "pear");
  EXPECT_EQ(pear->kind.get(), NonterminalAtom(*world, "fruit"));
}

TEST_F(DisambiguationTest, EarlierCommandsAndStepsGiveBackWhatTheyProduced) {
  auto world = Start();
  DeclareFruits(*world);
  const int ripe = CommandNumber(Type(*world, "what is the ripe one"));
  const int basket = CommandNumber(Type(*world, "what are the basket"));
  for (int i = 0; i < 3; ++i) Type(*world, "what is 1 plus 1");
  struct Case {
    std::string line;
    const char* said;
  } cases[] = {
      {"what is the fruit from command " + std::to_string(ripe), "pear"},
      {"what are the fruits from command " + std::to_string(basket), "fig kiwi"},
      {"what is the fruit from command 1", "command not available"},  // past the hundred kept
      {"what is the fruit mentioned before", "pear"},
      {"what are the fruits mentioned before", "fig kiwi"},
      {"what are them", "fig kiwi"},
      {"what is the fruit from step 1", "can't retrieve from a step: not running a block"},
  };
  for (const Case& c : cases) EXPECT_EQ(Answer(*world, c.line), c.said) << c.line;

  Type(*world, "define \"taste a fruit\" is a sentence do `MetaSay`.");
  Type(*world, "learn how to \"have lunch\"");
  Type(*world, "what is the ripe one");
  Type(*world, "taste the fruit from step 1");
  Type(*world, "taste the fruit from step 5");
  Type(*world, "finish recording");
  const std::string lunch = Type(*world, "have lunch");
  EXPECT_NE(lunch.find("pear"), std::string::npos) << lunch;
  EXPECT_NE(lunch.find("no results from the requested step"), std::string::npos) << lunch;
}

TEST_F(DisambiguationTest, AKindDeclaredInASentenceIsAMetaObjectWithItsPluralAndParent) {
  auto world = Start();
  DeclareFruits(*world);
  Type(*world, "declare the metaobject kind a berry plural a berries.");
  Type(*world, "define \"parent type of a berry\" is a nonterminal do `LLgetval` auxdata {`_fruit` `nonterminal`}.");
  Type(*world, "define \"all berries\" is a berries do `LLgetval` auxdata [{`goji` `berry`}].");
  Type(*world, "define \"peel a fruit\" is a sentence do `MetaSay`.");
  Type(*world, "define \"crush a berry\" is a sentence do `MetaSay`.");
  // The one berry is "the berry", and a berry stands where a fruit may; a fruit is no berry.
  EXPECT_EQ(Answer(*world, "peel the berry"), "goji");
  EXPECT_EQ(Answer(*world, "crush the last berry"), "goji");
  EXPECT_EQ(Answer(*world, "peel the 2nd fruit"), "pear");
  EXPECT_NE(Answer(*world, "crush the 2nd fruit").find("don't understand"), std::string::npos);
  // A hidden attribute is one rule, turned back by "show".
  const std::string hidden = Answer(*world, "hide a fruit 's name");
  EXPECT_EQ(hidden.rfind("rule", 0), 0u) << hidden;
  EXPECT_EQ(Answer(*world, "show a fruit 's name"), hidden);
  EXPECT_EQ(Answer(*world, "hide a fruit 's"), kSorry.c_str());
}

TEST_F(DisambiguationTest, MetaVerbsRunTheMostSpecificRuleOnceForAllOrOncePerThing) {
  auto world = Start();
  DeclareFruits(*world);
  for (const char* line : {
           "declare \"polish\" as verb.", "declare \"wash\" as verb.", "declare \"juggle\" as verb.",
           "define \"polish a fruit\" is a sentence do `MetaSay`.",  // one fruit at a time
           "define \"wash a fruits\" is a sentence do `MetaSay`.",   // all of them at once
       })
    Type(*world, line);
  auto said = [&](const std::string& line) {
    const std::string text = Type(*world, line);
    const size_t at = text.rfind("]: ");
    return at == std::string::npos ? text : text.substr(at + 3, text.find('\n', at) - at - 3);
  };
  EXPECT_EQ(said("polish the 2nd fruit"), "pear");
  EXPECT_EQ(said("polish and wash the 2nd fruit"), "pear pear");
  EXPECT_EQ(said("wash and polish those fruits"), "apple pear plum apple pear plum");
  const std::string juggled = said("juggle and polish the last fruit");
  EXPECT_NE(juggled.find("can't find the right rule for metaverb rule"), std::string::npos) << juggled;
  EXPECT_NE(juggled.find("on object type @fruit"), std::string::npos) << juggled;
  EXPECT_EQ(juggled.find("plum"), std::string::npos) << juggled;  // the verbs after the failing one don't run
}

// A thing can carry a namespace that no rule names as a kind: its kind has no plural and no parent, and the verb's
// rule for any meta-object is run on it.
TEST_F(DisambiguationTest, AMetaVerbOnAThingOfAnUnnamedKindRunsTheRuleForAnyMetaobject) {
  auto world = Start();
  DeclareFruits(*world);
  for (const char* line : {
           "declare \"polish\" as verb.",
           "declare \"wash\" as verb.",
           "define \"polish a metaobject\" is a sentence do `MetaSay`.",
           "define \"wash a metaobject\" is a sentence do `MetaSay`.",
           "define \"the pebble\" is a fruit do `LLgetval` auxdata {`pebble` `stone`}.",
       })
    Type(*world, line);
  EXPECT_EQ(Answer(*world, "polish and wash the pebble"), "pebble pebble");
}

TEST_F(DisambiguationTest, AVerbOfNoWordsIsRefusedAndNothingUnreadableIsSaved) {
  auto world = Start();
  // A rule of one's own can hand the definition a value without words; a verb of no words could never be said.
  Type(*world, "define \"verbify a number\" is a sentence do `MetaVerbDef`.");
  EXPECT_NE(Type(*world, "verbify 3").find("bad rule"), std::string::npos);
  SaveRules(*world);
  EXPECT_EQ(ReadText(user.File("lumessa_my_rules.lma")).find("define \"\""), std::string::npos);
}

}  // namespace
}  // namespace lumessa::testing

namespace lumessa::testing {
namespace {

TEST_F(DisambiguationTest, EarlierCommandsAreNamedShownRunAgainAndRecalled) {
  auto world = Start();
  const int sum = CommandNumber(Type(*world, "what is 1 plus 1"));
  const std::string n = std::to_string(sum);
  Type(*world, "say `hi`");
  struct Case {
    std::string line;
    std::string said;
  } cases[] = {
      {"show command " + n, "what is 1 plus 1"},
      {"show the last command", "show command " + n},
      {"what is 4 commands ago", "command " + n},
      {"run command " + n, "2"},
      {"command " + n + " again", "2"},
      {"command " + n + " 3 times", "2"},
      {"command " + n + " 2.5 times", "count must be an integer"},
      {"show command 1", "command not available"},  // past the hundred kept
      {"run command 99999", "command not available"},
  };
  for (const Case& c : cases) EXPECT_EQ(Answer(*world, c.line), c.said) << c.line;
  // Each run is a sentence of its own: three runs, three more entries.
  const int before = world->sentenceNumber;
  Type(*world, "command " + n + " 3 times");
  EXPECT_EQ(world->sentenceNumber, before + 4);

  // The history keys put commands into the input line: up from the newest, down again, stopping at the newest.
  world = Start();
  Type(*world, "what is 1 plus 1");
  Type(*world, "what is 2 plus 2");
  // They reach the chat window's input line, with the console closed.
  ConsoleLines lines([] {});
  SetChatOutputQueue(&lines);
  SetConsoleLineList(nullptr);
  world->historyCursorFresh = 1;
  std::vector<std::string> recalled;
  for (int key : {38, 38, 40, 40}) {
    RecallCommand(*world, key);
    for (const ConsoleLine& line : lines.TakeAll())
      if (line.code == kLineSetInput && line.text) recalled.push_back(*line.text);
  }
  SetChatOutputQueue(nullptr);
  const std::vector<std::string> expected = {"what is 2 plus 2", "what is 1 plus 1", "what is 2 plus 2",
                                             "what is 2 plus 2"};
  EXPECT_EQ(recalled, expected);
}

}  // namespace
}  // namespace lumessa::testing
