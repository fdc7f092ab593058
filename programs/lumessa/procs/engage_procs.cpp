// Engage words from the rules: manual mode, the delay and the two words (the state lives in shell/engage.h).
// Elements of the argument list are counted from 0, as the rules' pattern positions are.
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/shell/engage.h"

namespace lumessa {
namespace {

RuleAtom* ElementAtom(RuleValue& call, int i) {
  RuleValue* value = call.Child(i);
  return value ? value->head.get() : nullptr;
}

ValuePtr MACengagemanual(Rule*, RuleValue&, ValuePtr*, RCLWorld&) {
  Engage().SetMode(kEngageManual);
  return nullptr;
}

ValuePtr MACengagedelay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (call.Count() == 3) return RuleValue::Word(NumberAtom(w, Engage().Delay()));
  RuleAtom* delay = ElementAtom(call, 3);
  if (!delay) return nullptr;
  Engage().SetMode(kEngageManual);
  Engage().SetDelay(delay->number);
  return nullptr;
}

ValuePtr MACengageword(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* which = ElementAtom(call, 1);
  const bool activation = which == w.Intern("activation", WK::Word);
  if (!activation && which != w.Intern("cancellation", WK::Word))
    return RuleValue::Error("not activation or cancellation?");
  if (call.Count() == 3)
    return RuleValue::Word(w.Intern(activation ? Engage().ActivationWord() : Engage().CancellationWord(), WK::Word));
  RuleAtom* word = ElementAtom(call, 3);
  if (!word) return nullptr;
  if (activation)
    Engage().SetActivationWord(word->name);
  else
    Engage().SetCancellationWord(word->name);
  Engage().SetMode(kEngageWords);
  return nullptr;
}

constexpr ProcEntry kProcs[] = {
    {"MACengagemanual", MACengagemanual},
    {"MACengagedelay", MACengagedelay},
    {"MACengageword", MACengageword},
};

}  // namespace

ProcTopic EngageProcs() { return {kProcs}; }

}  // namespace lumessa
