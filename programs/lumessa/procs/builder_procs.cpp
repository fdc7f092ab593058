// Turning the parsed pieces of rule text back into engine objects: typed atoms, procedure calls, deferred rule calls
// and lists; capturing an argument unevaluated; attaching data or a context to a rule.
#include <cstdlib>

#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

ValuePtr BLDaux(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  Rule* rule = world.ruleBase->FindByName(ArgAtom(call, 1));
  if (!rule) return RuleValue::Error("bad rule?");
  rule->auxdata = RuleValue::Copy(Arg(call, 3));
  return RuleValue::Word(ArgAtom(call, 1));
}

ValuePtr BLDctx(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  Rule* rule = world.ruleBase->FindByName(ArgAtom(call, 1));
  if (!rule) return RuleValue::Error("bad rule?");
  rule->ctxdata = RuleValue::Copy(Arg(call, 3));
  ApplyContext(world, rule);
  return RuleValue::Word(ArgAtom(call, 1));
}

ValuePtr BLDparse(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) { return RuleValue::Copy(call.Child(3)); }

ValuePtr BLDdefer(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  ValuePtr node = RuleValue::Make(ValueType::RuleCall, world.Intern("missing", WK::RuleName));
  if (RuleValue* words = Arg(call, 4))
    for (const ValuePtr& element : words->children)
      node->Push(RuleValue::Word(element ? element->head.get() : nullptr));
  node->SetKind(NonterminalAtom(world, ArgWord(call, 2)));
  return node;
}

ValuePtr BLDcall(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  ValuePtr node = RuleValue::Make(ValueType::ProcCall, world.Intern(ArgWord(call, 2), WK::Proc));
  if (ArgCount(call) >= 5)
    if (RuleValue* arguments = Arg(call, 4))
      for (const ValuePtr& element : arguments->children) node->Push(RuleValue::Copy(element.get()));
  return node;
}

ValuePtr BLDatm(Rule*, RuleValue& call, ValuePtr*, RCLWorld& world) {
  const int n = ArgCount(call);
  RuleAtom* atom = nullptr;
  if (n == 3) {
    atom = world.Intern(ArgWord(call, 2), WK::Word);
  } else {
    atom = world.dict->Intern(ArgWord(call, 2), NamespaceAtom(world, ArgWord(call, 3)));
    RuleAtom* fourth = ArgAtom(call, 4);
    if (n == 5 && fourth) {
      if (fourth->In(world.Wk(WK::Number)))
        atom->number = fourth->number;
      else if (fourth->In(world.Wk(WK::String)))
        atom->integer = std::strtoll(fourth->name.c_str(), nullptr, 10);
    } else if (n == 6) {
      if (fourth) atom->number = fourth->number;
      atom->integer = std::strtoll(ArgWord(call, 5).c_str(), nullptr, 10);
    }
  }
  return RuleValue::Word(atom);
}

ValuePtr BLDlis1(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) {
  ValuePtr list = RuleValue::List();
  list->Push(RuleValue::Copy(Arg(call, 1)));
  return list;
}

ValuePtr BLDlis2(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) {
  ValuePtr list = Arg(call, 1) ? Arg(call, 1)->Copy() : RuleValue::List();
  list->Push(RuleValue::Copy(Arg(call, 2)));
  return list;
}

constexpr ProcEntry kProcs[] = {
    {"BLDaux", BLDaux},   {"BLDctx", BLDctx},   {"$BLDparse", BLDparse}, {"BLDdefer", BLDdefer},
    {"BLDcall", BLDcall}, {"BLDlis2", BLDlis2}, {"BLDlis1", BLDlis1},    {"BLDatm", BLDatm},
};

}  // namespace

ProcTopic BuilderProcs() { return {kProcs}; }

}  // namespace lumessa
