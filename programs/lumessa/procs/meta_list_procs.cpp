// Lists of meta-objects and of values as phrases build them ("the cameras and the trackers", "all trackers except
// these"), each with a precondition that gives the phrase the plural kind it denotes, and named values: words that
// stand for one value of a kind ("define the color "sky" as ...").
#include <algorithm>
#include <vector>

#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

// Builds lists of meta-objects and values, works out the kind of each list phrase, and defines
// words that stand for a value. The list procedures work on evaluated arguments and return new
// values, while the matching preconditions look only at the kinds of the parsed children and set
// the kind of the whole phrase. The two sides are linked by name through the tables at the end.
// MetaNmVl stands apart: it adds rules to the shared rule base and returns the names of those it
// made.
ValuePtr Reference(Rule* rule) { return RuleValue::Word(rule->name.get()); }

bool IsNothing(RCLWorld& w, const RuleValue* value) { return !value || value->head.get() == w.Wk(WK::nothing); }

/// The head atoms of a list's elements, in order; a single value stands for itself.
std::vector<RuleAtom*> AtomsOf(const RuleValue* list) {
  // Elements without a head atom are dropped, and a null list gives no atoms, so callers need no
  // check of their own.
  std::vector<RuleAtom*> atoms;
  if (!list) return atoms;
  if (list->type == ValueType::Word && list->children.empty()) {
    if (list->head) atoms.push_back(list->head.get());
    return atoms;
  }
  for (const ValuePtr& child : list->children)
    if (child && child->head) atoms.push_back(child->head.get());
  return atoms;
}

// A missing element or the word for nothing gives an empty list, not an error.
ValuePtr OneElementList(RCLWorld& w, const RuleValue* element) {
  ValuePtr list = RuleValue::List();
  if (!IsNothing(w, element)) list->Push(element->Copy());
  return list;
}

ValuePtr MetaObL1(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return OneElementList(w, Arg(call, 1)); }
ValuePtr MetaObL3(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return OneElementList(w, Arg(call, ArgCount(call)));
}

ValuePtr MetaObL2(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const RuleValue* list = Arg(call, 1);
  // The element is part 3 when something stands between it and the list, and part 2 when it
  // follows directly.
  const RuleValue* element = Arg(call, ArgCount(call) >= 3 ? 3 : 2);
  // Without a list so far the element starts one.
  ValuePtr grown = list ? list->Copy() : RuleValue::List();
  if (!IsNothing(w, element)) grown->Push(element->Copy());
  return grown;
}

ValuePtr MetaCat(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) {
  std::vector<RuleAtom*> atoms = AtomsOf(Arg(call, 1));
  const std::vector<RuleAtom*> more = AtomsOf(Arg(call, 3));
  atoms.insert(atoms.end(), more.begin(), more.end());
  ValuePtr joined = RuleValue::List();
  // Keeps an atom only if it does not occur earlier: A, B joined with B, C gives A, B, C, because
  // the second B, at index 2, is found among the first two.
  for (size_t i = 0; i < atoms.size(); ++i)
    if (std::find(atoms.begin(), atoms.begin() + ptrdiff_t(i), atoms[i]) == atoms.begin() + ptrdiff_t(i))
      joined->Push(RuleValue::Word(atoms[i]));
  return joined;
}

// The order of the first list is kept, and so are its repeats: A, B, A except B gives A, A.
// Elements are compared as atoms, by identity.
ValuePtr MetaExc(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) {
  const std::vector<RuleAtom*> taken = AtomsOf(Arg(call, 3));
  ValuePtr rest = RuleValue::List();
  for (RuleAtom* atom : AtomsOf(Arg(call, 1)))
    if (std::find(taken.begin(), taken.end(), atom) == taken.end()) rest->Push(RuleValue::Word(atom));
  return rest;
}

// Unlike MetaCat this keeps repeats: 1 joined with the list 1, 2 gives 1, 1, 2. A single first
// value is wrapped in a list so that there is something to push to, but when the first is missing
// the last is returned as it is, unwrapped.
ValuePtr MetaValCat(Rule*, RuleValue& call, ValuePtr*, RCLWorld&) {
  const RuleValue *first = Arg(call, 1), *last = Arg(call, ArgCount(call));
  if (!first) return RuleValue::Copy(last);
  ValuePtr joined = first->Copy();
  if (joined->type == ValueType::Word) {
    ValuePtr list = RuleValue::List();
    list->Push(std::move(joined));
    joined = std::move(list);
  }
  if (last && last->type == ValueType::Word) {
    joined->Push(last->Copy());
  } else if (last && last->type == ValueType::List) {
    for (const ValuePtr& child : last->children) joined->Push(RuleValue::Copy(child.get()));
  }
  return joined;
}

// The kinds the list phrases stand for.

RuleAtom* ChildKind(const RuleValue& node, int index) {
  const RuleValue* child = node.Child(index);
  return child ? child->kind.get() : nullptr;
}
RuleAtom* LastChildKind(const RuleValue& node) { return ChildKind(node, node.Count() - 1); }

// Null means no kind could be worked out; the phrase then keeps the kind it had. The list
// preconditions here always return 1, so they give a phrase its type but never reject it.
void SetKindIf(RuleValue& node, RuleAtom* kind) {
  if (kind) node.SetKind(kind);
}

int MetaObL1PC(Rule&, RuleValue& node, RCLWorld& w) {
  SetKindIf(node, PluralOf(w, ChildKind(node, 0)));
  return 1;
}
int MetaObL3PC(Rule&, RuleValue& node, RCLWorld& w) {
  SetKindIf(node, PluralOf(w, LastChildKind(node)));
  return 1;
}

int MetaObL2PC(Rule&, RuleValue& node, RCLWorld& w) {
  RuleAtom *list = ChildKind(node, 0), *element = LastChildKind(node);
  RuleAtom* single = SingularOf(w, list);
  // A list whose kind has no singular cannot be compared with the element, so its kind stays as it
  // is.
  if (!single) return 1;
  if (single == element) {
    SetKindIf(node, list);
    return 1;
  }
  // An element of another kind widens the list: a camera list that gains a tracker becomes the
  // plural of the nearest kind they share, if there is one with a plural.
  SetKindIf(node, PluralOf(w, CommonAncestor(w, single, element)));
  return 1;
}

int MetaCatPC(Rule&, RuleValue& node, RCLWorld& w) {
  RuleAtom *first = ChildKind(node, 0), *last = LastChildKind(node);
  if (first && first == last) {
    SetKindIf(node, first);
    return 1;
  }
  RuleAtom *a = SingularOf(w, first), *b = SingularOf(w, last);
  if (a && b) SetKindIf(node, PluralOf(w, CommonAncestor(w, a, b)));
  return 1;
}

int MetaExcPC(Rule&, RuleValue& node, RCLWorld&) {
  SetKindIf(node, ChildKind(node, 0));
  return 1;
}

int MetaValCatPC(Rule&, RuleValue& node, RCLWorld& w) {
  RuleAtom *first = ChildKind(node, 0), *last = LastChildKind(node);
  RuleAtom* a = SingularOf(w, first);
  RuleAtom* b = SingularOf(w, last);
  // Either side may be one value or a list, so each is reduced to its singular where it has one
  // before they are compared.
  RuleAtom* common = CommonAncestor(w, a ? a : first, b ? b : last);
  RuleAtom* plural = PluralOf(w, common);
  SetKindIf(node, plural ? plural : common);
  return 1;
}

// Named values.

ValuePtr MetaNmVl(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom *kind = ArgAtom(call, 2), *value = ArgAtom(call, 6);
  const AtomList words = ArgTokens(call, 8);
  if (!kind || !value || words.Empty()) return RuleValue::Error("bad named value definition");
  // The words dark and blue give the tag namedmetavalue_dark_blue, so all rules for the same words
  // share one tag, whatever their kind.
  std::string tagText = "namedmetavalue";
  for (RuleAtom* word : words) tagText += "_" + word->name;
  const AtomRef tag = w.Intern(tagText, WK::String);
  const AtomRef ambiguous = NonterminalAtom(w, "namedmetavalue");
  ValuePtr added = RuleValue::List();

  // Words that already name a value of some kind are read through one ambiguity rule.
  const bool used = w.ruleBase->FindMatch(Rule(nullptr, words, w.Wk(WK::LLgetnmv))) != nullptr;
  // The test for earlier use has to come before the new rule is made, or it would find that rule.
  // The second definition of the same words adds the ambiguity rule; a third finds it in place.
  if (used && !w.ruleBase->FindMatch(Rule(ambiguous.get(), words, w.Wk(WK::LLambnmv)))) {
    Rule* rule = NewRule(w, ambiguous.get(), words, w.Wk(WK::LLambnmv));
    rule->SetSelectOver(tag.get(), 20);
    added->Push(Reference(rule));
  }

  Rule* named = NewRule(w, kind, words, w.Wk(WK::LLgetnmv));
  named->SetSelectOver(tag.get(), 0);
  // Interned in the namespace of the kind, so the same value named for two kinds is kept as two
  // distinct atoms.
  RuleAtom* typed = InternAs(w, value, NamespaceAtom(w, BareText(w, *kind)));
  ValuePtr stored = RuleValue::Word(typed);
  stored->SetKind(kind);
  named->auxdata = std::move(stored);
  added->Push(Reference(named));

  // Needed once for each kind, not for each name: it lets a value of this kind be read as an
  // ambiguous named value. Later definitions for the kind skip the block, so the value that comes
  // first decides whether NamedString is set.
  if (!w.ruleBase->FindProducing(ambiguous.get(), kind, nullptr)) {
    Rule* rule = NewRule(w, ambiguous.get(), AtomList{kind}, w.Wk(WK::LLarg1));
    if (!rule->HasMark(w.Wk(WK::Transparent))) rule->marks.Append(w.Wk(WK::Transparent));
    if (value->In(w.Wk(WK::String)) && !rule->HasMark(w.Wk(WK::NamedString))) rule->marks.Append(w.Wk(WK::NamedString));
    added->Push(Reference(rule));
  }

  const AtomRef say = w.Intern("say", WK::Word);
  if (!w.ruleBase->FindMatch(Rule(w.Wk(WK::ntSentence), AtomList{say.get(), kind}, nullptr))) {
    Rule* rule = NewRule(w, w.Wk(WK::ntSentence), AtomList{say.get(), kind}, w.dict->Find("SAYnmvl", w.Wk(WK::Proc)));
    added->Push(Reference(rule));
  }
  // Holds only the rules made by this call: at least the named value itself, and at most four.
  return added;
}

constexpr ProcEntry kProcs[] = {
    {"MetaObL1", MetaObL1}, {"MetaObL2", MetaObL2},     {"MetaObL3", MetaObL3}, {"MetaCat", MetaCat},
    {"MetaExc", MetaExc},   {"MetaValCat", MetaValCat}, {"MetaNmVl", MetaNmVl},
};
constexpr PrecondEntry kPreconditions[] = {
    {"MetaObL1PC", MetaObL1PC}, {"MetaObL2PC", MetaObL2PC}, {"MetaObL3PC", MetaObL3PC},
    {"MetaCatPC", MetaCatPC},   {"MetaExcPC", MetaExcPC},   {"MetaValCatPC", MetaValCatPC},
};

}  // namespace

ProcTopic MetaListProcs() { return {kProcs, kPreconditions}; }

}  // namespace lumessa
