// Meta-object kinds: the rules that make a kind and its plural known to the parser, attribute names, hidden
// attributes, and the preconditions that let a phrase of a kind stand for a meta-object of that kind or of an
// ancestor.
#include <set>

#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

// Turns declarations of kinds and attributes into grammar rules, and later judges phrases that
// those rules let through. The defining procedures read the declaration's parts by position, add
// rules through NewRule and hand back the names of the rules, wrapped by Reference. MetObDef also
// hangs preconditions on two of its rules; these run while a phrase is being parsed, and they
// recognise the ToMetaObject mark that MetObDef put on the opposite rules. The shared state is the
// rule base and dictionary of the world passed in.
ValuePtr Reference(Rule* rule) { return RuleValue::Word(rule->name.get()); }

// The mark must be on the rule before phrases are judged, since JudgedRule looks for it there. It
// is appended only when absent, so it never appears twice.
Rule* AddWithMark(RCLWorld& w, RuleAtom* nonterm, const AtomList& pattern, RuleAtom* proc, RuleAtom* mark) {
  Rule* rule = NewRule(w, nonterm, pattern, proc);
  if (mark && !rule->marks.Contains(mark)) rule->marks.Append(mark);
  return rule;
}

Rule* AddFact(RCLWorld& w, const char* which, RuleAtom* kind, RuleAtom* answer) {
  Rule* rule = NewRule(w, w.Wk(WK::ntNonterminal),
                       AtomList{w.Wk(WK::the), w.Intern(which, WK::Word), w.Wk(WK::of), kind}, w.Wk(WK::LLgetval));
  rule->auxdata = RuleValue::Word(answer);
  return rule;
}

/// The plural and singular facts and the kind-name words of a kind pair (the part shared with sub-kinds).
void AddNamesAndForms(RCLWorld& w, RuleAtom* singular, RuleAtom* plural, RuleValue& list) {
  list.Push(Reference(AddFact(w, "plural", singular, plural)));
  list.Push(Reference(AddFact(w, "singular", plural, singular)));
  // The pattern holds the kind's bare text as an ordinary word, not the nonterminal, so this rule
  // matches the name of the kind and not a phrase denoting one of its objects.
  list.Push(Reference(
      NewRule(w, w.Wk(WK::ntMetaobjectName), AtomList{w.Intern(BareText(w, *singular), WK::Word)}, w.Wk(WK::LLarg1))));
  list.Push(Reference(
      NewRule(w, w.Wk(WK::ntMetaobjectsName), AtomList{w.Intern(BareText(w, *plural), WK::Word)}, w.Wk(WK::LLarg1))));
}

// Parts 5 and 7 are the singular and plural nonterminals; if either is missing, the error comes
// before a rule is added. The returned list has ten names: two rules lifting the kind to the
// general metaobject forms, two lowering back, four from AddNamesAndForms and two for results.
ValuePtr MetObDef(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom *singular = ArgAtom(call, 5), *plural = ArgAtom(call, 7);
  if (!singular || !plural) return RuleValue::Error("bad rule");
  ValuePtr list = RuleValue::List();
  RuleAtom* toMeta = w.Wk(WK::ToMetaObject);
  list->Push(Reference(AddWithMark(w, w.Wk(WK::ntMetaobject), AtomList{singular}, w.Wk(WK::LLarg1), toMeta)));
  list->Push(Reference(AddWithMark(w, w.Wk(WK::ntMetaobjects), AtomList{plural}, w.Wk(WK::LLarg1), toMeta)));
  // This is the reverse of the lifting rule above: a general metaobject phrase may stand for this
  // kind. Without the precondition the two rules would feed each other, kind to metaobject to
  // kind, without end.
  Rule* fromOne = NewRule(w, singular, AtomList{w.Wk(WK::ntMetaobject)}, w.Wk(WK::LLarg1));
  fromOne->precond.Reset(w.Intern("MetaChksingPC", WK::Precond));
  list->Push(Reference(fromOne));
  Rule* fromMany = NewRule(w, plural, AtomList{w.Wk(WK::ntMetaobjects)}, w.Wk(WK::LLarg1));
  fromMany->precond.Reset(w.Intern("MetaChkplurPC", WK::Precond));
  list->Push(Reference(fromMany));
  AddNamesAndForms(w, singular, plural, *list);
  RuleAtom* result = NonterminalAtom(w, "result");
  RuleAtom* tag = w.Intern("result", WK::String);
  // A result can be read as the plural or as the singular kind, so both rules use the same tag and
  // differ in the number, 10 here and 0 for the singular.
  Rule* manyResults = NewRule(w, plural, AtomList{result}, w.Wk(WK::RESchk));
  manyResults->SetSelectOver(tag, 10);
  list->Push(Reference(manyResults));
  Rule* oneResult = NewRule(w, singular, AtomList{result}, w.Wk(WK::RESchk));
  oneResult->SetSelectOver(tag, 0);
  list->Push(Reference(oneResult));
  return list;
}

// Adds only the four facts and name rules. Unlike MetObDef it makes no rule lifting the kind to
// ntMetaobject, so HasFormRule does not find a sub-kind on the strength of this call.
ValuePtr MetSubDef(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom *singular = ArgAtom(call, 5), *plural = ArgAtom(call, 7);
  if (!singular || !plural) return RuleValue::Error("bad rule");
  ValuePtr list = RuleValue::List();
  AddNamesAndForms(w, singular, plural, *list);
  return list;
}

ValuePtr MetaAtrDef(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  ValuePtr list = RuleValue::List();
  bool made = false;
  Rule* rule = EnsureAttributeName(w, ArgTokens(call, 5), &made);
  // An attribute name that already existed is not reported, so the list is empty for a repeated
  // declaration.
  if (made && rule) list->Push(Reference(rule));
  return list;
}

/// A bit-field attribute: attribute W of kind K is one bit of another attribute of the same object. With exactly 12
/// parts the declaration is read-only: the bit and the base attribute stand one place later and no setter is made.
ValuePtr BFatrdef(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const bool readonly = ArgCount(call) == 12;
  RuleAtom* bit = ArgAtom(call, readonly ? 10 : 9);
  RuleAtom* base = ArgAtom(call, readonly ? 12 : 11);
  RuleAtom *kind = ArgAtom(call, 2), *type = ArgAtom(call, 7);
  const AtomList words = ArgTokens(call, 4);
  if (!kind || !type || !bit || !base || words.Empty()) return RuleValue::Error("bad attribute declaration");
  ValuePtr list = RuleValue::List();
  bool made = false;
  if (Rule* name = EnsureAttributeName(w, words, &made); made) list->Push(Reference(name));
  // The order is a contract with BitField, which reads child 0 as the base attribute and child 1
  // as the bit number.
  ValuePtr field = RuleValue::List();
  field->Push(RuleValue::Word(base));
  field->Push(RuleValue::Word(bit));
  // Positions matter to BFgetatr: counted from 1, the kind is part 4 here, where it looks for the
  // object. In the setter below the kind is part 2 and the new value the last part, however many
  // words the attribute has.
  AtomList getter{w.Wk(WK::the), w.Intern("value", WK::Word), w.Wk(WK::of), kind, w.Wk(WK::Apostrophe), w.Wk(WK::s)};
  for (RuleAtom* word : words) getter.Append(word);
  Rule* get = NewRule(w, type, getter, w.dict->Find("BFgetatr", w.Wk(WK::Proc)));
  // The getter takes a copy because the setter, when there is one, takes the list itself.
  get->auxdata = field->Copy();
  list->Push(Reference(get));
  if (!readonly) {
    AtomList setter{w.Intern("set", WK::Word), kind, w.Wk(WK::Apostrophe), w.Wk(WK::s)};
    for (RuleAtom* word : words) setter.Append(word);
    setter.Append(w.Intern("to", WK::Word));
    setter.Append(w.Wk(WK::ntMetavalue));
    Rule* set = NewRule(w, w.Wk(WK::ntSentence), setter, w.dict->Find("BFsetatr", w.Wk(WK::Proc)));
    set->auxdata = std::move(field);
    list->Push(Reference(set));
  }
  return list;
}

ValuePtr MAthide(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* attribute = ArgAtom(call, 5);
  Rule* names = attribute ? w.ruleBase->FindByName(attribute) : nullptr;
  if (!names) return RuleValue::Error("can't find a rule for the attribute name");
  AtomList pattern{w.Intern("is", WK::Word), ArgAtom(call, 2), w.Wk(WK::Apostrophe), w.Wk(WK::s)};
  for (RuleAtom* word : names->pattern) pattern.Append(word);
  pattern.Append(w.Intern("hidden", WK::Word));
  const Rule probe(nullptr, pattern, nullptr);
  // An earlier answer for the same kind and attribute is reused and its stored value overwritten.
  // Hiding and then showing therefore flips one rule from yes to no instead of leaving two that
  // contradict each other.
  Rule* rule = w.ruleBase->FindMatch(probe);
  if (!rule) rule = NewRule(w, w.Wk(WK::ntCondition), pattern, w.Wk(WK::LLgetval));
  const bool show = ArgAtom(call, 1) == w.Intern("show", WK::Word);
  rule->auxdata = RuleValue::Word(show ? w.Wk(WK::no) : w.Wk(WK::yes));
  return Reference(rule);
}

// The list procedures treat this word as no element, so a list built from it alone is empty.
ValuePtr MetaNull(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return RuleValue::Word(w.Wk(WK::nothing)); }

/// Whether `target` is `kind` or on its chain of parents; a chain that comes back on itself ends.
bool OnKindChain(RCLWorld& w, RuleAtom* kind, RuleAtom* target) {
  // With parents A to B to A, the walk tests A and B, fails to insert A again and stops. A null
  // kind is on no chain.
  std::set<RuleAtom*> seen;
  for (RuleAtom* k = kind; k && seen.insert(k).second; k = ParentType(w, k))
    if (k == target) return true;
  return false;
}

/// The rule that made the phrase to judge, looking through rules marked SkipMetaThe; null rejects the phrase.
Rule* JudgedRule(RCLWorld& w, RuleValue& candidate, RuleAtom* target, WK refused) {
  const RuleValue* e = candidate.Child(0);
  auto ruleOf = [&](const RuleValue* node) -> Rule* {
    return node && node->type == ValueType::RuleCall && node->head ? w.ruleBase->FindByName(node->head.get()) : nullptr;
  };
  Rule* r = ruleOf(e);
  if (!r) return nullptr;
  // Steps through wrapper rules to the phrase inside. Pattern slot and child share an index: if
  // the target is slot 1 of the pattern, child 1 is judged next. With no such slot, or several,
  // the choice is unclear and the wrapper itself is judged. A child that is not a rule call
  // rejects the phrase.
  while (e->Count() >= 2 && r->HasMark(w.Wk(WK::SkipMetaThe))) {
    int at = -1, found = 0;
    for (int i = 0; i < r->pattern.Count(); ++i)
      if (r->pattern[i] == target) at = i, ++found;
    if (found != 1) break;
    e = e->Child(at);
    if (!(r = ruleOf(e))) return nullptr;
  }
  return r->HasMark(w.Wk(refused)) ? nullptr : r;
}

RuleAtom* FirstChildKind(RuleValue& candidate) {
  const RuleValue* first = candidate.Child(0);
  return first ? first->kind.get() : nullptr;
}

// The phrase's kind must be the rule's kind or a descendant of it: a phrase of a child kind may
// stand for its parent, but not the other way round.
int MetaChksingPC(Rule& rule, RuleValue& candidate, RCLWorld& w) {
  if (!JudgedRule(w, candidate, w.Wk(WK::ntMetaobject), WK::ToMetaObject)) return 0;
  RuleAtom* s = rule.nonterm.get();
  return s == w.Wk(WK::ntMetaobject) || OnKindChain(w, FirstChildKind(candidate), s) ? 1 : 0;
}

int MetaChkplurPC(Rule& rule, RuleValue& candidate, RCLWorld& w) {
  if (!JudgedRule(w, candidate, w.Wk(WK::ntMetaobjects), WK::ToMetaObject)) return 0;
  RuleAtom *t = FirstChildKind(candidate), *s = rule.nonterm.get();
  RuleAtom *singularT = SingularOf(w, t), *singularS = SingularOf(w, s);
  // When neither kind has a singular, the phrase is accepted without comparing them; when just one
  // lacks it, the phrase is refused.
  if (!singularT || !singularS) return !singularT && !singularS ? 1 : 0;
  return s == w.Wk(WK::ntMetaobject) || OnKindChain(w, t, s) ? 1 : 0;
}

bool HasFormRule(RCLWorld& w, WK form, RuleAtom* kind) {
  const Rule probe(w.Wk(form), AtomList{kind}, w.Wk(WK::LLarg1));
  return w.ruleBase->FindMatch(probe) != nullptr;
}

int VerifyValuePC(Rule& rule, RuleValue& candidate, RCLWorld& w) {
  if (!JudgedRule(w, candidate, w.Wk(WK::ntMetavalue), WK::ToValue)) return 0;
  RuleAtom *t = FirstChildKind(candidate), *s = rule.nonterm.get();
  const bool one = s == w.Wk(WK::ntMetaobject), many = s == w.Wk(WK::ntMetaobjects);
  if (!one && !many) return OnKindChain(w, t, s) ? 1 : 0;
  // The kind must have a lifting rule of the sort MetObDef makes. Where many objects are wanted, a
  // singular kind will do as well; where one is wanted, a plural kind will not.
  const bool accepted = HasFormRule(w, WK::ntMetaobject, t) || (many && HasFormRule(w, WK::ntMetaobjects, t));
  if (!accepted) return 0;
  // Narrows the accepted phrase from the general value to its actual kind, so later checks see
  // that kind. A refused candidate is left untouched.
  if (t && t != w.Wk(WK::ntMetavalue)) candidate.SetKind(t);
  return 1;
}

constexpr ProcEntry kProcs[] = {
    {"MetObDef", MetObDef}, {"MetSubDef", MetSubDef}, {"MetaAtrDef", MetaAtrDef},
    {"MAthide", MAthide},   {"MetaNull", MetaNull},   {"BFatrdef", BFatrdef},
};
// The first two names must match the strings interned in MetObDef, which refers to these functions
// by name only.
constexpr PrecondEntry kPreconditions[] = {
    {"MetaChksingPC", MetaChksingPC},
    {"MetaChkplurPC", MetaChkplurPC},
    {"VerifyValuePC", VerifyValuePC},
};

}  // namespace

ProcTopic KindProcs() { return {kProcs, kPreconditions}; }

}  // namespace lumessa
