// Meta-objects: kind phrases with adjectives ("trackers with error over 1", "tracker with error over 3"), the
// adjective tests that filter a list of candidates (the subject) by an attribute's value, a comparison or the name,
// and counting and listing the objects of a kind. "containing" keeps the names that hold the text anywhere.
#include <strings.h>

#include <set>

#include "core/base/strings.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/meta_objects.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/procs/host_verbs.h"

namespace lumessa {
namespace {

/// Part k (from 1) of an unevaluated call, evaluated against the subject.
ValuePtr EvalPart(RuleValue& call, int position, ValuePtr* subject, RCLWorld& w) {
  // A missing part and a part that evaluates to nothing both come back as null, so callers can't
  // tell them apart and test for null themselves.
  RuleValue* part = Arg(call, position);
  return part ? EvalXtree(part, subject, w) : nullptr;
}

// Null is not an error here. Callers that need a value must check for null separately after this
// test.
bool IsError(const ValuePtr& value) { return value && value->type == ValueType::Error; }

/// Evaluates an adjective phrase against a list of candidates.
ValuePtr Apply(RuleValue& call, int position, ValuePtr& candidates, RCLWorld& w) {
  // The candidates take the place of the caller's subject, so the adjective sees the list as
  // narrowed so far. The pointer handed on is never null, but the value behind it may be, which is
  // why the list tests check both.
  return EvalPart(call, position, &candidates, w);
}

/// A plural kind phrase: every object of the kind, passed through the adjective parts in the order given.
ValuePtr PluralPhrase(RuleValue& call, ValuePtr* subject, RCLWorld& w, int kindPart,
                      std::initializer_list<int> adjectives) {
  ValuePtr kind = EvalPart(call, kindPart, subject, w);
  // Errors are passed on unchanged, so the user gets the message of the innermost part that
  // failed.
  if (IsError(kind)) return kind;
  if (!kind || !kind->head) return RuleValue::Error("can't find the 'all whatevers' rule");
  // A kind or an adjective that yields no value is no failure: the next adjective is asked what it makes of that.
  ValuePtr candidates = AllOfKind(w, kind->head->name, subject);
  if (IsError(candidates)) return candidates;
  // The order of the list is the order of filtering: with {3, 1}, part 3 sees the whole kind and
  // part 1 sees only what part 3 let through.
  for (int adjective : adjectives) {
    ValuePtr passed = Apply(call, adjective, candidates, w);
    if (IsError(passed)) return passed;
    candidates = std::move(passed);
  }
  return candidates;
}

/// A singular kind phrase: the objects of the kind's plural passed through the adjective parts, of which exactly
/// one must be left.
ValuePtr SingularPhrase(RuleValue& call, ValuePtr* subject, RCLWorld& w, int kindPart,
                        std::initializer_list<int> adjectives, const char* noPlural) {
  ValuePtr kind = EvalPart(call, kindPart, subject, w);
  if (IsError(kind)) return kind;
  // The phrase names one object, but candidates are gathered under the plural, so the kind's word
  // is first made a nonterminal and its plural looked up. No kind and no plural both end in the
  // caller's message.
  RuleAtom* plural = kind && kind->head ? PluralOf(w, NonterminalAtom(w, BareText(w, *kind->head))) : nullptr;
  if (!plural) return RuleValue::Error(noPlural);
  ValuePtr candidates = AllOfKind(w, BareText(w, *plural), subject);
  if (IsError(candidates)) return candidates;
  // Every adjective is applied, to no value too; the list is judged once they all have.
  for (int adjective : adjectives) {
    ValuePtr passed = Apply(call, adjective, candidates, w);
    if (IsError(passed)) return passed;
    candidates = std::move(passed);
  }
  // No value at all counts as none left, the same as an empty list.
  if (!candidates || candidates->Count() == 0) return RuleValue::Error("there aren't any of those");
  if (candidates->Count() > 1) return RuleValue::Error("there are more than one of those");
  // The answer is the object itself, not a list of one, and is copied because the candidate list
  // ends with this call.
  return RuleValue::Copy(candidates->Child(0));
}

// The adjective stands before the kind: part 1 filters the kind of part 2.
ValuePtr MetaAdj1(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return SingularPhrase(call, subject, w, 2, {1}, "can't find the plural form");
}
// The kind comes first here: part 2 filters the kind of part 1.
ValuePtr MetaAdj3(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return SingularPhrase(call, subject, w, 1, {2}, "can't find plural form");
}
// The kind in part 2 stands between two adjectives. The one after it, part 3, is applied first,
// and the one before it, part 1, filters the result.
ValuePtr MetaAdj5(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return SingularPhrase(call, subject, w, 2, {3, 1}, "can't find plural form");
}

// The plural forms use the same part numbers as their singular counterparts, but return the list
// as it is: an empty one or several objects is no error.
ValuePtr MetaAdj2(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return PluralPhrase(call, subject, w, 2, {1});
}
ValuePtr MetaAdj4(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return PluralPhrase(call, subject, w, 1, {2});
}
ValuePtr MetaAdj6(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return PluralPhrase(call, subject, w, 2, {3, 1});
}

/// The value tests: the subject's objects whose attribute that the value belongs to holds it (or, negated, does not).
ValuePtr ValueTest(RuleValue& call, int position, ValuePtr* subject, RCLWorld& w, bool negated) {
  // The value is evaluated before the list is checked, so an error in the value is reported ahead
  // of a bad list.
  ValuePtr value = EvalPart(call, position, subject, w);
  if (IsError(value)) return value;
  if (!value || value->type != ValueType::Word || !value->head) return RuleValue::Error("bad adjective test value");
  if (!subject || !*subject || (*subject)->type != ValueType::List) return RuleValue::Error("bad adjective test list");
  // Results go into a new list of copies; the subject is left unchanged, which matters when
  // another adjective is evaluated against the same subject, as in AJorCC.
  ValuePtr passed = RuleValue::List();
  for (const ValuePtr& element : (*subject)->children) {
    RuleAtom* object = element ? element->head.get() : nullptr;
    ValuePtr answer = MetaObjectHasValue(w, object, value->head.get());
    // A null answer means the object has no attribute that takes such values. That ends the whole
    // test with an error, even if earlier objects have already passed.
    if (!answer) {
      const RuleAtom* valueKind = value->head->space;
      return RuleValue::Error(StringPrintf("%s doesn't have an attribute with %s values",
                                           object ? object->name.c_str() : "",
                                           valueKind ? valueKind->name.c_str() : ""));
    }
    if (IsError(answer)) return answer;
    // Atoms are compared by identity. For objects answering yes, no, yes, the plain test keeps the
    // first and third and the negated one keeps the second. An answer that is neither atom keeps
    // the object out of both.
    if (answer->head.get() == w.Wk(negated ? WK::no : WK::yes)) passed->Push(element->Copy());
  }
  return passed;
}

ValuePtr AJmval(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return ValueTest(call, 1, subject, w, false);
}
// The value is the last part, however many words the negated pattern has before it.
ValuePtr AJnmval(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return ValueTest(call, ArgCount(call), subject, w, true);
}

// The comparison isn't in the call but in the wording of the rule that made it, so this proc can't
// work without its rule.
ValuePtr AJcmp(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  if (!rule) return RuleValue::Error("bad rule");
  int position = -1;
  const int kind = ComparisonOfPattern(w, *rule, w.Wk(WK::ntMetavalue), position);
  if (kind < 0) return RuleValue::Error("bad rule");
  // `position` counts pattern elements from 0 while parts count from 1, hence the + 1: a value at
  // index 2 is part 3.
  ValuePtr value = EvalPart(call, position + 1, subject, w);
  if (IsError(value)) return value;
  if (!value || value->type != ValueType::Word || !value->head) return RuleValue::Error("bad adjective test value");
  if (!subject || !*subject || (*subject)->type != ValueType::List) return RuleValue::Error("bad adjective test list");
  // Part 1 names the attribute to compare. It too must evaluate to a word, since its atom is
  // handed to every comparison below.
  ValuePtr attribute = EvalPart(call, 1, subject, w);
  if (IsError(attribute)) return attribute;
  if (!attribute || attribute->type != ValueType::Word || !attribute->head)
    return RuleValue::Error("bad adjective metaattribute name");
  ValuePtr passed = RuleValue::List();
  // Kept in a named local so that it lasts through the whole loop; as an unnamed temporary it
  // would end on this line, before the first comparison.
  const ReadAheadScope readAhead(w, attribute->head.get(), subject->get());
  for (const ValuePtr& element : (*subject)->children) {
    if (!element || !element->head) continue;
    const ValuePtr answer =
        MetaCompareAttribute(w, element->head.get(), attribute->head.get(), value->head.get(), kind);
    // Only a yes keeps an object. One that gives no answer is left out and the rest are still
    // compared, whereas ValueTest stops with an error.
    if (answer && answer->head.get() == w.Wk(WK::yes)) passed->Push(element->Copy());
  }
  return passed;
}

/// One adjective applied to the result of another.
ValuePtr Chain(RuleValue& call, ValuePtr* subject, RCLWorld& w, int first, int second) {
  ValuePtr narrowed = EvalPart(call, first, subject, w);
  if (IsError(narrowed)) return narrowed;
  // The first result becomes the subject of the second adjective, so it has to be a list. A null
  // is refused here, while the kind phrases above pass it on.
  if (!narrowed || narrowed->type != ValueType::List) return RuleValue::Error("bad adjective test list");
  return Apply(call, second, narrowed, w);
}
// Two adjectives side by side: part 2 narrows first, then part 1 filters what is left.
ValuePtr AJandSC(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) { return Chain(call, subject, w, 2, 1); }
// Parts 1 and 3 are the adjectives, applied from left to right; part 2 is not evaluated.
ValuePtr AJandCC(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) { return Chain(call, subject, w, 1, 3); }

// Both sides are evaluated against the same subject, not one against the other's result, and then
// merged. If the first gives a, b and the second b, c, the answer is a, b, c: the first side's
// order, then what the second adds.
ValuePtr AJorCC(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  ValuePtr first = EvalPart(call, 1, subject, w);
  if (IsError(first)) return first;
  ValuePtr second = EvalPart(call, 3, subject, w);
  if (IsError(second)) return second;
  if (!first || first->type != ValueType::List) return RuleValue::Error("bad adjective test list");
  std::set<RuleAtom*> seen;
  // Only words can be recognised as repeats, by their atom. Elements of other types are not
  // recorded here, and those of the second list are appended without a check.
  for (const ValuePtr& element : first->children)
    if (element && element->type == ValueType::Word && element->head) seen.insert(element->head.get());
  // A second side that is no list adds nothing, and the first list is the answer.
  if (second && second->type == ValueType::List)
    for (const ValuePtr& element : second->children)
      if (!element || element->type != ValueType::Word || !element->head || !seen.contains(element->head.get()))
        first->Push(RuleValue::Copy(element.get()));
  return first;
}

// These three hand the subject straight to one part of the call and return its result, for
// patterns that only wrap another adjective.
ValuePtr AJpass1(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) { return EvalPart(call, 1, subject, w); }
ValuePtr AJpass2(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) { return EvalPart(call, 2, subject, w); }
ValuePtr AJpass3(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) { return EvalPart(call, 3, subject, w); }

// Name tests. They take their candidates from the kind's "all" rule and read each candidate's name attribute.

/// The attribute that holds names: the rule `_metaattribute` ::= "name".
RuleAtom* NameAttribute(RCLWorld& w) {
  // Held in a reference for the whole lookup, because the rule searched for is built from the bare
  // pointer.
  const AtomRef name = w.Intern("name", WK::Word);
  Rule* rule = w.ruleBase->FindMatch(Rule(w.Wk(WK::ntMetaattribute), AtomList{name.get()}, w.Wk(WK::LLmyrul)));
  // The attribute is known by the name atom of the rule that defines it. Null means there is no
  // such rule, and both callers turn that into an error.
  return rule ? rule->name.get() : nullptr;
}

/// The candidate's name, or null when it has no usable one (a missing name is also complained about).
ValuePtr NameOf(RCLWorld& w, RuleAtom* attribute, const ValuePtr& candidate) {
  ValuePtr name = MetaGetAttribute(w, candidate ? candidate->head.get() : nullptr, attribute);
  if (!name) {
    w.warnings.Add("objects don't have a name?");
    return nullptr;
  }
  // A name that is not a string word is skipped without a warning; only a missing one is reported.
  if (name->type != ValueType::Word || !name->head || !name->head->In(w.Wk(WK::String))) return nullptr;
  return name;
}

// Part 1 is the kind and part 3 the name sought. The first candidate whose name matches, ignoring
// case, is returned, so several objects of the same name are no error here, unlike in
// SingularPhrase.
ValuePtr AJnamed(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  const std::string sought = ArgWord(call, 3);
  RuleAtom* kindWord = ArgAtom(call, 1);
  RuleAtom* kind = kindWord ? NonterminalAtom(w, BareText(w, *kindWord)) : nullptr;
  RuleAtom* plural = PluralOf(w, kind);
  if (!plural) return RuleValue::Error("can't find plural form");
  RuleAtom* attribute = NameAttribute(w);
  if (!attribute) return RuleValue::Error("no name metaattribute?");
  ValuePtr candidates = AllOfKind(w, BareText(w, *plural), subject);
  if (IsError(candidates)) return candidates;
  // With no candidate list the loop is skipped and the answer is the same "could not find" error
  // as when no name matches.
  if (candidates)
    for (const ValuePtr& candidate : candidates->children)
      if (ValuePtr name = NameOf(w, attribute, candidate); name && EqualsNoCase(name->head->name, sought))
        return candidate->Copy();
  return RuleValue::Error(StringPrintf("could not find a %s named %s", kind->name.c_str(), sought.c_str()));
}

enum class NameTest { Starting, Ending, Containing };

bool NamePasses(NameTest test, const std::string& name, const std::string& text) {
  // This must come first: the sizes are unsigned, so the subtraction in the Ending case would wrap
  // round for a name shorter than the text.
  if (name.size() < text.size()) return false;
  if (test == NameTest::Starting) return strncasecmp(name.c_str(), text.c_str(), text.size()) == 0;
  // The comparison starts where a tail of the text's length begins: for "Tracker1" and "er1" the
  // sizes are 8 and 3, so it starts at offset 5 and matches.
  if (test == NameTest::Ending)
    return strncasecmp(name.c_str() + name.size() - text.size(), text.c_str(), text.size()) == 0;
  // The last offset tried is the one where the text just fits: 5 for sizes 8 and 3. An empty text
  // matches at offset 0, as it does in the other two tests.
  for (size_t at = 0; at + text.size() <= name.size(); ++at)
    if (strncasecmp(name.c_str() + at, text.c_str(), text.size()) == 0) return true;
  return false;
}

ValuePtr NameFilter(RuleValue& call, ValuePtr* subject, RCLWorld& w, NameTest test) {
  // Read from the end, so that the text is found whether or not a "not" lengthens the phrase.
  const std::string text = ArgWord(call, ArgCount(call));
  const bool negated = ArgWord(call, 2) == "not";
  RuleAtom* kindWord = ArgAtom(call, 1);
  if (!kindWord) return RuleValue::Error("can't find the 'all whatevers' rule");
  // The kind word is used as it stands, with no plural looked up, whereas AJnamed starts from a
  // singular and has to find the plural.
  const std::string kindName = BareText(w, *NonterminalAtom(w, BareText(w, *kindWord)));
  RuleAtom* attribute = NameAttribute(w);
  if (!attribute) return RuleValue::Error("no name metaattribute?");
  ValuePtr candidates = AllOfKind(w, kindName, subject);
  if (IsError(candidates)) return candidates;
  // No candidates, or none that pass, gives an empty list rather than an error.
  ValuePtr passed = RuleValue::List();
  if (candidates)
    for (const ValuePtr& candidate : candidates->children) {
      ValuePtr name = NameOf(w, attribute, candidate);
      if (!name || name->head->name.size() < text.size()) continue;
      // Comparing with `negated` flips the test: for names "Cam1" and "Box1" and the text "cam",
      // starting with it keeps "Cam1" and not starting with it keeps "Box1".
      if (NamePasses(test, name->head->name, text) != negated) passed->Push(candidate->Copy());
    }
  return passed;
}

ValuePtr AJstarting(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return NameFilter(call, subject, w, NameTest::Starting);
}
ValuePtr AJending(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return NameFilter(call, subject, w, NameTest::Ending);
}
ValuePtr AJcontaining(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  return NameFilter(call, subject, w, NameTest::Containing);
}

/// Drops a reading of a kind phrase whose adjectives test a named value that no attribute of the kind holds.
int MetaAdjPC(Rule& rule, RuleValue& candidate, RCLWorld& w) {
  // Returning 1 keeps the reading. Every case this function can't judge does so, and only the
  // attribute check at the end can give another verdict.
  const AtomRef compound = NonterminalAtom(w, "compoundadjective");
  const RuleValue *adjective = nullptr, *kindPart = nullptr;
  bool plural = false;
  // Pattern elements and the candidate's children are walked in step, and the shorter of the two
  // ends the loop.
  for (int i = 0; i < rule.pattern.Count() && i < candidate.Count(); ++i) {
    RuleAtom* element = rule.pattern[i];
    if (element == compound.get()) adjective = candidate.Child(i);
    if (element == w.Wk(WK::ntMetaobjectName) || element == w.Wk(WK::ntMetaobjectsName)) kindPart = candidate.Child(i);
    if (element == w.Wk(WK::ntMetaobjectsName)) plural = true;
  }
  if (!adjective || !kindPart || kindPart->type != ValueType::RuleCall) return 1;
  Rule* made = w.ruleBase->FindByName(kindPart->head.get());
  // The kind's word can be read without evaluating anything only if the rule just passes on its
  // first argument; then child 0 is that word.
  if (!made || made->proc.get() != w.Wk(WK::LLarg1)) return 1;
  const RuleValue* word = kindPart->Child(0);
  if (!word || word->type != ValueType::Word || !word->head) return 1;
  RuleAtom* kind = NonterminalAtom(w, word->head->name);
  // Attributes are checked against the singular kind, so a plural is converted first. If it has no
  // singular, the reading is kept.
  if (plural && !(kind = SingularOf(w, kind))) return 1;
  return CheckAdjectiveAttributes(w, adjective, kind);
}

/// Part 4 of a four-part call, else part 3: "how many trackers" and "how many of the trackers".
int CountedPart(RuleValue& call) { return ArgCount(call) == 4 ? 4 : 3; }

// Anything that is not a list, null included, counts as 0.
int ElementCount(const RuleValue* value) { return value && value->type == ValueType::List ? value->Count() : 0; }

// The count is shown, and also spoken when speech is on. The null result means the proc yields no
// value, unlike the two below, which return the number.
ValuePtr MetaCntS(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const std::string text = StringPrintf("%d", ElementCount(Arg(call, 3)));
  w.showList.Add(text);
  if (w.speechOn) w.sayList.Add(text);
  return nullptr;
}
ValuePtr MetaCntE(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  // The part is counted as it stands in the call, with no evaluation here, so it must already be a
  // list to give more than 0.
  return RuleValue::Word(NumberAtom(w, ElementCount(Arg(call, CountedPart(call)))));
}
ValuePtr MetaCntN(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  ValuePtr all = AllOfKind(w, ArgWord(call, CountedPart(call)), subject);
  // Checked before counting, since an error is not a list and would otherwise be reported as 0.
  if (IsError(all)) return all;
  return RuleValue::Word(NumberAtom(w, ElementCount(all.get())));
}
ValuePtr MetaAll(Rule*, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  // The kind's name is the last part, so patterns of different lengths can share this proc.
  return AllOfKind(w, ArgWord(call, ArgCount(call)), subject);
}

// The procs have internal linkage, so this table is the only way to reach them from outside: a new
// one needs a row here. A leading "$" is part of the name, and some names have none.
constexpr ProcEntry kProcs[] = {
    {"$MetaAdj1", MetaAdj1},    {"$MetaAdj3", MetaAdj3}, {"$MetaAdj5", MetaAdj5},
    {"$AJmval", AJmval},        {"$AJnmval", AJnmval},   {"AJnamed", AJnamed},
    {"AJstarting", AJstarting}, {"AJending", AJending},  {"AJcontaining", AJcontaining},
    {"$MetaAdj2", MetaAdj2},    {"$MetaAdj4", MetaAdj4}, {"$MetaAdj6", MetaAdj6},
    {"$AJcmp", AJcmp},          {"$AJandSC", AJandSC},   {"$AJandCC", AJandCC},
    {"$AJorCC", AJorCC},        {"$AJpass1", AJpass1},   {"$AJpass2", AJpass2},
    {"$AJpass3", AJpass3},      {"MetaCntS", MetaCntS},  {"MetaCntE", MetaCntE},
    {"MetaCntN", MetaCntN},     {"MetaAll", MetaAll},
};

// Preconditions are kept apart because their signature differs: they take the rule and the
// candidate by reference and return an int, not a value.
constexpr PrecondEntry kPreconditions[] = {
    {"MetaAdjPC", MetaAdjPC},
};

}  // namespace

// Both tables are constants at namespace scope, so they outlast the returned topic.
ProcTopic MetaProcs() { return {kProcs, kPreconditions}; }

}  // namespace lumessa
