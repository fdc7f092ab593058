/*
 * Turns the value of a sentence into text for the console and for speech. RespondToResult looks
 * for a rule that acts on the value, then falls back to saying it, adds "ok" or the warnings, and
 * flushes. Both rule searches build a probe rule from words and a kind, match it against the rule
 * base and climb the parent kinds until one matches. The world's showList and sayList collect the
 * output in between, and FlushOutput empties them after each sentence.
 */
#include "programs/lumessa/engine/replies.h"

#include <set>

#include "core/base/strings.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/kinds.h"
#include "programs/lumessa/engine/printing.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/shell/console_lines.h"

namespace lumessa {

RuleAtom* KindOfValue(RCLWorld& world, const RuleValue& value) {
  if (!value.head || !value.head->space) return nullptr;
  return NonterminalAtom(world, BareText(world, *value.head->space));
}

namespace {

/// Runs a rule found for a kind or one of its parents; parent chains that come back to a visited kind stop.
template <class Find>
Rule* FindForKindChain(RCLWorld& world, RuleAtom* kind, const Find& find, int* count) {
  // The nearest kind with a match wins. The count is reset at each step, so it speaks of that kind
  // alone: two rules for a parent don't make a single rule of the child ambiguous.
  std::set<RuleAtom*> visited;
  // Held: a probe that takes and drops the only reference to a fresh atom would end it.
  for (AtomRef held(kind); held && visited.insert(held.get()).second; held = ParentType(world, held.get())) {
    *count = 0;
    if (Rule* rule = find(held.get(), count)) return rule;
  }
  *count = 0;
  return nullptr;
}

// The words must come in the order of the rule's pattern, with the value's own atom in the place
// of the kind. A result other than an error is dropped, so the rule has to do its own answering.
void RunFoundRule(RCLWorld& world, Rule& rule, std::vector<RuleAtom*> words) {
  ValuePtr call = RuleValue::Make(ValueType::RuleCall, rule.name.get());
  for (RuleAtom* word : words) call->Push(RuleValue::Word(word));
  ValuePtr subject;
  const ValuePtr result = EvalXtree(call.get(), &subject, world);
  if (result && result->type == ValueType::Error) Respond(world, result->text);
}

}  // namespace

bool RunDefaultAction(RCLWorld& world, const RuleValue& value) {
  if (value.type != ValueType::Word || !value.head) return false;
  const AtomRef defaultWord = world.Intern("default", WK::Word);
  const AtomRef action = world.Intern("action", WK::Word);
  const AtomRef forWord = world.Intern("for", WK::Word);
  int count = 0;
  Rule* rule = FindForKindChain(
      world, KindOfValue(world, value),
      [&](RuleAtom* kind, int* n) {
        const Rule probe(world.Wk(WK::ntSentence), AtomList{defaultWord, action, forWord, kind}, nullptr);
        return world.ruleBase->FindMatch(probe, n);
      },
      &count);
  if (!rule) return false;
  // Ambiguity is reported but answered with false, so RespondToResult still goes on to say the
  // value.
  if (count > 1) {
    Respond(world, "more than one rule for the default action");
    return false;
  }
  RunFoundRule(world, *rule, {defaultWord, action, forWord, value.head.get()});
  return true;
}

// True only when a "say" rule was run for a word. Lists answer false even if rules ran for their
// elements.
bool SayValue(RCLWorld& world, const RuleValue* value) {
  if (!value) return false;
  switch (value->type) {
    case ValueType::List: {
      const int n = value->Count();
      if (n == 0) {
        Respond(world, "none");
      } else if (n <= 5 || !world.speechOn) {
        for (const ValuePtr& element : value->children) SayValue(world, element.get());
      } else {
        // A long list is spoken in part. With 8 elements and speech on, three are said, then "and
        // 5 more" goes to the say list only, and the other five are said with speechOn at 0. A
        // long list nested among those five sees speechOn at 0 and takes the plain branch, so it
        // can't turn speech back on early.
        for (int i = 0; i < 3; ++i) SayValue(world, value->Child(i));
        world.sayList.Add(StringPrintf("and %d more", n - 3));
        world.speechOn = 0;
        for (int i = 3; i < n; ++i) SayValue(world, value->Child(i));
        world.speechOn = 1;
      }
      return false;
    }
    case ValueType::Word: {
      const AtomRef say = world.Intern("say", WK::Word);
      int count = 0;
      Rule* rule = FindForKindChain(
          world, KindOfValue(world, *value),
          [&](RuleAtom* kind, int* n) {
            const Rule probe(world.Wk(WK::ntSentence), AtomList{say, kind}, nullptr);
            return world.ruleBase->FindMatch(probe, n);
          },
          &count);
      if (rule) {
        RunFoundRule(world, *rule, {say, value->head.get()});
        return true;
      }
      // No "say" rule fits, so the name of the atom is the answer. A word without a head says
      // nothing.
      if (value->head) Respond(world, value->head->name);
      return false;
    }
    default: ConsolePrintf("Bad MetaSAY type? %d\n", int(value->type)); return false;
  }
}

void RespondToResult(RCLWorld& world, const RuleValue* result, bool lastSentence) {
  // An answer said with its unit already is not said again.
  if (result && !world.answerSaid && !RunDefaultAction(world, *result)) SayValue(world, result);
  // The flag covers one sentence, so it is reset even when there was no result.
  world.answerSaid = false;
  // "ok" is for a last sentence that left nothing to show, say or warn about. The test has to come
  // before the warnings are answered and before the flush empties the lists.
  if (lastSentence && world.showList.Empty() && world.sayList.Empty() && world.warnings.Empty()) {
    Respond(world, "ok");
    world.showList.Add(".");
  }
  for (const std::string& warning : world.warnings.Texts()) Respond(world, warning);
  FlushOutput(world);
}

void FlushOutput(RCLWorld& world) {
  if (!world.showList.Empty()) PrintShowList(world, world.showList);
  // With speech off, or without a speech queue, the collected texts are dropped below and not kept
  // for later.
  if (world.speechOn && !world.sayList.Empty()) {
    std::string spoken;
    JoinTexts(world.sayList.Texts(), spoken);
    if (ConsoleLines* speech = SpeechQueue()) speech->Append(spoken.c_str(), kLineSpeak);
  }
  world.showList.Clear();
  world.sayList.Clear();
}

}  // namespace lumessa
