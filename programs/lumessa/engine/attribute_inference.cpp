// Finding the attribute that a value belongs to ("make the camera red" sets its colour), testing whether an object's
// attribute holds a value, and checking adjective phrases while a sentence is parsed.
#include "core/base/strings.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/meta_objects.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

/// Whether the rule "is K 's W hidden" says yes.
bool IsHidden(RCLWorld& world, RuleAtom* kind, const AtomList& words) {
  // Held in counted references because `Intern` does not raise an atom's count.
  const AtomRef is = world.Intern("is", WK::Word), hidden = world.Intern("hidden", WK::Word);
  AtomList pattern{is.get(), kind, world.Wk(WK::Apostrophe), world.Wk(WK::s)};
  for (RuleAtom* word : words) pattern.Append(word);
  pattern.Append(hidden.get());
  // The probe names a nonterminal and a pattern but no procedure; the procedure is checked on the
  // rule that comes back.
  const Rule probe(world.Wk(WK::ntCondition), pattern, nullptr);
  Rule* rule = world.ruleBase->FindMatch(probe);
  // A missing rule, another procedure or another answer all mean "not hidden", so an attribute
  // stays visible unless a rule explicitly says yes.
  return rule && rule->proc.get() == world.Wk(WK::LLgetval) && FirstAtom(rule->auxdata.get()) == world.Wk(WK::yes);
}

/// Each named value rule of the ambiguous word's own pattern, in pattern order.
template <class Visit>
void ForEachAlternative(RCLWorld& world, const Rule& words, const Visit& visit) {
  // Rules with equal patterns lie next to each other in the pattern index, so the walk ends at the
  // first one that differs.
  for (int i = world.ruleBase->FirstByPattern(words.pattern);; ++i) {
    Rule* rule = world.ruleBase->ByPatternAt(i);
    if (!rule || !(rule->pattern == words.pattern)) break;
    if (rule->proc.get() == world.Wk(WK::LLgetnmv)) visit(*rule);
  }
}

// Six atoms, since the apostrophe and the "s" are separate ones. It must agree with what
// `GetterPattern` builds for an empty word list.
constexpr int kGetterPrefix = 6;  // "the value of K 's"

}  // namespace

// Looks for a getter rule that produces `type`, kind by kind along the kind chain. The first kind
// with a visible getter settles the answer, and kinds later in the chain are not consulted. The
// answer is the name of the metaattribute rule for the getter's words, or null.
RuleAtom* FindAttributeByType(RCLWorld& world, RuleAtom* kind, RuleAtom* type) {
  if (!type) return nullptr;
  for (RuleAtom* k : KindChain(world, kind)) {
    const AtomList prefix = GetterPattern(world, k, AtomList{});
    Rule* newest = nullptr;
    // The scan relies on the index order: by nonterminal, then by pattern. Getters sharing the
    // prefix are therefore adjacent, and the first mismatch ends the loop.
    for (int i = world.ruleBase->FirstByNonterm(type, prefix);; ++i) {
      Rule* getter = world.ruleBase->ByNontermAt(i);
      if (!getter || getter->nonterm.get() != type || getter->pattern.Count() < kGetterPrefix) break;
      bool matches = true;
      for (int j = 0; j < kGetterPrefix && matches; ++j) matches = getter->pattern[j] == prefix[j];
      if (!matches) break;
      AtomList words;
      // What follows the prefix is the attribute's own wording: in "the value of camera 's field
      // of view" atoms 0 to 5 are the prefix and 6 to 8 give "field of view".
      for (int j = kGetterPrefix; j < getter->pattern.Count(); ++j) words.Append(getter->pattern[j]);
      if (IsHidden(world, k, words)) continue;
      // When several attributes of one kind have this type, the one with the highest `ruid` wins.
      if (!newest || getter->ruid > newest->ruid) newest = getter;
    }
    if (!newest) continue;
    AtomList words;
    for (int j = kGetterPrefix; j < newest->pattern.Count(); ++j) words.Append(newest->pattern[j]);
    const Rule probe(world.Wk(WK::ntMetaattribute), words, nullptr);
    Rule* name = world.ruleBase->FindMatch(probe);
    // A getter whose words have no metaattribute rule ends the search with null; it does not fall
    // back to the next kind.
    return name ? name->name.get() : nullptr;
  }
  return nullptr;
}

// Tries each meaning of the ambiguous word against the kind and succeeds only if exactly one has
// an attribute there. On failure both outputs are null.
bool FindAttributeForAmbiguousValue(RCLWorld& world, RuleAtom* kind, RuleAtom* ambiguous, RuleAtom** attribute,
                                    RuleAtom** value) {
  *attribute = *value = nullptr;
  Rule* words = RuleOfAmbiguous(world, ambiguous);
  if (!words) return false;
  int fitting = 0;
  ForEachAlternative(world, *words, [&](Rule& alternative) {
    RuleAtom* candidate = FirstAtom(alternative.auxdata.get());
    RuleAtom* found = candidate ? FindAttributeByType(world, kind, KindOfAtom(world, candidate)) : nullptr;
    // The first fit is kept, but counting goes on. With three meanings of which two fit, `fitting`
    // ends at 2 and the result is discarded, even if both led to the same attribute.
    if (found && fitting++ == 0) *attribute = found, *value = candidate;
  });
  if (fitting == 1) return true;
  *attribute = *value = nullptr;
  return false;
}

// Ambiguous atoms must be resolved through their alternatives; any other value has a kind of its
// own to search by.
RuleAtom* FindKindAttributeForValue(RCLWorld& world, RuleAtom* kind, RuleAtom* value) {
  if (!value) return nullptr;
  if (value->In(world.Wk(WK::Ambiguous))) {
    RuleAtom *attribute = nullptr, *resolved = nullptr;
    return FindAttributeForAmbiguousValue(world, kind, value, &attribute, &resolved) ? attribute : nullptr;
  }
  return FindAttributeByType(world, kind, KindOfAtom(world, value));
}

RuleAtom* FindAttributeForValue(RCLWorld& world, RuleAtom* object, RuleAtom* value) {
  return FindKindAttributeForValue(world, KindOfAtom(world, object), value);
}

// Picks the meaning whose nonterminal is the kind of `kindOf`, without looking at attributes. Two
// named values with the same words and kind leave it undecided, which gives null.
RuleAtom* ResolveAmbiguousForKind(RCLWorld& world, RuleAtom* kindOf, RuleAtom* ambiguous) {
  Rule* words = RuleOfAmbiguous(world, ambiguous);
  RuleAtom* kind = KindOfAtom(world, kindOf);
  if (!words || !kind) return nullptr;
  int count = 0;
  const Rule probe(kind, words->pattern, world.Wk(WK::LLgetnmv));
  Rule* named = world.ruleBase->FindMatch(probe, &count);
  return named && count == 1 ? FirstAtom(named->auxdata.get()) : nullptr;
}

// Null means no single attribute could be found for the value, so no comparison took place.
ValuePtr MetaObjectHasValue(RCLWorld& world, RuleAtom* object, RuleAtom* value) {
  RuleAtom* attribute = FindAttributeForValue(world, object, value);
  if (!attribute) return nullptr;
  return MetaCompareAttribute(world, object, attribute, value, int(CompareKind::Equal));
}

// Returns 0 to reject the phrase and 1 to let it pass. It rejects only a named or ambiguous value
// that finds no attribute in the kind; whatever it cannot identify passes.
int CheckAdjectiveAttributes(RCLWorld& world, const RuleValue* phrase, RuleAtom* kind) {
  if (!phrase || phrase->type != ValueType::RuleCall || !phrase->head) return 1;
  Rule* rule = world.ruleBase->FindByName(phrase->head.get());
  if (!rule) return 1;
  if (rule->proc.get() == world.Wk(WK::AJmval)) {
    const RuleValue* tested = phrase->Child(0);
    Rule* made = tested ? world.ruleBase->FindByName(tested->head.get()) : nullptr;
    if (!made) return 1;
    // One `LLarg1` rule may wrap the value; it is looked through once to reach the rule that made
    // the value.
    if (made->proc.get() == world.Wk(WK::LLarg1)) {
      tested = tested->Child(0);
      made = tested ? world.ruleBase->FindByName(tested->head.get()) : nullptr;
      if (!made) return 1;
    }
    const bool named = made->proc.get() == world.Wk(WK::LLgetnmv) || made->proc.get() == world.Wk(WK::LLambnmv);
    RuleAtom* value = made->auxdata && made->auxdata->type == ValueType::Word ? made->auxdata->head.get() : nullptr;
    if (named && value && !FindKindAttributeForValue(world, kind, value)) {
      AddParseHint(world, StringPrintf("Possible error: %s has no %s attribute, or more than one",
                                       kind ? kind->name.c_str() : "", value->space ? value->space->name.c_str() : ""));
      return 0;
    }
  }
  // A value that fits may still hold adjectives of its own, through rules that nest them.
  for (const ValuePtr& child : phrase->children)
    if (CheckAdjectiveAttributes(world, child.get(), kind) == 0) return 0;
  return 1;
}

}  // namespace lumessa
