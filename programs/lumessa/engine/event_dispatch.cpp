// Running the event rules: the rules whose pattern is "process", the event's phrase and "event". A window event
// tries its name, its number and the plain phrase; a control or menu event the same with "control" or "menu"; every
// rule found runs, highest precedence first, then oldest.
#include <algorithm>

#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/events.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/shell/console_lines.h"
#include "programs/lumessa/shell/event_queue.h"

namespace lumessa {

void GatherEventRules(RCLWorld& world, const AtomList& words, std::vector<Rule*>& rules) {
  AtomList pattern{world.Intern("process", WK::Word)};
  for (RuleAtom* word : words) pattern.Append(word);
  pattern.Append(world.Intern("event", WK::Word));
  if (world.debugLevel) {
    std::string text;
    for (RuleAtom* word : pattern) text += word->name + " ";
    if (text != "process timer update event ") ConsolePrintf("Event fetch %s\n", text.c_str());
  }
  for (int i = world.ruleBase->FirstByPattern(pattern); i >= 0; ++i) {
    Rule* rule = world.ruleBase->ByPatternAt(i);
    if (!rule || !(rule->pattern == pattern)) break;
    if (std::find(rules.begin(), rules.end(), rule) == rules.end()) rules.push_back(rule);
  }
}

void RunEventRules(RCLWorld& world, std::vector<Rule*> rules) {
  std::stable_sort(rules.begin(), rules.end(),
                   [](const Rule* a, const Rule* b) { return CompareEventRules(a, b) < 0; });
  const int32_t savedDone = world.eventDone;
  world.eventDone = 0;
  // Each rule may change the rule base: keep the names and look each up again before it runs.
  std::vector<AtomRef> names;
  for (Rule* rule : rules) names.emplace_back(rule->name.get());
  for (const AtomRef& name : names) {
    if (world.eventDone) break;
    // A rule that an earlier handler deleted is skipped.
    Rule* rule = world.ruleBase->FindByName(name.get());
    if (!rule) continue;
    ValuePtr call = RuleValue::Make(ValueType::RuleCall, rule->name.get());
    for (RuleAtom* word : rule->pattern) call->Push(RuleValue::Word(word));
    // Each rule runs in a scope of its own: nothing it leaves survives it.
    world.savedResolvers.push_back(std::move(world.resolver));
    world.resolver = std::make_unique<Resolver>(world);
    ValuePtr subject;
    const ValuePtr result = EvalXtree(call.get(), &subject, world);
    world.resolver = std::move(world.savedResolvers.back());
    world.savedResolvers.pop_back();
    // Only an error is shown; any other result of an event rule goes unsaid.
    if (result && result->type == ValueType::Error) Respond(world, result->text);
    FlushOutput(world);
  }
  world.eventDone = savedDone;
}

namespace {

RuleAtom* Words(RCLWorld& world, const char* word) { return world.Intern(word, WK::Word); }

}  // namespace

void RunEventWords(RCLWorld& world, const AtomList& eventWords) {
  if (eventWords.Empty()) return;
  std::vector<Rule*> rules;
  GatherEventRules(world, eventWords, rules);
  RunEventRules(world, std::move(rules));
}

void EventPhrase(RCLWorld& world, const EngineEvent& event, AtomList& eventWords) {
  eventWords.Clear();
  auto phrase = [&](std::initializer_list<const char*> words) {
    for (const char* word : words) eventWords.Append(Words(world, word));
  };
  switch (event.type) {
    case kEventWindowOpened: phrase({"window", "opened"}); break;
    case kEventWindowClosed: phrase({"window", "closed"}); break;
    case kEventMoved: phrase({"moravelle", "moved"}); break;
    case 8: phrase({"moravelle", "hidden"}); break;
    case 9: phrase({"moravelle", "closed"}); break;
    case 10: phrase({"selection", "changed"}); break;
    case 11: phrase({"moravelle", "crashed"}); break;
    case 12: phrase({"moravelle", "restored"}); break;
    case kEventSolveRequested: phrase({"solve", "requested"}); break;
    case 14: phrase({"solve", "completed"}); break;
    case 16: phrase({"playback", "stopped"}); break;
    case 17: phrase({"auto", "-", "track", "done"}); break;
    case kEventControl: phrase({"window", "control"}); break;
    case kEventMenu: phrase({"menu", "command"}); break;
    case kEventInput: phrase({"user", "input"}); break;
    case kEventTick: phrase({"timer", "update"}); break;
    default: break;
  }
}

void DispatchWindowEvent(RCLWorld& world, const EngineEvent& event) {
  // Held while the phrases are built: each phrase list takes and drops references on them.
  const AtomRef which = Words(world, event.type == kEventWindowOpened ? "opened" : "closed");
  const AtomRef window = Words(world, "window");
  std::vector<Rule*> rules;
  GatherEventRules(world, {window, StringAtom(world, event.text.value_or("")), which}, rules);
  GatherEventRules(world, {window, NumberAtom(world, event.value & 0xFFFF), which}, rules);
  GatherEventRules(world, {window, which}, rules);
  RunEventRules(world, std::move(rules));
}

void DispatchCommandEvent(RCLWorld& world, const EngineEvent& event) {
  const AtomRef kind = Words(world, event.type == kEventMenu ? "menu" : "control");
  std::vector<Rule*> rules;
  GatherEventRules(world, {kind, StringAtom(world, event.text.value_or(""))}, rules);
  GatherEventRules(world, {kind, NumberAtom(world, event.value & 0xFFFF)}, rules);
  GatherEventRules(world, {kind}, rules);
  RunEventRules(world, std::move(rules));
}

}  // namespace lumessa
