// The dictionary's atoms, typed atoms, the user token, and how results become replies.
#include "engine_fixture.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/user_token.h"

#include <cstring>

namespace lumessa::testing {
namespace {

// Tests the parts beneath a sentence: atoms and their lifetime, values built by hand, the replies
// made from them, and rules read from XML. An atom is shared by its name and namespace, so many
// checks compare pointers, and what is still needed is held by a value or an AtomRef.
// PhraseReplies makes a world and calls procedures directly on lists of values; Builders adds
// shorthands for numbers and strings. Effects are read from the returned value, the show and say
// lists, the console or the rule base.
TEST(RCLDict, AtomsAreInternedByNameAndNamespaceAndForgottenAtTheirLastReference) {
  RCLDict dict;
  RuleAtom* words = dict.Intern("@word", nullptr);
  RuleAtom* strings = dict.Intern("@string", nullptr);
  // The raw pointers above hold no reference. These do, so the namespaces stay in the dictionary
  // when the word between them is dropped, and words can be used again at the end.
  const AtomRef keepSpaces[] = {words, strings};
  RuleAtom* yes = dict.Intern("yes", words);
  EXPECT_EQ(dict.Intern("yes", words), yes);
  EXPECT_EQ(yes->references, 0) << "interning takes no reference";
  EXPECT_NE(dict.Intern("yes", strings), yes);
  EXPECT_EQ(dict.Find("no", words), nullptr);
  {
    AtomRef held(yes);
    // The number marks this atom. A new atom may be given the old one's address, so comparing
    // pointers after the release could not tell them apart; a number back at 0 can.
    yes->number = 4;
  }
  RuleAtom* again = dict.Intern("yes", words);
  EXPECT_EQ(again->number, 0) << "the atom went with its last reference; this one is new";
}

TEST(RCLDict, AtomsHeldWhenTheDictionaryGoesStayValid) {
  // Declared outside the block, so both references outlast the dictionary. They are released in
  // reverse order, the atom before its namespace.
  AtomRef space, atom;
  {
    RCLDict dict;
    space = dict.Intern("@word", nullptr);
    atom = dict.Intern("kept", space.get());
  }
  EXPECT_EQ(atom->name, "kept");
  // When the dictionary goes it must also clear what the atom recorded about its holders, or the
  // atom would point into freed memory.
  EXPECT_TRUE(atom->holders.empty());
}

TEST_F(EngineTest, TypedAtomsHaveTheirTextsAndNumbers) {
  RCLWorld world(WorldFolders{program.path(), user.path()});
  // A number's name carries 17 significant digits, enough to tell doubles apart: the sum is
  // 3.0000000000000004e-01 and 0.3 is 2.9999999999999999e-01. With shorter names the two would
  // share one atom.
  EXPECT_NE(NumberAtom(world, 0.1 + 0.2), NumberAtom(world, 0.3));
  EXPECT_NE(NumberAtom(world, -0.0), NumberAtom(world, 0.0));
  EXPECT_EQ(NumberAtom(world, 1)->name, "1.0000000000000000e+00");
  EXPECT_EQ(NumberAtom(world, -2.5)->name, "-2.5000000000000000e+00");
  // Red is the lowest byte of a color's number, so pure red is 255, and the name writes that
  // number in hexadecimal with blue first.
  EXPECT_EQ(ColorAtom(world, 255, 0, 0)->name, "#0000FF");
  EXPECT_EQ(ColorAtom(world, 255, 0, 0)->number, 255);
  // Text that is not a hexadecimal number gives the same atom as zero. The digits of other handles
  // keep the case they were typed in.
  EXPECT_EQ(WindowAtom(world, "0"), world.Wk(WK::HWND0));
  EXPECT_EQ(WindowAtom(world, "zz"), world.Wk(WK::HWND0));
  EXPECT_EQ(WindowAtom(world, "1A2b")->name, "HWND1A2b");
  EXPECT_EQ(TimeAtom(world, 9, 5)->name, "09:05");
  // The number is hours times 100 plus minutes: 9 * 100 + 5 = 905.
  EXPECT_EQ(TimeAtom(world, 9, 5)->number, 905);
  // Minutes past 59 carry over into the hour, so 10:75 becomes 11:15.
  EXPECT_EQ(DateTimeAtom(world, 2026, 12, 29, 10, 75, 0, 0)->name, "2026-12-29 11:15");
  EXPECT_EQ(world.Intern("yes", WK::Word), world.Wk(WK::yes));
  // The same text in the word namespace is a different atom from the procedure, and a word typed
  // by a user is not taken for a call.
  EXPECT_NE(world.Intern("LLarg1", WK::Word), world.Wk(WK::LLarg1));
  EXPECT_NE(world.Wk(WK::LLarg1)->proc, nullptr);
  EXPECT_NE(world.Intern("yes", WK::String), world.Wk(WK::yes));
  // Some procedure names begin with a dollar sign and some do not. The lookup has to use the full
  // name, while the well-known identifier leaves the sign out.
  EXPECT_EQ(world.dict->Find("$CTLblock", world.Wk(WK::Proc)), world.Wk(WK::CTLblock));
  EXPECT_EQ(world.dict->Find("CTLfinish", world.Wk(WK::Proc)), world.Wk(WK::CTLfinish));
  EXPECT_NE(world.Wk(WK::CTLblock)->proc, nullptr);
  EXPECT_EQ(world.Intern("LLarg1x", WK::Proc)->proc, nullptr) << "a misspelt procedure has none";
  for (const char* name : {"$FRMadj1", "WINkids", "LLcmplrlz", "eCTXaxismode"})
    EXPECT_NE(world.Intern(name, WK::Proc)->proc, nullptr) << name;
  EXPECT_NE(world.Intern("LLrulnamPC", WK::Precond)->precondition, nullptr);
}

TEST_F(EngineTest, AnEditedTokenFileMakesANewToken) {
  ScratchFolder other;
  // The folder starts empty, so this call has to make the token and write its file.
  const int64_t token = UserToken(other.path());
  std::string bytes = ReadText(other.File("usertoken.dat"));
  // The comparison below reads eight bytes from offset 8, so a shorter file must stop the test.
  ASSERT_EQ(bytes.size(), 16u);
  uint32_t words[2];
  TokenCheckWords(token, words);
  EXPECT_EQ(std::memcmp(bytes.data() + 8, words, 8), 0);
  uint32_t nearby[2];
  // Bit 40 lies in the upper 32 bits of the token. Check words computed from the lower half alone
  // would come out the same for both.
  TokenCheckWords(token ^ (int64_t(1) << 40), nearby);
  EXPECT_NE(std::memcmp(words, nearby, 8), 0) << "the high half counts";
}

TEST_F(EngineTest, RepliesSayLongListsShortAndSayOkForNothing) {
  auto world = Start();
  ValuePtr list = RuleValue::List();
  for (const char* word : {"a", "b", "c", "d", "e", "f"}) list->Push(RuleValue::Word(world->Intern(word, WK::Word)));
  RespondToResult(*world, list.get(), true);
  EXPECT_NE(console.Take().find("a b c d e f"), std::string::npos) << "all six shown";
  // Six elements are shown in full, but speech stops after three and gives the rest as a count, 6
  // - 3 = 3.
  SayValue(*world, list.get());
  EXPECT_EQ(world->sayList.Texts(), (std::vector<std::string>{"a", "b", "c", "and 3 more"}));
  // The words queued by SayValue have to go first, or they would still be there for the next
  // reply.
  world->showList.Clear();
  world->sayList.Clear();
  RespondToResult(*world, nullptr, true);
  EXPECT_NE(console.Take().find("ok."), std::string::npos);
  RespondToResult(*world, nullptr, false);
  EXPECT_EQ(console.Take(), "") << "only the last sentence of an input says ok";
}

TEST(JoinTexts, BlanksGoBetweenWordsButNotBeforePunctuationOrInsideQuotes) {
  // Quotation marks take turns: the first one opens, with a blank before it and none after, and
  // the second closes, with none before it.
  const struct {
    std::vector<std::string> texts;
    const char* joined;
  } cases[] = {
      {{"Hello", ",", "world", "!"}, "Hello, world!"},
      {{"say", "\"", "hi", "\""}, "say \"hi\""},
      {{"(", "a", ")"}, "(a)"},
  };
  for (const auto& c : cases) {
    std::string out;
    JoinTexts(c.texts, out);
    EXPECT_EQ(out, c.joined);
  }
}

}  // namespace
}  // namespace lumessa::testing

namespace lumessa::testing {
namespace {

TEST_F(EngineTest, AnAtomHeldOutsideTheWorldOutlivesIt) {
  AtomRef kept;
  ValuePtr value;
  {
    RCLWorld world(WorldFolders{program.path(), user.path()});
    kept = AtomRef(world.Intern("keepsake", WK::Word));
    value = RuleValue::Word(NumberAtom(world, 2.5));
  }
  // From here the world and its dictionary are gone. The AtomRef and the value's head are what
  // keep the two atoms alive.
  ASSERT_NE(kept.get(), nullptr);
  EXPECT_EQ(kept->name, "keepsake");
  EXPECT_EQ(value->head->number, 2.5);
  EXPECT_EQ(value->head->name, "2.5000000000000000e+00");
  // Letting go after the world is part of the test: dropping a last reference must not reach into
  // a dictionary that no longer exists.
  value.reset();
  kept = AtomRef();
}

// The dictionary goes before the parser: the atoms of the last sentence's parse, and one held outside, stay valid.
TEST_F(EngineTest, AWorldThatParsedASentenceGoesWithItsAtomsIntact) {
  // The plain fixture does not copy the house rules, and the "through" phrase below needs them.
  WriteText(program.File("lumessa_house_rules.lma"), ReadText(BinFolder() + "/lumessa_house_rules.lma"));
  std::unique_ptr<RCLWorld> world = Start();
  EXPECT_NE(Reply(*world, "what are 2 through 5").find("2 3 4 5"), std::string::npos);
  AtomRef kept(world->Intern("through", WK::Word));
  world.reset();
  EXPECT_EQ(kept->name, "through");
}

}  // namespace
}  // namespace lumessa::testing

namespace lumessa::testing {
namespace {

class PhraseReplies : public EngineTest {
 protected:
  // The constructor runs before SetUp, but the base class is complete by then, so the folders it
  // holds can already be used.
  PhraseReplies() : world(WorldFolders{program.path(), user.path()}) {}
  // Moves the arguments into a list and runs the procedure on it directly, with null for the two
  // parameters it has no use for. The name must be that of a real procedure: interning a misspelt
  // one gives an atom whose proc is null, and calling that would crash.
  ValuePtr Call(const char* proc, std::vector<ValuePtr> arguments) {
    ValuePtr call = RuleValue::List();
    for (ValuePtr& argument : arguments) call->Push(std::move(argument));
    return world.Intern(proc, WK::Proc)->proc(nullptr, *call, nullptr, world);
  }
  ValuePtr Word(const char* text) { return RuleValue::Word(world.Intern(text, WK::Word)); }
  // Moves the values into the vector one after another. A braced initializer list would have to
  // copy them instead.
  template <class... Values>
  std::vector<ValuePtr> Args(Values... values) {
    std::vector<ValuePtr> v;
    (v.push_back(std::move(values)), ...);
    return v;
  }
  ValuePtr Phrase(std::vector<ValuePtr> words) {
    ValuePtr list = RuleValue::List();
    for (ValuePtr& word : words) list->Push(std::move(word));
    return list;
  }
  RCLWorld world;
};

TEST_F(PhraseReplies, NamesAndPhrasesAreBuiltFromWordsAndNumbers) {
  // The words of the phrase are run together without blanks and the first letter is raised. The
  // number goes in as "2", not in the long form of its atom's name, and the result is a string,
  // not a word.
  ValuePtr name = Call("LLnamify", Args(Phrase(Args(Word("camera"), RuleValue::Word(NumberAtom(world, 2))))));
  EXPECT_EQ(name->head->name, "Camera2");
  EXPECT_EQ(name->head.get(), world.Intern("Camera2", WK::String));
  // Given two values the procedure works on the second, which already has its capital. An empty
  // word must come back empty, since it has no first letter to raise.
  EXPECT_EQ(Call("LLcapitalize", Args(Word("x"), Word("Already")))->head->name, "Already");
  EXPECT_EQ(Call("LLcapitalize", Args(Word("")))->head->name, "");
  // LLphrs0 starts an empty phrase. LLphrs2 adds its third argument to the first and drops the
  // joining word between them, so a single element results.
  ValuePtr phrase = Call("LLphrs2", Args(Call("LLphrs0", {}), Word("and"), Word("word")));
  ASSERT_EQ(phrase->type, ValueType::List);
  ASSERT_EQ(phrase->Count(), 1);
  EXPECT_EQ(phrase->Child(0)->head.get(), world.Intern("word", WK::Word));
  // A call with too few arguments gives null instead of reading past the end of the list.
  EXPECT_EQ(Call("LLphrs2", {}), nullptr);
  EXPECT_EQ(Call("LLarg3", Args(Word("a"))), nullptr);
}

TEST_F(PhraseReplies, AnAmbiguousSentenceListsItsReadingsAndKeepsThemForAChoice) {
  // The second round has three readings where the first had two, so the count checked at the end
  // shows that the old readings were replaced and not added to.
  for (int round = 0; round < 2; ++round) {
    world.showList.Clear();
    ValuePtr call = RuleValue::Make(ValueType::RuleCall, world.Intern("$RLambig", WK::Proc));
    const int readings = 2 + round;
    for (int i = 0; i < readings; ++i) call->Push(Phrase(Args(Word("open"), Word(i % 2 ? "it" : "that"))));
    ValuePtr answer = world.Intern("$RLambig", WK::Proc)->proc(nullptr, *call, nullptr, world);
    ASSERT_EQ(answer->type, ValueType::Error);
    EXPECT_EQ(answer->text, "I can take this several different ways.");
    const std::vector<std::string> lines = world.showList.Texts();
    // The next lines index the first two entries, so the count has to hold before they are read.
    ASSERT_EQ(int(lines.size()), readings);
    EXPECT_EQ(lines[0], "interpretation 1: open that\n\n") << "the text of several words ends with its own newline";
    EXPECT_EQ(lines[1], "interpretation 2: open it\n\n");
    ASSERT_NE(world.lastAmbiguity, nullptr);
    EXPECT_EQ(world.lastAmbiguity->Count(), readings) << "a later ambiguity replaces the readings kept";
  }
}

TEST_F(PhraseReplies, DisplayedTextIsNotSpokenButSaidTextIs) {
  // Speech must be on, or an empty say list after the display would prove nothing.
  world.speechOn = 1;
  Call("LLdisplay", Args(Word("show"), Phrase(Args(Word("quiet"), Word("words")))));
  EXPECT_EQ(world.showList.Texts(), std::vector<std::string>{"quiet words"});
  EXPECT_TRUE(world.sayList.Texts().empty());
  Call("LLsay", Args(Word("say"), Phrase(Args(Word("loud"), Word("words")))));
  EXPECT_EQ(world.sayList.Texts(), std::vector<std::string>{"loud words"});
}

}  // namespace
}  // namespace lumessa::testing

namespace lumessa::testing {
namespace {

TEST_F(EngineTest, TheNearestNamedColorIsTheLeastSumOfChannelDifferences) {
  RCLWorld world(WorldFolders{program.path(), user.path()});
  // A named color is a rule with one word for its pattern and the color as its auxiliary data. The
  // search needs both: the data to measure the distance, the rule to return.
  auto named = [&](const char* name, int r, int g, int b) {
    Rule* rule =
        NewRule(world, NonterminalAtom(world, "color"), {world.Intern(name, WK::Word)}, world.Wk(WK::LLgetnmv));
    rule->auxdata = RuleValue::Word(ColorAtom(world, r, g, b));
    return rule;
  };
  Rule* red = named("red", 255, 0, 0);
  Rule* orange = named("orange", 255, 128, 0);
  // (250, 100, 10): red is 5 + 100 + 10 = 115 away, orange 5 + 28 + 10 = 43.
  EXPECT_EQ(FindNearestColorRule(world, uint32_t(ColorAtom(world, 250, 100, 10)->number)), orange);
  // (250, 10, 10) is 5 + 10 + 10 = 25 away from red and 5 + 118 + 10 = 133 from orange.
  EXPECT_EQ(FindNearestColorRule(world, uint32_t(ColorAtom(world, 250, 10, 10)->number)), red);
}

}  // namespace
}  // namespace lumessa::testing

namespace lumessa::testing {
namespace {

class Builders : public PhraseReplies {
 protected:
  // The pointer returned takes no reference. It is good for as long as the value passed in, or
  // something else, holds the atom.
  RuleAtom* Atom(const ValuePtr& value) { return value ? value->head.get() : nullptr; }
  ValuePtr Number(double x) { return RuleValue::Word(NumberAtom(world, x)); }
  ValuePtr Text(const char* text) { return RuleValue::Word(world.Intern(text, WK::String)); }
};

TEST_F(Builders, TypedAtomsTakeTheirNumberOrIntegerFromTheFourthElement) {
  // The values are kept: an atom that nothing holds leaves the dictionary.
  ValuePtr tilt = Call("BLDatm", Args(Word("{"), Word("tilt"), Word("angle"), Number(1.5), Word("}")));
  RuleAtom* byNumber = Atom(tilt);
  ASSERT_NE(byNumber, nullptr);
  EXPECT_EQ(byNumber, world.dict->Intern("tilt", NamespaceAtom(world, "angle")));
  // A number atom in the fourth place sets the number and leaves the integer at 0. A string there
  // does the reverse: " -42" is read as an integer past its leading blank.
  EXPECT_EQ(byNumber->number, 1.5);
  EXPECT_EQ(byNumber->integer, 0);
  ValuePtr pan = Call("BLDatm", Args(Word("{"), Word("pan"), Word("angle"), Text(" -42"), Word("}")));
  EXPECT_EQ(Atom(pan)->integer, -42);
  EXPECT_EQ(Atom(pan)->number, 0);
  // The atom is shared: building it again with another number changes it for every holder.
  ValuePtr again = Call("BLDatm", Args(Word("{"), Word("tilt"), Word("angle"), Number(2.5), Word("}")));
  EXPECT_EQ(Atom(again), byNumber);
  EXPECT_EQ(byNumber->number, 2.5);
  // With five elements and more, both fields are filled, the number from the fourth and the
  // integer from the one after it. The namespace may be written with its @ sign.
  ValuePtr roll = Call("BLDatm", Args(Word("{"), Word("roll"), Word("@angle"), Number(3), Text("7"), Word("}")));
  EXPECT_EQ(Atom(roll)->number, 3);
  EXPECT_EQ(Atom(roll)->integer, 7);
  // Without a namespace the result is an ordinary word, the same atom that interning gives, with
  // its capital kept.
  ValuePtr plain = Call("BLDatm", Args(Word("{"), Word("Plain"), Word("}")));
  EXPECT_EQ(Atom(plain), world.Intern("Plain", WK::Word));
}

TEST_F(Builders, CallsAndDeferredRuleCallsAreBuiltWithoutBeingChecked) {
  // Building accepts a name that has no procedure behind it and gives a call with no children. The
  // error appears when the call is evaluated.
  ValuePtr empty = Call("BLDcall", Args(Word("@"), Word("NoSuchProc"), Word("("), Word(")")));
  ASSERT_EQ(empty->type, ValueType::ProcCall);
  EXPECT_EQ(empty->head.get(), world.Intern("NoSuchProc", WK::Proc));
  EXPECT_EQ(empty->Count(), 0);
  ValuePtr evaluated = EvalXtree(empty.get(), nullptr, world);
  ASSERT_NE(evaluated, nullptr);
  EXPECT_EQ(evaluated->text, "no executable procedure NoSuchProc for call");

  ValuePtr deferred =
      Call("BLDdefer", Args(Word("$"), Word("sentence"), Word("("), Phrase(Args(Word("go"), Word("on"))), Word(")")));
  ASSERT_EQ(deferred->type, ValueType::RuleCall);
  EXPECT_EQ(deferred->head.get(), world.Intern("missing", WK::RuleName));
  EXPECT_EQ(deferred->kind.get(), world.Wk(WK::ntSentence));
  // The words of the phrase become the children of the call themselves. If the phrase were kept as
  // one list, the count would be 1.
  ASSERT_EQ(deferred->Count(), 2);
  EXPECT_EQ(deferred->Child(1)->head.get(), world.Intern("on", WK::Word));
}

TEST_F(Builders, AContextBuiltOntoARuleMovesItBetweenActiveAndInactive) {
  Rule* rule = NewRule(world, NonterminalAtom(world, "n"), {world.Intern("ctxrule", WK::Word)}, world.Wk(WK::LLarg1));
  // Find looks the evaluator up without making an atom for it, so the name must belong to a
  // procedure the world already has.
  auto context = [&](const char* evaluator) {
    return RuleValue::Make(ValueType::ProcCall, world.dict->Find(evaluator, world.Wk(WK::Proc)));
  };
  // The result is the rule's name, so a built context can be used where a rule is expected. A
  // context that never holds takes the rule out of the active ones, and one that always holds
  // brings it back.
  EXPECT_EQ(Atom(Call("BLDctx", Args(RuleValue::Word(rule->name.get()), Word("when"), context("eCTXnever")))),
            rule->name.get());
  EXPECT_FALSE(world.ruleBase->IsActive(rule));
  Call("BLDctx", Args(RuleValue::Word(rule->name.get()), Word("when"), context("eCTXalways")));
  EXPECT_TRUE(world.ruleBase->IsActive(rule));

  rule->auxdata = Word("old");
  Call("BLDaux", Args(RuleValue::Word(rule->name.get())));
  EXPECT_EQ(rule->auxdata, nullptr) << "an absent value clears the data";
  // A rule name that no rule carries gives an error value, and there is nothing to attach the data
  // to.
  EXPECT_EQ(Call("BLDaux", Args(Word("rule999999"), Word("is"), Word("x")))->text, "bad rule?");
}

}  // namespace
}  // namespace lumessa::testing

namespace lumessa::testing {
namespace {

TEST_F(EngineTest, TreeCountsLookThroughCallsAndListsButNotIntoErrorsOrJumps) {
  RCLWorld world(WorldFolders{program.path(), user.path()});
  RuleAtom* target = world.Intern("rule42", WK::RuleName);
  ValuePtr call = RuleValue::Make(ValueType::ProcCall, world.Intern("LLarg1", WK::Proc));
  ValuePtr inner = RuleValue::Make(ValueType::RuleCall, target);
  inner->Push(RuleValue::Word(target));
  call->Push(std::move(inner));
  ValuePtr jump = RuleValue::Make(ValueType::Goto, target);
  jump->Push(RuleValue::Word(target));
  call->Push(std::move(jump));
  ValuePtr list = RuleValue::List();
  // An element of a list can be null. Counting has to step over it, and copying has to keep its
  // place so that the positions after it do not shift.
  list->Push(nullptr);
  list->Push(RuleValue::Word(target));
  call->Push(std::move(list));
  // The error's text equals the target's name, but text is not an atom, so it must not be counted.
  call->Push(RuleValue::Error("rule42"));
  // The rule call's head, its word child and the list's word; not the goto, not the error.
  EXPECT_EQ(XTreeCountAtom(call.get(), target), 3);
  EXPECT_EQ(XTreeCountCalls(call.get()), 2) << "the procedure call and the rule call";
  ValuePtr copy = call->Copy();
  ASSERT_EQ(copy->Child(2)->Count(), 2);
  EXPECT_EQ(copy->Child(2)->Child(0), nullptr) << "a missing element stays missing";
  EXPECT_EQ(XTreeCountAtom(copy.get(), target), 3);

  EXPECT_EQ(CommandAtom(world, 7)->name, "command7");
  EXPECT_EQ(StepAtom(world, 3)->number, 3);
  EXPECT_EQ(TimerAtom(world, 2)->name, "timer2");
  // A frame has the same text as the number 12 would have, so the namespace is what keeps the two
  // atoms apart.
  EXPECT_EQ(FrameAtom(world, 12)->name, "1.2000000000000000e+01");
  EXPECT_NE(FrameAtom(world, 12), NumberAtom(world, 12)) << "a frame lives in its own namespace";
}

}  // namespace
}  // namespace lumessa::testing

namespace lumessa::testing {
namespace {

class RulesXmlFiles : public EngineTest {
 protected:
  // Wraps the given rules in a root element with the chosen build number and reads them into the
  // world. The same path is written anew at each call, so one test can try several builds.
  bool Read(RCLWorld& world, const std::string& body, const std::string& build = "5543") {
    const std::string path = user.File("hand.xml");
    WriteText(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RCLWorld lumessa_build=\"" + build +
                        "\" rules_version=\"2.5\" groundTime=\"0\">\n" + body + "</RCLWorld>\n");
    return ReadRulesXml(world, path);
  }
};

TEST_F(RulesXmlFiles, AHandWrittenFileReadsAsItsRulesSay) {
  RCLWorld world(WorldFolders{program.path(), user.path()});
  // The count is taken as a difference, because a new world may already have rules of its own.
  const int before = world.ruleBase->ActiveCount();
  // The wdbl attribute is decimal for the same value as the color's text: 8421376 is 128 * 65536 +
  // 128 * 256, or 808000 in hexadecimal. In the auxiliary data, species 1 reads back as a list and
  // species 0 as a word.
  const std::string rules =
      "<Rules>\n"
      "  <Rule nonterm=\"_color\" proc=\"LLgetnmv\" creator=\"77\">\n"
      "    <Token namespace=\"@word\" value=\"teal\"/>\n"
      "    <Token namespace=\"@color\" value=\"#808000\" wdbl=\"8.4213760000000000e+06\"/>\n"
      "    <Token namespace=\"@number\" value=\"2.5000000000000000e+00\"/>\n"
      "    <Aux><XTree species=\"1\" namespace=\"@word\"><XTree species=\"0\" terminal=\"x\"/>"
      "<XTree species=\"0\" namespace=\"@word\" terminal=\"y\"/></XTree></Aux>\n"
      "  </Rule>\n"
      "  <Rule proc=\"LLarg1\"><Token namespace=\"@word\" value=\"orphan\"/></Rule>\n"
      "</Rules>\n";
  ASSERT_TRUE(Read(world, rules));
  EXPECT_EQ(world.rulesVersion, 2.5);
  ASSERT_EQ(world.ruleBase->ActiveCount(), before + 1) << "a rule without a nonterminal is skipped";
  // The file gives the rule no name, so it is found through the highest number in use, the one it
  // has just been given.
  Rule* rule =
      world.ruleBase->FindByName(world.Intern("rule" + std::to_string(world.ruleBase->HighestNumber()), WK::RuleName));
  ASSERT_NE(rule, nullptr) << "a rule without a name takes the next number";
  EXPECT_EQ(rule->creator, 77);
  // The tokens are indexed below, so their count is settled first.
  ASSERT_EQ(rule->pattern.Count(), 3);
  EXPECT_EQ(rule->pattern[1]->number, 0x808000) << "wdbl gives a colour its number";
  EXPECT_EQ(rule->pattern[2]->number, 2.5) << "a number token reads its own text";
  ASSERT_NE(rule->auxdata, nullptr);
  EXPECT_EQ(rule->auxdata->type, ValueType::List);
  EXPECT_EQ(rule->auxdata->head, nullptr) << "a list reads back without a head";
  ASSERT_EQ(rule->auxdata->Count(), 2);
  EXPECT_EQ(rule->auxdata->Child(0)->head, nullptr) << "a terminal without a namespace has no head";
  EXPECT_EQ(rule->auxdata->Child(1)->head.get(), world.Intern("y", WK::Word));
}

TEST_F(RulesXmlFiles, ALaterBuildOrAnotherRootIsRefused) {
  RCLWorld world(WorldFolders{program.path(), user.path()});
  const std::string rule =
      "<Rules><Rule nonterm=\"_n\" proc=\"LLarg1\"><Token namespace=\"@word\" value=\"w\"/></Rule></Rules>\n";
  const int before = world.ruleBase->ActiveCount();
  // The two builds differ by one, which pins the limit: 5543 is still read and 5544 is not. A
  // refused file must leave the rule base as it was.
  EXPECT_FALSE(Read(world, rule, "5544"));
  EXPECT_EQ(world.ruleBase->ActiveCount(), before);
  EXPECT_TRUE(Read(world, rule, "5543"));
  EXPECT_EQ(world.ruleBase->ActiveCount(), before + 1);
  const std::string path = user.File("other.xml");
  // The rules are the ones accepted above, but Rules is now the outermost element, so the refusal
  // can come from the root alone.
  WriteText(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + rule);
  EXPECT_FALSE(ReadRulesXml(world, path));
}

}  // namespace
}  // namespace lumessa::testing
