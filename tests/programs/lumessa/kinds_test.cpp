// The kind queries over the house rules' kinds, chains that come back on themselves, the list built-ins and the
// named values, without the main program.
#include "programs/lumessa/engine/kinds.h"
#include "engine_fixture.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/meta_objects.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "support/libs/bin_folder.h"

namespace lumessa::testing {
namespace {

class KindsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    WriteText(program.File("lumessa_house_rules.lma"), ReadText(BinFolder() + "/lumessa_house_rules.lma"));
    world = Start();
  }
  RuleAtom* Kind(const char* name) { return NonterminalAtom(*world, name); }
  RuleAtom* Object(const char* name) { return world->dict->Intern(name, NamespaceAtom(*world, "tracker")); }

  /// Runs a built-in on plain values, as a rule whose parts are those values would.
  ValuePtr Call(const char* proc, std::vector<ValuePtr> parts) {
    ValuePtr call = RuleValue::Make(ValueType::ProcCall, world->dict->Find(proc, world->Wk(WK::Proc)));
    for (ValuePtr& part : parts) call->Push(std::move(part));
    ValuePtr slot;
    return EvalXtree(call.get(), &slot, *world);
  }
  ValuePtr Objects(std::initializer_list<const char*> names) {
    ValuePtr list = RuleValue::List();
    for (const char* name : names) list->Push(RuleValue::Word(Object(name)));
    return list;
  }
  static std::string Names(const ValuePtr& list) {
    std::string text;
    if (list)
      for (const ValuePtr& child : list->children) text += (text.empty() ? "" : " ") + child->head->name;
    return text;
  }

  std::unique_ptr<RCLWorld> world;
};

TEST_F(KindsTest, KindQueriesFollowTheHouseRulesKinds) {
  RCLWorld& w = *world;
  EXPECT_EQ(ParentType(w, Kind("camera")), Kind("object"));
  EXPECT_EQ(ParentType(w, nullptr), nullptr);
  EXPECT_EQ(PluralOf(w, Kind("tracker")), Kind("trackers"));
  EXPECT_EQ(SingularOf(w, Kind("trackers")), Kind("tracker"));
  struct Ancestor {
    RuleAtom *a, *b, *common;
  } ancestors[] = {
      {Kind("camera"), Kind("object"), Kind("object")},
      {Kind("camera"), Kind("camera"), Kind("camera")},
      {Kind("camera"), Kind("tracker"), Kind("metaobject")},
      {Kind("camera"), nullptr, Kind("metaobject")},
  };
  for (const Ancestor& c : ancestors) EXPECT_EQ(CommonAncestor(w, c.a, c.b), c.common) << c.a->name;
  EXPECT_TRUE(IsKindOf(w, Kind("camera"), Kind("object")));
  EXPECT_FALSE(IsKindOf(w, Kind("object"), Kind("camera")));
  EXPECT_TRUE(IsKindOf(w, nullptr, Kind("metaobject")));
  EXPECT_EQ(MetaObjectForm(w, Kind("tracker")), 1);
  EXPECT_EQ(MetaObjectForm(w, Kind("trackers")), 2);
  EXPECT_EQ(MetaObjectForm(w, Kind("frame")), 0);

  // "name" is a string for every kind that has it; "error" a number of trackers only.
  AtomList types;
  Rule* name = EnsureAttributeName(w, AtomList{w.Intern("name", WK::Word)});
  EXPECT_EQ(AttributeValueTypes(w, name->name.get(), types), 1);
  EXPECT_EQ(types[0], Kind("string"));
  Rule* error = EnsureAttributeName(w, AtomList{w.Intern("error", WK::Word)});
  EXPECT_EQ(FindAttributeGetter(w, Kind("camera"), error->name.get()), nullptr);
  EXPECT_NE(FindAttributeGetter(w, Kind("tracker"), error->name.get()), nullptr);
}

// "<kind> is a <kind>" walks the start kind's parents alone: a chain that never reaches the metaobject kind, or no
// start kind at all, is not a member of it.
TEST_F(KindsTest, MembershipFollowsTheParentChainOfTheStartKind) {
  Type(*world, "define \"parent type of a fruit\" is a nonterminal do `LLgetval` auxdata {`_berry` `nonterminal`}.");
  Type(*world, "define \"parent type of a berry\" is a nonterminal do `LLgetval` auxdata {`_fruit` `nonterminal`}.");
  RCLWorld& w = *world;
  RuleAtom* memberof = w.dict->Find("LLmemberof", w.Wk(WK::Proc));
  ASSERT_NE(memberof, nullptr);
  const auto ask = [&](RuleAtom* start, bool negated, RuleAtom* target) {
    AtomList pattern{w.Wk(WK::ntNonterminal), w.Intern("is", WK::Word),
                     negated ? w.Intern("not", WK::Word) : w.Wk(WK::a), w.Wk(WK::ntNonterminal)};
    Rule rule(NonterminalAtom(w, "truth"), pattern, memberof);
    RuleValue call(ValueType::ProcCall, memberof);
    for (RuleAtom* part : {start, pattern[1], pattern[2], target})
      call.Push(part ? RuleValue::Word(part) : RuleValue::List());
    ValuePtr answer = memberof->proc(&rule, call, nullptr, w);
    return answer && answer->type == ValueType::Word ? answer->head->name : std::string("?");
  };
  const struct {
    RuleAtom *start, *target;
    bool negated;
    const char* answer;
  } cases[] = {
      {Kind("camera"), Kind("object"), false, "yes"},   {Kind("camera"), Kind("object"), true, "no"},
      {Kind("object"), Kind("camera"), false, "no"},    {Kind("camera"), Kind("camera"), false, "yes"},
      {Kind("fruit"), Kind("metaobject"), false, "no"}, {Kind("fruit"), Kind("metaobject"), true, "yes"},
      {Kind("fruit"), Kind("berry"), false, "yes"},     {nullptr, Kind("metaobject"), false, "no"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ask(c.start, c.negated, c.target), c.answer)
        << (c.start ? c.start->name : "none") << (c.negated ? " not " : " a ") << c.target->name;
  // A rule of two elements has no "a" in the third place: its question is the negated one.
  const AtomList shortPattern{w.Wk(WK::ntNonterminal), w.Wk(WK::ntNonterminal)};
  Rule shortRule(NonterminalAtom(w, "truth"), shortPattern, memberof);
  const struct {
    RuleAtom *start, *target;
    const char* answer;
  } shortCases[] = {{Kind("camera"), Kind("object"), "no"}, {Kind("object"), Kind("camera"), "yes"}};
  for (const auto& c : shortCases) {
    RuleValue call(ValueType::ProcCall, memberof);
    for (RuleAtom* part : {c.start, c.target}) call.Push(RuleValue::Word(part));
    ValuePtr reply = memberof->proc(&shortRule, call, nullptr, w);
    ASSERT_TRUE(reply && reply->type == ValueType::Word) << c.start->name;
    EXPECT_EQ(reply->head->name, c.answer) << c.start->name;
  }
}

TEST_F(KindsTest, AKindThatIsItsOwnAncestorEndsItsChain) {
  Type(*world, "define \"parent type of a fruit\" is a nonterminal do `LLgetval` auxdata {`_berry` `nonterminal`}.");
  Type(*world, "define \"parent type of a berry\" is a nonterminal do `LLgetval` auxdata {`_fruit` `nonterminal`}.");
  RCLWorld& w = *world;
  EXPECT_EQ(KindChain(w, Kind("fruit")).size(), 2u);
  EXPECT_FALSE(IsKindOf(w, Kind("fruit"), Kind("tracker")));
  EXPECT_EQ(CommonAncestor(w, Kind("fruit"), Kind("berry")), Kind("metaobject"));  // the chains end apart
  // An attribute asked of such a kind is refused, not looked for forever.
  const ValuePtr value = MetaGetAttribute(w, w.dict->Intern("plum", NamespaceAtom(w, "fruit")),
                                          EnsureAttributeName(w, AtomList{w.Intern("name", WK::Word)})->name.get());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->text, "can't find a rule defining the object's attribute");
}

TEST_F(KindsTest, ListBuiltInsJoinAndExcludeAtoms) {
  auto nothing = [&] { return RuleValue::Word(world->Wk(WK::nothing)); };
  auto word = [&](const char* name) { return RuleValue::Word(Object(name)); };
  auto parts = [](auto... values) {
    std::vector<ValuePtr> list;
    (list.push_back(std::move(values)), ...);
    return list;
  };
  EXPECT_EQ(Names(Call("MetaCat", parts(Objects({"a", "b"}), nullptr, Objects({"b", "c"})))), "a b c");
  EXPECT_EQ(Names(Call("MetaCat", parts(Objects({"a", "a"}), nullptr, Objects({})))), "a");
  EXPECT_EQ(Names(Call("MetaExc", parts(Objects({"a", "b", "a"}), nullptr, Objects({"b"})))), "a a");
  EXPECT_EQ(Names(Call("MetaExc", parts(Objects({"a", "b"}), nullptr, Objects({})))), "a b");
  EXPECT_EQ(Names(Call("MetaObL1", parts(nothing()))), "");
  EXPECT_EQ(Names(Call("MetaObL2", parts(Objects({"a"}), nullptr, nothing()))), "a");
  EXPECT_EQ(Names(Call("MetaObL2", parts(Objects({"a"}), nullptr, word("b")))), "a b");
  EXPECT_EQ(Names(Call("MetaValCat", parts(word("x"), nullptr, Objects({"y", "z"})))), "x y z");
  EXPECT_EQ(Names(Call("MetaValCat", parts(Objects({"x"}), nullptr, word("y")))), "x y");
  const ValuePtr single = Call("MetaValCat", parts(nullptr, nullptr, word("y")));
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->type, ValueType::Word);  // the value itself, not a list
}

TEST_F(KindsTest, ListPhrasesTakeThePluralOfWhatTheyJoin) {
  RCLWorld& w = *world;
  auto checked = [&](const char* precondition, RuleAtom* first, RuleAtom* last) {
    RuleValue node(ValueType::RuleCall);
    node.Push(RuleValue::Word(nullptr));
    node.children.back()->SetKind(first);
    node.Push(RuleValue::Word(nullptr));
    node.Push(RuleValue::Word(nullptr));
    node.children.back()->SetKind(last);
    node.SetKind(w.Wk(WK::ntMetaobjects));
    Rule rule(nullptr, AtomList{}, nullptr);
    EXPECT_EQ(w.dict->Find(precondition, w.Wk(WK::Precond))->precondition(rule, node, w), 1);
    return node.kind.get();
  };
  EXPECT_EQ(checked("MetaObL2PC", Kind("trackers"), Kind("tracker")), Kind("trackers"));
  EXPECT_EQ(checked("MetaObL2PC", Kind("objects"), Kind("camera")), Kind("objects"));
  EXPECT_EQ(checked("MetaCatPC", Kind("cameras"), Kind("objects")), Kind("objects"));
  EXPECT_EQ(checked("MetaCatPC", Kind("frames"), Kind("trackers")), w.Wk(WK::ntMetaobjects));  // no common plural
  EXPECT_EQ(checked("MetaObL1PC", Kind("camera"), nullptr), Kind("cameras"));
}

TEST_F(KindsTest, NamedValuesAddTheirRulesOnce) {
  RCLWorld& w = *world;
  auto added = [&](const std::string& line) {
    const int32_t before = w.ruleBase->HighestNumber();
    Type(w, line);
    return w.ruleBase->HighestNumber() - before;
  };
  EXPECT_EQ(added("declare a hue named value of `Red` as \"crimson\"."), 3);  // value, kind rule, say rule
  EXPECT_EQ(added("declare a hue named value of `Blue` as \"navy\"."), 1);
  EXPECT_EQ(added("declare a tint named value of 4 as \"navy\"."), 4);  // the ambiguity rule first
  EXPECT_EQ(added("declare a tint named value of 5 as \"navy\"."), 1);
  EXPECT_EQ(NamedValueForm(w, Kind("hue")), 2);
  EXPECT_EQ(NamedValueForm(w, Kind("tint")), 1);
  EXPECT_NE(FindNamedValueByText(w, NamespaceAtom(w, "hue"), "Red"), nullptr);
  EXPECT_EQ(FindNamedValueByText(w, NamespaceAtom(w, "hue"), "red"), nullptr);
  // "navy" reads as the hue where a hue is wanted.
  const AtomRef navy = w.Intern("navy", WK::Word);
  Rule* ambiguity = w.ruleBase->FindMatch(Rule(NonterminalAtom(w, "namedmetavalue"), AtomList{navy.get()}, nullptr));
  ASSERT_NE(ambiguity, nullptr);
  RuleAtom* blue = FirstAtom(FindNamedValueByText(w, NamespaceAtom(w, "hue"), "Blue")->auxdata.get());
  const ValuePtr same = CompareAtoms(w, w.Intern(ambiguity->NameText(), WK::Ambiguous), blue, 0);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->head.get(), w.Wk(WK::yes));
}

}  // namespace
}  // namespace lumessa::testing
