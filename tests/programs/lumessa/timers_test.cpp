// Timers fire on the engine's tick through the house rules: once, repeating, or ended when they can't repeat.
#include "programs/lumessa/engine/timers.h"
#include "date_ticks.h"
#include "host_fixture.h"
#include "support/libs/bin_folder.h"

namespace lumessa::testing {
namespace {

// Timer tests run against a stopped clock that moves just when a test calls SetNow, so due times
// can be compared to the exact tick. A due timer fires when Tick passes a tick message through the
// world; moving the clock alone fires nothing.
class TimersTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteText(program.File("lumessa_house_rules.lma"), ReadText(BinFolder() + "/lumessa_house_rules.lma"));
    // A tick is 100 ns, so this adds 15 seconds and the clock stands at 10:00:15. The odd seconds
    // show that start times are cut to the whole minute: "in 1 minute" falls due at 10:01:00, not
    // 10:01:15.
    SetNow(At(2026, 12, 29, 10, 0) + 15 * 10'000'000);
  }
  // The override lives outside the fixture, so it would otherwise stay set for tests that run
  // later in the same process.
  void TearDown() override { SetLocalNowOverride(std::nullopt); }
  void SetNow(int64_t ticks) { SetLocalNowOverride(ticks); }
  // Output left from earlier sentences is dropped first, so the returned text comes from this one
  // tick.
  std::string Tick(RCLWorld& w) {
    console.Take();
    w.queue->RequestTick();
    HandleMessage(w, w.queue->Take(0));
    return console.Take();
  }
  // Gives -1 when the field is null or holds no atom, so a comparison with an expected time fails
  // instead of dereferencing null.
  static int64_t TimeOf(RCLWorld& w, int n) {
    RuleValue* time = TimerField(w, "time", nullptr, n);
    return time && time->head ? time->head->integer : -1;
  }
  static std::vector<int> Sorted(std::vector<int> numbers) {
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
  // Counts lines, not occurrences: a line that holds the word twice adds one.
  static int Count(const std::vector<std::string>& lines, const std::string& word) {
    int count = 0;
    for (const std::string& line : lines) count += line.find(word) != std::string::npos;
    return count;
  }
};

TEST_F(TimersTest, InOneMinuteSaveTheSceneSavesThroughThePortWhenItFallsDue) {
  // A scene with a file of its own, which saves.
  ScriptedListener listener(
      [](const std::string& line) { return line.find("MVIFILENAME") != std::string::npos ? "\"scene.mvi\"" : "1"; });
  Connect(listener);
  const std::string made = Type(*world, "in 1 minute save the scene");
  EXPECT_NE(made.find("timer1"), std::string::npos) << made;
  EXPECT_EQ(TimeOf(*world, 1), At(2026, 12, 29, 10, 1));

  Tick(*world);  // not yet due
  EXPECT_EQ(Count(listener.Lines(), "SAVEFILENOW"), 0);
  // Six seconds past the due time of 10:01:00.
  SetNow(At(2026, 12, 29, 10, 1) + 6 * 10'000'000);
  Tick(*world);
  EXPECT_EQ(Count(listener.Lines(), "SAVEFILENOW"), 1);
  EXPECT_TRUE(TimerNumbers(*world).empty());  // a one-shot timer is gone once it fired
  // The clock hasn't moved, so a timer that was still there would be due again and save a second
  // time.
  Tick(*world);
  EXPECT_EQ(Count(listener.Lines(), "SAVEFILENOW"), 1);
  EXPECT_NE(Type(*world, "forget timer 1").find("no such timer"), std::string::npos);
}

TEST_F(TimersTest, ARepeatingTimerSkipsTheMissedPeriodsAndAnActionErrorStillReschedules) {
  world = Start();  // no program: the save answers an error every time
  Type(*world, "every 2 hours save the scene");
  EXPECT_EQ(TimeOf(*world, 1), At(2026, 12, 29, 12, 0));
  // The due times run from 12:00 on 29 December in steps of two hours. The first one after 9:30 on
  // 1 January is 10:00, which is 70 hours or 35 steps on, and a single tick has to get there.
  SetNow(At(2027, 1, 1, 9, 30));  // three days later
  const std::string said = Tick(*world);
  EXPECT_FALSE(said.empty());
  EXPECT_EQ(TimeOf(*world, 1), At(2027, 1, 1, 10, 0));
  // A second tick at the same clock must leave the time alone, since 10:00 is still ahead.
  Tick(*world);
  EXPECT_EQ(TimeOf(*world, 1), At(2027, 1, 1, 10, 0));

  Type(*world, "every 1 month save the scene");
  Type(*world, "in 1 minute save the scene");
  EXPECT_EQ(Sorted(TimerNumbers(*world)), (std::vector<int>{1, 2, 3}));
  Type(*world, "forget timer 3");
  Type(*world, "in 5 minutes save the scene");
  EXPECT_EQ(Sorted(TimerNumbers(*world)), (std::vector<int>{1, 2, 3}));  // the highest number is reused
}

// A repetition that can't move the time forward (a count below 1, or a unit such as seconds that the calendar steps
// don't know) would leave the timer due on every tick for ever. It fires once and ends, also when it comes back from
// a saved world.
TEST_F(TimersTest, ARepetitionThatCantAdvanceEndsTheTimerEvenFromASavedWorld) {
  world = Start();
  // Adding seconds leaves a date as it is, so the timer is due at once and the next tick fires it
  // without the clock being moved.
  Type(*world, "every 30 seconds save the scene");
  ASSERT_EQ(TimerNumbers(*world), std::vector<int>{1});
  const std::string said = Tick(*world);
  EXPECT_NE(said.find("can't repeat every 30 seconds"), std::string::npos) << said;
  EXPECT_TRUE(TimerNumbers(*world).empty());

  for (const char* repetition : {"0 minutes", "-3 hours", "2 fortnights"}) {
    SCOPED_TRACE(repetition);
    world = Start();
    // Made directly rather than by a sentence, so that any repetition text can be stored. The
    // start at 9:00 is an hour before the clock, which makes the timer due on the first tick after
    // loading.
    CreateTimer(*world, DateTimeAtom(*world, 2026, 12, 29, 9, 0, 0, 0),
                world->dict->Intern(repetition, NamespaceAtom(*world, "repetition")), RuleValue::List());
    SaveRules(*world);
    // The old world is gone before the next one starts, so the timer seen below can come just from
    // what was saved.
    world.reset();
    world = Start();
    ASSERT_EQ(TimerNumbers(*world), std::vector<int>{1});
    Tick(*world);
    EXPECT_TRUE(TimerNumbers(*world).empty());
    // Saves the world without the ended timer. Otherwise the next pass would load the old one
    // beside its own and fail the check for exactly timer 1.
    SaveRules(*world);
  }
}

TEST_F(TimersTest, ARemindingTimerSaysWhatItIsTimeToAndIsDescribedAndNamed) {
  world = Start();
  Type(*world, "remind me to \"stretch\" in 5 minutes");
  ASSERT_EQ(TimerNumbers(*world), std::vector<int>{1});
  EXPECT_EQ(TimeOf(*world, 1), At(2026, 12, 29, 10, 5));
  // A name is read as "timer" and a number, whatever follows it.
  const std::string said = Type(*world, "describe timer1x");
  EXPECT_NE(said.find("timer1 at 10:05 am :: say it is time to stretch"), std::string::npos) << said;
  EXPECT_EQ(Tick(*world).find("time to stretch"), std::string::npos) << "not yet due";
  SetNow(At(2026, 12, 29, 10, 5) + 6 * 10'000'000);
  const std::string fired = Tick(*world);
  EXPECT_NE(fired.find("it is time to stretch"), std::string::npos) << fired;
  EXPECT_TRUE(TimerNumbers(*world).empty());

  Type(*world, "remind me to \"drink\" every 2 hours");
  // The clock now stands at 10:05:06, so two hours on, cut to the minute, is 12:05. Number 1 is
  // free again because the first reminder has fired.
  EXPECT_EQ(TimeOf(*world, 1), At(2026, 12, 29, 12, 5));
  EXPECT_NE(Type(*world, "describe timer1").find("repeating every 2 hours"), std::string::npos);

  // A timer without an action is still written with its separator.
  CreateTimer(*world, DateTimeAtom(*world, 2026, 12, 29, 15, 0, 0, 0), nullptr, nullptr);
  const std::string bare = Type(*world, "describe timer2");
  EXPECT_NE(bare.find("timer2 at 3 pm :: \n"), std::string::npos) << bare;
}

TEST_F(TimersTest, StartTimesAreSaidAsTimesOfDayWeekdaysAndDates) {
  world = Start();
  // All cases count from Tuesday 29 December 2026, 10:00. A date without a time keeps the current
  // hour and minute, and one already past this year or month moves to the next, as "on june 5"
  // gives 2027. An explicit "yesterday" stays in the past.
  const struct {
    const char* when;
    int64_t at;
  } cases[] = {
      {"at 3 pm", At(2026, 12, 29, 15, 0)},
      {"at 9 am", At(2026, 12, 30, 9, 0)},  // already past today
      {"at 4 : 30 pm", At(2026, 12, 29, 16, 30)},
      {"at noon", At(2026, 12, 29, 12, 0)},
      {"tomorrow at 11 o ' clock", At(2026, 12, 30, 11, 0)},
      {"at 1400 hours yesterday", At(2026, 12, 28, 14, 0)},
      {"next friday", At(2027, 1, 1, 10, 0)},
      {"on june 5", At(2027, 6, 5, 10, 0)},
      {"on 31 december", At(2026, 12, 31, 10, 0)},
      {"on the 5th", At(2027, 1, 5, 10, 0)},
  };
  for (const auto& c : cases) {
    const std::string said = Type(*world, std::string("remind me to \"stretch\" ") + c.when);
    const std::vector<int> timers = TimerNumbers(*world);
    ASSERT_EQ(timers.size(), 1u) << c.when << "\n" << said;
    EXPECT_EQ(TimeOf(*world, timers[0]), c.at) << c.when << "\n" << said;
    // Each case needs an empty list, as the size check above expects a single timer.
    ForgetTimer(*world, timers[0]);
  }
  Type(*world, "remind me to \"stretch\" at 3 pm");
  const std::string described = Type(*world, "describe timer1");
  EXPECT_NE(described.find("timer1 at 3 pm :: say it is time to stretch"), std::string::npos) << described;
}

// Month steps keep the day but cut it to the length of the target month: 31 January plus one month
// is 28 February, or 29 in 2024, while 2100 is no leap year. Year steps don't cut: 29 February
// 2024 plus one year runs over to 1 March 2025. An unknown unit leaves the date unchanged.
TEST(DatesTest, IntervalsStepTheCalendar) {
  struct Case {
    int64_t from;
    int count;
    const char* unit;
    int64_t to;
  } cases[] = {
      {At(2026, 1, 31, 8, 0), 1, "month", At(2026, 2, 28, 8, 0)},
      {At(2024, 1, 31, 8, 0), 1, "months", At(2024, 2, 29, 8, 0)},
      {At(2100, 1, 31, 8, 0), 1, "mo", At(2100, 2, 28, 8, 0)},
      {At(2026, 3, 31, 8, 0), -1, "month", At(2026, 2, 28, 8, 0)},
      {At(2026, 3, 10, 8, 0), -14, "month", At(2025, 1, 10, 8, 0)},
      {At(2026, 11, 10, 8, 0), 3, "month", At(2027, 2, 10, 8, 0)},
      {At(2024, 2, 29, 8, 0), 1, "year", At(2025, 3, 1, 8, 0)},
      {At(2026, 12, 31, 23, 30), 45, "minutes", At(2027, 1, 1, 0, 15)},
      {At(2026, 12, 29, 10, 0), 2, "weeks", At(2027, 1, 12, 10, 0)},
      {At(2026, 12, 29, 10, 0), 3, "fortnight", At(2026, 12, 29, 10, 0)},
      {At(2026, 12, 29, 10, 0), 3, "seconds", At(2026, 12, 29, 10, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " " + c.unit);
    DateParts date = TicksToDateParts(c.from);
    // Changes the date in place; converting it back to ticks also checks that the fields were
    // carried over properly, as in 23:30 plus 45 minutes.
    AddInterval(date, c.count, c.unit);
    EXPECT_EQ(DatePartsToTicks(date), c.to);
  }
}

// Tick counts are 100 ns since 1601-01-01; the Julian day arithmetic and the weekdays are worked by hand.
TEST(DatesTest, TickCountsBecomeCalendarDatesAndTellTheYearsBefore1910) {
  // The parts are listed as year, month, weekday, day and then the time, with weekdays counted
  // from Sunday as 0; 1 January 1601 was a Monday, hence 1.
  struct Case {
    int64_t ticks;
    DateParts parts;
    bool from1910;
  } cases[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}, false},
      {125911584000000000, {2000, 1, 6, 1, 0, 0, 0, 0}, true},
      // 1910-01-01 00:00 is 309 years of days after 1601 (74 leap days): 112,859 days.
      {112859 * kTicksPerDay - 10'000, {1909, 12, 5, 31, 23, 59, 59, 999}, false},
      {112859 * kTicksPerDay, {1910, 1, 6, 1, 0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    DateParts parts;
    // The result just tells whether the date is in 1910 or later. The parts are filled in either
    // way, so they are compared for the false cases too.
    EXPECT_EQ(TicksToDateParts(c.ticks, parts), c.from1910);
    const DateParts& w = c.parts;
    EXPECT_EQ(std::vector<int>({parts.year, parts.month, parts.weekday, parts.day, parts.hour, parts.minute,
                                parts.second, parts.millisecond}),
              std::vector<int>({w.year, w.month, w.weekday, w.day, w.hour, w.minute, w.second, w.millisecond}));
  }
}

TEST(DatesTest, TimesAreWrittenAndSpoken) {
  // The wording depends on the current day: today gets no day word, the next day is "tomorrow",
  // and later days get a date. Midnight and noon are both written as 12, and 11th takes "th"
  // although 1st and 31st take "st".
  SetLocalNowOverride(At(2026, 12, 29, 10, 0));
  struct Case {
    int64_t when;
    const char* written;
    const char* spoken;
  } cases[] = {
      {At(2026, 12, 29, 0, 0), "12 am", "12 oh clock a m"},
      {At(2026, 12, 29, 12, 5), "12:05 pm", "12 oh 5 p m"},
      {At(2026, 12, 29, 9, 45), "9:45 am", "9 45 a m"},
      {At(2026, 12, 30, 15, 0), "3 pm tomorrow", "3 oh clock p m tomorrow"},
      {At(2027, 1, 11, 15, 0), "3 pm on January 11th", "3 oh clock p m on January 11th"},
      {At(2027, 1, 22, 15, 0), "3 pm on January 22nd", "3 oh clock p m on January 22nd"},
      {At(2027, 1, 31, 15, 0), "3 pm on January 31st", "3 oh clock p m on January 31st"},
  };
  for (const Case& c : cases) {
    std::string written, spoken;
    SayTime(TicksToDateParts(c.when), written, spoken);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(spoken, c.spoken);
  }
  SetLocalNowOverride(std::nullopt);
}

}  // namespace
}  // namespace lumessa::testing
