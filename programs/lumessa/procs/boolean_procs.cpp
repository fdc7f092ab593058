// Yes and no: saying a word, not, and, or, and the comparisons of two values.
#include "programs/lumessa/engine/meta_objects.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

bool IsTrue(RCLWorld& w, RuleValue& call, int position) { return ArgAtom(call, position) == w.Wk(WK::yes); }
ValuePtr Truth(RCLWorld& w, bool yes) { return RuleValue::Word(w.Wk(yes ? WK::yes : WK::no)); }

ValuePtr BLprint(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  w.showList.Add(ArgWord(call, 2));
  if (w.speechOn) w.sayList.Add(ArgWord(call, 2));
  return nullptr;
}
ValuePtr BLnot(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return Truth(w, !IsTrue(w, call, 2)); }
ValuePtr BLand(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return Truth(w, IsTrue(w, call, 1) && IsTrue(w, call, 3));
}
ValuePtr BLor(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return Truth(w, IsTrue(w, call, 1) || IsTrue(w, call, 3));
}

ValuePtr BLcmp1(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return CompareAtoms(w, ArgAtom(call, 1), ArgAtom(call, ArgCount(call)), ArgCount(call) > 3 ? 1 : 0);
}

ValuePtr BLcmp2(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!rule) return RuleValue::Error("bad rule");
  int position = -1;
  const int kind = ComparisonOfPattern(w, *rule, NonterminalAtom(w, "number"), position);
  // An ordering needs greater or smaller in its words; equality is `BLcmp1`'s.
  if (kind < 2) return RuleValue::Error("bad rule");
  return CompareAtoms(w, ArgAtom(call, 1), ArgAtom(call, position + 1), kind);
}

constexpr ProcEntry kProcs[] = {
    {"BLprint", BLprint}, {"BLnot", BLnot}, {"BLand", BLand}, {"BLor", BLor}, {"BLcmp1", BLcmp1}, {"BLcmp2", BLcmp2},
};

}  // namespace

ProcTopic BooleanProcs() { return {kProcs}; }

}  // namespace lumessa
