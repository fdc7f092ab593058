// The seed grammar reads back what the rule text writer writes: every seed rule, written as a definition sentence and
// run through the seed, rebuilds the same rule. The XML form keeps rules whole as well.
#include "engine_fixture.h"
#include "programs/lumessa/engine/rule_text.h"

namespace lumessa::testing {
namespace {

::testing::AssertionResult SameTree(const RuleValue* a, const RuleValue* b, const std::string& where = "auxdata") {
  // Two missing nodes count as the same, and one missing node is a difference. Past this block
  // both pointers are set, so the code below dereferences them freely.
  if (!a || !b) {
    if (a == b) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << where << ": one side is missing";
  }
  // head and kind are compared by address, so the two trees must draw their atoms from the same
  // world; equal names held by different atoms would count as a difference.
  if (a->type != b->type || a->head.get() != b->head.get() || a->kind.get() != b->kind.get() || a->text != b->text ||
      a->Count() != b->Count())
    return ::testing::AssertionFailure() << where << ": type " << int(a->type) << "/" << int(b->type) << " head "
                                         << (a->head ? a->head->name : "-") << "/" << (b->head ? b->head->name : "-")
                                         << " children " << a->Count() << "/" << b->Count();
  // The counts were found equal above, so i is valid on both sides. The path grows with the depth:
  // a mismatch in the third child of the first child is reported at auxdata.0.2.
  for (int i = 0; i < a->Count(); ++i)
    if (auto same = SameTree(a->Child(i), b->Child(i), where + "." + std::to_string(i)); !same) return same;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameRule(const Rule& a, const Rule& b) {
  auto failure = [&](const char* field) {
    return ::testing::AssertionFailure() << field << " differs for " << a.NameText() << " and " << b.NameText();
  };
  // Atoms are compared by address here too. The name and ruid are left out because a rebuilt rule
  // gets a number of its own; whether the rule is active is left to the caller.
  if (a.nonterm.get() != b.nonterm.get()) return failure("nonterm");
  if (!(a.pattern == b.pattern)) return failure("pattern");
  if (a.proc.get() != b.proc.get()) return failure("proc");
  if (a.precond.get() != b.precond.get()) return failure("precond");
  if (!(a.marks == b.marks)) return failure("marks");
  if (a.creator != b.creator) return failure("creator");
  // Presence is compared first, so once both sides agree, testing a.precedence alone is enough to
  // dereference both.
  if (a.precedence.has_value() != b.precedence.has_value() ||
      (a.precedence &&
       (a.precedence->tag.get() != b.precedence->tag.get() || a.precedence->value != b.precedence->value)))
    return failure("precedence");
  if (a.selectOver.has_value() != b.selectOver.has_value() ||
      (a.selectOver &&
       (a.selectOver->tag.get() != b.selectOver->tag.get() || a.selectOver->value != b.selectOver->value)))
    return failure("select-over");
  // The trees come last, and the first difference found ends the comparison with the path to the
  // node that differs.
  if (auto same = SameTree(a.auxdata.get(), b.auxdata.get()); !same) return same;
  return SameTree(a.ctxdata.get(), b.ctxdata.get(), "ctxdata");
}

TEST_F(EngineTest, EverySeedRuleWrittenAsTextRebuildsItself) {
  RCLWorld world(WorldFolders{program.path(), user.path()});
  ASSERT_EQ(AddSeedRules(world), int(SeedRules().size()));
  // A copy of the list, because the loop adds a rule to the base and deletes one in each round.
  const std::vector<Rule*> seeds = world.ruleBase->AllRules();
  int checked = 0;
  for (Rule* seed : seeds) {
    const std::string text = RuleDefinitionText(world, *seed);
    // Read afresh in each round, since the new rule is found by its number: if the highest is 41
    // before the sentence runs, the copy must be rule42. The check after the run also shows that
    // exactly one number was used.
    const int32_t before = world.ruleBase->HighestNumber();
    AtomList words;
    TokenizeText(world, text, words);
    EXPECT_TRUE(RunSentences(world, words)) << text << console.Take();
    ASSERT_EQ(world.ruleBase->HighestNumber(), before + 1) << "no rule made from: " << text;
    Rule* rebuilt = world.ruleBase->FindByName(world.Intern("rule" + std::to_string(before + 1), WK::RuleName));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(SameRule(*seed, *rebuilt)) << text;
    // SameRule does not look at this, and an inactive seed rule must come back inactive.
    EXPECT_EQ(world.ruleBase->IsActive(rebuilt), world.ruleBase->IsActive(seed)) << text;
    // The copy would make every later parse ambiguous.
    world.ruleBase->Delete(rebuilt);
    ++checked;
  }
  // Guards against a rule base that lists fewer rules than were seeded, which would leave some of
  // them unchecked without any failure above.
  EXPECT_EQ(checked, int(SeedRules().size()));
}

TEST_F(EngineTest, RulesReadBackFromXmlAreTheSame) {
  RCLWorld world(WorldFolders{program.path(), user.path()});
  AddSeedRules(world);
  // One rule with every field the format carries.
  Rule* full = NewRule(world, NonterminalAtom(world, "color"),
                       AtomList{world.Intern("deep", WK::Word), NonterminalAtom(world, "shade"), NumberAtom(world, 3),
                                ColorAtom(world, 255, 0, 0)},
                       world.Intern("LLgetnmv", WK::Proc));
  full->precond.Reset(world.Intern("LLrulnamPC", WK::Precond));
  // A fractional value, so that a format that kept whole numbers alone would fail the check on
  // precedence below.
  full->SetPrecedence(world.Intern("high", WK::String), 3.5);
  full->SetSelectOver(world.Intern("pattern", WK::String), 2);
  full->marks.Append(world.Intern("Private", WK::String));
  full->marks.Append(world.Intern("odd mark", WK::String));
  full->auxdata = RuleValue::List();
  full->auxdata->Push(RuleValue::Word(TimeAtom(world, 9, 5)));
  // Three children are pushed, the middle one null, and two are expected after reading, so the
  // children behind a null one move up by one place.
  full->auxdata->Push(nullptr);
  full->auxdata->Push(RuleValue::Make(ValueType::RuleCall, world.Intern("rule3", WK::RuleName)));
  ASSERT_TRUE(WriteRulesXml(world, user.File("world.xml")));

  RCLWorld other(WorldFolders{program.path(), user.path()});
  // This world gets no AddSeedRules, so the rules counted below come from the file.
  ASSERT_TRUE(ReadRulesXml(other, user.File("world.xml")));
  ASSERT_EQ(other.ruleBase->ActiveCount() + other.ruleBase->InactiveCount(),
            world.ruleBase->ActiveCount() + world.ruleBase->InactiveCount());
  // The name has to be interned in the second world to be looked up there. SameRule compares atoms
  // by address and so can't be used across two worlds, which is why the fields are checked by
  // value.
  Rule* back = other.ruleBase->FindByName(other.Intern(full->NameText(), WK::RuleName));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->ruid, full->ruid);
  EXPECT_EQ(back->creator, full->creator);
  EXPECT_EQ(back->precedence->value, 3.5);
  // Red 255 with no green or blue gives the number 255, so red is held in the lowest byte.
  EXPECT_EQ(back->pattern[3]->number, 255) << "a colour keeps its number through wdbl";
  EXPECT_EQ(back->pattern[2]->number, 3) << "a number's value comes from its text";
  EXPECT_EQ(back->marks.Count(), 2);
  ASSERT_EQ(back->auxdata->Count(), 2) << "a missing child is written but not read back";
  // The time 9:05 has the number 905: the hours times 100 plus the minutes.
  EXPECT_EQ(back->auxdata->Child(0)->head->number, 905);
  // The inactive seed rule stays inactive.
  EXPECT_EQ(other.ruleBase->InactiveCount(), world.ruleBase->InactiveCount());
}

TEST_F(EngineTest, TheWriterNeverStopsOnBadData) {
  RCLWorld world(WorldFolders{program.path(), user.path()});
  AddSeedRules(world);
  Rule* rule = NewRule(world, world.Wk(WK::ntSentence), AtomList{world.Intern("Hello", WK::Word), world.Wk(WK::a)},
                       world.Intern("LLbsnark", WK::Proc));
  rule->creator = 5;
  rule->auxdata = RuleValue::List();
  // No rule has this name, so the call can't be written out as the pattern of its rule, and "$
  // ERROR ()" takes its place in the text. The Break after it has no written form either and
  // becomes "ERRORspeciesInAux".
  rule->auxdata->Push(RuleValue::Make(ValueType::RuleCall, world.Intern("rule99999", WK::RuleName)));
  rule->auxdata->Push(RuleValue::Make(ValueType::Break));
  const std::string text = RuleDefinitionText(world, *rule);
  // The whole text is compared, including the trailing space and newline. The creator 5 is written
  // as its number in backquotes.
  EXPECT_EQ(text,
            "define \"`Hello` `a`\" is a sentence do `LLbsnark` created by `5` auxdata [$ ERROR () "
            "ERRORspeciesInAux]. \n");
}

}  // namespace
}  // namespace lumessa::testing
