#include "programs/lumessa/engine/stale_references.h"

#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/rule_text.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/shell/console_lines.h"

namespace lumessa {

int CountStaleReferences(RCLWorld& world, const RuleValue* tree) {
  if (!tree) return 0;
  switch (tree->type) {
    case ValueType::Word:
      return tree->head && tree->head->In(world.Wk(WK::RuleName)) && !RuleNameExists(world, tree->head.get()) ? 1 : 0;
    case ValueType::RuleCall:
    case ValueType::List:
    case ValueType::ProcCall:
    case ValueType::Return: {
      int n = tree->type == ValueType::RuleCall && !RuleNameExists(world, tree->head.get()) ? 1 : 0;
      for (const ValuePtr& child : tree->children) n += CountStaleReferences(world, child.get());
      return n;
    }
    default: return 0;
  }
}

void CollectStaleRules(RCLWorld& world, std::vector<Rule*>& out) {
  for (int i = 0; i < world.ruleBase->ActiveCount(); ++i)
    if (Rule* rule = world.ruleBase->ActiveAt(i); rule->auxdata && CountStaleReferences(world, rule->auxdata.get()) > 0)
      out.push_back(rule);
}

void CollectDependentRules(RCLWorld& world, const std::set<Rule*>& doomed, std::set<Rule*>& out) {
  if (doomed.empty()) return;
  for (int i = 0; i < world.ruleBase->ActiveCount(); ++i) {
    Rule* rule = world.ruleBase->ActiveAt(i);
    if (!rule->auxdata || doomed.count(rule)) continue;
    for (Rule* target : doomed)
      if (XTreeCountAtom(rule->auxdata.get(), target->name.get()) != 0) {
        out.insert(rule);
        break;
      }
  }
}

bool ReparseExpression(RCLWorld& world, const RuleValue* tree, ValuePtr& out) {
  out.reset();
  AtomList tokens{world.Intern("internal", WK::Word), world.Intern("reparse", WK::Word)};
  WriteXtree(world, tree, tokens, true);
  std::string text = "Reparsing: ";
  TokensToText(world, tokens, text, false);
  ConsolePrintf("%s\n", text.c_str());
  ValuePtr parsed = world.parser->ParseSentence(tokens);
  world.savedResolvers.push_back(std::move(world.resolver));
  world.resolver = std::make_unique<Resolver>(world);
  ValuePtr result = parsed ? EvalXtree(parsed.get(), nullptr, world) : nullptr;
  world.resolver = std::move(world.savedResolvers.back());
  world.savedResolvers.pop_back();
  if (result && result->type == ValueType::Error) return false;
  if (result && result->type == ValueType::RuleCall) {
    Rule* nothing = world.ruleBase->NothingRules().First();
    Rule* ambig = world.ruleBase->AmbigRules().First();
    if ((nothing && result->head.get() == nothing->name.get()) || (ambig && result->head.get() == ambig->name.get()))
      return false;
  }
  // A parse that ends at the no-parse or ambiguity rule answers with that rule's error; the tree itself tells too.
  if (parsed && parsed->type == ValueType::RuleCall) {
    Rule* nothing = world.ruleBase->NothingRules().First();
    Rule* ambig = world.ruleBase->AmbigRules().First();
    if ((nothing && parsed->head.get() == nothing->name.get()) || (ambig && parsed->head.get() == ambig->name.get()))
      return false;
  }
  out = std::move(result);
  return true;
}

}  // namespace lumessa
