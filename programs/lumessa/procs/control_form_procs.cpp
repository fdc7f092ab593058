// Statements that control other statements: repeat, if / else if / else, for each element of a list (frames
// included) and succeeds. Each receives its call node unevaluated and evaluates its parts itself.
#include <cmath>

#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/meta_objects.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/scopes.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

// The conditional state of the current statement, and of the previous one as the block runner moves it down.
constexpr int32_t kBranchSkipped = 0x10, kBranchRan = 0x20, kPreviousSkipped = 0x1, kPreviousRan = 0x2;

// Runs the loop and conditional statements by evaluating chosen children of the call, as often as
// needed and in the order needed. An if or else if leaves a bit in the resolver's condState saying
// whether its branch ran; the block runner moves that bit down, and the next else if or else reads
// it. Both list loops find their list first, hand it to RunLoop, and store it under its plural
// name once the loop has finished. The loops look at w.running and take any halt request before
// each pass.
ValuePtr EvalElement(RuleValue& call, int index, ValuePtr* subject, RCLWorld& w) {
  RuleValue* element = call.Child(index);
  return element ? EvalXtree(element, subject, w) : nullptr;
}
bool IsError(const ValuePtr& v) { return v && v->type == ValueType::Error; }
// Only the word yes holds; null, a number or a list counts as false without an error.
bool Holds(RCLWorld& w, const ValuePtr& v) { return v && v->type == ValueType::Word && v->head.get() == w.Wk(WK::yes); }

// The body is the first child and the count the last but one, evaluated once before the first
// pass. A count of 3 gives passes 0, 1 and 2; zero, a negative number or a missing value gives
// none.
ValuePtr CTLrepeat(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  ValuePtr count = EvalElement(call, call.Count() - 2, subject, w);
  if (IsError(count)) return count;
  const double number = count && count->head ? count->head->number : 0;
  const double rounded = std::nearbyint(number);
  // 2.5 rounds to 2 and is refused here. NaN is refused too, since it is unequal even to itself.
  if (rounded != number) return RuleValue::Error("count must be an integer");
  for (double pass = 0; pass < rounded; ++pass) {
    // As every loop, checked before each pass, so that a large count never holds the engine.
    if (!w.running) return RuleValue::Error("for loop canceled due to exit");
    // The exchange reads and clears the request in one step, so the loop that sees it uses it up.
    if (w.haltRequested.exchange(0)) return RuleValue::Error("for loop canceled by request");
    const ValuePtr value = EvalElement(call, 0, subject, w);
    // Only a Break ends the loop early; the body's other values are dropped.
    if (value && value->type == ValueType::Break) break;
  }
  return nullptr;
}

// Shared end of if and else if. A condition that fails with an error returns before either bit is
// set. The body is the last child.
ValuePtr Branch(RuleValue& call, ValuePtr condition, ValuePtr* subject, RCLWorld& w) {
  if (IsError(condition)) return condition;
  if (Holds(w, condition)) {
    w.resolver->condState |= kBranchRan;
    return EvalElement(call, call.Count() - 1, subject, w);
  }
  w.resolver->condState |= kBranchSkipped;
  return nullptr;
}

ValuePtr CTLif(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return Branch(call, EvalElement(call, 1, subject, w), subject, w);
}

ValuePtr CTLelseif(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  const int32_t state = w.resolver->condState;
  if (!(state & (kPreviousSkipped | kPreviousRan))) return RuleValue::Error("no previous conditional statement");
  if (state & kPreviousRan) {
    // Marks this statement as run although its body was not, so that the rest of the chain stays
    // skipped. After a true if, the bits go 0x20, 0x2, 0x20, 0x2, and a final else does nothing.
    w.resolver->condState |= kBranchRan;
    return nullptr;
  }
  int position = -1;
  // The condition's place varies between rules, so it is searched for in the pattern, whose
  // positions match the call's children.
  for (int i = 0; rule && i < rule->pattern.Count() && position < 0; ++i)
    if (rule->pattern[i] == w.Wk(WK::ntCondition)) position = i;
  if (position < 0) return RuleValue::Error("no condition?");
  return Branch(call, EvalElement(call, position, subject, w), subject, w);
}

// Runs its body only if the statement before was skipped. It needs one of the two bits, so an else
// without a conditional before it is an error.
ValuePtr CTLelse(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  const int32_t state = w.resolver->condState;
  if (!(state & (kPreviousSkipped | kPreviousRan))) return RuleValue::Error("no previous conditional statement");
  if (state & kPreviousSkipped) return EvalElement(call, call.Count() - 1, subject, w);
  return nullptr;
}

/// Runs the last element once for each element of the list, with the loop variable bound in a scope of its own.
/// Frames are followed: the main program shows each frame while its pass runs.
ValuePtr RunLoop(RuleValue& call, RuleValue& list, RuleAtom* (*variableOf)(RCLWorld&, const RuleValue&, RuleAtom*),
                 RuleAtom* singular, ValuePtr* subject, RCLWorld& w) {
  bool followingFrames = false;
  RuleAtom* frameSpace = NamespaceAtom(w, "frame");
  for (const ValuePtr& element : list.children) {
    if (!w.running) return RuleValue::Error("for loop canceled due to exit");
    if (w.haltRequested.exchange(0)) return RuleValue::Error("for loop canceled by request");
    ValuePtr result;
    {
      ScopeCopy scope(w);
      // Each pass starts with no conditional behind it, so an else at the start of the body can't
      // pair with an if from an earlier pass or from before the loop.
      w.resolver->condState = 0;
      if (element) w.resolver->Store(variableOf(w, *element, singular), element->Copy(), kResolverFront, 1);
      // The first element from the frame namespace switches frame following on for the rest of the
      // loop, and this is where an open main program becomes necessary. Lists without frames run
      // without one.
      if (!followingFrames && element && element->head && element->head->In(frameSpace)) {
        if (!HostOpen(w)) return NoHost();
        followingFrames = true;
      }
      if (followingFrames)
        w.session->PushFrame(int32_t(std::nearbyint(element && element->head ? element->head->number : 0)));
      result = EvalElement(call, call.Count() - 1, subject, w);
      // The frame is restored before the result is examined, so a body that ends in an error still
      // leaves push and pop paired.
      if (followingFrames) w.session->PopFrame();
    }
    if (IsError(result)) {
      if (followingFrames) w.session->Flush();
      return result;
    }
  }
  // The last restore goes out now rather than with the next command.
  if (followingFrames) w.session->Flush();
  return nullptr;
}

RuleAtom* FixedVariable(RCLWorld&, const RuleValue&, RuleAtom* singular) { return singular; }
// Names the variable after the element's own namespace, so in a list of mixed kinds each element
// is bound under its own kind. Null when the element has no head or no namespace.
RuleAtom* KindVariable(RCLWorld& w, const RuleValue& element, RuleAtom*) {
  return element.head && element.head->space ? NonterminalAtom(w, BareText(w, *element.head->space)) : nullptr;
}

ValuePtr CTLforeach(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  int position = -1;
  for (int i = 0; rule && i < rule->pattern.Count() && position < 0; ++i)
    if (rule->pattern[i]->In(w.Wk(WK::Nonterminal))) position = i;
  if (position < 0) return RuleValue::Error("not a list of objects");
  RuleAtom* listKind = rule->pattern[position];
  // A pattern that accepts lists of any kind says nothing about this one, so the kind is taken
  // from the parsed child when it carries one.
  if (listKind == w.Wk(WK::ntMetaobjects) && call.Child(position) && call.Child(position)->kind)
    listKind = call.Child(position)->kind.get();
  RuleAtom* singular = SingularOf(w, listKind);
  if (!singular) return RuleValue::Error("no singular version of this type");
  RuleAtom* plural = PluralOf(w, singular);
  ValuePtr list = EvalElement(call, position, subject, w);
  if (IsError(list)) return list;
  if (!list || list->type != ValueType::List) return RuleValue::Error("not a list of objects");
  if (ValuePtr stop = RunLoop(call, *list, FixedVariable, singular, subject, w)) return stop;
  // The list is moved only now, because RunLoop was still walking it. A loop that was stopped has
  // returned above and stores nothing.
  if (plural) w.resolver->Store(plural, std::move(list), 0, MetaObjectForm(w, plural));
  return nullptr;
}

ValuePtr CTLforall(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  int position = -1;
  // The search ends at the last child but one, so the body is never taken for the name: with five
  // children, positions 0 to 3 are tried.
  for (int i = 0; rule && i <= call.Count() - 2 && i < rule->pattern.Count() && position < 0; ++i)
    if (rule->pattern[i] == w.Wk(WK::ntMetaobjectName) || rule->pattern[i] == w.Wk(WK::ntMetaobjectsName)) position = i;
  if (call.Count() < 2 || position < 0) return RuleValue::Error("bad foreach rule");
  ValuePtr name = EvalElement(call, position, subject, w);
  if (IsError(name)) return name;
  if (!name || name->type != ValueType::Word || !name->head) return RuleValue::Error("not a metaobject name");
  std::string pluralName = name->head->name;
  // A singular name is changed to its plural first, since the lookups below go by the plural.
  if (rule->pattern[position] == w.Wk(WK::ntMetaobjectName)) {
    RuleAtom* plural = PluralOf(w, NonterminalAtom(w, pluralName));
    if (!plural) return RuleValue::Error("can't find the plural form");
    pluralName = BareText(w, *plural);
  }
  RuleAtom* kind = NonterminalAtom(w, pluralName);
  ValuePtr list;
  // With "each" as the second part, a list the resolver already holds is preferred; if there is
  // none, or for other wordings, all objects of the kind are taken.
  if (ArgWord(call, 2) == "each") list = w.resolver->Lookup(kind, subject, 0);
  if (!list) list = AllOfKind(w, pluralName, subject);
  if (IsError(list)) return list;
  if (!list || list->type != ValueType::List) return RuleValue::Error("not a list of objects");
  if (ValuePtr stop = RunLoop(call, *list, KindVariable, nullptr, subject, w)) return stop;
  w.resolver->Store(kind, std::move(list), 0, MetaObjectForm(w, kind));
  return nullptr;
}

// Turns an error from the tested statement into no, and any other result, null included, into yes.
// The statement is really carried out, so its effects remain.
ValuePtr CTLsucceeds(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return Yes(w, !IsError(EvalElement(call, 2, subject, w)));
}

constexpr ProcEntry kProcs[] = {
    {"$CTLrepeat", CTLrepeat},   {"$CTLif", CTLif},         {"$CTLelseif", CTLelseif},     {"$CTLelse", CTLelse},
    {"$CTLforeach", CTLforeach}, {"$CTLforall", CTLforall}, {"$CTLsucceeds", CTLsucceeds},
};

}  // namespace

ProcTopic ControlFormProcs() { return {kProcs}; }

}  // namespace lumessa
