// Dates and times of day: the datetime builders (DT…), the time-of-day builders (TM…) and the speakers.
#include <cmath>

#include "programs/lumessa/engine/dates.h"
#include "programs/lumessa/engine/proc_table.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/world.h"

namespace lumessa {
namespace {

// A missing atom reads as 0, so callers need no null check but can't tell an absent argument from
// a real zero. Positions count from 1.
double ArgNumber(RuleValue& call, int position) {
  RuleAtom* atom = ArgAtom(call, position);
  return atom ? atom->number : 0;
}
// Datetime arguments carry their value in the atom's integer, as ticks, where plain numbers use
// the floating-point field. A missing atom gives 0 ticks here too.
int64_t ArgTicks(RuleValue& call, int position) {
  RuleAtom* atom = ArgAtom(call, position);
  return atom ? atom->integer : 0;
}

// All seven fields go into the atom, so seconds and milliseconds left over from LocalNow are part
// of the value.
ValuePtr DateTimeValue(RCLWorld& w, const DateParts& p) {
  return RuleValue::Word(DateTimeAtom(w, p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond));
}
ValuePtr TimeValue(RCLWorld& w, int hour, int minute) { return RuleValue::Word(TimeAtom(w, hour, minute)); }

/// A day moved by `days` from `from` (or from the present), at the time of day hour × 100 + minute.
ValuePtr AtTimeOfDay(RCLWorld& w, double timeOfDay, int days, const DateParts* from = nullptr) {
  // Working on a copy leaves the caller's date alone. The fields not set below, seconds and
  // milliseconds among them, stay as they were in the starting date.
  DateParts parts = from ? *from : LocalNow();
  const int n = int(timeOfDay);
  if (days) AddInterval(parts, days, "day");
  // The number is split by its decimal digits: 1430 gives hour 14 and minute 30, and 905 gives 9
  // and 5. No range check is made here.
  parts.hour = uint16_t(n / 100);
  parts.minute = uint16_t(n % 100);
  return DateTimeValue(w, parts);
}

ValuePtr DTctime(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return DateTimeValue(w, LocalNow()); }

// Picks the next occurrence of a time of day. At 15:10, 1430 has passed and means tomorrow, while
// 1510 still means today, because only an earlier minute counts as passed.
ValuePtr DT1tm(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const DateParts now = LocalNow();
  const int n = int(ArgNumber(call, 1));
  const int h = n / 100, m = n % 100;
  const bool passed = h < now.hour || (h == now.hour && m < now.minute);
  return AtTimeOfDay(w, n, passed ? 1 : 0);
}

// This proc and the five after it differ only in the day offset (0, 1 or -1) and in where the time
// stands: argument 1 when the time comes first in the phrase, argument 3 when it comes last.
ValuePtr DTtm2d(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return AtTimeOfDay(w, ArgNumber(call, 1), 0); }
ValuePtr DT2dtm(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return AtTimeOfDay(w, ArgNumber(call, 3), 0); }
ValuePtr DTtmt(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return AtTimeOfDay(w, ArgNumber(call, 1), 1); }
ValuePtr DTttm(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return AtTimeOfDay(w, ArgNumber(call, 3), 1); }
ValuePtr DTtmyd(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return AtTimeOfDay(w, ArgNumber(call, 1), -1); }
ValuePtr DTydtm(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) { return AtTimeOfDay(w, ArgNumber(call, 3), -1); }

// The date argument supplies year, month and day, and its own time of day is overwritten. Its
// ticks are used without an offset, since datetime values here are in local time.
ValuePtr DTtmdt(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const DateParts date = TicksToDateParts(ArgTicks(call, 3));
  return AtTimeOfDay(w, ArgNumber(call, 1), 0, &date);
}
ValuePtr DTdttm(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const DateParts date = TicksToDateParts(ArgTicks(call, 1));
  return AtTimeOfDay(w, ArgNumber(call, 3), 0, &date);
}

// Moves forward by 1 to 7 days, never 0. With today as weekday 3, asking for 5 adds 2 days, asking
// for 1 adds 5, and asking for 3 itself adds 7. The argument must use the same numbering as
// DateParts::weekday.
ValuePtr DTdywk(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  DateParts parts = LocalNow();
  const int weekday = int(ArgNumber(call, 1));
  AddInterval(parts, parts.weekday < weekday ? weekday - parts.weekday : weekday - parts.weekday + 7, "day");
  return DateTimeValue(w, parts);
}

// A day of the month already behind us means next month. On the 20th, 5 falls in the next month
// and 20 is today. The time of day stays the present one.
ValuePtr DTthedt(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  DateParts parts = LocalNow();
  const int day = int(ArgNumber(call, 2));
  if (day < parts.day) AddInterval(parts, 1, "month");
  parts.day = uint16_t(day);
  return DateTimeValue(w, parts);
}

// Gives the next occurrence of a month and day, with today counting as this year. On 10 March, 5
// March moves to next year and 10 March does not. DTmoda and DTdamo differ only in which argument
// holds the month.
ValuePtr MonthDay(RCLWorld& w, int month, int day) {
  DateParts parts = LocalNow();
  if (month < parts.month || (month == parts.month && day < parts.day)) AddInterval(parts, 1, "year");
  parts.month = uint16_t(month);
  parts.day = uint16_t(day);
  return DateTimeValue(w, parts);
}
ValuePtr DTmoda(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return MonthDay(w, int(ArgNumber(call, 1)), int(ArgNumber(call, 2)));
}
ValuePtr DTdamo(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return MonthDay(w, int(ArgNumber(call, 2)), int(ArgNumber(call, 1)));
}

// The count is cut toward zero by the cast, so 2.7 counts as 2, and the unit word goes to
// AddInterval as it stands.
ValuePtr DTdelay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  DateParts parts = LocalNow();
  AddInterval(parts, int(ArgNumber(call, 2)), ArgWord(call, 3));
  return DateTimeValue(w, parts);
}
// Counterpart of DTdelay with the count negated. The phrase has one word less in front, so number
// and unit sit one position earlier.
ValuePtr DTago(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  DateParts parts = LocalNow();
  AddInterval(parts, -int(ArgNumber(call, 1)), ArgWord(call, 2));
  return DateTimeValue(w, parts);
}

// A rule's ruid doubles as its creation time in UTC ticks, so the local offset is added before it
// is shown. The offset is the one in force now, not the one at creation.
ValuePtr DTrulcreate(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Rule* rule = w.ruleBase->FindByName(ArgAtom(call, ArgCount(call)));
  if (!rule) return RuleValue::Error("can't find that rule");
  return DateTimeValue(w, TicksToDateParts(rule->ruid + int64_t(LocalOffsetMinutes()) * kTicksPerMinute));
}

// Lists the active rules made at or after a local time, first turned into UTC to be comparable
// with ruid.
ValuePtr DTrlzafter(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  int64_t threshold = ArgTicks(call, ArgCount(call)) - int64_t(LocalOffsetMinutes()) * kTicksPerMinute;
  // A fresh rule id serves as the present time, on the same scale as the ids compared below.
  const int64_t present = NewRuleId();
  // A time still ahead is read as yesterday's: at 10:00, "after 15:00" means 15:00 the day before.
  // If one day back is still in the future, the request is refused.
  if (present < threshold) threshold -= kTicksPerDay;
  if (present < threshold) return RuleValue::Error("asking for rules created after a time in the future");
  ValuePtr list = RuleValue::List();
  for (int i = 0; i < w.ruleBase->ActiveCount(); ++i)
    if (Rule* rule = w.ruleBase->ActiveAt(i); rule && rule->ruid >= threshold)
      list->Push(RuleValue::Word(rule->name.get()));
  return list;
}

// Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int NearestInt(double x) { return int(std::nearbyint(x)); }

/// The hour of a 12-hour dial reading in the named half of the day.
int HalfOfDay(int hour, const std::string& half) {
  // Only the first letter counts, and it must be a lower-case p. An empty word means morning.
  const bool afternoon = !half.empty() && half[0] == 'p';
  // Twelve is the special case: 3 in the afternoon gives 15, 12 in the afternoon stays 12, and 12
  // in the morning becomes 0.
  if (hour < 12) return afternoon ? hour + 12 : hour;
  return afternoon ? hour : hour - 12;
}

// With no half of the day named, the next time the dial shows this reading is chosen.
ValuePtr TM12hr(Rule* rule, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const DateParts now = LocalNow();
  const int x = NearestInt(ArgNumber(call, 1));
  // Twelve becomes 0, so that adding 12 gives noon.
  const int d = x < 12 ? x : x - 12;
  // The same proc serves patterns with and without minutes; the matched rule's third token tells
  // whether argument 3 is a number to read.
  const bool minutesGiven = rule && rule->pattern.Count() >= 3 && rule->pattern[2] == w.Wk(WK::AnyNumber);
  const int m = minutesGiven ? NearestInt(ArgNumber(call, 3)) : 0;
  int hour;
  // Before noon, at 10:00, a reading of 9 has passed and becomes 21, while 11 stays 11.
  if (now.hour <= 11) {
    hour = d < now.hour || (d == now.hour && m < now.minute) ? d + 12 : d;
  } else {
    // After noon, at 14:00, a reading of 3 becomes 15, while 1 has passed as 13 and so falls back
    // to 1, the coming morning.
    const int p = d + 12;
    hour = p < now.hour || (p == now.hour && m < now.minute) ? d : p;
  }
  return TimeValue(w, hour, m);
}

// Accepts a bare hour or hour and minute run together: 9 is 9:00 and 930 is 9:30, with 100 as the
// dividing line.
ValuePtr TM1hr(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const int n = NearestInt(ArgNumber(call, 1));
  const int hour = n >= 100 ? n / 100 : n, minute = n >= 100 ? n % 100 : 0;
  return TimeValue(w, HalfOfDay(hour, ArgWord(call, 2)), minute);
}
ValuePtr TMhrmn(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  return TimeValue(w, HalfOfDay(NearestInt(ArgNumber(call, 1)), ArgWord(call, 4)), NearestInt(ArgNumber(call, 3)));
}
// A 24-hour number, so no half of the day is applied: 1745 gives 17:45 and 45 gives 0:45.
ValuePtr TMmilhr(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  const int n = NearestInt(ArgNumber(call, 1));
  return TimeValue(w, n / 100, n % 100);
}
ValuePtr TMnoon(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return TimeValue(w, 12, 0); }
ValuePtr TMmidn(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) { return TimeValue(w, 0, 0); }

// The written form is always shown; the spoken one is queued only while speech is on.
void Speak(RCLWorld& w, const DateParts& date) {
  std::string written, spoken;
  SayTime(date, written, spoken);
  w.showList.Add(written);
  if (w.speechOn) w.sayList.Add(spoken);
}
ValuePtr DTnow(Rule*, RuleValue&, ValuePtr*, RCLWorld& w) {
  Speak(w, LocalNow());
  return nullptr;
}
// Returns no value, like DTnow; the output lists are its whole effect.
ValuePtr DTsay(Rule*, RuleValue& call, ValuePtr*, RCLWorld& w) {
  Speak(w, TicksToDateParts(ArgTicks(call, 2)));
  return nullptr;
}

constexpr ProcEntry kProcs[] = {
    {"DTctime", DTctime},
    {"DT1tm", DT1tm},
    {"DTtm2d", DTtm2d},
    {"DT2dtm", DT2dtm},
    {"DTtmt", DTtmt},
    {"DTttm", DTttm},
    {"DTtmyd", DTtmyd},
    {"DTydtm", DTydtm},
    {"DTdywk", DTdywk},
    {"DTthedt", DTthedt},
    {"DTmoda", DTmoda},
    {"DTdamo", DTdamo},
    {"DTtmdt", DTtmdt},
    {"DTdttm", DTdttm},
    {"DTdelay", DTdelay},
    {"DTago", DTago},
    {"DTrulcreate", DTrulcreate},
    {"DTrlzafter", DTrlzafter},
    {"TM12hr", TM12hr},
    {"TM1hr", TM1hr},
    {"TMhrmn", TMhrmn},
    {"TMmilhr", TMmilhr},
    {"TMnoon", TMnoon},
    {"TMmidn", TMmidn},
    {"DTnow", DTnow},
    {"DTsay", DTsay},
};

}  // namespace

// The procs above have internal linkage, so a new one can be reached from other files only through
// its entry in kProcs.
ProcTopic DateProcs() { return {kProcs}; }

}  // namespace lumessa
