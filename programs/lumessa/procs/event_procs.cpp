// Events in sentences: what the event being handled is (its type, typed line, window, numbers and names), what the
// last window, control, menu command and typed line seen were, ending the handling of an event, waiting inside a
// sentence for an event of one type (the others are handled meanwhile), and what to do when the assistant starts.
//
// An event type is a rule of `_eventtype` whose pattern is the event's phrase and whose procedure is `LLmyrul`, so
// its phrase stands for a reference to itself. Elements of the argument list count from 0, as the pattern's do.
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/events.h"
#include "programs/lumessa/engine/messages.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/procs/host_verbs.h"
#include "programs/lumessa/shell/console_lines.h"
#include "programs/lumessa/shell/event_queue.h"

namespace lumessa {
namespace {

/// The event being handled when it is of one of the types, else null.
const EngineEvent* CurrentOf(RCLWorld& w, std::initializer_list<int32_t> types) {
  const EngineEvent* event = w.currentMessage;
  if (!event) return nullptr;
  for (int32_t type : types)
    if (event->type == type) return event;
  return nullptr;
}

ValuePtr Text(RCLWorld& w, const std::string& text) { return RuleValue::Word(StringAtom(w, text)); }

/// A number as the plain number when the rule's phrase ends in the word "number", else under the given kind.
ValuePtr NumberOfKind(Rule* rule, RCLWorld& w, double n, RuleAtom* kind) {
  RuleAtom* plain = NumberAtom(w, n);
  const bool asNumber = rule && !rule->pattern.Empty() && rule->pattern[rule->pattern.Count() - 1]->name == "number";
  if (asNumber || !kind) return RuleValue::Word(plain);
  RuleAtom* atom = w.dict->Intern(plain->name, kind);
  atom->number = plain->number;
  atom->integer = plain->integer;
  return RuleValue::Word(atom);
}

/// The parts of a full name "window|middle|last": the text before the first bar, between the first and the last (or
/// after the only one), and after the last when there are two or more.
struct NameParts {
  std::string window, middle, last;
};
NameParts PartsOf(const EngineEvent& event) {
  NameParts parts;
  event.SplitText(parts.window, parts.middle, parts.last);
  return parts;
}

ValuePtr EVtype(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (!w.currentMessage) return RuleValue::Error("no event type currently available");
  AtomList phrase;
  EventPhrase(w, *w.currentMessage, phrase);
  if (phrase.Empty()) return RuleValue::Error("undefined event type");
  Rule* rule = w.ruleBase->FindMatch(Rule(NonterminalAtom(w, "eventtype"), phrase, w.Wk(WK::LLmyrul)));
  if (!rule) return RuleValue::Error("no rule defines this event type");
  return RuleValue::Word(rule->name.get());
}

ValuePtr EVinput(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  const EngineEvent* event = CurrentOf(w, {kEventInput});
  if (!event) return RuleValue::Error("event's input line currently unavailable");
  return Text(w, event->name.value_or(""));
}

ValuePtr EVwindow(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  const EngineEvent* event = CurrentOf(w, {kEventWindowOpened, kEventWindowClosed, kEventControl, kEventMenu});
  if (!event) return RuleValue::Error("event's window currently unavailable");
  return RuleValue::Word(WindowAtom(w, event->name.value_or("")));
}

ValuePtr EVwindowid(Rule* rule, RuleValue&, ValuePtr*, RCLWorld& w) {
  const EngineEvent* event = CurrentOf(w, {kEventWindowOpened, kEventWindowClosed});
  if (!event) return RuleValue::Error("event's window id currently unavailable");
  return NumberOfKind(rule, w, event->value & 0xFFFF, NamespaceAtom(w, "windowid"));
}

ValuePtr EVmenucmd(Rule* rule, RuleValue&, ValuePtr*, RCLWorld& w) {
  const EngineEvent* event = CurrentOf(w, {kEventMenu});
  if (!event) return RuleValue::Error("event's menu command currently unavailable");
  return NumberOfKind(rule, w, event->value & 0xFFFF, NonterminalAtom(w, "menucmd"));
}

/// A control's number; for a solve request, asked for as a number, the whole value it carries.
ValuePtr EVcontrol(Rule* rule, RuleValue&, ValuePtr*, RCLWorld& w) {
  const bool solve = rule && rule->nonterm.get() == NonterminalAtom(w, "number");
  const EngineEvent* event =
      solve ? CurrentOf(w, {kEventControl, kEventSolveRequested}) : CurrentOf(w, {kEventControl});
  if (!event) return RuleValue::Error("event's control currently unavailable");
  const double n = event->type == kEventControl ? event->value & 0xFFFF : event->value;
  return NumberOfKind(rule, w, n, NonterminalAtom(w, "controlid"));
}

ValuePtr EVnotify(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  const EngineEvent* event = CurrentOf(w, {kEventControl, kEventMenu});
  if (!event) return RuleValue::Error("event's notification code currently unavailable");
  return RuleValue::Word(NumberAtom(w, (uint32_t(event->value) >> 16) & 0xFFFF));
}

ValuePtr EVwname(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  const EngineEvent* event = CurrentOf(w, {kEventWindowOpened, kEventWindowClosed, kEventControl, kEventMenu});
  if (!event) return RuleValue::Error("event's window name currently unavailable");
  return Text(w, PartsOf(*event).window);
}
ValuePtr EVfname(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  const EngineEvent* event = CurrentOf(w, {kEventControl, kEventMenu});
  if (!event) return RuleValue::Error("event's full name currently unavailable");
  return Text(w, event->text.value_or(""));
}
ValuePtr EVcname(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  const EngineEvent* event = CurrentOf(w, {kEventControl});
  if (!event) return RuleValue::Error("event's control name currently unavailable");
  return Text(w, PartsOf(*event).middle);
}
ValuePtr EVcclass(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  const EngineEvent* event = CurrentOf(w, {kEventControl});
  if (!event) return RuleValue::Error("event's control class currently unavailable");
  return Text(w, PartsOf(*event).last);
}
ValuePtr EVmname(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  const EngineEvent* event = CurrentOf(w, {kEventMenu});
  if (!event) return RuleValue::Error("event's menu name currently unavailable");
  return Text(w, PartsOf(*event).middle);
}

/// No further rule runs for the event being handled.
ValuePtr EVcompleted(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  w.eventDone = 1;
  return nullptr;
}

ValuePtr EVlastfull(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Text(w, w.lastUIEvent); }
ValuePtr EVlastclass(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Text(w, w.lastControlText); }
ValuePtr EVlastmnm(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Text(w, w.lastMenuItem); }
ValuePtr EVlastcnm(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Text(w, w.lastControlItem); }
ValuePtr EVlastwnm(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Text(w, w.lastWindowTitle); }
ValuePtr EVlastinput(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return Text(w, w.lastWaitEvent); }
ValuePtr EVlastm(Rule* rule, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (w.lastMenuId == 0) return RuleValue::Error("no last menu command available?");
  return NumberOfKind(rule, w, w.lastMenuId, NamespaceAtom(w, "menucmd"));
}
ValuePtr EVlastc(Rule* rule, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (w.lastItemId == 0) return RuleValue::Error("no last control available?");
  return NumberOfKind(rule, w, w.lastItemId, NamespaceAtom(w, "controlid"));
}
ValuePtr EVlasti(Rule* rule, RuleValue&, ValuePtr*, RCLWorld& w) {
  if (w.lastWindowId == 0) return RuleValue::Error("no last window id?");
  return NumberOfKind(rule, w, w.lastWindowId, NamespaceAtom(w, "windowid"));
}

ValuePtr EVsaytype(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Rule* type = w.ruleBase->FindByName(Item(call, 1));
  if (!type) {
    Respond(w, "unknown event type");
    return nullptr;
  }
  for (RuleAtom* word : type->pattern) Respond(w, word->name);
  return nullptr;
}

/// The one pattern position holding the nonterminal, or -1 when it is there not exactly once.
int OnlyPosition(const Rule& rule, RuleAtom* nonterminal) {
  int found = -1;
  for (int i = 0; i < rule.pattern.Count(); ++i)
    if (rule.pattern[i] == nonterminal) {
      if (found >= 0) return -1;
      found = i;
    }
  return found;
}

/// Waits for an event of one type, handling every other event meanwhile, and then runs the rule's sentence with
/// that event as the current one. A typed line that ends the wait is consumed; another event is then handled as
/// usual. Timer expiries that arrive meanwhile are held back and posted again afterwards. Exit and halt end it.
ValuePtr EVwait(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  const int typeAt = rule ? OnlyPosition(*rule, NonterminalAtom(w, "eventtype")) : -1;
  if (typeAt < 0) return RuleValue::Error("bad rule");
  const ValuePtr type = EvalXtree(call.Child(typeAt), subject, w);
  if (type && type->type == ValueType::Error) return RuleValue::Error("bad return");
  if (!type || type->type != ValueType::Word) return RuleValue::Error("bad eventtype");
  Rule* typeRule = w.ruleBase->FindByName(type->head.get());
  if (!typeRule) {
    Respond(w, "unknown event type");
    return nullptr;
  }
  const AtomList wanted = typeRule->pattern;
  const int sentenceAt = OnlyPosition(*rule, w.Wk(WK::ntCompoundSentence));

  // The main program runs freely while the assistant waits.
  LumessaSession& session = *w.session;
  if (session.LinkBroken())
    session.DropLink();
  else if (session.lockState != 0)
    session.Unlock();
  FlushOutput(w);
  if (ConsoleLines* chat = ChatOutputQueue()) chat->Append("", kLineFocusInput);

  std::vector<int32_t> heldTimers;
  auto postHeldTimers = [&] {
    for (int32_t value : heldTimers) w.queue->PostUnique(kEventSleepEnded, nullptr, value, nullptr, false);
  };
  for (;;) {
    EventPtr event = w.queue->Take(-1);
    if (!event || !w.running) return RuleValue::Error("wait canceled due to exit");
    if (w.haltRequested.exchange(0)) return RuleValue::Error("wait canceled by request");
    if (event->type == kEventSleepEnded) {
      heldTimers.push_back(event->value);
      continue;
    }
    AtomList phrase;
    EventPhrase(w, *event, phrase);
    if (!(phrase == wanted)) {
      HandleMessage(w, std::move(event));
      continue;
    }
    postHeldTimers();
    const bool typed = event->type == kEventInput;
    if (typed) w.lastWaitEvent = event->name.value_or("");
    ValuePtr result;
    if (sentenceAt >= 0) {
      const EngineEvent* savedEvent = w.currentMessage;
      const int32_t savedTyped = w.typedInput;
      w.currentMessage = event.get();
      w.typedInput = 0;
      result = EvalXtree(call.Child(sentenceAt), subject, w);
      w.currentMessage = savedEvent;
      w.typedInput = savedTyped;
    }
    if (typed) {
      if (ConsoleLines* lines = ChatOutputQueue()) lines->Append("", kLineSetInput);
    } else {
      HandleMessage(w, std::move(event));
    }
    return result;
  }
}

/// A rule of "process lumessa startup event" that runs the statement when the assistant starts.
ValuePtr EVstartup(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const AtomList pattern{w.Intern("process", WK::Word), w.Intern("lumessa", WK::Word), w.Intern("startup", WK::Word),
                         w.Intern("event", WK::Word)};
  Rule* rule = NewRule(w, w.Wk(WK::ntSentence), pattern, w.Wk(WK::EXmeans));
  if (!rule) return RuleValue::Error("malformed new rule?");
  rule->auxdata = RuleValue::Copy(call.Child(3));
  return RuleValue::Word(rule->name.get());
}

constexpr ProcEntry kProcs[] = {
    {"EVtype", EVtype},           {"EVinput", EVinput},       {"EVwindow", EVwindow},       {"EVwindowid", EVwindowid},
    {"EVmenucmd", EVmenucmd},     {"EVcontrol", EVcontrol},   {"EVnotify", EVnotify},       {"EVwname", EVwname},
    {"EVfname", EVfname},         {"EVcname", EVcname},       {"EVcclass", EVcclass},       {"EVmname", EVmname},
    {"EVcompleted", EVcompleted}, {"EVlastfull", EVlastfull}, {"EVlastclass", EVlastclass}, {"EVlastmnm", EVlastmnm},
    {"EVlastcnm", EVlastcnm},     {"EVlastwnm", EVlastwnm},   {"EVlastinput", EVlastinput}, {"EVlastm", EVlastm},
    {"EVlastc", EVlastc},         {"EVlasti", EVlasti},       {"EVsaytype", EVsaytype},     {"$EVwait", EVwait},
    {"$EVstartup", EVstartup},
};

}  // namespace

ProcTopic EventProcs() { return {kProcs}; }

}  // namespace lumessa
