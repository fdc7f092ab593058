/*
 * Reads and changes the chosen item of a context category, and compares the expressions that test
 * such categories. The choice lives in the data of a rule, so getting and setting it both start by
 * finding that rule, and a category without one can be neither read nor set. The expression
 * functions work on trees alone: the search calls the comparison at each node it visits.
 */
#include "programs/lumessa/engine/categories.h"

#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

/// The newest active choice rule of the category ("my" N, procedure `CTXmine`), or null.
Rule* ChoiceRule(RCLWorld& world, std::string_view category) {
  const AtomRef my = world.Intern("my", WK::Word);
  const AtomRef name = world.Intern(category, WK::Word);
  return world.ruleBase->FindMatch(Rule(NonterminalAtom(world, "categoryitem"), AtomList{my, name},
                                        world.dict->Find("CTXmine", world.Wk(WK::Proc))));
}

}  // namespace

RuleAtom* GetCategoryItem(RCLWorld& world, std::string_view category) {
  Rule* rule = ChoiceRule(world, category);
  return rule && rule->auxdata ? rule->auxdata->head.get() : nullptr;
}

bool SetCategoryItem(RCLWorld& world, std::string_view category, RuleAtom* item) {
  Rule* rule = ChoiceRule(world, category);
  if (!rule) return false;
  // Clearing drops only the rule's data. The rule itself stays, so a later call can choose again.
  rule->auxdata = item ? RuleValue::Word(item) : nullptr;
  return true;
}

Rule* FindCategoryItemRule(RCLWorld& world, const RuleValue* item) {
  if (!item || !item->head) return nullptr;
  RuleAtom* nonterm = NonterminalAtom(world, "categoryitem");
  RuleAtom* defval = world.dict->Find("CTXdefval", world.Wk(WK::Proc));
  RuleBase& base = *world.ruleBase;
  // A negative start means there are no item rules. Otherwise they are adjacent in the index, and
  // the loop ends at the first other nonterminal.
  for (int at = base.FirstByNonterm(nonterm); at >= 0; ++at) {
    Rule* rule = base.ByNontermAt(at);
    if (!rule || rule->nonterm.get() != nonterm) break;
    if (rule->proc.get() == defval && rule->auxdata && rule->auxdata->head.get() == item->head.get()) return rule;
  }
  return nullptr;
}

// Only words and procedure calls can be equal; nodes of other types never are, even when both
// pointers are the same. Argument order counts.
bool SameContextExpression(const RuleValue* a, const RuleValue* b) {
  if (!a || !b || a->type != b->type) return false;
  if (a->type == ValueType::Word) return a->head.get() == b->head.get();
  if (a->type != ValueType::ProcCall || a->head.get() != b->head.get() || a->Count() != b->Count()) return false;
  for (int i = 0; i < a->Count(); ++i)
    if (!SameContextExpression(a->Child(i), b->Child(i))) return false;
  return true;
}

// The result points into `node`'s tree, so it lives no longer than that tree. Only procedure calls
// are descended into.
const RuleValue* FindContextSubexpression(const RuleValue* node, const RuleValue* pattern) {
  if (SameContextExpression(node, pattern)) return node;
  if (!node || node->type != ValueType::ProcCall) return nullptr;
  for (const ValuePtr& child : node->children)
    if (const RuleValue* found = FindContextSubexpression(child.get(), pattern)) return found;
  return nullptr;
}

bool RuleHasNoEvalMark(RCLWorld& world, const Rule& rule, int position) {
  if (position < 0) return false;
  // The first 16 marks are ready-made atoms reached by offset, so their `WK` values must stay
  // consecutive from `NoEval1`. Position 15 is the last of them; position 16 builds the name
  // "NoEval17".
  if (position < 16) return rule.HasMark(world.Wk(WK(int(WK::NoEval1) + position)));
  // Held for the test: an atom made only for it goes again afterwards.
  const AtomRef mark = world.Intern("NoEval" + std::to_string(position + 1), WK::String);
  return rule.HasMark(mark.get());
}

}  // namespace lumessa
