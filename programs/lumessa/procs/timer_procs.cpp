// Timers: the makers, the lookups by number and name, and the tick that fires the timers that are due.
#include <cstdio>

#include "core/base/strings.h"
#include "programs/lumessa/engine/dates.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/printing.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/rule_text.h"
#include "programs/lumessa/engine/stale_references.h"
#include "programs/lumessa/engine/timers.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

// Creates timers, looks them up and fires them. A timer lives in the rule base as time, repetition
// and action fields found by number through TimerField, so nothing here keeps a list of its own.
// The makers gather a start, a repetition and an action and pass them to MakeTimer. MainTimerProc
// then runs FireTimer on each number, which evaluates a due action and either moves the time field
// on through NextFiring or forgets the timer. The repetition travels as text, written by TMrepeat
// and read back by ReadRepetition at each use.
constexpr const char* kMissingStart = "missing both starttime and repetition";
constexpr const char* kNoSuchTimer = "no such timer";
// The latest time a timer may be moved to: DateParts keeps the year in 16 bits.
constexpr int64_t kLatestTicks = int64_t(9999 - 1601) * 365 * kTicksPerDay;

/// The argument at the pattern position of the named nonterminal (a later one overrides an earlier), or null.
RuleValue* ByNonterminal(RCLWorld& w, Rule* rule, RuleValue& call, const char* name) {
  // Without a rule there is no pattern to match against, so the part counts as not given, just
  // like a nonterminal absent from the pattern.
  if (!rule) return nullptr;
  RuleAtom* nonterminal = NonterminalAtom(w, name);
  RuleValue* found = nullptr;
  for (int i = 0; i < rule->pattern.Count(); ++i)
    if (rule->pattern[i] == nonterminal) found = call.Child(i);
  return found;
}

// A missing value or head gives 0, and callers look that up like any other number.
int TimerNumber(const RuleValue* value) { return value && value->head ? int(value->head->number) : 0; }

/// Reads "timer%d"; false for any other text.
bool ReadTimerName(const std::string& text, int& n) {
  // The offset 5 skips the letters of "timer". The bare word fails because sscanf then converts
  // nothing, and n keeps its old value.
  return text.starts_with("timer") && std::sscanf(text.c_str() + 5, "%d", &n) == 1;
}

/// The time one repetition after the present minute, for a repeating timer given no start.
RuleAtom* OneIntervalFromNow(RCLWorld& w, const RuleAtom& repetition) {
  const Repetition step = ReadRepetition(repetition.name);
  DateParts start = LocalNow();
  AddInterval(start, step.count, step.unit);
  return DateTimeAtom(w, start.year, start.month, start.day, start.hour, start.minute, 0, 0);
}

/// The first step of the repetition after the present, from a time at or before it; nothing when the repetition
/// can't move the time forward or would move it past the calendar's end.
std::optional<int64_t> NextFiring(int64_t time, int64_t present, const Repetition& step) {
  // This has to come first: the code below divides by the period or loops until the date passes
  // the present, and both need a step that moves forward.
  if (!step.Advances()) return std::nullopt;
  // Stays 0 for units without a fixed length in ticks, which sends them to the calendar loop at
  // the end.
  int64_t fixed = 0;
  switch (ReadIntervalUnit(step.unit)) {
    case IntervalUnit::Minute: fixed = kTicksPerMinute; break;
    case IntervalUnit::Hour: fixed = kTicksPerHour; break;
    case IntervalUnit::Day: fixed = kTicksPerDay; break;
    case IntervalUnit::Week: fixed = kTicksPerWeek; break;
    default: break;
  }
  if (fixed) {
    // Fixed-length steps: jump over the missed periods at once.
    if (step.count > kLatestTicks / fixed) return std::nullopt;
    // Can't overflow, since the check above keeps the product within kLatestTicks.
    const int64_t period = fixed * step.count;
    // The result is strictly after the present and keeps the phase of the original time. With a
    // time of 10:00, a step of 5 minutes and a present of 10:12, 12 / 5 gives 2, plus 1 makes 3
    // periods, so 10:15. At exactly 10:15 the quotient is 3 and the result 10:20, so the same
    // minute doesn't fire twice.
    const int64_t next = time + ((present - time) / period + 1) * period;
    return next <= kLatestTicks ? std::optional(next) : std::nullopt;
  }
  DateParts date = TicksToDateParts(time);
  // Other units go through the calendar one step at a time, because their length depends on the
  // date. The year is tested after each step, before it could outgrow DateParts.
  while (DatePartsToTicks(date) <= present) {
    AddInterval(date, step.count, step.unit);
    if (date.year >= 9999) return std::nullopt;
  }
  return DatePartsToTicks(date);
}

void FireTimer(RCLWorld& w, int n, int64_t present, ValuePtr* subject) {
  Rule* timeRule = nullptr;
  Rule* actionRule = nullptr;
  RuleValue* time = TimerField(w, "time", &timeRule, n);
  RuleValue* repetition = TimerField(w, "repetition", nullptr, n);
  RuleValue* action = TimerField(w, "action", &actionRule, n);
  // A timer lacking a time or an action is passed over silently, as is one not yet due. A time
  // equal to the present counts as due.
  if (!time || !time->head || !action || present < time->head->integer) return;
  // The due time and the repetition text are copied out now because evaluating the action can
  // change the rule base, after which the field pointers can't be relied on.
  const int64_t due = time->head->integer;
  const std::string repetitionText = repetition && repetition->head ? repetition->head->name : "";

  // An action with stale references is parsed again and stored back in its rule. If that yields
  // nothing, the old expression is kept and evaluated. After the replacement `action` may point to
  // a discarded tree, so the code below reads actionRule->auxdata instead.
  if (CountStaleReferences(w, action) > 0) {
    ValuePtr reparsed;
    if (ReparseExpression(w, action, reparsed) && reparsed) actionRule->auxdata = std::move(reparsed);
  }
  {
    // Evaluates a copy, so an action that forgets or alters its own timer doesn't destroy the tree
    // being evaluated.
    const ValuePtr copy = RuleValue::Copy(actionRule->auxdata.get());
    const ValuePtr result = EvalXtree(copy.get(), subject, w);
    // An error is reported but doesn't end the timer: a repeating one is still moved to its next
    // time.
    if (result && result->type == ValueType::Error) {
      w.showList.Add(result->text);
      if (w.speechOn) w.sayList.Add(result->text);
    }
    FlushOutput(w);
  }
  // The action may have changed the rule base: look the time rule up again.
  timeRule = nullptr;
  TimerField(w, "time", &timeRule, n);
  // The action has removed its own timer, so there is nothing to move on or forget.
  if (!timeRule) return;
  if (repetitionText.empty()) {
    ForgetTimer(w, n);
    return;
  }
  // Counts from the due time rather than the present, so late ticks don't shift the schedule, and
  // missed periods are made up by one firing. An hourly timer due at 9:00 and reached at 11:20
  // fires once and is next due at 12:00.
  const std::optional<int64_t> next = NextFiring(due, present, ReadRepetition(repetitionText));
  if (!next) {
    // A count below 1 or an unknown unit can never move the time past the present: the timer ends here rather
    // than firing on every tick, and a saved world that holds one loses it at its first tick.
    w.showList.Add(StringPrintf("timer%d can't repeat every %s, so it ends", n, repetitionText.c_str()));
    FlushOutput(w);
    ForgetTimer(w, n);
    return;
  }
  const DateParts parts = TicksToDateParts(*next);
  // Only the time value is replaced; the repetition and action stay as they are for the next
  // firing.
  timeRule->auxdata =
      RuleValue::Word(DateTimeAtom(w, parts.year, parts.month, parts.day, parts.hour, parts.minute, 0, 0));
}

ValuePtr MainTimerProc(Rule*, RuleValue&, ValuePtr* subject, RCLWorld& w) {
  // Read once, so that all timers in this tick are judged against the same moment, however long
  // the actions take.
  const int64_t present = DatePartsToTicks(LocalNow());
  // The timers of the rule base, whatever the "all timers" rule says.
  for (int n : TimerNumbers(w)) FireTimer(w, n, present, subject);
  return nullptr;
}

/// Evaluates a timer maker's start or repetition; an error is handed back in `error`.
ValuePtr EvalPart(RCLWorld& w, const RuleValue* node, ValuePtr* subject, ValuePtr& error) {
  if (!node) return nullptr;
  ValuePtr value = EvalXtree(node, subject, w);
  if (value && value->type == ValueType::Error) {
    error = std::move(value);
    return nullptr;
  }
  // A result without a head also comes back as null, with `error` unset, so the caller treats that
  // part as not given.
  return value && value->head ? std::move(value) : nullptr;
}

// A start alone makes a timer that fires once, and a repetition alone first fires one interval
// from now. With both, the start sets the first firing and the repetition the later ones.
ValuePtr MakeTimer(RCLWorld& w, RuleAtom* start, RuleAtom* repetition, ValuePtr action) {
  AtomRef startRef = start, repetitionRef = repetition;
  if (!start && !repetition) return RuleValue::Error(kMissingStart);
  if (!start) startRef = OneIntervalFromNow(w, *repetition);
  return RuleValue::Word(CreateTimer(w, startRef.get(), repetition, std::move(action)));
}

ValuePtr TMsent(Rule* rule, RuleValue& call, ValuePtr* subject, RCLWorld& w) {
  RuleValue* sentence = ByNonterminal(w, rule, call, "sentence");
  // A compound sentence takes precedence when the pattern has both.
  if (RuleValue* compound = ByNonterminal(w, rule, call, "compoundsentence")) sentence = compound;
  if (!sentence) return RuleValue::Error("nothing to do?");
  ValuePtr error;
  // The repetition and start are evaluated now, but the sentence is only copied, so it runs at
  // each firing rather than at creation.
  const ValuePtr repetition = EvalPart(w, ByNonterminal(w, rule, call, "repetition"), subject, error);
  if (error) return error;
  const ValuePtr start = EvalPart(w, ByNonterminal(w, rule, call, "starttime"), subject, error);
  if (error) return error;
  return MakeTimer(w, start ? start->head.get() : nullptr, repetition ? repetition->head.get() : nullptr,
                   RuleValue::Copy(sentence));
}

RuleAtom* HeadOf(const RuleValue* value) { return value ? value->head.get() : nullptr; }

ValuePtr TMalarm(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* start = HeadOf(ByNonterminal(w, rule, call, "starttime"));
  RuleAtom* repetition = HeadOf(ByNonterminal(w, rule, call, "repetition"));
  RuleAtom* now = w.dict->Find("DTnow", w.Wk(WK::Proc));
  // The action is a bare call to DTnow without arguments, evaluated when the alarm fires.
  return MakeTimer(w, start, repetition, RuleValue::Make(ValueType::ProcCall, now));
}

ValuePtr TMremind(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleValue* phrase = ByNonterminal(w, rule, call, "qphrase");
  if (!phrase) return RuleValue::Error("nothing to remind of");
  RuleAtom* start = HeadOf(ByNonterminal(w, rule, call, "starttime"));
  RuleAtom* repetition = HeadOf(ByNonterminal(w, rule, call, "repetition"));
  // Checked before the action is built; MakeTimer would give the same error afterwards.
  if (!start && !repetition) return RuleValue::Error(kMissingStart);
  // Builds a call of LLsay with the word "say" and a list of words. A phrase "feed the cat"
  // becomes "it is time to feed the cat". The phrase is copied first because the new words are
  // inserted into it and the call's own tree must stay unchanged.
  ValuePtr action = RuleValue::Make(ValueType::ProcCall, w.dict->Find("LLsay", w.Wk(WK::Proc)));
  action->Push(RuleValue::Word(w.Intern("say", WK::Word)));
  ValuePtr words = RuleValue::Copy(phrase);
  std::vector<ValuePtr> front;
  for (const char* word : {"it", "is", "time", "to"}) front.push_back(RuleValue::Word(w.Intern(word, WK::Word)));
  words->children.insert(words->children.begin(), std::make_move_iterator(front.begin()),
                         std::make_move_iterator(front.end()));
  action->Push(std::move(words));
  return MakeTimer(w, start, repetition, std::move(action));
}

ValuePtr TMall(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  ValuePtr list = RuleValue::List();
  for (int n : TimerNumbers(w)) list->Push(RuleValue::Word(TimerAtom(w, n)));
  return list;
}

// The time field is what makes a timer count as existing; the other two aren't consulted.
bool TimerExists(RCLWorld& w, int n) { return TimerField(w, "time", nullptr, n) != nullptr; }

ValuePtr TMbynum(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleAtom* number = ArgAtom(call, 2);
  const int n = number ? int(number->number) : 0;
  if (!TimerExists(w, n)) return RuleValue::Error(kNoSuchTimer);
  return RuleValue::Word(TimerAtom(w, n));
}

ValuePtr TMbynam(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  int n = 0;
  if (!ReadTimerName(ArgWord(call, 1), n)) return RuleValue::Error("not a valid timer name");
  if (!TimerExists(w, n)) return RuleValue::Error("not a valid timer");
  return RuleValue::Word(TimerAtom(w, n));
}

int TMchknamPC(Rule&, RuleValue& candidate, RCLWorld& w) {
  RuleValue* word = candidate.Child(0);
  int n = 0;
  // The order matters: n is meaningful only once ReadTimerName has succeeded.
  return word && word->head && ReadTimerName(word->head->name, n) && TimerExists(w, n);
}

ValuePtr TMforget(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  if (!ForgetTimer(w, TimerNumber(Arg(call, 2)))) return RuleValue::Error(kNoSuchTimer);
  return nullptr;
}

ValuePtr TMsay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  RuleValue* timer = Arg(call, 2);
  const int n = TimerNumber(timer);
  RuleValue* time = TimerField(w, "time", nullptr, n);
  if (!time || !time->head) return RuleValue::Error(kNoSuchTimer);
  RuleValue* repetition = TimerField(w, "repetition", nullptr, n);
  RuleValue* action = TimerField(w, "action", nullptr, n);
  // Both texts begin alike and then part: SayTime handles each form of the time, and the action is
  // added to the written one only.
  std::string written = timer->head->name + " at ", spoken = written;
  SayTime(TicksToDateParts(time->head->integer), written, spoken);
  if (repetition && repetition->head) {
    written += " repeating every " + repetition->head->name;
    spoken += " repeating every " + repetition->head->name;
  }
  written += " :: ";
  if (action) {
    AtomList words;
    ValueToWords(w, action, words);
    std::string text;
    TokensToText(w, words, text, true);
    written += text;
  }
  w.showList.Add(written);
  if (w.speechOn) w.sayList.Add(spoken);
  return nullptr;
}

ValuePtr TMrepeat(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const int count = ArgCount(call);
  RuleAtom* unit = ArgAtom(call, count);
  if (!unit) return nullptr;
  RuleAtom* amount = count >= 2 ? ArgAtom(call, count - 1) : nullptr;
  // The unit is the last argument and a number just before it is the count, so 5 and "minutes"
  // give "5 minutes", while a unit alone stands by itself. The cast drops any fraction: 2.5
  // becomes 2.
  const std::string text = amount && amount->In(w.Wk(WK::Number))
                               ? StringPrintf("%d %s", int(amount->number), unit->name.c_str())
                               : unit->name;
  return RuleValue::Word(w.dict->Intern(text, NamespaceAtom(w, "repetition")));
}

constexpr ProcEntry kProcs[] = {
    {"MainTimerProc", MainTimerProc},
    {"$TMsent", TMsent},
    {"TMalarm", TMalarm},
    {"TMremind", TMremind},
    {"TMall", TMall},
    {"TMbynum", TMbynum},
    {"TMbynam", TMbynam},
    {"TMforget", TMforget},
    {"TMsay", TMsay},
    {"TMrepeat", TMrepeat},
};
// Kept apart from the procedures because a check has another signature: it takes the candidate
// value and answers with an int.
constexpr PrecondEntry kChecks[] = {{"TMchknamPC", TMchknamPC}};

}  // namespace

ProcTopic TimerProcs() { return {kProcs, kChecks}; }

}  // namespace lumessa
