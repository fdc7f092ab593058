// The date and time-of-day built-ins against a fixed present (Tuesday 29 December 2026, 10:00 local time), and
// frame values.
#include "builtin_call_fixture.h"
#include "date_ticks.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"

namespace lumessa::testing {
namespace {

class DateProcsTest : public BuiltinCallTest {
 protected:
  void SetUp() override { SetLocalNowOverride(At(2026, 12, 29, 10, 0) + 42 * 10'000'000); }
  void TearDown() override { SetLocalNowOverride(std::nullopt); }
};

TEST_F(DateProcsTest, DatesAreBuiltFromThePresentToTheMinute) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* result;
  } cases[] = {
      {"DTctime", {"now"}, "2026-12-29 10:00"},
      {"DT1tm", {"1000"}, "2026-12-29 10:00"},  // the present minute is still today
      {"DT1tm", {"959"}, "2026-12-30 09:59"},
      {"DT1tm", {"1430.9"}, "2026-12-29 14:30"},  // truncated
      {"DTtm2d", {"900", "today"}, "2026-12-29 09:00"},
      {"DT2dtm", {"today", "at", "2359"}, "2026-12-29 23:59"},
      {"DTtmt", {"900", "tomorrow"}, "2026-12-30 09:00"},
      {"DTydtm", {"yesterday", "at", "1230"}, "2026-12-28 12:30"},
      {"DTdywk", {"2"}, "2027-01-05 10:00"},  // the same weekday is a week later
      {"DTdywk", {"4"}, "2026-12-31 10:00"},
      {"DTdywk", {"0"}, "2027-01-03 10:00"},
      {"DTthedt", {"the", "5"}, "2027-01-05 10:00"},
      {"DTthedt", {"the", "29"}, "2026-12-29 10:00"},
      {"DTmoda", {"1", "5"}, "2027-01-05 10:00"},
      {"DTmoda", {"12", "31"}, "2026-12-31 10:00"},
      {"DTdamo", {"28", "12"}, "2027-12-28 10:00"},
      {"DTdelay", {"in", "2", "hours"}, "2026-12-29 12:00"},
      {"DTdelay", {"in", "3", "months"}, "2027-03-29 10:00"},
      {"DTdelay", {"in", "3", "fortnights"}, "2026-12-29 10:00"},
      {"DTago", {"3", "days", "ago"}, "2026-12-26 10:00"},
      {"DTago", {"90", "minutes", "ago"}, "2026-12-29 08:30"},
      {"TMmilhr", {"1430"}, "14:30"},
      {"TMnoon", {"noon"}, "12:00"},
      {"TMmidn", {"midnight"}, "00:00"},
      {"TM1hr", {"12", "am"}, "00:00"},
      {"TM1hr", {"12", "pm"}, "12:00"},
      {"TM1hr", {"1230", "pm"}, "12:30"},
      {"TM1hr", {"7", "p.m."}, "19:00"},
      {"TM1hr", {"7", "PM"}, "07:00"},  // only a lower-case p means the afternoon
      {"TMhrmn", {"7", ":", "30", "pm"}, "19:30"},
      {"DTrulcreate", {"created", "rule999"}, "error: can't find that rule"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(Call(c.name, c.args)), c.result) << c.name << " " << c.args.back();

  // A datetime argument keeps its date and takes the new time of day.
  for (const char* name : {"DTtmdt", "DTdttm"}) {
    ValuePtr call = RuleValue::List();
    const bool timeFirst = std::string(name) == "DTtmdt";
    call->Push(timeFirst ? Arg("815") : RuleValue::Word(DateTimeAtom(world, 2027, 2, 14, 20, 0, 0, 0)));
    call->Push(Arg("on"));
    call->Push(timeFirst ? RuleValue::Word(DateTimeAtom(world, 2027, 2, 14, 20, 0, 0, 0)) : Arg("815"));
    EXPECT_EQ(Text(CallWith(name, std::move(call))), "2027-02-14 08:15") << name;
  }
}

TEST_F(DateProcsTest, TwelveHourTimesAreTheNextOccurrenceWithinTwelveHours) {
  Rule withMinutes(NonterminalAtom(world, "time"),
                   {world.Wk(WK::AnyNumber), world.Intern(":", WK::Word), world.Wk(WK::AnyNumber)},
                   world.Intern("TM12hr", WK::Proc));
  const struct {
    int hour, minute;
    const char* said;
    int saidMinutes;  // -1: the hour alone
    const char* result;
  } cases[] = {
      {14, 10, "3", -1, "15:00"}, {15, 10, "3", -1, "03:00"}, {15, 10, "3", 10, "15:10"},
      {11, 0, "12", -1, "12:00"}, {13, 0, "12", -1, "00:00"}, {9, 30, "9", 15, "21:15"},
  };
  for (const auto& c : cases) {
    SetLocalNowOverride(At(2026, 12, 29, c.hour, c.minute));
    ValuePtr call = RuleValue::List();
    call->Push(Arg(c.said));
    call->Push(Arg(":"));
    if (c.saidMinutes >= 0) call->Push(Arg(std::to_string(c.saidMinutes)));
    EXPECT_EQ(Text(CallWith("TM12hr", std::move(call), c.saidMinutes >= 0 ? &withMinutes : nullptr)), c.result)
        << c.said << " at " << c.hour << ":" << c.minute;
  }
}

TEST_F(DateProcsTest, TheTimeIsShownAndSpoken) {
  world.speechOn = true;
  EXPECT_EQ(Call("DTnow", {"time"}), nullptr);
  ValuePtr call = RuleValue::List();
  call->Push(Arg("say"));
  call->Push(RuleValue::Word(DateTimeAtom(world, 2026, 12, 30, 15, 5, 0, 0)));
  EXPECT_EQ(CallWith("DTsay", std::move(call)), nullptr);
  ASSERT_EQ(world.showList.Count(), 2);
  EXPECT_EQ(world.showList[0], "10 am");
  EXPECT_EQ(world.showList[1], "3:05 pm tomorrow");
  ASSERT_EQ(world.sayList.Count(), 2);
  EXPECT_EQ(world.sayList[1], "3 oh 5 p m tomorrow");
}

TEST_F(DateProcsTest, RulesMadeAfterATimeAreListedAndAFutureTimeIsRefused) {
  auto make = [&](const char* name) {
    auto rule = std::make_unique<Rule>(NonterminalAtom(world, "greeting"), AtomList{world.Intern(name, WK::Word)},
                                       world.Intern("LLarg1", WK::Proc));
    rule->SetName(world.Intern(name, WK::RuleName), -1);
    return world.ruleBase->Add(std::move(rule));
  };
  Rule* old = make("rule7");
  old->ruid -= 3 * kTicksPerDay;
  Rule* made = make("rule8");
  const int64_t local = made->ruid + int64_t(LocalOffsetMinutes()) * kTicksPerMinute;

  // A rule's creation time reads back in local time.
  ValuePtr call = RuleValue::List();
  call->Push(Arg("created"));
  call->Push(RuleValue::Word(made->name.get()));
  ValuePtr created = CallWith("DTrulcreate", std::move(call));
  ASSERT_TRUE(created && created->head);
  EXPECT_EQ(created->head->integer, local - local % 10'000);  // to the millisecond
  const DateParts p = TicksToDateParts(local);
  EXPECT_EQ(created->head->name, StringPrintf("%04d-%02d-%02d %02d:%02d", p.year, p.month, p.day, p.hour, p.minute));

  auto after = [&](int64_t localTicks) {
    ValuePtr query = RuleValue::List();
    query->Push(Arg("after"));
    const DateParts q = TicksToDateParts(localTicks);
    query->Push(RuleValue::Word(DateTimeAtom(world, q.year, q.month, q.day, q.hour, q.minute, q.second, 0)));
    return Text(CallWith("DTrlzafter", std::move(query)));
  };
  // The present is drawn as a new rule id would be.
  const int64_t before = LastRuleId();
  EXPECT_EQ(after(local - kTicksPerDay), "[rule8]");
  EXPECT_GT(LastRuleId(), before);
  EXPECT_EQ(after(local - 4 * kTicksPerDay), "[rule7 rule8]");
  // Two hours ahead reads as that time yesterday; two days ahead is refused.
  EXPECT_EQ(after(local + 2 * kTicksPerHour), "[rule8]");
  EXPECT_EQ(after(local + 2 * kTicksPerDay), "error: asking for rules created after a time in the future");
}

TEST_F(BuiltinCallTest, FramesAreNonNegativeIntegersAndNeedTheProgramOnlyToMove) {
  auto list = [&](std::vector<std::string> numbers) {
    ValuePtr call = RuleValue::List(), items = RuleValue::List();
    call->Push(Arg("frames"));
    for (const std::string& n : numbers) items->Push(Arg(n));
    call->Push(std::move(items));
    return Text(CallWith("FRMnumlis", std::move(call)));
  };
  EXPECT_EQ(list({}), "[]");
  EXPECT_EQ(list({"1", "4"}), "[1 4]");
  EXPECT_EQ(list({"1", "2.5"}), "error: Some negative or non-integer frame numbers were ignored");
  EXPECT_EQ(list({"-1", "2.5"}), "error: Frame numbers must be non-negative integers");

  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* result;
  } cases[] = {
      {"FRMnum", {"frame", "3"}, "3"},
      {"FRMnum", {"frame", "2.5"}, "error: Frame numbers must be non-negative integers"},
      {"FRMnum", {"frame", "-1"}, "error: Frame numbers must be non-negative integers"},
      {"FRMfrmrng", {"5", "to", "3"}, "[]"},
      {"FRMfrmrng", {"2.5", "to", "4"}, "[2 3 4]"},
      {"FRMfrmrng", {"0", "to", "0"}, "[0]"},
      {"FRMfrmrng", {"-1", "to", "3"}, "error: Frame numbers must be non-negative integers"},
      {"FRMgoto", {"go", "to", "-1"}, "error: Frame numbers must be non-negative integers"},  // before the link
      {"FRMgoto", {"go", "to", "7"}, "error: No Moravelle instance available"},
      {"FRMplaying", {"playing"}, "error: No Moravelle instance available"},
      {"FRMstopplay", {"stop"}, "error: No Moravelle instance available"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(Call(c.name, c.args)), c.result) << c.name << " " << c.args.back();
  // A frame is a kind of its own, apart from the number.
  ValuePtr frame = Call("FRMnum", {"frame", "3"}), number = Call("EXadd2", {"3", "0"});
  ASSERT_TRUE(frame && frame->head && number && number->head);
  EXPECT_NE(frame->head.get(), number->head.get());
  EXPECT_EQ(frame->head->number, 3);
}

}  // namespace
}  // namespace lumessa::testing
