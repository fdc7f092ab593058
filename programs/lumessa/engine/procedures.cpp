#include "programs/lumessa/engine/procedures.h"

#include "programs/lumessa/engine/categories.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

bool IsStepReference(RCLWorld& world, const RuleValue& node) {
  if (node.type != ValueType::RuleCall) return false;
  Rule* rule = world.ruleBase->FindByName(node.head.get());
  return rule && rule->proc.get() == world.Wk(WK::STEPnum) && rule->pattern.Count() >= 2 &&
         rule->pattern[1] == world.Wk(WK::AnyNumber);
}

}  // namespace

void RenumberStepRefs(RCLWorld& world, RuleValue* value, std::span<const int> indexMap) {
  if (!value) return;
  if (IsStepReference(world, *value)) {
    RuleValue* number = value->Child(1);
    if (!number || !number->head) return;
    const int step = RoundToInt(number->head->number);
    const int old = step - 1, m = int(indexMap.size());
    const int index = step <= 0 ? 0 : old < m ? indexMap[old] : old == m ? old : m;
    if (index != old) {
      value->RemoveChild(1);
      value->children.insert(value->children.begin() + 1, RuleValue::Word(NumberAtom(world, index + 1)));
    }
    return;
  }
  if (value->type == ValueType::List || value->type == ValueType::ProcCall || value->type == ValueType::RuleCall)
    for (const ValuePtr& child : value->children) RenumberStepRefs(world, child.get(), indexMap);
}

int ChangeStepRefs(RCLWorld& world, RuleValue* value, std::optional<int> from, int to) {
  if (!value) return 0;
  if (IsStepReference(world, *value)) {
    RuleValue* number = value->Child(1);
    if (from && !(number && number->head && RoundToInt(number->head->number) == *from)) return 0;
    value->RemoveChild(1);
    value->children.insert(value->children.begin() + 1, RuleValue::Word(NumberAtom(world, to)));
    return 1;
  }
  int count = 0;
  if (value->type == ValueType::List || value->type == ValueType::ProcCall || value->type == ValueType::RuleCall)
    for (const ValuePtr& child : value->children) count += ChangeStepRefs(world, child.get(), from, to);
  return count;
}

ValuePtr GatherParameters(RCLWorld& world, const Rule& rule, RuleValue& call, ValuePtr* subject,
                          std::vector<Parameter>& parameters) {
  for (int i = 0; i < rule.pattern.Count(); ++i) {
    RuleAtom* token = rule.pattern[i];
    const RuleValue* child = call.Child(i);
    if (!token->In(world.Wk(WK::Nonterminal)) || !child) continue;
    const bool unevaluated = RuleHasNoEvalMark(world, rule, i);
    ValuePtr value = unevaluated ? child->Copy() : EvalXtree(child, subject, world);
    if (!unevaluated && value && value->type == ValueType::Error) return value;
    RuleAtom* kind = child->kind.get();
    if (!kind && child->type == ValueType::Word && child->head) kind = KindOfValue(world, *child);
    parameters.push_back({token, std::move(value), unevaluated ? kResolverMulti | kResolverLazy : kResolverMulti,
                          MetaObjectForm(world, kind)});
  }
  return nullptr;
}

void BindParameters(RCLWorld& world, std::vector<Parameter>& parameters) {
  for (Parameter& p : parameters) world.resolver->Store(p.key, std::move(p.value), p.flags, p.metaObjectForm);
}

ValuePtr RecordStep(RCLWorld& world, const RuleValue* parse) {
  Rule* procedure = world.blockRule.get();
  if (!parse || !procedure || world.blockMode == kNoProcedure) return nullptr;
  const RuleValue* step = parse;
  if (parse->type == ValueType::RuleCall)
    if (Rule* rule = world.ruleBase->FindByName(parse->head.get()); rule && rule->HasMark(world.Wk(WK::TopLevelRule)))
      step = parse->Child(0);
  if (!step) return nullptr;
  ValuePtr steps = procedure->auxdata ? procedure->auxdata->Copy() : RuleValue::List();
  const int n = steps->Count(), at = world.blockStep;
  if (at >= 0 && at < n) {
    std::vector<int> map(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) map[size_t(i)] = i < at ? i : i + 1;
    for (const ValuePtr& existing : steps->children) RenumberStepRefs(world, existing.get(), map);
    steps->children.insert(steps->children.begin() + at, step->Copy());
    world.showList.Add("inserted");
  } else {
    steps->Push(step->Copy());
    world.showList.Add("added");
  }
  procedure->auxdata = std::move(steps);
  ++world.blockStep;
  return nullptr;
}

}  // namespace lumessa
