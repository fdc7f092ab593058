// The parser's choices: associativity, precedence, unit cycles, select-over and the answers for no parse and for
// several.
#include "programs/lumessa/engine/parser.h"

#include <map>
#include <sstream>

#include "engine_fixture.h"

namespace lumessa::testing {
namespace {

// Each test gets a new world and adds its own small grammar to it; parses are compared as printed
// trees.
class ParserTest : public ::testing::Test {
 protected:
  ParserTest() : world(WorldFolders{folder.path(), folder.path()}) {}

  /// Adds a rule; words beginning with '_' are nonterminals. The rule is known by `label` in the printed trees.
  Rule* Add(const std::string& label, const std::string& nonterm, const std::string& pattern,
            const char* proc = "LLarg1") {
    // Heads are given without the underscore and pattern words with it: "e" and "_e" reach the
    // same nonterminal. The default procedure LLarg1 makes the rule a pass-through when parses are
    // compared, so a test that needs two distinct parses gives another one.
    AtomList atoms;
    std::istringstream in(pattern);
    for (std::string word; in >> word;)
      atoms.Append(word[0] == '_' ? NonterminalAtom(world, word) : world.Intern(word, WK::Word));
    Rule* rule = NewRule(world, NonterminalAtom(world, nonterm), atoms, world.Intern(proc, WK::Proc));
    // A tree node has its rule's name atom as its head, so Show finds the label by that atom.
    labels[rule->name.get()] = label;
    return rule;
  }
  // Adds the three rules a sentence needs: the top one leading to `start`, and those that answer
  // for no parse and for several. The marks are set after Add has made the rule, so each rule is
  // taken out of the rule base and added again with its mark on.
  void AddFrame(const std::string& start) {
    Rule* top = Add("top", "top", start);
    top->marks.Append(world.Wk(WK::TopLevelRule));
    world.ruleBase->Add(world.ruleBase->Remove(top));
    Rule* nothing = Add("nothing", "sentence", "_noparse", "RLnothing");
    nothing->marks.Append(world.Wk(WK::NothingRule));
    world.ruleBase->Add(world.ruleBase->Remove(nothing));
    Rule* ambig = Add("ambig", "sentence", "_ambiguous", "$RLambig");
    ambig->marks.Append(world.Wk(WK::AmbigRule));
    world.ruleBase->Add(world.ruleBase->Remove(ambig));
  }
  /// The tree as label(children…), words bare.
  std::string Show(const RuleValue* node) {
    if (!node) return "null";
    if (node->type == ValueType::Word) return node->head->name;
    // A head without a label, such as a procedure's, prints its own name; count is asked first
    // because operator[] would enter an empty label.
    std::string text = labels.count(node->head.get()) ? labels[node->head.get()] : node->head->name;
    text += "(";
    for (int i = 0; i < node->Count(); ++i) text += (i ? "," : "") + Show(node->Child(i));
    return text + ")";
  }
  // Rules added between two calls count from the next call on, which several tests use to change
  // an outcome. No tree at all prints as "null".
  std::string Parse(const std::string& text) {
    AtomList tokens;
    TokenizeText(world, text, tokens);
    ValuePtr tree = world.parser->ParseSentence(tokens);
    return Show(tree.get());
  }
  /// Leaves out the operator words.
  void Expression() {
    AddFrame("_e");
    Add("w", "e", "any_word");
    Rule* plus = Add("plus", "e", "_e plus _e");
    Rule* minus = Add("minus", "e", "_e minus _e");
    Rule* times = Add("times", "e", "_e times _e");
    // Precedences are given within one group atom, here shared by all three rules. The higher
    // number binds tighter: in "a plus b times c" the times node ends up inside the plus node.
    RuleAtom* ops = world.Intern("ops", WK::String);
    plus->SetPrecedence(ops, 1);
    minus->SetPrecedence(ops, 1);
    times->SetPrecedence(ops, 2);
  }

  ConsoleCapture console;
  // The folder stands before the world because members are built in this order and the world's
  // constructor takes its path.
  ScratchFolder folder;
  RCLWorld world;
  std::map<RuleAtom*, std::string> labels;
};

TEST_F(ParserTest, OperatorsAssociateLeftAndBindByPrecedence) {
  Expression();
  EXPECT_EQ(Parse("a plus b plus c"), "plus(plus(w(a),plus,w(b)),plus,w(c))");
  EXPECT_EQ(Parse("a minus b plus c"), "plus(minus(w(a),minus,w(b)),plus,w(c))");
  EXPECT_EQ(Parse("a plus b times c"), "plus(w(a),plus,times(w(b),times,w(c)))");
  EXPECT_EQ(Parse("a times b plus c"), "plus(times(w(a),times,w(b)),plus,w(c))");
}

// x leads to y and y back to x, so "w" could be wrapped without end; the tree expected goes round
// no cycle.
TEST_F(ParserTest, UnitCyclesEnd) {
  AddFrame("_x");
  Add("xy", "x", "_y");
  Add("yx", "y", "_x");
  Add("yw", "y", "w");
  EXPECT_EQ(Parse("w"), "xy(yw(w))");
}

int RejectEveryReduction(Rule&, RuleValue&, RCLWorld&) { return 0; }

TEST_F(ParserTest, AFailedPreconditionDropsOnlyItsOwnReading) {
  AddFrame("_s");
  Rule* direct = Add("direct", "s", "a b");
  Add("x", "x", "a");
  Add("viaX", "s", "_x b");
  EXPECT_EQ(Parse("a b"), "direct(a,b)") << "the smaller reading wins while it stands";
  // The precondition is attached by hand after the first parse. Returning 0 rejects the reading,
  // and the one through x, which lost before, is then the answer.
  direct->precond = AtomRef(world.Intern("RejectEveryReductionPC", WK::Precond));
  direct->precond->precondition = RejectEveryReduction;
  EXPECT_EQ(Parse("a b"), "viaX(x(a),b)");
}

TEST_F(ParserTest, ATransparentRulePassesUpTheKindOfItsMeaningfulChild) {
  AddFrame("_s");
  Add("camera", "metaobject", "camera");
  Add("shot", "metavalue", "shot");
  Rule* the = Add("the", "s", "the _metaobject");
  // With the mark, "the camera" has the kind of its child, _metaobject, instead of the rule's own
  // _s. "shot of camera" has two nonterminal children and takes the kind of the metaobject, not of
  // the metavalue. The unmarked rule for "a camera" keeps _s.
  the->marks.Append(world.Wk(WK::Transparent));
  Rule* pair = Add("pair", "s", "_metavalue of _metaobject");
  pair->marks.Append(world.Wk(WK::Transparent));
  Add("plain", "s", "a _metaobject");
  const struct {
    const char* text;
    const char* kind;
  } cases[] = {{"the camera", "_metaobject"}, {"shot of camera", "_metaobject"}, {"a camera", "_s"}};
  for (const auto& c : cases) {
    AtomList tokens;
    TokenizeText(world, c.text, tokens);
    ValuePtr tree = world.parser->ParseSentence(tokens);
    ASSERT_NE(tree, nullptr) << c.text;
    ASSERT_NE(tree->kind, nullptr) << c.text;
    EXPECT_EQ(tree->kind->name, c.kind) << c.text;
  }
}

TEST_F(ParserTest, SelectOverPrefersTheHigherValueWhateverTheSize) {
  AddFrame("_e");
  Add("bigdog", "e", "big _n")->SetSelectOver(world.Intern("t", WK::String), 3);
  // Value 5 would beat 3 in the shared group t, but "big dog" has no word left for _z, so this
  // rule never completes and its value doesn't count.
  Add("dogbig", "e", "_a dog _z")->SetSelectOver(world.Intern("t", WK::String), 5);
  Add("n", "n", "dog");
  Add("a", "a", "big");
  Add("z", "z", "_empty");
  Add("z2", "z", "tail");
  EXPECT_EQ(Parse("big dog"), "bigdog(big,n(dog))") << "the other rule needs a tail";
  Add("dogonly", "e", "_a dog")->SetSelectOver(world.Intern("t", WK::String), 5);
  EXPECT_EQ(Parse("big dog"), "dogonly(a(big),dog)");
}

TEST_F(ParserTest, NoParseAndAmbiguityAreAnswersOfTheirRules) {
  AddFrame("_e");
  Add("one", "e", "_p", "LLphrs1");  // not a pass-through: the two parses differ
  Add("two", "e", "_q", "LLphrs1");
  Add("p", "p", "same");
  Add("q", "q", "same");
  EXPECT_EQ(Parse("other words"), "nothing()");
  EXPECT_NE(console.Take().find("No accepted interpretations\nother words \n"), std::string::npos);
  const std::string both = Parse("same");
  // The order of the two readings under the ambiguity rule is left open, so both are accepted.
  EXPECT_TRUE(both == "ambig(one(p(same)),two(q(same)))" || both == "ambig(two(q(same)),one(p(same)))") << both;
  EXPECT_NE(console.Take().find("Have 2 accepted interpretations"), std::string::npos);
  // An empty text gives no tree, not even that of the no-parse rule.
  EXPECT_EQ(Parse(""), "null");
}

TEST_F(ParserTest, ReadingsWhoseResultsCantBeFetchedAreDropped) {
  AddFrame("_e");
  Add("one", "e", "_p", "RESchk");  // nothing to fetch: each reading's check fails
  Add("two", "e", "_q", "RESchk");
  Add("p", "p", "same", "MetaNull");
  Add("q", "q", "same", "MetaNull");
  EXPECT_EQ(Parse("same"), "nothing()");
  EXPECT_NE(console.Take().find("No accepted interpretations"), std::string::npos);
  // The same word now has a third reading whose procedure makes no such check. The two dropped
  // readings don't count beside it, so the answer is a plain tree and not an ambiguity.
  Add("r", "e", "_s", "LLphrs1");
  Add("s", "s", "same");
  EXPECT_EQ(Parse("same"), "r(s(same))");
  // The Take before emptied the capture, so this sees only the last parse, which reports nothing
  // when one reading is left.
  EXPECT_EQ(console.Take().find("accepted interpretations"), std::string::npos);
}

// The grammar of the ambiguity test, but with the default procedure: the trees differ only in
// rules that hand on their child, so one is kept, and which one is left open.
TEST_F(ParserTest, ParsesThatDifferOnlyByPassThroughsAreOne) {
  AddFrame("_e");
  Add("one", "e", "_p");
  Add("two", "e", "_q");
  Add("p", "p", "same");
  Add("q", "q", "same");
  const std::string tree = Parse("same");
  EXPECT_TRUE(tree == "one(p(same))" || tree == "two(q(same))") << tree;
}

TEST_F(ParserTest, ACallOfAPassThroughProcedureWithARuleCallBesideIsNotItsFirstChild) {
  // A rule-call child passes only when the node's head names a rule: a procedure call's head names none.
  Rule* inner = Add("inner", "e", "any_word");
  // The values are built by hand and given to SameParse directly. The calls get copies of the
  // word, so that the word itself remains to compare with.
  ValuePtr word = RuleValue::Word(world.Intern("same", WK::Word));
  ValuePtr call = RuleValue::Make(ValueType::ProcCall, world.Wk(WK::LLarg1));
  call->Push(word->Copy());
  call->Push(RuleValue::Make(ValueType::RuleCall, inner->name.get()));
  EXPECT_FALSE(SameParse(world, call.get(), word.get()));
  // With only words beside it, the call is its first child.
  ValuePtr plain = RuleValue::Make(ValueType::ProcCall, world.Wk(WK::LLarg1));
  plain->Push(word->Copy());
  plain->Push(RuleValue::Word(world.Intern("other", WK::Word)));
  EXPECT_TRUE(SameParse(world, plain.get(), word.get()));
}

TEST_F(ParserTest, AWordWildcardDoesNotTakePunctuation) {
  AddFrame("_e");
  Add("w", "e", "any_word");
  // No punct rule exists yet, so the wildcard takes the bracket; the tree prints as w, its own
  // brackets and the word "(" between them. Once a punct rule names "(", the same text has no
  // parse, so this check must come first.
  EXPECT_EQ(Parse("("), "w(()");
  Add("punct", "punct", "(");
  EXPECT_EQ(Parse("("), "nothing()");
}

}  // namespace
}  // namespace lumessa::testing
