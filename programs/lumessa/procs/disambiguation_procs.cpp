// References that name things only in part: "it", "them", "the camera", "the 2nd camera", "the last tracker", the
// things of an earlier command or of a step of the procedure being run. Each looks in the current scope first, then
// where its phrase says: the command history, the steps' scopes, or all things of the kind.
#include <cmath>
#include <string>

#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/meta_objects.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/resolver.h"
#include "programs/lumessa/engine/scopes.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

constexpr const char* kWhichObject = "I don't know which object you are talking about.";
constexpr const char* kWhichObjects = "I don't know which objects you are talking about.";
constexpr const char* kTooFew = "there aren't that many.";

/// The kind nonterminal named by an argument's text ("camera" or "_camera" gives _camera).
RuleAtom* KindArg(RCLWorld& w, RuleValue& call, int position) {
  RuleAtom* word = ArgAtom(call, position);
  return word ? NonterminalAtom(w, word->name) : nullptr;
}

/// A number argument to the nearest integer, halves to even.
int IntArg(RuleValue& call, int position) {
  RuleAtom* atom = ArgAtom(call, position);
  const double r = atom ? std::nearbyint(atom->number) : 0;
  return r >= -2147483648.0 && r <= 2147483647.0 ? int(r) : 0;
}

bool IsList(const ValuePtr& value) { return value && value->type == ValueType::List; }
int CountOf(const ValuePtr& value) { return IsList(value) ? value->Count() : 0; }

/// The list a kind's ordinals count in: the plural kind's newest enumeration, else all things of the kind.
ValuePtr OrdinalList(RCLWorld& w, RuleAtom* plural, ValuePtr* subject) {
  if (ValuePtr listed = w.resolver->Lookup(plural, subject, -1)) return listed;
  return AllOfKind(w, BareText(w, *plural), subject);
}

ValuePtr MetaAmb1(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  RuleAtom* kind = KindArg(w, call, 2);
  if (!kind) return RuleValue::Error(kWhichObject);
  if (ValuePtr found = w.resolver->Lookup(kind, subject, 0)) return found;
  if (RuleAtom* plural = PluralOf(w, kind)) {
    ValuePtr all = AllOfKind(w, BareText(w, *plural), subject);
    if (CountOf(all) == 1) return all->Child(0)->Copy();
  }
  return RuleValue::Error(kWhichObject);
}

ValuePtr MetaAmb2(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  RuleAtom* kind = KindArg(w, call, ArgCount(call) >= 2 ? 2 : 1);
  if (!kind) return RuleValue::Error(kWhichObjects);
  if (ValuePtr found = w.resolver->Lookup(kind, subject, 0)) return found;
  if (ValuePtr all = AllOfKind(w, BareText(w, *kind), subject)) return all;
  return RuleValue::Error(kWhichObjects);
}

/// The newest metaobject entry of a singular (or plural) kind in a scope. `stop` is set when the entry found holds
/// no value, which hides the older entries of that scope.
const Resolver::Entry* NewestMetaEntry(RCLWorld& w, const Resolver& scope, bool plural) {
  const auto& entries = scope.Entries();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!(it->flags & kResolverMetaKind)) continue;
    RuleAtom* key = it->key.get();
    if (plural ? SingularOf(w, key) != nullptr : PluralOf(w, key) != nullptr) return &*it;
  }
  return nullptr;
}

ValuePtr Pronoun(RCLWorld& w, bool plural) {
  if (const Resolver::Entry* entry = NewestMetaEntry(w, *w.resolver, plural); entry && entry->value)
    return entry->value->Copy();
  for (auto it = w.history.rbegin(); it != w.history.rend(); ++it) {
    if (!it->resolver) continue;
    const Resolver::Entry* entry = NewestMetaEntry(w, *it->resolver, plural);
    if (entry && entry->value) return entry->value->Copy();
  }
  return RuleValue::Error(plural ? "I don't know what 'them' you are talking about."
                                 : "I don't know what 'it' you are talking about.");
}
ValuePtr MetaAmb3(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Pronoun(w, false); }
ValuePtr MetaAmb4(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Pronoun(w, true); }

/// The n-th of a kind (from 1), counted from the start or, `fromEnd`, from the end.
ValuePtr NthOfKind(RCLWorld& w, RuleAtom* kind, int n, bool fromEnd, ValuePtr* subject) {
  RuleAtom* plural = kind ? PluralOf(w, kind) : nullptr;
  if (!plural) return RuleValue::Error(kWhichObject);
  ValuePtr list = OrdinalList(w, plural, subject);
  if (!list) return RuleValue::Error(kWhichObject);
  const int count = CountOf(list);
  if (n < 1 || n > count) return RuleValue::Error(kTooFew);
  return list->Child(fromEnd ? count - n : n - 1)->Copy();
}

ValuePtr MetaAmb5(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  const int n = IntArg(call, 2);
  RuleAtom* kind = KindArg(w, call, 3);
  if (!kind) return RuleValue::Error(kWhichObject);
  if (ValuePtr found = w.resolver->Lookup(kind, subject, n)) return found;
  return NthOfKind(w, kind, n, false, subject);
}

ValuePtr MetaAmb6(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  RuleAtom* kind = KindArg(w, call, 3);
  if (ValuePtr found = kind ? w.resolver->Lookup(kind, subject, IntArg(call, 2)) : nullptr) return found;
  return RuleValue::Error(kWhichObject);
}

ValuePtr MetaAmb7(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  constexpr const char* kWhichLast = "I don't know which last object you are talking about.";
  RuleAtom* kind = KindArg(w, call, 3);
  if (!kind) return RuleValue::Error(kWhichLast);
  if (ValuePtr found = w.resolver->Lookup(kind, subject, 0)) return found;
  RuleAtom* plural = PluralOf(w, kind);
  ValuePtr list = plural ? OrdinalList(w, plural, subject) : nullptr;
  if (!list) return RuleValue::Error(kWhichLast);
  if (CountOf(list) == 0) return RuleValue::Error("there aren't any.");
  return list->Child(list->Count() - 1)->Copy();
}

ValuePtr MetaAmb9(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  const int n = IntArg(call, 2);
  RuleAtom* kind = KindArg(w, call, 3);
  if (!kind) return RuleValue::Error(kWhichObject);
  if (n >= 1) {
    const auto& entries = w.resolver->Entries();
    int seen = 0;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->key.get() != kind || !(it->flags & kResolverMulti) || ++seen != n) continue;
      // An entry that gives nothing is no answer: the list of the kind is asked instead.
      ValuePtr found =
          it->flags & kResolverLazy ? EvalXtree(it->value.get(), subject, w) : RuleValue::Copy(it->value.get());
      if (found) return found;
      break;
    }
  } else if (ValuePtr found = w.resolver->Lookup(kind, subject, -n)) {
    return found;
  }
  return NthOfKind(w, kind, n, true, subject);
}

/// The scope of history record n, or null when it is gone or its command ended in an error.
const Resolver* CommandScope(RCLWorld& w, int n) {
  for (const HistoryRecord& record : w.history)
    if (record.number == n) return record.resolver.get();
  return nullptr;
}

/// One thing of a kind from a remembered scope: the kind's entry, else a one-element value of its plural.
ValuePtr OneFrom(RCLWorld& w, const Resolver& scope, RuleAtom* kind) {
  if (ValuePtr found = scope.Lookup(kind, nullptr, 0)) return found;
  if (RuleAtom* plural = PluralOf(w, kind)) {
    ValuePtr listed = scope.Lookup(plural, nullptr, 0);
    if (CountOf(listed) == 1) return listed->Child(0)->Copy();
  }
  return RuleValue::Error(kWhichObject);
}
ValuePtr ManyFrom(const Resolver& scope, RuleAtom* kind) {
  if (ValuePtr found = scope.Lookup(kind, nullptr, 0)) return found;
  return RuleValue::Error(kWhichObjects);
}

ValuePtr FromCommand(RuleValue& call, RCLWorld& w, bool one) {
  const Resolver* scope = CommandScope(w, IntArg(call, 4));
  if (!scope) return RuleValue::Error("command not available");
  RuleAtom* kind = KindArg(w, call, 2);
  if (!kind) return RuleValue::Error(one ? kWhichObject : kWhichObjects);
  return one ? OneFrom(w, *scope, kind) : ManyFrom(*scope, kind);
}
ValuePtr MetaAmb11(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return FromCommand(call, w, true); }
ValuePtr MetaAmb12(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return FromCommand(call, w, false); }

ValuePtr FromStep(RuleValue& call, RCLWorld& w, bool one) {
  if (!w.currentBlock) return RuleValue::Error("can't retrieve from a step: not running a block");
  const Resolver* scope = w.currentBlock->StepScope(IntArg(call, 4));
  if (!scope) return RuleValue::Error("no results from the requested step");
  RuleAtom* kind = KindArg(w, call, 2);
  if (!kind) return RuleValue::Error(one ? kWhichObject : kWhichObjects);
  return one ? OneFrom(w, *scope, kind) : ManyFrom(*scope, kind);
}
ValuePtr MetaAmb11s(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return FromStep(call, w, true); }
ValuePtr MetaAmb12s(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return FromStep(call, w, false); }

/// The kind's newest value in the current scope, then in the earlier commands' scopes, newest first.
ValuePtr Remembered(RuleValue& call, ValuePtr* subject, RCLWorld& w, bool one) {
  const char* missing = one ? kWhichObject : kWhichObjects;
  RuleAtom* kind = KindArg(w, call, 2);
  if (!kind) return RuleValue::Error(missing);
  if (ValuePtr found = w.resolver->Lookup(kind, one ? nullptr : subject, 0)) return found;
  for (auto it = w.history.rbegin(); it != w.history.rend(); ++it)
    if (it->resolver)
      if (ValuePtr found = it->resolver->Lookup(kind, subject, 0)) return found;
  return RuleValue::Error(missing);
}
ValuePtr MetaAmb13(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return Remembered(call, subject, w, true);
}
ValuePtr MetaAmb14(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return Remembered(call, subject, w, false);
}

constexpr ProcEntry kProcs[] = {
    {"MetaAmb1", MetaAmb1},   {"MetaAmb2", MetaAmb2},   {"MetaAmb3", MetaAmb3},     {"MetaAmb4", MetaAmb4},
    {"MetaAmb5", MetaAmb5},   {"MetaAmb6", MetaAmb6},   {"MetaAmb7", MetaAmb7},     {"MetaAmb9", MetaAmb9},
    {"MetaAmb11", MetaAmb11}, {"MetaAmb12", MetaAmb12}, {"MetaAmb11s", MetaAmb11s}, {"MetaAmb12s", MetaAmb12s},
    {"MetaAmb13", MetaAmb13}, {"MetaAmb14", MetaAmb14},
};

}  // namespace

ProcTopic DisambiguationProcs() { return {kProcs}; }

}  // namespace lumessa
