// Deleting rules that others use, finding the rules left naming rules that are gone, and repairing them by parsing
// their words again.
#include <algorithm>

#include "engine_fixture.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/resolver.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/stale_references.h"

namespace lumessa::testing {
namespace {

// The tests make rules by typing sentences, plant references between them by writing auxdata
// directly, and then call the engine's procedures without going through a sentence. In the
// deleting and reparsing calls a null result means success, and a refusal comes back as a value
// with a text.
class RuleMaintenance : public EngineTest {
 protected:
  /// Calls a procedure with word arguments; a vector of names becomes one list argument.
  ValuePtr Call(RCLWorld& world, const char* proc, std::vector<RuleAtom*> words, std::vector<RuleAtom*> list = {}) {
    ValuePtr arguments = RuleValue::List();
    for (RuleAtom* word : words) arguments->Push(RuleValue::Word(word));
    if (!list.empty()) {
      ValuePtr names = RuleValue::List();
      for (RuleAtom* name : list) names->Push(RuleValue::Word(name));
      // The list goes in second place, behind the first word: forget with two names becomes
      // [forget, [name, name]]. At least one word is therefore required whenever a list is given.
      arguments->children.insert(arguments->children.begin() + 1, std::move(names));
    }
    return world.Intern(proc, WK::Proc)->proc(nullptr, *arguments, nullptr, world);
  }
  // Finds the rule by the highest number in use, not by age, so it has to be called right after
  // the sentence whose rule is wanted.
  Rule* Newest(RCLWorld& world) {
    return world.ruleBase->FindByName(
        world.Intern("rule" + std::to_string(world.ruleBase->HighestNumber()), WK::RuleName));
  }
};

// The first half shows that a rule in use can't be deleted alone but can go together with its
// user. The second half makes the pair again, forces the deletion and follows the broken reference
// until reparsing mends it.
TEST_F(RuleMaintenance, AUsedRuleIsKeptUntilForgottenAndItsUserIsRepairedFromItsWords) {
  auto world = Start();
  Type(*world, "answer \"ping\" with \"pong\"");
  Rule* ping = Newest(*world);
  Type(*world, "answer \"again\" with \"x\"");
  Rule* again = Newest(*world);
  // "again" stores a call of the ping rule.
  again->auxdata = RuleValue::List();
  // The reference is by name: the call's head is the ping rule's name atom, not a pointer to the
  // rule. That is why it can outlive the rule and be detected later.
  ValuePtr call = RuleValue::Make(ValueType::RuleCall, ping->name.get());
  call->Push(RuleValue::Word(world->Intern("ping", WK::Word)));
  again->auxdata->Push(std::move(call));
  const AtomRef forget = world->Intern("forget", WK::Word);
  const AtomRef pingName = ping->name;  // held: the rule goes, its name is looked up after

  ValuePtr refused = Call(*world, "LLdelrul", {forget, pingName});
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->text,
            "this rule is used by 1 others. delete them first, or all together, or use 'forget' to "
            "delete unconditionally: " +
                again->NameText());
  EXPECT_NE(world->ruleBase->FindByName(pingName), nullptr);
  // Users that are in the list themselves don't block the deletion, so the same pair that was
  // refused above now goes.
  EXPECT_EQ(Call(*world, "LLdelrlz", {forget}, {pingName, again->name.get()}), nullptr) << "together they may go";
  EXPECT_EQ(world->ruleBase->FindByName(pingName), nullptr);

  Type(*world, "answer \"ping\" with \"pong\"");
  Type(*world, "answer \"again\" with \"x\"");
  ping = Newest(*world);
  again = world->ruleBase->FindByName(
      world->Intern("rule" + std::to_string(world->ruleBase->HighestNumber()), WK::RuleName));
  // The two sentences were typed in this order, so the ping rule has the number just below the
  // highest.
  ping = world->ruleBase->FindByName(
      world->Intern("rule" + std::to_string(world->ruleBase->HighestNumber() - 1), WK::RuleName));
  again->auxdata = RuleValue::List();
  call = RuleValue::Make(ValueType::RuleCall, ping->name.get());
  // The kind gives the reparse its target: it becomes the word sentence in "[% sentence (ping)]",
  // with the call's children as the words to parse.
  call->SetKind(world->Wk(WK::ntSentence));  // as the parser leaves it
  call->Push(RuleValue::Word(world->Intern("ping", WK::Word)));
  again->auxdata->Push(std::move(call));
  // This form deletes without looking for users, so ping dangles afterwards and the call stored in
  // again names a rule that is gone.
  EXPECT_EQ(Call(*world, "LLforgetrul", {forget, ping->name.get()}), nullptr);
  ValuePtr stale = Call(*world, "LLunrunnable", {});
  ASSERT_EQ(stale->Count(), 1);
  EXPECT_EQ(stale->Child(0)->head.get(), again->name.get());

  // Typing the sentence again makes a rule that could answer the words, but the stored call keeps
  // the old name until LLreparse runs.
  Type(*world, "answer \"ping\" with \"pong\"");
  Rule* newPing = Newest(*world);
  EXPECT_EQ(Call(*world, "LLreparse", {forget}, {again->name.get()}), nullptr);
  const std::string printed = console.Take();
  EXPECT_NE(printed.find("Reparsing: internal reparse [% sentence (ping)]"), std::string::npos) << printed;
  ASSERT_EQ(again->auxdata->Count(), 1);
  // The stored call is replaced in place: again is still the same rule with one child, whose head
  // is now the new rule's name.
  EXPECT_EQ(again->auxdata->Child(0)->head.get(), newPing->name.get()) << "the words found the new rule";
  EXPECT_EQ(Call(*world, "LLunrunnable", {})->Count(), 0);
}

TEST_F(RuleMaintenance, StaleReferencesCountOnlyWhatNamesAMissingRule) {
  auto world = Start();
  ValuePtr tree = RuleValue::Make(ValueType::ProcCall, world->Intern("LLarg1", WK::Proc));
  ValuePtr list = RuleValue::List();
  // The walk goes through the nested list. A rule call and a word both count if their head is a
  // rule-name atom without a rule, which gives the 2 expected below.
  list->Push(RuleValue::Make(ValueType::RuleCall, world->Intern("rule99999", WK::RuleName)));
  list->Push(RuleValue::Word(world->Intern("rule99998", WK::RuleName)));
  // Same spelling as the line above, but interned as an ordinary word, so it refers to no rule.
  // The existing rule1 and the text inside the error value add nothing either.
  list->Push(RuleValue::Word(world->Intern("rule99998", WK::Word)));
  list->Push(RuleValue::Word(world->Intern("rule1", WK::RuleName)));
  tree->Push(std::move(list));
  tree->Push(RuleValue::Error("rule99997"));
  EXPECT_EQ(CountStaleReferences(*world, tree.get()), 2);
}

// Nobody asks for a reparse here. Running the procedure has to notice that its step names a
// missing rule, parse the step's words again and store the result.
TEST_F(RuleMaintenance, AProcedureStepNamingAForgottenRuleIsReadAgainBeforeItRuns) {
  auto world = Start();
  Type(*world, "answer \"ping\" with \"pong\"");
  Rule* ping = Newest(*world);
  Rule* procedure =
      NewRule(*world, world->Wk(WK::ntSentence), AtomList{world->Intern("replay", WK::Word)}, world->Wk(WK::CTLblock));
  ASSERT_NE(procedure, nullptr);
  procedure->auxdata = RuleValue::List();
  ValuePtr step = RuleValue::Make(ValueType::RuleCall, ping->name.get());
  step->SetKind(world->Wk(WK::ntSentence));  // as the parser leaves it
  step->Push(RuleValue::Word(world->Intern("ping", WK::Word)));
  procedure->auxdata->Push(std::move(step));
  const AtomRef forget = world->Intern("forget", WK::Word);
  EXPECT_EQ(Call(*world, "LLforgetrul", {forget, ping->name.get()}), nullptr);
  Type(*world, "answer \"ping\" with \"pong\"");
  Rule* newPing = Newest(*world);

  ValuePtr call = RuleValue::Make(ValueType::RuleCall, procedure->name.get());
  call->Push(RuleValue::Word(world->Intern("replay", WK::Word)));
  ValuePtr slot;
  // The rule is passed along with the call because its auxdata holds the steps, and the repaired
  // step is expected back in that same list.
  world->Intern("$CTLblock", WK::Proc)->proc(procedure, *call, &slot, *world);
  // Still one step: the repaired call takes the old one's place instead of being added behind it.
  ASSERT_EQ(procedure->auxdata->Count(), 1);
  EXPECT_EQ(procedure->auxdata->Child(0)->head.get(), newPing->name.get()) << "the step found the new rule";
}

TEST_F(RuleMaintenance, ALoopBindsItsListAsAMetaObjectKindOnlyWhenTheKindIsOne) {
  auto world = Start();
  RCLWorld& w = *world;
  // A sub-kind has its singular and plural forms but is no meta-object kind of its own.
  const AtomRef shade = NonterminalAtom(w, "shade"), shades = NonterminalAtom(w, "shades");
  ValuePtr definition = RuleValue::List();
  // The definition has seven positions: the singular kind goes in the fifth, the plural in the
  // seventh, and the rest are filler words.
  for (int i = 1; i <= 7; ++i)
    definition->Push(RuleValue::Word(i == 5 ? shade.get() : i == 7 ? shades.get() : w.Intern("x", WK::Word)));
  ASSERT_NE(w.Intern("MetSubDef", WK::Proc)->proc(nullptr, *definition, nullptr, w), nullptr);
  // Makes sure that the plural really leads to its singular. Otherwise the flag could be absent at
  // the end merely because the definition hadn't worked.
  ASSERT_EQ(SingularOf(w, shades.get()), shade.get());

  const AtomRef each = w.Intern("each", WK::Word);
  Rule* loop = NewRule(w, w.Wk(WK::ntSentence), AtomList{each.get(), shades.get(), each.get()},
                       w.Intern("$CTLforeach", WK::Proc));
  ASSERT_NE(loop, nullptr);
  ValuePtr call = RuleValue::Make(ValueType::RuleCall, loop->name.get());
  call->Push(RuleValue::Word(each.get()));
  // An empty list gives the loop nothing to run over, yet the list itself must still be bound
  // under the plural kind.
  call->Push(RuleValue::List());
  call->Push(RuleValue::Word(each.get()));
  ValuePtr slot;
  EXPECT_EQ(loop->proc->proc(loop, *call, &slot, w), nullptr);
  const auto& entries = w.resolver->Entries();
  // Searches the entries directly, as the test needs the entry's flags and Lookup hands back just
  // a value.
  const auto bound = std::find_if(entries.begin(), entries.end(),
                                  [&](const Resolver::Entry& e) { return e.key.get() == shades.get(); });
  ASSERT_NE(bound, entries.end());
  EXPECT_EQ(bound->flags & kResolverMetaKind, 0u);
}

}  // namespace
}  // namespace lumessa::testing
